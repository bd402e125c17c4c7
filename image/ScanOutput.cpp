// The scanned picture's final geometry as one affine map, sampled once with bilinear weights, and the
// automatic levels of the preview.
#include "image/ScanOutput.h"

#include "image/Parallel.h"
#include "image/common.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr QRgb White = 0xFFFFFFFFu;

// a + (b - a) x W / 256 on the four bytes at once, two at a time in 16-bit lanes.
inline uint32_t Lerp(uint32_t A, uint32_t B, uint32_t W)
{
    const uint32_t keep = 256 - W;
    const uint32_t rb = (((A & 0x00FF00FFu) * keep + (B & 0x00FF00FFu) * W + 0x00800080u) >> 8) & 0x00FF00FFu;
    const uint32_t ag =
        (((A >> 8) & 0x00FF00FFu) * keep + ((B >> 8) & 0x00FF00FFu) * W + 0x00800080u) & 0xFF00FF00u;
    return rb | ag;
}

// Coordinates with 32 fraction bits: exact enough that stepping along a row of any length drifts by far
// less than a weight step.
constexpr double FixedOne = 4294967296.0;

double Distance(TPoint A, TPoint B)
{
    return std::hypot(double(A.X - B.X), double(A.Y - B.Y));
}
} // namespace

void ResampleRow(const uint32_t* Source, int32_t SourceWidth, int32_t SourceHeight, size_t Stride,
                 uint32_t Outside, const TAffineMap& ToSource, int32_t Row, uint32_t* Out, int32_t Width)
{
    const int64_t sw = SourceWidth, sh = SourceHeight;
    const auto pixel = [&](int64_t X, int64_t Y) -> uint32_t {
        if (uint64_t(X) >= uint64_t(sw) || uint64_t(Y) >= uint64_t(sh))
            return Outside;
        return Source[size_t(Y) * Stride + size_t(X)];
    };
    const int64_t stepX = std::llround(ToSource.A * FixedOne);
    const int64_t stepY = std::llround(ToSource.D * FixedOne);
    // The centre of the row's first pixel, less half a pixel: sample indices are pixel centres.
    const TPointF start = ToSource.Map({0.5, Row + 0.5});
    int64_t fx = std::llround((start.X - 0.5) * FixedOne);
    int64_t fy = std::llround((start.Y - 0.5) * FixedOne);
    for (int32_t x = 0; x < Width; ++x, fx += stepX, fy += stepY) {
        const int64_t x0 = fx >> 32, y0 = fy >> 32;
        const uint32_t wx = uint32_t(fx >> 24) & 0xFF, wy = uint32_t(fy >> 24) & 0xFF;
        if (uint64_t(x0) < uint64_t(sw - 1) && uint64_t(y0) < uint64_t(sh - 1)) {
            const uint32_t* r0 = Source + size_t(y0) * Stride + size_t(x0);
            const uint32_t* r1 = r0 + Stride;
            Out[x] = Lerp(Lerp(r0[0], r0[1], wx), Lerp(r1[0], r1[1], wx), wy);
        } else if (x0 < -1 || y0 < -1 || x0 >= sw || y0 >= sh) {
            // All four samples off the source: the blend of Outside with itself is Outside.
            Out[x] = Outside;
        } else {
            Out[x] = Lerp(Lerp(pixel(x0, y0), pixel(x0 + 1, y0), wx),
                          Lerp(pixel(x0, y0 + 1), pixel(x0 + 1, y0 + 1), wx), wy);
        }
    }
}

TAffineMap TAffineMap::After(const TAffineMap& First) const
{
    return {A * First.A + B * First.D, A * First.B + B * First.E, A * First.C + B * First.F + C,
            D * First.A + E * First.D, D * First.B + E * First.E, D * First.C + E * First.F + F};
}

TAffineMap TAffineMap::Inverse() const
{
    const double det = A * E - B * D;
    if (det == 0 || !std::isfinite(det))
        throw EVistrelError("The picture's geometry has no size.");
    const double a = E / det, b = -B / det, d = -D / det, e = A / det;
    return {a, b, -(a * C + b * F), d, e, -(d * C + e * F)};
}

TPictureGeometry MirroredAndTurned(const TPictureGeometry& Picture, bool Mirror, int32_t Turns)
{
    TPictureGeometry result = Picture;
    const double w = Picture.Width, h = Picture.Height;
    if (Mirror)
        result.Map = TAffineMap{-1, 0, w, 0, 1, 0}.After(result.Map);
    switch (((Turns % 4) + 4) % 4) {
    case 1: // counter-clockwise: (x, y) -> (y, W - x)
        result.Map = TAffineMap{0, 1, 0, -1, 0, w}.After(result.Map);
        std::swap(result.Width, result.Height);
        break;
    case 2:
        result.Map = TAffineMap{-1, 0, w, 0, -1, h}.After(result.Map);
        break;
    case 3: // clockwise: (x, y) -> (H - y, x)
        result.Map = TAffineMap{0, -1, h, 1, 0, 0}.After(result.Map);
        std::swap(result.Width, result.Height);
        break;
    default:
        break;
    }
    return result;
}

TPictureGeometry CroppedByFrame(const TPictureGeometry& Picture, const std::array<TPoint, 4>& Corners,
                                bool KeepWidthSide, double AspectWidth, double AspectHeight)
{
    const auto [minX, maxX] = std::minmax({Corners[0].X, Corners[1].X, Corners[2].X, Corners[3].X});
    const auto [minY, maxY] = std::minmax({Corners[0].Y, Corners[1].Y, Corners[2].Y, Corners[3].Y});
    const double cx = (double(minX) + maxX) / 2, cy = (double(minY) + maxY) / 2;
    const TPoint& p0 = Corners[0];
    const TPoint& p2 = Corners[2];
    const double dx = p0.X < p2.X ? p2.X - p0.X : p0.X - p2.X;
    const double dy = p0.X < p2.X ? p2.Y - p0.Y : p0.Y - p2.Y;
    double angle = std::atan2(dy, dx) * 180 / std::numbers::pi;
    const double side02 = Distance(p0, p2), side01 = Distance(p0, Corners[1]);
    int32_t width, height;
    if (KeepWidthSide) {
        width = Round(side02);
        height = AspectWidth > 0 ? Round(width * AspectHeight / AspectWidth) : Round(side01);
    } else if (angle > 45 || angle < -45) {
        width = Round(side01);
        height = Round(side02);
        angle += angle > 45 ? -90 : 90;
    } else {
        width = Round(side02);
        height = Round(side01);
    }
    // Turning the picture counter-clockwise on the screen (y down) by the angle lays the width side
    // level; the frame's centre becomes the middle of the result.
    const double rad = angle * std::numbers::pi / 180, cs = std::cos(rad), sn = std::sin(rad);
    const TAffineMap crop{cs,  sn, -(cs * cx + sn * cy) + width / 2.0,
                          -sn, cs, -(-sn * cx + cs * cy) + height / 2.0};
    return {std::max(width, 0), std::max(height, 0), crop.After(Picture.Map)};
}

TPictureGeometry ScaledTo(const TPictureGeometry& Picture, int32_t Width, int32_t Height)
{
    if (Picture.Width <= 0 || Picture.Height <= 0)
        return {Width, Height, Picture.Map};
    const TAffineMap scale{double(Width) / Picture.Width, 0, 0, 0, double(Height) / Picture.Height, 0};
    return {Width, Height, scale.After(Picture.Map)};
}

QImage RenderGeometry(const QImage& Source, const TPictureGeometry& Geometry)
{
    if (Geometry.Width <= 0 || Geometry.Height <= 0 || Source.isNull())
        return {};
    const QImage source =
        Source.format() == QImage::Format_RGB32 ? Source : Source.convertToFormat(QImage::Format_RGB32);
    QImage target(Geometry.Width, Geometry.Height, QImage::Format_RGB32);
    if (target.isNull())
        throw EOutOfMemoryError("Not enough memory for a picture of " + std::to_string(Geometry.Width) +
                                " x " + std::to_string(Geometry.Height) + " pixels.");
    const TAffineMap toSource = Geometry.Map.Inverse();
    const auto* bits = reinterpret_cast<const uint32_t*>(source.constBits());
    const size_t stride = size_t(source.bytesPerLine()) / sizeof(uint32_t);
    ParallelRows(0, Geometry.Height, [&](int32_t First, int32_t Last) {
        for (int32_t row = First; row < Last; ++row)
            ResampleRow(bits, source.width(), source.height(), stride, White, toSource, row,
                        reinterpret_cast<uint32_t*>(target.scanLine(row)), Geometry.Width);
    });
    return target;
}

TAutoLevels FindAutoLevels(const QImage& Picture)
{
    TAutoLevels levels;
    levels.High = {255, 255, 255};
    if (Picture.isNull())
        return levels;
    const QImage picture =
        Picture.format() == QImage::Format_RGB32 ? Picture : Picture.convertToFormat(QImage::Format_RGB32);
    std::array<std::array<int64_t, 256>, 3> histogram{};
    for (int32_t y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int32_t x = 0; x < picture.width(); ++x) {
            ++histogram[0][qRed(row[x])];
            ++histogram[1][qGreen(row[x])];
            ++histogram[2][qBlue(row[x])];
        }
    }
    const int64_t t = int64_t(double(picture.width()) * picture.height() * 0.0005);
    for (size_t c = 0; c < 3; ++c) {
        const auto& bins = histogram[c];
        int32_t level = 1;
        int64_t sum = 0;
        while (level < 254 && bins[size_t(level)] < t && sum < 4 * t) {
            ++level;
            sum += bins[size_t(level)];
        }
        levels.Low[c] = uint8_t(level - 1);
        level = 254;
        sum = 0;
        while (level > 1 && bins[size_t(level)] < t && sum < 4 * t) {
            --level;
            sum += bins[size_t(level)];
        }
        levels.High[c] = uint8_t(level + 1);
    }
    return levels;
}

void ApplyAutoLevels(QImage& Picture, const TAutoLevels& Levels)
{
    if (Picture.isNull())
        return;
    if (Picture.format() != QImage::Format_RGB32)
        Picture = Picture.convertToFormat(QImage::Format_RGB32);
    std::array<std::array<uint8_t, 256>, 3> table{};
    for (size_t c = 0; c < 3; ++c)
        for (int32_t v = 0; v < 256; ++v) {
            const int32_t low = Levels.Low[c], high = Levels.High[c];
            table[c][size_t(v)] =
                low < high ? uint8_t(ClampByte(Round(double(v - low) * 255 / (high - low)))) : uint8_t(v);
        }
    for (int32_t y = 0; y < Picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(Picture.scanLine(y));
        for (int32_t x = 0; x < Picture.width(); ++x)
            row[x] = qRgb(table[0][size_t(qRed(row[x]))], table[1][size_t(qGreen(row[x]))],
                          table[2][size_t(qBlue(row[x]))]);
    }
}
