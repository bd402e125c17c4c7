// Reading Photoshop documents (version 1, big-endian): header, colour data, image resources, the
// layer and mask section with raw, PackBits and zip channels at 8 or 16 bits, and the flattened picture.
#include "platform/PsdLayers.h"

#include "image/common.h"
#include "platform/PictureFile_internal.h"
#include "platform/SystemMemory.h"

#include <QFile>
#include <QString>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

namespace
{

// Each of these messages is either passed to Report or put into an EVistrelError text, so callers
// see them through Messages or through the thrown error.
constexpr const char* FormatMessage = "Cannot load image. Invalid or unexpected PSD or PDD image format.";
constexpr const char* BlendSignatureMessage = "Error: layer blend signature is incorrect.";
constexpr const char* ChannelsMessage = "Error: Cannot identify required RGBA channels";
constexpr const char* ColorModeMessage = "Program does not support this color mode";
constexpr const char* NoMaskInfoMessage = "PSD: Stern warning - no mask info.";
// Version-1 documents are at most 30000 pixels a side; layers may reach beyond the canvas.
constexpr int32_t MaxCanvasSide = 30000;
// Checked separately on each side of a layer or mask rectangle; the layer's area is also held to
// FMaxPixels in ReadLayerRecord.
constexpr int64_t MaxLayerSide = 300000;
// Both the document's channel count and each layer's channel count are refused above this value.
constexpr int32_t MaxChannels = 56;
// Example: a zip channel of 1000 bytes may claim at most 1,032,000 plane bytes before DecodePlanes
// refuses it.
constexpr uint64_t MaxDeflateRatio = 1032;
// A layer record needs at least its rectangle, channel count, blend signature and key, four flag
// bytes and the length of its extra data.
constexpr uint64_t MinLayerRecord = 16 + 2 + 4 + 4 + 4 + 4;

// Values of the mode field of the header, compared against FHeader.Mode throughout.
constexpr int32_t ModeBitmap = 0, ModeGrey = 1, ModeIndexed = 2, ModeRGB = 3, ModeCMYK = 4,
                  ModeMultichannel = 7, ModeDuotone = 8, ModeLab = 9;

// Thrown by TCursor; each reader catches it and turns it into a Report or an EVistrelError, so a
// short file never reads past its buffer.
struct TEndOfData {
};

// A bounded big-endian cursor: reading past End throws TEndOfData.
class TCursor
{
  public:
    // Data must hold at least End bytes; Position may start anywhere up to End, since every read
    // checks against FEnd.
    TCursor(const Byte* Data, uint64_t Position, uint64_t End) : FData(Data), FPosition(Position), FEnd(End)
    {
    }

    uint64_t Position() const { return FPosition; }
    uint64_t Remaining() const { return FEnd - FPosition; }
    void Need(uint64_t Count) const
    {
        // Compared against the remaining count rather than FPosition + Count, so a huge Count
        // cannot wrap around and pass the check.
        if (Count > FEnd - FPosition)
            throw TEndOfData();
    }
    void Skip(uint64_t Count)
    {
        Need(Count);
        FPosition += Count;
    }
    // Seeking exactly to End is allowed and leaves nothing to read; anything beyond throws.
    void Seek(uint64_t Position)
    {
        if (Position > FEnd)
            throw TEndOfData();
        FPosition = Position;
    }
    // The returned pointer points into Data itself, so it stays valid only as long as the caller's
    // buffer does.
    const Byte* Take(uint64_t Count)
    {
        Need(Count);
        const Byte* p = FData + FPosition;
        FPosition += Count;
        return p;
    }
    Byte U8() { return *Take(1); }
    uint16_t U16()
    {
        const Byte* p = Take(2);
        // Big-endian: bytes 0x12 0x34 give 0x1234.
        return uint16_t(p[0] << 8 | p[1]);
    }
    uint32_t U32()
    {
        const Byte* p = Take(4);
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
    int16_t S16() { return int16_t(U16()); }
    int32_t S32() { return int32_t(U32()); }
    // Always consumes four bytes, even when they do not match.
    bool Signature(const char* Expected) { return std::memcmp(Take(4), Expected, 4) == 0; }

  private:
    const Byte* FData;
    uint64_t FPosition;
    uint64_t FEnd;
};

std::string Latin1ToUtf8(const Byte* Text, size_t Length)
{
    // Each byte becomes the code point of the same value, so bytes of 0x80 and above turn into two
    // UTF-8 bytes each.
    return QString::fromLatin1(reinterpret_cast<const char*>(Text), qsizetype(Length)).toStdString();
}

// PackBits rows of RowBytes each from Source (Counts[i] bytes for row i) into Target.
bool UnpackRows(const Byte* Source, uint64_t SourceSize, const std::vector<uint16_t>& Counts,
                uint64_t RowBytes, Byte* Target)
{
    // Offset in Source of the current row's data; it moves on by the row's stored count, not by
    // what decoding used.
    uint64_t in = 0;
    for (size_t row = 0; row < Counts.size(); ++row) {
        // Each row's whole stored count must lie inside Source before any of it is decoded.
        if (in + Counts[row] > SourceSize)
            return false;
        const Byte* s = Source + in;
        const uint64_t end = Counts[row];
        uint64_t i = 0, out = 0;
        Byte* t = Target + row * RowBytes;
        // Decoding stops once the row is full, so bytes left over at the end of a row's count are
        // ignored.
        while (i < end && out < RowBytes) {
            // A header byte n from 0 to 127 copies the next n + 1 bytes literally; n from -127 to
            // -1 repeats the next byte 1 - n times; -128 does nothing.
            const int n = int8_t(s[i++]);
            if (n >= 0) {
                const uint64_t count = uint64_t(n) + 1;
                if (i + count > end || out + count > RowBytes)
                    return false;
                std::memcpy(t + out, s + i, size_t(count));
                i += count;
                out += count;
            } else if (n != -128) {
                // Example: header byte 0xFD is -3, so the following byte is written 4 times.
                const uint64_t count = uint64_t(1 - n);
                if (i >= end || out + count > RowBytes)
                    return false;
                std::memset(t + out, s[i++], size_t(count));
                out += count;
            }
        }
        // A row that decodes to fewer bytes than RowBytes counts as damaged.
        if (out != RowBytes)
            return false;
        in += Counts[row];
    }
    return true;
}

// Zip data, with the per-row delta of compression 3 undone (16-bit samples as big-endian words).
bool Inflate(const Byte* Source, uint64_t SourceSize, Byte* Target, uint64_t TargetSize, bool Prediction,
             uint64_t RowBytes, int32_t Depth)
{
    // zlib's lengths here are taken as uLong, so sizes above 32 bits are refused rather than
    // truncated.
    if (SourceSize > UINT32_MAX || TargetSize > UINT32_MAX)
        return false;
    uLongf length = uLongf(TargetSize);
    // The stream must expand to exactly TargetSize; a longer or shorter result is refused.
    if (uncompress(Target, &length, Source, uLong(SourceSize)) != Z_OK || length != TargetSize)
        return false;
    if (!Prediction)
        return true;
    // Each row holds a running sum: every sample is stored as its difference from the one before
    // it, and the first sample of a row is stored as is.
    for (uint64_t row = 0; row < TargetSize / RowBytes; ++row) {
        Byte* r = Target + row * RowBytes;
        if (Depth == 16) {
            uint16_t previous = 0;
            for (uint64_t i = 0; i + 1 < RowBytes; i += 2) {
                // 16-bit deltas add modulo 65536. Example: words 0x0100 and 0xFFFF give 0x0100 and
                // 0x00FF.
                previous = uint16_t(previous + (r[i] << 8 | r[i + 1]));
                r[i] = Byte(previous >> 8);
                r[i + 1] = Byte(previous);
            }
        } else {
            // 8-bit example: a row stored as 10, 5, 3 becomes 10, 15, 18, with sums wrapping at
            // 256.
            for (uint64_t i = 1; i < RowBytes; ++i)
                r[i] = Byte(r[i] + r[i - 1]);
        }
    }
    return true;
}

// Decodes Planes planes of Rows rows of RowBytes from Cursor, compressed as Compression says. For
// PackBits every row count of every plane comes first (the layout of the flattened picture); a
// layer channel is one plane.
bool DecodePlanes(TCursor& Cursor, int32_t Compression, int32_t Planes, uint64_t Rows, uint64_t RowBytes,
                  int32_t Depth, std::vector<std::vector<Byte>>& Out, int32_t Wanted)
{
    // Bytes of one decoded plane; Out receives Wanted planes of this size, which callers keep at
    // or below Planes.
    const uint64_t planeBytes = Rows * RowBytes;
    // Every plane is allocated only once the data it needs is known to be there.
    auto allocate = [&] {
        // Replaces whatever Out held with Wanted planes, each filled with zeros.
        Out.assign(size_t(Wanted), {});
        for (auto& plane : Out)
            plane.resize(size_t(planeBytes));
    };
    switch (Compression) {
    case 0:
        // Only the first Wanted planes are read; any further planes in the data are left unread.
        Cursor.Need(planeBytes * uint64_t(Wanted));
        allocate();
        if (planeBytes > 0)
            for (int32_t p = 0; p < Wanted; ++p)
                std::memcpy(Out[size_t(p)].data(), Cursor.Take(planeBytes), size_t(planeBytes));
        return true;
    case 1: {
        // The table of two-byte row counts covers every plane, wanted or not, and must be present
        // before the table itself is allocated.
        Cursor.Need(uint64_t(Planes) * Rows * 2);
        std::vector<uint16_t> counts(size_t(uint64_t(Planes) * Rows));
        uint64_t all = 0;
        for (uint16_t& count : counts)
            all += count = Cursor.U16();
        // The compressed data of every plane, including unwanted ones, must be present in full.
        Cursor.Need(all);
        // A run of PackBits makes at most 128 bytes of 2, so a row stored in fewer bytes than that
        // allows cannot fill its row: refused before the planes are allocated, however large they claim.
        const uint64_t fewestBytes = 2 * ((RowBytes + 127) / 128);
        // Only the rows of the planes that will be decoded are checked.
        if (std::any_of(counts.begin(), counts.begin() + ptrdiff_t(uint64_t(Wanted) * Rows),
                        [&](uint16_t Count) { return Count < fewestBytes; }))
            return false;
        allocate();
        for (int32_t p = 0; p < Wanted; ++p) {
            // Plane p's counts are the slice from p * Rows to (p + 1) * Rows; with 100 rows, plane
            // 2 uses counts 200 to 299.
            const std::vector<uint16_t> rows(counts.begin() + ptrdiff_t(uint64_t(p) * Rows),
                                             counts.begin() + ptrdiff_t(uint64_t(p + 1) * Rows));
            uint64_t total = 0;
            for (uint16_t count : rows)
                total += count;
            // Take advances the cursor past this plane's data, so the next plane starts right
            // after it.
            if (!UnpackRows(Cursor.Take(total), total, rows, RowBytes, Out[size_t(p)].data()))
                return false;
        }
        return true;
    }
    case 2:
    case 3: {
        // Only a layer channel is one zip stream of known length: the rest of the cursor.
        if (Wanted != 1)
            return false;
        const uint64_t length = Cursor.Remaining();
        // Deflate makes at most 258 bytes of two bits, so a short stream cannot fill a large plane.
        if (planeBytes > length * MaxDeflateRatio)
            return false;
        allocate();
        // Compression 3 asks Inflate to undo the per-row delta after expanding.
        return Inflate(Cursor.Take(length), length, Out[0].data(), planeBytes, Compression == 3, RowBytes,
                       Depth);
    }
    default:
        return false;
    }
}

// A resolution of 16.16 fixed point in pixels per inch (unit 1) or per centimetre (unit 2).
double PixelsPerInch(uint32_t Fixed, int16_t Unit)
{
    // Example: 72 pixels per inch is stored as 4718592 (72 × 65536); unit 2 with a stored value of
    // 28.35 per centimetre also gives about 72.
    return Fixed / 65536.0 * (Unit == 2 ? 2.54 : 1.0);
}

// How many of the flattened picture's planes make its colours (and transparency).
int32_t FlattenedPlanes(int32_t Mode, int32_t Channels)
{
    switch (Mode) {
    case ModeRGB:
    case ModeMultichannel:
        // Example: an RGB document with 5 channels uses 4 planes (colour plus transparency), with
        // 3 channels it uses 3, and with fewer than 3 it uses 1, which ReadFlattened then shows as
        // grey.
        return Channels >= 4 ? 4 : Channels >= 3 ? 3 : 1;
    case ModeCMYK:
        return 4;
    default:
        return 1;
    }
}

// The 8-bit sample at Index of a plane of Depth bits (the high byte of a 16-bit one).
inline Byte Sample8(const Byte* Plane, size_t Index, int32_t Depth)
{
    // Samples of 16 bits are big-endian, so the high byte of sample 3 is byte 6.
    return Depth == 16 ? Plane[Index * 2] : Plane[Index];
}

} // namespace

using namespace PictureFileDetail;

bool TPSDGraphic::CanLoad(const Byte* Data, size_t Size)
{
    // The header takes 26 bytes: signature, version, six reserved bytes, channels, height, width,
    // depth and mode; anything no longer than that is refused.
    if (Size <= 26)
        return false;
    // The signature's letters are compared after upper-casing the data, so lower-case signatures
    // also pass.
    for (int i = 0; i < 4; ++i)
        if (std::toupper(Data[i]) != "8BPS"[i])
            return false;
    // The version field is the big-endian word 1.
    return Data[4] == 0 && Data[5] == 1;
}

void TPSDGraphic::Report(TPSDMessageKind Kind, const std::string& Text)
{
    // Messages accumulate until the next Load clears them.
    Messages.push_back({Kind, Text});
    // Only errors clear LoadSucceeded; the callers that report warnings clear it themselves where
    // needed.
    if (Kind == TPSDMessageKind::Error)
        LoadSucceeded = false;
}

bool TPSDGraphic::ReadImageProperties(const Byte* Data, size_t Size)
{
    FLastError.clear();
    try {
        if (!CanLoad(Data, Size))
            throw EVistrelError("the data is not a Photoshop document of version 1");
        // Starts after the signature, version and reserved bytes; CanLoad has already checked
        // those.
        TCursor cursor(Data, 12, Size);
        TPSDHeader header;
        header.Channels = cursor.U16();
        header.Height = int32_t(cursor.U32());
        header.Width = int32_t(cursor.U32());
        header.Depth = cursor.U16();
        header.Mode = cursor.U16();
        // Fields are checked in this order, so the first failing check decides the text left in
        // FLastError.
        if (header.Channels < 1 || header.Channels > MaxChannels)
            throw EVistrelError("the document has " + std::to_string(header.Channels) + " channels");
        if (header.Width < 1 || header.Height < 1 || header.Width > MaxCanvasSide ||
            header.Height > MaxCanvasSide)
            throw EVistrelError("the document's size " + std::to_string(uint32_t(header.Width)) + " x " +
                                std::to_string(uint32_t(header.Height)) +
                                " is not that of a version-1 document");
        if (header.Depth != 1 && header.Depth != 8 && header.Depth != 16 && header.Depth != 32)
            throw EVistrelError("the document has " + std::to_string(header.Depth) + "-bit samples");
        if (header.Depth == 32)
            throw EVistrelError("32-bit documents are not supported");
        // Depth 1 is accepted only with the bitmap mode, and the bitmap mode only with depth 1.
        if ((header.Depth == 1) != (header.Mode == ModeBitmap))
            throw EVistrelError("the document's depth does not fit its colour mode");
        // Skips the colour data, the image resources and the layer section by their length words,
        // so the flattened picture's compression word can be read; a length past the end throws
        // TEndOfData.
        for (int section = 0; section < 3; ++section)
            cursor.Skip(cursor.U32());
        header.Compression = cursor.U16();
        // FHeader changes only when every check has passed; on failure it keeps its earlier value.
        FHeader = header;
    } catch (const TEndOfData&) {
        FLastError = "the file ends early";
        return false;
    } catch (const EVistrelError& error) {
        FLastError = error.what();
        return false;
    }
    return true;
}

void TPSDGraphic::LoadFromStream(const Byte* Data, size_t Size)
{
    Load(Data, Size, std::string());
}

void TPSDGraphic::Load(const Byte* Data, size_t Size, const std::string& Name)
{
    // Every result of an earlier load is cleared first, so nothing carries over when this load
    // fails.
    FName = Name;
    LoadSucceeded = true;
    Messages.clear();
    FImage = TPSDImage();
    FLayerBitmaps.clear();
    FHasBitmap.clear();
    FPalette.clear();
    Picture = QImage();
    if (!ReadImageProperties(Data, Size))
        throw EVistrelError(std::string(FormatMessage) + " (" + FLastError + ")");
    // FData and FSize point at the caller's buffer and are used by every Read method below; they
    // are cleared once loading ends.
    FData = Data;
    FSize = Size;
    try {
        // The flattened picture's decoded planes are held beside its pixels.
        CheckDimensions(FHeader.Width, FHeader.Height, {false, FMaxPixels}, FlattenedPlaneBytes());
        TCursor cursor(Data, 26, Size);
        const uint32_t colourLength = cursor.U32();
        const Byte* colourData = cursor.Take(colourLength);
        // The palette is kept only for indexed documents with at least 768 bytes of colour data:
        // three runs of 256 bytes, used as red, green and blue in ReadFlattened.
        if (FHeader.Mode == ModeIndexed && colourLength >= 768)
            FPalette.assign(colourData, colourData + 768);
        const uint32_t resourceLength = cursor.U32();
        const uint64_t resources = cursor.Position();
        // Each section is skipped by its length first, so a damaged section reader cannot move
        // where the next section begins.
        cursor.Skip(resourceLength);
        if (resourceLength > 0)
            ReadImageResources(resources, cursor.Position());
        const uint32_t layerLength = cursor.U32();
        const uint64_t layers = cursor.Position();
        cursor.Skip(layerLength);
        // Layers are read only when FReadLayers is set; the flattened picture is always read.
        if (layerLength > 0 && FReadLayers)
            ReadLayerSection(layers, cursor.Position());
        // The flattened picture starts right after the layer section, whatever the layer readers
        // did.
        ReadFlattened(cursor.Position());
    } catch (const TEndOfData&) {
        // Only ends of data met outside the section readers arrive here, since those readers catch
        // their own.
        throw EVistrelError(std::string(FormatMessage) + " (the file ends early)");
    } catch (const std::bad_alloc&) {
        // Any allocation failure during loading, including a null QImage turned into bad_alloc, is
        // reported as lack of memory.
        throw EVistrelError("there is not enough memory for " + DocumentName());
    }
    FData = nullptr;
    FSize = 0;
}

void TPSDGraphic::LoadFromFile(const std::string& FileName)
{
    QFile file(QString::fromStdString(FileName));
    if (!file.open(QIODevice::ReadOnly))
        throw EVistrelError("Cannot read \"" + FileName + "\": " + file.errorString().toStdString());
    const qint64 size = file.size();
    // The file is mapped when possible; Load uses the mapping only until it returns, while file is
    // still open.
    if (size > 0)
        if (const uchar* mapped = file.map(0, size)) {
            Load(mapped, size_t(size), FileName);
            return;
        }
    // An empty file, or one that cannot be mapped, is read into memory instead; an empty one then
    // fails in ReadImageProperties.
    const QByteArray bytes = file.readAll();
    Load(reinterpret_cast<const Byte*>(bytes.constData()), size_t(bytes.size()), FileName);
}

void TPSDGraphic::ReadImageResources(uint64_t Position, uint64_t End)
{
    TCursor cursor(FData, Position, End);
    try {
        // Twelve bytes is the smallest block: signature, id, a one-byte empty name plus its pad,
        // and the size word.
        while (cursor.Remaining() >= 12) {
            const Byte* signature = cursor.Take(4);
            if (std::memcmp(signature, "8BIM", 4) != 0 && std::memcmp(signature, "MeSa", 4) != 0) {
                Report(TPSDMessageKind::Error, BlendSignatureMessage);
                return;
            }
            const uint16_t id = cursor.U16();
            const Byte nameLength = cursor.U8();
            // The name's length byte and text together take an even number of bytes. Example:
            // length 0 skips 1 pad byte, and length 3 skips 3 with no pad.
            cursor.Skip(nameLength + ((nameLength + 1) & 1));
            const uint32_t size = cursor.U32();
            const uint64_t data = cursor.Position();
            // The block's data is skipped before it is parsed, so the block cursor below reads
            // only bytes known to be in the section.
            cursor.Skip(size);
            if (id == 1005 && size >= 16) {
                TCursor block(FData, data, data + size);
                // Reads the horizontal and vertical resolution with their units; the two-byte
                // field after each unit is skipped.
                FImage.HRes = block.U32();
                FImage.HResUnit = block.S16();
                block.Skip(2);
                FImage.VRes = block.U32();
                FImage.VResUnit = block.S16();
                // The resolution is kept only when both directions give a resolution that
                // SaneResolution accepts.
                FImage.HasResolution = SaneResolution(PixelsPerInch(FImage.HRes, FImage.HResUnit)) > 0 &&
                                       SaneResolution(PixelsPerInch(FImage.VRes, FImage.VResUnit)) > 0;
            }
            // The data of each block is padded to an even length; a last odd block ending exactly
            // at the section's end is accepted.
            if (size & 1 && cursor.Remaining() > 0)
                cursor.Skip(1);
        }
    } catch (const TEndOfData&) {
        Report(TPSDMessageKind::Error, "Error: an image resource runs past the end of its section.");
    }
}

void TPSDGraphic::ReadLayerSection(uint64_t Position, uint64_t End)
{
    TCursor cursor(FData, Position, End);
    try {
        // The layer info comes first, then the global mask info, then tagged blocks.
        const uint32_t infoLength = cursor.U32();
        const uint64_t info = cursor.Position();
        cursor.Skip(infoLength);
        // ReadLayerInfo returns true on every path, so any non-empty layer info ends the search
        // for an Lr16 block below.
        bool read = infoLength > 0 && ReadLayerInfo(info, cursor.Position());
        // Without room for the global mask length the rest is not read, and only a warning is
        // given.
        if (cursor.Remaining() < 4) {
            Report(TPSDMessageKind::Warning, NoMaskInfoMessage);
            return;
        }
        cursor.Skip(cursor.U32());
        // Documents of 16 bits keep their layers in a tagged block after the global mask.
        while (!read && cursor.Remaining() >= 12) {
            const Byte* signature = cursor.Take(4);
            // A block without a known signature ends the search silently.
            if (std::memcmp(signature, "8BIM", 4) != 0 && std::memcmp(signature, "8B64", 4) != 0)
                return;
            const Byte* key = cursor.Take(4);
            const uint32_t length = cursor.U32();
            const uint64_t data = cursor.Position();
            cursor.Skip(length);
            // An Lr16 block is used only in 16-bit documents; its contents are read as layer info.
            if (std::memcmp(key, "Lr16", 4) == 0 && FHeader.Depth == 16) {
                ReadLayerInfo(data, data + length);
                return;
            }
            // Blocks are padded to a multiple of four bytes, clamped to the section's end.
            // Example: length 5 skips 3 more bytes.
            cursor.Seek(std::min<uint64_t>(cursor.Position() + ((4 - length % 4) % 4), End));
        }
    } catch (const TEndOfData&) {
        Report(TPSDMessageKind::Error, "Error: the layer section runs past its end.");
    }
}

bool TPSDGraphic::ReadLayerInfo(uint64_t Position, uint64_t End)
{
    TCursor cursor(FData, Position, End);
    // The count may be stored negative; its absolute value is the number of layers.
    int32_t count = cursor.S16();
    count = count < 0 ? -count : count;
    // Refuses before allocating when the claimed layers could not even fit as minimal records.
    if (uint64_t(count) * MinLayerRecord > cursor.Remaining()) {
        Report(TPSDMessageKind::Error, "Error: the document claims " + std::to_string(count) +
                                           " layers, more than its layer section holds.");
        return true;
    }
    FImage.Layers.assign(size_t(count), {});
    int32_t read = 0;
    // Advanced by each ReadLayerRecord that succeeds, so it ends at the start of the channel data.
    uint64_t position = cursor.Position();
    for (; read < count; ++read)
        if (!ReadLayerRecord(position, End, FImage.Layers[size_t(read)], read))
            break;
    // Channel data follows all the records, layer by layer, channel by channel, so after a damaged
    // record no layer's data can be found.
    int32_t placed = 0;
    // Layers are placed only if every record was read; placing stops at the first layer whose data
    // runs past the section.
    for (; read == count && placed < read; ++placed) {
        bool fits = true;
        for (TPSDChannel& channel : FImage.Layers[size_t(placed)].Channels) {
            channel.DataPosition = position;
            if (channel.DataLength > End - position) {
                fits = false;
                break;
            }
            position += channel.DataLength;
        }
        if (!fits) {
            Report(TPSDMessageKind::Error, "Error: the channel data of layer " + std::to_string(placed + 1) +
                                               " runs past the end of the layer section.");
            break;
        }
    }
    // Layers whose records were read are kept for their names and rectangles, even when their
    // channel data is never placed or loaded.
    FImage.Layers.resize(size_t(read));
    FImage.LayerCount = read;
    // One empty bitmap slot per layer; FHasBitmap stays false until AssembleLayerBitmap fills that
    // slot.
    FLayerBitmaps.assign(size_t(read), QImage());
    FHasBitmap.assign(size_t(read), false);
    if (placed > 0 && !LayerColourModeKnown()) {
        Report(TPSDMessageKind::Warning, ColorModeMessage);
        LoadSucceeded = false;
        return true;
    }
    // When the whole job would not fit in memory, no layer is decoded, but the layers' records
    // stay available.
    if (!LayersFitInMemory(placed))
        return true;
    // Decoding stops at the first layer that fails, leaving that layer and every later one without
    // a bitmap.
    for (int32_t layer = 0; layer < placed; ++layer) {
        bool loaded = true;
        for (int32_t channel = 0; loaded && channel < int32_t(FImage.Layers[size_t(layer)].Channels.size());
             ++channel)
            loaded = LoadLayerChannel(layer, channel);
        if (!loaded || !AssembleLayerBitmap(layer))
            break;
    }
    return true;
}

bool TPSDGraphic::ReadLayerRecord(uint64_t& Position, uint64_t End, TPSDLayer& Layer, int32_t Index)
{
    // Layer numbers in messages count from 1.
    const std::string which = "layer " + std::to_string(Index + 1);
    try {
        TCursor cursor(FData, Position, End);
        // The edges are widened to 64 bits so that differences of extreme 32-bit values cannot
        // overflow.
        const int64_t top = cursor.S32(), left = cursor.S32(), bottom = cursor.S32(), right = cursor.S32();
        if (right - left < 0 || bottom - top < 0 || right - left > MaxLayerSide ||
            bottom - top > MaxLayerSide || (right - left) * (bottom - top) > FMaxPixels) {
            Report(TPSDMessageKind::Error, "Error: " + which + " has an impossible rectangle.");
            return false;
        }
        Layer.Left = int32_t(left);
        Layer.Top = int32_t(top);
        Layer.Width = int32_t(right - left);
        Layer.Height = int32_t(bottom - top);
        // A count of zero is accepted; such a layer later fails AssembleLayerBitmap for lack of
        // colour channels.
        Layer.ChannelCount = cursor.S16();
        if (Layer.ChannelCount < 0 || Layer.ChannelCount > MaxChannels) {
            Report(TPSDMessageKind::Error,
                   "Error: " + which + " has " + std::to_string(Layer.ChannelCount) + " channels.");
            return false;
        }
        Layer.Channels.resize(size_t(Layer.ChannelCount));
        for (TPSDChannel& channel : Layer.Channels) {
            channel.ChannelID = cursor.S16();
            // Each channel entry is its id and the length of its data; the data itself follows
            // after all the records.
            channel.DataLength = cursor.U32();
        }
        if (!cursor.Signature("8BIM")) {
            Report(TPSDMessageKind::Error, BlendSignatureMessage);
            return false;
        }
        std::memcpy(Layer.BlendMode, cursor.Take(4), 4);
        Layer.Opacity = cursor.U8();
        Layer.Clipping = cursor.U8();
        const Byte flags = cursor.U8();
        // Bit 0 of the flags marks protected transparency, and a set bit 1 hides the layer.
        Layer.TransparencyProtected = flags & 1;
        Layer.Visible = !(flags & 2);
        // The byte after the flags is skipped.
        cursor.Skip(1);
        const uint32_t extraLength = cursor.U32();
        const uint64_t extraEnd = cursor.Position() + extraLength;
        TCursor extra(FData, cursor.Position(), extraEnd);
        // This Skip checks that all the extra data lies inside the section before the extra cursor
        // reads any of it.
        cursor.Skip(extraLength);

        // The mask rectangle starts as the layer's own and is replaced only by a valid mask
        // rectangle of the same limits.
        Layer.MaskLeft = Layer.Left;
        Layer.MaskTop = Layer.Top;
        Layer.MaskWidth = Layer.Width;
        Layer.MaskHeight = Layer.Height;
        const uint32_t maskLength = extra.U32();
        const uint64_t maskEnd = extra.Position() + maskLength;
        if (maskLength >= 16) {
            const int64_t mTop = extra.S32(), mLeft = extra.S32(), mBottom = extra.S32(),
                          mRight = extra.S32();
            if (mRight - mLeft >= 0 && mBottom - mTop >= 0 && mRight - mLeft <= MaxLayerSide &&
                mBottom - mTop <= MaxLayerSide) {
                Layer.MaskLeft = int32_t(mLeft);
                Layer.MaskTop = int32_t(mTop);
                Layer.MaskWidth = int32_t(mRight - mLeft);
                Layer.MaskHeight = int32_t(mBottom - mTop);
            }
        }
        // Moves to the end of the mask data whatever its length, so mask fields not read here do
        // no harm.
        extra.Seek(maskEnd);
        extra.Skip(extra.U32()); // blending ranges
        const Byte nameLength = extra.U8();
        Layer.Name = Latin1ToUtf8(extra.Take(nameLength), nameLength);
        // The name's length byte and text are padded to a multiple of four. Example: a 5-letter
        // name takes 6 bytes and skips 2 more.
        extra.Skip(std::min<uint64_t>((4 - (nameLength + 1) % 4) % 4, extra.Remaining()));
        // The Unicode name, where the document keeps one among the tagged blocks.
        while (extra.Remaining() >= 12) {
            const Byte* signature = extra.Take(4);
            if (std::memcmp(signature, "8BIM", 4) != 0 && std::memcmp(signature, "8B64", 4) != 0)
                break;
            const Byte* key = extra.Take(4);
            const uint32_t length = extra.U32();
            const uint64_t data = extra.Position();
            extra.Skip(length);
            // A luni block holds a character count and then big-endian UTF-16 characters; when
            // they fit, they replace the Latin-1 name.
            if (std::memcmp(key, "luni", 4) == 0 && length >= 4) {
                TCursor text(FData, data, data + length);
                const uint32_t characters = text.U32();
                if (uint64_t(characters) * 2 <= text.Remaining()) {
                    std::u16string name(characters, u'\0');
                    for (char16_t& c : name)
                        c = char16_t(text.U16());
                    // Trailing NUL characters are dropped from the Unicode name.
                    while (!name.empty() && name.back() == 0)
                        name.pop_back();
                    Layer.Name = QString::fromStdU16String(name).toStdString();
                }
            }
        }
        for (TPSDChannel& channel : Layer.Channels) {
            // Channel ids below -1 take the mask's size; transparency (-1) and colour channels
            // take the layer's size.
            const bool mask = channel.ChannelID < -1;
            channel.Width = mask ? Layer.MaskWidth : Layer.Width;
            channel.Height = mask ? Layer.MaskHeight : Layer.Height;
        }
        // Position moves only when the whole record was read, so a failed record leaves it at that
        // record's start.
        Position = cursor.Position();
    } catch (const TEndOfData&) {
        Report(TPSDMessageKind::Error,
               "Error: the record of " + which + " runs past the end of its section.");
        return false;
    }
    return true;
}

bool TPSDGraphic::LayerColourModeKnown() const
{
    const int32_t mode = FHeader.Mode;
    // Only the modes that AssembleLayerBitmap can turn into pixels; layers of any other mode are
    // not decoded.
    return mode == ModeGrey || mode == ModeDuotone || mode == ModeRGB || mode == ModeMultichannel ||
           mode == ModeCMYK;
}

bool TPSDGraphic::LayersFitInMemory(int32_t Count)
{
    // Every layer's picture is kept; the decoded channels of one layer live only while it is put
    // together; the flattened picture comes after the layers.
    const int64_t sampleBytes = FHeader.Depth / 8;
    int64_t pictures = 0, channels = 0;
    for (int32_t i = 0; i < Count; ++i) {
        const TPSDLayer& layer = FImage.Layers[size_t(i)];
        // Example: layers of 100×50 and 200×10 keep 20000 + 8000 bytes of pictures; an empty layer
        // counts as the 1×1 picture it gets.
        pictures += int64_t(std::max(layer.Width, 1)) * std::max(layer.Height, 1) * 4;
        int64_t decoded = 0;
        for (const TPSDChannel& channel : layer.Channels)
            if (channel.ChannelID >= -1)
                decoded += int64_t(channel.Width) * channel.Height * sampleBytes;
        // Only the largest layer counts here, since AssembleLayerBitmap frees each layer's
        // channels before the next layer is decoded.
        channels = std::max(channels, decoded);
    }
    const int64_t need = pictures + channels + FlattenedBytes();
    if (MemoryFits(need))
        return true;
    Report(TPSDMessageKind::Error, "Error: the layers of " + DocumentName() + " need about " +
                                       MemorySizeText(need) + " of memory, and this process can get only " +
                                       MemorySizeText(AvailableMemoryBytes()) + ".");
    return false;
}

std::string TPSDGraphic::DocumentName() const
{
    return FName.empty() ? std::string("the document") : "\"" + FName + "\"";
}

int64_t TPSDGraphic::FlattenedPlaneBytes() const
{
    // Bytes of decoded planes per pixel; depth 1 counts as one byte. Example: 16-bit RGB with
    // transparency gives 4 × 2 = 8.
    return FlattenedPlanes(FHeader.Mode, FHeader.Channels) * std::max(FHeader.Depth / 8, 1);
}

int64_t TPSDGraphic::FlattenedBytes() const
{
    // Adds the picture's own 4 bytes a pixel. Example: 1000×1000 with 8 plane bytes needs
    // 12,000,000 bytes.
    return int64_t(FHeader.Width) * FHeader.Height * (4 + FlattenedPlaneBytes());
}

bool TPSDGraphic::LoadLayerChannel(int32_t LayerIndex, int32_t ChannelIndex)
{
    TPSDChannel& channel = FImage.Layers[size_t(LayerIndex)].Channels[size_t(ChannelIndex)];
    // Masks are not used, so their data is not decoded.
    if (channel.ChannelID < -1)
        return true;
    // Bitmap rows hold 8 pixels a byte, rounded up; other depths use Depth / 8 bytes a sample.
    const uint64_t rowBytes = FHeader.Depth == 1 ? (uint64_t(channel.Width) + 7) / 8
                                                 : uint64_t(channel.Width) * uint64_t(FHeader.Depth / 8);
    const std::string damaged =
        "Error: the channel data of layer " + std::to_string(LayerIndex + 1) + " is damaged.";
    try {
        // The cursor ends at this channel's data, which is what lets a zip stream run to its end.
        TCursor cursor(FData, channel.DataPosition, channel.DataPosition + channel.DataLength);
        // An empty channel has nothing to decode and succeeds without reading its compression
        // word.
        if (channel.Width == 0 || channel.Height == 0)
            return true;
        const int32_t compression = cursor.U16();
        std::vector<std::vector<Byte>> planes;
        if (!DecodePlanes(cursor, compression, 1, uint64_t(channel.Height), rowBytes, FHeader.Depth, planes,
                          1)) {
            Report(TPSDMessageKind::Error, damaged);
            return false;
        }
        // The channel keeps its decoded plane until AssembleLayerBitmap frees it.
        channel.Buffer = std::move(planes[0]);
    } catch (const TEndOfData&) {
        Report(TPSDMessageKind::Error, damaged);
        return false;
    }
    return true;
}

bool TPSDGraphic::AssembleLayerBitmap(int32_t LayerIndex)
{
    TPSDLayer& layer = FImage.Layers[size_t(LayerIndex)];
    // Gives the first channel with the id; all colour channels share the layer's size, so one
    // pixel index fits each of them.
    auto channelOf = [&](int16_t Id) -> const Byte* {
        for (const TPSDChannel& channel : layer.Channels)
            if (channel.ChannelID == Id)
                return channel.Buffer.data();
        return nullptr;
    };
    auto hasChannel = [&](int16_t Id) {
        return std::any_of(layer.Channels.begin(), layer.Channels.end(),
                           [Id](const TPSDChannel& c) { return c.ChannelID == Id; });
    };
    const int32_t mode = FHeader.Mode;
    // Multichannel documents with at least 3 channels are shown as RGB, otherwise as grey.
    const bool grey =
        mode == ModeGrey || mode == ModeDuotone || (mode == ModeMultichannel && FHeader.Channels < 3);
    const bool rgb = mode == ModeRGB || (mode == ModeMultichannel && FHeader.Channels >= 3);
    const bool cmyk = mode == ModeCMYK;
    if (!grey && !rgb && !cmyk) {
        Report(TPSDMessageKind::Warning, ColorModeMessage);
        LoadSucceeded = false;
        return false;
    }
    const int32_t colours = grey ? 1 : rgb ? 3 : 4;
    // Every colour channel must be present; transparency (id -1) is optional and defaults to
    // opaque.
    for (int16_t id = 0; id < colours; ++id)
        if (!hasChannel(id)) {
            Report(TPSDMessageKind::Error, ChannelsMessage);
            return false;
        }
    // An empty layer still gets a 1×1 picture, which is filled as transparent.
    QImage bitmap(std::max(layer.Width, 1), std::max(layer.Height, 1), QImage::Format_ARGB32);
    // A null picture means allocation failed; the resulting bad_alloc reaches Load's memory
    // message.
    if (bitmap.isNull())
        throw std::bad_alloc();
    if (layer.Width == 0 || layer.Height == 0) {
        bitmap.fill(Qt::transparent);
    } else {
        const Byte* c0 = channelOf(0);
        const Byte* c1 = colours > 1 ? channelOf(1) : nullptr;
        const Byte* c2 = colours > 2 ? channelOf(2) : nullptr;
        const Byte* c3 = colours > 3 ? channelOf(3) : nullptr;
        const Byte* alpha = channelOf(-1);
        const int32_t depth = FHeader.Depth;
        for (int32_t y = 0; y < layer.Height; ++y) {
            Byte* row = bitmap.scanLine(y);
            const size_t base = size_t(y) * size_t(layer.Width);
            for (int32_t x = 0; x < layer.Width; ++x, row += 4) {
                const size_t i = base + size_t(x);
                if (grey) {
                    // Bytes are written in the order blue, green, red, then alpha, as in the
                    // flattened picture.
                    row[0] = row[1] = row[2] = Sample8(c0, i, depth);
                } else if (rgb) {
                    row[0] = Sample8(c2, i, depth);
                    row[1] = Sample8(c1, i, depth);
                    row[2] = Sample8(c0, i, depth);
                } else {
                    const Byte ink[4] = {Sample8(c0, i, depth), Sample8(c1, i, depth), Sample8(c2, i, depth),
                                         Sample8(c3, i, depth)};
                    // Converts this one pixel's four ink samples.
                    CmykRowToBgra(ink, row, 1);
                }
                row[3] = alpha ? Sample8(alpha, i, depth) : 255;
            }
        }
    }
    // Swapping with an empty vector releases each buffer's memory, which keeps LayersFitInMemory's
    // estimate right.
    for (TPSDChannel& channel : layer.Channels)
        std::vector<Byte>().swap(channel.Buffer);
    FLayerBitmaps[size_t(LayerIndex)] = std::move(bitmap);
    FHasBitmap[size_t(LayerIndex)] = true;
    return true;
}

void TPSDGraphic::ReadFlattened(uint64_t Position)
{
    TCursor cursor(FData, Position, FSize);
    // The flattened picture is one compression word followed by the data of all the document's
    // channels.
    const int32_t compression = cursor.U16();
    const int32_t mode = FHeader.Mode, depth = FHeader.Depth, channels = FHeader.Channels;
    const uint64_t width = uint64_t(FHeader.Width), height = uint64_t(FHeader.Height);
    const uint64_t rowBytes = depth == 1 ? (width + 7) / 8 : width * uint64_t(depth / 8);
    int32_t wanted = 0;
    bool alpha = false;
    switch (mode) {
    case ModeBitmap:
    case ModeGrey:
    case ModeDuotone:
    case ModeIndexed:
    case ModeCMYK:
        wanted = FlattenedPlanes(mode, channels);
        break;
    case ModeRGB:
    case ModeMultichannel:
        wanted = FlattenedPlanes(mode, channels);
        alpha = wanted == 4;
        break;
    // Every mode not listed, such as Lab, ends the whole load with an error.
    default:
        Report(TPSDMessageKind::Warning, ColorModeMessage);
        LoadSucceeded = false;
        throw EVistrelError(std::string(FormatMessage) + " (the Lab colour mode is not supported)");
    }
    // Refused when the document has fewer channels than the mode needs, or when an indexed
    // document has no palette.
    if (wanted > channels || (mode == ModeIndexed && FPalette.empty()))
        throw EVistrelError(std::string(FormatMessage) + " (the colour data does not fit the colour mode)");
    // Zip is refused because DecodePlanes decodes it only for a single plane of known length.
    if (compression > 1)
        throw EVistrelError(std::string(FormatMessage) +
                            " (the flattened picture's compression is not supported)");
    std::vector<std::vector<Byte>> planes;
    // PackBits row counts cover every channel, but only the first wanted planes are decoded.
    if (!DecodePlanes(cursor, compression, channels, height, rowBytes, depth, planes, wanted))
        throw EVistrelError(std::string(FormatMessage) + " (the flattened picture is damaged)");

    QImage image(int(width), int(height), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        throw std::bad_alloc();
    for (uint64_t y = 0; y < height; ++y) {
        Byte* row = image.scanLine(int(y));
        // Index of the pixel in a decoded plane; bitmap planes are indexed by bytes of the row
        // instead.
        const size_t base = size_t(y * width);
        const size_t bitRow = size_t(y * rowBytes);
        for (uint64_t x = 0; x < width; ++x, row += 4) {
            const size_t i = base + size_t(x);
            switch (mode) {
            case ModeBitmap: {
                // A set bit is black, and the highest bit is the leftmost pixel. Example: x = 10
                // tests byte 1 with mask 0x20.
                const bool black = planes[0][bitRow + size_t(x / 8)] & (0x80 >> (x % 8));
                row[0] = row[1] = row[2] = black ? 0 : 255;
                break;
            }
            case ModeIndexed: {
                const Byte index = planes[0][i];
                // The palette holds all red values first, then green, then blue, so blue is read
                // at 512 + index.
                row[0] = FPalette[512 + index];
                row[1] = FPalette[256 + index];
                row[2] = FPalette[index];
                break;
            }
            case ModeCMYK: {
                const Byte ink[4] = {Sample8(planes[0].data(), i, depth), Sample8(planes[1].data(), i, depth),
                                     Sample8(planes[2].data(), i, depth),
                                     Sample8(planes[3].data(), i, depth)};
                CmykRowToBgra(ink, row, 1);
                break;
            }
            default:
                if (wanted == 1) {
                    row[0] = row[1] = row[2] = Sample8(planes[0].data(), i, depth);
                } else {
                    row[0] = Sample8(planes[2].data(), i, depth);
                    row[1] = Sample8(planes[1].data(), i, depth);
                    row[2] = Sample8(planes[0].data(), i, depth);
                }
                break;
            }
            // Transparency is taken only when RGB or multichannel gave four planes; every other
            // picture is opaque.
            row[3] = alpha ? Sample8(planes[3].data(), i, depth) : 255;
        }
    }
    if (FImage.HasResolution) {
        // Dots per metre are pixels per inch divided by 0.0254, rounded. Example: 72 gives 2835.
        image.setDotsPerMeterX(int(PixelsPerInch(FImage.HRes, FImage.HResUnit) / 0.0254 + 0.5));
        image.setDotsPerMeterY(int(PixelsPerInch(FImage.VRes, FImage.VResUnit) / 0.0254 + 0.5));
    }
    Picture = std::move(image);
}

bool TPSDGraphic::GetLayerBitmap(int32_t Index, QImage& Bitmap) const
{
    // Refused for a layer whose bitmap was never assembled, as well as for an index out of range.
    if (Index < 0 || Index >= int32_t(FHasBitmap.size()) || !FHasBitmap[size_t(Index)])
        return false;
    const TPSDLayer& layer = FImage.Layers[size_t(Index)];
    // The layer's rectangle is clipped to the canvas. Example: left -10 and width 50 on a 30-pixel
    // canvas copies columns 10 to 39 of the layer's picture.
    const int64_t x0 = std::clamp<int64_t>(layer.Left, 0, FHeader.Width);
    const int64_t y0 = std::clamp<int64_t>(layer.Top, 0, FHeader.Height);
    const int64_t x1 = std::clamp<int64_t>(int64_t(layer.Left) + layer.Width, 0, FHeader.Width);
    const int64_t y1 = std::clamp<int64_t>(int64_t(layer.Top) + layer.Height, 0, FHeader.Height);
    // A layer entirely off the canvas, or an empty one, gives a 1×1 transparent picture.
    if (x1 <= x0 || y1 <= y0 || layer.Width == 0 || layer.Height == 0) {
        QImage empty(1, 1, QImage::Format_ARGB32);
        empty.fill(Qt::transparent);
        Bitmap = empty;
        return true;
    }
    QImage clipped = FLayerBitmaps[size_t(Index)].copy(int(x0 - layer.Left), int(y0 - layer.Top),
                                                       int(x1 - x0), int(y1 - y0));
    // A null copy is taken to mean lack of memory.
    if (clipped.isNull())
        throw EVistrelError("there is not enough memory for the layer's picture");
    Bitmap = std::move(clipped);
    return true;
}

void TPSDGraphic::GetLayerRect(int32_t Index, TRect& Rect) const
{
    // An index out of range gives a default TRect.
    if (Index < 0 || Index >= FImage.LayerCount) {
        Rect = TRect();
        return;
    }
    const TPSDLayer& layer = FImage.Layers[size_t(Index)];
    // The rectangle is not clipped to the canvas, and right and bottom are left plus width and top
    // plus height.
    Rect = TRect{layer.Left, layer.Top, layer.Left + layer.Width, layer.Top + layer.Height};
}

void TPSDGraphic::GetLayerName(int32_t Index, std::string& Name) const
{
    // An index out of range gives an empty name.
    Name = Index >= 0 && Index < FImage.LayerCount ? FImage.Layers[size_t(Index)].Name : std::string();
}

void TPSDGraphic::GetImageRect(TRect& Rect) const
{
    Rect = TRect{0, 0, FHeader.Width, FHeader.Height};
}

bool TPSDGraphic::GetResolution(uint32_t& HRes, int16_t& HResUnit, uint32_t& VRes, int16_t& VResUnit) const
{
    // Only resolutions that passed the check in ReadImageResources are given, as their stored
    // fixed-point values and units.
    if (!FImage.HasResolution)
        return false;
    HRes = FImage.HRes;
    HResUnit = FImage.HResUnit;
    VRes = FImage.VRes;
    VResUnit = FImage.VResUnit;
    return true;
}
