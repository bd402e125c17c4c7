// Colour-managed loading: the three RGB policies, CMYK through an embedded or a default profile and
// without one, colour management off, and files that cannot be read.
#include "files/myCMS.h"
#include "image/common.h"
#include "platform/PictureFile.h"
#include "support/picture_fixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fixtures;

namespace
{

// Serialises a profile in two calls to cmsSaveProfileToMem: the first, with no buffer, only
// reports the size needed, and the second fills a vector of that size. The profile is closed here,
// so the caller gives up its handle and must not use it afterwards.
std::vector<Byte> SaveProfile(cmsHPROFILE Profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(Profile, nullptr, &size);
    std::vector<Byte> bytes(size);
    cmsSaveProfileToMem(Profile, bytes.data(), &size);
    cmsCloseProfile(Profile);
    return bytes;
}

std::vector<Byte> WideGamutProfileBytes()
{
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
    // One gamma 2.2 curve serves all three channels. It is freed once the profile exists, before
    // the profile is saved.
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return SaveProfile(profile);
}

// The Lab of the plain CMYK conversion's colour with red and blue swapped, so that a conversion
// through this profile is told apart from the plain one by its channels.
cmsInt32Number SwappedNaiveSampler(const cmsUInt16Number In[], cmsUInt16Number Out[], void* Cargo)
{
    // Each 16-bit ink is scaled to 0..1 and turned into RGB as (1 − ink)(1 − k), with the yellow
    // term landing in red and the cyan term in blue. For example, C = 1 with M = Y = K = 0 gives
    // rgb (1, 1, 0), a yellow, where the plain conversion would give the cyan (0, 1, 1).
    const double c = In[0] / 65535.0, m = In[1] / 65535.0, y = In[2] / 65535.0, k = In[3] / 65535.0;
    const double rgb[3] = {(1 - y) * (1 - k), (1 - m) * (1 - k), (1 - c) * (1 - k)};
    cmsCIELab lab;
    // Cargo is the sRGB-to-Lab transform handed to cmsStageSampleCLut16bit. The Lab it yields is
    // encoded into the 16-bit form that the grid stores, and returning TRUE lets sampling go on.
    cmsDoTransform(static_cast<cmsHTRANSFORM>(Cargo), rgb, &lab, 1);
    cmsFloat2LabEncoded(Out, &lab);
    return TRUE;
}

// An input-class CMYK profile (inks 0 = none, as ICC encodes them) built from SwappedNaiveSampler.
std::vector<Byte> SwappedCmykProfileBytes()
{
    // The sRGB-to-Lab transform lets the sampler express its RGB in the profile's Lab connection
    // space. It must outlive the sampling call below, so it is deleted only near the end.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigInputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    // Four channels in (the inks) and three out (Lab), matching the colour space and PCS set just
    // above.
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    // 17 points per ink make 17^4 = 83521 grid nodes, each filled by one sampler call.
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 17, 4, 3, nullptr);
    cmsStageSampleCLut16bit(table, SwappedNaiveSampler, toLab, 0);
    // A version 4 table needs curves on both sides of its grid; identity ones do.
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    // The media white point is D50, the same as the Lab connection space's white.
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(pipeline);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return SaveProfile(profile);
}

// A function-local static, so the 83521-node grid is sampled only once, however many Fixtures the
// tests make; every Fixture refers to these same bytes.
const std::vector<Byte>& CachedCmykProfile()
{
    static const std::vector<Byte> bytes = SwappedCmykProfileBytes();
    return bytes;
}

// Members are initialised in declaration order, so Dir exists before the Path calls in the path
// initialisers below. The constructor then writes the three profiles into that folder.
struct Fixture {
    QTemporaryDir Dir;
    std::vector<Byte> SRGB = SRGBProfileBytes();
    std::vector<Byte> Wide = WideGamutProfileBytes();
    const std::vector<Byte>& Cmyk = CachedCmykProfile();
    std::string SRGBPath = Path("working.icc");
    std::string WidePath = Path("input.icc");
    std::string CmykPath = Path("cmyk.icc");

    Fixture()
    {
        WriteBytes(QString::fromStdString(SRGBPath), SRGB);
        WriteBytes(QString::fromStdString(WidePath), Wide);
        WriteBytes(QString::fromStdString(CmykPath), Cmyk);
    }
    // Used during member initialisation, which is safe only because Dir is declared above the path
    // members.
    std::string Path(const char* Name) const { return Dir.filePath(Name).toStdString(); }

    // Working space sRGB, default RGB input the wide-gamut profile, no default CMYK profile.
    void Configure(TmyCMS& CMS, int32_t Policy, bool WithInput = true, bool WithCmyk = false) const
    {
        // Starts from the manager's current properties, so any field not set here keeps its value.
        // "absent.icc" is never written, so it stands for no default profile.
        TICCProfileProperties props;
        CMS.GetProperties(props);
        props.WorkingICC = SRGBPath;
        props.InputICC = WithInput ? WidePath : Path("absent.icc");
        props.CMYKICC = WithCmyk ? CmykPath : Path("absent.icc");
        props.RGBPolicies = Policy;
        CMS.SetProperties(props);
    }
};

// Returns a fresh copy of the manager's properties; the tests call it after each load to read
// FileName and SourceModel.
TICCProfileProperties Props(const TmyCMS& CMS)
{
    TICCProfileProperties props;
    CMS.GetProperties(props);
    return props;
}

// Saturated colours, where the wide-gamut and sRGB profiles disagree most.
QImage Swatches()
{
    // The left 8×8 half is a saturated green and the right half a saturated red; the tests sample
    // (2, 2) in the green half.
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(qRgb(20, 200, 40));
    for (int y = 0; y < 8; ++y)
        for (int x = 8; x < 16; ++x)
            image.setPixel(x, y, qRgb(210, 30, 60));
    return image;
}

TEST(LoadFileColorManaged, RgbPoliciesChooseTheDocumentsProfileAndPixels)
{
    Fixture f;
    // The tagged file embeds the wide-gamut profile. Quality 100 keeps compression loss small,
    // although both sides of each comparison decode the same file.
    TJpegLayout withProfile;
    withProfile.Icc = f.Wide;
    withProfile.Quality = 100;
    const std::string tagged = f.Path("tagged.jpg"), untagged = f.Path("untagged.jpg");
    WriteJpegWithLibjpeg(QString::fromStdString(tagged), Swatches(), withProfile);
    WriteJpegWithLibjpeg(QString::fromStdString(untagged), Swatches(), {});
    // Stream is the profile the document should end with, and Converted says whether the pixels
    // should differ from the platform's plain decode.
    struct Case {
        const char* Name;
        int32_t Policy;
        const std::string& File;
        bool WithInput;
        const std::vector<Byte>& Stream;
        bool Converted;
    };
    const std::vector<Byte> none;
    // Policy 0 keeps the embedded profile, or else the default input, or else none. Policy 1
    // converts the pixels into the working sRGB, and policy 2 drops the profile and takes the
    // working space. Out-of-range values clamp: −4 behaves as 0 and 9 as 2.
    const std::vector<Case> cases = {
        {"0 with its own profile", 0, tagged, true, f.Wide, false},
        {"0 without, default input", 0, untagged, true, f.Wide, false},
        {"0 without, no default input", 0, untagged, false, none, false},
        {"1 converts to the working space", 1, tagged, false, f.SRGB, true},
        {"2 discards the profile", 2, tagged, true, f.SRGB, false},
        {"below the range reads as 0", -4, tagged, false, f.Wide, false},
        {"above the range reads as 2", 9, tagged, true, f.SRGB, false},
    };
    for (const Case& c : cases) {
        // Each case uses a fresh manager, so no profile left by an earlier load can leak into it.
        TmyCMS cms;
        f.Configure(cms, c.Policy, c.WithInput);
        QImage bitmap;
        cms.LoadFileColorManaged(c.File, bitmap);
        EXPECT_EQ(bitmap.format(), QImage::Format_RGB32) << c.Name;
        EXPECT_EQ(cms.ProfileStream(), c.Stream) << c.Name;
        EXPECT_EQ(Props(cms).FileName, c.File) << c.Name;
        // Every RGB case expects 1 here, while the CMYK files in the later test expect 3.
        EXPECT_EQ(Props(cms).SourceModel, 1) << c.Name;
        // The platform decode without colour management is the reference for every case.
        const QImage plain = LoadPicture(c.File).Image;
        const QRgb green = bitmap.pixel(2, 2), source = plain.pixel(2, 2);
        if (c.Converted) {
            // A wide-gamut green is far more saturated in sRGB.
            EXPECT_GT(qGreen(green), qGreen(source)) << c.Name;
            EXPECT_LT(qRed(green), qRed(source)) << c.Name;
        } else {
            // Cases that are not converted must match the plain decode exactly, once it is given
            // the same 32-bit format.
            EXPECT_EQ(bitmap, plain.convertToFormat(QImage::Format_RGB32)) << c.Name;
        }
    }
}

TEST(LoadFileColorManaged, DiscardedProfileGivesWayToTheDefaultInputOnTheNextSettings)
{
    Fixture f;
    const std::string file = f.Path("plain.png");
    // A PNG written this way carries no profile, so policy 2 leaves the document in the working
    // sRGB.
    ASSERT_TRUE(Swatches().save(QString::fromStdString(file)));
    TmyCMS cms;
    f.Configure(cms, 2);
    QImage bitmap;
    cms.LoadFileColorManaged(file, bitmap);
    EXPECT_EQ(cms.ProfileStream(), f.SRGB);
    // Applying the same properties again makes the profile come from the settings alone: the
    // default input replaces the discarded one.
    cms.SetProperties(Props(cms));
    EXPECT_EQ(cms.ProfileStream(), f.Wide);
}

TEST(LoadFileColorManaged, CmykIsConvertedThroughItsProfileOrPlainlyWithoutOne)
{
    Fixture f;
    QImage inks(8, 8, QImage::Format_ARGB32);
    inks.fill(qRgba(/*Y*/ 120, /*M*/ 110, /*C*/ 150, /*K*/ 140)); // stored C, M, Y, K as B, G, R, A
    TJpegLayout adobeTagged;
    adobeTagged.Space = JCS_CMYK;
    adobeTagged.Quality = 100;
    adobeTagged.Icc = f.Cmyk;
    // A copy with the profile cleared, so the two JPEGs differ only in whether a profile is
    // embedded.
    TJpegLayout adobePlain = adobeTagged;
    adobePlain.Icc.clear();
    WriteJpegWithLibjpeg(f.Dir.filePath("tagged.jpg"), inks, adobeTagged);
    WriteJpegWithLibjpeg(f.Dir.filePath("plain.jpg"), inks, adobePlain);
    // A separated-photometric TIFF holds the same inks as CMYK, with no profile.
    WriteTiffWithLibtiff(f.Dir.filePath("plain.tif"), inks, TiffSpec(PHOTOMETRIC_SEPARATED));
    struct Case {
        const char* Name;
        const char* File;
        bool DefaultCmyk;
        bool Swapped; // converted through the swapping profile
    };
    // The embedded profile wins, the default CMYK profile stands in when the file has none, and
    // with neither the pixels come from the plain conversion.
    const std::vector<Case> cases = {
        {"Adobe JPEG, own profile", "tagged.jpg", false, true},
        {"Adobe JPEG, default profile", "plain.jpg", true, true},
        {"TIFF, default profile", "plain.tif", true, true},
        {"TIFF, no profile", "plain.tif", false, false},
    };
    for (const Case& c : cases) {
        TmyCMS cms;
        f.Configure(cms, 0, true, c.DefaultCmyk);
        QImage bitmap;
        const std::string path = f.Path(c.File);
        cms.LoadFileColorManaged(path, bitmap);
        // The platform's plain CMYK decode, which the swapping profile matches with red and blue
        // exchanged.
        const QRgb naive = LoadPicture(path).Image.pixel(3, 3);
        const QRgb got = bitmap.pixel(3, 3);
        EXPECT_EQ(Props(cms).SourceModel, 3) << c.Name;
        // After any CMYK load the document's profile is the working sRGB.
        EXPECT_EQ(cms.ProfileStream(), f.SRGB) << c.Name;
        // The inks' K sits in the ARGB32 alpha byte, yet the converted pixel must be opaque.
        EXPECT_EQ(qAlpha(got), 255) << c.Name;
        // For swapped cases the result's red is expected near the plain blue, and the reverse. The
        // tolerance of 5 absorbs grid interpolation and rounding.
        const int red = c.Swapped ? qBlue(naive) : qRed(naive), blue = c.Swapped ? qRed(naive) : qBlue(naive);
        EXPECT_NEAR(qRed(got), red, 5) << c.Name;
        EXPECT_NEAR(qGreen(got), qGreen(naive), 5) << c.Name;
        EXPECT_NEAR(qBlue(got), blue, 5) << c.Name;
    }
}

TEST(LoadFileColorManaged, WithColourManagementOffThePlatformPixelsComeBackAndNoProfile)
{
    Fixture f;
    TJpegLayout cmyk;
    cmyk.Space = JCS_CMYK;
    cmyk.Icc = f.Cmyk;
    const std::string path = f.Path("cmyk.jpg");
    WriteJpegWithLibjpeg(QString::fromStdString(path), Swatches(), cmyk);
    TmyCMS cms;
    f.Configure(cms, 0);
    // Switched off after Configure, so the profile settings are present but must not be applied.
    cms.SetEnabled(false);
    QImage bitmap;
    cms.LoadFileColorManaged(path, bitmap);
    // The bitmap must equal the platform decode, with no format conversion applied to it either.
    EXPECT_EQ(bitmap, LoadPicture(path).Image);
    EXPECT_TRUE(cms.ProfileStream().empty());
    EXPECT_FALSE(cms.GetEmbedProfile());
}

TEST(LoadFileColorManaged, UnreadableFileLeavesTheOpenDocumentsProfile)
{
    Fixture f;
    TJpegLayout tagged;
    tagged.Icc = f.Wide;
    const std::string good = f.Path("good.jpg"), letter = f.Path("letter.jpg");
    WriteJpegWithLibjpeg(QString::fromStdString(good), Swatches(), tagged);
    // A few bytes of text with no image header, so the file cannot be decoded.
    WriteBytes(QString::fromStdString(letter), {'D', 'e', 'a', 'r', ' ', 's', 'i', 'r'});
    TmyCMS cms;
    f.Configure(cms, 0);
    QImage bitmap;
    cms.LoadFileColorManaged(good, bitmap);
    // A copy of the first load's result; the failed loads below must leave the bitmap equal to it.
    const QImage before = bitmap;
    // Two BGRA pixels, both opaque.
    const std::vector<Byte> colours = {40, 180, 90, 255, 200, 30, 120, 255};
    std::vector<Byte> shown = colours;
    cms.DoTransform(shown.data(), shown.data(), 2);
    // This guards the checks below: the wide-gamut transform must change these colours, or an
    // unchanged transform could not be told from a reset one.
    ASSERT_NE(shown, colours);
    // Both a non-image file and a missing one must throw and leave the profile, file name, bitmap
    // and transform as the good load set them.
    for (const std::string& bad : {letter, f.Path("absent.jpg")}) {
        EXPECT_THROW(cms.LoadFileColorManaged(bad, bitmap), EVistrelError);
        EXPECT_EQ(cms.ProfileStream(), f.Wide);
        EXPECT_EQ(Props(cms).FileName, good);
        EXPECT_EQ(bitmap, before);
        std::vector<Byte> row = colours;
        cms.DoTransform(row.data(), row.data(), 2);
        EXPECT_EQ(row, shown);
    }
}

TEST(LoadFileColorManaged, JunkEmbeddedProfileCountsAsNone)
{
    Fixture f;
    TJpegLayout junk;
    // 900 bytes that are not a valid profile are embedded as the ICC data.
    junk.Icc = PatternBytes(900);
    const std::string path = f.Path("junk.jpg");
    WriteJpegWithLibjpeg(QString::fromStdString(path), Swatches(), junk);
    TmyCMS cms;
    int reports = 0;
    // Counts each reported error and checks its text.
    cms.SetErrorReporter([&](const std::string& Message) {
        ++reports;
        EXPECT_EQ(Message, CMSErrorMessage);
    });
    f.Configure(cms, 0);
    QImage bitmap;
    cms.LoadFileColorManaged(path, bitmap);
    // The junk profile is treated as absent, so policy 0 falls back to the default input.
    EXPECT_EQ(cms.ProfileStream(), f.Wide);
    // Exactly one report for the unreadable embedded profile.
    EXPECT_EQ(reports, 1);
}

} // namespace
