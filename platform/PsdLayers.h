// Layered Photoshop documents: the flattened picture, the print resolution, and every layer as an
// RGBA picture with its rectangle and name, for the import dialogs and the layer chooser.
#pragma once

#include "image/types.h"

#include <QImage>

#include <string>
#include <vector>

enum class TPSDMessageKind { Error, Warning };

// A problem met while reading, for the caller to show: the reader itself shows nothing.
struct TPSDMessage {
    TPSDMessageKind Kind = TPSDMessageKind::Error;
    std::string Text;
};

struct TPSDChannel {
    std::vector<Byte> Buffer; // decoded samples, Width x Height x bytes per sample, until assembled
    int16_t ChannelID = 0;    // 0, 1, 2 ... colours, -1 transparency, -2 and below masks
    uint32_t DataLength = 0;  // of the channel's data in the file, its compression field included
    uint64_t DataPosition = 0;
    int32_t Width = 0; // the mask's size for mask channels, the layer's otherwise
    int32_t Height = 0;
};

struct TPSDLayer {
    int16_t ChannelCount = 0;
    std::vector<TPSDChannel> Channels;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    char BlendMode[4] = {0, 0, 0, 0};
    Byte Opacity = 255;
    Byte Clipping = 0;
    bool TransparencyProtected = false;
    bool Visible = true;
    std::string Name; // UTF-8: the Unicode name where the file has one, else the record's own
    int32_t MaskLeft = 0;
    int32_t MaskTop = 0;
    int32_t MaskWidth = 0;
    int32_t MaskHeight = 0;
};

struct TPSDImage {
    int32_t LayerCount = 0;
    std::vector<TPSDLayer> Layers;
    bool HasResolution = false;
    uint32_t HRes = 0;    // 16.16 fixed point
    int16_t HResUnit = 0; // 1 pixels per inch, 2 pixels per centimetre
    uint32_t VRes = 0;
    int16_t VResUnit = 0;
};

// What the 26-byte file header says.
struct TPSDHeader {
    int32_t Channels = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Depth = 0;       // bits per sample: 1, 8, 16 or 32
    int32_t Mode = 0;        // 0 bitmap, 1 grey, 2 indexed, 3 RGB, 4 CMYK, 7 multichannel, 8 duotone, 9 Lab
    int32_t Compression = 0; // of the flattened picture: 0 raw, 1 PackBits, 2 and 3 zip
};

class TPSDGraphic
{
  public:
    // Canvases and layers with more pixels than this are refused before their pixels are allocated.
    int64_t FMaxPixels = (int64_t(1) << 31) - 1;
    // The picture loader wants only the flattened picture.
    bool FReadLayers = true;

    // True at the start of every load, False once a message of kind Error has been added; callers
    // use the layers only when it is True.
    bool LoadSucceeded = false;
    std::vector<TPSDMessage> Messages;
    TPSDHeader FHeader;
    TPSDImage FImage;
    // The flattened picture, Format_RGB32 or Format_ARGB32.
    QImage Picture;

    // True for "8BPS" (any case) with version 1 and more than 26 bytes.
    static bool CanLoad(const Byte* Data, size_t Size);
    // The header into FHeader, the compression of the flattened picture included. False, with
    // LastError saying why, for anything that is not a sound version-1 document.
    bool ReadImageProperties(const Byte* Data, size_t Size);
    // Reads the whole document. Throws EVistrelError ("Cannot load image. Invalid or unexpected PSD or
    // PDD image format." and the reason) for a file that is not a document, that ends early, whose
    // flattened picture cannot be read or is too large; problems of the layer section become
    // Messages instead and leave the flattened picture readable.
    void LoadFromStream(const Byte* Data, size_t Size);
    void LoadFromFile(const std::string& FileName);

    int32_t LayerCount() const { return FImage.LayerCount; }
    // The layer's pixels clipped to the canvas; a 1 x 1 transparent picture when nothing of it lies
    // on the canvas. For an invalid Index or a layer without pixels Bitmap is left as it was and the
    // result is False.
    bool GetLayerBitmap(int32_t Index, QImage& Bitmap) const;
    // The unclipped rectangle; empty for an invalid Index.
    void GetLayerRect(int32_t Index, TRect& Rect) const;
    void GetLayerName(int32_t Index, std::string& Name) const;
    void GetImageRect(TRect& Rect) const;
    // False, leaving the four untouched, when the document states no resolution.
    bool GetResolution(uint32_t& HRes, int16_t& HResUnit, uint32_t& VRes, int16_t& VResUnit) const;

    const std::string& LastError() const { return FLastError; }

  private:
    const Byte* FData = nullptr;
    size_t FSize = 0;
    std::vector<QImage> FLayerBitmaps;
    std::vector<bool> FHasBitmap;
    std::vector<Byte> FPalette;
    std::string FLastError;
    std::string FName; // of the file being read, for messages; empty for bytes given directly

    void Load(const Byte* Data, size_t Size, const std::string& Name);
    std::string DocumentName() const;
    // Bytes a pixel of the flattened picture's planes takes while it is decoded.
    int64_t FlattenedPlaneBytes() const;
    // Bytes of the flattened picture: its pixels and the planes it is decoded from.
    int64_t FlattenedBytes() const;
    bool LayerColourModeKnown() const;
    // False, with a message naming the file, when the first Count layers, decoded, would not fit
    // in memory beside the flattened picture; checked before any of them is decoded.
    bool LayersFitInMemory(int32_t Count);
    void Report(TPSDMessageKind Kind, const std::string& Text);
    void ReadImageResources(uint64_t Position, uint64_t End);
    void ReadLayerSection(uint64_t Position, uint64_t End);
    bool ReadLayerInfo(uint64_t Position, uint64_t End);
    bool ReadLayerRecord(uint64_t& Position, uint64_t End, TPSDLayer& Layer, int32_t Index);
    bool LoadLayerChannel(int32_t LayerIndex, int32_t ChannelIndex);
    bool AssembleLayerBitmap(int32_t LayerIndex);
    void ReadFlattened(uint64_t Position);
};
