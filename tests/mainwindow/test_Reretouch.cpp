// The re-retouch brush and its dialog: a stroke inside the retouched skin asks for a grain and retouches
// only where it went as one undoable step; Cancel and strokes that cover nothing leave no trace.
#include "mainwindow/ReprocessDialog.h"
#include "mainwindow/dlgMain.h"
#include "support/widgets/main_window_fixture.h"
#include "support/widgets/ui_events.h"

#include "engine/core.h"
#include "image/kivSelect.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

using testsupport::Find;

namespace
{

TEST(ReprocessDialog, OffersHalfToTheMaximumAndHoldsTypedValuesInIt)
{
    TfrmReprocess dialog;
    auto* slider = dialog.findChild<QSlider*>("trbMedPiw");
    auto* edit = dialog.findChild<QLineEdit*>("edtMedPiw");
    dialog.SetMaximum(4);
    EXPECT_EQ(slider->minimum(), 50);
    EXPECT_EQ(slider->maximum(), 400);
    EXPECT_EQ(slider->value(), 240);
    EXPECT_EQ(edit->text(), "2.4");
    const std::pair<const char*, int> typed[] = {{"1.25", 125}, {"1.15", 115}, {"9", 400}, {"0.1", 50}};
    for (auto [text, position] : typed) {
        edit->setText(text);
        emit edit->editingFinished();
        EXPECT_EQ(slider->value(), position) << text;
    }
    // Cancel takes the value as well; the opener decides what it means.
    for (const char* button : {"RzBitBtn2", "RzBitBtn1"}) {
        edit->setText("1.5");
        QTimer::singleShot(0, [&] { dialog.findChild<QPushButton*>(button)->click(); });
        dialog.exec();
        EXPECT_DOUBLE_EQ(dialog.FSkinValue, 1.5) << button;
    }
}

class ReretouchTest : public testsupport::TMainWindowTest
{
  protected:
    // A portrait in the retouch step: a round selection over the face, the retouch layers built over it.
    void SetUp() override
    {
        TMainWindowTest::SetUp();
        ShowAt(1366, 768);
        Open();
        TMyFilter& doc = *FForm->FDocument;
        doc.SetBrushParams({90, 255, 255, 0}, TBrushTarget::Selection);
        doc.SelectAt(256, 260);
        TRetouchParams params;
        FForm->Retouch().ReadRetouchParams(params);
        doc.SetEditMode(emRetouch);
        FForm->SetStep(wsRetouch);
        FForm->Action("actReprocess")->trigger();
        ASSERT_EQ(FForm->Tool(), tcReretouch);
        Find<QSlider>(*FForm, "trbBrushSize")->setValue(40);
    }
    // A stroke across (From, Y)..(To, Y); Answer, when set, closes the dialog with OK at that grain,
    // else with Cancel. Returns whether the dialog opened.
    bool StrokeAnswering(int32_t From, int32_t To, int32_t Y, std::optional<double> Answer)
    {
        bool asked = false;
        FModal.On<TfrmReprocess>([&](TfrmReprocess& Dialog) {
            asked = true;
            if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty()) {
                Dialog.show();
                QApplication::processEvents();
                FForm->grab().save(QString("%1/reretouch_stroke.png").arg(folder));
                Dialog.grab().save(QString("%1/reretouch_dialog.png").arg(folder));
            }
            if (Answer) {
                auto* edit = Dialog.findChild<QLineEdit*>("edtMedPiw");
                edit->setText(QString::number(*Answer));
                emit edit->editingFinished();
            }
            Dialog.findChild<QPushButton*>(Answer ? "RzBitBtn1" : "RzBitBtn2")->click();
            return Dialog.result();
        });
        std::vector<TPoint> points;
        for (int32_t x = From; x <= To; x += 4)
            points.push_back({x, Y});
        Stroke(points);
        return asked;
    }
};

} // namespace

TEST_F(ReretouchTest, AStrokeRetouchesWhereItWentAsOneStepThatUndoesExactly)
{
    TMyFilter& doc = *FForm->FDocument;
    const std::vector<Byte> before = testsupport::WorkingBytes(doc);
    const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();
    ASSERT_TRUE(StrokeAnswering(220, 290, 260, 0.6));
    EXPECT_FALSE(doc.IsHistoryPending());
    EXPECT_FALSE(FForm->FTools->StrokeActive());
    ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines + 1);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(lines)->text(), "Retouch");
    EXPECT_TRUE(doc.FModified);
    const std::vector<Byte> after = testsupport::WorkingBytes(doc);
    const TRect area = testsupport::ChangedArea(before, after, doc.GetWidth(), doc.GetHeight());
    ASSERT_FALSE(area.IsEmpty()) << "a finer grain changes the skin";
    // The brush's radius of 20 and the reach of the mask's feather around the stroke, nothing beyond.
    const int32_t reach = 20 + 2 * int32_t(doc.Retouch.FParams.FeatherRadius);
    EXPECT_GE(area.Left, 220 - reach);
    EXPECT_LE(area.Right, 290 + reach);
    EXPECT_GE(area.Top, 260 - reach);
    EXPECT_LE(area.Bottom, 260 + reach);
    TRect mask;
    doc.Retouch.FRetouchMask->GetBounds(mask);
    EXPECT_TRUE(mask.IsEmpty()) << "the brush mask is cleared for the next stroke";
    Find<QPushButton>(*FForm, "btnUndo")->click();
    EXPECT_TRUE(testsupport::WorkingBytes(doc) == before);
    Find<QPushButton>(*FForm, "btnRedo")->click();
    EXPECT_TRUE(testsupport::WorkingBytes(doc) == after);
}

// The two Skin Size edits, the retouch group's and the Retouch dialog's, take numbers only: letters, a
// minus sign, decimals past the slider's steps and numbers beyond the range's top are refused as they
// are typed, and a number below its bottom is held to it when Enter commits it.
using SkinSizeTest = testsupport::TMainWindowTest;

TEST_F(SkinSizeTest, TheSkinSizeEditsTakeNumbersOnlyInTheirRange)
{
    ShowAt(1366, 768);
    Open();
    TfrmReprocess dialog;
    dialog.SetMaximum(4);
    dialog.show();
    auto* group = Find<QLineEdit>(*FForm, "edtMedPiw");
    auto* box = dialog.findChild<QLineEdit*>("edtMedPiw");
    ASSERT_TRUE(group->isVisible());
    struct TRow {
        QLineEdit* Edit;
        const char* Typed;
        const char* Shown;
    };
    const TRow rows[] = {
        {group, "3.5", "3.5"}, {group, "abc", "3.5"},  {group, "2x5", "2"},    {group, "9", "2"},
        {group, "-1", "1"},    {group, "0.25", "0.5"}, {box, "1.255", "1.25"}, {box, "x", "1.25"},
        {box, "5", "1.25"},    {box, "0.3", "0.5"},
    };
    for (const TRow& row : rows) {
        testsupport::Activate(row.Edit->window());
        // Straight to the edit: the caret put in by a click, the text selected, typed over, Enter.
        QTest::mouseClick(row.Edit, Qt::LeftButton);
        ASSERT_TRUE(row.Edit->hasFocus());
        QTest::keyClick(row.Edit, Qt::Key_End);
        QTest::keyClick(row.Edit, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClicks(row.Edit, row.Typed);
        QTest::keyClick(row.Edit, Qt::Key_Return);
        EXPECT_EQ(row.Edit->text().toStdString(), row.Shown)
            << row.Edit->window()->objectName().toStdString() << " typed " << row.Typed;
    }
    dialog.hide();
}

TEST_F(ReretouchTest, CancelAndStrokesOutsideTheSkinLeaveNoTrace)
{
    TMyFilter& doc = *FForm->FDocument;
    const std::vector<Byte> before = testsupport::WorkingBytes(doc);
    const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();
    doc.FModified = false;
    EXPECT_TRUE(StrokeAnswering(220, 290, 260, std::nullopt)) << "cancelled";
    EXPECT_FALSE(StrokeAnswering(5, 60, 20, 0.6)) << "outside the selection nothing is asked";
    EXPECT_FALSE(doc.IsHistoryPending());
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines);
    EXPECT_FALSE(doc.FModified);
    EXPECT_TRUE(testsupport::WorkingBytes(doc) == before);
    TRect mask;
    doc.Retouch.FRetouchMask->GetBounds(mask);
    EXPECT_TRUE(mask.IsEmpty());
}
