// The shadow/highlight dialog: opens up the shadows and holds back the highlights, each with an amount,
// a detail radius and a clip, plus a saturation correction and an image type that sets where the two
// tone ranges end. Five recompute flags tell the opener's preview which kept stages a change made stale.
#pragma once

#include "editors/frame/DialogButtons.h"

#include "image/AdjustParams.h"

#include <array>

class QCheckBox;
class QGroupBox;
class QRadioButton;

class TfrmShadowHighlights : public TParamDialog
{
    Q_OBJECT
  public:
    explicit TfrmShadowHighlights(QWidget* Parent = nullptr);

    double FShadowTonalWidth = 0.2;
    double FHighlightTonalWidth = 1.11;
    int32_t FShadowRadius = 60;
    int32_t FHighlightRadius = 60;
    double FShadowAmount = 0.5;
    double FHighlightAmount = 0;
    int32_t FColorCorrection = 0;
    int32_t FShadowPoint = 0;
    std::array<int32_t, 2> FShadowMid{100, 100};
    int32_t FShadowAnchor = 200;
    int32_t FHighlightAnchor = 55;
    std::array<int32_t, 2> FHighlightMid{155, 155};
    // The top of the highlight range: 255 less the white clip's share of 60 levels.
    int32_t FHighlightPoint = 255;
    // 0 the shadow stage at all, 1 its blur, 2 its tonal range, 3 the highlight blur, 4 its range.
    std::array<bool, 5> FRecompute{true, true, true, true, true};

    void StoreShadowHighlight();
    void Store() override { StoreShadowHighlight(); }
    void ApplyLanguage();
    // The engine's value set: the shadow range rises from the shadow point over the mid to the anchor,
    // the highlight range from the anchor over the mid to the highlight point.
    TShadowHighlightParams Params() const;
    // The opener previewed the values as they stand: the stages it computed are current again.
    void PreviewShown();
    bool PreviewOn() const;
    // The detail sliders: half a pixel a step up to 100, then quadratic up to 500; both directions.
    static int DetailOfPosition(int Position);
    static int PositionOfDetail(double Detail);

    TSliderPair& ShadowAmount() { return Pairs()[0]; }
    TSliderPair& ShadowDetail() { return Pairs()[1]; }
    TSliderPair& BlackClip() { return Pairs()[2]; }
    TSliderPair& HighlightAmount() { return Pairs()[3]; }
    TSliderPair& HighlightDetail() { return Pairs()[4]; }
    TSliderPair& WhiteClip() { return Pairs()[5]; }
    TSliderPair& Saturation() { return Pairs()[6]; }
    QRadioButton* rbPortrait = nullptr;
    QRadioButton* rbGeneral = nullptr;
    QCheckBox* CBPreview = nullptr;

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    void Flag(std::initializer_list<int> Flags);
    QGroupBox* FShadowGroup = nullptr;
    QGroupBox* FHighlightGroup = nullptr;
    QGroupBox* FTypeGroup = nullptr;
    QGroupBox* FSaturationGroup = nullptr;
};
