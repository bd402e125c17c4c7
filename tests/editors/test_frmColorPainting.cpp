// The colour painting editor as a window over a small synthetic portrait: the view at 100 % and its
// tinted labels, the tools chosen by buttons and modifiers, colour strokes and their one-level undo,
// Reset, Paint through the paint-colour dialog with its preview, and the stored settings.
#include "editors/frmColorPainting.h"

#include "editors/frmAdjustPaintColor.h"
#include "image/SettingsWriter.h"
#include "image/kivSelect.h"
#include "support/layer_bytes.h"
#include "support/test_settings.h"
#include "support/widgets/modal_answers.h"
#include "support/widgets/shown_window.h"
#include "support/widgets/tool_panel.h"
#include "support/widgets/ui_events.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

namespace
{

// What the main window hands over: the displayed layer with its stroke plane, the layer as it was, and
// the inactive document selection.
struct TPortrait {
    explicit TPortrait(int32_t Width, int32_t Height)
        : Working(Width, Height), Original(Width, Height), Stroke(Width, Height),
          Selection(Width, Height, false)
    {
        uint32_t seed = 12345;
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int32_t noise = int32_t(seed >> 28);
                Working.FRed->SetPixel(x, y, Byte(std::clamp(120 + x / 2 + noise, 0, 255)));
                Working.FGreen->SetPixel(x, y, Byte(std::clamp(90 + y / 2 + noise, 0, 255)));
                Working.FBlue->SetPixel(x, y, Byte(std::clamp(70 + (x + y) / 4, 0, 255)));
            }
        Original.CopyFrom(Working);
        Working.AttachStrokeMask(&Stroke);
        Working.SetSelection(&Selection);
        Selection.Clear();
    }
    TKIVLayer Working, Original;
    TChannel Stroke;
    TKIVSelect Selection;
};

// The editor shown, not modal, at a fixed size over a portrait.
class ColorPainting : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        FLanguage = LanguageIndex;
        LanguageIndex = 1;
    }
    // Modal: as the main window shows it, so that the editor takes the keys once it is active.
    void Show(int32_t Width = 160, int32_t Height = 120, QSize Size = {1000, 700}, bool Modal = false)
    {
        FPortrait = std::make_unique<TPortrait>(Width, Height);
        FEditor = std::make_unique<TfrmColorPainting>();
        FEditor->SetSources({FPortrait->Original, FPortrait->Working, FPortrait->Selection});
        if (Modal)
            FEditor->setWindowModality(Qt::ApplicationModal);
        testsupport::ShowAtSize(*FEditor, Size);
    }
    void TearDown() override
    {
        if (FEditor) {
            FEditor->hide();
            FEditor->FreeWorkObjects();
        }
        FEditor.reset();
        LanguageIndex = FLanguage;
    }
    void Choose(int32_t Tool)
    {
        FEditor->Tools().Action(Tool)->trigger();
        ASSERT_EQ(FEditor->Tools().Tool(), Tool);
    }
    QPoint At(TPoint P) const { return FEditor->View().CanvasPoint(P); }
    void Stroke(std::initializer_list<TPoint> Points)
    {
        auto it = Points.begin();
        FEditor->Image1MouseDown(Qt::LeftButton, At(*it));
        for (++it; it != Points.end(); ++it)
            FEditor->Image1MouseMove(Qt::LeftButton, At(*it));
        FEditor->Image1MouseUp(Qt::LeftButton, At(*(Points.end() - 1)));
    }
    void SetSize(int32_t Size) { FEditor->trbBrushSize->setValue(Size); }
    // Labels a disc of the region tool's label at P.
    void Label(int32_t Tool, TPoint P, int32_t Size)
    {
        Choose(Tool);
        SetSize(Size);
        Stroke({P});
    }
    Byte LabelAt(int32_t X, int32_t Y) const { return FEditor->FRegionMask->FCoverage->GetPixel(X, Y); }
    // Runs Paint; Work runs inside the open dialog, which it closes.
    void Paint(const std::function<void(TfrmAdjustPaintColors&)>& Work)
    {
        bool opened = false;
        FModal.OnShown<TfrmAdjustPaintColors>([&](TfrmAdjustPaintColors& Dialog) {
            opened = true;
            Work(Dialog);
        });
        FEditor->Button1Click();
        EXPECT_TRUE(opened);
    }

    testsupport::TPrivateSettings FSettings;
    testsupport::TModalAnswers FModal;
    int32_t FLanguage = 1;
    std::unique_ptr<TPortrait> FPortrait;
    std::unique_ptr<TfrmColorPainting> FEditor;
};

TEST_F(ColorPainting, OpensAtAHundredPercentWithTheHandAndAnUnchangedPicture)
{
    Show(1600, 1200);
    EXPECT_EQ(FEditor->View().Zoom(), 100);
    EXPECT_EQ(FEditor->Tools().Tool(), ptHand);
    EXPECT_FALSE(FEditor->FMaskView);
    EXPECT_TRUE(FEditor->btnUndo->isVisibleTo(FEditor.get()));
    EXPECT_FALSE(FEditor->btnRedo->isVisibleTo(FEditor.get()));
    EXPECT_EQ(FEditor->Button1->text(), "Paint");
    // At 100 % the canvas shows the picture's own pixels.
    const QImage& picture = FEditor->Image1->Picture();
    const TKIVLayer& w = FPortrait->Working;
    for (const TPoint p : {TPoint{100, 100}, TPoint{137, 111}, TPoint{300, 200}})
        EXPECT_EQ(
            picture.pixel(At(p)) & 0xFFFFFF,
            qRgb(w.FRed->GetPixel(p.X, p.Y), w.FGreen->GetPixel(p.X, p.Y), w.FBlue->GetPixel(p.X, p.Y)) &
                0xFFFFFF);
    // Undo right after opening, once or twice, changes nothing.
    const std::vector<Byte> before = testsupport::LayerBytes(FPortrait->Working);
    FEditor->ActUndo->trigger();
    EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), before);
    FEditor->ActUndo->trigger();
    EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), before);
    EXPECT_FALSE(FEditor->ApplyResult());
}

TEST_F(ColorPainting, ThePictureSmallerThanTheViewSitsInTheMiddleOnGrey)
{
    Show(160, 120);
    const TPoint origin = FEditor->View().Origin();
    const QImage& picture = FEditor->Image1->Picture();
    EXPECT_EQ(origin.X, (picture.width() - 160) / 2);
    EXPECT_EQ(origin.Y, (picture.height() - 120) / 2);
    EXPECT_EQ(picture.pixel(2, 2) & 0xFFFFFF, 0x7F7F7Fu);
}

TEST_F(ColorPainting, TheMaskViewTintsEachBlockByItsTopLeftLabel)
{
    Show(160, 120);
    Label(ptLipSelect, {40, 40}, 20);
    EXPECT_TRUE(FEditor->FMaskView);
    EXPECT_EQ(LabelAt(40, 40), rlMouth);
    EXPECT_EQ(LabelAt(80, 80), rlBackground);
    FEditor->ZoomTo(50, 40, 30);
    ASSERT_EQ(FEditor->View().Zoom(), 50);
    const TPoint origin = FEditor->View().Origin();
    const QImage& picture = FEditor->Image1->Picture();
    const TKIVLayer& w = FPortrait->Working;
    const auto sum = [&](const TChannel& Plane, int32_t X, int32_t Y) {
        return Plane.GetPixel(X, Y) + Plane.GetPixel(X + 1, Y) + Plane.GetPixel(X, Y + 1) +
               Plane.GetPixel(X + 1, Y + 1);
    };
    // Every canvas pixel around the disc's edge: the label of the block's first picture pixel decides.
    int32_t tinted = 0, grey = 0;
    for (int32_t cy = 10; cy < 30; ++cy)
        for (int32_t cx = 10; cx < 30; ++cx) {
            const int32_t x = 2 * cx, y = 2 * cy;
            const QRgb shown = picture.pixel(origin.X + cx, origin.Y + cy);
            if (LabelAt(x, y) == rlMouth) {
                const int32_t s = (sum(*w.FRed, x, y) + sum(*w.FGreen, x, y) + sum(*w.FBlue, x, y)) / 4;
                EXPECT_EQ(qRed(shown), (s + 255) / 4);
                EXPECT_EQ(qGreen(shown), s / 4);
                ++tinted;
            } else {
                const int32_t s = (sum(*w.FRed, x, y) + 2 * sum(*w.FGreen, x, y) + sum(*w.FBlue, x, y)) / 4;
                EXPECT_EQ(qRed(shown), s / 4);
                EXPECT_EQ(qBlue(shown), s / 4);
                ++grey;
            }
        }
    EXPECT_GT(tinted, 0);
    EXPECT_GT(grey, 0);
}

TEST_F(ColorPainting, LabelsAloneRecordNothingAndAColourStrokeUndoesExactly)
{
    Show(160, 120);
    const std::vector<Byte> opened = testsupport::LayerBytes(FPortrait->Working);
    const TChannel* red = FPortrait->Working.FRed.get();
    Label(ptFaceSelect, {60, 60}, 40);
    Label(ptEraseSelect, {60, 60}, 10);
    EXPECT_EQ(LabelAt(60, 60), rlBackground);
    EXPECT_EQ(LabelAt(60, 75), rlFace);
    EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), opened);
    EXPECT_FALSE(FEditor->ApplyResult());

    Choose(ptColorBrush);
    SetSize(30);
    FEditor->SetSwatch(RGBColor(20, 200, 40));
    Stroke({{30, 30}, {50, 32}, {70, 34}});
    const std::vector<Byte> painted = testsupport::LayerBytes(FPortrait->Working);
    EXPECT_NE(painted, opened);
    EXPECT_TRUE(FEditor->ApplyResult());
    // The stroke's coverage is cleared for the next stroke.
    for (int32_t x = 20; x < 80; ++x)
        EXPECT_EQ(FPortrait->Stroke.GetPixel(x, 32), 0) << x;
    // One level: Undo goes back, a second Undo comes forward again.
    FEditor->ActUndo->trigger();
    EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), opened);
    EXPECT_FALSE(FEditor->ApplyResult());
    FEditor->ActUndo->trigger();
    EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), painted);
    EXPECT_TRUE(FEditor->ApplyResult());
    // Ctrl+D clears the labels, not the picture.
    FEditor->actDeselect->trigger();
    EXPECT_EQ(LabelAt(60, 75), 0);
    EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), painted);
    // Closing with an odd number of exchanges: the document layer gets its own plane stores back,
    // holding what the editor showed.
    FEditor->ActUndo->trigger();
    FEditor->hide();
    FEditor->FreeWorkObjects();
    EXPECT_EQ(FPortrait->Working.FRed.get(), red);
    EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), opened);
}

TEST_F(ColorPainting, ResetThenUndoBringsThePaintingAndItsChangedFlagBack)
{
    Show(160, 120);
    const std::vector<Byte> opened = testsupport::LayerBytes(FPortrait->Working);
    Choose(ptColorBrush);
    Stroke({{40, 40}, {60, 50}});
    const std::vector<Byte> painted = testsupport::LayerBytes(FPortrait->Working);
    FEditor->BtnReset->click();
    EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), opened);
    EXPECT_FALSE(FEditor->ApplyResult());
    FEditor->ActUndo->trigger();
    EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), painted);
    // What the operator sees painted is what OK hands back.
    EXPECT_TRUE(FEditor->ApplyResult());
}

TEST_F(ColorPainting, OriginalShowsThePictureAsOpenedAndItsReleaseTheLabelsAgain)
{
    Show(160, 120);
    Choose(ptColorBrush);
    FEditor->SetSwatch(RGBColor(250, 10, 10));
    Stroke({{80, 60}});
    Label(ptFaceSelect, {30, 30}, 20);
    const TPoint origin = FEditor->View().Origin();
    const auto shown = [&](TPoint P) {
        return FEditor->Image1->Picture().pixel(origin.X + P.X, origin.Y + P.Y);
    };
    const auto colour = [](const TKIVLayer& L, TPoint P) {
        return qRgb(L.FRed->GetPixel(P.X, P.Y), L.FGreen->GetPixel(P.X, P.Y), L.FBlue->GetPixel(P.X, P.Y));
    };
    const TPoint painted{80, 60}, labelled{30, 30};
    ASSERT_NE(colour(FPortrait->Working, painted), colour(FPortrait->Original, painted));
    FEditor->btnOrigView->pressed();
    EXPECT_EQ(shown(painted), colour(FPortrait->Original, painted));
    EXPECT_EQ(shown(labelled), colour(FPortrait->Original, labelled));
    // With a region tool in hand the labels come back whole with the painted picture.
    FEditor->btnOrigView->released();
    EXPECT_TRUE(FEditor->FMaskView);
    EXPECT_NE(shown(labelled), colour(FPortrait->Working, labelled));
    Choose(ptColorBrush);
    EXPECT_EQ(shown(painted), colour(FPortrait->Working, painted));
}

TEST_F(ColorPainting, ToolsFromButtonsAndModifiers)
{
    Show(160, 120);
    struct TRow {
        int32_t Tool;
        int Key;
        int32_t Expected;
    };
    // Alt gives the eyedropper with every tool but zoom, the hand included; Space the hand, with Ctrl
    // zoom in, with Alt zoom out.
    const TRow rows[] = {
        {ptLipSelect, Qt::Key_Alt, ptEyedropper}, {ptHand, Qt::Key_Alt, ptEyedropper},
        {ptFaceBrush, Qt::Key_Alt, ptEyedropper}, {ptZoomIn, Qt::Key_Alt, ptZoomOut},
        {ptFaceBrush, Qt::Key_Space, ptHand},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Tool);
        Choose(row.Tool);
        FEditor->keyDownProcess(row.Key);
        EXPECT_EQ(FEditor->Tools().Tool(), row.Expected);
        FEditor->keyUpProcess(row.Key);
        EXPECT_EQ(FEditor->Tools().Tool(), row.Tool);
    }
    FEditor->keyDownProcess(Qt::Key_Space);
    FEditor->keyDownProcess(Qt::Key_Control);
    EXPECT_EQ(FEditor->Tools().Tool(), ptZoomIn);
    FEditor->keyUpProcess(Qt::Key_Control);
    FEditor->keyUpProcess(Qt::Key_Space);

    // The eyedropper takes the mean colour around the pixel into the swatch; outside it does nothing.
    Choose(ptColorBrush);
    FEditor->keyDownProcess(Qt::Key_Alt);
    FEditor->Image1MouseDown(Qt::LeftButton, At({50, 40}));
    FEditor->Image1MouseUp(Qt::LeftButton, At({50, 40}));
    const TColor picked = FPortrait->Working.GetColorAt(50, 40, 1);
    EXPECT_EQ(FEditor->FSwatch, picked);
    FEditor->Image1MouseDown(Qt::LeftButton, At({-5, 40}));
    FEditor->Image1MouseUp(Qt::LeftButton, At({-5, 40}));
    EXPECT_EQ(FEditor->FSwatch, picked);
    FEditor->keyUpProcess(Qt::Key_Alt);
    EXPECT_EQ(FEditor->FWorking->FColor, picked);

    // Region tools show the labels and hide the multiply box; colour brushes show it.
    Choose(ptHairSelect);
    EXPECT_TRUE(FEditor->FMaskView);
    EXPECT_FALSE(FEditor->chkMultiplyColor->isVisibleTo(FEditor.get()));
    Choose(ptLipBrush);
    EXPECT_FALSE(FEditor->FMaskView);
    EXPECT_TRUE(FEditor->chkMultiplyColor->isVisibleTo(FEditor.get()));
    EXPECT_FALSE(FEditor->trbOpacity->isEnabled());
    FEditor->chkMultiplyColor->click();
    EXPECT_TRUE(FEditor->trbOpacity->isEnabled());
    FEditor->chkMultiplyColor->click();
}

// Ctrl, which desktops leave to the program, reaches the eyedropper as Alt does; the brush's hint says so.
TEST_F(ColorPainting, CtrlClickPicksTheColourAsAltClickDoes)
{
    using namespace testsupport;
    Show(160, 120, {1000, 700}, true);
    ASSERT_TRUE(Activate(FEditor.get()));
    struct TRow {
        int32_t Tool, WithCtrl;
    };
    for (const TRow& row : {TRow{ptColorBrush, ptEyedropper}, TRow{ptLipSelect, ptEyedropper},
                            TRow{ptHand, ptEyedropper}, TRow{ptZoomIn, ptZoomIn}}) {
        SCOPED_TRACE(row.Tool);
        Click(FEditor->Tools().Button(row.Tool), {5, 5});
        ASSERT_EQ(FEditor->Tools().Tool(), row.Tool);
        KeyDown(FEditor.get(), Qt::Key_Control, Qt::ControlModifier);
        EXPECT_EQ(FEditor->Tools().Tool(), row.WithCtrl);
        KeyUp(FEditor.get(), Qt::Key_Control);
        EXPECT_EQ(FEditor->Tools().Tool(), row.Tool);
    }
    Click(FEditor->Tools().Button(ptColorBrush), {5, 5});
    EXPECT_TRUE(FEditor->Tools().Button(ptColorBrush)->toolTip().contains("Ctrl-click"));
    const std::vector<Byte> opened = testsupport::LayerBytes(FPortrait->Working);
    KeyDown(FEditor.get(), Qt::Key_Control, Qt::ControlModifier);
    const QPoint at = ViewPoint(FEditor->View(), {50, 40});
    Click(FEditor->Image1, at, Qt::LeftButton, Qt::ControlModifier);
    KeyUp(FEditor.get(), Qt::Key_Control);
    const TPoint picked = FEditor->View().ImagePoint(at);
    EXPECT_EQ(FEditor->FSwatch, FPortrait->Working.GetColorAt(picked.X, picked.Y, 1));
    EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), opened) << "the Ctrl-click painted a dab";
    EXPECT_EQ(FEditor->Tools().Tool(), ptColorBrush);
}

TEST_F(ColorPainting, BrushStrengthsFollowTheRegionOffsets)
{
    Show(160, 120);
    struct TRow {
        int32_t LipSat;
        int32_t LipOpacity, BrushOpacity;
    };
    for (const TRow row : {TRow{40, 60, 30}, TRow{-40, 40, 20}, TRow{0, 50, 25}}) {
        SCOPED_TRACE(row.LipSat);
        RegionSat(FEditor->FRegionHueSat, pgLips) = row.LipSat;
        FEditor->ComputeRegionColors();
        EXPECT_EQ(FEditor->FRegionColors.LipStrength, row.LipOpacity);
        Choose(ptLipBrush);
        EXPECT_EQ(FEditor->FWorking->FOpacity, row.BrushOpacity);
    }
    // A fully hard preset is used one step softer; the size slider's half is the radius.
    FEditor->Tools().SetBrushSlot(ptHairBrush, 101, 50, 255);
    Choose(ptHairBrush);
    EXPECT_EQ(FEditor->FWorking->FHardness, 254);
    EXPECT_EQ(FEditor->FWorking->FBrushSize, 50);
    EXPECT_EQ(FEditor->FRegionMask->FBrushSize, 50);
    // Multiply takes the slider's opacity for every colour tool.
    FEditor->chkMultiplyColor->click();
    FEditor->trbOpacity->setValue(77);
    EXPECT_EQ(FEditor->FWorking->FOpacity, 77);
    FEditor->chkMultiplyColor->click();
    // Each tool keeps its own size.
    Choose(ptFaceSelect);
    SetSize(321);
    Choose(ptEyesSelect);
    EXPECT_EQ(FEditor->trbBrushSize->value(), 50);
    Choose(ptFaceSelect);
    EXPECT_EQ(FEditor->trbBrushSize->value(), 321);
}

TEST_F(ColorPainting, PaintRecoloursTheLabelledRegionsAndUndoTakesTheOffsetsBack)
{
    Show(160, 120);
    const std::vector<Byte> opened = testsupport::LayerBytes(FPortrait->Working);
    Label(ptLipSelect, {80, 60}, 30);
    bool previewed = false;
    Paint([&](TfrmAdjustPaintColors& Dialog) {
        EXPECT_EQ(FEditor->FViewSource, 2);
        ASSERT_TRUE(FEditor->FPreview);
        Dialog.RBtnLip->click();
        Dialog.trbSat->setValue(SliderPositionsFor(pgLips, 0, 40).Sat);
        Dialog.trbSatMouseUp();
        FEditor->TmrPreviewTimer();
        EXPECT_EQ(RegionSat(FEditor->FRegionHueSat, pgLips), 40);
        previewed =
            testsupport::LayerBytes(*FEditor->FPreview) != testsupport::LayerBytes(*FEditor->FPreviewBase);
        Dialog.RzBitBtn1->click();
    });
    EXPECT_TRUE(previewed);
    EXPECT_FALSE(FEditor->FPreview);
    EXPECT_EQ(FEditor->FViewSource, 1);
    EXPECT_EQ(FEditor->Tools().Tool(), ptHand);
    EXPECT_TRUE(FEditor->FPainted);
    EXPECT_TRUE(FEditor->ApplyResult());
    EXPECT_EQ(FEditor->Button1->text(), "Adjust Color");
    const std::vector<Byte> painted = testsupport::LayerBytes(FPortrait->Working);
    EXPECT_NE(painted, opened);
    // Undo brings back the picture and the offsets it was painted from.
    FEditor->ActUndo->trigger();
    EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), opened);
    EXPECT_EQ(RegionSat(FEditor->FRegionHueSat, pgLips), 0);
    EXPECT_FALSE(FEditor->ApplyResult());
    FEditor->ActUndo->trigger();
    EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), painted);
    EXPECT_EQ(RegionSat(FEditor->FRegionHueSat, pgLips), 40);

    // Cancel applies nothing and leaves the offsets as they were before the dialog.
    Paint([&](TfrmAdjustPaintColors& Dialog) {
        Dialog.RBtnLip->click();
        Dialog.trbSat->setValue(SliderPositionsFor(pgLips, 0, -30).Sat);
        Dialog.trbSatMouseUp();
        FEditor->TmrPreviewTimer();
        Dialog.RzBitBtn2->click();
    });
    EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), painted);
    EXPECT_EQ(RegionSat(FEditor->FRegionHueSat, pgLips), 40);
    EXPECT_EQ(FEditor->FRegionColors.LipStrength, 60);
}

// The middle of a slider's handle, where the operator takes it.
QPoint SliderHandle(const QSlider& Slider)
{
    QStyleOptionSlider option;
    option.initFrom(&Slider);
    option.orientation = Slider.orientation();
    option.minimum = Slider.minimum();
    option.maximum = Slider.maximum();
    option.sliderPosition = Slider.sliderPosition();
    option.sliderValue = Slider.value();
    option.singleStep = Slider.singleStep();
    option.pageStep = Slider.pageStep();
    option.upsideDown = Slider.invertedAppearance();
    option.subControls = QStyle::SC_All;
    return Slider.style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &Slider)
        .center();
}

TEST_F(ColorPainting, EachDraggedSliderRepaintsTheViewWithAFreshPreviewsColours)
{
    using namespace testsupport;
    Show(400, 300, {1000, 700}, true);
    Label(ptFaceSelect, {200, 140}, 160);
    Label(ptLipSelect, {200, 190}, 40);
    Label(ptClothingSelect, {200, 280}, 120);
    Paint([&](TfrmAdjustPaintColors& Dialog) {
        // The poll's 10 ms timer draws the first preview as soon as the dialog shows.
        QTest::qWait(60);
        ASSERT_EQ(FEditor->FViewSource, 2);
        // Each region's hue slider dragged by the mouse, the later regions first: each repaints only
        // from its own region on, over what the ones before it left.
        struct TDrag {
            QRadioButton* Region;
            TPoint Where;
        };
        for (const TDrag& drag : {TDrag{Dialog.rbtnBg, {30, 30}}, TDrag{Dialog.RBtnShirt, {200, 280}},
                                  TDrag{Dialog.RBtnLip, {200, 190}}, TDrag{Dialog.RbtnSkin, {200, 110}},
                                  TDrag{Dialog.rbtnBg, {30, 30}}}) {
            SCOPED_TRACE(drag.Region->text().toStdString());
            Click(drag.Region, drag.Region->rect().center());
            const QRgb before = FEditor->Image1->Picture().pixel(At(drag.Where));
            const QPoint handle = SliderHandle(*Dialog.trbHue);
            Drag(Dialog.trbHue, {handle, handle + QPoint(15, 0), handle + QPoint(40, 0)});
            ASSERT_GT(Dialog.trbHue->value(), 0);
            QTest::qWait(60);
            EXPECT_NE(FEditor->Image1->Picture().pixel(At(drag.Where)), before) << "the view did not follow";
            TKIVLayer fresh(FEditor->FPreviewBase->FWidth, FEditor->FPreviewBase->FHeight);
            fresh.CopyFrom(*FEditor->FPreviewBase);
            fresh.SetSelection(FEditor->FPreviewSelection.get());
            fresh.SetToneRange(FEditor->FPreview->GetToneLow(), FEditor->FPreview->GetToneHigh());
            fresh.RecolorAllRegionsPreview(*FEditor->FPreviewBase, *FEditor->FPreviewMask,
                                           FEditor->FRegionColors);
            EXPECT_EQ(testsupport::LayerBytes(*FEditor->FPreview), testsupport::LayerBytes(fresh));
        }
        Dialog.RzBitBtn2->click();
    });
}

// Paint's OK recolours at full size: the closed dialog must not stay on the screen meanwhile, and the
// bar shows how far it got.
TEST_F(ColorPainting, PaintsOkDrawsTheEditorAgainBeforeTheRecolouring)
{
    using namespace testsupport;
    Show(400, 300, {780, 600});
    Label(ptHairSelect, {200, 150}, 80);
    // Counts the editor's paints after the dialog went, up to the recolouring's first report of progress.
    struct TSpy : IProgressBar, QObject {
        IProgressBar* Real = nullptr;
        const QWidget* Dialog = nullptr;
        int PaintsSinceClosed = 0, PaintsAtStart = -1, Steps = 0;
        void SetTotalParts(int32_t Total) override
        {
            if (PaintsAtStart < 0 && Dialog && !Dialog->isVisible())
                PaintsAtStart = PaintsSinceClosed;
            Real->SetTotalParts(Total);
        }
        int32_t TotalParts() const override { return Real->TotalParts(); }
        void SetPartsComplete(int32_t Parts) override
        {
            Steps += PaintsAtStart >= 0 && Parts > 0;
            Real->SetPartsComplete(Parts);
        }
        int32_t PartsComplete() const override { return Real->PartsComplete(); }
        bool eventFilter(QObject*, QEvent* Event) override
        {
            if (Event->type() == QEvent::Paint && Dialog && !Dialog->isVisible())
                ++PaintsSinceClosed;
            return false;
        }
    } spy;
    spy.Real = ProgressTarget;
    ASSERT_NE(spy.Real, nullptr);
    SetProgressTarget(&spy, LogTarget);
    FEditor->installEventFilter(&spy);
    // The dialog runs its own loop here, as on a real screen, and its OK is clicked with nothing processed
    // after the click: the recolouring starts as soon as that loop ends.
    SetModalDialogRunner({});
    TfrmAdjustPaintColors* dialog = nullptr;
    std::function<void()> whenShown = [&] {
        dialog = FEditor->findChild<TfrmAdjustPaintColors*>();
        if (!dialog || !dialog->isVisible()) {
            QTimer::singleShot(10, whenShown);
            return;
        }
        spy.Dialog = dialog;
        dialog->RBtnHair->click();
        dialog->trbHue->setValue(dialog->trbHue->maximum());
        dialog->trbHueMouseUp();
        QTest::mouseClick(dialog->RzBitBtn1, Qt::LeftButton);
    };
    QTimer::singleShot(0, whenShown);
    const std::vector<Byte> before = testsupport::LayerBytes(FPortrait->Working);
    Click(FEditor->Button1, FEditor->Button1->rect().center());
    SetProgressTarget(spy.Real, LogTarget);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(testsupport::LayerBytes(FPortrait->Working), before);
    EXPECT_GT(spy.PaintsAtStart, 0) << "the editor was not drawn again before the recolouring";
    EXPECT_GT(spy.Steps, 10) << "the recolouring showed no progress";
}

TEST_F(ColorPainting, PaintWithoutLabelsChangesNothing)
{
    Show(160, 120);
    const std::vector<Byte> opened = testsupport::LayerBytes(FPortrait->Working);
    Paint([](TfrmAdjustPaintColors& Dialog) { Dialog.RzBitBtn1->click(); });
    EXPECT_EQ(testsupport::LayerBytes(FPortrait->Working), opened);
    EXPECT_FALSE(FEditor->ApplyResult());
}

TEST_F(ColorPainting, ThePreviewSamplesColoursByTheViewAndLabelsByTheirFirstPixel)
{
    Show(160, 120);
    // Hair beside unlabelled background: a mean of the two would read as clothing.
    Label(ptHairSelect, {80, 60}, 41);
    FEditor->ZoomTo(50, 40, 30);
    const TPoint origin = FEditor->View().Origin();
    FEditor->CopyViewToPreview(50, origin, {0, 0, 1000, 1000});
    ASSERT_TRUE(FEditor->FPreview);
    EXPECT_EQ(FEditor->FPreview->FWidth, 80);
    EXPECT_EQ(FEditor->FPreview->FHeight, 60);
    const TChannel& labels = *FEditor->FPreviewMask->FCoverage;
    int32_t hair = 0;
    for (int32_t y = 0; y < labels.FHeight; ++y)
        for (int32_t x = 0; x < labels.FWidth; ++x) {
            const Byte label = labels.GetPixel(x, y);
            EXPECT_TRUE(label == rlHair || label == rlBackground) << x << "," << y;
            EXPECT_EQ(label, LabelAt(2 * x, 2 * y));
            hair += label == rlHair;
        }
    EXPECT_GT(hair, 0);
    // Colours: the mean of the block's four corners at 50 %.
    const TChannel& red = *FPortrait->Original.FRed;
    EXPECT_EQ(FEditor->FPreview->FRed->GetPixel(7, 5),
              (red.GetPixel(14, 10) + red.GetPixel(14, 11) + red.GetPixel(15, 10) + red.GetPixel(15, 11)) /
                  4);
    FEditor->FreePreview();
}

TEST_F(ColorPainting, SettingsSurviveARestart)
{
    Show(160, 120);
    Choose(ptHairSelect);
    SetSize(333);
    FEditor->Tools().SetBrushSlot(ptClothingBrush, 150, 200, 30);
    RegionHue(FEditor->FRegionHueSat, pgHair) = 90;
    RegionSat(FEditor->FRegionHueSat, pgClothing) = -110;
    FEditor->hide();
    FEditor->FreeWorkObjects();
    FEditor.reset();
    // A saturation beyond the dialog's range, stored by hand, comes back within it.
    QSettings("Talvor", "Vistrel").setValue("Colorize/LmodSat", 200);
    Show(160, 120);
    EXPECT_EQ(RegionHue(FEditor->FRegionHueSat, pgHair), 90);
    EXPECT_EQ(RegionSat(FEditor->FRegionHueSat, pgClothing), -110);
    EXPECT_EQ(RegionSat(FEditor->FRegionHueSat, pgLips), 40);
    EXPECT_EQ(FEditor->Tools().BrushSize(ptHairSelect), 333);
    int32_t size = 0, opacity = 0, hardness = 0;
    FEditor->Tools().BrushSlot(ptClothingBrush, size, opacity, hardness);
    EXPECT_EQ(opacity, 200);
    EXPECT_EQ(hardness, 30);
    Choose(ptHairSelect);
    EXPECT_EQ(FEditor->trbBrushSize->value(), 333);
}

TEST_F(ColorPainting, RendersWholeInBothLanguages)
{
    const int32_t language = LanguageIndex;
    for (const int32_t lang : {0, 1}) {
        LanguageIndex = lang;
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
            Show(1200, 1600, size);
            FEditor->ApplyLanguage();
            Label(ptFaceSelect, {300, 300}, 200);
            Choose(ptFaceSelect);
            EXPECT_EQ(FEditor->size(), size);
            for (QWidget* control :
                 std::initializer_list<QWidget*>{FEditor->RzBitBtn1, FEditor->RzBitBtn2, FEditor->Button1,
                                                 FEditor->BtnReset, FEditor->btnUndo, FEditor->Shape1})
                EXPECT_TRUE(FEditor->rect().contains(
                    QRect(control->mapTo(FEditor.get(), QPoint(0, 0)), control->size())))
                    << control->objectName().toStdString();
            if (const QByteArray folder = qgetenv("VISTREL_RENDER_DIR"); !folder.isEmpty()) {
                FEditor->grab().save(
                    QString("%1/colorpaint_%2_%3.png").arg(folder).arg(size.width()).arg(lang));
                Paint([&](TfrmAdjustPaintColors& Dialog) {
                    Dialog.grab().save(
                        QString("%1/colorpaint_dialog_%2_%3.png").arg(folder).arg(size.width()).arg(lang));
                    Dialog.RzBitBtn2->click();
                });
            }
            FEditor->hide();
            FEditor->FreeWorkObjects();
            FEditor.reset();
        }
    }
    LanguageIndex = language;
}

} // namespace

// The multiply box stands with the colour tools; opacity takes input for the colour brush, and for the
// other colour tools while multiplying.
TEST_F(ColorPainting, EachToolButtonShowsItsOwnGroupsAndBrushRows)
{
    Show();
    for (const bool multiply : {false, true}) {
        FEditor->chkMultiplyColor->setChecked(multiply);
        const std::string colour =
            multiply ? "chkMultiplyColor | size opacity -hardness" : "chkMultiplyColor | size -hardness";
        const std::map<int32_t, std::string> expected = {
            {ptHand, "+Shape1 | -hardness"},
            {ptZoomIn, "+Shape1 | -hardness"},
            {ptLipSelect, "+Shape1 | size -hardness"},
            {ptFaceSelect, "+Shape1 | size -hardness"},
            {ptEyesSelect, "+Shape1 | size -hardness"},
            {ptHairSelect, "+Shape1 | size -hardness"},
            {ptEraseSelect, "+Shape1 | size -hardness"},
            {ptColorBrush, "chkMultiplyColor +Shape1 | size opacity -hardness"},
            {ptFaceBrush, colour},
            {ptEyesBrush, colour},
            {ptLipBrush, colour},
            {ptHairBrush, colour},
            {ptClothingSelect, "+Shape1 | size -hardness"},
            {ptClothingBrush, colour},
            {ptBackgroundBrush, colour},
        };
        const auto panels = testsupport::PanelsOfToolButtons(*FEditor, {"chkMultiplyColor"}, {"Shape1"});
        EXPECT_EQ(panels, expected) << "multiply " << multiply << "\n" << testsupport::PanelTable(panels);
    }
}

// The tools' brushes go to the store with the regions' colours when a session ends and come back with
// the next; one outside what the tool's slider can set keeps the tool's own. A store that cannot be
// written is told, once, as every window's is.
TEST_F(ColorPainting, BrushesAndRegionColoursSurviveASessionAndAFailedWriteIsTold)
{
    Show();
    Choose(ptLipBrush);
    SetSize(321);
    Choose(ptEyesSelect);
    SetSize(77);
    FEditor->hide();
    FEditor->FreeWorkObjects();
    {
        QSettings store("Talvor", "Vistrel");
        EXPECT_EQ(store.value("Colorize/brushSize13").toInt(), 321);
        EXPECT_EQ(store.value("Colorize/brushSize6").toInt(), 77);
        EXPECT_TRUE(store.contains("Colorize/LmodSat"));
        store.setValue("Colorize/brushSize4", 5000);
    }
    FEditor.reset();
    Show();
    Choose(ptLipBrush);
    EXPECT_EQ(FEditor->trbBrushSize->value(), 321);
    Choose(ptEyesSelect);
    EXPECT_EQ(FEditor->trbBrushSize->value(), 77);
    Choose(ptLipSelect);
    EXPECT_EQ(FEditor->trbBrushSize->value(), DefaultColorizeSettings().ToolSize[ptLipSelect]);

    const QString file = QSettings("Talvor", "Vistrel").fileName();
    QFile::remove(file);
    QDir().mkpath(file);
    std::vector<std::string> told;
    SetSettingsFailureReporter([&](const std::string& Message) { told.push_back(Message); });
    FEditor->hide();
    FEditor->FreeWorkObjects();
    SetSettingsFailureReporter({});
    QDir(file).removeRecursively();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(file.toStdString()), std::string::npos) << told[0];
}
