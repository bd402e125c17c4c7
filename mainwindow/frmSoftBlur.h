// The soft blur dialog: a blur of the picture laid back over it at an opacity, with a brightness and a
// contrast shift; radius, opacity and softness are kept in the settings between runs.
#pragma once

#include "editors/frame/DialogButtons.h"

#include "image/AdjustParams.h"

class QCheckBox;
class QGroupBox;

class TfrmSoftBlurs : public TParamDialog
{
    Q_OBJECT
  public:
    explicit TfrmSoftBlurs(QWidget* Parent = nullptr);
    ~TfrmSoftBlurs() override;

    double FRadius = 3.0;    // 0.1..100
    double FOpacity = 0.4;   // 0..1
    int32_t FSoft = 1;       // 1..100
    int32_t FBrightness = 0; // -100..100
    int32_t FContrast = 0;   // -100..100

    void StoreSoftBlur();
    void Store() override { StoreSoftBlur(); }
    void ShowSoftBlurValues();
    // Group "SoftBlur": Radius, Opacity (reals), Soft; values missing, of the wrong type or out of
    // range leave the field as it is.
    void LoadSoftBlurSettings();
    void SaveSoftBlurSettings() const;
    void ApplyLanguage();
    TSoftBlurParams Params() const { return {FSoft, FBrightness, FRadius, FOpacity, FContrast}; }
    bool PreviewOn() const;

    TSliderPair& Radius() { return Pairs()[0]; }
    TSliderPair& Opacity() { return Pairs()[1]; }
    TSliderPair& Soft() { return Pairs()[2]; }
    TSliderPair& Brightness() { return Pairs()[3]; }
    TSliderPair& Contrast() { return Pairs()[4]; }
    QCheckBox* CBPreview = nullptr;

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    QGroupBox* FGroup = nullptr;
};
