// Fuzzes what the settings read from outside: the temp-file registry as any
// program may have left it, the gamma text of the Preferences dialog, and
// command lines and command files of the start-up pass. The first byte
// picks the reader; the rest is its input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "dos/dos.h"
#include "kernel/desktop.h"
#include "kernel/task.h"
#include "settings.h"
#include "user/user.h"

using namespace fotrel;

namespace {

std::filesystem::path root;

void WriteDosFile(const char* relative, const uint8_t* data, size_t size)
{
    std::ofstream f(root / relative, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    root = std::filesystem::temp_directory_path() / ("fotrel-fuzz-settings-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    DesktopConfig config;
    config.root = root;
    config.headless = true;
    config.clock = ClockKind::Virtual;
    DesktopStart(config);
    TaskAdoptThread("FUZZ");
    DosFirstStart();
    // The store reads the settings file the shell state names, as in the editor.
    ShellConnectRooms();
    BufStoreInit();
    std::filesystem::create_directories(root / "C" / "TEMP");
    // A box nobody scripted is cancelled instead of waiting for a user.
    MsgBoxScriptStrict(true);
    std::atexit([] { ::_exit(0); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t which = data[0] % 4;
    ++data;
    --size;
    std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 300));
    text = text.c_str();   // up to the first zero
    switch (which) {
        case 0:
            RegistryDisabled() = false;
            WriteDosFile("C/FOTRLTMP.DAT", data, size);
            TempRegCleanup(1);
            TempRegAdd("C:\\TEMP\\~BUF1.TMP");
            TempRegRemove("C:\\TEMP\\~BUF1.TMP");
            std::filesystem::remove(root / "C" / "FOTRLTMP.DAT");
            break;
        case 1:
            TextToGamma(text.c_str());
            break;
        case 2:
            ParseCommandLine(text.c_str(), 0);
            std::strcpy(Shell().iniPath, "C:\\FOTREL\\FOTREL.INI");
            break;
        default:
            WriteDosFile("C/TEMP/FUZZ.FCF", data, size);
            RunMacroFile("C:\\TEMP\\FUZZ.FCF", 0);
            OpenCommandFile(HWND{}, "C:\\TEMP\\FUZZ.FCF");
            std::strcpy(Shell().iniPath, "C:\\FOTREL\\FOTREL.INI");
            break;
    }
    MsgBoxScriptClear();
    return 0;
}
