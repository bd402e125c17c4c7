// The PSD reader: layers by channel id in RGB, grey, CMYK and 16 bits, raw and PackBits, masks,
// clipping to the canvas, resolution, damaged documents, and agreement with an outside reader.
#include "image/common.h"
#include "platform/PictureFile.h"
#include "platform/PsdLayers.h"
#include "support/memory_limit.h"
#include "support/peak_memory.h"
#include "support/picture_fixtures.h"
#include "support/psd_fixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>

using namespace fixtures;

namespace
{

// Distinct samples per channel id, so that a channel taken by position instead of id shows.
uint32_t SampleOf(int16_t Id, int32_t X, int32_t Y)
{
    // Alpha (id -1) has its own formula; every other id adds 60 per id step, so ids 0, 1, 2 and 3
    // start at 70, 130, 190 and 250 at (0, 0), and a channel read under the wrong id gives other
    // values. Callers keep only the low byte, so larger values wrap: id 2 at (9, 6) is 190 + 27 +
    // 42 = 259, kept as 3.
    return Id == -1 ? uint32_t(40 + 20 * X + Y) : uint32_t(10 + 60 * (Id + 1) + 3 * X + 7 * Y);
}

// Builds a layer of Width x Height at (Left, Top) with one channel for each entry of Ids, in the
// order given. A test can shuffle that order while the content for each id stays the same.
PsdLayerLayout RgbLayer(int32_t Left, int32_t Top, int32_t Width, int32_t Height, std::vector<int16_t> Ids,
                        const std::string& Name, int Compression, int32_t Depth = 8)
{
    PsdLayerLayout layer;
    // Right and bottom are exclusive edges derived from the size, so a zero width or height gives
    // an empty rectangle.
    layer.Left = Left, layer.Top = Top, layer.Right = Left + Width, layer.Bottom = Top + Height;
    layer.Name = Name;
    layer.Compression = Compression;
    for (int16_t id : Ids)
        layer.Channels.push_back({id, PsdSamples(Width, Height, Depth, [&](int32_t x, int32_t y) {
                                      // Each channel's samples come from SampleOf for its own id,
                                      // masked to one byte.
                                      const uint32_t v = SampleOf(id, x, y) & 0xFF;
                                      // At 16 bits the 8-bit sample becomes the high byte and a
                                      // fixed low byte is added. A reader that keeps the high byte
                                      // therefore reproduces the 8-bit expectation exactly.
                                      return Depth == 16 ? v << 8 | 0x5A : v;
                                  })});
    return layer;
}

// What an RGB layer of RgbLayer's samples looks like.
QImage ExpectedRgb(int32_t Width, int32_t Height, bool Alpha)
{
    // Ids 0, 1 and 2 give red, green and blue, and id -1 gives the alpha. Without alpha every
    // pixel is opaque, matching a layer that has no -1 channel.
    QImage image(Width, Height, QImage::Format_ARGB32);
    for (int32_t y = 0; y < Height; ++y)
        for (int32_t x = 0; x < Width; ++x)
            image.setPixel(x, y,
                           qRgba(int(SampleOf(0, x, y) & 0xFF), int(SampleOf(1, x, y) & 0xFF),
                                 int(SampleOf(2, x, y) & 0xFF),
                                 Alpha ? int(SampleOf(-1, x, y) & 0xFF) : 255));
    return image;
}

// Size and format must both match. Rows are then compared over width * 4 bytes, which assumes a
// four-byte pixel such as the ARGB32 that ExpectedRgb makes, and any row padding is ignored.
bool SameBytes(const QImage& A, const QImage& B)
{
    if (A.size() != B.size() || A.format() != B.format())
        return false;
    for (int y = 0; y < A.height(); ++y)
        if (std::memcmp(A.constScanLine(y), B.constScanLine(y), size_t(A.width()) * 4) != 0)
            return false;
    return true;
}

// The graphic is returned whatever LoadFromStream decided; callers check LoadSucceeded and
// Messages themselves.
TPSDGraphic Load(const std::vector<Byte>& Bytes)
{
    TPSDGraphic graphic;
    graphic.LoadFromStream(Bytes.data(), Bytes.size());
    return graphic;
}

// Joins every message with a trailing bar, so a test can search one string for a phrase and print
// all the messages on failure.
std::string MessagesOf(const TPSDGraphic& Graphic)
{
    std::string all;
    for (const TPSDMessage& m : Graphic.Messages)
        all += m.Text + "|";
    return all;
}

TEST(PsdLayers, RgbLayersAreTakenByChannelIdAndClippedToTheCanvas)
{
    PsdLayout layout;
    layout.Width = 40, layout.Height = 30;
    // Resolution is in 16.16 fixed point: 300 << 16 is 300 units, with unit 1.
    layout.WithResolution = true, layout.HRes = layout.VRes = 300u << 16, layout.ResUnit = 1;
    // Layers 0 and 1 hold the same pixels with their channels in opposite order. Layer 2 hangs off
    // the top left corner, layer 3 starts right of the 40-wide canvas, layer 4 has no alpha
    // channel and layer 5 has no pixels.
    layout.Layers = {
        RgbLayer(3, 4, 10, 7, {-1, 0, 1, 2}, "first", 1),
        RgbLayer(3, 4, 10, 7, {2, 1, 0, -1}, "reversed", 0),
        RgbLayer(-5, -2, 12, 9, {0, 1, 2, -1}, "off top left", 1),
        RgbLayer(50, 3, 4, 4, {0, 1, 2, -1}, "outside", 0),
        RgbLayer(20, 10, 6, 5, {0, 1, 2}, "opaque", 1),
        RgbLayer(1, 1, 0, 0, {0, 1, 2, -1}, "empty", 0),
    };
    // A mask of its own size, bigger than its layer.
    layout.Layers[4].HasMask = true;
    layout.Layers[4].MaskLeft = 0, layout.Layers[4].MaskTop = 0, layout.Layers[4].MaskRight = 30,
    layout.Layers[4].MaskBottom = 25;
    // The mask channel, id -2, carries 30 x 25 samples, sized by the mask rectangle rather than by
    // the layer's 6 x 5.
    layout.Layers[4].Channels.push_back({-2, std::vector<Byte>(30 * 25, 200)});
    // The layer count is written negated; the reader must still find all six layers.
    layout.NegativeLayerCount = true;

    TPSDGraphic graphic = Load(MakePsd(layout));
    EXPECT_TRUE(graphic.LoadSucceeded) << MessagesOf(graphic);
    ASSERT_EQ(graphic.LayerCount(), 6);
    // Layers 0 and 1 must both equal this, which shows that channels are matched by id, not by
    // their order in the file.
    const QImage full = ExpectedRgb(10, 7, true);
    QImage bitmap;
    ASSERT_TRUE(graphic.GetLayerBitmap(0, bitmap));
    EXPECT_TRUE(SameBytes(bitmap, full));
    ASSERT_TRUE(graphic.GetLayerBitmap(1, bitmap));
    EXPECT_TRUE(SameBytes(bitmap, full));

    TRect rect;
    // The reported rectangle keeps the layer's own edges even outside the canvas: -5 + 12 = 7 and
    // -2 + 9 = 7.
    graphic.GetLayerRect(2, rect);
    EXPECT_EQ(rect, (TRect{-5, -2, 7, 7}));
    ASSERT_TRUE(graphic.GetLayerBitmap(2, bitmap));
    // The bitmap holds only the part on the canvas: the first 5 columns and 2 rows are cut,
    // leaving 7 x 7.
    EXPECT_TRUE(SameBytes(bitmap, ExpectedRgb(12, 9, true).copy(5, 2, 7, 7)));

    // A layer lying entirely off the canvas and a layer of zero size both still give a bitmap, of
    // 1 x 1.
    ASSERT_TRUE(graphic.GetLayerBitmap(3, bitmap));
    EXPECT_EQ(bitmap.size(), QSize(1, 1));
    ASSERT_TRUE(graphic.GetLayerBitmap(5, bitmap));
    EXPECT_EQ(bitmap.size(), QSize(1, 1));

    // The mask of 200 does not change the bitmap, which equals the opaque RGB samples. The mask
    // keeps its own 30-pixel width.
    ASSERT_TRUE(graphic.GetLayerBitmap(4, bitmap));
    EXPECT_TRUE(SameBytes(bitmap, ExpectedRgb(6, 5, false)));
    EXPECT_EQ(graphic.FImage.Layers[4].MaskWidth, 30);

    std::string name;
    graphic.GetLayerName(1, name);
    EXPECT_EQ(name, "reversed");
    // Out-of-range indexes give an empty name and an empty rectangle rather than failing.
    graphic.GetLayerName(9, name);
    EXPECT_EQ(name, "");
    graphic.GetLayerRect(-1, rect);
    EXPECT_EQ(rect, TRect());
    QImage untouched(2, 2, QImage::Format_ARGB32);
    untouched.fill(Qt::red);
    // Index 6 is one past the last layer: the call fails and leaves the caller's image as it was.
    EXPECT_FALSE(graphic.GetLayerBitmap(6, untouched));
    EXPECT_EQ(untouched.pixel(0, 0), qRgb(255, 0, 0));

    uint32_t hRes = 0, vRes = 0;
    int16_t hUnit = 0, vUnit = 0;
    ASSERT_TRUE(graphic.GetResolution(hRes, hUnit, vRes, vUnit));
    // The resolution comes back in the same fixed point it was written in.
    EXPECT_EQ(hRes, 300u * 65536);
    EXPECT_EQ(hUnit, 1);
    graphic.GetImageRect(rect);
    EXPECT_EQ(rect, (TRect{0, 0, 40, 30}));
    EXPECT_EQ(graphic.Picture.size(), QSize(40, 30));
    // The flattened picture is read as well, at the canvas size from the header; its first pixel
    // is the grey the fixture writes.
    EXPECT_EQ(graphic.Picture.pixel(0, 0), qRgb(77, 77, 77));
}

TEST(PsdLayers, GreyCmykAndSixteenBitLayersReadTheirOwnChannels)
{
    // Each case gives the document's colour mode, channel count and depth, the channel ids of its
    // one layer, and a function for the expected pixel at each position.
    struct Case {
        const char* Name;
        int32_t Mode, Channels, Depth;
        std::vector<int16_t> Ids;
        std::function<QRgb(int32_t, int32_t)> Expected;
    };
    // The 8-bit sample that RgbLayer stores for an id; at 16 bits this is the high byte.
    auto s = [](int16_t id, int32_t x, int32_t y) { return int(SampleOf(id, x, y) & 0xFF); };
    // CMYK is expected as each of channels 0 to 2 scaled by channel 3 with rounding, and alpha
    // passes through. At (0, 0), K is 250 and channel 0 is 70, so the result is (70 * 250 + 127) /
    // 255 = 69.
    auto cmyk = [&](int32_t x, int32_t y) {
        const int k = s(3, x, y);
        auto ink = [&](int v) { return (v * k + 127) / 255; };
        return qRgba(ink(s(0, x, y)), ink(s(1, x, y)), ink(s(2, x, y)), s(-1, x, y));
    };
    const std::vector<Case> cases = {
        {"grey with transparency first",
         1,
         1,
         8,
         {-1, 0},
         [&](int32_t x, int32_t y) { return qRgba(s(0, x, y), s(0, x, y), s(0, x, y), s(-1, x, y)); }},
        {"grey without transparency is opaque",
         1,
         1,
         8,
         {0},
         [&](int32_t x, int32_t y) { return qRgba(s(0, x, y), s(0, x, y), s(0, x, y), 255); }},
        {"sixteen-bit RGB",
         3,
         3,
         16,
         {0, 1, 2, -1},
         [&](int32_t x, int32_t y) { return qRgba(s(0, x, y), s(1, x, y), s(2, x, y), s(-1, x, y)); }},
        {"sixteen-bit grey",
         1,
         1,
         16,
         {0, -1},
         [&](int32_t x, int32_t y) { return qRgba(s(0, x, y), s(0, x, y), s(0, x, y), s(-1, x, y)); }},
        {"CMYK", 4, 4, 8, {-1, 3, 2, 1, 0}, cmyk},
    };
    // Every case runs raw (0) and PackBits (1), with one 5 x 4 layer at (1, 1) in the case's mode
    // and depth.
    for (const Case& c : cases) {
        for (int compression : {0, 1}) {
            PsdLayout layout;
            layout.Mode = c.Mode, layout.Channels = c.Channels, layout.Depth = c.Depth;
            // c.Depth is passed on, so 16-bit cases store two bytes a sample.
            layout.Layers = {RgbLayer(1, 1, 5, 4, c.Ids, "layer", compression, c.Depth)};
            TPSDGraphic graphic = Load(MakePsd(layout));
            EXPECT_TRUE(graphic.LoadSucceeded) << c.Name << ": " << MessagesOf(graphic);
            QImage bitmap;
            ASSERT_TRUE(graphic.GetLayerBitmap(0, bitmap)) << c.Name;
            ASSERT_EQ(bitmap.size(), QSize(5, 4)) << c.Name;
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 5; ++x)
                    ASSERT_EQ(bitmap.pixel(x, y), c.Expected(x, y)) << c.Name << " at " << x << "," << y;
        }
    }
}

TEST(PsdLayers, DocumentWithoutLayersLoadsItsFlattenedPicture)
{
    PsdLayout layout;
    // With no layer section and four channels, the flattened picture takes its fourth channel as
    // alpha.
    layout.WithLayerSection = false;
    layout.Channels = 4;
    TPSDGraphic graphic = Load(MakePsd(layout));
    EXPECT_TRUE(graphic.LoadSucceeded);
    EXPECT_EQ(graphic.LayerCount(), 0);
    EXPECT_EQ(graphic.Picture.pixel(7, 5), qRgba(77, 77, 77, 77));
    uint32_t hRes = 5;
    int16_t unit = 5;
    // With no resolution block the call fails and leaves its outputs as they were. The same
    // variables serve both axes, so one check covers both.
    EXPECT_FALSE(graphic.GetResolution(hRes, unit, hRes, unit));
    EXPECT_EQ(hRes, 5u);

    // The picture loader reads the flattened picture by the file's bytes.
    const std::vector<Byte> bytes = MakePsd(layout);
    // The same bytes go through the general picture loader, which must recognise PSD from the
    // content and report the alpha.
    const TPicture picture = LoadPictureFromMemory(bytes.data(), bytes.size());
    EXPECT_EQ(picture.Format, TPictureFormat::Psd);
    EXPECT_TRUE(picture.HasAlpha);
    EXPECT_EQ(picture.Image.size(), QSize(8, 6));
}

TEST(PsdLayers, DamagedLayerSectionsGiveAMessageAndNoLayers)
{
    struct Case {
        const char* Name;
        std::function<void(PsdLayout&)> Change;
        const char* Message;
    };
    // Every damaged case starts from one valid 4 x 3 PackBits RGBA layer and changes one thing.
    auto oneLayer = [](PsdLayout& s) { s.Layers = {RgbLayer(0, 0, 4, 3, {0, 1, 2, -1}, "a", 1)}; };
    // The count goes into a 16-bit field, so 32768 lands as -32768, and the message gives its
    // magnitude.
    const std::vector<Case> cases = {
        {"a layer count of 32767", [&](PsdLayout& s) { oneLayer(s), s.ClaimedLayerCount = 32767; },
         "claims 32767"},
        {"a layer count of -32768", [&](PsdLayout& s) { oneLayer(s), s.ClaimedLayerCount = 32768; },
         "claims 32768"},
        {"a rectangle turned inside out",
         [&](PsdLayout& s) {
             // Right = -10 with Left = 0 is inside out. The channels become four empty raw ones,
             // so only the rectangle is at fault.
             oneLayer(s);
             s.Layers[0].Right = -10;
             s.Layers[0].Compression = 0;
             s.Layers[0].Channels.assign(4, {0, {}});
         },
         "impossible rectangle"},
        {"a rectangle of 2^31 pixels",
         [&](PsdLayout& s) {
             oneLayer(s);
             // 0 to 299999 on both axes is about 9 x 10^10 pixels, beyond what a 32-bit pixel
             // count can hold.
             s.Layers[0].Right = 299999, s.Layers[0].Bottom = 299999;
             s.Layers[0].Compression = 0;
             s.Layers[0].Channels.assign(4, {0, {}});
         },
         "impossible rectangle"},
        {"a missing green channel",
         [&](PsdLayout& s) {
             // Red, blue and alpha are present, but channel 1 is not.
             s.Layers = {RgbLayer(0, 0, 4, 3, {0, 2, -1}, "a", 0)};
         },
         "Cannot identify required RGBA"},
        {"a wrong blend signature", [&](PsdLayout& s) { oneLayer(s), s.Layers[0].Signature = "8BIX"; },
         "blend signature"},
    };
    for (const Case& c : cases) {
        PsdLayout layout;
        c.Change(layout);
        TPSDGraphic graphic = Load(MakePsd(layout));
        // A damaged layer section fails the load with a message and leaves no layer to fetch.
        EXPECT_FALSE(graphic.LoadSucceeded) << c.Name;
        EXPECT_NE(MessagesOf(graphic).find(c.Message), std::string::npos)
            << c.Name << ": " << MessagesOf(graphic);
        QImage bitmap;
        EXPECT_FALSE(graphic.GetLayerBitmap(0, bitmap)) << c.Name;
        // The flattened picture is still there.
        EXPECT_EQ(graphic.Picture.size(), QSize(8, 6)) << c.Name;
    }
}

TEST(PsdLayers, DamagedChannelDataIsRefusedByLength)
{
    PsdLayout layout;
    layout.Layers = {RgbLayer(0, 0, 4, 3, {0, 1, 2, -1}, "a", 1),
                     RgbLayer(0, 0, 4, 3, {0, 1, 2, -1}, "b", 1)};
    size_t firstData = 0;
    // MakePsd reports where the first layer's channel data starts, so damage can be placed at a
    // known byte.
    const std::vector<Byte> good = MakePsd(layout, &firstData);
    // The channel's compression field, then its first row count.
    ASSERT_EQ(good[firstData + 1], 1);
    struct Case {
        const char* Name;
        std::function<void(std::vector<Byte>&)> Damage;
        const char* Message;
    };
    // In this big-endian data, firstData + 1 is the low byte of the compression field and
    // firstData + 2 is the high byte of the first row's count. 0x7F there makes the count at least
    // 32512 bytes, far past the data of a 4 x 3 layer.
    const std::vector<Case> cases = {
        {"a row count far beyond the data", [&](auto& b) { b[firstData + 2] = 0x7F; }, "damaged"},
        {"an unknown compression", [&](auto& b) { b[firstData + 1] = 9; }, "damaged"},
    };
    for (const Case& c : cases) {
        std::vector<Byte> bytes = good;
        c.Damage(bytes);
        TPSDGraphic graphic = Load(bytes);
        EXPECT_FALSE(graphic.LoadSucceeded) << c.Name;
        EXPECT_NE(MessagesOf(graphic).find(c.Message), std::string::npos)
            << c.Name << ": " << MessagesOf(graphic);
    }
}

// A grey document whose one layer claims Side x Side pixels from a channel stored as given.
std::vector<Byte> ClaimingLayer(int32_t Side, int32_t Depth, std::vector<Byte> Stored)
{
    // A grey document with one channel, whose layer spans (0, 0) to (Side, Side).
    PsdLayout layout;
    layout.Mode = 1, layout.Channels = 1, layout.Depth = Depth;
    PsdLayerLayout layer;
    layer.Right = layer.Bottom = Side;
    // The channel has id 0 and no computed samples. The given bytes, compression field included,
    // are stored as they are.
    layer.Channels = {{0, {}, std::move(Stored)}};
    layout.Layers = {layer};
    return MakePsd(layout);
}

// A zip channel: a stream of a few hundred zero bytes, far short of any large layer.
std::vector<Byte> ShortZipChannel()
{
    // 300 zero bytes are compressed with zlib, so the stream decodes to 300 bytes, far short of
    // Side * Side.
    const std::vector<Byte> zeros(300, 0);
    std::vector<Byte> stream(compressBound(zeros.size()));
    uLongf length = uLongf(stream.size());
    compress(stream.data(), &length, zeros.data(), uLong(zeros.size()));
    stream.resize(length);
    // The two leading bytes are the big-endian compression field, 2 for zip.
    stream.insert(stream.begin(), {0, 2});
    return stream;
}

// A PackBits channel of Rows rows, each said to take no bytes at all.
std::vector<Byte> EmptyRowsChannel(int32_t Rows)
{
    // Compression 1 for PackBits, then one two-byte count per row, all zero. The channel claims
    // its rows but holds no data.
    std::vector<Byte> stored = {0, 1};
    stored.resize(2 + size_t(Rows) * 2, 0);
    return stored;
}

TEST(PsdLayers, LayersBeyondTheMemoryAreRefusedBeforeTheyAreDecoded)
{
    // The test relies on allocations failing under an address-space limit, which a sanitizer's
    // heap does not allow.
    if (memorylimit::SanitizerOwnsTheHeap())
        GTEST_SKIP() << "the sanitizer ends the process when memory runs out";
    // One layer of 46000 x 46000 pixels: about 2 GB a sample plane, and four times that as a picture.
    constexpr int32_t Side = 46000;
    // Both 8 and 16 bits are tried, each with a short zip stream and with empty PackBits rows.
    // Every file is written to disk, so its path can appear in the message.
    QTemporaryDir dir;
    for (const int32_t depth : {8, 16})
        for (const bool zip : {true, false}) {
            const std::string name = std::to_string(depth) + (zip ? "-bit zip" : "-bit PackBits");
            const QString path = dir.filePath(QString::fromStdString(name) + ".psd");
            const std::vector<Byte> bytes =
                ClaimingLayer(Side, depth, zip ? ShortZipChannel() : EmptyRowsChannel(Side));
            WriteBytes(path, bytes);
            TPSDGraphic graphic;
            {
                // The 256 MB limit holds only during the load. The reader must refuse the layer
                // from its size before allocating, rather than throw on a failed allocation.
                const memorylimit::TAddressSpaceLimit limit(int64_t(256) << 20);
                ASSERT_NO_THROW(graphic.LoadFromFile(path.toStdString())) << name;
            }
            EXPECT_FALSE(graphic.LoadSucceeded) << name;
            const std::string messages = MessagesOf(graphic);
            // The message gives an estimate of the memory needed and names the file.
            EXPECT_NE(messages.find("need about"), std::string::npos) << name << ": " << messages;
            EXPECT_NE(messages.find(path.toStdString()), std::string::npos) << name << ": " << messages;
            QImage bitmap;
            EXPECT_FALSE(graphic.GetLayerBitmap(0, bitmap)) << name;
            EXPECT_EQ(graphic.Picture.size(), QSize(8, 6)) << name << ": the flattened picture is still read";
        }
}

TEST(PsdLayers, DataTooShortForItsPlanesIsRefusedBeforeTheyAreAllocated)
{
    // Each claims 8000 x 8000 pixels (64 MB a plane) that its bytes cannot fill.
    constexpr int32_t Side = 8000;
    // A flattened-only CMYK document of 8000 x 8000, built byte by byte: signature, version 1, six
    // reserved bytes, four channels, then height and width.
    PsdBytes emptyFlattened;
    emptyFlattened.Text("8BPS"), emptyFlattened.U16(1), emptyFlattened.U32(0), emptyFlattened.U16(0);
    emptyFlattened.U16(4), emptyFlattened.U32(Side), emptyFlattened.U32(Side);
    emptyFlattened.U16(8), emptyFlattened.U16(4); // CMYK
    // Zero lengths for the colour mode data, image resources and layer-and-mask sections, so the
    // picture data follows at once.
    emptyFlattened.U32(0), emptyFlattened.U32(0), emptyFlattened.U32(0);
    emptyFlattened.U16(1); // PackBits, every row count 0
    // Side * 4 two-byte row counts: one for each row of each of the four channels, all zero.
    emptyFlattened.B.resize(emptyFlattened.B.size() + size_t(Side) * 4 * 2, 0);
    struct Case {
        const char* Name;
        std::vector<Byte> Bytes;
        bool Whole; // the document is refused, not only its layer
    };
    const std::vector<Case> cases = {
        {"a flattened CMYK picture of empty PackBits rows", emptyFlattened.B, true},
        {"a layer of empty PackBits rows", ClaimingLayer(Side, 8, EmptyRowsChannel(Side)), false},
        {"a layer from a short zip stream", ClaimingLayer(Side, 8, ShortZipChannel()), false},
        {"a 16-bit layer from a short zip stream", ClaimingLayer(Side, 16, ShortZipChannel()), false},
    };
    for (const Case& c : cases) {
        // Resident growth is measured across each load. Staying under 32 MB shows that no 64 MB
        // plane was allocated for data that cannot fill it.
        const peakmemory::TResidentGrowth growth;
        if (!growth.Available())
            GTEST_SKIP() << "no resident memory figures";
        TPSDGraphic graphic;
        std::string refusal;
        // Refusing the whole document comes as an exception, while refusing only a layer comes as
        // a message; either text must say damaged.
        try {
            graphic.LoadFromStream(c.Bytes.data(), c.Bytes.size());
            refusal = MessagesOf(graphic);
        } catch (const EVistrelError& error) {
            refusal = error.what();
            // Only the flattened case may throw.
            EXPECT_TRUE(c.Whole) << c.Name << ": " << refusal;
        }
        EXPECT_LT(growth.Growth(), int64_t(32) << 20) << c.Name;
        EXPECT_NE(refusal.find("damaged"), std::string::npos) << c.Name << ": " << refusal;
        if (!c.Whole) {
            EXPECT_FALSE(graphic.LoadSucceeded) << c.Name;
            EXPECT_EQ(graphic.Picture.size(), QSize(8, 6)) << c.Name;
        }
    }
}

TEST(PsdLayers, LayersOfABitmapDocumentAreNotSupported)
{
    PsdLayout layout;
    // A 1-bit bitmap document: each 12-pixel row packs into 2 bytes, so 3 rows take 6 bytes.
    layout.Mode = 0, layout.Channels = 1, layout.Depth = 1;
    PsdLayerLayout layer;
    layer.Right = 12, layer.Bottom = 3;
    layer.Channels = {{0, std::vector<Byte>(2 * 3, 0x5A)}};
    layout.Layers = {layer};
    const std::vector<Byte> bytes = MakePsd(layout);
    TPSDGraphic graphic = Load(bytes);
    EXPECT_FALSE(graphic.LoadSucceeded);
    EXPECT_NE(MessagesOf(graphic).find("does not support this color mode"), std::string::npos)
        << MessagesOf(graphic);
    QImage bitmap;
    EXPECT_FALSE(graphic.GetLayerBitmap(0, bitmap));
    // Layers in this mode are refused, but the flattened picture still loads.
    EXPECT_EQ(graphic.Picture.size(), QSize(8, 6));
}

TEST(PsdLayers, UnreadableDocumentsAreRefusedWhole)
{
    PsdLayout rgb;
    rgb.Layers = {RgbLayer(0, 0, 4, 3, {0, 1, 2, -1}, "a", 1)};
    // A copy of the good RGB layout, changed to mode 9, which the refusal names as Lab.
    PsdLayout lab = rgb;
    lab.Mode = 9;
    const std::vector<Byte> good = MakePsd(rgb);
    struct Case {
        const char* Name;
        std::vector<Byte> Bytes;
        int64_t MaxPixels;
        const char* Reason;
    };
    std::vector<Byte> hugeHeader = MakePsd(rgb);
    // The header's height sits at bytes 14 to 17 and its width at 18 to 21, big-endian, after the
    // signature, version, reserved bytes and channel count. Only the low two bytes of each change.
    hugeHeader[16] = hugeHeader[20] = 0x75, hugeHeader[17] = hugeHeader[21] = 0x30; // 30000 x 30000
    // Every case must throw with its reason. The canvas case sets FMaxPixels to 2^22 = 4194304,
    // far below 30000 * 30000 = 9 x 10^8.
    const std::vector<Case> cases = {
        {"a zero-byte file", {}, INT32_MAX, "not a Photoshop document"},
        {"a truncated file", std::vector<Byte>(good.begin(), good.begin() + ptrdiff_t(good.size() - 20)),
         INT32_MAX, "ends early"},
        {"a truncated header", std::vector<Byte>(good.begin(), good.begin() + 30), INT32_MAX, "ends early"},
        {"a Lab document", MakePsd(lab), INT32_MAX, "Lab"},
        {"a canvas above the limit", hugeHeader, int64_t(1) << 22, "too large"},
    };
    for (const Case& c : cases) {
        TPSDGraphic graphic;
        graphic.FMaxPixels = c.MaxPixels;
        try {
            graphic.LoadFromStream(c.Bytes.data(), c.Bytes.size());
            ADD_FAILURE() << c.Name << " was read";
        } catch (const EVistrelError& error) {
            EXPECT_NE(std::string(error.what()).find(c.Reason), std::string::npos)
                << c.Name << ": " << error.what();
        }
        // No refusal leaves a partly read picture behind.
        EXPECT_TRUE(graphic.Picture.isNull()) << c.Name;
    }
}

// ---- Documents written by ImageMagick, read by psd-tools as well ---------------------------------------

const char* const PsdToolsScript = R"(
import io, sys
from psd_tools import PSDImage
data = open(sys.argv[1], 'rb').read().replace(b'8BIMmron', b'8BIMnorm')  # the writer reverses 'norm'
psd = PSDImage.open(io.BytesIO(data))
with open(sys.argv[2], 'w') as out:
    for i, layer in enumerate(psd):
        image = layer.topil().convert('RGBA')
        open('%s.%d' % (sys.argv[2], i), 'wb').write(image.tobytes())
        out.write('%s\t%d\t%d\t%d\t%d\n' % ((layer.name,) + tuple(layer.bbox)))
)";

// One layer as the outside reader sees it: its name, its bounding box, and its pixels as raw RGBA
// bytes, four a pixel.
struct TOutsideLayer {
    std::string Name;
    TRect Rect;
    std::vector<Byte> Rgba;
};

std::vector<TOutsideLayer> ReadWithPsdTools(const QTemporaryDir& Dir, const QString& Psd)
{
    // The script and its output list live in the caller's temporary directory, so each case reads
    // its own files.
    const QString script = Dir.filePath("read.py"), list = Dir.filePath("layers.txt");
    QFile file(script);
    file.open(QIODevice::WriteOnly);
    file.write(PsdToolsScript);
    file.close();
    QProcess process;
    process.start("/usr/bin/python3", {script, Psd, list});
    // Waits up to 60 seconds; a nonzero exit fails the test and prints the script's error output.
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    std::vector<TOutsideLayer> layers;
    QFile text(list);
    text.open(QIODevice::ReadOnly);
    for (const QByteArray& line : text.readAll().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        // Lines that do not split into a name and four box numbers, such as the empty one after
        // the last newline, are skipped.
        if (f.size() != 5)
            continue;
        TOutsideLayer layer;
        layer.Name = f[0].toStdString();
        layer.Rect = {f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt()};
        // The script names each pixel file by the layer's position, so the count of layers read so
        // far picks the file.
        layer.Rgba = ReadBytes(list + "." + QString::number(layers.size()));
        layers.push_back(layer);
    }
    return layers;
}

TEST(PsdLayers, ImageMagickDocumentsAgreeWithAnotherReader)
{
    // The test needs ImageMagick's convert and python3 with psd_tools, and is skipped without
    // them.
    if (!QFile::exists("/usr/bin/convert") || !QFile::exists("/usr/bin/python3") ||
        QProcess::execute("/usr/bin/python3", {"-c", "import psd_tools"}) != 0)
        GTEST_SKIP() << "ImageMagick or python3-psd-tools is not installed";
    struct Case {
        const char* Name;
        QStringList Options;
        int Tolerance;
    };
    // The 16-bit cases allow a difference of 1 per channel; the 8-bit cases must match exactly.
    const std::vector<Case> cases = {
        {"RGB, PackBits", {"-depth", "8", "-type", "TrueColorAlpha", "-compress", "RLE"}, 0},
        {"RGB, raw", {"-depth", "8", "-type", "TrueColorAlpha", "-compress", "None"}, 0},
        {"grey", {"-depth", "8", "-colorspace", "Gray", "-compress", "RLE"}, 0},
        {"RGB, 16 bits", {"-depth", "16", "-type", "TrueColorAlpha", "-compress", "RLE"}, 1},
        {"grey, 16 bits", {"-depth", "16", "-colorspace", "Gray", "-compress", "None"}, 1},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString psd = dir.filePath("layers.psd");
        // Builds a 64 x 48 light background and three labelled images placed by -repage: a
        // half-transparent red block at (5, 6), a gradient at (30, 20) and a fractal at (44, 30).
        // The case's options and the output path are appended after these.
        QStringList arguments = {"(",
                                 "-size",
                                 "64x48",
                                 "xc:rgb(250,240,230)",
                                 ")",
                                 "(",
                                 "-size",
                                 "20x10",
                                 "xc:rgb(200,30,60)",
                                 "-alpha",
                                 "set",
                                 "-channel",
                                 "A",
                                 "-evaluate",
                                 "set",
                                 "50%",
                                 "+channel",
                                 "-set",
                                 "label",
                                 "Half red",
                                 "-repage",
                                 "+5+6",
                                 ")",
                                 "(",
                                 "-size",
                                 "16x16",
                                 "gradient:blue-yellow",
                                 "-set",
                                 "label",
                                 "Gradient",
                                 "-repage",
                                 "+30+20",
                                 ")",
                                 "(",
                                 "-size",
                                 "12x9",
                                 "plasma:fractal",
                                 "-seed",
                                 "7",
                                 "-set",
                                 "label",
                                 "Noise",
                                 "-repage",
                                 "+44+30",
                                 ")"};
        arguments += c.Options;
        arguments += psd;
        ASSERT_EQ(QProcess::execute("/usr/bin/convert", arguments), 0) << c.Name;

        TPSDGraphic graphic;
        graphic.LoadFromFile(psd.toStdString());
        EXPECT_TRUE(graphic.LoadSucceeded) << c.Name << ": " << MessagesOf(graphic);
        const std::vector<TOutsideLayer> outside = ReadWithPsdTools(dir, psd);
        // Both readers must find the same number of layers, and psd_tools must see exactly three.
        ASSERT_EQ(graphic.LayerCount(), int32_t(outside.size())) << c.Name;
        ASSERT_EQ(outside.size(), 3u) << c.Name;
        for (size_t i = 0; i < outside.size(); ++i) {
            std::string name;
            graphic.GetLayerName(int32_t(i), name);
            EXPECT_EQ(name, outside[i].Name) << c.Name;
            TRect rect;
            graphic.GetLayerRect(int32_t(i), rect);
            EXPECT_EQ(rect, outside[i].Rect) << c.Name << " layer " << i;
            QImage bitmap;
            ASSERT_TRUE(graphic.GetLayerBitmap(int32_t(i), bitmap)) << c.Name;
            ASSERT_EQ(size_t(bitmap.width()) * size_t(bitmap.height()) * 4, outside[i].Rgba.size()) << c.Name;
            int worst = 0;
            for (int y = 0; y < bitmap.height(); ++y)
                for (int x = 0; x < bitmap.width(); ++x) {
                    // Our bitmap holds B, G, R, A in memory while psd_tools writes R, G, B, A, so
                    // indexes 2 and 0 are swapped in the comparison.
                    const Byte* ours = bitmap.constScanLine(y) + x * 4;
                    const Byte* theirs =
                        outside[i].Rgba.data() + (size_t(y) * size_t(bitmap.width()) + size_t(x)) * 4;
                    worst = std::max({worst, std::abs(ours[2] - theirs[0]), std::abs(ours[1] - theirs[1]),
                                      std::abs(ours[0] - theirs[2]), std::abs(ours[3] - theirs[3])});
                }
            // The largest channel difference anywhere in the layer must stay within the case's
            // tolerance.
            EXPECT_LE(worst, c.Tolerance) << c.Name << " layer " << i;
        }
    }
}

} // namespace
