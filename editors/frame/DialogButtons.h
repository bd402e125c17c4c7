// The pieces the adjustment dialogs share beyond their slider rows and buttons: the Preview check box
// and moving slider rows into group boxes.
#pragma once

#include "editors/frame/ParamDialog.h"

#include "image/common.h"

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QPushButton;

// The "Preview" box ("CBPreview"), on a row of its own; the dialog's caption table names it.
QCheckBox* AddPreviewBox(TParamDialog& Dialog);

// A group box on the next free rows of the dialog's grid, with a grid of its own.
QGroupBox* AddGroup(TParamDialog& Dialog, const char* Name);
// Moves a slider row from the dialog's grid into Group's grid (one row per call).
void MovePairInto(TParamDialog& Dialog, TSliderPair& Pair, QGroupBox* Group);
// A "%" label after the pair's edit, in whatever grid holds the pair.
QLabel* AddPercentLabel(TSliderPair& Pair, const char* Name);
// The dialog's grid row below everything it holds.
int NextGridRow(const TParamDialog& Dialog);
