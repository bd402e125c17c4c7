// The pieces the adjustment dialogs share beyond their slider rows: the OK, Cancel and Reset buttons
// with their caption pairs, the Preview check box, and moving slider rows into group boxes.
#pragma once

#include "editors/frame/ParamDialog.h"

#include "image/common.h"

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QPushButton;

struct TDialogButtons {
    QPushButton* Ok = nullptr;
    QPushButton* Cancel = nullptr;
    QPushButton* Reset = nullptr; // only when asked for
};

// A row of buttons under everything the dialog's grid holds: Reset on the left when ResetName is
// given, OK (the default button, accepting) and Cancel (rejecting) on the right.
TDialogButtons AddDialogButtons(TParamDialog& Dialog, const char* OkName, const char* CancelName,
                                const char* ResetName = nullptr);
// The captions of the buttons and of the dialog's Preview box for the current language.
void ApplyButtonCaptions(const TDialogButtons& Buttons);

// The "Preview" box, on a row of its own.
QCheckBox* AddPreviewBox(TParamDialog& Dialog);

// A group box on the next free rows of the dialog's grid, with a grid of its own.
QGroupBox* AddGroup(TParamDialog& Dialog, const char* Name);
// Moves a slider row from the dialog's grid into Group's grid (one row per call).
void MovePairInto(TParamDialog& Dialog, TSliderPair& Pair, QGroupBox* Group);
// A "%" label after the pair's edit, in whatever grid holds the pair.
QLabel* AddPercentLabel(TSliderPair& Pair, const char* Name);
// The dialog's grid row below everything it holds.
int NextGridRow(const TParamDialog& Dialog);
