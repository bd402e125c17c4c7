// The automatic retouch judged on a real portrait at the face sizes an operator meets, with the
// parameters the window derives for each face: finer skin where the face-driven grain is mended,
// nothing changed outside the selection, and eyes and mouth left out of it.
#include "mainwindow/dlgMain.h"

#include "engine/core.h"
#include "support/widgets/main_window_fixture.h"

#include <QAction>
#include <QImage>

#include <cmath>
#include <cstdio>

namespace
{

using RetouchQualityTest = testsupport::TMainWindowTest;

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
};

// Mean |pixel - its 3 x 3 mean| of the three planes over the fully selected pixels.
double FineTexture(const TKIVLayer& L, const TChannel& Coverage)
{
    double sum = 0;
    int64_t count = 0;
    for (const TChannel* plane : {L.FRed.get(), L.FGreen.get(), L.FBlue.get()})
        for (int32_t y = 1; y + 1 < L.FHeight; ++y)
            for (int32_t x = 1; x + 1 < L.FWidth; ++x) {
                if (Coverage.GetPixel(x, y) != 255)
                    continue;
                int mean = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        mean += plane->GetPixel(x + dx, y + dy);
                sum += std::abs(9 * plane->GetPixel(x, y) - mean) / 9.0;
                ++count;
            }
    return count ? sum / double(count) : 0;
}

// Opens the head scaled so that the face spans about Target pixels and runs the automatic retouch.
TQuality Measure(TForm1& Form, int32_t Target)
{
    const double k = Target / FaceAtOriginalScale;
    const QImage head = QImage(testsupport::PortraitFile).copy(Head).convertToFormat(QImage::Format_RGB32);
    const QImage scaled = head.scaled(int(std::lround(Head.width() * k)), int(std::lround(Head.height() * k)),
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    TQuality q;
    if (!Form.LoadImageFile("head.png", &scaled, 72))
        return q;
    TMyFilter& document = *Form.FDocument;
    const int32_t w = document.GetWidth(), h = document.GetHeight();
    TKIVLayer before(w, h);
    before.CopyFrom(*document.FWorking);
    Form.Action("actAutoRetouch")->trigger();
    if (Form.FStep != wsRetouch)
        return q;
    q.Face = Form.FFaceSize;
    const TKIVLayer& after = *document.FWorking;
    const TChannel& coverage = *document.GetSelection()->FCoverage;
    q.TextureBefore = FineTexture(before, coverage);
    q.TextureAfter = FineTexture(after, coverage);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (coverage.GetPixel(x, y) == 0)
                for (auto plane : {&TKIVLayer::FRed, &TKIVLayer::FGreen, &TKIVLayer::FBlue})
                    q.ChangedOutside += (after.*plane)->GetPixel(x, y) != (before.*plane)->GetPixel(x, y);
    for (QPointF p : FeaturePoints) {
        const int32_t x = int32_t((p.x() - Head.left()) * k), y = int32_t((p.y() - Head.top()) * k);
        q.FeatureCoverage = std::max<int>(q.FeatureCoverage, coverage.GetPixel(x, y));
    }
    return q;
}

TEST_F(RetouchQualityTest, AtEveryFaceSizeOnlyTheSkinChangesAndSmallFacesGetFiner)
{
    ShowAt(1366, 768);
    for (int32_t target : {100, 200, 400, 1000, 2400}) {
        SCOPED_TRACE(target);
        const TQuality q = Measure(*FForm, target);
        std::fprintf(
            stderr, "face %4d (asked %4d): texture %.3f -> %.3f, changed outside %lld, eyes/mouth %d\n",
            q.Face, target, q.TextureBefore, q.TextureAfter, (long long)q.ChangedOutside, q.FeatureCoverage);
        ASSERT_GT(q.Face, target * 8 / 10) << "the face is found";
        EXPECT_EQ(q.ChangedOutside, 0);
        EXPECT_LT(q.FeatureCoverage, 64);
        // Below 250 pixels the grain's floor follows the face; a fixed floor sharpened these faces.
        if (target <= 200) {
            EXPECT_LT(q.TextureAfter, q.TextureBefore * 0.95);
        }
    }
}

} // namespace
