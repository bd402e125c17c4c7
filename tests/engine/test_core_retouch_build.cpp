// The retouch layers of a real portrait at working sizes, pinned to the bytes: the build is tuned for
// speed (reused stores, wide vector paths, threads), and none of that may move a single value.
#include "engine_fixture.h"
#include "image/Parallel.h"
#include "support/one_thread.h"
#include "support/tone_copies.h"
#include "support/vector_levels.h"

#include <QImage>

#include <atomic>
#include <cmath>
#include <functional>

namespace
{

using namespace enginetest;

constexpr const char* PortraitFile = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";
// The portrait's own width, in which the face below was measured once by eye.
constexpr double PortraitWidth = 512;

uint64_t Fnv(uint64_t Hash, const Byte* Data, size_t Count)
{
    for (size_t i = 0; i < Count; ++i)
        Hash = (Hash ^ Data[i]) * 1099511628211ull;
    return Hash;
}

uint64_t LayerHash(const TKIVLayer& Layer, uint64_t Hash = 14695981039346656037ull)
{
    const int32_t frame[4] = {Layer.FLeft, Layer.FTop, Layer.FWidth, Layer.FHeight};
    Hash = Fnv(Hash, reinterpret_cast<const Byte*>(frame), sizeof(frame));
    for (const TChannel* plane : {Layer.FRed.get(), Layer.FGreen.get(), Layer.FBlue.get()})
        Hash = Fnv(Hash, plane->FPixels.Data(), plane->FPixels.Count());
    return Hash;
}

// The detail, smooth and working layers together.
uint64_t BuildHash(const TMyFilter& Engine)
{
    return LayerHash(*Engine.FWorking,
                     LayerHash(*Engine.Retouch.FRetouchSmooth, LayerHash(*Engine.Retouch.FRetouchDetail)));
}

// The portrait enlarged to Width, grey when Grey is set; the skin selection an ellipse over the face with
// a soft rim and two eye holes, made here so that only the layer build decides the bytes.
std::unique_ptr<TMyFilter> PortraitDocument(int32_t Width, bool Grey = false)
{
    const QImage source(PortraitFile);
    if (source.isNull())
        return nullptr;
    QImage image =
        source.scaledToWidth(Width, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    if (Grey)
        testsupport::Retone(image, testsupport::TTone::Grey);
    TPixelArray r, g, b;
    SplitBitmapPlanes(image, r, g, b);
    auto e = std::make_unique<TMyFilter>(r.Data(), g.Data(), b.Data(), image.width(), image.height());
    const double s = Width / PortraitWidth;
    struct TEllipse {
        double X, Y, Rx, Ry;
        // 1 inside, falling to 0 over the rim's share of the radius.
        double Inside(double Px, double Py, double Rim) const
        {
            const double d = std::hypot((Px - X) / Rx, (Py - Y) / Ry);
            return std::clamp((1 - d) / Rim, 0.0, 1.0);
        }
    };
    const TEllipse face{265 * s, 250 * s, 115 * s, 145 * s};
    const TEllipse eyes[] = {{225 * s, 215 * s, 20 * s, 12 * s}, {305 * s, 215 * s, 20 * s, 12 * s}};
    TKIVSelect& selection = *e->FSelection;
    for (int32_t y = 0; y < image.height(); ++y)
        for (int32_t x = 0; x < image.width(); ++x) {
            double c = face.Inside(x, y, 0.1);
            for (const TEllipse& eye : eyes)
                c *= 1 - eye.Inside(x, y, 0.5);
            const Byte v = Byte(std::lround(255 * c));
            selection.FCoverage->SetPixel(x, y, v);
            selection.FMask(x, y) = v != 0;
        }
    selection.FActive = true;
    e->FEditMode = emRetouch;
    e->Retouch.FRetouchActive = true;
    return e;
}

struct TBuildCase {
    const char* Name;
    int32_t Width;       // of the enlarged portrait
    int32_t FaceSize;    // as the window would measure it
    int32_t SkinType;    // 0 natural, 1 relief, 2 texture
    bool HighContrast;   // with opacity 90
    bool HighlightClip;  //
    int32_t PreviewZoom; // 0: the full build; else the previews' scaled build at this percentage
    uint64_t Hash;
    bool Grey = false; // the portrait made grey, whose smooth layer takes the detail's steps
};

const TBuildCase BuildCases[] = {
    // The smooth layer is built at a fifth of the face and enlarged back.
    {"large face", 3000, 1350, 0, false, false, 0, 0xc74e0da8415ee997ull},
    {"relief, high contrast, highlight clip", 1600, 720, 1, true, true, 0, 0x65c539d4cbdc93bdull},
    // A face below the working width: the smooth layer is larger than the selection and shrunk back.
    {"small face, texture", 400, 150, 2, false, false, 0, 0x54e6c4c87d407aedull},
    {"preview at half size", 1600, 720, 0, true, false, 50, 0x921f3d27d2e43a8dull},
    {"grey, large face", 3000, 1350, 0, false, false, 0, 0x84519622878615b3ull, true},
    {"grey, preview at half size", 1600, 720, 0, false, false, 50, 0x88abc652017b47ddull, true},
    {"grey, relief", 1600, 720, 1, false, false, 0, 0xe87df8f30b9b1322ull, true},
};

void Build(TMyFilter& Engine, const TBuildCase& Case)
{
    TRetouchParams params = RetouchParamsForFace(Case.FaceSize);
    params.SkinType = Case.SkinType;
    params.HighContrast = Case.HighContrast;
    params.ContrastOpacity = 90;
    params.HighlightClip = Case.HighlightClip;
    Engine.SetFilterOptions(params);
    // The edge-preserving blur draws its samples from the program-wide generator.
    RandomSeed(19);
    if (Case.PreviewZoom > 0)
        Engine.BuildRetouchLayersScaled(Case.PreviewZoom, Case.PreviewZoom / 100.0);
    else
        Engine.BuildRetouchLayers();
}

} // namespace

TEST_F(EngineTest, RetouchLayersOfThePortraitKeepTheirBytesAtEveryVectorLevel)
{
    for (const TBuildCase& c : BuildCases) {
        auto e = PortraitDocument(c.Width, c.Grey);
        ASSERT_TRUE(e) << PortraitFile;
        ForEachVectorLevel([&](const std::string& Level) {
            Build(*e, c);
            EXPECT_EQ(BuildHash(*e), c.Hash)
                << c.Name << ", " << Level << ": 0x" << std::hex << BuildHash(*e);
        });
    }
}

TEST_F(EngineTest, RebuildingAfterOtherSettingsAndSelectionsGivesTheFirstLayersAgain)
{
    const TBuildCase& c = BuildCases[1];
    auto e = PortraitDocument(c.Width);
    ASSERT_TRUE(e) << PortraitFile;
    const TKIVSelect whole = [&] {
        TKIVSelect copy(e->GetWidth(), e->GetHeight(), true);
        copy.CopyFrom(*e->FSelection);
        return copy;
    }();
    Build(*e, c);
    const uint64_t first = BuildHash(*e);
    // Other options over the same selection: the layers keep their size and are written again.
    TBuildCase other = c;
    other.FaceSize = c.FaceSize / 2;
    other.SkinType = 0;
    Build(*e, other);
    EXPECT_NE(BuildHash(*e), first);
    Build(*e, c);
    EXPECT_EQ(BuildHash(*e), first) << "after other options";
    // A selection cut to its upper part narrows the layers; the whole one widens them again.
    const TRect cut{0, e->GetHeight() * 2 / 5, e->GetWidth(), e->GetHeight()};
    for (int32_t y = cut.Top; y < cut.Bottom; ++y)
        for (int32_t x = cut.Left; x < cut.Right; ++x) {
            e->FSelection->FCoverage->SetPixel(x, y, 0);
            e->FSelection->FMask(x, y) = false;
        }
    Build(*e, c);
    EXPECT_NE(BuildHash(*e), first);
    e->FSelection->CopyFrom(whole);
    Build(*e, c);
    EXPECT_EQ(BuildHash(*e), first) << "after another selection";
}

// Entering the retouch from the working picture skips putting the original back where nothing is
// selected, as the working picture is the original there. An edit outside the face shows whether the
// skip reaches further than that one entry: it must stay after the entry, and go after a later entry
// that is not made from the working picture.
TEST_F(EngineTest, EnteringTheRetouchFromTheWorkingPictureGivesWhatCopyingAndSwitchingGave)
{
    const auto edited = [](TMyFilter& Engine, Byte Value) {
        for (int32_t y = 0; y < 20; ++y)
            std::fill_n(Engine.FWorking->FRed->Row(y), Engine.GetWidth(), Value);
    };
    auto copied = PortraitDocument(800), entered = PortraitDocument(800);
    ASSERT_TRUE(copied && entered) << PortraitFile;
    for (TMyFilter* e : {copied.get(), entered.get()}) {
        e->FEditMode = emNormal;
        e->Retouch.FRetouchActive = false;
        e->SetFilterOptions(RetouchParamsForFace(360));
        edited(*e, 7);
    }
    copied->CopyWorkingToOriginal();
    copied->SetEditMode(emRetouch);
    entered->EnterRetouchFromWorking();
    EXPECT_EQ(BuildHash(*entered), BuildHash(*copied));
    EXPECT_EQ(LayerHash(*entered->FOriginal), LayerHash(*copied->FOriginal));
    EXPECT_EQ(entered->FWorking->FRed->Row(10)[5], 7);

    // Back to the normal mode, another edit, and the retouch entered without making it the original.
    for (TMyFilter* e : {copied.get(), entered.get()}) {
        e->SetEditMode(emNormal);
        edited(*e, 200);
        e->SetEditMode(emRetouch);
    }
    EXPECT_EQ(entered->FWorking->FRed->Row(10)[5], 7) << "the original belongs outside the selection";
    EXPECT_EQ(BuildHash(*entered), BuildHash(*copied));
}

// The retouch stage entered from the working picture, the whole way the window takes: the feather, the
// layers and the blend, on a colour portrait and on a grey one whose planes are compared and worked once.
TEST_F(EngineTest, RetouchEnteredOnOneThreadGivesTheBytesOfEveryThread)
{
    for (const bool grey : {false, true}) {
        uint64_t hashes[2] = {};
        for (const bool single : {false, true}) {
            auto e = PortraitDocument(1600, grey);
            ASSERT_TRUE(e) << PortraitFile;
            e->FEditMode = emNormal;
            e->Retouch.FRetouchActive = false;
            e->SetFilterOptions(RetouchParamsForFace(720));
            const auto enter = [&] { e->EnterRetouchFromWorking(); };
            if (single)
                SingleThreaded(enter);
            else
                enter();
            hashes[single] = BuildHash(*e);
        }
        EXPECT_EQ(hashes[0], hashes[1]) << (grey ? "grey" : "colour");
    }
}
