// Face detection and the skin mask: the real portrait with the real detector, and fake detectors for
// the analysis size, the keep rule, the second call, the widest face, an unset mouth, the reset centre,
// 64-bit face sizes and a detector that cannot run.
#include "engine_fixture.h"
#include "platform/FaceDetect.h"
#include "support/marked_beards.h"
#include "support/one_thread.h"
#include "support/tone_copies.h"
#include "support/vector_levels.h"

#include <QImage>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace
{

using namespace enginetest;

constexpr const char* PortraitFile = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";
constexpr const char* CollageFile = "/usr/share/doc/opencv-doc/opencv4/html/3.jpg";
constexpr const char* RingedEyesFile =
    "/usr/share/doc/opencv-doc/opencv4/html/Cascade_Classifier_Tutorial_Result_Haar.jpg";
constexpr const char* MarkedPaintingFile =
    "/usr/share/doc/opencv-doc/opencv4/html/julia_facedetect_sample.jpg";
constexpr const char* GreyFacesFile = "/usr/share/doc/opencv-doc/opencv4/html/lbp_yale.jpg";

struct TColour {
    Byte R, G, B;
};
constexpr TColour LightSkin{224, 172, 140};
constexpr TColour Black{0, 0, 0};

struct TPicture {
    int32_t Width = 0, Height = 0;
    std::vector<Byte> R, G, B;

    TPicture(int32_t W, int32_t H, TColour C)
        : Width(W), Height(H), R(size_t(W) * H, C.R), G(size_t(W) * H, C.G), B(size_t(W) * H, C.B)
    {
    }
    void Fill(const TRect& Rect, TColour C)
    {
        for (int32_t y = Rect.Top; y < Rect.Bottom; ++y)
            for (int32_t x = Rect.Left; x < Rect.Right; ++x) {
                const size_t i = size_t(y) * Width + size_t(x);
                R[i] = C.R;
                G[i] = C.G;
                B[i] = C.B;
            }
    }
    // Two dark eyes where a face in Box has them: a box of skin alone is a wall of the skin's colour.
    void Eyes(const TRect& Box)
    {
        const int32_t w = Box.Width(), h = Box.Height();
        for (const double x : {0.25, 0.63})
            Fill({Box.Left + Trunc(x * w), Box.Top + Trunc(0.35 * h), Box.Left + Trunc((x + 0.12) * w),
                  Box.Top + Trunc(0.41 * h)},
                 Black);
    }
    std::unique_ptr<TMyFilter> Engine() const
    {
        return TMyFilter::CreateNoHistory(R.data(), G.data(), B.data(), Width, Height);
    }
};

struct TCoverageAt {
    const char* Where;
    TPoint At;
    Byte Coverage;
};

// Points measured once on the portrait, in document pixels.
void ExpectCoverageAt(const TMyFilter& Engine, const std::vector<TCoverageAt>& Points)
{
    for (const auto& p : Points)
        EXPECT_EQ(Engine.FSelection->FCoverage->GetPixel(p.At.X, p.At.Y), p.Coverage) << p.Where;
}

struct TDetectorCall {
    int32_t Width, Height, Capacity;
};

class FakeFaces : public EngineTest
{
  protected:
    void TearDown() override
    {
        SetFaceDetector({});
        EngineTest::TearDown();
    }
    // Reports Boxes (and Count faces, when given) and records every call.
    void Report(std::vector<std::array<int32_t, 4>> Boxes, int32_t Count = -2)
    {
        SetFaceDetector([this, Boxes, Count](int32_t W, int32_t H, int32_t, const Byte*, const char*,
                                             int32_t* Faces, int32_t Capacity) {
            FCalls.push_back({W, H, Capacity});
            const int32_t n = Count == -2 ? int32_t(Boxes.size()) : Count;
            for (int32_t i = 0; i < std::min<int32_t>(int32_t(Boxes.size()), Capacity / 4); ++i)
                std::copy(Boxes[size_t(i)].begin(), Boxes[size_t(i)].end(), Faces + 4 * i);
            return n;
        });
    }
    // The selection of a grey picture 240 x 260 whose light Light(x, y) gives, row by row, with eyes where a
    // face in Box has them and the detector reporting Box.
    template <class TLight> std::unique_ptr<TMyFilter> SelectGreyFace(const TRect& Box, TLight&& Light)
    {
        TPicture picture(240, 260, Black);
        for (int32_t y = 0; y < picture.Height; ++y)
            for (int32_t x = 0; x < picture.Width; ++x) {
                const Byte v = Light(x, y);
                picture.Fill({x, y, x + 1, y + 1}, {v, v, v});
            }
        picture.Eyes(Box);
        Report({{Box.Left, Box.Right, Box.Top, Box.Bottom}});
        auto engine = picture.Engine();
        engine->DetectFaceSkinMask();
        return engine;
    }
    // A colour face of skin in Box with its eyes, the skin going on above it and down its neck, on black.
    static TPicture FaceOfSkin(const TRect& Box)
    {
        TPicture picture(400, 440, Black);
        picture.Fill({Box.Left, Box.Top - 40, Box.Right, Box.Bottom + 80}, FaceSkin);
        picture.Eyes(Box);
        return picture;
    }
    // Selects the face in Box of Picture, reported alone, and checks the selection at each of Points.
    void ExpectSelectedAt(const TPicture& Picture, const TRect& Box, const std::vector<TCoverageAt>& Points)
    {
        Report({{Box.Left, Box.Right, Box.Top, Box.Bottom}});
        auto engine = Picture.Engine();
        engine->DetectFaceSkinMask();
        ASSERT_GT(engine->Face.FFaceSize, 0);
        ExpectCoverageAt(*engine, Points);
    }
    static constexpr TColour FaceSkin{170, 120, 95};
    std::vector<TDetectorCall> FCalls;
};

} // namespace

// ---- The real portrait -----------------------------------------------------------------------------

namespace
{

class Portrait : public EngineTest
{
  protected:
    static void SetUpTestSuite()
    {
        QImage image(PortraitFile);
        ASSERT_FALSE(image.isNull());
        TPixelArray r, g, b;
        SplitBitmapPlanes(image, r, g, b);
        SetFaceDetector([](int32_t W, int32_t H, int32_t Bits, const Byte* Buffer, const char* Path,
                           int32_t* Faces, int32_t Capacity) {
            const int32_t n = detectface(W, H, Bits, Buffer, Path, Faces, Capacity);
            Detected = n;
            return n;
        });
        Engine =
            TMyFilter::CreateNoHistory(r.Data(), g.Data(), b.Data(), image.width(), image.height()).release();
        Engine->DetectFaceSkinMask();
        SetFaceDetector({});
    }
    static void TearDownTestSuite()
    {
        delete Engine;
        Engine = nullptr;
    }
    static TMyFilter* Engine;
    static int32_t Detected;
};
TMyFilter* Portrait::Engine = nullptr;
int32_t Portrait::Detected = -1;

// The box the detector reports for this 512 x 600 portrait, which is analysed at full size.
constexpr TRect PortraitFace{151, 105, 380, 334};

} // namespace

TEST_F(Portrait, OneFaceWhoseSizeAndCentreLieInIt)
{
    EXPECT_EQ(Detected, 1);
    EXPECT_EQ(Engine->Face.FFaceDetectError, "");
    EXPECT_EQ(Engine->Face.FFaceSize, Round(PortraitFace.Width() * 0.8));
    EXPECT_GT(Engine->Face.FFaceCenterX, PortraitFace.Left);
    EXPECT_LT(Engine->Face.FFaceCenterX, PortraitFace.Right);
    EXPECT_GT(Engine->Face.FFaceCenterY, PortraitFace.Top);
    EXPECT_LT(Engine->Face.FFaceCenterY, PortraitFace.Bottom);
}

TEST_F(Portrait, SkinIsSelectedAndEyesAndMouthAreSpared)
{
    // Points measured once on the portrait (document pixels).
    const struct {
        const char* Where;
        TPoint At;
        Byte Coverage;
    } points[] = {
        {"forehead", {260, 145}, 255}, {"left cheek", {200, 240}, 255}, {"right cheek", {330, 240}, 255},
        {"chin", {265, 310}, 255},     {"left eye", {222, 188}, 0},     {"right eye", {314, 188}, 0},
        {"mouth", {268, 272}, 0},      {"background", {40, 40}, 0},
    };
    const TKIVSelect& selection = *Engine->FSelection;
    EXPECT_TRUE(selection.FActive);
    for (const auto& p : points) {
        EXPECT_EQ(selection.FCoverage->GetPixel(p.At.X, p.At.Y), p.Coverage) << p.Where;
        EXPECT_EQ(selection.MaskAt(p.At.X, p.At.Y), p.Coverage > 127) << p.Where;
    }
}

// The dark top bars of her glasses lie between skin pixels of the same rows, above the eyes' spared
// boxes; they are much darker and rougher than her cheeks and are left out, so the smoothing does not
// smear them, while her forehead and the skin between the frames stay selected.
TEST_F(Portrait, TheGlassesDarkFramesAreLeftOut)
{
    const struct {
        const char* Where;
        TPoint At;
        bool Selected;
    } points[] = {
        {"left frame's outer bar", {190, 176}, false},
        {"left frame's inner bar", {220, 172}, false},
        {"right frame's inner bar", {305, 170}, false},
        {"right frame's bar", {310, 174}, false},
        {"forehead", {260, 160}, true},
        {"between the frames", {260, 176}, true},
    };
    for (const auto& p : points)
        EXPECT_EQ(Engine->FSelection->MaskAt(p.At.X, p.At.Y), p.Selected) << p.Where;
}

namespace
{

using testsupport::Retone;
using testsupport::TTone;

// Cloth or skin painted over a portrait: a polygon of the colour with a twill's diagonal ribs and a
// little noise, as a woven tie or skin shows them, in the picture's pixels after its crop.
struct TPainted {
    std::vector<QPointF> Outline;
    TColour Colour;
};

void Paint(QImage& Image, const TPainted& P)
{
    const QPolygonF outline(QList<QPointF>(P.Outline.begin(), P.Outline.end()));
    const QRect box = outline.boundingRect().toAlignedRect().intersected(Image.rect());
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-4, 4);
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            if (!outline.containsPoint(QPointF(x + 0.5, y + 0.5), Qt::OddEvenFill))
                continue;
            const int rib = (x + y) % 4 < 2 ? 6 : -6, shade = rib + noise(rng);
            const auto level = [shade](int V) { return std::clamp(V + shade, 0, 255); };
            Image.setPixel(x, y, qRgb(level(P.Colour.R), level(P.Colour.G), level(P.Colour.B)));
        }
}

// The automatic selection on an installed portrait, painted over, enlarged Scale times and in the Tone,
// or nothing when the portrait is not installed.
std::unique_ptr<TMyFilter> SelectFaceIn(const char* File, double Scale = 1, const QRect& Crop = {},
                                        TTone Tone = TTone::Colour, const std::vector<TPainted>& Painted = {})
{
    QImage image = QImage(File);
    if (image.isNull())
        return nullptr;
    if (!Crop.isEmpty())
        image = image.copy(Crop);
    image = image.convertToFormat(QImage::Format_RGB32);
    for (const TPainted& p : Painted)
        Paint(image, p);
    Retone(image, Tone);
    if (Scale != 1)
        image =
            image.scaled(int(std::lround(image.width() * Scale)), int(std::lround(image.height() * Scale)),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    TPixelArray r, g, b;
    SplitBitmapPlanes(image, r, g, b);
    auto engine = TMyFilter::CreateNoHistory(r.Data(), g.Data(), b.Data(), image.width(), image.height());
    engine->DetectFaceSkinMask();
    return engine;
}

// A picture cut to Crop and scaled, points of the selection found on it, and a size its face exceeds.
struct TSelectedAt {
    const char* Name;
    const char* File;
    std::vector<TCoverageAt> Points;
    double Scale = 1;
    QRect Crop = {};
    int32_t FaceAbove = 0;
    TTone Tone = TTone::Colour;
    std::vector<TPainted> Painted = {};
};

// Grey and sepia copies of installed portraits find the face the colour picture does (a face above 97 %
// of its size there) and leave out the same features: the eyes, the mouth, a moustache and a chin beard,
// a hat's brim, a collar, a shirt, the background. Everything in such a picture has the face's colour,
// and the colour's test selected the beard, the collar and the background with the skin; light and
// smoothness inside the face's oval and its neck tell them apart.
const std::vector<TCoverageAt> GreyPortraitPoints = {
    {"left cheek", {200, 240}, 255}, {"right cheek", {330, 240}, 255}, {"left eye", {222, 188}, 0},
    {"right eye", {314, 188}, 0},    {"mouth", {268, 272}, 0},         {"collar", {200, 420}, 0},
    {"background", {40, 40}, 0}};
// Shading steps across the grey portrait's nose and its flanks more than across the cheeks; the flank beside
// the nose's wing is skin, the nostrils and the mouth below are not.
const std::vector<TCoverageAt> GreyNosePoints = {{"nose's right flank", {288, 234}, 255},
                                                 {"left nostril", {248, 242}, 0},
                                                 {"right nostril", {292, 242}, 0},
                                                 {"mouth", {268, 272}, 0}};
const std::vector<TCoverageAt> SmallToneFacePoints = {{"left cheek", {128, 81}, 255},
                                                      {"right cheek", {168, 81}, 255},
                                                      {"hair", {115, 48}, 0},
                                                      {"backdrop", {188, 94}, 0},
                                                      {"smile", {148, 95}, 0}};
// The admiral made grey or sepia and shrunk to a face of 60 pixels, or sepia at 80: her face's middle, its
// lids, lenses' rims, wrinkles and nose a few pixels apart, was too rough for skin at a pixel's reach, and
// no face was found. Her cheeks are selected; her eyes, mouth, grey hair, hat, collar and the backdrop are
// not.
const std::vector<TCoverageAt> ToneAdmiralAt60Points = {
    {"left cheek", {66, 79}, 255}, {"right cheek", {108, 79}, 255}, {"left eye", {73, 62}, 0},
    {"right eye", {103, 62}, 0},   {"mouth", {88, 89}, 0},          {"hair", {46, 84}, 0},
    {"hat", {88, 38}, 0},          {"collar", {66, 138}, 0},        {"backdrop", {13, 13}, 0}};
const std::vector<TCoverageAt> ToneAdmiralAt80Points = {
    {"left cheek", {88, 105}, 255}, {"right cheek", {144, 105}, 255}, {"left eye", {97, 83}, 0},
    {"right eye", {137, 83}, 0},    {"mouth", {117, 119}, 0},         {"hair", {61, 112}, 0},
    {"hat", {117, 51}, 0},          {"collar", {88, 184}, 0},         {"backdrop", {17, 17}, 0}};
const std::vector<TCoverageAt> GreyNeckPoints = {
    {"neck", {320, 410}, 255},          {"neck's right", {360, 370}, 255}, {"collar's left", {240, 420}, 0},
    {"collar's inside", {255, 425}, 0}, {"collar's right", {420, 420}, 0}, {"background", {60, 200}, 0}};
const std::vector<TCoverageAt> GreyBeardPoints = {
    {"moustache's right end", {186, 170}, 0}, {"chin beard", {150, 206}, 0},
    {"chin beard's middle", {160, 212}, 0},   {"left cheek", {130, 146}, 255},
    {"right cheek", {190, 146}, 255},         {"shirt", {120, 280}, 0}};
// The hat's straw brim, as bright as the forehead and at a glance as smooth, joins it above the forehead;
// the brim's weave is coarser than the skin.
const std::vector<TCoverageAt> GreyHatPoints = {{"brim", {255, 226}, 0},
                                                {"brim above the forehead", {320, 204}, 0},
                                                {"brim above the forehead's left", {290, 206}, 0},
                                                {"forehead", {320, 225}, 255},
                                                {"left cheek", {240, 300}, 255},
                                                {"background", {450, 300}, 0}};
// The face looking down in warm light: the smooth shade between its shaded cheek and the hair is as dark
// as that cheek and joins it at the oval's side, while the shaded cheek stays selected.
const std::vector<TCoverageAt> GreyLookingDownPoints = {{"shade beside the cheek", {160, 335}, 0},
                                                        {"shade beside the cheek's top", {158, 320}, 0},
                                                        {"shaded cheek", {188, 300}, 255},
                                                        {"lit cheek", {330, 300}, 255}};
const std::vector<TCoverageAt> GreyGoateePoints = {{"forehead", {300, 250}, 255},
                                                   {"chin beard", {300, 480}, 0},
                                                   {"T-shirt", {300, 650}, 0},
                                                   {"background", {60, 300}, 0}};

// The blonde's fringe and the bearded man's beard on the colour pictures (see their rows below).
const std::vector<TCoverageAt> FringePoints = {
    {"fringe", {225, 72}, 0},         {"fringe's left", {215, 75}, 0},
    {"fringe's right", {235, 70}, 0}, {"lock of the fringe", {203, 72}, 0},
    {"hairline", {212, 80}, 0},       {"hairline's left", {200, 80}, 0},
    {"forehead", {225, 90}, 255},     {"left cheek", {200, 120}, 255},
    {"right cheek", {250, 120}, 255}};
const std::vector<TCoverageAt> BeardPoints = {{"moustache's right end", {186, 170}, 0},
                                              {"chin beard's left", {130, 188}, 0},
                                              {"chin beard", {150, 206}, 0},
                                              {"chin beard's middle", {160, 212}, 0},
                                              {"left cheek", {130, 146}, 255},
                                              {"right cheek", {190, 146}, 255},
                                              {"jaw", {118, 212}, 255},
                                              {"neck", {170, 250}, 255},
                                              {"neck's left", {150, 260}, 255}};

// A pale girl of the face grid, about 75 pixels: her cheeks and chin lie just outside the chroma the
// skin-membership table grades as skin, her brown hair inside it, and near enough her face's chroma that
// the table's test passed more than a quarter of her box. Only her forehead and a band across the nose
// were selected, and the rows filled between them left her cheeks under the eyes and her chin out.
const std::vector<TCoverageAt> PaleGirlPoints = {{"cheek under the right eye", {158, 33}, 255},
                                                 {"chin", {138, 78}, 255},
                                                 {"teeth", {135, 55}, 0},
                                                 {"lower lip", {140, 64}, 0},
                                                 {"left eye", {121, 17}, 0},
                                                 {"right eye", {162, 23}, 0}};
// Under a strong blue-violet, green or orange cast, faded halfway to grey, no colour is the skin's, and
// faces were told by light alone: none below 60 pixels, and only 20-40 % of what the colour selects on
// the larger ones. With the picture's cast taken out the colour tells the skin as on the colour picture,
// down to faces of 60 pixels and in a group of smaller ones, and leaves out the same features. Of the
// group the palest face is too near grey once faded, and under the blue-violet cast the darkest one's
// cheek beside the nose is left out. Under the wrong white balance, unfaded, the blonde's fringe and the
// bearded man's beard are left out as on the colour pictures (the fringe's lock apart from it is taken).
const std::vector<TCoverageAt> CastPortraitPoints = {
    {"left cheek", {200, 240}, 255}, {"right cheek", {330, 240}, 255}, {"forehead", {265, 150}, 255},
    {"chin", {265, 315}, 255},       {"neck", {255, 360}, 255},        {"left eye", {222, 188}, 0},
    {"right eye", {314, 188}, 0},    {"mouth", {268, 272}, 0},         {"collar", {200, 420}, 0},
    {"background", {40, 40}, 0}};
const std::vector<TCoverageAt> CastPortraitAt60Points = {
    {"left cheek", {66, 79}, 255}, {"right cheek", {108, 79}, 255}, {"left eye", {73, 62}, 0},
    {"right eye", {103, 62}, 0},   {"mouth", {88, 89}, 0},          {"collar", {66, 138}, 0},
    {"background", {13, 13}, 0}};
const std::vector<TCoverageAt> CastHatAt62Points = {
    {"brim", {103, 91}, 0}, {"left cheek", {97, 121}, 255}, {"background", {181, 121}, 0}};
const std::vector<TCoverageAt> CastGroupPoints = {{"bottom left face's cheek", {32, 145}, 255},
                                                  {"bottom right face's cheek", {135, 147}, 255},
                                                  {"top right face's cheek, behind glasses", {139, 52}, 255}};
// A four-in-hand tie below the admiral's chin, its knot between her collar's points, where the neckline's V
// of her neck ends: red of her skin's chroma, and of her skin's colour.
const std::vector<QPointF> TieBelowTheChin = {{240, 403}, {282, 403}, {274, 432}, {288, 530},
                                              {262, 548}, {236, 530}, {250, 432}};
// A bare arm of her skin's colour raised beside her neck, its fingertips touching the neck's side below the
// jaw.
const std::vector<QPointF> ArmBesideTheNeck = {{213, 352}, {213, 358}, {200, 366}, {190, 400}, {150, 470},
                                               {120, 470}, {160, 395}, {178, 362}, {195, 352}};
// An opening of skin below her collar, wider than her neck.
const std::vector<QPointF> OpeningBelowTheCollar = {{230, 392}, {290, 392}, {345, 410},
                                                    {345, 460}, {180, 460}, {180, 410}};
// A neck broader than hers, and below it a low neckline's chest wider than her face.
const std::vector<QPointF> BroadNeck = {{200, 330}, {325, 330}, {328, 400}, {197, 400}};
const std::vector<QPointF> ChestBelowTheBroadNeck = {{197, 398}, {328, 398}, {395, 415},
                                                     {395, 470}, {130, 470}, {130, 415}};
// The chest's sides and middle, and that neck.
const std::vector<TCoverageAt> ChestPoints = {{"chest's left", {170, 440}, 0},
                                              {"chest's right", {365, 440}, 0},
                                              {"chest's middle", {262, 440}, 0},
                                              {"neck", {262, 360}, 255},
                                              {"neck's left", {215, 365}, 255}};
// A lock of hair of her skin's colour down one side of that neck, out to her face's side.
const std::vector<QPointF> LockBesideTheNeck = {{150, 300}, {197, 300}, {197, 420}, {150, 420}};
// A scarf of her skin's colour wound under her chin, wider than her face, and points on it and on her chin.
const std::vector<QPointF> ScarfUnderTheChin = {{130, 330}, {400, 330}, {400, 430}, {130, 430}};
const std::vector<TCoverageAt> ScarfPoints = {{"scarf's left", {200, 395}, 0},
                                              {"scarf's right", {330, 395}, 0},
                                              {"scarf's middle", {265, 395}, 0},
                                              {"cheek", {195, 262}, 255}};
// The knot, the tie and the neck above them, at the picture's size and at a face of about 100 pixels.
const std::vector<TCoverageAt> TiePoints = {{"knot", {261, 412}, 0},
                                            {"knot's foot", {262, 428}, 0},
                                            {"tie", {262, 438}, 0},
                                            {"neck under the chin", {258, 350}, 255},
                                            {"neck's left", {230, 360}, 255}};
const std::vector<TCoverageAt> TiePointsAt100 = {
    {"knot", {143, 225}, 0}, {"tie", {143, 240}, 0}, {"neck under the chin", {141, 191}, 255}};
constexpr TColour RedTie{145, 65, 48};
constexpr TColour SkinColour{175, 100, 70};
constexpr TColour DarkBrownHair{60, 40, 30};
// Stripes up and down of Colour, three pixels wide and three apart, from Left to before Right and from Top to
// Bottom, added to Painted.
void AddStripes(std::vector<TPainted>& Painted, double Left, double Right, double Top, double Bottom,
                TColour Colour)
{
    for (double x = Left; x < Right; x += 6)
        Painted.push_back({{{x, Top}, {x + 3, Top}, {x + 3, Bottom}, {x, Bottom}}, Colour});
}
// That neck and chest, with strands of dark brown hair falling over the chest's left side, three pixels wide
// and three apart.
std::vector<TPainted> ChestWithStrandsOverOneSide()
{
    std::vector<TPainted> painted{{BroadNeck, SkinColour}, {ChestBelowTheBroadNeck, SkinColour}};
    AddStripes(painted, 148, 190, 380, 470, DarkBrownHair);
    return painted;
}
// A high-necked top striped up and down, three pixels each, in her skin's colour and a lighter beige, from
// her neck's foot down over her collar: both pass the colour's test of skin, neither is as dark as a beard,
// and the top joins her neck above it. Points on it, on her neck and on her chin.
std::vector<TPainted> StripedTopBelowTheNeck()
{
    std::vector<TPainted> painted;
    AddStripes(painted, 205, 320, 365, 430, SkinColour);
    AddStripes(painted, 208, 323, 365, 430, {240, 170, 130});
    return painted;
}
const std::vector<TCoverageAt> StripedTopPoints = {{"top's middle", {262, 400}, 0},
                                                   {"top's left", {225, 410}, 0},
                                                   {"top's right", {298, 410}, 0},
                                                   {"neck", {262, 350}, 255},
                                                   {"chin", {265, 315}, 255}};
// Dark brown hair over her left cheek's outer edge from below the eyes to the jaw, and in it a strand of her
// skin's colour, three pixels wide: it passes the colour's test inside her face's oval, cut off from the
// cheek by the dark hair between. Points on that hair and on both cheeks.
const std::vector<TPainted> StrandBesideTheCheek = {
    {{{168, 196}, {192, 196}, {192, 300}, {168, 300}}, DarkBrownHair},
    {{{172, 200}, {175, 200}, {175, 296}, {172, 296}}, SkinColour}};
const std::vector<TCoverageAt> StrandBesideTheCheekPoints = {{"hair at the eyes' foot", {184, 215}, 0},
                                                             {"hair beside the cheek", {184, 240}, 0},
                                                             {"left cheek", {205, 240}, 255},
                                                             {"right cheek", {330, 240}, 255}};
// Skin told by light starts at the forehead too, so the forehead of a grey glasses wearer, cut off from
// her cheeks by the frames' dark bars and their shade, is selected while the bars stay out.
const std::vector<TCoverageAt> GreyGlassesPoints = {{"forehead", {260, 160}, 255},
                                                    {"forehead's left", {240, 150}, 255},
                                                    {"forehead's right", {290, 150}, 255},
                                                    {"left frame's outer bar", {190, 176}, 0},
                                                    {"left frame's inner bar", {220, 172}, 0},
                                                    {"right frame's inner bar", {305, 170}, 0},
                                                    {"right frame's bar", {310, 174}, 0}};
// The face under the hat is lit from her right: the far cheek, in shade, is darker than the face's middle
// by more than the lit skin's range, and its grain darker with it. Judged for its own light it is skin.
const std::vector<TCoverageAt> GreySideLitPoints = {
    {"shaded cheek", {330, 290}, 255}, {"lit cheek", {240, 300}, 255}, {"brim", {255, 226}, 0}};
// At a face of about 60 pixels the hat wearer's nose, its lit ridge and its shaded flank a pixel or two
// wide, is as rough for the light's patches as stubble; skin encloses it, and it is skin, as in colour.
const std::vector<TCoverageAt> SmallNosePoints = {{"nose's ridge", {128, 128}, 255},
                                                  {"nose's shaded flank", {131, 126}, 255},
                                                  {"its lower flank", {134, 128}, 255}};
// The blonde looking down at a face of about 60 pixels shows her nostrils' rims and the shade under her
// nose's tip lower on the box, next to the mouth's hole: they are skin, the lips below are not.
const std::vector<TCoverageAt> LoweredNosePoints = {{"below the nose's tip", {68, 56}, 255},
                                                    {"right nostril's rim", {70, 57}, 255},
                                                    {"right nostril's wing", {72, 58}, 255},
                                                    {"upper lip", {64, 59}, 0},
                                                    {"mouth", {65, 61}, 0}};
// The moustache and the chin beard of a sepia print are rougher than the cheeks at the beard's light,
// and the chin beard's lighter middle, cut off from the cheeks by them, is too small for a chin.
const std::vector<TCoverageAt> SepiaMoustachePoints = {
    {"moustache's right half", {176, 162}, 0}, {"moustache's middle", {165, 162}, 0},
    {"moustache's right end", {186, 170}, 0},  {"chin beard's inner left", {147, 188}, 0},
    {"chin beard's middle", {160, 212}, 0},    {"right cheek", {190, 146}, 255}};

// The admiral's jaw, made grey or sepia, meets a backdrop as bright as her skin along a thin shaded rim,
// which at a face of about 100 pixels the light barely steps across from patch to patch; the rim and the
// backdrop beyond it are left out while her cheek beside it and her jaw below it stay selected.
const std::vector<TCoverageAt> JawRimPointsAt100 = {{"jaw's rim", {187, 152}, 0},
                                                    {"backdrop beyond it", {190, 152}, 0},
                                                    {"cheek beside it", {176, 150}, 255},
                                                    {"jaw below it", {170, 164}, 255}};

// The light's test refuses the skin where the face's own shading turns, under the eyes behind the lenses, and
// left holes there that skin encloses; along their borders the retouch lost the pores and the lines. Skin
// light enough fills them; the eyes, the nostrils and the mouth inside them stay out. The cheek beside the
// mouth stays selected up to her jaw's shaded rim, which is refused as the face's outline.
const std::vector<TCoverageAt> GreyEnclosedSkinPoints = {
    {"under the left eye, behind the lens", {216, 213}, 255},
    {"under the right eye, behind the lens", {310, 208}, 255},
    {"right cheek beside the mouth", {324, 287}, 255},
    {"left eye", {222, 188}, 0},
    {"right eye", {314, 188}, 0},
    {"left nostril", {248, 242}, 0},
    {"right nostril", {292, 242}, 0},
    {"mouth", {268, 272}, 0}};

// Under a warm cast the pale shirt below a short beard has the skin's colour; the beard cuts it off from
// the face, and it is as large as a neck, but it fills the neck's band from side to side where the beard
// ends. It is left out, at the picture's face of 63 pixels and enlarged, while the cheeks and the forehead
// stay selected. Points on the picture as installed, scaled by K.
std::vector<TCoverageAt> ShirtBelowBeardPoints(double K)
{
    const auto at = [K](int32_t X, int32_t Y) { return TPoint{int32_t(X * K), int32_t(Y * K)}; };
    return {{"shirt below the beard", at(266, 215), 0}, {"shirt's left", at(245, 222), 0},
            {"shirt's right", at(286, 222), 0},         {"left cheek", at(252, 160), 255},
            {"right cheek", at(282, 158), 255},         {"forehead", at(266, 124), 255}};
}

// Under a faded green cast the same man's face is found with the cast taken out, and what was left of the
// picture's chroma let the lighter beard along his jaw and the pale shirt below his chin into the skin; for
// their light they are as grey as they are in colour, and are left out while the cheeks and the forehead
// stay selected. The right cheek's point lies above the crease beside the nose, which an open mouth's
// reach takes down to the moustache. Points on the picture as installed, scaled by K.
std::vector<TCoverageAt> GreenCastBeardPoints(double K)
{
    const auto at = [K](int32_t X, int32_t Y) { return TPoint{int32_t(X * K), int32_t(Y * K)}; };
    return {{"beard along the jaw", at(243, 178), 0},
            {"beard along the jaw, lower", at(245, 183), 0},
            {"beard above the jaw's corner", at(247, 188), 0},
            {"shirt below the chin", at(262, 207), 0},
            {"shirt's middle", at(270, 207), 0},
            {"shirt's right", at(280, 205), 0},
            {"left cheek", at(252, 160), 255},
            {"right cheek", at(286, 154), 255},
            {"forehead", at(266, 124), 255}};
}

// The bearded man's moustache and chin beard painted white, as an old man's are. The stubble along his jaw
// beside the chin beard's right arm, up to the mouth's corner, was taken by the dark beard's kinds; beside
// a white beard it is left to the light stubble's, and it stays out while the cheeks and the jaw's skin
// stay selected. Points on the picture as installed, scaled by K.
const std::vector<TPainted> WhiteMoustacheAndChinBeard = {{testsupport::MarkedMoustache(), {228, 228, 228}},
                                                          {testsupport::MarkedChinBeard(), {228, 228, 228}}};
std::vector<TCoverageAt> StubbleBesideAWhiteBeardPoints(double K)
{
    const auto at = [K](int32_t X, int32_t Y) { return TPoint{int32_t(X * K), int32_t(Y * K)}; };
    return {{"stubble beside the mouth's corner", at(205, 168), 0},
            {"stubble beside the chin beard's arm", at(200, 172), 0},
            {"stubble below the moustache's end", at(196, 166), 0},
            {"left cheek", at(150, 140), 255},
            {"right cheek", at(190, 140), 255},
            {"cheek beside the nose", at(160, 150), 255}};
}

// The same man's mouth lies just above his box's foot, and the chroma of his beard's edge below the lower
// lip stood out more than his lips': the mouth was put on the beard, and both lips stayed selected, in colour
// and under a cast, at the picture's size and enlarged. Points on the picture as installed, scaled by K.
std::vector<TCoverageAt> LipsAboveABeardPoints(double K)
{
    const auto at = [K](double X, double Y) { return TPoint{int32_t(X * K), int32_t(Y * K)}; };
    return {{"upper lip", at(265.4, 170.7), 0},
            {"lower lip", at(266.7, 177.4), 0},
            {"left cheek", at(252, 160), 255},
            {"right cheek", at(282, 158), 255}};
}

// A collage of twelve faces cut close, two rows of six. The third face of the lower row is a dark-skinned
// man's, the fifth a tanned man's in a cap: dark in the luma, they were passed over by the detector at
// most sizes, and their skin was left unselected. Their cheeks are selected, the dark man's teeth are not.
// Points on the collage as installed, scaled by K.
std::vector<TCoverageAt> DarkSkinnedCollagePoints(double K)
{
    const auto at = [K](double X, double Y) { return TPoint{int32_t(X * K), int32_t(Y * K)}; };
    return {{"dark-skinned man's left cheek", at(158, 107), 255},
            {"dark-skinned man's right cheek", at(178.5, 102), 255},
            {"dark-skinned man's teeth", at(173.5, 117), 0},
            {"capped man's left cheek", at(291, 107), 255},
            {"capped man's right cheek", at(319, 107), 255}};
}

// A grey painting's face with a detector's box and its label drawn around it in green. Under a warm or a
// blue-violet cast the painting is of one tone but for the marks, which spread its chroma as a colour
// photograph's: the colour's test took the whole box for skin, the lips and the hair beside the cheek
// with it. Points on the picture as installed, scaled by K.
std::vector<TCoverageAt> MarkedPaintingPoints(double K)
{
    const auto at = [K](double X, double Y) { return TPoint{int32_t(X * K), int32_t(Y * K)}; };
    return {{"lips", at(240, 265), 0},
            {"lower lip", at(245, 268), 0},
            {"hair beside the left cheek", at(179, 235), 0},
            {"left cheek", at(215, 240), 255},
            {"right cheek", at(270, 240), 255},
            {"forehead", at(240, 180), 255}};
}

// A grey picture of four faces side by side, the third lit so brightly that its highlights clip under a
// cast. Shrunk to faces of about 100 pixels under an orange cast, the scaling mixed the clipped pixels
// with their neighbours and spread the chroma as a colour photograph's: the colour's test took the third
// face, its fringe with it and its lips in part, and cut it straight across. Told by light, its fringe,
// nostrils and lips stay out while its cheeks, forehead and chin stay selected. Points on the picture as
// installed, scaled by K.
std::vector<TCoverageAt> BrightGreyFacePoints(double K)
{
    const auto at = [K](double X, double Y) { return TPoint{int32_t(X * K), int32_t(Y * K)}; };
    return {{"fringe", at(410, 10), 0},         {"fringe's left", at(353, 15), 0},
            {"upper lip", at(410, 136), 0},     {"lower lip", at(410, 143), 0},
            {"left nostril", at(390, 106), 0},  {"left cheek", at(361, 112), 255},
            {"right cheek", at(462, 112), 255}, {"forehead", at(410, 33), 255},
            {"chin", at(410, 167), 255}};
}

// On the same picture in sepia at its own size, and under a blue-violet cast at faces of about 100 pixels,
// no eyes are found on the bright third face: the eye search left its points far off the picture, glasses'
// rims were found around them as wide as a share of their distance, and clearing them took the third
// face's skin, and under the cast every face's. The cheeks of every face stay selected.
std::vector<TCoverageAt> GreyFacesCheeksPoints(double K)
{
    const auto at = [K](double X, double Y) { return TPoint{int32_t(X * K), int32_t(Y * K)}; };
    return {{"first face's cheek", at(45, 112), 255},       {"second face's cheek", at(209, 112), 255},
            {"third face's left cheek", at(361, 112), 255}, {"third face's right cheek", at(462, 112), 255},
            {"third face's forehead", at(410, 33), 255},    {"fourth face's cheek", at(530, 120), 255}};
}

// In grey at faces of about 100 pixels the third face's box reaches over the second face's right cheek, and
// the third face's skin told by light, written over its whole box, cut that cheek straight along the box's
// edge. The second face's right cheek stays selected beside the third face's.
std::vector<TCoverageAt> CheekBesideTheNextBoxPoints(double K)
{
    const auto at = [K](double X, double Y) { return TPoint{int32_t(X * K), int32_t(Y * K)}; };
    return {{"second face's right cheek", at(316, 90), 255},
            {"its lower end", at(321, 119), 255},
            {"third face's left cheek", at(361, 112), 255}};
}

// The same picture's middle two faces, the second and the third, had weak Haar boxes that no witness
// confirmed, and the improved cascade's own boxes on them gave way to those: both were lost in grey, the
// third under an orange cast and the second under a green one at the picture's size, and the second under
// a blue-violet or a green cast at faces of about 200 pixels. At the picture's size the other one of the two,
// under each of those casts, had a Haar box on its nose and mouth alone standing for it. Their cheeks are
// selected, their eyes and lips are not. Points on the picture as installed, scaled by K.
std::vector<TCoverageAt> MiddleGreyFacesPoints(double K, std::initializer_list<int> Faces)
{
    const auto at = [K](double X, double Y) { return TPoint{int32_t(X * K), int32_t(Y * K)}; };
    std::vector<TCoverageAt> points;
    for (const int face : Faces) {
        if (face == 2)
            points.insert(points.end(), {{"second face's left cheek", at(209, 112), 255},
                                         {"second face's right cheek", at(290, 125), 255},
                                         {"second face's left eye", at(200, 50), 0},
                                         {"second face's right eye", at(295, 50), 0},
                                         {"second face's lips", at(245, 145), 0}});
        if (face == 3)
            points.insert(points.end(), {{"third face's left cheek", at(361, 112), 255},
                                         {"third face's right cheek", at(462, 112), 255},
                                         {"third face's left eye", at(367, 51), 0},
                                         {"third face's right eye", at(459, 51), 0},
                                         {"third face's lips", at(410, 143), 0}});
    }
    return points;
}

// A woman's face with a detector's pure blue rings drawn around her eyes: counted by their coolness the
// rings were darker than her pupils, both eyes were found on their upper arcs, and her eyes were selected.
// Her eyes stay out and her cheeks selected. Points on the picture as installed, scaled by K.
std::vector<TCoverageAt> RingedEyesPoints(double K)
{
    const auto at = [K](double X, double Y) { return TPoint{int32_t(X * K), int32_t(Y * K)}; };
    return {{"left eye", at(205, 254), 0},
            {"right eye", at(312, 244), 0},
            {"left cheek", at(230, 300), 255},
            {"right cheek", at(300, 295), 255}};
}

// A man's face with red dots drawn along its features and its jaw and a detector's box drawn around it,
// beside a plain wall. The box reaches past his jaw over the wall, which in grey and sepia is as smooth as
// his skin and as bright as his face's middle: a strip of it was selected. The wall stays out while his
// cheek and forehead stay selected. Points on the picture as installed, scaled by K.
constexpr const char* WallBesideTheFaceFile = "/usr/share/doc/opencv-doc/opencv4/html/ab-1.jpg";
std::vector<TCoverageAt> WallBesideTheFacePoints(double K)
{
    const auto at = [K](double X, double Y) { return TPoint{int32_t(X * K), int32_t(Y * K)}; };
    return {{"wall beside the eye", at(265, 220), 0},
            {"wall beside the cheek", at(275, 260), 0},
            {"wall beside the jaw", at(280, 320), 0},
            {"left cheek", at(135, 290), 255},
            {"forehead", at(170, 150), 255}};
}

// A point measured on the collage as installed.
struct TCollageAt {
    const char* Where;
    double X, Y;
    Byte Coverage;
};

// Points measured on the collage as installed, scaled by K.
std::vector<TCoverageAt> CollagePointsAt(const std::vector<TCollageAt>& Points, double K)
{
    std::vector<TCoverageAt> scaled;
    for (const TCollageAt& p : Points)
        scaled.push_back({p.Where, {int32_t(p.X * K), int32_t(p.Y * K)}, p.Coverage});
    return scaled;
}

// The popcorn man (top row, fourth) at a face of 150 pixels, his eyes squeezed shut over the lines drawn
// under them: his right eye's spot is as dark as a brow, and the line 2.9 spot scales below it, taken for
// the eye beneath, moved the eyes' holes onto his cheeks. His left eye's lower lid stays out and the cheek
// under it selected.
const std::vector<TCollageAt> EyesOverDrawnLinesPoints = {{"popcorn man's left lower lid", 231.1, 24.5, 0},
                                                          {"popcorn man's left cheek", 237.6, 29.5, 255}};

// The open mouths of the same collage: a man's open mouth beside a cone of popcorn (top row, fourth) and the
// capped man's (lower row, fifth), their lips and teeth reaching higher and lower than the point the mouth
// was found at, and under a blue-violet or a green cast the lips of the man in a red cap (top row, third),
// are left out while the cheeks beside them stay selected.
const std::vector<TCollageAt> OpenMouthCollagePoints = {
    {"popcorn man's lower lip", 244.7, 56.1, 0},  {"popcorn man's lower lip's right", 250.8, 54, 0},
    {"popcorn man's left cheek", 232, 56.1, 255}, {"capped man's upper lip", 316.1, 114.7, 0},
    {"capped man's teeth", 320.2, 115.7, 0},      {"capped man's left cheek", 301.8, 114.7, 255}};
const std::vector<TCollageAt> RedCapLipsPoints = {
    {"upper lip", 173.3, 45.9, 0}, {"upper lip's left", 168.2, 43.8, 0}, {"right cheek", 188.6, 46.9, 255}};
// In grey, the mouth of the woman beside the popcorn (lower row, first), whose eyes are not found, and the
// smile of the man in dark glasses (top row, fifth), whose mouth lies nearer his eyes than most: no mouth was
// found for her, and his was found at his chin's shade, at a face of 200 pixels and, in grey and sepia, at
// the collage's own size and at 100 pixels, where the box's bottom cut the rows searched at the shade under
// his chin. Their lips are left out while their cheeks stay selected.
const std::vector<TCollageAt> EyelessGreyMouthPoints = {
    {"upper lip", 35.9, 115, 0}, {"lower lip", 38.5, 118.5, 0}, {"left cheek", 25.7, 111.4, 255}};
const std::vector<TCollageAt> DarkGlassesGreyMouthPoints = {
    {"upper lip", 311.3, 42.5, 0}, {"lower lip", 311.3, 47.3, 0}, {"right cheek", 323, 45.5, 255}};
// At a face of 200 pixels the open smiles of the capped man (lower row, fifth), whose lips are no redder
// than his cheeks and whose mouth was found on his chin, and of the smiling woman (lower row, sixth),
// whose mouth was found on her lower lip: the hole grown from below the teeth left the teeth and the upper
// lip selected. Their teeth and lips are left out while the cheeks beside them stay selected.
const std::vector<TCollageAt> MouthBelowTheTeethPoints = {
    {"capped man's teeth", 311.9, 116.9, 0},           {"capped man's upper lip", 309.4, 115, 0},
    {"capped man's lower lip", 315.7, 119.4, 0},       {"capped man's left cheek", 299.2, 111.8, 255},
    {"capped man's right cheek", 331, 118.1, 255},     {"smiling woman's teeth", 383.5, 116.7, 0},
    {"smiling woman's upper lip", 389.9, 113.5, 0},    {"smiling woman's lower lip", 383.5, 122.4, 0},
    {"smiling woman's left cheek", 368.2, 111.6, 255}, {"smiling woman's right cheek", 398.8, 119.2, 255}};
// The open mouths of the popcorn man and of the woman laughing at the top row's end, whose lips are no
// redder than her cheeks, were found at their noses' base above their teeth: the hole there left the
// popcorn man's open mouth and teeth selected at a face of 200 pixels, and the woman's lower lip, while it
// cut the skin above her upper lip and beside her mouth out. Their teeth and lips are left out while the
// skin around them stays selected.
const std::vector<TCollageAt> MouthsFoundAtTheNosePoints = {
    {"popcorn man's open mouth", 242.5, 51.5, 0},  {"popcorn man's upper teeth", 242.5, 46.5, 0},
    {"popcorn man's lower teeth", 242.5, 56, 0},   {"popcorn man's mouth's left corner", 236, 51, 0},
    {"popcorn man's left cheek", 230, 48, 255},    {"laughing woman's teeth", 378, 51, 0},
    {"laughing woman's upper lip", 378, 47.5, 0},  {"laughing woman's lower lip", 378, 54.5, 0},
    {"skin above her upper lip", 378, 40, 255},    {"laughing woman's left cheek", 362, 44, 255},
    {"laughing woman's right cheek", 394, 38, 255}};

// The smiling woman of the same collage (top row, sixth), whose dark hair reaches over the right end of the
// band her eyes are sought in: her right eye was found on the hair beyond her temple, the line square to her
// eyes through their middle then ran through her nose, and her lips were left selected, in colour and under
// a blue-violet or a green cast. Her lips are left out while her cheek stays selected.
const std::vector<TCollageAt> SmileBesideHairPoints = {{"upper lip", 366.2, 43.9, 0},
                                                       {"lower lip", 385, 54, 0},
                                                       {"lower lip's left", 375, 55, 0},
                                                       {"left cheek", 363, 35.7, 255}};

// The open smile of the man in dark glasses (top row, fifth), whose lower lip is no redder than his cheeks:
// the hole grown from his teeth stopped at their lower edge, and his lower lip stayed selected at every
// size. His lower lip is left out while his cheek and chin stay selected.
const std::vector<TCollageAt> LowerLipBelowTheTeethPoints = {{"lower lip", 311.5, 46, 0},
                                                             {"lower lip's right", 315, 47, 0},
                                                             {"right cheek", 323, 45.5, 255},
                                                             {"chin", 310, 53, 255}};

// In grey and sepia the open mouth of the man in a cap at the top row's start, whose lips are lighter than
// the hole between them: the flat ellipse around the mouth's point held the hole but not the lips around it,
// and at faces of 100 and 200 pixels his lower lip stayed selected. His lower lip is left out while his cheek
// and his chin just below the lip stay selected.
const std::vector<TCollageAt> OpenMouthByLightPoints = {
    {"lower lip", 39.7, 53.7, 0}, {"left cheek", 25, 48, 255}, {"chin", 38, 56, 255}};

// The laughing man with stubble in grey and sepia at a face of 100 pixels: his moustache, the stubble below
// his lips and the shade under them join his mouth's dark and are as tall as an open mouth's, and a lip's
// height beyond them took the skin above his moustache, beside his mouth's right corner and on his chin. That
// skin stays selected, and his mouth and moustache stay out.
const std::vector<TCoverageAt> LaughByLightPoints = {{"above the moustache", {136, 144}, 255},
                                                     {"beside the mouth's right corner", {154, 151}, 255},
                                                     {"chin below the lip's stubble", {146, 171}, 255},
                                                     {"teeth", {136, 159}, 0},
                                                     {"moustache", {140, 152}, 0}};

// A goateed man's closed mouth in grey and sepia: his lips curve from their corners to their middle over as
// many rows as an open mouth's hole, and counted as one, a lip's height beyond them took the skin above his
// moustache beside his nose. A closed mouth's line is thin down every column; that skin stays selected and
// his moustache stays out.
const std::vector<TCoverageAt> ClosedMouthByLightPoints = {{"beside the nose's right wing", {343, 453}, 255},
                                                           {"moustache", {300, 468}, 0}};

// Under an orange cast the collage's lips and teeth have the skin's hue, and with the cast kept they passed
// as skin: the mouths of the woman (top row, second) and of the woman with a hand at her mouth (lower row,
// fourth), and at a face of 100 pixels the older man's (lower row, second). Their lips are left out while
// their cheeks stay selected.
const std::vector<TCollageAt> OrangeCastMouthPoints = {{"woman's upper lip", 104, 47.5, 0},
                                                       {"woman's lower lip", 104, 53, 0},
                                                       {"woman's left cheek", 92, 38, 255},
                                                       {"lips behind the hand", 243.5, 118, 0}};
const std::vector<TCollageAt> OrangeCastMouthPointsAt100 = [] {
    std::vector<TCollageAt> points = OrangeCastMouthPoints;
    points.insert(points.end(), {{"left cheek beside the hand", 230, 106, 255},
                                 {"older man's lips", 102, 116, 0},
                                 {"older man's left cheek", 95, 106, 255}});
    return points;
}();

// Under an orange cast at the collage's own size the first face found shows the cast, which is then taken
// out for every later face; the red-capped man's (top row, third) and the turned woman's (lower row, sixth)
// lie off the skin's chroma without it, and both were lost. Their cheeks are selected.
const std::vector<TCollageAt> CastInCheekPoints = {{"red-capped man's right cheek", 188.6, 46.9, 255},
                                                   {"turned woman's left cheek", 370, 107, 255}};

// A blurred portrait of a woman whose long dark hair falls beside her right cheek. Under a blue-violet
// cast, once it is taken out, lit strands of that hair pass for skin, cut off from the cheek by the
// darker hair between: the rows were filled out to them, and a stair of hair beside the cheek and the
// jaw was selected. The hair stays out while the cheeks stay selected.
const std::vector<TCoverageAt> HairBesideACheekPoints = {
    {"hair beside the right cheek", {370, 290}, 0},
    {"hair beside the right cheek's lower end", {366, 306}, 0},
    {"hair below it", {362, 322}, 0},
    {"hair beside the jaw", {358, 372}, 0},
    {"right cheek", {335, 300}, 255},
    {"left cheek", {245, 310}, 255},
    {"chin", {290, 388}, 255}};

class SelectedAt : public EngineTest, public ::testing::WithParamInterface<TSelectedAt>
{
};

// A woman's black brows over light green eyes, side-lit, in the first panel of three: her irises and her
// lips are not skin, and her nose, where the mouth's hole went when her brows were taken for her eyes, is.
// Measured at her own size, a face of about 300 pixels.
std::vector<TCoverageAt> BrowsOverLightEyesPoints(double Scale)
{
    const auto at = [Scale](int32_t X, int32_t Y) {
        return TPoint{int32_t(std::lround(X * Scale)), int32_t(std::lround(Y * Scale))};
    };
    return {{"her right iris", at(227, 142), 0},
            {"her left iris", at(397, 170), 0},
            {"lower lip", at(280, 362), 0},
            {"nose's tip", at(330, 262), 255},
            {"left cheek", at(420, 250), 255}};
}

const std::vector<TSelectedAt> SelectedRows = {
    // The blonde's fringe has the skin's chroma and lies inside the face's oval; it is darker and much
    // rougher than her cheeks, so it is left out while the forehead under it stays selected. That holds
    // along the hairline too, where half the fringe's region around a patch is skin, and for a lock of it
    // apart.
    {.Name = "FringeOfBlondHairIsNotSkin",
     .File = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
     .Points = FringePoints},
    // At a face of about 40 pixels her fringe's locks are finer than a pixel and it is as smooth as her
    // forehead; it is left out by its darkness alone, and the forehead below it stays selected.
    {.Name = "FringeOfBlondHairIsNotSkin_AtAFaceOf40",
     .File = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
     .Points = {{"fringe", {112, 37}, 0},
                {"fringe's left", {107, 39}, 0},
                {"fringe's right", {118, 38}, 0},
                {"fringe's lower edge", {112, 39}, 0},
                {"forehead under the fringe", {112, 42}, 255},
                {"forehead", {110, 45}, 255},
                {"left cheek", {105, 63}, 255},
                {"right cheek", {132, 63}, 255}},
     .Scale = 40.0 / 76},
    // The blonde smiles: her lower teeth show below the mouth's ellipse, between skin pixels of the same
    // rows. They are brighter than her cheeks and nearly grey, so they are left out with her lips, which
    // are redder than her cheeks and join the teeth, while her chin and cheeks stay selected. Her face is
    // enlarged to about 250 pixels, where the teeth are a few pixels high.
    {.Name = "TeethOfASmileAreNotSkin",
     .File = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
     .Points = {{"lower teeth", {722, 484}, 0},
                {"lower teeth's right", {746, 484}, 0},
                {"lower teeth's right end", {752, 481}, 0},
                {"lower teeth's bottom", {716, 487}, 0},
                {"lower lip", {746, 497}, 0},
                {"chin", {730, 540}, 255},
                {"left cheek", {650, 470}, 255},
                {"right cheek", {810, 460}, 255}},
     .Scale = 248.0 / 76},
    // The mouth's hole follows the mouth as found: the lips, redder than the cheeks, the teeth, and the
    // dark between them, joined to the mouth's point. One flat ellipse around the point left the lower lip
    // of a broad smile selected at a face of 196 and 226 pixels, and a laugh's upper lip over the teeth and
    // the teeth's end at a face of 41 and 44. The cheeks and the chin stay selected; the laughing man's
    // stubbled chin is left out (see AStubbledChinIsNotSkin_AtAFaceOf41) and his neck below it stays.
    {.Name = "TheMouthAsFoundIsNotSkin_ASmileAt226",
     .File = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
     .Points = {{"lower lip", {660, 456}, 0},
                {"lower lip's left", {630, 450}, 0},
                {"upper lip's right", {696, 441}, 0},
                {"left cheek", {592, 428}, 255},
                {"right cheek", {700, 400}, 255},
                {"chin", {660, 520}, 255}},
     .Scale = 226.0 / 76},
    {.Name = "TheMouthAsFoundIsNotSkin_ASmileAt196",
     .File = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
     .Points = {{"lower lip", {575, 393}, 0},
                {"lower lip's left", {548, 384}, 0},
                {"left cheek", {520, 370}, 255},
                {"chin", {575, 450}, 255}},
     .Scale = 196.0 / 76},
    {.Name = "TheMouthAsFoundIsNotSkin_ALaughAt44",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/227943776_1.jpg",
     .Points = {{"upper lip over the teeth", {66, 70}, 0},
                {"teeth's end", {69, 72}, 0},
                {"left cheek", {50, 55}, 255},
                {"right cheek", {75, 60}, 255},
                {"stubble on the chin", {70, 85}, 0},
                {"neck", {64, 95}, 255}},
     .Scale = 44.0 / 146},
    {.Name = "TheMouthAsFoundIsNotSkin_ALaughAt41",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/227943776_1.jpg",
     .Points = {{"upper lip over the teeth", {64, 65}, 0}, {"left cheek", {50, 52}, 255}},
     .Scale = 41.0 / 146},
    // The moustache and the chin beard lie between the face's outermost skin pixels, so the rows filled
    // them in; they are much darker and rougher than the cheeks and are left out, while the cheeks, the
    // chin's skin beside the beard and the neck below it stay selected.
    {.Name = "BeardBelowTheNoseIsNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg",
     .Points = BeardPoints},
    // The sitter's hat has a beige brim of the skin's hue across her forehead, and the rows were filled
    // across it. Its chroma is far from her cheeks', so above the eyes the rows are not filled there,
    // while the forehead under the brim, the shine along her nose (as far from the cheeks' chroma) and
    // her cheeks stay selected.
    {.Name = "BrimOfAHatIsNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/faceDetection.png",
     .Points = {{"brim", {255, 226}, 0},
                {"brim's right", {285, 226}, 0},
                {"brim's edge", {265, 238}, 0},
                {"brim's lower left", {245, 250}, 0},
                {"forehead", {300, 244}, 255},
                {"forehead's right", {330, 232}, 255},
                {"nose", {300, 310}, 255},
                {"left cheek", {240, 300}, 255}}},
    // A face lit pale under a flash is bluer, and one in warm, dim light yellower, than the chroma the
    // skin-membership table grades as skin: only the beard, the brows and the shaded skin passed (11 % and
    // 19 % of the extended box) and these clear faces were not found. Their own chroma finds them.
    {.Name = "AFaceLitPaleUnderAFlashIsFound",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/230501201_1.jpg",
     .Points = {{"cheek", {250, 420}, 255}},
     .FaceAbove = 200},
    {.Name = "AFaceInWarmDimLightIsFound",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/05.jpg",
     .Points = {{"cheek", {350, 300}, 255}},
     .Crop = {0, 0, 512, 465},
     .FaceAbove = 200},
    // Four faces of four skins, lights and backgrounds, side by side: each is found and its cheek
    // selected, the darkest and the one behind glasses too. The bottom left face's cheek is taken away
    // from her mouth, which the mouth's search, misled by the landmarks drawn over her smile, finds a
    // little high.
    {.Name = "EveryFaceOfAGroupIsSelected",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/facereg.jpg",
     .Points = {{"top left face's cheek", {34, 53}, 255},
                {"bottom left face's cheek", {32, 145}, 255},
                {"bottom right face's cheek", {135, 147}, 255},
                {"top right face's cheek, behind glasses", {139, 52}, 255}}},
    // His moustache's right half and the inside of his chin beard are light brown, lighter than the beard
    // darkness, but much rougher than the cheeks and the shade beside the mouth: around the mouth they are
    // left out too, while the skin under the nose and the cheeks stay selected.
    {.Name = "LightBeardAroundTheMouthIsNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg",
     .Points = {{"moustache's right half", {176, 162}, 0},
                {"moustache's right end", {175, 166}, 0},
                {"chin beard's inner left", {147, 188}, 0},
                {"chin beard's lower left", {150, 192}, 0},
                {"under the nose", {158, 150}, 255},
                {"left cheek", {130, 146}, 255},
                {"right cheek", {190, 146}, 255}}},
    // At a face of about 100 pixels the beard's arm from his mouth's right corner down to the chin beard
    // is four pixels wide, under half the region a patch of beard is judged over, and the light middle of
    // the chin beard stayed joined to his cheek through it and selected. The arm is cleared as a line of
    // beard across the skin; the cheek above it, the jaw and the neck stay selected (the stubble beside it,
    // up to the jaw's outline, goes: see TheStubbleBesideAWhiteChinBeardIsNotSkin).
    {.Name = "ThinArmOfABeardCutsOffTheChinBeardsMiddle",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg",
     .Points = {{"beard's arm", {175, 164}, 0},
                {"chin beard's middle", {150, 175}, 0},
                {"chin beard's lower middle", {160, 180}, 0},
                {"cheek above the arm", {184, 150}, 255},
                {"right cheek", {178, 135}, 255},
                {"jaw", {110, 195}, 255},
                {"neck", {160, 230}, 255}},
     .Scale = 100.0 / 109},
    // The blonde looking down wears a beige shirt whose collar has her skin's brightness and about its
    // chroma, and lies beside her neck inside the face's region. It is yellower than her cheeks, so it is
    // left out, while her neck in the light and in the shade of her jaw, and her chin, stay selected.
    {.Name = "CollarOfTheSkinsColourIsNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/12.jpg",
     .Points = {{"collar", {190, 380}, 0},
                {"collar's top", {195, 360}, 0},
                {"neck", {320, 380}, 255},
                {"neck's foot", {300, 400}, 255},
                {"neck in the jaw's shade", {350, 420}, 255},
                {"chin", {300, 320}, 255}},
     .Crop = {0, 18, 512, 447}},
    // The man with glasses has fair stubble on his chin and along his jaw. Just below his lower lip it
    // catches the light and is brighter than his cheeks, and at its edges under half the region around a
    // patch is rough; there it is left out too, as his face has stubble, while his cheeks and the skin
    // under his nose stay selected.
    {.Name = "LitStubbleBelowTheLipIsNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/example.jpg",
     .Points = {{"lit stubble below the lip", {220, 482}, 0},
                {"lit stubble's right", {230, 478}, 0},
                {"left cheek", {100, 400}, 255},
                {"right cheek", {280, 400}, 255},
                {"under the nose", {185, 405}, 255}},
     .Crop = {0, 0, 387, 580}},
    // At a face of about 100 pixels lit stubble just below the lip is as smooth as the cheeks and of their
    // colour, so that no kind of hair takes it; but it lies between patches of stubble and is left out
    // with them: on the man with glasses below the lower lip's right half, once his eyes are found on the
    // irises and not at the glasses' bridge and the mouth's hole lies on his lips, and on the laughing
    // man's chin. Their cheeks stay selected.
    {.Name = "LitStubbleRingedByStubbleIsNotSkin_BelowTheLip",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/example.jpg",
     .Points = {{"lit stubble below the lip's right half", {89, 184}, 0},
                {"its foot", {90, 190}, 0},
                {"left cheek", {40, 150}, 255},
                {"right cheek", {105, 150}, 255},
                {"beside the mouth's left corner", {40, 170}, 255},
                {"above the mouth's right corner", {100, 160}, 255}},
     .Scale = 100.0 / 259,
     .Crop = {0, 0, 387, 580}},
    {.Name = "LitStubbleRingedByStubbleIsNotSkin_OnTheChin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/227943776_1.jpg",
     .Points = {{"lit stubble on the chin", {136, 187}, 0},
                {"its top", {139, 186}, 0},
                {"left cheek", {110, 140}, 255},
                {"right cheek", {170, 140}, 255}},
     .Scale = 101.0 / 146},
    // Stubble in the deep shade of a jaw is as dark as a beard but, in levels, no rougher than the lit
    // cheeks; for its own light it is twice as rough, where the shaded cheek beside the mouth is not.
    // Beside the lit stubble of the chin it is left out, at a face of 100 pixels and at the picture's own
    // 259, while the shaded cheek stays selected. A shaded neck below a jaw drawn over with dots,
    // enlarged, looks as rough for its light; it lies below the chin, apart from the jaw's shade, and
    // stays.
    {.Name = "StubbleInTheJawsShadeIsNotSkin_AtAFaceOf100",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/example.jpg",
     .Points = {{"shaded stubble below the mouth's left corner", {33, 187}, 0},
                {"shaded stubble beside the lit chin", {46, 197}, 0},
                {"shaded stubble along the chin's foot", {69, 204}, 0},
                {"shaded cheek beside the mouth", {47, 173}, 255},
                {"shaded cheek above the jaw's stubble", {38, 184}, 255},
                {"shaded cheek", {50, 160}, 255}},
     .Scale = 100.0 / 259,
     .Crop = {0, 0, 387, 580}},
    {.Name = "StubbleInTheJawsShadeIsNotSkin_AtItsOwnSize",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/example.jpg",
     .Points = {{"shaded stubble below the mouth's left corner", {97, 482}, 0},
                {"shaded stubble beside the lit chin", {127, 522}, 0},
                {"shaded stubble along the chin's foot", {157, 532}, 0},
                {"shaded cheek beside the mouth", {135, 399}, 255},
                {"cheek beside the mouth's right corner", {172, 376}, 255}},
     .Crop = {0, 0, 387, 580}},
    {.Name = "StubbleInTheJawsShadeIsNotSkin_ButAShadedNeckBelowADottedJawIs",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/2.jpg",
     .Points = {{"shaded neck below the dotted jaw", {910, 225}, 255},
                {"its left", {900, 226}, 255},
                {"its foot", {912, 232}, 255}},
     .Scale = 100.0 / 76},
    // At a face of about 60 pixels stubble's strokes are under a pixel and its chin is no rougher than a
    // smooth one, but darker than the face's middle: the stubbled chin of the man in glasses, the light
    // middle of the chin beard and the laughing man's chin, whose jaw beside it is lit, are left out, while
    // the cheeks, the skin under the nose and the neck below the beard stay selected. The laughing man's
    // stubble along his jaw beside the mouth, above the chin, is browner than his face's middle and joins
    // the chin's: it is left out with it.
    {.Name = "AStubbledChinIsNotSkin_AtAFaceOf60",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/example.jpg",
     .Points = {{"stubble on the chin", {39, 117}, 0},
                {"stubble below the lip", {51, 112}, 0},
                {"left cheek", {23, 90}, 255},
                {"right cheek", {65, 90}, 255},
                {"under the nose", {43, 94}, 255}},
     .Scale = 60.0 / 259,
     .Crop = {0, 0, 387, 580}},
    {.Name = "AChinBeardsLightMiddleIsNotSkin_AtAFaceOf60",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg",
     .Points = {{"chin beard's middle", {90, 105}, 0},
                {"chin beard's lower middle", {96, 108}, 0},
                {"left cheek", {72, 80}, 255},
                {"right cheek", {105, 80}, 255},
                {"neck", {96, 138}, 255}},
     .Scale = 60.0 / 109},
    {.Name = "ALaughingStubbledChinIsNotSkin_AtAFaceOf60",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/227943776_1.jpg",
     .Points = {{"stubble on the chin", {88, 113}, 0},
                {"stubble on the chin's right", {96, 113}, 0},
                {"stubble on the jaw beside the mouth", {106, 104}, 0},
                {"stubble on the jaw above the chin", {104, 108}, 0},
                {"left cheek", {75, 85}, 255},
                {"right cheek", {106, 85}, 255}},
     .Scale = 60.0 / 146},
    // At a face of about 40 pixels the band below the lips reaches the shade under a smooth chin, as dark
    // against the face's middle as stubble; the hair's brown in the stubbled chin's and the chin beard's
    // pixels turns them toward yellow, a smooth chin's not. The stubble, lit as brightly as the cheeks, and
    // the chin beard's middle are left out with the shade below the lower lip, while the cheeks and the neck
    // below the beard stay selected; the smooth chins of a face with glasses, of a smile, of a face in warm
    // light under a hat and of faces looking down, one with her chin half in shade, stay selected.
    {.Name = "AStubbledChinIsNotSkin_AtAFaceOf41",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/example.jpg",
     .Points = {{"lit stubble below the lip", {31, 77}, 0},
                {"stubble on the chin", {31, 82}, 0},
                {"stubble on the jaw's left", {18, 82}, 0},
                {"left cheek", {16, 58}, 255},
                {"right cheek", {46, 58}, 255}},
     .Scale = 41.0 / 259,
     .Crop = {0, 0, 387, 580}},
    {.Name = "AChinBeardsLightMiddleIsNotSkin_AtAFaceOf42",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg",
     .Points = {{"chin beard's middle", {62, 75}, 0},
                {"chin beard's lower middle", {60, 78}, 0},
                {"left cheek", {50, 55}, 255},
                {"right cheek", {75, 55}, 255},
                {"neck", {62, 90}, 255}},
     .Scale = 42.0 / 109},
    {.Name = "ASmoothChinIsSkin_WithGlassesAtAFaceOf42",
     .File = PortraitFile,
     .Points = {{"below the lip", {57, 70}, 255}, {"chin", {57, 84}, 255}, {"chin's foot", {57, 90}, 255}},
     .Scale = 42.0 / 183},
    {.Name = "ASmoothChinIsSkin_InASmileAtAFaceOf42",
     .File = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
     .Points = {{"below the lip", {123, 89}, 255},
                {"chin", {123, 94}, 255},
                {"chin's foot", {123, 101}, 255}},
     .Scale = 42.0 / 76},
    {.Name = "ASmoothChinIsSkin_InWarmLightAtAFaceOf42",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/faceDetection.png",
     .Points = {{"chin", {80, 115}, 255}, {"chin's foot", {80, 124}, 255}},
     .Scale = 42.0 / 149},
    {.Name = "ASmoothChinIsSkin_LookingDownAtAFaceOf42",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/12.jpg",
     .Points = {{"chin", {50, 53}, 255}, {"chin's foot", {48, 63}, 255}},
     .Scale = 42.0 / 250,
     .Crop = {0, 18, 512, 447}},
    {.Name = "ASmoothChinIsSkin_HalfInShadeAtAFaceOf42",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/05.jpg",
     .Points = {{"lit chin", {45, 55}, 255}, {"shaded chin", {58, 52}, 255}},
     .Scale = 42.0 / 234,
     .Crop = {0, 0, 512, 465}},
    // The same man laughing with stubble and with a beard wears a clear glass pendant on his chest: his
    // skin shows through it paler and less red, with the glass's edges and glints. It is left out, while
    // the lit chest beside it stays selected; on a nearly grey face a pale patch of the jaw is no glass
    // either.
    {.Name = "AGlassPendantOnTheChestIsNotSkin_WithStubble",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/227943776_1.jpg",
     .Points = {{"pendant's glass", {243, 362}, 0},
                {"pendant's middle", {240, 352}, 0},
                {"chest left of it", {215, 352}, 255},
                {"lit chest right of it", {260, 338}, 255}}},
    {.Name = "AGlassPendantOnTheChestIsNotSkin_WithABeard",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg",
     .Points = {{"pendant's glass", {181, 267}, 0},
                {"chest left of it", {155, 262}, 255},
                {"lit chest right of it", {198, 262}, 255}}},
    {.Name = "EyesUnderBrowsDarkerThanThemAreNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/06.jpg",
     .Points = BrowsOverLightEyesPoints(1),
     .FaceAbove = 280},
    {.Name = "EyesUnderBrowsDarkerThanThemAreNotSkin_AtAFaceOf100",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/06.jpg",
     .Points = BrowsOverLightEyesPoints(100.0 / 297),
     .Scale = 100.0 / 297,
     .FaceAbove = 90},
    {.Name = "EyesUnderBrowsDarkerThanThemAreNotSkin_AtAFaceOf200",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/06.jpg",
     .Points = BrowsOverLightEyesPoints(200.0 / 297),
     .Scale = 200.0 / 297,
     .FaceAbove = 190},
    {.Name = "AGlassPendantOnTheChestIsNotSkin_NorAPalePatchOfAGreyJaw",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/06.jpg",
     .Points = {{"pale patch of the jaw", {185, 375}, 255}},
     .Crop = {0, 0, 552, 512}},
    // A tie has the skin's chroma: a red one that of the shaded neck, and one of the skin's colour. Its
    // knot sits below the neck, narrower than the neck is under the chin, and the tie goes on below it
    // where a neckline's V would have closed; both are left out, while the neck under the chin stays
    // selected, at the picture's size and at a face of about 100 pixels.
    {.Name = "ARedTieAndItsKnotAreNotSkin",
     .File = PortraitFile,
     .Points = TiePoints,
     .Painted = {{TieBelowTheChin, RedTie}}},
    {.Name = "ASkinColouredTieAndItsKnotAreNotSkin",
     .File = PortraitFile,
     .Points = TiePoints,
     .Painted = {{TieBelowTheChin, SkinColour}}},
    // In a sepia print the tie has the skin's brightness and smoothness too; the selection by light takes the
    // neck as the colour's does, and the neck's rules leave the tie out.
    {.Name = "ASepiaTieAndItsKnotAreNotSkin",
     .File = PortraitFile,
     .Points = {{"knot", {261, 412}, 0},
                {"knot's foot", {262, 428}, 0},
                {"tie", {262, 438}, 0},
                {"left cheek", {200, 240}, 255}},
     .FaceAbove = 170,
     .Tone = TTone::Sepia,
     .Painted = {{TieBelowTheChin, SkinColour}}},
    // Skin told by light goes on below the face as its neck, down to where the shirt's collar lies against
    // it, as bright and smooth as the neck in a grey or sepia print; the collar beside the neck stays out.
    {.Name = "AGreyNeckIsSkinAndItsCollarIsNot",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/12.jpg",
     .Points = GreyNeckPoints,
     .Crop = {0, 18, 512, 447},
     .FaceAbove = 240,
     .Tone = TTone::Grey},
    {.Name = "ASepiaNeckIsSkinAndItsCollarIsNot",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/12.jpg",
     .Points = GreyNeckPoints,
     .Crop = {0, 18, 512, 447},
     .FaceAbove = 240,
     .Tone = TTone::Sepia},
    {.Name = "ARedTieAndItsKnotAreNotSkin_AtAFaceOf100",
     .File = PortraitFile,
     .Points = TiePointsAt100,
     .Scale = 100.0 / 183,
     .Painted = {{TieBelowTheChin, RedTie}}},
    {.Name = "ASkinColouredTieAndItsKnotAreNotSkin_AtAFaceOf100",
     .File = PortraitFile,
     .Points = TiePointsAt100,
     .Scale = 100.0 / 183,
     .Painted = {{TieBelowTheChin, SkinColour}}},
    // An arm of the skin's colour in the band below the face, joined to the neck only by its fingertips,
    // is left out but for the fingertips, and the neck stays selected.
    {.Name = "AnArmJoinedToTheNeckByItsFingertipsIsNotSkin",
     .File = PortraitFile,
     .Points = {{"arm", {188, 385}, 0}, {"neck's left", {225, 360}, 255}, {"neck", {250, 350}, 255}},
     .Painted = {{ArmBesideTheNeck, SkinColour}}},
    {.Name = "AnArmJoinedToTheNeckByItsFingertipsIsNotSkin_AtAFaceOf100",
     .File = PortraitFile,
     .Points = {{"arm", {103, 210}, 0}, {"neck's left", {123, 197}, 255}, {"neck", {137, 190}, 255}},
     .Scale = 100.0 / 183,
     .Painted = {{ArmBesideTheNeck, SkinColour}}},
    // Skin below the neck and much wider than it, the shoulders or a chest opening below the collar, is no
    // part of the face's neck.
    {.Name = "AnOpeningWiderThanTheNeckIsNotItsSkin",
     .File = PortraitFile,
     .Points = {{"opening's left", {200, 425}, 0},
                {"opening's right", {320, 425}, 0},
                {"opening's middle", {262, 430}, 0},
                {"neck", {250, 350}, 255},
                {"neck's left", {225, 360}, 255}},
     .Painted = {{OpeningBelowTheCollar, SkinColour}}},
    {.Name = "AnOpeningWiderThanTheNeckIsNotItsSkin_AtAFaceOf100",
     .File = PortraitFile,
     .Points = {{"opening's left", {110, 232}, 0},
                {"opening's right", {175, 232}, 0},
                {"opening's middle", {143, 235}, 0},
                {"neck", {137, 190}, 255},
                {"neck's left", {123, 197}, 255}},
     .Scale = 100.0 / 183,
     .Painted = {{OpeningBelowTheCollar, SkinColour}}},
    // Below a neck too broad for the shoulders to stand out beside it within the neck's band, skin reaching
    // out to both of the box's sides is the chest, however it joins the neck, beside a lock of hair of the
    // skin's colour down one side of the neck, and with strands of dark hair over one of its sides; in grey
    // and sepia too, where light tells the skin.
    {.Name = "AChestBelowABroadNeckIsNotItsSkin",
     .File = PortraitFile,
     .Points = ChestPoints,
     .Painted = {{BroadNeck, SkinColour}, {ChestBelowTheBroadNeck, SkinColour}}},
    {.Name = "AChestBelowABroadNeckIsNotItsSkin_AtAFaceOf100",
     .File = PortraitFile,
     .Points = {{"chest's left", {93, 240}, 0},
                {"chest's right", {199, 240}, 0},
                {"chest's middle", {143, 240}, 0},
                {"neck", {143, 197}, 255},
                {"neck's left", {117, 199}, 255}},
     .Scale = 100.0 / 183,
     .Painted = {{BroadNeck, SkinColour}, {ChestBelowTheBroadNeck, SkinColour}}},
    {.Name = "AChestBelowABroadNeckBesideALockOfTheSkinsColourIsNotItsSkin",
     .File = PortraitFile,
     .Points = ChestPoints,
     .Painted = {{BroadNeck, SkinColour},
                 {ChestBelowTheBroadNeck, SkinColour},
                 {LockBesideTheNeck, SkinColour}}},
    {.Name = "AChestBelowABroadNeckWithStrandsOfHairOverOneSideIsNotItsSkin",
     .File = PortraitFile,
     .Points = {{"chest's right", {365, 440}, 0},
                {"chest's middle", {262, 440}, 0},
                {"neck", {262, 360}, 255},
                {"neck's left", {215, 365}, 255}},
     .Painted = ChestWithStrandsOverOneSide()},
    {.Name = "AChestBelowABroadNeckIsNotItsSkin_InGrey",
     .File = PortraitFile,
     .Points = ChestPoints,
     .FaceAbove = 177,
     .Tone = TTone::Grey,
     .Painted = {{BroadNeck, SkinColour}, {ChestBelowTheBroadNeck, SkinColour}}},
    {.Name = "AChestBelowABroadNeckIsNotItsSkin_InSepia",
     .File = PortraitFile,
     .Points = ChestPoints,
     .FaceAbove = 177,
     .Tone = TTone::Sepia,
     .Painted = {{BroadNeck, SkinColour}, {ChestBelowTheBroadNeck, SkinColour}}},
    // In colour, cloth below the chin whose colours both pass the colour's test is told by its grain.
    {.Name = "ATopStripedInTheSkinsColoursBelowTheNeckIsNotSkin",
     .File = PortraitFile,
     .Points = StripedTopPoints,
     .FaceAbove = 177,
     .Painted = StripedTopBelowTheNeck()},
    // A strand of the skin's colour in the hair beside a cheek is hair; the rows are not filled out to it.
    {.Name = "AStrandOfTheSkinsColourInTheHairBesideACheekIsNotSkin",
     .File = PortraitFile,
     .Points = StrandBesideTheCheekPoints,
     .FaceAbove = 170,
     .Painted = StrandBesideTheCheek},
    // In grey and sepia, where light tells the skin, the neck is what lies below the chin as light and as
    // smooth as the face, joined to it; what fills the neck's band from side to side below the jaw is wider
    // than any neck: a scarf, a shirt, a chest or a wall of the skin's light.
    {.Name = "AScarfOfTheSkinsLightFillingTheNeckBandIsNotSkin_InGrey",
     .File = PortraitFile,
     .Points = ScarfPoints,
     .FaceAbove = 177,
     .Tone = TTone::Grey,
     .Painted = {{ScarfUnderTheChin, SkinColour}}},
    {.Name = "AScarfOfTheSkinsLightFillingTheNeckBandIsNotSkin_InSepia",
     .File = PortraitFile,
     .Points = ScarfPoints,
     .FaceAbove = 177,
     .Tone = TTone::Sepia,
     .Painted = {{ScarfUnderTheChin, SkinColour}}},
    {.Name = "AScarfOfTheSkinsLightFillingTheNeckBandIsNotSkin_InGreyAtAFaceOf100",
     .File = PortraitFile,
     .Points = {{"scarf's left", {109, 216}, 0},
                {"scarf's right", {180, 216}, 0},
                {"scarf's middle", {145, 216}, 0},
                {"cheek", {107, 143}, 255}},
     .Scale = 100.0 / 183,
     .FaceAbove = 90,
     .Tone = TTone::Grey,
     .Painted = {{ScarfUnderTheChin, SkinColour}}},
    {.Name = "CollarOfTheSkinsColourIsNotSkin_AtAFaceOf100",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/12.jpg",
     .Points = {{"collar", {76, 152}, 0},
                {"collar's top", {78, 144}, 0},
                {"neck", {128, 152}, 255},
                {"chin", {120, 128}, 255}},
     .Scale = 100.0 / 250,
     .Crop = {0, 18, 512, 447}},
    {.Name = "AGreyPortraitLeavesOutItsFeatures",
     .File = PortraitFile,
     .Points = GreyPortraitPoints,
     .FaceAbove = 177,
     .Tone = TTone::Grey},
    {.Name = "ASepiaPortraitLeavesOutItsFeatures",
     .File = PortraitFile,
     .Points = GreyPortraitPoints,
     .FaceAbove = 177,
     .Tone = TTone::Sepia},
    {.Name = "AGreyFacesEnclosedSkinIsSelected",
     .File = PortraitFile,
     .Points = GreyEnclosedSkinPoints,
     .FaceAbove = 177,
     .Tone = TTone::Grey},
    {.Name = "ASepiaFacesEnclosedSkinIsSelected",
     .File = PortraitFile,
     .Points = GreyEnclosedSkinPoints,
     .FaceAbove = 177,
     .Tone = TTone::Sepia},
    {.Name = "AGreyNosesFlankIsSkinAndItsNostrilsAreNot",
     .File = PortraitFile,
     .Points = GreyNosePoints,
     .FaceAbove = 177,
     .Tone = TTone::Grey},
    {.Name = "ASepiaNosesFlankIsSkinAndItsNostrilsAreNot",
     .File = PortraitFile,
     .Points = GreyNosePoints,
     .FaceAbove = 177,
     .Tone = TTone::Sepia},
    {.Name = "AGreyBeardIsNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg",
     .Points = GreyBeardPoints,
     .FaceAbove = 105,
     .Tone = TTone::Grey},
    {.Name = "ASepiaBeardIsNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg",
     .Points = GreyBeardPoints,
     .FaceAbove = 105,
     .Tone = TTone::Sepia},
    {.Name = "AGreyHatsBrimIsNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/faceDetection.png",
     .Points = GreyHatPoints,
     .FaceAbove = 144,
     .Tone = TTone::Grey},
    {.Name = "ASepiaHatsBrimIsNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/faceDetection.png",
     .Points = GreyHatPoints,
     .FaceAbove = 144,
     .Tone = TTone::Sepia},
    {.Name = "TheShadeBesideAGreyCheekIsNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/05.jpg",
     .Points = GreyLookingDownPoints,
     .Crop = {0, 0, 512, 465},
     .FaceAbove = 230,
     .Tone = TTone::Grey},
    {.Name = "TheShadeBesideASepiaCheekIsNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/05.jpg",
     .Points = GreyLookingDownPoints,
     .Crop = {0, 0, 512, 465},
     .FaceAbove = 230,
     .Tone = TTone::Sepia},
    {.Name = "AGreyGoateeAndShirtAreNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/230501201_1.jpg",
     .Points = GreyGoateePoints,
     .FaceAbove = 292,
     .Tone = TTone::Grey},
    {.Name = "ASepiaGoateeAndShirtAreNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/230501201_1.jpg",
     .Points = GreyGoateePoints,
     .FaceAbove = 292,
     .Tone = TTone::Sepia},
    {.Name = "APaleFaceWhoseMiddleTheSkinTableMissesIsSelected",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/2.jpg",
     .Points = PaleGirlPoints,
     .FaceAbove = 70},
    {.Name = "ABlueVioletCastPortraitLeavesOutItsFeatures",
     .File = PortraitFile,
     .Points = CastPortraitPoints,
     .FaceAbove = 177,
     .Tone = TTone::BlueVioletCast},
    {.Name = "ABlueVioletCastPortraitLeavesOutItsFeatures_AtAFaceOf60",
     .File = PortraitFile,
     .Points = CastPortraitAt60Points,
     .Scale = 60.0 / 183,
     .FaceAbove = 56,
     .Tone = TTone::BlueVioletCast},
    {.Name = "ABlueVioletCastHatsBrimIsNotSkin_AtAFaceOf62",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/faceDetection.png",
     .Points = CastHatAt62Points,
     .Scale = 62.0 / 149,
     .FaceAbove = 58,
     .Tone = TTone::BlueVioletCast},
    {.Name = "ABlueVioletCastGroupIsSelected",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/facereg.jpg",
     .Points = {CastGroupPoints[0], CastGroupPoints[2]},
     .Tone = TTone::BlueVioletCast},
    {.Name = "AGreenCastPortraitLeavesOutItsFeatures",
     .File = PortraitFile,
     .Points = CastPortraitPoints,
     .FaceAbove = 177,
     .Tone = TTone::GreenCast},
    {.Name = "AGreenCastPortraitLeavesOutItsFeatures_AtAFaceOf60",
     .File = PortraitFile,
     .Points = CastPortraitAt60Points,
     .Scale = 60.0 / 183,
     .FaceAbove = 56,
     .Tone = TTone::GreenCast},
    {.Name = "AGreenCastHatsBrimIsNotSkin_AtAFaceOf62",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/faceDetection.png",
     .Points = CastHatAt62Points,
     .Scale = 62.0 / 149,
     .FaceAbove = 58,
     .Tone = TTone::GreenCast},
    {.Name = "AGreenCastGroupIsSelected",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/facereg.jpg",
     .Points = CastGroupPoints,
     .Tone = TTone::GreenCast},
    {.Name = "AnOrangeCastPortraitLeavesOutItsFeatures",
     .File = PortraitFile,
     .Points = CastPortraitPoints,
     .FaceAbove = 177,
     .Tone = TTone::OrangeCast},
    {.Name = "AnOrangeCastPortraitLeavesOutItsFeatures_AtAFaceOf60",
     .File = PortraitFile,
     .Points = CastPortraitAt60Points,
     .Scale = 60.0 / 183,
     .FaceAbove = 56,
     .Tone = TTone::OrangeCast},
    {.Name = "ABlueWhiteBalancesFringeIsNotSkin",
     .File = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
     .Points = {FringePoints[0], FringePoints[1], FringePoints[2], FringePoints[4], FringePoints[5],
                FringePoints[6], FringePoints[7], FringePoints[8]},
     .FaceAbove = 72,
     .Tone = TTone::BlueWhiteBalance},
    {.Name = "ABlueWhiteBalancesBeardIsNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg",
     .Points = BeardPoints,
     .FaceAbove = 105,
     .Tone = TTone::BlueWhiteBalance},
    {.Name = "AnOrangeCastHatsBrimIsNotSkin_AtAFaceOf62",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/faceDetection.png",
     .Points = CastHatAt62Points,
     .Scale = 62.0 / 149,
     .FaceAbove = 58,
     .Tone = TTone::OrangeCast},
    {.Name = "HairBesideACheekUnderABlueVioletCastIsNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/blurred.png",
     .Points = HairBesideACheekPoints,
     .FaceAbove = 140,
     .Tone = TTone::BlueVioletCast},
    {.Name = "AGreyGlassesWearersForeheadIsSkin",
     .File = PortraitFile,
     .Points = GreyGlassesPoints,
     .FaceAbove = 177,
     .Tone = TTone::Grey},
    {.Name = "ASepiaGlassesWearersForeheadIsSkin",
     .File = PortraitFile,
     .Points = GreyGlassesPoints,
     .FaceAbove = 177,
     .Tone = TTone::Sepia},
    {.Name = "ASmallGreyFacesNoseIsSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/faceDetection.png",
     .Points = SmallNosePoints,
     .Scale = 60.0 / 149,
     .FaceAbove = 55,
     .Tone = TTone::Grey},
    {.Name = "ASmallSepiaFacesNoseIsSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/faceDetection.png",
     .Points = SmallNosePoints,
     .Scale = 60.0 / 149,
     .FaceAbove = 55,
     .Tone = TTone::Sepia},
    {.Name = "ASmallGreyFaceLookingDownHasItsNostrilsSelected",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/12.jpg",
     .Points = LoweredNosePoints,
     .Scale = 60.0 / 250,
     .FaceAbove = 55,
     .Tone = TTone::Grey},
    {.Name = "ASmallSepiaFaceLookingDownHasItsNostrilsSelected",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/12.jpg",
     .Points = LoweredNosePoints,
     .Scale = 60.0 / 250,
     .FaceAbove = 55,
     .Tone = TTone::Sepia},
    {.Name = "TheShadedHalfOfASideLitGreyFaceIsSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/faceDetection.png",
     .Points = GreySideLitPoints,
     .FaceAbove = 144,
     .Tone = TTone::Grey},
    {.Name = "TheShadedHalfOfASideLitSepiaFaceIsSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/faceDetection.png",
     .Points = GreySideLitPoints,
     .FaceAbove = 144,
     .Tone = TTone::Sepia},
    {.Name = "ASepiaMoustacheAndChinBeardAreNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg",
     .Points = SepiaMoustachePoints,
     .FaceAbove = 105,
     .Tone = TTone::Sepia},
    {.Name = "ASepiaMoustacheAndChinBeardAreNotSkin_AtAFaceOf200",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg",
     .Points = {{"moustache's right half", {352, 324}, 0},
                {"moustache's middle", {330, 324}, 0},
                {"chin beard's inner left", {294, 376}, 0},
                {"chin beard's middle", {320, 424}, 0},
                {"right cheek", {380, 292}, 255}},
     .Scale = 2,
     .FaceAbove = 200,
     .Tone = TTone::Sepia},
    {.Name = "AGreyJawsRimAgainstALightBackdropIsNotSkin_AtAFaceOf100",
     .File = PortraitFile,
     .Points = JawRimPointsAt100,
     .Scale = 100.0 / 183,
     .FaceAbove = 90,
     .Tone = TTone::Grey},
    {.Name = "ASepiaJawsRimAgainstALightBackdropIsNotSkin_AtAFaceOf100",
     .File = PortraitFile,
     .Points = JawRimPointsAt100,
     .Scale = 100.0 / 183,
     .FaceAbove = 90,
     .Tone = TTone::Sepia},
    // The grey copy of the stubbled man in glasses at a face of 75 pixels has an eye found on the glasses'
    // frame beside the bridge, and the eyes lie closer than a face's do. Below them the mouth is found on
    // his lips, not on his nostrils, and the stubble on his chin, below it, stays out while his cheeks stay
    // selected.
    {.Name = "AGreyStubbledChinIsNotSkin_AtAFaceOf75",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/example.jpg",
     .Points = {{"stubble on the chin", {49, 146}, 0},
                {"stubble on the chin's left", {46, 143}, 0},
                {"left cheek", {30, 110}, 255},
                {"right cheek", {85, 110}, 255}},
     .Scale = 75.0 / 259,
     .Crop = {0, 0, 387, 580},
     .FaceAbove = 70,
     .Tone = TTone::Grey},
    // A grey or sepia face whose detector box is under 75 pixels was left to light, which did not judge it,
    // and the picture was said to have no face. Its cheeks are found and selected, and the hair, the
    // backdrop beside the face and the smile are not.
    {.Name = "AGreyFaceOf50IsFound",
     .File = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
     .Points = SmallToneFacePoints,
     .Scale = 50.0 / 76,
     .FaceAbove = 45,
     .Tone = TTone::Grey},
    {.Name = "ASepiaFaceOf50IsFound",
     .File = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png",
     .Points = SmallToneFacePoints,
     .Scale = 50.0 / 76,
     .FaceAbove = 45,
     .Tone = TTone::Sepia},
    {.Name = "AGreyAdmiralOf60IsFound",
     .File = PortraitFile,
     .Points = ToneAdmiralAt60Points,
     .Scale = 60.0 / 183,
     .FaceAbove = 56,
     .Tone = TTone::Grey},
    {.Name = "ASepiaAdmiralOf60IsFound",
     .File = PortraitFile,
     .Points = ToneAdmiralAt60Points,
     .Scale = 60.0 / 183,
     .FaceAbove = 56,
     .Tone = TTone::Sepia},
    {.Name = "AShirtBelowABeardUnderAWarmCastIsNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/superpixels_demo.png",
     .Points = ShirtBelowBeardPoints(1),
     .FaceAbove = 60,
     .Tone = TTone::OrangeCast},
    {.Name = "AShirtBelowABeardUnderAWarmCastIsNotSkin_AtAFaceOf95",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/superpixels_demo.png",
     .Points = ShirtBelowBeardPoints(1.5),
     .Scale = 1.5,
     .FaceAbove = 90,
     .Tone = TTone::OrangeCast},
    {.Name = "AShirtBelowABeardUnderAWarmCastIsNotSkin_AtAFaceOf190",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/superpixels_demo.png",
     .Points = ShirtBelowBeardPoints(3),
     .Scale = 3,
     .FaceAbove = 180,
     .Tone = TTone::OrangeCast},
    {.Name = "ABeardAndAShirtUnderAGreenCastAreNotSkin_AtAFaceOf70",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/superpixels_demo.png",
     .Points = GreenCastBeardPoints(1.2),
     .Scale = 1.2,
     .FaceAbove = 65,
     .Tone = TTone::GreenCast},
    {.Name = "ABeardAndAShirtUnderAGreenCastAreNotSkin_AtAFaceOf95",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/superpixels_demo.png",
     .Points = GreenCastBeardPoints(1.5),
     .Scale = 1.5,
     .FaceAbove = 88,
     .Tone = TTone::GreenCast},
    {.Name = "ABeardAndAShirtUnderAGreenCastAreNotSkin_AtAFaceOf180",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/superpixels_demo.png",
     .Points = GreenCastBeardPoints(3),
     .Scale = 3,
     .FaceAbove = 170,
     .Tone = TTone::GreenCast},
    {.Name = "TheStubbleBesideAWhiteChinBeardIsNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg",
     .Points = StubbleBesideAWhiteBeardPoints(1),
     .FaceAbove = 100,
     .Painted = WhiteMoustacheAndChinBeard},
    {.Name = "TheStubbleBesideAWhiteChinBeardIsNotSkin_AtAFaceOf194",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/face_swapped.jpg",
     .Points = StubbleBesideAWhiteBeardPoints(200.0 / 109),
     .Scale = 200.0 / 109,
     .FaceAbove = 185,
     .Painted = WhiteMoustacheAndChinBeard},
    {.Name = "TheLipsAboveABeardAreNotSkin",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/superpixels_demo.png",
     .Points = LipsAboveABeardPoints(1),
     .FaceAbove = 60},
    {.Name = "TheLipsAboveABeardAreNotSkin_AtAFaceOf95",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/superpixels_demo.png",
     .Points = LipsAboveABeardPoints(1.5),
     .Scale = 1.5,
     .FaceAbove = 90},
    {.Name = "TheLipsAboveABeardUnderABlueVioletCastAreNotSkin_AtAFaceOf95",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/superpixels_demo.png",
     .Points = LipsAboveABeardPoints(1.5),
     .Scale = 1.5,
     .FaceAbove = 90,
     .Tone = TTone::BlueVioletCast},
    {.Name = "TheLipsAboveABeardAreNotSkin_AtAFaceOf190",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/superpixels_demo.png",
     .Points = LipsAboveABeardPoints(3),
     .Scale = 3,
     .FaceAbove = 180},
    {.Name = "ASepiaAdmiralOf80IsFound",
     .File = PortraitFile,
     .Points = ToneAdmiralAt80Points,
     .Scale = 80.0 / 183,
     .FaceAbove = 75,
     .Tone = TTone::Sepia},
    {.Name = "DarkSkinnedFacesOfACollageAreSelected",
     .File = CollageFile,
     .Points = DarkSkinnedCollagePoints(1)},
    {.Name = "DarkSkinnedFacesOfACollageAreSelected_AtAFaceOf200",
     .File = CollageFile,
     .Points = DarkSkinnedCollagePoints(1627.0 / 415),
     .Scale = 200.0 / 51},
    {.Name = "DarkSkinnedFacesOfACollageAreSelected_UnderAnOrangeCastAtAFaceOf100",
     .File = CollageFile,
     .Points = DarkSkinnedCollagePoints(814.0 / 415),
     .Scale = 100.0 / 51,
     .Tone = TTone::OrangeCast},
    {.Name = "AOneTonedPaintingWithADrawnBoxIsToldByLight_UnderAnOrangeCast",
     .File = MarkedPaintingFile,
     .Points = MarkedPaintingPoints(1),
     .FaceAbove = 100,
     .Tone = TTone::OrangeCast},
    {.Name = "AOneTonedPaintingWithADrawnBoxIsToldByLight_UnderABlueVioletCast",
     .File = MarkedPaintingFile,
     .Points = MarkedPaintingPoints(1),
     .FaceAbove = 100,
     .Tone = TTone::BlueVioletCast},
    {.Name = "AOneTonedPaintingWithADrawnBoxIsToldByLight_UnderAnOrangeCastAtAFaceOf100",
     .File = MarkedPaintingFile,
     .Points = MarkedPaintingPoints(100.0 / 113),
     .Scale = 100.0 / 113,
     .FaceAbove = 90,
     .Tone = TTone::OrangeCast},
    // Shrunk to a face of 100 pixels under the blue-violet cast, the scaling blended the marks' edges into
    // the paint and the painting beside them spread its chroma as a colour photograph's.
    {.Name = "AOneTonedPaintingWithADrawnBoxIsToldByLight_UnderABlueVioletCastAtAFaceOf100",
     .File = MarkedPaintingFile,
     .Points = MarkedPaintingPoints(100.0 / 113),
     .Scale = 100.0 / 113,
     .FaceAbove = 90,
     .Tone = TTone::BlueVioletCast},
    {.Name = "ABrightGreyFaceIsToldByLight_UnderAnOrangeCastAtAFaceOf100",
     .File = GreyFacesFile,
     .Points = BrightGreyFacePoints(100.0 / 149),
     .Scale = 100.0 / 149,
     .FaceAbove = 100,
     .Tone = TTone::OrangeCast},
    {.Name = "FacesBesideOneWithoutEyesFoundStaySelected_InSepia",
     .File = GreyFacesFile,
     .Points = GreyFacesCheeksPoints(1),
     .FaceAbove = 140,
     .Tone = TTone::Sepia},
    {.Name = "FacesBesideOneWithoutEyesFoundStaySelected_UnderABlueVioletCastAtAFaceOf100",
     .File = GreyFacesFile,
     .Points = GreyFacesCheeksPoints(100.0 / 149),
     .Scale = 100.0 / 149,
     .FaceAbove = 100,
     .Tone = TTone::BlueVioletCast},
    {.Name = "ACheekInsideTheNextFacesBoxStaysSelected_InGreyAtAFaceOf100",
     .File = GreyFacesFile,
     .Points = CheekBesideTheNextBoxPoints(100.0 / 149),
     .Scale = 100.0 / 149,
     .FaceAbove = 100,
     .Tone = TTone::Grey},
    {.Name = "FacesBesideWeakHaarBoxesAreSelected_InGrey",
     .File = GreyFacesFile,
     .Points = MiddleGreyFacesPoints(1, {2, 3}),
     .FaceAbove = 140,
     .Tone = TTone::Grey},
    {.Name = "FacesBesideWeakHaarBoxesAreSelected_UnderAnOrangeCast",
     .File = GreyFacesFile,
     .Points = MiddleGreyFacesPoints(1, {3}),
     .FaceAbove = 140,
     .Tone = TTone::OrangeCast},
    {.Name = "FacesBesideWeakHaarBoxesAreSelected_UnderAGreenCast",
     .File = GreyFacesFile,
     .Points = MiddleGreyFacesPoints(1, {2}),
     .FaceAbove = 140,
     .Tone = TTone::GreenCast},
    {.Name = "FacesBesideWeakHaarBoxesAreSelected_UnderABlueVioletCastAtAFaceOf200",
     .File = GreyFacesFile,
     .Points = MiddleGreyFacesPoints(200.0 / 149, {2}),
     .Scale = 200.0 / 149,
     .FaceAbove = 180,
     .Tone = TTone::BlueVioletCast},
    {.Name = "FacesBesideWeakHaarBoxesAreSelected_UnderAGreenCastAtAFaceOf200",
     .File = GreyFacesFile,
     .Points = MiddleGreyFacesPoints(200.0 / 149, {2}),
     .Scale = 200.0 / 149,
     .FaceAbove = 180,
     .Tone = TTone::GreenCast},
    {.Name = "FacesAroundASmallHaarBoxOnTheirNoseAreSelected_UnderAnOrangeCast",
     .File = GreyFacesFile,
     .Points = MiddleGreyFacesPoints(1, {2}),
     .FaceAbove = 140,
     .Tone = TTone::OrangeCast},
    {.Name = "FacesAroundASmallHaarBoxOnTheirNoseAreSelected_UnderAGreenCast",
     .File = GreyFacesFile,
     .Points = MiddleGreyFacesPoints(1, {3}),
     .FaceAbove = 140,
     .Tone = TTone::GreenCast},
    {.Name = "EyesInsideDrawnRingsAreNotSkin_AtAFaceOf100",
     .File = RingedEyesFile,
     .Points = RingedEyesPoints(100.0 / 216),
     .Scale = 100.0 / 216,
     .FaceAbove = 90},
    {.Name = "EyesInsideDrawnRingsAreNotSkin_AtAFaceOf200",
     .File = RingedEyesFile,
     .Points = RingedEyesPoints(200.0 / 216),
     .Scale = 200.0 / 216,
     .FaceAbove = 180},
    // Under an orange cast, which fades the picture's chroma by half, the rings lie only 55-60 levels over
    // the coolness around them, where in colour they lie over 100 levels over it.
    {.Name = "EyesInsideDrawnRingsAreNotSkin_UnderAnOrangeCast",
     .File = RingedEyesFile,
     .Points = RingedEyesPoints(1),
     .FaceAbove = 200,
     .Tone = TTone::OrangeCast},
    {.Name = "EyesInsideDrawnRingsAreNotSkin_UnderAnOrangeCastAtAFaceOf100",
     .File = RingedEyesFile,
     .Points = RingedEyesPoints(100.0 / 216),
     .Scale = 100.0 / 216,
     .FaceAbove = 90,
     .Tone = TTone::OrangeCast},
    {.Name = "EyesInsideDrawnRingsAreNotSkin_UnderAnOrangeCastAtAFaceOf200",
     .File = RingedEyesFile,
     .Points = RingedEyesPoints(200.0 / 216),
     .Scale = 200.0 / 216,
     .FaceAbove = 180,
     .Tone = TTone::OrangeCast},
    {.Name = "EyesOverLinesDrawnUnderThemAreNoBrows_AtAFaceOf150",
     .File = CollageFile,
     .Points = CollagePointsAt(EyesOverDrawnLinesPoints, 1153.0 / 415),
     .Scale = 150.0 / 54},
    {.Name = "OpenMouthsOfACollageAreNotSkin_AtAFaceOf100",
     .File = CollageFile,
     .Points = CollagePointsAt(OpenMouthCollagePoints, 814.0 / 415),
     .Scale = 100.0 / 51},
    {.Name = "LipsOfACollageUnderABlueVioletCastAreNotSkin_AtAFaceOf100",
     .File = CollageFile,
     .Points = CollagePointsAt(RedCapLipsPoints, 814.0 / 415),
     .Scale = 100.0 / 51,
     .Tone = TTone::BlueVioletCast},
    {.Name = "LipsOfACollageUnderAGreenCastAreNotSkin_AtAFaceOf100",
     .File = CollageFile,
     .Points = CollagePointsAt(RedCapLipsPoints, 814.0 / 415),
     .Scale = 100.0 / 51,
     .Tone = TTone::GreenCast},
    {.Name = "OpenSmilesFoundBelowTheirTeethAreNotSkin_AtAFaceOf200",
     .File = CollageFile,
     .Points = CollagePointsAt(MouthBelowTheTeethPoints, 1627.0 / 415),
     .Scale = 200.0 / 51},
    {.Name = "OpenMouthsFoundAtTheNoseAreNotSkin_AtAFaceOf200",
     .File = CollageFile,
     .Points = CollagePointsAt(MouthsFoundAtTheNosePoints, 1627.0 / 415),
     .Scale = 200.0 / 51},
    {.Name = "OpenMouthsFoundAtTheNoseAreNotSkin_AtAFaceOf100",
     .File = CollageFile,
     .Points = CollagePointsAt(MouthsFoundAtTheNosePoints, 814.0 / 415),
     .Scale = 100.0 / 51},
    {.Name = "ALowerLipBelowTheTeethIsNotSkin",
     .File = CollageFile,
     .Points = CollagePointsAt(LowerLipBelowTheTeethPoints, 1)},
    {.Name = "ALowerLipBelowTheTeethIsNotSkin_AtAFaceOf100",
     .File = CollageFile,
     .Points = CollagePointsAt(LowerLipBelowTheTeethPoints, 814.0 / 415),
     .Scale = 100.0 / 51},
    {.Name = "ALowerLipBelowTheTeethIsNotSkin_AtAFaceOf200",
     .File = CollageFile,
     .Points = CollagePointsAt(LowerLipBelowTheTeethPoints, 1627.0 / 415),
     .Scale = 200.0 / 51},
    {.Name = "LipsOfASmileBesideDarkHairAreNotSkin_AtAFaceOf100",
     .File = CollageFile,
     .Points = CollagePointsAt(SmileBesideHairPoints, 814.0 / 415),
     .Scale = 100.0 / 51},
    {.Name = "LipsOfASmileBesideDarkHairAreNotSkin_UnderABlueVioletCastAtAFaceOf100",
     .File = CollageFile,
     .Points = CollagePointsAt(SmileBesideHairPoints, 814.0 / 415),
     .Scale = 100.0 / 51,
     .Tone = TTone::BlueVioletCast},
    {.Name = "LipsOfASmileBesideDarkHairAreNotSkin_UnderAGreenCastAtAFaceOf100",
     .File = CollageFile,
     .Points = CollagePointsAt(SmileBesideHairPoints, 814.0 / 415),
     .Scale = 100.0 / 51,
     .Tone = TTone::GreenCast},
    {.Name = "LipsOfASmileBesideDarkHairAreNotSkin_AtAFaceOf200",
     .File = CollageFile,
     .Points = CollagePointsAt(SmileBesideHairPoints, 1627.0 / 415),
     .Scale = 200.0 / 51},
    {.Name = "LipsOfACollageUnderAnOrangeCastAreNotSkin_AtAFaceOf100",
     .File = CollageFile,
     .Points = CollagePointsAt(OrangeCastMouthPointsAt100, 814.0 / 415),
     .Scale = 100.0 / 51,
     .Tone = TTone::OrangeCast},
    {.Name = "LipsOfACollageUnderAnOrangeCastAreNotSkin_AtAFaceOf200",
     .File = CollageFile,
     .Points = CollagePointsAt(OrangeCastMouthPoints, 1627.0 / 415),
     .Scale = 200.0 / 51,
     .Tone = TTone::OrangeCast},
    {.Name = "AMouthInGreyIsNotSkinWhenTheEyesAreNotFound_AtAFaceOf100",
     .File = CollageFile,
     .Points = CollagePointsAt(EyelessGreyMouthPoints, 814.0 / 415),
     .Scale = 100.0 / 51,
     .Tone = TTone::Grey},
    {.Name = "AMouthInGreyNearTheEyesIsNotSkin_AtItsOwnSize",
     .File = CollageFile,
     .Points = CollagePointsAt(DarkGlassesGreyMouthPoints, 1),
     .Tone = TTone::Grey},
    {.Name = "AMouthInSepiaNearTheEyesIsNotSkin_AtItsOwnSize",
     .File = CollageFile,
     .Points = CollagePointsAt(DarkGlassesGreyMouthPoints, 1),
     .Tone = TTone::Sepia},
    {.Name = "AMouthInGreyNearTheEyesIsNotSkin_AtAFaceOf100",
     .File = CollageFile,
     .Points = CollagePointsAt(DarkGlassesGreyMouthPoints, 814.0 / 415),
     .Scale = 100.0 / 51,
     .Tone = TTone::Grey},
    {.Name = "AMouthInSepiaNearTheEyesIsNotSkin_AtAFaceOf100",
     .File = CollageFile,
     .Points = CollagePointsAt(DarkGlassesGreyMouthPoints, 814.0 / 415),
     .Scale = 100.0 / 51,
     .Tone = TTone::Sepia},
    {.Name = "AMouthInGreyNearTheEyesIsNotSkin_AtAFaceOf200",
     .File = CollageFile,
     .Points = CollagePointsAt(DarkGlassesGreyMouthPoints, 1627.0 / 415),
     .Scale = 200.0 / 51,
     .Tone = TTone::Grey},
    {.Name = "AnOpenMouthsLipsInGreyAreNotSkin_AtAFaceOf100",
     .File = CollageFile,
     .Points = CollagePointsAt(OpenMouthByLightPoints, 814.0 / 415),
     .Scale = 100.0 / 51,
     .Tone = TTone::Grey},
    {.Name = "AnOpenMouthsLipsInSepiaAreNotSkin_AtAFaceOf100",
     .File = CollageFile,
     .Points = CollagePointsAt(OpenMouthByLightPoints, 814.0 / 415),
     .Scale = 100.0 / 51,
     .Tone = TTone::Sepia},
    {.Name = "AnOpenMouthsLipsInGreyAreNotSkin_AtAFaceOf200",
     .File = CollageFile,
     .Points = CollagePointsAt(OpenMouthByLightPoints, 1627.0 / 415),
     .Scale = 200.0 / 51,
     .Tone = TTone::Grey},
    {.Name = "AnOpenMouthsLipsInSepiaAreNotSkin_AtAFaceOf200",
     .File = CollageFile,
     .Points = CollagePointsAt(OpenMouthByLightPoints, 1627.0 / 415),
     .Scale = 200.0 / 51,
     .Tone = TTone::Sepia},
    {.Name = "ALaughsSkinAroundItsStubbleInGreyIsSkin_AtAFaceOf100",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/227943776_1.jpg",
     .Points = LaughByLightPoints,
     .Scale = 100.0 / 146,
     .Tone = TTone::Grey},
    {.Name = "ALaughsSkinAroundItsStubbleInSepiaIsSkin_AtAFaceOf100",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/227943776_1.jpg",
     .Points = LaughByLightPoints,
     .Scale = 100.0 / 146,
     .Tone = TTone::Sepia},
    {.Name = "AClosedMouthsCurveIsNoOpenMouth_InGrey",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/230501201_1.jpg",
     .Points = ClosedMouthByLightPoints,
     .Tone = TTone::Grey},
    {.Name = "AClosedMouthsCurveIsNoOpenMouth_InSepia",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/230501201_1.jpg",
     .Points = ClosedMouthByLightPoints,
     .Tone = TTone::Sepia},
    // A woman leaning her head on her hand, tilted by about 13 degrees, in a dim room under a blue-violet
    // cast at a face of about 216 pixels: the detector's box for her was weak and its witnesses, which look
    // for upright faces, did not see her, so no face was found.
    {.Name = "ATiltedFaceUnderABlueVioletCastIsFound_AtAFaceOf216",
     .File = "/usr/share/doc/opencv-doc/opencv4/html/Cascade_Classifier_Tutorial_Result_LBP.jpg",
     .Points = {{"left cheek", {470, 430}, 255},
                {"nose's side", {520, 400}, 255},
                {"forehead", {570, 310}, 255},
                {"left eye", {487, 347}, 0},
                {"right eye", {590, 385}, 0},
                {"door", {200, 300}, 0}},
     .Scale = 200.0 / 170,
     .FaceAbove = 180,
     .Tone = TTone::BlueVioletCast},
    {.Name = "AWallBesideAFaceInGreyIsNotSkin",
     .File = WallBesideTheFaceFile,
     .Points = WallBesideTheFacePoints(1),
     .FaceAbove = 200,
     .Tone = TTone::Grey},
    {.Name = "AWallBesideAFaceInSepiaIsNotSkin",
     .File = WallBesideTheFaceFile,
     .Points = WallBesideTheFacePoints(1),
     .FaceAbove = 200,
     .Tone = TTone::Sepia},
    {.Name = "AWallBesideAFaceInGreyIsNotSkin_AtAFaceOf100",
     .File = WallBesideTheFaceFile,
     .Points = WallBesideTheFacePoints(100.0 / 210),
     .Scale = 100.0 / 210,
     .FaceAbove = 90,
     .Tone = TTone::Grey},
    {.Name = "AWallBesideAFaceInSepiaIsNotSkin_AtAFaceOf200",
     .File = WallBesideTheFaceFile,
     .Points = WallBesideTheFacePoints(200.0 / 210),
     .Scale = 200.0 / 210,
     .FaceAbove = 190,
     .Tone = TTone::Sepia},
    {.Name = "FacesOfACollageOffTheSkinsChromaWithoutTheCastAreSelected_UnderAnOrangeCast",
     .File = CollageFile,
     .Points = CollagePointsAt(CastInCheekPoints, 1),
     .Tone = TTone::OrangeCast},
};

} // namespace

// Every picture comes with a package setup.sh installs; a row whose picture is missing is skipped naming it.
TEST_P(SelectedAt, PointsOfTheSelection)
{
    const TSelectedAt& c = GetParam();
    const auto engine = SelectFaceIn(c.File, c.Scale, c.Crop, c.Tone, c.Painted);
    if (!engine)
        GTEST_SKIP() << c.File << " is not installed";
    SCOPED_TRACE(std::string(c.File) + " at " + std::to_string(c.Scale));
    EXPECT_GT(engine->Face.FFaceSize, c.FaceAbove);
    ExpectCoverageAt(*engine, c.Points);
}

INSTANTIATE_TEST_SUITE_P(Portraits, SelectedAt, ::testing::ValuesIn(SelectedRows),
                         [](const ::testing::TestParamInfo<TSelectedAt>& Row) { return Row.param.Name; });

namespace
{

// Matplotlib's portrait in Tone, turned by Angle degrees and selected; Onto carries a point of the
// upright portrait to the turned one.
std::unique_ptr<TMyFilter> SelectTiltedPortrait(double Angle, TTone Tone, QTransform& Onto)
{
    QImage toned = QImage(PortraitFile).convertToFormat(QImage::Format_RGB32);
    if (toned.isNull())
        return nullptr;
    Retone(toned, Tone);
    const QTransform turn = QTransform().rotate(Angle);
    QImage tilted = toned.transformed(turn, Qt::SmoothTransformation);
    Onto = QImage::trueMatrix(turn, toned.width(), toned.height());
    TPixelArray r, g, b;
    SplitBitmapPlanes(tilted, r, g, b);
    auto engine = TMyFilter::CreateNoHistory(r.Data(), g.Data(), b.Data(), tilted.width(), tilted.height());
    engine->DetectFaceSkinMask();
    return engine;
}

// Turns matplotlib's portrait by each of Angles, in colour and grey, and expects a face found and each of
// Points, given on the upright portrait, as covered in the turned one's selection.
void ExpectTiltedPortraitCoverage(std::initializer_list<double> Angles,
                                  std::initializer_list<TCoverageAt> Points)
{
    for (const double angle : Angles)
        for (const TTone tone : {TTone::Colour, TTone::Grey}) {
            SCOPED_TRACE(std::to_string(angle) + " degrees, " + testsupport::ToneName(tone));
            QTransform onto;
            const auto engine = SelectTiltedPortrait(angle, tone, onto);
            ASSERT_TRUE(engine);
            ASSERT_GT(engine->Face.FFaceSize, 0);
            for (const TCoverageAt& p : Points) {
                const QPoint at = onto.map(QPointF(p.At.X + 0.5, p.At.Y + 0.5)).toPoint();
                EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(at.x(), at.y()), p.Coverage) << p.Where;
            }
        }
}

} // namespace

// Her head tilted toward a shoulder puts an eye where an upright face's cheek is; the box the detector
// finds was not taken for a face, and nothing was selected. Turned by 25 degrees one way and 30 the
// other, in colour and grey, her cheeks are selected and her eyes and mouth are not.
TEST(TiltedPortrait, CheeksAreSelectedAndEyesAndMouthSpared)
{
    ExpectTiltedPortraitCoverage({-25.0, 30.0}, {{"left cheek", {200, 240}, 255},
                                                 {"right cheek", {330, 240}, 255},
                                                 {"left eye", {222, 188}, 0},
                                                 {"right eye", {314, 188}, 0},
                                                 {"mouth", {268, 272}, 0}});
}

// Tilted further than 30 degrees, her eyes' pair slopes more than a frontal pair may; the lower eye was
// then sought among the dark blobs, which took its lid, and the eye stayed selected. Both eyes are spared.
TEST(TiltedPortrait, BothEyesAreSparedWhenTiltedFurtherThanThirtyDegrees)
{
    ExpectTiltedPortraitCoverage({-40.0, -35.0, 35.0, 40.0, 45.0},
                                 {{"left eye", {222, 188}, 0}, {"right eye", {314, 188}, 0}});
}

namespace
{

// Installed pictures without a face: a cat, a baboon, a rendered head, a printed puzzle, a chessboard
// and a bookshelf beside a plaster head, on some of which the detector reports boxes.
struct TFaceless {
    const char* Name;
    const char* File;
};

class FacelessUnderACast : public EngineTest, public ::testing::WithParamInterface<TFaceless>
{
};

const std::vector<TFaceless> FacelessRows = {
    {"ACat", "/usr/lib/python3/dist-packages/skimage/data/chelsea.png"},
    {"ABaboon", "/usr/share/doc/opencv-doc/examples/data/baboon.jpg"},
    {"ARenderedHead", "/usr/share/doc/opencv-doc/examples/data/Blender_Suzanne1.jpg"},
    {"APrintedPuzzle", "/usr/share/doc/opencv-doc/examples/data/sudoku.png"},
    {"AChessboard", "/usr/share/doc/opencv-doc/examples/data/left01.jpg"},
    {"ABookshelf", "/usr/share/doc/opencv-doc/opencv4/html/clahe_1.jpg"},
};

} // namespace

// With a cast taken out a colour of no skin can become the skin's, and in grey or sepia light alone
// judges; a picture without a face stays without one, in colour, grey, sepia and under every cast.
TEST_P(FacelessUnderACast, NoFaceIsFound)
{
    for (const TTone tone : {TTone::Colour, TTone::Grey, TTone::Sepia, TTone::BlueVioletCast,
                             TTone::GreenCast, TTone::OrangeCast}) {
        const auto engine = SelectFaceIn(GetParam().File, 1, {}, tone);
        if (!engine)
            GTEST_SKIP() << GetParam().File << " is not installed";
        SCOPED_TRACE("tone " + std::to_string(int(tone)));
        EXPECT_EQ(engine->Face.FFaceSize, 0);
        TRect bounds;
        engine->FSelection->GetBounds(bounds);
        EXPECT_TRUE(bounds.IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, FacelessUnderACast, ::testing::ValuesIn(FacelessRows),
                         [](const ::testing::TestParamInfo<TFaceless>& Row) { return Row.param.Name; });

// Enlarged to a face of 545 pixels, the hat's portrait shows the detector a second "face" in the brown
// wall above the hat's brim. The wall is all of one colour, which set the skin window, so its box was
// all skin and passed the keep rule, and the wall was selected with its oval and neck. It has no eyes and
// is no face: the portrait has one face, and nothing of the wall is selected.
TEST_F(EngineTest, AWallAboveTheHatIsNoFace)
{
    const auto engine = SelectFaceIn("/usr/share/doc/opencv-doc/opencv4/html/faceDetection.png", 540.0 / 149);
    if (!engine)
        GTEST_SKIP() << "the portrait with the hat is not installed";
    EXPECT_EQ(engine->Face.FFaceSize, 545);
    // The wall's box as the detector reports it, extended as the face's skin is looked for, in document
    // pixels.
    const TRect wall{1240, 193, 1362, 406};
    int32_t selected = 0;
    for (int32_t y = wall.Top; y < wall.Bottom; ++y)
        for (int32_t x = wall.Left; x < wall.Right; ++x)
            selected += engine->FSelection->FCoverage->GetPixel(x, y) != 0;
    EXPECT_EQ(selected, 0) << "pixels of the wall are selected";
    ExpectCoverageAt(*engine, {{"left cheek", {870, 1087}, 255}, {"right cheek", {1150, 1087}, 255}});
}

TEST_F(EngineTest, PictureWithoutFaceGivesFaceSizeZero)
{
    TPicture grey(300, 200, {128, 128, 128});
    auto engine = grey.Engine();
    engine->DetectFaceSkinMask();
    EXPECT_EQ(engine->Face.FFaceSize, 0);
    EXPECT_EQ(engine->Face.FFaceDetectError, "");
    TRect bounds;
    engine->FSelection->GetBounds(bounds);
    EXPECT_TRUE(bounds.IsEmpty());
}

// ---- Detector failures -----------------------------------------------------------------------------

TEST_F(FakeFaces, UnreadableCascadeIsReportedOnceNotTakenForNoFace)
{
    SetFaceDetector([](int32_t W, int32_t H, int32_t Bits, const Byte* Buffer, const char*, int32_t* Faces,
                       int32_t Capacity) {
        return detectface(W, H, Bits, Buffer, "/nonexistent/haarcascade_frontalface_alt.xml", Faces,
                          Capacity);
    });
    std::vector<std::string> shown;
    TProblemReporter reporter([&](const std::string& Message) { shown.push_back(Message); });
    TPicture skin(120, 100, LightSkin);
    for (int run = 0; run < 2; ++run) {
        auto engine = skin.Engine();
        engine->FReporter = &reporter;
        engine->DetectFaceSkinMask();
        EXPECT_NE(engine->Face.FFaceDetectError.find("cascade"), std::string::npos)
            << engine->Face.FFaceDetectError;
        EXPECT_EQ(engine->Face.FFaceSize, 0);
    }
    ASSERT_EQ(shown.size(), 1u);
}

TEST_F(FakeFaces, SilentFailureOfAFakeDetectorStillHasAReason)
{
    Report({}, -1);
    TPicture skin(120, 100, LightSkin);
    auto engine = skin.Engine();
    engine->DetectFaceSkinMask();
    EXPECT_FALSE(engine->Face.FFaceDetectError.empty());
    Report({});
    engine->DetectFaceSkinMask();
    EXPECT_EQ(engine->Face.FFaceDetectError, "") << "a later successful run clears the reason";
}

// ---- Analysis size, keep rule, second call, widest face --------------------------------------------

TEST_F(FakeFaces, LargePortraitIsAnalysedAtAThousandPixelsAndScaledBack)
{
    TPicture skin(3000, 4000, LightSkin);
    skin.Eyes({1200, 1500, 1800, 2100});
    Report({{400, 600, 500, 700}});
    auto engine = skin.Engine();
    engine->DetectFaceSkinMask();
    ASSERT_EQ(FCalls.size(), 1u);
    EXPECT_EQ(FCalls[0].Width, 1000);
    EXPECT_EQ(FCalls[0].Height, 1333);
    EXPECT_EQ(FCalls[0].Capacity, 400);
    EXPECT_EQ(engine->Face.FFaceSize, Round(3000.0 * 200 * 0.8 / 1000));
    EXPECT_EQ(engine->Face.FFaceCenterX, 1500);
    EXPECT_EQ(engine->Face.FFaceCenterY, 1800);
}

TEST_F(FakeFaces, ExactlyAQuarterSkinIsRejected)
{
    // Box 40 x 40: the extended box is 40 x 70 = 2800 pixels, a quarter of it 700.
    const TRect box{100, 100, 140, 140};
    const TRect extended{100, 90, 140, 160};
    for (const auto& [skinPixels, accepted] : {std::pair{700, false}, std::pair{701, true}}) {
        TPicture picture(300, 250, Black);
        picture.Fill({extended.Left, extended.Top, extended.Left + 35, extended.Top + 20}, LightSkin);
        if (skinPixels == 701)
            picture.Fill({extended.Left + 35, extended.Top, extended.Left + 36, extended.Top + 1}, LightSkin);
        Report({{box.Left, box.Right, box.Top, box.Bottom}});
        auto engine = picture.Engine();
        engine->DetectFaceSkinMask();
        EXPECT_EQ(engine->Face.FFaceSize, accepted ? Round(40 * 0.8) : 0) << skinPixels << " skin pixels";
    }
}

TEST_F(FakeFaces, MoreThanAHundredFacesAreAskedForAgainWithRoom)
{
    TPicture grey(200, 150, {90, 90, 90});
    Report({{10, 20, 10, 20}}, 101);
    auto engine = grey.Engine();
    engine->DetectFaceSkinMask();
    ASSERT_EQ(FCalls.size(), 2u);
    EXPECT_EQ(FCalls[0].Capacity, 400);
    EXPECT_EQ(FCalls[1].Capacity, 404);
}

TEST_F(FakeFaces, ImpossibleFaceCountIsAnErrorNotAnAllocation)
{
    TPicture grey(20, 10, {90, 90, 90});
    Report({}, INT32_MAX);
    auto engine = grey.Engine();
    engine->DetectFaceSkinMask();
    EXPECT_EQ(FCalls.size(), 1u);
    EXPECT_FALSE(engine->Face.FFaceDetectError.empty());
    EXPECT_EQ(engine->Face.FFaceSize, 0);
}

TEST_F(FakeFaces, WidestFaceGivesTheCentreAndTiesKeepTheFirst)
{
    const struct {
        std::array<int32_t, 4> First, Second;
        TPoint Centre;
    } cases[] = {
        {{20, 80, 30, 90}, {150, 210, 40, 100}, {50, 60}},  // equal widths: the first
        {{20, 80, 30, 90}, {150, 220, 40, 110}, {185, 75}}, // the second is wider
    };
    for (const auto& c : cases) {
        TPicture skin(300, 200, LightSkin);
        for (const auto& [left, right, top, bottom] : {c.First, c.Second})
            skin.Eyes({left, top, right, bottom});
        Report({c.First, c.Second});
        auto engine = skin.Engine();
        engine->DetectFaceSkinMask();
        EXPECT_EQ(engine->Face.FFaceCenterX, c.Centre.X);
        EXPECT_EQ(engine->Face.FFaceCenterY, c.Centre.Y);
    }
}

// A box the detector draws round a group of faces, holding the middles of two or more of their own boxes,
// is no face, even where it has eyes of its own; a box holding a single narrower one is judged as a face.
TEST_F(FakeFaces, ABoxRoundAGroupOfFacesIsNoFace)
{
    const std::array<int32_t, 4> group{50, 250, 30, 230}, first{60, 140, 60, 140}, second{160, 240, 40, 120},
        third{110, 190, 150, 230};
    const struct {
        const char* Boxes;
        std::vector<std::array<int32_t, 4>> Reported;
        int32_t FaceSize;
    } cases[] = {
        {"three faces and a box round them", {group, first, second, third}, Round(80 * 0.8)},
        {"two faces and a box round them", {first, group, second}, Round(80 * 0.8)},
        {"one face inside a wider box", {group, third}, Round(200 * 0.8)},
    };
    for (const auto& c : cases) {
        TPicture skin(300, 260, LightSkin);
        for (const auto& [left, right, top, bottom] : {group, first, second, third})
            skin.Eyes({left, top, right, bottom});
        Report(c.Reported);
        auto engine = skin.Engine();
        engine->DetectFaceSkinMask();
        EXPECT_EQ(engine->Face.FFaceSize, c.FaceSize) << c.Boxes;
    }
}

// A box whose lower middle is another face's middle, a box the detector drew over a shoulder with a lower
// face in its lower half, is no face; two faces the one behind the other, each in the other's corner,
// are both faces.
TEST_F(FakeFaces, ABoxWhoseMouthAndChinAreAnotherFaceIsNoFace)
{
    const std::array<int32_t, 4> outer{40, 240, 20, 220};
    const struct {
        const char* Boxes;
        std::array<int32_t, 4> Inner;
        int32_t FaceSize;
    } cases[] = {
        {"a face in its lower middle", {85, 195, 130, 240}, Round(110 * 0.8)},
        {"a face behind it in its lower corner", {150, 260, 150, 260}, Round(200 * 0.8)},
    };
    for (const auto& c : cases) {
        TPicture skin(300, 280, LightSkin);
        for (const auto& [left, right, top, bottom] : {outer, c.Inner})
            skin.Eyes({left, top, right, bottom});
        Report({outer, c.Inner});
        auto engine = skin.Engine();
        engine->DetectFaceSkinMask();
        EXPECT_EQ(engine->Face.FFaceSize, c.FaceSize) << c.Boxes;
    }
}

// ---- Mended faults ---------------------------------------------------------------------------------

TEST_F(FakeFaces, CentreIsResetWhenNoFaceIsAccepted)
{
    // Analysed at 1333 x 1000, so each run without a reset would scale the centre by 1.5 again.
    TPicture skin(2000, 1500, LightSkin);
    skin.Eyes({600, 450, 900, 750});
    auto engine = skin.Engine();
    Report({{400, 600, 300, 500}});
    engine->DetectFaceSkinMask();
    EXPECT_EQ(engine->Face.FFaceCenterX, 750);
    Report({});
    engine->DetectFaceSkinMask();
    EXPECT_EQ(engine->Face.FFaceSize, 0);
    EXPECT_EQ(engine->Face.FFaceCenterX, 0);
    EXPECT_EQ(engine->Face.FFaceCenterY, 0);
}

// A second box the detector reports that is not accepted, a wall of the skin's colour without eyes or a
// box with too little skin, leaves the selection as it was: its raw skin stayed selected beside the face.
TEST_F(FakeFaces, ABoxThatIsNoFaceLeavesNothingSelected)
{
    const TRect face{30, 40, 110, 120};
    const struct {
        const char* Picture;
        TRect Skin;
    } cases[] = {
        {"a wall of the skin's colour", {180, 20, 280, 190}},
        {"a patch of skin's colour a fifth of the box", {200, 35, 260, 56}},
    };
    for (const auto& c : cases) {
        TPicture picture(300, 200, Black);
        picture.Fill({face.Left + 10, face.Top - 20, face.Right - 10, face.Bottom + 40}, LightSkin);
        picture.Eyes(face);
        picture.Fill(c.Skin, LightSkin);
        Report({{face.Left, face.Right, face.Top, face.Bottom}, {200, 260, 50, 110}});
        auto engine = picture.Engine();
        engine->DetectFaceSkinMask();
        EXPECT_EQ(engine->Face.FFaceSize, Round(face.Width() * 0.8)) << c.Picture;
        EXPECT_EQ(engine->Face.FFaceCenterX, 70) << c.Picture;
        TRect bounds;
        engine->FSelection->GetBounds(bounds);
        EXPECT_LE(bounds.Right, face.Right) << c.Picture;
        EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(60, 100), 255) << c.Picture;
    }
}

// Eyes looking down, a red-eye flash or a sepia print can leave no pixel of the eyes' band outside the
// skin's colour; the lashes and brows are still far darker than the band, and the face is kept. A
// surface of the skin's colour with a shade of a few levels over it is not.
TEST_F(FakeFaces, AFaceWhoseEyesAreOfTheSkinsColourIsKeptAndAFlatSurfaceIsNot)
{
    const TRect face{30, 40, 110, 120};
    const struct {
        const char* Picture;
        TColour Eyes;
        bool Kept;
    } cases[] = {
        {"lashes and brows of a darker shade of the skin", {134, 103, 84}, true},
        {"a shade of a few levels across a wall", {212, 163, 133}, false},
    };
    for (const auto& c : cases) {
        TPicture picture(200, 200, Black);
        picture.Fill({face.Left, face.Top - 20, face.Right, face.Bottom + 40}, LightSkin);
        const int32_t w = face.Width(), h = face.Height();
        for (const double x : {0.22, 0.6}) {
            // A brow and the lash line below it.
            picture.Fill({face.Left + Trunc(x * w), face.Top + Trunc(0.28 * h),
                          face.Left + Trunc((x + 0.18) * w), face.Top + Trunc(0.31 * h)},
                         c.Eyes);
            picture.Fill({face.Left + Trunc(x * w), face.Top + Trunc(0.4 * h),
                          face.Left + Trunc((x + 0.18) * w), face.Top + Trunc(0.42 * h)},
                         c.Eyes);
        }
        Report({{face.Left, face.Right, face.Top, face.Bottom}});
        auto engine = picture.Engine();
        engine->DetectFaceSkinMask();
        EXPECT_EQ(engine->Face.FFaceSize > 0, c.Kept) << c.Picture;
    }
}

// A face is found by its own chroma when the chroma skin is commonly graded as having leaves too little
// of it; a grey surface with eyes is no skin in any light.
TEST_F(FakeFaces, AGreySurfaceWithEyesIsNoFace)
{
    const TRect face{30, 40, 110, 120};
    for (const TColour grey : {TColour{200, 200, 200}, TColour{90, 90, 90}, TColour{236, 236, 240}}) {
        TPicture picture(200, 200, Black);
        picture.Fill({face.Left, face.Top - 20, face.Right, face.Bottom + 40}, grey);
        picture.Eyes(face);
        Report({{face.Left, face.Right, face.Top, face.Bottom}});
        auto engine = picture.Engine();
        engine->DetectFaceSkinMask();
        EXPECT_EQ(engine->Face.FFaceSize, 0) << int(grey.R);
        EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(70, 100), 0) << int(grey.R);
    }
}

// A cast moves every colour of a picture alike, and a face under it was lost: taken out, the face's skin
// has the skin's colour again. A surface of a colour no skin has stays no face, in a picture without a
// cast, under a cast, and filling a picture whose only edges are its own.
TEST_F(FakeFaces, AFaceUnderACastIsFoundAndASurfaceOfNoSkinsColourIsNot)
{
    const TRect face{30, 40, 110, 120};
    const TColour violet{120, 110, 210};
    const struct {
        const char* Picture;
        TColour Surface;
        bool Stripes, Cast, Face;
    } cases[] = {
        {"skin under a blue cast", LightSkin, true, true, true},
        {"a violet surface", violet, true, false, false},
        {"a violet surface under a blue cast", violet, true, true, false},
        {"a picture of a violet surface alone", violet, false, false, false},
    };
    for (const auto& c : cases) {
        TPicture picture(200, 200, c.Stripes ? Black : c.Surface);
        // A scene of black and grey beside the face, whose edges show the cast.
        if (c.Stripes)
            for (int32_t x = 130; x < 200; x += 8)
                picture.Fill({x, 0, x + 4, 200}, {160, 160, 160});
        picture.Fill({face.Left, face.Top - 20, face.Right, face.Bottom + 40}, c.Surface);
        picture.Eyes(face);
        if (c.Cast)
            for (size_t i = 0; i < picture.R.size(); ++i) {
                picture.R[i] = Byte(picture.R[i] * 7 / 10);
                picture.G[i] = Byte(picture.G[i] * 8 / 10);
                picture.B[i] = Byte(std::min(255, picture.B[i] * 14 / 10));
            }
        Report({{face.Left, face.Right, face.Top, face.Bottom}});
        auto engine = picture.Engine();
        engine->DetectFaceSkinMask();
        EXPECT_EQ(engine->Face.FFaceSize, c.Face ? Round(face.Width() * 0.8) : 0) << c.Picture;
        EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(70, 100), c.Face ? 255 : 0) << c.Picture;
    }
}

// A building printed on a postcard that a sitter held up gave the detector a box of about 60 pixels: its
// wall has the skin's colour and its windows passed for eyes, and they were smoothed. A face's cheeks
// hold none of its eyes' darkness; the wall's hold as many windows as its "eyes", in colour and in grey.
TEST_F(FakeFaces, AWallOfWindowsIsNoFace)
{
    const struct {
        const char* Picture;
        TColour Wall;
        TRect Box;
    } cases[] = {
        {"a beige wall, a box of 62 pixels", {214, 170, 138}, {40, 40, 102, 102}},
        {"a grey wall, a box of 100 pixels", {170, 170, 170}, {40, 40, 140, 140}},
    };
    for (const auto& c : cases) {
        // A photograph's grain, in each channel of the colour picture.
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> grain(-5, 5);
        TPicture picture(200, 200, c.Wall);
        const bool grey = c.Wall.R == c.Wall.G;
        for (size_t i = 0; i < picture.R.size(); ++i) {
            const int common = grain(rng);
            picture.R[i] = Byte(c.Wall.R + common);
            picture.G[i] = Byte(c.Wall.G + (grey ? common : grain(rng)));
            picture.B[i] = Byte(c.Wall.B + (grey ? common : grain(rng)));
        }
        for (int32_t y = 4; y < 200; y += 16)
            for (int32_t x = 3; x < 200; x += 14)
                picture.Fill({x, y, std::min(x + 7, 200), std::min(y + 10, 200)}, {40, 38, 44});
        Report({{c.Box.Left, c.Box.Right, c.Box.Top, c.Box.Bottom}});
        auto engine = picture.Engine();
        engine->DetectFaceSkinMask();
        SCOPED_TRACE(c.Picture);
        EXPECT_EQ(engine->Face.FFaceSize, 0);
        EXPECT_EQ(engine->Face.FUnselectableSkinShare, -1);
        TRect bounds;
        engine->FSelection->GetBounds(bounds);
        EXPECT_TRUE(bounds.IsEmpty());
    }
}

// A face in a grey photograph whose skin light cannot tell from what lies around it, here a face whose
// skin is smooth only across its eyes' row and mottled below and above, is found but left unselected, and
// says how much of it passed as skin; with its skin smooth all over it is selected.
TEST_F(FakeFaces, AGreyFaceWhoseSkinCannotBeToldIsFoundAndSaysHowMuchPassed)
{
    const TRect box{60, 60, 160, 160}, face{75, 70, 145, 150};
    const struct {
        const char* Picture;
        TRect Smooth;
        bool Selected;
    } cases[] = {
        {"smooth across the eyes' row alone", {80, 95, 140, 119}, false},
        {"smooth all over", face, true},
    };
    for (const auto& c : cases) {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> grain(-3, 3), mottle(-15, 15), hair(20, 120);
        const auto inside = [](const TRect& R, int32_t X, int32_t Y) {
            return R.Left <= X && X < R.Right && R.Top <= Y && Y < R.Bottom;
        };
        const auto engine = SelectGreyFace(box, [&](int32_t X, int32_t Y) {
            return Byte(inside(c.Smooth, X, Y) ? 150 + grain(rng)
                        : inside(face, X, Y)   ? 150 + mottle(rng)
                                               : hair(rng));
        });
        SCOPED_TRACE(c.Picture);
        EXPECT_EQ(engine->Face.FFaceSize > 0, c.Selected);
        EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(110, 105), c.Selected ? 255 : 0);
        if (c.Selected) {
            EXPECT_EQ(engine->Face.FUnselectableSkinShare, -1);
        } else {
            EXPECT_GT(engine->Face.FUnselectableSkinShare, 0);
            EXPECT_LT(engine->Face.FUnselectableSkinShare, 18);
        }
    }
}

// A face in a grey photograph too small for light to judge, as a group's faces of 40-50 pixels are, is left
// unselected but said to be found too small, where the window said that no face was found; a face of that
// size in colour is judged by its colour.
TEST_F(FakeFaces, AGreyFaceTooSmallForLightIsSaidToBeTooSmall)
{
    const TRect small{60, 60, 100, 100};
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> grain(-3, 3);
    const auto grey = SelectGreyFace(small, [&](int32_t, int32_t) { return Byte(150 + grain(rng)); });
    EXPECT_EQ(grey->Face.FFaceSize, 0);
    EXPECT_TRUE(grey->Face.FUnselectableSkinSmall);
    EXPECT_EQ(grey->Face.FUnselectableSkinShare, -1);

    TPicture colour(240, 260, LightSkin);
    colour.Eyes(small);
    Report({{small.Left, small.Right, small.Top, small.Bottom}});
    const auto engine = colour.Engine();
    engine->DetectFaceSkinMask();
    EXPECT_GT(engine->Face.FFaceSize, 0);
    EXPECT_FALSE(engine->Face.FUnselectableSkinSmall);
}

// A detector box on a bookshelf in a grey photograph: light took the spines for a face's skin and the gaps
// between them for its eyes, and the books were smoothed. Skin told by light whose middle steps mostly from
// side to side, as spines running up and down do, is no face's; the same pattern running across, as a
// face's lids, nostrils and lips do, leaves the face found.
TEST_F(FakeFaces, ARowOfBooksIsNoFace)
{
    const TRect box{60, 60, 160, 160}, face{75, 70, 145, 150}, books{75, 90, 145, 135};
    // The spines' light, a pixel after another, and whether they run up and down.
    constexpr int spine[] = {12, 12, -8, -8, -15};
    const struct {
        const char* Picture;
        bool Spines, UpAndDown, Found;
    } cases[] = {
        {"a smooth grey face", false, false, true},
        {"a row of spines running up and down", true, true, false},
        {"the same pattern running across", true, false, true},
    };
    for (const auto& c : cases) {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> grain(-3, 3);
        const auto engine = SelectGreyFace(box, [&](int32_t X, int32_t Y) {
            if (X < face.Left || X >= face.Right || Y < face.Top || Y >= face.Bottom)
                return Byte(0);
            const bool book =
                c.Spines && books.Left <= X && X < books.Right && books.Top <= Y && Y < books.Bottom;
            return Byte(150 + grain(rng) + (book ? spine[(c.UpAndDown ? X : Y) % 5] : 0));
        });
        SCOPED_TRACE(c.Picture);
        EXPECT_EQ(engine->Face.FFaceSize > 0, c.Found);
        EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(110, 120), c.Found ? 255 : 0);
        EXPECT_EQ(engine->Face.FUnselectableSkinShare, -1);
    }
}

TEST_F(FakeFaces, FaceWithoutMouthKeepsItsSkinRows)
{
    // Skin only above 0.6 of the face: the mouth box holds no selected pixel, so there is no mouth. The
    // face is narrower than the box, so its eyes' band is not all skin.
    const TRect box{60, 60, 160, 160};
    TPicture picture(240, 260, Black);
    picture.Fill({box.Left + 20, box.Top - 25, box.Right - 20, box.Top + 60}, LightSkin);
    Report({{box.Left, box.Right, box.Top, box.Bottom}});
    auto engine = picture.Engine();
    engine->DetectFaceSkinMask();
    EXPECT_EQ(engine->Face.FFaceSize, 80);
    const TChannel& coverage = *engine->FSelection->FCoverage;
    // Within the face's oval.
    for (int32_t y = box.Top + 20; y < box.Top + 55; y += 7)
        for (int32_t x = box.Left + 25; x < box.Right - 25; x += 9)
            EXPECT_EQ(coverage.GetPixel(x, y), 255) << x << "," << y;
    EXPECT_EQ(coverage.GetPixel(110, 150), 0);
}

// A few rows of the face box whose outermost skin pixel lies on a lock of hair of the skin's colour were
// filled across the dark hair between; the rows' ends now follow the rows around them. The oval's own
// ends, which move steadily from row to row, stay where they are.
TEST_F(FakeFaces, SkinRowsDoNotStreakOutToALockOfHair)
{
    const TRect box{60, 60, 160, 160};
    const struct {
        const char* Picture;
        bool Lock;
        std::vector<std::pair<TPoint, Byte>> Expected;
    } cases[] = {
        {"a lock of hair beside the cheek",
         true,
         {{{135, 102}, 0}, {{137, 101}, 0}, {{125, 102}, 255}, {{80, 102}, 255}, {{110, 90}, 255}}},
        // Points about three pixels inside the oval, at the top, the sides and the chin.
        {"skin all over",
         false,
         {{{110, 60}, 255}, {{72, 100}, 255}, {{148, 100}, 255}, {{75, 130}, 255}, {{110, 164}, 255}}},
    };
    for (const auto& c : cases) {
        TPicture picture(240, 260, c.Lock ? Black : LightSkin);
        if (c.Lock) {
            picture.Fill({75, 30, 131, 215}, LightSkin);
            picture.Fill({140, 100, 147, 105}, LightSkin);
        } else {
            picture.Eyes(box);
        }
        Report({{box.Left, box.Right, box.Top, box.Bottom}});
        auto engine = picture.Engine();
        engine->DetectFaceSkinMask();
        ASSERT_GT(engine->Face.FFaceSize, 0) << c.Picture;
        for (const auto& [at, coverage] : c.Expected)
            EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(at.X, at.Y), coverage)
                << c.Picture << " at " << at.X << "," << at.Y;
    }
}

// A piece of the skin's colour cut off from the face below it (a patch of a collar, a lock of hair) is
// left out; a piece as large as a neck is kept, though a beard or a shade cuts it off from the face.
TEST_F(FakeFaces, StrayPiecesOfSkinColourAreLeftOutButACutOffNeckIsKept)
{
    const TRect box{60, 60, 160, 160};
    const struct {
        const char* Picture;
        std::vector<TRect> Skin;
        std::vector<std::pair<TPoint, Byte>> Expected;
    } cases[] = {
        {"a patch beside the neck",
         {{75, 30, 131, 215}, {138, 175, 146, 195}},
         {{{142, 185}, 0}, {{140, 180}, 0}, {{110, 90}, 255}, {{80, 102}, 255}, {{100, 200}, 255}}},
        {"a neck below a dark band",
         {{75, 30, 131, 160}, {80, 166, 130, 215}},
         {{{105, 190}, 255}, {{85, 200}, 255}, {{110, 90}, 255}}},
    };
    for (const auto& c : cases) {
        TPicture picture(240, 260, Black);
        for (const TRect& r : c.Skin)
            picture.Fill(r, LightSkin);
        Report({{box.Left, box.Right, box.Top, box.Bottom}});
        auto engine = picture.Engine();
        engine->DetectFaceSkinMask();
        ASSERT_GT(engine->Face.FFaceSize, 0) << c.Picture;
        for (const auto& [at, coverage] : c.Expected)
            EXPECT_EQ(engine->FSelection->FCoverage->GetPixel(at.X, at.Y), coverage)
                << c.Picture << " at " << at.X << "," << at.Y;
    }
}

TEST_F(FakeFaces, FaceSizeOfAWideDocumentNeedsSixtyFourBits)
{
    // 50000 x 1 is analysed at full size; 50000 * 50000 does not fit 32 bits.
    TPicture strip(50000, 1, LightSkin);
    Report({{0, 50000, 0, 1}});
    auto engine = strip.Engine();
    engine->DetectFaceSkinMask();
    EXPECT_EQ(engine->Face.FFaceSize, 40000);
    EXPECT_EQ(engine->Face.FFaceCenterX, 25000);
}

TEST_F(EngineTest, LayerRectToRGB24ClipsAndWritesBlueGreenRed)
{
    TKIVLayer layer = TKIVLayer::CreateWithOrigin(4, 3, 10, 20);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            layer.FRed->Row(y)[x] = Byte(10 * y + x);
            layer.FGreen->Row(y)[x] = Byte(100 + 10 * y + x);
            layer.FBlue->Row(y)[x] = Byte(200 + 10 * y + x);
        }
    std::vector<Byte> buffer;
    LayerRectToRGB24(layer, buffer, {12, 0, 100, 22});
    const std::vector<Byte> expected{202, 102, 2, 203, 103, 3, 212, 112, 12, 213, 113, 13};
    EXPECT_EQ(buffer, expected);
    LayerRectToRGB24(layer, buffer, {0, 0, 5, 5});
    EXPECT_TRUE(buffer.empty());
}

// A print's grain is told from fur and grass, whose roughness lies in strands and blades of several
// pixels: a box the detector reports on a baboon's cheek or on grass, made grey, with two dark eyes drawn
// in it, stays no face with the grain of an old print as it is without grain.
TEST_F(FakeFaces, FurAndGrassWithAPrintsGrainAreNoFace)
{
    const struct {
        const char* Picture;
        const char* File;
        double X, Y;
    } cases[] = {
        {"a baboon's dark cheek", "/usr/share/doc/opencv-doc/examples/data/baboon.jpg", 0.2, 0.6},
        {"a baboon's light cheek", "/usr/share/doc/opencv-doc/examples/data/baboon.jpg", 0.8, 0.6},
        {"grass", "/usr/lib/python3/dist-packages/skimage/data/grass.png", 0.5, 0.5},
    };
    int32_t opened = 0;
    for (const auto& c : cases) {
        QImage image = QImage(c.File).convertToFormat(QImage::Format_RGB32);
        if (image.isNull())
            continue;
        ++opened;
        testsupport::Retone(image, testsupport::TTone::Grey);
        for (const double sigma : {0.0, 5.0, 9.0}) {
            SCOPED_TRACE(std::string(c.Picture) + " with grain " + std::to_string(int(sigma)));
            QImage grainy = image;
            if (sigma > 0)
                testsupport::AddPrintGrain(grainy, sigma);
            TPicture picture(image.width(), image.height(), Black);
            for (int32_t y = 0; y < image.height(); ++y)
                for (int32_t x = 0; x < image.width(); ++x) {
                    const Byte level = Byte(qRed(grainy.pixel(x, y)));
                    picture.Fill({x, y, x + 1, y + 1}, {level, level, level});
                }
            const int32_t cx = Trunc(c.X * image.width()), cy = Trunc(c.Y * image.height());
            const TRect box{cx - 50, cy - 50, cx + 50, cy + 50};
            picture.Eyes(box);
            Report({{box.Left, box.Right, box.Top, box.Bottom}});
            auto engine = picture.Engine();
            engine->DetectFaceSkinMask();
            EXPECT_EQ(engine->Face.FFaceSize, 0);
            TRect bounds;
            engine->FSelection->GetBounds(bounds);
            EXPECT_TRUE(bounds.IsEmpty());
        }
    }
    if (opened == 0)
        GTEST_SKIP() << "none of the pictures is installed";
}

namespace
{

// Checksums of the selections the automatic retouch makes on the collage of faces in colour and in grey
// and on the portrait in grey, with each picture's face size and eyes, as one line; empty when none of the
// pictures is installed.
std::string SelectionsPrint()
{
    std::string print;
    for (const auto& [file, tone] :
         {std::pair{CollageFile, TTone::Colour}, std::pair{CollageFile, TTone::Grey},
          std::pair{PortraitFile, TTone::Grey}}) {
        const auto engine = SelectFaceIn(file, 1, {}, tone);
        if (!engine)
            continue;
        const TChannel& coverage = *engine->FSelection->FCoverage;
        uint64_t sum = 14695981039346656037ull;
        for (int32_t y = 0; y < coverage.FHeight; ++y)
            for (int32_t x = 0; x < coverage.FWidth; ++x)
                sum = (sum ^ coverage.GetPixel(x, y)) * 1099511628211ull;
        const auto& face = engine->Face;
        for (const int64_t v : {int64_t(sum % 1000000007), int64_t(face.FFaceSize), int64_t(face.FEye1.X),
                                int64_t(face.FEye1.Y), int64_t(face.FEye2.X), int64_t(face.FEye2.Y)})
            print += std::to_string(v) + " ";
    }
    return print;
}

} // namespace

#ifdef __linux__
// The analysis shares its passes over rows among the row splitter's threads and takes its vector paths
// where the processor has them; neither may change a byte of the selection. The selections made in a
// child confined to one processor, before the splitter has started any thread, are those made here at
// every vector level.
TEST_F(EngineTest, TheSelectionIsTheSameOnOneProcessorAndAtEveryVectorLevel)
{
    // The child runs this body again from its start in a temporary folder of its own: it keeps the
    // parent's file, passed on in the environment.
    setenv("VISTREL_SELECTIONS_ALONE", (::testing::TempDir() + "selections_on_one_processor.txt").c_str(), 0);
    const std::string file = std::getenv("VISTREL_SELECTIONS_ALONE");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!ConfineToOneProcessor())
                std::_Exit(100);
            std::ofstream(file) << SelectionsPrint();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream in(file);
    const std::string alone{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (alone.empty())
        GTEST_SKIP() << "none of the pictures is installed";
    ForEachVectorLevel([&](const std::string& Level) { EXPECT_EQ(SelectionsPrint(), alone) << Level; });
}
#endif

// A laugh in a flash's light: the upper teeth are far brighter than the cheeks but hardly greyer, so they
// were of none of the mouth's kinds, and between the shaded upper lip and the open mouth's dark, above the
// tongue and the lower lip where the mouth was found, they stayed selected. They are left out, as is the
// dark; the skin above the upper lip and beside the mouth stays selected.
TEST_F(FakeFaces, TeethLitByAFlashAreLeftOut)
{
    const TRect box{100, 100, 300, 300};
    constexpr TColour shadedLip{120, 85, 67}, teeth{221, 181, 161}, lip{150, 80, 75}, hole{40, 25, 25};
    TPicture picture = FaceOfSkin(box);
    picture.Fill({155, 236, 245, 244}, shadedLip);
    picture.Fill({165, 244, 235, 256}, teeth);
    picture.Fill({160, 256, 240, 266}, hole);
    picture.Fill({165, 266, 235, 276}, lip);
    picture.Fill({155, 276, 245, 290}, lip);
    ExpectSelectedAt(picture, box,
                     {{"the teeth's middle", {200, 250}, 0},
                      {"the teeth's left", {170, 250}, 0},
                      {"the teeth's right", {230, 246}, 0},
                      {"the open mouth", {200, 260}, 0},
                      {"the skin above the upper lip", {200, 222}, 255},
                      {"the cheek beside the mouth", {130, 250}, 255}});
}

// An older man's moustache of grey and white hairs, in colour, above a band of upper lip: as light as the
// cheeks, it is of no kind of the beard's, and it lay between the cheeks' skin, where the rows were filled
// across it and it was smoothed. Its hairs make it rough and nearly grey, and it is left out; the skin above
// it and the cheek beside it stay selected.
TEST_F(FakeFaces, AGreyMoustacheAboveTheLipIsLeftOutInColour)
{
    const TRect box{100, 100, 300, 300};
    constexpr TColour lip{150, 80, 75}, light{180, 178, 175}, shade{95, 93, 90};
    TPicture picture = FaceOfSkin(box);
    // Hairs a pixel wide, lit and shaded by turns, over the left of the upper lip.
    for (int32_t x = 140; x < 200; ++x)
        picture.Fill({x, 214, x + 1, 234}, x % 2 == 0 ? shade : light);
    picture.Fill({165, 250, 235, 264}, lip);
    ExpectSelectedAt(picture, box,
                     {{"the moustache's left", {150, 226}, 0},
                      {"the moustache's middle", {170, 226}, 0},
                      {"the moustache's right", {190, 226}, 0},
                      {"the skin above the moustache", {170, 204}, 255},
                      {"the cheek beside the moustache", {120, 226}, 255}});
}

// A drawn robot holding books, in colour: its grey metal head failed colour's test, and light then took the
// head for a face's skin and its lenses for eyes, and the metal was smoothed. Skin of no colour in a picture
// that has colour is no face.
TEST_F(EngineTest, ADrawnRobotOfGreyMetalIsNoFaceInColour)
{
    const auto engine = SelectFaceIn("/usr/share/doc/opencv-doc/examples/data/ml.png", 1, {}, TTone::Colour);
    if (!engine)
        GTEST_SKIP() << "the drawn robot is not installed";
    EXPECT_EQ(engine->Face.FFaceSize, 0);
    TRect bounds;
    engine->FSelection->GetBounds(bounds);
    EXPECT_TRUE(bounds.IsEmpty());
}
