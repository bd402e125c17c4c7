// The Haar search against OpenCV's own: the same hits, in the same order, on every vector path, and a
// refusal of every cascade it cannot run.
#include "image/VectorDispatch.h"
#include "image/common.h"
#include "platform/CascadeSearch.h"
#include "support/tone_copies.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <string>
#include <vector>

namespace
{

std::string CascadeFolder()
{
    return AppFolder() + "HaarCascade/";
}

// The picture at File toned, scaled by Scale and equalised as the detector equalises it; empty when its
// package is not installed.
cv::Mat Equalised(const char* File, testsupport::TTone Tone, double Scale)
{
    // A picture that fails to load comes back as an empty matrix, which the test takes as a sign
    // to skip.
    QImage image(File);
    if (image.isNull())
        return {};
    // The conversion comes first, so every file reaches Retone as 32-bit RGB whatever format it
    // was stored in.
    image = image.convertToFormat(QImage::Format_RGB32);
    testsupport::Retone(image, Tone);
    // Each side is rounded to the nearest pixel: a width of 512 at a scale of 0.37 is 189.44 and
    // becomes 189.
    image = image
                .scaled(int(std::lround(image.width() * Scale)), int(std::lround(image.height() * Scale)),
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_Grayscale8);
    cv::Mat equalised;
    // The matrix wraps the grey image's own bytes, with bytesPerLine as its step because Qt pads
    // each scan line. The const_cast only lets cv::Mat accept the pointer; equalizeHist reads it
    // as input and writes a separate matrix, so the result outlives the image.
    cv::equalizeHist(cv::Mat(image.height(), image.width(), CV_8UC1, const_cast<uchar*>(image.constBits()),
                             size_t(image.bytesPerLine())),
                     equalised);
    return equalised;
}

// Holds OpenCV at one thread for its scope and then puts back the earlier count. With no grouping,
// OpenCV's raw rectangles are compared in order, and a single thread fixes the order in which its
// parallel search appends them.
struct TOneThread {
    // A member initialiser runs before the constructor body, so the old count is read before it is
    // set to 1.
    const int Before = cv::getNumThreads();
    TOneThread() { cv::setNumThreads(1); }
    ~TOneThread() { cv::setNumThreads(Before); }
};

TEST(CascadeSearch, FindsWhatOpenCVsSearchFindsOnEveryPath)
{
    using testsupport::TTone;
    const char* const haar = "haarcascade_frontalface_alt.xml";
    const char* const plain = "lbpcascade_frontalface.xml";
    const char* const improved = "lbpcascade_frontalface_improved.xml";
    // Portraits, a collage and a grid of faces, grey faces cut by the top edge, a chessboard; each cascade
    // the detector reads, with the sizes it searches (from the smallest window, from 30 or 60, a check's
    // narrow band), at sizes searched at every column and at every second one.
    const struct {
        const char* Cascade;
        const char* File;
        TTone Tone;
        double Scale;
        // A default size is 0 by 0, which OpenCV takes as no bound: the smallest then falls to the
        // cascade's window and the largest rises to the picture.
        cv::Size Smallest, Largest;
    } rows[] = {
        {haar,
         "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg",
         TTone::Colour,
         1.0,
         {30, 30},
         {}},
        {haar,
         "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg",
         TTone::Sepia,
         0.37,
         {24, 24},
         {90, 90}},
        {haar, "/usr/share/doc/opencv-doc/opencv4/html/3.jpg", TTone::Colour, 1.0, {30, 30}, {}},
        {haar, "/usr/share/doc/opencv-doc/opencv4/html/3.jpg", TTone::OrangeCast, 1.5, {60, 60}, {}},
        {haar, "/usr/share/doc/opencv-doc/opencv4/html/2.jpg", TTone::Grey, 1.0, {30, 30}, {}},
        {haar, "/usr/share/doc/opencv-doc/opencv4/html/lbp_yale.jpg", TTone::GreenCast, 1.0, {30, 30}, {}},
        {haar,
         "/usr/share/doc/opencv-doc/opencv4/html/Cascade_Classifier_Tutorial_Result_LBP.jpg",
         TTone::BlueVioletCast,
         0.5,
         {30, 30},
         {90, 90}},
        {haar, "/usr/share/doc/opencv-doc/examples/data/left01.jpg", TTone::Colour, 2.0, {30, 30}, {}},
        {improved, "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg", TTone::Colour, 1.0, {}, {}},
        {improved, "/usr/share/doc/opencv-doc/opencv4/html/2.jpg", TTone::Grey, 1.0, {}, {}},
        {improved,
         "/usr/share/doc/opencv-doc/opencv4/html/3.jpg",
         TTone::GreenCast,
         1.5,
         {40, 40},
         {120, 120}},
        {plain, "/usr/share/doc/opencv-doc/opencv4/html/3.jpg", TTone::Sepia, 1.0, {}, {}},
        {plain,
         "/usr/share/doc/opencv-doc/opencv4/html/Cascade_Classifier_Tutorial_Result_LBP.jpg",
         TTone::OrangeCast,
         0.5,
         {30, 30},
         {90, 90}},
        {plain, "/usr/share/doc/opencv-doc/examples/data/left01.jpg", TTone::Colour, 2.0, {}, {}},
    };
    const TOneThread one;
    for (const auto& row : rows) {
        const cv::Mat grey = Equalised(row.File, row.Tone, row.Scale);
        // GTEST_SKIP returns from the whole test, so one missing picture also skips the rows after
        // it whose files are present.
        if (grey.empty())
            GTEST_SKIP() << row.File << " is not installed";
        const std::string file = CascadeFolder() + row.Cascade;
        // A null pointer here means the loader refused the file, as the last test in this file
        // shows for each kind of refusal.
        const std::shared_ptr<const TStumpCascade> cascade = LoadStumpCascade(file);
        ASSERT_TRUE(cascade) << file;
        cv::CascadeClassifier opencv(file);
        ASSERT_FALSE(opencv.empty()) << file;
        const std::string name = std::string(row.Cascade) + " on " + row.File + " " +
                                 std::to_string(row.Scale) + "x " + testsupport::ToneName(row.Tone) +
                                 " from " + std::to_string(row.Smallest.width);
        std::vector<cv::Rect> expected;
        std::vector<int> ones;
        // A minNeighbours of 0 asks for the raw hits with no grouping, with the same scale step of
        // 1.1 that CascadeHits is given.
        opencv.cc->detectMultiScale(grey, expected, ones, 1.1, 0, cv::CASCADE_SCALE_IMAGE, row.Smallest,
                                    row.Largest);
        // A row where OpenCV finds nothing would pass trivially, so each row must give it at least
        // one hit.
        EXPECT_FALSE(expected.empty()) << name;
        // Each limit caps the vector dispatch at its level for the span of one pass; a level it
        // reports as not reached is skipped.
        for (const TVectorLevel level : {TVectorLevel::Avx512, TVectorLevel::Avx2, TVectorLevel::Scalar}) {
            const TVectorLimit limit(level);
            if (!limit.Reached())
                continue;
            std::vector<cv::Rect> hits;
            ASSERT_TRUE(CascadeHits(*cascade, grey, 1.1, row.Smallest, row.Largest, hits)) << name;
            // Comparing the vectors checks the order of the hits as well as the rectangles.
            EXPECT_EQ(hits, expected) << name << " on path " << int(level);
        }
    }
}

TEST(CascadeSearch, ASearchWithNoWindowSizeIsLeftToOpenCV)
{
    const std::shared_ptr<const TStumpCascade> cascade =
        LoadStumpCascade(CascadeFolder() + "haarcascade_frontalface_alt.xml");
    ASSERT_TRUE(cascade);
    const cv::Mat grey(200, 300, CV_8UC1, cv::Scalar(128));
    // The vector starts with a rectangle so the test can see that a refused search empties it.
    std::vector<cv::Rect> hits{cv::Rect(1, 2, 3, 4)};
    // The window sizes run 43, 47: none lies between 45 and 46; none fits a picture of 19 rows.
    EXPECT_FALSE(CascadeHits(*cascade, grey, 1.1, {45, 45}, {46, 46}, hits));
    EXPECT_TRUE(hits.empty());
    EXPECT_FALSE(CascadeHits(*cascade, cv::Mat(19, 300, CV_8UC1, cv::Scalar(0)), 1.1, {}, {}, hits));
    // A flat picture has no window worth judging.
    EXPECT_TRUE(CascadeHits(*cascade, grey, 1.1, {30, 30}, {}, hits));
    EXPECT_TRUE(hits.empty());
}

TEST(CascadeSearch, RefusesEveryCascadeItCannotRun)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile original(QString::fromStdString(CascadeFolder() + "haarcascade_frontalface_alt.xml"));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray text = original.readAll();
    // Inside the lambda EXPECT_TRUE is used, because ASSERT_TRUE needs a function that returns
    // void.
    const auto written = [&](const char* Name, const QByteArray& Text) {
        const QString path = folder.filePath(Name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Text);
        return path.toStdString();
    };
    QByteArray tilted = text;
    // Each rectangle list is marked as tilted.
    tilted.replace("<rects>", "<tilted>1</tilted><rects>");
    QFile patterns(QString::fromStdString(CascadeFolder() + "lbpcascade_frontalface.xml"));
    ASSERT_TRUE(patterns.open(QIODevice::ReadOnly));
    QByteArray orientedGradients = patterns.readAll();
    // The LBP cascade is relabelled as HOG, a feature type the loader is expected to refuse.
    orientedGradients.replace("<featureType>LBP</featureType>", "<featureType>HOG</featureType>");
    // A rectangle reaching out of the window, and a pattern's cells too wide for any window.
    QByteArray outside = text;
    // The rectangle's right edge moves from 3 + 14 = 17 to 3 + 18 = 21.
    outside.replace("3 7 14 4 -1.", "3 7 18 4 -1.");
    QByteArray wideCells = orientedGradients;
    wideCells.replace("<featureType>HOG</featureType>", "<featureType>LBP</featureType>");
    // The cells are first put back under LBP, so the only fault left is a cell width of
    // 1000000000.
    wideCells.replace("0 0 3 5</rect>", "0 0 1000000000 5</rect>");
    // Leaves so fine that a stage's sum would need more than 53 bits of their unit, or more than 60.
    QByteArray fineLeaf = text, finestLeaf = text;
    // Only the first leaf value shrinks; the second one stays as it was.
    fineLeaf.replace("3.3794190734624863e-02 8.3781069517135620e-01", "1.0e-09 8.3781069517135620e-01");
    finestLeaf.replace("3.3794190734624863e-02 8.3781069517135620e-01", "1.0e-30 8.3781069517135620e-01");
    QByteArray splitTwice = text;
    // A second split is added after the first node, so that tree has depth 2.
    splitTwice.replace("<internalNodes>\n            0 -1 0", "<internalNodes>\n            0 -1 0 1 0 -2 0");
    // These checks confirm that each search string was found, so that a failure below points at
    // the loader and not at an unchanged copy.
    ASSERT_NE(splitTwice, text);
    ASSERT_NE(outside, text);
    ASSERT_NE(fineLeaf, text);
    ASSERT_NE(wideCells, orientedGradients);
    // The missing file is never written, the cut file ends halfway through, and the empty file has
    // no bytes at all.
    const std::string refused[] = {
        written("gradients.xml", orientedGradients),
        folder.filePath("missing.xml").toStdString(),
        written("cut.xml", text.left(text.size() / 2)),
        written("empty.xml", {}),
        written("tilted.xml", tilted),
        written("split-twice.xml", splitTwice),
        written("outside.xml", outside),
        written("wide-cells.xml", wideCells),
        written("fine-leaf.xml", fineLeaf),
        written("finest-leaf.xml", finestLeaf),
    };
    for (const std::string& file : refused)
        EXPECT_FALSE(LoadStumpCascade(file)) << file;
    // An unaltered copy in the same temporary folder still loads, so each refusal comes from its
    // change and not from where the file lies.
    EXPECT_TRUE(LoadStumpCascade(written("copy.xml", text)));
    // An LBP cascade with nothing altered is accepted, so only the HOG relabelling and the wide
    // cells refuse the LBP files.
    EXPECT_TRUE(LoadStumpCascade(CascadeFolder() + "lbpcascade_frontalface_improved.xml"));
}

} // namespace
