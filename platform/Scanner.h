// Scanners through SANE: the devices the system offers, one open device with the options this program
// sets (resolution, colour, the scan window on the bed), and a scan read on a worker thread.
#pragma once

#include <QImage>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct TScannerDevice {
    std::string Name; // what TScanner opens, "test:0"
    std::string Vendor;
    std::string Model;
    std::string Type;
    // "Vendor Model (name)", for a list the operator chooses from.
    std::string DisplayName() const;
};

// Every scanner the system offers, in the system's order; empty when there is none or SANE cannot start.
std::vector<TScannerDevice> ListScanners();

// The resolutions a device accepts: a range Min..Max in steps of Quant (0: any value), or a list.
struct TScanResolutions {
    double Min = 0;
    double Max = 0;
    double Quant = 0;
    std::vector<double> Words; // ascending; not empty exactly when the device offers a fixed list
    bool IsList() const { return !Words.empty(); }
};

enum class TScanColour { Colour, Grey };

// A scan window on the bed, in inches from the bed's top-left corner.
struct TScanArea {
    double Left = 0;
    double Top = 0;
    double Right = 0;
    double Bottom = 0;
};

struct TScanOutcome {
    QImage Picture;         // Format_RGB32; null when nothing was scanned
    double Dpi = 0;         // the horizontal resolution the device scanned at
    bool Cancelled = false; // stopped by the operator (or by the device's own cancel)
    std::string Error;      // the device's reason for a failure; empty on success and on a cancel
    bool Succeeded() const { return !Picture.isNull(); }
};

// One open device. Not for use from two threads at once; a scan may run on another thread than the
// one that opened the device (TScanJob) while nothing else touches it.
class TScanner
{
  public:
    // Throws EVistrelError with the device's reason when it cannot be opened.
    explicit TScanner(const std::string& DeviceName);
    ~TScanner();
    TScanner(const TScanner&) = delete;
    TScanner& operator=(const TScanner&) = delete;

    const std::string& Name() const;
    // Min = Max = 0 for a device without a resolution option.
    TScanResolutions Resolutions() const;
    // The largest scan window the device accepts; all zero for a device without a geometry.
    TScanArea Bed() const;

    // Each setter sets the option, reads back what the device took (it may round the value, or take
    // the nearest it offers) and returns that. A device without the option keeps what it has.
    double SetResolution(double Dpi);
    double Resolution() const;
    TScanColour SetColour(TScanColour Colour);
    // The area is clipped to the bed first.
    TScanArea SetArea(const TScanArea& Area);
    TScanArea Area() const;
    // Any other option by its SANE name, the value as text ("Grid", "yes", "16", "2.5"). False when the
    // device has no such active option or refuses the value.
    bool SetOption(const std::string& OptionName, const std::string& Value);
    // The option's value as text; empty when there is no such option.
    std::string OptionText(const std::string& OptionName) const;

    // Scans with the settings made and blocks until the picture is in. Progress gets the fraction read
    // (0..1; -1 while the length is unknown). Cancel is looked at between reads. A picture of more than
    // MaxPixels (0: no limit) is refused before it is read, and so is a frame whose lines are shorter
    // than their pixels need.
    TScanOutcome Scan(const std::atomic<bool>& Cancel, const std::function<void(double)>& Progress = {},
                      int64_t MaxPixels = 0);

  private:
    friend class TScanJob;
    struct TImpl;
    // Shared with a scan's worker, which a device that never stops sending may keep for good.
    std::shared_ptr<TImpl> F;
};

// A scan on its own thread: the window's thread starts it, polls it and may cancel it. A device that
// does not stop when cancelled is left to its worker, which keeps what it uses; the scanner then refuses
// any further use.
class TScanJob
{
  public:
    // How long a cancelled scan is waited for before it is left behind.
    static constexpr int32_t StopWaitMilliseconds = 3000;

    explicit TScanJob(TScanner& Scanner, int64_t MaxPixels = 0);
    // Cancels a scan still running and waits for it, at most StopWaitMilliseconds.
    ~TScanJob();
    TScanJob(const TScanJob&) = delete;
    TScanJob& operator=(const TScanJob&) = delete;

    // True once the scan has finished; waits at most Milliseconds for it.
    bool Wait(int32_t Milliseconds);
    // The fraction read so far, -1 while the length is unknown.
    double Progress() const;
    // Tells the device at once, from the calling thread, as well as the worker between its reads.
    void Cancel();
    // Waits for the scan and hands over its outcome (once); after a cancel, until StopWaitMilliseconds
    // have passed since it.
    TScanOutcome Take();
    // True once a cancelled scan has had StopWaitMilliseconds to stop.
    bool StopOverdue() const;

  private:
    struct TState;
    std::shared_ptr<TState> F;
    std::thread FThread;
    std::chrono::steady_clock::time_point FStopAsked; // when Cancel was first called
};

// Runs a scan on a worker thread and calls Pump on this thread about every 20 ms with the progress
// until it ends; Pump returns false to cancel it (the outcome then says Cancelled, with an error when
// the device did not stop).
TScanOutcome ScanOnWorker(TScanner& Scanner, const std::function<bool(double)>& Pump, int64_t MaxPixels = 0);
