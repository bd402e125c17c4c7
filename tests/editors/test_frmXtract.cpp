// The background-change editor driven headless: the trimap tools and their undo steps, the cut-out,
// the steps, a background's choice, placement and transform, the polygon cut, the adjustment dialogs,
// the result and the settings.
#include "editors/frmXtract.h"

#include "editors/frame/ViewSampling.h"
#include "editors/frame/frmHueSat.h"
#include "editors/frmExtractDialogs.h"
#include "engine/History.h"
#include "files/ImportBg.h"
#include "image/Finally.h"
#include "image/common.h"
#include "platform/widgets/WindowKit.h"
#include "platform/widgets/myshape.h"
#include "support/widgets/modal_answers.h"
#include "support/widgets/shown_window.h"
#include "support/widgets/tool_panel.h"
#include "support/widgets/ui_events.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{

// The portrait every test works on is 200 x 150, and all test coordinates are picture pixels
// inside it. The person's disc, centred at (100, 80) with radius 45, spans y 35 to 125, so it fits
// with background on every side.
constexpr int32_t W = 200, H = 150;

// Copies the channel row by row into one flat vector of FWidth * FHeight bytes, so two planes
// compare with a single ==. Only FWidth bytes of each Row(y) are taken.
std::vector<Byte> Plane(const TChannel& C)
{
    std::vector<Byte> bytes;
    for (int32_t y = 0; y < C.FHeight; ++y)
        bytes.insert(bytes.end(), C.Row(y), C.Row(y) + C.FWidth);
    return bytes;
}

// Red, green and blue planes end to end, with alpha left out. Comparing these vectors therefore
// shows colour changes and ignores alpha changes, which is how the tests tell that Extract touches
// only the alpha.
std::vector<Byte> Colours(const TKIVLayer& L)
{
    std::vector<Byte> bytes = Plane(*L.FRed);
    for (const TChannel* c : {L.FGreen.get(), L.FBlue.get()}) {
        const std::vector<Byte> more = Plane(*c);
        bytes.insert(bytes.end(), more.begin(), more.end());
    }
    return bytes;
}

// A portrait: a warm disc (the person) on a flat blue-grey background.
TKIVLayer Portrait()
{
    TKIVLayer layer(W, H);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            // A strict squared-distance test against 45 * 45 = 2025. (5, 5) gives 95² + 75² =
            // 14650, so it is background. (100, 80) is person. (100, 35) gives exactly 2025 and
            // falls outside, which is the rim pixel the band tests expect to be edge band.
            const bool person = (x - 100) * (x - 100) + (y - 80) * (y - 80) < 45 * 45;
            // The person is not flat: red falls with y (202 at y = 35, 190 at y = 80) and green
            // varies 160 to 162 with x % 3. The background is a flat (90, 110, 150), with blue
            // above red.
            layer.FRed->SetPixel(x, y, person ? Byte(210 - y / 4) : 90);
            layer.FGreen->SetPixel(x, y, person ? Byte(160 + x % 3) : 110);
            layer.FBlue->SetPixel(x, y, person ? 120 : 150);
        }
    return layer;
}

// A background picture file of Width x Height: a left-to-right ramp.
QString BackgroundFile(const QTemporaryDir& Dir, int32_t Width, int32_t Height)
{
    // Integer ramps: red is x * 255 / Width and blue is y * 255 / Height, with green fixed at 200.
    // For a 300-wide picture, x = 150 gives red 127.
    QImage picture(Width, Height, QImage::Format_RGB32);
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            picture.setPixel(x, y, qRgb(x * 255 / Width, 200, y * 255 / Height));
    // The size is in the file name, so backgrounds of different sizes sit side by side in the same
    // temporary folder. A second file of the same size overwrites the first.
    const QString path = Dir.filePath(QString("bg%1x%2.png").arg(Width).arg(Height));
    picture.save(path);
    return path;
}

// Each test gets a fresh editor over fresh layers, shown at 1000 x 700, with an emptied settings
// store and every message box answered from FAnswer.
class ExtractEditorTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The store is emptied before and after each test, so brush sizes or tolerances saved by
        // one test never seed another.
        QSettings("Talvor", "Vistrel").clear();
        // Each message box is replaced: its text is pushed onto FMessages and FAnswer is returned
        // at once, so nothing blocks. Tests count the texts and set FAnswer to No to keep the
        // editor open.
        SetMessageBoxFunction([this](QWidget*, TMessageKind, const QString& Text) {
            FMessages.push_back(Text);
            return FAnswer;
        });
        // Original and working layers start pixel for pixel equal, which later comparisons of
        // Colours(*FWorking) against Colours(*FOriginal) rely on.
        FOriginal = std::make_unique<TKIVLayer>(Portrait());
        FWorking = std::make_unique<TKIVLayer>(Portrait());
        FSelection = std::make_unique<TKIVSelect>(W, H, true);
        FEditor = std::make_unique<TFrmExtract>();
        // The editor is handed these layers. FEditor is declared after them, so it is destroyed
        // before them, and TearDown resets it explicitly before the members go anyway.
        FEditor->SetSources({*FOriginal, *FWorking, *FSelection});
        testsupport::ShowAtSize(*FEditor, QSize(1000, 700));
    }
    // Order matters here: hide, free the work objects, then destroy the editor, and only then
    // restore the default message function, so no box raised on the way out reaches a real dialog.
    void TearDown() override
    {
        FEditor->hide();
        FEditor->FreeWorkObjects();
        FEditor.reset();
        SetMessageBoxFunction({});
        QSettings("Talvor", "Vistrel").clear();
    }
    // Maps a picture pixel to the canvas widget through the view's current zoom and scroll. It
    // must be called after any ZoomTo, never cached across one.
    QPoint At(TPoint P) const { return FEditor->View().CanvasPoint(P); }
    // A failed ASSERT_EQ here returns from this helper only. The calling test continues, with only
    // the failure recorded.
    void Choose(int32_t Tool)
    {
        FEditor->Tools().Button(Tool)->click();
        ASSERT_EQ(FEditor->Tools().Tool(), Tool);
    }
    // A click and a stroke of the left button on the picture, as the window system delivers them.
    void Click(TPoint P) { testsupport::Click(FEditor->Image1, At(P)); }
    // Press at the first point, a move to each following point, and release at the last. The list
    // needs at least one point; a single point gives a press and release in the same place.
    void Stroke(std::initializer_list<TPoint> Points)
    {
        const auto it = Points.begin();
        testsupport::Press(FEditor->Image1, At(*it));
        for (auto next = it + 1; next != Points.end(); ++next)
            testsupport::Move(FEditor->Image1, At(*next));
        testsupport::Release(FEditor->Image1, At(*(Points.end() - 1)));
    }
    // Wand on the background, then Extract.
    void CutOut()
    {
        ASSERT_EQ(FEditor->Tools().Tool(), etMagicWand);
        Click({5, 5});
        ASSERT_TRUE(FEditor->FCutReady);
        FEditor->Button1->click();
        ASSERT_TRUE(FEditor->btnNextstep->isEnabled());
    }
    // Loads the generated file straight into the editor, without the background browser. Landing
    // on step 1 is asserted so later steps can rely on it.
    void ChooseBackground(int32_t Width = 300, int32_t Height = 200)
    {
        FEditor->LoadBackgroundFile(BackgroundFile(FDir, Width, Height));
        ASSERT_EQ(FEditor->FStep, 1);
    }
    // Entries in the history list. Extract and every change of step leave exactly one, which
    // several tests check.
    int32_t Lines() const { return FEditor->lstHistory->count(); }

    // Answers the editor's modal dialogs. By default they are cancelled, and Count() tells how
    // many were opened; On and OnShown install handlers for one dialog type.
    testsupport::TModalAnswers FModal;
    QTemporaryDir FDir;
    std::unique_ptr<TKIVLayer> FOriginal, FWorking;
    std::unique_ptr<TKIVSelect> FSelection;
    std::unique_ptr<TFrmExtract> FEditor;
    std::vector<QString> FMessages;
    // Yes by default, so confirmation boxes let the action go ahead unless a test says otherwise.
    TMessageAnswer FAnswer = TMessageAnswer::Yes;
};

TEST_F(ExtractEditorTest, ABackgroundOfHostileShapeIsRefusedAndTheOldOneStays)
{
    CutOut();
    ChooseBackground();
    // The pointer is kept so the test can check that the very same layer object survives a refused
    // load, not just one with equal contents.
    const TKIVLayer* kept = FEditor->FBackground.get();
    const TRect bounds = kept->Bounds();
    const int32_t lines = Lines();
    // A strip and a panorama would grow to cover the portrait along their short side.
    for (const auto& [w, h] : {std::pair{1, 6500}, std::pair{4000, 50}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        // A refused file must throw EVistrelError and leave everything as it was: the layer
        // object, its bounds, the compositing sources' background pointer and the history length.
        EXPECT_THROW(FEditor->LoadBackgroundFile(BackgroundFile(FDir, w, h)), EVistrelError);
        EXPECT_EQ(FEditor->FBackground.get(), kept);
        EXPECT_EQ(FEditor->FBackground->Bounds(), bounds);
        EXPECT_EQ(FEditor->FSources.Background, kept);
        EXPECT_EQ(Lines(), lines);
    }
}

TEST_F(ExtractEditorTest, ABackgroundMovedWhollyOffThePortraitIsAStepWithoutPixels)
{
    CutOut();
    ChooseBackground(300, 200);
    const TRect place = FEditor->FBackground->Bounds();
    // Beyond each edge, by a little or by far.
    for (const TPoint by :
         {TPoint{place.Right - place.Left + W, 0}, TPoint{-(place.Right + 600), 0},
          TPoint{0, H + place.Bottom - place.Top + 40}, TPoint{0, -(place.Bottom + 3000)}}) {
        // The four shifts land the frame past each edge. The first puts the new Left at
        // place.Right + W. The second puts the new Right at exactly -600. The third puts the new
        // Top at place.Bottom + H + 40. The fourth puts the new Bottom at -3000.
        SCOPED_TRACE(std::to_string(by.X) + "," + std::to_string(by.Y));
        // The history is read fresh on each pass, and its position is compared before and after to
        // prove exactly one step was added.
        const THistory* history = FEditor->Undo().Steps();
        const int32_t position = history->FPosition;
        // The tool is chosen again on every pass because EndTransform closes the transform, and
        // each pass needs a fresh frame from the current bounds.
        FEditor->Tools().Button(etFreeTransform)->click();
        TFrame frame = FEditor->TransformFrame();
        for (TPoint& p : frame.P)
            p = {p.X + by.X, p.Y + by.Y};
        FEditor->SetTransformFrame(frame);
        FEditor->EndTransform(true, false);
        EXPECT_EQ(FEditor->FBackground->FLeft, place.Left + by.X);
        ASSERT_EQ(history->FPosition, position + 1);
        // A move off the picture still records a step, and its first before-buffer is a position
        // only, not pixels.
        EXPECT_EQ(history->FItems[size_t(history->FPosition - 1)]->FBefore[0].BufferKind, hbkPosition);
        // Undo puts the bounds back to place, so every pass starts from the same spot and the
        // shifts above stay correct.
        FEditor->btnUndoClick();
        EXPECT_EQ(FEditor->FBackground->Bounds(), place);
    }
}

TEST_F(ExtractEditorTest, OpensOnTheWandInTheCutOutStep)
{
    // The title is checked against Caption's choice from the two-language pair for the current
    // language.
    EXPECT_EQ(FEditor->windowTitle(), QString(Caption({"เปลี่ยนฉากหลัง", "Change Background"})));
    EXPECT_EQ(FEditor->FStep, 0);
    EXPECT_EQ(FEditor->Tools().Tool(), etMagicWand);
    EXPECT_TRUE(FEditor->FMagicWandMode);
    // Neither RzBitBtn1 nor Button1 (Extract) can be pressed before any mark exists. RzBitBtn1
    // becomes enabled only once a background is chosen.
    EXPECT_FALSE(FEditor->RzBitBtn1->isEnabled());
    EXPECT_FALSE(FEditor->Button1->isEnabled());
    EXPECT_TRUE(FEditor->GrpMagicwand->isVisible());
    EXPECT_FALSE(FEditor->Tools().Button(etDeleteAlpha)->isEnabled());
    EXPECT_EQ(FEditor->lstHistory->count(), 1);
    // Enter does nothing while OK is disabled.
    FEditor->keyDownProcess(Qt::Key_Return);
    EXPECT_TRUE(FEditor->isVisible());
}

TEST_F(ExtractEditorTest, WandAndItsBandsAreUndoableAndExtractChangesOnlyTheAlpha)
{
    Click({5, 5});
    EXPECT_TRUE(FEditor->FTrimap->MaskAt(5, 5));
    EXPECT_FALSE(FEditor->FTrimap->MaskAt(100, 80));
    // The wand's mask shows red over the portrait.
    const QColor marked = FEditor->Image1->Picture().pixelColor(At({5, 5}));
    EXPECT_GT(marked.red(), marked.blue());
    const int32_t afterWand = Lines();
    // Leaving the wand turns the mask into bands, as one more step.
    FEditor->Button4->click();
    EXPECT_EQ(FEditor->Tools().Tool(), etHand);
    EXPECT_FALSE(FEditor->FMagicWandMode);
    EXPECT_EQ(Lines(), afterWand + 1);
    EXPECT_EQ(FEditor->FTrimap->FCoverage->GetPixel(100, 80), tmPerson);
    EXPECT_EQ(FEditor->FTrimap->FCoverage->GetPixel(5, 5), tmBackground);
    // (100, 35) lies exactly on the disc's rim (distance 45), where the band between person and
    // background is drawn.
    EXPECT_EQ(FEditor->FTrimap->FCoverage->GetPixel(100, 80 - 45), tmEdgeBand);
    // Undone, the wand's own marks come back: the background it grew over, person still unmarked.
    FEditor->btnUndoClick();
    EXPECT_EQ(FEditor->FTrimap->FCoverage->GetPixel(5, 5), tmPerson);
    EXPECT_EQ(FEditor->FTrimap->FCoverage->GetPixel(100, 80), 0);
    EXPECT_TRUE(FEditor->FTrimap->MaskAt(5, 5));
    FEditor->btnRedoClick();
    EXPECT_EQ(FEditor->FTrimap->FCoverage->GetPixel(100, 80), tmPerson);

    // The colours are captured before Extract to prove it writes alpha only. The alpha then splits
    // the disc (above 240) from the corner (below 10), and the history is cleared to one line.
    const std::vector<Byte> colours = Colours(*FWorking);
    FEditor->Button1->click();
    EXPECT_EQ(Colours(*FWorking), colours);
    EXPECT_EQ(Colours(*FWorking), Colours(*FOriginal));
    EXPECT_GT(FWorking->FAlpha->GetPixel(100, 80), 240);
    EXPECT_LT(FWorking->FAlpha->GetPixel(5, 5), 10);
    EXPECT_EQ(Lines(), 1);
    EXPECT_TRUE(FEditor->btnNextstep->isEnabled());
}

TEST_F(ExtractEditorTest, TrimapToolsRecordWhatTheyChanged)
{
    Choose(etMaskSelect);
    // A size of 10 keeps the stroke well inside the disc, so only person pixels are marked.
    FEditor->trbBrushSize->setValue(10);
    const int32_t lines = Lines();
    // The person brush alone does not enable Extract.
    Stroke({{100, 80}, {110, 80}});
    EXPECT_EQ(FEditor->FTrimap->FCoverage->GetPixel(100, 80), tmPerson);
    EXPECT_FALSE(FEditor->FCutReady);
    EXPECT_EQ(Lines(), lines + 1);

    // One fill per press, whatever the moves; the step holds the filled bounds only.
    Choose(etLine);
    // Five clicks draw a closed square whose border runs along x and y = 20 and 60. The repeated
    // first point closes the chain.
    for (TPoint p : {TPoint{20, 20}, TPoint{60, 20}, TPoint{60, 60}, TPoint{20, 60}, TPoint{20, 20}})
        Click(p);
    EXPECT_EQ(FEditor->FTrimap->FCoverage->GetPixel(40, 20), tmBorderLine);
    Choose(etFillMask);
    // Press, a long move and release are sent straight to the handlers. Whatever the move does,
    // only one fill may happen for the press.
    FEditor->Image1MouseDown(Qt::LeftButton, At({40, 40}));
    FEditor->Image1MouseMove(Qt::LeftButton, At({150, 140}));
    FEditor->Image1MouseUp(Qt::LeftButton, At({150, 140}));
    // Reads the caption of the last step still in force: the item just before FPosition, not the
    // last stored item.
    const auto lastCaption = [&] {
        const THistory& h = *FEditor->Undo().Steps();
        return h.FItems[size_t(h.FPosition - 1)]->FCaption;
    };
    EXPECT_EQ(lastCaption(), Caption({"เติมส่วนที่เลือก", "Fill Selection Tool"}));
    EXPECT_TRUE(FEditor->FCutReady);
    EXPECT_EQ(FEditor->FTrimap->FCoverage->GetPixel(40, 40), tmPerson);
    // After the fill, (40, 40) inside the square is person and (150, 140) outside it is
    // background.
    EXPECT_EQ(FEditor->FTrimap->FCoverage->GetPixel(150, 140), tmBackground);
    const THistory& history = *FEditor->Undo().Steps();
    const TEvent& fill = *history.FItems[size_t(history.FPosition - 1)];
    // The step's rectangle starts at 21, one past the border at 20, so it covers the square's
    // inside and not the long move to (150, 140).
    EXPECT_EQ(fill.FRect, (TRect{21, 21, 60, 60}));
    // A fill on a marked pixel changes nothing and records nothing.
    const int32_t position = FEditor->Undo().Steps()->FPosition;
    FEditor->btnUndoClick();
    FEditor->btnRedoClick();
    Click({40, 40});
    EXPECT_EQ(FEditor->Undo().Steps()->FCount, position);

    // Undo of the fill takes Extract away again only when no person pixel is left.
    FEditor->btnUndoClick();
    EXPECT_EQ(FEditor->FTrimap->FCoverage->GetPixel(40, 40), tmBackground);
    // Extract stays enabled after undoing the fill, because the person brush's stroke near (100,
    // 80) is still marked.
    EXPECT_TRUE(FEditor->FCutReady); // the person brush's pixels are still there

    // Deselect clears everything, as a step.
    FEditor->btnDeselect->click();
    EXPECT_FALSE(FEditor->FCutReady);
    EXPECT_EQ(FEditor->FTrimap->FCoverage->GetPixel(100, 80), 0);
    FEditor->btnUndoClick();
    EXPECT_EQ(FEditor->FTrimap->FCoverage->GetPixel(100, 80), tmPerson);
    EXPECT_TRUE(FEditor->FCutReady);
}

TEST_F(ExtractEditorTest, LineClicksSnapAndStayInside)
{
    Choose(etLine);
    // Snapping reach depends on zoom, so the test sets 100 % before clicking.
    FEditor->ZoomTo(100, 0, 0);
    // x = 3 is within the reach of 5 from the left edge, so the first point is pulled to x = 0.
    Click({3, 50});
    ASSERT_TRUE(FEditor->FLinePoint.has_value());
    EXPECT_EQ(*FEditor->FLinePoint, (TPoint{0, 50}));
    Click({50, 50});
    EXPECT_EQ(FEditor->FTrimap->FCoverage->GetPixel(0, 50), tmBorderLine);
    EXPECT_EQ(FEditor->FTrimap->FCoverage->GetPixel(50, 50), tmBorderLine);
    // A click near the drawn line at 100 % (reach 5) starts on it.
    FEditor->FLinePoint.reset();
    // (30, 53) is 3 pixels from the drawn line at y = 50, inside the reach, so the chain starts at
    // (30, 50).
    Click({30, 53});
    EXPECT_EQ(*FEditor->FLinePoint, (TPoint{30, 50}));
    // At 400 % nothing snaps.
    FEditor->ZoomTo(400, 0, 0);
    FEditor->FLinePoint.reset();
    // LineClick takes picture coordinates directly, bypassing the mouse, so the result shows the
    // snapping rule alone at 400 %.
    FEditor->LineClick({30, 53}, false);
    EXPECT_EQ(*FEditor->FLinePoint, (TPoint{30, 53}));
    // A point beyond the picture is brought inside.
    FEditor->LineClick({W + 40, -9}, false);
    EXPECT_EQ(*FEditor->FLinePoint, (TPoint{W - 1, 0}));
    // The rubber line runs from the last point to the mouse, until the chain ends.
    QMouseEvent move(QEvent::MouseMove, QPointF(At({20, 20})), QPointF(), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    FEditor->Image1->OnMouseMove(&move);
    EXPECT_TRUE(FEditor->ZvShape1->isVisible());
    ASSERT_EQ(FEditor->ZvShape1->FPoints.size(), 2u);
    EXPECT_EQ(FEditor->ZvShape1->FPoints[1], (TPoint{At({20, 20}).x(), At({20, 20}).y()}));
    // With the second argument true the chain ends and the rubber line is hidden.
    FEditor->LineClick({20, 20}, true);
    EXPECT_FALSE(FEditor->ZvShape1->isVisible());
}

TEST_F(ExtractEditorTest, BackToTheFirstStepKeepsTheTrimapAndDropsTheCutOut)
{
    CutOut();
    ChooseBackground();
    // Once a background is loaded, the transform works on it.
    EXPECT_EQ(FEditor->FTransformTarget, FEditor->FBackground.get());
    EXPECT_TRUE(FEditor->RzBitBtn1->isEnabled());
    EXPECT_TRUE(FEditor->GrpBackground->isVisible());
    // The trimap is copied before Back, to prove Back keeps every mark while dropping the
    // cut-out's alpha and the background.
    const std::vector<Byte> trimap = Plane(*FEditor->FTrimap->FCoverage);
    FEditor->btnBackStep->click();
    EXPECT_EQ(FEditor->FStep, 0);
    EXPECT_EQ(FEditor->FBackground, nullptr);
    EXPECT_EQ(FEditor->FTransformTarget, nullptr);
    EXPECT_EQ(Colours(*FWorking), Colours(*FOriginal));
    // Alpha 255 at the background corner shows the cut-out was undone, not just hidden.
    EXPECT_EQ(FWorking->FAlpha->GetPixel(5, 5), 255);
    EXPECT_EQ(Plane(*FEditor->FTrimap->FCoverage), trimap);
    EXPECT_TRUE(FEditor->Button1->isEnabled());
    EXPECT_FALSE(FEditor->RzBitBtn1->isEnabled());
    // Extract works again at once.
    FEditor->Button1->click();
    EXPECT_LT(FWorking->FAlpha->GetPixel(5, 5), 10);
}

TEST_F(ExtractEditorTest, BackgroundIsFittedAndTheResultIsWhatTheViewShows)
{
    CutOut();
    ChooseBackground(300, 200);
    const TKIVLayer& bg = *FEditor->FBackground;
    // The same fitting function gives the expected size and place, so the test checks the editor
    // uses it without repeating its arithmetic.
    const TBackgroundFit fit = FitBackgroundRect(W, H, 300, 200);
    EXPECT_EQ(bg.FWidth, fit.Width);
    EXPECT_EQ(bg.FHeight, fit.Height);
    EXPECT_EQ(bg.FLeft, fit.Left);
    EXPECT_EQ(bg.FTop, fit.Top);

    // Moved off the left edge: the uncovered strip is black in the result.
    FEditor->Tools().Button(etFreeTransform)->click();
    ASSERT_TRUE(FEditor->FTransforming);
    TFrame frame = FEditor->TransformFrame();
    for (TPoint& p : frame.P)
        p.X += 40;
    // The centre moves with the corners. Otherwise the frame would no longer be a pure move.
    frame.Centre.X += 40;
    FEditor->SetTransformFrame(frame);
    FEditor->EndTransform(true, false);
    const TCompositeSources sources = FEditor->FSources;
    // With no checker table, an uncovered pixel composes to black, which is what the result gets
    // in the strip left of the moved background.
    const TBGR corner = CompositePixel(sources, nullptr, 2, 2);
    EXPECT_EQ(corner, (TBGR{0, 0, 0}));
    // The view shows the checkerboard there, never a white that could be the picture's own.
    std::set<int> greys;
    // Along row 2, left of the background's left edge, the view shows only the checker's two
    // tones, red 180 and 255.
    for (int32_t x = 0; x < FEditor->FBackground->FLeft; ++x)
        greys.insert(qRed(FEditor->Image1->Picture().pixel(At({x, 2}))));
    EXPECT_EQ(greys, (std::set<int>{180, 255}));
    // The expected pixels are composed before ApplyResult, because applying overwrites the working
    // layer the composite reads.
    std::vector<TBGR> expected;
    for (TPoint p : {TPoint{2, 2}, TPoint{100, 80}, TPoint{150, 10}})
        expected.push_back(CompositePixel(sources, nullptr, p.X, p.Y));
    ASSERT_TRUE(FEditor->ApplyResult());
    size_t i = 0;
    for (TPoint p : {TPoint{2, 2}, TPoint{100, 80}, TPoint{150, 10}}) {
        // TBGR is built blue, green, red, so the channels are read in that order to compare with
        // the composite.
        const TBGR got{FWorking->FBlue->GetPixel(p.X, p.Y), FWorking->FGreen->GetPixel(p.X, p.Y),
                       FWorking->FRed->GetPixel(p.X, p.Y)};
        EXPECT_EQ(got, expected[i++]) << p.X << "," << p.Y;
    }
    // The result keeps the portrait's own size and place; the background's larger bounds do not
    // spread to the working layer.
    EXPECT_EQ(FWorking->FWidth, W);
    EXPECT_EQ(FWorking->FLeft, 0);
}

TEST_F(ExtractEditorTest, TransformsMoveTurnAndAreRefusedWhenTooLarge)
{
    CutOut();
    ChooseBackground(300, 200);
    TKIVLayer& bg = *FEditor->FBackground;
    const std::vector<Byte> before = Colours(bg);
    const TRect place = bg.Bounds();

    // Dropped by Esc, Cancel or Back: the background exactly as before, no step.
    const int32_t lines = Lines();
    // Three ways to drop the transform: Esc, Button3 (Cancel) and Back. Each must leave
    // FTransforming false.
    for (int32_t road = 0; road < 3; ++road) {
        SCOPED_TRACE(road);
        // Re-enters step 1 whenever an earlier way left the editor at step 0, enabling Next so the
        // background can be loaded again.
        if (FEditor->FStep == 0) {
            FEditor->btnNextstep->setEnabled(true);
            ChooseBackground(300, 200);
        }
        FEditor->Tools().Button(etFreeTransform)->click();
        TFrame frame = FEditor->TransformFrame();
        // Only the right-hand corners move, 30 to the right, so applying would stretch the width.
        // Dropping it must leave pixels and bounds untouched.
        frame.P[2].X += 30;
        frame.P[3].X += 30;
        FEditor->SetTransformFrame(frame);
        if (road == 0)
            FEditor->keyDownProcess(Qt::Key_Escape);
        else if (road == 1)
            FEditor->Button3->click();
        else
            FEditor->btnBackStep->click();
        EXPECT_FALSE(FEditor->FTransforming);
        // Only Esc and Cancel are checked against the old background, since Back frees it.
        if (road < 2) {
            EXPECT_EQ(Colours(*FEditor->FBackground), before);
            EXPECT_EQ(FEditor->FBackground->Bounds(), place);
            EXPECT_EQ(Lines(), lines);
        }
    }
    ChooseBackground(300, 200);

    // A move records a step without pixels.
    FEditor->Tools().Button(etFreeTransform)->click();
    TFrame frame = FEditor->TransformFrame();
    for (TPoint& p : frame.P)
        p = {p.X - 7, p.Y + 4};
    FEditor->SetTransformFrame(frame);
    // Focus is moved off the canvas on purpose: Return must still apply the pending transform.
    FEditor->Pntoolbar->setFocus();
    FEditor->keyDownProcess(Qt::Key_Return);
    EXPECT_FALSE(FEditor->FTransforming);
    const THistory* history = FEditor->Undo().Steps();
    ASSERT_GT(history->FPosition, 0);
    const TEvent& move = *history->FItems[size_t(history->FPosition - 1)];
    EXPECT_EQ(move.FBefore[0].BufferKind, hbkPosition);
    // The move of (-7, +4) lands the left edge 7 to the left. Undo then restores both bounds and
    // pixels.
    EXPECT_EQ(FEditor->FBackground->FLeft, place.Left - 7);
    FEditor->btnUndoClick();
    EXPECT_EQ(FEditor->FBackground->Bounds(), place);
    EXPECT_EQ(Colours(*FEditor->FBackground), before);

    // Turned by 45 degrees, and then scaled from the turned frame: no failure.
    FEditor->Tools().Button(etFreeTransform)->click();
    frame = FEditor->TransformFrame();
    // atan(1) is π/4, so turn rotates each corner 45 degrees about the centre, rounding each
    // result to whole pixels.
    const double a = std::atan(1.0);
    const auto turn = [&](TPoint P, TPoint C) {
        const double dx = P.X - C.X, dy = P.Y - C.Y;
        return TPoint{Round(C.X + dx * std::cos(a) - dy * std::sin(a)),
                      Round(C.Y + dx * std::sin(a) + dy * std::cos(a))};
    };
    for (TPoint& p : frame.P)
        p = turn(p, frame.Centre);
    FEditor->SetTransformFrame(frame);
    FEditor->EndTransform(true, false);
    // The turned picture fills a diamond inside its new bounding box, so the box's top-left corner
    // is transparent.
    EXPECT_EQ(FEditor->FBackground->FAlpha->GetPixel(FEditor->FBackground->FLeft, FEditor->FBackground->FTop),
              0);
    FEditor->Tools().Button(etFreeTransform)->click();
    TFrame turned = FEditor->TransformFrame();
    // Reopening the tool gives the turned frame back, corner for corner, not an upright box around
    // it.
    EXPECT_EQ(turned.P[0], frame.P[0]);
    // Over the frame the cursor tells what a drag would do.
    const auto hover = [&](TPoint P) {
        QMouseEvent move(QEvent::MouseMove, QPointF(At(P)), QPointF(), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        FEditor->Image1->OnMouseMove(&move);
        return FEditor->Image1->cursor().shape();
    };
    // Over the middle the cursor offers a move. Over a corner handle it offers something other
    // than a move.
    EXPECT_EQ(hover(turned.Centre), Qt::SizeAllCursor);
    EXPECT_NE(hover(turned.P[3]), Qt::SizeAllCursor);
    // A drag of a corner handle scales about the opposite corner.
    const TPoint corner = turned.P[3];
    FEditor->Image1MouseDown(Qt::LeftButton, At(corner));
    FEditor->Image1MouseMove(Qt::LeftButton, At({corner.X + 20, corner.Y + 20}));
    FEditor->Image1MouseUp(Qt::LeftButton, At({corner.X + 20, corner.Y + 20}));
    EXPECT_GT(FrameWidth(FEditor->TransformFrame()), FrameWidth(turned) + 5);
    EXPECT_EQ(FEditor->TransformFrame().P[0], turned.P[0]);
    FEditor->Button2->click();
    EXPECT_FALSE(FEditor->FTransforming);

    // Ten times larger is refused with a message; the background stays.
    FEditor->Tools().Button(etFreeTransform)->click();
    frame = FEditor->TransformFrame();
    const std::vector<Byte> kept = Colours(*FEditor->FBackground);
    const TRect keptPlace = FEditor->FBackground->Bounds();
    for (TPoint& p : frame.P)
        p = {frame.Centre.X + (p.X - frame.Centre.X) * 10, frame.Centre.Y + (p.Y - frame.Centre.Y) * 10};
    FEditor->SetTransformFrame(frame);
    FMessages.clear();
    FEditor->Button2->click();
    EXPECT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(Colours(*FEditor->FBackground), kept);
    EXPECT_EQ(FEditor->FBackground->Bounds(), keptPlace);
    EXPECT_FALSE(FEditor->Undo().IsPending());
}

} // namespace

namespace
{

// Every visible control of the option panel lies inside the window at the common screen sizes, in
// both languages; with VISTREL_SHOTS set the windows are saved there as pictures to look at.
TEST_F(ExtractEditorTest, FitsTheCommonScreensInBothLanguages)
{
    const QString shots = qEnvironmentVariable("VISTREL_SHOTS");
    // The language is switched in the loop and put back at the end, so later tests see the
    // language they started with.
    const int32_t language = LanguageIndex;
    for (int32_t lang : {0, 1}) {
        LanguageIndex = lang;
        FEditor->ApplyLanguage();
        for (QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
            for (int32_t step : {0, 1}) {
                SCOPED_TRACE(QString("%1 %2x%3 step %4")
                                 .arg(lang)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(step)
                                 .toStdString());
                // Steps alternate at each size, so the editor goes back and forth. Going to step 1
                // needs the cut-out, a 400 x 300 background and the transform tool, so its group
                // shows.
                if (step == 1 && FEditor->FStep == 0) {
                    CutOut();
                    ChooseBackground(400, 300);
                    FEditor->Tools().Button(etFreeTransform)->click();
                } else if (step == 0 && FEditor->FStep == 1) {
                    FEditor->btnBackStep->click();
                    // After Back the wand is chosen again. This shows its group and satisfies
                    // CutOut's check that the wand is the current tool the next time step 1 is
                    // reached.
                    Choose(etMagicWand);
                }
                FEditor->resize(size);
                // Events are processed so the layout takes the new size before any position is
                // measured.
                QApplication::processEvents();
                const QRect window = FEditor->rect();
                // Only controls visible within the editor count. Each is mapped into the editor's
                // coordinates and must lie wholly inside its rectangle.
                for (QWidget* w : FEditor->pnBrushOptions->findChildren<QWidget*>()) {
                    if (!w->isVisibleTo(FEditor.get()))
                        continue;
                    const QRect r(w->mapTo(FEditor.get(), QPoint(0, 0)), w->size());
                    EXPECT_TRUE(window.contains(r)) << w->objectName().toStdString();
                }
                // Pictures are saved only when the environment variable read above names a folder.
                if (!shots.isEmpty())
                    FEditor->grab().save(QString("%1/extract_%2_%3x%4_step%5.png")
                                             .arg(shots)
                                             .arg(lang)
                                             .arg(size.width())
                                             .arg(size.height())
                                             .arg(step));
            }
        }
    }
    LanguageIndex = language;
}

} // namespace

namespace
{

QPushButton* OkOf(QDialog& Dialog)
{
    // Finds the button by its object name "btnOK". It returns null when the dialog has none, which
    // the hue step below allows for.
    return Dialog.findChild<QPushButton*>("btnOK");
}

TEST_F(ExtractEditorTest, AdjustmentsApplyOnOkAsOneStepAndCancelChangesNothing)
{
    CutOut();
    ChooseBackground();
    const std::vector<Byte> background = Colours(*FEditor->FBackground);
    const std::vector<Byte> person = Colours(*FWorking);
    const int32_t lines = Lines();
    // With no handler installed, each of the three dialogs is cancelled. Nothing may change, and
    // no message may appear.
    for (QPushButton* button : {FEditor->btnLevel, FEditor->BtnHueSat, FEditor->btnBlur})
        button->click();
    EXPECT_EQ(FModal.Count(), 3) << "each dialog opened and was cancelled";
    EXPECT_EQ(Colours(*FEditor->FBackground), background);
    EXPECT_EQ(Colours(*FWorking), person);
    EXPECT_EQ(Lines(), lines);
    EXPECT_TRUE(FMessages.empty());

    // Background levels only: one background step; the person stays.
    bool previewed = false;
    FModal.OnShown<Tfrmbglevels>([&](Tfrmbglevels& levels) {
        levels.trbInputLow->setValue(10);
        // setValue alone does not preview: the release signal is emitted by hand, and events are
        // processed so the preview runs before OK.
        emit levels.trbInputLow->sliderReleased();
        levels.trbInputHigh->setValue(245);
        emit levels.trbInputHigh->sliderReleased();
        QApplication::processEvents();
        previewed = true;
        OkOf(levels)->click();
    });
    FEditor->btnLevel->click();
    EXPECT_TRUE(previewed);
    EXPECT_EQ(Lines(), lines + 1);
    EXPECT_NE(Colours(*FEditor->FBackground), background);
    // Levels applied to the background leave the person's stored levels at their default.
    EXPECT_EQ(FEditor->FPersonLevels, TPersonLevels{});

    // The person's gamma only: one working-layer step that takes the levels with it.
    FModal.OnShown<Tfrmbglevels>([](Tfrmbglevels& levels) {
        levels.rbtnportrait->click();
        // A gamma of 2 is typed and confirmed with editingFinished. The editor then keeps a gamma
        // near 0.50084, not the typed 2.
        levels.edtGamma->setText("2");
        emit levels.edtGamma->editingFinished();
        OkOf(levels)->click();
    });
    FEditor->btnLevel->click();
    EXPECT_EQ(Lines(), lines + 2);
    EXPECT_NEAR(FEditor->FPersonLevels.Gamma, 0.50084, 1e-5);
    // Opened again, the dialog shows the person's levels last applied.
    double shownGamma = 0;
    // This handler only reads the value the dialog opened with, which is the person's gamma last
    // applied.
    FModal.OnShown<Tfrmbglevels>([&](Tfrmbglevels& levels) { shownGamma = levels.FPersonGamma; });
    FEditor->btnLevel->click();
    EXPECT_NEAR(shownGamma, 0.50084, 1e-5);
    // Undo and redo carry the person's levels with the working-layer step.
    FEditor->btnUndoClick();
    EXPECT_EQ(FEditor->FPersonLevels, TPersonLevels{});
    FEditor->btnRedoClick();
    EXPECT_NEAR(FEditor->FPersonLevels.Gamma, 0.50084, 1e-5);

    // Hue and blur of the background, a step each.
    const std::vector<Byte> levelled = Colours(*FEditor->FBackground);
    FModal.OnShown<TfrmHueSat>([](TfrmHueSat& hueSat) {
        hueSat.Hue().Slider->setValue(80);
        // Accepted through btnOK when the dialog has one, otherwise directly.
        OkOf(hueSat) ? OkOf(hueSat)->click() : hueSat.accept();
    });
    FEditor->BtnHueSat->click();
    EXPECT_NE(Colours(*FEditor->FBackground), levelled);
    FModal.OnShown<TFrmGaussianBlur>([](TFrmGaussianBlur& blur) {
        blur.trbradius->setValue(100);
        emit blur.trbradius->sliderReleased();
        OkOf(blur)->click();
    });
    const std::vector<Byte> hued = Colours(*FEditor->FBackground);
    FEditor->btnBlur->click();
    EXPECT_NE(Colours(*FEditor->FBackground), hued);
    EXPECT_TRUE(FMessages.empty());
}

TEST_F(ExtractEditorTest, PersonToolsAndThePolygonCutUndoExactly)
{
    CutOut();
    ChooseBackground();
    const std::vector<Byte> alpha = Plane(*FWorking->FAlpha);
    // On the eraser the sliders show its own slot: opacity 255 and hardness 200.
    Choose(etDeleteAlpha);
    // The eraser works with its own opacity and hardness, whatever the tool before it had.
    EXPECT_EQ(FEditor->trbOpacity->value(), 255);
    EXPECT_EQ(FEditor->trbHardness->value(), 200);
    FEditor->trbBrushSize->setValue(30);
    int32_t size = 0, opacity = 0, hardness = 0;
    // BrushSlot fills the three out-parameters from the tool's slot. After setting the size to 30,
    // the slot holds 30 and keeps its opacity and hardness.
    FEditor->Tools().BrushSlot(etDeleteAlpha, size, opacity, hardness);
    EXPECT_EQ(size, 30);
    EXPECT_EQ(opacity, 255);
    EXPECT_EQ(hardness, 200);
    Stroke({{100, 80}, {110, 85}, {120, 90}});
    EXPECT_LT(FWorking->FAlpha->GetPixel(110, 85), 10);
    FEditor->btnUndoClick();
    EXPECT_EQ(Plane(*FWorking->FAlpha), alpha);

    // At 25 % a click less than 20 picture pixels from the first point closes the polygon.
    Choose(etCut);
    // At 25 %, (62, 62) lies √(12² + 12²) ≈ 17 picture pixels from the first point (50, 50), under
    // the 20 that closes the polygon.
    FEditor->ZoomTo(25, 0, 0);
    for (TPoint p : {TPoint{50, 50}, TPoint{150, 50}, TPoint{150, 120}})
        Click(p);
    EXPECT_EQ(FEditor->FPolygon.size(), 3u);
    Click({62, 62});
    EXPECT_FALSE(FEditor->FPolygonMode);
    EXPECT_TRUE(FEditor->FPolygon.empty());
    // (120, 70) lies inside the triangle: at x = 120 its slanted side is at y = 99. Alpha there is
    // cut below 10, and the step records an alpha buffer.
    EXPECT_LT(FWorking->FAlpha->GetPixel(120, 70), 10);
    const THistory& history = *FEditor->Undo().Steps();
    EXPECT_EQ(history.FItems[size_t(history.FPosition - 1)]->FBefore[0].BufferKind, hbkAlpha);
    FEditor->btnUndoClick();
    EXPECT_EQ(Plane(*FWorking->FAlpha), alpha);
    // Backspace takes points back; Esc drops the polygon.
    Click({50, 50});
    Click({150, 50});
    // Backspace takes back the last point, leaving one of two. Esc then drops the polygon without
    // touching alpha.
    FEditor->keyDownProcess(Qt::Key_Backspace);
    EXPECT_EQ(FEditor->FPolygon.size(), 1u);
    FEditor->keyDownProcess(Qt::Key_Escape);
    EXPECT_FALSE(FEditor->FPolygonMode);
    EXPECT_EQ(Plane(*FWorking->FAlpha), alpha);
}

TEST_F(ExtractEditorTest, SettingsAreReadWithinTheSlidersRanges)
{
    {
        QSettings store("Talvor", "Vistrel");
        store.beginGroup("Extract");
        // A size far out of range, an in-range size, text where a number belongs, an in-range
        // tolerance and an out-of-range one.
        store.setValue("brushSize4", 2000000000);
        store.setValue("brushSize9", 300);
        store.setValue("brushOpacity9", "many");
        store.setValue("Fuzzyness", 77);
        store.setValue("Magicwand Fuzzy", 500);
    }
    FEditor->LoadSettings();
    int32_t size = 0, opacity = 0, hardness = 0;
    FEditor->Tools().BrushSlot(etSelect, size, opacity, hardness);
    // The out-of-range size comes back as 75 and the wand's 500 as 30, each a value the slider can
    // hold. The non-numeric opacity gives 255.
    EXPECT_EQ(size, 75);
    FEditor->Tools().BrushSlot(etDeleteAlpha, size, opacity, hardness);
    EXPECT_EQ(size, 300);
    EXPECT_EQ(opacity, 255);
    EXPECT_EQ(FEditor->trbFuzzyness->value(), 77);
    EXPECT_EQ(FEditor->trbMagicwandFuzzy->value(), 30);
    // Saving writes the hair tolerance under its own key and the slot read back as 300 unchanged.
    FEditor->trbHFuzzyness->setValue(12);
    FEditor->SaveSettings();
    EXPECT_EQ(QSettings("Talvor", "Vistrel").value("Extract/Hair Fuzzyness").toInt(), 12);
    EXPECT_EQ(QSettings("Talvor", "Vistrel").value("Extract/brushSize9").toInt(), 300);
}

} // namespace

namespace
{

TEST_F(ExtractEditorTest, TheWandsPopupSetsItsTolerance)
{
    ASSERT_EQ(FEditor->Tools().Tool(), etMagicWand);
    // The slider's 44 must reach the popup the right press opens.
    FEditor->trbMagicwandFuzzy->setValue(44);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(At({50, 50})), QPointF(), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    FEditor->Image1->OnMousePress(&press);
    TfrmBrushOptions& popup = FEditor->Tools().BrushPopup();
    ASSERT_TRUE(popup.isVisible());
    EXPECT_EQ(popup.FMagicwandFuzzy, 44);
    popup.FMagicwandFuzzy = 70;
    QElapsedTimer waited;
    waited.start();
    // The popup's change reaches the slider only through the event loop, so the test polls in 50
    // ms turns for up to 2 seconds.
    while (FEditor->trbMagicwandFuzzy->value() != 70 && waited.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(FEditor->trbMagicwandFuzzy->value(), 70);
    popup.hide();
}

} // namespace

namespace
{

// The jacket editor's road: the jacket stays over the person, on OK and on Cancel.
TEST_F(ExtractEditorTest, AJacketHandedOverStaysOnTop)
{
    // The work objects are freed before the sources are replaced, so the jacket version starts
    // from nothing.
    FEditor->hide();
    FEditor->FreeWorkObjects();
    // The numbers below fit a 60 x 40 layer placed at (70, 100). Its middle, (100, 120), maps to
    // 100 * 0.6 = 60 and 120 * 0.6 + 15 = 87 in the preview.
    TKIVLayer jacket = TKIVLayer::CreateWithOrigin(60, 40, 70, 100);
    jacket.FRed->FPixels.Fill(10);
    jacket.FGreen->FPixels.Fill(20);
    jacket.FBlue->FPixels.Fill(30);
    jacket.CreateAlpha();
    FEditor->SetSourcesWithJacket(*FOriginal, *FWorking, jacket, *FSelection);
    FEditor->show();
    QApplication::processEvents();
    CutOut();
    // The background browser's preview of the cut-out has the jacket on: 0.6 of the 200 x 150
    // portrait, 15 pixels down in its square, the jacket's middle at (60, 87).
    QImage cutout;
    // The browser is rejected at once; the test only keeps the cut-out image it was given.
    FModal.On<TFormImportBg>([&](TFormImportBg& Browser) {
        cutout = Browser.FCutout;
        return int(QDialog::Rejected);
    });
    FEditor->btnNextstep->click();
    ASSERT_FALSE(cutout.isNull());
    EXPECT_LT(qRed(cutout.pixel(60, 87)), 40);
    // Preview (60, 51) traces back to portrait (100, 60), above the jacket, where the person's red
    // is about 195.
    EXPECT_GT(qRed(cutout.pixel(60, 51)), 150) << "the person above the jacket";
    ChooseBackground();
    // Levels preview under a half-transparent jacket: the person's levels leave a background pixel alone.
    jacket.FAlpha->FPixels.Fill(128);
    FEditor->PreparePreview();
    ASSERT_NE(FEditor->PreviewLayer(), nullptr);
    FEditor->PreviewLevels(0, 255, 1.0, 100, 110, 1.0);
    // (126, 138) lies under the jacket but outside the disc: 26² + 58² = 4040 is above 2025.
    const QPoint at = At({126, 138});
    // Canvas coordinates are turned into the preview layer's own by subtracting its origin.
    const int32_t u = at.x() - FEditor->PreviewOrigin().X, v = at.y() - FEditor->PreviewOrigin().Y;
    EXPECT_NEAR(FEditor->PreviewLayer()->FRed->GetPixel(u, v), FEditor->PreviewCopy()->FRed->GetPixel(u, v),
                2);
    // The preview is freed and the jacket made opaque before the result is applied.
    FEditor->FreePreview();
    jacket.FAlpha->FPixels.Fill(255);
    ASSERT_TRUE(FEditor->ApplyResult());
    EXPECT_EQ(FWorking->FRed->GetPixel(90, 120), 10);
    EXPECT_EQ(FWorking->FBlue->GetPixel(90, 120), 30);
    // Reverting keeps the jacket's green 20 at (90, 120) while the background corner returns to
    // the original colour.
    FEditor->RevertResult();
    EXPECT_EQ(FWorking->FGreen->GetPixel(90, 120), 20);
    EXPECT_EQ(FWorking->FRed->GetPixel(5, 5), FOriginal->FRed->GetPixel(5, 5));
}

} // namespace

namespace
{

// The operator's own roads through the editor, with the mouse and the keys.
class ExtractEditorDriven : public ExtractEditorTest
{
  protected:
    void SetUp() override
    {
        ExtractEditorTest::SetUp();
        // The window is activated so key presses and shortcuts reach it as the operator's would.
        testsupport::Activate(FEditor.get());
    }
    QPoint Spot(TPoint P) const { return testsupport::ViewPoint(FEditor->View(), P); }
    // Clicks the widget at its centre, like a mouse press.
    void Press(QWidget* Button) { testsupport::Click(Button, Button->rect().center()); }
    void ChooseTool(int32_t Tool)
    {
        Press(FEditor->Tools().Button(Tool));
        ASSERT_EQ(FEditor->Tools().Tool(), Tool);
    }
    // The transform tool, its frame dragged by its middle Dx picture pixels to the right.
    void DragBackground(int32_t Dx)
    {
        ChooseTool(etFreeTransform);
        const TPoint c = FEditor->TransformFrame().Centre;
        // The drag passes through the midpoint, so Dx = 40 goes via 20. Afterwards the transform
        // must still be pending, not applied.
        testsupport::Drag(FEditor->Image1, {Spot(c), Spot({c.X + Dx / 2, c.Y}), Spot({c.X + Dx, c.Y})});
        ASSERT_TRUE(FEditor->FTransforming);
    }
};

// Extract and each change of step clear the undo list, not the work: Esc and the window's close ask
// before the cut-out, the marks kept for the next cut or the chosen background go. No keeps the editor
// with its work as it was; Yes closes it cancelled.
TEST_F(ExtractEditorDriven, EscAndTheWindowsCloseAskAfterExtractAStepChangeAndWithABackground)
{
    // The messages are compared as English text, so language 1 is set. TFinally restores it
    // however the test ends.
    const int32_t language = std::exchange(LanguageIndex, 1);
    const TFinally restore([language] { LanguageIndex = language; });
    const QString background = BackgroundFile(FDir, 300, 200);
    // The browser accepts with the generated file, so Next step lands on step 1 with a background.
    FModal.On<TFormImportBg>([&](TFormImportBg& Browser) {
        Browser.FSelectedFile = background;
        return int(QDialog::Accepted);
    });
    const auto extract = [&] {
        testsupport::Click(FEditor->Image1, Spot({5, 5}));
        Press(FEditor->Button1);
    };
    struct TRow {
        const char* State;
        std::function<void()> Reach;
        int32_t Step;
        bool Background;
    };
    const TRow rows[] = {
        {"after Extract", extract, 0, false},
        {"back at the first step",
         [&] {
             extract();
             Press(FEditor->btnNextstep);
             Press(FEditor->btnBackStep);
         },
         0, false},
        {"with a chosen background",
         [&] {
             extract();
             Press(FEditor->btnNextstep);
         },
         1, true},
    };
    // Each state is left both with Esc and with the window's close button.
    for (const TRow& row : rows)
        for (const bool closeButton : {false, true}) {
            SCOPED_TRACE(std::string(row.State) + (closeButton ? ", the window's close" : ", Esc"));
            // A fresh editor over a fresh copy, as the main window opens it.
            FEditor->hide();
            FEditor->FreeWorkObjects();
            // The editor and working layer are rebuilt for each case. The original is reused,
            // since nothing in these cases writes to it.
            FWorking = std::make_unique<TKIVLayer>(Portrait());
            FEditor = std::make_unique<TFrmExtract>();
            FEditor->SetSources({*FOriginal, *FWorking, *FSelection});
            testsupport::ShowAtSize(*FEditor, QSize(1000, 700));
            ASSERT_TRUE(testsupport::Activate(FEditor.get()));
            row.Reach();
            ASSERT_EQ(FEditor->FStep, row.Step);
            ASSERT_EQ(FEditor->FBackground != nullptr, row.Background);
            // Every state starts with a one-line list, so the question cannot come from undoable
            // steps.
            ASSERT_EQ(Lines(), 1) << "the undo list was cleared";
            const std::vector<Byte> work = Colours(*FWorking);
            const auto leave = [&] {
                if (closeButton) {
                    FEditor->close();
                    QApplication::processEvents();
                } else {
                    testsupport::Key(FEditor->Image1, Qt::Key_Escape);
                }
            };
            FMessages.clear();
            // No must keep everything as it was: the window, the step, the background and the
            // working colours.
            FAnswer = TMessageAnswer::No;
            leave();
            ASSERT_EQ(FMessages.size(), 1u);
            EXPECT_EQ(FMessages.front(), "Discard the changes made in this window?");
            EXPECT_TRUE(FEditor->isVisible());
            EXPECT_EQ(FEditor->FStep, row.Step);
            EXPECT_EQ(FEditor->FBackground != nullptr, row.Background);
            EXPECT_EQ(Colours(*FWorking), work);
            // Yes closes with one more message, and the dialog ends Rejected.
            FAnswer = TMessageAnswer::Yes;
            leave();
            EXPECT_EQ(FMessages.size(), 2u);
            EXPECT_FALSE(FEditor->isVisible());
            EXPECT_EQ(FEditor->result(), QDialog::Rejected);
        }
}

TEST_F(ExtractEditorDriven, LevelsCancelledAfterApplyingAPendingTransformKeepsItsEdgeBlend)
{
    // A hair band along the top of the head, which blends towards the background behind it.
    testsupport::Click(FEditor->Image1, Spot({5, 5}));
    Press(FEditor->Button4);
    ChooseTool(etHairSelect);
    FEditor->trbBrushSize->setValue(20);
    // A size-20 hair stroke across the top of the disc, near its rim at y = 35, marks a band whose
    // colours blend with whatever is behind.
    testsupport::Drag(FEditor->Image1, {Spot({70, 45}), Spot({100, 35}), Spot({130, 45})});
    Press(FEditor->Button1);
    ChooseBackground(300, 200);
    // The colours are captured before the move, because the band's blend depends on where the
    // background sits.
    const std::vector<Byte> unmoved = Colours(*FWorking);
    DragBackground(40);
    Press(FEditor->Button2);
    ASSERT_FALSE(FEditor->FTransforming);
    const std::vector<Byte> moved = Colours(*FWorking);
    ASSERT_NE(moved, unmoved) << "the edge blends towards the background's new place";
    Press(FEditor->btnUndo);
    EXPECT_EQ(Colours(*FWorking), unmoved);
    // Levels asks about the pending transform (Yes); its dialog is then cancelled.
    DragBackground(40);
    // FAnswer is still Yes, so the pending move is applied first. The default modal answer then
    // cancels the levels dialog.
    Press(FEditor->btnLevel);
    EXPECT_FALSE(FEditor->FTransforming);
    EXPECT_EQ(Colours(*FWorking), moved);
}

TEST_F(ExtractEditorDriven, ARefusedTransformKeepsItsFrameToMakeSmaller)
{
    CutOut();
    ChooseBackground(300, 200);
    ChooseTool(etFreeTransform);
    const TFrame start = FEditor->TransformFrame();
    TFrame huge = start;
    for (TPoint& p : huge.P)
        p = {start.Centre.X + (p.X - start.Centre.X) * 10, start.Centre.Y + (p.Y - start.Centre.Y) * 10};
    FEditor->SetTransformFrame(huge);
    const int32_t lines = Lines();
    FMessages.clear();
    testsupport::Key(FEditor->Image1, Qt::Key_Return);
    ASSERT_EQ(FMessages.size(), 1u);
    // The refusal keeps the transform open: the frame overlay, its group and the huge corner all
    // stay, ready to be made smaller.
    EXPECT_TRUE(FEditor->FTransforming);
    EXPECT_TRUE(FEditor->ZvShape1->isVisible());
    EXPECT_TRUE(FEditor->GrpFreetransform->isVisible());
    EXPECT_EQ(FEditor->TransformFrame().P[0], huge.P[0]);
    EXPECT_EQ(Lines(), lines);
    // Made smaller, the same frame applies.
    TFrame smaller = start;
    for (TPoint& p : smaller.P)
        p = {start.Centre.X + (p.X - start.Centre.X) * 6 / 5,
             start.Centre.Y + (p.Y - start.Centre.Y) * 6 / 5};
    FEditor->SetTransformFrame(smaller);
    testsupport::Key(FEditor->Image1, Qt::Key_Return);
    EXPECT_FALSE(FEditor->FTransforming);
    EXPECT_EQ(Lines(), lines + 1);
    EXPECT_FALSE(FEditor->GrpFreetransform->isVisible());
}

TEST_F(ExtractEditorDriven, ADoubleClickClosesThePolygonAndAppliesTheTransform)
{
    CutOut();
    ChooseBackground(300, 200);
    ChooseTool(etCut);
    FEditor->ZoomTo(100, 0, 0);
    for (TPoint p : {TPoint{50, 50}, TPoint{150, 50}, TPoint{150, 120}})
        testsupport::Click(FEditor->Image1, Spot(p));
    ASSERT_EQ(FEditor->FPolygon.size(), 3u);
    const int32_t lines = Lines();
    // The double-click closes the three-point polygon and cuts it as one step.
    testsupport::DoubleClick(FEditor->Image1, Spot({60, 120}));
    EXPECT_FALSE(FEditor->FPolygonMode);
    EXPECT_TRUE(FEditor->FPolygon.empty());
    EXPECT_EQ(Lines(), lines + 1);
    // At x = 110 the slanted side is at y = 92, so (110, 90) is inside and cut. (100, 40) is above
    // the polygon and stays opaque.
    EXPECT_LT(FWorking->FAlpha->GetPixel(110, 90), 10);
    EXPECT_GT(FWorking->FAlpha->GetPixel(100, 40), 240);

    DragBackground(30);
    const TRect before = FEditor->FBackground->Bounds();
    // A double-click on the frame's middle applies the pending move of 30, adding the second step.
    testsupport::DoubleClick(FEditor->Image1, Spot(FEditor->TransformFrame().Centre));
    EXPECT_FALSE(FEditor->FTransforming);
    EXPECT_EQ(Lines(), lines + 2);
    EXPECT_EQ(FEditor->FBackground->FLeft, before.Left + 30);
}

// The editor's progress bar shows its work going on and empties once the work is done.
TEST_F(ExtractEditorDriven, TheProgressBarEmptiesOnceTheWorkIsDone)
{
    QProgressBar* bar = FEditor->ProgressBar1;
    int moves = 0;
    // Every change of the bar's value is counted, so any shown progress during Extract is caught.
    QObject::connect(bar, &QProgressBar::valueChanged, [&] { ++moves; });
    testsupport::Click(FEditor->Image1, Spot({5, 5}));
    Press(FEditor->Button1); // Extract, straight from the wand
    EXPECT_GT(moves, 0) << "the work showed no progress";
    // The bar is waited on for up to 3 seconds to return to its minimum.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->minimum(); }, 3000))
        << "the bar stayed at " << bar->value() << " of " << bar->maximum();
}

// A double-click with a tool that acts once per press is one act, one step, as a click is.
TEST_F(ExtractEditorDriven, ADoubleClickWithAOneClickToolIsOneStep)
{
    for (const int32_t tool : {etMagicWand, etFillMask}) {
        SCOPED_TRACE(tool);
        ChooseTool(tool);
        const int32_t lines = Lines();
        testsupport::DoubleClick(FEditor->Image1, Spot({5, 5}));
        EXPECT_EQ(Lines(), lines + 1);
        // No stroke may remain open after the second click of the pair.
        EXPECT_FALSE(FEditor->Tools().StrokeActive());
    }
}

TEST_F(ExtractEditorDriven, AGroupShowsOnlyWhileItsModeLasts)
{
    EXPECT_TRUE(FEditor->GrpMagicwand->isVisible());
    testsupport::Click(FEditor->Image1, Spot({5, 5}));
    Press(FEditor->Button4); // the wand's OK
    EXPECT_FALSE(FEditor->GrpMagicwand->isVisible());
    ChooseTool(etMagicWand);
    testsupport::Click(FEditor->Image1, Spot({5, 5}));
    Press(FEditor->Button1); // Extract, straight from the wand
    EXPECT_FALSE(FEditor->GrpMagicwand->isVisible());
    ChooseBackground();
    // The wand's OK cannot reach step 1: no trimap tint over the composite.
    const QImage before = FEditor->Image1->Picture().copy();
    FEditor->Button4->click();
    EXPECT_EQ(FEditor->Image1->Picture(), before);
    DragBackground(10);
    EXPECT_TRUE(FEditor->GrpFreetransform->isVisible());
    testsupport::Key(FEditor->Image1, Qt::Key_Escape);
    EXPECT_FALSE(FEditor->FTransforming);
    EXPECT_FALSE(FEditor->GrpFreetransform->isVisible());
}

TEST_F(ExtractEditorDriven, CtrlZAndCtrlAltZStepThroughTheList)
{
    ChooseTool(etMaskSelect);
    FEditor->trbBrushSize->setValue(10);
    // The coverage is captured empty and then marked, so undo and redo can be compared with exact
    // planes.
    const std::vector<Byte> empty = Plane(*FEditor->FTrimap->FCoverage);
    testsupport::Drag(FEditor->Image1, {Spot({100, 80}), Spot({110, 80})});
    const std::vector<Byte> marked = Plane(*FEditor->FTrimap->FCoverage);
    ASSERT_NE(marked, empty);
    testsupport::Shortcut(FEditor->Image1, QKeySequence("Ctrl+Z"));
    EXPECT_EQ(Plane(*FEditor->FTrimap->FCoverage), empty);
    testsupport::Shortcut(FEditor->Image1, QKeySequence("Ctrl+Alt+Z"));
    EXPECT_EQ(Plane(*FEditor->FTrimap->FCoverage), marked);
}

TEST_F(ExtractEditorDriven, TheFillsSizeAndTheWandsOpacityAreSaved)
{
    // Sets slot sizes and opacities directly. Saving then writes the fill's size and the wand's
    // opacity under their slot keys.
    FEditor->Tools().SetBrushSlot(etFillMask, 33, 44, 0);
    FEditor->Tools().SetBrushSlot(etMagicWand, 12, 66, 0);
    FEditor->SaveSettings();
    QSettings store("Talvor", "Vistrel");
    EXPECT_EQ(store.value("Extract/brushSize5").toInt(), 33);
    EXPECT_EQ(store.value("Extract/brushOpacity15").toInt(), 66);
    // The wand's opacity is changed after saving, so loading must bring back the saved 66.
    FEditor->Tools().SetBrushSlot(etMagicWand, 12, 1, 0);
    FEditor->LoadSettings();
    int32_t size = 0, opacity = 0, hardness = 0;
    FEditor->Tools().BrushSlot(etMagicWand, size, opacity, hardness);
    EXPECT_EQ(opacity, 66);
}

} // namespace

namespace
{

// Every tool of both steps takes a press, a drag, a double-click and a right press on the picture as the
// operator gives them, over the frame and polygon overlays too: nothing fails, no step stays half made.
// The editor's whole view at Zoom as it was first drawn: every sample point composed on its own.
QImage PointByPointView(const TFrmExtract& Editor, QSize Size, int32_t Zoom, TPoint Origin)
{
    // In wand mode the portrait itself is shown as an opaque background, and the person layer is
    // hidden.
    TCompositeSources sources = Editor.FSources;
    if (Editor.FMagicWandMode) {
        sources.Background = sources.Person;
        sources.HasBackground = sources.HasPerson;
        sources.ShowBackground = true;
        sources.ShowPerson = false;
        sources.OpaqueBackground = true;
    }
    const TKIVSelect& trimap = *Editor.FTrimap;
    // The checker is built for this zoom, as the editor's own view uses one.
    TCheckerTables checker;
    checker.Build(trimap.FWidth, trimap.FHeight, Zoom);
    // Trimap tints apply only when the overlay is on and the wand is not active.
    const bool overlay = Editor.FOverlay && !Editor.FMagicWandMode;
    QImage view(Size, QImage::Format_RGB32);
    SampleIntoView(view, trimap.FWidth, trimap.FHeight, Zoom, Origin, {0, 0, Size.width(), Size.height()},
                   true, 111, true, [&](const TPoint* P, int32_t Count, Byte* Out) {
                       // Each sample point is composed on its own and the results summed per
                       // channel.
                       int32_t r = 0, g = 0, b = 0;
                       for (int32_t i = 0; i < Count; ++i) {
                           const TBGR c = CompositePixel(sources, &checker, P[i].X, P[i].Y);
                           r += c.R;
                           g += c.G;
                           b += c.B;
                       }
                       // Eight samples are divided by 8 and four by 4 using a shift, so reds
                       // summing to 1000 over eight samples give 125. A single sample passes
                       // unchanged.
                       const int32_t shift = Count == 8 ? 3 : (Count == 4 ? 2 : 0);
                       TBGR c{Byte(b >> shift), Byte(g >> shift), Byte(r >> shift)};
                       // Tints use the first sample point only. A trimap code wins over the wand's
                       // mask.
                       const int32_t weight = OverlayWeight(sources, P[0].X, P[0].Y);
                       const Byte code = overlay ? trimap.FCoverage->GetPixel(P[0].X, P[0].Y) : Byte(0);
                       if (code != 0)
                           TintTrimap(c, code, weight);
                       else if (Editor.FMagicWandMode && trimap.MaskAt(P[0].X, P[0].Y))
                           TintWand(c, weight);
                       // Writes blue, green, red and an opaque 255, pixel by pixel, into the view.
                       Out[0] = c.B;
                       Out[1] = c.G;
                       Out[2] = c.R;
                       Out[3] = 255;
                   });
    return view;
}

TEST_F(ExtractEditorDriven, TheViewShowsTheCompositeOfEverySamplePointAtEveryZoom)
{
    const auto sameAtEveryZoom = [&](const char* Stage) {
        SCOPED_TRACE(Stage);
        for (const int32_t zoom : {25, 33, 50, 75, 100, 300}) {
            // Each zoom is centred on (W / 3, H / 2). The result must match the reference image
            // exactly, not just closely.
            FEditor->ZoomTo(zoom, W / 3, H / 2);
            const QImage& canvas = FEditor->Image1->Picture();
            QImage view(canvas.size(), QImage::Format_RGB32);
            const TPoint origin = FEditor->View().Origin();
            FEditor->RenderView(view, zoom, true, true, false, {0, 0, view.width(), view.height()}, origin);
            EXPECT_TRUE(view == PointByPointView(*FEditor, view.size(), zoom, origin)) << zoom << " %";
        }
    };
    // The wand's view: the portrait opaque, the wand's mask in red.
    ChooseTool(etMagicWand);
    testsupport::Click(FEditor->Image1, Spot({5, 5}));
    sameAtEveryZoom("the wand's mask");
    // A stroke of the hair brush tints what it covers in the trimap view, and the canvas shows it.
    Press(FEditor->Button1);
    ASSERT_FALSE(FEditor->FMagicWandMode);
    ChooseTool(etHairSelect);
    FEditor->ZoomTo(100, 0, 0);
    // One canvas pixel under the stroke's path is read before and after, to show the canvas
    // updates without any other repaint.
    const QRgb before = FEditor->Image1->Picture().pixel(Spot({150, 40}));
    testsupport::Drag(FEditor->Image1, {Spot({120, 40}), Spot({150, 40}), Spot({180, 40})});
    EXPECT_NE(FEditor->Image1->Picture().pixel(Spot({150, 40})), before) << "the stroke shows at once";
    sameAtEveryZoom("the cut-out over the checker, with the trimap's tints");
    ChooseBackground(300, 200);
    sameAtEveryZoom("the cut-out over a background");
}

TEST_F(ExtractEditorDriven, EveryToolTakesTheMouseOnThePictureAndItsOverlays)
{
    // Every tool gets a click, a drag, a double-click, a shift-drag and a right press. The brush
    // popup is then hidden and marked closed before the checks.
    const auto drive = [&](int32_t Tool) {
        SCOPED_TRACE(Tool);
        ChooseTool(Tool);
        FEditor->ZoomTo(100, 0, 0);
        testsupport::Click(FEditor->Image1, Spot({100, 80}));
        testsupport::Drag(FEditor->Image1, {Spot({60, 60}), Spot({90, 70}), Spot({120, 75})});
        testsupport::DoubleClick(FEditor->Image1, Spot({140, 100}));
        testsupport::Drag(FEditor->Image1, {Spot({30, 30}), Spot({40, 35})}, Qt::LeftButton,
                          Qt::ShiftModifier);
        testsupport::RightPress(FEditor->Image1, Spot({100, 80}));
        FEditor->Tools().BrushPopup().hide();
        FEditor->Tools().BrushPopup().FClosed = true;
        EXPECT_TRUE(FMessages.empty()) << (FMessages.empty() ? "" : FMessages.front().toStdString());
        // Esc drops what the tool left open, or asks whether to cancel the work, answered No.
        testsupport::Key(FEditor->Image1, Qt::Key_Escape);
        FMessages.clear();
        EXPECT_FALSE(FEditor->Undo().IsPending());
        EXPECT_FALSE(FEditor->Tools().StrokeActive());
        EXPECT_TRUE(FEditor->isVisible());
    };
    FAnswer = TMessageAnswer::No;
    for (int32_t tool : {etSelect, etFillMask, etEraseMask, etHairSelect, etLine, etMaskSelect, etZoomIn,
                         etHand, etMagicWand})
        drive(tool);
    // The tools of the first pass leave a cut ready, so Extract can go straight on to the second
    // step.
    ASSERT_TRUE(FEditor->FCutReady);
    Press(FEditor->Button1);
    ChooseBackground(300, 200);
    for (int32_t tool : {etDeleteAlpha, etRecoverAlpha, etMultiply, etCut, etFreeTransform, etHand})
        drive(tool);
    // The frame's overlay: a drag of a corner handle, through the overlay, scales the frame.
    ChooseTool(etFreeTransform);
    const TFrame start = FEditor->TransformFrame();
    ASSERT_TRUE(FEditor->ZvShape1->isVisible());
    // The frame overlay must not take the press, or a corner drag could not reach the canvas.
    EXPECT_EQ(testsupport::WidgetAt(FEditor->Image1, Spot(start.P[2])), FEditor->Image1)
        << "the overlay lets the press through to the canvas";
    testsupport::Drag(FEditor->Image1, {Spot(start.P[2]), Spot({start.P[2].X + 15, start.P[2].Y + 10})});
    EXPECT_NE(FEditor->TransformFrame().P[2], start.P[2]);
    // A changed width shows the corner drag scaled the frame rather than moving it.
    EXPECT_NE(FrameWidth(FEditor->TransformFrame()), FrameWidth(start)) << "scaled, not moved";
    testsupport::Key(FEditor->Image1, Qt::Key_Return);
    EXPECT_FALSE(FEditor->FTransforming);
    EXPECT_TRUE(FMessages.empty());
}

} // namespace

namespace
{

// Typed into the editor's own edits: a number is held to its slider's range, anything else ("nan"
// among it) leaves the value as it was.
TEST_F(ExtractEditorDriven, TypedValuesAreHeldToTheirRangeAndNoNumberChangesNothing)
{
    struct TRow {
        TNumEdit* Edit;
        QSlider* Slider;
        const char* Typed;
        int Position;
    };
    const auto type = [&](const TRow& Row) {
        SCOPED_TRACE(Row.Typed);
        testsupport::Retype(Row.Edit, Row.Typed);
        EXPECT_EQ(Row.Slider->value(), Row.Position);
    };
    // The sliders start from known values, so a rejected entry can be seen to leave them there.
    FEditor->trbFuzzyness->setValue(50);
    FEditor->trbMagicwandFuzzy->setValue(30);
    // "nan" leaves 50 and "1e10" is held to 120. "-inf" then leaves 120 as it was. "-1e12" is held
    // to the wand's lowest value, 1, and "44" is taken as typed.
    for (const TRow& row : {TRow{FEditor->edtFuzzyness, FEditor->trbFuzzyness, "nan", 50},
                            TRow{FEditor->edtFuzzyness, FEditor->trbFuzzyness, "1e10", 120},
                            TRow{FEditor->edtFuzzyness, FEditor->trbFuzzyness, "-inf", 120},
                            TRow{FEditor->edtMagicwandFuzzy, FEditor->trbMagicwandFuzzy, "-1e12", 1},
                            TRow{FEditor->edtMagicwandFuzzy, FEditor->trbMagicwandFuzzy, "44", 44}})
        type(row);
    EXPECT_EQ(FEditor->edtFuzzyness->text(), "120");
    testsupport::Click(FEditor->Image1, Spot({5, 5}));
    Press(FEditor->Button1);
    ChooseBackground();
    ChooseTool(etCut);
    FEditor->trbFeather->setValue(100);
    const QString feather = FEditor->edtfeather->text();
    // A non-number in the feather edit leaves the slider at 100 and the edit's text as it was.
    // "1e300" is held to 445.
    type({FEditor->edtfeather, FEditor->trbFeather, "nan", 100});
    EXPECT_EQ(FEditor->edtfeather->text(), feather);
    type({FEditor->edtfeather, FEditor->trbFeather, "1e300", 445});
}

} // namespace

// Each tool button shows its own option groups and brush rows; a view tool keeps the group of a mode
// still going.
TEST_F(ExtractEditorTest, EachToolButtonShowsItsOwnGroupsAndBrushRows)
{
    // The wand is chosen as the editor opens, so the view tools keep its group.
    const std::map<int32_t, std::string> expected = {
        {etHand, "GrpMagicwand | -size -opacity -hardness"},
        {etZoomIn, "GrpMagicwand | -size -opacity -hardness"},
        {etSelect, "grpBrush | size opacity hardness"},
        {etFillMask, "grpBrush |"},
        {etEraseMask, "grpBrush | size opacity hardness"},
        {etMagicWand, "GrpMagicwand | -size -opacity -hardness"},
        {etHairSelect, "grpBrush | size opacity hardness"},
        {etLine, "| -size -opacity -hardness"},
        {etMaskSelect, "grpBrush | size opacity hardness"},
    };
    // For each tool button, lists which of the four groups show and which brush rows do. The map
    // above is what each tool must give while the wand's mode is still going, and fill and line
    // show no brush rows.
    const auto panels = testsupport::PanelsOfToolButtons(
        *FEditor, {"grpBrush", "GrpMagicwand", "GrpFreetransform", "grpCutting"});
    EXPECT_EQ(panels, expected) << testsupport::PanelTable(panels);
}
