// The small statements: CALL into a library, EXECUTE a program, CHDIR,
// GET from INI files, SET, TEST, ESCAPE, COMPLETE, MESSAGE, TITLE, VIEWVAR.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "dos/dos.h"
#include "installer/installer.h"
#include "kernel/codepage.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "kernel/resource.h"
#include "kernel/task.h"
#include "user/user.h"

namespace nxins {

namespace {

// Carries out the script's small statements, each run function reading its own arguments from the
// current statement and then acting on the variables, the flags of the installer state or the
// system. The argument readers give 1 for a value, 0 after an error and a negative result when an
// optional argument is absent. A run function returns 1 to go on and 0 to stop, which for EXECUTE
// can also mean waiting. CALL is the longest path: it reads the variables, loads the library,
// compares them with what the export declares, calls the procedure and frees the library.
constexpr int16_t CALL_ARGS_MAX = 16;

HWND Owner() noexcept
{
    return Ins().mainWindow;
}

// Hands back ScriptError's result, so a caller can report and leave in one return.
int16_t Fail(UINT id, LPCSTR argument = nullptr) noexcept
{
    if (argument) return ScriptError(Owner(), ERRKIND_LINE, TRUE, id, {argument});
    return ScriptError(Owner(), ERRKIND_LINE, TRUE, id);
}

bool Is(const ScriptToken& t, std::string_view word) noexcept
{
    // Only an unquoted name matches; a quoted text with the same letters does not.
    return t.kind == TOKEN_NAME && word == t.word;
}

int16_t ShowBox(LPCSTR text, UINT style) noexcept
{
    const InstallerState& s = Ins();
    // Without a hook nothing is shown and the answer is "No".
    if (!s.hooks.messageBox) return INS_IDNO;
    return s.hooks.messageBox(Owner(), text, s.caption[0] ? s.caption : InsString(IDS_CAPTION).Text(), style);
}

// A library named by the script: as it stands with a drive or a leading
// "\", else in the source directory.
bool LibraryPath(LPCSTR name, char (&path)[128]) noexcept
{
    // Nothing is put between directory and name, so SRCDIR must bring its own "\": "A:\" and
    // "X.DLL" give "A:\X.DLL", while "C:\X.DLL" and "\X.DLL" stay as they are.
    const bool absolute = name[0] == '\\' || (name[0] && name[1] == ':');
    const LPCSTR srcDir = absolute ? "" : ScriptGetString("SRCDIR");
    const size_t lead = srcDir ? std::strlen(srcDir) : 0;
    // Directory and name together may have 127 characters, leaving one byte for the terminator. A
    // missing SRCDIR counts as empty.
    if (lead + std::strlen(name) >= sizeof path) return false;
    lstrcpy(path, srcDir ? srcDir : "");
    lstrcat(path, name);
    return true;
}

// The arguments of a CALL: variables only, at most 16.
struct CallArgs {
    ModuleCallArg values[CALL_ARGS_MAX];
    int16_t vars[CALL_ARGS_MAX];  // the variables' indexes
    // One letter for each argument, 'S' for a string and 'W' for a number, with a terminator that
    // still fits after 16 of them.
    char kinds[CALL_ARGS_MAX + 1];
    int16_t count;
};

// Collects variables until the statement ends. A name not yet known is made here, so a script can
// name a fresh variable for the procedure to fill.
int16_t ReadCallArgs(CallArgs& args) noexcept
{
    args.count = 0;
    for (;;) {
        ScriptToken t;
        switch (ScriptNextToken(t, true)) {
            case TOKEN_END:
                args.kinds[args.count] = 0;
                return 1;
            case TOKEN_ERROR:
                return 0;
            case TOKEN_QUOTED:
            case TOKEN_DECIMAL:
            case TOKEN_HEX:
                return Fail(SCRIPTERR_VARIABLE_REQUIRED, t.word[0] ? t.word : t.text);
            case TOKEN_OPERATOR:
                return Fail(SCRIPTERR_WRONG_KIND, t.text);
            default:
                break;
        }
        // Tested after the end of the statement was ruled out, so exactly 16 arguments pass and a
        // 17th is refused.
        if (args.count == CALL_ARGS_MAX) return Fail(SCRIPTERR_NOT_ALLOWED, t.word);
        const bool number = t.kind == TOKEN_NUMVAR;
        const int16_t index = number ? ScriptMakeNumberVar(t.word) : ScriptMakeStringVar(t.word);
        if (index < 0) return 0;
        args.vars[args.count] = index;
        args.kinds[args.count] = number ? 'W' : 'S';
        ++args.count;
    }
}

// The procedure must be one its library declares callable, with these arguments.
bool CallMatches(const ModuleExport* entry, const CallArgs& args) noexcept
{
    // The count is compared first, which keeps the loop within the declared kinds. With callWords
    // 2 and kinds "SW", only a string followed by a number is accepted; without a kinds text, each
    // argument must be a number.
    if (!entry || !entry->proc || entry->callWords < 0 || entry->callWords != args.count) return false;
    for (int16_t i = 0; i < args.count; ++i) {
        const char kind = entry->callKinds ? entry->callKinds[i] : 'W';
        if (kind != args.kinds[i]) return false;
    }
    return true;
}

}  // namespace

int16_t CallRun() noexcept
{
    ScriptToken procedure, between, library;
    if (ScriptArgValue(procedure, true) != 1) return 0;
    if (!procedure.text[0]) return Fail(SCRIPTERR_EMPTY_VALUE, procedure.word);
    if (ScriptArgWord(between, true) != 1 || ScriptArgValue(library, true) != 1) return 0;
    CallArgs args{};
    // Read before the library is loaded, so a bad argument leaves no module to free.
    if (!ReadCallArgs(args)) return 0;

    char path[128];
    // A path that does not fit is reported as 2, the code LoadLibrary gives for a file not found.
    if (!LibraryPath(library.text, path)) return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_LOAD_MODULE, {"2"});
    LogPrintf("  Loading %s... ", {path});
    const HINSTANCE module = LoadLibrary(path);
    // A value below 32 is an error code and not a module, so there is nothing to free.
    if (WORD(module) < 32) {
        char code[8];
        const WsArg value[] = {WsArg(WORD(module))};
        wvsprintfn(code, sizeof code, "%d", value);
        return ScriptError(Owner(), ERRKIND_FATAL, TRUE, ERR_LOAD_MODULE, {code});
    }
    LogPrintf("OK.\r\n");
    const ModuleExport* entry = ModuleFindExport(module, procedure.text);
    if (!CallMatches(entry, args)) {
        FreeLibrary(module);
        return ScriptError(Owner(), ERRKIND_PLAIN, TRUE, ERR_PROC_ADDRESS);
    }
    // Arguments in script order, taken once every variable exists (a new one may move its table).
    for (int16_t i = 0; i < args.count; ++i) {
        if (args.kinds[i] == 'S')
            args.values[i].text = ScriptStringVarAt(args.vars[i])->value;
        else
            args.values[i].word = ScriptNumberVarAt(args.vars[i])->value;
    }
    LogPrintf("  Calling %s... ", {procedure.text});
    // A string argument points into the variable's own field, so what the procedure writes there
    // is the new value. A number is passed as a copy, and nothing is read back from it.
    reinterpret_cast<MODULECALLPROC>(entry->proc)(args.values, args.count);
    // Whatever the procedure wrote, each value stays a terminated text in its field.
    for (int16_t i = 0; i < args.count; ++i)
        if (args.kinds[i] == 'S') ScriptStringVarAt(args.vars[i])->value[VAR_VALUE_MAX] = 0;
    LogPrintf("OK.\r\n");
    // Freed only now, since the procedure and its export entry belong to the module.
    FreeLibrary(module);
    return 1;
}

int16_t ExecuteRun() noexcept
{
    InstallerState& s = Ins();
    ScriptToken command, word;
    if (ScriptArgValue(command, true) != 1) return 0;
    if (!command.text[0]) return Fail(SCRIPTERR_EMPTY_VALUE, command.word);
    // The optional word asks the script to wait for the program. Its presence counts, not its
    // spelling.
    const int16_t extra = ScriptArgWord(word, false);
    if (extra == 0) return 0;

    // The program's directory becomes the current one: the command line up to its last "\".
    char dir[128];
    lstrcpyn(dir, command.text, sizeof dir);
    AnsiToOem(dir, dir);
    // _chdrive counts from 1, so "C:" gives 3, one more than GetDriveType takes.
    if (dir[0] && dir[1] == ':') _chdrive(int16_t((dir[0] | 0x20) - 'a' + 1));
    if (char* slash = std::strrchr(dir, '\\')) {
        // "C:\WIN\X.EXE" is cut to "C:\WIN", but "C:\X.EXE" keeps its root as "C:\". For "\X.EXE"
        // nothing is left and the directory stays unchanged.
        slash[slash == dir + 2 && dir[1] == ':' ? 1 : 0] = 0;
        if (dir[0]) _chdir(dir);
    }
    LogPrintf("  Executing %s...\r\n", {command.text});
    const HCURSOR old = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    const UINT result = WinExec(command.text, SW_SHOWNORMAL);
    SetCursor(old);
    // Instances start at 32 on this desktop: only a value below it is a failure.
    if (result < 32) {
        // A program that does not start is reported, yet the script goes on with its next
        // statement.
        ScriptError(Owner(), ERRKIND_PLAIN, FALSE, ERR_EXECUTE, {command.text});
        return 1;
    }
    LogPrintf("  WinExec OK.\r\n");
    if (extra == 1) return 1;
    // The next statement runs when the installer is activated again.
    s.waitFlags |= WAIT_EXECUTE;
    // Zero stops the script here although nothing failed; the wait flag marks the difference.
    return 0;
}

int16_t ChdirRun() noexcept
{
    ScriptToken value;
    if (ScriptArgValue(value, true) != 1) return 0;
    char path[128];
    lstrcpyn(path, value.text, sizeof path);
    AnsiToOem(path, path);
    if (path[0] && path[1] == ':') _chdrive(int16_t((path[0] | 0x20) - 'a' + 1));
    // "C:\DATA\" goes to "C:\DATA", and "C:\" stays whole. A value without a "\", such as "D:",
    // changes only the drive.
    if (char* slash = std::strrchr(path, '\\')) {
        // A root keeps its "\"; any other directory is the text before the last one.
        slash[slash == path + 2 && path[1] == ':' ? 1 : 0] = 0;
        // The cut left an empty text for a path whose one "\" comes first, so the root is put
        // back.
        if (slash == path) lstrcpy(path, "\\");
        _chdir(path);
    }
    return 1;
}

int16_t GetRun() noexcept
{
    ScriptToken kind, key, between, file, section, fallback, into;
    if (ScriptArgWord(kind, true) != 1) return 0;
    const bool text = Is(kind, "STRING");
    if (ScriptArgValue(key, true) != 1 || ScriptArgWord(between, true) != 1 || ScriptArgValue(file, true) != 1 ||
        ScriptArgValue(section, true) != 1)
        return 0;
    if (text) {
        // An optional default before the size.
        const WORD mark = ScriptReadPos();
        ScriptToken peek;
        const TokenKind next = ScriptNextToken(peek, true);
        // The peeked token is read again below: a text or name is the default, anything else is
        // left for the size.
        ScriptReadSeek(mark);
        if (next == TOKEN_QUOTED || next == TOKEN_NAME) {
            if (ScriptArgValue(fallback, true) != 1) return 0;
        }
        int16_t size = 0;
        int16_t index = -1;
        if (ScriptArgNumber(size, true) != 1 || ScriptArgWord(into, true) != 1 ||
            ScriptArgStringVar(index, true) != 1)
            return 0;
        char value[VAR_VALUE_MAX + 1] = {};
        // The size counts the terminator, as the profile call does, and is capped at the buffer:
        // 500 becomes 128. With zero or less nothing is read and the variable becomes empty.
        const int16_t bytes = std::min<int16_t>(size, int16_t(sizeof value));
        if (bytes > 0) GetPrivateProfileString(section.text, key.text, fallback.text, value, bytes, file.text);
        lstrcpyn(ScriptStringVarAt(index)->value, value, sizeof value);
        return 1;
    }
    int16_t fallbackNumber = 0, index = -1;
    if (ScriptArgNumber(fallbackNumber, true) != 1 || ScriptArgWord(into, true) != 1 ||
        ScriptArgNumberVar(index, true) != 1)
        return 0;
    ScriptNumberVarAt(index)->value = GetPrivateProfileInt(section.text, key.text, fallbackNumber, file.text);
    return 1;
}

int16_t SetRun() noexcept
{
    ScriptToken word;
    if (ScriptArgWord(word, true) != 1) return 0;
    // Four characters decide: "NEWF" and "NEWFONT" pass, "NEW" does not.
    if (std::strncmp(word.word, "NEWFONTSIZE", 4) != 0) return Fail(SCRIPTERR_NOT_ALLOWED, word.word);
    // Toggles, so a second SET undoes the first.
    Ins().optionFlags ^= OPT_NEWFONTSIZE;
    return 1;
}

int16_t TestRun() noexcept
{
    ScriptToken word;
    const int16_t got = ScriptArgWord(word, false);
    if (got == 0) return 0;
    // TEST without a word, or with one other than ON, turns test mode off.
    if (got == 1 && Is(word, "ON"))
        Ins().layoutFlags |= LAYOUT_TEST_MODE;
    else
        Ins().layoutFlags &= BYTE(~LAYOUT_TEST_MODE);
    return 1;
}

int16_t EscapeRun() noexcept
{
    ScriptToken word;
    if (ScriptArgWord(word, true) != 1) return 0;
    // Any word other than ON disables the button.
    EnableWindow(Ins().buttonExit, Is(word, "ON"));
    return 1;
}

int16_t CompleteRun() noexcept
{
    Ins().runFlags &= BYTE(~RUN_NOT_COMPLETE);
    return 1;
}

int16_t MessageRun() noexcept
{
    ScriptToken value;
    if (ScriptArgValue(value, true) != 1) return 0;
    ShowBox(value.text, INS_MB_OK);
    return 1;
}

int16_t TitleRun() noexcept
{
    ScriptToken value;
    if (ScriptArgValue(value, true) != 1) return 0;
    // Changes the window's title only; message boxes keep taking their caption from the installer
    // state.
    SetWindowText(Owner(), value.text);
    return 1;
}

int16_t ViewVarRun() noexcept
{
    ScriptToken name;
    // Reads the raw token, because the name is shown too and an argument reader would give just
    // the value.
    switch (ScriptNextToken(name, true)) {
        case TOKEN_END:
            return Fail(SCRIPTERR_MISSING_ARGUMENT);
        case TOKEN_ERROR:
            return 0;
        case TOKEN_NAME:
        case TOKEN_NUMVAR:
            break;
        case TOKEN_OPERATOR:
            return Fail(SCRIPTERR_WRONG_KIND, name.text);
        default:
            return Fail(SCRIPTERR_VARIABLE_REQUIRED, name.word[0] ? name.word : name.text);
    }
    // Room for 32 characters of name, the ": ", the longest value and the terminator.
    char text[32 + 2 + VAR_VALUE_MAX + 1];
    if (name.kind == TOKEN_NUMVAR) {
        // Viewing an unknown variable makes it, here as for strings below.
        const int16_t index = ScriptMakeNumberVar(name.word);
        if (index < 0) return 0;
        const WsArg a[] = {WsArg(name.word), WsArg(ScriptNumberVarAt(index)->value)};
        wvsprintfn(text, sizeof text, "%s: %d", a);
    } else {
        const int16_t index = ScriptMakeStringVar(name.word);
        if (index < 0) return 0;
        const WsArg a[] = {WsArg(name.word), WsArg(LPCSTR(ScriptStringVarAt(index)->value))};
        wvsprintfn(text, sizeof text, "%s: %s", a);
    }
    ShowBox(text, INS_MB_OK | INS_MB_ICONINFORMATION);
    return 1;
}

}  // namespace nxins
