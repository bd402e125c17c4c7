// The sepia toning dialog: one hue and saturation for every pixel and a lightness shift; the values
// are kept in the settings between runs.
#pragma once

#include "editors/frame/DialogButtons.h"

#include "image/AdjustParams.h"

class TfrmSepias : public TParamDialog
{
    Q_OBJECT
  public:
    explicit TfrmSepias(QWidget* Parent = nullptr);
    ~TfrmSepias() override;

    int32_t FHue = 0;         // degrees, 0..360
    int32_t FSaturation = 25; // percent, 0..100
    int32_t FLightness = 0;   // percent, -100..100

    void StoreSepia();
    void Store() override { StoreSepia(); }
    void ShowSepiaValues();
    // Group "Sepia": Hue, Saturation, LightChange. Values missing, of the wrong type or out of range
    // leave the field as it is.
    void LoadSepiaSettings();
    void SaveSepiaSettings() const;
    void ApplyLanguage();
    TSepiaParams Params() const { return {FHue, FSaturation, FLightness}; }

    TSliderPair& Hue() { return Pairs()[0]; }
    TSliderPair& Saturation() { return Pairs()[1]; }
    TSliderPair& Lightness() { return Pairs()[2]; }

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
};
