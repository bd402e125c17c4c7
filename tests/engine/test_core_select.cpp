// Selection commands, desaturation and the colour under the cursor.
#include "engine_fixture.h"

#include <QImage>

using namespace enginetest;

namespace
{

// Adds nothing to EngineTest; it only gives the selection tests a name of their own.
class SelectCommands : public EngineTest
{
};

// R is half-open, so Right and Bottom are left out: {4, 3, 9, 7} sets x 4..8 and y 3..6, which is
// the box that Deselect later reports. Both the coverage and the mask are set, then the selection
// is switched on.
void SelectBox(TKIVSelect& Selection, const TRect& R)
{
    for (int32_t y = R.Top; y < R.Bottom; ++y)
        for (int32_t x = R.Left; x < R.Right; ++x) {
            Selection.FCoverage->SetPixel(x, y, 255);
            Selection.FMask(x, y) = true;
        }
    Selection.FActive = true;
}

// The mean of the pixels of (X - 1 .. X + 1, Y - 1 .. Y + 1) inside the plane, per channel.
TColor MeanAround(const TKIVLayer& L, int32_t X, int32_t Y)
{
    // Only neighbours inside the plane are counted, so the divisor is 4 at a corner such as (0,
    // 0), 6 on an edge such as (5, 0) and 9 inside. The sums divide with truncation.
    int32_t sum[3] = {0, 0, 0}, n = 0;
    for (int32_t y = Y - 1; y <= Y + 1; ++y)
        for (int32_t x = X - 1; x <= X + 1; ++x)
            if (x >= 0 && y >= 0 && x < L.FWidth && y < L.FHeight) {
                sum[0] += L.FRed->GetPixel(x, y);
                sum[1] += L.FGreen->GetPixel(x, y);
                sum[2] += L.FBlue->GetPixel(x, y);
                ++n;
            }
    return RGBColor(Byte(sum[0] / n), Byte(sum[1] / n), Byte(sum[2] / n));
}

} // namespace

TEST_F(SelectCommands, SelectAllDeselectAndToggle)
{
    auto engine = MakeDocument(30, 20);
    engine->SelectAll();
    EXPECT_TRUE(engine->FSelection->FActive);
    EXPECT_EQ(engine->GetSelectionMaskBounds(), (TRect{0, 0, 30, 20}));
    EXPECT_EQ(engine->History.PendingRect(), (TRect{0, 0, 30, 20}));

    engine->History.ClearPendingRect();
    // The selection is cleared first, so that only the box, and not the earlier whole selection,
    // decides the rect that Deselect flags.
    engine->FSelection->Clear();
    SelectBox(*engine->FSelection, {4, 3, 9, 7});
    engine->Deselect();
    EXPECT_FALSE(engine->FSelection->FActive);
    EXPECT_EQ(engine->History.PendingRect(), (TRect{4, 3, 9, 7})) << "the box of what was selected";
    // Deselect is expected to flag the selected box for history while marking no pixels dirty.
    EXPECT_TRUE(engine->FDirtyRect.IsEmpty());

    engine->History.ClearPendingRect();
    engine->Deselect();
    EXPECT_TRUE(engine->History.PendingRect().IsEmpty()) << "an empty selection flags nothing";
    EXPECT_FALSE(engine->FSelection->FActive);

    SelectBox(*engine->FSelection, {2, 2, 6, 5});
    const TSelectionState selected = SelectionState(*engine->FSelection);
    engine->ToggleSelectionActive();
    EXPECT_FALSE(engine->FSelection->FActive);
    // An inactive selection reports the inverted bounds {width, height, 0, 0}, the same as having
    // no selection.
    EXPECT_EQ(engine->GetSelectionMaskBounds(), (TRect{30, 20, 0, 0})) << "inactive reads as no selection";
    engine->ToggleSelectionActive();
    EXPECT_EQ(SelectionState(*engine->FSelection), selected);
}

TEST_F(SelectCommands, FillSelectAndFeather)
{
    auto engine = MakeDocument(20, 12);
    TKIVSelect& s = *engine->FSelection;
    // A closed ring of selected pixels around (5..8, 4..7).
    for (int32_t y = 3; y <= 8; ++y)
        for (int32_t x = 4; x <= 9; ++x)
            if (y == 3 || y == 8 || x == 4 || x == 9)
                s.FCoverage->SetPixel(x, y, 255);
    // The ring sets coverage only, without the mask, and is switched on so that the fill treats it
    // as a boundary.
    s.FActive = true;
    // The fill starts inside the ring and covers its interior x 5..8, y 4..7, which is the
    // half-open rect {5, 4, 9, 8}.
    engine->FillSelectAt(6, 5);
    EXPECT_EQ(engine->History.PendingRect(), (TRect{5, 4, 9, 8}));
    EXPECT_EQ(s.FCoverage->GetPixel(7, 6), 255);
    EXPECT_EQ(s.FCoverage->GetPixel(0, 0), 0);

    engine->History.ClearPendingRect();
    // (4, 3) lies on the ring, so the fill has nothing to add.
    engine->FillSelectAt(4, 3);
    EXPECT_TRUE(engine->History.PendingRect().IsEmpty()) << "an already selected pixel fills nothing";

    s.Clear();
    SelectBox(s, {6, 3, 14, 9});
    // The box starts at x 6, so with radius 2 the outside pixel (5, 6) gains some coverage and the
    // edge pixel (6, 6) drops below full.
    engine->FeatherSelection(2);
    EXPECT_GT(s.FCoverage->GetPixel(5, 6), 0) << "the edge is softened outward";
    EXPECT_LT(s.FCoverage->GetPixel(6, 6), 255);
    EXPECT_EQ(s.FFeatherRadius, 2);
}

TEST_F(SelectCommands, DesaturateOnlyTheWorkingKind)
{
    auto engine = MakeDocument(16, 10);
    const TDocumentState before = DocumentState(*engine);
    // Desaturating the original must throw and change nothing in the document.
    try {
        engine->Desaturate(lkOriginal);
        FAIL() << "expected an exception";
    } catch (const EVistrelError& e) {
        EXPECT_STREQ(e.what(), "Desaturate: Unsupported Layer");
    }
    EXPECT_EQ(DocumentState(*engine), before);

    engine->Desaturate(lkWorking);
    const TKIVLayer& w = *engine->FWorking;
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const int32_t i = y * 16 + x;
            // Integer weights 30/59/11 with truncation: R 100, G 50, B 0 gives (3000 + 2950) / 100
            // = 59.
            const int32_t grey = (30 * before.Working.R[size_t(i)] + 59 * before.Working.G[size_t(i)] +
                                  11 * before.Working.B[size_t(i)]) /
                                 100;
            ASSERT_EQ(w.FRed->GetPixel(x, y), grey);
            ASSERT_EQ(w.FBlue->GetPixel(x, y), grey);
        }
    EXPECT_EQ(engine->History.PendingRect(), (TRect{0, 0, 16, 10}));
}

TEST_F(SelectCommands, ColourAtTheBordersInEachMode)
{
    auto engine = MakeDocument(12, 9);
    const TKIVLayer& w = *engine->FWorking;
    const TPoint points[] = {{0, 0}, {11, 8}, {5, 0}, {0, 4}, {6, 4}};
    for (const TPoint p : points)
        EXPECT_EQ(engine->GetColorAt(p.X, p.Y), MeanAround(w, p.X, p.Y)) << p.X << ", " << p.Y;

    // Composite without a background: outside the document the checkerboard shows through.
    QImage jacket(12, 9, QImage::Format_ARGB32);
    // The alpha is zero, so the jacket is fully transparent and the checkerboard decides the
    // composite.
    jacket.fill(qRgba(200, 100, 50, 0));
    engine->LoadJacketImage(jacket);
    engine->BuildCheckerPattern(100);
    ASSERT_EQ(engine->GetEditMode(), emComposite);
    for (const TPoint p : points) {
        int32_t sum[3] = {0, 0, 0};
        for (int32_t y = p.Y - 1; y <= p.Y + 1; ++y)
            for (int32_t x = p.X - 1; x <= p.X + 1; ++x) {
                std::array<Byte, 3> pixel{};
                // All 9 neighbours are sampled, even those outside the document, so the divisor is
                // always 9, unlike MeanAround. The test reads the pixel's three bytes in reverse
                // order, as blue, green and red.
                engine->CompositePixel(engine->View.FCompositeLayers, x, y, pixel);
                for (int c = 0; c < 3; ++c)
                    sum[c] += pixel[size_t(c)];
            }
        EXPECT_EQ(engine->GetColorAt(p.X, p.Y),
                  RGBColor(Byte(sum[2] / 9), Byte(sum[1] / 9), Byte(sum[0] / 9)))
            << p.X << ", " << p.Y;
    }
}

TEST_F(SelectCommands, PreviewColourComesFromTheBackupWhileOneIsKept)
{
    auto engine = MakeDocument(40, 30);
    // With no preview layer the colour reads 0.
    EXPECT_EQ(engine->GetPreviewColorAt(3, 3), 0u) << "no preview";
    engine->CreatePreviewLayer(100, {0, 0}, {0, 0, 40, 30});
    const TColor before = engine->GetPreviewColorAt(3, 3);
    EXPECT_EQ(before, MeanAround(*engine->FPreview, 3, 3));
    // While a backup is kept, the preview colour comes from it, so zeroing the live red plane
    // leaves the result unchanged.
    engine->BackupLayer(lkPreview);
    engine->FPreview->FRed->FPixels.Fill(0);
    EXPECT_EQ(engine->GetPreviewColorAt(3, 3), before);
    // Once the backup is freed, the live plane is read again, so red is now 0.
    engine->FreeBackup();
    EXPECT_EQ(GetRValue(engine->GetPreviewColorAt(3, 3)), 0);
}
