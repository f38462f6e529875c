// The script's token reader and the argument kinds that statements ask for.
#include <algorithm>
#include <cstring>

#include "installer/installer.h"
#include "kernel/codepage.h"

namespace nxins {

namespace {

// Splits the script text in the installer state into tokens, one per call, and lets a statement
// ask for the kind of argument it needs. ScriptReadBegin must come first; ScriptNextToken then
// skips blanks, picks a reader by the first character and stores the position after the token. The
// ScriptArg functions build on it and return 1 for an accepted argument, -1 for an absent optional
// one, and 0 or ScriptError's result otherwise. A refused token is still consumed, so trying
// another kind means saving ScriptReadPos and seeking back.
bool IsBlank(char c) noexcept
{
    return c == ' ' || c == '\t';
}

bool IsOperatorChar(char c) noexcept
{
    // strchr also finds the terminating zero, so without the first test ReadOperator would run
    // past the end of the text.
    return c != 0 && std::strchr("+-=<>!:/", c) != nullptr;
}

bool IsWordChar(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) noexcept
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A double-byte pair at p: a lead byte with a second byte after it.
bool IsPair(const char* p) noexcept
{
    // A lead byte that ends the text is no pair; taking it as one would step over the terminator.
    return IsDBCSLeadByte(BYTE(p[0])) && p[1] != 0;
}

// Collects the bytes of one token into a field of TOKEN_MAX characters. Once
// a piece does not fit, the rest of the token is consumed but dropped, so a
// double-byte character is never split.
class TokenText {
public:
    explicit TokenText(char* out) noexcept : out_(out) { out_[0] = 0; }
    void Add(const char* bytes, WORD n) noexcept
    {
        // The field needs TOKEN_MAX + 1 bytes, the last for the zero. The flag stays set because a
        // single byte after a dropped pair could still fit and would join text that was not
        // adjacent.
        if (full_ || n > TOKEN_MAX - length_) {
            full_ = true;
            return;
        }
        std::memcpy(out_ + length_, bytes, n);
        length_ = WORD(length_ + n);
        out_[length_] = 0;
    }
    WORD Length() const noexcept { return length_; }

private:
    char* out_;
    WORD length_ = 0;
    bool full_ = false;
};

// Reads the quoted string that starts at pos (on its opening quote).
WORD ReadQuoted(const char* t, WORD pos, ScriptToken& token) noexcept
{
    TokenText text(token.text);
    ++pos;
    // The end of the text closes the string just as a quote does.
    while (t[pos]) {
        if (t[pos] == '"') {
            ++pos;
            break;
        }
        // Only a backquote directly before a quote is an escape; elsewhere it is ordinary text.
        if (t[pos] == '`' && t[pos + 1] == '"') {
            text.Add("\"", 1);
            pos = WORD(pos + 2);
        } else if (IsPair(t + pos)) {
            // Both bytes go together, since the second byte of a pair can have the value of a
            // backquote.
            text.Add(t + pos, 2);
            pos = WORD(pos + 2);
        } else {
            text.Add(t + pos, 1);
            ++pos;
        }
    }
    OemToAnsi(token.text, token.text);
    token.kind = TOKEN_QUOTED;
    return pos;
}

// Takes the longest run of operator characters, so "<=" is one token, and "=-5" gives "=-" and
// then 5.
WORD ReadOperator(const char* t, WORD pos, ScriptToken& token) noexcept
{
    TokenText text(token.text);
    while (IsOperatorChar(t[pos])) text.Add(t + pos++, 1);
    token.kind = TOKEN_OPERATOR;
    return pos;
}

// A word of letters, digits and underscores, with a "#" right after it. A
// character that starts no token of any kind stands alone as a word.
WORD ReadWord(const char* t, WORD pos, ScriptToken& token) noexcept
{
    TokenText text(token.text);
    const WORD start = pos;
    while (t[pos]) {
        if (IsPair(t + pos)) {
            text.Add(t + pos, 2);
            pos = WORD(pos + 2);
        } else if (IsWordChar(t[pos])) {
            text.Add(t + pos++, 1);
        } else {
            break;
        }
    }
    // Consuming at least one character keeps the position moving; otherwise the next call would
    // meet the same character again.
    if (pos == start)
        text.Add(t + pos++, 1);
    else if (t[pos] == '#')
        text.Add(t + pos++, 1);
    // The spelling is kept apart because ClassifyWord may replace text with a variable's value.
    lstrcpy(token.word, token.text);
    return pos;
}

// Sorts a word into its kind; 6015 for one that starts with a digit but is no number.
void ClassifyWord(ScriptToken& token, bool raw) noexcept
{
    const char* w = token.word;
    const size_t n = std::strlen(w);
    if (n > 0 && w[n - 1] == '#') {
        token.kind = TOKEN_NUMVAR;
        return;
    }
    // One to four hex digits fit 16 bits: 0xFFFF becomes -1. A longer one such as 0x12345 falls
    // through to the error for a leading digit.
    if (n > 2 && n <= 6 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
        bool hex = true;
        WORD value = 0;
        for (size_t i = 2; i < n && hex; ++i) {
            hex = IsHexDigit(w[i]);
            const char c = w[i];
            // Setting bit 0x20 folds capitals to small letters, so B gives 11. A value spoiled by
            // a non-hex character is never used.
            value = WORD(value * 16 + (IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10));
        }
        if (hex) {
            token.kind = TOKEN_HEX;
            token.number = int16_t(value);
            return;
        }
    }
    if (n > 0 && n <= 5) {
        bool digits = true;
        DWORD value = 0;
        for (size_t i = 0; i < n && digits; ++i) {
            digits = IsDigit(w[i]);
            value = value * 10 + DWORD(w[i] - '0');
        }
        if (digits) {
            token.kind = TOKEN_DECIMAL;
            // For example, 40000 becomes -25536 and 65537 becomes 1.
            token.number = int16_t(WORD(value));  // five digits wrap in 16 bits, as they always did
            return;
        }
    }
    if (IsDigit(w[0])) {
        token.kind = TOKEN_ERROR;
        ScriptError(Ins().mainWindow, ERRKIND_LINE, TRUE, SCRIPTERR_NOT_ALLOWED, {token.word});
        return;
    }
    token.kind = TOKEN_NAME;
    // A raw read leaves the name in text. Otherwise text takes the variable's string, cut to the
    // field, and found tells an unknown name from an empty value.
    if (!raw) {
        const LPCSTR value = ScriptGetString(token.word);
        token.found = value != nullptr;
        lstrcpyn(token.text, value ? value : "", sizeof token.text);
    }
}

int16_t Missing(bool required) noexcept
{
    if (!required) return -1;
    return ScriptError(Ins().mainWindow, ERRKIND_LINE, TRUE, SCRIPTERR_MISSING_ARGUMENT);
}

int16_t WrongKind(const ScriptToken& token, UINT id) noexcept
{
    // Only ReadWord fills word, so quoted strings and operators are reported by their text.
    return ScriptError(Ins().mainWindow, ERRKIND_LINE, TRUE, id, {token.word[0] ? token.word : token.text});
}

}  // namespace

// Keeps the pointer, so the text must outlive the reading. Null reads as an empty text.
void ScriptReadBegin(LPCSTR text) noexcept
{
    InstallerState& s = Ins();
    s.readText = text ? text : "";
    s.readPos = 0;
}

WORD ScriptReadPos() noexcept
{
    return Ins().readPos;
}

void ScriptReadSeek(WORD pos) noexcept
{
    InstallerState& s = Ins();
    // Clamping to the terminator keeps a position beyond the end from starting a read outside the
    // text.
    s.readPos = WORD(std::min<size_t>(pos, std::strlen(s.readText)));
}

TokenKind ScriptNextToken(ScriptToken& token, bool raw) noexcept
{
    InstallerState& s = Ins();
    token.kind = TOKEN_END;
    token.text[0] = 0;
    token.word[0] = 0;
    token.number = 0;
    token.found = false;
    const char* t = s.readText;
    WORD pos = s.readPos;
    while (IsBlank(t[pos])) ++pos;
    if (!t[pos]) {
        // The position rests on the terminator, so further calls keep returning TOKEN_END.
        s.readPos = pos;
        return TOKEN_END;
    }
    if (t[pos] == '"') {
        pos = ReadQuoted(t, pos, token);
    } else if (IsOperatorChar(t[pos])) {
        pos = ReadOperator(t, pos, token);
    } else {
        pos = ReadWord(t, pos, token);
        // Quoted strings skip this step, so "12" in quotes never becomes a number.
        ClassifyWord(token, raw);
    }
    s.readPos = pos;
    return token.kind;
}

// Accepts any unquoted word, numbers and "#" names included, and reads raw so that no variable is
// looked up.
int16_t ScriptArgWord(ScriptToken& token, bool required) noexcept
{
    switch (ScriptNextToken(token, true)) {
        case TOKEN_END:
            return Missing(required);
        case TOKEN_ERROR:
            // ClassifyWord has already reported this error; a second message would repeat it.
            return 0;
        case TOKEN_QUOTED:
        case TOKEN_OPERATOR:
            return WrongKind(token, SCRIPTERR_WRONG_KIND);
        default:
            return 1;
    }
}

int16_t ScriptArgLabel(ScriptToken& token, bool required) noexcept
{
    return ScriptArgWord(token, required);
}

// Either way the caller finds the value in token.text. A name with no value still returns 1, with
// found false; bare numbers are refused.
int16_t ScriptArgValue(ScriptToken& token, bool required) noexcept
{
    switch (ScriptNextToken(token, false)) {
        case TOKEN_END:
            return Missing(required);
        case TOKEN_ERROR:
            return 0;
        case TOKEN_QUOTED:
        case TOKEN_NAME:
            return 1;
        default:
            return WrongKind(token, SCRIPTERR_WRONG_KIND);
    }
}

// Changes value only when it returns 1.
int16_t ScriptArgNumber(int16_t& value, bool required) noexcept
{
    ScriptToken token;
    switch (ScriptNextToken(token, true)) {
        case TOKEN_END:
            return Missing(required);
        case TOKEN_ERROR:
            return 0;
        case TOKEN_HEX:
        case TOKEN_DECIMAL:
            value = token.number;
            return 1;
        case TOKEN_NUMVAR: {
            const ScriptNumberVar* v = ScriptNumberVarAt(ScriptFindNumberVar(token.word));
            // A number variable that is not found counts as 0 and is still accepted.
            value = v ? v->value : 0;
            return 1;
        }
        default:
            return WrongKind(token, SCRIPTERR_WRONG_KIND);
    }
}

int16_t ScriptArgOperator(ScriptToken& token, bool required) noexcept
{
    switch (ScriptNextToken(token, true)) {
        case TOKEN_END:
            return Missing(required);
        case TOKEN_ERROR:
            return 0;
        case TOKEN_OPERATOR:
            return 1;
        default:
            return WrongKind(token, SCRIPTERR_WRONG_KIND);
    }
}

int16_t ScriptArgStringVar(int16_t& index, bool required) noexcept
{
    ScriptToken token;
    switch (ScriptNextToken(token, true)) {
        case TOKEN_END:
            return Missing(required);
        case TOKEN_ERROR:
            return 0;
        case TOKEN_NAME:
            index = ScriptMakeStringVar(token.word);
            // A negative index turns into 0, with no message given here.
            return index >= 0 ? 1 : 0;
        case TOKEN_QUOTED:
        case TOKEN_HEX:
        case TOKEN_DECIMAL:
            // Literals get their own message, apart from the one for other wrong kinds.
            return WrongKind(token, SCRIPTERR_VARIABLE_REQUIRED);
        default:
            return WrongKind(token, SCRIPTERR_WRONG_KIND);
    }
}

int16_t ScriptArgNumberVar(int16_t& index, bool required) noexcept
{
    ScriptToken token;
    switch (ScriptNextToken(token, true)) {
        case TOKEN_END:
            return Missing(required);
        case TOKEN_ERROR:
            return 0;
        case TOKEN_NUMVAR:
            // Uses ScriptMakeNumberVar, where ScriptArgNumber only looks the variable up. A name
            // without "#" is TOKEN_NAME and ends in the default case.
            index = ScriptMakeNumberVar(token.word);
            return index >= 0 ? 1 : 0;
        case TOKEN_QUOTED:
        case TOKEN_HEX:
        case TOKEN_DECIMAL:
            return WrongKind(token, SCRIPTERR_VARIABLE_REQUIRED);
        default:
            return WrongKind(token, SCRIPTERR_WRONG_KIND);
    }
}

}  // namespace nxins
