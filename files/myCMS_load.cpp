// Colour-managed loading: the picture is read first, then its profile, the RGB policy and the CMYK
// conversion decide the document's profile and pixels, and the display transform is rebuilt.
#include "files/myCMS.h"

#include "image/common.h"
#include "platform/PictureFile.h"

#include <QFile>

namespace
{

// Larger than any profile; a bigger file is not one.
constexpr qint64 MaxProfileBytes = qint64(64) << 20;

std::vector<Byte> ReadProfileFile(const std::string& Path)
{
    QFile file(QString::fromStdString(Path));
    if (Path.empty() || !file.open(QIODevice::ReadOnly) || file.size() <= 0 || file.size() > MaxProfileBytes)
        return {};
    const QByteArray bytes = file.readAll();
    return std::vector<Byte>(bytes.begin(), bytes.end());
}

cmsUInt32Number ConversionFlags(const TICCProfileProperties& Props)
{
    return cmsFLAGS_HIGHRESPRECALC | (Props.BPCompensation ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
}

// The document is always held as opaque RGB32.
QImage OpaqueRgb32(QImage&& Image)
{
    if (Image.format() == QImage::Format_RGB32)
        return std::move(Image);
    return Image.convertToFormat(QImage::Format_RGB32);
}

QImage UnmanagedRgb32(TPicture&& Picture)
{
    ConvertCmykToRgb(Picture);
    return OpaqueRgb32(std::move(Picture.Image));
}

} // namespace

QImage LoadPictureUnmanaged(const std::string& FileName, double* ResolutionX, int64_t ExtraBytesPerPixel)
{
    TPictureLoadOptions options;
    options.ExtraBytesPerPixel = ExtraBytesPerPixel;
    TPicture picture = LoadPicture(FileName, options);
    if (ResolutionX)
        *ResolutionX = picture.DpiX;
    return UnmanagedRgb32(std::move(picture));
}

// A profile opened by a load together with the bytes it came from.
struct TmyCMS::TLoadedProfile {
    CMSHandles::Profile Handle;
    std::vector<Byte> Bytes;
};

// Bytes that do not open, or open as another colour space, count as no profile at all.
TmyCMS::TLoadedProfile TmyCMS::OpenProfileBytes(std::vector<Byte> Bytes, cmsColorSpaceSignature Space)
{
    TLoadedProfile loaded;
    if (Bytes.empty())
        return loaded;
    loaded.Handle.reset(
        cmsOpenProfileFromMemTHR(FContext.get(), Bytes.data(), cmsUInt32Number(Bytes.size())));
    if (loaded.Handle && cmsGetColorSpace(loaded.Handle.get()) != Space)
        loaded.Handle.reset();
    if (loaded.Handle)
        loaded.Bytes = std::move(Bytes);
    return loaded;
}

TmyCMS::TLoadedProfile TmyCMS::OpenProfileFile(const std::string& Path, cmsColorSpaceSignature Space)
{
    return OpenProfileBytes(ReadProfileFile(Path), Space);
}

// The working space becomes the document's profile; the built-in sRGB stands in for a missing one.
void TmyCMS::TakeWorkingSpace()
{
    TLoadedProfile working = OpenProfileFile(FProperties.WorkingICC, cmsSigRgbData);
    FInputProfile = working.Handle ? std::move(working.Handle) : OpenSRGB();
    FProfileStream = std::move(working.Bytes);
}

// One transform for the load, one call per row, written straight into Bitmap's rows.
void TmyCMS::ConvertRows(cmsHPROFILE Source, cmsUInt32Number SourceFormat, const Byte* SourceBits,
                         size_t SourceStride, QImage& Bitmap)
{
    const CMSHandles::Transform transform(cmsCreateProofingTransformTHR(
        FContext.get(), Source, SourceFormat, FInputProfile.get(), TYPE_BGRA_8, nullptr,
        IccIntentOf(FProperties.Intent), INTENT_ABSOLUTE_COLORIMETRIC, ConversionFlags(FProperties)));
    if (!transform)
        return;
    const int32_t width = Bitmap.width();
    for (int32_t y = 0; y < Bitmap.height(); ++y) {
        Byte* row = Bitmap.scanLine(y);
        cmsDoTransform(transform.get(), SourceBits + size_t(y) * SourceStride, row, cmsUInt32Number(width));
        // Little CMS leaves the extra channel alone; RGB32 wants it opaque.
        for (int32_t x = 0; x < width; ++x)
            row[x * 4 + 3] = 255;
    }
}

void TmyCMS::LoadRgbPicture(const std::vector<Byte>& Embedded, QImage& Bitmap)
{
    FProperties.SourceModel = 1;
    TLoadedProfile own = OpenProfileBytes(Embedded, cmsSigRgbData);
    switch (std::clamp(FProperties.RGBPolicies, 0, 2)) {
    case 0: {
        if (!own.Handle)
            own = OpenProfileFile(FProperties.InputICC, cmsSigRgbData);
        FInputProfile = own.Handle ? std::move(own.Handle) : OpenSRGB();
        FProfileStream = std::move(own.Bytes);
        FReloadInput = false;
        break;
    }
    case 1: {
        TakeWorkingSpace();
        FReloadInput = false;
        if (!own.Handle)
            own = OpenProfileFile(FProperties.InputICC, cmsSigRgbData);
        const CMSHandles::Profile source = own.Handle ? std::move(own.Handle) : OpenSRGB();
        // Converted in place: every row is read before it is written.
        ConvertRows(source.get(), TYPE_BGRA_8, Bitmap.constBits(), size_t(Bitmap.bytesPerLine()), Bitmap);
        break;
    }
    default:
        TakeWorkingSpace();
        FReloadInput = true;
        break;
    }
}

void TmyCMS::LoadCmykPicture(TPicture& Picture, QImage& Bitmap)
{
    FProperties.SourceModel = 3;
    TakeWorkingSpace();
    FReloadInput = false;
    TLoadedProfile source = OpenProfileBytes(Picture.IccProfile, cmsSigCmykData);
    if (!source.Handle)
        source = OpenProfileFile(FProperties.CMYKICC, cmsSigCmykData);
    if (source.Handle) {
        Bitmap = QImage(Picture.Width, Picture.Height, QImage::Format_RGB32);
        if (Bitmap.isNull())
            throw EVistrelError("Cannot read \"" + FProperties.FileName + "\": there is not enough memory");
        const int32_t before = FPendingErrors;
        ConvertRows(source.Handle.get(), TYPE_CMYK_8_REV, Picture.Cmyk.get(), size_t(Picture.Width) * 4,
                    Bitmap);
        if (FPendingErrors == before)
            return;
    }
    // No profile to convert from, or one Little CMS refused: the plain conversion.
    ConvertCmykToRgb(Picture);
    Bitmap = std::move(Picture.Image);
}

void TmyCMS::LoadFileColorManaged(const std::string& FileName, QImage& Bitmap, double* ResolutionX,
                                  int64_t ExtraBytesPerPixel)
{
    TPictureLoadOptions options;
    options.KeepCmyk = FEnabled;
    options.ExtraBytesPerPixel = ExtraBytesPerPixel;
    // Read before anything is closed, so that a file that cannot be read leaves the open
    // document's profile as it was.
    TPicture picture = LoadPicture(FileName, options);
    if (ResolutionX)
        *ResolutionX = picture.DpiX;
    FProfileStream.clear();
    FInputProfile.reset();
    FMonitorProfile.reset();
    FProofProfile.reset();
    if (!FEnabled) {
        Bitmap = UnmanagedRgb32(std::move(picture));
        return;
    }
    FProperties.FileName = FileName;
    FProperties.OutputModel = 2;
    FProperties.OutputFormat = 2;
    if (picture.IsCmyk()) {
        LoadCmykPicture(picture, Bitmap);
    } else {
        Bitmap = OpaqueRgb32(std::move(picture.Image));
        LoadRgbPicture(picture.IccProfile, Bitmap);
    }
    FMonitorProfile = OpenProfileOrSRGB(FProperties.MonitorICC);
    FProofProfile = OpenProfileOrSRGB(FProperties.ProofICC);
    BuildDisplayTransform();
    ReportPendingErrors();
}
