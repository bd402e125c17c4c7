// The ICC profile a picture file carries: joined from a JPEG's APP2 chunks, or found under tag 34675
// of a TIFF file's first directory by a small reader of its own that trusts no count or offset.
#pragma once

#include "platform/PictureFile.h"

#include <QIODevice>

#include <lcms2.h>

#include <string>
#include <vector>

inline constexpr uint16_t TiffTagIccProfile = 34675;

// One 12-byte IFD entry, already in this machine's byte order.
struct TTiffEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    uint32_t Value = 0; // the value itself when it fits in four bytes, else its offset
};

// The state of reading one TIFF file's tags.
struct TTiffTagScan {
    bool LittleEndian = true; // the file starts with "II"
    QIODevice* Stream = nullptr;
    std::vector<TTiffEntry> Entries; // empty when none were read
    uint16_t EntryCount = 0;
    int64_t BasePosition = 0; // where the TIFF header starts in Stream
};

// The profile of a JPEG's markers (TPicture::JpegMarkers), opened with lcms2, or nullptr when the
// markers carry none or a malformed one. When Stream is given it receives the joined bytes.
cmsHPROFILE ReadJpegIccProfile(const std::vector<TJpegMarker>& Markers, std::vector<Byte>* Stream);

// The profile under tag 34675 of the first IFD of a TIFF file, or nullptr. When Stream is given it
// receives the tag's bytes.
cmsHPROFILE ReadTiffIccProfile(const std::string& FileName, std::vector<Byte>* Stream);

// Walks the IFD chain from Offset and reads the entries of IFD IfdIndex (0 = first) into Scan;
// IfdNumber counts the IFDs passed. Any cycle ends the walk; counts and offsets that point outside
// the stream read nothing. False when no entries were read.
bool ReadTiffIfd(int32_t IfdIndex, uint32_t Offset, TTiffTagScan& Scan, int32_t& IfdNumber);

// The profile under tag 34675 of the entries in Scan, or nullptr.
cmsHPROFILE OpenTiffTagProfile(TTiffTagScan& Scan, std::vector<Byte>* Stream);

// Index of the first entry with Tag, or -1.
int32_t FindTiffTag(uint16_t Tag, const TTiffTagScan& Scan);

// The raw bytes of tag 34675 of the first IFD of the TIFF data in Device (from its position 0);
// false when there are none. The byte-level half of ReadTiffIccProfile.
bool ReadTiffIccBytes(QIODevice& Device, std::vector<Byte>& Profile);
