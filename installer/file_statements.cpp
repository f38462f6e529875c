// The statements that change the disk beyond copying: MKDIR, RMDIR, DELETE
// and RENAME with LASTRESULT, and REGISTER of the editor's plug-in entries.
#include <cstring>
#include <string_view>

#include "dos/dos.h"
#include "installer/installer.h"
#include "kernel/codepage.h"
#include "kernel/profile.h"

namespace nxins {

namespace {

// Runs script statements that act on directories, files and profile files. A statement reads its
// arguments in script order, converts paths to the OEM code page for the DOS calls, and converts
// them back before a failing or deleted path is shown. The statements on directories and files
// leave their outcome in the RUN_LASTRESULT bit of the shared run flags; registration leaves that
// bit alone and works through the profile calls, which take the ANSI text as it is. A failed disk
// operation is thus a result for the script rather than the end of it.
constexpr WORD ENTRY_MAX = 127;  // the characters of a registration entry read back

HWND Owner() noexcept
{
    return Ins().mainWindow;
}

int16_t Fail(UINT id, LPCSTR argument = nullptr) noexcept
{
    if (argument) return ScriptError(Owner(), ERRKIND_LINE, TRUE, id, {argument});
    return ScriptError(Owner(), ERRKIND_LINE, TRUE, id);
}

// Changes one bit of the shared run flags and keeps the others. The cast brings the complement,
// which is computed as an int, back to a byte.
void SetLastResult(bool ok) noexcept
{
    if (ok)
        Ins().runFlags |= RUN_LASTRESULT;
    else
        Ins().runFlags &= BYTE(~RUN_LASTRESULT);
}

// Takes a path already in the OEM code page. A missing path and one whose attributes cannot be
// read both give false, the same as a plain file.
bool IsDirectory(const char* oem) noexcept
{
    WORD attributes = 0;
    return _dos_getfileattr(oem, &attributes) == 0 && (attributes & _A_SUBDIR);
}

// "X:\" or a bare "\": a root, which keeps its final backslash.
bool IsRoot(const char* path) noexcept
{
    const size_t n = std::strlen(path);
    return n <= 1 || (n == 3 && path[1] == ':' && path[2] == '\\');
}

// The path of MKDIR and RMDIR: no leading blanks, no final "\" unless a
// root, in the OEM code page. False after the check's warning.
bool DirectoryPath(char (&path)[128], UINT failure) noexcept
{
    ScriptToken value;
    if (ScriptArgValue(value, true) != 1) return false;
    const char* p = value.text;
    while (*p == ' ') ++p;
    lstrcpyn(path, p, sizeof path);
    size_t n = std::strlen(path);
    // "C:\APP\" becomes "C:\APP", but "C:\" stays whole, since "C:" alone means the current
    // directory of that drive.
    if (n > 1 && path[n - 1] == '\\' && !IsRoot(path)) path[--n] = 0;
    AnsiToOem(path, path);
    if (PathCheck(path, FALSE)) return true;
    SetLastResult(false);
    char shown[128];
    OemToAnsi(path, shown);
    ScriptError(Owner(), ERRKIND_PLAIN, FALSE, failure, {shown});
    return false;
}

// Returns 1 as the successful statements do: the failure is reported in a message and left in
// LASTRESULT.
int16_t DirectoryFailed(UINT id, const char* oem) noexcept
{
    SetLastResult(false);
    char shown[128];
    OemToAnsi(oem, shown);
    ScriptError(Owner(), ERRKIND_PLAIN, FALSE, id, {shown});
    return 1;
}

// Deletes the files a pattern matches (normal, read-only and hidden ones).
// The number matched, and whether every deletion succeeded.
struct DeleteCount {
    WORD matched = 0;
    bool allDeleted = true;
};

// Adds to the caller's count instead of starting a new one, so that a section's members and the
// repeated passes below end in one result.
void DeletePattern(LPCSTR pattern, DeleteCount& count) noexcept
{
    char oem[128];
    lstrcpyn(oem, pattern, sizeof oem);
    AnsiToOem(oem, oem);
    char dir[128];
    lstrcpy(dir, oem);
    char* slash = std::strrchr(dir, '\\');
    char* colon = std::strrchr(dir, ':');
    // The search returns bare names, so the directory part is kept to put before them:
    // "C:\APP\*.TMP" leaves "C:\APP\", "C:*.TMP" leaves "C:", and "*.TMP" leaves nothing.
    char* cut = slash ? slash + 1 : colon ? colon + 1 : dir;
    *cut = 0;
    const size_t dirLength = std::strlen(dir);
    find_t found{};
    // The names are taken first: deleting while the search runs would move it.
    char names[64][13];
    WORD n = 0;
    for (WORD r = _dos_findfirst(oem, _A_NORMAL | _A_RDONLY | _A_HIDDEN, &found); r == 0;
         r = _dos_findnext(&found)) {
        if (found.attrib & _A_SUBDIR) continue;
        lstrcpyn(names[n], found.name, sizeof names[n]);
        if (++n == std::size(names)) {
            // Many files: delete these, then look again for the rest.
            break;
        }
    }
    for (WORD i = 0; i < n; ++i) {
        char path[128];
        if (dirLength + std::strlen(names[i]) >= sizeof path) continue;
        lstrcpy(path, dir);
        lstrcat(path, names[i]);
        char shown[128];
        OemToAnsi(path, shown);
        LogPrintf("  Delete %s ", {shown});
        // DOS refuses to delete a read-only file, so the attributes are cleared first. The result
        // is not needed: a file that still cannot go is caught by the delete itself.
        _dos_setfileattr(path, _A_NORMAL);
        const bool ok = dos_remove(path) == 0;
        LogPrintf(ok ? "OK\r\n" : "fail\r\n");
        ++count.matched;
        if (!ok) count.allDeleted = false;
    }
    // A full table may mean that more files wait: 100 matches go as 64 and then 36. After a
    // failure there is no further pass, because the file that stayed would be found again each
    // time and the recursion would not end.
    if (n == std::size(names) && count.allDeleted) DeletePattern(pattern, count);
}

// The text of an entry from its first ";" on, in upper case; "" without one.
void EntryKey(LPCSTR entry, char (&key)[ENTRY_MAX + 1]) noexcept
{
    // What stands before the ";" plays no part in a comparison: "Old;abc" and "New;ABC" both give
    // ";ABC".
    const char* semi = std::strchr(entry, ';');
    lstrcpyn(key, semi ? semi : "", sizeof key);
    AnsiUpper(key);
}

}  // namespace

int16_t MkdirRun() noexcept
{
    char path[128];
    if (!DirectoryPath(path, ERR_MKDIR)) return 1;
    // A root cannot be created, so it counts as present along with a directory that exists.
    if (IsDirectory(path) || IsRoot(path)) {
        SetLastResult(true);
        return 1;
    }
    // Every missing level, from the top down.
    const size_t n = std::strlen(path);
    // The loop runs up to the terminating zero, so that the last level is made too. For
    // "C:\APPS\NEW" it passes over the "\" at 2, then makes "C:\APPS" at 7 and the whole path at
    // 11. Starting at 1 keeps the leading "\" of "\APPS" from giving an empty level.
    for (size_t i = 1; i <= n; ++i) {
        if (path[i] != '\\' && path[i] != 0) continue;
        if (i >= 1 && path[i - 1] == ':') continue;  // the drive's root
        char level[128];
        // The length counts the terminating zero, so i characters are copied and the separator is
        // left off.
        lstrcpyn(level, path, int16_t(i + 1));
        if (!IsDirectory(level) && _mkdir(level) != 0) return DirectoryFailed(ERR_MKDIR, path);
    }
    SetLastResult(IsDirectory(path));
    if (!IsDirectory(path)) return DirectoryFailed(ERR_MKDIR, path);
    return 1;
}

int16_t RmdirRun() noexcept
{
    char path[128];
    if (!DirectoryPath(path, ERR_REMOVE)) return 1;
    WORD attributes = 0;
    if (_dos_getfileattr(path, &attributes) != 0) {
        SetLastResult(true);  // nothing to remove
        return 1;
    }
    // DOS removes a directory only when it is empty; one that still holds files is reported as a
    // failure.
    if (_rmdir(path) != 0) return DirectoryFailed(ERR_REMOVE, path);
    SetLastResult(true);
    return 1;
}

int16_t DeleteRun() noexcept
{
    InstallerState& s = Ins();
    ScriptToken value;
    if (ScriptArgValue(value, true) != 1) return 0;
    DeleteCount count;
    // A text is taken as a path or pattern; without one, the word is looked up as a declared
    // section and then as a file. A name declared as both means the section.
    if (value.text[0]) {
        DeletePattern(value.text, count);
    } else {
        const bool chained = (s.runFlags & RUN_CHAIN) != 0;
        const int16_t section = DeclFindSection(value.word, false);
        const int16_t file = section < 0 ? DeclFindFile(value.word, false) : int16_t(-1);
        if (section >= 0) {
            // In a chained script the indexes below the chain's counts are refused, so that it
            // cannot delete by a declaration that is not its own.
            if (chained && section < int16_t(s.chain.sections))
                return Fail(SCRIPTERR_FOREIGN_DECLARATION, value.word);
            // Copied, so that the prefix and the member range do not depend on the pointer staying
            // valid through the lookups in the loop.
            const ScriptSectionDecl record = *DeclSectionAt(section);
            for (int16_t i = record.firstMember; i >= 0 && i <= record.lastMember; ++i) {
                const ScriptFileDecl* member = DeclFileAt(i);
                if (!member) break;
                char prefix[VAR_VALUE_MAX + 1], path[VAR_VALUE_MAX + 1], pattern[256];
                DeclReadPoolValue(record.prefixPos, prefix, sizeof prefix);
                DeclReadPoolValue(member->pathPos, path, sizeof path);
                lstrcpy(pattern, prefix);
                lstrcat(pattern, path);
                // DeletePattern cuts at 127 characters, and a cut pattern could match other files,
                // so a longer one is passed over.
                if (std::strlen(pattern) < 128) DeletePattern(pattern, count);
            }
        } else if (file >= 0) {
            if (chained && file < int16_t(s.chain.files))
                return Fail(SCRIPTERR_FOREIGN_DECLARATION, value.word);
            char path[VAR_VALUE_MAX + 1];
            DeclReadPoolValue(DeclFileAt(file)->pathPos, path, sizeof path);
            DeletePattern(path, count);
        } else {
            SetLastResult(true);  // another word deletes nothing
            return 1;
        }
    }
    // A pattern without a match gives a false LASTRESULT, unlike RMDIR of a missing directory,
    // which gives true.
    SetLastResult(count.matched > 0 && count.allDeleted);
    return 1;
}

int16_t RenameRun() noexcept
{
    ScriptToken from, to, word;
    if (ScriptArgValue(from, true) != 1 || ScriptArgValue(to, true) != 1) return 0;
    const int16_t extra = ScriptArgWord(word, false);
    if (extra == 0) return 0;
    char oldPath[128], newPath[128];
    lstrcpyn(oldPath, from.text, sizeof oldPath);
    lstrcpyn(newPath, to.text, sizeof newPath);
    AnsiUpper(oldPath);
    AnsiUpper(newPath);
    LogPrintf("  Rename %s as %s.\r\n", {LPCSTR(oldPath), LPCSTR(newPath)});
    AnsiToOem(oldPath, oldPath);
    AnsiToOem(newPath, newPath);
    // Clears a read-only attribute on a file that already has the new name, so that the removal
    // below can succeed. Where there is no such file the call fails without effect.
    _dos_setfileattr(newPath, _A_NORMAL);
    bool ok = dos_rename(oldPath, newPath) == 0;
    if (!ok && extra == 1) {
        // DELEXIST: the file of the new name goes, and the rename is tried again.
        WORD attributes = 0;
        // The old file must exist before the one with the new name is given up; otherwise a
        // mistyped source would cost the target and gain nothing.
        if (_dos_getfileattr(newPath, &attributes) == 0 && !(attributes & _A_SUBDIR) &&
            _dos_getfileattr(oldPath, &attributes) == 0) {
            dos_remove(newPath);
            ok = dos_rename(oldPath, newPath) == 0;
        }
    }
    SetLastResult(ok);
    return 1;
}

int16_t RegisterRun() noexcept
{
    ScriptToken kind, entry, between, file, between2, section;
    // The two words between the values must be present but are not compared with anything.
    if (ScriptArgWord(kind, true) != 1 || ScriptArgValue(entry, true) != 1 ||
        ScriptArgWord(between, true) != 1 || ScriptArgValue(file, true) != 1 ||
        ScriptArgWord(between2, true) != 1 || ScriptArgValue(section, true) != 1)
        return 0;
    const std::string_view k(kind.word);
    const char* countKey = k == "IMPORT" ? "ImportModules" : k == "EXPORT" ? "ExportModules" : nullptr;
    if (!countKey) return 1;  // another word has no effect
    const char* prefix = k == "IMPORT" ? "IM" : "EM";

    // The entry as written gets its text from the first ";" in upper case too.
    char value[VAR_VALUE_MAX + 1];
    lstrcpyn(value, entry.text, sizeof value);
    if (char* semi = std::strchr(value, ';')) AnsiUpper(semi);
    char mine[ENTRY_MAX + 1];
    EntryKey(value, mine);
    const int16_t count = GetPrivateProfileInt(section.text, countKey, 0, file.text);
    // A negative count is taken as 0. The sum is 32-bit, so a count of 32767 gives 32768 here
    // instead of wrapping, and is turned away after the search.
    const int32_t n = int32_t(count < 0 ? 0 : count) + 1;
    // The search goes one place past the count. With a count of 3 it reads IM1 to IM4, and if none
    // matches, the new entry becomes IM4 and the count 4.
    for (int32_t i = 1; i <= n; ++i) {
        char key[16], existing[ENTRY_MAX + 1] = {}, theirs[ENTRY_MAX + 1];
        const WsArg a[] = {WsArg(prefix), WsArg(int16_t(i))};
        wvsprintfn(key, sizeof key, "%s%d", a);
        GetPrivateProfileString(section.text, key, "", existing, sizeof existing, file.text);
        EntryKey(existing, theirs);
        if (std::strcmp(theirs, mine) == 0) return 1;  // already registered
    }
    if (n > 0x7FFF) return 1;
    char key[16], number[8];
    const WsArg a[] = {WsArg(prefix), WsArg(int16_t(n))};
    wvsprintfn(key, sizeof key, "%s%d", a);
    const WsArg b[] = {WsArg(int16_t(n))};
    wvsprintfn(number, sizeof number, "%d", b);
    LogPrintf("  Writing %s...\r\n", {file.text});
    // The count is written first, and the entry is tried only when that succeeded.
    if (!WritePrivateProfileString(section.text, countKey, number, file.text) ||
        !WritePrivateProfileString(section.text, key, value, file.text))
        return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_WRITE_FILE, {file.text});
    return 1;
}

}  // namespace nxins
