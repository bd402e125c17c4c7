// The picture-file layer: format recognition, pixels and metadata of every reader, CMYK in both ink
// conventions, the ICC chunk joiner, the JPEG writer, and corrupt files.
#include "image/SafeFile.h"
#include "image/common.h"
#include "platform/PictureFile.h"
#include "support/picture_fixtures.h"
#include "support/psd_fixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <limits>

using namespace fixtures;

namespace
{

// Read by RealPortraitLoads, which expects a 512 by 600 RGB32 picture from it, so that test
// depends on the file being installed at this path.
const char* const PortraitPath = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";

// Joins a file name to the temporary directory and returns it as the std::string that LoadPicture
// and SaveJpeg take here; Qt converts the path through UTF-8.
std::string PathIn(const QTemporaryDir& Dir, const char* Name)
{
    return Dir.filePath(Name).toStdString();
}

// The first pixel where two RGB32/ARGB32 images differ, or an empty string.
std::string FirstDifference(const QImage& A, const QImage& B, bool CompareAlpha)
{
    // Checked first so that pixel() is never asked for coordinates outside B. Any mismatch returns
    // a non-empty text, and the tests compare it with "" so the differing place shows in the
    // failure message.
    if (A.size() != B.size())
        return "size differs";
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) {
            // Red, green and blue are compared, and alpha only when CompareAlpha is set. This lets
            // an ARGB32 image be matched against an RGB32 one, whose alpha is always opaque.
            const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
            if (qRed(a) != qRed(b) || qGreen(a) != qGreen(b) || qBlue(a) != qBlue(b) ||
                (CompareAlpha && qAlpha(a) != qAlpha(b)))
                return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ")";
        }
    return {};
}

// Builds an expected grey picture by copying one channel of Image into all three. The cases use
// green for grey files and red for the palette file.
QImage GreyOf(const QImage& Image, bool FromRed)
{
    QImage grey(Image.size(), QImage::Format_RGB32);
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x) {
            const int g = FromRed ? qRed(Image.pixel(x, y)) : qGreen(Image.pixel(x, y));
            grey.setPixel(x, y, qRgb(g, g, g));
        }
    return grey;
}

TEST(PictureFile, FirstBytesChooseTheReader)
{
    // One sniff case: leading bytes, a file name that may be empty, and the format expected.
    struct Case {
        std::string Bytes;
        std::string Name;
        TPictureFormat Expected;
    };
    // In most rows the name disagrees with the bytes, so a pass shows that the bytes decide. Among
    // these rows, only the name ending in .NEF changes the outcome: it turns the leading bytes
    // that give Tiff under "a.jpg" into Raw. Text and empty input give Unknown whatever the name.
    const std::vector<Case> cases = {
        {std::string("\xFF\xD8\xFF\xE0", 4), "a.tif", TPictureFormat::Jpeg},
        {std::string("\x89PNG\r\n\x1A\n", 8), "a.jpg", TPictureFormat::Png},
        {std::string("II*\0\x08\0\0\0", 8), "a.jpg", TPictureFormat::Tiff},
        {std::string("MM\0*\0\0\0\x08", 8), "", TPictureFormat::Tiff},
        {std::string("II*\0\x10\0\0\0CR\x02\0", 12), "a.tif", TPictureFormat::Raw},
        {std::string("II*\0\x08\0\0\0", 8), "/x/photo.NEF", TPictureFormat::Raw},
        {std::string("BM\x36\0\0\0", 6), "a.png", TPictureFormat::Bmp},
        {std::string("\0\0\0\x0CjP  \r\n\x87\n", 12), "", TPictureFormat::Jpeg2000},
        {std::string("\xFF\x4F\xFF\x51", 4), "", TPictureFormat::Jpeg2000},
        {std::string("FUJIFILMCCD-RAW 0201", 20), "", TPictureFormat::Raw},
        {std::string("ZvII*\0\x60\0\0\0", 10), "a.tif", TPictureFormat::Container},
        {std::string("ZvMM\0*\0\0\0\x60", 10), "", TPictureFormat::Container},
        {"Hello, this is text", "hello.jpg", TPictureFormat::Unknown},
        {"", "a.jpg", TPictureFormat::Unknown},
    };
    // The size passed is the string's own length, so embedded zero bytes count. The name is
    // streamed so that a failure says which row broke.
    for (const Case& c : cases)
        EXPECT_EQ(SniffPictureFormat(reinterpret_cast<const Byte*>(c.Bytes.data()), c.Bytes.size(), c.Name),
                  c.Expected)
            << c.Name;
}

// Lossless layouts, each read back to the pixels written.
TEST(PictureFile, LosslessFilesLoadTheirExactPixels)
{
    // The directory and every file written into it are removed when dir goes out of scope.
    QTemporaryDir dir;
    const QImage rgb = Gradient(37, 21);
    const QImage rgba = Gradient(37, 21, true);
    struct Case {
        const char* Name;
        TTiffLayout Tiff;
        bool Alpha;
        TPictureColorModel Model;
        // A null Expected marks the grey-with-alpha case, whose expected picture needs rgba's
        // alpha and is built inside the loop.
        QImage Expected;
    };
    // Only this layout carries a profile. The IccProfile check in the loop compares each loaded
    // profile with its own layout's Icc, so every layout must load with exactly the profile it was
    // written with.
    TTiffLayout withProfile = TiffSpec(PHOTOMETRIC_RGB);
    withProfile.Icc = SRGBProfileBytes();
    TTiffLayout grey = TiffSpec(PHOTOMETRIC_MINISBLACK);
    TTiffLayout palette = TiffSpec(PHOTOMETRIC_PALETTE);
    TTiffLayout rgb16 = TiffSpec(PHOTOMETRIC_RGB, 16);
    TTiffLayout tiled = TiffSpec(PHOTOMETRIC_RGB);
    tiled.Tiled = true;
    TTiffLayout planar = TiffSpec(PHOTOMETRIC_RGB);
    planar.Planar = PLANARCONFIG_SEPARATE;
    // Copies planar, so this layout is both separate-plane and tiled.
    TTiffLayout planarTiled = planar;
    planarTiled.Tiled = true;
    TTiffLayout lzw = TiffSpec(PHOTOMETRIC_RGB);
    lzw.Compression = COMPRESSION_LZW;
    // 64 rows per strip exceeds the picture's 21 rows, so the LZW file holds all its pixels in one
    // strip.
    lzw.RowsPerStrip = 64;
    TTiffLayout deflate16 = TiffSpec(PHOTOMETRIC_RGB, 16);
    deflate16.Compression = COMPRESSION_ADOBE_DEFLATE;
    TTiffLayout alpha = TiffSpec(PHOTOMETRIC_RGB);
    alpha.Alpha = true;
    TTiffLayout grey16Alpha = TiffSpec(PHOTOMETRIC_MINISBLACK, 16);
    grey16Alpha.Alpha = true;
    const std::vector<Case> cases = {
        {"rgb.tif", withProfile, false, TPictureColorModel::RGB, rgb},
        {"grey.tif", grey, false, TPictureColorModel::Grey, GreyOf(rgb, false)},
        {"palette.tif", palette, false, TPictureColorModel::Palette, GreyOf(rgb, true)},
        {"rgb16.tif", rgb16, false, TPictureColorModel::RGB, rgb},
        {"tiled.tif", tiled, false, TPictureColorModel::RGB, rgb},
        {"planar.tif", planar, false, TPictureColorModel::RGB, rgb},
        {"planartiled.tif", planarTiled, false, TPictureColorModel::RGB, rgb},
        {"lzw.tif", lzw, false, TPictureColorModel::RGB, rgb},
        {"deflate16.tif", deflate16, false, TPictureColorModel::RGB, rgb},
        {"alpha.tif", alpha, true, TPictureColorModel::RGB, rgba},
        {"grey16alpha.tif", grey16Alpha, true, TPictureColorModel::Grey, QImage()},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.Name);
        // Alpha chooses the source that is written, whether alpha is expected, and whether alpha
        // is compared.
        WriteTiffWithLibtiff(path, c.Alpha ? rgba : rgb, c.Tiff);
        const TPicture picture = LoadPicture(path.toStdString());
        EXPECT_EQ(picture.Format, TPictureFormat::Tiff) << c.Name;
        EXPECT_EQ(picture.ColorModel, c.Model) << c.Name;
        EXPECT_EQ(picture.HasAlpha, c.Alpha) << c.Name;
        // Every layout must come back at 300 dpi, so the resolution has to survive tiling,
        // separate planes, compression and 16-bit samples alike.
        EXPECT_DOUBLE_EQ(picture.DpiX, 300) << c.Name;
        EXPECT_EQ(picture.IccProfile, c.Tiff.Icc) << c.Name;
        // In every case the loader must hand back one of these two 8-bit formats, whether the file
        // held grey, a palette or 16-bit samples.
        EXPECT_EQ(picture.Image.format(), c.Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32) << c.Name;
        QImage expected = c.Expected;
        if (expected.isNull()) { // grey with alpha: green as grey, alpha kept
            // Green of rgba becomes the grey. Each pixel then takes its alpha byte from rgba:
            // masking with 0xFFFFFF keeps the grey colour bytes, and 0xFF000000 keeps rgba's
            // alpha.
            expected = GreyOf(rgba, false).convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < rgba.height(); ++y)
                for (int x = 0; x < rgba.width(); ++x)
                    expected.setPixel(x, y,
                                      (expected.pixel(x, y) & 0xFFFFFF) | (rgba.pixel(x, y) & 0xFF000000));
        }
        EXPECT_EQ(FirstDifference(picture.Image, expected, c.Alpha), "") << c.Name;
    }
    // Qt's own writers for PNG and BMP.
    for (const char* name : {"rgb.png", "rgba.png", "rgb.bmp"}) {
        // Only rgba.png is written from the alpha source. The PNG and BMP of rgb check that an
        // opaque file loads without alpha.
        const QImage& source = std::string(name) == "rgba.png" ? rgba : rgb;
        ASSERT_TRUE(source.save(dir.filePath(name)));
        const TPicture picture = LoadPicture(PathIn(dir, name));
        // HasAlpha has to match whether the saved source had an alpha channel.
        EXPECT_EQ(picture.HasAlpha, source.hasAlphaChannel()) << name;
        EXPECT_EQ(FirstDifference(picture.Image, source, source.hasAlphaChannel()), "") << name;
    }
}

TEST(PictureFile, Jpeg2000LoadsItsExactPixels)
{
    QTemporaryDir dir;
    const QImage rgb = Gradient(29, 13);
    struct Case {
        const char* Name;
        bool Codestream, Grey;
    };
    // Codestream is set only for the .j2k case, and the loader must report both forms as Jpeg2000.
    // The grey case expects green copied to grey, as for TIFF.
    for (const Case& c :
         {Case{"rgb.jp2", false, false}, Case{"grey.jp2", false, true}, Case{"rgb.j2k", true, false}}) {
        WriteJp2WithOpenjpeg(dir.filePath(c.Name), rgb, c.Codestream, c.Grey);
        const TPicture picture = LoadPicture(PathIn(dir, c.Name));
        EXPECT_EQ(picture.Format, TPictureFormat::Jpeg2000) << c.Name;
        EXPECT_EQ(picture.ColorModel, c.Grey ? TPictureColorModel::Grey : TPictureColorModel::RGB) << c.Name;
        EXPECT_EQ(FirstDifference(picture.Image, c.Grey ? GreyOf(rgb, false) : rgb, false), "") << c.Name;
    }
}

TEST(PictureFile, JpegMatchesOpenCvAndKeepsProfileAndResolution)
{
    QTemporaryDir dir;
    const std::vector<Byte> icc = SRGBProfileBytes();
    TJpegLayout layout;
    layout.Icc = icc;
    const std::string path = PathIn(dir, "photo.jpg");
    WriteJpegWithLibjpeg(QString::fromStdString(path), Gradient(61, 43), layout);
    const TPicture picture = LoadPicture(path);
    EXPECT_EQ(picture.Format, TPictureFormat::Jpeg);
    // A colour JPEG reports YCbCr, the model its samples are coded in, rather than RGB.
    EXPECT_EQ(picture.ColorModel, TPictureColorModel::YCbCr);
    EXPECT_EQ(picture.IccProfile, icc);
    // The same decoder with the same settings gives the same bytes.
    const cv::Mat reference = cv::imread(path, cv::IMREAD_COLOR);
    ASSERT_EQ(reference.cols, picture.Width);
    ASSERT_EQ(reference.rows, picture.Height);
    for (int y = 0; y < reference.rows; ++y)
        for (int x = 0; x < reference.cols; ++x) {
            const cv::Vec3b bgr = reference.at<cv::Vec3b>(y, x);
            // An RGB32 pixel is the 32-bit value 0xffRRGGBB. On a little-endian machine its bytes
            // in memory are blue, green, red, 0xFF, matching OpenCV's order, and x * 4 steps over
            // four bytes per pixel. ASSERT stops at the first mismatch instead of reporting every
            // pixel.
            const Byte* p = picture.Image.constScanLine(y) + x * 4;
            ASSERT_TRUE(p[0] == bgr[0] && p[1] == bgr[1] && p[2] == bgr[2]) << x << "," << y;
        }
}

TEST(PictureFile, RealPortraitLoads)
{
    const TPicture picture = LoadPicture(PortraitPath);
    EXPECT_EQ(picture.Width, 512);
    EXPECT_EQ(picture.Height, 600);
    EXPECT_EQ(picture.Image.format(), QImage::Format_RGB32);
}

// CMYK is kept with inverted inks whatever the file's convention; the plain conversion follows.
TEST(PictureFile, CmykIsReadAsEachSourceStoresIt)
{
    QTemporaryDir dir;
    // Stored bytes C, M, Y, K; a flat picture so that JPEG keeps the values.
    QImage stored(16, 16, QImage::Format_ARGB32);
    // On a little-endian machine ARGB32 stores blue, green, red, alpha bytes, so the stored bytes
    // are 10, 200, 30, 60, taken as C, M, Y, K.
    stored.fill(qRgba(/*Y*/ 30, /*M*/ 200, /*C*/ 10, /*K*/ 60));
    struct Case {
        const char* Name;
        bool StoredInverted;
    };
    TJpegLayout adobe;
    adobe.Space = JCS_CMYK;
    adobe.Quality = 100;
    // plain differs from adobe only by lacking the Adobe marker, and ycck only by the YCCK colour
    // space, so each file varies one property.
    TJpegLayout plain = adobe;
    plain.AdobeMarker = false;
    TJpegLayout ycck = adobe;
    ycck.Space = JCS_YCCK;
    WriteJpegWithLibjpeg(dir.filePath("adobe.jpg"), stored, adobe);
    WriteJpegWithLibjpeg(dir.filePath("plain.jpg"), stored, plain);
    WriteJpegWithLibjpeg(dir.filePath("ycck.jpg"), stored, ycck);
    TTiffLayout tiffSpec = TiffSpec(PHOTOMETRIC_SEPARATED);
    WriteTiffWithLibtiff(dir.filePath("cmyk.tif"), stored, tiffSpec);
    const std::vector<Case> cases = {
        {"adobe.jpg", true}, {"plain.jpg", false}, {"ycck.jpg", true}, {"cmyk.tif", false}};
    // The stored bytes in C, M, Y, K order, as the writers received them.
    const int storedInk[4] = {10, 200, 30, 60};
    for (const Case& c : cases) {
        TPictureLoadOptions keep;
        keep.KeepCmyk = true;
        TPicture picture = LoadPicture(PathIn(dir, c.Name), keep);
        ASSERT_TRUE(picture.IsCmyk()) << c.Name;
        EXPECT_EQ(picture.ColorModel, TPictureColorModel::CMYK);
        // Pixel 7 of row 7: four bytes per pixel, one per ink, compared in C, M, Y, K order.
        const Byte* p = picture.CmykRow(7) + 7 * 4;
        for (int i = 0; i < 4; ++i) {
            // The kept value is always the inverted ink. A file that already stores inverted inks
            // gives its bytes back; the others give 255 minus the byte, so plain.jpg's cyan 10
            // comes back as 245. The tolerance of 2 allows for JPEG rounding at quality 100.
            const int inverted = c.StoredInverted ? storedInk[i] : 255 - storedInk[i];
            EXPECT_NEAR(p[i], inverted, 2) << c.Name << " ink " << i;
        }
        // Converting the kept CMYK afterwards must give exactly the pixel that a default load
        // produces, so the two routes cannot drift apart.
        ConvertCmykToRgb(picture);
        const QRgb naive = LoadPicture(PathIn(dir, c.Name)).Image.pixel(7, 7);
        EXPECT_EQ(picture.Image.pixel(7, 7), naive) << c.Name;
        // Red is expected to be inverted cyan times inverted black over 255, in integer
        // arithmetic. For adobe.jpg that is 10 * 60 / 255 = 2; for plain.jpg it is 245 * 195 / 255
        // = 187, each within 3.
        const int k = c.StoredInverted ? 60 : 195;
        EXPECT_NEAR(qRed(naive), (c.StoredInverted ? 10 : 245) * k / 255, 3) << c.Name;
    }
}

TEST(PictureFile, IccChunksJoinOnlyWhenCompleteAndConsistent)
{
    // Three chunk payloads of 100, 50 and 7 bytes with different patterns. A correct join gives
    // abc, their concatenation in chunk-number order.
    const std::vector<Byte> a = PatternBytes(100, 1), b = PatternBytes(50, 2), c = PatternBytes(7, 3);
    std::vector<Byte> abc = a;
    abc.insert(abc.end(), b.begin(), b.end());
    abc.insert(abc.end(), c.begin(), c.end());
    // Wraps a payload as an APP2 marker (0xE2), the marker that the ICC chunks travel in.
    auto app2 = [](std::vector<Byte> Bytes) { return TJpegMarker{0xE2, std::move(Bytes)}; };
    // An APP2 payload that does not begin with the ICC identifier. It must be skipped: neither
    // joined nor counted as an error.
    std::vector<Byte> foreign = {'X', 'M', 'P', 0, 1, 1, 9, 9};
    // A one-of-one chunk with no profile bytes, cut by one byte so that even its header is
    // incomplete.
    std::vector<Byte> truncated = IccChunk(1, 1, {});
    truncated.pop_back();
    struct Case {
        const char* Name;
        std::vector<TJpegMarker> Markers;
        TIccChunkResult Expected;
    };
    const std::vector<Case> cases = {
        {"order 2 1 3",
         {app2(IccChunk(2, 3, b)), app2(IccChunk(1, 3, a)), app2(IccChunk(3, 3, c))},
         TIccChunkResult::Complete},
        {"other markers between",
         {app2(IccChunk(1, 3, a)),
          {0xE1, {1, 2}},
          app2(foreign),
          app2(IccChunk(2, 3, b)),
          app2(IccChunk(3, 3, c))},
         TIccChunkResult::Complete},
        {"foreign identifier only", {app2(foreign)}, TIccChunkResult::None},
        {"no markers", {}, TIccChunkResult::None},
        {"chunk numbered 0", {app2(IccChunk(0, 1, a))}, TIccChunkResult::Malformed},
        {"chunk beyond count", {app2(IccChunk(2, 1, a))}, TIccChunkResult::Malformed},
        {"count 0", {app2(IccChunk(1, 0, a))}, TIccChunkResult::Malformed},
        {"repeated chunk", {app2(IccChunk(1, 2, a)), app2(IccChunk(1, 2, a))}, TIccChunkResult::Malformed},
        {"missing chunk", {app2(IccChunk(1, 3, a)), app2(IccChunk(3, 3, c))}, TIccChunkResult::Malformed},
        {"counts disagree", {app2(IccChunk(1, 2, a)), app2(IccChunk(2, 3, b))}, TIccChunkResult::Malformed},
        {"shorter than its header", {app2(truncated)}, TIccChunkResult::Malformed},
    };
    for (const Case& item : cases) {
        // Starts non-empty so the checks show that JoinJpegIccChunks overwrites the output: with
        // the joined bytes on Complete, and with nothing on None or Malformed.
        std::vector<Byte> profile = {1};
        // Per these cases, chunk numbers must run from 1 to a shared non-zero count, with none
        // repeated or missing. Other marker kinds and foreign APP2 payloads are ignored, and
        // arrival order does not matter.
        EXPECT_EQ(JoinJpegIccChunks(item.Markers, profile), item.Expected) << item.Name;
        if (item.Expected == TIccChunkResult::Complete)
            EXPECT_EQ(profile, abc) << item.Name;
        else
            EXPECT_TRUE(profile.empty()) << item.Name;
    }
}

TEST(PictureFile, SavedJpegKeepsProfileResolutionAndReplacesOnlyWhenComplete)
{
    QTemporaryDir dir;
    const std::string path = PathIn(dir, "out.jpg");
    const std::vector<Byte> icc = PatternBytes(70000); // needs two APP2 chunks
    SaveJpeg(path, Gradient(40, 30), 100, icc, 300);
    TPicture picture = LoadPicture(path);
    // The loaded profile must equal the saved bytes exactly, which checks splitting on save and
    // joining on load together.
    EXPECT_EQ(picture.IccProfile, icc);
    EXPECT_DOUBLE_EQ(picture.DpiX, 300);
    EXPECT_LE(FirstDifference(picture.Image, Gradient(40, 30), false).size(), 30u); // lossy: just loads
    // Kept to show that the two failing saves below leave the earlier file unchanged, byte for
    // byte.
    const std::vector<Byte> before = ReadBytes(QString::fromStdString(path));
    // A null image and a path inside a directory that does not exist must both throw
    // EVistrelError.
    EXPECT_THROW(SaveJpeg(path, QImage(), 90), EVistrelError);
    EXPECT_THROW(SaveJpeg(PathIn(dir, "missing/out.jpg"), Gradient(4, 4), 90), EVistrelError);
    EXPECT_EQ(ReadBytes(QString::fromStdString(path)), before);
    // After the failures the directory still holds only out.jpg, so a failed save leaves no extra
    // file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.jpg"});
    // A grey picture in another format is written as well.
    SaveJpeg(path, Gradient(8, 8).convertToFormat(QImage::Format_Grayscale8), 50);
    EXPECT_EQ(LoadPicture(path).Width, 8);
}

TEST(PictureFile, SavedJpegResolutionIsLimitedToTheHeaderField)
{
    // Resolutions read from other files reach far beyond the header's 16 bits; none is a reason to
    // write a resolution of 1.
    QTemporaryDir dir;
    const std::string path = PathIn(dir, "dpi.jpg");
    struct TCase {
        double Dpi;
        double Expected; // 0: no resolution written
    };
    // Values above 65535, infinity included, saturate at 65535, and 65535.4 also comes back as
    // 65535. A positive value below 1, such as 0.2, is written as 1. Negative and NaN resolutions
    // write none, which reads back as 0.
    const std::vector<TCase> cases{{72, 72},
                                   {65535.4, 65535},
                                   {4294967295.0 * 2.54, 65535},
                                   {1e300, 65535},
                                   {std::numeric_limits<double>::infinity(), 65535},
                                   {0.2, 1},
                                   {-5, 0},
                                   {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const TCase& c : cases) {
        // Empty profile; the same path is overwritten in every round.
        SaveJpeg(path, Gradient(4, 4), 90, {}, c.Dpi);
        const TPicture picture = LoadPicture(path);
        EXPECT_DOUBLE_EQ(picture.DpiX, c.Expected) << c.Dpi;
        // DpiY is checked as well, since the one value passed to SaveJpeg serves both axes.
        EXPECT_DOUBLE_EQ(picture.DpiY, c.Expected) << c.Dpi;
    }
}

TEST(PictureFile, ResolutionsBeyondTheSaneRangeAreTakenAsNone)
{
    QTemporaryDir dir;
    struct TCase {
        const char* Name;
        std::string Path;
        double Dpi; // 0: none
    };
    std::vector<TCase> cases;
    // Each helper writes one file and records its expected reading. The helpers capture dir and
    // cases by reference, so all files exist before the loop reads them.
    const auto tiff = [&](const char* Name, float Dpi, double Expected) {
        TTiffLayout layout = TiffSpec(PHOTOMETRIC_RGB);
        layout.XResolution = layout.YResolution = Dpi;
        const std::string path = PathIn(dir, Name);
        WriteTiffWithLibtiff(QString::fromStdString(path), Gradient(4, 3), layout);
        cases.push_back({Name, path, Expected});
    };
    // 1e30 and 1e-6 lie outside the accepted range, so both must read as no resolution, while 600
    // is kept.
    tiff("huge.tif", 1e30f, 0);
    tiff("tiny.tif", 1e-6f, 0);
    tiff("plain.tif", 600, 600);
    const auto png = [&](const char* Name, int DotsPerMeter, double Expected) {
        QImage image = Gradient(4, 3);
        image.setDotsPerMeterX(DotsPerMeter);
        image.setDotsPerMeterY(DotsPerMeter);
        const std::string path = PathIn(dir, Name);
        ASSERT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        cases.push_back({Name, path, Expected});
    };
    // PNG stores dots per metre. INT32_MAX per metre must be rejected, while 11811 per metre reads
    // as 11811 * 0.0254 = 299.9994 dpi, within the 1e-3 tolerance.
    png("huge.png", INT32_MAX, 0);
    png("plain.png", 11811, 11811 * 0.0254);
    const auto psd = [&](const char* Name, uint32_t PerUnit, int16_t Unit, double Expected) {
        PsdLayout layout;
        layout.WithLayerSection = false;
        layout.WithResolution = true;
        // The shift puts the whole number above 16 fraction bits, so 300 is written as 300 << 16.
        layout.HRes = layout.VRes = PerUnit << 16;
        layout.ResUnit = Unit;
        const std::string path = PathIn(dir, Name);
        WriteBytes(QString::fromStdString(path), MakePsd(layout));
        cases.push_back({Name, path, Expected});
    };
    psd("huge.psd", 30000, 2, 0); // per centimetre: 76200 per inch
    psd("plain.psd", 300, 1, 300);
    for (const TCase& c : cases) {
        const TPicture picture = LoadPicture(c.Path);
        EXPECT_NEAR(picture.DpiX, c.Dpi, 1e-3) << c.Name;
        EXPECT_NEAR(picture.DpiY, c.Dpi, 1e-3) << c.Name;
    }
}

TEST(PictureFile, PicturesLargerThanAllowedAreRefusedBeforeAllocation)
{
    QTemporaryDir dir;
    const std::string path = PathIn(dir, "big.png");
    ASSERT_TRUE(Gradient(300, 200).save(QString::fromStdString(path)));
    TPictureLoadOptions small;
    // 300 * 200 - 1 = 59,999, one pixel short of the picture's 60,000, so even the smallest excess
    // must be refused.
    small.MaxPixels = 300 * 200 - 1;
    try {
        LoadPicture(path, small);
        // Reached only if LoadPicture returns normally; the expected error text must contain "too
        // large".
        FAIL() << "no error";
    } catch (const EVistrelError& error) {
        EXPECT_NE(std::string(error.what()).find("too large"), std::string::npos) << error.what();
    }
}

// ---- Corrupt and extreme files ----------------------------------------------------------------------

std::vector<Byte> TiffOfGrey(uint32_t Width, uint32_t Height, size_t PixelBytes, bool BigEndian = false)
{
    // The pixel bytes are stored independently of Width and Height, so a case can declare more
    // pixels than the data hold.
    TTiffBuilder tiff(BigEndian);
    const uint32_t pixels = tiff.AddData(std::vector<Byte>(PixelBytes, 0x80));
    tiff.AddIfd(TTiffBuilder::GreyImage(Width, Height, pixels));
    return tiff.Bytes;
}

std::vector<Byte> TiffWithCycle()
{
    TTiffBuilder tiff(false);
    // Both directories describe the same 2 by 2 grey picture over these four bytes.
    const uint32_t pixels = tiff.AddData({1, 2, 3, 4});
    const uint32_t first = tiff.AddIfd(TTiffBuilder::GreyImage(2, 2, pixels));
    const uint32_t second = tiff.AddIfd(TTiffBuilder::GreyImage(2, 2, pixels));
    // The case built from this file expects a loaded picture rather than an error, so loading has
    // to finish whatever this next link points to.
    tiff.SetNext(second, first);
    return tiff.Bytes;
}

TEST(PictureFile, CorruptFilesGiveAClearErrorAndValidTinyOnesLoad)
{
    QTemporaryDir dir;
    const QString jpegPath = dir.filePath("full.jpg");
    WriteJpegWithLibjpeg(jpegPath, Gradient(64, 64), {});
    std::vector<Byte> truncatedJpeg = ReadBytes(jpegPath);
    // Keeping the first half cuts the file in the middle of its data; the expected message
    // contains "end before".
    truncatedJpeg.resize(truncatedJpeg.size() / 2);
    std::vector<Byte> chunkZero = ReadBytes(jpegPath);
    {
        TJpegLayout layout;
        // APP0 + 2 is APP2, carrying a chunk numbered 0. The joiner treats that as Malformed, yet
        // the case expects the file to load, and the final checks expect an empty profile.
        layout.Markers = {{JPEG_APP0 + 2, IccChunk(0, 1, SRGBProfileBytes())}};
        WriteJpegWithLibjpeg(dir.filePath("chunk0.jpg"), Gradient(8, 8), layout);
        chunkZero = ReadBytes(dir.filePath("chunk0.jpg"));
    }
    const QString wide = dir.filePath("wide.png");
    // One pixel wide and 65535 high; it must load and report that height.
    ASSERT_TRUE(Gradient(1, 65535).save(wide));
    const QString dot = dir.filePath("dot.png");
    ASSERT_TRUE(Gradient(1, 1).save(dot));
    // A complete 1 by 1 PNG; its first 30 bytes make the truncated case.
    const std::vector<Byte> dotBytes = ReadBytes(dot);
    struct Case {
        const char* Name;
        std::vector<Byte> Bytes;
        const char* Error; // nullptr: loads
    };
    const std::string text = "This is a letter, not a picture.\n";
    // Each error text is a phrase the message must contain. Files sniffed as JPEG 2000, BMP or RAW
    // but holding junk must name that format. absurd.tif declares 2^20 by 2^20 pixels over 16
    // bytes and must be refused as too large.
    const std::vector<Case> cases = {
        {"empty.jpg", {}, "empty"},
        {"truncated.jpg", truncatedJpeg, "end before"},
        {"header-only.jpg", {0xFF, 0xD8, 0xFF}, "JPEG"},
        {"truncated-strip.tif", TiffOfGrey(64, 64, 100), "TIFF"},
        {"absurd.tif", TiffOfGrey(1u << 20, 1u << 20, 16), "too large"},
        {"zero-width.tif", TiffOfGrey(0, 5, 16), "TIFF"},
        {"cycle.tif", TiffWithCycle(), nullptr},
        {"big-endian.tif", TiffOfGrey(3, 2, 6, true), nullptr},
        {"letter.jpg", std::vector<Byte>(text.begin(), text.end()), "not a picture"},
        {"chunk0.jpg", chunkZero, nullptr},
        {"truncated.png", std::vector<Byte>(dotBytes.begin(), dotBytes.begin() + 30), "PNG"},
        {"dot.png", dotBytes, nullptr},
        {"wide.png", ReadBytes(wide), nullptr},
        {"junk.jp2", {0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10, 1, 2, 3}, "JPEG 2000"},
        {"junk.bmp", {'B', 'M', 1, 2, 3}, "BMP"},
        {"junk.cr2", {'I', 'I', '*', 0, 16, 0, 0, 0, 'C', 'R', 2, 0}, "RAW"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.Name);
        WriteBytes(path, c.Bytes);
        // Every case either loads to a non-null image or throws EVistrelError. Any other exception
        // escapes and fails the test.
        try {
            const TPicture picture = LoadPicture(path.toStdString());
            EXPECT_EQ(c.Error, nullptr) << c.Name << " loaded";
            EXPECT_FALSE(picture.Image.isNull()) << c.Name;
        } catch (const EVistrelError& error) {
            ASSERT_NE(c.Error, nullptr) << c.Name << ": " << error.what();
            const std::string message = error.what();
            EXPECT_NE(message.find(c.Error), std::string::npos) << c.Name << ": " << message;
            // Besides the reason, every message must contain the file's name.
            EXPECT_NE(message.find(c.Name), std::string::npos) << message;
        }
    }
    EXPECT_EQ(LoadPicture(dir.filePath("chunk0.jpg").toStdString()).IccProfile.size(), 0u);
    EXPECT_EQ(LoadPicture(wide.toStdString()).Height, 65535);
    // A file that does not exist also throws EVistrelError.
    EXPECT_THROW(LoadPicture(dir.filePath("absent.jpg").toStdString()), EVistrelError);
}

} // namespace

// A name is the file system's bytes. Given its bytes, a file whose name is not UTF-8 is read and
// written like any other; given the text the windows make of it (U+FFFD for the bad byte), it is
// refused with the reason, and no other file is read or written in its place.
TEST(PictureFile, NamesThatAreNotTextAreKeptAsBytesOrRefused)
{
    QTemporaryDir dir;
    // A path whose last part contains the byte 0xFF, which is not valid UTF-8.
    const std::string bytes = dir.path().toStdString() + "/bad\xff.jpg";
    // Converting through QString replaces the bad byte with U+FFFD, so asText is a different name.
    // The assertion confirms this before anything is written.
    const std::string asText = QString::fromStdString(bytes).toStdString();
    ASSERT_NE(asText, bytes);
    const QImage image = Gradient(16, 12);
    // Saving and loading by the raw bytes must work like any other name.
    SaveJpeg(bytes, image, 90);
    const TPicture picture = LoadPicture(bytes);
    EXPECT_EQ(picture.Width, 16);
    // Counted by the system's bytes: Qt's listing leaves such names out.
    const auto entries = [&] {
        return std::distance(std::filesystem::directory_iterator(dir.path().toStdString()),
                             std::filesystem::directory_iterator());
    };
    EXPECT_EQ(entries(), 1);

    // Loading and saving by the replaced text must both throw with DamagedFileNameReason. If
    // nothing is thrown, message stays empty and the find fails. The entry count staying at 1
    // shows that no new file appeared.
    for (const bool save : {false, true}) {
        std::string message;
        try {
            if (save)
                SaveJpeg(asText, image, 90);
            else
                LoadPicture(asText);
        } catch (const EVistrelError& error) {
            message = error.what();
        }
        EXPECT_NE(message.find(DamagedFileNameReason), std::string::npos) << message;
        EXPECT_EQ(entries(), 1) << save;
    }
}

namespace
{

// A bottom-up BMP with a BITMAPINFOHEADER, DataBytes of zero pixel data and a grey palette when
// Bits <= 8.
std::vector<Byte> BmpFile(int32_t Width, int32_t Height, int Bits, size_t DataBytes)
{
    // A palette of 2^Bits four-byte entries: 1,024 bytes for 8 bits, and none for 16 or 24.
    const size_t palette = Bits <= 8 ? (size_t(1) << Bits) * 4 : 0;
    // 54 bytes hold the 14-byte file header and the 40-byte info header, followed by the palette
    // and the pixel data, all zero to start.
    std::vector<Byte> bytes(54 + palette + DataBytes, 0);
    // Writes the low Count bytes of Value in little-endian order, the byte order of BMP fields.
    const auto put = [&](size_t Offset, uint32_t Value, int Count) {
        for (int i = 0; i < Count; ++i)
            bytes[Offset + size_t(i)] = Byte(Value >> (8 * i));
    };
    bytes[0] = 'B', bytes[1] = 'M';
    put(2, uint32_t(bytes.size()), 4);
    // The pixel data start right after the headers and palette. Compression and the remaining
    // header fields stay zero.
    put(10, uint32_t(54 + palette), 4);
    put(14, 40, 4);
    put(18, uint32_t(Width), 4);
    // A positive height makes the rows run bottom-up.
    put(22, uint32_t(Height), 4);
    put(26, 1, 2);
    put(28, uint32_t(Bits), 2);
    for (size_t i = 0; i < palette / 4; ++i)
        put(54 + i * 4, uint32_t(i * 0x010101), 4);
    return bytes;
}

} // namespace

// A valid BMP larger than a fixed decoder budget loads when memory allows it; a header claiming more
// than the data hold is refused with a reason, not an unknown error.
TEST(PictureFile, LargeBmpLoadsAndAFalseHeaderSaysWhy)
{
    // At 16 bits per pixel a row is 12,000 bytes, already a multiple of four. The data therefore
    // take exactly 6000 * 6000 * 2 = 72,000,000 bytes, and the file is complete.
    const std::vector<Byte> large = BmpFile(6000, 6000, 16, size_t(6000) * 6000 * 2);
    const TPicture picture = LoadPictureFromMemory(large.data(), large.size());
    EXPECT_EQ(picture.Width, 6000);
    EXPECT_EQ(picture.Height, 6000);

    for (const int bits : {8, 24}) {
        // The header claims 30000 by 30000 pixels, 900,000,000 data bytes at 8 bits and three
        // times that at 24, but only 4,096 follow. The refusal must name the early end; if nothing
        // throws, message stays empty and the check fails.
        const std::vector<Byte> claimed = BmpFile(30000, 30000, bits, 4096);
        std::string message;
        try {
            LoadPictureFromMemory(claimed.data(), claimed.size());
        } catch (const EVistrelError& error) {
            message = error.what();
        }
        EXPECT_NE(message.find("end before the picture is complete"), std::string::npos) << message;
    }
}

// A file whose packets carry start markers shows damage to them: it is refused, where its pixels
// would otherwise come out wrong without a word; the same file undamaged loads.
TEST(PictureFile, DamagedJpeg2000IsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("marked.jp2");
    // The final true asks the writer for the packet start markers that this test then damages.
    WriteJp2WithOpenjpeg(path, Gradient(29, 13), false, false, true);
    std::vector<Byte> bytes = ReadBytes(path);
    // The undamaged bytes load first, so the later refusal can only come from the one changed
    // byte.
    EXPECT_EQ(LoadPictureFromMemory(bytes.data(), bytes.size()).Width, 29);
    const Byte startOfPacket[2] = {0xFF, 0x91};
    // The first occurrence of the two-byte start-of-packet sequence; the assertion confirms the
    // writer produced one.
    const auto marker = std::search(bytes.begin(), bytes.end(), startOfPacket, startOfPacket + 2);
    ASSERT_NE(marker, bytes.end());
    // Zeroing the second byte leaves the marker unrecognisable while the file keeps its length.
    marker[1] = 0;
    std::string message;
    try {
        LoadPictureFromMemory(bytes.data(), bytes.size());
    } catch (const EVistrelError& error) {
        message = error.what();
    }
    // As in the tests above, an empty message means nothing was thrown, and then this check fails.
    EXPECT_NE(message.find("the JPEG 2000 data are damaged"), std::string::npos) << message;
}
