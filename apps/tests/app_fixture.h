// What the executables' tests share: small picture files, and the built
// executables run as child processes with a time bound.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace apptest {

// An uncompressed 8-bit gray TIFF of 8 x 8 pixels, little-endian. With
// damaged set, its one strip lies beyond the end of the file, which the
// reader refuses ("Cannot read file.").
inline std::vector<uint8_t> GrayTiff(bool damaged = false)
{
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](unsigned v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    auto entry = [&](unsigned tag, unsigned type, uint32_t value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    };
    constexpr uint32_t DATA = 8 + 2 + 9 * 12 + 4;
    u16(9);
    entry(256, 3, 8);                            // width
    entry(257, 3, 8);                            // height
    entry(258, 3, 8);                            // bits per sample
    entry(259, 3, 1);                            // no compression
    entry(262, 3, 1);                            // black is zero
    entry(273, 4, damaged ? 100000 : DATA);      // the strip's offset
    entry(277, 3, 1);                            // one sample per pixel
    entry(278, 3, 8);                            // rows per strip
    entry(279, 4, 64);                           // the strip's bytes
    u32(0);                                      // no further directory
    for (int i = 0; i < 64; ++i) out.push_back(uint8_t(i * 4));
    return out;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
    WriteFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A child process running an executable with its standard error in a file.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::filesystem::path& errors)
    {
        pid_ = fork();
        if (pid_ == 0) {
            std::FILE* e = std::freopen(errors.c_str(), "w", stderr);
            (void)e;
            std::freopen("/dev/null", "w", stdout);
            unsetenv("WAYLAND_DISPLAY");
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Waits up to ms of real time for the child to end: its exit code, or
    // -1 when it is still running (it is then killed) or did not exit.
    int Wait(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (Running()) {
            if (std::chrono::steady_clock::now() >= until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                done_ = true;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    void Signal(int sig)
    {
        if (pid_ > 0 && !done_) kill(pid_, sig);
    }
    bool Running()
    {
        if (pid_ <= 0 || done_) return false;
        const pid_t r = waitpid(pid_, &status_, WNOHANG);
        if (r == 0) return true;
        done_ = true;
        if (r < 0) status_ = -1;
        return false;
    }

private:
    pid_t pid_ = -1;
    bool done_ = false;
    int status_ = -1;
};

// Runs an executable to its end (at most ms): its exit code and its standard error.
inline int RunToEnd(const std::vector<std::string>& args, const std::filesystem::path& errors, int ms,
                    std::string* errorText = nullptr)
{
    Child child(args, errors);
    const int code = child.Wait(ms);
    if (errorText) *errorText = ReadText(errors);
    return code;
}

}  // namespace apptest
