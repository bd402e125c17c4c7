// The hue/saturation dialog: a hue shift in degrees and saturation and lightness changes in percent,
// previewed live by its opener.
#pragma once

#include "editors/frame/DialogButtons.h"

#include "image/AdjustParams.h"

class TfrmHueSat : public TParamDialog
{
    Q_OBJECT
  public:
    explicit TfrmHueSat(QWidget* Parent = nullptr);

    int32_t FHue = 0;        // -180..180
    int32_t FSaturation = 0; // -100..100
    int32_t FLightness = 0;  // -100..100

    // Copies the three edits into the result fields and raises FChanged.
    void readfromUI(bool SetChanged);
    void Store() override { readfromUI(true); }
    void Button1Click();
    void ApplyLanguage();
    THueSaturationParams Params() const { return {FHue, FSaturation, FLightness}; }

    TSliderPair& Hue() { return Pairs()[0]; }
    TSliderPair& Saturation() { return Pairs()[1]; }
    TSliderPair& Lightness() { return Pairs()[2]; }

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    void ResetControls();
};
