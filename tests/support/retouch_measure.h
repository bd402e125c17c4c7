// How a skin retouch is judged on a portrait, the same way in the tests and the benchmarks: the fine
// texture and the blotches it takes out, the strong feature edges it keeps, any rim where the selection
// meets brighter surroundings, the colour it shifts, and how much of the selection lies on what is not
// skin. All measures work on the grey value Y = 0.299 R + 0.587 G + 0.114 B.
#pragma once

#include "image/kivElement.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

namespace testsupport
{

struct TGreyPlane {
    int32_t Width = 0, Height = 0;
    std::vector<float> Values;
    float& At(int32_t X, int32_t Y) { return Values[size_t(Y) * Width + X]; }
    float At(int32_t X, int32_t Y) const { return Values[size_t(Y) * Width + X]; }
};

// The three colour planes of a layer back to back, for comparing two runs byte for byte.
inline std::vector<Byte> LayerPlanes(const TKIVLayer& L)
{
    std::vector<Byte> bytes;
    for (const TChannel* plane : {L.FRed.get(), L.FGreen.get(), L.FBlue.get()})
        for (int32_t y = 0; y < plane->FHeight; ++y)
            bytes.insert(bytes.end(), plane->Row(y), plane->Row(y) + plane->FWidth);
    return bytes;
}

inline TGreyPlane GreyOf(const TKIVLayer& L)
{
    TGreyPlane g{L.FWidth, L.FHeight, std::vector<float>(size_t(L.FWidth) * L.FHeight)};
    for (int32_t y = 0; y < L.FHeight; ++y) {
        const Byte *r = L.FRed->Row(y), *gr = L.FGreen->Row(y), *b = L.FBlue->Row(y);
        for (int32_t x = 0; x < L.FWidth; ++x)
            g.At(x, y) = 0.299f * r[x] + 0.587f * gr[x] + 0.114f * b[x];
    }
    return g;
}

// A Gaussian of Sigma over the pixels where Weight is non-zero, each weighed by it: with a 0/1 mask it
// averages the mask's pixels only, so nothing outside it can leak in. A null Weight blurs everything
// (pixels past the picture's edge are left out, as the weighing does for the mask).
inline TGreyPlane WeighedGaussian(const TGreyPlane& In, const std::vector<float>* Weight, double Sigma)
{
    const int32_t w = In.Width, h = In.Height;
    const int32_t radius = std::max(1, int32_t(std::ceil(3 * Sigma)));
    std::vector<float> kernel(size_t(2 * radius + 1));
    for (int32_t i = -radius; i <= radius; ++i)
        kernel[size_t(i + radius)] = float(std::exp(-0.5 * i * i / (Sigma * Sigma)));
    std::vector<float> value(In.Values.size()), weight(In.Values.size());
    for (size_t i = 0; i < value.size(); ++i) {
        weight[i] = Weight ? (*Weight)[i] : 1.0f;
        value[i] = In.Values[i] * weight[i];
    }
    const auto pass = [&](std::vector<float>& V, bool Rows) {
        std::vector<float> out(V.size());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                float sum = 0;
                for (int32_t i = -radius; i <= radius; ++i) {
                    const int32_t sx = Rows ? x + i : x, sy = Rows ? y : y + i;
                    if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                        sum += kernel[size_t(i + radius)] * V[size_t(sy) * w + sx];
                }
                out[size_t(y) * w + x] = sum;
            }
        V.swap(out);
    };
    pass(value, true), pass(value, false), pass(weight, true), pass(weight, false);
    TGreyPlane out{w, h, std::vector<float>(value.size())};
    for (size_t i = 0; i < value.size(); ++i)
        out.Values[i] = weight[i] > 1e-6f ? value[i] / weight[i] : In.Values[i];
    return out;
}

// Pixels whose Chebyshev distance to a set pixel is at most Radius.
inline std::vector<uint8_t> Dilated(const std::vector<uint8_t>& Set, int32_t W, int32_t H, int32_t Radius)
{
    std::vector<uint8_t> rows(Set.size()), out(Set.size());
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            uint8_t any = 0;
            for (int32_t i = std::max(0, x - Radius); i <= std::min(W - 1, x + Radius) && !any; ++i)
                any = Set[size_t(y) * W + i];
            rows[size_t(y) * W + x] = any;
        }
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            uint8_t any = 0;
            for (int32_t i = std::max(0, y - Radius); i <= std::min(H - 1, y + Radius) && !any; ++i)
                any = rows[size_t(i) * W + x];
            out[size_t(y) * W + x] = any;
        }
    return out;
}

// The unselected pixels reached from the picture's border: the selection's surroundings, without the
// holes left for the eyes and the mouth.
inline std::vector<uint8_t> OuterSurroundings(const std::vector<uint8_t>& Mask, int32_t W, int32_t H)
{
    std::vector<uint8_t> outer(Mask.size(), 0);
    std::deque<std::pair<int32_t, int32_t>> queue;
    const auto visit = [&](int32_t X, int32_t Y) {
        const size_t i = size_t(Y) * W + X;
        if (Mask[i] || outer[i])
            return;
        outer[i] = 1;
        queue.emplace_back(X, Y);
    };
    for (int32_t x = 0; x < W; ++x)
        visit(x, 0), visit(x, H - 1);
    for (int32_t y = 0; y < H; ++y)
        visit(0, y), visit(W - 1, y);
    while (!queue.empty()) {
        const auto [x, y] = queue.front();
        queue.pop_front();
        if (x > 0)
            visit(x - 1, y);
        if (x + 1 < W)
            visit(x + 1, y);
        if (y > 0)
            visit(x, y - 1);
        if (y + 1 < H)
            visit(x, y + 1);
    }
    return outer;
}

struct TRetouchMeasure {
    double Texture = 0;    // change of the fine texture, mean |Y - 3x3 mean|, as a fraction (-0.3: 30 % less)
    double MidBand = 0;    // change of the blotches, mean |G(1) - G(4)|, likewise
    double EdgesKept = 1;  // gradient kept on the strongest tenth of the edges at least 3 px inside
    double RimMean = 0;    // excess brightness on the bright side of the outer border, mean
    double RimP95 = 0;     // and 95th percentile
    int64_t RimPixels = 0; // pixels the rim measure saw
    double LabShift = 0;   // length of the mean Lab change inside
    std::array<double, 3> LabMean{0, 0, 0}; // the mean signed change of L, a and b inside
    double NonSkinShare = 0;                // share of the selection's weight on pixels marked as not skin
    // The skin's bands at the face's own scale, mean |G(a) - G(b)| over the selected pixels, as changes:
    // the finest pores (face/400 to face/200), the coarser pores (face/200 to face/100) that a retoucher
    // keeps, and the blotches (face/100 to face/25) that the retouch is for.
    double PoreFine = 0, PoreMid = 0, Blotch = 0;
    double HoleLines = 0;   // mean grey change of the selected pixels within 3 px of an eye or mouth hole
    int64_t HolePixels = 0; // pixels that mean saw
};

inline std::array<double, 3> LabOf(Byte R, Byte G, Byte B)
{
    const auto linear = [](Byte V) {
        const double c = V / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = linear(R), g = linear(G), b = linear(B);
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const auto f = [](double T) { return T > 0.008856 ? std::cbrt(T) : 7.787 * T + 16.0 / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// The part of a W x H picture around the set pixels of Mask, Margin pixels wider on each side, and the
// mask over it as weights of 0 and 1: the face-relative blurs are worked out there alone.
struct TMaskCrop {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    std::vector<float> Weight;

    TMaskCrop(const std::vector<uint8_t>& Mask, int32_t W, int32_t H, int32_t Margin)
    {
        int32_t left = W, right = 0, top = H, bottom = 0;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                if (Mask[size_t(y) * W + x])
                    left = std::min(left, x), right = std::max(right, x + 1), top = std::min(top, y),
                    bottom = std::max(bottom, y + 1);
        left = std::max(0, left - Margin), top = std::max(0, top - Margin);
        right = std::min(W, right + Margin), bottom = std::min(H, bottom + Margin);
        if (left >= right || top >= bottom)
            return;
        Left = left, Top = top, Width = right - left, Height = bottom - top;
        Weight.resize(size_t(Width) * Height);
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x)
                Weight[size_t(y) * Width + x] = Mask[size_t(y + Top) * W + x + Left];
    }
    bool Empty() const { return Weight.empty(); }
    TGreyPlane Of(const TGreyPlane& Y) const
    {
        TGreyPlane c{Width, Height, std::vector<float>(size_t(Width) * Height)};
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x)
                c.At(x, y) = Y.At(x + Left, y + Top);
        return c;
    }
};

// Judges After against Before under the selection Coverage. NonSkin marks (1) the pixels a person
// marked as hair, clothing, background, teeth or glasses; FaceSize sets the scale of the reference
// smoothing the rim is measured against (about a hundredth of the face, as the retouch's own blur).
// EdgesKept, when given, receives per pixel the share of its gradient kept on the strongest edges, and
// -1 elsewhere, to show which edges a retouch loses.
inline TRetouchMeasure MeasureRetouch(const TKIVLayer& Before, const TKIVLayer& After,
                                      const TChannel& Coverage, const std::vector<uint8_t>& NonSkin,
                                      int32_t FaceSize, std::vector<float>* EdgesKept = nullptr)
{
    const int32_t w = Before.FWidth, h = Before.FHeight;
    const size_t n = size_t(w) * h;
    TRetouchMeasure m;
    std::vector<uint8_t> mask(n), full(n);
    double weightAll = 0, weightNonSkin = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const Byte c = Coverage.GetPixel(x, y);
            const size_t i = size_t(y) * w + x;
            mask[i] = c > 127;
            full[i] = c == 255;
            weightAll += c;
            if (!NonSkin.empty() && NonSkin[i])
                weightNonSkin += c;
        }
    m.NonSkinShare = weightAll > 0 ? weightNonSkin / weightAll : 0;
    const TGreyPlane yb = GreyOf(Before), ya = GreyOf(After);

    // Fine texture and mid band over the fully selected pixels.
    const auto texture = [&](const TGreyPlane& Y) {
        double sum = 0;
        int64_t count = 0;
        for (int32_t y = 1; y + 1 < h; ++y)
            for (int32_t x = 1; x + 1 < w; ++x) {
                if (!full[size_t(y) * w + x])
                    continue;
                float mean = 0;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                        mean += Y.At(x + dx, y + dy);
                sum += std::abs(Y.At(x, y) - mean / 9);
                ++count;
            }
        return count ? sum / double(count) : 0.0;
    };
    const auto band = [&](const TGreyPlane& Y) {
        const TGreyPlane fine = WeighedGaussian(Y, nullptr, 1), coarse = WeighedGaussian(Y, nullptr, 4);
        double sum = 0;
        int64_t count = 0;
        for (size_t i = 0; i < n; ++i)
            if (full[i])
                sum += std::abs(fine.Values[i] - coarse.Values[i]), ++count;
        return count ? sum / double(count) : 0.0;
    };
    const double tb = texture(yb), bb = band(yb);
    m.Texture = tb > 0 ? texture(ya) / tb - 1 : 0;
    m.MidBand = bb > 0 ? band(ya) / bb - 1 : 0;

    // The face-relative bands over the selected pixels alone, so that the hair and the background beside
    // the skin weigh nothing in them; worked out on the selection's bounds with room for the widest blur.
    {
        const double face = std::max(FaceSize, 1);
        const TMaskCrop part(mask, w, h, int32_t(std::ceil(3 * face / 25)) + 1);
        if (!part.Empty()) {
            const std::vector<float>& weight = part.Weight;
            const TGreyPlane cb = part.Of(yb), ca = part.Of(ya);
            const std::array<double, 4> sigmas{face / 400, face / 200, face / 100, face / 25};
            const auto blurs = [&](const TGreyPlane& Y) {
                std::array<TGreyPlane, 4> out;
                for (size_t k = 0; k < sigmas.size(); ++k)
                    out[k] = sigmas[k] < 0.3 ? Y : WeighedGaussian(Y, &weight, sigmas[k]);
                return out;
            };
            const std::array<TGreyPlane, 4> gb = blurs(cb), ga = blurs(ca);
            const auto change = [&](size_t A, size_t B) {
                double before = 0, after = 0;
                for (size_t i = 0; i < weight.size(); ++i)
                    if (weight[i] > 0) {
                        before += std::abs(gb[A].Values[i] - gb[B].Values[i]);
                        after += std::abs(ga[A].Values[i] - ga[B].Values[i]);
                    }
                return before > 0 ? after / before - 1 : 0.0;
            };
            m.PoreFine = change(0, 1);
            m.PoreMid = change(1, 2);
            m.Blotch = change(2, 3);
        }
    }

    // The lid and lip lines at the holes the selection leaves for the eyes and the mouth: unselected
    // pixels that the picture's border does not reach.
    const std::vector<uint8_t> outer = OuterSurroundings(mask, w, h);
    {
        std::vector<uint8_t> holes(n);
        for (size_t i = 0; i < n; ++i)
            holes[i] = !mask[i] && !outer[i];
        const std::vector<uint8_t> nearHoles = Dilated(holes, w, h, 3);
        double sum = 0;
        for (size_t i = 0; i < n; ++i)
            if (mask[i] && nearHoles[i])
                sum += ya.Values[i] - yb.Values[i], ++m.HolePixels;
        m.HoleLines = m.HolePixels ? sum / double(m.HolePixels) : 0;
    }

    // The strongest tenth of the gradients at least 3 px inside the selection.
    std::vector<uint8_t> unselected(n);
    for (size_t i = 0; i < n; ++i)
        unselected[i] = !mask[i];
    const std::vector<uint8_t> nearBorder = Dilated(unselected, w, h, 3);
    std::vector<std::pair<float, size_t>> edges;
    const auto gradient = [&](const TGreyPlane& Y, int32_t X, int32_t Yp) {
        const float gx = Y.At(X + 1, Yp) - Y.At(X - 1, Yp), gy = Y.At(X, Yp + 1) - Y.At(X, Yp - 1);
        return std::sqrt(gx * gx + gy * gy);
    };
    for (int32_t y = 1; y + 1 < h; ++y)
        for (int32_t x = 1; x + 1 < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (mask[i] && !nearBorder[i])
                edges.emplace_back(gradient(yb, x, y), i);
        }
    if (!edges.empty()) {
        const size_t strongest = std::max<size_t>(1, edges.size() / 10);
        std::nth_element(edges.begin(), edges.begin() + strongest, edges.end(),
                         [](const auto& A, const auto& B) { return A.first > B.first; });
        double before = 0, after = 0;
        if (EdgesKept)
            EdgesKept->assign(n, -1.0f);
        for (size_t k = 0; k < strongest; ++k) {
            const size_t i = edges[k].second;
            const float kept = gradient(ya, int32_t(i % w), int32_t(i / w));
            before += edges[k].first;
            after += kept;
            if (EdgesKept)
                (*EdgesKept)[i] = kept / edges[k].first;
        }
        m.EdgesKept = before > 0 ? after / before : 1;
    }

    // The rim: selected pixels 1-3 px from the outer border whose surroundings are at least 20 levels
    // brighter. Its excess is the change of the picture there as a smoothing of the selected pixels alone
    // sees it: that smoothing cannot make a halo and evens out the texture the retouch takes out or
    // puts back, so what remains is light (or shade) that came from outside.
    std::vector<float> maskWeight(n);
    for (size_t i = 0; i < n; ++i)
        maskWeight[i] = mask[i];
    const double sigma = std::max(1.0, FaceSize / 100.0);
    const TGreyPlane lowBefore = WeighedGaussian(yb, &maskWeight, sigma);
    const TGreyPlane lowAfter = WeighedGaussian(ya, &maskWeight, sigma);
    const std::vector<uint8_t> rimBand = Dilated(outer, w, h, 3);
    const int32_t around = 3 + 3;
    std::vector<double> excess;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (!mask[i] || !rimBand[i])
                continue;
            double outside = 0, count = 0;
            for (int32_t sy = std::max(0, y - around); sy <= std::min(h - 1, y + around); ++sy)
                for (int32_t sx = std::max(0, x - around); sx <= std::min(w - 1, x + around); ++sx) {
                    const size_t j = size_t(sy) * w + sx;
                    if (outer[j])
                        outside += yb.Values[j], ++count;
                }
            if (count == 0 || outside / count < lowBefore.Values[i] + 20)
                continue;
            excess.push_back(lowAfter.Values[i] - lowBefore.Values[i]);
        }
    m.RimPixels = int64_t(excess.size());
    if (!excess.empty()) {
        double sum = 0;
        for (double e : excess)
            sum += e;
        m.RimMean = sum / double(excess.size());
        const size_t p = std::min(excess.size() - 1, size_t(0.95 * double(excess.size())));
        std::nth_element(excess.begin(), excess.begin() + p, excess.end());
        m.RimP95 = excess[p];
    }

    // The mean colour change inside.
    std::array<double, 3> shift{0, 0, 0};
    int64_t count = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (!full[size_t(y) * w + x])
                continue;
            const auto b = LabOf(Before.FRed->Row(y)[x], Before.FGreen->Row(y)[x], Before.FBlue->Row(y)[x]);
            const auto a = LabOf(After.FRed->Row(y)[x], After.FGreen->Row(y)[x], After.FBlue->Row(y)[x]);
            for (int k = 0; k < 3; ++k)
                shift[size_t(k)] += a[size_t(k)] - b[size_t(k)];
            ++count;
        }
    if (count) {
        m.LabShift =
            std::sqrt(shift[0] * shift[0] + shift[1] * shift[1] + shift[2] * shift[2]) / double(count);
        for (size_t k = 0; k < 3; ++k)
            m.LabMean[k] = shift[k] / double(count);
    }
    return m;
}

// The pores' band of PoreMid (face/200 to face/100) that the retouch keeps on the skin in shade and on
// the lit skin, apart, over the fully selected pixels. The skin around a pixel is the mean
// of the selected grey within a twelfth of the face; it is in shade under ShadedBelow of the lit skin's
// brightness (that which a tenth of those means exceed) and lit from LitFrom of it.
struct TShadedPores {
    double Shaded = 0, Lit = 0; // the band's change, as a fraction (-0.3: 30 % less)
    int64_t ShadedPixels = 0, LitPixels = 0;
};

inline TShadedPores MeasureShadedPores(const TKIVLayer& Before, const TKIVLayer& After,
                                       const TChannel& Coverage, int32_t FaceSize, double ShadedBelow = 0.75,
                                       double LitFrom = 0.9)
{
    const int32_t w = Before.FWidth, h = Before.FHeight;
    std::vector<uint8_t> full(size_t(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            full[size_t(y) * w + x] = Coverage.GetPixel(x, y) == 255;
    const double face = std::max(FaceSize, 1);
    const TMaskCrop part(full, w, h, int32_t(std::ceil(face / 4)) + 1);
    TShadedPores out;
    if (std::none_of(full.begin(), full.end(), [](uint8_t F) { return F != 0; }))
        return out;
    const std::vector<float>& weight = part.Weight;
    const TGreyPlane cb = part.Of(GreyOf(Before)), ca = part.Of(GreyOf(After));
    const TGreyPlane light = WeighedGaussian(cb, &weight, face / 12);
    std::vector<float> lights;
    for (size_t i = 0; i < weight.size(); ++i)
        if (weight[i] > 0)
            lights.push_back(light.Values[i]);
    std::nth_element(lights.begin(), lights.begin() + ptrdiff_t(lights.size() * 9 / 10), lights.end());
    const double lit = lights[lights.size() * 9 / 10];
    const auto band = [&](const TGreyPlane& Y) {
        const TGreyPlane fine = face / 200 < 0.3 ? Y : WeighedGaussian(Y, &weight, face / 200);
        return std::array<TGreyPlane, 2>{fine, WeighedGaussian(Y, &weight, face / 100)};
    };
    const std::array<TGreyPlane, 2> bb = band(cb), ba = band(ca);
    double shadedBefore = 0, shadedAfter = 0, litBefore = 0, litAfter = 0;
    for (size_t i = 0; i < weight.size(); ++i) {
        if (!(weight[i] > 0))
            continue;
        const double before = std::abs(bb[0].Values[i] - bb[1].Values[i]),
                     after = std::abs(ba[0].Values[i] - ba[1].Values[i]);
        if (light.Values[i] < ShadedBelow * lit)
            shadedBefore += before, shadedAfter += after, ++out.ShadedPixels;
        else if (light.Values[i] >= LitFrom * lit)
            litBefore += before, litAfter += after, ++out.LitPixels;
    }
    out.Shaded = shadedBefore > 0 ? shadedAfter / shadedBefore - 1 : 0;
    out.Lit = litBefore > 0 ? litAfter / litBefore - 1 : 0;
    return out;
}

} // namespace testsupport
