// The batch progress window.
#include "batch/BatchProgressDlg.h"

#include "image/common.h"
#include "platform/widgets/CaptionTable.h"
#include "platform/widgets/WindowKit.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// Builds a frameless, fixed-size window: a raised panel stacks the file label and files bar, the
// stage label and step bar, and a centred Cancel button. The step bar is wrapped in a
// TProgressBarTarget so that the engine's progress reports move RzProgressBar2.
TBatchProgressDlg::TBatchProgressDlg(QWidget* Parent) : QDialog(Parent)
{
    setObjectName("BatchProgressDlg");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(367, 165);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    outer->addWidget(panel);
    auto* column = new QVBoxLayout(panel);
    Label1 = Named(new QLabel(panel), "Label1");
    Label1->setWordWrap(true);
    Label1->setMinimumHeight(29);
    rzProgressBar1 = Named(new QProgressBar(panel), "rzProgressBar1");
    Label2 = Named(new QLabel(panel), "Label2");
    RzProgressBar2 = Named(new QProgressBar(panel), "RzProgressBar2");
    Button1 = Named(new QPushButton(panel), "Button1");
    // Both bars show no percentage text, only their fill.
    for (QProgressBar* bar : {rzProgressBar1, RzProgressBar2})
        bar->setTextVisible(false);
    column->addWidget(Label1);
    column->addWidget(rzProgressBar1);
    column->addWidget(Label2);
    column->addWidget(RzProgressBar2);
    column->addWidget(Button1, 0, Qt::AlignHCenter);
    ConnectCommand(Button1, &QPushButton::clicked, this, "Cancel", &TBatchProgressDlg::Button1Click);
    // The dialog owns the target; StepTarget lends out the raw pointer, which stays valid only as
    // long as the dialog does.
    FStepTarget = std::make_unique<TProgressBarTarget>(RzProgressBar2);
    ApplyNamedCaptions(*this, {{"Button1", Captions::Cancel}});
}

TBatchProgressDlg::~TBatchProgressDlg() = default;

void TBatchProgressDlg::ShowFile(int32_t Index, int32_t Count, const QString& Path)
{
    // Index counts from 0 but is shown from 1: Index 2 of Count 5 shows "(3/5) path". The range is
    // at least 0..1, so a Count of 0 never gives an empty range.
    Label1->setText(QString("(%1/%2) %3").arg(Index + 1).arg(Count).arg(Path));
    rzProgressBar1->setRange(0, std::max(Count, 1));
    rzProgressBar1->setValue(Index);
}

void TBatchProgressDlg::ShowFilesDone(int32_t Done)
{
    // Done is clamped to the bar's maximum, so a late report (Done 6 when the maximum is 5) fills
    // the bar instead of going out of range.
    rzProgressBar1->setValue(std::min(Done, rzProgressBar1->maximum()));
}

void TBatchProgressDlg::ShowStage(const QString& Stage)
{
    static const TCaptionPair Stages[] = {
        {"กำลังเปิดไฟล์...", "Opening file..."},
        {"กำลังปรับระดับและสี...", "Adjusting level and color..."},
        {"กำลังค้นหาใบหน้า...", "Detecting face region..."},
        {"กำลังปรับแต่งผิว...", "Retouching..."},
        {"กำลังบันทึก...", "Saving..."},
    };
    // Stages arrive as the runner's English texts and are matched against the second entry of each
    // pair, then shown through CaptionText in the current language. Any text not in the table is
    // shown unchanged.
    for (const TCaptionPair& pair : Stages)
        if (Stage == pair[1]) {
            Label2->setText(CaptionText(pair));
            return;
        }
    Label2->setText(Stage);
}

void TBatchProgressDlg::Button1Click()
{
    FCancelRequested = true;
    QCoreApplication::processEvents();
}

void TBatchProgressDlg::showEvent(QShowEvent* Event)
{
    // Each showing starts with the flag cleared, so one cancelled run does not cancel the next.
    // The Cancel caption is applied again so it follows the current language.
    FCancelRequested = false;
    ApplyNamedCaptions(*this, {{"Button1", Captions::Cancel}});
    QDialog::showEvent(Event);
}

void TBatchProgressDlg::closeEvent(QCloseEvent* Event)
{
    // Closing the window counts as a cancel request, just like the button.
    FCancelRequested = true;
    QDialog::closeEvent(Event);
}

void TBatchProgressDlg::reject()
{
    // Escape asks to cancel, like the button; the run closes the window itself.
    FCancelRequested = true;
}
