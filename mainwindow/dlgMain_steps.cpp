// The workflow steps: what each of the four steps shows, enables and selects.
#include "mainwindow/dlgMain.h"

#include "platform/widgets/CaptionTable.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>

#include <cstring>

namespace
{

// Enabled (E) or disabled (D) per step 0..3.
struct TStepRow {
    std::initializer_list<const char*> Actions;
    const char* States; // four letters
};

// The actions of the tools, adjustments and editors carry their steps in their rows.
const TStepRow StepActions[] = {
    {{"actApplySelect", "actSelectAll", "actDeselect", "ActReselect"}, "DEDE"},
    {{"actRotate", "ActRotateCCW", "ActRotateCW", "ActRotate180"}, "DEDD"},
    {{"ActMultiply", "actAddEB", "actAutoLevel", "actAutoColor", "actAutoBalance"}, "DEDE"},
    {{"ActAutoSelect", "actAutoRetouch"}, "DEDD"},
    {{"FileSaveAs1", "actReset", "actExportPsd", "actExportZv", "actExportPE"}, "DEEE"},
    // At the finishing step there is nothing left for the retouch to move on to.
    {{"ActRetouch"}, "DEED"},
    {{"actRepeatFilter"}, "DDEE"},
    {{"actBackToStep1"}, "DDEE"},
    {{"actClose"}, "DEEE"},
    {{"mnuProperties"}, "EEEE"},
};

// A row without its four letters stays disabled; the rows' tests name what it lacks.
bool EnabledAt(const char* Steps, TWorkflowStep Step)
{
    return Steps && std::strlen(Steps) == 4 && Steps[Step] == 'E';
}

// The step pictures: Thai, then English; none in Thai at step 0.
const char* const ThaiPictures[4] = {nullptr, "imgStep1", "imgStep2", "imgStep3"};
const char* const EnglishPictures[4] = {"imgstep0e", "imgStep1e", "imgStep2e", "imgstep3e"};

constexpr TCaptionPair GoToStep2 = {"ไปขั้นที่ 2", "Go to step 2"};
constexpr TCaptionPair GoToStep3 = {"ไปขั้นที่ 3", "Go to step 3"};
constexpr TCaptionPair BackToStep1 = {"กลับไปขั้นที่ 1", "Back to step 1"};
constexpr TCaptionPair BackToStep2 = {"กลับไปขั้นที่ 2", "Back to step 2"};

} // namespace

void TForm1::SetStep(TWorkflowStep Step)
{
    Step = TWorkflowStep(std::clamp<int32_t>(Step, wsNoDocument, wsFinal));
    const TBusyCursor busy;

    for (const TStepRow& row : StepActions) {
        const char state = row.States[Step];
        if (state == '-')
            continue;
        for (const char* name : row.Actions)
            if (QAction* action = Action(name))
                action->setEnabled(state == 'E');
    }
    for (const TToolFace& tool : ToolFaces())
        Action(tool.Action)->setEnabled(EnabledAt(tool.Steps, Step));
    for (const TAdjustRow* adjustment : AdjustRows())
        Action(adjustment->Action)->setEnabled(EnabledAt(adjustment->Steps, Step));
    for (const TEditorRow* editor : EditorRows())
        Action(editor->Action)->setEnabled(EnabledAt(editor->Steps, Step));

    DisableUnhandledActions();
    Panel1->setEnabled(true);
    for (QWidget* w : {Panel3, pnTools, Panel4, pnImage})
        w->setEnabled(Step != wsNoDocument);
    FRetouch->Group()->setVisible(Step <= wsLoaded);
    FRetouch->Group()->setEnabled(Step == wsLoaded);
    grpBrushOption->setVisible(Step != wsNoDocument);
    grpBrushOption->setEnabled(Step != wsNoDocument);
    if (Step != wsNoDocument)
        grpSelOption->setVisible(false);
    grpSelOption->setEnabled(Step == wsLoaded || Step == wsFinal);
    grpHistory->setEnabled(Step != wsNoDocument);
    if (Step != wsNoDocument)
        FRetouch->ContrastPanel()->setVisible(Step == wsRetouch);
    if (Step >= wsRetouch)
        FColorPresets->HideBox();
    if (Step == wsNoDocument)
        CirCursor->setVisible(false);
    if (Step != wsRetouch)
        RzLine1->setVisible(false);
    chkShowSelection->setEnabled(Step != wsNoDocument);
    if (Step != wsNoDocument) {
        chkShowSelection->setChecked(Step != wsRetouch);
        FShowSelection = Step != wsRetouch;
    }

    ShowStepCaptions(Step);
    btnRepeatFilter->setVisible(Step >= wsRetouch);

    // The level command follows the step: the working layer's levels only in the retouch stage.
    QAction* level = Action(Step == wsRetouch ? "actLevel" : "actOrigLevel");
    btnLevel->disconnect();
    connect(btnLevel, &QPushButton::clicked, level, &QAction::trigger);
    btnLevel->setEnabled(level->isEnabled());
    if (QAction* toolLevel = Action("ToolLevel")) {
        toolLevel->disconnect();
        connect(toolLevel, &QAction::triggered, level, &QAction::trigger);
        toolLevel->setEnabled(level->isEnabled());
        toolLevel->setText(QString());
        toolLevel->setToolTip(level->toolTip());
    }

    switch (Step) {
    case wsNoDocument:
        ReleaseToolButtons();
        FTools->SetToolQuietly(tcNone);
        break;
    case wsLoaded:
        ReleaseToolButtons();
        ToolButton("btnHand")->setChecked(true);
        ToolFromButtons();
        break;
    case wsRetouch:
        ReleaseToolButtons();
        ToolButton("btnBrush")->setChecked(true);
        ToolFromButtons();
        break;
    case wsFinal:
        ReleaseToolButtons();
        ToolButton("btnHBrush")->setChecked(true);
        ToolFromButtons();
        break;
    }

    FStep = Step;
    UpdateSelectionActions();
    ArrangeSidePanels();
}

void TForm1::ShowStepCaptions(TWorkflowStep Step)
{
    for (QLabel* picture : FStepPictures)
        picture->setVisible(false);
    const char* picture = LanguageIndex == 0 ? ThaiPictures[Step] : EnglishPictures[Step];
    if (QLabel* shown = picture ? FStepPictures.value(picture) : nullptr)
        shown->setVisible(true);

    if (Step == wsLoaded || Step == wsRetouch) {
        btnstep->setVisible(true);
        btnstep->setText(CaptionText(Step == wsLoaded ? GoToStep2 : GoToStep3));
    } else if (Step == wsFinal) {
        btnstep->setVisible(false);
    }
    // Without a way back the caption of an earlier visit would only mislead.
    if (Step == wsRetouch || Step == wsNoDocument || Step == wsLoaded)
        btnBackToStep1->setText(CaptionText(BackToStep1));
    else if (Step == wsFinal)
        btnBackToStep1->setText(
            CaptionText(FRetouch->StepBeforeFinal() == wsRetouch ? BackToStep2 : BackToStep1));
    btnLevel->setText(Action(Step == wsRetouch ? "actLevel" : "actOrigLevel")->text());
}

void TForm1::ArrangeSidePanels()
{
    FColorPresets->Arrange();
    // One option group at a time, in this priority; the side panel's layout stacks the visible groups
    // below it and hidden groups take no room.
    if (grpSelOption->isVisibleTo(Panel2)) {
        grpBrushOption->setVisible(false);
        FEyebrows->Group()->setVisible(false);
    } else if (grpBrushOption->isVisibleTo(Panel2)) {
        FEyebrows->Group()->setVisible(false);
    }
    Panel2->updateGeometry();
}

void TForm1::FitSidePanelWidth()
{
    auto* side = findChild<QScrollArea*>("SidePanelScroll");
    if (!side)
        return;
    // As wide as the widest group of any step in the language shown, hidden ones too, so that the
    // view keeps its width from step to step; and room beside them for the scroll bar, which takes
    // its own width and the style's gap, when the groups are taller than the screen.
    int32_t width = 280;
    QLayout* groups = Panel2->layout();
    for (int i = 0; i < groups->count(); ++i)
        if (const QWidget* group = groups->itemAt(i)->widget())
            width = std::max(width, group->sizeHint().width());
    const QMargins margins = groups->contentsMargins();
    int32_t bar = side->verticalScrollBar()->sizeHint().width();
    if (side->style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, side))
        bar += side->style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, side);
    side->setFixedWidth(width + margins.left() + margins.right() + bar);
}
