// Embedded ICC profiles: the JPEG chunks are joined by the picture-file layer; the TIFF tag is found
// by reading the header and the IFD chain directly, every count and offset checked against the size.
#include "files/EmbeddedProfile.h"

#include <QFile>

#include <unordered_set>

namespace
{

// The header is two byte-order bytes, two bytes that are not read and the four-byte offset of the
// first IFD; each 12-byte entry is tag, type, count and value, in the order ParseEntries splits
// it.
constexpr int64_t TiffHeaderSize = 8;
constexpr int64_t TiffEntrySize = 12;

// Assembles in the file's byte order: the bytes 0x12 0x34 give 0x3412 when LittleEndian and 0x1234
// otherwise; Get32 does the same over four bytes.
uint16_t Get16(const Byte* P, bool LittleEndian)
{
    return LittleEndian ? uint16_t(P[0] | (P[1] << 8)) : uint16_t((P[0] << 8) | P[1]);
}

uint32_t Get32(const Byte* P, bool LittleEndian)
{
    return LittleEndian
               ? uint32_t(P[0]) | (uint32_t(P[1]) << 8) | (uint32_t(P[2]) << 16) | (uint32_t(P[3]) << 24)
               : (uint32_t(P[0]) << 24) | (uint32_t(P[1]) << 16) | (uint32_t(P[2]) << 8) | uint32_t(P[3]);
}

// Reads exactly Count bytes at Position; false when the stream holds fewer.
bool ReadAt(QIODevice& Stream, int64_t Position, Byte* Target, int64_t Count)
{
    // The range is checked against the size before seeking, so a stream shorter than Position +
    // Count fails instead of giving a partial read.
    if (Position < 0 || Count < 0 || Position + Count > Stream.size() || !Stream.seek(Position))
        return false;
    return Stream.read(reinterpret_cast<char*>(Target), Count) == Count;
}

// Raw must hold EntryCount entries of 12 bytes each; ReadEntries sizes it that way before calling.
void ParseEntries(const std::vector<Byte>& Raw, TTiffTagScan& Scan)
{
    Scan.Entries.resize(Scan.EntryCount);
    for (size_t i = 0; i < Scan.Entries.size(); ++i) {
        const Byte* p = Raw.data() + i * TiffEntrySize;
        Scan.Entries[i] = {Get16(p, Scan.LittleEndian), Get16(p + 2, Scan.LittleEndian),
                           Get32(p + 4, Scan.LittleEndian), Get32(p + 8, Scan.LittleEndian)};
    }
}

bool ReadEntries(TTiffTagScan& Scan, int64_t Position, uint16_t Count)
{
    std::vector<Byte> raw(size_t(Count) * TiffEntrySize);
    // An IFD with no entries counts as a failed read, and EntryCount and Entries change only once
    // all the bytes were read.
    if (Count == 0 || !ReadAt(*Scan.Stream, Position, raw.data(), int64_t(raw.size())))
        return false;
    Scan.EntryCount = Count;
    ParseEntries(raw, Scan);
    return true;
}

// The bytes of an entry stored outside it; a value of four bytes or fewer, which no profile can
// be, or one reaching past the end of the stream, gives none.
bool ReadTagBytes(const TTiffTagScan& Scan, const TTiffEntry& Entry, std::vector<Byte>& Bytes)
{
    // The offset counts from BasePosition and the sum is made in 64 bits, so an offset of
    // 0xFFFFFFF0 with a count of 32 cannot wrap round and is refused by the size check.
    if (Entry.Count <= 4 ||
        Scan.BasePosition + int64_t(Entry.Value) + int64_t(Entry.Count) > Scan.Stream->size())
        return false;
    Bytes.resize(Entry.Count);
    return ReadAt(*Scan.Stream, Scan.BasePosition + Entry.Value, Bytes.data(), Entry.Count);
}

bool ReadHeader(TTiffTagScan& Scan, uint32_t& FirstIfd)
{
    Byte header[TiffHeaderSize];
    if (!ReadAt(*Scan.Stream, Scan.BasePosition, header, TiffHeaderSize))
        return false;
    // Only II or MM is accepted, and the first-IFD offset must then be non-zero.
    if (header[0] == 'I' && header[1] == 'I')
        Scan.LittleEndian = true;
    else if (header[0] == 'M' && header[1] == 'M')
        Scan.LittleEndian = false;
    else
        return false;
    FirstIfd = Get32(header + 4, Scan.LittleEndian);
    return FirstIfd != 0;
}

cmsHPROFILE OpenProfileBytes(const std::vector<Byte>& Bytes)
{
    // An empty buffer never reaches lcms2; a non-null handle belongs to the caller, who closes it
    // with cmsCloseProfile.
    if (Bytes.empty())
        return nullptr;
    return cmsOpenProfileFromMem(Bytes.data(), cmsUInt32Number(Bytes.size()));
}

} // namespace

cmsHPROFILE ReadJpegIccProfile(const std::vector<TJpegMarker>& Markers, std::vector<Byte>* Stream)
{
    std::vector<Byte> profile;
    // Only a complete set of chunks is used; Stream is filled before lcms2 sees the bytes, so it
    // keeps them even when they do not open as a profile.
    if (JoinJpegIccChunks(Markers, profile) != TIccChunkResult::Complete)
        return nullptr;
    if (Stream)
        *Stream = profile;
    return OpenProfileBytes(profile);
}

int32_t FindTiffTag(uint16_t Tag, const TTiffTagScan& Scan)
{
    for (size_t i = 0; i < Scan.Entries.size(); ++i)
        if (Scan.Entries[i].Tag == Tag)
            return int32_t(i);
    return -1;
}

bool ReadTiffIfd(int32_t IfdIndex, uint32_t Offset, TTiffTagScan& Scan, int32_t& IfdNumber)
{
    // Scan is emptied first, so a failed walk leaves no entries from an earlier scan.
    IfdNumber = 0;
    Scan.Entries.clear();
    Scan.EntryCount = 0;
    const int64_t size = Scan.Stream->size();
    std::unordered_set<uint32_t> visited;
    // The walk goes on past the wanted IFD to the end of the chain, so IfdNumber ends as the count
    // of IFDs reached.
    while (Offset != 0 && visited.insert(Offset).second) {
        const int64_t position = Scan.BasePosition + Offset;
        Byte field[4];
        if (!ReadAt(*Scan.Stream, position, field, 2))
            break;
        const uint16_t count = Get16(field, Scan.LittleEndian);
        if (IfdNumber == IfdIndex && !ReadEntries(Scan, position + 2, count))
            break;
        const int64_t next = position + 2 + int64_t(count) * TiffEntrySize;
        if (!ReadAt(*Scan.Stream, next, field, 4))
            break;
        const uint32_t nextOffset = Get32(field, Scan.LittleEndian);
        ++IfdNumber;
        // A next offset inside the eight-byte header, or at or beyond the end of the stream, ends
        // the chain.
        Offset =
            (nextOffset < TiffHeaderSize || Scan.BasePosition + int64_t(nextOffset) >= size) ? 0 : nextOffset;
    }
    return !Scan.Entries.empty();
}

cmsHPROFILE OpenTiffTagProfile(TTiffTagScan& Scan, std::vector<Byte>* Stream)
{
    // Works on entries already read into Scan, under the same size checks as ReadTiffIccBytes.
    const int32_t index = FindTiffTag(TiffTagIccProfile, Scan);
    std::vector<Byte> bytes;
    if (index < 0 || !ReadTagBytes(Scan, Scan.Entries[size_t(index)], bytes))
        return nullptr;
    if (Stream)
        *Stream = bytes;
    return OpenProfileBytes(bytes);
}

bool ReadTiffIccBytes(QIODevice& Device, std::vector<Byte>& Profile)
{
    Profile.clear();
    TTiffTagScan scan;
    // BasePosition stays 0, so every offset counts from the start of Device.
    scan.Stream = &Device;
    uint32_t firstIfd = 0;
    int32_t ifdNumber = 0;
    if (!ReadHeader(scan, firstIfd) || !ReadTiffIfd(0, firstIfd, scan, ifdNumber))
        return false;
    const int32_t index = FindTiffTag(TiffTagIccProfile, scan);
    return index >= 0 && ReadTagBytes(scan, scan.Entries[size_t(index)], Profile);
}

cmsHPROFILE ReadTiffIccProfile(const std::string& FileName, std::vector<Byte>* Stream)
{
    QFile file(QString::fromStdString(FileName));
    // The QFile is closed when it leaves scope, on every return.
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    std::vector<Byte> bytes;
    if (!ReadTiffIccBytes(file, bytes))
        return nullptr;
    if (Stream)
        *Stream = bytes;
    return OpenProfileBytes(bytes);
}
