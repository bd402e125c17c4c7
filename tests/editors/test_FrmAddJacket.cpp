// The jacket editor driven headless: the jacket fitted and placed at show, the tool choice by buttons
// and modifiers, brush sizes, keys, the stamps' source rule, undo of strokes and transforms, the cut
// that leaves the document's selection alone, and the ways out.
#include "editors/FrmAddJacket.h"

#include "editors/frame/Levels.h"
#include "editors/frame/frmHueSat.h"
#include "image/kivSelect.h"
#include "platform/TiffContainer.h"
#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/myshape.h"
#include "support/test_settings.h"
#include "support/vector_levels.h"
#include "support/widgets/shown_window.h"
#include "support/widgets/tool_panel.h"
#include "support/widgets/ui_events.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

namespace
{

// Drives a TFrmAddJackets editor without a user. A fixture writes a 100 x 90 jacket file, builds a
// 200 x 150 gradient portrait with a working copy and a selection, replaces the message box with a
// recorder, and shows the editor, which holds a jacket by the end of the show. Tests then call the
// editor's handlers directly or send real clicks, drags and keys through testsupport. They read
// back its jacket layer, working layer, tool host, view and history list. TLayerState snapshots a
// layer so that a step and its undo can be compared byte for byte, and modal dialogs are driven
// from zero-delay timers that fire inside their event loops.
std::vector<Byte> Bytes(const TChannel& Plane)
{
    std::vector<Byte> bytes;
    // Copies exactly FWidth bytes of each row, in row order, so two planes compare equal only when
    // every pixel inside the width matches; a plane of zero height gives an empty vector.
    for (int32_t y = 0; y < Plane.FHeight; ++y)
        bytes.insert(bytes.end(), Plane.Row(y), Plane.Row(y) + Plane.FWidth);
    return bytes;
}

// Snapshot of a layer's place and pixels, taken by value so that it stays fixed while the editor
// goes on changing the layer.
struct TLayerState {
    TRect Bounds;
    // A is left empty when the layer has no alpha plane, so two layers without alpha compare equal
    // on that field.
    std::vector<Byte> R, G, B, A;
    explicit TLayerState(const TKIVLayer& L)
        : Bounds(L.Bounds()), R(Bytes(*L.FRed)), G(Bytes(*L.FGreen)), B(Bytes(*L.FBlue)),
          A(L.FAlpha ? Bytes(*L.FAlpha) : std::vector<Byte>{})
    {
    }
    // The defaulted comparison checks Bounds and then all four planes, so any moved edge or
    // changed byte makes two snapshots differ.
    friend bool operator==(const TLayerState&, const TLayerState&) = default;
};

// A stored jacket of W x H: an opaque navy body with a transparent notch at the top middle.
QString WriteJacket(const QTemporaryDir& Folder, int32_t W, int32_t H, const QString& Name = "jacket.zvt")
{
    QImage picture(W, H, QImage::Format_ARGB32);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // With W = 100 and H = 90 the notch covers rows 0 to 29 and the columns where |x - 50|
            // < 16, that is 35 to 65.
            const bool notch = y < H / 3 && std::abs(x - W / 2) < W / 6;
            // The body's red and blue repeat every 50 columns and every 60 rows, giving red 20 to
            // 69 and blue 90 to 149, so a resample or a flip changes bytes that a test can see.
            picture.setPixel(x, y, notch ? qRgba(0, 0, 0, 0) : qRgba(20 + x % 50, 30, 90 + y % 60, 255));
        }
    const QString path = Folder.filePath(Name);
    // A 96 x 96 scaled copy of the same picture is written along with the full one.
    WriteTiffContainerFile(path.toStdString(), picture, picture.scaled(96, 96));
    return path;
}

// The editor shown on a 200 x 150 portrait with the jacket file chosen at show.
class JacketEditor : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Fixes the language index at 1 for the text comparisons in the tests and keeps the old
        // index for TearDown to put back.
        FLanguage = std::exchange(LanguageIndex, 1);
        // Each message the editor shows is recorded in FQuestions and answered with FAnswer, so a
        // test counts prompts and steers Yes or No without a real dialog.
        SetMessageBoxFunction([this](QWidget*, TMessageKind, const QString& Text) {
            FQuestions << Text;
            return FAnswer;
        });
        FJacketFile = WriteJacket(FFolder, 100, 90);
        FSource = std::make_unique<TKIVLayer>(200, 150);
        // Red = x, green = y and blue = x ^ y make each pixel depend on its place; at (100, 50)
        // the pixel is 100, 50, 86, so a stamp from elsewhere moves measurable values.
        for (int32_t y = 0; y < 150; ++y)
            for (int32_t x = 0; x < 200; ++x) {
                FSource->FRed->SetPixel(x, y, Byte(x));
                FSource->FGreen->SetPixel(x, y, Byte(y));
                FSource->FBlue->SetPixel(x, y, Byte(x ^ y));
            }
        FWorking = std::make_unique<TKIVLayer>(200, 150);
        // The working layer starts equal to the source, which lets a Reset be checked against
        // FSource.
        FWorking->CopyFrom(*FSource);
        FSelection = std::make_unique<TKIVSelect>(200, 150, true);
        FEditor = std::make_unique<TFrmAddJackets>();
        // The chooser returns whatever FJacketFile holds when it is called, so a test that points
        // FJacketFile at another file makes the open button load that file.
        FEditor->FChooseJacketFile = [this] { return FJacketFile; };
        FEditor->SetSources(*FSource, *FWorking, *FSelection);
        // A view of 1100 x 700 is larger than the 200 x 150 portrait, which the first test relies
        // on for a zoom of 100 %.
        testsupport::ShowAtSize(*FEditor, QSize(1100, 700));
        // Stops the test at once if the jacket failed to load, since every test reads FJacket.
        ASSERT_TRUE(FEditor->HasJacket());
    }
    void TearDown() override
    {
        // Hides the editor before freeing its work objects, then puts back the message box and
        // language so the next test starts from the defaults.
        FEditor->hide();
        FEditor->FreeWorkObjects();
        SetMessageBoxFunction(nullptr);
        LanguageIndex = FLanguage;
    }
    // Maps a portrait point to the canvas through the current zoom and origin, then offsets it by
    // one pixel in each direction.
    QPoint At(TPoint P) const { return FEditor->View().CanvasPoint(P) + QPoint(1, 1); }
    void Choose(int32_t Tool) { FEditor->Tools().Button(Tool)->click(); }
    // Presses at the first point, moves through the rest and releases at the last; a one-point
    // list is a press and a release at the same place with no move.
    void Stroke(std::initializer_list<TPoint> Points, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
    {
        auto it = Points.begin();
        FEditor->JacketMouseDown(Qt::LeftButton, At(*it), Modifiers);
        for (++it; it != Points.end(); ++it)
            FEditor->JacketMouseMove(Qt::LeftButton, At(*it));
        FEditor->JacketMouseUp(Qt::LeftButton, At(*(Points.end() - 1)));
    }
    // The history list's first entry is the state the later steps start from, so a fresh editor
    // has 0 steps and each recorded action adds one.
    int32_t Steps() const { return FEditor->lstHistory->count() - 1; }

    // Declared first, so it is constructed before the editor and destroyed after it; the
    // brush-size test reads back what the editor stored in it.
    testsupport::TPrivateSettings FSettings;
    QTemporaryDir FFolder;
    QString FJacketFile;
    std::unique_ptr<TKIVLayer> FSource, FWorking;
    std::unique_ptr<TKIVSelect> FSelection;
    std::unique_ptr<TFrmAddJackets> FEditor;
    // No by default, so an unexpected Cancel question keeps the editor open.
    TMessageAnswer FAnswer = TMessageAnswer::No;
    int32_t FLanguage = 1;
    QStringList FQuestions;
};

} // namespace

TEST_F(JacketEditor, TheJacketIsFittedToTheWidthOnTheBottomEdge)
{
    const TKIVLayer& jacket = *FEditor->FJacket;
    // 100 x 90 with a 9-row band is 100 x 99, resampled to the portrait's 200 columns.
    EXPECT_EQ(jacket.FWidth, 200);
    // The worked numbers: 90 + 9 = 99 rows, doubled with the width from 100 to 200, give 198.
    EXPECT_EQ(jacket.FHeight, 198);
    EXPECT_EQ(jacket.FLeft, 0);
    // The bottom edge meets the portrait's bottom row, so FTop is 150 - 198 = -48 and the jacket
    // reaches above the portrait.
    EXPECT_EQ(jacket.FTop + jacket.FHeight, 150);
    EXPECT_EQ(FEditor->Tools().Tool(), jtHand);
    // Smaller than the view: at 100 %, in the middle.
    EXPECT_EQ(FEditor->View().Zoom(), 100);
    // The 200-pixel picture at 100 % is centred horizontally in the view widget.
    EXPECT_EQ(FEditor->View().Origin().X, (FEditor->Image1->width() - 200) / 2);
    EXPECT_EQ(FEditor->windowTitle(), "Change Clothing");
    for (QWidget* control : std::initializer_list<QWidget*>{
             FEditor->btnflip, FEditor->btnLevel, FEditor->BtnHueSat, FEditor->RzBitBtn1, FEditor->RzBitBtn3})
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    // Placing the jacket at show records no step.
    EXPECT_EQ(Steps(), 0);
}

TEST_F(JacketEditor, ButtonsAndModifiersChooseTheTool)
{
    struct TRow {
        int32_t Button;
        bool Alt, Space, Ctrl;
        int32_t Tool;
    };
    // Alt turns a stamp into its source variant and zoom-in into zoom-out but leaves the eraser
    // alone; Space gives the hand, Space with Ctrl gives zoom-in, and with Alt as well zoom-out,
    // whatever button is down.
    const TRow rows[] = {
        {jtStampImage, false, false, false, jtStampImage},
        {jtStampImage, true, false, false, jtStampImageSource},
        {jtStampImage, false, false, true, jtStampImage}, // a Ctrl-click sets the source all the same
        {jtStampClothing, true, false, false, jtStampClothingSource},
        {jtEraser, true, false, false, jtEraser},
        {jtZoomIn, true, false, false, jtZoomOut},
        {jtZoomIn, false, false, true, jtZoomIn},
        {jtEraser, false, true, false, jtHand},
        {jtEraser, false, true, true, jtZoomIn},
        {jtStampImage, true, true, true, jtZoomOut},
        {jtWarp, false, false, false, jtWarp},
    };
    TToolHost& tools = FEditor->Tools();
    for (const TRow& row : rows) {
        // Clears the keys held for the previous row so that they cannot carry over into this one.
        tools.ForgetModifiers();
        Choose(row.Button);
        for (const auto& [key, down] : {std::pair{Qt::Key_Alt, row.Alt}, std::pair{Qt::Key_Space, row.Space},
                                        std::pair{Qt::Key_Control, row.Ctrl}})
            if (down)
                tools.KeyDown(key);
        EXPECT_EQ(FEditor->ToolFromButtons(), row.Tool) << row.Button << row.Alt << row.Space << row.Ctrl;
    }
    // Leaves no modifier held and the tool taken from the buttons again, so nothing of the table
    // outlasts the test.
    tools.ForgetModifiers();
    FEditor->ToolFromButtons();
}

// Esc drops a frame or a cut; past them it is Cancel, which asks first while a jacket is placed: No
// keeps the editor open with its jacket, Yes closes it.
TEST_F(JacketEditor, BracketsStepTheBrushSizeAndEscapeAsksBeforeClosing)
{
    Choose(jtEraser);
    struct TRow {
        int32_t From;
        int Key;
        int32_t To;
    };
    // The bracket keys step through sizes rather than adding one: from 12 the left bracket gives
    // 10 and the right gives 15, and 1000 stays 1000 at the top.
    const TRow rows[] = {
        {12, Qt::Key_BracketLeft, 10}, {12, Qt::Key_BracketRight, 15}, {1000, Qt::Key_BracketRight, 1000}};
    for (const TRow& row : rows) {
        FEditor->trbBrushSize->setValue(row.From);
        // A true return means the editor took the key as its own.
        EXPECT_TRUE(FEditor->keyDownProcess(row.Key));
        EXPECT_EQ(FEditor->trbBrushSize->value(), row.To);
    }
    FAnswer = TMessageAnswer::No;
    // With the answer No, the eraser and the hand ask once on Esc, while the frame and the cut
    // spend their first Esc on dropping themselves without asking.
    for (int32_t tool : {jtEraser, jtFreeTransform, jtCut, jtHand}) {
        Choose(tool);
        FQuestions.clear();
        FEditor->keyDownProcess(Qt::Key_Escape);
        EXPECT_EQ(FQuestions.size(), tool == jtEraser || tool == jtHand ? 1 : 0) << tool;
        // A second Esc, sent through the event system, must also leave the editor open with its
        // jacket.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(FEditor.get(), &escape);
        EXPECT_TRUE(FEditor->isVisible()) << tool;
        EXPECT_TRUE(FEditor->HasJacket()) << tool;
    }
    FAnswer = TMessageAnswer::Yes;
    // Yes to the Cancel question closes the editor and rejects it.
    FEditor->keyDownProcess(Qt::Key_Escape);
    EXPECT_FALSE(FEditor->isVisible());
    EXPECT_EQ(FEditor->result(), QDialog::Rejected);
}

TEST_F(JacketEditor, EraserStrokesUndoAndRedoExactlyAndTheSixthStepDropsTheFirst)
{
    Choose(jtEraser);
    // A brush of 20 pixels makes the stroke cover enough pixels for the snapshots to differ.
    FEditor->trbBrushSize->setValue(20);
    const TLayerState before(*FEditor->FJacket);
    Stroke({{50, 100}, {60, 100}, {80, 110}});
    const TLayerState after(*FEditor->FJacket);
    ASSERT_NE(after, before);
    EXPECT_EQ(after.R, before.R); // the eraser records and changes alpha only
    ASSERT_EQ(Steps(), 1);
    EXPECT_EQ(FEditor->lstHistory->item(1)->text(), "Eraser Tool");
    // Undo brings back the exact bytes and bounds, and redo reproduces the erased state exactly.
    FEditor->btnUndoClick();
    EXPECT_EQ(TLayerState(*FEditor->FJacket), before);
    FEditor->btnRedoClick();
    EXPECT_EQ(TLayerState(*FEditor->FJacket), after);

    // Five single-press restore strokes after the eraser make six steps in all; the list keeps
    // five, so the oldest entry left is the eraser's own, now standing as the list's start.
    Choose(jtRestore);
    for (int32_t i = 0; i < 5; ++i)
        Stroke({{40 + 10 * i, 120}});
    ASSERT_EQ(Steps(), 5);
    EXPECT_EQ(FEditor->lstHistory->item(0)->text(), "Eraser Tool");
    EXPECT_EQ(FEditor->lstHistory->item(5)->text(), "History Brush Tool");
}

TEST_F(JacketEditor, AStampWithoutSourceSaysSoAndPreparesNoStep)
{
    Choose(jtStampImage);
    FEditor->trbBrushSize->setValue(10);
    const TLayerState portrait(*FWorking);
    // A press with no source set yet must only show the prompt.
    Stroke({{100, 50}, {104, 50}});
    ASSERT_EQ(FQuestions.size(), 1);
    EXPECT_TRUE(FQuestions[0].contains("source point") || FQuestions[0].contains("Alt"));
    // No undo record is left open by the refused press, so the next real step is not merged with
    // it.
    EXPECT_FALSE(FEditor->Undo().IsPending());
    EXPECT_EQ(Steps(), 0);
    EXPECT_EQ(TLayerState(*FWorking), portrait);

    // A Ctrl-click sets the source; the next press stamps.
    FEditor->JacketMouseDown(Qt::LeftButton, At({20, 20}), Qt::ControlModifier);
    FEditor->JacketMouseUp(Qt::LeftButton, At({20, 20}));
    // The Ctrl-click itself asks nothing and records nothing; only this press stamps and makes one
    // step.
    Stroke({{100, 50}});
    EXPECT_EQ(FQuestions.size(), 1);
    EXPECT_EQ(Steps(), 1);
    EXPECT_EQ(FEditor->lstHistory->item(1)->text(), "Stamp Tool");
    // The soft stamp pulls the pixel toward the source's.
    EXPECT_LT(std::abs(FWorking->FRed->GetPixel(100, 50) - FSource->FRed->GetPixel(20, 20)),
              std::abs(FSource->FRed->GetPixel(100, 50) - FSource->FRed->GetPixel(20, 20)));
}

TEST_F(JacketEditor, ACutLeavesTheDocumentSelectionAsItWas)
{
    // A 30 x 30 square of coverage 200 gives the document's selection a content that any overwrite
    // by the cut would disturb.
    for (int32_t y = 10; y < 40; ++y)
        for (int32_t x = 10; x < 40; ++x)
            FSelection->FCoverage->SetPixel(x, y, 200);
    FSelection->FActive = false; // as the opener leaves it
    const std::vector<Byte> selection = Bytes(*FSelection->FCoverage);
    Choose(jtCut);
    // Feather 0 keeps the cut's edge hard, so the alpha checks below can ask for exact 0 and 255.
    FEditor->trbFeather->setValue(0);
    const TLayerState before(*FEditor->FJacket);
    for (TPoint p : {TPoint{30, 80}, TPoint{90, 80}, TPoint{90, 130}, TPoint{30, 130}})
        FEditor->CutClick(p, false);
    // A click this close to the first point closes the polygon instead of adding a fifth corner
    // and applies the cut as one step.
    FEditor->CutClick({31, 81}, false); // near the first point: closes and applies
    EXPECT_EQ(Steps(), 1);
    EXPECT_EQ(FEditor->lstHistory->item(1)->text(), "Cut Tool");
    // A point inside the polygon is cleared to full transparency, while one left of it keeps the
    // body's full opacity.
    EXPECT_EQ(FEditor->FJacket->FAlpha->GetPixel(60, 100), 0);
    EXPECT_EQ(FEditor->FJacket->FAlpha->GetPixel(20, 100), 255);
    // The cut works on a selection of its own; the document's coverage bytes are the same after
    // the cut, after its undo and after the RzBitBtn2 click.
    EXPECT_EQ(Bytes(*FSelection->FCoverage), selection);
    FEditor->btnUndoClick();
    EXPECT_EQ(TLayerState(*FEditor->FJacket), before);
    FEditor->RzBitBtn2->click();
    EXPECT_EQ(Bytes(*FSelection->FCoverage), selection);
}

TEST_F(JacketEditor, ShrinkingAndTurningUndoByteForByteAndMovingKeepsNoPixels)
{
    Choose(jtFreeTransform);
    ASSERT_TRUE(FEditor->FTransform.Active);
    const TLayerState before(*FEditor->FJacket);
    // The corners run top-left, bottom-left, top-right, bottom-right, as the values set here show.
    auto& p = FEditor->FTransform.Frame.P;
    p = {TPoint{20, 10}, TPoint{20, 110}, TPoint{120, 10}, TPoint{120, 110}};
    FEditor->EndFreeTransform(true, false);
    // The jacket is resampled into the frame's bounding box, shrinking it from 200 x 198 to 100 x
    // 100.
    EXPECT_EQ(FEditor->FJacket->Bounds(), (TRect{20, 10, 120, 110}));
    EXPECT_EQ(FEditor->lstHistory->item(1)->text(), "Freetransforms");
    FEditor->btnUndoClick();
    // Undo restores the bytes from before the shrink, not a second resample of the 100 x 100
    // result.
    EXPECT_EQ(TLayerState(*FEditor->FJacket), before);

    // A move alone records the place and undoes to it.
    Choose(jtFreeTransform);
    // Every corner moves by (+7, -3), a pure move with no resampling.
    for (TPoint& corner : FEditor->FTransform.Frame.P)
        corner = {corner.X + 7, corner.Y - 3};
    FEditor->EndFreeTransform(true, false);
    EXPECT_EQ(FEditor->FJacket->FLeft, before.Bounds.Left + 7);
    FEditor->btnUndoClick();
    EXPECT_EQ(TLayerState(*FEditor->FJacket), before);

    // A frame without area changes nothing and makes no step.
    Choose(jtFreeTransform);
    const int32_t steps = Steps();
    // All four corners lie on the row y = 0, so the frame has no area.
    FEditor->FTransform.Frame.P = {TPoint{0, 0}, TPoint{0, 0}, TPoint{50, 0}, TPoint{50, 0}};
    FEditor->EndFreeTransform(true, false);
    EXPECT_EQ(Steps(), steps);
    EXPECT_EQ(TLayerState(*FEditor->FJacket), before);
}

TEST_F(JacketEditor, DragKindsOfTheFrameByHandleAndShift)
{
    Choose(jtFreeTransform);
    // A 100 x 60 frame centred on (100, 70), set directly so that the handles lie at known places.
    FEditor->FTransform.Frame.P = {TPoint{50, 40}, TPoint{50, 100}, TPoint{150, 40}, TPoint{150, 100}};
    FEditor->FTransform.Frame.Centre = {100, 70};
    // Recomputes the shape's corners, midpoints, centre and rotation handle from the frame, which
    // the rows below read.
    FEditor->UpdateFrame(false);
    const TZvShape& shape = *FEditor->ZvShape1;
    struct TRow {
        QPoint Handle;
        bool Shift;
        TFrameDragKind Kind;
        TPoint Anchor;
    };
    const auto corner = [&](size_t i) { return QPoint(shape.FCorners[i].X, shape.FCorners[i].Y); };
    const auto middle = [&](size_t i) { return QPoint(shape.FMidpoints[i].X, shape.FMidpoints[i].Y); };
    // A corner without Shift scales about the opposite corner: corner 0 at (50, 40) is anchored at
    // (150, 100) and corner 1 at (50, 100) at (150, 40); with Shift the corner moves alone yet
    // keeps the same anchor.
    const TRow rows[] = {
        {QPoint(shape.FCentre.X + 5, shape.FCentre.Y + 5), false, fdMove, {}},
        {QPoint(shape.FRotationHandle.X, shape.FRotationHandle.Y), false, fdRotate, {}},
        {corner(0), false, fdScale, {150, 100}},
        {corner(0), true, fdCornerP0, {150, 100}},
        {corner(1), false, fdScale, {150, 40}},
        {corner(3), true, fdCornerP3, {50, 40}},
        {middle(0), false, fdSideP0P1, {}},
        {middle(1), false, fdSideP1P3, {}},
    };
    for (const TRow& row : rows) {
        FEditor->FreeTransformPress(row.Handle, row.Shift);
        EXPECT_EQ(FEditor->FTransform.Drag.Kind, row.Kind) << row.Handle.x() << "," << row.Handle.y();
        // Only scaling and single-corner drags have an anchor worth checking.
        if (row.Kind == fdScale || (row.Kind >= fdCornerP0 && row.Kind <= fdCornerP3)) {
            EXPECT_EQ(FEditor->FTransform.Drag.Anchor, row.Anchor);
        }
        // Ends the drag by hand so that each row's press starts a new one.
        FEditor->FTransform.Dragging = false;
    }
    // Scaling from a corner whose press lies level with the anchor neither divides by zero nor moves.
    FEditor->FreeTransformPress(corner(0), false);
    // The start is put in the anchor's column x = 150, so the horizontal distance a scale factor
    // would divide by is zero.
    FEditor->FTransform.Drag.Start = {150, 40};
    FEditor->FreeTransformMove(FEditor->View().CanvasPoint({150, 45}));
    // Every corner must stay within the portrait's 0 to 200 columns, which a scale divided by zero
    // would break.
    for (const TPoint& q : FEditor->FTransform.Frame.P) {
        EXPECT_GE(q.X, 0);
        EXPECT_LE(q.X, 200);
    }
    FEditor->FreeTransformRelease();
}

TEST_F(JacketEditor, OkDuringATransformAsksAndNoKeepsTheJacket)
{
    Choose(jtFreeTransform);
    const TLayerState before(*FEditor->FJacket);
    // Moves the frame 30 pixels right without applying it, so OK finds a pending transform.
    for (TPoint& corner : FEditor->FTransform.Frame.P)
        corner = {corner.X + 30, corner.Y};
    FAnswer = TMessageAnswer::No;
    FEditor->RzBitBtn1->click();
    ASSERT_EQ(FQuestions.size(), 1);
    EXPECT_EQ(FQuestions[0], "Apply this transformation?");
    // Answering No still accepts the dialog; the transform is dropped rather than applied and the
    // jacket keeps its bytes.
    EXPECT_EQ(FEditor->result(), QDialog::Accepted);
    EXPECT_EQ(TLayerState(*FEditor->FJacket), before);
    EXPECT_FALSE(FEditor->FTransform.Active);
}

TEST_F(JacketEditor, FlipAndResetStartTheListAgainAndAVanishedFileLeavesNoJacket)
{
    Choose(jtEraser);
    Stroke({{60, 100}});
    ASSERT_EQ(Steps(), 1);
    const TLayerState erased(*FEditor->FJacket);
    // Flipping starts the history again and changes the jacket's bytes.
    FEditor->btnflip->click();
    EXPECT_EQ(Steps(), 0);
    EXPECT_NE(TLayerState(*FEditor->FJacket), erased);

    Choose(jtStampImage);
    // Sets the image stamp's source to (5, 5) directly instead of by a modified click.
    FEditor->SetStampSource(jtStampImage, {5, 5});
    Stroke({{150, 40}});
    ASSERT_NE(TLayerState(*FWorking), TLayerState(*FSource));
    FEditor->BtnReset->click();
    EXPECT_EQ(Steps(), 0);
    // Only the red planes are compared, as Reset puts back the working layer's colours from the
    // source.
    EXPECT_EQ(TLayerState(*FWorking).R, TLayerState(*FSource).R);
    // Reset places the jacket against the bottom edge again.
    EXPECT_EQ(FEditor->FJacket->FTop + FEditor->FJacket->FHeight, 150);

    // With the file gone, Reset shows one message and leaves no jacket, every jacket control
    // disabled and the hand chosen.
    QFile::remove(FJacketFile);
    FQuestions.clear();
    FEditor->BtnReset->click();
    EXPECT_FALSE(FEditor->HasJacket());
    EXPECT_EQ(FQuestions.size(), 1);
    for (QWidget* control : std::initializer_list<QWidget*>{
             FEditor->btnflip, FEditor->btnLevel, FEditor->BtnHueSat, FEditor->RzBitBtn1, FEditor->RzBitBtn3})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_FALSE(FEditor->Tools().Button(jtEraser)->isEnabled());
    EXPECT_EQ(FEditor->Tools().Tool(), jtHand);
    // Without a jacket, even these two buttons, OK among them, leave the editor open.
    FEditor->RzBitBtn3->click();
    FEditor->RzBitBtn1->click();
    EXPECT_TRUE(FEditor->isVisible());
}

TEST_F(JacketEditor, AClothingOfHostileShapeIsRefusedAndTheJacketAndItsStepsStay)
{
    Choose(jtEraser);
    Stroke({{60, 100}});
    ASSERT_EQ(Steps(), 1);
    const TLayerState kept(*FEditor->FJacket);
    struct TRow {
        int32_t W, H;
        bool Refused;
    };
    // Made as wide as the 200-pixel portrait: a strip would be tens of millions of pixels.
    for (const TRow& row : {TRow{1, 650, true}, TRow{2, 3000, true}, TRow{400, 30, false}}) {
        SCOPED_TRACE(std::to_string(row.W) + "x" + std::to_string(row.H));
        // Each row writes its own file and points the chooser at it.
        FJacketFile = WriteJacket(FFolder, row.W, row.H, QString("clothing%1.zvt").arg(row.W));
        FQuestions.clear();
        // A real click on the open button, so the load goes through the chooser.
        testsupport::Click(FEditor->btnOpenJacket, FEditor->btnOpenJacket->rect().center());
        if (row.Refused) {
            ASSERT_EQ(FQuestions.size(), 1);
            EXPECT_TRUE(FQuestions[0].contains("does not suit the portrait")) << FQuestions[0].toStdString();
            // A refused file keeps the jacket's bytes and its one step.
            EXPECT_EQ(TLayerState(*FEditor->FJacket), kept);
            EXPECT_EQ(Steps(), 1);
        } else {
            EXPECT_TRUE(FQuestions.empty());
            EXPECT_EQ(FEditor->FJacket->FWidth, 200);
            // An accepted file is fitted to the portrait's 200 columns and starts the history
            // again.
            EXPECT_EQ(Steps(), 0);
        }
    }
}

TEST_F(JacketEditor, AFreeTransformTooLargeIsRefusedBeforeAnythingChanges)
{
    Choose(jtFreeTransform);
    ASSERT_TRUE(FEditor->FTransform.Active);
    const TLayerState before(*FEditor->FJacket);
    // A frame 60,000 pixels on a side would need about 3.6 billion pixels.
    FEditor->FTransform.Frame.P = {TPoint{-30000, -30000}, TPoint{-30000, 30000}, TPoint{30000, -30000},
                                   TPoint{30000, 30000}};
    // The throw comes before any change, so the jacket and the history are as they were.
    EXPECT_THROW(FEditor->EndFreeTransform(true, false), EVistrelError);
    EXPECT_EQ(TLayerState(*FEditor->FJacket), before);
    EXPECT_EQ(Steps(), 0);
}

TEST_F(JacketEditor, BrushSizesAreKeptBetweenOpeningsButNotTheWarps)
{
    Choose(jtEraser);
    FEditor->trbBrushSize->setValue(77);
    Choose(jtWarp);
    FEditor->trbBrushSize->setValue(55);
    // Closing and reopening on the same sources must bring back the eraser's size.
    FEditor->hide();
    FEditor->FreeWorkObjects();
    FEditor->SetSources(*FSource, *FWorking, *FSelection);
    FEditor->show();
    // Lets the show finish before the next tool click.
    QApplication::processEvents();
    Choose(jtEraser);
    EXPECT_EQ(FEditor->trbBrushSize->value(), 77);
    TFrmAddJackets other;
    // A second editor reading the stored slots finds the eraser's 77 but 0 for the warp, since the
    // warp's size is not stored.
    other.LoadBrushSlots();
    int32_t size = 0, opacity = 0, hardness = 0;
    other.Tools().BrushSlot(jtEraser, size, opacity, hardness);
    EXPECT_EQ(size, 77);
    other.Tools().BrushSlot(jtWarp, size, opacity, hardness);
    EXPECT_EQ(size, 0);
}

TEST_F(JacketEditor, TheFeatherEditAndSliderFollowEachOther)
{
    struct TRow {
        double Typed;
        int32_t Position;
    };
    // The slider is not linear in the typed value: 1 gives position 0, 6 gives 100 and 100 gives
    // 445.
    for (const TRow& row : {TRow{1, 0}, TRow{100, 445}, TRow{6, 100}}) {
        FEditor->edtfeather->SetValue(row.Typed);
        // The exit handler is what carries the typed value over to the slider here.
        FEditor->edtfeatherExit();
        EXPECT_EQ(FEditor->trbFeather->value(), row.Position) << row.Typed;
    }
    // The other way round, position 445 shows as "100.0".
    FEditor->trbFeather->setValue(445);
    EXPECT_EQ(FEditor->edtfeather->text(), "100.0");
}

// The levels and hue dialogs preview over the view; OK is one step that undoes exactly, Cancel changes
// nothing, and the preview is gone once the dialog closed.
TEST_F(JacketEditor, AdjustmentsPreviewAndApplyAsOneStepOrNone)
{
    const TLayerState before(*FEditor->FJacket);
    const int32_t steps = Steps();
    bool histograms = false;
    // The timer fires inside the modal loop that the button click starts, so it can inspect and
    // then close the open dialog.
    QTimer::singleShot(0, [&] {
        ASSERT_NE(FEditor->frmLevels, nullptr);
        // A non-zero entry of the first histogram shows that the dialog was given the jacket's
        // histograms.
        histograms = FEditor->frmLevels->FHistograms[0][256] > 0;
        EXPECT_NE(FEditor->AdjustPreview(), nullptr);
        // Cancel leaves the jacket, the history and the view without a preview.
        FEditor->frmLevels->reject();
    });
    FEditor->btnLevel->click();
    EXPECT_TRUE(histograms);
    EXPECT_EQ(TLayerState(*FEditor->FJacket), before);
    EXPECT_EQ(Steps(), steps);
    EXPECT_EQ(FEditor->AdjustPreview(), nullptr);

    // A point on the jacket's body near the portrait's bottom, clear of the notch.
    const QPoint body = At({100, 140});
    const QRgb shown = FEditor->Image1->Picture().pixel(body);
    QRgb previewed = shown;
    QTimer::singleShot(0, [&] {
        ASSERT_NE(FEditor->frmHueSat, nullptr);
        FEditor->frmHueSat->Hue().Slider->setValue(120);
        // Lets the view repaint with the preview before its pixel is read.
        QApplication::processEvents();
        previewed = FEditor->Image1->Picture().pixel(body);
        // OK applies the hue as one step, which undo and redo then reproduce byte for byte.
        FEditor->frmHueSat->accept();
    });
    FEditor->BtnHueSat->click();
    EXPECT_NE(previewed, shown) << "the jacket's pixels are previewed with the new hue";
    const TLayerState hued(*FEditor->FJacket);
    EXPECT_NE(hued, before);
    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_EQ(FEditor->AdjustPreview(), nullptr);
    EXPECT_TRUE(FQuestions.isEmpty());
    FEditor->btnUndoClick();
    EXPECT_EQ(TLayerState(*FEditor->FJacket), before);
    FEditor->btnRedoClick();
    EXPECT_EQ(TLayerState(*FEditor->FJacket), hued);
}

// While its levels dialog is open, nothing of the editor runs, even with the editor made the active
// window: its undo key and button, its Esc, its OK and its close button; the dialog's Enter then applies
// the levels as one step on the jacket the dialog was opened on, and the undo key works again.
TEST_F(JacketEditor, NothingOfTheEditorRunsUnderItsLevelsDialog)
{
    // A step to undo.
    QTimer::singleShot(0, [&] {
        // Hue 120 and OK give one step, so undo has something it could wrongly do below.
        FEditor->frmHueSat->Hue().Slider->setValue(120);
        FEditor->frmHueSat->accept();
    });
    FEditor->BtnHueSat->click();
    ASSERT_TRUE(FEditor->actUndo->isEnabled());
    std::vector<std::string> triggered;
    // Used as the connections' context, so they end when this object is destroyed at the end of
    // the test.
    const QObject listening;
    // Records the name of each editor action that fires, to prove that none runs while the dialog
    // is open.
    for (QAction* action : FEditor->findChildren<QAction*>())
        QObject::connect(action, &QAction::triggered, &listening,
                         [&triggered, action] { triggered.push_back(action->objectName().toStdString()); });
    const TLayerState before(*FEditor->FJacket);
    const int32_t steps = Steps();
    struct TInput {
        const char* Name;
        std::function<void()> Send;
    };
    const TInput inputs[] = {
        {"undo key", [&] { testsupport::Shortcut(FEditor.get(), QKeySequence("Ctrl+Z")); }},
        {"Esc", [&] { testsupport::Key(FEditor.get(), Qt::Key_Escape); }},
        {"undo button", [&] { testsupport::Click(FEditor->btnUndo, FEditor->btnUndo->rect().center()); }},
        {"OK button", [&] { testsupport::Click(FEditor->RzBitBtn1, FEditor->RzBitBtn1->rect().center()); }},
        {"close button",
         [&] {
             // Asks the editor's native window to close, as its title-bar button would.
             FEditor->windowHandle()->close();
             QApplication::processEvents();
         }},
    };
    bool shown = false, okByEnter = false;
    // Runs inside the levels dialog's modal loop, while the dialog is on screen.
    QTimer::singleShot(0, [&] {
        TfrmLevels& dialog = *FEditor->frmLevels;
        shown = dialog.isVisible();
        // Moves a level so that a preview is on the view and can be checked to stay.
        dialog.findChild<QSlider*>("trbInputLow")->setValue(60);
        QApplication::processEvents();
        const QImage preview = FEditor->Image1->Picture().copy();
        triggered.clear();
        for (const TInput& input : inputs) {
            SCOPED_TRACE(input.Name);
            // Makes the editor the active window before each input, so its keys would reach it if
            // the dialog did not block them.
            ASSERT_TRUE(testsupport::Activate(FEditor.get()));
            input.Send();
            EXPECT_EQ(triggered, std::vector<std::string>{}) << "an action of the editor ran";
            triggered.clear();
            EXPECT_EQ(TLayerState(*FEditor->FJacket), before);
            EXPECT_EQ(Steps(), steps);
            EXPECT_EQ(FEditor->Image1->Picture(), preview) << "the preview stays";
            EXPECT_TRUE(FQuestions.isEmpty()) << FQuestions.join("; ").toStdString();
            FQuestions.clear();
            EXPECT_TRUE(FEditor->isVisible());
            EXPECT_TRUE(dialog.isVisible());
        }
        ASSERT_TRUE(testsupport::Activate(&dialog));
        testsupport::Key(&dialog, Qt::Key_Return);
        // Enter counts as the dialog's OK only if it both closed the dialog and accepted it.
        okByEnter = !dialog.isVisible() && dialog.result() == QDialog::Accepted;
        // Rejects the dialog if it is still open, so that the modal loop ends and the click below
        // returns.
        if (dialog.isVisible())
            dialog.reject();
    });
    FEditor->btnLevel->click();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(okByEnter) << "Enter is the dialog's OK";
    // The levels become exactly one step on the jacket the dialog was opened on.
    ASSERT_EQ(Steps(), steps + 1);
    EXPECT_NE(TLayerState(*FEditor->FJacket), before);
    ASSERT_TRUE(testsupport::Activate(FEditor.get()));
    // With the dialog gone the undo key fires only actUndo and takes the jacket back to its hued
    // state.
    testsupport::Shortcut(FEditor.get(), QKeySequence("Ctrl+Z"));
    EXPECT_EQ(triggered, std::vector<std::string>{"actUndo"});
    EXPECT_EQ(TLayerState(*FEditor->FJacket), before);
}

TEST_F(JacketEditor, TheWarpTakesTwoClicksAndRecordsOneStep)
{
    Choose(jtWarp);
    FEditor->trbBrushSize->setValue(20);
    const TLayerState before(*FEditor->FJacket);
    // The first press only marks where the warp starts and records nothing.
    FEditor->JacketMouseDown(Qt::LeftButton, At({80, 100}), Qt::NoModifier);
    EXPECT_EQ(Steps(), 0);
    // The second press performs the warp and records it as one step.
    FEditor->JacketMouseDown(Qt::LeftButton, At({100, 100}), Qt::NoModifier);
    ASSERT_EQ(Steps(), 1);
    EXPECT_EQ(FEditor->lstHistory->item(1)->text(), "Jacket Warp Tool");
    EXPECT_NE(TLayerState(*FEditor->FJacket), before);
    FEditor->btnUndoClick();
    EXPECT_EQ(TLayerState(*FEditor->FJacket), before);
}

TEST(JacketEditorView, ALargePortraitIsFittedToTheRoundedPercent)
{
    TCanvas canvas;
    // A 500 x 400 canvas for the portrait sizes below to be fitted into.
    canvas.Picture() = QImage(500, 400, QImage::Format_RGB32);
    TZoomViewConfig config;
    config.Fit = TFitRule::EditorRounded;
    TZoomView view(canvas, config);
    struct TRow {
        int32_t Width, Height, Zoom;
    };
    // The limiting ratios come to about 49.6 % and 13.3 %, giving 50 and 13; a 400 x 300 picture
    // fits already and stays at 100.
    for (const TRow& row : {TRow{1008, 800, 50}, TRow{400, 300, 100}, TRow{1000, 3000, 13}}) {
        view.SetImageSize(row.Width, row.Height);
        EXPECT_EQ(view.FitZoom(), row.Zoom) << row.Width;
    }
}

// The frame and the cut polygon lie over the view as a control of their own: presses, drags and double
// clicks on it reach the tools, and "Original" hides the polygon only while it is held.
TEST_F(JacketEditor, TheFrameAndTheCutTakeRealPressesDragsAndDoubleClicks)
{
    using namespace testsupport;
    QWidget* view = FEditor->Image1;
    // Maps a portrait point to the view widget's coordinates at the current zoom and origin.
    const auto at = [&](TPoint P) { return ViewPoint(FEditor->View(), P); };
    Click(FEditor->Tools().Button(jtFreeTransform), {5, 5});
    ASSERT_EQ(FEditor->Tools().Tool(), jtFreeTransform);
    ASSERT_TRUE(FEditor->FTransform.Active);
    const TRect placed = FEditor->FJacket->Bounds();
    const TPoint centre = FEditor->FTransform.Frame.Centre;
    const QPoint grip = at({centre.X + 5, centre.Y + 5});
    // The shape lies over the view as its own widget, so a press at the grip reaches the frame
    // rather than the canvas.
    ASSERT_EQ(WidgetAt(view, grip), FEditor->ZvShape1);
    // At 100 % a drag of 20 by 10 screen pixels moves the frame's centre by 20 by 10 portrait
    // pixels.
    Drag(view, {grip, grip + QPoint(10, 5), grip + QPoint(20, 10)});
    EXPECT_EQ(FEditor->FTransform.Frame.Centre, (TPoint{centre.X + 20, centre.Y + 10}));
    // A double click inside the frame applies it: the jacket is shifted by the drag and one step
    // is recorded.
    DoubleClick(view, grip + QPoint(20, 10));
    EXPECT_FALSE(FEditor->FTransform.Active);
    EXPECT_EQ(FEditor->FJacket->Bounds(),
              (TRect{placed.Left + 20, placed.Top + 10, placed.Right + 20, placed.Bottom + 10}));
    ASSERT_EQ(Steps(), 1);
    EXPECT_EQ(FEditor->lstHistory->item(1)->text(), "Freetransforms");

    Click(FEditor->Tools().Button(jtCut), {5, 5});
    FEditor->trbFeather->setValue(0);
    for (TPoint p : {TPoint{30, 90}, TPoint{90, 90}, TPoint{90, 130}})
        Click(view, at(p));
    // Each click adds one point both to the tool's list and to the polygon shown.
    ASSERT_EQ(FEditor->FCutPoints.size(), 3u);
    EXPECT_EQ(FEditor->ZvShape1->FPoints.size(), 3u);
    const QPoint original = FEditor->btnOrigView->rect().center();
    // The polygon is hidden only while Original is held down.
    Press(FEditor->btnOrigView, original);
    EXPECT_FALSE(FEditor->ZvShape1->isVisible());
    Release(FEditor->btnOrigView, original);
    EXPECT_TRUE(FEditor->ZvShape1->isVisible()) << "the polygon is in sight again once Original is let go";
    // The hand keeps the polygon, and the cut tool chosen again shows it.
    Click(FEditor->Tools().Button(jtHand), {5, 5});
    // Hidden by hand while the hand is chosen, so that choosing the cut again must show the
    // polygon itself.
    FEditor->ZvShape1->hide();
    Click(FEditor->Tools().Button(jtCut), {5, 5});
    EXPECT_TRUE(FEditor->ZvShape1->isVisible());
    EXPECT_EQ(FEditor->ZvShape1->FPoints.size(), 3u);
    Click(view, at({30, 130}));
    Click(view, at({31, 91})); // beside the first point: closes and applies
    ASSERT_EQ(Steps(), 2);
    EXPECT_EQ(FEditor->lstHistory->item(2)->text(), "Cut Tool");
    // The fourth point and a click near the first close the polygon and cut the jacket as a second
    // step, leaving the cut inactive.
    EXPECT_EQ(FEditor->FJacket->FAlpha->GetPixel(60, 110), 0);
    EXPECT_FALSE(FEditor->FCutActive);
}

// A stamp chosen again forgets its source, so the next press asks for one instead of cloning from a
// place set for earlier work; an Alt- or Ctrl-click sets it anew.
TEST_F(JacketEditor, AStampChosenAgainAsksForItsSourceAgain)
{
    using namespace testsupport;
    QWidget* view = FEditor->Image1;
    const auto at = [&](TPoint P) { return ViewPoint(FEditor->View(), P); };
    FEditor->trbBrushSize->setValue(10);
    for (int32_t tool : {jtStampImage, jtStampClothing}) {
        SCOPED_TRACE(tool);
        FQuestions.clear();
        Click(FEditor->Tools().Button(tool), {5, 5});
        const int32_t steps = Steps();
        Click(view, at({20, 120}), Qt::LeftButton,
              tool == jtStampImage ? Qt::AltModifier : Qt::ControlModifier);
        Click(view, at({120, 120}));
        EXPECT_TRUE(FQuestions.isEmpty());
        ASSERT_EQ(Steps(), steps + 1);

        // Choosing the same tool again drops the source set a moment ago.
        Click(FEditor->Tools().Button(tool), {5, 5});
        const TLayerState portrait(*FWorking), jacket(*FEditor->FJacket);
        // The next press must ask for a source and change neither layer, record no step and leave
        // no record open.
        Click(view, at({140, 120}));
        ASSERT_EQ(FQuestions.size(), 1);
        EXPECT_TRUE(FQuestions[0].startsWith("Please define the source point. (Alt-click)"));
        EXPECT_EQ(Steps(), steps + 1);
        EXPECT_FALSE(FEditor->Undo().IsPending());
        EXPECT_EQ(TLayerState(*FWorking), portrait);
        EXPECT_EQ(TLayerState(*FEditor->FJacket), jacket);
    }
}

// Below 100 % the frame's preview shows what applying it will show at that zoom, within the rounding of
// the two samplings, and follows a drag of the frame at once.
TEST_F(JacketEditor, AFramePreviewBelowFullSizeShowsWhatApplyingItShows)
{
    using namespace testsupport;
    QWidget* view = FEditor->Image1;
    const auto at = [&](TPoint P) { return ViewPoint(FEditor->View(), P); };
    Click(FEditor->Tools().Button(jtFreeTransform), {5, 5});
    ASSERT_TRUE(FEditor->FTransform.Active);
    for (const int32_t zoom : {30, 60}) {
        SCOPED_TRACE(zoom);
        // The first round applies the frame, so the second chooses the tool again to get a new
        // one.
        if (!FEditor->FTransform.Active)
            Click(FEditor->Tools().Button(jtFreeTransform), {5, 5});
        // Zooms about the portrait's centre (100, 75).
        FEditor->ZoomTo(zoom, 100, 75);
        ASSERT_EQ(FEditor->View().Zoom(), zoom);
        // The notch at the top is see-through; moved up by 30 the jacket's body covers the point below it.
        const QImage& canvas = FEditor->Image1->Picture();
        // Taken before the drag, above the jacket's see-through notch.
        const QRgb before = canvas.pixel(at({100, 5}));
        // Taken well inside the frame, away from its handles at this zoom.
        const TPoint grip{FEditor->FTransform.Frame.Centre.X + 30, FEditor->FTransform.Frame.Centre.Y + 30};
        Drag(view, {at(grip), at({grip.X, grip.Y - 15}), at({grip.X, grip.Y - 30})});
        // The centre was 30 above the grip before the drag, so grip.Y - 60 is the centre moved up
        // by 30.
        ASSERT_EQ(FEditor->FTransform.Frame.Centre.Y, grip.Y - 60) << "the drag did not move the frame";
        // The jacket as placed at show: the second round starts from the applied one.
        if (zoom == 30) {
            // Checked only in the first round, where the jacket is still as placed at show.
            EXPECT_NE(canvas.pixel(at({100, 5})), before) << "the view did not follow the frame";
        }
        // Turned by about 20 degrees and shrunk, as the handles would make it.
        FEditor->FTransform.Frame.P = {TPoint{-20, 40}, TPoint{5, 110}, TPoint{75, 10}, TPoint{100, 80}};
        const TRect all{0, 0, canvas.width(), canvas.height()};
        const TPoint origin = FEditor->View().Origin();
        QImage preview(canvas.size(), QImage::Format_RGB32), applied(canvas.size(), QImage::Format_RGB32);
        // With the frame active, the rendering is the preview of the transform.
        FEditor->RenderView(preview, zoom, true, true, false, all, origin);
        // Return applies the frame, and the same area is rendered again from the applied jacket.
        Key(view, Qt::Key_Return);
        ASSERT_FALSE(FEditor->FTransform.Active);
        FEditor->RenderView(applied, zoom, true, true, false, all, origin);
        const TRect shown = IntersectRect(FEditor->View().PictureArea(), all);
        int64_t total = 0, count = 0, far = 0;
        for (int32_t y = shown.Top; y < shown.Bottom; ++y)
            for (int32_t x = shown.Left; x < shown.Right; ++x) {
                const QRgb a = preview.pixel(x, y), b = applied.pixel(x, y);
                // Differences are summed per channel over the picture area shown; a difference
                // above 24 levels counts as far.
                for (const int32_t d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
                    total += std::abs(d);
                    far += std::abs(d) > 24;
                    ++count;
                }
            }
        // Makes sure enough pixels were compared for the averages to mean something.
        ASSERT_GT(count, 1000);
        // Only the jacket's sawtooth colours and its turned edges differ by more than a level or two
        // (measured: about half a level on average, a quarter of a percent beyond 24 levels; the proxy
        // sampled half a block off already gives 0.65 and half a percent).
        EXPECT_LT(double(total) / double(count), 0.6);
        EXPECT_LT(double(far) / double(count), 0.004);
    }
}

TEST_F(JacketEditor, TheTransformPreviewKeepsItsBytesAtEveryVectorLevel)
{
    Choose(jtFreeTransform);
    ASSERT_TRUE(FEditor->FTransform.Active);
    // Turned by about 20 degrees and shrunk, reaching past the portrait's left edge.
    FEditor->FTransform.Frame.P = {TPoint{-20, 40}, TPoint{5, 110}, TPoint{75, 10}, TPoint{100, 80}};
    // The portrait half transparent in a band, so that the checkerboard shows through.
    FEditor->FWorking->CreateAlpha();
    for (int32_t y = 60; y < 90; ++y)
        for (int32_t x = 0; x < 200; ++x)
            FEditor->FWorking->FAlpha->Row(y)[x] = Byte(x);
    for (const int32_t zoom : {30, 60, 130}) {
        QImage expected(411, 297, QImage::Format_RGB32), canvas(411, 297, QImage::Format_RGB32);
        const TRect all{0, 0, 411, 297};
        const TPoint origin{7, -3};
        {
            // The reference image is drawn with the scalar level.
            const TVectorLimit scalar(TVectorLevel::Scalar);
            FEditor->RenderView(expected, zoom, true, true, false, all, origin);
        }
        // Every vector level must give the reference's bytes exactly, at zooms below and above 100
        // % and an origin off the grid.
        ForEachVectorLevel([&](const std::string& Level) {
            canvas.fill(0);
            FEditor->RenderView(canvas, zoom, true, true, false, all, origin);
            EXPECT_EQ(canvas, expected) << Level << ", zoom " << zoom;
        });
    }
}

TEST_F(JacketEditor, EachToolButtonShowsItsOwnGroupsAndBrushRows)
{
    // Each tool button maps to the string that PanelsOfToolButtons builds from the four named
    // groups; PanelTable prints the whole table on failure.
    const std::map<int32_t, std::string> expected = {
        {jtHand, "grpBrush | -hardness"},
        {jtZoomIn, "grpBrush | -hardness"},
        {jtEraser, "grpBrush | size opacity hardness"},
        {jtRestore, "grpBrush | size opacity hardness"},
        {jtStampImage, "grpBrush chkStampAlign | size opacity hardness"},
        {jtFreeTransform, "GrpFreetransform | -size -opacity -hardness"},
        {jtStampClothing, "grpBrush chkStampAlign | size opacity hardness"},
        {jtWarp, "grpBrush | size -hardness"},
        {jtCut, "grpCutting | -size -opacity -hardness"},
    };
    const auto panels = testsupport::PanelsOfToolButtons(
        *FEditor, {"grpBrush", "GrpFreetransform", "grpCutting", "chkStampAlign"});
    EXPECT_EQ(panels, expected) << testsupport::PanelTable(panels);

    // Screenshots of the stamp and transform panels are saved at two window sizes only when
    // VISTREL_RENDER_DIR is set; otherwise this part is skipped.
    if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty())
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
            testsupport::ShowAtSize(*FEditor, size);
            QToolButton* stamp = FEditor->Tools().Button(jtStampImage);
            testsupport::Click(stamp, stamp->rect().center());
            FEditor->grab().save(QString("%1/jacket_stamp_%2.png").arg(folder).arg(size.width()));
            QToolButton* transform = FEditor->Tools().Button(jtFreeTransform);
            testsupport::Click(transform, transform->rect().center());
            FEditor->grab().save(QString("%1/jacket_transform_%2.png").arg(folder).arg(size.width()));
        }
}
