// Fuzzes what the settings read from outside: the temp-file registry as any
// program may have left it (cleaned up at start, or written to), the gamma
// text of the Preferences dialog, and command lines and command files of the
// start-up pass. The first byte picks the reader; the rest is its input.
//
// One message box stays open for the whole run, so the editor shows none
// of its own (it refuses a second box): the readers' work is their parsing
// and their files, not drawing. The files an input leaves on the emulated
// disks are removed after it, so every input starts from the same disks;
// and no input may remove a file that was there before it.
#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "fuzz_desktop.h"
#include "settings.h"

using namespace fotrel;

namespace {

std::filesystem::path root;
std::vector<std::string> laidOut;  // what the disks held before the first input, sorted

constexpr char SETTINGS_FILE[] = "C:\\FOTREL\\FOTREL.INI";
constexpr size_t COMMAND_LINE_CHARS = 127;  // what a DOS command tail holds
// Every key of a command file reads the whole file again: a larger one
// only slows the run and reaches nothing new.
constexpr size_t COMMAND_FILE_BYTES = 2048;

void WriteDosFile(const char* relative, const uint8_t* data, size_t size)
{
    std::ofstream f(root / relative, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// Every path on the disks, sorted. The walk runs after every input, so it
// uses the C calls: the names come with their kinds, and nothing more is asked.
std::vector<std::string> DiskContents()
{
    std::vector<std::string> paths, dirs{root.string()};
    while (!dirs.empty()) {
        const std::string dir = std::move(dirs.back());
        dirs.pop_back();
        DIR* d = opendir(dir.c_str());
        if (!d) continue;
        while (const dirent* e = readdir(d)) {
            if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
            std::string path = dir + "/" + e->d_name;
            std::error_code ec;
            if (e->d_type == DT_DIR || (e->d_type == DT_UNKNOWN && std::filesystem::is_directory(path, ec)))
                dirs.push_back(path);
            paths.push_back(std::move(path));
        }
        closedir(d);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Removes what an input made (a "#" name or an [IniFile] entry creates its
// settings file wherever it points) and stops at a file that went missing:
// the registry's cleanup deletes only the temporary files the suite makes.
void RestoreDisks()
{
    const std::vector<std::string> now = DiskContents();
    if (!std::includes(now.begin(), now.end(), laidOut.begin(), laidOut.end())) __builtin_trap();
    std::vector<std::string> made;
    std::set_difference(now.begin(), now.end(), laidOut.begin(), laidOut.end(), std::back_inserter(made));
    std::error_code ec;
    for (auto it = made.rbegin(); it != made.rend(); ++it) std::filesystem::remove_all(*it, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    root = FuzzDesktopStart("settings");
    // The store reads the settings file the shell state names, as in the editor.
    ShellConnectRooms();
    BufStoreInit();
    std::filesystem::create_directories(root / "C" / "TEMP");
    EditorSetIniPath(SETTINGS_FILE);
    MessageBoxEnter();
    // A box that still comes up is cancelled instead of waiting for a user.
    MsgBoxScriptStrict(true);
    // The registry is each input's own to make.
    std::filesystem::remove(root / "C" / "FOTRLTMP.DAT");
    laidOut = DiskContents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t which = data[0] % 5;
    ++data;
    --size;
    std::string text(reinterpret_cast<const char*>(data), std::min<size_t>(size, 300));
    text = text.c_str();  // up to the first zero
    switch (which) {
        case 0:
            RegistryDisabled() = false;
            WriteDosFile("C/FOTRLTMP.DAT", data, size);
            WriteDosFile("C/TEMP/~BUF2.TMP", data, 0);  // a file of the suite's for entries to name
            TempRegCleanup(1);
            break;
        case 1: {
            const int16_t g = TextToGamma(text.c_str());
            (void)g;
            return 0;
        }
        case 2:
            text.resize(std::min(text.size(), COMMAND_LINE_CHARS));
            ParseCommandLine(text.c_str(), 0);
            break;
        case 3:
            WriteDosFile("C/TEMP/FUZZ.FCF", data, std::min(size, COMMAND_FILE_BYTES));
            RunMacroFile("C:\\TEMP\\FUZZ.FCF", 0);
            OpenCommandFile(HWND{}, "C:\\TEMP\\FUZZ.FCF");
            break;
        default:
            // A registry another program left, written to: a free slot is
            // found, and the entry taken off again.
            RegistryDisabled() = false;
            WriteDosFile("C/FOTRLTMP.DAT", data, size);
            TempRegAdd("C:\\TEMP\\~BUF1.TMP");
            TempRegRemove("C:\\TEMP\\~BUF1.TMP");
            break;
    }
    // A settings file must be one the path field holds.
    if (!std::memchr(Shell().iniPath, 0, sizeof Shell().iniPath)) __builtin_trap();
    EditorSetIniPath(SETTINGS_FILE);
    RestoreDisks();
    return 0;
}
