// The display table behind the colour manager's transform: Little CMS's own 8-bit result for every
// input colour (the table is filled over parallel rows, the reference in one call), on built-in and
// real profiles with each intent and with proofing; the fourth byte left alone.
#include "files/myCMS.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

const std::string Folder = DefaultProfileFolder;

// Every colour of 8 bits per channel, with a fourth byte that varies.
std::vector<Byte> EveryColour()
{
    std::vector<Byte> pixels(size_t(256) * 256 * 256 * 4);
    size_t i = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                pixels[i++] = Byte(b);
                pixels[i++] = Byte(g);
                pixels[i++] = Byte(r);
                pixels[i++] = Byte(r ^ g ^ b);
            }
    return pixels;
}

struct TCase {
    const char* Name;
    std::string Monitor, Proof; // empty: the built-in sRGB profile, no proof
    int32_t Intent;             // position in the intent list
};

// The display transform as the manager describes it, made here in one piece.
std::vector<Byte> Reference(const TCase& Case, std::vector<Byte> Pixels)
{
    const CMSHandles::Profile input(cmsCreate_sRGBProfile());
    const CMSHandles::Profile monitor(
        Case.Monitor.empty() ? cmsCreate_sRGBProfile() : cmsOpenProfileFromFile(Case.Monitor.c_str(), "r"));
    const CMSHandles::Profile proof(Case.Proof.empty() ? nullptr
                                                       : cmsOpenProfileFromFile(Case.Proof.c_str(), "r"));
    cmsUInt32Number flags = cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_BLACKPOINTCOMPENSATION;
    if (proof)
        flags |= cmsFLAGS_SOFTPROOFING;
    const CMSHandles::Transform transform(
        cmsCreateProofingTransform(input.get(), TYPE_BGRA_8, monitor.get(), TYPE_BGRA_8, proof.get(),
                                   IccIntentOf(Case.Intent), INTENT_ABSOLUTE_COLORIMETRIC, flags));
    EXPECT_TRUE(transform) << Case.Name;
    if (transform)
        cmsDoTransform(transform.get(), Pixels.data(), Pixels.data(), cmsUInt32Number(Pixels.size() / 4));
    return Pixels;
}

} // namespace

TEST(CMSDisplayTable, GivesLittleCMSsOwnResultForEveryColour)
{
    const std::vector<TCase> cases = {
        {"built-in sRGB", "", "", 0},
        {"Adobe RGB, perceptual", Folder + "colord/AdobeRGB1998.icc", "", 0},
        {"ProPhoto, saturation", Folder + "colord/ProPhotoRGB.icc", "", 1},
        {"ECI RGB v2 (L* curves, clipped blues), relative", Folder + "colord/ECI-RGBv2.icc", "", 2},
        {"Wide gamut, absolute", Folder + "colord/WideGamutRGB.icc", "", 3},
        {"Adobe RGB proofed on Gamma 5000K", Folder + "colord/AdobeRGB1998.icc",
         Folder + "colord/Gamma5000K.icc", 0},
    };
    const std::vector<Byte> colours = EveryColour();
    for (const TCase& c : cases) {
        if ((!c.Monitor.empty() && !std::filesystem::exists(c.Monitor)) ||
            (!c.Proof.empty() && !std::filesystem::exists(c.Proof))) {
            ADD_FAILURE() << c.Name << ": the profile is not installed";
            continue;
        }
        TmyCMS cms;
        TICCProfileProperties props;
        cms.GetProperties(props);
        props.MonitorICC = c.Monitor;
        props.ProofICC = c.Proof;
        props.UseProof = !c.Proof.empty();
        props.Intent = c.Intent;
        cms.SetProperties(props);
        std::vector<Byte> shown = colours;
        cms.DoTransform(shown.data(), shown.data(), int32_t(shown.size() / 4));
        std::vector<Byte> expected = Reference(c, colours);
        for (size_t i = 3; i < colours.size(); i += 4)
            ASSERT_EQ(shown[i], colours[i]) << c.Name << ": the fourth byte changed";
        EXPECT_TRUE(shown == expected) << c.Name;
    }
}

TEST(CMSDisplayTable, OtherOutputFormatsGoThroughLittleCMSDirectly)
{
    TmyCMS cms;
    TICCProfileProperties props;
    cms.GetProperties(props);
    props.OutputFormat = 1; // three bytes out per pixel, which no table of B, G, R, A writes
    props.MonitorICC = Folder + "colord/AdobeRGB1998.icc";
    cms.SetProperties(props);
    const std::vector<Byte> row = {10, 20, 30, 40, 50, 60, 70, 80, 200, 150, 100, 50};
    std::vector<Byte> shown = row;
    cms.DoTransform(shown.data(), shown.data(), 3);

    const CMSHandles::Profile input(cmsCreate_sRGBProfile());
    const CMSHandles::Profile monitor(cmsOpenProfileFromFile(props.MonitorICC.c_str(), "r"));
    const CMSHandles::Transform transform(
        cmsCreateTransform(input.get(), TYPE_BGRA_8, monitor.get(), TYPE_BGR_8, INTENT_PERCEPTUAL,
                           cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_BLACKPOINTCOMPENSATION));
    std::vector<Byte> expected = row;
    cmsDoTransform(transform.get(), expected.data(), expected.data(), 3);
    EXPECT_EQ(shown, expected);
}

TEST(CMSDisplayTable, EqualProfilesLeaveRowsAsTheyAreAndCopyOtherwise)
{
    TmyCMS cms; // built-in sRGB to built-in sRGB: Little CMS changes no colour
    const std::vector<Byte> row = {10, 20, 30, 40, 50, 60, 70, 80};
    std::vector<Byte> inPlace = row;
    cms.DoTransform(inPlace.data(), inPlace.data(), 2);
    EXPECT_EQ(inPlace, row);
    std::vector<Byte> copy(8, 99);
    cms.DoTransform(row.data(), copy.data(), 2);
    EXPECT_EQ(copy, (std::vector<Byte>{10, 20, 30, 99, 50, 60, 70, 99}));
}
