// The editor window frame driven through a small editor of its own: three tools (the hand, a brush
// that paints red squares and a pen with brush settings of its own) over a 64 x 48 layer, an undo list, and
// the view, keys and popup of the frame.
#include "editors/frame/EditorWindow.h"
#include "editors/frame/ViewSampling.h"
#include "platform/widgets/WindowKit.h"

#include "image/kivElement.h"
#include "support/widgets/shown_window.h"
#include "support/widgets/ui_events.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>

namespace
{

// Codes of the three tools, used in ToolRows and wherever a test picks a button or checks the
// current tool.
constexpr int32_t HandTool = 1, BrushTool = 4, PenTool = 5;

// A small editor on the frame. It supplies the tool table, a generated layer and the undo layer,
// plus switches the tests flip: failing strokes, history capacity and Enter as OK.
class TTestEditor : public TEditorWindow
{
  public:
    explicit TTestEditor(int32_t Width = 64, int32_t Height = 48) : FWidth(Width), FHeight(Height)
    {
        setObjectName("TestEditor");
        // FormCreate runs in the body, after FWidth and FHeight are initialised, so any override
        // it reaches already sees the picture size.
        FormCreate();
    }
    // Inside this destructor the virtual call resolves to this class's FreeWorkObjects, which runs
    // the frame's clean-up and then drops the layer.
    ~TTestEditor() override { FreeWorkObjects(); }

    // The hand has no brush. The brush has caption "Paint" and undo kind 1, the only kind
    // UndoLayer answers. The pen has its own default size, opacity and hardness but no caption or
    // kind, so the failed-stroke test sees its message name the tool itself.
    std::vector<TToolRow> ToolRows() override
    {
        TToolRow hand;
        hand.Code = HandTool;
        hand.Button = "btnHand";
        hand.Hint = {"มือ", "Hand"};
        hand.Cursor = 3;
        TToolRow brush;
        brush.Code = BrushTool;
        brush.Button = "btnBrush";
        brush.Hint = {"แปรง", "Brush"};
        brush.CircleFactor = 1;
        brush.HasBrush = true;
        brush.DefaultSize = 20;
        brush.PopupLayout = 1;
        brush.UndoCaption = "Paint";
        brush.UndoKind = 1;
        brush.Apply = [this](TPoint P) { Paint(P); };
        TToolRow pen;
        pen.Code = PenTool;
        pen.Button = "btnPen";
        pen.Hint = {"ปากกา", "Pen"};
        pen.HasBrush = true;
        pen.DefaultSize = 8;
        pen.DefaultOpacity = 100;
        pen.DefaultHardness = 30;
        // A tool without a step of the frame's, as one that records its own.
        pen.Apply = [this](TPoint P) { Paint(P); };
        return {hand, brush, pen};
    }
    // The first value names the hand; the right-press test expects the hand before any tool has
    // been chosen.
    TToolHostConfig ToolConfig() const override { return {HandTool, -1, -1, false}; }
    // Empty while no layer exists, that is, before CreateWorkObjects or after FreeWorkObjects.
    QSize PortraitSize() const override { return FLayer ? QSize(FWidth, FHeight) : QSize(); }
    // Builds a gradient so that neighbouring pixels differ: red grows with x, green with y, and
    // blue is a flat 90. Created counts the calls.
    void CreateWorkObjects() override
    {
        FLayer = std::make_unique<TKIVLayer>(FWidth, FHeight);
        for (int32_t y = 0; y < FHeight; ++y)
            for (int32_t x = 0; x < FWidth; ++x) {
                FLayer->FRed->SetPixel(x, y, Byte(x * 3));
                FLayer->FGreen->SetPixel(x, y, Byte(y * 5));
                FLayer->FBlue->SetPixel(x, y, 90);
            }
        ++Created;
    }
    // The frame's clean-up runs first. Resetting an empty unique_ptr does nothing, so a second
    // call leaves FLayer null, as the progress test checks.
    void FreeWorkObjects() override
    {
        TEditorWindow::FreeWorkObjects();
        FLayer.reset();
    }
    const TKIVLayer* ViewLayer() const override { return FLayer.get(); }
    // Only kind 1, the brush's, has a layer; any other kind gets nullptr, and the capacity test
    // expects a step of kind 7 to throw.
    TKIVLayer* UndoLayer(int32_t Kind) override { return Kind == 1 ? FLayer.get() : nullptr; }
    // Capacity 0, as TOpenedEditor(0) sets it, gives the editor with no undo list.
    int32_t HistoryCapacityAtShow() const override { return Capacity; }
    bool EnterPressesOk() const override { return EnterOk; }

    // A 3 x 3 red square at P; the tenth application of a stroke fails when asked to.
    void Paint(TPoint P)
    {
        // With FailAt negative nothing fails. Otherwise Applied counts dabs since the test last
        // reset it, and the first one past FailAt throws: with FailAt 2, two dabs paint and the
        // third throws.
        if (FailAt >= 0 && ++Applied > FailAt) {
            // bad_alloc makes the frame's message name the tool's command; an EVistrelError's own
            // text appears after the frame's sentence, as the failed-stroke test expects.
            if (FailForMemory)
                throw std::bad_alloc();
            throw EVistrelError("the brush ran dry");
        }
        for (int32_t y = P.Y - 1; y <= P.Y + 1; ++y)
            for (int32_t x = P.X - 1; x <= P.X + 1; ++x)
                FLayer->FRed->SetPixel(x, y, 255);
        // The right and bottom given are one past the last painted column and row, P + 1.
        ExtendDirtyRect(P.X - 1, P.Y - 1, P.X + 2, P.Y + 2);
    }

    std::unique_ptr<TKIVLayer> FLayer;
    int32_t FWidth, FHeight;
    int32_t Created = 0;
    int32_t FailAt = -1;
    int32_t Applied = 0;
    bool FailForMemory = false;
    bool EnterOk = false;
    int32_t Capacity = 5;
};

std::vector<Byte> RedOf(const TKIVLayer& Layer)
{
    // Copies Width × Height bytes from the start of the red plane's storage, so two copies compare
    // whole planes byte for byte.
    return {Layer.FRed->FPixels.Data(), Layer.FRed->FPixels.Data() + size_t(Layer.FWidth) * Layer.FHeight};
}

// An editor shown at a fixed size, its canvas laid out.
struct TShownEditor {
    explicit TShownEditor(int32_t Width = 64, int32_t Height = 48, QSize Size = {900, 600})
        : Editor(Width, Height)
    {
        testsupport::ShowAtSize(Editor, Size);
    }
    ~TShownEditor() { Editor.hide(); }
    QPoint CanvasPointOf(TPoint P) const { return Editor.View().CanvasPoint(P); }
    // A left-button stroke on the picture, as the window system delivers it.
    void Stroke(std::initializer_list<TPoint> Points)
    {
        // Stroke needs at least one point, since it dereferences begin() and end() − 1. A single
        // point gives a press and a release at the same place, one dab.
        const auto it = Points.begin();
        testsupport::Press(Editor.Image1, CanvasPointOf(*it));
        for (auto next = it + 1; next != Points.end(); ++next)
            testsupport::Move(Editor.Image1, CanvasPointOf(*next));
        testsupport::Release(Editor.Image1, CanvasPointOf(*(Points.end() - 1)));
    }
    TTestEditor Editor;
};

// ASSERT_EQ in a void helper returns from the helper only; the calling test goes on with the
// failure recorded.
void ChooseBrush(TTestEditor& Editor)
{
    Editor.Tools().Button(BrushTool)->click();
    ASSERT_EQ(Editor.Tools().Tool(), BrushTool);
}

TEST(EditorWindow, StepTablesOfTheEditorsAndTheMainWindow)
{
    struct TRow {
        int32_t Value;
        bool Up;
        int32_t Editor, MainWindow;
    };
    // Each row gives a start value, a direction, and the expected step under the editors' rule and
    // the main window's. Inside the table both agree: 100 up is 150 and down is 67, and 90 lies
    // between entries and goes up to 100. Below the table a step up lands on the first entry.
    // Above it a step down differs: from 5000 an editor goes to 1200, the entry before the last,
    // and the main window goes to 1600, the last.
    const TRow zoom[] = {{100, true, 150, 150},    {100, false, 67, 67},      {90, true, 100, 100},
                         {5000, true, 1600, 1600}, {5000, false, 1200, 1600}, {1, false, 1, 1},
                         {0, true, 1, 1},          {1600, true, 1600, 1600}};
    for (const TRow& row : zoom) {
        SCOPED_TRACE(row.Value);
        EXPECT_EQ(NextStep(ZoomSteps, row.Value, row.Up, TBeyondTable::EntryBeforeLast), row.Editor);
        EXPECT_EQ(NextStep(ZoomSteps, row.Value, row.Up, TBeyondTable::LastEntry), row.MainWindow);
    }
    // The brush table splits the same way. 2000 steps down to 800 in an editor and to 1000, the
    // last size, in the main window.
    const TRow brush[] = {
        {1, false, 1, 1}, {1000, true, 1000, 1000}, {500, false, 400, 400}, {2000, false, 800, 1000}};
    for (const TRow& row : brush) {
        SCOPED_TRACE(row.Value);
        EXPECT_EQ(NextStep(BrushSizeSteps, row.Value, row.Up, TBeyondTable::EntryBeforeLast), row.Editor);
        EXPECT_EQ(NextStep(BrushSizeSteps, row.Value, row.Up, TBeyondTable::LastEntry), row.MainWindow);
    }
    // A window whose largest brush is 400 takes the first 27 sizes.
    const std::span<const int32_t> small = std::span(BrushSizeSteps).first(27);
    // With 400 last in the shortened table, 500 lies above it: a step down gives 350, the entry
    // before the last, and a step up clamps to 400.
    EXPECT_EQ(NextStep(small, 500, false, TBeyondTable::EntryBeforeLast), 350);
    EXPECT_EQ(NextStep(small, 500, true, TBeyondTable::EntryBeforeLast), 400);
    // The editor's own ZoomStep and BrushSizeStep follow the entry-before-last rule, so 5000 down
    // is 1200.
    TTestEditor editor;
    EXPECT_EQ(editor.ZoomStep(5000, false), 1200);
    EXPECT_EQ(editor.BrushSizeStep(1000, true), 1000);
}

TEST(EditorWindow, FittingAndCentring)
{
    struct TRow {
        QSize Canvas;
        int32_t Width, Height;
        int32_t Zoom;
        TPoint Origin;
    };
    // c = 0.5 gives 49 %; a picture smaller than the view shows at 100 % in the middle.
    const TRow rows[] = {{{500, 400}, 1000, 800, 49, {5, 4}},
                         {{500, 400}, 64, 48, 100, {218, 176}},
                         {{500, 400}, 500, 400, 100, {0, 0}},
                         {{300, 400}, 3000, 100, 9, {15, 195}}};
    // The origins centre the scaled picture. 1000 × 800 at 49 % is 490 × 392, leaving (500 − 490)
    // / 2 = 5 and (400 − 392) / 2 = 4. 3000 × 100 at 9 % is 270 × 9, leaving 15 and 391 / 2 = 195
    // after truncation. 64 × 48 at 100 % leaves 218 and 176.
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Width);
        TCanvas canvas;
        canvas.resize(row.Canvas);
        canvas.Picture() = QImage(row.Canvas, QImage::Format_RGB32);
        TZoomViewConfig config;
        config.ScrollMargin = 10;
        config.Fit = TFitRule::Editor;
        TZoomView view(canvas, config);
        view.SetImageSize(row.Width, row.Height);
        view.Fit();
        EXPECT_EQ(view.Zoom(), row.Zoom);
        EXPECT_EQ(view.Origin().X, row.Origin.X);
        EXPECT_EQ(view.Origin().Y, row.Origin.Y);
    }
}

TEST(EditorWindow, HandDragStopsAtTheMarginAndANarrowPictureStaysCentred)
{
    TCanvas canvas;
    canvas.Picture() = QImage(400, 300, QImage::Format_RGB32);
    TZoomViewConfig config;
    config.ScrollMargin = 10;
    TZoomView view(canvas, config);
    view.SetImageSize(800, 200); // wider than the view, lower than it
    view.SetState(100, {0, 50});
    struct TRow {
        QPoint To;
        TPoint Origin;
    };
    // The picture is 800 × 200 in a 400 × 300 canvas with margin 10. A drag right by 1000 stops X
    // at the margin, 10. A drag left by 2000 stops it at 400 − 800 − 10 = −410. A drag of −150
    // lands exactly. The picture is lower than the view, so Y stays at (300 − 200) / 2 = 50.
    const TRow rows[] = {{{1000, 500}, {10, 50}}, {{-2000, -500}, {-410, 50}}, {{-150, 0}, {-150, 50}}};
    for (const TRow& row : rows) {
        view.SetState(100, {0, 50});
        view.HandPress({0, 0});
        view.HandMove(row.To);
        view.HandRelease(row.To);
        EXPECT_EQ(view.Origin().X, row.Origin.X) << row.To.x();
        EXPECT_EQ(view.Origin().Y, row.Origin.Y) << row.To.x();
    }
}

TEST(EditorWindow, CanvasPointsMapToPicturePixelsRoundingDown)
{
    TCanvas canvas;
    canvas.Picture() = QImage(200, 200, QImage::Format_RGB32);
    TZoomView view(canvas, {});
    view.SetImageSize(100, 100);
    struct TRow {
        int32_t Zoom;
        int32_t CanvasX;
        int32_t PictureX;
    };
    // The pixel just left of or above the picture is outside it, at any zoom.
    const TRow rows[] = {{100, 20, 0}, {100, 19, -1}, {300, 19, -1}, {300, 20, 0}, {300, 22, 0},
                         {300, 23, 1}, {50, 18, -4},  {50, 19, -2},  {33, 21, 3}};
    // With origin 20 at 300 %, canvas 19 is offset −1, and −100 / 300 rounded down is −1, where
    // truncation would give 0 and count the pixel inside. Canvas 22 gives 200 / 300, which is 0,
    // and 23 gives 1. At 50 %, canvas 18 gives −200 / 50 = −4. At 33 %, canvas 21 gives 100 / 33,
    // which is 3.
    for (const TRow& row : rows) {
        view.SetState(row.Zoom, {20, 20});
        const TPoint p = view.ImagePoint({row.CanvasX, row.CanvasX});
        EXPECT_EQ(p.X, row.PictureX) << row.Zoom << " " << row.CanvasX;
        EXPECT_EQ(p.Y, row.PictureX) << row.Zoom << " " << row.CanvasX;
        EXPECT_EQ(view.Contains(p), row.PictureX >= 0);
    }
}

TEST(EditorWindow, ZoomBoxTakesNumbersAndRestoresItsTextOtherwise)
{
    TShownEditor shown(640, 480);
    TTestEditor& editor = shown.Editor;
    editor.ZoomTo(100, 0, 0);
    struct TRow {
        const char* Typed;
        int32_t Zoom;
        const char* Text;
    };
    // The rows run in order on one editor, so "abc" expects 250 because the row before set it. A
    // typed 0 rises to 1 %, 99999 falls to 1600 %, and surrounding spaces and a percent sign are
    // accepted.
    const TRow rows[] = {{"250", 250, "250%"},
                         {"abc", 250, "250%"},
                         {"0", 1, "1%"},
                         {"99999%", 1600, "1600%"},
                         {" 75% ", 75, "75%"}};
    for (const TRow& row : rows) {
        editor.cmbZoom->setEditText(row.Typed);
        // Called directly, not through a change of focus.
        editor.cmbZoomExit();
        EXPECT_EQ(editor.View().Zoom(), row.Zoom) << row.Typed;
        EXPECT_EQ(editor.cmbZoom->currentText(), row.Text) << row.Typed;
    }
}

TEST(EditorWindow, TheCircleShowsBesideTheCrossBelowNineScreenPixels)
{
    TShownEditor shown;
    TTestEditor& editor = shown.Editor;
    ChooseBrush(editor);
    editor.ZoomTo(100, 0, 0);
    struct TRow {
        int32_t Size;
        bool Cross;
    };
    // At 100 % the circle is as wide as the brush in screen pixels. At size 8 the cross cursor
    // shows beside it; from 9 on the cursor is blank.
    for (const TRow row : {TRow{8, true}, TRow{9, false}, TRow{40, false}}) {
        editor.trbBrushSize->setValue(row.Size);
        editor.Image1MouseMove(Qt::NoButton, shown.CanvasPointOf({20, 20}));
        EXPECT_EQ(editor.Tools().CircleDiameter(), row.Size);
        EXPECT_TRUE(editor.CirCursor->isVisible()) << row.Size;
        EXPECT_EQ(editor.CirCursor->width(), row.Size);
        EXPECT_EQ(editor.Image1->cursor().shape(), row.Cross ? Qt::CrossCursor : Qt::BlankCursor) << row.Size;
    }
}

TEST(EditorWindow, RightPressesToggleThePopupAndAToolWithoutOneLeavesItClosed)
{
    TShownEditor shown;
    TTestEditor& editor = shown.Editor;
    TfrmBrushOptions& popup = editor.Tools().BrushPopup();
    // The hand has no brush settings: nothing shows, and the popup stays closed.
    editor.Image1MouseDown(Qt::RightButton, {30, 30});
    EXPECT_FALSE(popup.isVisible());
    EXPECT_TRUE(popup.FClosed);
    ChooseBrush(editor);
    // Each right press flips the popup: open, closed, open. FClosed always reads the opposite of
    // visibility.
    const bool expected[] = {true, false, true};
    for (bool open : expected) {
        editor.Image1MouseDown(Qt::RightButton, {30, 30});
        EXPECT_EQ(popup.isVisible(), open);
        EXPECT_EQ(popup.FClosed, !open);
    }
    // Values moved in the popup reach the brush controls on the next poll.
    popup.SetBrushSize(123);
    // The test raises FChanged itself before polling; the poll then copies 123 into the brush-size
    // slider.
    popup.FChanged = true;
    editor.Tools().PollBrushPopup();
    EXPECT_EQ(editor.trbBrushSize->value(), 123);
    // Hidden so the popup does not stay on screen after the test.
    popup.hide();
}

TEST(EditorWindow, AStrokeIsOneUndoStepThatUndoesAndRedoesByteForByte)
{
    TShownEditor shown;
    TTestEditor& editor = shown.Editor;
    ChooseBrush(editor);
    editor.trbBrushSize->setValue(1);
    const std::vector<Byte> before = RedOf(*editor.FLayer);
    shown.Stroke({{10, 10}, {20, 10}, {30, 12}});
    const std::vector<Byte> after = RedOf(*editor.FLayer);
    ASSERT_NE(before, after);
    // Two rows: the base line and a single "Paint" step for the whole stroke, however many dabs it
    // took.
    ASSERT_EQ(editor.lstHistory->count(), 2);
    EXPECT_EQ(editor.lstHistory->item(1)->text(), "Paint");
    editor.btnUndoClick();
    EXPECT_EQ(RedOf(*editor.FLayer), before);
    // Undo selects row 0, the base line; redo then brings back the stroke's bytes exactly.
    EXPECT_EQ(editor.lstHistory->currentRow(), 0);
    editor.btnRedoClick();
    EXPECT_EQ(RedOf(*editor.FLayer), after);
    // The view shows the painted pixel.
    const QPoint p = editor.View().CanvasPoint({20, 10});
    // The canvas picture is redrawn from the layer, so the painted pixel reads red 255 at its
    // canvas point.
    EXPECT_EQ(qRed(editor.Image1->Picture().pixel(p)), 255);
}

TEST(EditorWindow, AFullListDropsItsOldestStepAndCapacityCannotChangeMidStep)
{
    TShownEditor shown;
    TTestEditor& editor = shown.Editor;
    ChooseBrush(editor);
    editor.SetHistoryCapacity(2);
    for (int32_t i = 0; i < 3; ++i)
        shown.Stroke({{5 + 10 * i, 5}});
    // With capacity 2, three strokes drop the oldest, leaving the base line and two steps.
    ASSERT_EQ(editor.lstHistory->count(), 3);
    EXPECT_EQ(editor.lstHistory->item(0)->text(), "Paint"); // the dropped step's caption is the base line
    // The step lives in an optional so that it stays open across both try blocks and can then be
    // ended with reset() before the last check.
    std::optional<TUndoStep> step(std::in_place, editor.Undo(), 1);
    try {
        editor.SetHistoryCapacity(4);
        ADD_FAILURE() << "no error";
    } catch (const EVistrelError& error) {
        EXPECT_STREQ(error.what(), "setHistoryLimit: called while processing history");
    }
    try {
        TUndoStep second(editor.Undo(), 1);
        ADD_FAILURE() << "no error";
    } catch (const EVistrelError& error) {
        EXPECT_STREQ(error.what(), "PrepareHistoryEvent: Double call to this function");
    }
    // Committing and then destroying the step closes the history, so a new step may start. Kind 7
    // then fails, because the editor has no undo layer for it.
    step->Commit("Nothing", hbkColor);
    step.reset();
    EXPECT_THROW(TUndoStep(editor.Undo(), 7), EVistrelError);
}

TEST(EditorWindow, AFailedStrokePutsTheLayerBackAndTheNextStrokeWorks)
{
    TShownEditor shown;
    TTestEditor& editor = shown.Editor;
    ChooseBrush(editor);
    editor.trbBrushSize->setValue(1);
    QString message;
    // Replaces the message box so that no modal box waits for a click; it records the text and
    // answers OK. It is set back to nullptr at the end.
    SetMessageBoxFunction([&](QWidget*, TMessageKind, const QString& Text) {
        message = Text;
        return TMessageAnswer::Ok;
    });
    const std::vector<Byte> before = RedOf(*editor.FLayer);
    // The program's own reason reads as it is; a lack of memory names the tool's command.
    for (const bool memory : {false, true}) {
        editor.FailAt = 2;
        // Applied is reset so that each stroke fails on its third dab.
        editor.Applied = 0;
        editor.FailForMemory = memory;
        shown.Stroke({{10, 10}, {20, 10}, {30, 10}, {40, 10}});
        EXPECT_EQ(message,
                  memory ? "There is not enough memory to finish \"Paint\". Close other programs or work "
                           "on a smaller picture, then try again."
                         : "The stroke could not be finished: the brush ran dry");
        EXPECT_EQ(RedOf(*editor.FLayer), before);
        EXPECT_FALSE(editor.Tools().StrokeActive());
    }
    editor.FailAt = -1;
    shown.Stroke({{10, 30}, {20, 30}});
    // Only the working stroke added a row; the two failed ones left none.
    EXPECT_EQ(editor.lstHistory->count(), 2);
    EXPECT_NE(RedOf(*editor.FLayer), before);
    // A tool without a step caption is named by its own name.
    testsupport::Click(editor.Tools().Button(PenTool), editor.Tools().Button(PenTool)->rect().center());
    ASSERT_EQ(editor.Tools().Tool(), PenTool);
    // FailForMemory is still true from the loop's last pass, so the pen fails for lack of memory.
    // Having no UndoCaption, the pen is named "Pen" in the message.
    editor.FailAt = 2;
    editor.Applied = 0;
    shown.Stroke({{10, 40}, {20, 40}, {30, 40}, {40, 40}});
    EXPECT_EQ(message, "There is not enough memory to finish \"Pen\". Close other programs or work on a "
                       "smaller picture, then try again.");
    SetMessageBoxFunction(nullptr);
}

TEST(EditorWindow, TheFirstStepFromAnUnsetPointIsNeverSpacedAway)
{
    TShownEditor shown;
    TTestEditor& editor = shown.Editor;
    ChooseBrush(editor);
    editor.trbBrushSize->setValue(1000);
    editor.Image1MouseDown(Qt::LeftButton, shown.CanvasPointOf({3, 3}));
    ASSERT_TRUE(editor.Tools().StrokeActive());
    editor.Tools().NoteLastPoint({TToolHost::UnsetCoordinate, TToolHost::UnsetCoordinate});
    // Squared in 32 bits, the distance from -2147483647 wraps to a small number and the step is lost.
    editor.Image1MouseMove(Qt::LeftButton, shown.CanvasPointOf({3, 3}));
    // X 3 shows that the move was taken as a step from the unset point rather than skipped.
    EXPECT_EQ(editor.Tools().LastPoint().X, 3);
    editor.Image1MouseUp(Qt::LeftButton, shown.CanvasPointOf({3, 3}));
}

// Enter presses OK only where the editor says so; Esc with nothing done cancels without a question.
TEST(EditorWindow, EnterPressesOkOnlyWhenTheEditorSaysSoAndEscCancels)
{
    // A fresh editor each pass, since a pass with Enter as OK closes it.
    for (const bool enterOk : {false, true}) {
        TShownEditor shown;
        TTestEditor& editor = shown.Editor;
        editor.EnterOk = enterOk;
        ASSERT_TRUE(testsupport::Activate(&editor));
        editor.lstHistory->setFocus();
        testsupport::Key(&editor, Qt::Key_Return);
        // With EnterOk false, Return leaves the editor open and its result Rejected. With it true,
        // Return accepts and hides, and the pass ends there.
        EXPECT_EQ(editor.isVisible(), !enterOk);
        EXPECT_EQ(editor.result(), enterOk ? QDialog::Accepted : QDialog::Rejected);
        if (enterOk)
            continue;
        testsupport::Key(&editor, Qt::Key_Escape);
        EXPECT_FALSE(editor.isVisible());
        EXPECT_EQ(editor.result(), QDialog::Rejected);
    }
}

// A dialog of the editor's own waits inside the editor's run: OK, Cancel, a reject from elsewhere and the
// window's close all leave the editor open under it, with the dialog brought forward. Hidden all the same,
// the editor takes the dialog with it, cancelled.
TEST(EditorWindow, NothingClosesTheEditorUnderADialogOfItsOwnAndItsDialogsGoWithIt)
{
    TShownEditor shown;
    TTestEditor& editor = shown.Editor;
    QDialog own(&editor);
    own.setObjectName("OwnDialog");
    own.resize(200, 100);
    own.show();
    QApplication::processEvents();
    // Four ways the editor may be asked to close. close() returns false because the close is
    // refused while the dialog is open.
    const std::pair<const char*, std::function<void()>> roads[] = {
        {"OK", [&] { editor.RzBitBtn1->click(); }},
        {"Cancel", [&] { editor.RzBitBtn2->click(); }},
        {"a reject", [&] { editor.reject(); }},
        {"the window's close", [&] { EXPECT_FALSE(editor.close()); }},
    };
    for (const auto& [name, road] : roads) {
        // Activated again each time, since the previous way leaves the dialog active.
        ASSERT_TRUE(testsupport::Activate(&editor));
        road();
        QApplication::processEvents();
        EXPECT_TRUE(editor.isVisible()) << name;
        EXPECT_TRUE(own.isVisible()) << name;
        EXPECT_EQ(QApplication::activeWindow(), &own) << name;
    }
    // Accepted is set first, so the final check shows that hiding the editor rejects its dialog
    // rather than keeping the earlier result.
    own.setResult(QDialog::Accepted);
    editor.hide();
    EXPECT_FALSE(own.isVisible());
    EXPECT_EQ(own.result(), QDialog::Rejected);
}

TEST(EditorWindow, ProgressAndLogTargetsAreTheEditorsWhileItIsOpen)
{
    // Saved before the editor exists, then compared after it is hidden and after it is destroyed.
    IProgressBar* const outer = ProgressTarget;
    ILogLines* const outerLog = LogTarget;
    {
        TShownEditor shown;
        EXPECT_NE(ProgressTarget, outer);
        LogLine("inside");
        EXPECT_TRUE(shown.Editor.Memo1->toPlainText().contains("inside"));
        ProgressSetTotal(4);
        ProgressStep();
        // Only a positive maximum is checked, not the bar's value.
        EXPECT_EQ(shown.Editor.ProgressBar1->maximum() > 0, true);
        shown.Editor.hide();
        EXPECT_EQ(ProgressTarget, outer);
        EXPECT_EQ(LogTarget, outerLog);
        // The clean-up may run more than once.
        shown.Editor.FreeWorkObjects();
        shown.Editor.FreeWorkObjects();
        EXPECT_EQ(shown.Editor.FLayer, nullptr);
    }
    EXPECT_EQ(ProgressTarget, outer);
}

TEST(EditorWindow, ModifiersChooseTheHandAndBracketsStepTheBrush)
{
    TShownEditor shown;
    TTestEditor& editor = shown.Editor;
    ChooseBrush(editor);
    ASSERT_TRUE(testsupport::Activate(&editor));
    editor.trbBrushSize->setValue(100);
    // 100 up is 125, and two steps down end at 90.
    testsupport::Key(editor.Image1, Qt::Key_BracketRight);
    EXPECT_EQ(editor.trbBrushSize->value(), 125);
    testsupport::Key(editor.Image1, Qt::Key_BracketLeft);
    testsupport::Key(editor.Image1, Qt::Key_BracketLeft);
    EXPECT_EQ(editor.trbBrushSize->value(), 90);
    // Holding Space picks the hand and releasing it brings back the brush. Pressed during a
    // stroke, the change is held as pending and made at the release.
    testsupport::KeyDown(editor.Image1, Qt::Key_Space);
    EXPECT_EQ(editor.Tools().Tool(), HandTool);
    testsupport::KeyUp(editor.Image1, Qt::Key_Space);
    EXPECT_EQ(editor.Tools().Tool(), BrushTool);
    // During a stroke the change waits for the release.
    testsupport::Press(editor.Image1, shown.CanvasPointOf({10, 10}));
    testsupport::KeyDown(editor.Image1, Qt::Key_Space);
    EXPECT_EQ(editor.Tools().Tool(), BrushTool);
    EXPECT_TRUE(editor.Tools().ToolChangePending());
    testsupport::Release(editor.Image1, shown.CanvasPointOf({10, 10}));
    EXPECT_EQ(editor.Tools().Tool(), HandTool);
    testsupport::KeyUp(editor.Image1, Qt::Key_Space);
    // Ctrl with plus and minus step the zoom.
    editor.ZoomTo(100, 0, 0);
    // Ctrl with plus takes 100 to 150; two steps down with minus end at 67.
    testsupport::Key(editor.Image1, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_EQ(editor.View().Zoom(), 150);
    testsupport::Key(editor.Image1, Qt::Key_Minus, Qt::ControlModifier);
    testsupport::Key(editor.Image1, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(editor.View().Zoom(), 67);
}

TEST(EditorWindow, EachToolKeepsItsOwnBrushSettings)
{
    TShownEditor shown;
    TTestEditor& editor = shown.Editor;
    // Reads a tool's stored size, opacity and hardness through BrushSlot's out-parameters.
    const auto slot = [&](int32_t Tool) {
        std::array<int32_t, 3> values{};
        editor.Tools().BrushSlot(Tool, values[0], values[1], values[2]);
        return values;
    };
    const auto sliders = [&] {
        return std::array<int32_t, 3>{editor.trbBrushSize->value(), editor.trbOpacity->value(),
                                      editor.trbHardness->value()};
    };
    ChooseBrush(editor);
    editor.trbOpacity->setValue(200);
    editor.trbHardness->setValue(50);
    editor.Tools().Button(PenTool)->click();
    ASSERT_EQ(editor.Tools().Tool(), PenTool);
    // The pen's defaults 8, 100, 30 reach the sliders and its slot, untouched by the 200 and 50
    // set for the brush.
    EXPECT_EQ(sliders(), (std::array<int32_t, 3>{8, 100, 30})) << "the pen shows its own settings";
    EXPECT_EQ(slot(PenTool), (std::array<int32_t, 3>{8, 100, 30})) << "the brush's settings leaked";
    // The opacity edit shows a percentage of the 0..255 slider: 100 × 100 / 255 = 39.
    EXPECT_EQ(editor.edtOpacity->IntValue(), 100 * 100 / 255);
    editor.trbBrushSize->setValue(12);
    // A slider move writes into the current tool's slot at once.
    EXPECT_EQ(slot(PenTool), (std::array<int32_t, 3>{12, 100, 30}));
    ChooseBrush(editor);
    // Back on the brush, its default size 20 returns with the 200 and 50 set earlier.
    EXPECT_EQ(sliders(), (std::array<int32_t, 3>{20, 200, 50}));
    EXPECT_EQ(slot(BrushTool), sliders());
}

TEST(EditorWindow, SamplingBelowAHundredPercentAveragesFourOrEightPoints)
{
    TKIVLayer layer(8, 8);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            layer.FRed->SetPixel(x, y, Byte(x * 32 + y));
    QImage image(4, 4, QImage::Format_RGB32);
    struct TRow {
        int32_t Zoom;
        bool Smooth;
        int32_t Red; // of canvas pixel (1, 1)
    };
    // At 50 % canvas pixel (1, 1) covers picture pixels 2..3: four points (2,2) (2,3) (3,2) (3,3).
    const TRow rows[] = {{50, false, 2 * 32 + 2}, {50, true, (66 + 67 + 98 + 99) >> 2}, {100, true, 33}};
    // Red is x × 32 + y, so the four points read 66, 67, 98 and 99. Unsmoothed, the block's first
    // point gives 66. Smoothed, 330 >> 2 gives 82. At 100 % the pixel itself gives 32 + 1 = 33.
    for (const TRow& row : rows) {
        SampleLayerIntoView(image, layer, row.Zoom, {0, 0}, {0, 0, 4, 4}, row.Smooth, 111, false);
        EXPECT_EQ(qRed(image.pixel(1, 1)), row.Red) << row.Zoom << row.Smooth;
    }
    // At 25 % the 8 × 8 picture fills canvas pixels 0..1 each way, so (3, 3) takes the 111 passed
    // for the outside.
    SampleLayerIntoView(image, layer, 25, {0, 0}, {0, 0, 4, 4}, false, 111, false);
    EXPECT_EQ(qRed(image.pixel(3, 3)), 111); // outside the picture's 2 x 2 canvas pixels
}

TEST(EditorWindow, RendersWhole)
{
    // LanguageIndex is global; the old value is put back at the end. The ASSERT in ChooseBrush
    // only leaves the helper, so the restore still runs.
    const int32_t language = LanguageIndex;
    LanguageIndex = 1;
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
        TShownEditor shown(640, 480, size);
        TTestEditor& editor = shown.Editor;
        EXPECT_EQ(editor.size(), size);
        ChooseBrush(editor);
        // Each geometry is in its parent's coordinates; adding the parent's position undoes one
        // level of nesting only.
        for (QWidget* control : std::initializer_list<QWidget*>{editor.RzBitBtn1, editor.RzBitBtn2,
                                                                editor.lstHistory, editor.cmbZoom})
            EXPECT_TRUE(
                editor.rect().contains(control->geometry().translated(control->parentWidget()->pos())))
                << control->objectName().toStdString();
        // With VISTREL_RENDER_DIR set, each size's window is saved there as a PNG; when it is
        // unset, nothing is written.
        if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty())
            editor.grab().save(QString("%1/editor_frame_%2.png").arg(folder).arg(size.width()));
    }
    LanguageIndex = language;
}

// An editor opened as the operator meets it: shown at its own size and active, the keys its.
struct TOpenedEditor {
    // Unlike TShownEditor, the editor keeps the size it chooses and is activated so that keys
    // reach it. Capacity is set before show().
    explicit TOpenedEditor(int32_t Capacity = 5)
    {
        Editor.Capacity = Capacity;
        Editor.show();
        testsupport::Activate(&Editor);
    }
    ~TOpenedEditor() { Editor.hide(); }
    QPoint At(TPoint P) const { return testsupport::ViewPoint(Editor.View(), P); }
    TTestEditor Editor;
};

TEST(EditorWindow, OpensOnTheScreensFreeAreaWithTheKeysInTheView)
{
    TTestEditor editor;
    // The size asked for is all a window gets where no window manager maximises it.
    const QRect area = editor.screen()->availableGeometry();
    EXPECT_EQ(editor.size(), area.size());
    editor.show();
    ASSERT_TRUE(testsupport::Activate(&editor));
    EXPECT_TRUE(area.contains(editor.frameGeometry())) << editor.frameGeometry().x();
    for (QWidget* button : {static_cast<QWidget*>(editor.RzBitBtn1), static_cast<QWidget*>(editor.RzBitBtn2)})
        EXPECT_TRUE(area.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
    // The zoom box does not take the keys: "]" reaches the brush at once.
    EXPECT_EQ(QApplication::focusWidget(), editor.Image1);
    testsupport::Click(editor.Tools().Button(BrushTool), {5, 5});
    ASSERT_EQ(editor.Tools().Tool(), BrushTool);
    testsupport::Click(editor.Image1, {5, 5}); // a click on the view keeps the keys there
    const int32_t size = editor.trbBrushSize->value();
    testsupport::Key(editor.Image1, Qt::Key_BracketRight);
    // Compared with BrushSizeStep on the starting size, so the check holds whatever that size is.
    EXPECT_EQ(editor.trbBrushSize->value(), editor.BrushSizeStep(size, true));
    editor.hide();
}

TEST(EditorWindow, CtrlZAndCtrlAltZUndoAndRedoAStrokeDrawnWithTheMouse)
{
    TOpenedEditor opened;
    TTestEditor& editor = opened.Editor;
    testsupport::Click(editor.Tools().Button(BrushTool), {5, 5});
    editor.trbBrushSize->setValue(1);
    const std::vector<Byte> before = RedOf(*editor.FLayer);
    testsupport::Drag(editor.Image1, {opened.At({10, 10}), opened.At({20, 10}), opened.At({30, 12})});
    const std::vector<Byte> after = RedOf(*editor.FLayer);
    ASSERT_NE(after, before);
    EXPECT_EQ(editor.FLayer->FRed->GetPixel(20, 10), 255);
    testsupport::Shortcut(editor.Image1, QKeySequence("Ctrl+Z"));
    EXPECT_EQ(RedOf(*editor.FLayer), before);
    EXPECT_EQ(editor.lstHistory->currentRow(), 0);
    testsupport::Shortcut(editor.Image1, QKeySequence("Ctrl+Alt+Z"));
    EXPECT_EQ(RedOf(*editor.FLayer), after);
    // While an edit has the keys, Ctrl+Z is the edit's own.
    testsupport::Click(editor.edtOpacity, {5, 5});
    testsupport::Shortcut(editor.Image1, QKeySequence("Ctrl+Z"));
    EXPECT_EQ(RedOf(*editor.FLayer), after);
}

TEST(EditorWindow, AnEditorWithoutAnUndoListLeavesCtrlZToItself)
{
    TOpenedEditor opened(0);
    TTestEditor& editor = opened.Editor;
    EXPECT_FALSE(editor.actUndo->isEnabled());
    int undone = 0;
    QAction own(&editor);
    own.setShortcut(QKeySequence("Ctrl+Z"));
    editor.addAction(&own);
    // Counts triggers. Ctrl+Z must reach this action exactly once, with the disabled undo never
    // taking it as well.
    QObject::connect(&own, &QAction::triggered, [&] { ++undone; });
    // One action of the window's own for the key: never two that cancel each other out.
    testsupport::Shortcut(editor.Image1, QKeySequence("Ctrl+Z"));
    EXPECT_EQ(undone, 1);
}

TEST(EditorWindow, ADoubleClickWithABrushIsTwoDabs)
{
    TOpenedEditor opened;
    TTestEditor& editor = opened.Editor;
    testsupport::Click(editor.Tools().Button(BrushTool), {5, 5});
    testsupport::DoubleClick(editor.Image1, opened.At({20, 20}));
    EXPECT_EQ(editor.FLayer->FRed->GetPixel(20, 20), 255);
    // Each dab of the double click is its own step: the base line plus two rows, with no stroke
    // left open after the second release.
    EXPECT_EQ(editor.lstHistory->count(), 3);
    EXPECT_FALSE(editor.Tools().StrokeActive());
}

TEST(EditorWindow, APressOnABrushSliderPutsItAtThePressedPoint)
{
    TOpenedEditor opened;
    TTestEditor& editor = opened.Editor;
    testsupport::Click(editor.Tools().Button(BrushTool), {5, 5});
    for (QSlider* slider : {editor.trbBrushSize, editor.trbOpacity, editor.trbHardness}) {
        SCOPED_TRACE(slider->objectName().toStdString());
        for (const double share : {0.8, 0.2}) {
            // x moves from 7 to width − 11 with share. The value is compared with ClickToPosition
            // for the same x, so the check needs no knowledge of the groove's size.
            const int x = Round(7 + share * (slider->width() - 18));
            testsupport::Click(slider, {x, slider->height() / 2});
            EXPECT_EQ(slider->value(), ClickToPosition(slider, x)) << share;
        }
    }
    // The press goes on into a drag.
    QSlider* slider = editor.trbOpacity;
    const int y = slider->height() / 2;
    testsupport::Press(slider, {slider->width() / 2, y});
    testsupport::Move(slider, {slider->width() - 5, y});
    testsupport::Release(slider, {slider->width() - 5, y});
    // A press at the middle and a drag to near the right end leave a value above the middle one;
    // the percentage edit follows as value × 100 / 255.
    EXPECT_GT(slider->value(), ClickToPosition(slider, slider->width() / 2));
    EXPECT_EQ(editor.edtOpacity->IntValue(), slider->value() * 100 / 255);
}

TEST(EditorWindow, TypedNumbersOutOfRangeOrNoneLeaveTheBrushAsItWas)
{
    TOpenedEditor opened;
    TTestEditor& editor = opened.Editor;
    testsupport::Click(editor.Tools().Button(BrushTool), {5, 5});
    editor.trbBrushSize->setValue(40);
    editor.trbOpacity->setValue(255);
    struct TRow {
        TNumEdit* Edit;
        const char* Typed;
        QSlider* Slider;
        int32_t Position;
        const char* Shown;
    };
    // The rows run in order on one editor. For the size, overflowing, infinite, not-a-number,
    // non-numeric and too-large text all leave 40, while 300 is taken. The opacity edit is a
    // percentage: 20 puts the slider at 20 × 255 / 100 = 51, and 255 shows as 100.
    const TRow rows[] = {
        {editor.edtBrushSize, "1e10", editor.trbBrushSize, 40, "40"},
        {editor.edtBrushSize, "-1e12", editor.trbBrushSize, 40, "40"},
        {editor.edtBrushSize, "inf", editor.trbBrushSize, 40, "40"},
        {editor.edtBrushSize, "nan", editor.trbBrushSize, 40, "40"},
        {editor.edtBrushSize, "abc", editor.trbBrushSize, 40, "40"},
        {editor.edtBrushSize, "1001", editor.trbBrushSize, 40, "40"},
        {editor.edtBrushSize, "300", editor.trbBrushSize, 300, "300"},
        {editor.edtOpacity, "nan", editor.trbOpacity, 255, "100"},
        {editor.edtOpacity, "20", editor.trbOpacity, 51, "20"},
        {editor.edtOpacity, "1e300", editor.trbOpacity, 255, "100"},
        {editor.edtHardness, "-1e12", editor.trbHardness, 0, "0"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Typed);
        testsupport::Retype(row.Edit, row.Typed);
        EXPECT_EQ(row.Slider->value(), row.Position);
        EXPECT_EQ(row.Edit->text(), row.Shown);
    }
}

} // namespace
