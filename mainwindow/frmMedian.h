// The dust-and-scratches dialog: a median radius and a detail threshold, previewed live at the view's
// zoom while its Preview box is ticked.
#pragma once

#include "editors/frame/DialogButtons.h"

#include "image/AdjustParams.h"

class QCheckBox;

class TfrmMedian : public TParamDialog
{
    Q_OBJECT
  public:
    explicit TfrmMedian(QWidget* Parent = nullptr);

    int32_t FRadius = 1;    // 0..10
    int32_t FThreshold = 0; // 0..100

    void StoreMedian();
    void Store() override { StoreMedian(); }
    void ApplyLanguage();
    TMedianParams Params() const { return {FRadius, FThreshold}; }
    bool PreviewOn() const;

    TSliderPair& Radius() { return Pairs()[0]; }
    TSliderPair& Threshold() { return Pairs()[1]; }
    QCheckBox* CBPreview = nullptr;

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
};
