// Small layers for tests: flat colours and exact copies.
#pragma once

#include "image/kivElement.h"

namespace fixtures
{

// A W x H layer at (Left, Top) filled with one colour.
inline TKIVLayer FlatLayer(int32_t W, int32_t H, Byte R, Byte G, Byte B, int32_t Left = 0, int32_t Top = 0)
{
    TKIVLayer layer = TKIVLayer::CreateWithOrigin(W, H, Left, Top);
    layer.FRed->FPixels.Fill(R);
    layer.FGreen->FPixels.Fill(G);
    layer.FBlue->FPixels.Fill(B);
    return layer;
}

// The same with one grey level.
inline TKIVLayer GreyLayer(int32_t W, int32_t H, Byte Value, int32_t Left = 0, int32_t Top = 0)
{
    return FlatLayer(W, H, Value, Value, Value, Left, Top);
}

// The same pixels at the same place; the selection and stroke plane are not borrowed.
inline TKIVLayer Copy(const TKIVLayer& Source)
{
    TKIVLayer copy = TKIVLayer::CreateWithOrigin(Source.FWidth, Source.FHeight, Source.FLeft, Source.FTop);
    copy.CopyFrom(Source);
    return copy;
}

} // namespace fixtures
