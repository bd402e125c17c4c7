// Photoshop documents built byte by byte for the PSD reader's tests: layers with any channel order,
// raw or PackBits channels, masks, a resolution block, and room for every kind of damage.
#pragma once

#include "image/types.h"

#include <string>
#include <vector>

namespace fixtures
{

struct PsdChannelLayout {
    PsdChannelLayout() = default;
    PsdChannelLayout(int16_t ChannelId, std::vector<Byte> ChannelSamples, std::vector<Byte> StoredData = {})
        : Id(ChannelId), Samples(std::move(ChannelSamples)), Stored(std::move(StoredData))
    {
    }
    // Written as 16 bits. An Id below -1 makes MakePsd size the channel from the layer's mask
    // rectangle instead of the layer's bounds.
    int16_t Id = 0;
    std::vector<Byte> Samples; // Width x Height x bytes per sample, big-endian at 16 bits
    std::vector<Byte> Stored;  // when given, the channel's data as the file holds it, taken as it is
};

// One layer record. Its channels are written in the order given, so any channel order can be
// tested. The Signature is written as it stands, so a wrong one can be tried.
struct PsdLayerLayout {
    int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;
    std::vector<PsdChannelLayout> Channels;
    std::string Name;
    int Compression = 0; // 0 raw, 1 PackBits
    bool HasMask = false;
    int32_t MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
    std::string Signature = "8BIM";
};

struct PsdLayout {
    int32_t Width = 8, Height = 6, Depth = 8, Mode = 3, Channels = 3;
    std::vector<PsdLayerLayout> Layers;
    bool WithLayerSection = true;
    // The count is negated and then cut to 16 bits, so two layers are written as 0xFFFE.
    bool NegativeLayerCount = false;
    int32_t ClaimedLayerCount = -1; // -1: the number of layers given
    bool WithResolution = false;
    uint32_t HRes = 0, VRes = 0;
    int16_t ResUnit = 1;
    Byte FlattenedValue = 77; // every flattened sample
};

// Appends big-endian values to B. Put32 overwrites four bytes already written, so a length can be
// filled in once its contents are known; At + 3 must lie inside B.
class PsdBytes
{
  public:
    std::vector<Byte> B;
    void U8(uint32_t V) { B.push_back(Byte(V)); }
    // High byte first: U16(0x1234) appends 0x12 and then 0x34. U8 keeps only the low byte.
    void U16(uint32_t V) { U8(V >> 8), U8(V); }
    void U32(uint32_t V) { U16(V >> 16), U16(V & 0xFFFF); }
    void Text(const std::string& S) { B.insert(B.end(), S.begin(), S.end()); }
    void Put32(size_t At, uint32_t V)
    {
        for (int i = 0; i < 4; ++i)
            B[At + size_t(i)] = Byte(V >> (24 - 8 * i));
    }
};

// PackBits with both runs and literals.
inline std::vector<Byte> PackBitsRow(const Byte* Row, size_t Length)
{
    // A run of 3 to 128 equal bytes becomes 257 - run followed by the byte. Anything else goes out
    // as literals: a header of count - 1, then the bytes. A pair of equal bytes stays in a
    // literal. For example, 5 5 5 5 1 2 gives 253 5, then 1 1 2. An empty row gives nothing.
    std::vector<Byte> out;
    size_t i = 0;
    while (i < Length) {
        size_t run = 1;
        while (i + run < Length && run < 128 && Row[i + run] == Row[i])
            ++run;
        if (run >= 3) {
            out.push_back(Byte(257 - run));
            out.push_back(Row[i]);
            i += run;
            continue;
        }
        // A literal stops where three equal bytes begin, so that run is packed next time round. It
        // also stops at 128 bytes, the most one header can count.
        size_t literal = 0;
        while (i + literal < Length && literal < 128 &&
               !(i + literal + 2 < Length && Row[i + literal] == Row[i + literal + 1] &&
                 Row[i + literal] == Row[i + literal + 2]))
            ++literal;
        out.push_back(Byte(literal - 1));
        out.insert(out.end(), Row + i, Row + i + literal);
        i += literal;
    }
    return out;
}

// A channel's data as the file stores it: the compression field, then rows.
inline std::vector<Byte> EncodeChannel(const std::vector<Byte>& Samples, int32_t Width, int32_t Height,
                                       int32_t Depth, int Compression)
{
    PsdBytes d;
    d.U16(uint32_t(Compression));
    const size_t rowBytes = size_t(Width) * size_t(Depth / 8);
    // Raw data, or an empty layer, is written as the samples after the compression field, with no
    // row table.
    if (Compression == 0 || Width == 0 || Height == 0) {
        d.B.insert(d.B.end(), Samples.begin(), Samples.end());
        return d.B;
    }
    // The 16-bit byte counts of all rows come before any row's data, so every row is packed first.
    // Samples must hold Height rows of rowBytes each.
    std::vector<std::vector<Byte>> rows;
    for (int32_t y = 0; y < Height; ++y)
        rows.push_back(PackBitsRow(Samples.data() + size_t(y) * rowBytes, rowBytes));
    for (const auto& row : rows)
        d.U16(uint32_t(row.size()));
    for (const auto& row : rows)
        d.B.insert(d.B.end(), row.begin(), row.end());
    return d.B;
}

// ChannelData, when given, receives the offset of the first layer channel's data.
inline std::vector<Byte> MakePsd(const PsdLayout& S, size_t* ChannelData = nullptr)
{
    PsdBytes f;
    // The file header: the signature, version 1, six reserved zeros, then channels, height, width,
    // depth and mode.
    f.Text("8BPS");
    f.U16(1);
    for (int i = 0; i < 6; ++i)
        f.U8(0);
    f.U16(uint32_t(S.Channels));
    f.U32(uint32_t(S.Height));
    f.U32(uint32_t(S.Width));
    f.U16(uint32_t(S.Depth));
    f.U16(uint32_t(S.Mode));
    f.U32(0); // colour mode data
    if (S.WithResolution) {
        // A section length of 28 is the 12-byte resource header (signature, id, padded name, size)
        // plus 16 bytes of resolution data.
        f.U32(28);
        f.Text("8BIM");
        f.U16(1005);
        f.U16(0); // empty name, padded
        f.U32(16);
        f.U32(S.HRes), f.U16(uint32_t(S.ResUnit)), f.U16(1);
        f.U32(S.VRes), f.U16(uint32_t(S.ResUnit)), f.U16(1);
    } else {
        f.U32(0);
    }
    if (!S.WithLayerSection) {
        f.U32(0);
    } else {
        // These offsets mark length fields written as zero. They are filled in at the end, and
        // each length leaves out its own four bytes.
        const size_t sectionLength = f.B.size();
        f.U32(0);
        const size_t infoLength = f.B.size();
        f.U32(0);
        const int32_t count = S.ClaimedLayerCount >= 0 ? S.ClaimedLayerCount : int32_t(S.Layers.size());
        f.U16(uint32_t(S.NegativeLayerCount ? -count : count) & 0xFFFF);
        // The records give each channel's length before any data comes. So the encoded channels
        // are kept here and appended after all the records, in the same order.
        std::vector<std::vector<std::vector<Byte>>> data;
        for (const PsdLayerLayout& layer : S.Layers) {
            f.U32(uint32_t(layer.Top)), f.U32(uint32_t(layer.Left)), f.U32(uint32_t(layer.Bottom)),
                f.U32(uint32_t(layer.Right));
            f.U16(uint32_t(layer.Channels.size()));
            data.emplace_back();
            for (const PsdChannelLayout& channel : layer.Channels) {
                const bool mask = channel.Id < -1;
                const int32_t w = mask ? layer.MaskRight - layer.MaskLeft : layer.Right - layer.Left;
                const int32_t h = mask ? layer.MaskBottom - layer.MaskTop : layer.Bottom - layer.Top;
                data.back().push_back(channel.Stored.empty()
                                          ? EncodeChannel(channel.Samples, w, h, S.Depth, layer.Compression)
                                          : channel.Stored);
                f.U16(uint32_t(channel.Id) & 0xFFFF);
                // The length counts the encoded data, including its two-byte compression field.
                f.U32(uint32_t(data.back().back().size()));
            }
            f.Text(layer.Signature);
            f.Text("norm");
            // Opacity 255, then three zero bytes.
            f.U8(255), f.U8(0), f.U8(0), f.U8(0);
            // This length is filled in once the mask block, the blending ranges and the name are
            // written.
            const size_t extraLength = f.B.size();
            f.U32(0);
            if (layer.HasMask) {
                // The length 20 is four 32-bit bounds plus the four bytes of zeros that follow.
                f.U32(20);
                f.U32(uint32_t(layer.MaskTop)), f.U32(uint32_t(layer.MaskLeft)),
                    f.U32(uint32_t(layer.MaskBottom)), f.U32(uint32_t(layer.MaskRight));
                f.U8(0), f.U8(0), f.U16(0);
            } else {
                f.U32(0);
            }
            f.U32(0); // blending ranges
            // The name's length goes in one byte. Padding then makes the length byte plus the name
            // a multiple of four: for "ab", 3 bytes get 1 byte of padding.
            f.U8(uint32_t(layer.Name.size()));
            f.Text(layer.Name);
            for (size_t pad = (4 - (layer.Name.size() + 1) % 4) % 4; pad > 0; --pad)
                f.U8(0);
            f.Put32(extraLength, uint32_t(f.B.size() - extraLength - 4));
        }
        // This is where the first layer's first channel begins, so a test can damage exactly that
        // data.
        if (ChannelData)
            *ChannelData = f.B.size();
        for (const auto& layer : data)
            for (const auto& channel : layer)
                f.B.insert(f.B.end(), channel.begin(), channel.end());
        f.Put32(infoLength, uint32_t(f.B.size() - infoLength - 4));
        f.U32(0); // global layer mask information
        f.Put32(sectionLength, uint32_t(f.B.size() - sectionLength - 4));
    }
    // The flattened picture is filled with FlattenedValue. The defaults give 8 × 6 × 3 × 1 = 144
    // bytes. At Depth 1 it is (Width + 7) / 8 bytes per row times Height, not multiplied by the
    // channel count.
    f.U16(0); // the flattened picture, raw
    const size_t flattened =
        size_t(S.Width) * size_t(S.Height) * size_t(S.Channels) * size_t(S.Depth == 1 ? 1 : S.Depth / 8);
    f.B.insert(f.B.end(), S.Depth == 1 ? size_t((S.Width + 7) / 8) * size_t(S.Height) : flattened,
               S.FlattenedValue);
    return f.B;
}

// Samples of one channel: value(x, y) for every pixel of a Width x Height layer at Depth bits.
template <class F> std::vector<Byte> PsdSamples(int32_t Width, int32_t Height, int32_t Depth, F Value)
{
    // The samples go row by row. At 16 bits each value is stored high byte first, so 0x1234 gives
    // 0x12 0x34. At any other depth only the low byte is kept.
    std::vector<Byte> samples;
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x) {
            const uint32_t v = Value(x, y);
            if (Depth == 16)
                samples.push_back(Byte(v >> 8));
            samples.push_back(Byte(v));
        }
    return samples;
}

} // namespace fixtures
