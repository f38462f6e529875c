// The desktop's settings: what the command line and the tests choose.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "wintypes.h"

enum class ClockKind { Real, Virtual };
enum class WindowsMode { Real, Standard, Enhanced };

struct DesktopConfig {
    std::filesystem::path root;                        // one folder per drive letter
    std::vector<std::pair<char, std::filesystem::path>> driveMap;  // --drive D=/path
    bool headless = false;
    ClockKind clock = ClockKind::Real;
    std::filesystem::path screenshot;                  // --screenshot FILE (headless)
    std::filesystem::path script;                      // --script FILE
    std::filesystem::path log;                         // --log FILE

    // The emulated display.
    int depth = 24;                                    // 1, 4, 8, 16 or 24
    int width = 800, height = 600;

    // The emulated system.
    WORD windowsVersion = 0x0A03;                      // low byte 3, high byte 10: Windows 3.1
    WindowsMode mode = WindowsMode::Enhanced;
    int cpu = 386;                                     // 186, 286, 386 or 486
    bool coprocessor = true;
    DWORD memoryBudget = 16u * 1024 * 1024;            // bytes of global memory
    bool dbcs = false;
    DWORD wallClockStart = 794059200;                  // 1995-03-01 12:00 UTC, seconds since 1970
};

// The running desktop's settings. Tests change them before starting a desktop.
DesktopConfig& Desktop() noexcept;

// Reads the desktop's own options from the front of a command line and
// leaves the rest (the program's command line) in rest. Returns false with
// a message in error for an unknown option or a bad value.
bool ParseDesktopOptions(const std::vector<std::string>& args, DesktopConfig& config,
                         std::vector<std::string>& rest, std::string& error);
