// Table-based code page 874 conversion; Qt's converters do not know this code page.
#include "image/CodePage874.h"

#include <QList>
#include <QString>

namespace
{

constexpr char32_t Replacement = 0xFFFD;
constexpr unsigned char ThaiFirstByte = 0xA1;
constexpr unsigned char ThaiLastByte = 0xFB;
constexpr char32_t ThaiFirstCodePoint = 0x0E01;
// The Thai block maps byte for byte onto consecutive code points. 0xA1 gives U+0E01, so 0xFB gives
// U+0E01 + 0x5A = U+0E5B.
constexpr char32_t ThaiLastCodePoint = ThaiFirstCodePoint + (ThaiLastByte - ThaiFirstByte);

// The punctuation that the Windows form of the code page adds below the Thai letters.
struct TAddition {
    unsigned char Byte;
    char32_t CodePoint;
};
constexpr TAddition Additions[] = {{0x80, 0x20AC}, {0x85, 0x2026}, {0x91, 0x2018}, {0x92, 0x2019},
                                   {0x93, 0x201C}, {0x94, 0x201D}, {0x95, 0x2022}, {0x96, 0x2013},
                                   {0x97, 0x2014}, {0xA0, 0x00A0}};

// Ranges are tried in order: ASCII, then the Thai block, then a linear search of the ten
// additions.
char32_t CodePointOf(unsigned char Byte)
{
    if (Byte < 0x80)
        return Byte;
    if (Byte >= ThaiFirstByte && Byte <= ThaiLastByte)
        return ThaiFirstCodePoint + (Byte - ThaiFirstByte);
    for (const auto& [byte, codePoint] : Additions)
        if (byte == Byte)
            return codePoint;
    return Replacement;
}

// Works as the inverse of CodePointOf. U+0E3A, for example, gives 0xA1 + 0x39 = 0xDA, and any code
// point outside the three ranges becomes '?'.
char ByteOf(char32_t CodePoint)
{
    if (CodePoint < 0x80)
        return char(CodePoint);
    if (CodePoint >= ThaiFirstCodePoint && CodePoint <= ThaiLastCodePoint)
        return char(ThaiFirstByte + (CodePoint - ThaiFirstCodePoint));
    for (const auto& [byte, codePoint] : Additions)
        if (codePoint == CodePoint)
            return char(byte);
    return '?';
}

} // namespace

std::string Cp874ToUtf8(std::string_view Bytes)
{
    std::u32string codePoints;
    codePoints.reserve(Bytes.size());
    // The cast to unsigned char keeps bytes from 0x80 up from turning negative before the table
    // lookup. Each byte yields exactly one code point, so the reserve is exact.
    for (const char byte : Bytes)
        codePoints += CodePointOf(static_cast<unsigned char>(byte));
    return QString::fromUcs4(codePoints.data(), qsizetype(codePoints.size())).toStdString();
}

std::string Utf8ToCp874(std::string_view Text)
{
    // Malformed sequences decode to U+FFFD, which the code page cannot hold.
    const QList<uint> codePoints = QString::fromUtf8(Text.data(), qsizetype(Text.size())).toUcs4();
    // Each code point yields exactly one byte, so the output has as many bytes as the text has
    // characters.
    std::string bytes;
    bytes.reserve(size_t(codePoints.size()));
    for (const uint codePoint : codePoints)
        bytes += ByteOf(char32_t(codePoint));
    return bytes;
}
