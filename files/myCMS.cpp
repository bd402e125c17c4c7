// The colour manager over Little CMS 2: profiles, the display transform, the error policy, the colour
// folder and the stored colour settings.
#include "files/myCMS.h"
#include "image/SettingsWriter.h"

#include "image/common.h"

#include <QSettings>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

// Larger than anything a JPEG can carry in its profile chunks; a bigger file is no profile of ours.
constexpr std::uintmax_t MaxProfileFileSize = 64u << 20;
constexpr std::array<cmsUInt32Number, 4> IccIntents = {
    INTENT_PERCEPTUAL, INTENT_SATURATION, INTENT_RELATIVE_COLORIMETRIC, INTENT_ABSOLUTE_COLORIMETRIC};
constexpr const char* SettingsGroup = "CMS";

bool IsExistingFile(const std::string& Path)
{
    std::error_code error;
    return !Path.empty() && fs::is_regular_file(fs::u8path(Path), error);
}

void LogMissingProfile(const std::string& Path)
{
    if (!Path.empty())
        LogLine("Colour profile not found, the built-in sRGB profile stands in: " + Path);
}

// The whole file, or nothing when it cannot be read or is too large to be a profile.
std::vector<Byte> ReadWholeFile(const std::string& Path)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(fs::u8path(Path), error);
    if (error || size == 0 || size > MaxProfileFileSize)
        return {};
    std::vector<Byte> bytes(size);
    std::ifstream file(fs::u8path(Path), std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
        return {};
    return bytes;
}

cmsUInt32Number OutputFormatOf(int32_t OutputFormat)
{
    switch (OutputFormat) {
    case 1:
        return TYPE_BGR_8;
    case 3:
        return TYPE_CMYK_8_REV;
    default:
        return TYPE_BGRA_8;
    }
}

std::string LowerCase(std::string Text)
{
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char C) { return char(std::tolower(C)); });
    return Text;
}

bool HasProfileExtension(const fs::path& Path)
{
    const std::string extension = LowerCase(Path.extension().string());
    return extension == ".icc" || extension == ".icm";
}

} // namespace

// Little CMS calls this for every error it meets inside the manager's context. The manager gathers
// them and tells the operator once when the call that failed returns.
void CMSErrorHandler(cmsContext Context, cmsUInt32Number, const char* Text)
{
    auto* manager = static_cast<TmyCMS*>(cmsGetContextUserData(Context));
    if (manager)
        ++manager->FPendingErrors;
    LogLine(std::string("Little CMS: ") + (Text ? Text : ""));
}

int32_t ClampIntent(int32_t Intent)
{
    return std::clamp<int32_t>(Intent, 0, int32_t(IccIntents.size()) - 1);
}

cmsUInt32Number IccIntentOf(int32_t Intent)
{
    return IccIntents[size_t(ClampIntent(Intent))];
}

namespace
{

// A profile's header may hold any 32 bits where a signature belongs. Every space and class the
// library names has its high bit clear, and only such values can be held in the enumerations, so
// anything else is kept as "unknown" (0) rather than as a value the type cannot represent.
uint32_t KnownSignature(uint32_t Raw)
{
    return Raw < 0x80000000u ? Raw : 0;
}

TICCProfileInfo ProfileInfoOf(const CMSHandles::Profile& profile)
{
    TICCProfileInfo info;
    if (!profile)
        return info;
    info.Valid = true;
    info.ColorSpace = cmsColorSpaceSignature(KnownSignature(uint32_t(cmsGetColorSpace(profile.get()))));
    info.DeviceClass = cmsProfileClassSignature(KnownSignature(uint32_t(cmsGetDeviceClass(profile.get()))));
    std::array<char, 256> description{};
    cmsGetProfileInfoASCII(profile.get(), cmsInfoDescription, "en", "US", description.data(),
                           cmsUInt32Number(description.size()));
    info.Description = description.data();
    return info;
}

} // namespace

TICCProfileInfo ReadProfileInfo(const std::string& Path)
{
    return ProfileInfoOf(
        CMSHandles::Profile(IsExistingFile(Path) ? cmsOpenProfileFromFile(Path.c_str(), "r") : nullptr));
}

TICCProfileInfo ReadProfileInfo(const Byte* Data, size_t Size)
{
    return ProfileInfoOf(CMSHandles::Profile(
        Size > 0 && Size <= UINT32_MAX ? cmsOpenProfileFromMem(Data, cmsUInt32Number(Size)) : nullptr));
}

// ---- TmyCMS --------------------------------------------------------------------------------------

TmyCMS::TmyCMS() : TmyCMS(TDeferBuild{})
{
    SetProperties(FProperties);
}

TmyCMS::TmyCMS(TDeferBuild) : FContext(cmsCreateContext(nullptr, this))
{
    if (!FContext)
        throw std::bad_alloc();
    cmsSetLogErrorHandlerTHR(FContext.get(), CMSErrorHandler);
    FBuildPending = true;
}

TmyCMS::~TmyCMS() = default;

void TmyCMS::SetEnabled(bool Value)
{
    if (Value && (!FEnabled || FBuildPending)) {
        FEnabled = true;
        SetProperties(FProperties);
    } else {
        FEnabled = Value;
        // Switching back on rebuilds the table, so it need not hold its memory meanwhile.
        if (!Value)
            FDisplayTable.Clear();
    }
}

void TmyCMS::SetProperties(const TICCProfileProperties& Props)
{
    // The record is kept while management is off too, so that it is switched on, and saved at exit,
    // with the operator's own settings.
    FProperties = Props;
    FProperties.Intent = ClampIntent(Props.Intent);
    if (!FEnabled)
        return;
    FBuildPending = false;
    if (FReloadInput || !FInputProfile)
        ReopenInputProfile();
    FMonitorProfile = OpenProfileOrSRGB(FProperties.MonitorICC);
    FProofProfile = OpenProfileOrSRGB(FProperties.ProofICC);
    BuildDisplayTransform();
    ReportPendingErrors();
}

// The document's profile bytes travel with the profile: they change only when the profile does.
void TmyCMS::ReopenInputProfile()
{
    FInputProfile.reset();
    FProfileStream.clear();
    const std::string& path = FProperties.InputICC;
    if (IsExistingFile(path)) {
        std::vector<Byte> bytes = ReadWholeFile(path);
        if (!bytes.empty())
            FInputProfile.reset(
                cmsOpenProfileFromMemTHR(FContext.get(), bytes.data(), cmsUInt32Number(bytes.size())));
        // The document is RGB: a profile of another colour space would only break the display and
        // be embedded in every saved file, so it counts as one that does not open.
        if (FInputProfile && cmsGetColorSpace(FInputProfile.get()) != cmsSigRgbData)
            FInputProfile.reset();
        if (FInputProfile)
            FProfileStream = std::move(bytes);
        else
            ++FPendingErrors;
    } else {
        LogMissingProfile(path);
    }
    if (!FInputProfile)
        FInputProfile = OpenSRGB();
}

CMSHandles::Profile TmyCMS::OpenProfileOrSRGB(const std::string& Path)
{
    if (IsExistingFile(Path)) {
        CMSHandles::Profile profile(cmsOpenProfileFromFileTHR(FContext.get(), Path.c_str(), "r"));
        if (profile)
            return profile;
    } else {
        LogMissingProfile(Path);
    }
    return OpenSRGB();
}

CMSHandles::Profile TmyCMS::OpenSRGB()
{
    return CMSHandles::Profile(cmsCreate_sRGBProfileTHR(FContext.get()));
}

void TmyCMS::BuildDisplayTransform()
{
    FTransform.reset();
    FDisplayTable.Clear();
    if (!FInputProfile || !FMonitorProfile)
        return;
    cmsUInt32Number flags = cmsFLAGS_HIGHRESPRECALC;
    if (FProperties.BPCompensation)
        flags |= cmsFLAGS_BLACKPOINTCOMPENSATION;
    cmsHPROFILE proof = nullptr;
    // Without the soft-proofing flag Little CMS ignores the proof profile altogether.
    if (FProperties.UseProof && FProperties.OutputModel != 3 && FProofProfile) {
        proof = FProofProfile.get();
        flags |= cmsFLAGS_SOFTPROOFING;
    }
    FTransform.reset(
        cmsCreateProofingTransformTHR(FContext.get(), FInputProfile.get(), TYPE_BGRA_8, FMonitorProfile.get(),
                                      OutputFormatOf(FProperties.OutputFormat), proof,
                                      IccIntentOf(FProperties.Intent), INTENT_ABSOLUTE_COLORIMETRIC, flags));
    // Little CMS converts rows of several threads with one transform: each call keeps its own cache.
    if (FTransform && OutputFormatOf(FProperties.OutputFormat) == TYPE_BGRA_8)
        FDisplayTable.Build([this](Byte* Pixels, int32_t Count) {
            cmsDoTransform(FTransform.get(), Pixels, Pixels, cmsUInt32Number(Count));
        });
}

void TmyCMS::ReportPendingErrors()
{
    if (FPendingErrors == 0)
        return;
    FPendingErrors = 0;
    if (FErrorReporter)
        FErrorReporter(CMSErrorMessage);
}

void TmyCMS::SetProfileFolder(const std::string& Folder)
{
    FProfileFolder = Folder;
    if (FProfileFolder.empty() || FProfileFolder.back() != '/')
        FProfileFolder += '/';
}

std::vector<std::string> TmyCMS::ProfileFiles() const
{
    std::vector<std::string> files;
    std::error_code error;
    fs::recursive_directory_iterator entry(fs::u8path(FProfileFolder),
                                           fs::directory_options::skip_permission_denied, error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        if (entry->is_regular_file(error) && HasProfileExtension(entry->path()))
            files.push_back(entry->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string TmyCMS::DefaultProfilePath(bool CMYK) const
{
    const std::string name = CMYK ? DefaultCMYKProfileName : DefaultRGBProfileName;
    if (IsExistingFile(FProfileFolder + name))
        return FProfileFolder + name;
    // Profile names from other systems differ in case only too often to insist on it.
    for (const std::string& file : ProfileFiles())
        if (LowerCase(fs::path(file).filename().string()) == LowerCase(name))
            return file;
    LogLine("Default colour profile \"" + name + "\" is not in " + FProfileFolder +
            (CMYK ? ": CMYK images are converted without it." : ": the built-in sRGB profile stands in."));
    return {};
}

// ---- Stored settings -----------------------------------------------------------------------------

bool CMSSettingsExist()
{
    return SettingsGroupExists(SettingsGroup);
}

void LoadCMSSettings(TmyCMS& CMS)
{
    TICCProfileProperties props;
    CMS.GetProperties(props);
    props.WorkingICC = ReadSettingString(SettingsGroup, "WorkingICC", props.WorkingICC);
    props.InputICC = ReadSettingString(SettingsGroup, "InputICC", props.InputICC);
    props.CMYKICC = ReadSettingString(SettingsGroup, "CMYKICC", props.CMYKICC);
    props.MonitorICC = ReadSettingString(SettingsGroup, "MonitorICC", props.MonitorICC);
    props.ProofICC = ReadSettingString(SettingsGroup, "ProofICC", props.ProofICC);
    props.BPCompensation = ReadSettingBool(SettingsGroup, "BPCompensation", props.BPCompensation);
    props.UseProof = ReadSettingBool(SettingsGroup, "UseProof", props.UseProof);
    props.Intent = ReadSettingInt(SettingsGroup, "Intent", props.Intent, 0, int32_t(IntentNames.size()) - 1);
    props.RGBPolicies = ReadSettingInt(SettingsGroup, "RGBPolicies", props.RGBPolicies, 0, 2);
    props.SourceModel = 2;
    props.OutputFormat = 2;
    CMS.FEmbedProfile = ReadSettingBool(SettingsGroup, "Embedtofile", CMS.FEmbedProfile);
    const bool enabled = ReadSettingBool(SettingsGroup, "EnableCMS", CMS.Enabled());
    // Stored with management off, then switched on: the display table (some 40 ms) is made once, for
    // the settings read, rather than for the old ones and then again.
    CMS.SetEnabled(false);
    CMS.SetProperties(props);
    CMS.SetEnabled(enabled);
}

void SaveCMSSettings(const TmyCMS& CMS)
{
    TICCProfileProperties props;
    CMS.GetProperties(props);
    TSettingsWriter settings(SettingsGroup);
    settings.Set("WorkingICC", QString::fromStdString(props.WorkingICC));
    settings.Set("InputICC", QString::fromStdString(props.InputICC));
    settings.Set("CMYKICC", QString::fromStdString(props.CMYKICC));
    settings.Set("MonitorICC", QString::fromStdString(props.MonitorICC));
    settings.Set("ProofICC", QString::fromStdString(props.ProofICC));
    settings.Set("BPCompensation", props.BPCompensation);
    settings.Set("UseProof", props.UseProof);
    settings.Set("Intent", props.Intent);
    settings.Set("RGBPolicies", props.RGBPolicies);
    // The operator's own choice, not whether it applies now: saving the effective value would
    // switch embedding off for good after any run with colour management off.
    settings.Set("Embedtofile", CMS.FEmbedProfile);
    settings.Set("EnableCMS", CMS.Enabled());
}
