// The colour manager: display transform, on/off, the error policy, intents, proofing, the document's
// profile bytes, the colour folder and the stored settings. Profiles are made here with Little CMS or
// come from Debian's icc-profiles-free and colord-data.
#include "files/myCMS.h"

#include "image/common.h"

#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

// Lets the tests set FReloadInput and see the built transform. Transform returns only the address,
// so tests can check whether a transform exists or was replaced, but cannot use it.
class TmyCMSTestAccess
{
  public:
    static void SetReloadInput(TmyCMS& CMS, bool Value) { CMS.FReloadInput = Value; }
    static const void* Transform(const TmyCMS& CMS) { return CMS.FTransform.get(); }
};

namespace
{

using Row = std::vector<Byte>; // B, G, R, A per pixel

// Every 17th level of each channel, with a distinct alpha.
Row ColourRamp()
{
    // The levels 0, 51, 102, 153, 204 and 255 give six per channel, so the row holds 6*6*6 = 216
    // pixels, or 864 bytes. Alpha is (r+g+b)%256; for example r=255, g=51, b=0 gives 306%256 = 50.
    Row row;
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 51)
            for (int b = 0; b < 256; b += 51)
                row.insert(row.end(), {Byte(b), Byte(g), Byte(r), Byte((r + g + b) % 256)});
    return row;
}

// Copies out the manager's current record through GetProperties.
TICCProfileProperties Props(const TmyCMS& CMS)
{
    TICCProfileProperties props;
    CMS.GetProperties(props);
    return props;
}

int32_t Pixels(const Row& R)
{
    // Four bytes per pixel, so the 864-byte ramp counts as 216 pixels. Any bytes that do not fill
    // a whole pixel are left out.
    return int32_t(R.size() / 4);
}

Row Transformed(const TmyCMS& CMS, Row R)
{
    // R is taken by value and converted in place, so the caller's row is never changed.
    CMS.DoTransform(R.data(), R.data(), Pixels(R));
    return R;
}

Row TransformedBy(cmsHTRANSFORM Transform, Row R)
{
    // The same as Transformed, but through a raw Little CMS transform, which gives the reference
    // rows that the manager's output is compared against.
    cmsDoTransform(Transform, R.data(), R.data(), cmsUInt32Number(Pixels(R)));
    return R;
}

int MaxDifference(const Row& A, const Row& B)
{
    // The largest absolute difference between any two matching bytes, alpha included. B is read at
    // every index of A, so B must be at least as long as A.
    int worst = 0;
    for (size_t i = 0; i < A.size(); ++i)
        worst = std::max(worst, std::abs(int(A[i]) - int(B[i])));
    return worst;
}

Row Green()
{
    // One opaque pixel in BGRA order: blue 0, green 255, red 0, alpha 255.
    return {0, 255, 0, 255};
}

cmsHPROFILE MakeWideGamutRGB()
{
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    // An RGB display profile on D65, with primaries well outside sRGB, so the tests can require
    // the display transform to move the ramp by more than 10.
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return profile;
}

cmsHPROFILE MakeGray()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    // A grey-only profile on D50. As a monitor profile it is refused, and as a proof profile it
    // makes the output neutral.
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    return profile;
}

cmsStage* TwoPointClut(int32_t Inputs, int32_t Outputs)
{
    // A grid with two points on each input axis has 2^Inputs points, each holding Outputs values:
    // 16*3 = 48 for CMYK to Lab, and 8*4 = 32 for Lab to CMYK.
    const int nodes = (1 << Inputs) * Outputs;
    std::vector<cmsUInt16Number> table(size_t(nodes), 0);
    // The values vary from node to node, so the table is not flat, and the modulo keeps each one
    // within 16 bits.
    for (int i = 0; i < nodes; ++i)
        table[size_t(i)] = cmsUInt16Number((i * 7919) % 65536);
    // The first argument 2 is the number of grid points per dimension. It must match the node
    // count worked out above.
    return cmsStageAllocCLut16bit(nullptr, 2, cmsUInt32Number(Inputs), cmsUInt32Number(Outputs),
                                  table.data());
}

// A printer profile in CMYK with Lab tables both ways.
cmsHPROFILE MakeCmyk()
{
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    // An output-class profile, CMYK on the device side and Lab as the connection space. The
    // fixture uses it as a refused monitor profile, as a document profile that sRGB replaces, and
    // as a valid profile in ProfileInfo.
    cmsSetProfileVersion(profile, 2.1);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* toLab = cmsPipelineAlloc(nullptr, 4, 3);
    cmsPipelineInsertStage(toLab, cmsAT_END, TwoPointClut(4, 3));
    cmsPipeline* toCmyk = cmsPipelineAlloc(nullptr, 3, 4);
    cmsPipelineInsertStage(toCmyk, cmsAT_END, TwoPointClut(3, 4));
    // Only the intent-0 tables are written, one in each direction.
    cmsWriteTag(profile, cmsSigAToB0Tag, toLab);
    cmsWriteTag(profile, cmsSigBToA0Tag, toCmyk);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    // The pipelines are freed right after cmsWriteTag, so the profile does not use these handles.
    cmsPipelineFree(toLab);
    cmsPipelineFree(toCmyk);
    return profile;
}

cmsPipeline* CurvesMatrixCurves(const double Matrix[9])
{
    // Identity curves on both sides of the matrix, so the matrix is the only thing the pipeline
    // changes.
    cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {identity, identity, identity};
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, Matrix, nullptr));
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
    cmsFreeToneCurve(identity);
    return lut;
}

// A display profile whose saturation table swaps two channels, so that a transform shows which ICC
// intent it was built with: perceptual, relative and absolute all use the first table.
cmsHPROFILE MakeIntentRevealingMonitor()
{
    // Starts from the built-in sRGB and adds two tables from the connection space to the device.
    // BToA0 is left as the identity, and BToA2, the saturation table, swaps the first two
    // channels.
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    const double plain[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const double swapped[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    cmsPipeline* first = CurvesMatrixCurves(plain);
    cmsPipeline* saturation = CurvesMatrixCurves(swapped);
    cmsWriteTag(profile, cmsSigBToA0Tag, first);
    cmsWriteTag(profile, cmsSigBToA2Tag, saturation);
    cmsPipelineFree(first);
    cmsPipelineFree(saturation);
    return profile;
}

std::vector<Byte> FileBytes(const std::string& Path)
{
    // A missing file leaves the stream failed, and the iterator pair then reads nothing, so the
    // result is an empty vector.
    std::ifstream file(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Names are added straight onto this folder, so it must end with a separator.
const std::string SystemFolder = DefaultProfileFolder;
bool HasSystemProfile(const std::string& Name)
{
    return std::filesystem::exists(SystemFolder + Name);
}

class CapturedLog : public ILogLines
{
  public:
    // Keeps every line, so that tests can count the diagnostic lines and search them.
    void AddLine(const std::string& Line) override { Lines.push_back(Line); }
    std::vector<std::string> Lines;
};

// A manager whose reports are counted, with a folder of profiles made for the test.
class CMSFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Each report goes into Reports, so a test can require that there are none, or exactly one
        // with a given text.
        ASSERT_TRUE(Folder.isValid());
        CMS.SetErrorReporter([this](const std::string& Message) { Reports.push_back(Message); });
        SaveProfile("wide.icc", MakeWideGamutRGB());
        SaveProfile("gray.icc", MakeGray());
        SaveProfile("cmyk.icc", MakeCmyk());
        SaveProfile("intents.icc", MakeIntentRevealingMonitor());
        // Plain text with an .icc name, for the paths that must reject a file that is not a
        // profile.
        std::ofstream(Path("junk.icc")) << "This is no ICC profile, just some words that fill a file.";
        // The global log target is swapped here and put back in TearDown, so that later tests
        // never write to this fixture's Log after it is destroyed.
        OldLog = LogTarget;
        LogTarget = &Log;
    }
    void TearDown() override { LogTarget = OldLog; }

    std::string Path(const std::string& Name) const
    {
        return Folder.filePath(QString::fromStdString(Name)).toStdString();
    }

    void SaveProfile(const std::string& Name, cmsHPROFILE Profile)
    {
        // These assertions return only from this helper, so the test keeps running. The failure is
        // still recorded for the test.
        ASSERT_NE(Profile, nullptr) << Name;
        ASSERT_TRUE(cmsSaveProfileToFile(Profile, Path(Name).c_str())) << Name;
        // The profile is closed once it is saved, so SaveProfile owns the handle that it is given.
        cmsCloseProfile(Profile);
    }

    TICCProfileProperties Props() const { return ::Props(CMS); }

    // Takes InputICC as the document's profile, as a load that discards the image's profile does.
    void UseInputProfile(TICCProfileProperties Settings)
    {
        // FReloadInput is switched on only for this one SetProperties call. Left on, every later
        // SetProperties would also replace the document's profile, which
        // DocumentProfileBytesStayWithTheDocumentProfile requires not to happen.
        TmyCMSTestAccess::SetReloadInput(CMS, true);
        CMS.SetProperties(Settings);
        TmyCMSTestAccess::SetReloadInput(CMS, false);
    }

    QTemporaryDir Folder;
    TmyCMS CMS;
    std::vector<std::string> Reports;
    CapturedLog Log;
    ILogLines* OldLog = nullptr;
};

} // namespace

TEST_F(CMSFixture, FirstRunIsSRGBToSRGBAndLeavesAlpha)
{
    // A fresh manager holds a default-constructed record, is enabled, and embeds its profile.
    EXPECT_EQ(Props(), TICCProfileProperties{});
    EXPECT_TRUE(CMS.Enabled());
    EXPECT_TRUE(CMS.GetEmbedProfile());
    EXPECT_TRUE(CMS.ProfileStream().empty()); // the built-in profile has no file to embed
    const Row ramp = ColourRamp();
    const Row out = Transformed(CMS, ramp);
    // sRGB to sRGB may round by at most 1 per byte, but alpha must come through exactly.
    EXPECT_LE(MaxDifference(ramp, out), 1);
    for (size_t i = 3; i < ramp.size(); i += 4)
        ASSERT_EQ(out[i], ramp[i]) << "alpha of pixel " << i / 4;
    EXPECT_TRUE(Reports.empty());
}

TEST_F(CMSFixture, OffLeavesRowsAndEmbeddingAloneAndKeepsTheRecord)
{
    TICCProfileProperties settings = Props();
    settings.MonitorICC = Path("wide.icc");
    CMS.SetProperties(settings);
    const Row ramp = ColourRamp();
    const Row managed = Transformed(CMS, ramp);
    // The wide monitor profile has to move the ramp by more than 10, or the unchanged rows checked
    // below would prove nothing.
    ASSERT_GT(MaxDifference(ramp, managed), 10);

    CMS.SetEnabled(false);
    EXPECT_EQ(Transformed(CMS, ramp), ramp);
    // The stored choice stays true while GetEmbedProfile reports false, so the getter is expected
    // to take the on/off state into account.
    EXPECT_TRUE(CMS.FEmbedProfile);
    EXPECT_FALSE(CMS.GetEmbedProfile());

    // A record handed over while off is kept, and used when management comes back on.
    settings.MonitorICC = "";
    settings.ProofICC = Path("gray.icc");
    CMS.SetProperties(settings);
    EXPECT_EQ(Props(), settings);
    // The ProofICC given here has no effect yet: UseProof is still false, and management is off.
    EXPECT_EQ(Transformed(CMS, ramp), ramp);
    CMS.SetEnabled(true);
    EXPECT_EQ(Props(), settings);
    EXPECT_LE(MaxDifference(ramp, Transformed(CMS, ramp)), 1);
    EXPECT_TRUE(CMS.GetEmbedProfile());
}

TEST_F(CMSFixture, SwitchingOnRebuildsOnlyFromOff)
{
    // Switching on while already on must keep the same transform object. Only a switch from off
    // builds again.
    const void* built = TmyCMSTestAccess::Transform(CMS);
    CMS.SetEnabled(true);
    EXPECT_EQ(TmyCMSTestAccess::Transform(CMS), built);
    CMS.SetEnabled(false);
    CMS.SetEnabled(true);
    // Only that some transform exists is checked, since a new one may reuse the old address.
    EXPECT_NE(TmyCMSTestAccess::Transform(CMS), nullptr);
}

// A window makes its manager deferred and reads its settings at once: nothing is built until then,
// and whichever way it is switched on it converts as a manager built at once does.
TEST_F(CMSFixture, ADeferredManagerBuildsWhenSwitchedOnOrGivenSettingsAndConvertsTheSame)
{
    TICCProfileProperties wide = Props();
    wide.MonitorICC = Path("wide.icc");
    CMS.SetProperties(wide);
    const Row ramp = ColourRamp();
    // The reference comes from a manager built at once, with the same record.
    const Row expected = Transformed(CMS, ramp);
    ASSERT_GT(MaxDifference(ramp, expected), 10);

    const std::vector<std::pair<const char*, std::function<void(TmyCMS&)>>> starts = {
        {"the record given while on", [&](TmyCMS& M) { M.SetProperties(wide); }},
        {"the record given while off, then on",
         [&](TmyCMS& M) {
             M.SetEnabled(false);
             M.SetProperties(wide);
             M.SetEnabled(true);
         }},
    };
    for (const auto& [what, start] : starts) {
        // Built with the TDeferBuild tag, the manager has no transform until it receives a record
        // or is switched on.
        TmyCMS deferred{TmyCMS::TDeferBuild{}};
        EXPECT_EQ(TmyCMSTestAccess::Transform(deferred), nullptr) << what;
        start(deferred);
        ASSERT_NE(TmyCMSTestAccess::Transform(deferred), nullptr) << what;
        EXPECT_EQ(Transformed(deferred, ramp), expected) << what;
    }

    // A first run's answer: Yes builds with the record it holds, No builds nothing until switched on.
    TmyCMS yes{TmyCMS::TDeferBuild{}};
    yes.SetEnabled(true);
    ASSERT_NE(TmyCMSTestAccess::Transform(yes), nullptr);
    EXPECT_LE(MaxDifference(ramp, Transformed(yes, ramp)), 1);
    TmyCMS no{TmyCMS::TDeferBuild{}};
    // Switching off first means nothing is built, and rows pass through unchanged until the
    // manager is switched on.
    no.SetEnabled(false);
    EXPECT_EQ(TmyCMSTestAccess::Transform(no), nullptr);
    EXPECT_EQ(Transformed(no, ramp), ramp);
    no.SetEnabled(true);
    EXPECT_LE(MaxDifference(ramp, Transformed(no, ramp)), 1);
}

TEST_F(CMSFixture, RefusedProfilesAndTransformsAreReportedOnceAndLeaveRowsAlone)
{
    struct Case {
        const char* What;
        std::string MonitorICC;
        std::string InputICC; // taken as the document's profile
        bool TransformBuilt;
    };
    // TransformBuilt says whether sRGB stands in for the refused profile. CMYK and grey monitor
    // profiles leave no transform at all.
    const Case cases[] = {
        {"junk monitor profile: sRGB stands in", Path("junk.icc"), "", true},
        {"CMYK monitor profile", Path("cmyk.icc"), "", false},
        {"grey monitor profile", Path("gray.icc"), "", false},
        {"CMYK document profile: sRGB stands in", "", Path("cmyk.icc"), true},
        {"junk document profile: sRGB stands in", "", Path("junk.icc"), true},
    };
    const Row ramp = ColourRamp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Reports.clear();
        TICCProfileProperties settings;
        settings.MonitorICC = c.MonitorICC;
        settings.InputICC = c.InputICC;
        UseInputProfile(settings);
        // Exactly one report for each refused setting. A repeat inside the same rebuild would fail
        // here.
        ASSERT_EQ(Reports.size(), 1u);
        EXPECT_EQ(Reports[0],
                  "Error in color management, program will diable color management for this setting.");
        EXPECT_EQ(TmyCMSTestAccess::Transform(CMS) != nullptr, c.TransformBuilt);
        if (!c.TransformBuilt) {
            EXPECT_EQ(Transformed(CMS, ramp), ramp);
        }
        EXPECT_TRUE(CMS.ProfileStream().empty()); // nothing unusable is ever embedded

        // The next good settings build again and report nothing more.
        UseInputProfile(TICCProfileProperties{});
        EXPECT_EQ(Reports.size(), 1u);
        EXPECT_LE(MaxDifference(ramp, Transformed(CMS, ramp)), 1);
    }
}

TEST_F(CMSFixture, MissingProfileFilesFallBackToSRGBQuietly)
{
    TICCProfileProperties settings;
    // Missing files and a folder given as a profile count as absent, not refused. Nothing is
    // reported, sRGB is used, and each missing path is only noted in the log.
    settings.InputICC = Path("gone.icc");
    settings.MonitorICC = Path("gone.icm");
    settings.ProofICC = Folder.path().toStdString(); // a folder is no file
    settings.UseProof = true;
    UseInputProfile(settings);
    EXPECT_TRUE(Reports.empty());
    const Row ramp = ColourRamp();
    EXPECT_LE(MaxDifference(ramp, Transformed(CMS, ramp)), 1);
    EXPECT_GE(Log.Lines.size(), 2u); // the missing files are noted in the diagnostic log
}

TEST(CMSIntent, ListPositionsNameTheirICCIntents)
{
    // List positions do not follow the ICC numbering: position 1 is saturation and position 2 is
    // relative. Negative positions map to perceptual, and anything above 3 maps to absolute.
    const std::pair<int32_t, cmsUInt32Number> table[] = {{0, INTENT_PERCEPTUAL},
                                                         {1, INTENT_SATURATION},
                                                         {2, INTENT_RELATIVE_COLORIMETRIC},
                                                         {3, INTENT_ABSOLUTE_COLORIMETRIC},
                                                         {-1, INTENT_PERCEPTUAL},
                                                         {4, INTENT_ABSOLUTE_COLORIMETRIC},
                                                         {INT32_MIN, INTENT_PERCEPTUAL},
                                                         {INT32_MAX, INTENT_ABSOLUTE_COLORIMETRIC}};
    for (auto [position, intent] : table)
        EXPECT_EQ(IccIntentOf(position), intent) << position;
    EXPECT_STREQ(IntentNames[1], "Saturation");
    EXPECT_STREQ(IntentNames[2], "Relative Colorimatric");
}

TEST_F(CMSFixture, DisplayTransformUsesTheIntentTheListNames)
{
    const CMSHandles::Profile srgb(cmsCreate_sRGBProfile());
    const CMSHandles::Profile monitor(cmsOpenProfileFromFile(Path("intents.icc").c_str(), "r"));
    // The reference transforms use the same flags that the manager is expected to use for the
    // display transform.
    const auto reference = [&](cmsUInt32Number Intent) {
        const CMSHandles::Transform transform(
            cmsCreateTransform(srgb.get(), TYPE_BGRA_8, monitor.get(), TYPE_BGRA_8, Intent,
                               cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_BLACKPOINTCOMPENSATION));
        return TransformedBy(transform.get(), ColourRamp());
    };
    const Row saturation = reference(INTENT_SATURATION);
    const Row relative = reference(INTENT_RELATIVE_COLORIMETRIC);
    // This guards the test profile itself. If saturation and relative gave the same rows, the
    // table below could not tell the intents apart.
    ASSERT_GT(MaxDifference(saturation, relative), 20) << "the test profile does not tell the intents apart";

    // Position -1 maps to perceptual, which reads the same plain BToA0 table as relative, so it is
    // expected to match the relative rows.
    const std::pair<int32_t, const Row*> table[] = {{1, &saturation}, {2, &relative}, {-1, &relative}};
    for (auto [position, expected] : table) {
        TICCProfileProperties settings;
        settings.MonitorICC = Path("intents.icc");
        settings.Intent = position;
        CMS.SetProperties(settings);
        // The stored Intent is the clamped position, not the raw one.
        EXPECT_EQ(Props().Intent, ClampIntent(position));
        EXPECT_EQ(Transformed(CMS, ColourRamp()), *expected) << "list position " << position;
    }
    EXPECT_TRUE(Reports.empty());
}

TEST_F(CMSFixture, ProofProfileTakesEffectUnlessTheOutputModelLeavesItOut)
{
    TICCProfileProperties settings;
    settings.MonitorICC = Path("wide.icc");
    settings.ProofICC = Path("gray.icc"); // a device that prints grey only
    CMS.SetProperties(settings);
    const Row ramp = ColourRamp();
    const Row plain = Transformed(CMS, ramp);
    const auto neutral = [](const Row& R) {
        // A pixel counts as neutral when its blue, green and red bytes lie within 2 of each other.
        // Alpha is not checked.
        for (size_t i = 0; i < R.size(); i += 4)
            if (std::abs(R[i] - R[i + 1]) > 2 || std::abs(R[i + 1] - R[i + 2]) > 2)
                return false;
        return true;
    };
    // Without proofing, the wide monitor must still show colour, so the neutral check below has
    // something to change.
    ASSERT_FALSE(neutral(plain));

    settings.UseProof = true;
    CMS.SetProperties(settings);
    EXPECT_TRUE(neutral(Transformed(CMS, ramp))) << "the proof shows what the grey device would print";

    // With OutputModel at 3, the test expects the proof to be dropped, leaving exactly the
    // unproofed rows.
    settings.OutputModel = 3;
    CMS.SetProperties(settings);
    EXPECT_EQ(Transformed(CMS, ramp), plain);
    EXPECT_TRUE(Reports.empty());
}

TEST_F(CMSFixture, DocumentProfileBytesStayWithTheDocumentProfile)
{
    TICCProfileProperties settings;
    settings.InputICC = Path("wide.icc");
    UseInputProfile(settings);
    const std::vector<Byte> wide = FileBytes(Path("wide.icc"));
    ASSERT_FALSE(wide.empty());
    // The embedded bytes are the document profile file, byte for byte.
    EXPECT_EQ(CMS.ProfileStream(), wide);
    const Row shown = Transformed(CMS, Green());

    // A new default input profile waits for the next load; the document keeps its profile and bytes.
    settings.InputICC = Path("intents.icc");
    settings.BPCompensation = false;
    // Without the reload flag, a new InputICC changes only the stored default. Even a rebuild from
    // off and on keeps the document's profile, its bytes and the way Green is shown.
    CMS.SetProperties(settings);
    EXPECT_EQ(CMS.ProfileStream(), wide);
    CMS.SetEnabled(false);
    CMS.SetEnabled(true);
    EXPECT_EQ(CMS.ProfileStream(), wide);
    EXPECT_EQ(Transformed(CMS, Green()), shown);
    EXPECT_TRUE(CMS.GetEmbedProfile());
}

TEST_F(CMSFixture, RealProfilesFromTheSystemFolder)
{
    // Skips instead of failing when the system profiles are absent.
    if (!HasSystemProfile("colord/AdobeRGB1998.icc") || !HasSystemProfile("sRGB.icc"))
        GTEST_SKIP() << "icc-profiles-free and colord-data are not installed";
    TICCProfileProperties settings;
    settings.InputICC = SystemFolder + "sRGB.icc";
    settings.MonitorICC = SystemFolder + "colord/AdobeRGB1998.icc";
    UseInputProfile(settings);
    EXPECT_EQ(CMS.ProfileStream(), FileBytes(SystemFolder + "sRGB.icc"));

    const CMSHandles::Profile in(cmsOpenProfileFromFile(settings.InputICC.c_str(), "r"));
    const CMSHandles::Profile out(cmsOpenProfileFromFile(settings.MonitorICC.c_str(), "r"));
    // Perceptual with high-resolution precalculation and black point compensation is the
    // reference. An exact match means the default record builds with this intent and these flags.
    const CMSHandles::Transform reference(
        cmsCreateTransform(in.get(), TYPE_BGRA_8, out.get(), TYPE_BGRA_8, INTENT_PERCEPTUAL,
                           cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_BLACKPOINTCOMPENSATION));
    const Row expected = TransformedBy(reference.get(), ColourRamp());
    EXPECT_GT(MaxDifference(expected, ColourRamp()), 10);
    EXPECT_EQ(Transformed(CMS, ColourRamp()), expected);

    const TICCProfileInfo info = ReadProfileInfo(settings.MonitorICC);
    EXPECT_TRUE(info.Valid);
    EXPECT_EQ(info.ColorSpace, cmsSigRgbData);
    EXPECT_EQ(info.DeviceClass, cmsSigDisplayClass);
    EXPECT_FALSE(info.Description.empty());
    EXPECT_TRUE(Reports.empty());
}

TEST_F(CMSFixture, ProfileInfo)
{
    const TICCProfileInfo cmyk = ReadProfileInfo(Path("cmyk.icc"));
    EXPECT_TRUE(cmyk.Valid);
    EXPECT_EQ(cmyk.ColorSpace, cmsSigCmykData);
    EXPECT_EQ(cmyk.DeviceClass, cmsSigOutputClass);
    // An empty path is invalid too, just as junk and missing files are.
    for (const std::string& bad : {Path("junk.icc"), Path("gone.icc"), std::string()})
        EXPECT_FALSE(ReadProfileInfo(bad).Valid) << bad;
}

TEST_F(CMSFixture, ColourFolderAndDefaultProfiles)
{
    // The default folder, which ends in a separator.
    EXPECT_EQ(CMS.ProfileFolder(), "/usr/share/color/icc/");
    std::filesystem::create_directories(Path("sub"));
    // One copy has spaces in its name and a .icm extension, and the other has an upper-case
    // extension. Both must be found in a subfolder.
    std::filesystem::copy_file(Path("wide.icc"), Path("sub/sRGB Color Space Profile.icm"));
    std::filesystem::copy_file(Path("wide.icc"), Path("sub/UPPER.ICC"));
    std::ofstream(Path("notes.ti3")) << "not a profile";
    CMS.SetProfileFolder(Folder.path().toStdString());
    // The setter adds the trailing separator when it is missing.
    EXPECT_EQ(CMS.ProfileFolder().back(), '/');

    const std::vector<std::string> files = CMS.ProfileFiles();
    // junk.icc is counted, so files are listed by extension and not by content. notes.ti3 is left
    // out.
    EXPECT_EQ(files.size(), 7u); // the five made by the fixture and the two copies
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
    EXPECT_NE(std::find(files.begin(), files.end(), Path("sub/UPPER.ICC")), files.end());

    // With false, the default is found by its file name, even inside a subfolder.
    EXPECT_EQ(CMS.DefaultProfilePath(false), Path("sub/sRGB Color Space Profile.icm"));
    Log.Lines.clear();
    // With true, nothing matches, and the missing file name is written as one log line.
    EXPECT_EQ(CMS.DefaultProfilePath(true), "");
    ASSERT_EQ(Log.Lines.size(), 1u);
    EXPECT_NE(Log.Lines[0].find("USWebCoatedSWOP.icc"), std::string::npos);

    CMS.SetProfileFolder(Path("nowhere"));
    EXPECT_TRUE(CMS.ProfileFiles().empty());
    EXPECT_EQ(CMS.DefaultProfilePath(false), "");
}

namespace
{

void ClearCMSSettings()
{
    // Removes the whole CMS group, so each test starts and ends without stored settings.
    QSettings settings("Talvor", "Vistrel");
    settings.remove("CMS");
}

void StoreCMSSetting(const char* Key, const QVariant& Value)
{
    QSettings settings("Talvor", "Vistrel");
    settings.beginGroup("CMS");
    // QSettings writes the value out when it is destroyed at the end of this scope, before any
    // loader reads it.
    settings.setValue(Key, Value);
}

} // namespace

TEST(CMSSettings, SavedSettingsComeBackAndSurviveARunWithManagementOff)
{
    ClearCMSSettings();
    EXPECT_FALSE(CMSSettingsExist());
    TICCProfileProperties settings;
    // A path with a comma checks that the stored value comes back as one string.
    settings.WorkingICC = "/profiles/work, with comma.icc";
    settings.InputICC = "/profiles/in.icc";
    settings.CMYKICC = "/profiles/cmyk.icc";
    settings.MonitorICC = "/profiles/monitor.icm";
    settings.ProofICC = "/profiles/proof.icc";
    settings.BPCompensation = false;
    settings.UseProof = true;
    settings.Intent = 2;
    settings.RGBPolicies = 1;
    {
        TmyCMS saved;
        saved.SetEnabled(false);
        saved.SetProperties(settings);
        // Set directly, because GetEmbedProfile reports false while management is off.
        saved.FEmbedProfile = true;
        SaveCMSSettings(saved);
    }
    EXPECT_TRUE(CMSSettingsExist());
    TmyCMS loaded;
    LoadCMSSettings(loaded);
    EXPECT_EQ(Props(loaded), settings);
    EXPECT_FALSE(loaded.Enabled());
    EXPECT_TRUE(loaded.FEmbedProfile); // the operator's choice outlives a run with management off
    loaded.SetEnabled(true);
    EXPECT_TRUE(loaded.GetEmbedProfile());
    ClearCMSSettings();
}

TEST(CMSSettings, ValuesOfTheWrongTypeOrOutOfRangeReadAsDefaults)
{
    struct Case {
        const char* Key;
        QVariant Value;
    };
    // Each bad value is stored alone. For each one, the whole record must load as defaults, with
    // management on and embedding on.
    const Case cases[] = {
        {"Intent", 4},
        {"Intent", -1},
        {"Intent", "two"},
        {"RGBPolicies", 3},
        {"RGBPolicies", "1.5"},
        {"BPCompensation", "maybe"},
        {"UseProof", 2},
        {"EnableCMS", "perhaps"},
        {"Embedtofile", "yes please"},
        {"InputICC", QStringList{"/a.icc", "/b.icc"}},
        {"MonitorICC", QByteArray("\x01\x02", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        ClearCMSSettings();
        StoreCMSSetting(c.Key, c.Value);
        TmyCMS loaded;
        LoadCMSSettings(loaded);
        EXPECT_EQ(Props(loaded), TICCProfileProperties{});
        EXPECT_TRUE(loaded.Enabled());
        EXPECT_TRUE(loaded.FEmbedProfile);
    }
    ClearCMSSettings();
}
