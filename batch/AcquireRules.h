// The scanner window's arithmetic, apart from the window: print sizes and their units, the resolution
// steps a scanner is asked for, the automatic output resolution, the quarter-turn bookkeeping of the
// preview, the plan of the final scan and the geometry that makes the final picture from it.
#pragma once

#include "image/FrameGeometry.h"
#include "image/ScanOutput.h"
#include "platform/Scanner.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

// 0 inches, 1 centimetres, 2 pixels.
enum TLengthUnit : Byte { luInches = 0, luCentimetres = 1, luPixels = 2 };
// 0 a standard size, 1 a custom size, 2 undefined (free).
enum TSizeOption : Byte { soStandard = 0, soCustom = 1, soFree = 2 };

struct TPictureSize {
    std::string Caption;
    double Width = 0; // 0 and 0: no fixed aspect
    double Height = 0;
    TLengthUnit SizeUnit = luInches;
    bool FixedAspect() const { return Width > 0 && Height > 0; }
};

// 2x3, 4x6, 6x8, 8x10 and 10x12 inches, captioned with an inch sign.
const std::array<TPictureSize, 5>& StandardSizes();

// The next step of the zoom table in from Zoom (the step above it), or out (the step below it), within
// the table; out from above the table is the step before the last.
int32_t NextZoomStep(int32_t Zoom, bool ZoomIn);

// The resolutions a scanner is asked for, ascending.
inline constexpr std::array<int32_t, 24> ResolutionSteps = {50,   72,   96,   150,  200,  240,  300,  360,
                                                            400,  600,  720,  800,  1200, 1600, 1800, 2400,
                                                            3200, 4000, 4800, 5600, 6400, 7200, 8000, 9600};

// The step of ResolutionSteps above Value (Up) or below it within the device's range (neither below its
// minimum nor at its maximum); a device with a list of resolutions gets the entry of its list nearest that
// step. A device whose range holds no step gets Value within its range.
double SnapResolution(int32_t Value, bool Up, const TScanResolutions& Device);

// The resolution that gives a print of Width x Height inches a pleasing number of pixels: three million
// and a share of five million per 11 inches of its mean side, eight million at most; 0 for no print.
int32_t PleasingDpi(double Width, double Height);

// The output resolution that gives a print of the size a pleasing number of pixels: for inches and
// centimetres the step below a resolution that falls as the print grows; for pixels the resolution
// the frame was measured at. A free size measures the frame (in pixels of a picture at FrameDpi).
double AutoOutputDpi(const TPictureSize& Size, const TFrame& Frame, double FrameDpi,
                     const TScanResolutions& Device);

// A length in one unit in another, pixels at Dpi (72 when Dpi is not positive). Pixels are whole.
double ConvertLength(double Value, TLengthUnit From, TLengthUnit To, double Dpi);

// Quarter turns counter-clockwise and a left-right mirror, the mirror applied first.
struct TTurnState {
    uint8_t Turns = 0;
    bool Mirror = false;
    void RotateCCW() { Turns = uint8_t((Turns + 1) % 4); }
    void RotateCW() { Turns = uint8_t((Turns + 3) % 4); }
    // A mirror after the turns is the same as the mirror first and the turns the other way round.
    void Flip()
    {
        Mirror = !Mirror;
        if (Turns % 2 == 1)
            Turns = uint8_t(4 - Turns);
    }
    bool IsIdentity() const { return Turns == 0 && !Mirror; }
    friend bool operator==(const TTurnState&, const TTurnState&) = default;
};

// The corners of a frame drawn on the turned preview, in the preview as it was scanned.
std::array<TPoint, 4> CornersAsScanned(const std::array<TPoint, 4>& Corners, TTurnState Turned,
                                       int32_t PreviewWidth, int32_t PreviewHeight);

// The final scan: the area of the bed (the frame's box and a margin of a tenth of an inch, within the
// bed), the resolution to ask for, and the most the memory allows.
struct TScanPlan {
    std::array<TPoint, 4> Corners{}; // in the preview as it was scanned
    TScanArea Area;                  // inches
    double Resolution = 0;
    double MemoryLimitDpi = 0; // the highest resolution whose scan and result fit into the budget
    bool Fits = false;         // even the lowest step does not fit when false
};

struct TScanRequest {
    TFrame Frame; // on the preview as it is shown
    TTurnState BeforeCrop;
    int32_t PreviewWidth = 0;
    int32_t PreviewHeight = 0;
    double PreviewDpi = 0;
    double OutputDpi = 0;
    TSizeOption Option = soStandard;
    TPictureSize Size;
    TScanResolutions Device;
    // Bytes free for the scan and everything made from it, and what one pixel of the result costs
    // (the picture and the document it becomes).
    int64_t MemoryBudget = 0;
    int64_t BytesPerOutputPixel = 0;
};

// Bytes a scanned pixel costs while the scan is read: the device's three bytes and the picture's four.
inline constexpr int64_t BytesPerScannedPixel = 7;
// The largest preview of the bed: at 72 dpi a bed is well under a million pixels, but a device whose
// least resolution is far higher would fill the memory with it.
inline constexpr int64_t PreviewPixelLimit = 40'000'000;

TScanPlan PlanFinalScan(const TScanRequest& Request);

// The frame's corners in pixels of the scan of Area at ScanDpi, from corners in the preview as scanned.
std::array<TPoint, 4> CornersInScan(const std::array<TPoint, 4>& Corners, const TScanArea& Area,
                                    double ScanDpi, double PreviewDpi);

// The size of the result in pixels at OutputDpi: the print size, or for a free size the picture's own
// at PictureDpi; it follows the picture's orientation (the longer side where the picture's is longer).
std::pair<int32_t, int32_t> OutputSize(const TPictureSize& Size, double OutputDpi, int32_t PictureWidth,
                                       int32_t PictureHeight, double PictureDpi);

// Everything between a picture (a scan, or the preview) and the result: the mirror and turns before the
// crop, the crop by the frame (corners in the picture's own pixels), the mirror and turns after it, and
// the scale to the output size when Scale.
TPictureGeometry FinalGeometry(int32_t PictureWidth, int32_t PictureHeight,
                               const std::array<TPoint, 4>& Corners, TTurnState BeforeCrop,
                               TTurnState AfterCrop, TSizeOption Option, const TPictureSize& Size, bool Scale,
                               double OutputDpi, double PictureDpi);

// The scanner window's stored choices (settings group "acquire"); values missing from the store, of the
// wrong kind or out of range keep the defaults.
struct TAcquireSettings {
    TSizeOption SizeOptions = soStandard;
    int32_t StdSizeIndex = 1;
    double CustomWidth = 4;
    double CustomHeight = 6;
    TLengthUnit LengthUnit = luInches;
    bool UseScannerUI = false;
    bool DoAutoLevel = false;
    int32_t DpiSetting = 0; // 0 automatic, 1 custom
    int32_t CustomDpiVal = 150;
    int32_t TmpFolderOptions = 0; // 0 the temporary folder, 1 a folder of the operator's
    std::string CustomFolderPath; // empty: the user's Pictures folder
};
TAcquireSettings LoadAcquireSettings();
void SaveAcquireSettings(const TAcquireSettings& Settings);
