// The brush base and the layer: brush tables, bitmap round trips, compositing and mask blends against
// per-pixel references, histograms under a selection, copies, colour picking and layer geometry.
#include "image/kivElement.h"
#include "image/kivSelect.h"
#include "support/fixtures.h"
#include "support/vector_levels.h"

#include <QImage>
#include <gtest/gtest.h>

#include <bit>
#include <numeric>
#include <random>

using fixtures::FillRandom;
using fixtures::RandomLayer;
using fixtures::SamePlane;

namespace
{

// Two profiles match only when their sizes agree and every double has the same bits, so 0.0 and
// -0.0 would count as different and a profile always matches its own copy.
bool SameProfile(const doubleArray2& A, const doubleArray2& B)
{
    return A.Width() == B.Width() && A.Height() == B.Height() &&
           std::memcmp(A.Data(), B.Data(), A.Count() * sizeof(double)) == 0;
}

// Draws one value from Rng for every byte of every scanline, padding included, row by row, so a
// given generator state always yields the same image.
QImage RandomImage(int32_t W, int32_t H, QImage::Format Format, std::mt19937& Rng)
{
    QImage image(W, H, Format);
    std::uniform_int_distribution<int> value(0, 255);
    for (int32_t y = 0; y < H; ++y) {
        Byte* row = image.scanLine(y);
        for (qsizetype i = 0; i < image.bytesPerLine(); ++i)
            row[i] = Byte(value(Rng));
    }
    // Qt keeps the unused byte of an opaque 32-bit format at 255.
    return Format == QImage::Format_RGB32
               ? image.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32)
               : image;
}

// Only the first 4 * width bytes of each scanline are compared, so padding at the end of a row
// never decides the result, and both images must share size and format.
bool SameBytes(const QImage& A, const QImage& B)
{
    if (A.size() != B.size() || A.format() != B.format())
        return false;
    for (int32_t y = 0; y < A.height(); ++y)
        if (std::memcmp(A.constScanLine(y), B.constScanLine(y), size_t(A.width()) * 4) != 0)
            return false;
    return true;
}

} // namespace

// ---- Brush tables ------------------------------------------------------------------------------

TEST(KIVBase, NewElementsStampWithValidOnePixelTables)
{
    TKIVBase base;
    TKIVLayer layer(3, 3);
    TKIVSelect selection(3, 3, false);
    // Each element type is checked through a base pointer, so the base, a layer and a selection
    // all start with brush size 0, side 1, a one-entry distance table holding 0 and a one-entry
    // profile holding full weight 1.0.
    for (const TKIVBase* element : std::initializer_list<const TKIVBase*>{&base, &layer, &selection}) {
        EXPECT_EQ(element->FBrushSize, 0);
        EXPECT_EQ(element->FBrushSide, 1);
        ASSERT_EQ(element->FDistanceTable.Width(), 1);
        ASSERT_EQ(element->FDistanceTable.Height(), 1);
        EXPECT_EQ(element->FDistanceTable(0, 0), 0);
        ASSERT_EQ(element->FBrushProfile.Width(), 1);
        ASSERT_EQ(element->FBrushProfile.Height(), 1);
        EXPECT_EQ(element->FBrushProfile(0, 0), 1.0);
    }
}

TEST(KIVBase, TablesBySizeAndHardness)
{
    struct Row {
        int32_t Size;
        int32_t Hardness;
    };
    for (const Row row : {Row{0, 255}, Row{0, 100}, Row{1, 255}, Row{1, 100}, Row{5, 255}, Row{5, 0},
                          Row{5, 100}, Row{5, 254}}) {
        SCOPED_TRACE(testing::Message() << "size " << row.Size << " hardness " << row.Hardness);
        // Each row reseeds the generator, so the noise in its profile does not depend on the rows
        // before it.
        RandomSeed(7);
        TKIVBase brush;
        brush.SetHardness(row.Hardness);
        brush.SetBrushSize(row.Size);
        // The tables are square with side 2r + 1; for size 5 that is 11 by 11, and for size 0 it
        // is a single entry.
        const int32_t r = row.Size, side = 2 * r + 1;
        EXPECT_EQ(brush.GetBrushSize(), r);
        EXPECT_EQ(brush.FBrushSide, side);
        ASSERT_EQ(brush.FDistanceTable.Width(), side);
        ASSERT_EQ(brush.FDistanceTable.Height(), side);
        ASSERT_EQ(brush.FBrushProfile.Width(), side);
        ASSERT_EQ(brush.FBrushProfile.Height(), side);
        for (int32_t j = 0; j < side; ++j)
            for (int32_t i = 0; i < side; ++i) {
                // Each entry holds the squared distance from the centre (r, r); for r = 5 the
                // corner (0, 0) holds 25 + 25 = 50.
                EXPECT_EQ(brush.FDistanceTable(i, j), (r - i) * (r - i) + (r - j) * (r - j));
                EXPECT_GE(brush.FBrushProfile(i, j), 0.0);
                EXPECT_LE(brush.FBrushProfile(i, j), 1.0);
            }
        // Only the size-5 rows have room for a core and a rim; the far corners sit at squared
        // distance 50, past the radius squared of 25.
        if (r == 5) {
            // Strongest in the core, fading toward the rim, nothing in the far corners.
            EXPECT_GT(brush.FBrushProfile(r, r), 0.3);
            // (r, 1) lies four pixels above the centre, at squared distance 16, so the core must
            // carry more than twice that weight.
            EXPECT_GT(brush.FBrushProfile(r, r), 2 * brush.FBrushProfile(r, 1));
            EXPECT_EQ(brush.FBrushProfile(0, 0), 0.0);
            EXPECT_EQ(brush.FBrushProfile(side - 1, side - 1), 0.0);
        }
    }
}

TEST(KIVBase, ProfileKeepsItsNoiseDrawnColumnByColumn)
{
    // Hashes of the profiles' bits and of the generator's next draw, recorded when every entry was
    // worked out and drawn in one column-major walk: rows worked out side by side must keep both.
    struct Row {
        int32_t Size, Hardness;
        uint64_t Hash;
    } rows[] = {
        {3, 0, 0x762075cf11ac6a94ull}, {40, 100, 0xa89b4fb27e8c458dull}, {266, 0, 0x4905442698d855feull}};
    for (const Row& row : rows) {
        RandomSeed(29);
        TKIVBase brush;
        brush.SetHardness(row.Hardness);
        brush.SetBrushSize(row.Size);
        // FNV-1a over 64 bits: each value's raw bits are XORed in, then the hash is multiplied by
        // the prime, so both the values and their order count.
        uint64_t hash = 14695981039346656037ull;
        const auto add = [&](double V) { hash = (hash ^ std::bit_cast<uint64_t>(V)) * 1099511628211ull; };
        // The walk is j outer and i inner, the order the recorded hashes were taken in; size 266
        // makes it 533 by 533 entries.
        for (int32_t j = 0; j < brush.FBrushSide; ++j)
            for (int32_t i = 0; i < brush.FBrushSide; ++i)
                add(brush.FBrushProfile(i, j));
        // The generator's next draw is hashed too, so building the profile must consume exactly as
        // many draws as it did when the hashes were recorded.
        add(Random());
        EXPECT_EQ(hash, row.Hash) << "size " << row.Size;
    }
}

TEST(KIVBase, ProfileIsRebuiltOnlyWhenRadiusOrHardnessChange)
{
    RandomSeed(11);
    TKIVBase brush;
    brush.SetHardness(120);
    brush.SetBrushSize(6);
    // The profile is copied by value, so later rebuilds cannot change the saved one.
    const doubleArray2 first = brush.FBrushProfile;
    // Setting the same size and hardness again must not draw new noise, so the profile stays
    // bit-identical.
    brush.SetBrushSize(6);
    brush.SetHardness(120);
    EXPECT_TRUE(SameProfile(first, brush.FBrushProfile));
    // Going to size 7 and back to 6 rebuilds twice, and the second build draws different noise
    // from the advanced generator.
    brush.SetBrushSize(7);
    brush.SetBrushSize(6);
    EXPECT_FALSE(SameProfile(first, brush.FBrushProfile)); // fresh noise

    // A hard brush keeps the soft profile of its size ...
    const doubleArray2 soft = brush.FBrushProfile;
    brush.SetHardness(255);
    EXPECT_TRUE(SameProfile(soft, brush.FBrushProfile));
    // ... but never one whose size no longer matches the distance table.
    brush.SetBrushSize(9);
    // Size 9 gives side 19, and both tables must follow it even though hardness 255 reused the old
    // profile.
    EXPECT_EQ(brush.FBrushProfile.Width(), 19);
    EXPECT_EQ(brush.FDistanceTable.Width(), 19);
}

TEST(KIVBase, BadBrushValuesAreHeldInRange)
{
    TKIVBase brush;
    brush.SetBrushSize(4);
    // A negative size is held at 0, so the distance table shrinks back to one entry.
    brush.SetBrushSize(-3);
    EXPECT_EQ(brush.GetBrushSize(), 0);
    EXPECT_EQ(brush.FDistanceTable.Width(), 1);
    // Out-of-range hardness values, low or high, still give tables of the right side: 7 for size 3
    // and 5 for size 2.
    brush.SetHardness(-40);
    brush.SetBrushSize(3);
    EXPECT_EQ(brush.FBrushProfile.Width(), 7);
    brush.SetHardness(900);
    brush.SetBrushSize(2);
    EXPECT_EQ(brush.FBrushProfile.Width(), 5);
    // Opacity is clamped into 0..255: -5 becomes 0, 300 becomes 255, and values inside pass
    // unchanged.
    for (auto [in, out] : {std::pair{-5, 0}, {0, 0}, {128, 128}, {255, 255}, {300, 255}}) {
        brush.SetOpacity(in);
        EXPECT_EQ(brush.FOpacity, out);
    }
    brush.SetColor(RGBColor(1, 2, 3));
    EXPECT_EQ(brush.GetColor(), RGBColor(1, 2, 3));
}

// ---- Bitmaps -----------------------------------------------------------------------------------

TEST(KIVLayer, BitmapRoundTripKeepsEveryByte)
{
    std::mt19937 rng(3);
    for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB32}) {
        SCOPED_TRACE(format);
        QImage source = RandomImage(7, 5, format, rng);
        // copy() takes a deep copy, so later writes through source cannot alter the reference
        // bytes.
        const QImage original = source.copy();
        TKIVLayer layer(7, 5);
        layer.LoadFromGraphic(source);
        // The layer reports alpha only when the source format carries it.
        EXPECT_EQ(layer.FHasAlpha, format == QImage::Format_ARGB32);
        QImage saved;
        layer.SaveToBitmap(saved);
        EXPECT_TRUE(SameBytes(saved, original));
        EXPECT_TRUE(SameBytes(source, original)); // the caller's bitmap is already 32-bit

        // Saving into a bitmap of the same shape rewrites it, but never a copy that shares its bytes.
        const QImage shared = saved;
        TKIVLayer other(7, 5);
        if (layer.FHasAlpha)
            other.CreateAlpha();
        // A new layer's colour planes are zero, so the saved pixel is black; its alpha reads 255
        // both from the plane CreateAlpha made and from the opaque 32-bit format.
        other.SaveToBitmap(saved);
        EXPECT_TRUE(SameBytes(shared, original));
        EXPECT_EQ(saved.pixel(3, 2), 0xFF000000u); // black, opaque
    }
}

TEST(KIVLayer, LoadFromGraphicAlphaRules)
{
    std::mt19937 rng(4);
    // All alpha bytes 0: no alpha at all; the colours still load.
    QImage clear = RandomImage(4, 3, QImage::Format_ARGB32, rng);
    // The offsets assume the B, G, R, A byte order of ARGB32 on a little-endian machine, so offset
    // 3 is alpha, 2 is red and 0 is blue.
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x)
            clear.scanLine(y)[4 * x + 3] = 0;
    TKIVLayer layer(4, 3);
    // The layer has alpha before loading, so the check below shows that loading drops it again.
    layer.CreateAlpha();
    layer.LoadFromGraphic(clear);
    EXPECT_FALSE(layer.FHasAlpha);
    EXPECT_EQ(layer.FRed->GetPixel(2, 1), clear.constScanLine(1)[4 * 2 + 2]);
    EXPECT_EQ(layer.FBlue->GetPixel(3, 2), clear.constScanLine(2)[4 * 3 + 0]);

    // A 24-bit bitmap: no alpha, the caller's bitmap switched to 32 bits, colours exact.
    QImage rgb888 = RandomImage(5, 4, QImage::Format_RGB888, rng);
    const QImage original = rgb888.copy();
    TKIVLayer opaque(5, 4);
    // A 24-bit source has no alpha byte, so the layer stays opaque and the caller's image is
    // converted to a 32-bit format in place.
    opaque.LoadFromGraphic(rgb888);
    EXPECT_FALSE(opaque.FHasAlpha);
    EXPECT_EQ(rgb888.depth(), 32);
    QImage saved;
    opaque.SaveToBitmap(saved);
    EXPECT_EQ(saved.format(), QImage::Format_RGB32);
    // The saved image must equal the original converted to RGB32 under QImage's pixel comparison,
    // so every colour survives the widening.
    EXPECT_EQ(saved, original.convertToFormat(QImage::Format_RGB32));
}

TEST(KIVLayer, LoadFromGraphicTakesTheBitmapSize)
{
    std::mt19937 rng(5);
    QImage image = RandomImage(9, 6, QImage::Format_ARGB32, rng);
    const QImage original = image.copy();
    TKIVLayer layer(3, 2);
    // The layer starts at 3 by 2, so matching 9 by 6 afterwards shows that loading resizes the
    // layer and all four planes.
    layer.LoadFromGraphic(image);
    EXPECT_EQ(layer.FWidth, 9);
    EXPECT_EQ(layer.FHeight, 6);
    for (const TChannel* plane :
         {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get(), layer.FAlpha.get()}) {
        EXPECT_EQ(plane->FWidth, 9);
        EXPECT_EQ(plane->FHeight, 6);
    }
    QImage saved;
    layer.SaveToBitmap(saved);
    EXPECT_TRUE(SameBytes(saved, original));
}

// ---- Compositing and blends --------------------------------------------------------------------

TEST(KIVLayer, CompositeOverMatchesPerPixelReference)
{
    // At every vector level: the row kernel is built once per level.
    ForEachVectorLevel([](const std::string& Level) {
        SCOPED_TRACE(Level);
        std::mt19937 rng(21);
        for (const bool underAlpha : {false, true}) {
            SCOPED_TRACE(underAlpha);
            // Under is 13 by 9 at (2, 1), over is 11 by 10 at (4, -1) and the result is 12 by 8 at
            // (3, 0), so all three cover different areas.
            const TKIVLayer under = RandomLayer(13, 9, 2, 1, rng, underAlpha);
            TKIVLayer over = RandomLayer(11, 10, 4, -1, rng, true);
            // Fully transparent and fully opaque pixels, where the division special cases live.
            over.FAlpha->SetPixel(5, 3, 0);
            over.FAlpha->SetPixel(6, 3, 255);
            if (underAlpha)
                under.FAlpha->SetPixel(5, 3, 0);
            TKIVLayer result = RandomLayer(12, 8, 3, 0, rng, true);
            // The reference starts as a copy of the result, so pixels the composite leaves alone
            // match as well.
            TKIVLayer reference = TKIVLayer::CreateWithOrigin(12, 8, 3, 0);
            reference.CreateAlpha();
            reference.CopyFrom(result);
            // The result covers only columns 3 to 14, so the composite has to clip the rectangle
            // to the layer.
            const TRect r = Rect(0, 1, 20, 7); // reaches beyond the result on the left and right
            result.CompositeOver(under, over, r);

            for (int32_t y = r.Top; y < r.Bottom; ++y)
                for (int32_t x = r.Left; x < r.Right; ++x) {
                    // b is what is left of under after over takes a, scaled by under's alpha; e.g.
                    // a = 100 with under alpha 255 gives b = 155 and c = 255, so o = 200 and u =
                    // 50 give 27750 / 255 = 108, truncated.
                    const int32_t a = over.FAlpha->GetPixel(x, y);
                    int32_t b = 255 - a;
                    if (underAlpha)
                        b = b * under.FAlpha->GetPixel(x, y) / 255;
                    const int32_t c = a + b;
                    const TChannel* u[3] = {under.FRed.get(), under.FGreen.get(), under.FBlue.get()};
                    const TChannel* o[3] = {over.FRed.get(), over.FGreen.get(), over.FBlue.get()};
                    TChannel* out[3] = {reference.FRed.get(), reference.FGreen.get(), reference.FBlue.get()};
                    for (int32_t k = 0; k < 3; ++k)
                        out[k]->SetPixel(
                            x, y,
                            Byte(c <= 0 ? u[k]->GetPixel(x, y)
                                        : (o[k]->GetPixel(x, y) * a + b * u[k]->GetPixel(x, y)) / c));
                    // An under layer without alpha always gives c = a + (255 - a) = 255, so the
                    // result is opaque there.
                    reference.FAlpha->SetPixel(x, y, Byte(underAlpha ? c : 255));
                }
            EXPECT_TRUE(SamePlane(*result.FRed, *reference.FRed));
            EXPECT_TRUE(SamePlane(*result.FGreen, *reference.FGreen));
            EXPECT_TRUE(SamePlane(*result.FBlue, *reference.FBlue));
            EXPECT_TRUE(SamePlane(*result.FAlpha, *reference.FAlpha));
        }
    });
}

TEST(KIVLayer, CompositeOverEveryAlphaPair)
{
    // Over's alpha runs along x and Under's along y, so every divisor a + b from 0 to 255 occurs.
    ForEachVectorLevel([](const std::string& Level) {
        SCOPED_TRACE(Level);
        std::mt19937 rng(23);
        TKIVLayer under = RandomLayer(256, 256, 0, 0, rng, true);
        TKIVLayer over = RandomLayer(256, 256, 0, 0, rng, true);
        for (int32_t y = 0; y < 256; ++y)
            for (int32_t x = 0; x < 256; ++x) {
                over.FAlpha->SetPixel(x, y, Byte(x));
                under.FAlpha->SetPixel(x, y, Byte(y));
                // Saturated red in over and green in under push the sums to the top of the range,
                // where truncation in the division is easiest to get wrong.
                over.FRed->SetPixel(x, y, 255);
                under.FGreen->SetPixel(x, y, 255);
            }
        TKIVLayer result(256, 256);
        result.CreateAlpha();
        result.CompositeOver(under, over, Rect(0, 0, 256, 256));
        for (int32_t y = 0; y < 256; ++y)
            for (int32_t x = 0; x < 256; ++x) {
                // For example x = 128 and y = 255 give b = 127 and c = 255, while x = y = 1 gives
                // b = 254 / 255 = 0 and c = 1.
                const int32_t a = x, b = (255 - a) * y / 255, c = a + b;
                const auto expected = [&](const TChannel& U, const TChannel& O) {
                    return c == 0 ? U.GetPixel(x, y) : (O.GetPixel(x, y) * a + b * U.GetPixel(x, y)) / c;
                };
                ASSERT_EQ(result.FRed->GetPixel(x, y), expected(*under.FRed, *over.FRed)) << x << "," << y;
                ASSERT_EQ(result.FGreen->GetPixel(x, y), expected(*under.FGreen, *over.FGreen))
                    << x << "," << y;
                ASSERT_EQ(result.FBlue->GetPixel(x, y), expected(*under.FBlue, *over.FBlue)) << x << "," << y;
                // The result alpha is the divisor itself, so it ranges over every value from 0 to
                // 255 across the grid.
                ASSERT_EQ(result.FAlpha->GetPixel(x, y), c) << x << "," << y;
            }
    });
}

TEST(KIVLayer, CompositeOverEdgeCases)
{
    std::mt19937 rng(22);
    const TKIVLayer under = RandomLayer(4, 4, 0, 0, rng, false);
    TKIVLayer over = RandomLayer(4, 4, 0, 0, rng, true);
    TKIVLayer result(4, 4);
    result.CreateAlpha();

    // Under has no alpha, so with over fully opaque b = 0, c = 255, and every colour is over's
    // unchanged.
    over.FAlpha->FPixels.Fill(255);
    result.CompositeOver(under, over, Rect(0, 0, 4, 4));
    EXPECT_TRUE(SamePlane(*result.FRed, *over.FRed));
    EXPECT_TRUE(SamePlane(*result.FBlue, *over.FBlue));
    EXPECT_EQ(result.FAlpha->GetPixel(3, 3), 255);

    // With over fully clear b = 255 and c = 255, so under's colours pass through and the result
    // stays opaque.
    over.FAlpha->FPixels.Fill(0);
    result.CompositeOver(under, over, Rect(0, 0, 4, 4));
    EXPECT_TRUE(SamePlane(*result.FGreen, *under.FGreen));
    EXPECT_EQ(result.FAlpha->GetPixel(0, 0), 255);

    // Without alpha planes the missing ones read as opaque, and the result gains alpha.
    const TKIVLayer overOpaque = RandomLayer(4, 4, 0, 0, rng, false);
    TKIVLayer plain(4, 4);
    // Plain starts without alpha; compositing gives it one.
    plain.CompositeOver(under, overOpaque, Rect(0, 0, 4, 4));
    EXPECT_TRUE(plain.FHasAlpha);
    EXPECT_TRUE(SamePlane(*plain.FRed, *overOpaque.FRed));
}

// ---- Histograms ----------------------------------------------------------------------------------

TEST(KIVLayer, HistogramsUnderASelection)
{
    TKIVLayer layer(6, 4);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            layer.FRed->SetPixel(x, y, Byte(x));
            layer.FGreen->SetPixel(x, y, Byte(10 + y));
            layer.FBlue->SetPixel(x, y, 200);
        }
    TKIVSelect selection(6, 4, false);
    // Coverage 1 counts as selected just like 255, so any nonzero coverage selects a pixel: three
    // pixels in all.
    selection.FCoverage->SetPixel(1, 1, 255);
    selection.FCoverage->SetPixel(2, 1, 1);
    selection.FCoverage->SetPixel(1, 3, 90);
    THistogram257 r, g, b;

    struct Row {
        bool Attach, Active, SelectedOnly;
        int32_t Counted;
    };
    // Only an attached, active selection with SelectedOnly restricts the count to 3; dropping any
    // one of the three conditions counts all 24 pixels.
    for (const Row row : {Row{true, true, true, 3}, Row{true, false, true, 24}, Row{true, true, false, 24},
                          Row{false, true, true, 24}}) {
        SCOPED_TRACE(testing::Message() << row.Attach << row.Active << row.SelectedOnly);
        layer.SetSelection(row.Attach ? &selection : nullptr);
        selection.FActive = row.Active;
        // Red is filled with -1 before each call, so the sums only pass if GetHistograms resets
        // every bin it fills.
        r.fill(-1);
        layer.GetHistograms(r, g, b, row.SelectedOnly);
        EXPECT_EQ(std::accumulate(r.begin(), r.begin() + 256, 0), row.Counted);
        EXPECT_EQ(std::accumulate(g.begin(), g.begin() + 256, 0), row.Counted);
        // Blue is 200 everywhere, so that bin holds every counted pixel; entry 256 holds the same
        // number, the height of the tallest bin.
        EXPECT_EQ(b[200], row.Counted);
        EXPECT_EQ(b[256], row.Counted);
    }
    layer.SetSelection(&selection);
    selection.FActive = true;
    layer.GetHistograms(r, g, b, true);
    // The selected pixels are (1, 1), (2, 1) and (1, 3): red x values 1, 2, 1 and green 10 + y
    // values 11, 11, 13; entry 256 is 2, the tallest red bin.
    EXPECT_EQ(r[1], 2);
    EXPECT_EQ(r[2], 1);
    EXPECT_EQ(g[11], 2);
    EXPECT_EQ(g[13], 1);
    EXPECT_EQ(r[256], 2);
}

TEST(KIVLayer, HistogramsSampleLargeLayers)
{
    struct Row {
        int32_t W, H, Step;
    };
    // The rows fit a sampling step of 1 + W * H / 1000000 in integer division; 999000 pixels give
    // step 1 and 2000 by 2000 gives step 5.
    for (const Row row : {Row{999, 1000, 1}, Row{1000, 1000, 2}, Row{1999, 1000, 2}, Row{2000, 1000, 3},
                          Row{2000, 1500, 4}, Row{2000, 2000, 5}}) {
        SCOPED_TRACE(testing::Message() << row.W << "x" << row.H);
        TKIVLayer layer(row.W, row.H);
        THistogram257 r, g, b;
        layer.GetHistograms(r, g, b, false);
        // Each axis samples ceil(size / step) positions; 2000 by 2000 at step 5 gives 400 * 400 =
        // 160000, all in bin 0 because a new layer is zero.
        const int32_t expected = ((row.W + row.Step - 1) / row.Step) * ((row.H + row.Step - 1) / row.Step);
        EXPECT_EQ(r[0], expected);
        EXPECT_EQ(r[256], expected);
    }
}

// ---- Copies, buffers and colour picking ---------------------------------------------------------

TEST(KIVLayer, CopyFromCopiesOnlyTheOverlap)
{
    std::mt19937 rng(31);
    const TKIVLayer source = RandomLayer(6, 5, 10, 20, rng, false);
    TKIVLayer dest = RandomLayer(5, 6, 13, 18, rng, true);
    // A snapshot of dest with the same origin and alpha, taken before the copy, supplies the
    // values outside the overlap.
    const TKIVLayer before = [&] {
        TKIVLayer copy = TKIVLayer::CreateWithOrigin(5, 6, 13, 18);
        copy.CreateAlpha();
        copy.CopyFrom(dest);
        return copy;
    }();
    dest.CopyFrom(source);
    for (int32_t y = 18; y < 24; ++y)
        for (int32_t x = 13; x < 18; ++x) {
            // Source covers x 10 to 15 and y 20 to 24, dest covers x 13 to 17 and y 18 to 23, so
            // only x 13 to 15 with y 20 to 23 change.
            const bool inSource = x < 16 && y >= 20 && y < 25;
            EXPECT_EQ(dest.FRed->GetPixel(x, y),
                      inSource ? source.FRed->GetPixel(x, y) : before.FRed->GetPixel(x, y));
            EXPECT_EQ(dest.FBlue->GetPixel(x, y),
                      inSource ? source.FBlue->GetPixel(x, y) : before.FBlue->GetPixel(x, y));
            EXPECT_EQ(dest.FAlpha->GetPixel(x, y), 255); // a source without alpha leaves this one opaque
        }
    // Copying changes pixels only; dest keeps its own origin and size.
    EXPECT_EQ(dest.FLeft, 13);
    EXPECT_EQ(dest.FWidth, 5);

    TKIVLayer plain(3, 3);
    const TKIVLayer withAlpha = RandomLayer(3, 3, 0, 0, rng, true);
    // A destination without alpha gains the source's alpha plane.
    plain.CopyFrom(withAlpha);
    ASSERT_TRUE(plain.FHasAlpha);
    EXPECT_TRUE(SamePlane(*plain.FAlpha, *withAlpha.FAlpha));
}

TEST(KIVLayer, GetColorAtModes)
{
    TKIVLayer layer(3, 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            // Red runs 0, 10, 20 / 30, 40, 50 / 60, 70, 80 by row, so averages are easy to work
            // out.
            layer.FRed->SetPixel(x, y, Byte(10 * (y * 3 + x)));
            layer.FGreen->SetPixel(x, y, 7);
            layer.FBlue->SetPixel(x, y, Byte(x == 0 && y == 0 ? 3 : 0));
        }
    struct Row {
        int32_t X, Y, Mode;
        TColor Expected;
    };
    for (const Row row : {
             // Mode 0 reads a single pixel and returns 0 outside the layer; mode 1 averages the 3
             // by 3 neighbours that lie inside; mode 2 returns 0 even at a valid pixel.
             Row{1, 2, 0, RGBColor(70, 7, 0)},
             Row{-1, 0, 0, 0},
             Row{0, 0, 1, RGBColor((0 + 10 + 30 + 40) / 4, 7, 0)}, // corner: 4 pixels; 3 div 4 = 0
             Row{1, 1, 1, RGBColor(360 / 9, 7, 0)},
             Row{3, 1, 1, RGBColor((20 + 50 + 80) / 3, 7, 0)}, // just outside: its neighbours inside
             Row{50, 50, 1, 0},                                // nothing near: no division by zero
             Row{1, 1, 2, 0},
         }) {
        SCOPED_TRACE(testing::Message() << row.X << "," << row.Y << " mode " << row.Mode);
        EXPECT_EQ(layer.GetColorAt(row.X, row.Y, row.Mode), row.Expected);
    }
}

TEST(KIVLayer, AdoptPixelArraysChecksSizes)
{
    TKIVLayer layer(2, 2);
    layer.FRed->SetPixel(0, 0, 9);
    // The blue array is 2 by 2 while the stated size is 3 by 2, so the call throws, and the layer
    // keeps its width and pixels.
    EXPECT_THROW(layer.AdoptPixelArrays(TPixelArray(3, 2), TPixelArray(3, 2), TPixelArray(2, 2), {}, 3, 2),
                 EVistrelError);
    EXPECT_EQ(layer.FWidth, 2);
    EXPECT_EQ(layer.FRed->GetPixel(0, 0), 9);

    TPixelArray a(3, 2);
    a(2, 1) = 77;
    // The alpha array is moved in, so its value 77 must appear in the layer's alpha plane, which
    // the layer now has.
    layer.AdoptPixelArrays(TPixelArray(3, 2), TPixelArray(3, 2), TPixelArray(3, 2), std::move(a), 3, 2);
    EXPECT_EQ(layer.FWidth, 3);
    ASSERT_TRUE(layer.FHasAlpha);
    EXPECT_EQ(layer.FAlpha->GetPixel(2, 1), 77);
    EXPECT_EQ(layer.FBlue->FWidth, 3);
}

TEST(KIVLayer, SizeAlphaStrokeMaskAndOrigin)
{
    TKIVLayer layer = TKIVLayer::CreateWithOrigin(4, 3, 5, 6);
    // None of these three calls has an alpha plane or stroke mask to act on, so none may fail.
    layer.FillAlphaOpaque(); // no alpha: nothing to do, and no crash
    layer.ClearStrokeMask();
    layer.ClearStrokeMaskRect(Rect(0, 0, 9, 9));
    layer.CreateAlpha();
    // The origin (5, 6) is kept, so the new bounds are x 5 to 10 and y 6 to 7, and the alpha pixel
    // at (5, 6) is opaque.
    layer.SetSize(6, 2);
    EXPECT_EQ(layer.FGreen->FWidth, 6);
    ASSERT_TRUE(layer.FHasAlpha);
    EXPECT_EQ(layer.FAlpha->GetPixel(5, 6), 255);
    EXPECT_EQ(layer.FRed->Bounds(), layer.FAlpha->Bounds());

    TChannel stroke = TChannel::CreateWithOrigin(4, 4, 1, 1);
    stroke.FPixels.Fill(9);
    layer.AttachStrokeMask(&stroke);
    // The mask covers x 1 to 4 and y 1 to 4; the rectangle clips that to x 1 to 2 and y 2 to 4,
    // and only those pixels clear.
    layer.ClearStrokeMaskRect(Rect(-5, 2, 3, 100));
    for (int32_t y = 1; y < 5; ++y)
        for (int32_t x = 1; x < 5; ++x)
            EXPECT_EQ(stroke.GetPixel(x, y), (x < 3 && y >= 2) ? 0 : 9);

    layer.SetOrigin(-2, 3);
    TPoint centre;
    // After SetSize the layer is 6 by 2, so the centre is (-2 + 6 / 2, 3 + 2 / 2) = (1, 4).
    layer.GetCenter(centre);
    EXPECT_EQ(centre, (TPoint{-2 + 3, 3 + 1}));
    for (const TChannel* plane :
         {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get(), layer.FAlpha.get()})
        EXPECT_EQ(plane->Bounds(), Rect(-2, 3, 4, 5));
    // The four corners go to every plane, so the alpha plane and the blue plane read the same
    // points.
    layer.SetCornerPoints({1, 2}, {3, 4}, {5, 6}, {7, 8});
    EXPECT_EQ(layer.FAlpha->FCorners[3], (TPoint{7, 8}));
    EXPECT_EQ(layer.FBlue->FCorners[1], (TPoint{3, 4}));
}

TEST(KIVLayer, RenewGivesANewLayerKeepingStoresOfTheSameSize)
{
    std::mt19937 rng(12);
    TKIVSelect selection(8, 8, false);
    TChannel stroke(8, 8);
    for (bool zeroed : {false, true}) {
        TKIVLayer layer = RandomLayer(6, 4, 2, 2, rng, true);
        layer.AttachStrokeMask(&stroke);
        layer.SetSelection(&selection);
        layer.SetBrushSize(5);
        layer.SetCornerPoints({1, 2}, {3, 4}, {5, 6}, {7, 8});
        // The green store's address is taken before Renew, to show that a same-size renewal reuses
        // the memory.
        const Byte* store = layer.FGreen->FPixels.Data();
        layer.FGreen->Row(2)[3] = 77;
        // The size stays 6 by 4 and only the origin moves, so the stores are kept and zeroed
        // decides whether the old bytes survive.
        layer.Renew(6, 4, -3, 9, zeroed);
        const TKIVLayer fresh = TKIVLayer::CreateWithOrigin(6, 4, -3, 9);
        EXPECT_EQ(layer.FGreen->FPixels.Data(), store) << "the store is kept";
        EXPECT_EQ(layer.FGreen->Row(2)[3], zeroed ? 0 : 77);
        EXPECT_EQ(layer.Bounds(), fresh.Bounds());
        EXPECT_EQ(layer.FRed->Bounds(), fresh.FRed->Bounds());
        EXPECT_EQ(layer.FBlue->FCorners[3], fresh.FBlue->FCorners[3]);
        // Renewal drops the alpha plane, the stroke mask and the selection, and brings the brush
        // back to a new layer's values.
        EXPECT_FALSE(layer.FHasAlpha || layer.FAlpha || layer.FHasStrokeMask || layer.FStrokeMask);
        EXPECT_EQ(layer.FSelection, nullptr);
        EXPECT_EQ(layer.GetBrushSize(), fresh.GetBrushSize());
        EXPECT_EQ(layer.FDistanceTable.Width(), fresh.FDistanceTable.Width());
    }
    // Another size: new, zeroed planes.
    TKIVLayer layer = RandomLayer(6, 4, 2, 2, rng);
    // A 3 by 7 layer at (1, 1) spans x 1 to 3 and y 1 to 7, and its new planes start at zero.
    layer.Renew(3, 7, 1, 1, false);
    EXPECT_EQ(layer.Bounds(), Rect(1, 1, 4, 8));
    EXPECT_EQ(layer.FRed->Bounds(), Rect(1, 1, 4, 8));
    EXPECT_EQ(layer.FRed->Row(6)[2], 0);
}

TEST(KIVLayer, BlendByMaskMatchesPerPixelReference)
{
    std::mt19937 rng(51);
    const TKIVLayer a = RandomLayer(9, 7, 0, 0, rng, false);
    const TKIVLayer b = RandomLayer(9, 7, 0, 0, rng, false);
    TKIVSelect mask(9, 7, false);
    FillRandom(*mask.FCoverage, rng);
    // Coverage 0 and 255 are forced at two pixels so that both special cases of the blend are hit.
    mask.FCoverage->SetPixel(1, 1, 0);
    mask.FCoverage->SetPixel(2, 1, 255);
    TKIVLayer result = RandomLayer(9, 7, 0, 0, rng, false);
    TKIVLayer reference(9, 7);
    // The reference is seeded from the result, so pixels outside r must also come through
    // unchanged.
    reference.CopyFrom(result);
    const TRect r = Rect(1, 1, 8, 6);
    result.BlendByMask(a, b, mask, r);

    const TChannel* as[3] = {a.FRed.get(), a.FGreen.get(), a.FBlue.get()};
    const TChannel* bs[3] = {b.FRed.get(), b.FGreen.get(), b.FBlue.get()};
    TChannel* out[3] = {reference.FRed.get(), reference.FGreen.get(), reference.FBlue.get()};
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) {
            const int32_t m = mask.FCoverage->GetPixel(x, y);
            for (int32_t k = 0; k < 3; ++k) {
                const int32_t va = as[k]->GetPixel(x, y), vb = bs[k]->GetPixel(x, y);
                // The weights add up to 256, not 255; for m = 128, va = 200 and vb = 100 that
                // gives (25600 + 12800) >> 8 = 150.
                out[k]->SetPixel(x, y, Byte(m == 0 ? vb : m == 255 ? va : (m * va + (256 - m) * vb) >> 8));
            }
        }
    EXPECT_TRUE(SamePlane(*result.FRed, *reference.FRed));
    EXPECT_TRUE(SamePlane(*result.FGreen, *reference.FGreen));
    EXPECT_TRUE(SamePlane(*result.FBlue, *reference.FBlue));
}

TEST(KIVLayer, LevelsFollowTheSelectionWhenMasked)
{
    std::mt19937 rng(52);
    const TKIVLayer source = RandomLayer(8, 6, 0, 0, rng, false);
    TKIVSelect selection(8, 6, false);
    FillRandom(*selection.FCoverage, rng);
    selection.FActive = true;

    TKIVLayer masked(8, 6), unmasked(8, 6), orphan(8, 6);
    masked.SetSelection(&selection);
    // One set of four levels values per colour channel and a shared gamma of 0.7, applied only
    // where the active selection covers.
    masked.ApplyLevelsPerChannel(source, {{{{10, 200, 5, 250}, {20, 230, 0, 255}, {0, 128, 30, 220}}}, 0.7},
                                 true);
    unmasked.SetSelection(&selection);
    // Passing false ignores the attached selection, so the result must match a channel leveled
    // with no mask.
    unmasked.ApplyLevels(source, 10, 200, 5, 250, 1.4, false);
    // Asking for masking without a selection levels the whole layer, the same as leveling with no
    // mask.
    orphan.ApplyLevels(source, 10, 200, 5, 250, 1.4, true); // no selection: the whole layer

    TChannel red(8, 6), blue(8, 6), plain(8, 6);
    red.ApplyLevels(*source.FRed, 10, 200, 5, 250, 0.7, selection.FCoverage.get());
    blue.ApplyLevels(*source.FBlue, 0, 128, 30, 220, 0.7, selection.FCoverage.get());
    plain.ApplyLevels(*source.FGreen, 10, 200, 5, 250, 1.4, nullptr);
    EXPECT_TRUE(SamePlane(*masked.FRed, red));
    EXPECT_TRUE(SamePlane(*masked.FBlue, blue));
    EXPECT_TRUE(SamePlane(*unmasked.FGreen, plain));
    EXPECT_TRUE(SamePlane(*orphan.FGreen, plain));
}

// ---- Geometry ----------------------------------------------------------------------------------

TEST(KIVLayer, LayerAndSelectionResizeToTheSameSize)
{
    struct Row {
        int32_t W, H, NewWidth;
    };
    for (const Row row : {Row{100, 75, 50}, Row{100, 75, 150}, Row{3, 7, 2}, Row{7, 3, 5}, Row{640, 480, 333},
                          Row{1000, 999, 499}, Row{33, 1, 100}, Row{5, 5, 5}}) {
        SCOPED_TRACE(testing::Message() << row.W << "x" << row.H << " to " << row.NewWidth);
        TKIVLayer layer(row.W, row.H);
        layer.CreateAlpha();
        TKIVSelect selection(row.W, row.H, true);
        layer.ResizeToWidth(row.NewWidth);
        selection.ResizeToWidth(row.NewWidth);
        EXPECT_EQ(layer.FWidth, row.NewWidth);
        EXPECT_EQ(selection.FWidth, layer.FWidth);
        EXPECT_EQ(selection.FHeight, layer.FHeight);
        // The new height comes from TChannel::ScaledHeightForWidth, so the layer and the selection
        // agree on it.
        EXPECT_EQ(layer.FHeight, TChannel::ScaledHeightForWidth(row.W, row.H, row.NewWidth));
        for (const TChannel* plane : {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get(),
                                      layer.FAlpha.get(), selection.FCoverage.get()})
            EXPECT_EQ(plane->Bounds(), Rect(0, 0, layer.FWidth, layer.FHeight));
        // The selection's mask table must follow its new size as well.
        EXPECT_EQ(selection.FMask.Width(), selection.FWidth);
        EXPECT_EQ(selection.FMask.Height(), selection.FHeight);

        // Resizing back to the original size must restore the bounds of the layer's planes and the
        // selection's mask.
        layer.ResizeTo(row.W, row.H);
        selection.ResizeTo(row.W, row.H);
        EXPECT_EQ(layer.FAlpha->Bounds(), Rect(0, 0, row.W, row.H));
        EXPECT_EQ(selection.FMask.Width(), row.W);
        EXPECT_EQ(selection.FMask.Height(), row.H);
    }
}

TEST(KIVLayer, ResizesIgnoreEmptySizes)
{
    TKIVLayer layer(4, 3);
    // A zero or negative width or height leaves the layer at 4 by 3, whichever resize is called.
    layer.ResizeToWidth(0);
    layer.ResizeTo(-1, 5);
    layer.ResizeTwoPass(5, 0);
    EXPECT_EQ(layer.FWidth, 4);
    EXPECT_EQ(layer.FHeight, 3);
    TKIVLayer empty(0, 0);
    // A layer of no pixels stays empty even when asked for width 10.
    empty.ResizeToWidth(10);
    EXPECT_EQ(empty.FWidth, 0);
}

TEST(KIVLayer, QuarterTurnsAndMirrorMoveEveryPlane)
{
    std::mt19937 rng(61);
    TKIVLayer layer = RandomLayer(5, 3, 0, 0, rng, true);
    TKIVLayer original(5, 3);
    original.CreateAlpha();
    original.CopyFrom(layer);

    layer.Rotate90(false);
    EXPECT_EQ(layer.FWidth, 3);
    EXPECT_EQ(layer.FHeight, 5);
    EXPECT_EQ(layer.FAlpha->FWidth, 3);
    // Clockwise: new (x, y) = old (y, H - 1 - x).
    EXPECT_EQ(layer.FRed->GetPixel(0, 4), original.FRed->GetPixel(4, 2));
    EXPECT_EQ(layer.FAlpha->GetPixel(2, 1), original.FAlpha->GetPixel(1, 0));
    // Turning counter-clockwise undoes the clockwise turn, so every plane must match the original
    // exactly.
    layer.Rotate90(true);
    EXPECT_TRUE(SamePlane(*layer.FGreen, *original.FGreen));
    EXPECT_TRUE(SamePlane(*layer.FAlpha, *original.FAlpha));

    layer.FlipHorizontal();
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) {
            // In a 5-pixel-wide row column x mirrors to column 4 - x, in colour and alpha alike.
            EXPECT_EQ(layer.FBlue->GetPixel(x, y), original.FBlue->GetPixel(4 - x, y));
            EXPECT_EQ(layer.FAlpha->GetPixel(x, y), original.FAlpha->GetPixel(4 - x, y));
        }
}

TEST(KIVLayer, RotateAngleKeepsTheCentre)
{
    // A 40 by 20 layer at (10, 30) has its centre at (30, 40); after a quarter turn the sides swap
    // and the centre stays within a pixel.
    TKIVLayer layer = TKIVLayer::CreateWithOrigin(40, 20, 10, 30);
    layer.CreateAlpha();
    layer.RotateAngle(90);
    EXPECT_NEAR(layer.FWidth, 20, 1);
    EXPECT_NEAR(layer.FHeight, 40, 1);
    EXPECT_NEAR(layer.FLeft + layer.FWidth / 2.0, 30, 1);
    EXPECT_NEAR(layer.FTop + layer.FHeight / 2.0, 40, 1);
    for (const TChannel* plane :
         {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get(), layer.FAlpha.get()})
        EXPECT_EQ(plane->Bounds(),
                  Rect(layer.FLeft, layer.FTop, layer.FLeft + layer.FWidth, layer.FTop + layer.FHeight));
}

// The planes turn side by side, each on its share of the processors: each comes out as it does alone.
TEST(KIVLayer, RotateAngleTurnsEveryPlaneAsItTurnsAlone)
{
    std::mt19937 rng(63);
    // An odd size, a negative origin and an angle that is not a right angle give each plane plenty
    // of resampling work.
    const TKIVLayer source = RandomLayer(410, 230, 7, -3, rng, true);
    TKIVLayer layer = TKIVLayer::CreateWithOrigin(410, 230, 7, -3);
    layer.CreateAlpha();
    layer.CopyFrom(source);
    layer.RotateAngle(-11);
    const std::pair<const TChannel*, const TChannel*> planes[] = {{source.FRed.get(), layer.FRed.get()},
                                                                  {source.FGreen.get(), layer.FGreen.get()},
                                                                  {source.FBlue.get(), layer.FBlue.get()},
                                                                  {source.FAlpha.get(), layer.FAlpha.get()}};
    for (const auto& [before, after] : planes) {
        // Each plane is copied and turned by itself; the layer's turned plane must match it row by
        // row.
        TChannel alone = *before;
        alone.RotateAngle(-11);
        ASSERT_EQ(alone.FWidth, after->FWidth);
        ASSERT_EQ(alone.FHeight, after->FHeight);
        for (int32_t y = 0; y < alone.FHeight; ++y)
            ASSERT_TRUE(std::equal(alone.Row(y), alone.Row(y) + alone.FWidth, after->Row(y))) << y;
    }
}

TEST(KIVLayer, ResampleFromRectAndTwoPassKeepAlphaWithTheColours)
{
    std::mt19937 rng(62);
    const TKIVLayer source = RandomLayer(16, 12, 0, 0, rng, true);
    TKIVLayer target(8, 6);
    target.CreateAlpha();
    // Shrinking 16 by 12 to 8 by 6 must resample the alpha plane just as it resamples the colour
    // planes.
    target.ResampleFromRect(source, Rect(0, 0, 16, 12));
    TChannel red(8, 6), alpha(8, 6);
    red.ResampleFromRect(*source.FRed, Rect(0, 0, 16, 12));
    alpha.ResampleFromRect(*source.FAlpha, Rect(0, 0, 16, 12));
    EXPECT_TRUE(SamePlane(*target.FRed, red));
    EXPECT_TRUE(SamePlane(*target.FAlpha, alpha));

    // Resizing in two passes changes all planes together, alpha included.
    target.ResizeTwoPass(5, 9);
    EXPECT_EQ(target.FWidth, 5);
    EXPECT_EQ(target.FHeight, 9);
    EXPECT_EQ(target.FAlpha->Bounds(), Rect(0, 0, 5, 9));
}

TEST(KIVLayer, PlanesWithoutColumnsOrRowsReachNoStore)
{
    // An empty plane has no store at all; the kernels must not copy to, fill or point into it.
    std::mt19937 rng(91);
    const TChannel source = TChannel::CreateWithOrigin(4, 4, 0, 0);

    TChannel columnless(0, 5);
    // A plane with no columns keeps its height through the blur.
    columnless.GaussianBlur(source, nullptr, 2.0, Rect(0, 0, 1, 1));
    EXPECT_EQ(columnless.FHeight, 5);

    TChannel target(3, 3);
    FillRandom(target, rng);
    const TChannel before = target;
    const TChannel mask = TChannel::CreateWithOrigin(0, 5, -1, 0);
    // A mask with no columns selects nothing, so the target pixel keeps its earlier value.
    target.CopyMasked(source, &mask);
    EXPECT_EQ(target.FPixels(1, 1), before.FPixels(1, 1)) << "an empty mask passes nothing";

    TKIVSelect narrow(0, 4, false), range(4, 4, false);
    range.FCoverage->FPixels.Fill(200);
    // The source coverage is 200 everywhere, but a selection with no columns cannot become active.
    narrow.SelectCoverageRange(range, 0, 100, 255);
    EXPECT_FALSE(narrow.FActive);

    // The dust filter reads an empty source as zeros: with no threshold every pixel goes to 0.
    TKIVLayer layer = RandomLayer(3, 3, 0, 0, rng, false);
    const TKIVLayer empty = TKIVLayer::CreateWithOrigin(0, 6, 2, -1);
    // The source is 0 by 6, so it covers none of the layer's pixels, and all nine pixels in every
    // colour plane sum to 0.
    layer.MedianFilterRect(empty, {1, 0}, Rect(0, 0, 3, 3));
    for (TChannel* plane : {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get()})
        EXPECT_EQ(std::accumulate(plane->FPixels.Data(), plane->FPixels.Data() + 9, 0), 0);
}
