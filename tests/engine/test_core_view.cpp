// View rendering: checkerboard, nearest and sampled zoom, update rectangles, grey outside the picture,
// kinds and tints, the composite, the coverage output, colour-managed rows, the drag preview, the
// preview layers, the 24-bit layer picture, and threaded against single-threaded output.
#include "engine_fixture.h"

#include "engine/ViewRender.h"
#include "image/Parallel.h"
#include "support/one_thread.h"

#include <QImage>

#include <cmath>
#include <regex>

using namespace enginetest;

namespace
{

// Byte value written into every byte of a fresh picture; a byte that still holds it after painting
// was never written, which is how the tests catch stray writes and check the fourth byte of each
// pixel.
constexpr Byte Sentinel = 0x5A;

// A display transform that changes every colour: blue and red swapped, green inverted, alpha kept.
struct TScrambleColours : IDisplayTransform {
    void DoTransform(const void* Src, void* Dst, int32_t Count) const override
    {
        const Byte* src = static_cast<const Byte*>(Src);
        Byte* dst = static_cast<Byte*>(Dst);
        for (int32_t i = 0; i < Count; ++i, src += 4, dst += 4) {
            const Byte b = src[0], g = src[1], r = src[2], a = src[3];
            dst[0] = r;
            dst[1] = Byte(255 - g);
            dst[2] = b;
            dst[3] = a;
        }
    }
};

// Keeps only the last text the painters report. The View fixture hands it to TimingEdit so a test
// can match the "Paint Time" message.
struct TTimingText : ITextTarget {
    std::string Text;
    void SetText(const std::string& Value) override { Text = Value; }
};

// A picture filled with a sentinel in every byte, so untouched bytes show.
QImage Picture(int32_t W, int32_t H, QImage::Format Format = QImage::Format_RGB32)
{
    QImage image(W, H, Format);
    image.fill(0);
    // The memset covers the whole buffer, including each pixel's fourth byte and any row padding.
    // A painter that leaves a byte alone therefore leaves Sentinel there.
    std::memset(image.bits(), Sentinel, size_t(image.sizeInBytes()));
    return image;
}

// B, G, R of view pixel (x, y).
std::array<int, 3> ViewPixel(const QImage& Image, int32_t X, int32_t Y)
{
    // Reads four bytes per pixel, so it suits only the 32-bit formats. The three bytes come back
    // in memory order, which the tests compare with LayerPixel's blue, green, red order.
    const Byte* p = Image.constScanLine(Y) + 4 * X;
    return {p[0], p[1], p[2]};
}

std::array<int, 3> LayerPixel(const TKIVLayer& Layer, int32_t X, int32_t Y)
{
    // Same blue, green, red order as ViewPixel, so a view pixel and a layer pixel compare as
    // arrays without reordering.
    return {Layer.FBlue->GetPixel(X, Y), Layer.FGreen->GetPixel(X, Y), Layer.FRed->GetPixel(X, Y)};
}

std::array<int, 3> Grey(int V)
{
    return {V, V, V};
}

int CheckerLevel(const TMyFilter& Engine, int32_t X, int32_t Y)
{
    // Mirrors the checkerboard as the tests expect it: 255 where the column and row flags agree
    // and 180 where they differ. For example, a column flag of true and a row flag of false give
    // 180.
    return Engine.View.FCheckerCols[size_t(X)] == Engine.View.FCheckerRows[size_t(Y)] ? 255 : 180;
}

void FillPlane(TChannel& Plane, Byte Value)
{
    Plane.FPixels.Fill(Value);
}

std::vector<Byte> Bytes(const QImage& Image)
{
    // Copies the whole buffer, padding and fourth bytes included, so one comparison covers every
    // byte a painter might touch.
    return {Image.constBits(), Image.constBits() + Image.sizeInBytes()};
}

class View : public EngineTest
{
  protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Painters report their time through the global TimingEdit, so it points at this fixture's
        // target for the length of each test.
        TimingEdit = &FTiming;
    }
    void TearDown() override
    {
        // Both globals are cleared. CMSEngine often points at a transform that lives on a test's
        // stack, so leaving it set would let a later test reach a dead object.
        TimingEdit = nullptr;
        CMSEngine = nullptr;
        EngineTest::TearDown();
    }
    TTimingText FTiming;
};

// The first and last source position that a view pixel covers, from the quotient in long double.
struct TReferenceSpan {
    int32_t First, Last;
};

// Reference mapping from a view distance to source positions, computed apart from the engine's
// arithmetic. at(D) = trunc(D * 100 / Zoom), First = at(Distance) and Last = at(Distance + 1) - 1.
// At zoom 25 and distance 1: at(1) = 4 and at(2) = 8, so the span is 4..7. At zoom 75 and distance
// 2: at(2) = 2 and at(3) = 4, so the span is 2..3.
TReferenceSpan ReferenceSpan(int32_t Distance, int32_t Zoom)
{
    const auto at = [&](int32_t D) { return int32_t(std::trunc(static_cast<long double>(D) * 100 / Zoom)); };
    return {at(Distance), at(Distance + 1) - 1};
}

} // namespace

TEST_F(View, CheckerCellsFollowTheZoom)
{
    auto engine = MakeDocument(40, 20);
    // Expected checker cell size at each zoom. A column or row flag is true where its index
    // divided by the cell size is even. At zoom 50, column 17 lies in cell 1 and is false.
    const struct {
        int32_t Zoom;
        int32_t Cell;
    } cases[] = {{100, 8}, {50, 16}, {200, 4}, {33, 25}};
    for (const auto& c : cases) {
        engine->BuildCheckerPattern(c.Zoom);
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_EQ(engine->View.FCheckerCols[size_t(x)], (x / c.Cell) % 2 == 0) << c.Zoom << " " << x;
        for (int32_t y = 0; y < 20; ++y)
            ASSERT_EQ(engine->View.FCheckerRows[size_t(y)], (y / c.Cell) % 2 == 0) << c.Zoom << " " << y;
    }
    // Zoom 0 must not divide by zero; it yields all-false flags for the document's full width and
    // height.
    engine->BuildCheckerPattern(0);
    EXPECT_EQ(engine->View.FCheckerCols, std::vector<bool>(40, false));
    EXPECT_EQ(engine->View.FCheckerRows, std::vector<bool>(20, false));
}

TEST_F(View, NearestPixelsFromOneHundredPercentUpEvenWithSmoothing)
{
    auto engine = MakeDocument(37, 23);
    // Zoom 100 and zoom 300 are both checked with smoothing on (the true argument), and both must
    // still give plain nearest pixels rather than any averaging.
    for (int32_t zoom : {100, 300}) {
        QImage image = Picture(120, 80);
        const TPoint origin{-5, 3};
        // Argument order as these tests use it: picture, optional coverage output, zoom, origin,
        // viewport, update-only, smoothing, view mode, colour-managed.
        engine->PaintDocument(image, nullptr, zoom, origin, {0, 0, 120, 80}, false, true, vmWorking, false);
        // Rows start at 3 because the origin's Y is 3 and the rows above it lie outside the
        // picture. Columns start at 0 because the origin's X is -5, so view column 0 already shows
        // source column 0.
        for (int32_t y = 3; y < 80; ++y)
            for (int32_t x = 0; x < 120; ++x) {
                // Expected source position in integer arithmetic. At zoom 300, view x = 1 gives (1
                // + 5) * 100 / 300 = 2, and source column 2 fills view columns 1..3.
                const int32_t sx = (x - origin.X) * 100 / zoom;
                const int32_t sy = (y - origin.Y) * 100 / zoom;
                if (sx >= 37 || sy >= 23)
                    continue;
                ASSERT_EQ(ViewPixel(image, x, y), LayerPixel(*engine->FWorking, sx, sy))
                    << zoom << " " << x << "," << y;
                // The painter writes only blue, green and red, so the fourth byte must still hold
                // the sentinel.
                ASSERT_EQ(image.constScanLine(y)[4 * x + 3], Sentinel);
            }
    }
}

TEST_F(View, AMovedLayerIsReadWhereItLies)
{
    auto engine = MakeDocument(30, 20, 7);
    TKIVLayer& layer = *engine->FWorking;
    // The layer is moved to (6, -4), and the test expects view pixel (x, y) to equal the layer's
    // GetPixel(x, y). GetPixel and the painter must therefore agree on where the moved layer lies.
    layer.SetOrigin(6, -4);
    for (const bool alpha : {false, true}) {
        if (alpha) {
            layer.CreateAlpha();
            layer.SetOrigin(6, -4);
            for (int32_t y = 0; y < 20; ++y)
                for (int32_t x = 0; x < 30; ++x)
                    layer.FAlpha->FPixels(x, y) = Byte(x * 8);
        }
        QImage image = Picture(30, 20);
        engine->PaintDocument(image, nullptr, 100, {0, 0}, {0, 0, 30, 20}, false, false, vmWorking, false);
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 30; ++x) {
                std::array<int, 3> expected = LayerPixel(layer, x, y);
                if (alpha) {
                    const int a = layer.FAlpha->GetPixel(x, y), v = CheckerLevel(*engine, x, y);
                    for (int& c : expected)
                        c = (c * a + v * (256 - a)) >> 8;
                }
                ASSERT_EQ(ViewPixel(image, x, y), expected) << alpha << " " << x << "," << y;
            }
    }
}

TEST_F(View, ZoomedOutSmoothingAveragesFourOrEightPoints)
{
    auto engine = MakeDocument(64, 48, 5);
    const TKIVLayer& layer = *engine->FWorking;
    const TPoint origin{3, 2};
    // 75 and 50 average four corners, while 25 and 49 average eight points; 49 and 50 sit on
    // either side of that boundary.
    for (int32_t zoom : {75, 25, 49, 50}) {
        QImage image = Picture(60, 45);
        engine->PaintDocument(image, nullptr, zoom, origin, {0, 0, 60, 45}, false, true, vmWorking, false);
        // Only the part of the view that the scaled document covers is checked. At zoom 25 that is
        // 64 * 25 / 100 = 16 columns, starting at the origin's X of 3.
        const int32_t right = origin.X + 64 * zoom / 100;
        const int32_t bottom = origin.Y + 48 * zoom / 100;
        for (int32_t y = origin.Y; y < bottom; ++y)
            for (int32_t x = origin.X; x < right; ++x) {
                const TReferenceSpan cols = ReferenceSpan(x - origin.X, zoom);
                const TReferenceSpan rows = ReferenceSpan(y - origin.Y, zoom);
                // Midpoints of each span. At zoom 25, view distance 1 covers columns 4..7 and the
                // midpoint is (4 + 7) >> 1 = 5.
                const int32_t xm = (cols.First + cols.Last) >> 1, ym = (rows.First + rows.Last) >> 1;
                std::vector<TPoint> points = {{cols.First, rows.First},
                                              {cols.First, rows.Last},
                                              {cols.Last, rows.First},
                                              {cols.Last, rows.Last}};
                // Below 50 percent four more points are added at the midpoints of the span's
                // edges, making eight samples.
                if (zoom < 50)
                    points.insert(points.end(),
                                  {{cols.First, ym}, {xm, rows.First}, {cols.Last, ym}, {xm, rows.Last}});
                std::array<int, 3> expected{};
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;
                    for (const TPoint& p : points)
                        sum += LayerPixel(layer, p.X, p.Y)[size_t(c)];
                    // Integer division of non-negative sums; with 4 or 8 samples this matches a
                    // right shift by 2 or 3.
                    expected[size_t(c)] = sum / int(points.size());
                }
                ASSERT_EQ(ViewPixel(image, x, y), expected) << zoom << " " << x << "," << y;
            }
    }
}

TEST_F(View, LongRowsDoNotDrift)
{
    // Column x shows source column x * 100 / 7 exactly: 7 view pixels span exactly 100 source ones,
    // where a running sum of 100 / 7 lands a pixel short after enough steps.
    const int32_t width = 60000, height = 34;
    // Red holds the low byte of the column and green the high byte, so each pixel encodes its own
    // source column. A width of 60000 still fits in those 16 bits.
    std::vector<Byte> r(width * height), g(width * height), b(width * height, 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            r[size_t(y * width + x)] = Byte(x & 255);
            g[size_t(y * width + x)] = Byte(x >> 8);
        }
    TMyFilter engine(r.data(), g.data(), b.data(), width, height);
    for (int32_t zoom : {7, 3, 67}) {
        const int32_t viewWidth = width * zoom / 100;
        QImage image = Picture(viewWidth, 1);
        engine.PaintDocument(image, nullptr, zoom, {0, 0}, {0, 0, viewWidth, 1}, false, false, vmWorking,
                             false);
        for (int32_t x = 0; x < viewWidth; ++x) {
            const int32_t source = int32_t(int64_t(x) * 100 / zoom);
            const std::array<int, 3> pixel = ViewPixel(image, x, 0);
            // Decodes the column back out of the pixel. At zoom 7, view column 7 must read source
            // column 100 exactly; an accumulated step of 100 / 7 would fall short as x grows.
            ASSERT_EQ(pixel[2] + 256 * pixel[1], source) << zoom << " " << x;
        }
    }
}

TEST_F(View, UpdateOnlyWithAnEmptyRectangleRepaintsTheTwoByTwoAroundTheOrigin)
{
    auto engine = MakeDocument(30, 20);
    QImage image = Picture(50, 40);
    // Update-only is set with no dirty rectangle ever added, and the origin is at (10, 7).
    engine->PaintDocument(image, nullptr, 100, {10, 7}, {0, 0, 50, 40}, true, false, vmWorking, false);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 50; ++x) {
            // The repainted block is view columns 9 and 10 by rows 6 and 7, a 2 x 2 reaching one
            // pixel left and up from the origin. Every other pixel must keep the sentinel.
            const bool repainted = (x == 9 || x == 10) && (y == 6 || y == 7);
            if (!repainted) {
                ASSERT_EQ(ViewPixel(image, x, y), Grey(Sentinel)) << x << "," << y;
                continue;
            }
            // Of the four pixels, only (10, 7) lies on the picture, where it shows document pixel
            // (0, 0); the other three are the outside grey 127.
            const bool inside = x == 10 && y == 7;
            EXPECT_EQ(ViewPixel(image, x, y), inside ? LayerPixel(*engine->FWorking, 0, 0) : Grey(127));
        }
}

TEST_F(View, UpdateOnlyRepaintsTheUpdateRectangleGrownByOneViewPixel)
{
    auto engine = MakeDocument(40, 40);
    // Document rectangle from (10, 12) to (20, 16). At zoom 50 that is view 5..10 by 6..8, and
    // grown by one pixel it is 4..11 by 5..9, which is exactly the repainted block checked below.
    engine->UnionDirtyRect(10, 12, 20, 16);
    QImage image = Picture(40, 40);
    engine->PaintDocument(image, nullptr, 50, {0, 0}, {0, 0, 40, 40}, true, false, vmWorking, false);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const bool repainted = x >= 4 && x < 11 && y >= 5 && y < 9;
            ASSERT_EQ(ViewPixel(image, x, y) != Grey(Sentinel), repainted) << x << "," << y;
        }
}

TEST_F(View, GreyOutsideThePictureAndTheFourthByteLeftAlone)
{
    auto engine = MakeDocument(20, 10);
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
        QImage image = Picture(60, 30, format);
        engine->PaintDocument(image, nullptr, 100, {-5, 12}, {0, 0, 60, 30}, false, false, vmWorking, false);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 60; ++x) {
                // With the origin at (-5, 12), the 20 x 10 document covers view columns -5..14 and
                // rows 12..21; every other pixel must be grey 127.
                const bool inside = x < 15 && y >= 12 && y < 22;
                if (!inside) {
                    ASSERT_EQ(ViewPixel(image, x, y), Grey(127)) << x << "," << y;
                }
                // Checked for both RGB32 and ARGB32: the fourth byte stays untouched in either
                // format.
                ASSERT_EQ(image.constScanLine(y)[4 * x + 3], Sentinel);
            }
    }
}

TEST_F(View, ViewportsBeyondThePictureAndZeroZoomAreSafe)
{
    auto engine = MakeDocument(20, 10);
    QImage image = Picture(16, 8);
    std::vector<Byte> mask(16 * 8, 1);
    // The viewport reaches far past the 16 x 8 picture and must be clipped to it. With the origin
    // at (-2, -3), view (15, 6) shows document (17, 9), the document's last row, and view (15, 7)
    // would be row 10, past the bottom edge, so it shows grey.
    engine->PaintDocument(image, &mask, 100, {-2, -3}, {-10, -10, 500, 500}, false, false, vmWorking, false);
    EXPECT_EQ(ViewPixel(image, 15, 6), LayerPixel(*engine->FWorking, 17, 9));
    EXPECT_EQ(ViewPixel(image, 15, 7), Grey(127));
    // Zoom 0 with smoothing on must paint the outside grey rather than divide by zero or read the
    // layer.
    engine->PaintDocument(image, &mask, 0, {0, 0}, {0, 0, 16, 8}, false, true, vmWorking, false);
    EXPECT_EQ(ViewPixel(image, 3, 3), Grey(127));
}

TEST_F(View, CurrentLayerAlphaAsGreyAndAMissingAlphaReadsOpaque)
{
    auto engine = MakeDocument(16, 12);
    engine->View.FViewMode = vmAlpha;
    QImage image = Picture(16, 12);
    // Passing vmEngine lets View.FViewMode, set to vmAlpha above, decide what is shown. Without an
    // alpha plane every pixel must read opaque 255.
    engine->PaintDocument(image, nullptr, 100, {0, 0}, {0, 0, 16, 12}, false, false, vmEngine, false);
    EXPECT_EQ(ViewPixel(image, 5, 5), Grey(255));
    EXPECT_EQ(ViewPixel(image, 15, 11), Grey(255));
    engine->FWorking->CreateAlpha();
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x)
            engine->FWorking->FAlpha->SetPixel(x, y, Byte(x * 16 + y));
    engine->PaintDocument(image, nullptr, 100, {0, 0}, {0, 0, 16, 12}, false, false, vmEngine, false);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(ViewPixel(image, x, y), Grey(x * 16 + y));
}

TEST_F(View, TransparentPixelsShowTheCheckerboard)
{
    auto engine = MakeDocument(40, 30);
    engine->FWorking->CreateAlpha();
    FillPlane(*engine->FWorking->FAlpha, 0);
    // The composite weighs the checker by 255 / 256, as its weight rule does everywhere.
    const auto expectChecker = [&](const char* Path, int Weight) {
        QImage image = Picture(40, 30);
        engine->PaintDocument(image, nullptr, 100, {0, 0}, {0, 0, 40, 30}, false, false, vmWorking, false);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x)
                ASSERT_EQ(ViewPixel(image, x, y), Grey(CheckerLevel(*engine, x, y) * Weight >> 8))
                    << Path << " " << x << "," << y;
    };
    expectChecker("layer", 256);
    // The composite with the working layer alone: nothing behind it but the checkerboard.
    engine->FEditMode = emComposite;
    // The working layer is placed in composite slot 1 and marked used, so the composite has that
    // one layer over the checkerboard.
    engine->View.FCompositeLayers[1] = engine->FWorking.get();
    engine->View.FCompositeUsed[1] = true;
    expectChecker("composite", 255);
}

TEST_F(View, CompositeWithLayersMissingShowsWhatIsThere)
{
    auto engine = MakeDocument(24, 16);
    engine->FEditMode = emComposite; // no layer ever loaded into the composite
    // Slot 0 holds a pointer that must not be dereferenced; the checker-only output is what proves
    // the painter did not read it.
    engine->View.FCompositeLayers[0] = reinterpret_cast<TKIVLayer*>(uintptr_t(16)); // never to be read
    QImage image = Picture(24, 16);
    engine->PaintDocument(image, nullptr, 100, {0, 0}, {0, 0, 24, 16}, false, false, vmWorking, false);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 24; ++x)
            ASSERT_EQ(ViewPixel(image, x, y), Grey(CheckerLevel(*engine, x, y) * 255 >> 8));
    // The bogus pointer is cleared before the engine is destroyed, so nothing later meets it.
    engine->View.FCompositeLayers[0] = nullptr;
}

TEST_F(View, CompositeMatchesTheCompositePixelAtEveryZoom)
{
    auto engine = MakeDocument(48, 40, 3);
    QImage jacket(20, 14, QImage::Format_ARGB32);
    for (int32_t y = 0; y < 14; ++y)
        for (int32_t x = 0; x < 20; ++x)
            jacket.setPixel(x, y, qRgba(x * 12, y * 17, 90, (x * 29 + y * 13) % 256));
    engine->LoadJacketImage(jacket);
    // A 14-row jacket at row 30 covers rows 30..43 of a 40-row document. The composite must clip
    // the rows past the bottom edge.
    engine->FJacket->SetOrigin(9, 30); // reaches past the document's bottom edge
    QImage background(48, 40, QImage::Format_RGB32);
    background.fill(qRgb(10, 200, 60));
    engine->LoadBackgroundImage(background);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 48; ++x)
            engine->FWorking->FAlpha->SetPixel(x, y, Byte((x * 7 + y * 11) % 256));
    // A copy of the slots as the loads left them, used to compute each expected pixel with
    // CompositePixel.
    std::array<TKIVLayer*, 3> layers = engine->View.FCompositeLayers;
    const auto composite = [&](int32_t X, int32_t Y) {
        std::array<Byte, 3> p{};
        engine->CompositePixel(layers, X, Y, p);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    for (int32_t zoom : {100, 200, 25}) {
        QImage image = Picture(48, 40);
        engine->PaintDocument(image, nullptr, zoom, {0, 0}, {0, 0, 48, 40}, false, true, vmWorking, false);
        // Bounded by both the scaled size and the picture. At zoom 200 the scaled document is 96 x
        // 80, but only the 48 x 40 picture is checked.
        for (int32_t y = 0; y < 40 * zoom / 100 && y < 40; ++y)
            for (int32_t x = 0; x < 48 * zoom / 100 && x < 48; ++x) {
                const TReferenceSpan cols = ReferenceSpan(x, zoom), rows = ReferenceSpan(y, zoom);
                // At zoom 100 and 200 the view shows the composite at the span's first source
                // position. At zoom 200, x = 5 maps to column trunc(500 / 200) = 2.
                std::array<int, 3> expected = composite(cols.First, rows.First);
                if (zoom == 25) {
                    const int32_t xm = (cols.First + cols.Last) >> 1, ym = (rows.First + rows.Last) >> 1;
                    const TPoint points[8] = {{cols.First, rows.First}, {cols.First, rows.Last},
                                              {cols.Last, rows.First},  {cols.Last, rows.Last},
                                              {cols.First, ym},         {xm, rows.First},
                                              {cols.Last, ym},          {xm, rows.Last}};
                    std::array<int, 3> sum{};
                    for (const TPoint& p : points)
                        for (size_t c = 0; c < 3; ++c)
                            sum[c] += composite(p.X, p.Y)[c];
                    for (size_t c = 0; c < 3; ++c)
                        expected[c] = sum[c] >> 3;
                }
                ASSERT_EQ(ViewPixel(image, x, y), expected) << zoom << " " << x << "," << y;
            }
    }
}

TEST_F(View, KindThreeTintsTheSelectionOrTheBrushMask)
{
    auto engine = MakeDocument(20, 10);
    for (int32_t y = 2; y < 6; ++y)
        for (int32_t x = 3; x < 9; ++x) {
            engine->FSelection->FMask(x, y) = true;
            engine->FSelection->FCoverage->SetPixel(x, y, 255);
            // The brush mask sits five columns to the right of the selection, at columns 8..13, so
            // the two overlap only in column 8. Its value 9 shows that any non-zero coverage
            // counts.
            engine->Retouch.FRetouchMask->FCoverage->SetPixel(x + 5, y, 9);
        }
    engine->FSelection->FActive = true;
    engine->Retouch.FRetouchMask->FActive = true;
    const TKIVLayer& layer = *engine->FWorking;
    for (int32_t showBrush : {0, 1}) {
        // FShowBrushMask chooses which mask the tinted view marks: 0 marks the selection and 1
        // marks the brush coverage.
        engine->View.FShowBrushMask = showBrush;
        QImage image = Picture(20, 10);
        engine->PaintDocument(image, nullptr, 100, {0, 0}, {0, 0, 20, 10}, false, false, vmTinted, false);
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                int32_t b = layer.FBlue->GetPixel(x, y), g = layer.FGreen->GetPixel(x, y),
                        r = layer.FRed->GetPixel(x, y);
                if (showBrush == 0 && engine->FSelection->MaskAt(x, y)) {
                    // Red tint is a quarter of the way toward full red. For r = g = b = 100: red
                    // (300 + 255) >> 2 = 138, green and blue 300 >> 2 = 75.
                    r = (3 * r + 255) >> 2;
                    g = 3 * g >> 2;
                    b = 3 * b >> 2;
                } else if (showBrush == 1 && engine->Retouch.FRetouchMask->FCoverage->GetPixel(x, y) != 0) {
                    // The brush mask is tinted the same way toward blue instead of red.
                    r = 3 * r >> 2;
                    g = 3 * g >> 2;
                    b = (3 * b + 255) >> 2;
                }
                ASSERT_EQ(ViewPixel(image, x, y), (std::array<int, 3>{b, g, r}))
                    << showBrush << " " << x << "," << y;
            }
    }
}

TEST_F(View, KindZeroShowsTheSelectionOrTheBrushMask)
{
    auto engine = MakeDocument(12, 8);
    engine->FSelection->FCoverage->SetPixel(4, 3, 77);
    engine->Retouch.FRetouchMask->FCoverage->SetPixel(4, 3, 201);
    for (int32_t showBrush : {0, 1}) {
        engine->View.FShowBrushMask = showBrush;
        QImage image = Picture(12, 8);
        engine->PaintDocument(image, nullptr, 100, {0, 0}, {0, 0, 12, 8}, false, false, vmSelection, false);
        // The selection view shows the coverage plane of whichever mask is chosen as grey. Pixel
        // (5, 3) was never set and reads 0 in both.
        EXPECT_EQ(ViewPixel(image, 4, 3), Grey(showBrush ? 201 : 77));
        EXPECT_EQ(ViewPixel(image, 5, 3), Grey(0));
    }
}

TEST_F(View, MaskOutHoldsTheCoverageAndNeverOverrunsASmallBuffer)
{
    auto engine = MakeDocument(30, 20);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x)
            engine->FSelection->FCoverage->SetPixel(x, y, Byte(x * 8 + y));
    const TPoint origin{2, 1};
    // A full buffer, one that ends partway through row 12, and an empty one. The painter must fill
    // only what the vector holds and never resize it.
    for (const size_t size : {size_t(40 * 30), size_t(40 * 12 + 7), size_t(0)}) {
        std::vector<Byte> mask(size, Sentinel);
        QImage image = Picture(40, 30);
        engine->PaintDocument(image, &mask, 200, origin, {0, 0, 40, 30}, false, false, vmWorking, false);
        ASSERT_EQ(mask.size(), size);
        for (size_t i = 0; i < size; ++i) {
            // The mask is laid out with the view's width of 40. At zoom 200 with the origin at (2,
            // 1), view (5, 4) holds coverage at ((5 - 2) / 2, (4 - 1) / 2) = (1, 1). Positions
            // left of or above the origin keep the sentinel.
            const int32_t x = int32_t(i % 40), y = int32_t(i / 40);
            const bool drawn = x >= origin.X && y >= origin.Y;
            const int expected =
                drawn ? engine->FSelection->FCoverage->GetPixel((x - origin.X) / 2, (y - origin.Y) / 2)
                      : Sentinel;
            ASSERT_EQ(mask[i], expected) << size << " " << x << "," << y;
        }
    }
}

TEST_F(View, ColourManagedRowsGoThroughTheDisplayTransform)
{
    auto engine = MakeDocument(50, 30, 9);
    const TScrambleColours cms;
    CMSEngine = &cms;
    QImage plain = Picture(60, 40), managed = Picture(60, 40);
    // The same view twice, differing only in the colour-managed flag; the two pictures must differ
    // because the transform changes every colour.
    engine->PaintDocument(plain, nullptr, 150, {4, 2}, {0, 0, 60, 40}, false, false, vmWorking, false);
    engine->PaintDocument(managed, nullptr, 150, {4, 2}, {0, 0, 60, 40}, false, false, vmWorking, true);
    EXPECT_NE(Bytes(plain), Bytes(managed));
    // Only the drawn part of each row, from the picture's left edge, is transformed.
    for (int32_t y = 2; y < 40; ++y) {
        Byte* row = plain.scanLine(y) + 4 * 4;
        cms.DoTransform(row, row, 56);
    }
    EXPECT_EQ(Bytes(plain), Bytes(managed));
}

TEST_F(View, EveryPainterClearsTheUpdateRectangleAndReportsItsTime)
{
    auto engine = MakeDocument(30, 20);
    const std::vector<std::pair<const char*, std::function<void()>>> painters = {
        {"PaintDocument",
         [&] {
             QImage image = Picture(30, 20);
             engine->PaintDocument(image, nullptr, 100, {0, 0}, {0, 0, 30, 20}, true, false, vmWorking,
                                   false);
         }},
        {"PaintLayer",
         [&] {
             // PaintLayer is given a 24-bit picture; the test below shows it makes its own picture
             // when given any other.
             QImage image(30, 20, QImage::Format_RGB888);
             engine->PaintLayer(image, vmWorking, false);
         }},
        {"PaintTransformed", [&] {
             QImage image = Picture(30, 20);
             engine->PaintTransformed(image, 0, 0, 0, 1, 1, 100, {0, 0}, {0, 0, 30, 20}, 0, vmWorking);
         }}};
    for (const auto& [name, paint] : painters) {
        // A dirty rectangle is added before each painter, so the check that FUpdateRect comes back
        // empty means the painter cleared it.
        engine->UnionDirtyRect(2, 2, 9, 9);
        FTiming.Text.clear();
        paint();
        EXPECT_TRUE(engine->FUpdateRect == TRect{}) << name;
        // The same message form must come from all three painters, with any count of milliseconds.
        EXPECT_TRUE(std::regex_match(FTiming.Text, std::regex("Paint Time 2: [0-9]+ ms")))
            << name << FTiming.Text;
    }
}

TEST_F(View, PaintLayerWritesRedGreenBlueOverWhite)
{
    auto engine = MakeDocument(9, 7);
    QImage image(3, 3, QImage::Format_RGB32); // not the document's: the painter makes its own
    engine->PaintLayer(image, vmWorking, false);
    // The painter replaced the 3 x 3 RGB32 picture with one of the document's 9 x 7 size in
    // RGB888.
    ASSERT_EQ(image.format(), QImage::Format_RGB888);
    ASSERT_EQ(image.size(), QSize(9, 7));
    const TKIVLayer& layer = *engine->FWorking;
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 9; ++x) {
            // Three bytes per pixel, in red, green, blue order, which is the reverse of the 32-bit
            // view pictures.
            const Byte* p = image.constScanLine(y) + 3 * x;
            ASSERT_EQ((std::array<int, 3>{p[0], p[1], p[2]}),
                      (std::array<int, 3>{layer.FRed->GetPixel(x, y), layer.FGreen->GetPixel(x, y),
                                          layer.FBlue->GetPixel(x, y)}));
            ASSERT_EQ(image.pixelColor(x, y).red(), layer.FRed->GetPixel(x, y));
        }
    engine->FWorking->CreateAlpha();
    engine->FWorking->FAlpha->SetPixel(2, 3, 64);
    engine->PaintLayer(image, vmWorking, false);
    // Offset 6 is three bytes times column 2. With alpha 64 the colour is blended over white with
    // weight 192: for red 100, (6400 + 48960) >> 8 = 216.
    const Byte* p = image.constScanLine(3) + 6;
    EXPECT_EQ(p[0], (layer.FRed->GetPixel(2, 3) * 64 + 255 * 192) >> 8);
    EXPECT_EQ(p[2], (layer.FBlue->GetPixel(2, 3) * 64 + 255 * 192) >> 8);
}

TEST_F(View, DragPreviewWithoutATransformShowsTheLayer)
{
    auto engine = MakeDocument(40, 30, 4);
    for (int32_t step : {0, 2}) {
        QImage image = Picture(45, 35);
        engine->PaintTransformed(image, 0, 0, 0, 1, 1, 100, {0, 0}, {0, 0, 45, 35}, step, vmWorking);
        for (int32_t y = 0; y < 35; ++y)
            for (int32_t x = 0; x < 45; ++x) {
                const std::array<int, 3> expected =
                    x < 40 && y < 30 ? LayerPixel(*engine->FWorking, x >> step << step, y >> step << step)
                                     : Grey(127);
                ASSERT_EQ(ViewPixel(image, x, y), expected) << step << " " << x << "," << y;
            }
    }
}

TEST_F(View, DragPreviewMovesScalesAndTurns)
{
    auto engine = MakeDocument(40, 30, 4);
    QImage image = Picture(40, 30);
    // Arguments here are an offset of (5, 3), no turn and scale 2 in both directions. View (15,
    // 13) shows layer ((15 - 5) / 2, (13 - 3) / 2) = (5, 5).
    engine->PaintTransformed(image, 5, 3, 0, 2, 2, 100, {0, 0}, {0, 0, 40, 30}, 0, vmWorking);
    // (x, y) shows layer pixel Round((x - 5) / 2), Round((y - 3) / 2); left and above it the checker.
    EXPECT_EQ(ViewPixel(image, 15, 13), LayerPixel(*engine->FWorking, 5, 5));
    EXPECT_EQ(ViewPixel(image, 16, 14), LayerPixel(*engine->FWorking, 6, 6)); // 5.5 rounds to even
    EXPECT_EQ(ViewPixel(image, 2, 1), Grey(CheckerLevel(*engine, 2, 1)));
    // A half turn about the scaled centre (20, 15) shows the layer upside down.
    engine->PaintTransformed(image, 0, 0, M_PI, 1, 1, 100, {0, 0}, {0, 0, 40, 30}, 0, vmWorking);
    // Under the half turn about (20, 15) each point maps to (40 - x, 30 - y), so view (10, 5)
    // shows layer (30, 25).
    EXPECT_EQ(ViewPixel(image, 10, 5), LayerPixel(*engine->FWorking, 30, 25));
}

TEST_F(View, DragPreviewTintsTheSelectionRedWhicheverMaskTheViewShows)
{
    auto engine = MakeDocument(20, 12, 4);
    engine->FSelection->FMask(5, 6) = true;
    engine->FSelection->FActive = true;
    for (int32_t showBrush : {0, 1}) {
        engine->View.FShowBrushMask = showBrush;
        QImage image = Picture(20, 12);
        engine->PaintTransformed(image, 0, 0, 0, 1, 1, 100, {0, 0}, {0, 0, 20, 12}, 0, vmTinted);
        const std::array<int, 3> p = LayerPixel(*engine->FWorking, 5, 6);
        // The third entry is red, the last one in this order: the selected pixel is tinted toward
        // red in both settings of FShowBrushMask.
        EXPECT_EQ(ViewPixel(image, 5, 6),
                  (std::array<int, 3>{3 * p[0] >> 2, 3 * p[1] >> 2, (3 * p[2] + 255) >> 2}));
        EXPECT_EQ(ViewPixel(image, 6, 6), LayerPixel(*engine->FWorking, 6, 6));
    }
}

TEST_F(View, DragPreviewOfAnEmptyLayerOrAZeroScaleIsGrey)
{
    auto engine = MakeDocument(20, 12);
    const struct {
        double ScaleX, ScaleY;
    } scales[] = {{0, 1}, {1, 0}, {0, 0}, {NAN, 1}};
    for (const auto& s : scales) {
        QImage image = Picture(20, 12);
        engine->PaintTransformed(image, 0, 0, 0.3, s.ScaleX, s.ScaleY, 100, {0, 0}, {0, 0, 20, 12}, 0,
                                 vmWorking);
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 20; ++x)
                ASSERT_EQ(ViewPixel(image, x, y), Grey(127));
    }
    // A layer of zero size gives nothing to sample, so the drag preview is grey as well.
    engine->FWorking->SetSize(0, 0);
    QImage image = Picture(20, 12);
    engine->PaintTransformed(image, 0, 0, 0, 1, 1, 100, {0, 0}, {0, 0, 20, 12}, 0, vmWorking);
    EXPECT_EQ(ViewPixel(image, 7, 7), Grey(127));
}

TEST_F(View, PreviewLayerCoversTheVisibleViewport)
{
    auto engine = MakeDocument(1000, 800, 6);
    engine->FSelection->FCoverage->SetPixel(51, 25, 99);
    engine->FSelection->FActive = true;
    // Zoom 200, origin (-100, -50) and a 400 x 300 viewport: the preview holds exactly the visible
    // part at view size. Pixel (0, 0) shows document (50, 25), and (399, 299) shows (50 + 199, 25
    // + 149) = (249, 174).
    engine->CreatePreviewLayer(200, {-100, -50}, {0, 0, 400, 300});
    const TKIVLayer& preview = *engine->FPreview;
    ASSERT_EQ(preview.FWidth, 400);
    ASSERT_EQ(preview.FHeight, 300);
    EXPECT_EQ(LayerPixel(preview, 0, 0), LayerPixel(*engine->FWorking, 50, 25));
    EXPECT_EQ(LayerPixel(preview, 1, 1), LayerPixel(*engine->FWorking, 50, 25));
    EXPECT_EQ(LayerPixel(preview, 399, 299), LayerPixel(*engine->FWorking, 249, 174));
    EXPECT_EQ(preview.FAlpha->GetPixel(10, 10), 255);
    // The preview mask is sampled the same way: preview (2, 0) reads selection coverage at (50 +
    // 1, 25), where 99 was set.
    EXPECT_EQ(engine->FPreviewMask->FCoverage->GetPixel(2, 0), 99);
    EXPECT_TRUE(engine->FPreviewMask->FActive);
    // The preview layer's selection is the preview mask itself, not the document's selection.
    EXPECT_EQ(preview.FSelection, engine->FPreviewMask.get());
}

TEST_F(View, ZoomedOutPreviewAveragesEveryPlane)
{
    auto engine = MakeDocument(40, 40, 8);
    engine->FWorking->CreateAlpha();
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x)
            engine->FWorking->FAlpha->SetPixel(x, y, Byte(x * 6));
    engine->CreatePreviewLayer(25, {0, 0}, {0, 0, 100, 100});
    // At zoom 25 the 40-pixel-wide document becomes 10 preview pixels.
    ASSERT_EQ(engine->FPreview->FWidth, 10);
    // Preview pixel (2, 1) covers source columns 8..11 and rows 4..7.
    const TChannel& red = *engine->FWorking->FRed;
    const int sum = red.GetPixel(8, 4) + red.GetPixel(8, 7) + red.GetPixel(11, 4) + red.GetPixel(11, 7) +
                    red.GetPixel(8, 5) + red.GetPixel(9, 4) + red.GetPixel(11, 5) + red.GetPixel(9, 7);
    EXPECT_EQ(engine->FPreview->FRed->GetPixel(2, 1), sum >> 3);
    // Alpha is x * 6, so only the columns matter. Column 8 appears three times among the eight
    // points, column 11 three times and column 9 twice: (144 + 198 + 108) >> 3 = 56.
    EXPECT_EQ(engine->FPreview->FAlpha->GetPixel(2, 1), (8 * 6 * 3 + 11 * 6 * 3 + 9 * 6 * 2) >> 3);
}

TEST_F(View, RotatedPreviewRefillsTheColours)
{
    auto engine = MakeDocument(60, 40, 2);
    engine->CreatePreviewLayer(100, {0, 0}, {0, 0, 60, 40});
    // A turn of 0 refills the preview with the layer unchanged.
    engine->CreateRotatedPreview(100, {0, 0}, 0, {0, 0, 60, 40});
    EXPECT_EQ(LayerPixel(*engine->FPreview, 13, 17), LayerPixel(*engine->FWorking, 13, 17));
    engine->CreateRotatedPreview(100, {0, 0}, 180, {0, 0, 60, 40});
    // About the centre (30, 20): (13, 17) shows (47, 23).
    EXPECT_EQ(LayerPixel(*engine->FPreview, 13, 17), LayerPixel(*engine->FWorking, 47, 23));
    engine->FPreview.reset();
    // With the preview reset there is nothing to refill, and the call must return quietly.
    engine->CreateRotatedPreview(100, {0, 0}, 10, {0, 0, 60, 40}); // nothing to refill
}

TEST_F(View, CompositePreviewsTakeTheMaskFromTheCurrentLayer)
{
    auto engine = MakeDocument(30, 20, 12);
    QImage jacket(30, 20, QImage::Format_ARGB32);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x)
            jacket.setPixel(x, y, qRgba(200, 10, 10, x * 8));
    engine->LoadJacketImage(jacket);
    FillPlane(*engine->FWorking->FAlpha, 128);
    const struct {
        TLayerKind Kind;
        // Jacket alpha at column x is x * 8, and the working layer's alpha is 128 everywhere. At x
        // = 7, Ja = 56: the jacket covers 56, the working layer 199 * 128 >> 8 = 99, and the
        // background the rest, 255 - 56 - 99 = 100.
        std::function<int(int)> Coverage; // of the jacket's alpha at the pixel
    } cases[] = {{lkJacket, [](int Ja) { return Ja; }},
                 {lkWorking, [](int Ja) { return (255 - Ja) * 128 >> 8; }},
                 {lkBackground, [](int Ja) { return 255 - Ja - ((255 - Ja) * 128 >> 8); }}};
    for (const auto& c : cases) {
        engine->FCurrentKind = c.Kind;
        engine->CreatePreviewLayer(100, {0, 0}, {0, 0, 30, 20});
        EXPECT_TRUE(engine->FPreviewMask->FActive);
        std::array<Byte, 3> expected{};
        // The preview's colours must equal the composite pixel, while the mask records how much of
        // it belongs to the current kind.
        engine->CompositePixel(engine->View.FCompositeLayers, 7, 4, expected);
        EXPECT_EQ(LayerPixel(*engine->FPreview, 7, 4),
                  (std::array<int, 3>{expected[0], expected[1], expected[2]}));
        EXPECT_EQ(engine->FPreview->FAlpha->GetPixel(7, 4), 255);
        for (int32_t x : {0, 7, 29})
            EXPECT_EQ(engine->FPreviewMask->FCoverage->GetPixel(x, 4), c.Coverage(x * 8))
                << c.Kind << " " << x;
    }
    // Turned, with nothing behind a transparent portrait and no jacket: a flat grey, no checkerboard.
    engine->View.FCompositeUsed[2] = false;
    FillPlane(*engine->FWorking->FAlpha, 0);
    engine->FCurrentKind = lkWorking;
    engine->CreateRotatedPreview(100, {0, 0}, 30, {0, 0, 30, 20});
    for (int32_t x : {0, 9, 16})
        EXPECT_EQ(LayerPixel(*engine->FPreview, x, 9), Grey(110 * 255 >> 8));
}

TEST_F(View, ThreadedOutputEqualsSingleThreaded)
{
    auto engine = MakeDocument(1500, 1100, 11);
    engine->FWorking->CreateAlpha();
    for (int32_t y = 0; y < 1100; ++y)
        for (int32_t x = 0; x < 1500; ++x) {
            // (x ^ y) * 3 and x + y wrap into a byte, which gives varied alpha and coverage across
            // the whole document.
            engine->FWorking->FAlpha->SetPixel(x, y, Byte((x ^ y) * 3));
            engine->FSelection->FCoverage->SetPixel(x, y, Byte(x + y));
        }
    const TScrambleColours cms;
    CMSEngine = &cms;
    // Each run gets a fresh picture and a zeroed mask, so the threaded and single-threaded results
    // differ only if the painting itself does.
    const auto paint = [&](int32_t Zoom, bool Smooth, TViewMode Kind, std::vector<Byte>& Mask) {
        QImage image = Picture(1280, 900);
        Mask.assign(1280 * 900, 0);
        engine->PaintDocument(image, &Mask, Zoom, {-37, -21}, {0, 0, 1280, 900}, false, Smooth, Kind, true);
        return Bytes(image);
    };
    // The settings cover plain 100 percent, four- and eight-point smoothing, a zoomed-in tint and
    // a zoomed-out selection view, all colour-managed.
    for (const auto& setting : std::vector<std::tuple<int32_t, bool, TViewMode>>{{100, false, vmWorking},
                                                                                 {67, true, vmWorking},
                                                                                 {25, true, vmWorking},
                                                                                 {300, false, vmTinted},
                                                                                 {67, false, vmSelection}}) {
        const int32_t zoom = std::get<0>(setting);
        const TViewMode kind = std::get<2>(setting);
        const bool smooth = std::get<1>(setting);
        std::vector<Byte> maskThreaded, maskSingle, single;
        const std::vector<Byte> threaded = paint(zoom, smooth, kind, maskThreaded);
        // SingleThreaded runs the same painting with one thread, giving the reference bytes for
        // the threaded result.
        SingleThreaded([&] { single = paint(zoom, smooth, kind, maskSingle); });
        EXPECT_TRUE(threaded == single) << zoom;
        EXPECT_TRUE(maskThreaded == maskSingle) << zoom;
    }
    const auto drag = [&] {
        QImage image = Picture(1280, 900);
        // The drag preview is compared too, with an offset, a turn, unequal scales, a step of 1
        // and the tint all at once.
        engine->PaintTransformed(image, 30, -12, 0.2, 1.3, 0.9, 67, {-37, -21}, {0, 0, 1280, 900}, 1,
                                 vmTinted);
        return Bytes(image);
    };
    std::vector<Byte> dragSingle;
    const std::vector<Byte> dragThreaded = drag();
    SingleThreaded([&] { dragSingle = drag(); });
    EXPECT_TRUE(dragThreaded == dragSingle);
}

// The painter over named layers is the document's view: the document's layers handed to it by name, with
// a checkerboard built apart, give PaintDocument's bytes and coverage in every kind, zoom and sampling.
TEST_F(View, NamedLayersPaintTheDocumentsBytes)
{
    auto engine = MakeDocument(48, 40, 5);
    // An alpha plane is created only if the document lacks one, then filled so transparency shows
    // in every comparison.
    if (!engine->FWorking->FAlpha)
        engine->FWorking->CreateAlpha();
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 48; ++x)
            engine->FWorking->FAlpha->SetPixel(x, y, Byte((x * 7 + y * 11) % 256));
    for (int32_t y = 5; y < 30; ++y)
        for (int32_t x = 8; x < 33; ++x) {
            // Mask and coverage differ on purpose: the tint follows the mask, the grey view and
            // the coverage output follow the coverage.
            engine->FSelection->FMask(x, y) = (x + y) % 3 != 0;
            engine->FSelection->FCoverage->SetPixel(x, y, Byte(x * 6));
        }
    engine->FSelection->FActive = true;
    struct TShown {
        TViewMode Mode;
        TViewElementKind Kind;
        const TKIVLayer* Layer;
        const TChannel* Grey;
        TViewTint Tint;
    };
    const TShown shown[] = {
        {vmWorking, TViewElementKind::Colour, engine->FWorking.get(), nullptr, TViewTint::None},
        {vmTinted, TViewElementKind::Colour, engine->FWorking.get(), nullptr, TViewTint::Red},
        {vmOriginal, TViewElementKind::Colour, engine->FOriginal.get(), nullptr, TViewTint::None},
        {vmSelection, TViewElementKind::Grey, nullptr, engine->FSelection->FCoverage.get(), TViewTint::None},
    };
    for (const TShown& s : shown)
        for (int32_t zoom : {25, 50, 67, 100, 150})
            for (bool smooth : {false, true}) {
                SCOPED_TRACE(testing::Message() << s.Mode << " " << zoom << " " << smooth);
                // The engine's checkerboard is rebuilt for each zoom, and the vectors built below
                // must match it.
                engine->BuildCheckerPattern(zoom);
                QImage expected = Picture(60, 50);
                std::vector<Byte> expectedMask(60 * 50, Sentinel);
                engine->PaintDocument(expected, &expectedMask, zoom, {3, -2}, {0, 0, 60, 50}, false, smooth,
                                      s.Mode, false);
                // Cell size rebuilt apart from the engine. At zoom 33, 800 / 33 + 0.5 ≈ 24.74,
                // which rounds to 25, the same cell size the checker test above expects for that
                // zoom.
                const int32_t cell = Round(800.0 / zoom + 0.5);
                std::vector<bool> cols(48), rows(40);
                for (size_t i = 0; i < cols.size(); ++i)
                    cols[i] = int32_t(i) / cell % 2 == 0;
                for (size_t i = 0; i < rows.size(); ++i)
                    rows[i] = int32_t(i) / cell % 2 == 0;
                TViewLayers layers;
                layers.Kind = s.Kind;
                layers.Layer = s.Layer;
                layers.Grey = s.Grey;
                layers.Tint = s.Tint;
                layers.Width = 48;
                layers.Height = 40;
                layers.Selection = engine->FSelection.get();
                layers.CheckerCols = &cols;
                layers.CheckerRows = &rows;
                QImage painted = Picture(60, 50);
                std::vector<Byte> mask(60 * 50, Sentinel);
                // The argument list matches PaintDocument's minus the update-only flag and the
                // view mode, which the named layers stand in for. The final false leaves colour
                // management off.
                PaintViewLayers(painted, &mask, layers, zoom, {3, -2}, {0, 0, 60, 50}, smooth, false);
                ASSERT_EQ(Bytes(painted), Bytes(expected));
                ASSERT_EQ(mask, expectedMask);
            }
}

// A window's own layers need no selection, checkerboard or brush mask: a layer over nothing shows its
// colours where it is opaque and the light cells where it is transparent.
TEST_F(View, NamedLayersWithoutSelectionOrCheckerboard)
{
    TKIVLayer layer(4, 2);
    // Row 0 is opaque with red 200, and row 1 fully transparent.
    layer.CreateAlpha();
    for (int32_t x = 0; x < 4; ++x) {
        layer.FRed->SetPixel(x, 0, 200);
        layer.FAlpha->SetPixel(x, 0, 255);
        layer.FAlpha->SetPixel(x, 1, 0);
    }
    // The painter is given a layer whose FHasAlpha is set by hand here, after its alpha pixels are
    // written.
    layer.FHasAlpha = true;
    TViewLayers layers;
    layers.Layer = &layer;
    layers.Width = 4;
    layers.Height = 2;
    QImage painted = Picture(6, 2);
    // No mask output, and no selection or checker vectors are set in layers.
    PaintViewLayers(painted, nullptr, layers, 100, {0, 0}, {0, 0, 6, 2}, false, false);
    EXPECT_EQ(ViewPixel(painted, 1, 0), (std::array<int, 3>{0, 0, 200}));
    // With no checker vectors every transparent pixel shows the light level 255, as if every cell
    // were a matching one.
    EXPECT_EQ(ViewPixel(painted, 1, 1), Grey(255));
    EXPECT_EQ(ViewPixel(painted, 5, 1), Grey(127)) << "outside the picture";
}
