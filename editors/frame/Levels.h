// The levels dialog: input and output points, gamma, per-channel black and white points picked from the
// picture or found automatically, and a histogram that follows the chosen points.
#pragma once

#include "editors/frame/ParamDialog.h"
#include "image/AdjustParams.h"
#include "image/common.h"

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

class TfrmLevels : public TParamDialog
{
    Q_OBJECT
  public:
    explicit TfrmLevels(QWidget* Parent = nullptr);

    // Written by the opener before the dialog shows; re-binned as the points move.
    std::array<THistogram257, 3> FHistograms{};
    std::array<THistogram257, 3> FSavedHistograms{};
    Byte FInputLow = 0, FInputHigh = 255;
    Byte FOutputLow = 0, FOutputHigh = 255;
    // 1 / the gamma the dialog shows.
    double FGamma = 1.0;
    // For red, green and blue in turn: input low, input high, output low, output high.
    std::array<Byte, 12> FChannelLevels{0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    TColor FBlackColor = RGBColor(0, 0, 0), FWhiteColor = RGBColor(255, 255, 255);
    // Set by an opener that wants only the input points for one showing; cleared when the dialog shows.
    bool FCompact = false;

    // Picking from the opener's view: the canvas that takes the clicks and the colour under a canvas
    // point (false outside the picture).
    QWidget* FPickCanvas = nullptr;
    std::function<bool(QPoint, TColor&)> FPickColor;

    TLevelsParams Params() const;
    // Captions in the current language; the compact layout leaves out the output panel.
    void ApplyLanguage(bool Compact);
    void StoreLevels();
    void Store() override { StoreLevels(); }
    // Defaults on the controls and the histogram as it came; does not store.
    void ResetLevels();
    void DrawHistogram();
    void AutoLevel();
    void SetBlackPointFromColor();
    void SetWhitePointFromColor();
    void SetPickingEnabled(bool On);
    // The gamma a slider position shows, and the position of a typed gamma.
    static double GammaOfPosition(int Position);
    static int PositionOfGamma(double Gamma);
    // The histogram with everything up to Low in bin 0, from High on in bin 255 and the rest spread
    // between; entry 256 is the largest bin.
    static THistogram257 Rebin(const THistogram257& Histogram, int Low, int High);

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    TSliderPair* FInLow = nullptr;
    TSliderPair* FInHigh = nullptr;
    TSliderPair* FGammaPair = nullptr;
    TSliderPair* FOutLow = nullptr;
    TSliderPair* FOutHigh = nullptr;
    QLabel* FHistogramPicture = nullptr;
    QLabel* FInputCaption = nullptr;
    QLabel* FOutputCaption = nullptr;
    QLabel* FPickBlackLabel = nullptr;
    QLabel* FPickWhiteLabel = nullptr;
    QPushButton* FAutoLevelButton = nullptr;
    // The output levels, the picking and the automatic level.
    QWidget* FOutputPanel = nullptr;
    QToolButton* FPickBlackButton = nullptr;
    QToolButton* FPickWhiteButton = nullptr;
    QToolButton* FBlackSwatch = nullptr;
    QToolButton* FWhiteSwatch = nullptr;
    void KeepOrder(TSliderPair* Moved);
    void RebinFromSaved();
    void ShowSwatches();
    void Picked(QPoint CanvasPoint);
    void ChooseSwatchColour(bool Black);
};
