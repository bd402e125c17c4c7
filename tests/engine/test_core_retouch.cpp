// The skin retouch pipeline: the recombination's values and its piecewise form, the smooth layer's
// working width, the skin types, the texture pattern and its failures, bitmap scaling, retouch mode,
// the re-smoothing brush, the previews' build and the batch's one-shot retouch of the real portrait.
#include "engine/RetouchOptions.h"
#include "engine_fixture.h"
#include "platform/FaceDetect.h"
#include "platform/PictureFile.h"
#include "support/retouch_measure.h"
#include "support/tone_copies.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

namespace
{

using namespace enginetest;

constexpr const char* PortraitFile = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

void FillPlanes(TKIVLayer& Layer, Byte Value)
{
    for (TChannel* plane : {Layer.FRed.get(), Layer.FGreen.get(), Layer.FBlue.get()})
        plane->FPixels.Fill(Value);
}

// Selects R hard: coverage 255 and the mask set.
void SelectRect(TMyFilter& Engine, const TRect& R)
{
    TKIVSelect& selection = *Engine.FSelection;
    selection.Clear();
    for (int32_t y = R.Top; y < R.Bottom; ++y)
        for (int32_t x = R.Left; x < R.Right; ++x) {
            selection.FCoverage->SetPixel(x, y, 255);
            selection.FMask(x, y) = true;
        }
    selection.FActive = true;
}

// Selects the whole of Engine and retouches it with Params, as the retouch mode shows it.
void RetouchAll(TMyFilter& Engine, const TRetouchParams& Params)
{
    SelectRect(Engine, {0, 0, Engine.GetWidth(), Engine.GetHeight()});
    Engine.SetFilterOptions(Params);
    Engine.FEditMode = emRetouch;
    Engine.Retouch.FRetouchActive = true;
    Engine.BuildRetouchLayers();
}

TRetouchParams SmallParams()
{
    TRetouchParams params;
    params.LightFactor = 4.0;
    params.SkinGrain = 2.0;
    params.FeatherRadius = 3;
    params.BlurRadius = 3;
    params.BlurThreshold = 30;
    params.SizeClass = 200;
    return params;
}

// A progress bar that counts.
struct TCountingBar : IProgressBar {
    int32_t Total = 0, Complete = 0;
    void SetTotalParts(int32_t T) override { Total = T; }
    int32_t TotalParts() const override { return Total; }
    void SetPartsComplete(int32_t P) override { Complete = P; }
    int32_t PartsComplete() const override { return Complete; }
};

// Binds a counting bar as the progress target or the batch bar for one test.
class RetouchTest : public EngineTest
{
  protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        FSavedProgress = ProgressTarget;
        FSavedBatch = BatchStepBar;
        ProgressTarget = &FProgress;
        BatchStepBar = &FBatch;
    }
    void TearDown() override
    {
        ProgressTarget = FSavedProgress;
        BatchStepBar = FSavedBatch;
        SetFaceDetector({});
        EngineTest::TearDown();
    }
    TCountingBar FProgress, FBatch;

  private:
    IProgressBar* FSavedProgress = nullptr;
    IProgressBar* FSavedBatch = nullptr;
};

// A document in retouch mode whose retouch layers are set by hand.
struct THandBlend {
    std::unique_ptr<TMyFilter> Engine;

    THandBlend(int32_t W, int32_t H, const TRect& Layers)
    {
        Engine = MakeDocument(W, H, 7);
        Engine->FEditMode = emRetouch;
        Engine->Retouch.FRetouchActive = true;
        Engine->Retouch.FRetouchDetail = std::make_unique<TKIVLayer>(
            TKIVLayer::CreateWithOrigin(Layers.Width(), Layers.Height(), Layers.Left, Layers.Top));
        Engine->Retouch.FRetouchSmooth = std::make_unique<TKIVLayer>(
            TKIVLayer::CreateWithOrigin(Layers.Width(), Layers.Height(), Layers.Left, Layers.Top));
        Engine->Retouch.FRetouchDetail->SetSelection(Engine->FSelection.get());
        Engine->Retouch.FRetouchSmooth->SetSelection(Engine->FSelection.get());
    }
};

} // namespace

// ---- Recombination ---------------------------------------------------------------------------------

TEST_F(RetouchTest, RecombinationValuesBySelectionAndOptions)
{
    // Original 50, smooth 100, detail 140; coverage 0, 128 and 255 in three columns.
    THandBlend doc(3, 1, {0, 0, 3, 1});
    TMyFilter& e = *doc.Engine;
    FillPlanes(*e.FOriginal, 50);
    FillPlanes(*e.Retouch.FRetouchSmooth, 100);
    FillPlanes(*e.Retouch.FRetouchDetail, 140);
    e.FSelection->FCoverage->Row(0)[1] = 128;
    e.FSelection->FCoverage->Row(0)[2] = 255;
    e.FSelection->FActive = true;
    // The lift in levels, what the detail adds; a fraction of a level would be rounded by the dither's
    // threshold at the pixel.
    const auto full = [](double Lift, int32_t X) {
        return 100 + ((int32_t(Lift * 256) + TChannel::FineDetailThreshold(X, 0)) >> 8);
    };
    const struct {
        bool High;
        int32_t Opacity;
        bool Clip;
        double Lift;
    } cases[] = {
        {false, 255, false, 24}, // 2 * 12; high contrast off: the opacity has no effect
        {true, 0, false, 24},    // k = 0
        // k = 1 lifts only what the detail adds beyond the fine texture's 16 levels: 16 + 2 * 8
        {true, 255, false, 32},
        {false, 0, true, 2.0 * (DetailToneCurve[140] - 128)},
    };
    for (const auto& c : cases) {
        e.SetHighlightClip(c.Clip);
        e.SetHighContrast(c.High, c.Opacity);
        const Byte* row = e.FWorking->FGreen->Row(0);
        EXPECT_EQ(row[0], 50) << "coverage 0 gives the original";
        EXPECT_EQ(row[2], full(c.Lift, 2)) << c.High << " " << c.Opacity << " " << c.Clip;
        EXPECT_EQ(row[1], (50 * 128 + full(c.Lift, 1) * 128) >> 8)
            << c.High << " " << c.Opacity << " " << c.Clip;
    }
}

TEST_F(RetouchTest, PiecewiseBlendEqualsOneRecombinationOfTheWholeLayer)
{
    // The selection reaches past the retouch layers on the left and is empty elsewhere around them.
    const TRect layers{23, 11, 61, 40};
    THandBlend doc(77, 53, layers);
    TMyFilter& e = *doc.Engine;
    const TBuffers detail = RandomBuffers(layers.Width(), layers.Height(), 3);
    const TBuffers smooth = RandomBuffers(layers.Width(), layers.Height(), 4);
    e.Retouch.FRetouchDetail->LoadFromBuffers(detail.R.data(), detail.G.data(), detail.B.data(),
                                              layers.Width(), layers.Height());
    e.Retouch.FRetouchSmooth->LoadFromBuffers(smooth.R.data(), smooth.G.data(), smooth.B.data(),
                                              layers.Width(), layers.Height());
    const TBuffers coverage = RandomBuffers(77, 53, 5);
    for (int32_t y = 5; y < 45; ++y)
        for (int32_t x = 9; x < 50; ++x)
            e.FSelection->FCoverage->SetPixel(x, y, coverage.R[size_t(y) * 77 + size_t(x)]);
    e.FSelection->FActive = true;
    e.Retouch.FParams.HighContrast = true;
    e.Retouch.FParams.ContrastOpacity = 90;
    for (bool clip : {false, true}) {
        TKIVLayer reference(77, 53);
        reference.SetSelection(e.FSelection.get());
        e.SetHighlightClip(clip);
        const std::array<int32_t, 256> lift = RetouchDetailLift(e.Retouch.FParams);
        for (auto plane : {&TKIVLayer::FRed, &TKIVLayer::FGreen, &TKIVLayer::FBlue})
            (reference.*plane)
                ->ApplyFineDetail(*(e.Retouch.FRetouchDetail.get()->*plane),
                                  *(e.Retouch.FRetouchSmooth.get()->*plane), *(e.FOriginal.get()->*plane),
                                  e.FSelection->FCoverage.get(), lift, {0, 0, 77, 53});
        EXPECT_EQ(LayerState(*e.FWorking), LayerState(reference)) << clip;
    }
}

TEST_F(RetouchTest, DirtyOnlyBlendsTheDirtyRectangleAndOnlyInRetouchMode)
{
    THandBlend doc(20, 10, {0, 0, 20, 10});
    TMyFilter& e = *doc.Engine;
    e.FSelection->FCoverage->FPixels.Fill(255);
    e.FSelection->FActive = true;
    FillPlanes(*e.FWorking, 7);
    e.UnionDirtyRect(2, 3, 5, 4);
    e.UpdateRetouchPreview(true);
    EXPECT_NE(e.FWorking->FRed->GetPixel(2, 3), 7);
    EXPECT_EQ(e.FWorking->FRed->GetPixel(5, 3), 7);
    EXPECT_EQ(e.FWorking->FRed->GetPixel(2, 4), 7);
    e.FEditMode = emNormal;
    FillPlanes(*e.FWorking, 7);
    e.UpdateRetouchPreview(false);
    EXPECT_EQ(e.FWorking->FRed->GetPixel(2, 3), 7);
}

// ---- Building the layers ---------------------------------------------------------------------------

TEST_F(RetouchTest, SmoothLayerWorkingWidth)
{
    const struct {
        int32_t FaceSize, SizeClass, SelectionWidth, SmoothWidth;
    } cases[] = {
        {0, 200, 120, 200}, // no face: the size class, whatever the selection's width
        {0, 200, 500, 200},
        {300, 200, 450, 300}, // the face scaled to the size class
        {1, 600, 900, 4800},  // a tiny face no longer asks for a smooth layer 600 000 pixels wide
    };
    for (const auto& c : cases) {
        auto e = MakeDocument(1000, 12, 2);
        SelectRect(*e, {10, 4, 10 + c.SelectionWidth, 8});
        TRetouchParams params = SmallParams();
        params.FaceSize = c.FaceSize;
        params.SizeClass = c.SizeClass;
        params.BlurRadius = 1;
        e->SetFilterOptions(params);
        e->BuildRetouchLayers();
        EXPECT_EQ(e->Retouch.FSmoothWidth, c.SmoothWidth) << c.FaceSize << " " << c.SelectionWidth;
        EXPECT_EQ(e->Retouch.FRetouchSmooth->FWidth, c.SelectionWidth);
        EXPECT_EQ(e->Retouch.FRetouchSmooth->FLeft, 10);
    }
    EXPECT_EQ(FProgress.Complete, FProgress.Total);
}

// Two halves 20 levels apart (a nostril's or a lid's step) under a fine pattern of +-4 levels (the skin's
// own roughness). The face shrunk to half its size for the smooth layer averages that pattern with its
// neighbours, and a step of 20 levels then stands out of it: the smooth layer keeps the step and still
// evens out the pattern. At the working size itself both stay mostly under the threshold (30, which the
// steps of this grey skin count against as 24) and are evened out alike.
TEST_F(RetouchTest, TheSmoothLayerOfAFaceAboveTheWorkingWidthKeepsAFeatureStep)
{
    const int32_t w = 120, h = 40, step = 60;
    TBuffers b;
    for (auto* plane : {&b.R, &b.G, &b.B}) {
        plane->resize(size_t(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                (*plane)[size_t(y * w + x)] = Byte((x < step ? 120 : 140) + ((x + y) % 2 ? 4 : -4));
    }
    const struct {
        int32_t FaceSize;
        bool StepKept;
    } cases[] = {{50, false}, {100, true}};
    for (const auto& c : cases) {
        TMyFilter e(b.R.data(), b.G.data(), b.B.data(), w, h);
        SelectRect(e, {0, 0, w, h});
        TRetouchParams params = SmallParams();
        params.FaceSize = c.FaceSize;
        params.SizeClass = 50;
        params.BlurRadius = 6;
        e.SetFilterOptions(params);
        e.BuildRetouchLayers();
        const TChannel& smooth = *e.Retouch.FRetouchSmooth->FRed;
        const int32_t y = h / 2;
        // Between pixels of the same phase of the pattern, across which the original steps by the full 20.
        const int32_t across = smooth.GetPixel(step + 2, y) - smooth.GetPixel(step - 2, y);
        if (c.StepKept)
            EXPECT_GE(across, 15) << "face " << c.FaceSize;
        else
            EXPECT_LE(across, 10) << "face " << c.FaceSize;
        // Away from the step the pattern is evened out either way.
        int32_t rough = 0;
        for (int32_t x = 10; x < 30; ++x)
            rough = std::max(rough, std::abs(smooth.GetPixel(x, y) - smooth.GetPixel(x + 1, y)));
        EXPECT_LE(rough, 2) << "face " << c.FaceSize;
    }
}

// Skin of 150 with a fine grain, a dark line of 50 levels across it and dark blemishes of 25 beside it,
// wider than the grain's pores: the line and its flanks keep the original (no light outline beside it),
// the blemishes are smoothed as the skin is.
TEST_F(RetouchTest, TheRetouchKeepsAFeatureLineAndSmoothsTheSpecksBesideIt)
{
    const int32_t w = 120, h = 80, line = 40;
    const auto speck = [](int32_t X, int32_t Y) { return X % 20 >= 7 && X % 20 <= 12 && Y >= 18 && Y <= 23; };
    TBuffers b;
    for (auto* plane : {&b.R, &b.G, &b.B}) {
        plane->resize(size_t(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                (*plane)[size_t(y * w + x)] = Byte(std::abs(y - line) <= 1 ? 100
                                                   : speck(x, y)           ? 125
                                                                           : 150 + ((x * 3 + y * 5) % 7 - 3));
    }
    TMyFilter e(b.R.data(), b.G.data(), b.B.data(), w, h);
    TRetouchParams params = SmallParams();
    params.FaceSize = 500;
    RetouchAll(e, params);
    const TChannel& out = *e.FWorking->FGreen;
    int32_t lineChanged = 0, specks = 0, lightened = 0;
    for (int32_t x = 10; x < w - 10; ++x) {
        for (int32_t y = line - 3; y <= line + 3; ++y)
            lineChanged += out.GetPixel(x, y) != b.G[size_t(y * w + x)];
        for (int32_t y = 18; y <= 23; ++y)
            if (speck(x, y)) {
                ++specks;
                lightened += out.GetPixel(x, y) - b.G[size_t(y * w + x)];
            }
    }
    EXPECT_EQ(lineChanged, 0) << "the line and its flanks are the original";
    EXPECT_GT(4 * lightened, 25 * specks) << "the blemishes lose more than a quarter of their 25 levels";

    // The re-retouch brush over the line builds its detail again at another grain: the line stays the
    // original rather than taking its steps twice.
    e.Retouch.FRetouchMask->FCoverage->FPixels.Fill(0);
    for (int32_t y = line - 6; y <= line + 6; ++y)
        for (int32_t x = 20; x < 40; ++x)
            e.Retouch.FRetouchMask->FCoverage->SetPixel(x, y, 255);
    e.Retouch.FRetouchMask->FActive = true;
    e.RetouchBrushArea(6.0);
    for (int32_t x = 25; x < 35; ++x)
        EXPECT_EQ(out.GetPixel(x, line), b.G[size_t(line * w + x)]) << "re-retouched line at " << x;

    // A tool paints on the smooth layer in the retouch; over the line it shows as it does on the skin.
    for (int32_t x = 50; x < 60; ++x)
        for (int32_t y = line - 1; y <= line + 1; ++y)
            e.Retouch.FRetouchSmooth->FGreen->SetPixel(x, y, 150);
    e.UpdateRetouchPreview(false);
    for (int32_t x = 50; x < 60; ++x)
        EXPECT_EQ(out.GetPixel(x, line), 150) << "painted over the line at " << x;
}

// A soft shading line (a band 30 levels deep and a few pixels wide, like the shade beside a nose) on skin
// of faint grain keeps its slope: on skin that even, it stands out as a line although its slope stays
// under the fixed step that rougher skin needs, on a face of 200 pixels as on one of 100. On skin creased
// all over with fine folds nearly as steep, the same line no longer stands out and loses over a fifth of
// its slope, as the folds do; nor on a small face's skin with a grain of single pixels, which the line's
// own measure cannot see but which is as rough as the folds. On even colour skin a softer band, 26 levels
// deep, keeps its slope too (it kept 81 % while the least line step held it), and still not on skin as
// creased.
TEST_F(RetouchTest, ASoftLineIsKeptWhereItStandsOutOfTheSkin)
{
    const int32_t w = 120, h = 80, line = 40;
    const struct {
        const char* Skin;
        int32_t Face;
        double Folds;   // amplitude of vertical folds 6 px apart
        int32_t Pixels; // amplitude of a grain of single pixels, light and dark in turn
        int32_t Blur;   // the smoothing's radius: the wider one takes the band from the small face
        bool Kept;
        double Depth = 30;   // the band's depth in levels
        bool Colour = false; // warm skin whose tint wanders by a few levels, as colour skin's does
    } cases[] = {{"even", 200, 0, 0, 3, true},
                 {"creased", 200, 5, 0, 3, false},
                 {"even, small face", 100, 0, 0, 6, true},
                 {"grain of pixels, small face", 100, 0, 3, 6, false},
                 {"even colour skin, a softer line", 200, 0, 0, 3, true, 26, true},
                 {"creased colour skin, a softer line", 200, 5, 0, 3, false, 26, true}};
    for (const auto& c : cases) {
        TBuffers b;
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> grain(-1, 1), tint(-4, 4);
        for (auto* plane : {&b.R, &b.G, &b.B})
            plane->resize(size_t(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const double band = c.Depth * std::exp(-0.5 * (y - line) * (y - line) / 6.25);
                const double folds = c.Folds * std::sin(x * 2 * 3.14159265 / 6);
                const int32_t pixels = (x + y) % 2 ? c.Pixels : -c.Pixels;
                const int32_t v = int32_t(std::lround(150 - band + folds) + pixels + grain(rng));
                const size_t i = size_t(y * w + x);
                const int32_t warm = c.Colour ? tint(rng) : 0;
                b.R[i] = Byte(c.Colour ? v + 40 + warm : v);
                b.G[i] = Byte(v);
                b.B[i] = Byte(c.Colour ? v - 30 - warm : v);
            }
        TMyFilter e(b.R.data(), b.G.data(), b.B.data(), w, h);
        TRetouchParams params = SmallParams();
        params.SkinGrain = 1.0;
        params.FaceSize = c.Face;
        params.BlurRadius = c.Blur;
        RetouchAll(e, params);
        const TChannel& out = *e.FWorking->FGreen;
        // The slope on the band's flanks, before and after, over the middle columns.
        double before = 0, after = 0;
        for (int32_t x = 20; x < w - 20; ++x)
            for (int32_t y : {line - 3, line - 2, line + 2, line + 3}) {
                before += std::abs(b.G[size_t((y + 1) * w + x)] - b.G[size_t((y - 1) * w + x)]);
                after += std::abs(out.GetPixel(x, y + 1) - out.GetPixel(x, y - 1));
            }
        if (c.Kept)
            EXPECT_GE(after / before, 0.9) << c.Skin;
        else
            EXPECT_LE(after / before, 0.8) << c.Skin;
    }
}

// A small face's shading rounds its skin as steeply per pixel as its lines dip: skin shaded in bands 16
// pixels apart, 40 to 50 levels from dark to light, crossed by a dark line a pixel wide (a necklace's cord,
// a lid's crease) and dotted with dark specks, on a face of 60 pixels. The line keeps its edges as a larger
// face's does (the line step of that shaded skin kept 71-85 % of them); the specks, which dip every way,
// are smoothed as before.
TEST_F(RetouchTest, ASmallFacesThinLineIsKeptAcrossShadingAsSteepAndItsSpecksAreSmoothed)
{
    const int32_t w = 120, h = 80, line = 40, speckDepth = 20;
    const auto speck = [](int32_t X, int32_t Y) { return Y >= 14 && Y <= 15 && X % 12 >= 5 && X % 12 <= 6; };
    const struct {
        double Shade;  // the shading's depth either side of its middle
        int32_t Depth; // the line's levels under the shading
    } cases[] = {{20, 30}, {25, 30}, {25, 34}};
    for (const auto& c : cases) {
        TBuffers b;
        for (auto* plane : {&b.R, &b.G, &b.B})
            plane->resize(size_t(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const double shade = 150 + c.Shade * std::sin(x * 2 * 3.14159265 / 16);
                const int32_t dip = y == line ? c.Depth : speck(x, y) ? speckDepth : 0;
                const Byte v = Byte(std::lround(shade) - dip + ((x * 3 + y * 5) % 5 - 2));
                for (auto* plane : {&b.R, &b.G, &b.B})
                    (*plane)[size_t(y * w + x)] = v;
            }
        TMyFilter e(b.R.data(), b.G.data(), b.B.data(), w, h);
        // With the grain the window measures on a face that small.
        TRetouchParams params = RetouchParamsForFace(60);
        params.SkinGrain = 0.5;
        RetouchAll(e, params);
        const TChannel& out = *e.FWorking->FGreen;
        // The steps onto the line from either side, before and after, over the middle columns; and how far
        // the specks come up.
        double before = 0, after = 0, lifted = 0;
        int32_t specks = 0;
        for (int32_t x = 20; x < w - 20; ++x) {
            for (int32_t y : {line - 1, line + 1}) {
                before += std::abs(b.G[size_t(y * w + x)] - b.G[size_t(line * w + x)]);
                after += std::abs(out.GetPixel(x, y) - out.GetPixel(x, line));
            }
            for (int32_t y = 14; y <= 15; ++y)
                if (speck(x, y))
                    lifted += out.GetPixel(x, y) - b.G[size_t(y * w + x)], ++specks;
        }
        const std::string name =
            "a line " + std::to_string(c.Depth) + " deep across shading " + std::to_string(int(2 * c.Shade));
        std::fprintf(stderr, "%s: %.1f %% of its steps kept, specks lifted %.1f levels\n", name.c_str(),
                     100 * after / before, lifted / std::max(specks, 1));
        EXPECT_GE(after / before, 0.9) << name << ": the line keeps its edges";
        EXPECT_GT(5 * lifted, speckDepth * specks) << name << ": the specks lose a fifth of their depth";
    }
}

TEST_F(RetouchTest, SkinTypesOtherThanNaturalAndTextureUseTheReliefDetail)
{
    auto e = MakeDocument(60, 50, 9);
    SelectRect(*e, {10, 8, 50, 40});
    const auto detailFor = [&](int32_t SkinType) {
        TRetouchParams params = SmallParams();
        params.SkinType = SkinType;
        e->SetFilterOptions(params);
        e->BuildRetouchLayers();
        return LayerState(*e->Retouch.FRetouchDetail);
    };
    const TLayerState smooth = detailFor(1);
    EXPECT_EQ(detailFor(3), smooth);
    EXPECT_EQ(detailFor(-4), smooth);
    EXPECT_NE(detailFor(0), smooth);
}

TEST_F(RetouchTest, EmptySelectionBuildsNothing)
{
    auto e = MakeDocument(30, 20);
    e->SetFilterOptions(SmallParams());
    e->BuildRetouchLayers();
    EXPECT_EQ(e->Retouch.FRetouchDetail->FWidth, 1);
    EXPECT_EQ(e->Retouch.FRetouchSmooth->FWidth, 1);
}

// ---- Texture pattern -------------------------------------------------------------------------------

TEST(TextureScale, FactorByFaceSize)
{
    EXPECT_DOUBLE_EQ(TextureScaleFactor(200, 999), 1.0);
    EXPECT_DOUBLE_EQ(TextureScaleFactor(800, 0), 8.0 / 3);
    EXPECT_DOUBLE_EQ(TextureScaleFactor(801, 0), 801 / 300.0);
    EXPECT_DOUBLE_EQ(TextureScaleFactor(500, 0), 500 / 250.0);
    EXPECT_DOUBLE_EQ(TextureScaleFactor(0, 600), 2.0);
    EXPECT_DOUBLE_EQ(TextureScaleFactor(-3, 150), 0.5);
}

TEST_F(RetouchTest, TextureAtFaceSize200IsThePatternTiledFromTheCorner)
{
    const TPicture file = LoadPicture(AppFolder() + "StoredImages/Patterns/Texture.ptx");
    const QImage pattern = file.Image.convertToFormat(QImage::Format_RGB32);
    auto e = MakeDocument(8, 8);
    TRetouchParams params;
    params.FaceSize = 200;
    e->SetFilterOptions(params);
    TKIVLayer layer(pattern.width() + 44, 300);
    e->LoadTextureLayer(layer);
    for (int32_t y = 0; y < layer.FHeight; y += 13)
        for (int32_t x = 0; x < layer.FWidth; x += 7) {
            const QRgb p = pattern.pixel(x % pattern.width(), y % pattern.height());
            ASSERT_EQ(layer.FRed->GetPixel(x, y), qRed(p)) << x << "," << y;
            ASSERT_EQ(layer.FBlue->GetPixel(x, y), qBlue(p)) << x << "," << y;
        }
}

TEST_F(RetouchTest, TextureWithoutFaceIsScaledByTheSelectionAndNeverToNothing)
{
    // Without a face the pattern follows the selection's width; an empty selection has none.
    const struct {
        TRect Selection;
    } cases[] = {{{3, 3, 4, 9}}, {{0, 0, 0, 0}}, {{1, 1, 31, 9}}};
    for (const auto& c : cases) {
        auto e = MakeDocument(40, 12);
        if (c.Selection.IsEmpty())
            e->FSelection->Clear();
        else
            SelectRect(*e, c.Selection);
        e->SetFilterOptions(TRetouchParams{});
        TKIVLayer layer(16, 16);
        e->LoadTextureLayer(layer);
        int32_t nonZero = 0;
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x)
                nonZero += layer.FRed->GetPixel(x, y) != 0;
        EXPECT_EQ(nonZero, 256) << "selection width " << c.Selection.Width();
    }
}

TEST_F(RetouchTest, MissingTextureIsReportedOncePerCauseAndLeavesTheLayer)
{
    std::vector<std::string> shown;
    TProblemReporter reporter([&](const std::string& Message) { shown.push_back(Message); });
    for (int file = 0; file < 3; ++file) {
        auto e = MakeDocument(40, 30, uint32_t(file));
        e->Retouch.FTextureFile = "/nonexistent/Texture.ptx";
        e->FReporter = &reporter;
        SelectRect(*e, {5, 5, 35, 25});
        TRetouchParams params = SmallParams();
        params.SkinType = 2;
        params.FaceSize = 100;
        e->SetFilterOptions(params);
        TKIVLayer layer(10, 10);
        FillPlanes(layer, 77);
        e->LoadTextureLayer(layer);
        EXPECT_EQ(layer.FGreen->GetPixel(3, 3), 77);
        e->BuildRetouchLayers();
        EXPECT_EQ(e->Retouch.FRetouchDetail->FWidth, 30) << "the build goes on without the pattern";
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Texture file, Texture.ptx, does not exist");
}

TEST_F(RetouchTest, PatternOfAnotherFormatStopsTheBuildCleanly)
{
    QTemporaryDir dir;
    const QString png = QDir(dir.path()).filePath("Texture.ptx");
    QImage(8, 8, QImage::Format_RGB32).save(png, "PNG");
    auto e = MakeDocument(40, 30);
    SelectRect(*e, {5, 5, 35, 25});
    TRetouchParams params = SmallParams();
    params.SkinType = 2;
    params.FaceSize = 100;
    e->SetFilterOptions(params);
    e->Retouch.FTextureFile = png.toStdString();
    try {
        e->SetEditMode(emRetouch);
        FAIL() << "expected an error";
    } catch (const EVistrelError& error) {
        EXPECT_STREQ(error.what(), "File format is not supported");
    }
    EXPECT_FALSE(e->Retouch.FRetouchActive);
    EXPECT_EQ(e->Retouch.FRetouchDetail->FWidth, 1);
    EXPECT_EQ(e->Retouch.FRetouchSmooth->FWidth, 1);
    EXPECT_EQ(FProgress.Complete, FProgress.Total);
}

// ---- Bitmap scaling --------------------------------------------------------------------------------

namespace
{

QImage GreyBitmap(int32_t W, int32_t H, const std::vector<int>& Values)
{
    QImage image(W, H, QImage::Format_RGB32);
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const int v = Values[size_t(y * W + x)];
            image.setPixel(x, y, qRgb(v, v, v));
        }
    return image;
}

} // namespace

TEST(ScaleBitmap, HalfOfFiveByFiveIsThreeByThreeWithShorterLastBoxes)
{
    std::vector<int> values(25);
    for (int i = 0; i < 25; ++i)
        values[size_t(i)] = i * 10;
    QImage image = GreyBitmap(5, 5, values);
    TMyFilter::ScaleBitmap(image, 0.5);
    ASSERT_EQ(image.width(), 3);
    ASSERT_EQ(image.height(), 3);
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    const int expected[3][3] = {{30, 50, 65}, {130, 150, 165}, {205, 225, 240}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(qRed(image.pixel(x, y)), expected[y][x]) << x << "," << y;
}

TEST(ScaleBitmap, DoublingInterpolatesAndCopiesTheLastColumnAndRow)
{
    QImage image = GreyBitmap(2, 2, {0, 100, 200, 50});
    TMyFilter::ScaleBitmap(image, 2.0);
    ASSERT_EQ(image.width(), 4);
    // 87.5 rounds to even; the last row copies pixel (t, r) without interpolating across.
    const int expected[4][4] = {
        {0, 50, 100, 100}, {100, 88, 100, 100}, {200, 200, 50, 50}, {200, 200, 50, 50}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(qGreen(image.pixel(x, y)), expected[y][x]) << x << "," << y;
}

TEST(ScaleBitmap, NeverScalesToNothing)
{
    QImage image = GreyBitmap(3, 2, {1, 2, 3, 4, 5, 6});
    TMyFilter::ScaleBitmap(image, 0.01);
    EXPECT_EQ(image.size(), QSize(1, 1));
    QImage same = GreyBitmap(3, 2, {1, 2, 3, 4, 5, 6});
    TMyFilter::ScaleBitmap(same, 0);
    EXPECT_EQ(same.size(), QSize(3, 2));
}

// ---- Retouch mode ----------------------------------------------------------------------------------

namespace
{

std::unique_ptr<TMyFilter> RetouchModeDocument()
{
    auto e = MakeDocument(80, 60, 11);
    SelectRect(*e, {20, 15, 60, 45});
    e->SetFilterOptions(SmallParams());
    e->SetEditMode(emRetouch);
    return e;
}

} // namespace

TEST_F(RetouchTest, EnteringRetouchModeFeathersAndBuildsTheLayers)
{
    auto e = RetouchModeDocument();
    EXPECT_TRUE(e->Retouch.FRetouchActive);
    EXPECT_EQ(e->FCurrentKind, lkRetouchSmooth);
    EXPECT_EQ(e->FCurrent, e->Retouch.FRetouchSmooth.get());
    // The feather widens the selection beyond the 40 x 30 rectangle.
    EXPECT_GT(e->Retouch.FRetouchDetail->FWidth, 40);
    EXPECT_LT(e->Retouch.FRetouchDetail->FLeft, 20);
    EXPECT_EQ(e->Retouch.FRetouchSmooth->FWidth, e->Retouch.FRetouchDetail->FWidth);
    EXPECT_GT(e->FSelection->FCoverage->GetPixel(19, 30), 0);
    EXPECT_NE(LayerState(*e->FWorking), LayerState(*e->FOriginal));
    EXPECT_EQ(e->FWorking->FRed->GetPixel(2, 2), e->FOriginal->FRed->GetPixel(2, 2));

    e->SetEditMode(emNormal);
    EXPECT_EQ(e->Retouch.FRetouchDetail->FWidth, 1);
    EXPECT_EQ(LayerState(*e->FWorking), LayerState(*e->FOriginal));
}

TEST_F(RetouchTest, ChangesInRetouchModeAreBlendedAgain)
{
    auto e = RetouchModeDocument();
    const TLayerState blended = LayerState(*e->FWorking);
    const TRect inside{38, 28, 42, 32};

    PaintRect(*e, *e->FWorking, inside, 3);
    TMyFilter::ClearRect(e->FDirtyRect);
    e->MarkRectChanged(inside);
    EXPECT_EQ(LayerState(*e->FWorking), blended) << "MarkRectChanged";

    TUndoStep edit(e->History, lkRetouchSmooth);
    PaintRect(*e, *e->Retouch.FRetouchSmooth, inside, 0);
    e->UpdateRetouchPreview(true);
    TMyFilter::ClearRect(e->FDirtyRect);
    edit.Commit("Brush", hbkColor);
    EXPECT_NE(LayerState(*e->FWorking), blended);
    e->Undo(1);
    EXPECT_EQ(LayerState(*e->FWorking), blended) << "undo";

    PaintRect(*e, *e->FWorking, inside, 3);
    e->SetEditMode(emSelectionAside);
    e->SetEditMode(emRetouch);
    EXPECT_EQ(e->FWorking->FRed->GetPixel(40, 30), blended.R[30 * 80 + 40]) << "back from mode 3";
}

TEST_F(RetouchTest, BrushReSmoothingChangesOnlyTheBrushArea)
{
    auto e = RetouchModeDocument();
    const TLayerState before = LayerState(*e->Retouch.FRetouchDetail);
    e->Retouch.FRetouchMask->FCoverage->FPixels.Fill(0);
    for (int32_t y = 25; y < 35; ++y)
        for (int32_t x = 30; x < 40; ++x)
            e->Retouch.FRetouchMask->FCoverage->SetPixel(x, y, 255);
    e->Retouch.FRetouchMask->FActive = true;
    e->RetouchBrushArea(6.0);
    const TLayerState after = LayerState(*e->Retouch.FRetouchDetail);
    EXPECT_NE(after, before);
    const int32_t w = after.Width;
    for (const TPoint& far : {TPoint{20, 20}, TPoint{55, 40}})
        EXPECT_EQ(after.G[size_t((far.Y - after.Top) * w + far.X - after.Left)],
                  before.G[size_t((far.Y - after.Top) * w + far.X - after.Left)]);
    EXPECT_EQ(e->Retouch.FRetouchDetail->FSelection, e->FSelection.get());
    e->ClearBrushMask();
    EXPECT_FALSE(e->Retouch.FRetouchMask->FActive);

    e->Retouch.FRetouchActive = false;
    e->Retouch.FRetouchMask->FCoverage->SetPixel(35, 30, 255);
    e->Retouch.FRetouchMask->FActive = true;
    e->RetouchBrushArea(1.0);
    EXPECT_EQ(LayerState(*e->Retouch.FRetouchDetail), after);
}

TEST_F(RetouchTest, LightEngineHasNoBrushMaskToReSmooth)
{
    const TBuffers b = RandomBuffers(30, 20, 2);
    auto e = TMyFilter::CreateNoHistory(b.R.data(), b.G.data(), b.B.data(), 30, 20);
    e->SmoothBrushArea(2.0);
    e->ClearBrushMask();
    EXPECT_EQ(FProgress.Complete, FProgress.Total);
}

// ---- The previews' scaled build --------------------------------------------------------------------

TEST_F(RetouchTest, ScaledBuildBlursOnlyAboveSigmaTwoTenths)
{
    // The same edge-preserving blur in every build (same picture, radius and threshold), so the smooth
    // layers differ only by the Gaussian after it: none at a sigma of 0.08 or 0.2, one at 1.
    const int32_t w = 40, h = 30;
    TBuffers b;
    for (auto* plane : {&b.R, &b.G, &b.B}) {
        plane->resize(size_t(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                (*plane)[size_t(y * w + x)] = Byte(3 * x + 5 * y);
    }
    std::vector<std::vector<Byte>> smooth;
    for (const int32_t sizeClass : {12, 30, 150}) {
        TMyFilter e(b.R.data(), b.G.data(), b.B.data(), w, h);
        SelectRect(e, {5, 5, 35, 25});
        TRetouchParams params = SmallParams();
        params.SizeClass = sizeClass;
        params.BlurRadius = 1;
        params.BlurThreshold = 255;
        e.SetFilterOptions(params);
        e.BuildRetouchLayersScaled(100, 1.0);
        EXPECT_EQ(e.GetEditMode(), emRetouch);
        EXPECT_TRUE(e.Retouch.FRetouchActive);
        // The brush mask keeps the document's frame, as the brushes and the heal fill expect.
        EXPECT_EQ(e.Retouch.FRetouchMask->FWidth, w);
        EXPECT_EQ(e.Retouch.FRetouchMask->FHeight, h);
        EXPECT_EQ(e.Retouch.FRetouchMask->FCoverage->Bounds(), (TRect{0, 0, w, h}));
        std::vector<Byte> red;
        for (int32_t y = 5; y < 25; ++y)
            for (int32_t x = 5; x < 35; ++x)
                red.push_back(e.Retouch.FRetouchSmooth->FRed->GetPixel(x, y));
        smooth.push_back(red);
    }
    EXPECT_TRUE(smooth[0] == smooth[1]) << "sigma 0.2 blurs nothing";
    EXPECT_FALSE(smooth[1] == smooth[2]) << "sigma 1 blurs";
}

TEST_F(RetouchTest, NormalModeEndsTheRetouchBrushes)
{
    THandBlend doc(30, 20, {2, 2, 20, 15});
    doc.Engine->SetEditMode(emNormal);
    EXPECT_FALSE(doc.Engine->Retouch.FRetouchActive);
    doc.Engine->SetBrushParams({4, 255, 0, 0}, TBrushTarget::BrushMask);
    doc.Engine->ReprocessBrushAt(10, 10);
    EXPECT_EQ(doc.Engine->Retouch.FRetouchMask->FCoverage->GetPixel(10, 10), 0);
}

TEST_F(RetouchTest, ScaledBuildOfAnEmptySelectionIsNotActive)
{
    auto e = MakeDocument(30, 20);
    e->Retouch.FRetouchActive = true;
    e->SetFilterOptions(SmallParams());
    e->BuildRetouchLayersScaled(50, 0.5);
    EXPECT_EQ(e->GetEditMode(), emRetouch);
    EXPECT_FALSE(e->Retouch.FRetouchActive);
}

// ---- The batch's one-shot retouch ------------------------------------------------------------------

TEST_F(RetouchTest, PortraitRetouchChangesSkinAndNothingOutsideTheSelection)
{
    QImage image(PortraitFile);
    ASSERT_FALSE(image.isNull());
    TPixelArray r, g, b;
    SplitBitmapPlanes(image, r, g, b);
    auto e = TMyFilter::CreateNoHistory(r.Data(), g.Data(), b.Data(), image.width(), image.height());
    e->DetectFaceSkinMask();
    ASSERT_GT(e->Face.FFaceSize, 0);
    EXPECT_EQ(FBatch.Complete, 4);
    const TLayerState before = LayerState(*e->FWorking);
    e->SetFilterOptions(RetouchParamsForFace(e->Face.FFaceSize));
    e->ApplyRetouch();
    EXPECT_EQ(FBatch.Complete, 11);
    const TLayerState after = LayerState(*e->FWorking);
    const TChannel& coverage = *e->FSelection->FCoverage;
    int64_t changed = 0, selected = 0;
    for (int32_t y = 0; y < image.height(); ++y)
        for (int32_t x = 0; x < image.width(); ++x) {
            const size_t i = size_t(y) * size_t(image.width()) + size_t(x);
            const bool differs =
                after.R[i] != before.R[i] || after.G[i] != before.G[i] || after.B[i] != before.B[i];
            if (coverage.GetPixel(x, y) == 0) {
                ASSERT_FALSE(differs) << "outside the selection at " << x << "," << y;
                continue;
            }
            ++selected;
            changed += differs;
        }
    EXPECT_GT(changed, selected / 2);
    // Around each cheek (points measured once on the portrait) the pixels are smoothed; with the pores put
    // back whole about half of them come out at their own value again.
    for (const TPoint& cheek : {TPoint{200, 240}, TPoint{330, 240}}) {
        int32_t smoothed = 0;
        for (int32_t y = cheek.Y - 5; y <= cheek.Y + 5; ++y)
            for (int32_t x = cheek.X - 5; x <= cheek.X + 5; ++x) {
                const size_t i = size_t(y) * size_t(image.width()) + size_t(x);
                smoothed +=
                    after.R[i] != before.R[i] || after.G[i] != before.G[i] || after.B[i] != before.B[i];
            }
        EXPECT_GT(smoothed, 121 / 3) << cheek.X << "," << cheek.Y;
    }
}

// A grey and a sepia copy of a portrait retouched under the colour picture's own selection and settings,
// as a retoucher who selects the skin by hand would: the copies keep the face's feature edges and pores as
// the colour picture does. The smoothing tells the skin from a lid, a nostril or a lip line by the
// greatest step of any channel, which on colour skin runs about a quarter past the light's; the copies
// step only as far as their light, and with the thresholds of colour skin the grey copy kept 94 % of its
// strongest edges against 97 % in colour, and lost 15 % of its pores against 12 %. One-toned skin keeps
// the soft shading lines that stand a little out of it and leaves the shade along the selection's border
// at its level, which colour skin need not: the copies smooth the blotches up to half a point less.
TEST_F(RetouchTest, AGreyOrSepiaCopyUnderTheColourSelectionKeepsItsFeaturesAsTheColourDoes)
{
    // A face of about 240 pixels looking down in warm light.
    const char* file = "/usr/share/doc/opencv-doc/opencv4/html/05.jpg";
    QImage image(file);
    if (image.isNull())
        GTEST_SKIP() << file << " is not installed";
    image = image.convertToFormat(QImage::Format_RGB32);
    // The picture in Tone retouched under Selection (the colour picture's own when null): its measures.
    const auto retouched = [&](testsupport::TTone Tone, const TKIVSelect* Selection, TKIVSelect* Found) {
        QImage copy = image;
        testsupport::Retone(copy, Tone);
        TPixelArray r, g, b;
        SplitBitmapPlanes(copy, r, g, b);
        auto e = TMyFilter::CreateNoHistory(r.Data(), g.Data(), b.Data(), copy.width(), copy.height());
        e->DetectFaceSkinMask();
        const int32_t face = e->Face.FFaceSize;
        if (Selection)
            e->FSelection->CopyFrom(*Selection);
        else
            Found->CopyFrom(*e->FSelection);
        TKIVLayer before(copy.width(), copy.height());
        before.CopyFrom(*e->FWorking);
        TRetouchParams params = RetouchParamsForFace(face);
        SetRetouchLight(params, 15, TRetouchLight::Medium);
        e->SetFilterOptions(params);
        e->ApplyRetouch();
        return testsupport::MeasureRetouch(before, *e->FWorking, *e->FSelection->FCoverage, {}, face);
    };
    TKIVSelect selection(image.width(), image.height(), false);
    const testsupport::TRetouchMeasure colour = retouched(testsupport::TTone::Colour, nullptr, &selection);
    ASSERT_GT(colour.EdgesKept, 0.9) << "the colour picture keeps its features";
    for (const testsupport::TTone tone : {testsupport::TTone::Grey, testsupport::TTone::Sepia}) {
        const testsupport::TRetouchMeasure m = retouched(tone, &selection, nullptr);
        const char* name = testsupport::ToneName(tone);
        EXPECT_GE(m.EdgesKept, colour.EdgesKept - 0.005) << name << ": the feature lines are kept";
        EXPECT_GE(m.PoreMid, colour.PoreMid - 0.01) << name << ": the pores are kept";
        EXPECT_LE(m.Blotch, colour.Blotch + 0.0055) << name << ": the blotches are smoothed";
    }
}

// A grey and a sepia portrait retouched under their own selection, which light makes of the even skin
// alone: its pores lie all under the smoothing's threshold, and with the thresholds and the shade's band
// of colour skin the copies of two faces of about 250 pixels lost 30-35 % of their mid pores, where the
// goal allows 28 % (the colour pictures 19-24 %). Their pores' band goes back on the lit skin too, and the
// blotches are still taken out. The soft lines left in that even skin (the shading along the nose, the
// creases under the lids) are kept as feature lines: with colour skin's line step the grey copy of the
// face in warm light kept 89.7 % of its strongest edges. A small face's line step is its skin's own
// strength, which those soft lines make up: held there at colour skin's, the grey and sepia copies of a
// smiling face of 76 pixels kept 87.1-87.3 % of their strongest edges and the blonde face looking down
// shrunk to about 105 pixels 83.8-85.1 %. On a face that small the skin light encloses is selected too,
// but for a lid's or a lip's width beside the eyes' and the mouth's holes: without it the smiling face
// kept 88.5-88.8 %. Even at the step of its skin, the smiling face enlarged to about 200 pixels kept
// 86-88 % and the shrunk blonde 86.0-86.8 %, their soft lines spread evenly under it: where the strongest
// cells of one-toned skin stand a little out of it they keep the original in full (96 % and 93 % now).
// The skin's fine texture comes back as it went in: with the detail layer's two-level steps and the
// smooth layer's own rounding both left on the skin, the grey copy of the face with glasses and stubble
// gained 15.4 % of its finest (3x3) texture (its sepia copy 6.2 %, the grey face in warm light 5.6 %), the
// grey's three channels stepping together.
TEST_F(RetouchTest, AGreyOrSepiaPortraitKeepsThePoresAndSoftLinesOfTheEvenSkinItsLightSelects)
{
    // The picture retouched as the batch does for its face, with its measures and the retouched bytes.
    const auto retouched = [](QImage& Picture, testsupport::TRetouchMeasure& Measure, int32_t& Face) {
        TPixelArray r, g, b;
        SplitBitmapPlanes(Picture, r, g, b);
        auto e = TMyFilter::CreateNoHistory(r.Data(), g.Data(), b.Data(), Picture.width(), Picture.height());
        e->DetectFaceSkinMask();
        Face = e->Face.FFaceSize;
        TKIVLayer before(Picture.width(), Picture.height());
        before.CopyFrom(*e->FWorking);
        TFaceRetouchChoice choice;
        choice.MediumSkin = false;
        e->SetFilterOptions(RetouchOptionsForFace(std::max(Face, 1), choice));
        e->ApplyRetouch();
        Measure = testsupport::MeasureRetouch(before, *e->FWorking, *e->FSelection->FCoverage, {}, Face);
        return testsupport::LayerPlanes(*e->FWorking);
    };
    const std::string html = "/usr/share/doc/opencv-doc/opencv4/html/";
    const struct {
        std::string File;
        double Scale;        // of the installed picture
        int32_t Least, Most; // the face's width found, in that range
        double Pores;        // the pores lost at most (goal: 28 % from 130 pixels, 38 % below)
        double Edges;        // the share of the strongest edges kept at least (goal 90 %)
    } cases[] = {
        // A face looking down in warm light, a blonde face looking down and a face with glasses and
        // stubble, each of about 250 pixels.
        {html + "05.jpg", 1, 200, 300, -0.28, 0.90},
        {html + "12.jpg", 1, 200, 300, -0.28, 0.90},
        {html + "example.jpg", 1, 200, 300, -0.28, 0.90},
        // A smiling face of 76 pixels, enlarged to about 200, and the blonde face shrunk to about 105.
        {"/usr/lib/python3/dist-packages/skimage/data/astronaut.png", 1, 70, 82, -0.38, 0.90},
        {"/usr/lib/python3/dist-packages/skimage/data/astronaut.png", 2.65, 180, 230, -0.28, 0.95},
        {html + "12.jpg", 0.4, 90, 115, -0.38, 0.92},
    };
    int32_t opened = 0;
    for (const auto& c : cases) {
        QImage image(QString::fromStdString(c.File));
        if (image.isNull())
            continue;
        image = image.convertToFormat(QImage::Format_RGB32);
        if (c.Scale != 1)
            image = image.scaled(int(std::lround(image.width() * c.Scale)),
                                 int(std::lround(image.height() * c.Scale)), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
        for (const testsupport::TTone tone : {testsupport::TTone::Grey, testsupport::TTone::Sepia}) {
            QImage copy = image;
            testsupport::Retone(copy, tone);
            testsupport::TRetouchMeasure m;
            int32_t face = 0;
            const std::vector<Byte> bytes = retouched(copy, m, face);
            const std::string name = c.File +
                                     (c.Scale < 1   ? " shrunk "
                                      : c.Scale > 1 ? " enlarged "
                                                    : " ") +
                                     testsupport::ToneName(tone);
            std::fprintf(stderr, "%s: face %d, pores %.3f/%.3f, blotches %.3f, texture %.3f, edges %.3f\n",
                         name.c_str(), face, m.PoreFine, m.PoreMid, m.Blotch, m.Texture, m.EdgesKept);
            ASSERT_GE(face, c.Least) << name;
            ASSERT_LE(face, c.Most) << name;
            EXPECT_GE(m.PoreMid, c.Pores) << name << ": the pores are kept";
            EXPECT_GE(m.PoreFine, c.Pores) << name << ": the finest pores are kept";
            EXPECT_GE(m.EdgesKept, c.Edges) << name << ": the feature lines are kept";
            EXPECT_LE(m.Blotch, -0.05) << name << ": the blotches are smoothed";
            EXPECT_LE(m.Texture, 0.05) << name << ": the fine texture is not roughened";
            if (opened++ == 0) {
                EXPECT_TRUE(retouched(copy, m, face) == bytes) << name << ": the same bytes on a repeat";
            }
        }
    }
    if (opened == 0)
        GTEST_SKIP() << "none of the portraits is installed";
}

// Skin told by light ends where it darkens: a cheek's shade, a groove beside the nose or a band of shade
// along the jaw runs along the border before a pale backdrop or lid. The smoothing's window at the border
// held the lit skin inside alone and lifted that shade towards it, and the feather blended the lifted band
// into the untouched surroundings as a light rim (2-4 levels on the last pixels of a grey copy of a
// portrait). Drawn here on one-toned skin with folds, blotches and pores, on faces of 100 and 200 pixels:
// the band's last two pixels inside the border came up by 0.33 and 1.12 levels on the mean, and now by
// 0.05 and 0.4, while the blotches inside are taken out.
TEST_F(RetouchTest, TheShadeAlongAOneTonedFacesBorderIsNotLiftedIntoALightRim)
{
    const int32_t w = 260, h = 260;
    const struct {
        testsupport::TTone Tone;
        int32_t Face;
        double Lifted; // the most the band along the border may come up, on the mean
    } cases[] = {{testsupport::TTone::Grey, 100, 0.2},
                 {testsupport::TTone::Sepia, 100, 0.2},
                 {testsupport::TTone::Grey, 200, 0.7},
                 {testsupport::TTone::Sepia, 200, 0.7}};
    for (const auto& c : cases) {
        // The skin's oval on a backdrop of 210, its selection ending at BorderAt of its radius in a band of
        // shade 24 levels deep and a fiftieth of the face wide; folds and blotches over the skin, and pores.
        constexpr double BorderAt = 0.93;
        const double rx = 0.4 * c.Face, ry = 0.55 * c.Face, blotch = c.Face / 20.0, shade = c.Face / 50.0;
        const std::array<std::array<double, 3>, 4> blotches{{{-0.3 * rx, -0.2 * ry, 10},
                                                             {0.35 * rx, 0.1 * ry, -10},
                                                             {0, 0.4 * ry, 8},
                                                             {-0.1 * rx, -0.5 * ry, -8}}};
        const auto oval = [&](int32_t X, int32_t Y) {
            const double dx = (X - w / 2) / rx, dy = (Y - h / 2) / ry;
            return std::sqrt(dx * dx + dy * dy);
        };
        // How far inside the border a point lies, in pixels.
        const auto inside = [&](int32_t X, int32_t Y) { return (BorderAt - oval(X, Y)) * std::min(rx, ry); };
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> pores(-4, 4);
        QImage picture(w, h, QImage::Format_RGB32);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                double v = 210;
                if (oval(x, y) <= 1) {
                    const double d = inside(x, y);
                    v = 160 - 24 * std::exp(-0.5 * d * d / (shade * shade)) +
                        5 * std::sin(x * 0.7) * std::sin(y * 0.5) + pores(rng);
                    for (const auto& b : blotches) {
                        const double bx = x - w / 2 - b[0], by = y - h / 2 - b[1];
                        v += b[2] * std::exp(-0.5 * (bx * bx + by * by) / (blotch * blotch));
                    }
                }
                const int32_t g = int32_t(std::lround(v));
                picture.setPixel(x, y, qRgb(g, g, g));
            }
        testsupport::Retone(picture, c.Tone);
        TPixelArray r, g, b;
        SplitBitmapPlanes(picture, r, g, b);
        auto e = TMyFilter::CreateNoHistory(r.Data(), g.Data(), b.Data(), w, h);
        TKIVSelect& selection = *e->FSelection;
        selection.Clear();
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (inside(x, y) >= 0) {
                    selection.FCoverage->SetPixel(x, y, 255);
                    selection.FMask(x, y) = true;
                }
        selection.FActive = true;
        TKIVLayer before(w, h);
        before.CopyFrom(*e->FWorking);
        e->SetFilterOptions(RetouchOptionsForFace(c.Face, TFaceRetouchChoice{}));
        e->ApplyRetouch();
        double lifted = 0;
        int32_t band = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                if (const double d = inside(x, y); d >= 0 && d < 2)
                    lifted += e->FWorking->FGreen->GetPixel(x, y) - before.FGreen->GetPixel(x, y), ++band;
        const testsupport::TRetouchMeasure m =
            testsupport::MeasureRetouch(before, *e->FWorking, *e->FSelection->FCoverage, {}, c.Face);
        const std::string name =
            std::string(testsupport::ToneName(c.Tone)) + ", face " + std::to_string(c.Face);
        std::fprintf(stderr, "%s: the band along the border up %.2f levels, blotches %.3f\n", name.c_str(),
                     lifted / std::max(band, 1), m.Blotch);
        ASSERT_GT(band, 100) << name;
        EXPECT_LE(lifted / band, c.Lifted) << name << ": the shade along the border keeps its level";
        EXPECT_LE(m.Blotch, -0.05) << name << ": the blotches are smoothed";
    }
}

TEST_F(RetouchTest, OneShotRetouchWithoutFaceLeavesTheWorkingLayer)
{
    const TBuffers b = RandomBuffers(50, 40, 8);
    auto e = TMyFilter::CreateNoHistory(b.R.data(), b.G.data(), b.B.data(), 50, 40);
    SelectRect(*e, {10, 10, 40, 30});
    const TLayerState before = LayerState(*e->FWorking);
    e->SetFilterOptions(SmallParams());
    e->ApplyRetouch();
    EXPECT_EQ(LayerState(*e->FWorking), before);
    EXPECT_FALSE(e->Retouch.FRetouchActive);
    EXPECT_EQ(FBatch.Complete, 7);

    TRetouchParams params = SmallParams();
    params.FaceSize = 30;
    e->SetFilterOptions(params);
    e->FSelection->Clear();
    e->ApplyRetouch();
    EXPECT_EQ(LayerState(*e->FWorking), before) << "an empty selection builds nothing";
    EXPECT_EQ(FBatch.Complete, 14);
}
