// The layer's colour balance: per-byte level tables, the luminance-keeping rescale where asked for,
// and the selection's coverage, row by row on worker threads.
#include "image/ColorBalance.h"
#include "image/Parallel.h"
#include "image/PlaneKernelSupport.h"
#include "image/kivElement.h"
#include "image/kivSelect.h"

namespace
{

using TLevelMap = std::array<Byte, 256>;

struct TBalanceMaps {
    TLevelMap R, G, B;
};

// A brightness offset after the balance, as a map of the balanced level.
TLevelMap WithBrightness(const TLevelMap& Levels, int32_t Brightness)
{
    TLevelMap out{};
    for (size_t level = 0; level < 256; ++level)
        out[level] = Byte(ClampByte(Levels[level] + Brightness));
    return out;
}

// One row of the three colour planes and, when a selection limits the work, of its coverage.
struct TBalanceRow {
    Byte* R;
    Byte* G;
    Byte* B;
    const Byte* Coverage;
    int32_t Width;
};

VISTREL_INLINE Byte BlendByCoverage(Byte Old, Byte New, int32_t Coverage)
{
    return Byte((Old * (256 - Coverage) + New * Coverage) >> 8);
}

// Partly covered pixels blend the mapped colour with the old one.
void MapCoveredRow(const TBalanceRow& Row, const TBalanceMaps& Maps, bool SkipUncovered)
{
    for (int32_t i = 0; i < Row.Width; ++i) {
        const int32_t s = Row.Coverage[i];
        if (s == 0 && SkipUncovered)
            continue;
        const Byte r = Maps.R[Row.R[i]], g = Maps.G[Row.G[i]], b = Maps.B[Row.B[i]];
        if (s == 255) {
            Row.R[i] = r;
            Row.G[i] = g;
            Row.B[i] = b;
        } else {
            Row.R[i] = BlendByCoverage(Row.R[i], r, s);
            Row.G[i] = BlendByCoverage(Row.G[i], g, s);
            Row.B[i] = BlendByCoverage(Row.B[i], b, s);
        }
    }
}

// With luminance keeping the balanced pixel is rescaled to the old one's luminance, then brightened.
void KeepLuminosityRow(const TBalanceRow& Row, const TBalanceMaps& Levels, const TLevelMap& Brightness,
                       bool SkipUncovered)
{
    for (int32_t i = 0; i < Row.Width; ++i) {
        const int32_t s = Row.Coverage ? Row.Coverage[i] : 255;
        if (s == 0 && SkipUncovered)
            continue;
        const Byte r0 = Row.R[i], g0 = Row.G[i], b0 = Row.B[i];
        Byte r = Levels.R[r0], g = Levels.G[g0], b = Levels.B[b0];
        KeepLuminosity(r0, g0, b0, r, g, b);
        r = Brightness[r];
        g = Brightness[g];
        b = Brightness[b];
        if (s != 255) {
            r = BlendByCoverage(r0, r, s);
            g = BlendByCoverage(g0, g, s);
            b = BlendByCoverage(b0, b, s);
        }
        Row.R[i] = r;
        Row.G[i] = g;
        Row.B[i] = b;
    }
}

} // namespace

void TKIVLayer::ApplyColorBalance(const TColorBalanceParams& Params, bool UseSelection)
{
    const bool PreserveLuminosity = Params.PreserveLuminosity;
    const int8_t Brightness = Params.Brightness;
    if (ProgressTarget) {
        ProgressTarget->SetPartsComplete(0);
        ProgressTarget->SetTotalParts(FWidth);
    }
    const TToneOffsetTables offsets =
        BuildColorBalanceTables(Params.CyanRed, Params.MagentaGreen, Params.YellowBlue, Params.DeltaR,
                                Params.DeltaG, Params.DeltaB, Params.TargetLevel, PreserveLuminosity);
    const TBalanceMaps levels{BalancedLevels(offsets.R), BalancedLevels(offsets.G),
                              BalancedLevels(offsets.B)};
    TLevelMap identity{};
    for (size_t level = 0; level < 256; ++level)
        identity[level] = Byte(level);
    const TLevelMap lift = WithBrightness(identity, Brightness);
    const TBalanceMaps maps{WithBrightness(levels.R, Brightness), WithBrightness(levels.G, Brightness),
                            WithBrightness(levels.B, Brightness)};

    const TChannel* coverage = ActiveSelectionCoverage();
    const KernelSupport::TRectView coverageView(*FRed, coverage);
    ParallelRows(0, FHeight, [&](int32_t First, int32_t Last) {
        // Rows are contiguous in a plane, so without a selection a band maps as one run.
        if (!PreserveLuminosity && !coverage) {
            const size_t count = size_t(Last - First) * size_t(FWidth);
            KernelSupport::LookupBytes(FRed->Row(First), FRed->Row(First), count, maps.R);
            KernelSupport::LookupBytes(FGreen->Row(First), FGreen->Row(First), count, maps.G);
            KernelSupport::LookupBytes(FBlue->Row(First), FBlue->Row(First), count, maps.B);
            return;
        }
        for (int32_t y = First; y < Last; ++y) {
            const TBalanceRow row{FRed->Row(y), FGreen->Row(y), FBlue->Row(y),
                                  coverage ? coverageView.Row(y) : nullptr, FWidth};
            if (PreserveLuminosity)
                KeepLuminosityRow(row, levels, lift, UseSelection);
            else
                MapCoveredRow(row, maps, UseSelection);
        }
    });
    KernelSupport::ProgressSteps(FWidth);
}
