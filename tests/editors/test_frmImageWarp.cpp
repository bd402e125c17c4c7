// The warp editor driven headless: strokes of each tool on a copy, the repeat of the shrink tool, the
// slimming arrow, the mouth area, Reset, the touched rectangle it hands back, the view and the stored
// brushes.
#include "editors/frmImageWarp.h"

#include "platform/widgets/Canvas.h"
#include "platform/widgets/WindowKit.h"
#include "support/widgets/random_walk.h"
#include "support/widgets/shown_window.h"
#include "support/widgets/tool_panel.h"
#include "support/widgets/ui_events.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>

namespace
{

constexpr int32_t Width = 320, Height = 240;

std::vector<Byte> LayerBytes(const TKIVLayer& Layer)
{
    std::vector<Byte> bytes;
    for (const TChannel* plane : {Layer.FRed.get(), Layer.FGreen.get(), Layer.FBlue.get()})
        bytes.insert(bytes.end(), plane->FPixels.Data(),
                     plane->FPixels.Data() + size_t(Layer.FWidth) * Layer.FHeight);
    return bytes;
}

std::vector<float> FieldValues(const TKIVWVector& Field)
{
    std::vector<float> values;
    for (const TArray2D<float>* grid : {&Field.FVector.X, &Field.FVector.Y})
        values.insert(values.end(), grid->Data(), grid->Data() + size_t(grid->Width()) * grid->Height());
    return values;
}

double FieldMagnitude(const TKIVWVector& Field)
{
    double sum = 0;
    for (const float v : FieldValues(Field))
        sum += std::abs(v);
    return sum;
}

// A copy with structure everywhere, so any displacement shows in its pixels.
std::unique_ptr<TKIVLayer> Portrait(int32_t W, int32_t H)
{
    auto layer = std::make_unique<TKIVLayer>(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            layer->FRed->Row(y)[x] = Byte((x * 7 + y * 3) & 255);
            layer->FGreen->Row(y)[x] = Byte((x * x / 5 + y) & 255);
            layer->FBlue->Row(y)[x] = Byte(((x / 9) ^ (y / 7)) * 13 & 255);
        }
    return layer;
}

// The sample portrait stretched to W x H, for pictures of the window.
std::unique_ptr<TKIVLayer> Photograph(int32_t W, int32_t H)
{
    QImage picture = QImage("/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg")
                         .scaled(W, H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_RGB32);
    auto layer = std::make_unique<TKIVLayer>(W, H);
    layer->LoadFromGraphic(picture);
    return layer;
}

constexpr bool RealPortrait = true;

// The editor as the main window hands it over, shown at a fixed size.
struct TShownWarp {
    explicit TShownWarp(int32_t W = Width, int32_t H = Height, QSize Size = {900, 600}, bool Photo = false)
        : Original(Photo ? Photograph(W, H) : Portrait(W, H)), Working(W, H), Selection(W, H, false)
    {
        Working.CopyFrom(*Original);
        // A document no larger than the copy's limit: the editor works on a copy of the same size.
        Editor.SetSources({*Original, Working, Selection, {0, 0, W, H}});
        testsupport::ShowAtSize(Editor, Size);
    }
    ~TShownWarp() { Editor.hide(); }
    QPoint At(TPoint P) const { return Editor.View().CanvasPoint(P); }
    void Choose(int32_t Tool)
    {
        Editor.Tools().Button(Tool)->click();
        ASSERT_EQ(Editor.Tools().Tool(), Tool);
    }
    void Click(TPoint P)
    {
        Editor.Image1MouseDown(Qt::LeftButton, At(P));
        Editor.Image1MouseUp(Qt::LeftButton, At(P));
    }
    // The document's layer as it is handed over.
    std::unique_ptr<TKIVLayer> Original;
    TKIVLayer Working;
    TKIVSelect Selection;
    TFrmImageWarp Editor;
};

TEST(ImageWarp, APushPressAndReleaseWithoutMovingChangesNothingAndADragPushes)
{
    TShownWarp shown;
    TFrmImageWarp& editor = shown.Editor;
    ASSERT_EQ(editor.Tools().Tool(), wtPush);
    const std::vector<Byte> before = LayerBytes(*editor.FWorking);
    shown.Click({160, 120});
    EXPECT_EQ(LayerBytes(*editor.FWorking), before);
    EXPECT_EQ(FieldMagnitude(*editor.FWarpField), 0);
    EXPECT_FALSE(editor.FHasTouchedRect);
    EXPECT_EQ(editor.FTouchedRect, (TRect{Width, Height, 0, 0}));
    // Moves within half the radius (50 for a size of 100) do nothing; a longer one pushes.
    editor.Image1MouseDown(Qt::LeftButton, shown.At({160, 120}));
    editor.Image1MouseMove(Qt::LeftButton, shown.At({185, 120}));
    EXPECT_EQ(FieldMagnitude(*editor.FWarpField), 0);
    editor.Image1MouseMove(Qt::LeftButton, shown.At({190, 120}));
    editor.Image1MouseUp(Qt::LeftButton, shown.At({190, 120}));
    EXPECT_GT(FieldMagnitude(*editor.FWarpField), 0);
    EXPECT_NE(LayerBytes(*editor.FWorking), before);
    EXPECT_TRUE(editor.FHasTouchedRect);
    EXPECT_EQ(editor.FTouchedRect, (TRect{140, 70, 240, 170}));
}

TEST(ImageWarp, AHeldShrinkRestampsOnEveryRepeatAndAHeldPushWaitsForTheMouse)
{
    TShownWarp shown;
    TFrmImageWarp& editor = shown.Editor;
    shown.Choose(wtShrink);
    editor.Image1MouseDown(Qt::LeftButton, shown.At({100, 100}));
    EXPECT_TRUE(editor.tmrRepeatcommand->isActive());
    EXPECT_EQ(editor.tmrRepeatcommand->interval(), 200);
    double last = FieldMagnitude(*editor.FWarpField);
    EXPECT_GT(last, 0);
    for (int32_t tick = 0; tick < 2; ++tick) {
        editor.tmrRepeatcommandTimer();
        const double now = FieldMagnitude(*editor.FWarpField);
        EXPECT_GT(now, last) << tick;
        last = now;
    }
    editor.Image1MouseUp(Qt::LeftButton, shown.At({100, 100}));
    EXPECT_FALSE(editor.tmrRepeatcommand->isActive());

    editor.BtnResetClick();
    shown.Choose(wtPush);
    editor.Image1MouseDown(Qt::LeftButton, shown.At({100, 100}));
    editor.tmrRepeatcommandTimer();
    editor.tmrRepeatcommandTimer();
    EXPECT_EQ(FieldMagnitude(*editor.FWarpField), 0);
    // After a repeat the next move pushes even within the spacing.
    editor.Image1MouseMove(Qt::LeftButton, shown.At({102, 100}));
    EXPECT_GT(FieldMagnitude(*editor.FWarpField), 0);
    editor.Image1MouseUp(Qt::LeftButton, shown.At({102, 100}));
}

TEST(ImageWarp, TheSlimmingArrowIsSetByAModifierClickAndGivesItsVectorToTheIron)
{
    const int32_t language = LanguageIndex;
    LanguageIndex = 1;
    for (const int modifier : {Qt::Key_Alt, Qt::Key_Control}) {
        SCOPED_TRACE(modifier);
        TShownWarp shown;
        TFrmImageWarp& editor = shown.Editor;
        int boxes = 0;
        SetMessageBoxFunction([&](QWidget*, TMessageKind, const QString&) {
            ++boxes;
            return TMessageAnswer::Ok;
        });
        shown.Choose(wtSlim);
        // Without an arrow: the status line says what is missing, no box at any click, no stroke left
        // open, nothing changed; a tool change is not held.
        for (int click = 0; click < 2; ++click) {
            testsupport::Click(editor.Image1, shown.At({100, 100}));
            EXPECT_FALSE(editor.Tools().StrokeActive());
        }
        EXPECT_EQ(boxes, 0);
        const QString status = editor.lblStatus->text();
        EXPECT_TRUE(status.startsWith("Please define warp direction.")) << status.toStdString();
        EXPECT_TRUE(status.contains("to define the head of arrow")) << status.toStdString();
        EXPECT_EQ(FieldMagnitude(*editor.FWarpField), 0);
        EXPECT_TRUE(editor.Tools().Button(wtSlim)->toolTip().contains("Ctrl-click"));

        editor.keyDownProcess(modifier);
        EXPECT_EQ(editor.Tools().Tool(), wtArrow);
        shown.Click({200, 150}); // tail
        EXPECT_TRUE(editor.FArrowPending);
        editor.keyUpProcess(modifier);
        EXPECT_EQ(editor.Tools().Tool(), wtArrow); // the head is still to come
        shown.Click({180, 140});                   // head
        EXPECT_TRUE(editor.FArrowDefined);
        EXPECT_EQ(editor.Tools().Tool(), wtSlim);
        EXPECT_EQ(editor.RzLine1->Colour(), QColor(255, 0, 0));
        EXPECT_TRUE(editor.lblStatus->text().isEmpty()) << editor.lblStatus->text().toStdString();

        // The iron pulls by 0.7 of tail minus head: the same stamp made by hand gives the same field.
        const TVectorArray empty = editor.FWarpField->FVector;
        editor.FWarpField->StampIron(120, 110, 0.7 * 20, 0.7 * 10);
        const std::vector<float> expected = FieldValues(*editor.FWarpField);
        editor.FWarpField->FVector = empty;
        editor.Image1MouseDown(Qt::LeftButton, shown.At({120, 110}));
        EXPECT_EQ(FieldValues(*editor.FWarpField), expected);
        editor.Image1MouseUp(Qt::LeftButton, shown.At({120, 110}));
        EXPECT_FALSE(editor.RzLine1->isVisible());
        SetMessageBoxFunction(nullptr);
    }
    LanguageIndex = language;
}

TEST(ImageWarp, BracketsStepThroughTheFirstTwentySevenSizes)
{
    TShownWarp shown;
    TFrmImageWarp& editor = shown.Editor;
    EXPECT_EQ(editor.trbBrushSize->maximum(), 400);
    struct TRow {
        int32_t From;
        int Key;
        int32_t To;
    };
    const TRow rows[] = {{1, Qt::Key_BracketLeft, 1},
                         {400, Qt::Key_BracketRight, 400},
                         {101, Qt::Key_BracketRight, 125},
                         {101, Qt::Key_BracketLeft, 100},
                         {400, Qt::Key_BracketLeft, 350}};
    for (const TRow& row : rows) {
        editor.trbBrushSize->setValue(row.From);
        editor.keyDownProcess(row.Key);
        EXPECT_EQ(editor.trbBrushSize->value(), row.To) << row.From;
    }
    EXPECT_EQ(editor.BrushSizeStep(500, false), 350);
    EXPECT_EQ(editor.BrushSizeStep(500, true), 400);
    // The brushes follow the slider: radius half the size.
    editor.trbBrushSize->setValue(61);
    EXPECT_EQ(editor.FWorking->FBrushSize, 30);
    EXPECT_EQ(editor.FWarpField->FBrushSize, 30);
    EXPECT_EQ(editor.FMouthMask->FBrushSize, 30);
}

TEST(ImageWarp, TheMouthAreaReachesTheEdgesAndIsRenderedAroundTheMouth)
{
    struct TRow {
        int32_t Top, Bottom;
        TRect Area;
    };
    // A mouth 40 wide: its width above and below, clipped to the copy; to the sides the end taper (a tenth,
    // 4, and one column) and the quarter (10) over which the pull is spread away from the lips.
    const TRow rows[] = {{0, 12, {85, 0, 156, 52}}, {Height - 10, Height, {85, Height - 50, 156, Height}}};
    for (const TRow& row : rows) {
        TShownWarp shown;
        TFrmImageWarp& editor = shown.Editor;
        shown.Choose(wtMouthSelect);
        EXPECT_TRUE(editor.FMaskView);
        for (int32_t y = row.Top; y < row.Bottom; ++y)
            for (int32_t x = 100; x < 140; ++x)
                editor.FMouthMask->FCoverage->SetPixel(x, y, 255);
        editor.Button1Click();
        EXPECT_EQ(editor.FTouchedRect, row.Area) << row.Top;
        TRect left;
        editor.FMouthMask->GetBounds(left);
        EXPECT_TRUE(left.IsEmpty());
    }
    // An empty mask changes nothing.
    TShownWarp shown;
    shown.Editor.Button1Click();
    EXPECT_FALSE(shown.Editor.FHasTouchedRect);
}

// The close-mouth button says what to paint first; a drag of the mouth tool over the opening and a click
// on the button close it and leave the mask empty.
TEST(ImageWarp, TheCloseMouthButtonSaysWhatToSelectAndClosesThePaintedOpening)
{
    using namespace testsupport;
    TShownWarp shown;
    TFrmImageWarp& editor = shown.Editor;
    const int32_t language = std::exchange(LanguageIndex, 1);
    editor.ApplyLanguage();
    const QString hint = editor.btnCloseMouth->toolTip();
    LanguageIndex = language;
    EXPECT_TRUE(hint.contains("opening between the lips")) << hint.toStdString();
    EXPECT_TRUE(hint.contains("Mouth Select Tool")) << hint.toStdString();
    Click(editor.Tools().Button(wtMouthSelect), {5, 5});
    ASSERT_EQ(editor.Tools().Tool(), wtMouthSelect);
    editor.trbBrushSize->setValue(24);
    Drag(editor.Image1, {ViewPoint(editor.View(), {100, 120}), ViewPoint(editor.View(), {120, 121}),
                         ViewPoint(editor.View(), {140, 120})});
    ASSERT_EQ(editor.FMouthMask->FCoverage->GetPixel(120, 120), 255);
    Click(editor.btnCloseMouth, editor.btnCloseMouth->rect().center());
    EXPECT_TRUE(editor.FHasTouchedRect);
    EXPECT_GT(FieldMagnitude(*editor.FWarpField), 0);
    // The preview shows all of the pull, also where it tapers off farther than the mouth's width.
    TKIVLayer whole(Width, Height);
    whole.RenderWarp(*editor.FWarpField, *editor.FOriginal, {0, 0, Width, Height}, 0, 0, 1.0, ipBilinear);
    EXPECT_TRUE(LayerBytes(whole) == LayerBytes(*editor.FWorking));
    TRect left;
    editor.FMouthMask->GetBounds(left);
    EXPECT_TRUE(left.IsEmpty());
}

TEST(ImageWarp, MouthToolsPaintTheMaskTintedRed)
{
    TShownWarp shown;
    TFrmImageWarp& editor = shown.Editor;
    shown.Choose(wtMouthSelect);
    editor.trbBrushSize->setValue(20);
    shown.Click({150, 120});
    EXPECT_EQ(editor.FMouthMask->FCoverage->GetPixel(150, 120), 255);
    const QRgb tinted = editor.Image1->Picture().pixel(shown.At({150, 120}));
    EXPECT_EQ(qRed(tinted), editor.FWorking->FRed->GetPixel(150, 120) / 2 + 127);
    shown.Choose(wtMouthErase);
    shown.Click({150, 120});
    EXPECT_EQ(editor.FMouthMask->FCoverage->GetPixel(150, 120), 0);
    // Nothing of the picture changes, only the mask.
    EXPECT_EQ(FieldMagnitude(*editor.FWarpField), 0);
}

// The pixels of the view that differ from what a redraw of the whole view draws now, which the view
// then shows.
int32_t PixelsOffAFullRedraw(TFrmImageWarp& Editor)
{
    const QImage shown = Editor.Image1->Picture().copy();
    Editor.View().RenderAll();
    const QImage& whole = Editor.Image1->Picture();
    if (shown.size() != whole.size())
        return shown.width() * shown.height();
    int32_t off = 0;
    for (int y = 0; y < whole.height(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        const QRgb* b = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
        for (int x = 0; x < whole.width(); ++x)
            off += (a[x] & 0xFFFFFFu) != (b[x] & 0xFFFFFFu);
    }
    return off;
}

// Every way the view is drawn in part (a stamp's rectangle) or whole (a tool change, Reset, the
// Original button, a zoom) leaves it as a redraw of the whole would, whatever came before: the mask's
// tint over the mouth while a mouth tool is chosen, smoothed at every zoom, the whole disc of a stamp at
// a large zoom.
TEST(ImageWarp, TheViewAfterEveryStrokeAndToolChangeEqualsAFullRedraw)
{
    using namespace testsupport;
    TShownWarp shown(480, 360);
    TFrmImageWarp& editor = shown.Editor;
    ASSERT_TRUE(Activate(&editor));
    const auto button = [&](int32_t Tool) { Click(editor.Tools().Button(Tool), {8, 8}); };
    const auto drag = [&](std::initializer_list<TPoint> Path) {
        std::vector<QPoint> points;
        for (const TPoint p : Path)
            points.push_back(ViewPoint(editor.View(), p));
        Press(editor.Image1, points.front());
        for (const QPoint& p : points)
            Move(editor.Image1, p);
        Release(editor.Image1, points.back());
    };
    const auto zoomBy = [&](int Steps) {
        for (int i = 0; i < std::abs(Steps); ++i)
            Key(editor.Image1, Steps > 0 ? Qt::Key_Plus : Qt::Key_Minus, Qt::ControlModifier);
    };
    struct TStep {
        const char* What;
        std::function<void()> Do;
    };
    const TStep steps[] = {
        {"mouth select stroke",
         [&] {
             button(wtMouthSelect);
             drag({{100, 100}, {180, 120}, {260, 110}});
         }},
        {"push stroke",
         [&] {
             button(wtPush);
             drag({{150, 200}, {210, 200}, {270, 210}});
         }},
        {"mouth select chosen again", [&] { button(wtMouthSelect); }},
        {"Reset with the mask on view", [&] { Click(editor.BtnReset, editor.BtnReset->rect().center()); }},
        {"mouth select after Reset",
         [&] {
             drag({{300, 250}, {320, 260}});
         }},
        {"mouth erase stroke",
         [&] {
             button(wtMouthErase);
             drag({{90, 100}, {200, 115}});
         }},
        {"zoomed out", [&] { zoomBy(-3); }},
        {"mouth select at a small zoom",
         [&] {
             button(wtMouthSelect);
             drag({{60, 60}, {400, 300}});
         }},
        {"grow chosen at a small zoom", [&] { button(wtGrow); }},
        {"grow click at a small zoom",
         [&] {
             Click(editor.Image1, ViewPoint(editor.View(), {240, 180}));
         }},
        {"zoomed in", [&] { zoomBy(9); }},
        {"mouth select click zoomed in",
         [&] {
             button(wtMouthSelect);
             const TPoint middle = editor.View().ImagePoint(editor.Image1->rect().center());
             Click(editor.Image1, ViewPoint(editor.View(), middle));
         }},
        {"Original held", [&] { Press(editor.btnOrigView, editor.btnOrigView->rect().center()); }},
        {"Original let go", [&] { Release(editor.btnOrigView, editor.btnOrigView->rect().center()); }},
        {"mouth closed", [&] { Click(editor.btnCloseMouth, editor.btnCloseMouth->rect().center()); }},
    };
    for (const TStep& step : steps) {
        step.Do();
        EXPECT_EQ(PixelsOffAFullRedraw(editor), 0) << step.What << " at " << editor.View().Zoom() << " %";
    }
    EXPECT_GT(editor.View().Zoom(), 100);
}

// A seeded walk of real events over the editor: tools chosen by their buttons, strokes fast and slow
// with and without modifiers, clicks, Space drags, zoom keys, the brackets, Reset, Original and the
// mouth button. At every check the view is what a redraw of the whole draws, and no box interrupted.
TEST(ImageWarp, ARandomWalkOfRealEventsLeavesTheViewEqualToAFullRedraw)
{
    using namespace testsupport;
    for (const uint32_t seed : WalkSeeds({11, 29, 47})) {
        SCOPED_TRACE(seed);
        TShownWarp shown(480, 360);
        TFrmImageWarp& editor = shown.Editor;
        ASSERT_TRUE(Activate(&editor));
        int boxes = 0;
        SetMessageBoxFunction([&](QWidget*, TMessageKind, const QString&) {
            ++boxes;
            return TMessageAnswer::Ok;
        });
        std::mt19937 random(seed);
        const auto pick = [&](int N) { return int(random() % uint32_t(N)); };
        const auto canvasPoint = [&] {
            const QRect area = editor.Image1->rect();
            return QPoint(pick(area.width()), pick(area.height()));
        };
        const int32_t tools[] = {wtPush,        wtSlim,       wtShrink, wtGrow,  wtRestore,
                                 wtMouthSelect, wtMouthErase, wtHand,   wtZoomIn};
        const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier,  Qt::NoModifier,      Qt::NoModifier,
                                                   Qt::AltModifier, Qt::ControlModifier, Qt::ShiftModifier};
        int32_t checks = 0;
        for (int32_t event = 1; event <= 300; ++event) {
            switch (pick(12)) {
            case 0:
            case 1:
            case 2: {
                QToolButton* button = editor.Tools().Button(tools[pick(std::size(tools))]);
                Click(button, button->rect().center());
                break;
            }
            case 3:
            case 4:
            case 5: {
                const Qt::KeyboardModifiers mods = modifiers[pick(std::size(modifiers))];
                const QPoint from = canvasPoint();
                Press(editor.Image1, from, Qt::LeftButton, mods);
                for (int moves = 1 + pick(5); moves > 0; --moves)
                    Move(editor.Image1, canvasPoint(), mods);
                Release(editor.Image1, canvasPoint(), Qt::LeftButton, mods);
                break;
            }
            case 6:
                Click(editor.Image1, canvasPoint(), Qt::LeftButton, modifiers[pick(std::size(modifiers))]);
                break;
            case 7:
                Key(editor.Image1, pick(2) ? Qt::Key_Plus : Qt::Key_Minus, Qt::ControlModifier);
                break;
            case 8:
                Key(editor.Image1, pick(2) ? Qt::Key_BracketLeft : Qt::Key_BracketRight);
                break;
            case 9: {
                KeyDown(editor.Image1, Qt::Key_Space);
                const QPoint from = canvasPoint();
                Drag(editor.Image1, {from, canvasPoint()});
                KeyUp(editor.Image1, Qt::Key_Space);
                break;
            }
            case 10: {
                QPushButton* buttons[] = {editor.BtnReset, editor.btnCloseMouth};
                QPushButton* button = buttons[pick(2)];
                Click(button, button->rect().center());
                break;
            }
            default:
                Press(editor.btnOrigView, editor.btnOrigView->rect().center());
                if (pick(2)) {
                    EXPECT_EQ(PixelsOffAFullRedraw(editor), 0) << "Original held, event " << event;
                    ++checks;
                }
                Release(editor.btnOrigView, editor.btnOrigView->rect().center());
                break;
            }
            if (event % 15 == 0) {
                EXPECT_EQ(PixelsOffAFullRedraw(editor), 0)
                    << "after event " << event << " at " << editor.View().Zoom() << " %, tool "
                    << editor.Tools().Tool();
                ++checks;
            }
        }
        EXPECT_GE(checks, 20);
        EXPECT_EQ(boxes, 0);
        SetMessageBoxFunction(nullptr);
    }
}

// A fast drag of a mouth tool reaches the mouse moves far apart: the mask is painted (or wiped) all the
// way between them, and no farther than the brush reaches.
TEST(ImageWarp, AFastMouthDragLeavesNoGapBetweenFarMoves)
{
    using namespace testsupport;
    struct TRow {
        int32_t Tool;
        Byte Before, After;
    };
    for (const TRow& row : {TRow{wtMouthSelect, 0, 255}, TRow{wtMouthErase, 255, 0}}) {
        SCOPED_TRACE(row.Tool);
        TShownWarp shown;
        TFrmImageWarp& editor = shown.Editor;
        editor.FMouthMask->FCoverage->FPixels.Fill(row.Before);
        Click(editor.Tools().Button(row.Tool), {8, 8});
        Retype(editor.edtBrushSize, "10");
        ASSERT_EQ(editor.FMouthMask->FBrushSize, 5);
        const TPoint path[] = {{30, 40}, {290, 40}, {60, 200}};
        Drag(editor.Image1, {ViewPoint(editor.View(), path[0]), ViewPoint(editor.View(), path[1]),
                             ViewPoint(editor.View(), path[2])});
        const TChannel& mask = *editor.FMouthMask->FCoverage;
        for (size_t leg = 0; leg + 1 < std::size(path); ++leg)
            for (int32_t i = 0; i <= 100; ++i) {
                const int32_t x = path[leg].X + (path[leg + 1].X - path[leg].X) * i / 100;
                const int32_t y = path[leg].Y + (path[leg + 1].Y - path[leg].Y) * i / 100;
                ASSERT_EQ(mask.GetPixel(x, y), row.After) << "leg " << leg << " at " << x << "," << y;
            }
        EXPECT_EQ(mask.GetPixel(160, 40 + 7), row.Before);
        EXPECT_EQ(mask.GetPixel(160, 40 - 7), row.Before);
    }
}

TEST(ImageWarp, ResetGivesBackTheCopyAndAnEmptyTouchedRectangleButKeepsTheMouth)
{
    TShownWarp shown;
    TFrmImageWarp& editor = shown.Editor;
    const std::vector<Byte> before = LayerBytes(*editor.FWorking);
    editor.FMouthMask->FCoverage->SetPixel(10, 10, 255);
    shown.Choose(wtGrow);
    shown.Click({160, 120});
    ASSERT_NE(LayerBytes(*editor.FWorking), before);
    editor.BtnResetClick();
    EXPECT_EQ(LayerBytes(*editor.FWorking), before);
    EXPECT_EQ(FieldMagnitude(*editor.FWarpField), 0);
    EXPECT_FALSE(editor.FHasTouchedRect);
    EXPECT_EQ(editor.FTouchedRect, (TRect{0, 0, 0, 0}));
    EXPECT_EQ(editor.FMouthMask->FCoverage->GetPixel(10, 10), 255);
}

TEST(ImageWarp, TheViewStartsAtAHundredPercentEqualToTheSourceAndResizesAboutItsCentre)
{
    // Smaller than the view: centred, grey 127 around it, pixel for pixel the copy.
    {
        TShownWarp shown;
        TFrmImageWarp& editor = shown.Editor;
        EXPECT_EQ(editor.View().Zoom(), 100);
        const QImage& picture = editor.Image1->Picture();
        for (const TPoint p : {TPoint{0, 0}, TPoint{319, 239}, TPoint{123, 45}}) {
            const QRgb shown_ = picture.pixel(shown.At(p));
            EXPECT_EQ(shown_, qRgb(editor.FWorking->FRed->GetPixel(p.X, p.Y),
                                   editor.FWorking->FGreen->GetPixel(p.X, p.Y),
                                   editor.FWorking->FBlue->GetPixel(p.X, p.Y)));
        }
        EXPECT_EQ(picture.pixel(shown.At({-1, -1})), qRgb(127, 127, 127));
        // Original shows the untouched copy while held.
        shown.Choose(wtGrow);
        shown.Click({160, 120});
        const QRgb edited = picture.pixel(shown.At({160, 121}));
        editor.btnOrigViewMouseDown();
        EXPECT_EQ(picture.pixel(shown.At({160, 121})), qRgb(editor.FOriginal->FRed->GetPixel(160, 121),
                                                            editor.FOriginal->FGreen->GetPixel(160, 121),
                                                            editor.FOriginal->FBlue->GetPixel(160, 121)));
        editor.btnOrigViewMouseUp();
        EXPECT_EQ(picture.pixel(shown.At({160, 121})), edited);
    }
    // Larger than the view: its top-left corner at the view's; a resize keeps the point in the middle.
    TShownWarp shown(1600, 1200);
    TFrmImageWarp& editor = shown.Editor;
    editor.View().Fit(); // what show does
    EXPECT_EQ(editor.View().Zoom(), 100);
    EXPECT_EQ(editor.View().Origin().X, 0);
    EXPECT_EQ(editor.View().Origin().Y, 0);
    int32_t x = -400, y = -300;
    editor.ScrollViewTo(x, y);
    const auto middle = [&] {
        const QImage& picture = editor.Image1->Picture();
        return editor.View().ImagePoint({picture.width() / 2, picture.height() / 2});
    };
    const TPoint before = middle();
    editor.resize(1100, 750);
    QApplication::processEvents();
    const TPoint after = middle();
    EXPECT_NEAR(after.X, before.X, 1);
    EXPECT_NEAR(after.Y, before.Y, 1);
}

TEST(ImageWarp, StoredBrushesOverrideTheDefaultsOneByOne)
{
    {
        QSettings store("Talvor", "Vistrel");
        store.remove("Warping");
        store.setValue("Warping/brushSize0", 50);
        store.setValue("Warping/brushOpacity8", 100);
        store.setValue("Warping/brushSize11", "wide"); // not a number: the default stays
        store.setValue("Warping/brushSize1", 5000);    // beyond the slider: the default stays
    }
    {
        TShownWarp shown;
        TFrmImageWarp& editor = shown.Editor;
        const auto slot = [&](int32_t Code) {
            std::array<int32_t, 3> values{};
            editor.Tools().BrushSlot(Code, values[0], values[1], values[2]);
            return values;
        };
        EXPECT_EQ(slot(0)[0], 50);
        EXPECT_EQ(slot(0)[1], 127);
        EXPECT_EQ(slot(8)[1], 100);
        EXPECT_EQ(slot(8)[0], 200);
        EXPECT_EQ(slot(11)[0], 25);
        EXPECT_EQ(slot(1)[0], 100);
        // At show the sliders keep their creation values; the push button brings its stored size.
        EXPECT_EQ(editor.trbBrushSize->value(), 100);
        EXPECT_EQ(editor.trbOpacity->value(), 127);
        shown.Choose(wtSlim);
        EXPECT_EQ(editor.trbBrushSize->value(), 200);
        EXPECT_EQ(editor.trbOpacity->value(), 100);
        shown.Choose(wtPush);
        EXPECT_EQ(editor.trbBrushSize->value(), 50);
        editor.trbBrushSize->setValue(70);
        // The close of a use writes them once and frees everything, as often as it runs.
        editor.FreeWorkObjects();
        editor.FreeWorkObjects();
        EXPECT_EQ(editor.FWarpField, nullptr);
        EXPECT_EQ(editor.FWorking, nullptr);
    }
    QSettings store("Talvor", "Vistrel");
    EXPECT_EQ(store.value("Warping/brushSize0").toInt(), 70);
    EXPECT_EQ(store.value("Warping/brushSize11").toInt(), 25);
    EXPECT_EQ(store.value("Warping/brushOpacity3").toInt(), 127);
    store.remove("Warping");
}

// Codes 3 and 4 have lost their tools but keep their slots for the versions that still use them, and
// the warp's brushes, always soft, leave no hardness in the group.
TEST(ImageWarp, KeepsTheSlotsOfCodesWithoutAToolAndNoHardness)
{
    {
        QSettings store("Talvor", "Vistrel");
        store.remove("Warping");
        store.setValue("Warping/brushSize4", 42);
        store.setValue("Warping/brushOpacity3", 300); // beyond the limit: the default stays
    }
    {
        TShownWarp shown;
        shown.Editor.FreeWorkObjects();
    }
    QSettings store("Talvor", "Vistrel");
    store.beginGroup("Warping");
    QStringList sizes;
    for (const QString& key : store.childKeys()) {
        EXPECT_FALSE(key.startsWith("brushHardness")) << key.toStdString();
        if (key.startsWith("brushSize"))
            sizes << key;
    }
    EXPECT_EQ(sizes.size(), 16);
    EXPECT_EQ(store.value("brushSize4").toInt(), 42);
    EXPECT_EQ(store.value("brushOpacity4").toInt(), 127);
    EXPECT_EQ(store.value("brushOpacity3").toInt(), 127);
    EXPECT_EQ(store.value("brushSize3").toInt(), 100);
    EXPECT_EQ(store.value("brushSize6").toInt(), 0);
    store.endGroup();
    store.remove("Warping");
}

TEST(ImageWarp, RendersWhole)
{
    const int32_t language = LanguageIndex;
    for (const int32_t lang : {0, 1}) {
        LanguageIndex = lang;
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
            TShownWarp shown(1200, 1400, size, RealPortrait);
            TFrmImageWarp& editor = shown.Editor;
            editor.ApplyLanguage();
            shown.Choose(wtMouthSelect);
            editor.trbBrushSize->setValue(30);
            shown.Click({400, 300});
            shown.Choose(wtSlim);
            // Before the arrow is set the status line says what is missing, wrapped whole in the panel.
            QApplication::processEvents();
            const QLabel* status = editor.lblStatus;
            EXPECT_FALSE(status->text().isEmpty());
            EXPECT_GE(status->height(), status->heightForWidth(status->width()));
            EXPECT_TRUE(editor.rect().contains(QRect(status->mapTo(&editor, QPoint(0, 0)), status->size())));
            if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty())
                editor.grab().save(QString("%1/warp_editor_no_arrow_%2_%3.png")
                                       .arg(folder)
                                       .arg(size.width())
                                       .arg(lang == 0 ? "th" : "en"));
            editor.keyDownProcess(Qt::Key_Alt);
            shown.Click({600, 400});
            editor.keyUpProcess(Qt::Key_Alt);
            shown.Click({540, 380});
            editor.Image1MouseMove(Qt::NoButton, shown.At({700, 500}));
            for (QWidget* control :
                 std::initializer_list<QWidget*>{editor.RzBitBtn1, editor.RzBitBtn2, editor.BtnReset,
                                                 editor.btnCloseMouth, editor.btnOrigView})
                EXPECT_TRUE(
                    editor.rect().contains(QRect(control->mapTo(&editor, QPoint(0, 0)), control->size())))
                    << control->objectName().toStdString();
            if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty())
                editor.grab().save(QString("%1/warp_editor_%2_%3.png")
                                       .arg(folder)
                                       .arg(size.width())
                                       .arg(lang == 0 ? "th" : "en"));
        }
    }
    LanguageIndex = language;
}

} // namespace

TEST(ImageWarp, EachToolButtonShowsItsOwnBrushRows)
{
    TShownWarp shown;
    const std::map<int32_t, std::string> expected = {
        {wtPush, "| size opacity -hardness"},
        {wtShrink, "| size opacity -hardness"},
        {wtGrow, "| size opacity -hardness"},
        {wtRestore, "| size opacity -hardness"},
        {wtHand, "| -hardness"},
        {wtSlim, "| size opacity -hardness"},
        {wtZoomIn, "| -hardness"},
        {wtMouthSelect, "| size -hardness"},
        {wtMouthErase, "| size -hardness"},
    };
    const auto panels = testsupport::PanelsOfToolButtons(shown.Editor, {});
    EXPECT_EQ(panels, expected) << testsupport::PanelTable(panels);
}
