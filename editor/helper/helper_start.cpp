// Starting helper programs and the acquisition entries of the settings file.
#include <cstring>

#include "dos/dos.h"
#include "editor/shell/shell.h"
#include "helper.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "kernel/system_info.h"
#include "kernel/task.h"

namespace fotrel {

namespace {

constexpr DWORD HELPER_MIN_FREE = 186u * 1024;  // global memory a helper needs to start
constexpr WORD IDS_HELPER_ARGUMENT = 333;       // " U"
constexpr size_t IMPORT_VALUE_LIMIT = 128;      // an IMPORT value, terminator included
constexpr size_t COMMAND_LIMIT = 128;           // a WinExec command line, terminator included

bool HasDrive(const char* name) noexcept
{
    return name && name[0] && name[1] == ':';
}

// The program's full path into buffer: a name with a drive letter as it
// stands, any other in the program directory. False when it does not fit.
bool HelperPath(const char* name, char* buffer, size_t size) noexcept
{
    const size_t n = std::strlen(name);
    if (HasDrive(name)) {
        if (n >= size) return false;
        std::memcpy(buffer, name, n + 1);
        return true;
    }
    const char* dir = Shell().programDir;
    const size_t d = std::strlen(dir);
    if (d + 1 + n >= size) return false;
    std::memcpy(buffer, dir, d);
    buffer[d] = '\\';
    std::memcpy(buffer + d + 1, name, n + 1);
    return true;
}

// The file name part of a path.
const char* BaseName(const char* path) noexcept
{
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    return base;
}

// A window found by class and title belongs to the helper only when its
// task runs the program's module.
bool WindowRunsProgram(HWND window, const char* program) noexcept
{
    if (!window) return false;
    const ModuleDesc* module = ModuleOfTask(GetWindowTask(window));
    return module && module->fileName && lstrcmpi(module->fileName, BaseName(program)) == 0;
}

// The top-level window whose class and title are both windowClass and whose
// task runs the program; another program's window of that name is passed over.
struct HelperSearch {
    const char* program;
    const char* windowClass;
    HWND found;
};

BOOL FindHelperProc(HWND window, LPARAM lParam) noexcept
{
    auto* search = reinterpret_cast<HelperSearch*>(lParam);
    char name[64];
    if (GetClassName(window, name, int16_t(sizeof(name))) <= 0 || lstrcmpi(name, search->windowClass) != 0)
        return TRUE;
    if (GetWindowText(window, name, int16_t(sizeof(name))) < 0 || lstrcmp(name, search->windowClass) != 0)
        return TRUE;
    if (!WindowRunsProgram(window, search->program)) return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindHelperWindow(const char* program, const char* windowClass) noexcept
{
    HelperSearch search{program, windowClass, HWND{}};
    EnumWindows(FindHelperProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Field `index` (0-3) of an IMPORT value; a missing or empty field reads as
// the first one. Only the first three ";" split the value.
void ImportField(const char* value, int index, char* out, size_t size) noexcept
{
    const char* starts[4] = {value, nullptr, nullptr, nullptr};
    size_t lengths[4] = {0, 0, 0, 0};
    const char* p = value;
    int field = 0;
    for (; *p; ++p) {
        if (*p == ';' && field < 3) {
            lengths[field] = size_t(p - starts[field]);
            starts[++field] = p + 1;
        }
    }
    lengths[field] = size_t(p - starts[field]);
    int use = index;
    if (!starts[use] || lengths[use] == 0) use = 0;
    const size_t n = lengths[use] < size - 1 ? lengths[use] : size - 1;
    std::memcpy(out, starts[use], n);
    out[n] = 0;
}

}  // namespace

int16_t HelperExists(const char* program) noexcept
{
    char path[COMMAND_LIMIT];
    if (!program || !*program || !HelperPath(program, path, sizeof(path))) return 0;
    OFSTRUCT ofs{};
    return OpenFile(path, &ofs, OF_EXIST) != HFILE_ERROR ? 1 : 0;
}

UINT HelperExec(const char* program, const char* arguments, UINT show) noexcept
{
    // The current place is kept to be restored, unless it is a floppy drive.
    char saved[80];
    saved[0] = 0;
    const WORD drive = DosGetDrive();  // 1 = A:
    if (drive > 2) {
        saved[0] = char('A' + drive - 1);
        saved[1] = ':';
        saved[2] = '\\';
        if (DosGetCurDir(0, saved + 3) != 0) saved[0] = 0;
    }

    char command[COMMAND_LIMIT];
    if (!HelperPath(program, command, sizeof(command))) return MODULE_ERR_PATH_NOT_FOUND;
    if (HasDrive(program)) {
        char dir[COMMAND_LIMIT];
        std::strcpy(dir, program);
        char* slash = std::strrchr(dir, '\\');
        if (slash) {
            // "D:\GRAB.EXE" runs from the root, "D:\TOOLS\GRAB.EXE" from D:\TOOLS.
            if (slash == dir + 2) ++slash;
            *slash = 0;
            DirSetCurrent(dir);
        }
    } else if (Shell().programDir[0]) {
        DirSetCurrent(Shell().programDir);
    }
    const char* tail = arguments ? arguments : "";
    if (std::strlen(command) + std::strlen(tail) >= sizeof(command)) {
        if (saved[0]) DirSetCurrent(saved);
        return MODULE_ERR_PATH_NOT_FOUND;
    }
    std::strcat(command, tail);
    const UINT result = WinExec(command, show);
    if (saved[0]) DirSetCurrent(saved);
    return result;
}

int16_t DirSetCurrent(const char* path) noexcept
{
    if (!path) return 3;
    while (*path == ' ') ++path;
    if (!*path) return 3;
    if (HasDrive(path)) {
        const char letter = AnsiUpperChar(path[0]);
        if (letter < 'A' || letter > 'Z') return 15;  // invalid drive
        if (path[2]) {
            const WORD error = DosChangeDir(path);
            if (error) return int16_t(error);
        }
        DosSelectDrive(WORD(letter - 'A'));
        return 0;
    }
    return int16_t(DosChangeDir(path));
}

HWND HelperStart(const char* program, const char* windowClass) noexcept
{
    ShellState& s = Shell();
    const DWORD freeBytes = (GetWinFlags() & WF_PMODE) ? GetFreeSpace(0) : GlobalCompact(0);
    if (freeBytes < HELPER_MIN_FREE) {
        ShowErrorCode(HWND{}, ERR_NO_MEMORY, DWORD(0), DWORD(0));
        return HWND{};
    }
    if (!HelperExists(program)) return HWND{};
    if (s.helperBusy) {
        MessageBeep(0);
        return HWND{};
    }
    const HCURSOR previous =
        SetCursor(s.waitCursor ? s.waitCursor : LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    HWND window = FindHelperWindow(program, windowClass);
    if (!window) {
        const char* argument = Text(IDS_HELPER_ARGUMENT);
        HelperExec(program, *argument ? argument : " U", SW_SHOWNORMAL);
        window = FindHelperWindow(program, windowClass);
    }
    SetCursor(previous);
    if (window) {
        s.helperBusy = true;
        s.helperWindow = window;
    }
    return window;
}

int16_t AcquireProgramExists(int16_t n) noexcept
{
    char key[8];
    wsprintf(key, "IM%d", n);
    char value[IMPORT_VALUE_LIMIT];
    GetPrivateProfileString("IMPORT", key, "", value, int16_t(sizeof(value)), EditorIniPath());
    if (!value[0]) return 0;
    char program[IMPORT_VALUE_LIMIT];
    ImportField(value, 1, program, sizeof(program));
    return HelperExists(program);
}

}  // namespace fotrel
