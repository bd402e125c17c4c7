// Region recolouring over the colour-painting label map: the face's tone range, one label at a time,
// and every region in one pass with its preview form. Every written pixel keeps its former luma.
#include "image/RecolorPreview.h"

#include "image/LumaKeepRow.h"
#include "image/Parallel.h"
#include "image/PlaneKernelSupport.h"
#include "image/kivSelect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

using KernelSupport::TRectView;

namespace
{

// The faint red of the face stamps.
constexpr Byte FleckR = 237, FleckG = 38, FleckB = 26;

// The face range: smoothed lumas strictly inside it count as face tones.
constexpr double FaceToneDarkest = 80, FaceToneBrightest = 230;

double Luma(int32_t R, int32_t G, int32_t B)
{
    return 0.299 * R + 0.587 * G + 0.114 * B;
}

// (A (256 - W) + B W) shr 8 for 0 <= W <= 256: never leaves 0..255.
inline int32_t Mix(int32_t A, int32_t B, int32_t W)
{
    return (A * (256 - W) + B * W) >> 8;
}

struct TRgb {
    int32_t R = 0, G = 0, B = 0;
};

TRgb RgbOf(TColor C)
{
    return {GetRValue(C), GetGValue(C), GetBValue(C)};
}

TRgb Mix(const TRgb& A, const TRgb& B, int32_t W)
{
    return {Mix(A.R, B.R, W), Mix(A.G, B.G, W), Mix(A.B, B.B, W)};
}

// Bounding box of the map's hits in the layer's plane coordinates, maxima inclusive.
struct TLabelBox {
    int32_t Left = 0, Top = 0, Right = -1, Bottom = -1;
    bool Empty() const { return Right < Left; }
    // max - min per axis: a box one pixel wide spans 0.
    int32_t SpanX() const { return Right - Left; }
    int32_t SpanY() const { return Bottom - Top; }
    bool HasArea() const { return !Empty() && SpanX() >= 1 && SpanY() >= 1; }
    void Add(const TLabelBox& B)
    {
        if (B.Empty())
            return;
        if (Empty()) {
            *this = B;
            return;
        }
        Left = std::min(Left, B.Left);
        Top = std::min(Top, B.Top);
        Right = std::max(Right, B.Right);
        Bottom = std::max(Bottom, B.Bottom);
    }
};

template <class THit> TLabelBox ScanLabels(const TRectView& Map, int32_t Width, int32_t Height, THit Hit)
{
    TLabelBox box;
    std::mutex lock;
    ParallelRows(0, Height, [&](int32_t First, int32_t Last) {
        TLabelBox part;
        for (int32_t y = First; y < Last; ++y) {
            const Byte* row = Map.Row(y);
            int32_t first = 0;
            while (first < Width && !Hit(row[first]))
                ++first;
            if (first == Width)
                continue;
            int32_t last = Width - 1;
            while (!Hit(row[last]))
                --last;
            part.Add({first, y, last, y});
        }
        const std::lock_guard<std::mutex> hold(lock);
        box.Add(part);
    });
    return box;
}

TLabelBox LabelledBox(const TRectView& Map, const TKIVLayer& Layer)
{
    return ScanLabels(Map, Layer.FWidth, Layer.FHeight, [](Byte V) { return V != 0; });
}

// Where the map's labels lie between Low and High (kept within the byte range, so that the neighbours
// of the first and last label still name a range), feathered by Radius.
void SelectLabels(TKIVSelect& Target, const TKIVSelect& Map, int32_t Radius, int32_t Low, int32_t High)
{
    Target.SelectCoverageRange(Map, Radius, Byte(ClampByte(Low)), Byte(ClampByte(High)));
}

// Every pixel of it is written when its labels are selected.
TKIVSelect ScratchSelection(const TKIVSelect& Map)
{
    const TChannel& plane = *Map.FCoverage;
    return TKIVSelect::CreateForOverwrite(plane.FWidth, plane.FHeight, plane.FLeft, plane.FTop);
}

// The darkest and brightest 3 x 3 mean luma strictly inside the face range, over the face pixels of
// [X0, X1] x [Y0, Y1] (inclusive) that are not on the plane's border; 230 and 80 without any.
void MeasureFaceTones(const TKIVLayer& Layer, const TRectView& Map, int32_t X0, int32_t Y0, int32_t X1,
                      int32_t Y1, double& Low, double& High)
{
    Low = FaceToneBrightest;
    High = FaceToneDarkest;
    X0 = std::max(X0, 1);
    Y0 = std::max(Y0, 1);
    X1 = std::min(X1, Layer.FWidth - 2);
    Y1 = std::min(Y1, Layer.FHeight - 2);
    if (X1 < X0 || Y1 < Y0)
        return;
    std::mutex lock;
    ParallelRows(Y0, Y1 + 1, [&](int32_t First, int32_t Last) {
        double low = FaceToneBrightest, high = FaceToneDarkest;
        for (int32_t y = First; y < Last; ++y) {
            const Byte* labels = Map.Row(y);
            const Byte* rows[3][3];
            for (int32_t k = 0; k < 3; ++k) {
                rows[0][k] = Layer.FRed->Row(y - 1 + k);
                rows[1][k] = Layer.FGreen->Row(y - 1 + k);
                rows[2][k] = Layer.FBlue->Row(y - 1 + k);
            }
            for (int32_t x = X0; x <= X1; ++x) {
                if (labels[x] != rlFace)
                    continue;
                int32_t sum[3];
                for (int32_t c = 0; c < 3; ++c) {
                    sum[c] = 0;
                    for (int32_t k = 0; k < 3; ++k)
                        sum[c] += rows[c][k][x - 1] + rows[c][k][x] + rows[c][k][x + 1];
                }
                // The bounds only ever move toward the extremes, so each band's extremes combine
                // into the same result whatever the order of the bands.
                const double m = (0.299 * sum[0] + 0.587 * sum[1] + 0.114 * sum[2]) / 9;
                if (m > FaceToneDarkest && m < low)
                    low = m;
                if (m > high && m < FaceToneBrightest)
                    high = m;
            }
        }
        const std::lock_guard<std::mutex> hold(lock);
        Low = std::min(Low, low);
        High = std::max(High, high);
    });
}

struct TToneTables {
    std::array<Byte, 256> R, G, B;
    TRgb At(double Y) const
    {
        const size_t i = size_t(std::clamp(Round(Y), 0, 255));
        return {R[i], G[i], B[i]};
    }
};

TToneTables ToneTables(double High, double Low, int32_t BaseHue, int32_t HueShift, int32_t SatShift)
{
    TToneTables t;
    TKIVLayer::BuildSkinToneLUTs(t.R, t.G, t.B, High, Low, BaseHue, HueShift, SatShift);
    return t;
}

// The planes of one pass, all read over the layer's own rectangle.
struct TPassPlanes {
    Byte *R, *G, *B;
    const Byte *SourceR, *SourceG, *SourceB;
    const Byte* Feather;
    const Byte* Zone; // the selection's coverage; null while it stands for the whole layer
};

// Which pixels of its box a pass asks its rule about: all, or only those between the first and last
// feathered pixel of each row.
enum class TReach { Box, Feathered };

uint64_t WordAt(const Byte* At)
{
    uint64_t word;
    std::memcpy(&word, At, sizeof(word));
    return word;
}

// [first, last) of Row's nonzero bytes within [Left, Right); first == last without any.
std::pair<int32_t, int32_t> NonzeroSpan(const Byte* Row, int32_t Left, int32_t Right)
{
    while (Left + 8 <= Right && WordAt(Row + Left) == 0)
        Left += 8;
    while (Left < Right && Row[Left] == 0)
        ++Left;
    while (Right - 8 >= Left && WordAt(Row + Right - 8) == 0)
        Right -= 8;
    while (Right > Left && Row[Right - 1] == 0)
        --Right;
    return {Left, Right};
}

class TRecolorPass
{
  public:
    TRecolorPass(TKIVLayer& Layer, const TKIVLayer& Source)
        : FLayer(Layer), FSourceR(*Layer.FRed, Source.FRed.get()), FSourceG(*Layer.FRed, Source.FGreen.get()),
          FSourceB(*Layer.FRed, Source.FBlue.get()), FZone(*Layer.FRed, Layer.ActiveSelectionCoverage())
    {
    }

    // Pixel(planes, x, colour) on every pixel of [Left, Right) x [Top, Bottom), rows on all cores: a
    // pixel it answers true for takes the colour at its own former luma. The rules read only their own
    // position and only the pixel is written, so the bytes never depend on the split. A rule that
    // answers false wherever the feather is 0 is asked only between the first and last feathered
    // pixel of each row: the eyes and the mouth are small in their box, the shirt in the picture.
    template <class TPixel>
    void Run(const TKIVSelect& Feather, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
             TPixel Pixel, TReach Reach = TReach::Feathered)
    {
        Left = std::max(Left, 0);
        Top = std::max(Top, 0);
        Right = std::min(Right, FLayer.FWidth);
        Bottom = std::min(Bottom, FLayer.FHeight);
        if (Right <= Left || Bottom <= Top)
            return;
        const TRectView feather(*FLayer.FRed, Feather.FCoverage.get());
        const int32_t n = Right - Left;
        ParallelRows(Top, Bottom, [&](int32_t First, int32_t Last) {
            std::vector<Byte> colours(4 * size_t(n));
            Byte *red = colours.data(), *green = red + n, *blue = green + n, *write = blue + n;
            for (int32_t y = First; y < Last; ++y) {
                const TPassPlanes planes{FLayer.FRed->Row(y),  FLayer.FGreen->Row(y),
                                         FLayer.FBlue->Row(y), FSourceR.Row(y),
                                         FSourceG.Row(y),      FSourceB.Row(y),
                                         feather.Row(y),       FZone ? FZone.Row(y) : nullptr};
                const auto [from, to] = Reach == TReach::Feathered ? NonzeroSpan(planes.Feather, Left, Right)
                                                                   : std::pair{Left, Right};
                for (int32_t x = from; x < to; ++x) {
                    TRgb c;
                    const int32_t i = x - Left;
                    write[i] = Pixel(planes, x, c);
                    red[i] = Byte(c.R);
                    green[i] = Byte(c.G);
                    blue[i] = Byte(c.B);
                }
                Byte* R = planes.R + Left;
                Byte* G = planes.G + Left;
                Byte* B = planes.B + Left;
                SetLumaKeepChromaRow({R, G, B, red, green, blue, write, R, G, B}, from - Left, to - Left);
            }
        });
    }

  private:
    TKIVLayer& FLayer;
    const TRectView FSourceR, FSourceG, FSourceB, FZone;
};

TRgb PixelOf(const TPassPlanes& P, int32_t X)
{
    return {P.R[X], P.G[X], P.B[X]};
}

TRgb SourceOf(const TPassPlanes& P, int32_t X)
{
    return {P.SourceR[X], P.SourceG[X], P.SourceB[X]};
}

// The selection lets the pixel be written (an inactive one lets every pixel).
bool Open(const TPassPlanes& P, int32_t X)
{
    return !P.Zone || P.Zone[X] != 0;
}

// A flat colour through the feather: whole where the feather is, else Strength weighed by it.
bool FlatPixel(const TPassPlanes& P, int32_t X, const TRgb& Colour, int32_t Strength, TRgb& C)
{
    const int32_t f = P.Feather[X];
    if (f == 0 || !Open(P, X))
        return false;
    C = Mix(PixelOf(P, X), Colour, f == 255 ? 255 : (Strength * f) >> 8);
    return true;
}

// A random point of the box (inclusive), drawn again up to 100 times while it holds no face label.
TPoint RandomFacePoint(const TRectView& Map, const TLabelBox& Box)
{
    const auto draw = [&] {
        return TPoint{Box.Left + Random(Box.SpanX() + 1), Box.Top + Random(Box.SpanY() + 1)};
    };
    TPoint p = draw();
    for (int32_t k = 0; k < 100 && Map.Row(p.Y)[p.X] != rlFace; ++k)
        p = draw();
    return p;
}

int32_t LipFeatherRadius(int32_t SpanX, int32_t SpanY)
{
    return std::max(Round((std::log(double(SpanX) * double(SpanY)) * 1.5 - 14.28) / 8), 0);
}

// What every recolouring of one label map over one layer shares: the labels' box, the rectangle the
// first passes cover (grown by the skin's feather radius, maxima exclusive) and that radius.
struct TRecolorPlan {
    TLabelBox Box;
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t Radius = 0;
    bool Valid = false;
};

TRecolorPlan PlanRecolor(const TKIVLayer& Layer, const TKIVSelect& Region)
{
    TRecolorPlan plan;
    plan.Box = LabelledBox(TRectView(*Layer.FRed, Region.FCoverage.get()), Layer);
    plan.Valid = plan.Box.HasArea();
    if (!plan.Valid)
        return plan;
    const int32_t N = RegionFeatherRadius(plan.Box.SpanX(), plan.Box.SpanY());
    plan.Radius = N;
    plan.Left = std::max(plan.Box.Left - N, 0);
    plan.Top = std::max(plan.Box.Top - N, 0);
    plan.Right = std::min(plan.Box.Right + N + 1, Layer.FWidth);
    plan.Bottom = std::min(plan.Box.Bottom + N + 1, Layer.FHeight);
    return plan;
}

// The passes in their order: each reads what the earlier ones wrote.
enum TRecolorStep { rsSkin, rsEyes, rsLips, rsShirt, rsBackground, rsCount };

// The feathered labels that Step paints through.
void StepFeather(TRecolorStep Step, const TRecolorPlan& Plan, const TKIVSelect& Region, TKIVSelect& Target)
{
    const int32_t half = Plan.Radius >> 1;
    switch (Step) {
    case rsSkin:
        SelectLabels(Target, Region, Plan.Radius, rlMouth, rlFace);
        break;
    case rsEyes:
        SelectLabels(Target, Region, half, rlEyes, rlEyes);
        break;
    case rsLips:
        SelectLabels(Target, Region, half / 4 + 1, rlMouth, rlMouth);
        break;
    case rsShirt:
        SelectLabels(Target, Region, half, rlShirt, rlShirt);
        break;
    default:
        SelectLabels(Target, Region, half, rlBackground, rlBackground);
        break;
    }
}

// Whether Step paints the same with colours A and B (over the same pixels and tone bounds).
bool SameStep(TRecolorStep Step, const TRegionColors& A, const TRegionColors& B)
{
    switch (Step) {
    case rsSkin:
        return A.SkinHue == B.SkinHue && A.SkinSat == B.SkinSat && A.HairColor == B.HairColor;
    case rsEyes:
        return A.EyeColor == B.EyeColor;
    case rsLips:
        return A.LipColor == B.LipColor && A.LipStrength == B.LipStrength;
    case rsShirt:
        return A.ShirtColor == B.ShirtColor && A.ShirtStrength == B.ShirtStrength;
    default:
        return A.BackgroundColor == B.BackgroundColor;
    }
}

// One pass of the recolouring through Feather, which StepFeather made for Step.
void RunStep(TRecolorStep Step, TKIVLayer& Layer, const TKIVLayer& Source, const TRecolorPlan& Plan,
             const TKIVSelect& Feather, const TRegionColors& Colors)
{
    TRecolorPass pass(Layer, Source);
    const int32_t left = Plan.Left, top = Plan.Top, right = Plan.Right, bottom = Plan.Bottom;
    switch (Step) {
    case rsSkin: {
        // Skin; everything else near the labels starts as hair, and the later passes repaint the rest.
        const TToneTables tones =
            ToneTables(Layer.FToneHigh, Layer.FToneLow, 0, Colors.SkinHue, Colors.SkinSat);
        const TRgb hair = RgbOf(Colors.HairColor);
        pass.Run(
            Feather, left, top, right, bottom,
            [&](const TPassPlanes& P, int32_t x, TRgb& C) {
                if (!Open(P, x))
                    return false;
                const double Y = Luma(P.R[x], P.G[x], P.B[x]);
                const int32_t s = P.Feather[x];
                C = s == 255 ? tones.At(Y) : s > 0 ? Mix(hair, tones.At(Y), s) : hair;
                if (P.Zone && P.Zone[x] != 255)
                    C = Mix(SourceOf(P, x), C, P.Zone[x]);
                return true;
            },
            TReach::Box);
        break;
    }
    case rsEyes: {
        const TRgb eye = RgbOf(Colors.EyeColor);
        pass.Run(Feather, left, top, right, bottom, [&](const TPassPlanes& P, int32_t x, TRgb& C) {
            const int32_t f = P.Feather[x];
            if (f == 0 || !Open(P, x))
                return false;
            const TRgb own = PixelOf(P, x);
            const double Y = Luma(own.R, own.G, own.B);
            const int32_t e = EyeRecolorWeight(Y, 70);
            C = Mix(own, eye, f == 255 ? e : (e * f) >> 8);
            if (P.Zone && P.Zone[x] != 255)
                C = Mix(own, C, P.Zone[x]);
            return true;
        });
        break;
    }
    case rsLips: {
        const TRgb lip = RgbOf(Colors.LipColor);
        const int32_t lipStrength = Colors.LipStrength;
        pass.Run(Feather, left, top, right, bottom, [&](const TPassPlanes& P, int32_t x, TRgb& C) {
            const int32_t f = P.Feather[x];
            if (f == 0 || !Open(P, x))
                return false;
            const TRgb own = PixelOf(P, x);
            const int32_t g = f == 255 ? lipStrength : (lipStrength * f) >> 8;
            C = Mix(own, lip, g);
            return true;
        });
        break;
    }
    case rsShirt: {
        const TRgb shirt = RgbOf(Colors.ShirtColor);
        const int32_t shirtStrength = Colors.ShirtStrength;
        pass.Run(Feather, 0, 0, Layer.FWidth, Layer.FHeight, [&](const TPassPlanes& P, int32_t x, TRgb& C) {
            return FlatPixel(P, x, shirt, shirtStrength, C);
        });
        break;
    }
    default: {
        const TRgb background = RgbOf(Colors.BackgroundColor);
        pass.Run(Feather, 0, 0, Layer.FWidth, Layer.FHeight, [&](const TPassPlanes& P, int32_t x, TRgb& C) {
            const int32_t f = P.Feather[x];
            if (f == 0 || !Open(P, x))
                return false;
            const TRgb own = PixelOf(P, x);
            C = Mix(own, background, f);
            return true;
        });
        break;
    }
    }
}

// Every region at once; Full adds the fresh tone measure and the face stamps of the final pass.
void RecolorAll(TKIVLayer& Layer, const TKIVLayer& Source, const TKIVSelect& Region,
                const TRegionColors& Colors, bool Full)
{
    const TRecolorPlan plan = PlanRecolor(Layer, Region);
    if (!plan.Valid)
        return;
    const TRectView map(*Layer.FRed, Region.FCoverage.get());
    const int32_t bw = plan.Box.SpanX(), bh = plan.Box.SpanY();
    const int32_t left = plan.Left, top = plan.Top, right = plan.Right, bottom = plan.Bottom;

    TKIVSelect feather = ScratchSelection(Region);
    StepFeather(rsSkin, plan, Region, feather);
    if (Full)
        MeasureFaceTones(Layer, map, left + bw / 8, top + bh / 8, right - 1 - bw / 8, bottom - 1 - bh / 8,
                         Layer.FToneLow, Layer.FToneHigh);
    ProgressSetTotal(Layer.FWidth + 4 * (right - left) + 10);
    RunStep(rsSkin, Layer, Source, plan, feather, Colors);
    KernelSupport::ProgressSteps(right - left);

    if (Full) {
        const TLabelBox face =
            ScanLabels(map, Layer.FWidth, Layer.FHeight, [](Byte V) { return V == rlFace; });
        Layer.SetBrushSize(Trunc(std::min(bw, bh) / 6.0));
        Layer.SetColor(RGBColor(FleckR, FleckG, FleckB));
        for (int32_t i = 0; !face.Empty() && i < 6; ++i) {
            const TPoint p = RandomFacePoint(map, face);
            // The highlights weight: brighter skin takes a little more of the red.
            Layer.SetOpacity(Round(ToneRangeWeights[0][Layer.FRed->Row(p.Y)[p.X]] * 10));
            const TPoint at{p.X + Layer.FRed->FLeft, p.Y + Layer.FRed->FTop};
            Layer.StampColorKeepLuma(Layer, at.X, at.Y);
            // The first clear empties the whole plane; later stamps touch only their own square.
            if (i == 0)
                Layer.ClearStrokeMask();
            else
                Layer.ClearStrokeMaskRect({at.X - Layer.FBrushSize, at.Y - Layer.FBrushSize,
                                           at.X + Layer.FBrushSize + 1, at.Y + Layer.FBrushSize + 1});
            ProgressStep();
        }
    }

    for (const TRecolorStep step : {rsEyes, rsLips, rsShirt, rsBackground}) {
        StepFeather(step, plan, Region, feather);
        RunStep(step, Layer, Source, plan, feather, Colors);
        if (step != rsBackground)
            KernelSupport::ProgressSteps(step == rsShirt ? Layer.FWidth : right - left);
    }
    ProgressFinish();
}

} // namespace

void RepairToneBounds(double& Low, double& High)
{
    const auto inFaceRange = [](double V) { return V >= FaceToneDarkest && V <= FaceToneBrightest; };
    if (!inFaceRange(Low))
        Low = 100;
    if (!inFaceRange(High))
        High = 200;
    if (Low > High) {
        Low = 100;
        High = 200;
    }
}

int32_t RegionFeatherRadius(int32_t Width, int32_t Height)
{
    if (Width <= 0 || Height <= 0)
        return 0;
    return std::max(Round(std::log(double(Width) * double(Height)) * 1.5 - 14.28), 0);
}

int32_t EyeRecolorWeight(double Y, int32_t Base)
{
    const double t = Y < 50 ? 0.0 : Y >= 150 ? 1.0 : (Y - 50) / 100;
    return Round(t * 80 + Base);
}

void TKIVLayer::MeasureToneRange(const TKIVSelect& Region)
{
    const TRectView map(*FRed, Region.FCoverage.get());
    const TLabelBox box = LabelledBox(map, *this);
    if (box.Empty()) {
        SetToneRange(UnmeasuredToneLow, UnmeasuredToneHigh);
        return;
    }
    const int32_t dx = box.SpanX() / 8, dy = box.SpanY() / 8;
    MeasureFaceTones(*this, map, box.Left + dx, box.Top + dy, box.Right - dx, box.Bottom - dy, FToneLow,
                     FToneHigh);
}

void TKIVLayer::RecolorRegionFlat(const TKIVLayer& Source, const TKIVSelect& Region, int32_t Label,
                                  TColor Color, int32_t Strength)
{
    const TRectView map(*FRed, Region.FCoverage.get());
    const TLabelBox box = LabelledBox(map, *this);
    if (!box.HasArea())
        return;
    ProgressSetTotal(3 * box.SpanX());
    const int32_t strength = ClampByte(Strength);
    TKIVSelect feather = ScratchSelection(Region);
    SelectLabels(feather, Region, RegionFeatherRadius(box.SpanX(), box.SpanY()), Label - 1, Label + 1);
    const TRgb color = RgbOf(Color);
    TRecolorPass(*this, Source)
        .Run(feather, 0, 0, FWidth, FHeight,
             [&](const TPassPlanes& P, int32_t x, TRgb& C) { return FlatPixel(P, x, color, strength, C); });
    ProgressFinish();
}

void TKIVLayer::RecolorRegionTone(const TKIVLayer& Source, const TKIVSelect& Region, int32_t Label,
                                  int32_t BaseHue, int32_t HueShift, int32_t SatShift, TColor Color,
                                  int32_t Strength)
{
    const TRectView map(*FRed, Region.FCoverage.get());
    const TLabelBox box = LabelledBox(map, *this);
    if (!box.HasArea())
        return;
    const int32_t strength = ClampByte(Strength);
    TKIVSelect feather = ScratchSelection(Region);
    SelectLabels(feather, Region, RegionFeatherRadius(box.SpanX(), box.SpanY()), Label - 1, Label + 1);
    RepairToneBounds(FToneLow, FToneHigh);
    const TToneTables tones = ToneTables(FToneHigh, FToneLow, BaseHue, HueShift, SatShift);
    const TRgb color = RgbOf(Color);
    TRecolorPass(*this, Source)
        .Run(feather, box.Left, box.Top, box.Right + 1, box.Bottom + 1,
             [&](const TPassPlanes& P, int32_t x, TRgb& C) {
                 const int32_t f = P.Feather[x];
                 if (f == 0 || !Open(P, x))
                     return false;
                 const TRgb own = PixelOf(P, x);
                 const double Y = Luma(own.R, own.G, own.B);
                 const TRgb T = tones.At(Y);
                 const int32_t k = Label == rlEyes ? EyeRecolorWeight(Y, 90) : strength;
                 const TRgb tinted = Mix(T, color, k);
                 const int32_t K = f == 255 ? k : (f * k) >> 8;
                 C = (k > 254 || Label == rlHair) ? Mix(SourceOf(P, x), tinted, K) : Mix(T, tinted, K);
                 return true;
             });
    if (Label != rlFace)
        return;
    SetBrushSize(Trunc(std::min(box.SpanX(), box.SpanY()) / 3.0));
    SetOpacity(10);
    SetColor(RGBColor(FleckR, FleckG, FleckB));
    for (int32_t i = 0; i < 11; ++i) {
        const TPoint p = RandomFacePoint(map, box);
        StampColorKeepLuma(*this, p.X + FRed->FLeft, p.Y + FRed->FTop);
    }
}

void TKIVLayer::RecolorLips(const TKIVSelect& Region, int32_t BaseHue, int32_t HueShift, int32_t SatShift,
                            TColor Color, int32_t Strength)
{
    const TRectView map(*FRed, Region.FCoverage.get());
    const TLabelBox box = LabelledBox(map, *this);
    if (!box.HasArea())
        return;
    const int32_t strength = ClampByte(Strength);
    TKIVSelect feather = ScratchSelection(Region);
    SelectLabels(feather, Region, LipFeatherRadius(box.SpanX(), box.SpanY()), rlMouth - 1, rlMouth + 1);
    RepairToneBounds(FToneLow, FToneHigh);
    const TToneTables tones = ToneTables(FToneHigh, FToneLow, BaseHue, HueShift, SatShift);
    const TRgb color = RgbOf(Color);
    TRecolorPass(*this, *this)
        .Run(feather, box.Left, box.Top, box.Right + 1, box.Bottom + 1,
             [&](const TPassPlanes& P, int32_t x, TRgb& C) {
                 const int32_t f = P.Feather[x];
                 if (f == 0 || !Open(P, x))
                     return false;
                 const TRgb own = PixelOf(P, x);
                 const double Y = Luma(own.R, own.G, own.B);
                 const int32_t K = f == 255 ? strength : (f * strength) >> 8;
                 // Below full strength the lip colour fades into the skin tone at the feathered edge.
                 C = strength > 254 ? Mix(own, color, K) : Mix(tones.At(Y), color, K);
                 return true;
             });
}

void TKIVLayer::RecolorAllRegions(const TKIVLayer& Source, const TKIVSelect& Region,
                                  const TRegionColors& Colors)
{
    RecolorAll(*this, Source, Region, Colors, true);
}

void TKIVLayer::RecolorAllRegionsPreview(const TKIVLayer& Source, const TKIVSelect& Region,
                                         const TRegionColors& Colors)
{
    RecolorAll(*this, Source, Region, Colors, false);
}

// ---- The repeated preview ----------------------------------------------------------------------------

struct TRecolorPreview::TState {
    TState(const TKIVLayer& Base_, const TKIVSelect& Region_) : Base(Base_), Region(Region_) {}
    const TKIVLayer& Base;
    const TKIVSelect& Region;
    TRecolorPlan Plan;
    bool Planned = false;
    // Per pass its feather, and the layer as the pass left it.
    std::array<std::optional<TKIVSelect>, rsCount> Feathers;
    std::array<std::unique_ptr<TKIVLayer>, rsCount> After;
    // What the kept layers were painted with.
    std::optional<TRegionColors> Colors;
    double ToneLow = 0, ToneHigh = 0;
};

TRecolorPreview::TRecolorPreview(const TKIVLayer& Base, const TKIVSelect& Region)
    : F(std::make_unique<TState>(Base, Region))
{
}

TRecolorPreview::~TRecolorPreview() = default;

void TRecolorPreview::Render(TKIVLayer& Layer, const TRegionColors& Colors)
{
    TState& s = *F;
    if (!s.Planned) {
        s.Plan = PlanRecolor(Layer, s.Region);
        s.Planned = true;
    }
    if (!s.Plan.Valid) {
        Layer.CopyFrom(s.Base);
        return;
    }
    // The first pass whose colours changed; the tone bounds feed the first pass.
    size_t first = 0;
    // Tone bounds compared bit for bit: a bound that is not a number is never equal to itself.
    const auto same = [](double A, double B) { return std::memcmp(&A, &B, sizeof A) == 0; };
    if (s.Colors && same(s.ToneLow, Layer.FToneLow) && same(s.ToneHigh, Layer.FToneHigh))
        while (first < rsCount && SameStep(TRecolorStep(first), *s.Colors, Colors))
            ++first;
    if (first == rsCount) {
        Layer.CopyFrom(*s.After[rsCount - 1]);
        return;
    }
    Layer.CopyFrom(first == 0 ? s.Base : *s.After[first - 1]);
    for (size_t step = first; step < rsCount; ++step) {
        if (!s.Feathers[step]) {
            s.Feathers[step].emplace(ScratchSelection(s.Region));
            StepFeather(TRecolorStep(step), s.Plan, s.Region, *s.Feathers[step]);
        }
        RunStep(TRecolorStep(step), Layer, s.Base, s.Plan, *s.Feathers[step], Colors);
        if (!s.After[step])
            s.After[step] = std::make_unique<TKIVLayer>(
                TKIVLayer::CreateWithOrigin(Layer.FWidth, Layer.FHeight, Layer.FLeft, Layer.FTop));
        s.After[step]->CopyFrom(Layer);
    }
    s.Colors = Colors;
    s.ToneLow = Layer.FToneLow;
    s.ToneHigh = Layer.FToneHigh;
}
