// SANE's own "test" backend as the scanner of a test: a configuration folder private to the test
// process names only that backend and sets it up (two devices, 50-1200 dpi, a 200 x 200 mm bed, the
// Grid picture, colour), so the system's scanners and configuration never take part.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <map>
#include <string>

namespace testsupport
{

// Lines of test.conf: a setting's name and its value in the file's words.
using TSaneSettings = std::map<std::string, std::string>;

class TSaneTestDevice
{
  public:
    // Settings of the device in test.conf's words; Changes replace or add lines of the default set.
    // Listed false leaves "test" out of dll.conf, so that no scanner is found at all.
    explicit TSaneTestDevice(const TSaneSettings& Changes = {}, bool Listed = true)
    {
        TSaneSettings settings = {{"number_of_devices", "2"},
                                  {"mode", "Color"},
                                  {"depth", "8"},
                                  {"hand-scanner", "false"},
                                  {"three-pass", "false"},
                                  {"three-pass-order", "RGB"},
                                  {"resolution_min", "50.0"},
                                  {"resolution_max", "1200.0"},
                                  {"resolution_quant", "1.0"},
                                  {"resolution", "72.0"},
                                  {"test-picture", "\"Grid\""},
                                  {"invert-endianess", "false"},
                                  {"read-limit", "false"},
                                  {"read-limit-size", "1"},
                                  {"read-delay", "false"},
                                  {"read-delay-duration", "1000"},
                                  {"read-status-code", "\"Default\""},
                                  {"fuzzy-parameters", "false"},
                                  {"ppl-loss", "0"},
                                  {"non-blocking", "false"},
                                  {"select-fd", "false"},
                                  {"enable-test-options", "false"},
                                  {"geometry_min", "0.0"},
                                  {"geometry_max", "200.0"},
                                  {"geometry_quant", "1.0"},
                                  {"tl_x", "0.0"},
                                  {"tl_y", "0.0"},
                                  {"br_x", "200.0"},
                                  {"br_y", "200.0"}};
        for (const auto& [key, value] : Changes)
            settings[key] = value;
        std::string conf;
        for (const auto& [key, value] : settings)
            conf += key + " " + value + "\n";
        Write("test.conf", conf);
        Write("dll.conf", Listed ? "test\n" : "");
        qputenv("SANE_CONFIG_DIR", Folder().path().toLocal8Bit());
        KeepBackendLoaded();
    }
    // The tests after this one find no scanner again.
    ~TSaneTestDevice() { UseNoScanners(); }
    TSaneTestDevice(const TSaneTestDevice&) = delete;
    TSaneTestDevice& operator=(const TSaneTestDevice&) = delete;

    // No scanner at all, and none of the machine's own: the state of every test that sets up no device.
    // SANE reads the configuration folder's name once per process, so every test of a process uses
    // this one folder and changes only what is in it.
    static void UseNoScanners()
    {
        Write("dll.conf", "");
        qputenv("SANE_CONFIG_DIR", Folder().path().toLocal8Bit());
    }

    // The tests' lying backend (tests/support/sane_liar_backend.cpp) as the only scanner, "liar:0",
    // saying and sending what Settings tell it (liar.conf's keys); Folder is where its library lies.
    static void UseLiar(const TSaneSettings& Settings, const std::string& LibraryFolder)
    {
        std::string conf;
        for (const auto& [key, value] : Settings)
            conf += key + " " + value + "\n";
        Write("liar.conf", conf);
        Write("dll.conf", "liar\n");
        qputenv("SANE_CONFIG_DIR", Folder().path().toLocal8Bit());
        qputenv("LD_LIBRARY_PATH", QByteArray::fromStdString(LibraryFolder));
    }

    // A lying device whose least resolution is 2400 dpi over its 200 mm bed: an 18898-pixel square
    // even for a preview, announced and never sent.
    static TSaneSettings HugeLeastResolution()
    {
        return {{"resolution_min", "2400"}, {"resolution_max", "4800"}, {"ppl", "18898"},
                {"bpl", "56694"},           {"lines", "18898"},         {"send", "0"}};
    }

  private:
    // The test backend forgets a buffer of each scan; SANE unloads it when it stops, which leaves the
    // leak checker of the sanitizer build no name to match. A reference of our own keeps it loaded.
    static void KeepBackendLoaded()
    {
        static void* const backend = [] {
            for (const char* folder : {"/usr/lib/x86_64-linux-gnu/sane/", "/usr/lib/aarch64-linux-gnu/sane/",
                                       "/usr/lib/sane/", "/usr/local/lib/sane/"})
                if (void* handle = dlopen((std::string(folder) + "libsane-test.so.1").c_str(), RTLD_NOW))
                    return handle;
            return static_cast<void*>(nullptr);
        }();
        (void)backend;
    }
    static QTemporaryDir& Folder()
    {
        static QTemporaryDir folder;
        return folder;
    }
    static void Write(const char* Name, const std::string& Text)
    {
        QFile file(QDir(Folder().path()).filePath(Name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(Text.data(), qint64(Text.size()));
    }
};

} // namespace testsupport
