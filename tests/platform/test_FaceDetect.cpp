// The face detector on the real portrait, on a faceless picture, and with a missing cascade; the boxes it
// must refuse and the turned faces it must find, in every tone.
#include "image/common.h"
#include "platform/FaceDetect.h"
#include "platform/FaceDetect_internal.h"
#include "support/tone_copies.h"

#include <QFile>
#include <QImage>
#include <QLineF>
#include <QTemporaryDir>
#include <QTransform>
#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <future>
#include <set>
#include <tuple>
#include <vector>

namespace
{

const char* const Portrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

std::string CascadePath()
{
    return AppFolder() + "HaarCascade/haarcascade_frontalface_alt.xml";
}

using testsupport::Retone;
using testsupport::TTone;

// A chessboard held up by a man whose white striped shirt fills the lower middle; enlarged, a stripe's
// fold makes a box for the Haar cascade.
const char* const ChessboardPicture = "/usr/share/doc/opencv-doc/examples/data/left01.jpg";
// A man holding a chessboard askew before his face in a dim room, taken through a wide-angle lens.
const char* const AskewChessboardPicture = "/usr/share/doc/opencv-doc/opencv4/html/sample_rec_ste.jpg";
// A woman's face turned three-quarters in the left of three panels.
const char* const TurnedFacePicture = "/usr/share/doc/opencv-doc/opencv4/html/06.jpg";
// Where that face is in the picture as installed (left, top, side).
const QRect TurnedFace(146, 10, 371, 371);
// A woman resting her head on her hand, tilted by about 13 degrees toward her shoulder, in a dim room; the
// picture has the marks a tutorial drew around her face and eyes.
const char* const TiltedHeadPicture =
    "/usr/share/doc/opencv-doc/opencv4/html/Cascade_Classifier_Tutorial_Result_LBP.jpg";
// Where her face is in the picture as installed (left, top, side).
const QRect TiltedFace(350, 225, 210, 210);
// Twelve faces cut close in two rows of six; the third of the lower row is a dark-skinned man's, the fifth a
// tanned man's in a cap.
const char* const CollagePicture = "/usr/share/doc/opencv-doc/opencv4/html/3.jpg";
// Four grey faces side by side, cut at the forehead by the picture's top edge, above four patterns.
const char* const GreyFacesPicture = "/usr/share/doc/opencv-doc/opencv4/html/lbp_yale.jpg";
// Twenty-four faces in a grid of eight columns and three rows, turned, shaded, hidden by a hand or
// sunglasses, marked with dots, many cut by their cell's edge.
const char* const FaceGridPicture = "/usr/share/doc/opencv-doc/opencv4/html/2.jpg";

const TTone AllTones[] = {TTone::Colour,    TTone::Grey,       TTone::Sepia,           TTone::BlueVioletCast,
                          TTone::GreenCast, TTone::OrangeCast, TTone::BlueWhiteBalance};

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

// The picture at File toned and scaled by Scale, or a null picture when the package is not installed.
QImage Prepared(const char* File, TTone Tone, double Scale)
{
    QImage image(File);
    if (image.isNull())
        return image;
    image = image.convertToFormat(QImage::Format_RGB32);
    Retone(image, Tone);
    return image.scaled(int(std::lround(image.width() * Scale)), int(std::lround(image.height() * Scale)),
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::vector<QRect> Faces(const QImage& Image, const std::string& Cascade = CascadePath())
{
    const std::vector<Byte> bgr = ToBgr(Image);
    std::vector<int32_t> records(400, 0);
    const int32_t count = detectface(Image.width(), Image.height(), 24, bgr.data(), Cascade.c_str(),
                                     records.data(), int32_t(records.size()));
    EXPECT_GE(count, 0) << FaceDetectError();
    std::vector<QRect> faces;
    for (int32_t i = 0; i < std::min(count, 100); ++i) {
        const int32_t* r = &records[size_t(i) * 4];
        faces.push_back(QRect(QPoint(r[0], r[2]), QPoint(r[1] - 1, r[3] - 1)));
    }
    return faces;
}

// The detector's faces on one toned and scaled copy of a picture, with the copy's name for messages.
struct TCopyFaces {
    double Scale;
    TTone Tone;
    std::vector<QRect> Faces;
    std::string Name() const { return std::to_string(Scale) + "x " + testsupport::ToneName(Tone); }
};

std::vector<TCopyFaces> FacesOnEveryTone(const char* File, std::initializer_list<double> Scales)
{
    std::vector<TCopyFaces> copies;
    for (const double scale : Scales)
        for (const TTone tone : AllTones)
            copies.push_back({scale, tone, Faces(Prepared(File, tone, scale))});
    return copies;
}

// The Haar cascade alone in a folder of its own, as where the checking cascades are missing.
struct THaarAlone {
    QTemporaryDir Folder;
    QString Path = Folder.filePath("haarcascade_frontalface_alt.xml");
    bool Ready = Folder.isValid() && QFile::copy(QString::fromStdString(CascadePath()), Path);
};

std::string Described(const std::vector<QRect>& Faces)
{
    std::string text;
    for (const QRect& f : Faces)
        text += " (" + std::to_string(f.x()) + "," + std::to_string(f.y()) + " " + std::to_string(f.width()) +
                ")";
    return text;
}

// The cells of a grid of Columns by Rows over Picture that hold a face's centre; two faces in one cell fail.
std::set<int> CellsOfFaces(const std::vector<QRect>& Faces, const QImage& Picture, int Columns, int Rows,
                           const std::string& Row)
{
    std::set<int> cells;
    for (const QRect& f : Faces)
        EXPECT_TRUE(cells
                        .insert(f.center().y() * Rows / Picture.height() * Columns +
                                f.center().x() * Columns / Picture.width())
                        .second)
            << Row;
    return cells;
}

// OpenCV's thread count for a test's span, restored after it.
struct TOpenCVThreads {
    const int Before = cv::getNumThreads();
    explicit TOpenCVThreads(int Threads) { cv::setNumThreads(Threads); }
    ~TOpenCVThreads() { cv::setNumThreads(Before); }
};

// Boxes with their hits, in a fixed order.
std::vector<std::tuple<int, int, int, int, int>> BoxesAndHits(const std::vector<cv::Rect>& Boxes,
                                                              const std::vector<int>& Hits)
{
    std::vector<std::tuple<int, int, int, int, int>> all;
    for (size_t i = 0; i < Boxes.size(); ++i)
        all.emplace_back(Boxes[i].x, Boxes[i].y, Boxes[i].width, Boxes[i].height, Hits[i]);
    std::sort(all.begin(), all.end());
    return all;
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

// The cascades read ahead of a detection, beside it on another thread, change none of its faces; files that
// cannot be read are still reported by the detection that needs them.
TEST(FaceDetect, PreparingTheDetectorKeepsItsAnswersAndItsErrors)
{
    const QImage portrait(Portrait);
    ASSERT_FALSE(portrait.isNull());
    const std::vector<QRect> alone = Faces(portrait);
    ASSERT_EQ(alone.size(), 1u);
    const char* const CascadeFiles[] = {"haarcascade_frontalface_alt.xml", "lbpcascade_frontalface.xml",
                                        "lbpcascade_frontalface_improved.xml"};

    // Fresh copies of the three files, which nothing has read yet: the preparing and the detection race.
    QTemporaryDir fresh;
    ASSERT_TRUE(fresh.isValid());
    const QString folder = QString::fromStdString(AppFolder()) + "HaarCascade/";
    for (const char* name : CascadeFiles)
        ASSERT_TRUE(QFile::copy(folder + name, fresh.filePath(name))) << name;
    const std::string copied = fresh.filePath("haarcascade_frontalface_alt.xml").toStdString();
    std::future<void> preparing = std::async(std::launch::async, [&] { PrepareFaceDetector(copied); });
    EXPECT_EQ(Faces(portrait, copied), alone);
    preparing.get();
    EXPECT_EQ(Faces(portrait, copied), alone);

    // Damaged files and a missing one: preparing passes over them, and the detection still says why it fails.
    QTemporaryDir damaged;
    ASSERT_TRUE(damaged.isValid());
    for (const char* name : CascadeFiles) {
        QFile file(damaged.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?>\n<opencv_storage><cascade><stageType>BOOST");
    }
    const std::vector<Byte> grey(size_t(64) * 64 * 3, 128);
    std::vector<int32_t> records(4, 0);
    for (const std::string& path : {damaged.filePath("haarcascade_frontalface_alt.xml").toStdString(),
                                    AppFolder() + "HaarCascade/no-such-cascade.xml"}) {
        EXPECT_NO_THROW(PrepareFaceDetector(path)) << path;
        EXPECT_EQ(detectface(64, 64, 24, grey.data(), path.c_str(), records.data(), 4), -1) << path;
        EXPECT_NE(FaceDetectError().find("cannot be read"), std::string::npos) << path;
    }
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

TEST(FaceDetect, NoFaceOnTheEnlargedChessboardPictures)
{
    const struct {
        const char* File;
        std::initializer_list<double> Scales;
    } pictures[] = {{ChessboardPicture, {1.4, 2.0}}, {AskewChessboardPicture, {1000.0 / 512}}};
    for (const auto& picture : pictures)
        if (QImage(picture.File).isNull())
            GTEST_SKIP() << picture.File << " is not installed";
    for (const auto& picture : pictures)
        for (const TCopyFaces& copy : FacesOnEveryTone(picture.File, picture.Scales))
            EXPECT_TRUE(copy.Faces.empty())
                << picture.File << " " << copy.Name() << ":" << Described(copy.Faces);
}

TEST(FaceDetect, FindsTheTurnedFaceAtTheSizesTheHaarCascadePassesOver)
{
    if (QImage(TurnedFacePicture).isNull())
        GTEST_SKIP() << TurnedFacePicture << " is not installed";
    // The face's box about 150 and 200 pixels wide.
    for (const TCopyFaces& copy : FacesOnEveryTone(TurnedFacePicture, {0.5, 0.67})) {
        const std::string row = copy.Name() + ":" + Described(copy.Faces);
        ASSERT_EQ(copy.Faces.size(), 1u) << row;
        const QRect face = copy.Faces[0];
        const QRect expected(QPoint(int(TurnedFace.left() * copy.Scale), int(TurnedFace.top() * copy.Scale)),
                             TurnedFace.size() * copy.Scale);
        EXPECT_TRUE(expected.contains(face.center())) << row;
        EXPECT_GT(face.width(), expected.width() * 2 / 3) << row;
        EXPECT_LT(face.width(), expected.width() * 3 / 2) << row;
    }
}

TEST(FaceDetect, KeepsEveryFaceOfAGridThatTheHaarCascadeFindsAndFindsMore)
{
    if (QImage(FaceGridPicture).isNull())
        GTEST_SKIP() << FaceGridPicture << " is not installed";
    const THaarAlone alone;
    ASSERT_TRUE(alone.Ready);
    for (const double scale : {1.0, 2.0}) {
        const QImage grid = Prepared(FaceGridPicture, TTone::Colour, scale);
        const std::vector<QRect> haar = Faces(grid, alone.Path.toStdString()), faces = Faces(grid);
        const std::string row = std::to_string(scale) + ":" + Described(faces);
        for (const QRect& h : haar)
            EXPECT_NE(std::find(faces.begin(), faces.end(), h), faces.end())
                << row << " lost" << Described({h});
        // Every face in a cell of its own, and most of the cells found.
        CellsOfFaces(faces, grid, 8, 3, row);
        EXPECT_GE(faces.size(), 18u) << row;
        EXPECT_GT(faces.size(), haar.size()) << row;
    }
}

TEST(FaceDetect, WithoutTheCheckingCascadesTheHaarCascadesAnswerStands)
{
    const QImage chessboard = Prepared(ChessboardPicture, TTone::Colour, 1.4);
    const QImage turned = Prepared(TurnedFacePicture, TTone::Colour, 0.5);
    const QImage portrait(Portrait);
    if (chessboard.isNull() || turned.isNull() || portrait.isNull())
        GTEST_SKIP() << "a picture of the opencv-doc or matplotlib package is not installed";
    const THaarAlone alone;
    ASSERT_TRUE(alone.Ready);
    const std::string cascade = alone.Path.toStdString();

    // The shirt's box is the Haar cascade's own; the turned face is beyond it; the portrait's face is found.
    EXPECT_EQ(Faces(chessboard, cascade).size(), 1u);
    EXPECT_TRUE(Faces(turned, cascade).empty());
    EXPECT_EQ(Faces(portrait, cascade), Faces(portrait));
}

TEST(FaceDetect, FindsAHeadTiltedTowardAShoulderInEveryTone)
{
    if (QImage(TiltedHeadPicture).isNull())
        GTEST_SKIP() << TiltedHeadPicture << " is not installed";
    // Sizes at which her upright look was too weak for every witness in one tone or another.
    for (const TCopyFaces& copy :
         FacesOnEveryTone(TiltedHeadPicture, {0.45, 0.5, 0.725, 0.825, 1.175, 1.3})) {
        const std::string row = copy.Name() + ":" + Described(copy.Faces);
        ASSERT_EQ(copy.Faces.size(), 1u) << row;
        const QRect expected(QPoint(int(TiltedFace.left() * copy.Scale), int(TiltedFace.top() * copy.Scale)),
                             TiltedFace.size() * copy.Scale);
        EXPECT_TRUE(expected.contains(copy.Faces[0].center())) << row;
    }
}

TEST(FaceDetect, FindsAHeadTiltedFurtherThanTheCascadesSee)
{
    const QImage portrait = QImage(Portrait).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(portrait.isNull());
    const std::vector<QRect> upright = Faces(portrait);
    ASSERT_EQ(upright.size(), 1u);
    // Tilted by 25 degrees either way, her face gave the upright looks nothing; by 35 one way, the looks
    // turned 20 degrees nothing either.
    for (const double angle : {-35.0, -25.0, 25.0, 35.0})
        for (const TTone tone : {TTone::Colour, TTone::Grey}) {
            QImage toned = portrait;
            Retone(toned, tone);
            const QTransform turn = QTransform().rotate(angle);
            const QImage tilted = toned.transformed(turn, Qt::SmoothTransformation);
            const QPointF centre =
                QImage::trueMatrix(turn, toned.width(), toned.height()).map(upright[0].center());
            const std::vector<QRect> faces = Faces(tilted);
            const std::string row =
                std::to_string(angle) + " " + testsupport::ToneName(tone) + ":" + Described(faces);
            ASSERT_EQ(faces.size(), 1u) << row;
            EXPECT_LT(QLineF(faces[0].center(), centre).length(), upright[0].width() / 4.0) << row;
        }
}

TEST(FaceDetect, FindsEveryFaceOfACollageTiltedByTenDegrees)
{
    if (QImage(CollagePicture).isNull())
        GTEST_SKIP() << CollagePicture << " is not installed";
    // Tilted by 10 degrees, a face or two of the twelve gave the Haar cascade a weak box that no witness
    // confirmed and the looks turned by 20 degrees did not find; the widest faces about 60, 75 and 100
    // pixels.
    const struct {
        double Scale;
        std::vector<TTone> Tones;
    } rows[] = {{1.15, {TTone::Colour, TTone::GreenCast}},
                {1.5, {TTone::BlueVioletCast, TTone::GreenCast}},
                {2.0, {TTone::Colour, TTone::BlueVioletCast, TTone::GreenCast}}};
    for (const auto& r : rows) {
        const QImage upright = Prepared(CollagePicture, TTone::Colour, r.Scale);
        const std::vector<QRect> faces = Faces(upright);
        ASSERT_EQ(faces.size(), 12u) << r.Scale << ":" << Described(faces);
        const QTransform turn = QTransform().rotate(10);
        const QTransform onTurned = QImage::trueMatrix(turn, upright.width(), upright.height());
        for (const TTone tone : r.Tones) {
            const QImage tilted =
                Prepared(CollagePicture, tone, r.Scale).transformed(turn, Qt::SmoothTransformation);
            const std::vector<QRect> found = Faces(tilted);
            const std::string row =
                std::to_string(r.Scale) + "x " + testsupport::ToneName(tone) + ":" + Described(found);
            EXPECT_EQ(found.size(), faces.size()) << row;
            for (const QRect& face : faces) {
                const QPointF centre = onTurned.map(QPointF(face.center()));
                EXPECT_TRUE(std::any_of(
                    found.begin(), found.end(),
                    [&](const QRect& f) { return QLineF(f.center(), centre).length() < face.width() / 4.0; }))
                    << row << " lost" << Described({face});
            }
        }
    }
}

TEST(FaceDetect, FindsDarkSkinnedFacesInColourAndUnderACast)
{
    if (QImage(CollagePicture).isNull())
        GTEST_SKIP() << CollagePicture << " is not installed";
    // The widest face about 70, 100, 150 and 200 pixels wide, the dark-skinned man's a little narrower.
    for (const double scale : {70.0 / 51, 100.0 / 51, 150.0 / 51, 200.0 / 51})
        for (const TTone tone : {TTone::Colour, TTone::BlueVioletCast, TTone::GreenCast, TTone::OrangeCast,
                                 TTone::BlueWhiteBalance}) {
            const QImage collage = Prepared(CollagePicture, tone, scale);
            const std::vector<QRect> faces = Faces(collage);
            const std::string row =
                std::to_string(scale) + "x " + testsupport::ToneName(tone) + ":" + Described(faces);
            // One face in each of the twelve cells.
            EXPECT_EQ(CellsOfFaces(faces, collage, 6, 2, row).size(), 12u) << row;
        }
}

TEST(FaceDetect, FindsTheCappedMansShadedFaceInGreyAndSepia)
{
    if (QImage(CollagePicture).isNull())
        GTEST_SKIP() << CollagePicture << " is not installed";
    // The tanned man's face lies in the shade of his cap's peak; in grey and sepia the red look sees what the
    // first one saw, and only the look equalised tile by tile found him.
    for (const TTone tone : {TTone::Grey, TTone::Sepia}) {
        const QImage collage = Prepared(CollagePicture, tone, 200.0 / 51);
        const std::vector<QRect> faces = Faces(collage);
        const std::string row = std::string(testsupport::ToneName(tone)) + ":" + Described(faces);
        EXPECT_TRUE(CellsOfFaces(faces, collage, 6, 2, row).count(6 + 4)) << row;
    }
}

TEST(FaceDetect, ABoxOnAFacesNoseAndMouthIsNoFaceOfItsOwn)
{
    const QImage picture(GreyFacesPicture);
    if (picture.isNull())
        GTEST_SKIP() << GreyFacesPicture << " is not installed";
    // Under an orange and a green cast a Haar box of about a third of the face's width sits on the second
    // and the third face's nose and mouth, beside the whole face the improved cascade finds.
    for (const TCopyFaces& copy : FacesOnEveryTone(GreyFacesPicture, {1})) {
        const std::string row = copy.Name() + ":" + Described(copy.Faces);
        EXPECT_EQ(CellsOfFaces(copy.Faces, picture, 4, 2, row).size(), 4u) << row;
    }
}

TEST(FaceDetect, ASearchByPartsFindsWhatOneSearchFinds)
{
    const std::string folder = AppFolder() + "HaarCascade/";
    const std::string haar = CascadePath(), plain = folder + "lbpcascade_frontalface.xml",
                      turned = folder + "lbpcascade_frontalface_improved.xml";
    // The detector's own searches (the first and the second look, the improved cascade's, a check's narrow
    // band of sizes), and a picture smaller than every window.
    const struct {
        const char* File;
        TTone Tone;
        double Scale;
        std::string Cascade;
        int MinNeighbours;
        cv::Size Smallest, Largest;
    } rows[] = {
        {Portrait, TTone::Colour, 1.0, haar, 3, {30, 30}, {}},
        {Portrait, TTone::Grey, 1.0, haar, 3, {60, 60}, {}},
        {CollagePicture, TTone::Colour, 100.0 / 51, haar, 3, {30, 30}, {}},
        // Faces cut by the picture's lower edge: hits cut to the picture before they were grouped made one
        // of their boxes a pixel shorter.
        {FaceGridPicture, TTone::Colour, 1.0, haar, 3, {30, 30}, {}},
        {FaceGridPicture, TTone::Colour, 1.0, turned, 5, {}, {}},
        {FaceGridPicture, TTone::Sepia, 1.0, plain, 1, {40, 40}, {120, 120}},
        {TiltedHeadPicture, TTone::OrangeCast, 0.5, haar, 0, {30, 30}, {90, 90}},
        {Portrait, TTone::Colour, 0.03, haar, 3, {}, {}},
    };
    for (const auto& row : rows) {
        const QImage picture = Prepared(row.File, row.Tone, row.Scale);
        if (picture.isNull())
            GTEST_SKIP() << row.File << " is not installed";
        const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
        cv::Mat equalised;
        cv::equalizeHist(cv::Mat(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                                 size_t(grey.bytesPerLine())),
                         equalised);
        cv::CascadeClassifier cascade(row.Cascade);
        ASSERT_FALSE(cascade.empty()) << row.Cascade;
        std::vector<cv::Rect> boxes;
        std::vector<int> hits;
        cascade.detectMultiScale(equalised, boxes, hits, 1.1, row.MinNeighbours, cv::CASCADE_SCALE_IMAGE,
                                 row.Smallest, row.Largest);
        const auto whole = BoxesAndHits(boxes, hits);
        const std::string name = std::string(row.File) + " " + std::to_string(row.Scale) + "x " +
                                 testsupport::ToneName(row.Tone) + " " + row.Cascade;
        EXPECT_EQ(whole.empty(), row.Scale < 0.1) << name;
        for (const int threads : {1, 3, 8}) {
            const TOpenCVThreads opencv(threads);
            FaceDetectDetail::DetectInParts(row.Cascade, equalised, row.MinNeighbours, row.Smallest,
                                            row.Largest, boxes, hits);
            EXPECT_EQ(BoxesAndHits(boxes, hits), whole) << name << " on " << threads << " threads";
        }
    }
}

TEST(FaceDetect, TheSameFacesWhateverOpenCVsThreads)
{
    // Several faces, a second look's faces, weak boxes the witnesses decide, a turned face, a grey picture.
    const struct {
        const char* File;
        TTone Tone;
        double Scale;
    } rows[] = {{CollagePicture, TTone::Colour, 100.0 / 51},
                {CollagePicture, TTone::OrangeCast, 150.0 / 51},
                {FaceGridPicture, TTone::Colour, 1.0},
                {TurnedFacePicture, TTone::GreenCast, 0.5},
                {TiltedHeadPicture, TTone::BlueVioletCast, 0.725},
                {Portrait, TTone::Grey, 1.0}};
    for (const auto& row : rows) {
        const QImage picture = Prepared(row.File, row.Tone, row.Scale);
        if (picture.isNull())
            GTEST_SKIP() << row.File << " is not installed";
        const std::string name =
            std::string(row.File) + " " + std::to_string(row.Scale) + "x " + testsupport::ToneName(row.Tone);
        std::vector<QRect> alone;
        {
            const TOpenCVThreads opencv(1);
            alone = Faces(picture);
        }
        EXPECT_FALSE(alone.empty()) << name;
        for (const int threads : {2, 8, 8}) {
            const TOpenCVThreads opencv(threads);
            EXPECT_EQ(Faces(picture), alone) << name << " on " << threads << " threads";
        }
    }
}
