// Hue, saturation and lightness offsets by hue sector: table building and the per-pixel recolouring.
#include "image/HueSaturation.h"

#include "image/HslLanes.h"
#include "image/Parallel.h"
#include "image/VectorDispatch.h"
#include "image/common.h"

#include <cmath>
#include <cstring>

namespace
{

// One overall entry (index 0) and six hue-sector entries (1..6); BuildTables adds the overall
// entry to each sector's entry.
constexpr int32_t EntryCount = 7;

bool ValidEntry(int32_t Index)
{
    return Index >= 0 && Index < EntryCount;
}

// Trunc of a real offset already limited to [-Limit, Limit]; a value that is not a number counts as 0.
int32_t TruncLimited(long double Value, long double Limit)
{
    // std::clamp passes a NaN through unchanged, so it is caught first. Finite values are clamped
    // before truncation: for example 300 with Limit 255 gives 255.
    if (std::isnan(Value))
        return 0;
    return int32_t(std::clamp(Value, -Limit, Limit));
}

// The hue offset in table steps. Sums within one turn keep the single wrap by 255 exact; beyond a
// turn the offset is first brought back into one turn, so that every index stays within 0..255.
int32_t HueOffset(double HueSum)
{
    // For example, HueSum 180 gives 127.5 steps and an offset of 127. HueSum 400 gives about
    // 283.3, which fmod brings to about 28.3 and an offset of 28. An infinite or NaN sum gives 0.
    long double steps = (long double)HueSum * 255 / 360;
    if (!std::isfinite(steps))
        return 0;
    // fmod keeps the sign, so the offset stays within -255..255. With j in 0..255, hue + j then
    // lies in -255..510, and one add or subtract of 255 lands it in 0..255.
    if (std::fabs(steps) > 255)
        steps = std::fmod(steps, 255.0L);
    return int32_t(steps);
}

std::array<int32_t, 256> MakeSectorTable()
{
    // Computed once, so each pixel finds its sector by one lookup (or one gather) instead of
    // running HueSector's comparisons.
    std::array<int32_t, 256> sector{};
    for (int32_t h = 0; h < 256; ++h)
        sector[size_t(h)] = HueSector(h);
    return sector;
}

const std::array<int32_t, 256> SectorOfHue = MakeSectorTable();

// Value / 255 for every byte, so that the pixel loop divides only inside the colour conversion.
std::array<double, 256> MakeByteFractions()
{
    std::array<double, 256> fraction{};
    // Each entry is the same IEEE division that TVectorMath::Fraction does lane by lane, so both
    // paths see the same doubles.
    for (int32_t i = 0; i < 256; ++i)
        fraction[size_t(i)] = i / 255.0;
    return fraction;
}

const std::array<double, 256> ByteFractions = MakeByteFractions();

double ByteFraction(int32_t Value)
{
    return ByteFractions[size_t(Value)];
}

// ---- Four pixels at a time -------------------------------------------------------------------

// The scalar conversions' very operations in double precision (no fused multiply-adds, which would
// round differently), their branches turned into selects: on real pictures those branches go either
// way from pixel to pixel, and mispredicting them cost more than the arithmetic.
struct TVectorMath {
    VISTREL_TARGET_AVX2 static __m256d Select(__m256d Mask, __m256d IfTrue, __m256d IfFalse)
    {
        return _mm256_blendv_pd(IfFalse, IfTrue, Mask);
    }

    // RoundTimes255 lane by lane.
    VISTREL_TARGET_AVX2 static __m128i RoundTimes255(__m256d V)
    {
        // Lane-by-lane copy of the scalar RoundTimes255 steps, in the same order, so each lane
        // rounds exactly as the scalar tail does.
        const __m256d scaled = _mm256_mul_pd(V, _mm256_set1_pd(256));
        const __m256d product = _mm256_sub_pd(scaled, V);
        const __m256d dropped =
            _mm256_sub_pd(_mm256_sub_pd(_mm256_setzero_pd(), V), _mm256_sub_pd(product, scaled));
        const __m256d shifter = _mm256_set1_pd(6755399441055744.0);
        const __m256d nearest = _mm256_sub_pd(_mm256_add_pd(product, shifter), shifter);
        const __m256d fraction = _mm256_sub_pd(product, nearest);
        const __m256d half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd();
        const __m256d onHalf =
            _mm256_and_pd(_mm256_or_pd(_mm256_cmp_pd(fraction, half, _CMP_EQ_OQ),
                                       _mm256_cmp_pd(fraction, _mm256_set1_pd(-0.5), _CMP_EQ_OQ)),
                          _mm256_cmp_pd(dropped, zero, _CMP_NEQ_OQ));
        // On a half, the sign of the dropped error tips the result up or down. _mm256_cvttpd_epi32
        // truncates toward zero, like the scalar int32_t conversion.
        const __m256d tipped = Select(_mm256_cmp_pd(dropped, zero, _CMP_GT_OQ), _mm256_add_pd(product, half),
                                      _mm256_sub_pd(product, half));
        return _mm256_cvttpd_epi32(Select(onHalf, tipped, nearest));
    }

    VISTREL_TARGET_AVX2 static __m128i Load(const Byte* At)
    {
        int32_t four;
        // Reads exactly four consecutive bytes with no alignment requirement, then widens each to
        // a 32-bit lane.
        std::memcpy(&four, At, 4);
        return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
    }

    // The low byte of each, as Byte() keeps it.
    VISTREL_TARGET_AVX2 static void Store(__m128i Values, Byte* At)
    {
        // Masking first keeps the values within 0..255, so the signed and unsigned saturating
        // packs leave them unchanged.
        const __m128i low = _mm_and_si128(Values, _mm_set1_epi32(0xFF));
        const int32_t four = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(low, low), low));
        std::memcpy(At, &four, 4);
    }

    VISTREL_TARGET_AVX2 static __m256d Fraction(__m128i Bytes)
    {
        return _mm256_div_pd(_mm256_cvtepi32_pd(Bytes), _mm256_set1_pd(255.0));
    }
};

} // namespace

VISTREL_TARGET_AVX2 int32_t THueSaturation::ApplyRowAvx2(Byte* Red, Byte* Green, Byte* Blue,
                                                         int32_t Width) const
{
    using M = TVectorMath;
    int32_t x = 0;
    // Only whole groups of four are done here. The returned x tells Apply where its scalar loop
    // takes over for the last Width % 4 pixels.
    for (; x + 4 <= Width; x += 4) {
        const __m256d r = M::Fraction(M::Load(Red + x)), g = M::Fraction(M::Load(Green + x));
        const __m256d b = M::Fraction(M::Load(Blue + x));
        __m256d h, s, l;
        HslLanes::RgbToHsl(r, g, b, h, s, l);
        // The tables
        const __m128i hueIndex = M::RoundTimes255(h);
        const __m128i sector = _mm_i32gather_epi32(SectorOfHue.data(), hueIndex, 4);
        // Each table is six rows of 256 int32 read as one run. Sector * 256 + index reaches
        // [sector][index]: for example hue index 40 is in sector 1 and reads element 296.
        const __m128i row = _mm_slli_epi32(sector, 8);
        const int* hues = FHueTable[0].data();
        const int* saturations = FSaturationTable[0].data();
        const int* lightnesses = FLightnessTable[0].data();
        const __m256d h2 = M::Fraction(_mm_i32gather_epi32(hues, _mm_add_epi32(row, hueIndex), 4));
        const __m256d s2 =
            M::Fraction(_mm_i32gather_epi32(saturations, _mm_add_epi32(row, M::RoundTimes255(s)), 4));
        const __m256d l2 =
            M::Fraction(_mm_i32gather_epi32(lightnesses, _mm_add_epi32(row, M::RoundTimes255(l)), 4));
        __m256d ro, go, bo;
        HslLanes::HslToRgb(h2, s2, l2, ro, go, bo);
        M::Store(M::RoundTimes255(ro), Red + x);
        M::Store(M::RoundTimes255(go), Green + x);
        M::Store(M::RoundTimes255(bo), Blue + x);
    }
    return x;
}

int32_t HueSector(int32_t HueIndex)
{
    // Red wraps around the ends of the index range: 0..20 and 234..255 are both sector 0. For
    // example, index 100 falls in sector 2.
    if (HueIndex <= 20 || HueIndex >= 234)
        return 0;
    if (HueIndex <= 63)
        return 1;
    if (HueIndex <= 105)
        return 2;
    if (HueIndex <= 148)
        return 3;
    if (HueIndex <= 191)
        return 4;
    return 5;
}

THueSaturation::THueSaturation()
{
    // The table members start as all zeros and ResetAll does not rebuild them.
    ResetAll();
}

void THueSaturation::ResetAll()
{
    for (int32_t i = 0; i < EntryCount; ++i)
        ResetEntry(i);
}

void THueSaturation::ResetEntry(int32_t Index)
{
    if (!ValidEntry(Index))
        return;
    // Only the entry is zeroed; the tables keep their values until the next SetEntry or
    // BuildTables.
    FHue[size_t(Index)] = 0;
    FLightness[size_t(Index)] = 0;
    FSaturation[size_t(Index)] = 0;
}

void THueSaturation::SetEntry(int32_t Index, double Hue, double Saturation, double Lightness)
{
    if (!ValidEntry(Index))
        return;
    FHue[size_t(Index)] = Hue;
    FSaturation[size_t(Index)] = Saturation;
    FLightness[size_t(Index)] = Lightness;
    // Every sector table depends on entry 0, so a change to any entry rebuilds all six.
    BuildTables();
}

void THueSaturation::BuildTables()
{
    for (size_t s = 0; s < 6; ++s) {
        const size_t k = s + 1;
        const int32_t hue = HueOffset(FHue[0] + FHue[k]);
        // Lightness percent maps to at most ±127 steps: 50 gives 63.5, which truncates to 63.
        // Saturation uses 255 steps: 50 gives 127.
        const int32_t a = TruncLimited((long double)(FLightness[0] + FLightness[k]) * 127 / 100, 255);
        const int32_t c = TruncLimited((long double)(FSaturation[0] + FSaturation[k]) * 255 / 100, 255);
        for (int32_t j = 0; j < 256; ++j) {
            int32_t n = hue + j;
            if (n < 0)
                n += 255;
            else if (n > 255)
                n -= 255;
            FHueTable[s][size_t(j)] = n;
            // Both quotients are of non-negative integers, where truncating the real quotient is
            // integer division.
            FLightnessTable[s][size_t(j)] = a < 0 ? j * (a + 255) / 255 : j + (255 - j) * a / 255;
            // c = 127, j = 200 gives 299, capped at 255. At c = -255 every entry is 0.
            FSaturationTable[s][size_t(j)] = std::min(255, j * (c + 255) / 255);
        }
    }
}

void THueSaturation::Apply(TChannel& R, TChannel& G, TChannel& B, int32_t Width, int32_t Height) const
{
    const int32_t width = std::min({Width, R.FWidth, G.FWidth, B.FWidth});
    const int32_t height = std::min({Height, R.FHeight, G.FHeight, B.FHeight});
    if (width <= 0 || height <= 0)
        return;
    // Checked once, outside the threads; each row then uses the same path.
    const bool avx2 = VectorLevel() >= TVectorLevel::Avx2;
    // Rows are independent, and the tables are only read here, so the bands can run at the same
    // time.
    ParallelRows(0, height, [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y) {
            Byte* red = R.Row(y);
            Byte* green = G.Row(y);
            Byte* blue = B.Row(y);
            // The vector path reports the first pixel it did not do, and the scalar loop starts
            // there (at 0 without AVX2).
            const int32_t done = avx2 ? ApplyRowAvx2(red, green, blue, width) : 0;
            for (int32_t x = done; x < width; ++x) {
                double h, s, l, r, g, b;
                RGBToHSL(ByteFraction(red[x]), ByteFraction(green[x]), ByteFraction(blue[x]), h, s, l);
                const int32_t hueIndex = RoundTimes255(h);
                const size_t sector = size_t(SectorOfHue[size_t(hueIndex)]);
                HSLToRGB(ByteFraction(FHueTable[sector][size_t(hueIndex)]),
                         ByteFraction(FSaturationTable[sector][size_t(RoundTimes255(s))]),
                         ByteFraction(FLightnessTable[sector][size_t(RoundTimes255(l))]), r, g, b);
                // Byte() keeps the low byte, the same byte that TVectorMath::Store keeps.
                red[x] = Byte(RoundTimes255(r));
                green[x] = Byte(RoundTimes255(g));
                blue[x] = Byte(RoundTimes255(b));
            }
        }
    });
}
