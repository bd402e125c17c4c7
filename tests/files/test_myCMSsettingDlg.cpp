// The colour settings dialog: which profiles each list offers, what it shows for stored settings, the
// browse buttons' checks, and the colour manager taking the dialog's answer on OK only. Profiles of
// each device class are made here with Little CMS; Debian's own are listed from the system folder.
#include "files/myCMSsettingDlg.h"

#include "files/myCMS.h"
#include "platform/widgets/WindowKit.h"
#include "support/widgets/modal_answers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>

namespace
{

// File is relative to the test folder and is empty when a profile is written to an explicit path.
// Gamma defaults to 2.2, and 1.0 makes the linear display profile.
struct TTestProfile {
    const char* File;
    const char* Description;
    cmsProfileClassSignature Class;
    cmsColorSpaceSignature Space;
    double Gamma = 2.2;
};

// RGB profiles take the space as it is; gray and "CMYK" ones are made and then given the space.
void WriteProfile(const std::string& Path, const TTestProfile& Wanted)
{
    // The white point is taken from a colour temperature of 6504 K.
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    cmsToneCurve* curve = cmsBuildGamma(nullptr, Wanted.Gamma);
    cmsHPROFILE profile = nullptr;
    if (Wanted.Space == cmsSigGrayData) {
        // Gray profiles take only a white point and one curve.
        profile = cmsCreateGrayProfile(&white, curve);
    } else {
        // The same three primaries serve every non-gray profile.
        const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
        cmsToneCurve* curves[3] = {curve, curve, curve};
        profile = cmsCreateRGBProfile(&white, &primaries, curves);
        // Only the header's colour space changes, so the "CMYK" profiles keep RGB contents under a
        // CMYK header.
        cmsSetColorSpace(profile, Wanted.Space);
    }
    cmsFreeToneCurve(curve);
    // The device class is set after creation for both branches, because the creation calls give
    // their own class.
    cmsSetDeviceClass(profile, Wanted.Class);
    // The description tag is what the lists show as an entry's text, for example "Display RGB".
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", Wanted.Description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    // Parent folders are created so that "sub/" and "defaults/" paths can be written.
    std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
    ASSERT_TRUE(cmsSaveProfileToFile(profile, Path.c_str())) << Path;
    cmsCloseProfile(profile);
}

// Mixes device classes and colour spaces, so each list's filter is exercised, including a nested
// file with an upper-case extension.
const TTestProfile FolderProfiles[] = {
    {"scanner.icc", "Scanner RGB", cmsSigInputClass, cmsSigRgbData},
    {"display.icm", "Display RGB", cmsSigDisplayClass, cmsSigRgbData},
    {"sub/space.ICC", "Space RGB", cmsSigColorSpaceClass, cmsSigRgbData},
    {"printer-rgb.icc", "Printer RGB", cmsSigOutputClass, cmsSigRgbData},
    {"printer-cmyk.icc", "Press CMYK", cmsSigOutputClass, cmsSigCmykData},
    {"scanner-cmyk.icc", "Scanner CMYK", cmsSigInputClass, cmsSigCmykData},
    {"abstract.icc", "Abstract RGB", cmsSigAbstractClass, cmsSigRgbData},
    {"gray.icc", "Gray Display", cmsSigDisplayClass, cmsSigGrayData},
};

class ColourSettingsDialog : public ::testing::Test
{
  protected:
    // Also adds an unreadable "broken.icc" and a valid profile under a ".txt" name. The listing
    // test expects neither to appear in any list.
    void SetUp() override
    {
        for (const TTestProfile& profile : FolderProfiles)
            WriteProfile(Path(profile.File), profile);
        QFile broken(QString::fromStdString(Path("broken.icc")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a profile at all");
        broken.close();
        QFile::copy(QString::fromStdString(Path("display.icm")), QString::fromStdString(Path("display.txt")));
        // Records each message's text and answers Ok at once, so no message box waits for a user.
        SetMessageBoxFunction([this](QWidget*, TMessageKind, const QString& Text) {
            FMessages.push_back(Text);
            return TMessageAnswer::Ok;
        });
    }
    // Removes the hook, so later tests get the default message box again.
    void TearDown() override { SetMessageBoxFunction({}); }

    std::string Path(const std::string& Name) const
    {
        return FFolder.filePath(QString::fromStdString(Name)).toStdString();
    }
    // The trailing slash is kept as given in the folder list passed to the dialog.
    std::vector<std::string> Folders() const { return {FFolder.path().toStdString() + "/"}; }

    // The paths a list offers, its first (built-in) entry left out.
    static std::vector<std::string> Listed(const QComboBox* Combo)
    {
        std::vector<std::string> paths;
        // Starts at 1 because entry 0 is the built-in sRGB, which has no file path.
        for (int i = 1; i < Combo->count(); ++i)
            paths.push_back(Combo->itemData(i).toString().toStdString());
        return paths;
    }

    QTemporaryDir FFolder;
    std::vector<QString> FMessages;
};

} // namespace

TEST(ColourSettingsClasses, EachFlagAcceptsItsOwnClass)
{
    // The link and named-colour classes, paired with 0, must never be wanted.
    const std::pair<cmsProfileClassSignature, uint8_t> classes[] = {
        {cmsSigInputClass, pcInput},
        {cmsSigDisplayClass, pcDisplay},
        {cmsSigColorSpaceClass, pcColorSpace},
        {cmsSigOutputClass, pcOutput},
        {cmsSigAbstractClass, pcAbstract},
        {cmsSigLinkClass, 0},
        {cmsSigNamedColorClass, 0},
    };
    // Every flags value from 0 to 31 is tried: a class is wanted exactly when its own flag is
    // among them.
    for (auto [deviceClass, flag] : classes)
        for (uint8_t flags = 0; flags < 32; ++flags)
            EXPECT_EQ(TmyCMSsettingDlg::IsProfileClassWanted(deviceClass, flags), (flags & flag) != 0)
                << std::hex << deviceClass << " flags " << int(flags);
}

TEST_F(ColourSettingsDialog, ListsOfferProfilesByClassAndColourSpace)
{
    TmyCMSsettingDlg dialog(Folders());
    const auto paths = [&](std::initializer_list<const char*> Names) {
        std::vector<std::string> list;
        for (const char* name : Names)
            list.push_back(Path(name));
        return list;
    };
    // The working and RGB input lists take input, display and colour-space RGB profiles, in path
    // order. Printer, abstract and gray profiles are excluded.
    const std::vector<std::string> rgb = paths({"display.icm", "scanner.icc", "sub/space.ICC"});
    EXPECT_EQ(Listed(dialog.cmbWorking), rgb);
    EXPECT_EQ(Listed(dialog.cmbRGBin), rgb);
    // The output list keeps only display-class RGB profiles.
    EXPECT_EQ(Listed(dialog.cmbOut), paths({"display.icm"}));
    // The CMYK input list takes CMYK profiles of either the output or the input class.
    EXPECT_EQ(Listed(dialog.cmbCMYKin), paths({"printer-cmyk.icc", "scanner-cmyk.icc"}));
    // The proof list takes every readable profile except the abstract one, gray included.
    EXPECT_EQ(Listed(dialog.cmbProof),
              paths({"display.icm", "gray.icc", "printer-cmyk.icc", "printer-rgb.icc", "scanner-cmyk.icc",
                     "scanner.icc", "sub/space.ICC"}));
    EXPECT_EQ(dialog.cmbOut->itemText(1), "Display RGB");
    EXPECT_EQ(dialog.cmbOut->itemText(0), "sRGB (built in)");
    // The built-in entry, and no selection at all (index −1), both give an empty path.
    EXPECT_EQ(TmyCMSsettingDlg::GetComboProfilePath(dialog.cmbOut), "");
    dialog.cmbOut->setCurrentIndex(1);
    EXPECT_EQ(TmyCMSsettingDlg::GetComboProfilePath(dialog.cmbOut), Path("display.icm"));
    dialog.cmbOut->setCurrentIndex(-1);
    EXPECT_EQ(TmyCMSsettingDlg::GetComboProfilePath(dialog.cmbOut), "");
}

TEST(ColourSettingsSystem, DebiansProfilesAreListedWithTheirSubfolders)
{
    const std::string srgb = "/usr/share/color/icc/sRGB.icc",
                      colord = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
    // Skipped, not failed, when the system packages are missing.
    if (!std::filesystem::exists(srgb) || !std::filesystem::exists(colord))
        GTEST_SKIP() << "Debian's profile packages are not installed";
    TmyCMSsettingDlg dialog(TmyCMSsettingDlg::SystemProfileFolders());
    const auto has = [](const QComboBox* Combo, const std::string& Path) {
        // findData must be above 0, since a match at index 0 would be the built-in entry.
        return Combo->findData(QString::fromStdString(Path)) > 0;
    };
    EXPECT_TRUE(has(dialog.cmbWorking, srgb));
    EXPECT_TRUE(has(dialog.cmbWorking, colord));
    EXPECT_TRUE(has(dialog.cmbProof, srgb));
    // Every list holds only what its class and colour space allow.
    for (const QComboBox* combo : {dialog.cmbWorking, dialog.cmbOut, dialog.cmbCMYKin})
        for (int i = 1; i < combo->count(); ++i) {
            const TICCProfileInfo info = ReadProfileInfo(combo->itemData(i).toString().toStdString());
            EXPECT_EQ(info.ColorSpace, combo == dialog.cmbCMYKin ? cmsSigCmykData : cmsSigRgbData);
            if (combo == dialog.cmbOut) {
                EXPECT_EQ(info.DeviceClass, cmsSigDisplayClass);
            }
        }
}

TEST_F(ColourSettingsDialog, ShowSelectsStoredProfilesAndFallsBackToTheDefaults)
{
    // A profile under this name in a "defaults" subfolder is the fallback when the stored RGB
    // input profile is gone.
    WriteProfile(Path("defaults/sRGB Color Space Profile.icm"),
                 {"", "Default sRGB", cmsSigDisplayClass, cmsSigRgbData});
    QTemporaryDir elsewhere;
    const std::string outside = elsewhere.filePath("mine.icc").toStdString();
    // Lives outside the colour folders and is of output class, which the output list would not
    // otherwise offer.
    WriteProfile(outside, {"", "My Monitor", cmsSigOutputClass, cmsSigRgbData});

    TmyCMSsettingDlg dialog(Folders());
    // Must be matched case-insensitively to the listed "scanner.icc".
    dialog.FWorkingICC = Path("SCANNER.icc"); // case differs
    // Neither file exists, so both lists fall back to their defaults.
    dialog.FInputICC = Path("gone.icc");
    dialog.FCMYKICC = Path("gone.icc");
    dialog.FMonitorICC = outside;
    dialog.FProofICC = "";
    // Out-of-range values are shown clamped: policy 7 as entry 2, intent −1 as entry 0.
    dialog.FRGBPolicies = 7;
    dialog.FIntent = -1;
    dialog.FUseProof = true;
    dialog.FBPCompensation = false;
    dialog.FormShow();
    EXPECT_EQ(TmyCMSsettingDlg::GetComboProfilePath(dialog.cmbWorking), Path("scanner.icc"));
    EXPECT_EQ(TmyCMSsettingDlg::GetComboProfilePath(dialog.cmbRGBin),
              Path("defaults/sRGB Color Space Profile.icm"));
    // A stored profile outside the colour folders joins its list, class unchecked, and is chosen.
    EXPECT_EQ(dialog.cmbOut->currentIndex(), dialog.cmbOut->count() - 1);
    EXPECT_EQ(dialog.cmbOut->currentText(), "My Monitor");
    // No default CMYK profile here: the plain conversion.
    EXPECT_EQ(dialog.cmbCMYKin->currentIndex(), 0);
    EXPECT_EQ(dialog.cmbrgbpolicies->currentIndex(), 2);
    EXPECT_EQ(dialog.cmbIntent->currentIndex(), 0);
    EXPECT_FALSE(dialog.cmbIntent->isEditable());

    // Untouched advanced options come back as they were shown, though hidden.
    EXPECT_FALSE(dialog.GroupBox2->isVisibleTo(&dialog));
    // BitBtn1 is OK: the dialog accepts and writes the shown selections back into its fields.
    dialog.findChild<QPushButton*>("BitBtn1")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.FWorkingICC, Path("scanner.icc"));
    EXPECT_EQ(dialog.FMonitorICC, outside);
    // The missing CMYK profile comes back as an empty path, the plain conversion.
    EXPECT_EQ(dialog.FCMYKICC, "");
    EXPECT_EQ(dialog.FRGBPolicies, 2);
    EXPECT_EQ(dialog.FIntent, 0);
    EXPECT_TRUE(dialog.FUseProof);
    EXPECT_FALSE(dialog.FBPCompensation);

    // CheckBox1 reveals the advanced group and keeps the other group visible.
    dialog.CheckBox1->click();
    EXPECT_TRUE(dialog.GroupBox2->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.GroupBox1->isVisibleTo(&dialog));
}

TEST_F(ColourSettingsDialog, BrowseButtonsCheckTheColourSpace)
{
    TmyCMSsettingDlg dialog(Folders());
    QString chosen;
    // Replaces the file dialog. It returns whatever path the loop sets, or an empty string for a
    // cancel.
    dialog.FOpenDialog = [&](const QString&) { return chosen; };
    struct TCase {
        const char* Button;
        QComboBox* Combo;
        const char* File;
        const char* Message; // nullptr: taken
    };
    // Rejected files show one message and leave the list's entries and selection as they were.
    // Accepted ones add one entry and select it: a printer RGB profile is allowed for the monitor
    // when chosen by hand, and a gray one for the proof.
    const TCase cases[] = {
        {"Button5", dialog.cmbWorking, "printer-cmyk.icc", "Invalid RGB color space."},
        {"Button1", dialog.cmbRGBin, "gray.icc", "Invalid RGB color space."},
        {"Button2", dialog.cmbCMYKin, "display.icm", "Invalid CMYK color space."},
        {"Button3", dialog.cmbOut, "broken.icc", "Error : cannot read this ICC/ICM file."},
        {"Button3", dialog.cmbOut, "printer-rgb.icc", nullptr}, // a printer profile, chosen by hand
        {"Button2", dialog.cmbCMYKin, "printer-cmyk.icc", nullptr},
        {"Button4", dialog.cmbProof, "gray.icc", nullptr},
    };
    for (const TCase& c : cases) {
        chosen = QString::fromStdString(Path(c.File));
        FMessages.clear();
        const int before = c.Combo->count();
        const std::string selected = TmyCMSsettingDlg::GetComboProfilePath(c.Combo);
        dialog.findChild<QPushButton*>(c.Button)->click();
        if (c.Message) {
            ASSERT_EQ(FMessages.size(), 1u) << c.File;
            EXPECT_EQ(FMessages[0], c.Message);
            EXPECT_EQ(c.Combo->count(), before);
            EXPECT_EQ(TmyCMSsettingDlg::GetComboProfilePath(c.Combo), selected);
        } else {
            EXPECT_TRUE(FMessages.empty()) << c.File;
            EXPECT_EQ(c.Combo->count(), before + 1);
            EXPECT_EQ(TmyCMSsettingDlg::GetComboProfilePath(c.Combo), Path(c.File));
        }
    }
    // A cancelled file dialog changes nothing.
    chosen.clear();
    // With an empty answer, the list must keep its count.
    const int before = dialog.cmbOut->count();
    dialog.findChild<QPushButton*>("Button3")->click();
    EXPECT_EQ(dialog.cmbOut->count(), before);
}

TEST_F(ColourSettingsDialog, OkChangesTheManagersTransformAndCancelDoesNot)
{
    WriteProfile(Path("linear.icc"), {"", "Linear Display", cmsSigDisplayClass, cmsSigRgbData, 1.0});
    TmyCMS cms;
    // Points the dialog at the test folder, so that "linear.icc" appears in the output list.
    cms.SetProfileFolder(FFolder.path().toStdString());
    std::vector<Byte> row;
    // 18 opaque BGRA pixels, for v = 0, 15, …, 255.
    for (int v = 0; v < 256; v += 15)
        row.insert(row.end(), {Byte(v), Byte(255 - v), Byte(v / 2), 255});
    const auto shown = [&] {
        std::vector<Byte> out(row.size());
        cms.DoTransform(row.data(), out.data(), int32_t(row.size() / 4));
        return out;
    };
    // The transform with the built-in monitor profile, before any settings change.
    const std::vector<Byte> before = shown();

    // Answers the dialog: picks the linear monitor profile, switches embedding off.
    testsupport::TModalAnswers modal;
    // Registers an answer for the next modal settings dialog. It picks the linear monitor profile,
    // unchecks embedding, and presses OK (BitBtn1) or Cancel (BitBtn2).
    const auto answer = [&](bool Ok) {
        modal.On<TmyCMSsettingDlg>([&, Ok](TmyCMSsettingDlg& Dialog) {
            Dialog.cmbOut->setCurrentIndex(
                Dialog.cmbOut->findData(QString::fromStdString(Path("linear.icc"))));
            Dialog.chkEmbedtofile->setChecked(false);
            Dialog.findChild<QPushButton*>(Ok ? "BitBtn1" : "BitBtn2")->click();
            return Dialog.result();
        });
    };
    // After Cancel, ShowSettings reports false and neither the transform nor embedding may change.
    answer(false);
    EXPECT_FALSE(cms.ShowSettings());
    EXPECT_EQ(shown(), before);
    EXPECT_TRUE(cms.FEmbedProfile);

    // After OK, the monitor path is stored, embedding goes off and management stays on. The gamma
    // 1.0 monitor must change the shown colours.
    answer(true);
    EXPECT_TRUE(cms.ShowSettings());
    TICCProfileProperties props;
    cms.GetProperties(props);
    EXPECT_EQ(props.MonitorICC, Path("linear.icc"));
    EXPECT_FALSE(cms.FEmbedProfile);
    EXPECT_TRUE(cms.Enabled());
    EXPECT_NE(shown(), before);
}
