// Conditions and control flow: IF with its conditions, ELSE and ENDIF,
// SWITCH and its cases, GOTO, GOSUB and RETURN, and EXIT.
#include <cstring>
#include <string_view>

#include "dos/dos.h"
#include "installer/installer.h"
#include "kernel/codepage.h"
#include "kernel/desktop.h"

namespace nxins {

namespace {

HWND Owner() noexcept
{
    return Ins().mainWindow;
}

// Hands back ScriptError's result, so a handler can end with return Fail(...). The condition
// functions drop that result and return COND_ERROR, since FlowIf tells their failures from a false
// condition by that value.
int16_t Fail(UINT id, LPCSTR argument = nullptr) noexcept
{
    if (argument) return ScriptError(Owner(), ERRKIND_LINE, TRUE, id, {argument});
    return ScriptError(Owner(), ERRKIND_LINE, TRUE, id);
}

// Only an unquoted name matches, and case counts. A quoted "DISK" is therefore an ordinary operand
// and not a keyword.
bool Is(const ScriptToken& t, std::string_view word) noexcept
{
    return t.kind == TOKEN_NAME && word == t.word;
}

// Covers the IF state only; SWITCH keeps its own flag, RUN_SKIP_SWITCH.
bool Skipping() noexcept
{
    return (Ins().runFlags & RUN_SKIP_IF) != 0;
}

// A path of the script as the file system takes it: OEM, without a final
// "\" unless it follows ":".
void FilePath(LPCSTR value, char (&path)[128]) noexcept
{
    lstrcpyn(path, value, sizeof path);
    const size_t n = std::strlen(path);
    // "C:\DIR\" becomes "C:\DIR", while "C:\" keeps its backslash because "C:" alone would mean
    // the drive's current directory. A lone "\" stays because of n > 1.
    if (n > 1 && path[n - 1] == '\\' && path[n - 2] != ':') path[n - 1] = 0;
    AnsiToOem(path, path);
}

// A file or a directory of that name, or the root of a drive that exists.
bool PathExists(LPCSTR value) noexcept
{
    char path[128];
    FilePath(value, path);
    if (!path[0]) return false;
    const size_t n = std::strlen(path);
    // A drive root has no directory entry to read attributes from, so "C:" and "C:\" are answered
    // from the drive type. A three-character path such as "C:X" goes on to the attribute check.
    if (n <= 3 && path[1] == ':' && (n == 2 || path[2] == '\\')) {
        // Setting bit 0x20 folds the letter to lower case: 'C' and 'c' both give 2, counting A as
        // 0. Results 0 (unknown) and 1 (no such drive) count as missing.
        const UINT type = GetDriveType(int16_t((path[0] | 0x20) - 'a'));
        return type != 0 && type != 1;
    }
    WORD attributes = 0;
    return _dos_getfileattr(path, &attributes) == 0;
}

bool FileExists(LPCSTR value) noexcept
{
    char path[128];
    FilePath(value, path);
    WORD attributes = 0;
    // An empty path is turned down before DOS is asked, and a directory of that name does not
    // count as a file.
    return path[0] && _dos_getfileattr(path, &attributes) == 0 && !(attributes & _A_SUBDIR);
}

// The modification date and time of a file as one number (date first), or false.
bool FileStamp(LPCSTR value, DWORD& stamp) noexcept
{
    char path[128];
    FilePath(value, path);
    const HFILE file = path[0] ? _lopen(path, READ) : HFILE_ERROR;
    if (file == HFILE_ERROR) return false;
    WORD date = 0, time = 0;
    const bool ok = _dos_getftime(file, &date, &time) == 0;
    _lclose(file);
    // DOS packs year, month and day from the high bits down, so with the date in the high word a
    // plain unsigned comparison is chronological. The time decides only between equal dates.
    stamp = DWORD(date) << 16 | time;
    return ok;
}

// Condition results: 1 true, 0 false, -1 after a script error.
enum : int16_t { COND_FALSE = 0, COND_TRUE = 1, COND_ERROR = -1 };

int16_t Truth(bool value) noexcept
{
    return value ? COND_TRUE : COND_FALSE;
}

// DISK value word number: the drive's free space in K reaches the number.
int16_t DiskCondition() noexcept
{
    ScriptToken drive, between;
    int16_t needed = 0;
    // The arguments are read strictly in script order and the first bad one ends the condition.
    // The middle word must be there, but its text is not looked at.
    if (ScriptArgValue(drive, true) != 1 || ScriptArgWord(between, true) != 1 ||
        ScriptArgNumber(needed, true) != 1)
        return COND_ERROR;
    // The limit is inclusive: 500 K free satisfies a number of 500.
    return Truth(int64_t(DriveFreeK(drive.text[0])) >= needed);
}

// [NOT] ITEM number word value: the value's character at the position (from 1).
int16_t ItemCondition(bool negate) noexcept
{
    int16_t position = 0;
    ScriptToken between, value;
    if (ScriptArgNumber(position, true) != 1 || ScriptArgWord(between, true) != 1 ||
        ScriptArgValue(value, true) != 1)
        return COND_ERROR;
    const size_t n = std::strlen(value.text);
    // A position outside the value reads as '0' instead of raising an error. With "010", position
    // 2 gives '1' and position 4 gives '0'.
    const char c = position >= 1 && size_t(position) <= n ? value.text[position - 1] : '0';
    // NOT tests for '0' and is not a plain inversion: a character such as '2' makes both forms
    // false.
    return Truth(negate ? c == '0' : c == '1');
}

// DIR value [NOT] EXIST | VALID.
int16_t DirCondition() noexcept
{
    ScriptToken path, test;
    if (ScriptArgValue(path, true) != 1 || ScriptArgWord(test, true) != 1) return COND_ERROR;
    bool negate = false;
    if (Is(test, "NOT")) {
        negate = true;
        // The word after NOT replaces it in test, so a second NOT matches neither keyword below
        // and ends in the error.
        if (ScriptArgWord(test, true) != 1) return COND_ERROR;
    }
    bool result;
    if (Is(test, "EXIST")) {
        result = PathExists(path.text);
    } else if (Is(test, "VALID")) {
        // In a branch that is passed over the check shows nothing.
        char oem[128];
        lstrcpyn(oem, path.text, sizeof oem);
        AnsiToOem(oem, oem);
        result = PathCheckQuiet(oem, FALSE, Skipping()) == 1;
    } else {
        Fail(SCRIPTERR_NOT_ALLOWED, test.word);
        return COND_ERROR;
    }
    // Comparing two bools as unequal applies NOT: for a missing directory, NOT EXIST gives false
    // != true, which is true.
    return Truth(result != negate);
}

// FILE value [NOT] word: the word after it is not examined.
int16_t FileCondition() noexcept
{
    ScriptToken path, test;
    if (ScriptArgValue(path, true) != 1 || ScriptArgWord(test, true) != 1) return COND_ERROR;
    bool negate = false;
    if (Is(test, "NOT")) {
        negate = true;
        // The word must be consumed even though it is ignored. Left in place, it would be the next
        // word FlowIf reads, and a block IF would be taken for the jump form.
        if (ScriptArgWord(test, true) != 1) return COND_ERROR;
    }
    return Truth(FileExists(path.text) != negate);
}

// The left operand of a comparison: the system tests by name, else the
// token: a quoted string as written, a name's value, a number as written.
void LeftOperand(const ScriptToken& first, char (&left)[TOKEN_MAX + 1]) noexcept
{
    const InstallerState& s = Ins();
    // These names are tested before the variables, so a script variable called WINVER cannot be
    // read as a left operand.
    if (Is(first, "PROGMAN")) {
        lstrcpy(left, (s.runFlags & RUN_PROGMAN_SHELL) ? "Y" : "N");
    } else if (Is(first, "LASTRESULT")) {
        lstrcpy(left, (s.runFlags & RUN_LASTRESULT) ? "S" : "F");
    } else if (Is(first, "WINVER")) {
        lstrcpy(left, (s.waitFlags & WAIT_WIN30) ? "3.0" : "3.1");
    } else if (Is(first, "DBCSENABLED")) {
        lstrcpy(left, (s.optionFlags & OPT_DBCS) ? "Y" : "N");
    } else if (first.kind == TOKEN_NAME) {
        const LPCSTR value = ScriptGetString(first.word);
        // An unknown string variable compares as empty text, and an unknown number variable below
        // as 0; neither is an error.
        lstrcpyn(left, value ? value : "", sizeof left);
    } else if (first.kind == TOKEN_NUMVAR) {
        const ScriptNumberVar* v = ScriptNumberVarAt(ScriptFindNumberVar(first.word));
        const WsArg value[] = {WsArg(v ? v->value : 0)};
        wvsprintfn(left, sizeof left, "%d", value);
    } else {
        lstrcpyn(left, first.text, sizeof left);
    }
}

int16_t Compare(const char* left, const char* op, const char* right) noexcept
{
    const std::string_view o = op;
    // Numbers are compared as text too, so "10" < "9" is true because '1' sorts before '9'.
    const int c = std::strcmp(left, right);  // bytes compared unsigned
    if (o == "<") return Truth(c < 0);
    if (o == ">") return Truth(c > 0);
    if (o == "<=") return Truth(c <= 0);
    if (o == ">=") return Truth(c >= 0);
    if (o == "==") return Truth(c == 0);
    if (o == "!=") return Truth(c != 0);
    if (o == "HAS") return Truth(std::strstr(left, right) != nullptr);
    // One shared character is enough here, while HAS needs the whole right side in sequence. For
    // "ABC" and "CX", INTERSECTS is true and HAS false. An empty right side makes HAS true and
    // INTERSECTS false.
    if (o == "INTERSECTS") return Truth(std::strpbrk(left, right) != nullptr);
    if (o == "DN") {
        DWORD a = 0, b = 0;
        // True only when the left file is strictly newer. If either file cannot be opened or its
        // time read, the result is false and no error is raised.
        return Truth(FileStamp(left, a) && FileStamp(right, b) && a > b);
    }
    if (o == "VN") return COND_TRUE;
    Fail(SCRIPTERR_NOT_ALLOWED, op);
    return COND_ERROR;
}

int16_t Comparison(const ScriptToken& first) noexcept
{
    char left[TOKEN_MAX + 1] = {};
    LeftOperand(first, left);
    ScriptToken op, right;
    switch (ScriptNextToken(op, true)) {
        case TOKEN_END:
            Fail(SCRIPTERR_MISSING_ARGUMENT);
            return COND_ERROR;
        case TOKEN_ERROR:
            return COND_ERROR;
        default:
            break;
    }
    // The operator is taken as written, whatever its kind; HAS and the like are words.
    const char* opText = op.word[0] ? op.word : op.text;
    char opCopy[TOKEN_MAX + 1];
    lstrcpyn(opCopy, opText, sizeof opCopy);
    // The right operand is read before the operator is judged, so an unknown operator is reported
    // by Compare only once a value follows it.
    if (ScriptArgValue(right, true) != 1) return COND_ERROR;
    return Compare(left, opCopy, right.text);
}

// The first token selects the form. Anything that is not one of the keywords becomes the left
// operand of a comparison.
int16_t Condition() noexcept
{
    ScriptToken first;
    switch (ScriptNextToken(first, true)) {
        case TOKEN_END:
            Fail(SCRIPTERR_MISSING_ARGUMENT);
            return COND_ERROR;
        case TOKEN_ERROR:
            return COND_ERROR;
        default:
            break;
    }
    if (Is(first, "DISK")) return DiskCondition();
    if (Is(first, "ITEM")) return ItemCondition(false);
    if (Is(first, "NOT")) {
        ScriptToken item;
        if (ScriptArgWord(item, true) != 1) return COND_ERROR;
        // A leading NOT belongs to ITEM alone; DIR and FILE take theirs after the path.
        if (!Is(item, "ITEM")) {
            Fail(SCRIPTERR_NOT_ALLOWED, item.word);
            return COND_ERROR;
        }
        return ItemCondition(true);
    }
    if (Is(first, "DIR")) return DirCondition();
    if (Is(first, "FILE")) return FileCondition();
    return Comparison(first);
}

// Continues at the first statement after the label's line; with the GOSUB
// flag set the current statement is pushed first.
int16_t JumpTo(const ScriptToken& label) noexcept
{
    InstallerState& s = Ins();
    const bool gosub = (s.runFlags & RUN_GOSUB) != 0;
    // Cleared before the lookup, so that a GOSUB to an unknown label cannot make a later GOTO push
    // a return entry.
    s.runFlags &= BYTE(~RUN_GOSUB);
    const int16_t row = ScriptFindLabel(label.word);
    if (row < 0) return Fail(SCRIPTERR_NO_LABEL, label.word);
    // No depth check is made here: FlowGosub does it before setting the flag. Pushing after the
    // lookup keeps a failed call off the stack.
    if (gosub) s.flow.returnStack[s.flow.gosubDepth++] = WORD(s.current);
    ScriptJumpToLabel(WORD(row));
    return 1;
}

}  // namespace

int16_t FlowIf() noexcept
{
    InstallerState& s = Ins();
    // Evaluated even in a skipped branch, because its words must be consumed before the jump and
    // block forms can be told apart. An error in a skipped condition therefore still fails the
    // statement.
    const int16_t condition = Condition();
    if (condition == COND_ERROR) return 0;
    ScriptToken word, label;
    const int16_t jump = ScriptArgWord(word, false);
    if (jump == 0) return 0;
    if (jump == 1) {
        // The jump form: any word (by convention GOTO), then the label.
        if (ScriptArgLabel(label, true) != 1) return 0;
        // The label has been read by now in every case, so a missing one is reported even when no
        // jump is made.
        if (condition == COND_TRUE && !Skipping()) return JumpTo(label);
        return 1;
    }
    // The block form; an IF met while skipping is counted so that its ENDIF matches.
    FlowState& f = s.flow;
    if (f.ifDepth >= FLOW_DEPTH_MAX) return Fail(SCRIPTERR_IF_NESTING);
    if (!Skipping()) {
        // ifSkipLevel is the depth of the block whose ELSE and ENDIF control the flag. A false IF
        // at depth 0 sets level 1 and depth 1. An IF inside it raises only the depth to 2, so its
        // ELSE and ENDIF do not match level 1 and leave the flag alone.
        f.ifSkipLevel = WORD(f.ifDepth + 1);
        if (condition == COND_FALSE) s.runFlags |= RUN_SKIP_IF;
    }
    ++f.ifDepth;
    return 1;
}

int16_t FlowElse() noexcept
{
    InstallerState& s = Ins();
    // Flipping the flag serves both cases: after a true condition skipping starts, after a false
    // one it ends. An ELSE nested in a skipped branch is at a greater depth and changes nothing.
    if (s.flow.ifDepth == s.flow.ifSkipLevel) s.runFlags ^= RUN_SKIP_IF;
    return 1;
}

int16_t FlowEndIf() noexcept
{
    InstallerState& s = Ins();
    FlowState& f = s.flow;
    if (f.ifDepth == 0) return Fail(SCRIPTERR_IF_NESTING);
    if (f.ifDepth == f.ifSkipLevel) {
        // Control passes to the enclosing block. That block was running when this IF was met, or
        // the level would not have moved here, so clearing the flag is right.
        f.ifSkipLevel = WORD(f.ifDepth - 1);
        s.runFlags &= BYTE(~RUN_SKIP_IF);
    }
    --f.ifDepth;
    return 1;
}

int16_t FlowSwitch() noexcept
{
    InstallerState& s = Ins();
    FlowState& f = s.flow;
    if (f.switchDepth >= FLOW_DEPTH_MAX) return Fail(SCRIPTERR_SWITCH_NESTING);
    // A SWITCH inside a skipped case is only counted, so that its ENDSWITCH pairs up; its variable
    // is not looked at.
    if (!(s.runFlags & RUN_SKIP_SWITCH)) {
        ScriptToken name;
        if (ScriptArgWord(name, true) != 1) return 0;
        const int16_t index = ScriptFindStringVar(name.word);
        const ScriptStringVar* v = ScriptStringVarAt(index);
        if (!v) return Fail(SCRIPTERR_EMPTY_VALUE, name.word);
        // The value is a row of '0' and '1', one per case: "0120" fails because only 2 of its 4
        // characters are in the leading run. An empty value passes, but then every CASE number is
        // out of range.
        if (std::strspn(v->value, "01") != std::strlen(v->value)) return Fail(SCRIPTERR_NOT_ALLOWED, v->value);
        // The index is kept instead of the value, so FlowCase reads the variable as it stands when
        // each CASE is met.
        f.switchVars[f.switchDepth] = WORD(index);
        // The sense is the reverse of the name: 1 means no case has matched yet, and FlowCase
        // writes 0 on a match.
        f.caseTaken[f.switchDepth] = 1;
        // Everything up to the first matching CASE is passed over.
        s.runFlags |= RUN_SKIP_SWITCH;
        f.switchActive = WORD(f.switchDepth + 1);
    }
    ++f.switchDepth;
    return 1;
}

int16_t FlowCase() noexcept
{
    InstallerState& s = Ins();
    FlowState& f = s.flow;
    // A CASE of a SWITCH that was merely counted is ignored, as is one outside any SWITCH.
    if (f.switchDepth == 0 || f.switchDepth != f.switchActive) return 1;
    int16_t n = 0;
    if (ScriptArgNumber(n, true) != 1) return 0;
    const ScriptStringVar* v = ScriptStringVarAt(int16_t(f.switchVars[f.switchDepth - 1]));
    const size_t length = v ? std::strlen(v->value) : 0;
    if (n < 1 || size_t(n) > length) return Fail(SCRIPTERR_CASE_RANGE);
    // Several cases may run: "0110" selects CASE 2 and CASE 3. A case that does not match leaves
    // the flag untouched, so it is the preceding ENDCASE that keeps its body skipped.
    if (v->value[n - 1] == '1') {
        s.runFlags &= BYTE(~RUN_SKIP_SWITCH);
        f.caseTaken[f.switchDepth - 1] = 0;
    }
    return 1;
}

int16_t FlowEndCase() noexcept
{
    InstallerState& s = Ins();
    // Skipping resumes after each case body, whether it ran or not, until the next matching CASE,
    // DEFAULT or ENDSWITCH.
    if (s.flow.switchDepth != 0 && s.flow.switchDepth == s.flow.switchActive) s.runFlags |= RUN_SKIP_SWITCH;
    return 1;
}

int16_t FlowDefault() noexcept
{
    InstallerState& s = Ins();
    const FlowState& f = s.flow;
    // Only the cases met so far count, so DEFAULT has to come after them to act as the fallback.
    if (f.switchDepth != 0 && f.switchDepth == f.switchActive && f.caseTaken[f.switchDepth - 1])
        s.runFlags &= BYTE(~RUN_SKIP_SWITCH);
    return 1;
}

int16_t FlowEndSwitch() noexcept
{
    InstallerState& s = Ins();
    FlowState& f = s.flow;
    if (f.switchDepth == 0) return Fail(SCRIPTERR_SWITCH_NESTING);
    if (f.switchDepth == f.switchActive) {
        // As with ENDIF, the enclosing SWITCH regains control; its body was running when this one
        // began, so the flag is cleared.
        f.switchActive = WORD(f.switchDepth - 1);
        s.runFlags &= BYTE(~RUN_SKIP_SWITCH);
    }
    --f.switchDepth;
    return 1;
}

int16_t FlowGoto() noexcept
{
    ScriptToken label;
    if (ScriptArgLabel(label, true) != 1) {
        // FlowGosub may have set the flag, and JumpTo, which normally clears it, is not reached on
        // this path.
        Ins().runFlags &= BYTE(~RUN_GOSUB);
        return 0;
    }
    return JumpTo(label);
}

int16_t FlowGosub() noexcept
{
    InstallerState& s = Ins();
    // Must come before the flag is set, since JumpTo pushes without looking at the depth.
    if (s.flow.gosubDepth >= FLOW_DEPTH_MAX) return Fail(SCRIPTERR_GOSUB_TOO_DEEP);
    s.runFlags |= RUN_GOSUB;
    return FlowGoto();
}

// A call to a label row the caller already knows: it pushes directly, without the flag or a lookup
// by name.
int16_t FlowGosubTo(WORD labelRow) noexcept
{
    InstallerState& s = Ins();
    if (s.flow.gosubDepth >= FLOW_DEPTH_MAX) return Fail(SCRIPTERR_GOSUB_TOO_DEEP);
    s.flow.returnStack[s.flow.gosubDepth++] = WORD(s.current);
    ScriptJumpToLabel(labelRow);
    return 1;
}

int16_t FlowReturn() noexcept
{
    InstallerState& s = Ins();
    if (s.flow.gosubDepth == 0) return Fail(SCRIPTERR_RETURN_WITHOUT_GOSUB);
    // This restores the GOSUB statement itself and not the one after it, in keeping with
    // ScriptJumpToLabel, which also leaves current one before the statement to run next.
    s.current = s.flow.returnStack[--s.flow.gosubDepth];
    return 1;
}

int16_t FlowExit() noexcept
{
    InstallerState& s = Ins();
    ScriptToken word;
    // ExitWindows returns if an application refuses to close; the installer then still ends
    // through the steps below.
    if (ScriptArgWord(word, false) == 1 && Is(word, "WIN")) ExitWindows(0, 0);
    s.runFlags &= BYTE(~RUN_NOT_COMPLETE);
    if (s.hooks.post) s.hooks.post(s.mainWindow, WM_CLOSE);
    return 0;
}

}  // namespace nxins
