// The SANE layer against SANE's test backend: devices, read-back of what the device takes, every
// frame layout and depth it sends, unknown lengths, failures and cancelling.
#include "platform/Scanner.h"

#include "image/common.h"
#include "support/sane_test_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>

namespace
{
using testsupport::TSaneSettings;
using testsupport::TSaneTestDevice;

TEST(Scanner, ListsTheConfiguredDevicesAndNoneWhenNoBackendIsNamed)
{
    {
        const TSaneTestDevice device;
        const std::vector<TScannerDevice> devices = ListScanners();
        ASSERT_EQ(devices.size(), 2u);
        EXPECT_EQ(devices[0].Name, "test:0");
        EXPECT_EQ(devices[1].Name, "test:1");
        EXPECT_NE(devices[0].DisplayName().find("(test:0)"), std::string::npos);
    }
    const TSaneTestDevice none({}, false);
    EXPECT_TRUE(ListScanners().empty());
    EXPECT_THROW(TScanner("nosuchbackend:0"), EVistrelError);
}

TEST(Scanner, ReportsTheResolutionRangeAndBedAndReadsBackWhatTheDeviceTook)
{
    const TSaneTestDevice device(TSaneSettings{{"resolution_quant", "50.0"}});
    TScanner scanner("test:0");
    const TScanResolutions resolutions = scanner.Resolutions();
    EXPECT_FALSE(resolutions.IsList());
    EXPECT_DOUBLE_EQ(resolutions.Min, 50);
    EXPECT_DOUBLE_EQ(resolutions.Max, 1200);
    EXPECT_NEAR(scanner.Bed().Right, 200 / 25.4, 1e-3);
    EXPECT_NEAR(scanner.Bed().Bottom, 200 / 25.4, 1e-3);
    // The device rounds to its 50 dpi steps and the setter says so.
    EXPECT_DOUBLE_EQ(scanner.SetResolution(467), 450);
    EXPECT_DOUBLE_EQ(scanner.Resolution(), 450);
    // Geometry is kept in whole millimetres: 20.4 mm comes back as 20.
    const TScanArea area = scanner.SetArea({20.4 / 25.4, 10 / 25.4, 60.6 / 25.4, 250 / 25.4});
    EXPECT_NEAR(area.Left * 25.4, 20, 1e-3);
    EXPECT_NEAR(area.Top * 25.4, 10, 1e-3);
    EXPECT_NEAR(area.Right * 25.4, 61, 1e-3);
    EXPECT_NEAR(area.Bottom * 25.4, 200, 1e-3); // clipped to the bed
    EXPECT_EQ(scanner.SetColour(TScanColour::Grey), TScanColour::Grey);
    EXPECT_EQ(scanner.OptionText("mode"), "Gray");
    EXPECT_EQ(scanner.SetColour(TScanColour::Colour), TScanColour::Colour);
    EXPECT_FALSE(scanner.SetOption("no-such-option", "1"));
    EXPECT_FALSE(scanner.SetOption("depth", "eight"));
}

TEST(Scanner, ReadsEveryFrameLayoutAndDepthIntoOnePicture)
{
    struct TCase {
        const char* Mode;
        const char* Depth;
        bool ThreePass;
        const char* Picture;
        QRgb Expected;
    };
    const TCase cases[] = {
        {"Color", "8", false, "Solid white", qRgb(255, 255, 255)},
        {"Color", "16", false, "Solid white", qRgb(255, 255, 255)},
        {"Color", "1", false, "Solid white", qRgb(255, 255, 255)},
        {"Color", "8", true, "Solid white", qRgb(255, 255, 255)},
        {"Color", "16", true, "Solid black", qRgb(0, 0, 0)},
        {"Gray", "8", false, "Solid white", qRgb(255, 255, 255)},
        {"Gray", "16", false, "Solid black", qRgb(0, 0, 0)},
        // A set bit of a one-bit grey frame is black, the other way round from every other depth.
        {"Gray", "1", false, "Solid white", qRgb(255, 255, 255)},
        {"Gray", "1", false, "Solid black", qRgb(0, 0, 0)},
    };
    const TSaneTestDevice device;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Mode) + " " + c.Depth + (c.ThreePass ? " three-pass " : " ") + c.Picture);
        TScanner scanner("test:0");
        ASSERT_TRUE(scanner.SetOption("mode", c.Mode));
        ASSERT_TRUE(scanner.SetOption("depth", c.Depth));
        if (c.ThreePass) {
            ASSERT_TRUE(scanner.SetOption("three-pass", "yes"));
        }
        ASSERT_TRUE(scanner.SetOption("test-picture", c.Picture));
        scanner.SetResolution(72);
        // Whole millimetres: 25 x 13 mm, 70 x 36 pixels at 72 dpi.
        scanner.SetArea({0, 0, 1, 0.5});
        const std::atomic<bool> cancel{false};
        const TScanOutcome outcome = scanner.Scan(cancel);
        ASSERT_TRUE(outcome.Succeeded()) << outcome.Error;
        EXPECT_EQ(outcome.Picture.format(), QImage::Format_RGB32);
        EXPECT_EQ(outcome.Picture.width(), 70);
        EXPECT_EQ(outcome.Picture.height(), 36);
        EXPECT_DOUBLE_EQ(outcome.Dpi, 72);
        int32_t wrong = 0;
        for (int32_t y = 0; y < outcome.Picture.height(); ++y)
            for (int32_t x = 0; x < outcome.Picture.width(); ++x)
                wrong += (outcome.Picture.pixel(x, y) & 0xFFFFFF) != (c.Expected & 0xFFFFFF);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(Scanner, ThreePassesInAnyOrderGiveTheSingleFramePicture)
{
    const TSaneTestDevice device;
    const auto scan = [](const char* Order) {
        TScanner scanner("test:0");
        scanner.SetOption("test-picture", "Color pattern");
        if (*Order) {
            scanner.SetOption("three-pass", "yes");
            scanner.SetOption("three-pass-order", Order);
        }
        scanner.SetResolution(100);
        scanner.SetArea({0, 0, 3, 1});
        const std::atomic<bool> cancel{false};
        return scanner.Scan(cancel).Picture;
    };
    const QImage single = scan("");
    ASSERT_FALSE(single.isNull());
    // The pattern has stripes of pure colours, so a band taken for another would show.
    std::set<QRgb> colours;
    for (int32_t y = 0; y < single.height(); ++y)
        colours.insert(single.pixel(single.width() / 2, y));
    EXPECT_GE(colours.size(), 4u);
    EXPECT_EQ(scan("BGR"), single);
    EXPECT_EQ(scan("GRB"), single);
}

TEST(Scanner, TheGridShowsTheScaleOfTheResolution)
{
    // Ten-millimetre squares: at 254 dpi a square is 100 pixels, so the first colour change along the
    // top row comes 100 pixels in.
    const TSaneTestDevice device;
    TScanner scanner("test:0");
    EXPECT_DOUBLE_EQ(scanner.SetResolution(254), 254);
    scanner.SetArea({0, 0, 1, 0.2});
    const std::atomic<bool> cancel{false};
    const TScanOutcome outcome = scanner.Scan(cancel);
    ASSERT_TRUE(outcome.Succeeded()) << outcome.Error;
    const QRgb first = outcome.Picture.pixel(0, 0);
    int32_t change = 0;
    while (change < outcome.Picture.width() && outcome.Picture.pixel(change, 0) == first)
        ++change;
    EXPECT_EQ(change, 100);
}

TEST(Scanner, ReadsAPictureOfUnknownLength)
{
    const TSaneTestDevice device(TSaneSettings{{"hand-scanner", "true"}});
    TScanner scanner("test:0");
    scanner.SetResolution(50);
    std::vector<double> progress;
    const std::atomic<bool> cancel{false};
    const TScanOutcome outcome = scanner.Scan(cancel, [&](double F) { progress.push_back(F); });
    ASSERT_TRUE(outcome.Succeeded()) << outcome.Error;
    EXPECT_GT(outcome.Picture.height(), 0);
    // A hand scanner is 11 cm wide.
    EXPECT_NEAR(outcome.Picture.width(), 110 / 25.4 * 50, 2);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), -1);
}

TEST(Scanner, AFailedReadGivesTheDevicesReasonAndNoPicture)
{
    const TSaneTestDevice device;
    TScanner scanner("test:0");
    ASSERT_TRUE(scanner.SetOption("read-return-value", "SANE_STATUS_JAMMED"));
    const std::atomic<bool> cancel{false};
    const TScanOutcome outcome = scanner.Scan(cancel);
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_FALSE(outcome.Cancelled);
    EXPECT_NE(outcome.Error.find("jammed"), std::string::npos) << outcome.Error;
    // The device is free again for the next scan.
    ASSERT_TRUE(scanner.SetOption("read-return-value", "Default"));
    scanner.SetArea({0, 0, 0.5, 0.5});
    EXPECT_TRUE(scanner.Scan(cancel).Succeeded());
}

TEST(Scanner, AScanOnTheWorkerReportsProgressAndStopsWhenCancelled)
{
    const TSaneTestDevice device;
    TScanner scanner("test:0");
    scanner.SetResolution(100);
    scanner.SetArea({0, 0, 2, 2});
    std::vector<double> seen;
    const TScanOutcome whole = ScanOnWorker(scanner, [&](double F) {
        seen.push_back(F);
        return true;
    });
    ASSERT_TRUE(whole.Succeeded()) << whole.Error;
    EXPECT_EQ(whole.Picture.width(), 200);

    // A slow device: every buffer waits 200 ms, so the whole scan would take many seconds.
    ASSERT_TRUE(scanner.SetOption("read-limit", "yes"));
    ASSERT_TRUE(scanner.SetOption("read-limit-size", "1000"));
    ASSERT_TRUE(scanner.SetOption("read-delay", "yes"));
    ASSERT_TRUE(scanner.SetOption("read-delay-duration", "200000"));
    const auto start = std::chrono::steady_clock::now();
    int32_t pumps = 0;
    const TScanOutcome stopped = ScanOnWorker(scanner, [&](double) { return ++pumps < 5; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(stopped.Cancelled);
    EXPECT_FALSE(stopped.Succeeded());
    EXPECT_TRUE(stopped.Error.empty()) << stopped.Error;
    EXPECT_LT(seconds, 3);
}

} // namespace

// A device that lies, through the tests' own backend: what it says about its frames is checked before
// anything of them is read, and a device that stops sending cannot keep a cancelled scan going.
class ScannerLies : public ::testing::Test
{
  protected:
    static void Use(const TSaneSettings& Settings)
    {
        TSaneTestDevice::UseLiar(Settings, VISTREL_SANE_LIAR_DIR);
    }
    void TearDown() override { TSaneTestDevice::UseNoScanners(); }
};

TEST_F(ScannerLies, AFrameWhoseLinesAreShorterThanItsPixelsNeedIsRefusedNamingTheDevice)
{
    struct TCase {
        const char* Format;
        const char* Depth;
        const char* Ppl;
        const char* Bpl;
        const char* ShortBand; // three-pass: the band whose lines are short
        bool Refused;
    };
    const TCase cases[] = {
        {"rgb", "8", "100", "299", "", true},
        {"rgb", "8", "2000000", "1", "", true},
        {"rgb", "16", "100", "599", "", true},
        {"gray", "8", "100", "99", "", true},
        {"gray", "1", "100", "12", "", true},
        {"three-pass", "8", "100", "100", "bpl1", true},
        {"three-pass", "8", "100", "100", "bpl2", true},
        // Lines as long as their pixels need, or longer (padding), are read.
        {"rgb", "8", "100", "300", "", false},
        {"rgb", "16", "100", "640", "", false},
        {"gray", "1", "100", "13", "", false},
        {"three-pass", "8", "100", "100", "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Format) + " depth " + c.Depth + " ppl " + c.Ppl + " bpl " + c.Bpl + " " +
                     c.ShortBand);
        TSaneSettings settings{
            {"format", c.Format}, {"depth", c.Depth}, {"ppl", c.Ppl}, {"bpl", c.Bpl}, {"lines", "8"}};
        if (*c.ShortBand)
            settings[c.ShortBand] = "40";
        Use(settings);
        TScanner scanner("liar:0");
        const std::atomic<bool> cancel{false};
        const TScanOutcome outcome = scanner.Scan(cancel);
        if (c.Refused) {
            EXPECT_FALSE(outcome.Succeeded());
            EXPECT_NE(outcome.Error.find("\"liar:0\" sent lines of"), std::string::npos) << outcome.Error;
        } else {
            ASSERT_TRUE(outcome.Succeeded()) << outcome.Error;
            EXPECT_EQ(outcome.Picture.width(), 100);
            EXPECT_EQ(outcome.Picture.height(), 8);
        }
    }
}

TEST_F(ScannerLies, APictureLargerThanTheScanMayTakeIsRefusedBeforeItIsRead)
{
    Use(TSaneTestDevice::HugeLeastResolution());
    TScanner scanner("liar:0");
    EXPECT_DOUBLE_EQ(scanner.SetResolution(72), 2400);
    const std::atomic<bool> cancel{false};
    const TScanOutcome outcome = scanner.Scan(cancel, {}, 40'000'000);
    EXPECT_FALSE(outcome.Succeeded());
    EXPECT_NE(outcome.Error.find("would send 18898 x 18898 pixels at 2400 dpi"), std::string::npos)
        << outcome.Error;
    // A device that does not say how many lines it sends is stopped once it has sent too many.
    Use({{"ppl", "1000"}, {"bpl", "3000"}, {"lines", "-1"}, {"send", "30000000"}});
    TScanner unknown("liar:0");
    const TScanOutcome endless = unknown.Scan(cancel, {}, 2'000'000);
    EXPECT_FALSE(endless.Succeeded());
    EXPECT_NE(endless.Error.find("would send 1000 x 20"), std::string::npos) << endless.Error;
}

TEST_F(ScannerLies, ADeviceThatStopsSendingIsCancelledWithinSecondsWhateverItDoes)
{
    for (const char* stall : {"cancellable", "forever"}) {
        SCOPED_TRACE(stall);
        Use({{"ppl", "100"}, {"bpl", "300"}, {"lines", "100"}, {"stall", stall}, {"stall_after", "3000"}});
        auto scanner = std::make_unique<TScanner>("liar:0");
        const auto start = std::chrono::steady_clock::now();
        int32_t pumps = 0;
        const TScanOutcome outcome = ScanOnWorker(*scanner, [&](double) { return ++pumps < 5; });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(outcome.Cancelled);
        EXPECT_FALSE(outcome.Succeeded());
        const std::atomic<bool> cancel{false};
        if (std::string(stall) == "cancellable") {
            // Told from the window's thread, the device stops at once, and scans again afterwards.
            EXPECT_LT(seconds, 1);
            EXPECT_TRUE(outcome.Error.empty()) << outcome.Error;
        } else {
            EXPECT_LT(seconds, TScanJob::StopWaitMilliseconds / 1000.0 + 2);
            EXPECT_NE(outcome.Error.find("\"liar:0\" did not stop its last scan"), std::string::npos)
                << outcome.Error;
            // Left to its worker, the device is touched by nothing else: the next scan and every option
            // are refused, and the scanner object can go while the worker still waits inside the device.
            EXPECT_NE(scanner->Scan(cancel).Error.find("did not stop"), std::string::npos);
            EXPECT_FALSE(scanner->SetOption("resolution", "300"));
            scanner.reset();
        }
    }
}
