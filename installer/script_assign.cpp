// Assignments to string and numeric variables, and the six string functions.
#include <cstring>
#include <string_view>

#include "dos/dos.h"
#include "installer/installer.h"

namespace nxins {

namespace {

HWND Owner() noexcept
{
    return Ins().mainWindow;
}

bool IsLetter(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDeclarationWord(const ScriptToken& t) noexcept
{
    if (t.kind != TOKEN_NAME) return false;
    const std::string_view w = t.word;
    return w == "FILE" || w == "SECTION" || w == "DISK";
}

// The longest prefix of text, at most room bytes, that does not split a
// double-byte character.
size_t FitLength(LPCSTR text, size_t room) noexcept
{
    size_t n = 0;
    while (text[n]) {
        const size_t step = IsDBCSLeadByte(BYTE(text[n])) && text[n + 1] ? 2 : 1;
        if (n + step > room) break;
        n += step;
    }
    return n;
}

// What a new value sets beyond the variable itself.
void AfterStore(LPCSTR name, LPCSTR value) noexcept
{
    InstallerState& s = Ins();
    if (std::strcmp(name, "SRCDIR") == 0) {
        if (InsIsRemovablePath(value)) s.optionFlags |= OPT_SOURCE_REMOVABLE;
    } else if (std::strcmp(name, "PRODNAME") == 0) {
        lstrcpyn(s.productName, value, sizeof s.productName);
    }
}

int16_t Store(int16_t index, LPCSTR value) noexcept
{
    ScriptStringVar* v = ScriptStringVarAt(index);
    if (!v) return 0;
    lstrcpyn(v->value, value, sizeof v->value);
    AfterStore(v->name, v->value);
    return 1;
}

// The operator after an operand: 1 for "+" (or "-" where allowed, sign set),
// -1 at the end of the statement, 0 after 6029.
int16_t NextJoin(bool allowMinus, int16_t& sign) noexcept
{
    ScriptToken op;
    switch (ScriptNextToken(op, true)) {
        case TOKEN_END:
            return -1;
        case TOKEN_ERROR:
            return 0;
        case TOKEN_OPERATOR:
            if (std::strcmp(op.text, "+") == 0) {
                sign = 1;
                return 1;
            }
            if (allowMinus && std::strcmp(op.text, "-") == 0) {
                sign = -1;
                return 1;
            }
            [[fallthrough]];
        default:
            return ScriptError(Owner(), ERRKIND_LINE, TRUE, SCRIPTERR_OPERATOR_EXPECTED, {op.text});
    }
}

// Values joined by "+"; a value that would reach 128 characters is cut to
// fit 127, the warning shown, and the assignment ends there.
int16_t AssignString(int16_t index) noexcept
{
    char value[VAR_VALUE_MAX + 1] = {};
    size_t length = 0;
    bool needOperand = false;
    for (;;) {
        ScriptToken operand;
        const int16_t got = ScriptArgValue(operand, needOperand);
        if (got == 0) return 0;
        if (got < 0) break;
        const size_t n = std::strlen(operand.text);
        if (n > VAR_VALUE_MAX - length) {
            const size_t fit = FitLength(operand.text, VAR_VALUE_MAX - length);
            std::memcpy(value + length, operand.text, fit);
            value[length + fit] = 0;
            Store(index, value);
            ScriptError(Owner(), ERRKIND_LINE, FALSE, SCRIPTERR_VALUE_SHORTENED);
            return 1;
        }
        std::memcpy(value + length, operand.text, n + 1);
        length += n;
        int16_t sign = 1;
        const int16_t join = NextJoin(false, sign);
        if (join == 0) return 0;
        if (join < 0) break;
        needOperand = true;
    }
    return Store(index, value);
}

// Numbers joined by "+" or "-", left to right in 16 bits.
int16_t AssignNumber(int16_t index) noexcept
{
    WORD total = 0;
    int16_t sign = 1;
    bool needOperand = false;
    for (;;) {
        int16_t n = 0;
        const int16_t got = ScriptArgNumber(n, needOperand);
        if (got == 0) return 0;
        if (got < 0) break;
        total = WORD(sign > 0 ? total + WORD(n) : total - WORD(n));  // wraps as 16-bit arithmetic does
        const int16_t join = NextJoin(true, sign);
        if (join == 0) return 0;
        if (join < 0) break;
        needOperand = true;
    }
    ScriptNumberVar* v = ScriptNumberVarAt(index);
    if (!v) return 0;
    v->value = int16_t(total);
    return 1;
}

enum StringFunction { FN_NONE, FN_STRLWR, FN_STRUPR, FN_STRSTR, FN_STRPBRK, FN_STRSPN, FN_STRNCPY };

StringFunction FindFunction(const ScriptToken& t) noexcept
{
    if (t.kind != TOKEN_NAME) return FN_NONE;
    const std::string_view w = t.word;
    if (w == "STRLWR") return FN_STRLWR;
    if (w == "STRUPR") return FN_STRUPR;
    if (w == "STRSTR") return FN_STRSTR;
    if (w == "STRPBRK") return FN_STRPBRK;
    if (w == "STRSPN") return FN_STRSPN;
    if (w == "STRNCPY") return FN_STRNCPY;
    return FN_NONE;
}

// STRNCPY a FIRST n: the old value with its first n characters replaced by
// those of a (all of a when shorter); FROM n: a from character n. A negative
// n, or FROM beyond the end of a, gives the empty text.
int16_t StrNCpy(int16_t index, LPCSTR a, char* result) noexcept
{
    ScriptToken mode;
    if (ScriptArgWord(mode, true) != 1) return 0;
    const bool first = std::strcmp(mode.word, "FIRST") == 0;
    if (!first && std::strcmp(mode.word, "FROM") != 0)
        return ScriptError(Owner(), ERRKIND_LINE, TRUE, SCRIPTERR_NOT_ALLOWED, {mode.word});
    int16_t n = 0;
    if (ScriptArgNumber(n, true) != 1) return 0;
    result[0] = 0;
    const size_t lengthA = std::strlen(a);
    if (n < 0) return 1;
    if (!first) {
        if (size_t(n) <= lengthA) lstrcpy(result, a + n);
        return 1;
    }
    if (lengthA < size_t(n)) {
        lstrcpy(result, a);
        return 1;
    }
    const ScriptStringVar* v = ScriptStringVarAt(index);
    const LPCSTR old = v ? v->value : "";
    std::memcpy(result, a, size_t(n));
    result[n] = 0;
    if (std::strlen(old) > size_t(n)) lstrcat(result, old + n);
    return 1;
}

int16_t RunFunction(StringFunction fn, int16_t index) noexcept
{
    ScriptToken a, b;
    if (ScriptArgValue(a, true) != 1) return 0;
    char result[VAR_VALUE_MAX + 1] = {};
    switch (fn) {
        case FN_STRLWR:
            lstrcpy(result, a.text);
            AnsiLower(result);
            break;
        case FN_STRUPR:
            lstrcpy(result, a.text);
            AnsiUpper(result);
            break;
        case FN_STRSTR: {
            if (ScriptArgValue(b, true) != 1) return 0;
            const char* at = std::strstr(a.text, b.text);
            lstrcpy(result, at ? at : "");
            break;
        }
        case FN_STRPBRK: {
            if (ScriptArgValue(b, true) != 1) return 0;
            const char* at = std::strpbrk(a.text, b.text);
            lstrcpy(result, at ? at : "");
            break;
        }
        case FN_STRSPN:
            if (ScriptArgValue(b, true) != 1) return 0;
            lstrcpy(result, a.text + std::strspn(a.text, b.text));
            break;
        case FN_STRNCPY:
            if (StrNCpy(index, a.text, result) != 1) return 0;
            break;
        case FN_NONE:
            return 0;
    }
    return Store(index, result);
}

}  // namespace

int16_t ScriptStatement(const ScriptToken& first) noexcept
{
    // A quoted string or an operator has no word: it names no variable.
    const LPCSTR name = first.word;
    if (ScriptIsReserved(name)) return ScriptError(Owner(), ERRKIND_LINE, TRUE, SCRIPTERR_RESERVED, {name});
    if (std::strlen(name) > VAR_NAME_ASSIGN_MAX)
        return ScriptError(Owner(), ERRKIND_LINE, TRUE, SCRIPTERR_NAME_TOO_LONG, {name});

    // The token after the first word is passed over, unless it makes the
    // statement a declaration.
    ScriptToken between;
    if (ScriptNextToken(between, true) == TOKEN_ERROR) return 0;
    if (IsDeclarationWord(between)) {
        const std::string_view w = between.word;
        if (w == "FILE") return DeclFile(first);
        if (w == "SECTION") return DeclSection(first);
        return DeclDisk(first);
    }
    const bool variable = first.kind == TOKEN_NAME || first.kind == TOKEN_NUMVAR;
    if (!variable || !IsLetter(name[0]))
        return ScriptError(Owner(), ERRKIND_LINE, TRUE, SCRIPTERR_NOT_ALLOWED, {name[0] ? name : first.text});

    if (first.kind == TOKEN_NUMVAR) {
        const int16_t index = ScriptMakeNumberVar(name);
        return index < 0 ? int16_t(0) : AssignNumber(index);
    }
    const int16_t index = ScriptMakeStringVar(name);
    if (index < 0) return 0;
    const WORD mark = ScriptReadPos();
    ScriptToken next;
    ScriptNextToken(next, true);
    const StringFunction fn = next.kind == TOKEN_ERROR ? FN_NONE : FindFunction(next);
    if (next.kind == TOKEN_ERROR) return 0;
    if (fn != FN_NONE) return RunFunction(fn, index);
    ScriptReadSeek(mark);
    return AssignString(index);
}

}  // namespace nxins
