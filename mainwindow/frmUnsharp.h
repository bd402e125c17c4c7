// The unsharp mask dialog: a cubic radius slider and an amount slider that is linear up to 100 % and
// quadratic beyond, so that small values get most of the track. Every opening starts from the defaults.
#pragma once

#include "editors/frame/DialogButtons.h"

#include "image/AdjustParams.h"

class QCheckBox;

class TfrmUnsharps : public TParamDialog
{
    Q_OBJECT
  public:
    explicit TfrmUnsharps(QWidget* Parent = nullptr);

    double FRadius = 1.0;   // 0.1..40
    double FAmount = 0.5;   // 0.01..5
    int32_t FThreshold = 0; // 0..255
    // The radius changed since the opener's last preview, so its kept blur is stale.
    bool FRadiusChanged = false;

    void StoreUnsharp();
    void Store() override { StoreUnsharp(); }
    void ApplyLanguage();
    TUnsharpParams Params() const { return {FRadius, FAmount, FThreshold}; }
    // The opener previewed the values as they stand: its kept blur is current again.
    void PreviewShown() { FRadiusChanged = false; }
    bool PreviewOn() const;

    // The slider mappings, both directions.
    static double RadiusOfPosition(int Position);
    static int PositionOfRadius(double Radius);
    static int AmountOfPosition(int Position);
    static int PositionOfAmount(double Amount);

    TSliderPair& Radius() { return Pairs()[0]; }
    TSliderPair& Amount() { return Pairs()[1]; }
    TSliderPair& Threshold() { return Pairs()[2]; }
    QCheckBox* CBPreview = nullptr;

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
};
