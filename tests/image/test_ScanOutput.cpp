// The final picture's geometry: quarter turns and mirrors exact, a turned frame straightened, the one
// bilinear pass against a literal reference, and automatic levels that never invert a flat picture.
#include "image/ScanOutput.h"

#include "image/common.h"
#include "support/vector_levels.h"

#include <QPainter>
#include <QTransform>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace
{

// Fills a W by H RGB32 picture with random channel bytes from a Mersenne twister seeded by Seed,
// so each test sees the same picture on every run.
QImage RandomPicture(int32_t W, int32_t H, uint32_t Seed)
{
    std::mt19937 rng(Seed);
    QImage picture(W, H, QImage::Format_RGB32);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            picture.setPixel(x, y, qRgb(int(rng() % 256), int(rng() % 256), int(rng() % 256)));
    return picture;
}

// The literal bilinear sample of the geometry's inverse map, white outside, in doubles.
QImage ReferenceRender(const QImage& Source, const TPictureGeometry& G)
{
    // ReferenceRender treats the geometry's Map as going from source to target, so its inverse
    // takes each target pixel centre back to the source point it samples.
    const TAffineMap back = G.Map.Inverse();
    QImage out(G.Width, G.Height, QImage::Format_RGB32);
    // Reads channel C of a source pixel (0 red, 1 green, anything else blue); any position off the
    // picture reads 255, which is how white enters where a frame reaches past the edges.
    const auto at = [&](int32_t X, int32_t Y, int32_t C) -> double {
        if (X < 0 || Y < 0 || X >= Source.width() || Y >= Source.height())
            return 255;
        const QRgb p = Source.pixel(X, Y);
        return C == 0 ? qRed(p) : C == 1 ? qGreen(p) : qBlue(p);
    };
    for (int32_t y = 0; y < G.Height; ++y)
        for (int32_t x = 0; x < G.Width; ++x) {
            const TPointF s = back.Map({x + 0.5, y + 0.5});
            // Pixel centres sit at half-integers, so the half is taken off to put source pixel
            // centres on whole numbers: a mapped point (3.75, 2.5) gives fx 3.25, so x0 is 3 and
            // wx is 0.25, a quarter of the way from column 3 to column 4.
            const double fx = s.X - 0.5, fy = s.Y - 0.5;
            // floor rather than truncation, so a point left of the picture such as fx -0.3 gets x0
            // -1 and wx 0.7 instead of x0 0.
            const int32_t x0 = int32_t(std::floor(fx)), y0 = int32_t(std::floor(fy));
            const double wx = fx - x0, wy = fy - y0;
            int v[3];
            // Blends along x in both rows, then along y, and rounds only once at the end, all in
            // doubles.
            for (int32_t c = 0; c < 3; ++c)
                v[c] = int(std::lround((1 - wy) * ((1 - wx) * at(x0, y0, c) + wx * at(x0 + 1, y0, c)) +
                                       wy * ((1 - wx) * at(x0, y0 + 1, c) + wx * at(x0 + 1, y0 + 1, c))));
            out.setPixel(x, y, qRgb(v[0], v[1], v[2]));
        }
    return out;
}

// The row resample as one scalar walk, fixed point, before it had vector paths and averaged shrinks.
void ReferenceResampleRow(const uint32_t* Source, int32_t SourceWidth, int32_t SourceHeight, size_t Stride,
                          uint32_t Outside, const TAffineMap& ToSource, int32_t Row, uint32_t* Out,
                          int32_t Width)
{
    // Blends two packed pixels by W out of 256 in two lanes at once, red and blue through mask
    // 0x00FF00FF and alpha and green shifted down by 8. Adding 0x0080 before dropping the low byte
    // rounds to nearest. A lane peaks at 255 × 256 + 128 = 65408, below 65536, so no lane carries
    // into the next.
    const auto lerp = [](uint32_t A, uint32_t B, uint32_t W) {
        const uint32_t keep = 256 - W;
        const uint32_t rb =
            (((A & 0x00FF00FFu) * keep + (B & 0x00FF00FFu) * W + 0x00800080u) >> 8) & 0x00FF00FFu;
        const uint32_t ag =
            (((A >> 8) & 0x00FF00FFu) * keep + ((B >> 8) & 0x00FF00FFu) * W + 0x00800080u) & 0xFF00FF00u;
        return rb | ag;
    };
    const int64_t sw = SourceWidth, sh = SourceHeight;
    // The unsigned casts turn a negative coordinate into a huge one, so one compare per axis
    // rejects both sides; those pixels read Outside.
    const auto pixel = [&](int64_t X, int64_t Y) -> uint32_t {
        if (uint64_t(X) >= uint64_t(sw) || uint64_t(Y) >= uint64_t(sh))
            return Outside;
        return Source[size_t(Y) * Stride + size_t(X)];
    };
    constexpr double one = 4294967296.0;
    // Positions are 32.32 fixed point, with one being 2^32. Stepping one target column moves the
    // source point by the map's A in X and its D in Y, so a row needs only two additions per
    // pixel.
    const int64_t stepX = std::llround(ToSource.A * one), stepY = std::llround(ToSource.D * one);
    const TPointF start = ToSource.Map({0.5, Row + 0.5});
    int64_t fx = std::llround((start.X - 0.5) * one), fy = std::llround((start.Y - 0.5) * one);
    for (int32_t x = 0; x < Width; ++x, fx += stepX, fy += stepY) {
        // The top 32 bits are the whole pixel, and the arithmetic shift keeps negatives below
        // zero. The weight is the top 8 bits of the fraction: a fraction of 0.75 is 0xC0000000,
        // which gives weight 192.
        const int64_t x0 = fx >> 32, y0 = fy >> 32;
        const uint32_t wx = uint32_t(fx >> 24) & 0xFF, wy = uint32_t(fy >> 24) & 0xFF;
        // Same order as ReferenceRender, but each of the three lerps rounds on its own.
        Out[x] = lerp(lerp(pixel(x0, y0), pixel(x0 + 1, y0), wx),
                      lerp(pixel(x0, y0 + 1), pixel(x0 + 1, y0 + 1), wx), wy);
    }
}

// The map that turns by Degrees and scales by Scale about the source's middle, then moves by (Dx, Dy),
// as the resample takes it: from target to source.
TAffineMap TurnAndScale(double Degrees, double ScaleX, double ScaleY, double Dx, double Dy, double Cx,
                        double Cy)
{
    // Builds the forward map as three steps: move the centre to the origin, turn and scale, then
    // move it to the centre plus (Dx, Dy). The result is inverted because ResampleRow takes a map
    // from target to source.
    const double a = Degrees * std::numbers::pi / 180;
    // ScaleX multiplies the first column and ScaleY the second, so a negative ScaleX, as in the
    // mirrored case, flips the turned picture along its own x.
    const TAffineMap forward{ScaleX * std::cos(a), -ScaleY * std::sin(a), 0,
                             ScaleX * std::sin(a), ScaleY * std::cos(a),  0};
    const TAffineMap about =
        TAffineMap{1, 0, Cx + Dx, 0, 1, Cy + Dy}.After(forward.After({1, 0, -Cx, 0, 1, -Cy}));
    return about.Inverse();
}

// Takes the largest difference in any one channel over the common area. A size mismatch fails
// through EXPECT_EQ but does not stop the comparison.
int32_t LargestDifference(const QImage& A, const QImage& B)
{
    EXPECT_EQ(A.size(), B.size());
    int32_t most = 0;
    for (int32_t y = 0; y < std::min(A.height(), B.height()); ++y)
        for (int32_t x = 0; x < std::min(A.width(), B.width()); ++x) {
            const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
            most = std::max({most, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                             std::abs(qBlue(a) - qBlue(b))});
        }
    return most;
}

TEST(ScanOutput, QuarterTurnsAndMirrorsMoveEveryPixelExactly)
{
    const QImage source = RandomPicture(7, 5, 1);
    // All eight mirror and turn combinations on an odd 7 by 5 picture, so a width and height left
    // unswapped on an odd turn changes the size and fails.
    for (const bool mirror : {false, true})
        for (int32_t turns = 0; turns < 4; ++turns) {
            SCOPED_TRACE(std::to_string(turns) + (mirror ? " mirrored" : ""));
            // The expected picture is mirrored first and then turned.
            const TPictureGeometry g = MirroredAndTurned({7, 5, {}}, mirror, turns);
            // Qt turns clockwise for a positive angle on the screen.
            const QImage expected =
                source.mirrored(mirror, false).transformed(QTransform().rotate(-90.0 * turns));
            EXPECT_EQ(RenderGeometry(source, g), expected.convertToFormat(QImage::Format_RGB32));
        }
}

TEST(ScanOutput, OnePassMatchesTheLiteralBilinearSampleForTurnsCropsAndScales)
{
    // Every case must come within 2 levels of the double-precision ReferenceRender.
    const QImage source = RandomPicture(61, 47, 2);
    const TPictureGeometry whole{61, 47, {}};
    struct TCase {
        const char* Name;
        TPictureGeometry Geometry;
    };
    // A frame turned by about 17 degrees reaching past the picture's left edge, so white comes in.
    const std::array<TPoint, 4> turned = {TPoint{-3, 10}, TPoint{-12, 40}, TPoint{26, 19}, TPoint{17, 49}};
    // The last case chains a mirror with one quarter turn, a crop by the turned frame, three more
    // quarter turns and a scale. All of these must still render as a single resample.
    const TCase cases[] = {
        {"enlarged", ScaledTo(whole, 97, 71)},
        {"reduced", ScaledTo(whole, 40, 29)},
        {"cropped by a turned frame", CroppedByFrame(whole, turned, false, 0, 0)},
        {"turned, cropped and scaled",
         ScaledTo(MirroredAndTurned(CroppedByFrame(MirroredAndTurned(whole, true, 1), turned, false, 0, 0),
                                    false, 3),
                  50, 60)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_LE(LargestDifference(RenderGeometry(source, c.Geometry), ReferenceRender(source, c.Geometry)),
                  2);
    }
}

TEST(ScanOutput, AnUprightFrameOverThePictureKeepsItByteForByte)
{
    const QImage source = RandomPicture(40, 30, 3);
    // Corner order is P0 top left, P1 bottom left, P2 top right, P3 bottom right, exactly the
    // picture's bounds. The identity map that results must not blur a single byte.
    const std::array<TPoint, 4> corners = {TPoint{0, 0}, TPoint{0, 30}, TPoint{40, 0}, TPoint{40, 30}};
    const TPictureGeometry g = CroppedByFrame({40, 30, {}}, corners, false, 0, 0);
    EXPECT_EQ(g.Width, 40);
    EXPECT_EQ(g.Height, 30);
    EXPECT_EQ(RenderGeometry(source, g), source);
}

TEST(ScanOutput, ATurnedRectangleCroppedByItsTurnedFrameComesOutSquareToTheAxes)
{
    // A black 200 x 100 rectangle turned by 10 degrees on white, framed with 10 pixels to spare.
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const double angle = 10 * std::numbers::pi / 180;
    // Turns rectangle coordinates by the same 10 degrees about (200, 150) as the painter below.
    // The frame corners are 10 pixels wider on every side, so the crop is about 220 by 120.
    const auto corner = [&](double X, double Y) {
        return TPointF{200 + X * std::cos(angle) - Y * std::sin(angle),
                       150 + X * std::sin(angle) + Y * std::cos(angle)};
    };
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.translate(200, 150);
        painter.rotate(10);
        painter.drawRect(QRectF(-100, -50, 200, 100));
    }
    std::array<TPoint, 4> frame{};
    const TPointF p[4] = {corner(-110, -60), corner(-110, 60), corner(110, -60), corner(110, 60)};
    for (size_t i = 0; i < 4; ++i)
        frame[i] = {Round(p[i].X), Round(p[i].Y)};
    const QImage cropped = RenderGeometry(picture, CroppedByFrame({400, 300, {}}, frame, false, 0, 0));
    ASSERT_NEAR(cropped.width(), 220, 1);
    ASSERT_NEAR(cropped.height(), 120, 1);
    // Every row through the rectangle turns black at the same column, and every column at the same row.
    const auto dark = [&](int32_t X, int32_t Y) { return qGray(cropped.pixel(X, Y)) < 128; };
    std::vector<int32_t> lefts, tops;
    // Rows and columns within 20 pixels of the crop's edges are skipped, so only lines that cross
    // the rectangle's straight sides are measured.
    for (int32_t y = 20; y < cropped.height() - 20; ++y) {
        int32_t x = 0;
        while (x < cropped.width() && !dark(x, y))
            ++x;
        lefts.push_back(x);
    }
    for (int32_t x = 20; x < cropped.width() - 20; ++x) {
        int32_t y = 0;
        while (y < cropped.height() && !dark(x, y))
            ++y;
        tops.push_back(y);
    }
    EXPECT_LE(*std::max_element(lefts.begin(), lefts.end()) - *std::min_element(lefts.begin(), lefts.end()),
              1);
    EXPECT_LE(*std::max_element(tops.begin(), tops.end()) - *std::min_element(tops.begin(), tops.end()), 1);
    // A first dark column and row near 10 show that the 10-pixel margin was kept.
    EXPECT_NEAR(lefts.front(), 10, 1.5);
    EXPECT_NEAR(tops.front(), 10, 1.5);
    // The margin is white.
    EXPECT_GT(qGray(cropped.pixel(3, cropped.height() / 2)), 240);
}

TEST(ScanOutput, ASteepFrameCountsAsAQuarterTurnUnlessTheWidthSideIsKept)
{
    // The width side P0-P2 runs straight down: 100 long, the height side 40.
    const std::array<TPoint, 4> steep = {TPoint{50, 0}, TPoint{10, 0}, TPoint{50, 100}, TPoint{10, 100}};
    // A free frame counts as a quarter turn: its width is the 40-long side and its height the
    // 100-long one.
    const TPictureGeometry free = CroppedByFrame({100, 100, {}}, steep, false, 0, 0);
    EXPECT_EQ(free.Width, 40);
    EXPECT_EQ(free.Height, 100);
    const TPictureGeometry custom = CroppedByFrame({100, 100, {}}, steep, true, 4, 6);
    // With the width side kept, the width is 100 and the height is 150, which is 100 × 6 / 4.
    EXPECT_EQ(custom.Width, 100);
    EXPECT_EQ(custom.Height, 150);
}

TEST(ScanOutput, AutoLevelsStretchEachChannelAndLeaveAFlatPictureAlone)
{
    struct TCase {
        const char* Name;
        QRgb Dark, Light; // half the picture each
        QRgb DarkAfter, LightAfter;
        int32_t Tolerance;
    };
    // In the two-tone case the bounds come out at 59 and 201. A linear stretch would send 60 to
    // 255 / 142 ≈ 1.8 and 200 to 141 × 255 / 142 ≈ 253.2, both within the tolerance of 2.
    const TCase cases[] = {
        {"solid white", qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(255, 255, 255),
         0},
        {"solid black", qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0), qRgb(0, 0, 0), 0},
        {"solid grey", qRgb(128, 128, 128), qRgb(128, 128, 128), qRgb(128, 128, 128), qRgb(128, 128, 128), 0},
        // Each tone lies one level inside its channel's bounds.
        {"two tones", qRgb(60, 50, 40), qRgb(200, 210, 220), qRgb(0, 0, 0), qRgb(255, 255, 255), 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QImage picture(100, 100, QImage::Format_RGB32);
        picture.fill(c.Dark);
        for (int32_t y = 50; y < 100; ++y)
            for (int32_t x = 0; x < 100; ++x)
                picture.setPixel(x, y, c.Light);
        ApplyAutoLevels(picture, FindAutoLevels(picture));
        QImage expected(1, 2, QImage::Format_RGB32);
        expected.setPixel(0, 0, c.DarkAfter);
        expected.setPixel(0, 1, c.LightAfter);
        // Row 49 is the last dark row and row 50 the first light one, so this 1 by 2 copy holds
        // one pixel of each tone.
        EXPECT_LE(LargestDifference(picture.copy(0, 49, 1, 2), expected), c.Tolerance);
    }
    // The levels themselves for the two tones: one below the dark tone's level, one above the light.
    QImage picture(100, 100, QImage::Format_RGB32);
    // Only the top row is light, 100 of the 10000 pixels, yet it still sets High.
    picture.fill(qRgb(60, 60, 60));
    for (int32_t x = 0; x < 100; ++x)
        picture.setPixel(x, 0, qRgb(200, 200, 200));
    const TAutoLevels levels = FindAutoLevels(picture);
    EXPECT_EQ(levels.Low[0], 59);
    EXPECT_EQ(levels.High[0], 201);
}

TEST(ScanOutput, AGeometryWithoutSizeMakesNoPicture)
{
    const QImage source = RandomPicture(8, 8, 4);
    // A zero width, a frame collapsed to one point and a map with no inverse must all be refused.
    EXPECT_TRUE(RenderGeometry(source, {0, 5, {}}).isNull());
    const std::array<TPoint, 4> dot = {TPoint{3, 3}, TPoint{3, 3}, TPoint{3, 3}, TPoint{3, 3}};
    EXPECT_TRUE(RenderGeometry(source, CroppedByFrame({8, 8, {}}, dot, false, 0, 0)).isNull());
    EXPECT_THROW(TAffineMap({0, 0, 0, 0, 0, 0}).Inverse(), EVistrelError);
}

} // namespace

TEST(ScanOutput, TheRowResampleKeepsItsBytesAtEveryVectorLevelDownToHalfTheSize)
{
    // A source seen through a wider stride, as a picture's rows are, with odd sizes and origins.
    std::mt19937 rng(11);
    const int32_t sw = 67, sh = 45;
    // The source is 67 words wide inside rows of stride 71, and the 4 extra words per row are
    // filled with random words too.
    const size_t stride = 71;
    std::vector<uint32_t> source(stride * sh);
    for (uint32_t& word : source)
        word = uint32_t(rng());
    struct TCase {
        const char* Name;
        TAffineMap ToSource;
    };
    const TCase cases[] = {
        {"shifted by a fraction", TurnAndScale(0, 1, 1, 0.37, -0.61, 33, 22)},
        {"enlarged and turned by 10 degrees", TurnAndScale(10, 1.1, 1.1, -3, 5, 33.5, 22.5)},
        {"turned past the source's edges", TurnAndScale(-23, 1.7, 0.9, 11, -7, 30, 20)},
        {"mirrored and steep", TurnAndScale(97, -1.3, 1.25, 2, 1, 31, 19)},
        {"shrunk to just over half", TurnAndScale(4, 0.51, 0.55, 0, 0, 33, 22)},
        {"a quarter turn", TurnAndScale(90, 1, 1, 0, 0, 33, 22)},
        {"far off the source", TurnAndScale(30, 1, 1, 400, -300, 33, 22)},
    };
    for (const TCase& c : cases)
        for (const int32_t width : {1, 7, 8, 9, 61, 133}) {
            std::vector<uint32_t> expected(static_cast<size_t>(width)), row(static_cast<size_t>(width));
            ForEachVectorLevel([&](const std::string& Level) {
                SCOPED_TRACE(std::string(c.Name) + ", " + Level + ", width " + std::to_string(width));
                // The target rows include -3 and 71, beyond the source's 45 rows.
                for (const int32_t y : {-3, 0, 17, 40, 71}) {
                    // Outside is white with a zero alpha byte, so the alpha lane is checked as
                    // well.
                    ReferenceResampleRow(source.data(), sw, sh, stride, 0x00FFFFFFu, c.ToSource, y,
                                         expected.data(), width);
                    ResampleRow(source.data(), sw, sh, stride, 0x00FFFFFFu, c.ToSource, y, row.data(), width);
                    ASSERT_EQ(row, expected) << "row " << y;
                }
            });
        }
}

TEST(ScanOutput, AShrinkBelowHalfAveragesThePixelsItCovers)
{
    // One-pixel stripes, black and white: sampled at single points a third of the size would show
    // nothing but black and white.
    QImage stripes(90, 60, QImage::Format_RGB32);
    for (int32_t y = 0; y < 60; ++y)
        for (int32_t x = 0; x < 90; ++x)
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const TPictureGeometry whole{90, 60, {}};
    // Upright, each result pixel covers three whole columns: the exact mean of two of one and one of the
    // other.
    const QImage third = RenderGeometry(stripes, ScaledTo(whole, 30, 20));
    // Result column x covers source columns 3x to 3x + 2. For even x these are black, white,
    // black, giving 255 / 3 = 85; for odd x they are white, black, white, giving 170.
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 30; ++x)
            ASSERT_EQ(qRed(third.pixel(x, y)), x % 2 ? 170 : 85) << x << "," << y;
    // Turned and shrunk along one side only: no pixel of the stripes' inside keeps a single stripe's value.
    const std::array<TPoint, 4> turned = {TPoint{15, 8}, TPoint{11, 48}, TPoint{75, 14}, TPoint{71, 54}};
    // The frame is about 60 wide and 40 high. Scaling it to 15 by 40 shrinks it about four times
    // across the stripes and hardly at all along them.
    const QImage squeezed =
        RenderGeometry(stripes, ScaledTo(CroppedByFrame(whole, turned, false, 0, 0), 15, 40));
    for (int32_t y = 2; y < 38; ++y)
        for (int32_t x = 1; x < 14; ++x) {
            const int32_t v = qRed(squeezed.pixel(x, y));
            // Values between 60 and 195 exclude pure black and pure white, so every tested pixel
            // must mix stripes.
            ASSERT_TRUE(v > 60 && v < 195) << x << "," << y << ": " << v;
        }
}
