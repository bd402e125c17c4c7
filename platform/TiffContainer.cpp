// Writing and reading the two-page "Zv" container: the writer lays out the exact bytes of the
// program's stored items; the reader takes any sound 8-bit strip page of such a structure.
#include "platform/TiffContainer.h"

#include "image/SafeFile.h"
#include "image/common.h"
#include "platform/PictureFile.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

namespace
{

// The TIFF field types by their standard codes; a directory entry's type tells how many bytes each
// of its values takes.
constexpr uint16_t ttByte = 1, ttAscii = 2, ttShort = 3, ttLong = 4, ttRational = 5, ttSByte = 6,
                   ttUndefined = 7, ttSShort = 8, ttSLong = 9, ttSRational = 10, ttFloat = 11;

// Width and height are written as SHORT entries, so each side must fit in 16 bits.
constexpr uint32_t ContainerSideLimit = 65536;
// Every offset in the container is a 32-bit LONG, so the last directory must end at or below this
// byte.
constexpr uint64_t ContainerOffsetLimit = 0xFFFFFFFFull;
// "ZvII", the version 42 and the first directory's offset: 4 + 2 + 4 bytes.
constexpr uint32_t ContainerHeaderSize = 10;
// XResolution, YResolution, four BitsPerSample values and the Software text before each page's pixels.
constexpr uint32_t PagePreludeSize = 8 + 8 + 8 + 15;
// The writer's directory always holds these sixteen entries, and IfdSize follows from it: 2 for
// the count, 12 per entry and 4 for the next directory's offset, 198 bytes in all.
constexpr uint16_t ContainerEntryCount = 16;
constexpr uint32_t IfdSize = 2 + ContainerEntryCount * 12 + 4;
// Colours and an alpha, with room for extra samples that are skipped.
constexpr uint32_t MaxSamplesPerPixel = 16;

// Bytes per value of a field type; 0 for a type this reader does not know, which each caller takes
// as unreadable.
uint32_t TypeSize(uint16_t Type)
{
    switch (Type) {
    case ttByte:
    case ttAscii:
    case ttSByte:
    case ttUndefined:
        return 1;
    case ttShort:
    case ttSShort:
        return 2;
    case ttLong:
    case ttSLong:
    case ttFloat:
        return 4;
    case ttRational:
    case ttSRational:
        return 8;
    default:
        return 0;
    }
}

// Every reading and writing failure goes through here as EVistrelError; the reader's public entry
// points catch it and keep its text in FLastError.
[[noreturn]] void Refuse(const std::string& Reason)
{
    throw EVistrelError(Reason);
}

// ---- Writing ----------------------------------------------------------------------------------------

class TLittleEndianWriter
{
  public:
    explicit TLittleEndianWriter(QIODevice& Stream) : FStream(Stream) {}

    // A short write throws at once, so a container is either written whole or the caller sees an
    // exception.
    void Bytes(const void* Data, size_t Size)
    {
        if (FStream.write(static_cast<const char*>(Data), qint64(Size)) != qint64(Size))
            Refuse("WriteTiffContainer: the container cannot be written (" +
                   FStream.errorString().toStdString() + ")");
    }
    // Least significant byte first, whatever the machine's order: 0x1234 goes out as 34 12.
    void U16(uint16_t Value)
    {
        const Byte b[2] = {Byte(Value), Byte(Value >> 8)};
        Bytes(b, 2);
    }
    void U32(uint32_t Value)
    {
        const Byte b[4] = {Byte(Value), Byte(Value >> 8), Byte(Value >> 16), Byte(Value >> 24)};
        Bytes(b, 4);
    }
    // One 12-byte directory entry. The value is always written as a full 32-bit word; for a single
    // SHORT the number then sits in the entry's first two bytes, where a little-endian reader
    // looks for it.
    void Entry(uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value)
    {
        U16(Tag);
        U16(Type);
        U32(Count);
        U32(Value);
    }

  private:
    QIODevice& FStream;
};

// The offsets of one page's prelude items and pixels.
struct TPageLayout {
    // Width and Height are the page's sides; XResolution, YResolution, BitsPerSample and Software
    // hold the file offsets of those prelude items, and Pixels the offset of the pixel data.
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t XResolution = 0;
    uint32_t YResolution = 0;
    uint32_t BitsPerSample = 0;
    uint32_t Software = 0;
    uint32_t Pixels = 0;
    // Width × Height × 4; it fits in 32 bits because WriteTiffContainer refuses any container
    // whose offsets pass 4 GB before it lays out a page.
    uint32_t PixelBytes = 0;
};

// RGB32 and ARGB32 pass unchanged; any other format, premultiplied ARGB included, becomes straight
// ARGB32, so the writer handles exactly two layouts.
QImage AsStraightArgb32(const QImage& Image)
{
    if (Image.format() == QImage::Format_ARGB32 || Image.format() == QImage::Format_RGB32)
        return Image;
    QImage converted = Image.convertToFormat(QImage::Format_ARGB32);
    if (converted.isNull())
        Refuse("WriteTiffContainer: there is not enough memory to convert the picture");
    return converted;
}

// Sides run 1..65535; a null or empty picture is refused as well as one that a SHORT cannot hold.
void CheckContainerSide(const QImage& Image, const char* What)
{
    if (Image.isNull() || Image.width() <= 0 || Image.height() <= 0)
        Refuse(std::string("WriteTiffContainer: the ") + What + " is empty");
    if (uint32_t(Image.width()) >= ContainerSideLimit || uint32_t(Image.height()) >= ContainerSideLimit)
        Refuse(std::string("WriteTiffContainer: the ") + What + " of " + std::to_string(Image.width()) +
               " x " + std::to_string(Image.height()) +
               " pixels is too large for a container (each side must stay below 65536)");
}

// The 39 bytes before each page's pixels, in the order LayOutPage assigns them: two rationals,
// four 8s for the samples' depth, then the 15-byte software text.
void WritePrelude(TLittleEndianWriter& Out, const TContainerResolution& Resolution)
{
    Out.U32(Resolution.XNumerator);
    Out.U32(Resolution.XDenominator);
    Out.U32(Resolution.YNumerator);
    Out.U32(Resolution.YDenominator);
    // Four samples, red, green, blue and alpha, each 8 bits deep.
    for (int i = 0; i < 4; ++i)
        Out.U16(8);
    Out.Bytes(ContainerSoftwareText, 15);
}

// Rows go out top to bottom as R, G, B, A bytes, one row buffer reused for the whole picture so no
// full-size copy is made.
void WritePixels(TLittleEndianWriter& Out, const QImage& Image)
{
    const int32_t width = Image.width();
    std::vector<Byte> row(size_t(width) * 4);
    // RGB32 has no real alpha, so its pixels are written fully opaque.
    const bool opaque = Image.format() == QImage::Format_RGB32;
    for (int32_t y = 0; y < Image.height(); ++y) {
        const Byte* source = Image.constScanLine(y);
        Byte* target = row.data();
        for (int32_t x = 0; x < width; ++x, source += 4, target += 4) {
            // The source bytes lie as blue, green, red, alpha, the layout of a 32-bit ARGB pixel
            // on a little-endian machine; they are swapped into TIFF's red-first order.
            target[0] = source[2];
            target[1] = source[1];
            target[2] = source[0];
            target[3] = opaque ? 255 : source[3];
        }
        Out.Bytes(row.data(), row.size());
    }
}

// Entries go out in ascending tag order, as a TIFF directory keeps them; NextIfd chains the first
// page to the thumbnail and 0 ends the chain.
void WriteIfd(TLittleEndianWriter& Out, const TPageLayout& Page, bool Thumbnail, uint16_t Unit,
              uint32_t NextIfd)
{
    Out.U16(ContainerEntryCount);
    // A 1 here marks the page as a reduced-resolution version of another, which is how the
    // thumbnail is told apart.
    Out.Entry(254, ttLong, 1, Thumbnail ? 1 : 0);
    Out.Entry(256, ttShort, 1, Page.Width);
    Out.Entry(257, ttShort, 1, Page.Height);
    // Four SHORTs take 8 bytes, more than an entry holds, so the value is the offset of the depths
    // written in the prelude; the rationals and the 15-character text below are pointed to the
    // same way.
    Out.Entry(258, ttShort, 4, Page.BitsPerSample);
    Out.Entry(259, ttShort, 1, 1);
    // Uncompressed, RGB photometric interpretation.
    Out.Entry(262, ttShort, 1, 2);
    // A single strip holds the whole page: its offset here, RowsPerStrip equal to the height and
    // the byte count the full pixel size.
    Out.Entry(273, ttLong, 1, Page.Pixels);
    Out.Entry(277, ttShort, 1, 4);
    Out.Entry(278, ttLong, 1, Page.Height);
    Out.Entry(279, ttLong, 1, Page.PixelBytes);
    Out.Entry(282, ttRational, 1, Page.XResolution);
    Out.Entry(283, ttRational, 1, Page.YResolution);
    Out.Entry(284, ttShort, 1, 1);
    Out.Entry(296, ttShort, 1, Unit);
    Out.Entry(305, ttAscii, 15, Page.Software);
    // One extra sample beyond the three colours, which the reader treats as alpha.
    Out.Entry(338, ttShort, 1, 1);
    Out.U32(NextIfd);
}

// Places a page that begins at Start. With Start 10 (the first page), the X resolution is at 10, Y
// at 18, the depths at 26, the text at 34 and the pixels at 49.
TPageLayout LayOutPage(uint64_t Start, const QImage& Image)
{
    TPageLayout page;
    page.Width = uint32_t(Image.width());
    page.Height = uint32_t(Image.height());
    page.XResolution = uint32_t(Start);
    page.YResolution = uint32_t(Start + 8);
    page.BitsPerSample = uint32_t(Start + 16);
    page.Software = uint32_t(Start + 24);
    page.Pixels = uint32_t(Start + PagePreludeSize);
    page.PixelBytes = page.Width * page.Height * 4;
    return page;
}

// ---- Reading ----------------------------------------------------------------------------------------

uint32_t FromBytes(const Byte* P, uint32_t Size, bool BigEndian)
{
    // Size bytes, up to 4, into a number in either byte order: the bytes 2A 00 read little-endian
    // and 00 2A read big-endian both give 42.
    uint32_t value = 0;
    for (uint32_t i = 0; i < Size; ++i)
        value |= uint32_t(P[BigEndian ? Size - 1 - i : i]) << (8 * i);
    return value;
}

// PackBits into exactly Need bytes; False when the data runs out first.
bool UnpackBits(const Byte* Source, size_t SourceSize, Byte* Target, size_t Need)
{
    // Stops either when Need bytes are out or when the source is used up, whichever comes first.
    size_t in = 0, out = 0;
    while (out < Need && in < SourceSize) {
        // The header byte as signed: 0..127 announces n + 1 literal bytes, -1..-127 a run of one
        // byte repeated 1 - n times, and -128 nothing at all.
        const int n = int8_t(Source[in++]);
        if (n >= 0) {
            // A literal run is clipped to what is still needed, so extra bytes in the last run
            // cannot write past Target.
            const size_t count = std::min<size_t>(size_t(n) + 1, Need - out);
            if (in + count > SourceSize)
                return false;
            std::memcpy(Target + out, Source + in, count);
            in += size_t(n) + 1;
            out += count;
        } else if (n != -128) {
            if (in >= SourceSize)
                return false;
            const size_t count = std::min<size_t>(size_t(1 - n), Need - out);
            std::memset(Target + out, Source[in++], count);
            out += count;
        }
    }
    // True only when the target is completely filled; a source that ends early leaves out short
    // and is refused.
    return out == Need;
}

// One row of 8-bit samples (SamplesPerPixel apart) into B, G, R, A.
void ConvertRow(const Byte* Source, Byte* Target, uint32_t Width, uint32_t Samples, bool Grey, bool Alpha,
                bool MinIsWhite)
{
    // Only the first one (grey) or three (colour) samples and possibly the one after them are
    // used; further extra samples are stepped over by Samples.
    for (uint32_t x = 0; x < Width; ++x, Source += Samples, Target += 4) {
        if (Grey) {
            // MinIsWhite inverts the grey, so 0 becomes white: 30 is stored as 225.
            const Byte v = MinIsWhite ? Byte(255 - Source[0]) : Source[0];
            Target[0] = Target[1] = Target[2] = v;
            // For grey with alpha, the alpha is the sample right after the grey one.
            Target[3] = Alpha ? Source[1] : 255;
        } else {
            Target[0] = Source[2];
            Target[1] = Source[1];
            Target[2] = Source[0];
            Target[3] = Alpha ? Source[3] : 255;
        }
    }
}

// Data points into the mapping or into Copy, so it stays valid only while File and Copy live; the
// caller keeps both alive until it has decoded. An empty file counts as unreadable.
bool MapFile(QFile& File, const std::string& FileName, const Byte*& Data, size_t& Size, QByteArray& Copy)
{
    File.setFileName(QString::fromStdString(FileName));
    if (!File.open(QIODevice::ReadOnly))
        return false;
    Size = size_t(File.size());
    if (Size == 0)
        return false;
    // Mapping avoids copying the file; when the system cannot map it, the whole file is read into
    // Copy instead and Size becomes what was actually read.
    if (const uchar* mapped = File.map(0, qint64(Size))) {
        Data = mapped;
        return true;
    }
    Copy = File.readAll();
    Data = reinterpret_cast<const Byte*>(Copy.constData());
    Size = size_t(Copy.size());
    return File.error() == QFileDevice::NoError;
}

} // namespace

// Only the upper 16 bits of HRes and VRes are kept and stored over 10000: 300 in the upper half
// (300 << 16) gives 3000000/10000 = 300.
TContainerResolution SetTiffContainerResolution(uint32_t HRes, int32_t HResUnit, uint32_t VRes,
                                                int32_t VResUnit)
{
    (void)VResUnit; // one unit serves both directions of a TIFF page
    TContainerResolution resolution;
    resolution.XNumerator = (HRes >> 16) * 10000;
    resolution.XDenominator = 10000;
    resolution.YNumerator = (VRes >> 16) * 10000;
    resolution.YDenominator = 10000;
    // Units 1..3 are TIFF's none, inch and centimetre; anything else falls back to inch.
    resolution.Unit = HResUnit >= 1 && HResUnit <= 3 ? uint16_t(HResUnit) : uint16_t(2);
    return resolution;
}

// The file is the header, page one's prelude and pixels, the thumbnail's prelude and pixels, then
// both directories at the end.
void WriteTiffContainer(QIODevice& Stream, const QImage& Image, const QImage& Thumbnail,
                        const TContainerResolution& Resolution)
{
    CheckContainerSide(Image, "image");
    CheckContainerSide(Thumbnail, "thumbnail");
    const uint64_t firstPixels = uint64_t(Image.width()) * uint64_t(Image.height()) * 4;
    const uint64_t secondPixels = uint64_t(Thumbnail.width()) * uint64_t(Thumbnail.height()) * 4;
    // For a 100 × 50 picture: 10 + 39 + 20000 puts the thumbnail's prelude at 20049.
    const uint64_t secondPage = ContainerHeaderSize + PagePreludeSize + firstPixels;
    // With a 20 × 10 thumbnail, 20049 + 39 + 800 puts the first directory at 20888, the second at
    // 20888 + 198 = 21086, and the file ends at 21284.
    const uint64_t firstIfd = secondPage + PagePreludeSize + secondPixels;
    // Checked before any byte is written, so a picture too large leaves the stream untouched.
    if (firstIfd + 2 * IfdSize > ContainerOffsetLimit)
        Refuse("WriteTiffContainer: a container of " + std::to_string(Image.width()) + " x " +
               std::to_string(Image.height()) + " pixels would exceed the 4 GB its offsets can reach");
    // Converted only after both sides and the total size have passed, so an unfit picture costs no
    // conversion.
    const QImage image = AsStraightArgb32(Image);
    const QImage thumbnail = AsStraightArgb32(Thumbnail);
    const TPageLayout first = LayOutPage(ContainerHeaderSize, image);
    const TPageLayout second = LayOutPage(secondPage, thumbnail);

    // Every offset is known before the first byte, so the header carries the real first-directory
    // offset at once and the stream is written front to back.
    TLittleEndianWriter out(Stream);
    // The signature and byte-order mark that CanLoad looks for; the order is always little-endian,
    // matching TLittleEndianWriter.
    out.Bytes("ZvII", 4);
    out.U16(42);
    out.U32(uint32_t(firstIfd));
    WritePrelude(out, Resolution);
    WritePixels(out, image);
    WritePrelude(out, Resolution);
    WritePixels(out, thumbnail);
    // The first directory points to the one written right after it.
    WriteIfd(out, first, false, Resolution.Unit, uint32_t(firstIfd + IfdSize));
    WriteIfd(out, second, true, Resolution.Unit, 0);
}

void WriteTiffContainerFile(const std::string& FileName, const QImage& Image, const QImage& Thumbnail,
                            const TContainerResolution& Resolution)
{
    // The container goes through TSafeFile; Commit is reached only when WriteTiffContainer
    // returned without an exception.
    TSafeFile file(FileName);
    try {
        WriteTiffContainer(file, Image, Thumbnail, Resolution);
    } catch (const EVistrelError&) {
        // A failed write is told with the file's name rather than the writer's.
        if (file.Failed())
            file.ThrowFailure({});
        throw;
    }
    file.Commit();
}

// ---- TZvTIFFGraphic -------------------------------------------------------------------------------------

bool TZvTIFFGraphic::CanLoad(const Byte* Data, size_t Size)
{
    // The header must be followed by at least one byte, carry "Zv" and a byte-order mark of II or
    // MM.
    if (Size <= ContainerHeaderSize || Data[0] != 'Z' || Data[1] != 'v')
        return false;
    const bool big = Data[2] == 'M' && Data[3] == 'M';
    if (!big && !(Data[2] == 'I' && Data[3] == 'I'))
        return false;
    // The version must be 42 and the first directory's offset must lie inside the data; the
    // directory itself is checked later by ReadIfd.
    return FromBytes(Data + 4, 2, big) == 42 && FromBytes(Data + 6, 4, big) < Size;
}

// Resets everything read from earlier data, so one reader can be reused for file after file.
void TZvTIFFGraphic::Attach(const Byte* Data, size_t Size)
{
    FData = Data;
    FSize = Size;
    FIfd.clear();
    FProperties = TZvImageProperties();
    FLastError.clear();
}

// Offsets are 64-bit here, so Offset + 2 cannot wrap before it is compared with the size.
uint16_t TZvTIFFGraphic::Read16(uint64_t Offset) const
{
    if (Offset + 2 > FSize)
        Refuse("the container ends inside a directory");
    return uint16_t(FromBytes(FData + Offset, 2, FBigEndian));
}

uint32_t TZvTIFFGraphic::Read32(uint64_t Offset) const
{
    if (Offset + 4 > FSize)
        Refuse("the container ends inside a directory");
    return FromBytes(FData + Offset, 4, FBigEndian);
}

void TZvTIFFGraphic::ReadIfd(uint32_t Offset)
{
    // The entries' four value bytes are copied raw; whether they are the values themselves or an
    // offset is decided later by CheckedValues from the type and count.
    const uint16_t count = Read16(Offset);
    if (count == 0)
        Refuse("a directory of the container is empty");
    // The whole directory is checked against the end of the data once, before the loop reads its
    // entries.
    if (uint64_t(Offset) + 2 + uint64_t(count) * 12 > FSize)
        Refuse("a directory of the container lies beyond the end of the file");
    FIfd.resize(count);
    for (uint16_t i = 0; i < count; ++i) {
        const uint64_t at = uint64_t(Offset) + 2 + uint64_t(i) * 12;
        TZvIfdEntry& entry = FIfd[i];
        entry.Tag = Read16(at);
        entry.Type = Read16(at + 2);
        entry.Count = Read32(at + 4);
        std::memcpy(entry.Value, FData + at + 8, 4);
    }
    // Sorted so FindTag can search by binary search, whatever order the file gave.
    SortIfd();
    FProperties.IfdOffset = Offset;
}

void TZvTIFFGraphic::SortIfd()
{
    // Stable, so of entries with the same tag the first in the file stays first and is the one
    // FindTag returns.
    std::stable_sort(FIfd.begin(), FIfd.end(),
                     [](const TZvIfdEntry& A, const TZvIfdEntry& B) { return A.Tag < B.Tag; });
}

bool TZvTIFFGraphic::FindTag(uint32_t Tag, int32_t& Index) const
{
    // The first entry whose tag is not below Tag; it is a match only when the tags are equal.
    const auto it = std::lower_bound(FIfd.begin(), FIfd.end(), Tag,
                                     [](const TZvIfdEntry& E, uint32_t T) { return E.Tag < T; });
    if (it == FIfd.end() || it->Tag != Tag)
        return false;
    Index = int32_t(it - FIfd.begin());
    return true;
}

void TZvTIFFGraphic::CheckedValues(const TZvIfdEntry& Entry, uint32_t Size, const Byte*& Values) const
{
    // In 64 bits, so a count near 2^32 times 8 bytes cannot wrap into a small size that passes the
    // check.
    const uint64_t total = uint64_t(Entry.Count) * Size;
    // Up to four bytes of values live inside the entry itself; larger sets are reached through the
    // offset the entry holds.
    if (total <= 4) {
        Values = Entry.Value;
        return;
    }
    const uint32_t offset = FromBytes(Entry.Value, 4, FBigEndian);
    if (uint64_t(offset) + total > FSize)
        Refuse("the values of tag " + std::to_string(Entry.Tag) + " lie beyond the end of the file");
    Values = FData + offset;
}

// Only the first value of a type of 1, 2 or 4 bytes is read, straight from the entry; rationals
// and unknown types give Default, yet Count still reports the entry's count.
uint32_t TZvTIFFGraphic::GetValueAndCount(uint32_t Tag, uint32_t& Count, uint32_t Default) const
{
    int32_t index = 0;
    Count = 0;
    if (!FindTag(Tag, index))
        return Default;
    const TZvIfdEntry& entry = FIfd[size_t(index)];
    Count = entry.Count;
    const uint32_t size = TypeSize(entry.Type);
    if (entry.Count == 0 || size == 0 || size > 4)
        return Default;
    return FromBytes(entry.Value, size, FBigEndian);
}

uint32_t TZvTIFFGraphic::GetValue(uint32_t Tag, uint32_t Default) const
{
    uint32_t count = 0;
    return GetValueAndCount(Tag, count, Default);
}

// A missing tag is not an error: true with no values. A type wider than 4 bytes, or unknown, gives
// false.
bool TZvTIFFGraphic::GetCardinalValues(uint32_t Tag, std::vector<uint32_t>& Values)
{
    Values.clear();
    int32_t index = 0;
    // Values read from an offset are bounds-checked as a whole through CheckedValues before any of
    // them is read.
    if (!FindTag(Tag, index))
        return true;
    const TZvIfdEntry& entry = FIfd[size_t(index)];
    const uint32_t size = TypeSize(entry.Type);
    if (size == 0 || size > 4)
        return false;
    try {
        const Byte* values = nullptr;
        CheckedValues(entry, size, values);
        Values.resize(entry.Count);
        for (uint32_t i = 0; i < entry.Count; ++i)
            Values[i] = FromBytes(values + size_t(i) * size, size, FBigEndian);
    } catch (const EVistrelError& error) {
        FLastError = error.what();
        Values.clear();
        return false;
    }
    return true;
}

// Bytes of any type, Count of them, for the software text; ASCII entries are taken byte for byte.
bool TZvTIFFGraphic::GetByteValues(uint32_t Tag, std::vector<Byte>& Values)
{
    Values.clear();
    int32_t index = 0;
    if (!FindTag(Tag, index))
        return true;
    const TZvIfdEntry& entry = FIfd[size_t(index)];
    try {
        const Byte* values = nullptr;
        CheckedValues(entry, 1, values);
        Values.assign(values, values + entry.Count);
    } catch (const EVistrelError& error) {
        FLastError = error.what();
        return false;
    }
    return true;
}

// Rationals become their quotient, FLOATs keep their bit pattern, and integer types are converted;
// any failure clears Values, stores the reason and returns false.
bool TZvTIFFGraphic::GetFloatValues(uint32_t Tag, std::vector<float>& Values)
{
    Values.clear();
    int32_t index = 0;
    if (!FindTag(Tag, index))
        return true;
    const TZvIfdEntry& entry = FIfd[size_t(index)];
    const uint32_t size = TypeSize(entry.Type);
    if (size == 0)
        return false;
    try {
        const Byte* values = nullptr;
        CheckedValues(entry, size, values);
        Values.resize(entry.Count);
        for (uint32_t i = 0; i < entry.Count; ++i) {
            const Byte* p = values + size_t(i) * size;
            // Signed rationals read both halves as 32-bit signed numbers, so 0xFFFFFFFF / 2 gives
            // -0.5 rather than a huge value.
            if (entry.Type == ttRational || entry.Type == ttSRational) {
                const uint32_t numerator = FromBytes(p, 4, FBigEndian);
                const uint32_t denominator = FromBytes(p + 4, 4, FBigEndian);
                if (denominator == 0)
                    Refuse("tag " + std::to_string(Tag) + " holds a fraction with a zero denominator");
                Values[i] = entry.Type == ttRational
                                ? float(double(numerator) / double(denominator))
                                : float(double(int32_t(numerator)) / double(int32_t(denominator)));
            } else if (entry.Type == ttFloat) {
                // The 32 bits are assembled in the file's order first, then copied into the float
                // unchanged.
                const uint32_t bits = FromBytes(p, 4, FBigEndian);
                std::memcpy(&Values[i], &bits, 4);
            } else if (size <= 4) {
                Values[i] = float(FromBytes(p, size, FBigEndian));
            } else {
                Refuse("tag " + std::to_string(Tag) + " has a type that cannot be read as a number");
            }
        }
    } catch (const EVistrelError& error) {
        FLastError = error.what();
        Values.clear();
        return false;
    }
    return true;
}

// False only when the tag exists but cannot be read; a missing tag gives Default.
bool TZvTIFFGraphic::GetFloatValue(uint32_t Tag, float Default, float& Value)
{
    std::vector<float> values;
    if (!GetFloatValues(Tag, values))
        return false;
    Value = values.empty() ? Default : values.front();
    return true;
}

// Fills FProperties from the sorted directory, with TIFF's defaults where a tag is absent, and
// refuses pages that have no pixels or mixed sample depths.
void TZvTIFFGraphic::ReadProperties()
{
    TZvImageProperties& p = FProperties;
    p.Width = GetValue(256, 0);
    p.Height = GetValue(257, 0);
    if (p.Width == 0 || p.Height == 0)
        Refuse("the page has no pixels (width " + std::to_string(p.Width) + ", height " +
               std::to_string(p.Height) + ")");
    // Absent, zero or larger than the page, the strip covers the whole page.
    p.RowsPerStrip = GetValue(278, p.Height);
    if (p.RowsPerStrip == 0 || p.RowsPerStrip > p.Height)
        p.RowsPerStrip = p.Height;
    p.SamplesPerPixel = GetValue(277, 1);
    std::vector<uint32_t> values;
    if (!GetCardinalValues(258, values))
        Refuse(FLastError);
    // Without a BitsPerSample tag the depth is 1, TIFF's default; every listed depth must equal
    // the first.
    p.BitsPerSample = values.empty() ? 1 : values.front();
    for (uint32_t bits : values)
        if (bits != p.BitsPerSample)
            Refuse("the page's samples differ in depth");
    p.TileWidth = GetValue(322, 0);
    p.TileLength = GetValue(323, 0);
    p.Tiled = p.TileWidth != 0 && p.TileLength != 0;
    // Without a photometric tag, three or more samples read as RGB and fewer as grey with black at
    // zero.
    p.Photometric = GetValue(262, p.SamplesPerPixel >= 3 ? 2 : 1);
    if (!GetCardinalValues(338, values))
        Refuse(FLastError);
    // Alpha is assumed when ExtraSamples is present and none of its values is above 2.
    p.HasAlpha =
        !values.empty() && std::none_of(values.begin(), values.end(), [](uint32_t v) { return v > 2; });
    p.Compression = GetValue(259, 1);
    p.PlanarConfiguration = GetValue(284, 1);
    p.ResolutionUnit = GetValue(296, 2);
    if (!GetFloatValue(282, 0, p.XResolution) || !GetFloatValue(283, 0, p.YResolution))
        Refuse(FLastError);
    // Unit 3 is centimetres; multiplying by 2.54 makes dots per inch, so 118.11 per cm becomes
    // about 300.
    if (p.ResolutionUnit == 3) {
        p.XResolution *= 2.54f;
        p.YResolution *= 2.54f;
    }
    p.XResolution = float(SaneResolution(p.XResolution));
    p.YResolution = float(SaneResolution(p.YResolution));
    std::vector<Byte> text;
    if (!GetByteValues(305, text))
        Refuse(FLastError);
    // The text ends at its first zero byte, so the stored 15 bytes compare equal to
    // ContainerSoftwareText when that text is zero-terminated inside them.
    p.Software.assign(text.begin(), std::find(text.begin(), text.end(), Byte(0)));
    p.Predictor = GetValue(317, 1);
    p.FillOrder = GetValue(266, 1);
}

// Reads the directory of page ImageIndex (0 for the picture, 1 for the thumbnail); every failure
// lands in FLastError and gives false rather than an exception.
bool TZvTIFFGraphic::ReadImageProperties(const Byte* Data, size_t Size, uint32_t ImageIndex)
{
    Attach(Data, Size);
    try {
        if (!CanLoad(Data, Size))
            Refuse("the data is not a container (no \"Zv\" signature, byte order and version 42)");
        FBigEndian = Data[2] == 'M';
        // The byte order must be known before this read, since Read32 uses FBigEndian.
        uint32_t offset = Read32(6);
        std::set<uint32_t> visited;
        // Follows the directory chain: in the writer's layout above, page 0 is at 20888 and its
        // next offset, read at 20888 + 2 + 16 × 12 = 21082, gives page 1 at 21086.
        for (uint32_t page = 0;; ++page) {
            if (offset < ContainerHeaderSize || offset >= FSize)
                Refuse("the container has no page " + std::to_string(ImageIndex + 1));
            // An offset met twice means the chain loops, which would otherwise never end.
            if (!visited.insert(offset).second)
                Refuse("the container's directories form a loop");
            if (page == ImageIndex)
                break;
            const uint16_t count = Read16(offset);
            // The next-directory offset sits right after the entries; a 0 there is refused on the
            // next pass as a missing page.
            offset = Read32(uint64_t(offset) + 2 + uint64_t(count) * 12);
        }
        ReadIfd(offset);
        ReadProperties();
    } catch (const EVistrelError& error) {
        FLastError = error.what();
        return false;
    }
    return true;
}

// Only 8-bit chunky grey or RGB pages in strips, uncompressed or PackBits, are decoded; everything
// else is refused before any picture memory is allocated.
void TZvTIFFGraphic::DecodePage(QImage& Bitmap)
{
    const TZvImageProperties& p = FProperties;
    if (p.Tiled)
        Refuse("Cannot load image. Tiled pages are not supported for TIF/TIFF files.");
    if (p.Compression != 1 && p.Compression != 32773)
        Refuse("Cannot load image. The compression scheme is not supported for TIF/TIFF files.");
    // Photometric 0 is grey with white at zero and 1 grey with black at zero; 2, RGB, is the only
    // colour model taken.
    const bool grey = p.Photometric == 0 || p.Photometric == 1;
    const uint32_t colours = grey ? 1 : 3;
    if (p.BitsPerSample != 8 || (!grey && p.Photometric != 2) || p.SamplesPerPixel < colours ||
        p.SamplesPerPixel > MaxSamplesPerPixel || (p.PlanarConfiguration != 1 && p.SamplesPerPixel > 1))
        Refuse("Cannot load image. The sample layout is not supported for TIF/TIFF files.");
    // An extra sample is alpha when ExtraSamples says so, or when there is exactly one extra: four
    // RGB samples without the tag still give RGBA.
    const bool alpha = p.SamplesPerPixel > colours && (p.HasAlpha || p.SamplesPerPixel == colours + 1);
    // Each side is held first: two 32-bit sides can multiply past a signed 64-bit product.
    if (int64_t(p.Width) * 4 > INT32_MAX || int64_t(p.Height) > INT32_MAX ||
        int64_t(p.Width) * int64_t(p.Height) > FMaxPixels)
        Refuse("the picture's size " + std::to_string(p.Width) + " x " + std::to_string(p.Height) +
               " is too large to load");

    std::vector<uint32_t> offsets, counts;
    if (!GetCardinalValues(273, offsets) || !GetCardinalValues(279, counts))
        Refuse(FLastError);
    const uint64_t rowBytes = uint64_t(p.Width) * p.SamplesPerPixel;
    // Strips round up: 50 rows in strips of 16 make 4, the last holding 2 rows.
    const uint32_t strips = uint32_t((uint64_t(p.Height) + p.RowsPerStrip - 1) / p.RowsPerStrip);
    // Uncompressed strips need only their offsets, so a missing byte-count list is accepted for
    // them; PackBits strips need a count for every strip.
    if (offsets.size() < strips || (p.Compression != 1 && counts.size() < strips))
        Refuse("the page lists fewer strips than its rows need");

    QImage image(int(p.Width), int(p.Height), QImage::Format_ARGB32);
    if (image.isNull())
        Refuse("there is not enough memory for a picture of " + std::to_string(p.Width) + " x " +
               std::to_string(p.Height) + " pixels");
    std::vector<Byte> unpacked;
    for (uint32_t strip = 0; strip < strips; ++strip) {
        const uint32_t firstRow = strip * p.RowsPerStrip;
        const uint32_t rows = std::min(p.RowsPerStrip, p.Height - firstRow);
        const uint64_t need = rowBytes * rows;
        const uint64_t offset = offsets[strip];
        const Byte* source = nullptr;
        // Uncompressed rows are converted in place from the file; when a byte count is given it
        // must cover the rows too.
        if (p.Compression == 1) {
            if (offset + need > FSize || (strip < counts.size() && counts[strip] < need))
                Refuse("strip " + std::to_string(strip) + " lies beyond the end of the file");
            source = FData + offset;
        } else {
            // PackBits makes at most 128 bytes of every 2, so a strip too short for its rows is
            // refused before its buffer is allocated.
            if (offset + counts[strip] > FSize || need > uint64_t(counts[strip]) * 64)
                Refuse("strip " + std::to_string(strip) + " lies beyond the end of the file");
            unpacked.resize(size_t(need));
            if (!UnpackBits(FData + offset, counts[strip], unpacked.data(), unpacked.size()))
                Refuse("strip " + std::to_string(strip) + " ends before its rows are complete");
            source = unpacked.data();
        }
        // Each row starts rowBytes after the last in the strip, with no padding between rows.
        for (uint32_t row = 0; row < rows; ++row)
            ConvertRow(source + row * rowBytes, image.scanLine(int(firstRow + row)), p.Width,
                       p.SamplesPerPixel, grey, alpha, p.Photometric == 0);
    }
    // Resolutions in dots per inch become dots per metre, rounded: 300 / 0.0254 = 11811.02 gives
    // 11811.
    if (p.XResolution > 0 && p.YResolution > 0) {
        image.setDotsPerMeterX(int(p.XResolution / 0.0254f + 0.5f));
        image.setDotsPerMeterY(int(p.YResolution / 0.0254f + 0.5f));
    }
    Bitmap = std::move(image);
}

// Always page 0; a bad structure and a failed decode are both thrown as EVistrelError, with the
// reason also left in FLastError.
void TZvTIFFGraphic::LoadFromStream(const Byte* Data, size_t Size, QImage& Bitmap)
{
    if (!ReadImageProperties(Data, Size, 0))
        throw EVistrelError("Cannot load image. Invalid or unexpected TIF/TIFF image format. (" + FLastError +
                            ")");
    try {
        DecodePage(Bitmap);
    } catch (const std::bad_alloc&) {
        FLastError = "there is not enough memory for the picture";
        throw EVistrelError(FLastError);
    } catch (const EVistrelError& error) {
        FLastError = error.what();
        throw;
    }
}

// Unlike LoadFromStream it never throws for a bad file: every failure is a false return with its
// reason in FLastError.
bool TZvTIFFGraphic::LoadThumbnail(const Byte* Data, size_t Size, QImage& Bitmap)
{
    if (!ReadImageProperties(Data, Size, 1))
        return false;
    // Only a page whose software text is exactly the one this writer puts in is taken as a
    // thumbnail, so other two-page files give no thumbnail.
    if (FProperties.Software != std::string(ContainerSoftwareText)) {
        FLastError = "the thumbnail page is not one the program wrote";
        return false;
    }
    try {
        DecodePage(Bitmap);
    } catch (const std::bad_alloc&) {
        FLastError = "there is not enough memory for the thumbnail";
        return false;
    } catch (const EVistrelError& error) {
        FLastError = error.what();
        return false;
    }
    return true;
}

// The file is mapped or read whole, and the data stays valid here while the thumbnail is decoded
// from it.
bool TZvTIFFGraphic::LoadThumbnail(const std::string& FileName, QImage& Bitmap)
{
    QFile file;
    QByteArray copy;
    const Byte* data = nullptr;
    size_t size = 0;
    // An unreadable or empty file gives false with the file's name in the reason.
    if (!MapFile(file, FileName, data, size, copy)) {
        FLastError = "\"" + FileName + "\" cannot be read";
        return false;
    }
    return LoadThumbnail(data, size, Bitmap);
}
