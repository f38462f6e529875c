// The script's variables: string and numeric tables, the built-in variables
// made at start-up and the reserved words no statement may assign.
#include <cstring>
#include <string_view>

#include "dos/dos.h"
#include "installer/installer.h"

namespace nxins {

namespace {

// Keeps the script's variables in two tables on the shared installer state, strings in one and
// numbers in the other, and hands out signed 16-bit indexes with a negative one for failure.
// Making a variable looks the name up first and appends a record only when it is new; the At
// functions turn an index into a pointer. Start-up fills in the built-in variables in a fixed
// order, because WINDIR supplies the drive for WINSYSDIR and the directory for WININI. The
// reserved words are checked by the assignment code, not by ScriptSetString, so start-up can set
// names a statement may not.
constexpr WORD VARS_GROW = 16;

// The name fits its field and the value its field; both are terminated.
template <class Var>
int16_t FindVar(const InsTable& table, LPCSTR name) noexcept
{
    if (!name) return -1;
    for (WORD i = 0; i < table.count; ++i) {
        const Var* v = InsTableAt<Var>(table, i);
        // The comparison stays inside the name field, and a name that would not fit there with its
        // terminator cannot match.
        if (std::strncmp(v->name, name, sizeof v->name) == 0 && std::strlen(name) < sizeof v->name)
            return int16_t(i);
    }
    return -1;
}

template <class Var>
int16_t MakeVar(InsTable& table, LPCSTR name) noexcept
{
    const int16_t found = FindVar<Var>(table, name);
    if (found >= 0) return found;
    if (!name || std::strlen(name) > VAR_NAME_MAX) {
        ScriptError(Ins().mainWindow, ERRKIND_LINE, TRUE, SCRIPTERR_NAME_TOO_LONG, {name ? name : ""});
        return -1;
    }
    // The last index handed out is 32766, so an index stays non-negative and cannot be taken for a
    // failure.
    if (table.count == 0x7FFF) {  // indexes are signed 16-bit
        ScriptError(Ins().mainWindow, ERRKIND_FATAL, TRUE, ERR_NO_MEMORY, {"d-array exceeds 64K"});
        return -1;
    }
    Var* v = static_cast<Var*>(InsTableAppend(table, VARS_GROW, sizeof(Var)));
    if (!v) return -1;
    lstrcpyn(v->name, name, sizeof v->name);
    return int16_t(table.count - 1);
}

// Words no statement may assign, exact case.
constexpr std::string_view RESERVED_WORDS[] = {
    "WINDIR",      "WINSYSDIR",  "WININI",    "STARTDIR",     "SELFNAME",    "USERNAME",   "COMPNAME",
    "DISPTYPE",    "NULL",       "GROUPS",    "INTO",         "PROGMAN",     "LASTRESULT", "WINVER",
    "DBCSENABLED", "INS",        "DEL",       "CONFIG.SYS",   "AUTOEXEC",    "AS",         "FILE",
    "SECTION",     "DISK",       "STRLWR",    "STRUPR",       "STRSTR",      "STRPBRK",    "STRSPN",
    "STRNCPY",     "LEFT_TOP",   "RIGHT_TOP", "RIGHT_BOTTOM", "LEFT_BOTTOM", "CENTER",     "LOGO_LEFT",
    "LOGO_CENTER", "LOGO_RIGHT", "BUFFER",
};

bool HasDriveLetter(LPCSTR path) noexcept
{
    // The second character is read only after a letter, so an empty path is not read past its
    // terminator.
    const char c = path[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

// Adds "\" unless the text already ends in one; bounded by size.
void EndWithBackslash(LPSTR path, size_t size) noexcept
{
    const size_t n = std::strlen(path);
    // Needs room for the "\" and the terminator: in 128 bytes a text of 126 characters gets one, a
    // text of 127 stays as it is. Empty text becomes "\".
    if ((n == 0 || path[n - 1] != '\\') && n + 1 < size) {
        path[n] = '\\';
        path[n + 1] = 0;
    }
}

}  // namespace

bool InsIsRemovablePath(LPCSTR path) noexcept
{
    if (!path || !HasDriveLetter(path)) return false;
    // Drives count from 0 here: "C:" gives 'c' - 'a' = 2.
    return GetDriveType(int16_t((path[0] | 0x20) - 'a')) == DRIVE_REMOVABLE;
}

int16_t ScriptFindStringVar(LPCSTR name) noexcept
{
    return FindVar<ScriptStringVar>(Ins().stringVars, name);
}
int16_t ScriptFindNumberVar(LPCSTR name) noexcept
{
    return FindVar<ScriptNumberVar>(Ins().numberVars, name);
}

// A negative index gives null, so a failed lookup can be passed straight in. Use the pointer
// before making another variable, since an append may move the table.
ScriptStringVar* ScriptStringVarAt(int16_t index) noexcept
{
    return index < 0 ? nullptr : InsTableAt<ScriptStringVar>(Ins().stringVars, WORD(index));
}

ScriptNumberVar* ScriptNumberVarAt(int16_t index) noexcept
{
    return index < 0 ? nullptr : InsTableAt<ScriptNumberVar>(Ins().numberVars, WORD(index));
}

int16_t ScriptMakeStringVar(LPCSTR name) noexcept
{
    return MakeVar<ScriptStringVar>(Ins().stringVars, name);
}
int16_t ScriptMakeNumberVar(LPCSTR name) noexcept
{
    return MakeVar<ScriptNumberVar>(Ins().numberVars, name);
}

int16_t ScriptSetString(LPCSTR name, LPCSTR value) noexcept
{
    const int16_t index = ScriptMakeStringVar(name);
    if (ScriptStringVar* v = ScriptStringVarAt(index)) lstrcpyn(v->value, value, sizeof v->value);
    return index;
}

// Null means there is no such variable; an empty one gives "". The text is the variable's own
// field, so a later assignment changes it.
LPCSTR ScriptGetString(LPCSTR name) noexcept
{
    const ScriptStringVar* v = ScriptStringVarAt(ScriptFindStringVar(name));
    return v ? v->value : nullptr;
}

bool ScriptIsReserved(LPCSTR word) noexcept
{
    if (!word) return false;
    for (std::string_view r : RESERVED_WORDS)
        if (r == word) return true;
    return false;
}

int16_t ScriptInitVariables() noexcept
{
    InstallerState& s = Ins();
    char winDir[128] = {}, sysDir[128] = {}, path[128] = {};

    // WINDIR, with the Windows-directory prompt when it has no drive letter.
    if (GetWindowsDirectory(winDir, sizeof winDir) >= sizeof winDir) winDir[0] = 0;
    EndWithBackslash(winDir, sizeof winDir);
    // A failed or overlong directory call left "\" here, which also leads to the prompt.
    if (!HasDriveLetter(winDir)) {
        // The user names it; Cancel with Yes to the abort question ends the start.
        if (!InsAskUser(s.mainWindow, ASK_WINDIR, 0, nullptr, 0)) return 0;
        const LPCSTR asked = ScriptGetString("WINDIR");
        lstrcpyn(winDir, asked ? asked : "", sizeof winDir);
    } else if (ScriptSetString("WINDIR", winDir) < 0) {
        return 0;
    }

    // WINSYSDIR, with WINDIR's drive in front when it has none.
    if (GetSystemDirectory(sysDir, sizeof sysDir) >= sizeof sysDir) sysDir[0] = 0;
    EndWithBackslash(sysDir, sizeof sysDir);
    if (!HasDriveLetter(sysDir)) {
        // With WINDIR "D:\WIN\", a system directory "\WIN\SYSTEM\" becomes "D:\WIN\SYSTEM\".
        path[0] = winDir[0];
        path[1] = ':';
        lstrcpyn(path + 2, sysDir, sizeof path - 2);
        lstrcpy(sysDir, path);
    }
    if (ScriptSetString("WINSYSDIR", sysDir) < 0) return 0;

    lstrcpyn(path, winDir, sizeof path);
    // WIN.INI has 7 characters, so a directory of up to 120 fits with the terminator.
    if (std::strlen(path) + 7 < sizeof path) lstrcat(path, "WIN.INI");
    if (ScriptSetString("WININI", path) < 0) return 0;

    if (ScriptSetString("SRCDIR", s.srcDir) < 0) return 0;
    // ScriptSetString stores only the text, so the flag is set here. STARTDIR gets the same
    // directory but is reserved, and keeps it when a statement changes SRCDIR.
    if (InsIsRemovablePath(s.srcDir)) s.optionFlags |= OPT_SOURCE_REMOVABLE;
    if (ScriptSetString("STARTDIR", s.srcDir) < 0) return 0;
    if (ScriptSetString("SELFNAME", s.selfCopyPath) < 0) return 0;
    if (ScriptSetString("USERNAME", "") < 0) return 0;
    if (ScriptSetString("COMPNAME", "") < 0) return 0;
    // Four planes of one bit make 16 colours; other layouts count as 256.
    const bool sixteen = s.screenPlanes == 4 && s.screenBitsPixel == 1;
    if (ScriptSetString("DISPTYPE", sixteen ? "16" : "256") < 0) return 0;
    if (ScriptSetString("TARGETDIR", "") < 0) return 0;
    if (ScriptSetString("BOOTDIR", InsString(IDS_BOOTDIR).Text()) < 0) return 0;
    return 1;
}

}  // namespace nxins
