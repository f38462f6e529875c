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
    int logPixels = 96;                                // GetDeviceCaps LOGPIXELSX/Y; 0 is allowed
    int scale = 1;                                     // the real window shows each pixel scale x scale

    // The emulated system.
    WORD windowsVersion = 0x0A03;                      // low byte 3, high byte 10: Windows 3.1
    WindowsMode mode = WindowsMode::Enhanced;
    int cpu = 386;                                     // 186, 286, 386 or 486
    bool coprocessor = true;
    DWORD memoryBudget = 16u * 1024 * 1024;            // bytes of global memory
    DWORD dosMemoryBudget = 64u * 1024;                // bytes GlobalDosAlloc may take below 1 MB
    WORD dosVersion = 0x0500;                          // DOS major in the high byte: 5.0
    bool dbcs = false;
    DWORD wallClockStart = 794059200;                  // the virtual clock's date: 1995-03-01 12:00 UTC,
                                                       // seconds since 1970 (the real clock's is the host's)
    DWORD stopPatienceMs = 5000;                       // real ms a stop waits for the tasks to end themselves
    WORD maxWindows = 0;                               // windows besides the desktop; 0: no limit but the handles

    // The emulated DOS machine (platform/dos reads these when it starts).
    std::string temp = "C:\\TEMP";                    // the TEMP setting of AUTOEXEC.BAT
    WORD oemCodePage = 437;                            // 437 or 850
    bool ems = false;                                  // an expanded-memory driver is loaded
    WORD emsPages = 256;                               // 16 KB pages of expanded memory
    BYTE emsVersion = 0x40;                            // 0x32 or 0x40
    bool dpmi = true;                                  // protected-mode free-memory figures
    WORD displayCode = 0x0008;                         // int 10h 1A00h BX: VGA colour, no alternate
    int diskCache = 0;                                 // 0 none, 1 the SMARTAAR device, 2 int 2Fh only
    bool firstStartSuite = true;                       // an empty root gets the suite; false: Windows alone

    // The outside programs.
    std::vector<std::string> nxscanDevices;            // the devices the scanner driver lists; empty: none
};

// The running desktop's settings. Tests change them before starting a desktop.
DesktopConfig& Desktop() noexcept;

// Reads the desktop's own options from the front of a command line and
// leaves the rest (the program's command line) in rest. Returns false with
// a message in error for an unknown option or a bad value.
bool ParseDesktopOptions(const std::vector<std::string>& args, DesktopConfig& config,
                         std::vector<std::string>& rest, std::string& error);
