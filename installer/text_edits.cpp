// EDIT: INI entries, AUTOEXEC.BAT and CONFIG.SYS (with the ".ORG" backup)
// and other text files, line by line with INS, DEL, REPLACE and PATH. A
// file is replaced only once its new version is complete: the new text is
// written under a temporary name beside it and renamed into place, and a
// failure leaves the old file where it was.
#include <cstring>
#include <string_view>

#include "dos/dos.h"
#include "installer/installer.h"
#include "kernel/codepage.h"
#include "kernel/memory.h"
#include "kernel/profile.h"

namespace nxins {

namespace {

enum EditFlags : WORD {
    EDIT_PLAIN = 0x0001,
    EDIT_INS = 0x0002,
    EDIT_DEL = 0x0004,
    EDIT_REPLACE = 0x0008,
    EDIT_AUTOEXEC = 0x0010,
    EDIT_CONFIG = 0x0020,
    EDIT_AS = 0x0040,
    EDIT_OTHER_FILE = 0x0080,
    EDIT_BACKUP = 0x0100,
    EDIT_TEXT_FILE = 0x0200,
};

constexpr char EDIT_TEMP_NAME[] = "~nxed.tmp";
constexpr char EDIT_OLD_NAME[] = "~nxed.old";
constexpr DWORD EDIT_FILE_MAX = 4u << 20;  // a text file larger than this is not edited
constexpr BYTE CTRL_Z = 0x1A;

struct EditRequest {
    WORD flags = 0;
    char text[VAR_VALUE_MAX + 1] = {};      // OEM
    char ansiText[VAR_VALUE_MAX + 1] = {};  // the same, as the script gave it
    char start[VAR_VALUE_MAX + 1] = {};     // OEM, upper case
    char contains[VAR_VALUE_MAX + 1] = {};  // OEM, upper case
};

HWND Owner() noexcept
{
    return Ins().mainWindow;
}

int16_t Fail(UINT id, LPCSTR argument = nullptr) noexcept
{
    if (argument) return ScriptError(Owner(), ERRKIND_LINE, TRUE, id, {argument});
    return ScriptError(Owner(), ERRKIND_LINE, TRUE, id);
}

bool TestMode() noexcept
{
    return (Ins().layoutFlags & LAYOUT_TEST_MODE) != 0;
}

bool Is(const ScriptToken& t, std::string_view word) noexcept
{
    return t.kind == TOKEN_NAME && word == t.word;
}

void Shown(const char* oem, char (&ansi)[256]) noexcept
{
    lstrcpyn(ansi, oem, sizeof ansi);
    OemToAnsi(ansi, ansi);
}

bool FileExists(const char* oem) noexcept
{
    WORD attributes = 0;
    return _dos_getfileattr(oem, &attributes) == 0 && !(attributes & _A_SUBDIR);
}

// The directory part of a path, with its final "\" (empty for none).
void DirectoryOf(const char* path, char (&dir)[128]) noexcept
{
    lstrcpyn(dir, path, sizeof dir);
    char* slash = std::strrchr(dir, '\\');
    char* colon = std::strrchr(dir, ':');
    char* cut = slash ? slash + 1 : colon ? colon + 1 : dir;
    *cut = 0;
}

bool Join(char (&out)[128], const char* a, const char* b) noexcept
{
    if (std::strlen(a) + std::strlen(b) >= sizeof out) return false;
    lstrcpy(out, a);
    lstrcat(out, b);
    return true;
}

// ---- A growable text in global memory ------------------------------------------

class GlobalText {
public:
    ~GlobalText()
    {
        if (handle_) {
            if (bytes_) GlobalUnlock(handle_);
            GlobalFree(handle_);
        }
    }
    bool Append(const void* data, size_t n) noexcept
    {
        if (n > EDIT_FILE_MAX - used_) return false;
        if (used_ + n > capacity_ && !Grow(used_ + n)) return false;
        std::memcpy(bytes_ + used_, data, n);
        used_ += DWORD(n);
        return true;
    }
    bool Append(std::string_view s) noexcept { return Append(s.data(), s.size()); }
    std::string_view View() const noexcept { return {reinterpret_cast<const char*>(bytes_), used_}; }

private:
    bool Grow(size_t needed) noexcept
    {
        const DWORD size = DWORD(std::max<size_t>(needed, size_t(capacity_) * 2 + 1024));
        if (bytes_) GlobalUnlock(handle_);
        bytes_ = nullptr;
        const HGLOBAL h =
            handle_ ? GlobalReAlloc(handle_, size, GMEM_MOVEABLE) : GlobalAlloc(GMEM_MOVEABLE, size);
        if (!h) {
            if (handle_) bytes_ = static_cast<BYTE*>(GlobalLock(handle_));
            return false;
        }
        handle_ = h;
        bytes_ = static_cast<BYTE*>(GlobalLock(handle_));
        if (!bytes_) return false;
        capacity_ = size;
        return true;
    }
    HGLOBAL handle_{};
    BYTE* bytes_ = nullptr;
    DWORD used_ = 0, capacity_ = 0;
};

// Reads a text file whole, up to its first Ctrl-Z. 1, 0 when it does not
// exist, -1 when it cannot be read.
int16_t ReadText(const char* oem, GlobalText& text) noexcept
{
    if (!FileExists(oem)) return 0;
    const HFILE file = _lopen(oem, READ | OF_SHARE_DENY_WRITE);
    if (file == HFILE_ERROR) return -1;
    char piece[4096];
    int16_t result = 1;
    for (;;) {
        const UINT n = _lread(file, piece, sizeof piece);
        if (n == 0xFFFF) {
            result = -1;
            break;
        }
        const void* end = std::memchr(piece, CTRL_Z, n);
        const size_t keep = end ? size_t(static_cast<const char*>(end) - piece) : n;
        if (!text.Append(piece, keep)) {
            result = -1;
            break;
        }
        if (end || n < sizeof piece) break;
    }
    _lclose(file);
    return result;
}

// ---- Editing the lines ------------------------------------------------------------

bool StartsWith(std::string_view s, std::string_view p) noexcept
{
    return s.substr(0, p.size()) == p;
}

// One line out: written with CR LF and logged.
bool Put(GlobalText& out, std::string_view line) noexcept
{
    char shown[256];
    lstrcpyn(shown, std::string(line.substr(0, 255)).c_str(), sizeof shown);
    OemToAnsi(shown, shown);
    LogPrintf("  --> %s\r\n", {LPCSTR(shown)});
    return out.Append(line) && out.Append("\r\n");
}

// The new text of a file from its old lines, as the request says. False
// when memory runs out.
bool EditLines(const EditRequest& r, std::string_view source, GlobalText& out) noexcept
{
    const std::string_view text(r.text);
    std::string upperText(text);
    AnsiUpperBuff(upperText.data(), UINT(upperText.size()));
    bool used = false, replaced = false;
    std::string line, compare;
    while (!source.empty()) {
        const size_t lf = source.find('\n');
        line.assign(source.substr(0, lf));
        source.remove_prefix(lf == std::string_view::npos ? source.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        compare.assign(first == std::string::npos ? std::string() : line.substr(first));
        if (!compare.empty()) AnsiUpperBuff(compare.data(), UINT(compare.size()));
        if ((r.flags & EDIT_AS) && !used && !text.empty() && StartsWith(compare, "PATH") &&
            compare.size() >= 5 && (compare[4] == ' ' || compare[4] == '=')) {
            if (line.empty() || line.back() != ';') line += ';';
            line += text;
            used = true;
        } else if ((r.flags & EDIT_DEL) && !upperText.empty() &&
                   compare.find(upperText) != std::string::npos) {
            continue;
        } else if ((r.flags & EDIT_REPLACE) && StartsWith(compare, r.start) &&
                   compare.find(r.contains) != std::string::npos) {
            line.assign(text);
            replaced = true;
        }
        if (!Put(out, line)) return false;
    }
    if (((r.flags & EDIT_INS) && !used) || ((r.flags & EDIT_REPLACE) && !replaced)) {
        const std::string last = (r.flags & EDIT_AS) ? "PATH=" + std::string(text) : std::string(text);
        if (!Put(out, last)) return false;
    }
    const char end = char(CTRL_Z);
    return out.Append(&end, 1);
}

// The text a missing file starts with: its one line.
bool FirstLine(const EditRequest& r, GlobalText& out) noexcept
{
    const std::string line = (r.flags & EDIT_AS) ? "PATH=" + std::string(r.text) : std::string(r.text);
    return Put(out, line);
}

// ---- Writing and replacing ------------------------------------------------------------

// Writes bytes to a new file. False on any failure (the file is then removed).
bool WriteFile(const char* oem, std::string_view bytes) noexcept
{
    _dos_setfileattr(oem, _A_NORMAL);
    const HFILE file = _lcreat(oem, 0);
    if (file == HFILE_ERROR) return false;
    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size(); at += 16384) {
        const UINT n = UINT(std::min<size_t>(16384, bytes.size() - at));
        ok = _lwrite(file, bytes.data() + at, n) == n;
    }
    ok = _lclose(file) == 0 && ok;
    if (!ok) dos_remove(oem);
    return ok;
}

// Puts a complete temporary file in the target's place. The old target is
// first renamed to backup (the kept ".ORG", or a name of our own that goes
// afterwards). If the last rename fails the old file gets its name back,
// the temporary file stays, and false is returned.
bool Replace(const char* tempOem, const char* targetOem, const char* backupOem, bool keepBackup) noexcept
{
    const bool existed = FileExists(targetOem);
    if (existed) {
        _dos_setfileattr(targetOem, _A_NORMAL);
        _dos_setfileattr(backupOem, _A_NORMAL);
        dos_remove(backupOem);
        if (dos_rename(targetOem, backupOem) != 0) return false;
        if (keepBackup) {
            char a[256], b[256];
            Shown(targetOem, a);
            Shown(backupOem, b);
            LogPrintf("  Rename %s as %s.\r\n", {LPCSTR(a), LPCSTR(b)});
        }
    }
    if (dos_rename(tempOem, targetOem) != 0) {
        if (existed) dos_rename(backupOem, targetOem);
        return false;
    }
    if (existed && !keepBackup) dos_remove(backupOem);
    return true;
}

// Writes a file's new text under a temporary name beside it, then replaces
// it. 1, or 0 after the error naming what could not be written: a file that
// did not exist yet is the fatal 5022 with its directory; for one that did,
// a temporary file that cannot be made is the warning 5019 (the file stays
// as it was, and the script goes on: 1).
int16_t WriteReplacing(const char* targetOem, std::string_view bytes, bool existed) noexcept
{
    char dir[128], temp[128], old[128], shown[256];
    DirectoryOf(targetOem, dir);
    if (!Join(temp, dir, EDIT_TEMP_NAME) || !Join(old, dir, EDIT_OLD_NAME) || !WriteFile(temp, bytes)) {
        if (existed) {
            Shown(targetOem, shown);
            ScriptError(Owner(), ERRKIND_PLAIN, FALSE, ERR_CANNOT_WRITE_PART, {LPCSTR(shown)});
            return 1;
        }
        Shown(dir, shown);
        return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_CANNOT_WRITE_FILE, {LPCSTR(shown)});
    }
    if (!Replace(temp, targetOem, old, false)) {
        Shown(temp, shown);
        return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_WRITE_FILE, {LPCSTR(shown)});
    }
    return 1;
}

// Edits source into its new text. 1 with the text in out, 0 when there is
// nothing to write (DEL of a missing file, or a warning shown).
int16_t EditInto(const EditRequest& r, const char* sourceOem, const char* outputOem, GlobalText& out) noexcept
{
    char shownSource[256], shownOutput[256];
    Shown(sourceOem, shownSource);
    Shown(outputOem, shownOutput);
    GlobalText old;
    const int16_t read = ReadText(sourceOem, old);
    if (read == 0) {
        if (r.flags & EDIT_DEL) return 0;
        return FirstLine(r, out) ? 1 : 0;
    }
    LogPrintf("  Open %s... ", {LPCSTR(shownOutput)});
    LogPrintf("OK.\r\n");
    LogPrintf("  Open %s... ", {LPCSTR(shownSource)});
    if (read < 0) {
        ScriptError(Owner(), ERRKIND_PLAIN, FALSE, ERR_OPEN_FILE, {LPCSTR(shownSource)});
        return 0;
    }
    LogPrintf("OK.\r\n");
    if (!EditLines(r, old.View(), out)) {
        ScriptError(Owner(), ERRKIND_PLAIN, FALSE, ERR_CANNOT_WRITE_PART, {LPCSTR(shownOutput)});
        return 0;
    }
    return 1;
}

void LogGenerated(const char* statement) noexcept
{
    if (!(Ins().optionFlags & OPT_LOG)) return;
    char cut[LOG_STATEMENT_MAX + 1];
    lstrcpyn(cut, statement, sizeof cut);
    LogPrintf("****: %s\r\n", {LPCSTR(cut)});
}

// ---- The three targets ----------------------------------------------------------------

int16_t EditIni(const EditRequest& r) noexcept
{
    ScriptToken key, w1, file, w2, section;
    if (ScriptArgValue(key, true) != 1 || ScriptArgWord(w1, true) != 1 || ScriptArgValue(file, true) != 1 ||
        ScriptArgWord(w2, true) != 1 || ScriptArgValue(section, true) != 1)
        return 0;
    LogPrintf("  Writing %s...\r\n", {file.text});
    if (TestMode()) return 1;
    if (!WritePrivateProfileString(section.text, key.text, r.ansiText, file.text))
        return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_WRITE_FILE, {file.text});
    return 1;
}

int16_t EditSystemFile(EditRequest& r, const char* otherFile) noexcept
{
    const char* name = (r.flags & EDIT_AUTOEXEC) ? "AUTOEXEC.BAT" : "CONFIG.SYS";
    const char* backupName = (r.flags & EDIT_AUTOEXEC) ? "AUTOEXEC.ORG" : "CONFIG.ORG";
    char boot[128], bootDir[128];
    const auto bootPath = [&]() noexcept {
        const LPCSTR b = ScriptGetString("BOOTDIR");
        lstrcpyn(bootDir, b ? b : "", sizeof bootDir);
        AnsiToOem(bootDir, bootDir);
        return Join(boot, bootDir, name);
    };
    if (!bootPath()) return Fail(SCRIPTERR_NOT_ALLOWED, name);
    if (!FileExists(boot)) {
        // Asked once for the boot directory; the edit goes on whether the file is there or not.
        char ignored[128];
        if (!InsAskUser(Owner(), ASK_BOOTDIR, 0, ignored, sizeof ignored)) return 0;
        if (!bootPath()) return Fail(SCRIPTERR_NOT_ALLOWED, name);
    }
    char output[128];
    if (otherFile) {
        lstrcpyn(output, otherFile, sizeof output);
        AnsiToOem(output, output);
    } else {
        const LPCSTR target = ScriptGetString("TARGETDIR");
        char dir[128];
        lstrcpyn(dir, target ? target : "", sizeof dir);
        AnsiToOem(dir, dir);
        if (!Join(output, dir, name)) return Fail(SCRIPTERR_NOT_ALLOWED, name);
    }
    const bool existed = FileExists(boot);
    GlobalText text;
    if (!EditInto(r, boot, existed || otherFile ? output : boot, text)) return 1;
    if (TestMode()) return 1;
    // To another file the edit ends there; the boot directory's file stays as it is.
    if (otherFile) return WriteReplacing(output, text.View(), FileExists(output));
    if (!existed) return WriteReplacing(boot, text.View(), false);

    // The new version is complete in TARGETDIR; it goes into the boot
    // directory under a temporary name before the old one steps aside.
    if (!WriteReplacing(output, text.View(), true)) return 0;
    if (!FileExists(output)) return 1;  // the warning was shown; the boot file stays as it was
    char statement[STATEMENT_BUFFER_BYTES], a[256], b[256];
    Shown(output, a);
    Shown(bootDir, b);
    const WsArg args[] = {WsArg(LPCSTR(a)), WsArg(LPCSTR(b))};
    wvsprintfn(statement, sizeof statement, "COPY \"%s\" TO \"%s\"", args);
    LogGenerated(statement);
    char temp[128], backup[128];
    if (!Join(temp, bootDir, EDIT_TEMP_NAME) ||
        !Join(backup, bootDir, (r.flags & EDIT_BACKUP) ? backupName : EDIT_OLD_NAME) ||
        !WriteFile(temp, text.View())) {
        Shown(bootDir, b);
        return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_CANNOT_WRITE_FILE, {LPCSTR(b)});
    }
    if (!Replace(temp, boot, backup, (r.flags & EDIT_BACKUP) != 0)) {
        Shown(temp, b);
        return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_WRITE_FILE, {LPCSTR(b)});
    }
    LogPrintf("  Delete %s... ", {LPCSTR(a)});
    _dos_setfileattr(output, _A_NORMAL);
    if (dos_remove(output) == 0) LogPrintf("OK.\r\n");
    return 1;
}

int16_t EditTextFile(const EditRequest& r, const char* path) noexcept
{
    char file[128], dir[128], temp[128];
    lstrcpyn(file, path, sizeof file);
    AnsiToOem(file, file);
    DirectoryOf(file, dir);
    if (!Join(temp, dir, EDIT_TEMP_NAME)) return Fail(SCRIPTERR_NOT_ALLOWED, path);
    const bool existed = FileExists(file);
    GlobalText text;
    if (!EditInto(r, file, existed ? temp : file, text)) return 1;
    if (TestMode()) return 1;
    if (existed) {
        char statement[STATEMENT_BUFFER_BYTES], a[256], b[256];
        Shown(temp, a);
        Shown(file, b);
        const WsArg args[] = {WsArg(LPCSTR(a)), WsArg(LPCSTR(b))};
        wvsprintfn(statement, sizeof statement, "RENAME \"%s\" \"%s\" DELEXIST", args);
        LogGenerated(statement);
    }
    return WriteReplacing(file, text.View(), existed);
}

// The mode and its texts before the text itself.
int16_t ReadMode(EditRequest& r) noexcept
{
    const WORD mark = ScriptReadPos();
    ScriptToken first;
    if (ScriptNextToken(first, true) == TOKEN_ERROR) return 0;
    r.flags = EDIT_PLAIN;
    if (Is(first, "INS")) {
        r.flags = EDIT_INS;
    } else if (Is(first, "DEL")) {
        r.flags = EDIT_DEL;
    } else if (Is(first, "REPLACE")) {
        r.flags = EDIT_REPLACE;
        ScriptToken start, contains, word;
        if (ScriptArgValue(start, true) != 1 || ScriptArgValue(contains, true) != 1 ||
            ScriptArgWord(word, true) != 1)
            return 0;
        AnsiToOem(start.text, r.start);
        AnsiToOem(contains.text, r.contains);
        AnsiUpper(r.start);
        AnsiUpper(r.contains);
    } else {
        ScriptReadSeek(mark);
    }
    ScriptToken text;
    if (ScriptArgValue(text, true) != 1) return 0;
    lstrcpyn(r.ansiText, text.text, sizeof r.ansiText);
    AnsiToOem(text.text, r.text);
    return 1;
}

}  // namespace

int16_t EditRun() noexcept
{
    EditRequest r;
    if (!ReadMode(r)) return 0;
    ScriptToken word;
    if (ScriptArgWord(word, true) != 1) return 0;
    if (Is(word, "OF")) return EditIni(r);
    const WORD mark = ScriptReadPos();
    ScriptToken target;
    const TokenKind kind = ScriptNextToken(target, true);
    if (kind == TOKEN_ERROR) return 0;
    if (Is(target, "OF")) return EditIni(r);
    if (Is(target, "AUTOEXEC") || Is(target, "CONFIG")) {
        r.flags |= Is(target, "AUTOEXEC") ? EDIT_AUTOEXEC : EDIT_CONFIG;
        char other[VAR_VALUE_MAX + 1] = {};
        for (;;) {
            const WORD at = ScriptReadPos();
            ScriptToken option;
            const TokenKind k = ScriptNextToken(option, true);
            if (k == TOKEN_END) break;
            if (k == TOKEN_ERROR) return 0;
            if (Is(option, "AS")) {
                r.flags |= EDIT_AS;
            } else if (Is(option, "BACKUP") && !(r.flags & (EDIT_BACKUP | EDIT_OTHER_FILE | EDIT_AS))) {
                r.flags |= EDIT_BACKUP;
            } else if (!(r.flags & (EDIT_BACKUP | EDIT_OTHER_FILE | EDIT_AS)) &&
                       (k == TOKEN_QUOTED || k == TOKEN_NAME)) {
                ScriptReadSeek(at);
                ScriptToken value;
                if (ScriptArgValue(value, true) != 1) return 0;
                if (!value.text[0]) return Fail(SCRIPTERR_EMPTY_VALUE, value.word);
                lstrcpyn(other, value.text, sizeof other);
                r.flags |= EDIT_OTHER_FILE;
            } else {
                return Fail(SCRIPTERR_NOT_ALLOWED, option.word[0] ? option.word : option.text);
            }
        }
        return EditSystemFile(r, (r.flags & EDIT_OTHER_FILE) ? other : nullptr);
    }
    ScriptReadSeek(mark);
    ScriptToken file;
    if (ScriptArgValue(file, true) != 1) return 0;
    if (!file.text[0]) return Fail(SCRIPTERR_EMPTY_VALUE, file.word);
    r.flags |= EDIT_TEXT_FILE;
    return EditTextFile(r, file.text);
}

}  // namespace nxins
