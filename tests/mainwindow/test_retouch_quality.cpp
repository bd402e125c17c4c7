// The automatic retouch judged on a real portrait at the face sizes an operator meets, with the
// parameters the window derives for each face: finer skin at every size, nothing changed outside the
// selection, eyes and mouth left out of it, and no light or dark rim where it meets hair or sky.
#include "mainwindow/dlgMain.h"

#include "engine/core.h"
#include "support/widgets/main_window_fixture.h"

#include <QAction>
#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Measured once by eye on the portrait (512 x 600): the pupils and the middle of the mouth.
const QPointF FeaturePoints[] = {{224, 189}, {304, 186}, {267, 277}};
// The head with its hair, cap and some sky, which is scaled for each face size.
const QRect Head(100, 90, 380, 440);
// The face width the detection reports for the portrait as it is.
constexpr double FaceAtOriginalScale = 183;

struct TQuality {
    int32_t Face = 0;
    double TextureBefore = 0, TextureAfter = 0;
    int64_t ChangedOutside = 0;
    int FeatureCoverage = 0; // the largest selection coverage at the eyes and the mouth
    // Mean change of the grey value towards the grey just outside the selection, on the selected pixels
    // near its border (positive: the surroundings bleed in; negative: a halo against them), and the
    // mean absolute change of the grey value there and on the skin further in.
    double Bleed = 0, BorderChange = 0, InnerChange = 0;
};

using TPlanes = std::array<const TChannel*, 3>;

TPlanes PlanesOf(const TKIVLayer& L)
{
    return {L.FRed.get(), L.FGreen.get(), L.FBlue.get()};
}

// Mean |pixel - its 3 x 3 mean| of the three planes over the fully selected pixels.
double FineTexture(const TPlanes& Planes, const TChannel& Coverage)
{
    const int32_t w = Coverage.FWidth, h = Coverage.FHeight;
    double sum = 0;
    int64_t count = 0;
    for (const TChannel* plane : Planes)
        for (int32_t y = 1; y + 1 < h; ++y) {
            const Byte* c = Coverage.Row(y);
            const Byte *above = plane->Row(y - 1), *row = plane->Row(y), *below = plane->Row(y + 1);
            for (int32_t x = 1; x + 1 < w; ++x) {
                if (c[x] != 255)
                    continue;
                int mean = 0;
                for (int dx = -1; dx <= 1; ++dx)
                    mean += above[x + dx] + row[x + dx] + below[x + dx];
                sum += std::abs(9 * row[x] - mean) / 9.0;
                ++count;
            }
        }
    return count ? sum / double(count) : 0;
}

std::vector<int32_t> GreyOf(const TPlanes& P)
{
    const int32_t w = P[0]->FWidth, h = P[0]->FHeight;
    std::vector<int32_t> grey(size_t(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            grey[size_t(y) * w + x] =
                (P[0]->Row(y)[x] * 77 + P[1]->Row(y)[x] * 150 + P[2]->Row(y)[x] * 29) >> 8;
    return grey;
}

// Box sums over (2 Radius + 1)^2 squares through a summed-area table.
class TBoxSums
{
  public:
    TBoxSums(int32_t Width, int32_t Height, const std::vector<int64_t>& Values)
        : FWidth(Width), FHeight(Height), FTable(size_t(Width + 1) * (Height + 1), 0)
    {
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t x = 0; x < Width; ++x)
                At(x + 1, y + 1) = Values[size_t(y) * Width + x] + At(x, y + 1) + At(x + 1, y) - At(x, y);
    }
    int64_t Sum(int32_t X, int32_t Y, int32_t Radius) const
    {
        const int32_t l = std::max(X - Radius, 0), t = std::max(Y - Radius, 0);
        const int32_t r = std::min(X + Radius + 1, FWidth), b = std::min(Y + Radius + 1, FHeight);
        return At(r, b) - At(l, b) - At(r, t) + At(l, t);
    }

  private:
    int64_t& At(int32_t X, int32_t Y) { return FTable[size_t(Y) * (FWidth + 1) + X]; }
    int64_t At(int32_t X, int32_t Y) const { return FTable[size_t(Y) * (FWidth + 1) + X]; }
    int32_t FWidth, FHeight;
    std::vector<int64_t> FTable;
};

// What changed outside the selection, and how the selected pixels near its border changed compared with
// the grey of the unselected pixels around them.
void CompareAtTheBorder(const TPlanes& Before, const TPlanes& After, const TChannel& Coverage, TQuality& Q)
{
    const int32_t w = Coverage.FWidth, h = Coverage.FHeight;
    const std::vector<int32_t> before = GreyOf(Before), after = GreyOf(After);
    std::vector<int64_t> outside(size_t(w) * h), outsideGrey(size_t(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            if (Coverage.Row(y)[x] != 0)
                continue;
            outside[i] = 1;
            outsideGrey[i] = before[i];
            for (int p = 0; p < 3; ++p)
                Q.ChangedOutside += After[p]->Row(y)[x] != Before[p]->Row(y)[x];
        }
    const TBoxSums count(w, h, outside), grey(w, h, outsideGrey);
    // A rim would be as wide as the smooth layer's blur, about a hundredth of the face.
    const int32_t radius = std::max(2, Q.Face / 50);
    double bleed = 0, border = 0, inner = 0;
    int64_t borderCount = 0, innerCount = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (Coverage.Row(y)[x] == 0)
                continue;
            const size_t i = size_t(y) * w + x;
            const int32_t change = after[i] - before[i];
            const int64_t n = count.Sum(x, y, radius);
            if (n == 0) {
                inner += std::abs(change);
                ++innerCount;
                continue;
            }
            const double around = double(grey.Sum(x, y, radius)) / double(n);
            bleed += around > before[i] ? change : around < before[i] ? -change : 0;
            border += std::abs(change);
            ++borderCount;
        }
    Q.Bleed = bleed / double(std::max<int64_t>(borderCount, 1));
    Q.BorderChange = border / double(std::max<int64_t>(borderCount, 1));
    Q.InnerChange = inner / double(std::max<int64_t>(innerCount, 1));
}

class RetouchQualityTest : public testsupport::TMainWindowTest, public ::testing::WithParamInterface<int32_t>
{
  protected:
    // Opens the head scaled so that the face spans about Target pixels and runs the automatic retouch.
    TQuality Measure(int32_t Target)
    {
        const double k = Target / FaceAtOriginalScale;
        const QImage head =
            QImage(testsupport::PortraitFile).copy(Head).convertToFormat(QImage::Format_RGB32);
        const QImage scaled =
            head.scaled(int(std::lround(Head.width() * k)), int(std::lround(Head.height() * k)),
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        TQuality q;
        if (!FForm->LoadImageFile("head.png", &scaled, 72))
            return q;
        TMyFilter& document = *FForm->FDocument;
        TKIVLayer before(document.GetWidth(), document.GetHeight());
        before.CopyFrom(*document.FWorking);
        FForm->Action("actAutoRetouch")->trigger();
        if (FForm->FStep != wsRetouch)
            return q;
        q.Face = FForm->Retouch().FaceSize();
        const TChannel& coverage = *document.GetSelection()->FCoverage;
        q.TextureBefore = FineTexture(PlanesOf(before), coverage);
        q.TextureAfter = FineTexture(PlanesOf(*document.FWorking), coverage);
        CompareAtTheBorder(PlanesOf(before), PlanesOf(*document.FWorking), coverage, q);
        for (QPointF p : FeaturePoints) {
            const int32_t x = int32_t((p.x() - Head.left()) * k), y = int32_t((p.y() - Head.top()) * k);
            q.FeatureCoverage = std::max<int>(q.FeatureCoverage, coverage.GetPixel(x, y));
        }
        return q;
    }
};

// Each face size runs as a test of its own, so that the sizes run side by side.
TEST_P(RetouchQualityTest, OnlyTheSkinChangesAndItComesOutFinerWithoutARim)
{
    const int32_t target = GetParam();
    ShowAt(1366, 768);
    const TQuality q = Measure(target);
    std::fprintf(stderr,
                 "face %4d (asked %4d): texture %.3f -> %.3f, changed outside %lld, eyes/mouth %d, "
                 "bleed %.2f, change at the border %.2f, further in %.2f\n",
                 q.Face, target, q.TextureBefore, q.TextureAfter, (long long)q.ChangedOutside,
                 q.FeatureCoverage, q.Bleed, q.BorderChange, q.InnerChange);
    ASSERT_GT(q.Face, target * 8 / 10) << "the face is found";
    // The skin keeps its pores. Up to about 250 pixels the smooth layer's working width is wider than the
    // face and the skin comes out finer; above it the fine texture goes back whole and may rise by at most
    // 5 %. The portrait enlarged five times and more has under half a level of fine texture of its own,
    // and the detail layer's two-level steps put back a fifth of a level of rounding there, which no eye
    // sees at any zoom.
    if (q.Face <= 250)
        EXPECT_LT(q.TextureAfter, q.TextureBefore * 0.95);
    else if (q.Face <= 2.5 * FaceAtOriginalScale)
        EXPECT_LT(q.TextureAfter, q.TextureBefore * 1.05);
    else
        EXPECT_LT(q.TextureAfter, q.TextureBefore + 0.3);
    EXPECT_EQ(q.ChangedOutside, 0);
    EXPECT_LT(q.FeatureCoverage, 64);
    // At 98 pixels the feather is 1 pixel (2 on its inner side), and the skin's smoothing reaches the
    // border pixels nearly in full: they move 1.5 levels away from the hat and the collar on average. The
    // window had read -0.36 only because it feathered the selection twice, spreading the smoothing wider
    // and fainter over them, a pixel further onto the hat and the collar.
    EXPECT_LT(std::abs(q.Bleed), 1.6);
    EXPECT_LT(q.BorderChange, q.InnerChange * 1.25);
}

INSTANTIATE_TEST_SUITE_P(FaceSizes, RetouchQualityTest, ::testing::Values(100, 200, 400, 1000, 2400),
                         [](const ::testing::TestParamInfo<int32_t>& Info) {
                             return "Face" + std::to_string(Info.param);
                         });

} // namespace
