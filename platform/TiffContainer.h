// The program's own file for stored jackets and templates: an RGBA picture and its thumbnail as two
// pages of a TIFF structure behind the signature "Zv", every offset counted from that first byte.
#pragma once

#include "image/types.h"

#include <QIODevice>
#include <QImage>

#include <string>
#include <vector>

// The Software text of both pages of every container the program writes; a thumbnail page is taken
// for the program's own only when it carries exactly this text. Fifteen characters.
inline constexpr char ContainerSoftwareText[] = "Vistrel Items 1";
static_assert(sizeof(ContainerSoftwareText) == 16);

// The resolution both pages of one container carry: XResolution and YResolution as rationals and
// the unit (2 inch, 3 centimetre). The default is what a container without a known source states.
struct TContainerResolution {
    uint32_t XNumerator = 877;
    uint32_t XDenominator = 10;
    uint32_t YNumerator = 877;
    uint32_t YDenominator = 10;
    uint16_t Unit = 2;
};

// The resolution of a PSD file (16.16 fixed point per unit, units as TIFF codes: 2 inch,
// 3 centimetre) as a container stores it: the whole part over 1 with HResUnit. It applies only to
// the writes it is passed to.
TContainerResolution SetTiffContainerResolution(uint32_t HRes, int32_t HResUnit, uint32_t VRes,
                                                int32_t VResUnit);

// Writes one container from Stream's current position: Image as the first page, Thumbnail as the
// second (both any QImage format; their B, G, R, A bytes become R, G, B, A in the file, alpha
// unpremultiplied). The callers' images are not changed. Throws EVistrelError for an empty image, a
// side of 65536 or more, a file beyond the 4 GB that its offsets can reach, or a failed write.
void WriteTiffContainer(QIODevice& Stream, const QImage& Image, const QImage& Thumbnail,
                        const TContainerResolution& Resolution = {});

// Writes a new container file through a temporary file beside it, renamed over FileName only once it
// is complete, so that a failed write leaves an older file as it was. Throws EVistrelError.
void WriteTiffContainerFile(const std::string& FileName, const QImage& Image, const QImage& Thumbnail,
                            const TContainerResolution& Resolution = {});

// One directory entry as read: the value field's four bytes are kept as they stand in the file, so
// that values are taken at their own type and byte order.
struct TZvIfdEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    Byte Value[4] = {0, 0, 0, 0};
};

// What one page's directory says.
struct TZvImageProperties {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t RowsPerStrip = 0;
    uint32_t SamplesPerPixel = 1;
    uint32_t BitsPerSample = 1;
    uint32_t TileWidth = 0;
    uint32_t TileLength = 0;
    bool Tiled = false;
    uint32_t Compression = 1;
    uint32_t Photometric = 2;
    uint32_t PlanarConfiguration = 1;
    bool HasAlpha = false;
    float XResolution = 0; // pixels per inch; 0 when the page states none
    float YResolution = 0;
    uint32_t ResolutionUnit = 2;
    std::string Software;
    uint32_t Predictor = 1;
    uint32_t FillOrder = 1;
    uint32_t IfdOffset = 0; // of this page's directory, from the container's first byte
};

// Reads containers from memory (a mapped file or a buffer). Every read checks each offset and count
// against the data's end and refuses directory chains that loop.
class TZvTIFFGraphic
{
  public:
    // Pictures with more pixels than this are refused before their pixels are allocated.
    int64_t FMaxPixels = (int64_t(1) << 31) - 1;

    // True for "Zv", a byte order of "II" or "MM", version 42 and a first directory inside the data.
    static bool CanLoad(const Byte* Data, size_t Size);

    // The properties of page ImageIndex (0 the picture, 1 the thumbnail). False, with LastError
    // saying why, when the header, the chain of directories or the page's tags are not sound.
    bool ReadImageProperties(const Byte* Data, size_t Size, uint32_t ImageIndex);

    // Page 0 into Bitmap (Format_ARGB32, alpha 255 where the page has none). Throws EVistrelError
    // with the reason; Bitmap is then unchanged.
    void LoadFromStream(const Byte* Data, size_t Size, QImage& Bitmap);

    // Page 1 into Bitmap when it is one of the program's own thumbnails (its Software text is
    // ContainerSoftwareText) in strips; False, with Bitmap unchanged, otherwise. The first page is
    // not decoded.
    bool LoadThumbnail(const Byte* Data, size_t Size, QImage& Bitmap);
    bool LoadThumbnail(const std::string& FileName, QImage& Bitmap);

    // ---- Tags of the directory last read ----------------------------------------------------
    bool FindTag(uint32_t Tag, int32_t& Index) const;
    // One BYTE, SHORT or LONG value, or Default when the tag is absent.
    uint32_t GetValue(uint32_t Tag, uint32_t Default) const;
    uint32_t GetValueAndCount(uint32_t Tag, uint32_t& Count, uint32_t Default) const;
    // One value as a float (a RATIONAL as numerator / denominator), or Default when absent. False
    // when the value cannot be read or a denominator is 0.
    bool GetFloatValue(uint32_t Tag, float Default, float& Value);
    // All values of a tag, empty when it is absent. False when they lie beyond the data.
    bool GetByteValues(uint32_t Tag, std::vector<Byte>& Values);
    bool GetCardinalValues(uint32_t Tag, std::vector<uint32_t>& Values);
    bool GetFloatValues(uint32_t Tag, std::vector<float>& Values);

    const TZvImageProperties& Properties() const { return FProperties; }
    const std::vector<TZvIfdEntry>& Ifd() const { return FIfd; }
    const std::string& LastError() const { return FLastError; }

  private:
    const Byte* FData = nullptr;
    size_t FSize = 0;
    bool FBigEndian = false;
    std::vector<TZvIfdEntry> FIfd;
    TZvImageProperties FProperties;
    std::string FLastError;

    void Attach(const Byte* Data, size_t Size);
    uint16_t Read16(uint64_t Offset) const;
    uint32_t Read32(uint64_t Offset) const;
    void ReadIfd(uint32_t Offset);
    void SortIfd();
    void ReadProperties();
    void CheckedValues(const TZvIfdEntry& Entry, uint32_t Size, const Byte*& Values) const;
    void DecodePage(QImage& Bitmap);
};
