// The brush options popup and the dialog conventions: edits that clamp, percent round trips, layouts, and
// the main window taking the popup's values into the current tool.
#include "editors/frame/BrushOptions.h"
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"

#include "engine/core.h"
#include "support/widgets/modal_answers.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <gtest/gtest.h>

#include "support/widgets/find_control.h"

using testsupport::Find;

namespace
{

// Looks a slider up by object name; it gives null when none matches.
QSlider* Slider(QWidget& Popup, const char* Name)
{
    return Popup.findChild<QSlider*>(Name);
}

TNumEdit* Edit(QWidget& Popup, const char* Name)
{
    return Popup.findChild<TNumEdit*>(Name);
}

// Setting the text alone does nothing; emitting editingFinished stands in for the user leaving the
// edit, which is when the popup reads it.
void Type(TfrmBrushOptions& Popup, const char* EditName, const QString& Text)
{
    TNumEdit* edit = Edit(Popup, EditName);
    edit->setText(Text);
    emit edit->editingFinished();
}

} // namespace

// Each row types a value, then checks the slider position and the text shown afterwards.
// Out-of-range values are clamped: size to 1 to 1000, feather to 254, fuzziness at least 1.
// Opacity 0 puts its slider at 1 of 255, which still shows as 0 percent.
TEST(BrushOptions, EditsClampAndPercentSurvivesTheRoundTrip)
{
    TfrmBrushOptions popup;
    struct TRow {
        const char* Edit;
        const char* Slider;
        const char* Typed;
        int Position;
        const char* Shown;
    };
    const TRow rows[] = {
        {"edtBrushOpacity", "trbBrushOpacity", "100", 255, "100"},
        {"edtBrushOpacity", "trbBrushOpacity", "0", 1, "0"},
        {"edtBrushOpacity", "trbBrushOpacity", "150", 255, "100"},
        {"edtBrushSize", "trbBrushSize", "1500", 1000, "1000"},
        {"edtBrushSize", "trbBrushSize", "0", 1, "1"},
        {"edtFeather", "trbFeather", "300", 254, "254"},
        {"edtMagicwandFuzzy", "trbMagicwandFuzzy", "0", 1, "1"},
    };
    for (const TRow& row : rows) {
        Type(popup, row.Edit, row.Typed);
        EXPECT_EQ(Slider(popup, row.Slider)->value(), row.Position) << row.Edit << " " << row.Typed;
        EXPECT_EQ(Edit(popup, row.Edit)->text(), row.Shown) << row.Edit << " " << row.Typed;
    }
    // An empty edit changes nothing.
    const int before = Slider(popup, "trbBrushSize")->value();
    // Blank text leaves the slider where it was.
    Type(popup, "edtBrushSize", "  ");
    EXPECT_EQ(Slider(popup, "trbBrushSize")->value(), before);
    // Cleared first, so the check below shows the setter itself marks the popup changed.
    popup.FChanged = false;
    popup.SetBrushHardness(255);
    EXPECT_TRUE(popup.FChanged);
    EXPECT_EQ(popup.FBrushHardness, 255);
}

// Each layout number shows its own sliders, listed top to bottom. The last row returns to layout 1
// after the narrower ones, so rows hidden in between must show again.
TEST(BrushOptions, LayoutsShowTheirRowsInOrder)
{
    TfrmBrushOptions popup;
    struct TRow {
        TBrushPopupLayout Layout;
        std::vector<const char*> Shown;
    };
    const TRow rows[] = {
        {0, {"trbBrushSize", "trbBrushOpacity"}},
        {1, {"trbBrushSize", "trbBrushOpacity", "trbBrushHardness"}},
        {2, {"trbBrushSize", "trbFeather"}},
        {3, {"trbBrushSize"}},
        {4, {"trbBrushSize", "trbBrushHardness"}},
        {5, {"trbMagicwandFuzzy"}},
        {1, {"trbBrushSize", "trbBrushOpacity", "trbBrushHardness"}},
    };
    for (const TRow& row : rows) {
        popup.ShowForTool(row.Layout);
        // Lets pending layout and show events run before visibility and positions are read.
        QApplication::processEvents();
        std::vector<QSlider*> shown;
        for (QSlider* slider : popup.findChildren<QSlider*>())
            if (slider->isVisible())
                shown.push_back(slider);
        // Sorting by y turns the visible sliders into the on-screen order that each row lists.
        std::sort(shown.begin(), shown.end(), [](QSlider* a, QSlider* b) { return a->y() < b->y(); });
        ASSERT_EQ(shown.size(), row.Shown.size()) << row.Layout;
        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(shown[i]->objectName(), row.Shown[i]) << row.Layout;
        EXPECT_FALSE(popup.FClosed);
        if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty())
            popup.grab().save(QString("%1/popup_%2.png").arg(folder).arg(row.Layout));
        // Hiding the popup is what sets FClosed; it stays false while shown.
        popup.hide();
        EXPECT_TRUE(popup.FClosed);
    }
}

TEST(BrushOptions, TheMainWindowTakesThePopupValuesIntoTheTool)
{
    // Cleared before and after, so the window starts from default settings and leaves none behind
    // for later tests.
    QSettings("Talvor", "Vistrel").clear();
    {
        const testsupport::TModalAnswers modal;
        TForm1 form;
        form.setWindowState(Qt::WindowNoState);
        form.resize(1366, 768);
        form.show();
        ASSERT_TRUE(
            form.LoadImageFile("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg", nullptr, -1));
        form.SetStep(wsLoaded);
        // Layout -1 means the tool has no popup; the healing tool uses layout 4.
        EXPECT_EQ(form.FTools->Row(tcHand)->PopupLayout, -1);
        EXPECT_EQ(form.FTools->Row(tcHeal)->PopupLayout, 4);
        // The hand has no brush: nothing opens.
        form.Image1MouseDown(Qt::RightButton, QPoint(50, 50));
        EXPECT_FALSE(form.frmBrushOptions->isVisible());
        form.Action("actEyeDrop")->trigger();
        // Set directly so the brush is current, whatever tool the eyedropper action left selected.
        form.FTools->SetToolQuietly(tcBrush); // the brush's layout, whatever tools are built
        // The press is 5 pixels above the canvas bottom. The popup must therefore be moved up to
        // stay inside pnImage.
        form.Image1MouseDown(Qt::RightButton, QPoint(50, Find<TCanvas>(form, "Image1")->height() - 5));
        ASSERT_TRUE(form.frmBrushOptions->isVisible());
        const QRect view(Find<QWidget>(form, "pnImage")->mapToGlobal(QPoint(0, 0)),
                         Find<QWidget>(form, "pnImage")->size());
        EXPECT_LE(form.frmBrushOptions->frameGeometry().bottom(), view.bottom() + 1)
            << "raised above the bottom";
        form.frmBrushOptions->SetBrushSize(333);
        form.frmBrushOptions->SetBrushHardness(255);
        // Polling copies the popup's values into the main window: size 333 reaches the window's
        // slider, and hardness 255 lands in the brush's slot as 254.
        form.PollBrushPopup();
        EXPECT_EQ(Find<QSlider>(form, "trbBrushSize")->value(), 333);
        int32_t size = 0, opacity = 0, hardness = 0;
        form.FTools->BrushSlot(tcBrush, size, opacity, hardness);
        EXPECT_EQ(hardness, 254);
        // A second right press closes it.
        form.Image1MouseDown(Qt::RightButton, QPoint(50, 50));
        EXPECT_FALSE(form.frmBrushOptions->isVisible());
        // Cleared before the form is destroyed at the end of this scope.
        form.FDocument->FModified = false;
    }
    QSettings("Talvor", "Vistrel").clear();
}
