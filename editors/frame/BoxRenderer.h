// The editors' box view: a layer drawn into a canvas rectangle where every canvas pixel at or below 100 %
// is the exact average of the whole block of picture pixels it covers (nearest pixel above 100 % or when
// smoothing is off), grey outside the picture, an optional label plane tinting the pixels it marks, and
// each row through the display transform.
#pragma once

#include "image/types.h"

#include <array>
#include <cstdint>

class QImage;
class TChannel;
class TKIVLayer;

// One output byte of a tinted pixel: (WB B + WG G + WR R) of the pixel, or of its block's sums divided by
// the block's area (truncated), then plus Add and divided by Divisor, kept within 0..255.
struct TTintChannel {
    int32_t WB = 0, WG = 0, WR = 0;
    int32_t Add = 0;
    int32_t Divisor = 1;
};

// The blue, green and red bytes a label gives a pixel; the default draws the pixel as it is.
struct TTintRule {
    TTintChannel Blue{1, 0, 0, 0, 1};
    TTintChannel Green{0, 1, 0, 0, 1};
    TTintChannel Red{0, 0, 1, 0, 1};
};

// A label plane (picture pixel (x, y) at the plane's own (x, y); pixels beyond it read 0) and what each
// label value makes of a pixel. The label of a block is the one at its first (top-left) picture pixel.
struct TLabelTint {
    const TChannel* Labels = nullptr;
    std::array<TTintRule, 256> Rules{};
    // Labels whose rule is used; the others draw the source.
    std::array<bool, 256> Tinted{};

    void SetRule(int32_t Label, const TTintRule& Rule)
    {
        Rules[size_t(Label & 255)] = Rule;
        Tinted[size_t(Label & 255)] = true;
    }
    // Every label but 0 halves the colour and adds half of Tint's bytes: red for a marked area.
    static TLabelTint HalfTowards(const TChannel& Labels, Byte TintBlue, Byte TintGreen, Byte TintRed);
};

struct TBoxViewParams {
    int32_t Zoom = 100;
    // The canvas position of picture pixel (0, 0).
    TPoint Origin;
    // Block averages at or below 100 %; nearest picture pixels otherwise.
    bool Smooth = true;
    Byte OutsideGrey = 127;
    // Each drawn row span through the program's display transform, when there is one.
    bool UseCMS = true;
    const TLabelTint* Tint = nullptr;
};

// Draws canvas rectangle Rect of Image (Format_RGB32 or ARGB32, alpha 255) from Source's colour planes
// (picture pixel (x, y) at the planes' own (x, y)). Canvas pixel (i, j) covers picture columns
// floor(d 100 / Zoom) up to floor((d + 1) 100 / Zoom), d = i - Origin.X, and rows likewise; the picture
// occupies canvas columns Origin.X up to Origin.X + floor(width Zoom / 100). Rows are shared over the
// cores; the bytes never depend on how.
void RenderBoxView(QImage& Image, const TRect& Rect, const TKIVLayer& Source, const TBoxViewParams& Params);
