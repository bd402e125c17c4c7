// The colour painting's preview repeated with other colours over one reduced copy: each slider of the
// paint dialog changes one region's colour, and the regions are painted one after another, so a
// change repaints from the first region whose colour changed, over what the regions before it left.
#pragma once

#include "image/kivElement.h"

#include <array>
#include <memory>
#include <optional>

class TKIVSelect;

class TRecolorPreview
{
  public:
    // Base and Region stay unchanged while this object lives.
    TRecolorPreview(const TKIVLayer& Base, const TKIVSelect& Region);
    ~TRecolorPreview();
    TRecolorPreview(const TRecolorPreview&) = delete;
    TRecolorPreview& operator=(const TRecolorPreview&) = delete;

    // Layer (Base's size; its selection stays the same between calls) becomes what Layer.CopyFrom(Base)
    // and Layer.RecolorAllRegionsPreview(Base, Region, Colors) make of it, byte for byte.
    void Render(TKIVLayer& Layer, const TRegionColors& Colors);

  private:
    struct TState;
    std::unique_ptr<TState> F;
};
