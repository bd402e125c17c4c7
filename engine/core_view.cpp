// Rendering the document into a view at any zoom: nearest or sampled pixels over a grey checkerboard,
// the selection tints, the composite, colour-managed rows, the drag preview and the preview layer.
#include "engine/ViewRender.h"
#include "engine/core.h"

#include "image/Parallel.h"
#include "image/common.h"

#include <QImage>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <optional>

namespace
{

// Grey for view pixels that the document does not cover; FillGrey writes it.
constexpr Byte OutsideGrey = 127;
// The checker level where a column's and a row's flags agree, which is index 0 of CheckerLevels.
constexpr Byte CheckerLight = 255;
// The checker level where a column's and a row's flags differ.
constexpr Byte CheckerDark = 180;
// The rotated preview fills what no layer covers with a flat grey, not the checkerboard.
constexpr int32_t RotatedPreviewGrey = 110;

using TClock = std::chrono::steady_clock;

// ---- Where view pixels land in the source ---------------------------------------------------------

// Source position of the view pixel Distance pixels right of (or below) the document's view origin,
// as the exact quotient of Distance * 100 / Zoom: a running sum of 100 / Zoom drifts by its rounding
// error over a long row and then lands one pixel short exactly where the quotient is whole.
inline int32_t SourceAt(int64_t Distance, int32_t Zoom)
{
    // Integer division truncates toward zero. At Zoom 300, Distance 7 gives 700 / 300 = 2; at Zoom
    // 50, Distance 3 gives 6. The product is 64-bit, so a large distance times 100 does not
    // overflow.
    return int32_t(Distance * 100 / Zoom);
}

// The first, last and middle source position that one view pixel covers (as the sampled zoom-out
// reads them), indexed 0, 1, 2.
using TSpan = std::array<int32_t, 3>;

// When zoomed out, the span runs from this pixel's first source position up to one before the next
// pixel's. For example, at Zoom 25 and Distance 2, first = 8, the next pixel starts at 12, so last
// = 11 and the middle is 9.
inline TSpan SpanAt(int64_t Distance, int32_t Zoom)
{
    const int32_t first = SourceAt(Distance, Zoom);
    // When zoomed in, the next pixel can start at the same source position. At Zoom 300 and
    // Distance 0 both give 0, and max keeps last at 0 rather than -1.
    const int32_t last = std::max(first, SourceAt(Distance + 1, Zoom) - 1);
    return {first, last, (first + last) >> 1};
}

// The view extent of Size source pixels placed at Origin, truncated toward zero as the view does.
inline int32_t ViewExtent(int32_t Size, int32_t Zoom, int32_t Origin)
{
    // This is Origin + Size * Zoom / 100 with a single division, in 64-bit arithmetic. For
    // example, Size 10, Zoom 150 and Origin 5 give (1500 + 500) / 100 = 20, the exclusive right or
    // bottom edge.
    return int32_t((int64_t(Size) * Zoom + int64_t(Origin) * 100) / 100);
}

// Source positions of a run of view columns, one vector per sample set in use.
struct TSampleColumns {
    // Source[s] holds component s of each column's span (0 first, 1 last, 2 middle). Only the
    // first Sets vectors are filled; the others stay empty.
    std::array<std::vector<int32_t>, 3> Source;
    int32_t Sets = 1;
    // The column count is taken from set 0, which is always filled.
    int32_t Count() const { return int32_t(Source[0].size()); }
};

TSampleColumns SampleColumns(int64_t FirstDistance, int32_t Count, int32_t Zoom, int32_t Sets)
{
    // A negative Count yields empty vectors and no columns.
    TSampleColumns columns;
    columns.Sets = Sets;
    for (int32_t s = 0; s < Sets; ++s)
        columns.Source[size_t(s)].resize(size_t(std::max(Count, 0)));
    for (int32_t i = 0; i < Count; ++i) {
        const TSpan span = SpanAt(FirstDistance + i, Zoom);
        for (int32_t s = 0; s < Sets; ++s)
            columns.Source[size_t(s)][size_t(i)] = span[size_t(s)];
    }
    return columns;
}

// The sample points of a view pixel as (column set, row set): the first is the nearest pixel, the
// first four the corners, all eight add the edge midpoints.
struct TSamplePoint {
    // Col and Row index a TSpan, picking the first, last or middle source column and row.
    int32_t Col;
    int32_t Row;
};
// The first 4 entries are the corner pairs of first and last. Entries 4 to 7 pair one of them with
// the middle, the edge midpoints that the 8-point average adds.
constexpr std::array<TSamplePoint, 8> SamplePoints = {
    {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {2, 0}, {1, 2}, {2, 1}}};

// Without smoothing, or at 100 % and above, only the nearest pixel is read. From 50 to 99 % four
// corners are averaged, and below 50 % eight points. All three counts are powers of two, so Shift
// can divide.
int32_t PointsForZoom(int32_t Zoom, bool Smooth)
{
    if (!Smooth || Zoom >= 100)
        return 1;
    return Zoom >= 50 ? 4 : 8;
}

int32_t SetsForPoints(int32_t Points)
{
    // One point reads only the first positions. Four points need first and last, and eight need
    // the middle as well.
    return Points == 1 ? 1 : (Points == 4 ? 2 : 3);
}

// ---- Reading planes through tables built once per paint -------------------------------------------

// One plane frame (image origin and size) read at the sample columns: each column's index into a
// plane row, and a byte mask that zeroes what falls outside the frame, as GetPixel reads 0 there.
class TFrameTap
{
  public:
    // For each sample column, FAt holds the index into the frame row and FIn holds 0xFF or 0. A
    // column outside the frame gets index 0 with mask 0, so At still reads a valid byte and ANDs
    // it to zero. For example, Frame.Left 10 and source 8 give x = -2, so the column is outside.
    TFrameTap(const TRect& Frame, const TSampleColumns& Columns) : FFrame(Frame)
    {
        // The zero and one rows are at least one byte long, so Row returns a usable pointer even
        // for an empty frame.
        const size_t width = size_t(std::max(Frame.Width(), 1));
        FZeros.assign(width, 0);
        FOnes.assign(width, 255);
        for (int32_t s = 0; s < Columns.Sets; ++s) {
            const std::vector<int32_t>& source = Columns.Source[size_t(s)];
            FAt[size_t(s)].resize(source.size());
            FIn[size_t(s)].resize(source.size());
            for (size_t i = 0; i < source.size(); ++i) {
                const int64_t x = int64_t(source[i]) - Frame.Left;
                const bool inside = x >= 0 && x < Frame.Width();
                FAt[size_t(s)][i] = inside ? int32_t(x) : 0;
                FIn[size_t(s)][i] = inside ? 0xFF : 0;
            }
        }
        const std::vector<int32_t>& first = FAt[0];
        const std::vector<Byte>& in = FIn[0];
        // The run test passes only when every nearest sample lies inside the frame and steps by
        // exactly one column. An empty run fails the test and yields -1.
        bool contiguous = !first.empty();
        for (size_t i = 0; contiguous && i < first.size(); ++i)
            contiguous = in[i] != 0 && first[i] == first[0] + int32_t(i);
        FRunStart = contiguous ? first[0] : -1;
    }

    // The plane column of the first sample when the nearest samples of the run are consecutive
    // columns inside the frame (a view at 100 %), else -1.
    int32_t RunStart() const { return FRunStart; }

    // The row of a plane stored row-major at Base in this frame, or zeros outside it; a null Base
    // stands for a plane that is 255 wherever the frame lies (an absent alpha).
    const Byte* Row(const Byte* Base, int32_t SourceY) const
    {
        // A source row above or below the frame, or a frame of zero width, reads as a whole row of
        // zeros.
        const int64_t y = int64_t(SourceY) - FFrame.Top;
        if (y < 0 || y >= FFrame.Height() || FFrame.Width() <= 0)
            return FZeros.data();
        // A null Base returns the row of 255s, which has the frame's width, so every index At uses
        // stays inside it.
        return Base ? Base + size_t(y) * size_t(FFrame.Width()) : FOnes.data();
    }
    Byte At(const Byte* Row, int32_t Set, int32_t I) const
    {
        // The AND with the FIn mask zeroes columns outside the frame, although FAt points them at
        // column 0.
        return Row[FAt[size_t(Set)][size_t(I)]] & FIn[size_t(Set)][size_t(I)];
    }

  private:
    TRect FFrame;
    // Per sample set: FAt holds each column's index into a frame row, and FIn its 0xFF or 0 mask.
    std::array<std::vector<int32_t>, 3> FAt;
    std::array<std::vector<Byte>, 3> FIn;
    // Shared rows that Row returns: zeros for rows outside the frame, 255s for a null Base.
    std::vector<Byte> FZeros;
    std::vector<Byte> FOnes;
    int32_t FRunStart = -1;
};

bool HasAlphaPlane(const TKIVLayer& Layer)
{
    // Both the flag and the plane must be present. A set flag with no plane counts as no alpha.
    return Layer.FHasAlpha && Layer.FAlpha;
}

// Pointers to one source row of each plane. A may point at the 255 row or the zero row of its tap.
struct TLayerRows {
    const Byte* R;
    const Byte* G;
    const Byte* B;
    const Byte* A;
};

// A layer read at the sample columns. Its colour planes share one frame; a layer without alpha reads
// as opaque where it lies and absent elsewhere.
class TLayerTap
{
  public:
    // Without an alpha plane the alpha tap uses the red plane's frame. Its null Base then reads
    // 255 inside that frame and 0 outside, which is how such a layer counts as opaque where it
    // lies.
    TLayerTap(const TKIVLayer& Layer, const TSampleColumns& Columns)
        : FLayer(Layer), FColour(Layer.FRed->Bounds(), Columns),
          FAlpha(HasAlphaPlane(Layer) ? Layer.FAlpha->Bounds() : Layer.FRed->Bounds(), Columns)
    {
    }
    TLayerRows Rows(int32_t SourceY) const
    {
        // A null alpha base makes the alpha tap return its 255 row inside the frame.
        const Byte* alpha = HasAlphaPlane(FLayer) ? FLayer.FAlpha->FPixels.Data() : nullptr;
        return {FColour.Row(FLayer.FRed->FPixels.Data(), SourceY),
                FColour.Row(FLayer.FGreen->FPixels.Data(), SourceY),
                FColour.Row(FLayer.FBlue->FPixels.Data(), SourceY), FAlpha.Row(alpha, SourceY)};
    }
    bool HasAlpha() const { return HasAlphaPlane(FLayer); }
    const TFrameTap& Colour() const { return FColour; }
    const TFrameTap& Alpha() const { return FAlpha; }

  private:
    const TKIVLayer& FLayer;
    TFrameTap FColour;
    TFrameTap FAlpha;
};

// ---- What is drawn ---------------------------------------------------------------------------------

using TElementKind = TViewElementKind;
using TTint = TViewTint;
using TElement = TViewLayers;

// The layers of the composite that are there; a slot that was never loaded reads as absent.
std::array<const TKIVLayer*, 3> CompositeSlots(const TMyFilter& Engine)
{
    // Slots not flagged in FCompositeUsed stay null, even if FCompositeLayers holds a pointer.
    std::array<const TKIVLayer*, 3> present{};
    for (size_t i = 0; i < present.size(); ++i)
        if (Engine.View.FCompositeUsed[i])
            present[i] = Engine.View.FCompositeLayers[i];
    return present;
}

TElement GreyOfAlpha(const TKIVLayer& Layer)
{
    TElement element;
    element.Kind = TElementKind::Grey;
    element.Layer = &Layer;
    // Without an alpha plane Grey stays null. The renderer then reads 255 across the red plane's
    // frame, so the alpha view shows white there.
    element.Grey = HasAlphaPlane(Layer) ? Layer.FAlpha.get() : nullptr;
    return element;
}

TElement GreyOf(const TKIVSelect& Selection)
{
    TElement element;
    element.Kind = TElementKind::Grey;
    // Only Grey is set, so Layer stays unset; the renderer therefore takes its grey frame from the
    // coverage plane.
    element.Grey = Selection.FCoverage.get();
    return element;
}

TElement ColourOf(const TKIVLayer& Layer)
{
    // Kind is left at TViewLayers' default. ChooseShown relies on that default for colour layers.
    TElement element;
    element.Layer = &Layer;
    return element;
}

// A forward declaration, so that ChooseElement can call ChooseShown, which is defined below it.
TElement ChooseShown(const TMyFilter& Engine, TViewMode Kind, bool AllowComposite, bool ShowBrushMask);

// The element a painter shows for Kind; kind 0 shows the brush mask only when ShowBrushMask allows.
TElement ChooseElement(const TMyFilter& Engine, TViewMode Kind, bool AllowComposite, bool ShowBrushMask)
{
    // A negative Kind stands for the view's current mode.
    if (Kind < 0)
        Kind = Engine.View.FViewMode;
    TElement element = ChooseShown(Engine, Kind, AllowComposite, ShowBrushMask);
    // The composite slots, selection, brush mask and checker flags are attached whatever element
    // was chosen; the tint and the composite renderer read them.
    element.Composite = CompositeSlots(Engine);
    element.Selection = Engine.FSelection.get();
    element.BrushMask = Engine.Retouch.FRetouchMask.get();
    element.CheckerCols = &Engine.View.FCheckerCols;
    element.CheckerRows = &Engine.View.FCheckerRows;
    return element;
}

TElement ChooseShown(const TMyFilter& Engine, TViewMode Kind, bool AllowComposite, bool ShowBrushMask)
{
    TElement element;
    // The composite is shown only when the caller allows it, the engine is in composite mode and
    // the mode is working or tinted. The tinted mode also asks for the red selection tint.
    if (AllowComposite && Engine.FEditMode == emComposite && (Kind == vmWorking || Kind == vmTinted)) {
        element.Kind = TElementKind::Composite;
        element.Tint = Kind == vmTinted ? TTint::Red : TTint::None;
    } else if (Kind == vmSelection) {
        // The brush mask replaces the selection only when the caller allows it, the view's flag is
        // set and a retouch mask exists.
        const bool brush = ShowBrushMask && Engine.View.FShowBrushMask != 0 && Engine.Retouch.FRetouchMask;
        element = GreyOf(brush ? *Engine.Retouch.FRetouchMask : *Engine.FSelection);
    } else if (Kind == vmOriginal) {
        element = ColourOf(*Engine.FOriginal);
    } else if (Kind == vmAlpha) {
        element = GreyOfAlpha(*Engine.FCurrent);
    } else if (Kind == vmPreview && Engine.FPreview) {
        element = ColourOf(*Engine.FPreview);
        element.Width = Engine.FPreview->FWidth;
        element.Height = Engine.FPreview->FHeight;
        // The preview keeps its own size and returns early, skipping the document size below.
        return element;
    } else {
        element = ColourOf(*Engine.FWorking);
        if (Kind == vmTinted)
            element.Tint = Engine.View.FShowBrushMask == 0 ? TTint::Red : TTint::Blue;
    }
    element.Width = Engine.FWidth;
    element.Height = Engine.FHeight;
    return element;
}

bool FlagAt(const std::vector<bool>& Flags, int32_t Index)
{
    // An index that is negative or past the end reads as false. Two false flags agree, so such
    // cells get the light level.
    return Index >= 0 && size_t(Index) < Flags.size() && Flags[size_t(Index)];
}

inline void TintRed(int32_t& R, int32_t& G, int32_t& B)
{
    // Three quarters of each channel, with a quarter of 255 added to red. For example, grey 100
    // becomes R = (300 + 255) >> 2 = 138, G = B = 75.
    R = (3 * R + 255) >> 2;
    G = (3 * G) >> 2;
    B = (3 * B) >> 2;
}

inline void TintBlue(int32_t& R, int32_t& G, int32_t& B)
{
    // The same blend as TintRed, with the quarter of 255 added to blue instead.
    R = (3 * R) >> 2;
    G = (3 * G) >> 2;
    B = (3 * B + 255) >> 2;
}

// The levels behind transparency: index 0 where the column and row flags agree, 1 where they differ.
using TLevels = std::array<int32_t, 2>;
// The index is (column flag XOR row flag), so agreeing flags give the light level.
constexpr TLevels CheckerLevels = {CheckerLight, CheckerDark};
// PaintLayer uses these levels, so transparency there shows as white instead of checks.
constexpr TLevels WhiteLevels = {255, 255};

// ---- One view row ---------------------------------------------------------------------------------

// Computes view rows of an element: 4 bytes per pixel (B, G, R, the fourth untouched), each from 1,
// 4 or 8 source samples, with the checker behind transparency, the tint and the coverage output.
class TRowRenderer
{
  public:
    TRowRenderer(const TElement& Element, const TSampleColumns& Columns, int32_t Points,
                 const TLevels& Levels)
        : FElement(Element), FColumns(Columns), FPoints(Points), FLevels(Levels),
          FSelection(Element.Selection ? *Element.Selection : NoSelection()),
          FCoverageTap(FSelection.FCoverage->Bounds(), Columns), FMaskTap(MaskFrame(FSelection), Columns),
          FCheckerRows(Element.CheckerRows ? *Element.CheckerRows : NoChecker())
    {
        // Column flags are turned into bytes once per sample set, so the XOR with a row flag is a
        // plain byte read per pixel.
        const std::vector<bool>& checkerCols = Element.CheckerCols ? *Element.CheckerCols : NoChecker();
        for (int32_t s = 0; s < Columns.Sets; ++s) {
            std::vector<Byte>& flags = FCheckerCols[size_t(s)];
            flags.resize(Columns.Source[size_t(s)].size());
            for (size_t i = 0; i < flags.size(); ++i)
                flags[i] = FlagAt(checkerCols, Columns.Source[size_t(s)][i]) ? 1 : 0;
        }
        // A colour element uses layer slot 1 alone; a composite fills each slot whose layer is
        // present.
        if (Element.Kind == TElementKind::Colour)
            FLayers[1].emplace(*Element.Layer, Columns);
        else if (Element.Kind == TElementKind::Grey)
            FGreyTap.emplace(Element.Grey ? Element.Grey->Bounds() : Element.Layer->FRed->Bounds(), Columns);
        else
            for (size_t i = 0; i < 3; ++i)
                if (const TKIVLayer* layer = Element.Composite[i])
                    FLayers[i].emplace(*layer, Columns);
        // The red tint needs an active selection with a mask; otherwise it is dropped from this
        // renderer's copy of the element.
        if (Element.Tint == TTint::Red && !(FSelection.FActive && FSelection.FHasMask))
            FElement.Tint = TTint::None;
        if (Element.Tint == TTint::Blue) {
            // The blue tint needs an active brush mask, and only then is a tap over its coverage
            // built.
            if (Element.BrushMask && Element.BrushMask->FActive) {
                FBrush = Element.BrushMask;
                FBrushTap.emplace(FBrush->FCoverage->Bounds(), Columns);
            } else {
                FElement.Tint = TTint::None;
            }
        }
    }

    // Count view pixels of the row whose sample rows are Rows into Out; Mask, when given, receives
    // the selection's coverage of the first MaskCount of them.
    void Render(const TSpan& Rows, Byte* Out, Byte* Mask, int32_t MaskCount) const
    {
        // Any count other than 4 or 8 renders the nearest pixel only.
        switch (FPoints) {
        case 8:
            RenderPoints<8>(Rows, Out);
            break;
        case 4:
            RenderPoints<4>(Rows, Out);
            break;
        default:
            RenderPoints<1>(Rows, Out);
            break;
        }
        // The tint tests only the nearest source row and column, after the colour has been
        // averaged.
        if (FElement.Tint != TTint::None)
            ApplyTint(Rows[0], Out);
        // Coverage is written for no more columns than the renderer has, even when MaskCount is
        // larger.
        if (Mask && MaskCount > 0)
            WriteCoverage(Rows[0], Mask, std::min(MaskCount, FColumns.Count()));
    }

  private:
    // What a view without a selection or a checkerboard reads: nothing selected, light cells.
    static const TKIVSelect& NoSelection()
    {
        // A 1 x 1 selection that is never active, kept static and shared by all renderers. Its
        // coverage supplies a frame for the coverage tap.
        static const TKIVSelect none(1, 1, false);
        return none;
    }
    static const std::vector<bool>& NoChecker()
    {
        static const std::vector<bool> none;
        return none;
    }
    static TRect MaskFrame(const TKIVSelect& Selection)
    {
        const TChannel& coverage = *Selection.FCoverage;
        // Without a mask the frame has zero size, so every tinted read through it returns zero.
        const int32_t width = Selection.FHasMask ? Selection.FMask.Width() : 0;
        const int32_t height = Selection.FHasMask ? Selection.FMask.Height() : 0;
        return {coverage.FLeft, coverage.FTop, coverage.FLeft + width, coverage.FTop + height};
    }

    // The base-2 logarithm of N, so that right-shifting a sum by it divides by N.
    template <int32_t N> static constexpr int32_t Shift() { return N == 8 ? 3 : (N == 4 ? 2 : 0); }

    std::array<int32_t, 3> RowFlags(const TSpan& Rows) const
    {
        return {FlagAt(FCheckerRows, Rows[0]) ? 1 : 0, FlagAt(FCheckerRows, Rows[1]) ? 1 : 0,
                FlagAt(FCheckerRows, Rows[2]) ? 1 : 0};
    }

    template <int32_t N> void RenderPoints(const TSpan& Rows, Byte* Out) const
    {
        if (FElement.Kind == TElementKind::Colour)
            RenderColour<N>(Rows, Out);
        else if (FElement.Kind == TElementKind::Grey)
            RenderGrey<N>(Rows, Out);
        else
            RenderComposite<N>(Rows, Out);
    }

    template <int32_t N> void RenderColour(const TSpan& Rows, Byte* Out) const
    {
        // Colour elements keep their only tap in slot 1.
        const TLayerTap& tap = *FLayers[1];
        std::array<TLayerRows, 3> rows{};
        for (int32_t s = 0; s < FColumns.Sets; ++s)
            rows[size_t(s)] = tap.Rows(Rows[size_t(s)]);
        const TFrameTap& colour = tap.Colour();
        const TFrameTap& alpha = tap.Alpha();
        const bool blend = tap.HasAlpha();
        // The checker uses only the nearest row and column, although colour may be averaged over
        // several samples.
        const int32_t rowFlag = RowFlags(Rows)[0];
        const Byte* checker = FCheckerCols[0].data();
        const int32_t count = FColumns.Count();
        // The straight run needs one point and consecutive columns, in the colour frame and also
        // in the alpha frame when there is alpha. It gives the same bytes as the general loop
        // below.
        if (N == 1 && colour.RunStart() >= 0 && (!blend || alpha.RunStart() >= 0)) {
            RenderColourRun(rows[0], colour.RunStart(), blend ? alpha.RunStart() : -1, checker, rowFlag, Out);
            return;
        }
        for (int32_t i = 0; i < count; ++i, Out += 4) {
            int32_t r = 0, g = 0, b = 0;
            for (int32_t p = 0; p < N; ++p) {
                const TLayerRows& row = rows[size_t(SamplePoints[size_t(p)].Row)];
                const int32_t set = SamplePoints[size_t(p)].Col;
                r += colour.At(row.R, set, i);
                g += colour.At(row.G, set, i);
                b += colour.At(row.B, set, i);
            }
            r >>= Shift<N>();
            g >>= Shift<N>();
            b >>= Shift<N>();
            // Alpha is read at the nearest sample only. The blend is (c * a + L * (256 - a)) >> 8:
            // with a = 255, c = 200 and L = 180 it gives (51000 + 180) >> 8 = 199, and with a = 0
            // it gives L.
            if (blend) {
                const int32_t a = alpha.At(rows[0].A, 0, i);
                const int32_t v = FLevels[size_t(checker[i] ^ rowFlag)] * (256 - a);
                r = (r * a + v) >> 8;
                g = (g * a + v) >> 8;
                b = (b * a + v) >> 8;
            }
            Out[0] = Byte(b);
            Out[1] = Byte(g);
            Out[2] = Byte(r);
        }
    }

    // The nearest samples of consecutive plane columns, read straight along the rows.
    void RenderColourRun(const TLayerRows& Rows, int32_t Start, int32_t AlphaStart, const Byte* Checker,
                         int32_t RowFlag, Byte* Out) const
    {
        const Byte* red = Rows.R + Start;
        const Byte* green = Rows.G + Start;
        const Byte* blue = Rows.B + Start;
        const int32_t count = FColumns.Count();
        // Without alpha the plane bytes are copied in B, G, R order.
        if (AlphaStart < 0) {
            for (int32_t i = 0; i < count; ++i, Out += 4) {
                Out[0] = blue[i];
                Out[1] = green[i];
                Out[2] = red[i];
            }
            return;
        }
        const Byte* alpha = Rows.A + AlphaStart;
        for (int32_t i = 0; i < count; ++i, Out += 4) {
            const int32_t a = alpha[i];
            const int32_t v = FLevels[size_t(Checker[i] ^ RowFlag)] * (256 - a);
            Out[0] = Byte((blue[i] * a + v) >> 8);
            Out[1] = Byte((green[i] * a + v) >> 8);
            Out[2] = Byte((red[i] * a + v) >> 8);
        }
    }

    template <int32_t N> void RenderGrey(const TSpan& Rows, Byte* Out) const
    {
        const TFrameTap& tap = *FGreyTap;
        // A null grey plane makes the tap read 255 inside its frame.
        const Byte* base = FElement.Grey ? FElement.Grey->FPixels.Data() : nullptr;
        std::array<const Byte*, 3> rows{};
        for (int32_t s = 0; s < FColumns.Sets; ++s)
            rows[size_t(s)] = tap.Row(base, Rows[size_t(s)]);
        const int32_t count = FColumns.Count();
        for (int32_t i = 0; i < count; ++i, Out += 4) {
            int32_t v = 0;
            for (int32_t p = 0; p < N; ++p)
                v += tap.At(rows[size_t(SamplePoints[size_t(p)].Row)], SamplePoints[size_t(p)].Col, i);
            // The grey value is written to B, G and R; the fourth byte is left as it was.
            const Byte grey = Byte(v >> Shift<N>());
            Out[0] = Out[1] = Out[2] = grey;
        }
    }

    template <int32_t N> void RenderComposite(const TSpan& Rows, Byte* Out) const
    {
        std::array<std::array<TLayerRows, 3>, 3> rows{};
        for (size_t l = 0; l < 3; ++l)
            if (FLayers[l])
                for (int32_t s = 0; s < FColumns.Sets; ++s)
                    rows[l][size_t(s)] = FLayers[l]->Rows(Rows[size_t(s)]);
        const std::array<int32_t, 3> rowFlags = RowFlags(Rows);
        const int32_t count = FColumns.Count();
        for (int32_t i = 0; i < count; ++i, Out += 4) {
            int32_t r = 0, g = 0, b = 0;
            for (int32_t p = 0; p < N; ++p) {
                const TSamplePoint point = SamplePoints[size_t(p)];
                // Each sample point takes its own checker level from its own column and row set,
                // so cells are averaged like colour.
                const int32_t level =
                    FLevels[size_t(FCheckerCols[size_t(point.Col)][size_t(i)] ^ rowFlags[size_t(point.Row)])];
                std::array<int32_t, 3> sum{};
                CompositeSample(rows, point, i, level, sum);
                // Each sample's weighted sum is divided by 256 before the samples are averaged by
                // Shift.
                b += sum[0] >> 8;
                g += sum[1] >> 8;
                r += sum[2] >> 8;
            }
            Out[0] = Byte(b >> Shift<N>());
            Out[1] = Byte(g >> Shift<N>());
            Out[2] = Byte(r >> Shift<N>());
        }
    }

    // The composite pixel's B, G, R sums (before the final shift) at one sample point.
    void CompositeSample(const std::array<std::array<TLayerRows, 3>, 3>& Rows, TSamplePoint Point, int32_t I,
                         int32_t Level, std::array<int32_t, 3>& Sum) const
    {
        // Adds a layer's B, G and R at this sample, each times Weight, which ranges from 0 to 255.
        const auto add = [&](size_t Layer, int32_t Weight) {
            const TLayerRows& row = Rows[Layer][size_t(Point.Row)];
            const TFrameTap& colour = FLayers[Layer]->Colour();
            Sum[0] += Weight * colour.At(row.B, Point.Col, I);
            Sum[1] += Weight * colour.At(row.G, Point.Col, I);
            Sum[2] += Weight * colour.At(row.R, Point.Col, I);
        };
        const auto alphaOf = [&](size_t Layer) {
            return int32_t(FLayers[Layer]->Alpha().At(Rows[Layer][size_t(Point.Row)].A, Point.Col, I));
        };
        // Weights always total 255: the jacket in slot 2 takes its alpha, the working layer in
        // slot 1 a share of what remains, and the background or the checker the rest. For example,
        // jacket a = 100 leaves 155; working alpha 200 takes 155 * 200 >> 8 = 121; 34 remains.
        int32_t remaining = 255;
        if (FLayers[2]) {
            const int32_t a = alphaOf(2);
            add(2, a);
            remaining = 255 - a;
        }
        if (remaining > 0 && FLayers[1]) {
            const int32_t alpha = alphaOf(1);
            // With nothing above it, the alpha is used unscaled. Thus 255 stays 255 instead of
            // becoming 255 * 255 >> 8 = 254.
            const int32_t o = remaining == 255 ? alpha : (remaining * alpha) >> 8;
            add(1, o);
            remaining -= o;
        }
        if (remaining > 0) {
            if (FLayers[0]) {
                add(0, remaining);
            } else {
                // Without a background layer, the checker level fills what the layers leave.
                for (int32_t& s : Sum)
                    s += remaining * Level;
            }
        }
    }

    void ApplyTint(int32_t SourceY, Byte* Out) const
    {
        const bool red = FElement.Tint == TTint::Red;
        // Red reads the selection mask through the mask tap, blue the brush coverage through the
        // brush tap. Any nonzero byte tints the pixel.
        const TFrameTap& tap = red ? FMaskTap : *FBrushTap;
        const Byte* base =
            red ? reinterpret_cast<const Byte*>(FSelection.FMask.Data()) : FBrush->FCoverage->FPixels.Data();
        const Byte* row = tap.Row(base, SourceY);
        const int32_t count = FColumns.Count();
        for (int32_t i = 0; i < count; ++i, Out += 4) {
            if (tap.At(row, 0, i) == 0)
                continue;
            int32_t b = Out[0], g = Out[1], r = Out[2];
            if (red)
                TintRed(r, g, b);
            else
                TintBlue(r, g, b);
            Out[0] = Byte(b);
            Out[1] = Byte(g);
            Out[2] = Byte(r);
        }
    }

    void WriteCoverage(int32_t SourceY, Byte* Mask, int32_t Count) const
    {
        // Coverage is taken at the nearest row and column only, whatever the sample count.
        const Byte* row = FCoverageTap.Row(FSelection.FCoverage->FPixels.Data(), SourceY);
        for (int32_t i = 0; i < Count; ++i)
            Mask[i] = FCoverageTap.At(row, 0, i);
    }

    TElement FElement;
    // These are references to the caller's columns, which must outlive the renderer.
    const TSampleColumns& FColumns;
    int32_t FPoints;
    TLevels FLevels;
    // FSelection is declared before the coverage and mask taps because their initialisers read it;
    // moving it below them would read an unbound reference.
    const TKIVSelect& FSelection;
    TFrameTap FCoverageTap;
    TFrameTap FMaskTap;
    // The row flags are referenced and read through FlagAt, whereas the column flags are copied
    // per set below.
    const std::vector<bool>& FCheckerRows;
    std::array<std::vector<Byte>, 3> FCheckerCols;
    // Colour: slot 1; composite: background, working layer, jacket.
    std::array<std::optional<TLayerTap>, 3> FLayers;
    std::optional<TFrameTap> FGreyTap;
    // The brush mask, non-null only while the blue tint is in use.
    const TKIVSelect* FBrush = nullptr;
    std::optional<TFrameTap> FBrushTap;
};

// ---- Pictures ----------------------------------------------------------------------------------------

// The painters write 4 bytes per pixel in the order B, G, R, A.
void PrepareViewImage(QImage& Image)
{
    // Other formats are converted to RGB32, whose 32-bit pixels sit in memory as B, G, R, A on the
    // little-endian machines Qt commonly runs on.
    const QImage::Format format = Image.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        Image.convertTo(QImage::Format_RGB32);
}

TRect PictureRect(const QImage& Image)
{
    return {0, 0, Image.width(), Image.height()};
}

// Mid grey in the B, G, R bytes of view pixels [From, To) of a row; the fourth byte stays.
void FillGrey(Byte* Row, int32_t From, int32_t To)
{
    for (int32_t x = From; x < To; ++x) {
        Byte* p = Row + size_t(x) * 4;
        // The fourth byte is left as it was.
        p[0] = p[1] = p[2] = OutsideGrey;
    }
}

// Grey over the part of the region's row y that Drawn does not cover.
void FillOutsideDrawn(Byte* Row, const TRect& Region, const TRect& Drawn, int32_t Y)
{
    // With nothing drawn on this row, the whole region row turns grey.
    if (Drawn.IsEmpty() || Y < Drawn.Top || Y >= Drawn.Bottom) {
        FillGrey(Row, Region.Left, Region.Right);
        return;
    }
    // Drawn lies inside Region, so a side with no room gives From >= To and writes nothing.
    FillGrey(Row, Region.Left, Drawn.Left);
    FillGrey(Row, Drawn.Right, Region.Right);
}

// The caller's coverage buffer for view row Y from column Left: how many bytes of Count fit in it.
int32_t MaskRoom(const std::vector<Byte>* MaskOut, int32_t PictureWidth, int32_t Y, int32_t Left,
                 int32_t Count)
{
    // The buffer is indexed y * PictureWidth + Left. For example, with size 1000, width 100, y 9,
    // Left 20 and Count 50, start is 920 and room is 50; with Left 60 it would be 40.
    if (!MaskOut)
        return 0;
    const int64_t start = int64_t(Y) * PictureWidth + Left;
    return int32_t(std::clamp<int64_t>(int64_t(MaskOut->size()) - start, 0, Count));
}

void ReportPaintTime(TClock::time_point Start)
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - Start);
    char text[48];
    // The buffer holds the text and any millisecond count an int can show; snprintf truncates
    // rather than overrunning it.
    std::snprintf(text, sizeof(text), "Paint Time 2: %d ms", int(elapsed.count()));
    ShowTiming(text);
}

void TransformRow(Byte* Row, int32_t Count)
{
    // The row is transformed in place; without a colour engine it is left unchanged.
    if (CMSEngine)
        CMSEngine->DoTransform(Row, Row, Count);
}

// ---- Composite read at per-layer positions (drag and rotated previews) --------------------------

// A layer without an alpha plane is opaque where it lies and absent elsewhere.
int32_t AlphaAt(const TKIVLayer& Layer, int32_t X, int32_t Y)
{
    if (HasAlphaPlane(Layer))
        return Layer.FAlpha->GetPixel(X, Y);
    // Without an alpha plane, the test is against the red plane's horizontal bounds and its FTop
    // and FHeight rows.
    return Layer.FRed->Bounds().Left <= X && X < Layer.FRed->Bounds().Right && Layer.FRed->FTop <= Y &&
                   Y < Layer.FRed->FTop + Layer.FRed->FHeight
               ? 255
               : 0;
}

// Jacket over working layer over background (or Level), each layer read at its own position.
std::array<Byte, 3> CompositeAt(const std::array<const TKIVLayer*, 3>& Layers,
                                const std::array<TPoint, 3>& At, int32_t Level)
{
    std::array<int32_t, 3> sum{};
    const auto add = [&](size_t Layer, int32_t Weight) {
        const TKIVLayer& layer = *Layers[Layer];
        const TPoint p = At[Layer];
        sum[0] += Weight * layer.FBlue->GetPixel(p.X, p.Y);
        sum[1] += Weight * layer.FGreen->GetPixel(p.X, p.Y);
        sum[2] += Weight * layer.FRed->GetPixel(p.X, p.Y);
    };
    // The same weighting as CompositeSample, read per layer with GetPixel at that layer's own
    // point, with Level filling what no background covers.
    int32_t remaining = 255;
    if (Layers[2]) {
        const int32_t a = AlphaAt(*Layers[2], At[2].X, At[2].Y);
        add(2, a);
        remaining = 255 - a;
    }
    if (remaining > 0 && Layers[1]) {
        const int32_t alpha = AlphaAt(*Layers[1], At[1].X, At[1].Y);
        const int32_t o = remaining == 255 ? alpha : (remaining * alpha) >> 8;
        add(1, o);
        remaining -= o;
    }
    if (remaining > 0) {
        if (Layers[0])
            add(0, remaining);
        else
            for (int32_t& s : sum)
                s += remaining * Level;
    }
    // Dividing by 256 maps a full weight of 255 on value c to 255 * c / 256, just under c.
    return {Byte(sum[0] >> 8), Byte(sum[1] >> 8), Byte(sum[2] >> 8)};
}

// The composite slot of the layer the tools act on.
size_t CurrentSlot(TLayerKind Kind)
{
    // Background maps to slot 0 and jacket to slot 2; every other kind maps to the working slot,
    // 1.
    return Kind == lkBackground ? 0 : (Kind == lkJacket ? 2 : 1);
}

// ---- The drag preview's mapping from view to layer --------------------------------------------------

// Round of a plane position; values far outside any plane are held where they stay outside.
inline int64_t RoundPosition(double Value)
{
    // Clamping to the int32 range before rounding keeps a huge or infinite quotient from
    // overflowing Round64. The result still lies outside every plane.
    return Round64(std::clamp(Value, -2147483648.0, 2147483647.0));
}

struct TDragMapping {
    // The drag offset, the rotation in radians and the scales the preview applies.
    int32_t OffsetX, OffsetY;
    double Angle, ScaleX, ScaleY;
    // A turns by Angle plus the plane's own turn. B turns back by the plane's own turn alone,
    // around the plane's centre.
    double CosA, SinA, CosB, SinB;
    bool OwnTurn;
    // The plane's left, top, width and height, and half its width and height.
    int32_t Lt, Tt, Wt, Ht, Hw, Hh;
    // The centre of the scaled plane in document coordinates; rotation by A turns around it.
    int64_t Cx, Cy;

    // The plane position of T shown at source (Sx, Sy).
    void Map(int32_t Sx, int32_t Sy, int64_t& U, int64_t& V) const
    {
        // The offset is taken off first, so the layer appears moved by the drag. For example,
        // OffsetX 10, Lt 0, ScaleX 2 and Sx 30 give x = 20 and U = 10.
        const double x = double(Sx) - OffsetX;
        const double y = double(Sy) - OffsetY;
        if (Angle == 0) {
            U = RoundPosition((x - Lt) / ScaleX);
            V = RoundPosition((y - Tt) / ScaleY);
        } else {
            const double dx = x - Cx;
            const double dy = y - Cy;
            U = RoundPosition((dx * CosA + dy * SinA + Cx - Lt) / ScaleX);
            V = RoundPosition((CosA * dy - dx * SinA + Cy - Tt) / ScaleY);
        }
        // Turning back by the plane's own angle around its half size gives the position in the
        // unturned plane.
        if (OwnTurn) {
            const double du = double(U - Hw);
            const double dv = double(V - Hh);
            const int64_t u = RoundPosition(du * CosB + dv * SinB + Hw);
            const int64_t v = RoundPosition(CosB * dv - du * SinB + Hh);
            U = u;
            V = v;
        }
    }
};

} // namespace

// ---- Checkerboard ------------------------------------------------------------------------------------

void TMyFilter::BuildCheckerPattern(int32_t Zoom)
{
    // There is one flag per document column and row. A zoom of zero or less leaves all false,
    // which shows only light cells.
    View.FCheckerCols.assign(size_t(std::max(FWidth, 0)), false);
    View.FCheckerRows.assign(size_t(std::max(FHeight, 0)), false);
    if (Zoom <= 0)
        return;
    // The cell spans source pixels, so it stays near eight view pixels at any zoom. At Zoom 300,
    // 800 / 300 + 0.5 rounds to 3, so columns 0 to 2 are true and 3 to 5 false. The added half
    // keeps the argument above 0.5 even at very high zoom.
    const int32_t cell = Round(800.0 / Zoom + 0.5);
    for (size_t i = 0; i < View.FCheckerCols.size(); ++i)
        View.FCheckerCols[i] = (int32_t(i) / cell) % 2 == 0;
    for (size_t i = 0; i < View.FCheckerRows.size(); ++i)
        View.FCheckerRows[i] = (int32_t(i) / cell) % 2 == 0;
}

// ---- The view ----------------------------------------------------------------------------------------

void PaintViewLayers(QImage& Image, std::vector<Byte>* MaskOut, const TViewLayers& Layers, int32_t Zoom,
                     const TPoint& Origin, const TRect& Region, bool Smooth, bool UseCMS)
{
    PrepareViewImage(Image);
    // A region reaching past the picture must not write past it.
    const TRect region = IntersectRect(Region, PictureRect(Image));
    const TElement& element = Layers;
    TRect drawn;
    // A zoom of zero or less leaves drawn empty, so only grey is written.
    if (Zoom > 0) {
        const TRect area{Origin.X, Origin.Y, ViewExtent(element.Width, Zoom, Origin.X),
                         ViewExtent(element.Height, Zoom, Origin.Y)};
        drawn = IntersectRect(area, region);
    }
    const int32_t points = PointsForZoom(Zoom, Smooth);
    // Zoom is raised to at least 1 to avoid division by zero; with no drawn width no columns are
    // built anyway.
    const TSampleColumns columns = SampleColumns(int64_t(drawn.Left) - Origin.X, drawn.Width(),
                                                 std::max(Zoom, 1), SetsForPoints(points));
    // Render is const and keeps no per-row state, so this one renderer serves every chunk.
    const TRowRenderer renderer(element, columns, points, CheckerLevels);
    // The composite rows skip the colour transform even when UseCMS is set.
    const bool transform = UseCMS && element.Kind != TElementKind::Composite;
    // Grey is written only when the document does not fill the region.
    const bool fillGrey = drawn != region;
    Byte* bits = Image.bits();
    const qsizetype stride = Image.bytesPerLine();
    const int32_t pictureWidth = Image.width();

    ParallelRows(region.Top, region.Bottom, [&](int32_t First, int32_t Last) {
        // Rows are reused only inside a chunk, so the bytes do not depend on how rows are split.
        int32_t previousSource = INT32_MIN;
        for (int32_t y = First; y < Last; ++y) {
            Byte* row = bits + stride * y;
            if (fillGrey)
                FillOutsideDrawn(row, region, drawn, y);
            if (y < drawn.Top || y >= drawn.Bottom)
                continue;
            const TSpan span = SpanAt(int64_t(y) - Origin.Y, Zoom);
            Byte* out = row + size_t(drawn.Left) * 4;
            const int32_t maskRoom = MaskRoom(MaskOut, pictureWidth, y, drawn.Left, drawn.Width());
            Byte* mask = maskRoom > 0 ? MaskOut->data() + int64_t(y) * pictureWidth + drawn.Left : nullptr;
            // With one point, a row whose nearest source row matches the previous row is copied
            // from the row above, including its transform and coverage. At Zoom 300, view rows 0,
            // 1 and 2 all read source row 0: row 0 is rendered and rows 1 and 2 are copied.
            if (points == 1 && span[0] == previousSource) {
                std::memcpy(out, out - stride, size_t(drawn.Width()) * 4);
                if (mask)
                    std::memcpy(mask, mask - pictureWidth, size_t(maskRoom));
                continue;
            }
            renderer.Render(span, out, mask, maskRoom);
            if (transform)
                TransformRow(out, drawn.Width());
            // The source row is remembered only after rendering, so a copy always has a rendered
            // row above it in the same chunk.
            previousSource = span[0];
        }
    });
}

void TMyFilter::PaintDocument(QImage& Image, std::vector<Byte>* MaskOut, int32_t Zoom, const TPoint& Origin,
                              const TRect& Viewport, bool UpdateOnly, bool Smooth, TViewMode Kind,
                              bool UseCMS)
{
    const TClock::time_point start = TClock::now();
    TRect region = Viewport;
    // The update rectangle, in document coordinates, is mapped into the view with one pixel of
    // margin and clipped to the viewport. For example, u.Left 10 at Zoom 200 with origin 5 gives
    // 24.
    if (UpdateOnly) {
        const TRect& u = FUpdateRect;
        const auto view = [&](int32_t V, int32_t O) { return int32_t(int64_t(V) * Zoom / 100) + O; };
        region = IntersectRect({view(u.Left, Origin.X) - 1, view(u.Top, Origin.Y) - 1,
                                view(u.Right, Origin.X) + 1, view(u.Bottom, Origin.Y) + 1},
                               Viewport);
    }
    PaintViewLayers(Image, MaskOut, ChooseElement(*this, Kind, true, true), Zoom, Origin, region, Smooth,
                    UseCMS);
    ReportPaintTime(start);
    ClearRect(FUpdateRect);
}

void TMyFilter::PaintLayer(QImage& Image, TViewMode Kind, bool UseCMS)
{
    const TClock::time_point start = TClock::now();
    // The picture is reallocated only when its format or size differs from the document's 24-bit
    // layout.
    if (Image.format() != QImage::Format_RGB888 || Image.width() != FWidth || Image.height() != FHeight)
        Image = QImage(std::max(FWidth, 0), std::max(FHeight, 0), QImage::Format_RGB888);
    // The composite is never allowed here, so the element is a colour or grey layer.
    const TElement element = ChooseElement(*this, Kind, false, true);
    // The picture is drawn at 100 %, one source pixel per picture pixel, with transparency on
    // white.
    const TSampleColumns columns = SampleColumns(0, FWidth, 100, 1);
    const TRowRenderer renderer(element, columns, 1, WhiteLevels);
    Byte* bits = Image.bits();
    const qsizetype stride = Image.bytesPerLine();

    ParallelRows(0, FHeight, [&](int32_t First, int32_t Last) {
        // The buffer starts at 255, so the fourth byte of each pixel, which Render leaves alone,
        // stays 255.
        std::vector<Byte> bgra(size_t(FWidth) * 4, 255);
        for (int32_t y = First; y < Last; ++y) {
            // All three span rows are y, since one point reads only the first.
            renderer.Render({y, y, y}, bgra.data(), nullptr, 0);
            if (UseCMS)
                TransformRow(bgra.data(), FWidth);
            // The 24-bit picture holds R, G, B in that order.
            Byte* out = bits + stride * y;
            for (int32_t x = 0; x < FWidth; ++x) {
                out[3 * x] = bgra[size_t(4 * x + 2)];
                out[3 * x + 1] = bgra[size_t(4 * x + 1)];
                out[3 * x + 2] = bgra[size_t(4 * x)];
            }
        }
    });
    ReportPaintTime(start);
    ClearRect(FUpdateRect);
}

void TMyFilter::PaintTransformed(QImage& Image, int32_t OffsetX, int32_t OffsetY, double Angle, double ScaleX,
                                 double ScaleY, int32_t Zoom, const TPoint& Origin, const TRect& Viewport,
                                 int32_t Step, TViewMode Kind)
{
    const TClock::time_point start = TClock::now();
    PrepareViewImage(Image);
    const TRect region = IntersectRect(Viewport, PictureRect(Image));
    // The brush mask is not offered as the shown mask here.
    const TElement element = ChooseElement(*this, Kind, true, false);
    const bool composite = element.Kind == TElementKind::Composite;
    // The transformed element: the current layer in the composite, else the element itself.
    const TKIVLayer* layer = composite ? FCurrent : element.Layer;
    const TChannel* plane = element.Kind == TElementKind::Grey && element.Grey ? element.Grey : nullptr;
    // The frame gives the plane size and origin that Map divides and tests against.
    const TChannel& frame = plane ? *plane : *layer->FRed;

    TDragMapping map{};
    map.OffsetX = OffsetX;
    map.OffsetY = OffsetY;
    map.Angle = Angle;
    map.ScaleX = ScaleX;
    map.ScaleY = ScaleY;
    map.Wt = frame.FWidth;
    map.Ht = frame.FHeight;
    map.Lt = frame.FLeft;
    map.Tt = frame.FTop;
    // A zero or broken scale, an empty layer or a zero zoom shows nothing of the layer.
    const bool drawable = Zoom > 0 && map.Wt > 0 && map.Ht > 0 && std::isfinite(ScaleX) &&
                          std::isfinite(ScaleY) && ScaleX != 0 && ScaleY != 0 && std::isfinite(Angle);
    TRect drawn;
    if (drawable) {
        const TRect area{Origin.X, Origin.Y, ViewExtent(element.Width, Zoom, Origin.X),
                         ViewExtent(element.Height, Zoom, Origin.Y)};
        drawn = IntersectRect(area, region);
        const TPoint* c = FCurrent->FRed->FCorners;
        // The plane's own turn is taken from its corners 0 and 2 of the current layer's red plane;
        // it is zero when they lie on one row.
        const double own = std::atan2(double(c[2].Y - c[0].Y), double(c[2].X - c[0].X));
        map.CosA = std::cos(Angle + own);
        map.SinA = std::sin(Angle + own);
        map.CosB = std::cos(-own);
        map.SinB = std::sin(-own);
        map.OwnTurn = own != 0;
        // The rotation centre is the middle of the scaled plane, offset by its left and top.
        map.Cx = RoundPosition(ScaleX * map.Wt / 2) + map.Lt;
        map.Cy = RoundPosition(ScaleY * map.Ht / 2) + map.Tt;
        map.Hw = map.Wt / 2;
        map.Hh = map.Ht / 2;
    }
    const int32_t step = std::clamp(Step, 0, 30);
    // Source positions are rounded down to multiples of 2 to the power step, a coarser preview
    // with more copied pixels. For example, step 2 maps source 13 to 12, and step 0 leaves
    // positions as they are.
    const auto quantised = [&](int64_t Distance) { return (SourceAt(Distance, Zoom) >> step) << step; };
    std::vector<int32_t> sourceX(size_t(std::max(drawn.Width(), 0)));
    for (size_t i = 0; i < sourceX.size(); ++i)
        sourceX[i] = quantised(int64_t(drawn.Left) + int64_t(i) - Origin.X);
    const std::array<const TKIVLayer*, 3> present = CompositeSlots(*this);
    const size_t current = CurrentSlot(FCurrentKind);
    // The drag preview tints the selection whichever mask the view shows.
    const bool tint = element.Tint != TTint::None && FSelection->FActive && FSelection->FHasMask;
    Byte* bits = Image.bits();
    const qsizetype stride = Image.bytesPerLine();

    // One pixel of the view at source (Sx, Sy).
    const auto pixel = [&](int32_t Sx, int32_t Sy, Byte* Out) {
        // The level comes from the flags at the source position, light where the column and row
        // agree.
        const int32_t level =
            FlagAt(View.FCheckerCols, Sx) == FlagAt(View.FCheckerRows, Sy) ? CheckerLight : CheckerDark;
        int64_t u = 0, v = 0;
        map.Map(Sx, Sy, u, v);
        int32_t r, g, b;
        if (composite) {
            std::array<TPoint, 3> at{};
            at.fill({Sx, Sy});
            const TKIVLayer& moved = *FCurrent;
            // Only the moved layer is read through the mapping; the other composite layers stay at
            // (Sx, Sy).
            const bool inside = u >= 0 && v >= 0 && u < map.Wt && v < map.Ht;
            // Outside the moved layer's plane its reads are absent, as they are beyond its edge.
            at[current] = inside ? TPoint{moved.FLeft + int32_t(u), moved.FTop + int32_t(v)}
                                 : TPoint{INT32_MIN, INT32_MIN};
            const std::array<Byte, 3> c = CompositeAt(present, at, level);
            b = c[0];
            g = c[1];
            r = c[2];
        } else if (u < 0 || v < 0 || u >= map.Wt || v >= map.Ht) {
            r = g = b = level;
        } else if (element.Kind == TElementKind::Grey) {
            r = g = b = plane ? plane->FPixels(int32_t(u), int32_t(v)) : 255;
        } else {
            // The colour planes are read by plane-local position; alpha is read by document
            // position through GetPixel.
            r = layer->FRed->FPixels(int32_t(u), int32_t(v));
            g = layer->FGreen->FPixels(int32_t(u), int32_t(v));
            b = layer->FBlue->FPixels(int32_t(u), int32_t(v));
            if (HasAlphaPlane(*layer)) {
                const int32_t a = layer->FAlpha->GetPixel(layer->FAlpha->FLeft + int32_t(u),
                                                          layer->FAlpha->FTop + int32_t(v));
                // The blend is (c * a + L * (256 - a)) >> 8, as in RenderColour.
                r = (r * a + level * (256 - a)) >> 8;
                g = (g * a + level * (256 - a)) >> 8;
                b = (b * a + level * (256 - a)) >> 8;
            }
        }
        if (tint && FSelection->MaskAt(Sx, Sy))
            TintRed(r, g, b);
        Out[0] = Byte(b);
        Out[1] = Byte(g);
        Out[2] = Byte(r);
    };

    ParallelRows(region.Top, region.Bottom, [&](int32_t First, int32_t Last) {
        int32_t previousSource = INT32_MIN;
        for (int32_t y = First; y < Last; ++y) {
            Byte* row = bits + stride * y;
            FillOutsideDrawn(row, region, drawn, y);
            if (y < drawn.Top || y >= drawn.Bottom)
                continue;
            const int32_t sy = quantised(int64_t(y) - Origin.Y);
            Byte* out = row + size_t(drawn.Left) * 4;
            // As in PaintViewLayers, a repeated source row is copied from the row above within the
            // same chunk.
            if (sy == previousSource) {
                std::memcpy(out, out - stride, size_t(drawn.Width()) * 4);
                continue;
            }
            for (size_t i = 0; i < sourceX.size(); ++i, out += 4) {
                // Equal neighbouring source columns copy the previous pixel's B, G and R, leaving
                // the fourth byte.
                if (i > 0 && sourceX[i] == sourceX[i - 1])
                    std::memcpy(out, out - 4, 3);
                else
                    pixel(sourceX[i], sy, out);
            }
            previousSource = sy;
        }
    });
    ReportPaintTime(start);
    ClearRect(FUpdateRect);
}

// ---- The preview layer -------------------------------------------------------------------------------

namespace
{

// The viewport clipped to the document at the view's zoom, with the view origin's part that scrolls
// the document (a centred small document counts as unscrolled).
struct TPreviewFrame {
    TRect Clip;
    int32_t Ox = 0;
    int32_t Oy = 0;
};

TPreviewFrame PreviewFrame(int32_t Width, int32_t Height, int32_t Zoom, const TPoint& ViewOrigin,
                           const TRect& Viewport)
{
    TPreviewFrame frame;
    // A positive origin, as with a centred small document, counts as 0; a negative one is the
    // scroll.
    frame.Ox = std::min(ViewOrigin.X, 0);
    frame.Oy = std::min(ViewOrigin.Y, 0);
    // The clip is the viewport inside the document's view extent; preview pixel (0, 0) is its top
    // left.
    if (Zoom > 0)
        frame.Clip = IntersectRect(Viewport, {frame.Ox, frame.Oy, ViewExtent(Width, Zoom, frame.Ox),
                                              ViewExtent(Height, Zoom, frame.Oy)});
    return frame;
}

// One plane averaged over the sample points of a row of preview pixels.
void SampleRow(const TFrameTap& Tap, const Byte* Base, const TSpan& Rows, int32_t Points, int32_t Count,
               Byte* Out)
{
    std::array<const Byte*, 3> rows{};
    for (int32_t s = 0; s < SetsForPoints(Points); ++s)
        rows[size_t(s)] = Tap.Row(Base, Rows[size_t(s)]);
    // The same shift as Shift, for the runtime point count.
    const int32_t shift = Points == 8 ? 3 : (Points == 4 ? 2 : 0);
    for (int32_t i = 0; i < Count; ++i) {
        int32_t v = 0;
        for (int32_t p = 0; p < Points; ++p)
            v += Tap.At(rows[size_t(SamplePoints[size_t(p)].Row)], SamplePoints[size_t(p)].Col, i);
        Out[i] = Byte(v >> shift);
    }
}

} // namespace

void TMyFilter::CreatePreviewLayer(int32_t Zoom, const TPoint& ViewOrigin, const TRect& Viewport)
{
    // The view's checker flags are rebuilt at 100 %, one flag per document column and row,
    // replacing those of the current zoom.
    BuildCheckerPattern(100);
    const TPreviewFrame frame = PreviewFrame(FWidth, FHeight, Zoom, ViewOrigin, Viewport);
    const int32_t width = frame.Clip.Width();
    const int32_t height = frame.Clip.Height();
    // The preview is rebuilt at the clip's size with an alpha plane. Its own cleared mask is
    // attached before any early return, so an empty clip still leaves an empty preview and mask.
    FPreview = std::make_unique<TKIVLayer>(width, height);
    FPreview->CreateAlpha();
    FPreviewMask = std::make_unique<TKIVSelect>(width, height, false);
    FPreviewMask->Clear();
    FPreview->SetSelection(FPreviewMask.get());
    if (width <= 0 || height <= 0)
        return;
    // Smoothing is always on, so below 100 % four or eight points are averaged.
    const int32_t points = PointsForZoom(Zoom, true);
    const TSampleColumns columns =
        SampleColumns(int64_t(frame.Clip.Left) - frame.Ox, width, Zoom, SetsForPoints(points));
    const auto spanOfRow = [&](int32_t J) { return SpanAt(int64_t(frame.Clip.Top) + J - frame.Oy, Zoom); };
    const TKIVSelect& selection = *FSelection;
    const TFrameTap coverage(selection.FCoverage->Bounds(), columns);
    const Byte* coverageBase = selection.FCoverage->FPixels.Data();

    // Outside composite mode each plane of the current layer is sampled straight into the preview.
    // The selection's coverage goes into the preview mask, which is active when the selection is.
    if (FEditMode != emComposite) {
        FPreviewMask->FActive = selection.FActive;
        const TLayerTap tap(*FCurrent, columns);
        const bool alpha = tap.HasAlpha();
        ParallelRows(0, height, [&](int32_t First, int32_t Last) {
            for (int32_t j = First; j < Last; ++j) {
                const TSpan rows = spanOfRow(j);
                SampleRow(tap.Colour(), FCurrent->FRed->FPixels.Data(), rows, points, width,
                          FPreview->FRed->Row(j));
                SampleRow(tap.Colour(), FCurrent->FGreen->FPixels.Data(), rows, points, width,
                          FPreview->FGreen->Row(j));
                SampleRow(tap.Colour(), FCurrent->FBlue->FPixels.Data(), rows, points, width,
                          FPreview->FBlue->Row(j));
                // Without source alpha the preview's alpha plane is left as CreateAlpha made it.
                if (alpha)
                    SampleRow(tap.Alpha(), FCurrent->FAlpha->FPixels.Data(), rows, points, width,
                              FPreview->FAlpha->Row(j));
                SampleRow(coverage, coverageBase, rows, points, width, FPreviewMask->FCoverage->Row(j));
            }
        });
        return;
    }

    // In composite mode the preview mask is always active; its values say how much of the current
    // layer shows.
    FPreviewMask->FActive = true;
    TElement element;
    element.Kind = TElementKind::Composite;
    element.Composite = CompositeSlots(*this);
    element.Selection = FSelection.get();
    element.CheckerCols = &View.FCheckerCols;
    element.CheckerRows = &View.FCheckerRows;
    // The renderer writes flattened colour over the checker.
    const TRowRenderer renderer(element, columns, points, CheckerLevels);
    const std::array<const TKIVLayer*, 3> present = CompositeSlots(*this);
    const TKIVLayer* jacket = present[2];
    const TKIVLayer* working = present[1];
    const std::optional<TLayerTap> jacketTap =
        jacket ? std::optional<TLayerTap>(std::in_place, *jacket, columns) : std::nullopt;
    const std::optional<TLayerTap> workingTap =
        working ? std::optional<TLayerTap>(std::in_place, *working, columns) : std::nullopt;
    const auto alphaRow = [&](const std::optional<TLayerTap>& Tap, int32_t SourceY) {
        return Tap ? Tap->Rows(SourceY).A : nullptr;
    };
    ParallelRows(0, height, [&](int32_t First, int32_t Last) {
        std::vector<Byte> bgra(size_t(width) * 4);
        for (int32_t j = First; j < Last; ++j) {
            const TSpan rows = spanOfRow(j);
            // Render leaves each pixel's fourth byte as it was, and only B, G and R are copied
            // out.
            renderer.Render(rows, bgra.data(), nullptr, 0);
            Byte* red = FPreview->FRed->Row(j);
            Byte* green = FPreview->FGreen->Row(j);
            Byte* blue = FPreview->FBlue->Row(j);
            for (int32_t i = 0; i < width; ++i) {
                blue[i] = bgra[size_t(4 * i)];
                green[i] = bgra[size_t(4 * i + 1)];
                red[i] = bgra[size_t(4 * i + 2)];
            }
            // Mask values use the nearest row and column only.
            const Byte* jacketAlpha = alphaRow(jacketTap, rows[0]);
            const Byte* workingAlpha = alphaRow(workingTap, rows[0]);
            const Byte* selected = coverage.Row(coverageBase, rows[0]);
            Byte* out = FPreviewMask->FCoverage->Row(j);
            for (int32_t i = 0; i < width; ++i) {
                const int32_t ja = jacketTap ? jacketTap->Alpha().At(jacketAlpha, 0, i) : 0;
                const int32_t wa = workingTap ? workingTap->Alpha().At(workingAlpha, 0, i) : 0;
                const int32_t sc = coverage.At(selected, 0, i);
                int32_t value;
                // For the jacket, the value is its alpha, raised to the selection's coverage when
                // the selection is active.
                if (FCurrentKind == lkJacket) {
                    value = selection.FActive ? std::max(ja, sc) : ja;
                } else {
                    // For the working layer, the value is its alpha under what the jacket leaves;
                    // for the background, what remains after both. For example, ja = 100 and wa =
                    // 200 give 155 * 200 >> 8 = 121 for working and 255 - 100 - 121 = 34 for the
                    // background.
                    value = FCurrentKind == lkWorking ? ((255 - ja) * wa) >> 8
                                                      : 255 - ja - (((255 - ja) * wa) >> 8);
                    // An active selection caps the value at its coverage.
                    if (selection.FActive)
                        value = std::min(value, sc);
                }
                out[i] = Byte(value);
            }
        }
    });
}

void TMyFilter::CreateRotatedPreview(int32_t Zoom, const TPoint& ViewOrigin, double Angle,
                                     const TRect& Viewport)
{
    // The rotated view refills an existing preview and does nothing until CreatePreviewLayer has
    // made one.
    if (!FPreview || !FPreviewMask)
        return;
    const TPreviewFrame frame = PreviewFrame(FWidth, FHeight, Zoom, ViewOrigin, Viewport);
    // A preview built for other arguments is refilled where the two overlap.
    const int32_t width = std::min(frame.Clip.Width(), FPreview->FWidth);
    const int32_t height = std::min(frame.Clip.Height(), FPreview->FHeight);
    const bool composite = FEditMode == emComposite;
    FPreviewMask->FActive = composite ? true : FSelection->FActive;
    if (width <= 0 || height <= 0)
        return;
    const TKIVLayer& layer = *FCurrent;
    // The current layer turns about its centre in document coordinates. Angle is in degrees,
    // converted to radians below.
    const double cx = layer.FLeft + layer.FWidth / 2.0;
    const double cy = layer.FTop + layer.FHeight / 2.0;
    const double radians = Angle * std::numbers::pi / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const std::array<const TKIVLayer*, 3> present = CompositeSlots(*this);
    const size_t current = CurrentSlot(FCurrentKind);
    ParallelRows(0, height, [&](int32_t First, int32_t Last) {
        for (int32_t j = First; j < Last; ++j) {
            const int32_t k = SourceAt(int64_t(frame.Clip.Top) + j - frame.Oy, Zoom);
            Byte* red = FPreview->FRed->Row(j);
            Byte* green = FPreview->FGreen->Row(j);
            Byte* blue = FPreview->FBlue->Row(j);
            for (int32_t i = 0; i < width; ++i) {
                const int32_t n = SourceAt(int64_t(frame.Clip.Left) + i - frame.Ox, Zoom);
                // Each nearest source point (n, k) is rotated about the centre. At Angle 90, c is
                // about 0 and s = 1, so X = cx + (k - cy) and Y = cy - (n - cx), then both are
                // rounded.
                const TPoint rotated{int32_t(RoundPosition(cx + c * (n - cx) + s * (k - cy))),
                                     int32_t(RoundPosition(cy + c * (k - cy) - s * (n - cx)))};
                // Outside composite mode only the colour planes are refilled; the preview's alpha
                // and mask stay as they were.
                if (!composite) {
                    red[i] = layer.FRed->GetPixel(rotated.X, rotated.Y);
                    green[i] = layer.FGreen->GetPixel(rotated.X, rotated.Y);
                    blue[i] = layer.FBlue->GetPixel(rotated.X, rotated.Y);
                    continue;
                }
                std::array<TPoint, 3> at{};
                // Only the current layer's slot is read at the rotated point; the other layers
                // stay at (n, k), and the flat grey fills what none of them covers.
                at.fill({n, k});
                at[current] = rotated;
                const std::array<Byte, 3> pixel = CompositeAt(present, at, RotatedPreviewGrey);
                blue[i] = pixel[0];
                green[i] = pixel[1];
                red[i] = pixel[2];
            }
        }
    });
}
