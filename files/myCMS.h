// The colour manager: colour settings, the document's, monitor's and proof device's ICC profiles, and the
// display transform every view passes its 32-bit rows through just before drawing.
#pragma once

#include "image/ColourTable.h"
#include "image/common.h"
#include "image/types.h"

#include <QImage>

#include <lcms2.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
struct TPicture;

// Settings and state of the colour manager, copied in and out by value.
struct TICCProfileProperties {
    std::string FileName;   // the file last loaded colour-managed
    std::string InputICC;   // default RGB input profile
    std::string CMYKICC;    // default CMYK input profile
    std::string WorkingICC; // working-space profile
    std::string MonitorICC;
    std::string ProofICC;
    int32_t RGBPolicies = 0; // 0 use the image's profile, 1 convert to the working space, 2 discard it
    bool BPCompensation = true;
    bool UseProof = false;
    int32_t Intent = 0;       // position in the rendering-intent list (see IntentNames)
    int32_t SourceModel = 2;  // colour model of the last loaded file: 1 RGB, 3 CMYK
    int32_t OutputFormat = 2; // display output: 1 BGR, 2 BGRA, 3 reversed CMYK
    int32_t OutputModel = 0;  // 3 leaves the proof profile out of the display transform

    friend bool operator==(const TICCProfileProperties&, const TICCProfileProperties&) = default;
};

// The rendering-intent list as the operator sees it; the position is what the settings store.
inline constexpr std::array<const char*, 4> IntentNames = {"Perceptual", "Saturation",
                                                           "Relative Colorimatric", "Absolute Colorimatric"};
// The ICC intent a list position names; a position outside the list is taken as its nearest end.
cmsUInt32Number IccIntentOf(int32_t Intent);
int32_t ClampIntent(int32_t Intent);

// What the settings dialog shows of a profile file.
struct TICCProfileInfo {
    bool Valid = false;
    cmsColorSpaceSignature ColorSpace{};
    cmsProfileClassSignature DeviceClass{};
    std::string Description;
};
// Opens Path as a profile and reads its colour space, device class and description; never reports.
TICCProfileInfo ReadProfileInfo(const std::string& Path);
TICCProfileInfo ReadProfileInfo(const Byte* Data, size_t Size);

// The message the operator sees when Little CMS refuses a profile or a transform.
inline constexpr const char* CMSErrorMessage =
    "Error in color management, program will diable color management for this setting.";
inline constexpr const char* DefaultRGBProfileName = "sRGB Color Space Profile.icm";
inline constexpr const char* DefaultCMYKProfileName = "USWebCoatedSWOP.icc";
inline constexpr const char* DefaultProfileFolder = "/usr/share/color/icc/";

// Receives CMSErrorMessage once for every manager call that Little CMS failed in; the main window
// shows it in a message box.
using TCMSErrorReporter = std::function<void(const std::string& Message)>;

namespace CMSHandles
{
struct ProfileCloser {
    void operator()(void* Profile) const { cmsCloseProfile(Profile); }
};
struct TransformDeleter {
    void operator()(void* Transform) const { cmsDeleteTransform(Transform); }
};
struct ContextDeleter {
    void operator()(void* Context) const { cmsDeleteContext(static_cast<cmsContext>(Context)); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;
using Context = std::unique_ptr<_cmsContext_struct, ContextDeleter>;
} // namespace CMSHandles

// What loading gives with colour management off: the file's pixels as opaque RGB32, CMYK converted
// plainly. Touches no shared state, so it may run on a worker thread. Throws EVistrelError.
QImage LoadPictureUnmanaged(const std::string& FileName, double* ResolutionX = nullptr,
                            int64_t ExtraBytesPerPixel = 0);

class TmyCMS final : public IDisplayTransform
{
  public:
    // Builds the default profiles and the display transform at once.
    TmyCMS();
    // Leaves them to the first SetEnabled(true), SetProperties or LoadCMSSettings: a window that reads
    // its settings right after making the manager builds the display table (the 2^24 colours) once,
    // for the settings read, or not at all when colour management stays off.
    struct TDeferBuild {
    };
    explicit TmyCMS(TDeferBuild);
    ~TmyCMS();
    TmyCMS(const TmyCMS&) = delete;
    TmyCMS& operator=(const TmyCMS&) = delete;

    void SetErrorReporter(TCMSErrorReporter Reporter) { FErrorReporter = std::move(Reporter); }

    // Switching from off to on rebuilds from the current record; any other call only stores Value.
    void SetEnabled(bool Value);
    bool Enabled() const { return FEnabled; }

    void GetProperties(TICCProfileProperties& Props) const { Props = FProperties; }
    // Runs the colour settings dialog over the current settings; on OK takes them, rebuilds and
    // returns true. Cancel changes nothing.
    bool ShowSettings(QWidget* Parent = nullptr);
    // Stores Props (intent taken into the list) and, while colour management is on, rebuilds the
    // profiles and the display transform.
    void SetProperties(const TICCProfileProperties& Props);

    // Converts Count 32-bit B, G, R, A pixels from Src to Dst (the same row for every caller); does
    // nothing while colour management is off or when Little CMS refused the transform. The display
    // table gives Little CMS's own results by one lookup per pixel (none at all, in place, when the
    // transform changes no colour, as between equal profiles); rows of any number of threads may
    // be converted at once.
    void DoTransform(const void* Src, void* Dst, int32_t Count) const override
    {
        if (!FEnabled || !FTransform || Count <= 0)
            return;
        if (FDisplayTable.Empty())
            cmsDoTransform(FTransform.get(), Src, Dst, cmsUInt32Number(Count));
        else if (!FDisplayTable.Identity() || Src != Dst)
            FDisplayTable.Apply(static_cast<const Byte*>(Src), static_cast<Byte*>(Dst), Count);
    }

    // Reads FileName into Bitmap (Format_RGB32) and makes its profile the document's: the RGB policy
    // of the settings decides between the file's profile, the working space with converted pixels,
    // and the working space over the unchanged pixels; CMYK is always converted to the working
    // space. Throws EVistrelError for a file that cannot be read, before anything has changed.
    // ResolutionX, when given, receives the file's horizontal resolution in dpi (0 when it states none).
    // ExtraBytesPerPixel is the memory the caller will need per pixel beside the picture: a picture
    // that does not fit with it is refused before it is decoded.
    void LoadFileColorManaged(const std::string& FileName, QImage& Bitmap, double* ResolutionX = nullptr,
                              int64_t ExtraBytesPerPixel = 0);

    bool GetEmbedProfile() const { return FEnabled && FEmbedProfile; }
    // The raw bytes of the document's profile, for the savers to embed; empty for the built-in sRGB.
    const std::vector<Byte>& ProfileStream() const { return FProfileStream; }

    // The system colour folder (ending in "/"), searched with its subfolders for profiles.
    const std::string& ProfileFolder() const { return FProfileFolder; }
    void SetProfileFolder(const std::string& Folder);
    // Every ".icc" or ".icm" file of the colour folder and its subfolders, sorted by path.
    std::vector<std::string> ProfileFiles() const;
    // The full path of the default RGB or CMYK profile in the colour folder, or an empty path when it
    // is not there (the built-in sRGB profile then stands in for RGB); a missing one is logged.
    std::string DefaultProfilePath(bool CMYK) const;

    // Embed the document's profile when saving; written directly by the settings loader.
    bool FEmbedProfile = true;

  private:
    friend class TmyCMSTestAccess;
    friend void CMSErrorHandler(cmsContext Context, cmsUInt32Number ErrorCode, const char* Text);

    void ReopenInputProfile();
    CMSHandles::Profile OpenProfileOrSRGB(const std::string& Path);
    CMSHandles::Profile OpenSRGB();
    void BuildDisplayTransform();
    void ReportPendingErrors();
    // Colour-managed loading (myCMS_load.cpp).
    struct TLoadedProfile;
    TLoadedProfile OpenProfileBytes(std::vector<Byte> Bytes, cmsColorSpaceSignature Space);
    TLoadedProfile OpenProfileFile(const std::string& Path, cmsColorSpaceSignature Space);
    void TakeWorkingSpace();
    void ConvertRows(cmsHPROFILE Source, cmsUInt32Number SourceFormat, const Byte* SourceBits,
                     size_t SourceStride, QImage& Bitmap);
    void LoadRgbPicture(const std::vector<Byte>& Embedded, QImage& Bitmap);
    void LoadCmykPicture(TPicture& Picture, QImage& Bitmap);

    // Declared first so that it outlives every profile and transform made in it.
    CMSHandles::Context FContext;
    CMSHandles::Profile FInputProfile;
    CMSHandles::Profile FMonitorProfile;
    CMSHandles::Profile FProofProfile;
    CMSHandles::Transform FTransform;
    // The display transform's result for every colour, made once per rebuild; empty when the output
    // is not B, G, R, A.
    TColourTable FDisplayTable;
    TICCProfileProperties FProperties;
    bool FEnabled = true;
    // Made with TDeferBuild and not built since: switching on builds even though it was on.
    bool FBuildPending = false;
    bool FReloadInput = false;
    std::vector<Byte> FProfileStream;
    std::string FProfileFolder = DefaultProfileFolder;
    TCMSErrorReporter FErrorReporter;
    int32_t FPendingErrors = 0;
};

// The colour settings as the program stores them (group "CMS"). A value of the wrong type or out of
// range reads as the default.
bool CMSSettingsExist();
// Applies the stored settings: the record, the embed flag, then on/off, then the record again.
void LoadCMSSettings(TmyCMS& CMS);
void SaveCMSSettings(const TmyCMS& CMS);
