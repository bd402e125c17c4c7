// Glasses' lens rims found by their shape: a thin line running around each eye, all along its lower half
// and up its sides, at the distance of a lens's rim, and the bridge joining the two lenses.
#pragma once

#include "image/kivElement.h"

#include <array>
#include <vector>

struct TLensRims {
    struct TPointF {
        float X = 0, Y = 0;
    };
    // How well each eye's best rim matches a line (the mean of the line's strength along it, capped, in
    // levels per pixel at the search's scale) and the share of its points that lie on a clear line; the
    // second eye's stay 0 when the first eye's rim does not match even as the weaker of a pair.
    std::array<float, 2> Match{}, Share{};
    // Each rim's middle line in the layer's pixels, a point about every pixel from one side around the
    // bottom to the other; both empty unless both lenses were found.
    std::array<std::vector<TPointF>, 2> Rims;
    // The bridge's middle line from one rim to the other, empty when none was found between them.
    std::vector<TPointF> Bridge;
    // Half the width of the rims' and of the bridge's band, in the layer's pixels.
    float RimHalfWidth = 0, BridgeHalfWidth = 0;

    bool Found() const { return !Rims[0].empty(); }
};

// Around the two eye points of a face (Eye1 the left one in the picture): the rim of a lens is an ellipse
// around each eye, its centre at most 0.15 of the eyes' distance beside the eye and from 0.05 above to
// 0.28 below it, its half-axes 0.3 to 0.63 of the eyes' distance wide and 0.22 to 0.58 high (0.6 to 1.1 times
// the width), its bottom at least 0.3 below the eye. A line must run along it (the grey gradient across it)
// from 20 degrees above its centre's level on one side around the bottom to the other: a mean strength of 8
// levels per pixel, counted up to 12, and 6 or more on 70 % of the arc. Lids, creases under the eyes and
// the sockets' shade make arcs too, but partial ones or nearer the eye. Both lenses must be found, their
// widths within a factor 1.4 of each other; one of them may match from 7 levels and 55 % when a bridge
// joins them. Each rim is then followed where its line runs near the ellipse, up to 40 degrees above its
// centre's level; its band reaches 0.04 of the eyes' distance (at least 2.5 pixels) on either side of that
// line. The search works on a grey copy of the eyes' region turned level and scaled so that the eyes lie
// 80 pixels apart.
TLensRims FindLensRims(const TKIVLayer& Source, TPoint Eye1, TPoint Eye2);
