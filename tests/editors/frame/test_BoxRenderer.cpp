// The box view: exact at 100 %, block averages against a plain reference, the grey outside, the label
// tints, and the same bytes whether a view is drawn whole or in strips.
#include "editors/frame/BoxRenderer.h"

#include "image/kivElement.h"
#include "support/vector_levels.h"

#include <QImage>
#include <gtest/gtest.h>

#include <random>

namespace
{

// Fills red, then green, then blue with the low byte of successive std::mt19937 draws. A fixed
// seed gives the same layer on every run, so a failing case repeats exactly.
TKIVLayer RandomLayer(int32_t Width, int32_t Height, uint32_t Seed)
{
    TKIVLayer layer(Width, Height);
    std::mt19937 random(Seed);
    for (TChannel* plane : {layer.FRed.get(), layer.FGreen.get(), layer.FBlue.get()})
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x)
                plane->Row(y)[x] = Byte(random() & 255);
    return layer;
}

// Division that rounds towards minus infinity for a positive B, where C++ division truncates
// towards zero: FloorDiv(-7, 2) is -4, while -7 / 2 is -3. For A of zero or more the two agree.
int64_t FloorDiv(int64_t A, int64_t B)
{
    return A >= 0 ? A / B : -((-A + B - 1) / B);
}

// Canvas pixel (I, J) by the definition, one picture pixel at a time through the bounded accessors.
uint32_t Reference(const TKIVLayer& L, const TBoxViewParams& P, int32_t I, int32_t J)
{
    // The picture's right and bottom edges on the canvas are the origin plus the scaled size,
    // truncated. 37 columns at 100 % from origin 9 end before 46, where the first test finds grey.
    // 53 columns at 1 % scale to 0, so that row of the block test sees only grey.
    const int64_t right = P.Origin.X + int64_t(L.FWidth) * P.Zoom / 100;
    const int64_t bottom = P.Origin.Y + int64_t(L.FHeight) * P.Zoom / 100;
    if (I < P.Origin.X || J < P.Origin.Y || I >= right || J >= bottom)
        return 0xFF000000u | (0x010101u * P.OutsideGrey);
    const int64_t dx = I - P.Origin.X, dy = J - P.Origin.Y;
    // The block's first picture pixel is the canvas offset scaled by 100 / Zoom and rounded down;
    // at 50 % canvas column 1 starts at picture column 2.
    const int32_t x0 = int32_t(FloorDiv(dx * 100, P.Zoom)), y0 = int32_t(FloorDiv(dy * 100, P.Zoom));
    // Without smoothing, or above 100 %, the block is that single pixel, so the view is
    // nearest-neighbour.
    int32_t x1 = x0 + 1, y1 = y0 + 1;
    // Smoothing widens the block to where the next canvas pixel starts, capped at the picture's
    // size. At 33 % canvas column 0 covers picture columns 0 to 2, since 100 / 33 rounds down to
    // 3. Because dx stays below the scaled width, x0 lies inside the picture and x1 is past it, so
    // the area is never zero.
    if (P.Smooth && P.Zoom <= 100) {
        x1 = std::min<int32_t>(int32_t(FloorDiv((dx + 1) * 100, P.Zoom)), L.FWidth);
        y1 = std::min<int32_t>(int32_t(FloorDiv((dy + 1) * 100, P.Zoom)), L.FHeight);
    }
    int64_t b = 0, g = 0, r = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            b += L.FBlue->GetPixel(x, y);
            g += L.FGreen->GetPixel(x, y);
            r += L.FRed->GetPixel(x, y);
        }
    // Each sum is divided by the area with truncation, as in the hand-made fixture, where 289 / 4
    // gives 72.
    const int64_t area = int64_t(x1 - x0) * (y1 - y0);
    // The label comes from the block's first pixel only. A block straddling a region's edge
    // therefore takes the tint of its top-left pixel.
    const int32_t label = P.Tint ? P.Tint->Labels->GetPixel(x0, y0) : 0;
    if (P.Tint && P.Tint->Tinted[size_t(label)]) {
        const TTintRule& rule = P.Tint->Rules[size_t(label)];
        const auto byte = [&](const TTintChannel& C) {
            // For each output channel, the weighted sum of the three channel totals is divided by
            // the area, then Add is applied, then the result is divided by Divisor and clamped to
            // 0..255. Both divisions truncate, so their order affects the last bit.
            const int64_t v = (C.WB * b + C.WG * g + C.WR * r) / area + C.Add;
            return uint32_t(std::clamp<int64_t>(v / C.Divisor, 0, 255));
        };
        // Packs the bytes as 0xAARRGGBB with alpha 255, the value QImage::pixel returns for
        // Format_RGB32.
        return 0xFF000000u | byte(rule.Red) << 16 | byte(rule.Green) << 8 | byte(rule.Blue);
    }
    return 0xFF000000u | uint32_t(r / area) << 16 | uint32_t(g / area) << 8 | uint32_t(b / area);
}

// Compares every canvas pixel with Reference but reports only the first four that differ, so a
// wholly wrong view gives a short log.
void ExpectMatchesReference(const QImage& Image, const TKIVLayer& Layer, const TBoxViewParams& P)
{
    int32_t wrong = 0;
    for (int32_t j = 0; j < Image.height(); ++j)
        for (int32_t i = 0; i < Image.width(); ++i)
            if (Image.pixel(i, j) != Reference(Layer, P, i, j) && ++wrong < 5)
                ADD_FAILURE() << "zoom " << P.Zoom << " smooth " << P.Smooth << " at " << i << "," << j
                              << ": " << std::hex << Image.pixel(i, j) << " != " << Reference(Layer, P, i, j);
}

// At 100 % both smoothing settings must copy the source pixel for pixel. The fill(0) before each
// pass means the grey around the picture has to come from the render, not from the previous pass.
TEST(BoxRenderer, AtAHundredPercentTheViewIsTheSourceAndGreyAroundIt)
{
    const TKIVLayer layer = RandomLayer(37, 23, 1);
    QImage image(60, 40, QImage::Format_RGB32);
    TBoxViewParams params;
    params.Origin = {9, 7};
    params.UseCMS = false;
    for (const bool smooth : {true, false}) {
        params.Smooth = smooth;
        image.fill(0);
        RenderBoxView(image, {0, 0, 60, 40}, layer, params);
        for (int32_t y = 0; y < 23; ++y)
            for (int32_t x = 0; x < 37; ++x)
                ASSERT_EQ(image.pixel(x + 9, y + 7),
                          qRgb(layer.FRed->GetPixel(x, y), layer.FGreen->GetPixel(x, y),
                               layer.FBlue->GetPixel(x, y)));
        // Column 8 lies just left of the origin. (46, 29) is the first column past the picture on
        // its last row (9 + 37, 7 + 23 − 1). (59, 39) is the canvas's far corner.
        EXPECT_EQ(image.pixel(8, 7), qRgb(127, 127, 127));
        EXPECT_EQ(image.pixel(46, 29), qRgb(127, 127, 127));
        EXPECT_EQ(image.pixel(59, 39), qRgb(127, 127, 127));
    }
}

TEST(BoxRenderer, BlocksAverageExactlyAtEveryZoomAndOrigin)
{
    // A hand-made fixture first: at 50 % canvas pixel (0, 0) is the mean of four known values, truncated.
    TKIVLayer small(4, 2);
    // Row 0 is 10, 11, 200, 0 and row 1 is 13, 255, 1, 2. At 50 % canvas (0, 0) therefore covers
    // 10, 11, 13, 255, and canvas (1, 0) covers 200, 0, 1, 2, whose sum 203 gives 50.
    const Byte reds[] = {10, 11, 200, 0, 13, 255, 1, 2};
    for (int32_t i = 0; i < 8; ++i)
        small.FRed->Row(i / 4)[i % 4] = reds[i];
    QImage two(2, 1, QImage::Format_RGB32);
    TBoxViewParams half;
    half.Zoom = 50;
    half.UseCMS = false;
    RenderBoxView(two, {0, 0, 2, 1}, small, half);
    EXPECT_EQ(qRed(two.pixel(0, 0)), (10 + 11 + 13 + 255) / 4);
    EXPECT_EQ(qRed(two.pixel(1, 0)), (200 + 0 + 1 + 2) / 4);

    const TKIVLayer layer = RandomLayer(53, 41, 2);
    QImage image(47, 39, QImage::Format_RGB32);
    struct TRow {
        int32_t Zoom;
        TPoint Origin;
        bool Smooth;
    };
    // The zooms cover blocks of several sizes below 100 %, 100 % itself and enlargement. The
    // negative origins put the picture's top-left off the canvas, and the last two rows repeat
    // fractional zooms unsmoothed.
    const TRow rows[] = {{33, {3, 5}, true},    {50, {-7, -3}, true}, {67, {2, -11}, true},
                         {20, {0, 0}, true},    {1, {4, 4}, true},    {100, {-5, 2}, true},
                         {150, {-9, -4}, true}, {300, {1, 1}, true},  {33, {3, 5}, false},
                         {17, {-2, 6}, false}};
    // The lambda is handed a level name, which SCOPED_TRACE attaches to every failure inside it.
    ForEachVectorLevel([&](const std::string& Level) {
        SCOPED_TRACE(Level);
        for (const TRow& row : rows) {
            TBoxViewParams params;
            params.Zoom = row.Zoom;
            params.Origin = row.Origin;
            params.Smooth = row.Smooth;
            params.UseCMS = false;
            // The image is not cleared between rows; since every pixel is compared, a pixel left
            // over from the previous row shows as a mismatch.
            RenderBoxView(image, {0, 0, image.width(), image.height()}, layer, params);
            ExpectMatchesReference(image, layer, params);
        }
    });
}

TEST(BoxRenderer, LabelsTintByTheBlocksFirstPixel)
{
    const TKIVLayer layer = RandomLayer(40, 30, 3);
    TChannel mask(40, 30);
    // Columns 5..20 of rows 4..16 get label 1, except row 10, which gets 255. Column 4 of row 10
    // lies just outside the region.
    for (int32_t y = 4; y < 17; ++y)
        for (int32_t x = 5; x < 21; ++x)
            mask.SetPixel(x, y, Byte(y == 10 ? 255 : 1));
    QImage image(40, 30, QImage::Format_RGB32);
    // The red mark: blue and green halved, red halved plus 127.
    const TLabelTint red = TLabelTint::HalfTowards(mask, 0, 0, 255);
    TBoxViewParams params;
    params.UseCMS = false;
    params.Tint = &red;
    RenderBoxView(image, {0, 0, 40, 30}, layer, params);
    const QRgb marked = image.pixel(6, 10);
    // A source red of 200 comes out as 100 + 127 = 227.
    EXPECT_EQ(qRed(marked), layer.FRed->GetPixel(6, 10) / 2 + 127);
    EXPECT_EQ(qGreen(marked), layer.FGreen->GetPixel(6, 10) / 2);
    EXPECT_EQ(qBlue(marked), layer.FBlue->GetPixel(6, 10) / 2);
    EXPECT_EQ(image.pixel(4, 10),
              qRgb(layer.FRed->GetPixel(4, 10), layer.FGreen->GetPixel(4, 10), layer.FBlue->GetPixel(4, 10)));
    // A table of sums: a label per region mixing the colour's sum with its own tint, and label 0 a grey.
    TLabelTint regions;
    regions.Labels = &mask;
    regions.SetRule(0, TTintRule{{1, 2, 1, 0, 4}, {1, 2, 1, 0, 4}, {1, 2, 1, 0, 4}});
    regions.SetRule(255, TTintRule{{1, 1, 1, 40, 4}, {1, 1, 1, 90, 4}, {1, 1, 1, 250, 4}});
    regions.SetRule(1, TTintRule{}); // the plain rule draws the block's average
    ForEachVectorLevel([&](const std::string& Level) {
        SCOPED_TRACE(Level);
        // At 200 % with origin -13, canvas column 0 starts at picture column 6 (13 × 100 / 200 =
        // 6.5, rounded down) and column 39 reaches picture column 26, so the view crosses the
        // region's right edge at 20.
        for (const int32_t zoom : {100, 50, 33, 25, 200}) {
            // The cast gives both entries one type. &red is const TLabelTint* and &regions is
            // TLabelTint*, and a braced list cannot deduce a single element type from the two.
            for (const TLabelTint* tint : {&red, static_cast<const TLabelTint*>(&regions)}) {
                params.Tint = tint;
                params.Zoom = zoom;
                params.Origin = {zoom == 200 ? -13 : 1, 2};
                RenderBoxView(image, {0, 0, 40, 30}, layer, params);
                ExpectMatchesReference(image, layer, params);
            }
        }
    });
}

TEST(BoxRenderer, StripsGiveTheSameBytesAsTheWholeView)
{
    const TKIVLayer layer = RandomLayer(301, 257, 4);
    TChannel mask(301, 257);
    for (int32_t y = 60; y < 140; ++y)
        for (int32_t x = 30; x < 250; ++x)
            mask.SetPixel(x, y, 9);
    const TLabelTint tint = TLabelTint::HalfTowards(mask, 0, 0, 255);
    // At 67 % and 33 % tile edges fall inside averaging blocks, so the bytes match only if each
    // canvas pixel depends on its own coordinates and not on where its tile starts.
    for (const int32_t zoom : {100, 67, 33}) {
        TBoxViewParams params;
        params.Zoom = zoom;
        params.Origin = {-3, 5};
        params.UseCMS = false;
        params.Tint = &tint;
        QImage whole(280, 230, QImage::Format_RGB32), strips(280, 230, QImage::Format_RGB32);
        RenderBoxView(whole, {0, 0, 280, 230}, layer, params);
        strips.fill(0);
        // Tiles of 61 × 17 divide neither side. The last column of tiles starts at 244 and reaches
        // 305, and the last row starts at 221 and reaches 238, both beyond the 280 × 230 image.
        for (int32_t top = 0; top < 230; top += 17)
            for (int32_t left = 0; left < 280; left += 61)
                RenderBoxView(strips, {left, top, left + 61, top + 17}, layer, params);
        EXPECT_EQ(whole, strips) << zoom;
    }
}

} // namespace
