// The face detector on the real portrait, on a faceless picture, and with a missing cascade.
#include "image/common.h"
#include "platform/FaceDetect.h"

#include <QImage>
#include <gtest/gtest.h>

#include <vector>

namespace
{

const char* const Portrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

std::string CascadePath()
{
    return AppFolder() + "HaarCascade/haarcascade_frontalface_alt.xml";
}

std::vector<Byte> ToBgr(const QImage& Image)
{
    const QImage rgb = Image.convertToFormat(QImage::Format_RGB888);
    std::vector<Byte> bgr(size_t(rgb.width()) * size_t(rgb.height()) * 3);
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* in = rgb.constScanLine(y);
        Byte* out = bgr.data() + size_t(y) * size_t(rgb.width()) * 3;
        for (int x = 0; x < rgb.width(); ++x) {
            out[x * 3 + 0] = in[x * 3 + 2];
            out[x * 3 + 1] = in[x * 3 + 1];
            out[x * 3 + 2] = in[x * 3 + 0];
        }
    }
    return bgr;
}

} // namespace

TEST(FaceDetect, FindsTheOneFaceOfThePortraitRepeatably)
{
    const QImage portrait(Portrait);
    ASSERT_FALSE(portrait.isNull());
    const std::vector<Byte> bgr = ToBgr(portrait);
    std::vector<int32_t> faces(400, 0);
    const int32_t count = detectface(portrait.width(), portrait.height(), 24, bgr.data(),
                                     CascadePath().c_str(), faces.data(), int32_t(faces.size()));
    ASSERT_EQ(count, 1) << FaceDetectError();
    const int32_t left = faces[0], right = faces[1], top = faces[2], bottom = faces[3];
    EXPECT_LT(left, right);
    EXPECT_LT(top, bottom);
    // The face sits in the upper middle of the picture and is a good part of its width.
    EXPECT_GT(right - left, portrait.width() / 4);
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    EXPECT_GT(cx, portrait.width() / 3);
    EXPECT_LT(cx, portrait.width() * 2 / 3);
    EXPECT_LT(cy, portrait.height() * 2 / 3);

    std::vector<int32_t> again(400, 0);
    EXPECT_EQ(detectface(portrait.width(), portrait.height(), 24, bgr.data(), CascadePath().c_str(),
                         again.data(), int32_t(again.size())),
              1);
    EXPECT_EQ(faces, again);

    // The count is reported even when there is no room for the record.
    int32_t none[1] = {-7};
    EXPECT_EQ(detectface(portrait.width(), portrait.height(), 24, bgr.data(), CascadePath().c_str(), none, 0),
              1);
    EXPECT_EQ(none[0], -7);
}

TEST(FaceDetect, FacelessPictureAndBadArguments)
{
    std::vector<Byte> grey(size_t(320) * 240 * 3, 128);
    std::vector<int32_t> faces(400, 0);
    EXPECT_EQ(detectface(320, 240, 24, grey.data(), CascadePath().c_str(), faces.data(), 400), 0);

    const std::string missing = AppFolder() + "HaarCascade/no-such-cascade.xml";
    EXPECT_EQ(detectface(320, 240, 24, grey.data(), missing.c_str(), faces.data(), 400), -1);
    EXPECT_NE(FaceDetectError().find("cannot be read"), std::string::npos);

    EXPECT_EQ(detectface(0, 240, 24, grey.data(), CascadePath().c_str(), faces.data(), 400), -1);
    EXPECT_EQ(detectface(320, 240, 32, grey.data(), CascadePath().c_str(), faces.data(), 400), -1);
}

TEST(FaceDetect, AFakeDetectorStandsInForTheRealOne)
{
    SetFaceDetector(
        [](int32_t, int32_t, int32_t, const Byte*, const char*, int32_t* faces, int32_t capacity) {
            if (capacity >= 4) {
                faces[0] = 1;
                faces[1] = 2;
                faces[2] = 3;
                faces[3] = 4;
            }
            return 101;
        });
    int32_t faces[4] = {};
    const Byte pixel[3] = {0, 0, 0};
    EXPECT_EQ(CallFaceDetector(1, 1, 24, pixel, "", faces, 4), 101);
    EXPECT_EQ(faces[3], 4);
    SetFaceDetector({});
    std::vector<Byte> grey(size_t(64) * 64 * 3, 128);
    EXPECT_EQ(CallFaceDetector(64, 64, 24, grey.data(), CascadePath().c_str(), faces, 4), 0);
}
