// Command files ("@" files and Open Command Files): [ImageFiles] File<n>
// with its Process<n> line, and [IniFile] File, a private settings file.
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "editor/files/files.h"
#include "editor/shell/shell.h"
#include "kernel/profile.h"
#include "settings.h"
#include "settings_internal.h"

namespace fotrel {

namespace {

constexpr WORD STRING_BAD_MACRO_FILE = 422;   // "Illegal macro file path name - %s"
constexpr size_t VALUE_CHARS = 100;           // what a command file's values hold
constexpr char IMAGE_FILES[] = "ImageFiles";

// One [ImageFiles] value, up to 100 characters. A longer value is not one
// the file can carry: it reads as tooLong (";" skips a file name, "" is no
// post-processing), never as a value cut short.
void ReadValue(const char* key, const char* file, char (&value)[VALUE_CHARS + 1], const char* tooLong) noexcept
{
    char text[VALUE_CHARS + 2];
    GetPrivateProfileString(IMAGE_FILES, key, "", text, int16_t(sizeof(text)), file);
    std::strcpy(value, std::strlen(text) > VALUE_CHARS ? tooLong : text);
}

// The full path of an existing command file into path; false when missing.
bool CommandFilePath(const char* name, char* path, size_t size) noexcept
{
    return name && name[0] && FileOpenFullPath(name, OF_EXIST, path, size) != HFILE_ERROR;
}

}  // namespace

int16_t RunMacroFile(const char* file, int16_t pass) noexcept
{
    char path[sizeof(Shell().iniPath)];
    if (!CommandFilePath(file, path, sizeof(path))) {
        // The second pass stays silent: the start-up already said so.
        if (pass == 0) SettingsMessageText(STRING_BAD_MACRO_FILE, file ? file : "");
        return 0;
    }
    if (pass == 1) {
        SettingsState& s = Settings();
        for (int n = 1;; ++n) {
            if (!CheckMemory(1)) return -1;
            char key[24], value[VALUE_CHARS + 1], process[VALUE_CHARS + 1];
            std::snprintf(key, sizeof(key), "File%d", n);
            ReadValue(key, path, value, ";");
            std::snprintf(key, sizeof(key), "Process%d", n);
            ReadValue(key, path, process, "");
            if (!value[0]) break;
            if (value[0] == ';') continue;
            const bool minimise = value[0] == '!';
            const char* name = minimise ? value + 1 : value;
            if (!name[0]) continue;
            // The Process<n> line stays with the open, for the post-processing
            // of the image it reads.
            const bool withProcess = process[0] != 0;
            std::strcpy(s.postProcessText, withProcess ? process : "");
            s.openWithPostProcess = withProcess;
            const HWND window = OpenImage(Shell().frameWindow, 0, name);
            s.openWithPostProcess = false;
            // 1 is no window: it waits in the queue, or the file was a command file.
            if (minimise && IsWindow(window)) ShowWindow(window, SW_SHOWMINIMIZED);
        }
    } else {
        char ini[VALUE_CHARS + 2];
        GetPrivateProfileString("IniFile", "File", "", ini, int16_t(sizeof(ini)), path);
        if (ini[0] && std::strlen(ini) <= VALUE_CHARS) UsePrivateIni(ini);
    }
    return 1;
}

int16_t OpenCommandFile(HWND frame, const char* file) noexcept
{
    char path[sizeof(Shell().iniPath)];
    if (!CommandFilePath(file, path, sizeof(path))) {
        ShowMessage(frame, STRING_BAD_MACRO_FILE, file ? file : "");
        return 0;
    }
    for (int n = 1;; ++n) {
        char key[24], value[VALUE_CHARS + 1];
        std::snprintf(key, sizeof(key), "File%d", n);
        ReadValue(key, path, value, ";");
        if (!value[0]) break;
        if (value[0] == ';') continue;
        const char* name = value[0] == '!' ? value + 1 : value;
        if (name[0]) PostOpenFile(frame, name);
    }
    return 1;
}

}  // namespace fotrel
