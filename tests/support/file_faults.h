// Helpers for the tests of failing writes: small file utilities, the write limit of the safe-file
// layer, the system's file-size limit, and running a step as a plain user.
#pragma once

#include "image/SafeFile.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace filefaults
{

// Bigger than the safe file's own buffer, so that a write of it reaches the system at once.
constexpr size_t LargerThanAnyBuffer = size_t(1) << 20;

inline void WriteText(const std::string& Path, const std::string& Text)
{
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << Text;
}

inline std::string ReadText(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every name in Folder, hidden ones included, sorted.
inline std::vector<std::string> FolderEntries(const std::string& Folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline mode_t ModeOf(const std::string& Path)
{
    struct stat info {
    };
    stat(Path.c_str(), &info);
    return info.st_mode & 07777;
}

// The message of the exception Step throws, empty when it returns.
inline std::string SaveMessage(const std::function<void()>& Step)
{
    try {
        Step();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// The safe-file layer's writes fail once Bytes have been written, for the object's life.
struct TWriteLimit {
    TWriteLimit(int64_t Bytes, int Error) { SetSafeFileWriteLimitForTests(Bytes, Error); }
    ~TWriteLimit() { SetSafeFileWriteLimitForTests(-1, 0); }
};

// Runs Step with the process's file-size limit at Bytes: a write beyond it fails with EFBIG ("File too
// large") instead of ending the process.
template <class Fn> auto WithFileSizeLimit(int64_t Bytes, Fn&& Step)
{
    struct TRestore {
        rlimit Saved{};
        void (*Handler)(int) = nullptr;
        TRestore()
        {
            getrlimit(RLIMIT_FSIZE, &Saved);
            Handler = std::signal(SIGXFSZ, SIG_IGN);
        }
        ~TRestore()
        {
            setrlimit(RLIMIT_FSIZE, &Saved);
            std::signal(SIGXFSZ, Handler);
        }
    } restore;
    rlimit lowered = restore.Saved;
    lowered.rlim_cur = rlim_t(Bytes);
    setrlimit(RLIMIT_FSIZE, &lowered);
    return Step();
}

// Runs Step as the user nobody when the tests run as root (root may write anywhere), else directly;
// returns Step's text.
inline std::string RunAsPlainUser(const std::function<std::string()>& Step)
{
    if (geteuid() != 0)
        return Step();
    int channel[2];
    if (pipe(channel) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::string text;
        if (setgid(65534) != 0 || setuid(65534) != 0)
            text = "cannot become nobody";
        else
            text = Step();
        [[maybe_unused]] const ssize_t written = write(channel[1], text.data(), text.size());
        _exit(0);
    }
    close(channel[1]);
    std::string text;
    char buffer[512];
    ssize_t got;
    while ((got = read(channel[0], buffer, sizeof(buffer))) > 0)
        text.append(buffer, size_t(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return text;
}

} // namespace filefaults
