// The selection brushes on the canvas and the first view of a document: select and erase strokes are one
// step each and the outline follows the selection; a picture opened before the window was shown is
// fitted to the canvas once the canvas has its size.
#include "mainwindow/dlgMain.h"
#include "platform/widgets/Canvas.h"
#include "support/widgets/main_window_fixture.h"

#include "engine/SelectionBorder.h"
#include "engine/core.h"
#include "image/kivSelect.h"

#include <QListWidget>
#include <QPushButton>
#include <QSlider>

#include <cmath>

#include <vector>

using testsupport::Find;

namespace
{

class SelectionBrushTest : public testsupport::TMainWindowTest
{
  protected:
    // Builds a horizontal stroke along row Y from From towards To, one point every 4 pixels. To is
    // reached only when To - From is a multiple of 4. For example, 100..300 gives 51 points ending
    // on 300, and 180..220 gives 11 points.
    std::vector<TPoint> Line(int32_t From, int32_t To, int32_t Y)
    {
        std::vector<TPoint> points;
        for (int32_t x = From; x <= To; x += 4)
            points.push_back({x, Y});
        return points;
    }
};

} // namespace

TEST_F(SelectionBrushTest, StrokesAddAndEraseTheSelectionOneStepEachAndTheOutlineFollows)
{
    ShowAt(1366, 768);
    Open();
    FForm->SetStep(wsLoaded);
    TMyFilter& doc = *FForm->FDocument;
    const std::vector<Byte> picture = testsupport::WorkingBytes(doc);
    FForm->Action("actSelect")->trigger();
    ASSERT_EQ(FForm->Tool(), tcSelect);
    EXPECT_TRUE(FForm->FSelectMode);
    // The size is the brush's diameter. A stroke along row 200 from 100 to 300 with size 40 should
    // therefore select about 80..320 across and 180..220 down, which the bounds below check within
    // 2 pixels.
    Find<QSlider>(*FForm, "trbSelBrushSize")->setValue(40);
    const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();

    // One stroke must close its step at once: nothing pending, and exactly one new history line.
    Stroke(Line(100, 300, 200));
    EXPECT_FALSE(doc.IsHistoryPending());
    ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines + 1);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(lines)->text(), "Select Tool");
    const TRect selected = doc.GetSelectionMaskBounds();
    EXPECT_NEAR(selected.Left, 80, 2);
    EXPECT_NEAR(selected.Right, 320, 2);
    EXPECT_NEAR(selected.Top, 180, 2);
    EXPECT_NEAR(selected.Bottom, 220, 2);

    FForm->Action("actESelect")->trigger();
    ASSERT_EQ(FForm->Tool(), tcEraseSelection);
    Find<QSlider>(*FForm, "trbSelBrushSize")->setValue(40); // each tool keeps a size of its own
    // With the same radius of 20, erasing 180..220 clears about 160..240 on row 200. The centre at
    // 200 goes, while 120 and 280 lie outside that span and stay selected.
    Stroke(Line(180, 220, 200));
    ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines + 2);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(lines + 1)->text(), "Erase Selection Tool");
    const TKIVSelect& selection = *doc.GetSelection();
    EXPECT_FALSE(selection.MaskAt(200, 200));
    EXPECT_TRUE(selection.MaskAt(120, 200));
    EXPECT_TRUE(selection.MaskAt(280, 200));
    // The working bytes were taken before the select tool was chosen, so this shows neither brush
    // wrote pixels.
    EXPECT_TRUE(testsupport::WorkingBytes(doc) == picture) << "selecting leaves the picture alone";
    if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty())
        FForm->grab().save(QString("%1/select_mode.png").arg(folder));

    // Leaving select mode draws the outline around what was selected, feathered.
    FForm->Action("actColorBrush")->trigger();
    EXPECT_FALSE(FForm->FSelectMode);
    if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty())
        FForm->grab().save(QString("%1/select_outline.png").arg(folder));
    const TSelectionBorder& border = *FForm->FSelectionBorder;
    ASSERT_GT(border.EdgeCount(), 0);
    // An outline point may stray past the selected box by the feather width plus 2 pixels. Each
    // point is checked against the box grown by that much on every side.
    const int32_t reach = Find<TNumEdit>(*FForm, "edtFeather")->IntValue() + 2;
    for (int32_t i = 0; i < border.EdgeCount(); ++i) {
        const TBorderEdgePoint& p = border.EdgePoint(i);
        ASSERT_TRUE(p.X >= selected.Left - reach && p.X <= selected.Right + reach &&
                    p.Y >= selected.Top - reach && p.Y <= selected.Bottom + reach)
            << p.X << ", " << p.Y;
    }

    // Undo walks back the erase first and then the select stroke. Redo brings back only the
    // select, so its left edge matches the bounds taken after the first stroke.
    Find<QPushButton>(*FForm, "btnUndo")->click();
    EXPECT_TRUE(selection.MaskAt(200, 200)) << "the erase is undone";
    Find<QPushButton>(*FForm, "btnUndo")->click();
    EXPECT_TRUE(doc.GetSelectionMaskBounds().IsEmpty()) << "the selection is undone";
    Find<QPushButton>(*FForm, "btnRedo")->click();
    EXPECT_EQ(doc.GetSelectionMaskBounds().Left, selected.Left);
}

TEST_F(SelectionBrushTest, APictureOpenedBeforeTheWindowIsShownIsFittedToTheCanvas)
{
    Open();
    ShowAt(1366, 768);
    // The zoom here is the one the picture opened before the window was shown ended up with.
    // Opening the same file again with the window shown fits it afresh, and the two zooms must
    // agree.
    const int32_t early = FForm->Zoom();
    Open();
    const int32_t shown = FForm->Zoom();
    EXPECT_GT(shown, 50) << "a 512 x 600 portrait fits a 1366 x 768 window at more than half size";
    EXPECT_EQ(early, shown);
    // The picture is centred across: the origin is half the spare width. For example, a canvas
    // 1200 wide at 100 % gives (1200 - 512) / 2 = 344.
    EXPECT_EQ(FForm->ViewOrigin().X, (Find<TCanvas>(*FForm, "Image1")->width() - 512 * shown / 100) / 2);
}

// A click of the fill tool inside a closed ring of selection fills the ring's inside as one step; a click on
// the selection itself fills nothing and records nothing.
TEST_F(SelectionBrushTest, TheFillToolFillsTheInsideOfAClosedRing)
{
    ShowAt(1366, 768);
    Open();
    FForm->SetStep(wsLoaded);
    TMyFilter& doc = *FForm->FDocument;
    FForm->Action("actSelect")->trigger();
    // Size 20 makes the ring 20 pixels thick, about 80..100 from its centre, leaving a hollow
    // middle for the fill.
    Find<QSlider>(*FForm, "trbSelBrushSize")->setValue(20);
    std::vector<TPoint> ring;
    // 73 points, one every 5 degrees (pi / 36), on a circle of radius 90 around (250, 300). The
    // point for i = 72 lands back on the one for i = 0, so the ring is closed.
    for (int i = 0; i <= 72; ++i)
        ring.push_back(
            {250 + Round(90 * std::cos(i * M_PI / 36)), 300 + Round(90 * std::sin(i * M_PI / 36))});
    Stroke(ring);
    const TKIVSelect& selection = *doc.GetSelection();
    const auto coverage = [&](int32_t X, int32_t Y) { return selection.FCoverage->GetPixel(X, Y); };
    // (340, 300) lies on the ring, 90 to the right of the centre, while the centre itself is still
    // unselected.
    ASSERT_GT(coverage(340, 300), 0);
    ASSERT_EQ(coverage(250, 300), 0);
    const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();

    FForm->Action("actFill")->trigger();
    ASSERT_EQ(FForm->Tool(), tcFillSelection);
    // A stroke of one point is a click of the fill tool at the ring's centre.
    Stroke({{250, 300}});
    EXPECT_EQ(coverage(250, 300), 255);
    // (200, 260) is about 64 pixels from the centre, well inside the ring's inner edge, so the
    // fill must reach it and not just the clicked pixel.
    EXPECT_EQ(coverage(200, 260), 255);
    EXPECT_EQ(coverage(100, 100), 0) << "outside the ring stays unselected";
    ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines + 1);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(lines)->text(), "Fill Selection Tool");

    // The centre is now fully selected, so a second click there must add no history line.
    Stroke({{250, 300}});
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines + 1)
        << "a click on the selection fills nothing";
}
