// The background-change editor's two small dialogs: input levels and gamma for the background and the
// person with their histograms, and the radius of the background's blur.
#pragma once

#include "editors/frame/ParamDialog.h"
#include "image/types.h"

#include <array>

class QLabel;
class QRadioButton;

using THistogram257Array = std::array<int32_t, 257>;

class Tfrmbglevels : public TParamDialog
{
    Q_OBJECT
  public:
    explicit Tfrmbglevels(QWidget* Parent = nullptr);

    // Background R, G, B, then person R, G, B; entry 256 holds the largest count. The opener fills them.
    std::array<THistogram257Array, 6> FHistograms{};
    Byte FBgInputLow = 0, FBgInputHigh = 255, FBgOutputLow = 0, FBgOutputHigh = 255;
    Byte FPersonInputLow = 0, FPersonInputHigh = 255, FPersonOutputLow = 0, FPersonOutputHigh = 255;
    // 1 / the gamma shown.
    double FBgGamma = 1.0, FPersonGamma = 1.0;

    void StoreLevels();
    void Store() override { StoreLevels(); }
    void ResetLevels();
    void DrawHistogram();
    void ApplyLanguage();
    // The gamma a slider position shows, and the position of a typed gamma (clamped to what the
    // slider covers).
    static double GammaOfPosition(int Position);
    static int PositionOfGamma(double Gamma);
    void edtGammaExit();
    void edtInputLowExit();
    void edtInputHighExit();
    void rbtnClick();
    // What the opener does at each showing, done by showEvent.
    void FormShow();

    QRadioButton* rbtnBackground = nullptr;
    QRadioButton* rbtnportrait = nullptr;
    QLabel* Image1 = nullptr;
    QSlider* trbInputLow = nullptr;
    QSlider* trbInputHigh = nullptr;
    QSlider* trbGamma = nullptr;
    TNumEdit* edtInputLow = nullptr;
    TNumEdit* edtInputHigh = nullptr;
    TNumEdit* edtGamma = nullptr;

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    bool Background() const;
    Byte& StoredLow();
    Byte& StoredHigh();
    double& StoredGamma();
    // The gamma shown, kept unrounded: the edit shows two decimals of it.
    double FShownGamma = 1.0;
    int FLowPosition = 0, FHighPosition = 255;
    QLabel* FLabels[5] = {};
    QPushButton* FReset = nullptr;
};

class TFrmGaussianBlur : public TParamDialog
{
    Q_OBJECT
  public:
    explicit TFrmGaussianBlur(QWidget* Parent = nullptr);

    double FRadius = 0.5;

    void StoreRadius();
    void Store() override { StoreRadius(); }
    static double RadiusOfPosition(int Position);
    static int PositionOfRadius(double Radius);
    void edtradiusExit();
    void ApplyLanguage();

    QSlider* trbradius = nullptr;
    TNumEdit* edtradius = nullptr;

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    double FShownRadius = 0.5;
    QLabel* Label2 = nullptr;
};
