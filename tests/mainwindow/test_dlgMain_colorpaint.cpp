// The colour painting editor opened from the main window on the portrait, driven headless: a Paint of
// labelled lips accepted with OK is one "Portrait Colorize" step that kept the luma of every pixel it
// wrote, Undo gives the bytes back, and labels alone, or Cancel, leave the document as it was.
#include "mainwindow/dlgMain.h"

#include "editors/frmAdjustPaintColor.h"
#include "editors/frmColorPainting.h"
#include "engine/core.h"
#include "image/kivSelect.h"
#include "support/layer_bytes.h"
#include "support/widgets/main_window_fixture.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <functional>

using testsupport::Find;

namespace
{

using testsupport::LayerBytes;

class ColorPaintTest : public testsupport::TMainWindowTest
{
  protected:
    // Opens the editor from the main window's action; Work runs in the open editor and closes it.
    void RunEditor(const std::function<void(TfrmColorPainting&)>& Work)
    {
        bool opened = false;
        FModal.OnShown<TfrmColorPainting>([&](TfrmColorPainting& Opened) {
            opened = true;
            Work(Opened);
        });
        FForm->Action("ActColorPainting")->trigger();
        EXPECT_TRUE(opened);
    }
    static void Stroke(TfrmColorPainting& E, int32_t Tool, int32_t Size, std::initializer_list<TPoint> Points)
    {
        E.Tools().Action(Tool)->trigger();
        E.trbBrushSize->setValue(Size);
        auto it = Points.begin();
        E.Image1MouseDown(Qt::LeftButton, E.View().CanvasPoint(*it));
        for (++it; it != Points.end(); ++it)
            E.Image1MouseMove(Qt::LeftButton, E.View().CanvasPoint(*it));
        E.Image1MouseUp(Qt::LeftButton, E.View().CanvasPoint(*(Points.end() - 1)));
    }
    static double Luma(const std::vector<Byte>& Bytes, size_t Plane, size_t I)
    {
        return 0.299 * Bytes[I] + 0.587 * Bytes[Plane + I] + 0.114 * Bytes[2 * Plane + I];
    }
};

TEST_F(ColorPaintTest, PaintedLipsAreOneStepThatUndoesExactly)
{
    ShowAt(1366, 768);
    Open();
    ASSERT_TRUE(FForm->Action("ActColorPainting")->isEnabled());
    TMyFilter& doc = *FForm->FDocument;
    const std::vector<Byte> before = LayerBytes(*doc.FWorking);
    const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();
    const TPoint lips{250, 420};
    constexpr int32_t LabelSize = 40;
    std::vector<Byte> labels;
    RunEditor([&](TfrmColorPainting& E) {
        // The picture scrolled so that the lips are in view.
        E.ZoomTo(100, lips.X, lips.Y);
        Stroke(E, ptLipSelect, LabelSize, {lips});
        labels.assign(E.FRegionMask->FCoverage->Row(0),
                      E.FRegionMask->FCoverage->Row(0) + size_t(doc.GetWidth()) * doc.GetHeight());
        const QByteArray folder = qgetenv("VISTREL_RENDER_DIR");
        if (!folder.isEmpty())
            E.grab().save(QString("%1/colorpaint_portrait_labels.png").arg(folder));
        FModal.OnShown<TfrmAdjustPaintColors>([&E, folder](TfrmAdjustPaintColors& d) {
            d.RBtnLip->click();
            d.trbSat->setValue(SliderPositionsFor(pgLips, 0, 40).Sat);
            d.trbSatMouseUp();
            E.TmrPreviewTimer();
            if (!folder.isEmpty())
                E.grab().save(QString("%1/colorpaint_portrait_preview.png").arg(folder));
            d.RzBitBtn1->click();
        });
        E.Button1->click();
        if (!folder.isEmpty())
            E.grab().save(QString("%1/colorpaint_portrait_painted.png").arg(folder));
        E.RzBitBtn1->click();
    });
    ASSERT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines + 1);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->item(lines)->text(), "Portrait Colorize");
    EXPECT_TRUE(doc.FModified);
    EXPECT_FALSE(doc.IsHistoryPending());
    const std::vector<Byte> after = LayerBytes(*doc.FWorking);
    ASSERT_EQ(after.size(), before.size());
    // Every pixel Paint wrote kept its luma. The lips turned toward the lip colour; what carries no
    // label is the background, which turned toward the background's blue.
    const size_t plane = size_t(doc.GetWidth()) * doc.GetHeight();
    int32_t changed = 0;
    for (size_t i = 0; i < plane; ++i) {
        if (after[i] == before[i] && after[plane + i] == before[plane + i] &&
            after[2 * plane + i] == before[2 * plane + i])
            continue;
        ++changed;
        // Half a level of rounding for each pass that wrote the pixel: the box's, the lips' and the
        // background's.
        ASSERT_NEAR(Luma(after, plane, i), Luma(before, plane, i), 1.5) << i % plane;
    }
    EXPECT_GT(changed, 400);
    // The bytes are those of the recolouring itself on the picture as it was, with the lips' offsets.
    {
        const int32_t w = doc.GetWidth(), h = doc.GetHeight();
        TKIVLayer source(w, h), expected(w, h);
        TChannel stroke(w, h);
        for (size_t p = 0; p < 3; ++p) {
            TChannel& plane = p == 0 ? *source.FRed : (p == 1 ? *source.FGreen : *source.FBlue);
            std::copy_n(before.data() + p * plane.FWidth * size_t(h), size_t(w) * h, plane.Row(0));
        }
        expected.CopyFrom(source);
        expected.AttachStrokeMask(&stroke);
        TKIVSelect map(w, h, false);
        std::copy(labels.begin(), labels.end(), map.FCoverage->Row(0));
        TRegionHueSat offsets = DefaultColorizeSettings().HueSat;
        RegionSat(offsets, pgLips) = 40;
        expected.RecolorAllRegions(source, map, ComputeRegionColors(offsets));
        EXPECT_TRUE(LayerBytes(expected) == after);
    }
    const auto redness = [&](const std::vector<Byte>& Bytes, size_t I) {
        return int(Bytes[I]) - Bytes[plane + I];
    };
    const auto blueness = [&](const std::vector<Byte>& Bytes, size_t I) {
        return int(Bytes[2 * plane + I]) - Bytes[I];
    };
    const size_t centre = size_t(lips.Y) * doc.GetWidth() + lips.X;
    EXPECT_EQ(labels[centre], rlMouth);
    EXPECT_GT(redness(after, centre), redness(before, centre));
    const size_t corner = size_t(20) * doc.GetWidth() + 20;
    EXPECT_GT(blueness(after, corner), blueness(before, corner));

    Find<QPushButton>(*FForm, "btnUndo")->click();
    EXPECT_EQ(LayerBytes(*doc.FWorking), before);
    EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->currentRow(), lines - 1);
}

TEST_F(ColorPaintTest, LabelsAloneOrCancelLeaveTheDocumentAsItWas)
{
    ShowAt(1366, 768);
    Open();
    TMyFilter& doc = *FForm->FDocument;
    const std::vector<Byte> before = LayerBytes(*doc.FWorking);
    const int lines = Find<QListWidget>(*FForm, "lstHistory")->count();
    const TKIVLayer* layer = doc.FWorking.get();
    const TChannel* red = doc.FWorking->FRed.get();
    struct TCase {
        const char* Name;
        std::function<void(TfrmColorPainting&)> Work;
    };
    const TCase cases[] = {
        {"labels and OK",
         [](TfrmColorPainting& E) {
             Stroke(E, ptFaceSelect, 80, {{200, 200}, {260, 220}});
             E.RzBitBtn1->click();
         }},
        {"a colour stroke and Cancel",
         [](TfrmColorPainting& E) {
             Stroke(E, ptColorBrush, 60, {{200, 200}, {260, 220}, {300, 240}});
             E.RzBitBtn2->click();
         }},
        {"a colour stroke, Undo, and Cancel",
         [](TfrmColorPainting& E) {
             Stroke(E, ptHairBrush, 60, {{100, 100}, {160, 120}});
             E.ActUndo->trigger();
             Stroke(E, ptColorBrush, 60, {{200, 200}, {260, 220}});
             E.ActUndo->trigger();
             E.ActUndo->trigger();
             E.RzBitBtn2->click();
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        RunEditor(c.Work);
        EXPECT_EQ(Find<QListWidget>(*FForm, "lstHistory")->count(), lines);
        EXPECT_FALSE(doc.IsHistoryPending());
        EXPECT_TRUE(LayerBytes(*doc.FWorking) == before);
        // The document's layer still owns the planes it had, whatever the editor's undo exchanged.
        EXPECT_EQ(doc.FWorking.get(), layer);
        EXPECT_EQ(doc.FWorking->FRed.get(), red);
        EXPECT_TRUE(FForm->isEnabled());
    }
}

} // namespace
