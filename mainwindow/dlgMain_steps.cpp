// The workflow steps: what each of the four steps shows, enables and selects.
#include "mainwindow/dlgMain.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

namespace
{

// Enabled (E) or disabled (D) per step 0..3.
struct TStepRow {
    std::initializer_list<const char*> Actions;
    const char* States; // four letters
};

const TStepRow StepActions[] = {
    {{"actApplySelect", "actSelect", "actESelect", "actSelectAll", "actDeselect", "ActReselect"}, "DEDE"},
    {{"actRotate", "ActRotateCCW", "ActRotateCW", "ActRotate180"}, "DEDD"},
    {{"actOrigLevel"}, "DEDE"},
    {{"actLevel"}, "DDED"},
    {{"actBrush"}, "DDED"},
    {{"actColorBrush", "actHBrush", "actStamp"}, "DEDE"},
    {{"actEyeDrop", "actZoom", "actHand"}, "DEEE"},
    {{"actFill"}, "DEDD"},
    {{"actLine"}, "DDED"},
    {{"actAdjustColor", "actHueSat", "actDesaturate", "actImageWarp"}, "DEDE"},
    {{"actBurn", "actDodge", "ActSatDesat", "actMedian", "ActColorPainting", "ActMultiply", "actHealBrush",
      "ActExtract", "actSoftBlur", "ActBrush2", "actUnsharp", "actShadowHighlight", "actSepia",
      "actAddJacket", "actFloatPic", "actAddEB", "actAutoLevel", "actAutoColor", "actAutoBalance"},
     "DEDE"},
    {{"actReprocess"}, "DDED"},
    {{"ActAutoSelect", "actAutoRetouch"}, "DEDD"},
    {{"FileSaveAs1", "actReset", "actExportPsd", "actExportZv", "actExportPE"}, "DEEE"},
    {{"ActRetouch"}, "DE--"},
    {{"actRepeatFilter"}, "DDEE"},
    {{"actBackToStep1"}, "DDEE"},
    {{"actClose"}, "DEEE"},
    {{"mnuProperties"}, "EEEE"},
};

// The step pictures: Thai, then English; none in Thai at step 0.
const char* const ThaiPictures[4] = {nullptr, "imgStep1", "imgStep2", "imgStep3"};
const char* const EnglishPictures[4] = {"imgstep0e", "imgStep1e", "imgStep2e", "imgstep3e"};

} // namespace

void TForm1::SetStep(int32_t Step)
{
    Step = std::clamp(Step, 0, 3);
    const TBusyCursor busy;

    for (const TStepRow& row : StepActions) {
        const char state = row.States[Step];
        if (state == '-')
            continue;
        for (const char* name : row.Actions)
            if (QAction* action = Action(name))
                action->setEnabled(state == 'E');
    }

    DisableUnhandledActions();
    Panel1->setEnabled(true);
    for (QWidget* w : {Panel3, pnTools, Panel4, pnImage})
        w->setEnabled(Step != 0);
    grpFilter->setVisible(Step <= 1);
    grpFilter->setEnabled(Step == 1);
    grpBrushOption->setVisible(Step != 0);
    grpBrushOption->setEnabled(Step != 0);
    if (Step != 0)
        grpSelOption->setVisible(false);
    grpSelOption->setEnabled(Step == 1 || Step == 3);
    grpHistory->setEnabled(Step != 0);
    if (Step == 0)
        lstHistory->clear();
    if (Step != 0)
        pnHighContrast->setVisible(Step == 2);
    if (Step >= 2)
        cmbColorPreset->setVisible(false);
    if (Step == 0)
        CirCursor->setVisible(false);
    if (Step != 2)
        RzLine1->setVisible(false);
    chkShowSelection->setEnabled(Step != 0);
    if (Step != 0) {
        chkShowSelection->setChecked(Step != 2);
        FShowSelection = Step != 2;
    }

    for (QLabel* picture : FStepPictures)
        picture->setVisible(false);
    const char* picture = LanguageIndex == 0 ? ThaiPictures[Step] : EnglishPictures[Step];
    if (picture)
        FStepPictures.value(picture)->setVisible(true);

    if (Step == 1 || Step == 2) {
        btnstep->setVisible(true);
        btnstep->setText(Step == 1 ? "Go to step 2" : "Go to step 3");
    } else if (Step == 3) {
        btnstep->setVisible(false);
    }
    if (Step == 2)
        btnBackToStep1->setText("Back to step 1");
    else if (Step == 3)
        btnBackToStep1->setText(FStepBeforeFinal == 2 ? "Back to step 2" : "Back to step 1");
    btnRepeatFilter->setVisible(Step >= 2);

    // The level command follows the step: the working layer's levels only in the retouch stage.
    QAction* level = Action(Step == 2 ? "actLevel" : "actOrigLevel");
    btnLevel->disconnect();
    connect(btnLevel, &QPushButton::clicked, level, &QAction::trigger);
    btnLevel->setEnabled(level->isEnabled());
    btnLevel->setText(level->text());
    if (QAction* toolLevel = Action("ToolLevel")) {
        toolLevel->disconnect();
        connect(toolLevel, &QAction::triggered, level, &QAction::trigger);
        toolLevel->setEnabled(level->isEnabled());
        toolLevel->setText(QString());
        toolLevel->setToolTip(level->toolTip());
    }

    switch (Step) {
    case 0:
        ReleaseToolButtons();
        FTool = -1;
        break;
    case 1:
        ReleaseToolButtons();
        ToolButton("btnHand")->setChecked(true);
        ToolFromButtons();
        break;
    case 2:
        ReleaseToolButtons();
        ToolButton("btnBrush")->setChecked(true);
        ToolFromButtons();
        break;
    case 3:
        ReleaseToolButtons();
        ToolButton("btnHBrush")->setChecked(true);
        ToolFromButtons();
        break;
    }

    FStep = Step;
    UpdateSelectionActions();
    ArrangeSidePanels();
}

void TForm1::ArrangeSidePanels()
{
    // One option group at a time, in this priority; the side panel's layout stacks the visible groups
    // below it and hidden groups take no room.
    if (grpSelOption->isVisibleTo(Panel2)) {
        grpBrushOption->setVisible(false);
        grpEBAdding->setVisible(false);
    } else if (grpBrushOption->isVisibleTo(Panel2)) {
        grpEBAdding->setVisible(false);
    }
    Panel2->updateGeometry();
}
