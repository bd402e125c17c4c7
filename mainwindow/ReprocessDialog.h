// The re-retouch dialog: asks for the skin grain with which a painted area is retouched again, from
// 0.5 up to the grain the retouch layers were built with.
#pragma once

#include "editors/frame/ParamDialog.h"

class TfrmReprocess : public TParamDialog
{
    Q_OBJECT
  public:
    explicit TfrmReprocess(QWidget* Parent = nullptr);

    // The edit's value when OK or Cancel was clicked; the opener uses it after OK only.
    double FSkinValue = 0;
    // Offers 0.5 up to Maximum and starts at 60 % of it.
    void SetMaximum(double Maximum);
    // Whether SetMaximum ran since the dialog was made.
    bool HasMaximum() const { return FHasMaximum; }
    double Maximum() const;
    void ApplyLanguage();

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    QPushButton* FOk = nullptr;
    QPushButton* FCancel = nullptr;
    TSliderPair* FPair = nullptr;
    bool FHasMaximum = false;
};
