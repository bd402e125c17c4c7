// Small documents for the engine tests and a byte-exact picture of a document's state.
#pragma once

#include "engine/AutoRetouch.h"
#include "engine/core.h"
#include "image/common.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace enginetest
{

struct TBuffers {
    std::vector<Byte> R, G, B;
};

inline TBuffers RandomBuffers(int32_t Width, int32_t Height, uint32_t Seed)
{
    std::mt19937 rng(Seed);
    std::uniform_int_distribution<int> value(0, 255);
    TBuffers buffers;
    for (auto* plane : {&buffers.R, &buffers.G, &buffers.B}) {
        plane->resize(size_t(Width) * size_t(Height));
        for (Byte& b : *plane)
            b = Byte(value(rng));
    }
    return buffers;
}

// The window's retouch values for a face of FaceSize pixels at medium light and smoothness 10, with
// a skin grain of 2 and a feather of 15.
inline TRetouchParams RetouchParamsForFace(int32_t FaceSize)
{
    TRetouchParams params;
    params.SizeClass = RetouchSizeClass(FaceSize);
    SetRetouchLight(params, 10, TRetouchLight::Medium);
    params.SkinGrain = 2.0;
    params.FeatherRadius = 15;
    params.FaceSize = FaceSize;
    return params;
}

inline std::unique_ptr<TMyFilter> MakeDocument(int32_t Width, int32_t Height, uint32_t Seed = 1)
{
    const TBuffers buffers = RandomBuffers(Width, Height, Seed);
    return std::make_unique<TMyFilter>(buffers.R.data(), buffers.G.data(), buffers.B.data(), Width, Height);
}

// Everything of a layer that an undo must bring back.
struct TLayerState {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    bool HasAlpha = false;
    std::vector<Byte> R, G, B, A;
    friend bool operator==(const TLayerState&, const TLayerState&) = default;
};

inline std::vector<Byte> PlaneBytes(const TChannel& Plane)
{
    return {Plane.FPixels.Data(), Plane.FPixels.Data() + Plane.FPixels.Count()};
}

inline TLayerState LayerState(const TKIVLayer& Layer)
{
    TLayerState state{Layer.FLeft, Layer.FTop, Layer.FWidth, Layer.FHeight, Layer.FHasAlpha, {}, {}, {}, {}};
    state.R = PlaneBytes(*Layer.FRed);
    state.G = PlaneBytes(*Layer.FGreen);
    state.B = PlaneBytes(*Layer.FBlue);
    if (Layer.FHasAlpha)
        state.A = PlaneBytes(*Layer.FAlpha);
    return state;
}

struct TSelectionState {
    bool Active = false;
    std::vector<Byte> Coverage;
    std::vector<bool> Mask;
    friend bool operator==(const TSelectionState&, const TSelectionState&) = default;
};

inline TSelectionState SelectionState(const TKIVSelect& Selection)
{
    TSelectionState state{Selection.FActive, PlaneBytes(*Selection.FCoverage), {}};
    state.Mask.assign(Selection.FMask.Data(), Selection.FMask.Data() + Selection.FMask.Count());
    return state;
}

struct TDocumentState {
    TLayerState Working, Original;
    TSelectionState Selection;
    friend bool operator==(const TDocumentState&, const TDocumentState&) = default;
};

inline TDocumentState DocumentState(const TMyFilter& Engine)
{
    return {LayerState(*Engine.FWorking), LayerState(*Engine.FOriginal), SelectionState(*Engine.FSelection)};
}

// Writes Value into every colour plane of Layer inside R (image coordinates) and reports R.
inline void PaintRect(TMyFilter& Engine, TKIVLayer& Layer, const TRect& R, Byte Value)
{
    for (int32_t y = R.Top; y < R.Bottom; ++y)
        for (int32_t x = R.Left; x < R.Right; ++x)
            for (TChannel* plane : {Layer.FRed.get(), Layer.FGreen.get(), Layer.FBlue.get()})
                plane->SetPixel(x, y, Value);
    Engine.UnionDirtyRect(R);
}

// One recorded brush step on the working layer.
inline void BrushStep(TMyFilter& Engine, const TRect& R, Byte Value, const std::string& Caption)
{
    TUndoStep step(Engine.History, lkWorking);
    PaintRect(Engine, *Engine.FWorking, R, Value);
    step.Commit(Caption, hbkColor);
}

// English captions and the default history length for every engine test.
class EngineTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        FSavedLanguage = LanguageIndex;
        FSavedLimit = HistoryLimitSetting;
        LanguageIndex = 1;
        HistoryLimitSetting = THistoryLimitSetting{};
    }
    void TearDown() override
    {
        LanguageIndex = FSavedLanguage;
        HistoryLimitSetting = FSavedLimit;
    }

  private:
    int32_t FSavedLanguage = 0;
    THistoryLimitSetting FSavedLimit;
};

} // namespace enginetest
