// The resource compiler's front end: comments, tokens, directives, macros and constant expressions.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "rc_internal.h"

namespace rc {

// Only the first error is recorded; later calls leave the message alone, so follow-on errors
// cannot hide the cause. The result is false in each case, which lets a caller report and give up
// in one statement: return diag.Fail(...). A file number that is negative or beyond the list of
// files is shown as "<script>".
bool Diagnostics::Fail(int file, int line, const std::string& text)
{
    if (!failed) {
        const std::string name = file >= 0 && size_t(file) < files.size() ? files[file] : "<script>";
        message = name + ":" + std::to_string(line) + ": error: " + text;
        failed = true;
    }
    return false;
}

std::string StripComments(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    enum { CODE, STRING, CHAR, LINE, BLOCK } state = CODE;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char n = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (state) {
        case CODE:
            if (c == '/' && n == '/') { state = LINE; ++i; out += "  "; continue; }
            if (c == '/' && n == '*') { state = BLOCK; ++i; out += "  "; continue; }
            if (c == '"') state = STRING;
            else if (c == '\'') state = CHAR;
            out += c;
            break;
        case STRING:
        case CHAR:
            // A backslash keeps the next character inside the literal; a
            // line break ends an unterminated one (the tokenizer reports it).
            if (c == '\\' && n != '\0' && n != '\n') { out += c; out += n; ++i; continue; }
            // Closing on a line break confines an unbalanced quote to its own line; otherwise the
            // comments after it would be taken for literal text. A doubled quote needs no case of
            // its own, since it closes the literal and opens it again at once.
            if ((state == STRING && c == '"') || (state == CHAR && c == '\'') || c == '\n') state = CODE;
            out += c;
            break;
        case LINE:
            if (c == '\n') { state = CODE; out += c; }
            else if (c == '\\' && n == '\n') { out += ' '; }
            else out += ' ';
            break;
        case BLOCK:
            if (c == '*' && n == '/') { state = CODE; ++i; out += "  "; }
            else out += c == '\n' ? '\n' : ' ';
            break;
        }
    }
    return out;
}

namespace {

// Code page 1252's characters 0x80 to 0x9F; 0 where the code page has none.
constexpr uint16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The length of a well-formed UTF-8 sequence at s[i], with its code point; 0 when it is not one.
size_t Utf8Sequence(const std::string& s, size_t i, uint32_t& cp)
{
    // Bytes are read as unsigned, because char may be signed and the range tests below would then
    // fail for values from 0x80 up.
    const auto b = [&](size_t k) { return uint8_t(s[k]); };
    const uint8_t c = b(i);
    // 0xC0 and 0xC1 are not accepted as lead bytes, since they could only begin an overlong form
    // of an ASCII character.
    size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // The length is compared with what is left of the string before any following byte is read, so
    // a sequence cut off at the end gives 0.
    if (len == 0 || len > s.size() - i) return 0;
    cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits. For E2 82 AC the value goes 0x2, 0x82, 0x20AC, the
        // euro sign.
        cp = cp << 6 | (b(i + k) & 0x3F);
    }
    // Overlong forms are refused: a code point below 0x800 fits in two bytes and one below 0x10000
    // in three. cp may already have been written when 0 is returned, so it counts only with a
    // nonzero length.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    return len;
}

}  // namespace

// Converts character by character. A byte that does not start a well-formed sequence is copied as
// it is, so text already in code page 1252 passes through. The result is false only for a
// well-formed character that the code page lacks, and out then holds just the part before it.
bool Utf8ToCp1252(const std::string& in, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < in.size();) {
        const uint8_t c = uint8_t(in[i]);
        if (c < 0x80) { out += char(c); ++i; continue; }
        uint32_t cp = 0;
        const size_t len = Utf8Sequence(in, i, cp);
        if (len == 0) { out += char(c); ++i; continue; }   // already 1252
        i += len;
        // From 0xA0 to 0xFF the code page and Unicode agree, so the code point is the byte.
        if (cp >= 0xA0 && cp <= 0xFF) { out += char(cp); continue; }
        const uint16_t* hit = std::find(CP1252_HIGH, CP1252_HIGH + 32, uint16_t(cp));
        // The search used only the low 16 bits, so a larger code point could match by accident:
        // 0x10152 would be found as 0x0152. A match on a 0 entry means a gap in the table, not a
        // character.
        if (cp > 0xFFFF || hit == CP1252_HIGH + 32 || *hit == 0) return false;
        // The position in the table gives the byte: 0x20AC is entry 0 and becomes 0x80, 0x2122 is
        // entry 25 and becomes 0x99.
        out += char(0x80 + (hit - CP1252_HIGH));
    }
    return true;
}

namespace {

// The cast matters here and in the other character tests: the <cctype> functions are undefined for
// negative values, which a signed char has from 0x80 up.
bool IsIdentStart(char c) { return std::isalpha(uint8_t(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One escape after a backslash at s[i]; i moves past it.
bool Escape(const std::string& s, size_t& i, char& out)
{
    const char c = s[i++];
    switch (c) {
    case 'n': out = '\n'; return true;
    case 't': out = '\t'; return true;
    case 'r': out = '\r'; return true;
    case 'a': out = '\a'; return true;
    case 'b': out = '\b'; return true;
    case 'f': out = '\f'; return true;
    case 'v': out = '\v'; return true;
    case '\\': case '"': case '\'': case '?': out = c; return true;
    // At most two hex digits are taken, so "\x41B" is the byte 0x41 followed by the letter B.
    case 'x': {
        unsigned v = 0;
        int digits = 0;
        while (i < s.size() && digits < 2 && HexDigit(s[i]) >= 0) v = v * 16 + HexDigit(s[i++]), ++digits;
        out = char(v);
        return digits > 0;
    }
    default:
        if (c >= '0' && c <= '7') {
            unsigned v = unsigned(c - '0');
            for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k) v = v * 8 + (s[i++] - '0');
            // Three octal digits can reach 511, which does not fit a byte: \377 is accepted as
            // 255, \400 is refused.
            if (v > 0xFF) return false;
            out = char(v);
            return true;
        }
        return false;
    }
}

}  // namespace

// Appends the tokens of one logical line to out without clearing it. On failure the tokens read
// before the error remain there. A character that fits no other class becomes a one-character
// PUNCT token, so judging it is left to whoever reads the tokens.
bool Tokenize(const std::string& line, int file, int lineNo, std::vector<Token>& out, Diagnostics& diag)
{
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (std::isspace(uint8_t(c))) { ++i; continue; }
        Token t;
        t.file = file;
        t.line = lineNo;
        if (IsIdentStart(c)) {
            // A dot joins identifier characters, so that an unquoted file
            // name such as logo.bmp is one token.
            size_t j = i;
            while (j < line.size() && (IsIdentChar(line[j]) ||
                                       (line[j] == '.' && j + 1 < line.size() && IsIdentChar(line[j + 1]))))
                ++j;
            t.kind = Token::IDENT;
            t.text = line.substr(i, j - i);
            i = j;
        } else if (std::isdigit(uint8_t(c))) {
            size_t j = i;
            uint64_t v = 0;
            // The limit is tested after every digit and ok never returns to true, so a long number
            // is refused even if v itself wraps round. The largest value accepted is 0xFFFFFFFF.
            bool ok = true;
            if (c == '0' && j + 1 < line.size() && (line[j + 1] == 'x' || line[j + 1] == 'X')) {
                j += 2;
                const size_t start = j;
                while (j < line.size() && HexDigit(line[j]) >= 0) v = v * 16 + HexDigit(line[j++]), ok &= v <= 0xFFFFFFFFu;
                // Refuses 0x with no digit after it.
                ok &= j > start;
            } else if (c == '0') {
                while (j < line.size() && line[j] >= '0' && line[j] <= '7') v = v * 8 + (line[j++] - '0'), ok &= v <= 0xFFFFFFFFu;
            } else {
                while (j < line.size() && std::isdigit(uint8_t(line[j]))) v = v * 10 + (line[j++] - '0'), ok &= v <= 0xFFFFFFFFu;
            }
            // Suffix letters may come in any number and order. Only an l or L has an effect,
            // setting isLong; u is skipped.
            while (j < line.size() && std::strchr("lLuU", line[j])) {
                if (line[j] == 'l' || line[j] == 'L') t.isLong = true;
                ++j;
            }
            // Anything still attached to the number makes it bad. This catches 08, where the octal
            // loop stops at the 8, as well as 12ab and 1.5. The loop below then takes in the rest
            // so that the message shows the whole word.
            if (j < line.size() && (IsIdentChar(line[j]) || line[j] == '.')) ok = false;
            if (!ok) {
                while (j < line.size() && (IsIdentChar(line[j]) || line[j] == '.')) ++j;
                return diag.Fail(file, lineNo, "bad number '" + line.substr(i, j - i) + "'");
            }
            t.kind = Token::NUMBER;
            t.value = uint32_t(v);
            t.text = line.substr(i, j - i);
            i = j;
        } else if (c == '"') {
            // Adjacent literals and a doubled quote inside a literal both join.
            // Plain text is converted from UTF-8; escaped bytes stand as given.
            std::string converted, chunk;
            // Plain text gathers in chunk and is converted in one go, since a UTF-8 character
            // spans several bytes. It must be flushed before an escaped byte is added, both to
            // keep the order and to keep that byte out of the conversion: "\xC3\xA9" stays two
            // bytes, although together they would read as one UTF-8 character.
            const auto flush = [&]() {
                std::string part;
                if (!Utf8ToCp1252(chunk, part)) return false;
                converted += part;
                chunk.clear();
                return true;
            };
            size_t j = i + 1;
            for (;;) {
                if (j >= line.size()) return diag.Fail(file, lineNo, "unterminated string");
                const char ch = line[j];
                if (ch == '"') {
                    // The doubled quote is tested before the closing one. So "a""b" is one literal
                    // holding a"b, while "a" "b" is two literals, joined below to ab.
                    if (j + 1 < line.size() && line[j + 1] == '"') { chunk += '"'; j += 2; continue; }
                    ++j;
                    break;
                }
                if (ch == '\\') {
                    ++j;
                    if (j >= line.size()) return diag.Fail(file, lineNo, "unterminated string");
                    char e = 0;
                    if (!Escape(line, j, e)) return diag.Fail(file, lineNo, "bad escape in string");
                    if (!flush()) return diag.Fail(file, lineNo, "character outside code page 1252 in string");
                    converted += e;
                    continue;
                }
                chunk += ch;
                ++j;
            }
            if (!flush()) return diag.Fail(file, lineNo, "character outside code page 1252 in string");
            // Since out may hold tokens of earlier lines, file and line are compared too: literals
            // join only within one logical line. Physical lines joined by a backslash carry the
            // same number, so a literal can be carried on that way.
            if (!out.empty() && out.back().kind == Token::STRING && out.back().line == lineNo &&
                out.back().file == file) {
                out.back().text += converted;
                i = j;
                continue;
            }
            t.kind = Token::STRING;
            t.text = converted;
            i = j;
        } else if (c == '\'') {
            size_t j = i + 1;
            char v = 0;
            if (j < line.size() && line[j] == '\\') {
                ++j;
                if (j >= line.size() || !Escape(line, j, v)) return diag.Fail(file, lineNo, "bad character constant");
            } else if (j < line.size()) {
                v = line[j++];
            }
            if (j >= line.size() || line[j] != '\'') return diag.Fail(file, lineNo, "bad character constant");
            t.kind = Token::NUMBER;
            // The cast through uint8_t keeps the value in 0 to 255; a char from 0x80 up might
            // otherwise turn into a huge number. The byte is taken without conversion, so a
            // character of several UTF-8 bytes fails at the closing quote test.
            t.value = uint8_t(v);
            t.text = line.substr(i, j + 1 - i);
            i = j + 1;
        } else {
            static const char* const TWO[] = {"<<", ">>", "<=", ">=", "==", "!=", "&&", "||"};
            t.kind = Token::PUNCT;
            t.text = std::string(1, c);
            // Two-character operators win over their first character, so << is not read as two
            // tokens. At the last character of the line compare sees a shorter piece, which
            // matches none of them.
            for (const char* two : TWO)
                if (line.compare(i, 2, two) == 0) t.text = two;
            i += t.text.size();
        }
        out.push_back(std::move(t));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Constant expressions.

namespace {

// Evaluates while parsing, by precedence climbing, and builds no tree. It works on the caller's
// token list and position through references, so pos_ shows the caller where the expression ended.
class ExprParser {
public:
    ExprParser(const std::vector<Token>& t, size_t& pos, Diagnostics& diag, bool undefinedIsZero)
        : t_(t), pos_(pos), diag_(diag), undefinedIsZero_(undefinedIsZero) {}

    // Reads one operand, then takes operators as long as they bind at least as tightly as minPrec.
    // In 1+2*3 the + asks for a right side of level 10 or more, which takes 2*3 whole, giving 7.
    // Any token that is not such an operator ends the expression without an error and is left
    // unread.
    bool Parse(ExprValue& out, int minPrec = 0, int depth = 0)
    {
        // Brackets, right-hand sides and unary signs all raise the same depth, so a long run of
        // "(" or "-" ends in an error and not in a stack overflow.
        if (depth > 100) return diag_.Fail(Here(), "expression nested too deeply");
        if (!Unary(out, depth)) return false;
        for (;;) {
            const Token& op = Peek();
            const int prec = op.kind == Token::PUNCT ? Precedence(op.text) : -1;
            if (prec < 0 || prec < minPrec) return true;
            ++pos_;
            ExprValue rhs;
            // Asking for one level more makes operators of equal level group from the left: 10-3-2
            // is (10-3)-2, so 5.
            if (!Parse(rhs, prec + 1, depth + 1)) return false;
            if (!Apply(op, out, rhs)) return false;
        }
    }

private:
    const Token& Peek() const
    {
        // Being static, the end token outlives the call, so a reference to it is as good as one
        // into the list. Unary compares its kind with Token::END, so a default Token must have
        // that kind.
        static const Token END{};
        return pos_ < t_.size() ? t_[pos_] : END;
    }
    // Gives error messages a place: past the end of the input it is the last token read.
    const Token& Here() const { return pos_ < t_.size() ? t_[pos_] : (t_.empty() ? Peek() : t_.back()); }

    // A higher number binds tighter. The result -1 means that the text is no binary operator,
    // which ends the expression in Parse.
    static int Precedence(const std::string& op)
    {
        if (op == "||") return 1;
        if (op == "&&") return 2;
        if (op == "|") return 3;
        if (op == "^") return 4;
        if (op == "&") return 5;
        if (op == "==" || op == "!=") return 6;
        if (op == "<" || op == ">" || op == "<=" || op == ">=") return 7;
        if (op == "<<" || op == ">>") return 8;
        if (op == "+" || op == "-") return 9;
        if (op == "*" || op == "/" || op == "%") return 10;
        return -1;
    }

    bool Apply(const Token& op, ExprValue& l, const ExprValue& r)
    {
        // Values are kept as 32 unsigned bits, so +, - and * wrap round without undefined
        // behaviour. Order comparisons and division read them as signed: -1 < 0 holds although -1
        // is stored as 0xFFFFFFFF. Division goes through 64 bits because -2147483648 / -1
        // overflows in 32. Right shifts bring in zeros, and a shift by 32 or more, undefined in
        // C++, gives 0.
        const uint32_t a = l.value, b = r.value;
        const std::string& o = op.text;
        uint32_t v = 0;
        if ((o == "/" || o == "%") && b == 0) return diag_.Fail(op, "division by zero");
        if (o == "||") v = a || b;
        else if (o == "&&") v = a && b;
        else if (o == "|") v = a | b;
        else if (o == "^") v = a ^ b;
        else if (o == "&") v = a & b;
        else if (o == "==") v = a == b;
        else if (o == "!=") v = a != b;
        else if (o == "<") v = int32_t(a) < int32_t(b);
        else if (o == ">") v = int32_t(a) > int32_t(b);
        else if (o == "<=") v = int32_t(a) <= int32_t(b);
        else if (o == ">=") v = int32_t(a) >= int32_t(b);
        else if (o == "<<") v = b >= 32 ? 0 : a << b;
        else if (o == ">>") v = b >= 32 ? 0 : a >> b;
        else if (o == "+") v = a + b;
        else if (o == "-") v = a - b;
        else if (o == "*") v = a * b;
        else if (o == "/") v = uint32_t(int64_t(int32_t(a)) / int32_t(b));
        else if (o == "%") v = uint32_t(int64_t(int32_t(a)) % int32_t(b));
        l.value = v;
        // One long operand makes the whole result long, whatever the operator.
        l.isLong = l.isLong || r.isLong;
        return true;
    }

    bool Unary(ExprValue& out, int depth)
    {
        const Token& t = Peek();
        if (t.kind == Token::PUNCT && (t.text == "-" || t.text == "+" || t.text == "~" || t.text == "!")) {
            ++pos_;
            if (depth > 100) return diag_.Fail(t, "expression nested too deeply");
            // The operand is read by Unary and not by Parse, so a sign binds tighter than any
            // binary operator: -2+3 is 1. Signs may be stacked, and the operand's isLong is kept.
            if (!Unary(out, depth + 1)) return false;
            if (t.text == "-") out.value = 0u - out.value;
            else if (t.text == "~") out.value = ~out.value;
            else if (t.text == "!") out.value = !out.value;
            return true;
        }
        if (t.kind == Token::PUNCT && t.text == "(") {
            ++pos_;
            // Inside brackets the level starts again at 0, so any operator is allowed there
            // whatever the surrounding minPrec.
            if (!Parse(out, 0, depth + 1)) return false;
            if (Peek().kind != Token::PUNCT || Peek().text != ")") return diag_.Fail(Here(), "')' expected");
            ++pos_;
            return true;
        }
        if (t.kind == Token::NUMBER) {
            ++pos_;
            out.value = t.value;
            out.isLong = t.isLong;
            return true;
        }
        if (t.kind == Token::IDENT) {
            uint32_t v = 0;
            // Built-in constants come first, so they keep their value even when undefinedIsZero_
            // is set. With the flag an unknown name is accepted; without it the name is an error.
            if (BuiltinConstant(t.text, v) || undefinedIsZero_) {
                ++pos_;
                out.value = v;
                out.isLong = false;
                return true;
            }
            return diag_.Fail(t, "undefined identifier '" + t.text + "'");
        }
        if (t.kind == Token::END) return diag_.Fail(Here(), "number expected at end of input");
        return diag_.Fail(t, "number expected, found '" + t.text + "'");
    }

    const std::vector<Token>& t_;
    size_t& pos_;
    Diagnostics& diag_;
    bool undefinedIsZero_;
};

}  // namespace

// On success pos stands on the first token after the expression. Leftover tokens are not an error
// here; a caller that wants the whole list used must compare pos with its size, as Directive does
// for #if.
bool EvalExpression(const std::vector<Token>& tokens, size_t& pos, ExprValue& out, Diagnostics& diag,
                    bool undefinedIsZero, int minPrec)
{
    out = {};
    return ExprParser(tokens, pos, diag, undefinedIsZero).Parse(out, minPrec);
}

// ---------------------------------------------------------------------------
// The preprocessor.

namespace {

// Binary mode leaves carriage returns in the text; ProcessText takes them off line by line. An
// empty file succeeds with an empty text, because only a real read error sets bad().
bool ReadFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return !in.bad();
}

std::string Lower(std::string s)
{
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// Decides whether a file is read for its directives alone. In such a file ProcessText drops all
// other lines, so C declarations in a header never reach the tokenizer.
bool IsHeaderName(const std::string& path)
{
    const std::string ext = Lower(std::filesystem::path(path).extension().string());
    return ext == ".h" || ext == ".hpp" || ext == ".hh" || ext == ".c";
}

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(uint8_t(s[a]))) ++a;
    while (b > a && std::isspace(uint8_t(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// The script itself has depth 0, so 32 levels of files can lie below it. A header that includes
// itself without a guard ends at this limit.
constexpr int MAX_INCLUDE_DEPTH = 32;

}  // namespace

// The whole stack is tested, not just its top: an #ifdef inside a skipped block may be true by
// itself but must not switch the text on. With no open block the result is true.
bool Preprocessor::Active() const
{
    return std::all_of(conds_.begin(), conds_.end(), [](const Cond& c) { return c.active; });
}

bool Preprocessor::RunFile(const std::string& path, std::vector<Token>& out)
{
    std::string text;
    if (!ReadFile(path, text)) {
        // The path is added to the list first, so that the message can name the file that could
        // not be read.
        diag_.files.push_back(path);
        return diag_.Fail(int(diag_.files.size()) - 1, 0, "cannot read the script");
    }
    return Run(text, path, out);
}

// The file's place in the list becomes the file number in its tokens and messages. Entries are
// only added here and in Include, so numbers given out earlier stay valid.
bool Preprocessor::Run(const std::string& text, const std::string& path, std::vector<Token>& out)
{
    diag_.files.push_back(path);
    return ProcessText(text, int(diag_.files.size()) - 1, IsHeaderName(path), out, 0);
}

// Comments are stripped from the whole text at once, since a block comment can span lines. Each
// logical line is then a directive, or is tokenized and expanded into out. Macros and open
// conditions belong to the object, so what an included file defines holds for the text after the
// #include.
bool Preprocessor::ProcessText(const std::string& text, int file, bool headerOnly, std::vector<Token>& out,
                               int depth)
{
    const std::string clean = StripComments(text);
    // Blocks opened before this file lie below this mark, which keeps an included file's own #if
    // blocks apart from those around the #include.
    const size_t condsAtStart = conds_.size();
    size_t pos = 0;
    int lineNo = 0;
    // The <= lets a last line without a line break, or an empty text, go through the loop once;
    // pos then ends one past the size.
    while (pos <= clean.size()) {
        // One logical line: physical lines joined where one ends in a backslash.
        std::string line;
        // Every token of a joined line carries the number of its first physical line.
        const int first = lineNo + 1;
        for (;;) {
            size_t nl = clean.find('\n', pos);
            if (nl == std::string::npos) nl = clean.size();
            std::string part = clean.substr(pos, nl - pos);
            // The carriage return must go before the backslash test, or a continued line in a file
            // with CRLF line ends would not be seen as one.
            if (!part.empty() && part.back() == '\r') part.pop_back();
            pos = nl + 1;
            ++lineNo;
            // A backslash at the very end of the text has no line to join and stays in place.
            if (!part.empty() && part.back() == '\\' && pos <= clean.size()) {
                part.pop_back();
                line += part;
                continue;
            }
            line += part;
            break;
        }
        const std::string trimmed = Trim(line);
        if (!trimmed.empty() && trimmed[0] == '#') {
            // Directives are passed on even in skipped text, because Directive has to follow the
            // nesting of #if and #endif there.
            if (!Directive(trimmed.substr(1), file, first, headerOnly, out, depth)) return false;
        } else if (!headerOnly && Active() && !trimmed.empty()) {
            std::vector<Token> raw;
            if (!Tokenize(line, file, first, raw, diag_)) return false;
            std::set<std::string> busy;
            if (!Expand(raw, out, busy, file, first, 0)) return false;
        }
    }
    if (conds_.size() != condsAtStart) {
        const int open = conds_[condsAtStart].line;
        conds_.resize(condsAtStart);
        return diag_.Fail(file, open, "#if without #endif");
    }
    return true;
}

// Only macros without parameters are replaced; the name of any other macro passes through as an
// ordinary identifier. Bodies are stored unexpanded and expanded at each use, so the definitions
// in force at that moment count.
bool Preprocessor::Expand(const std::vector<Token>& in, std::vector<Token>& out, std::set<std::string>& busy,
                          int file, int line, int depth)
{
    if (depth > 64) return diag_.Fail(file, line, "macros nested too deeply");
    for (const Token& t : in) {
        if (t.kind == Token::IDENT) {
            const auto m = macros_.find(t.text);
            if (m != macros_.end() && !m->second.functionLike && !busy.count(t.text)) {
                // busy holds the names being expanded further up. With A defined as B and B as A,
                // using A gives B, then A, which is busy and stays as it is. The name is released
                // afterwards, so a second A on the line expands again.
                busy.insert(t.text);
                std::vector<Token> body = m->second.body;
                // Tokens from the body take the position of the use. Messages then point there,
                // and the test for joining strings below, which compares file and line, can
                // succeed.
                for (Token& b : body) b.file = file, b.line = line;
                const bool ok = Expand(body, out, busy, file, line, depth + 1);
                busy.erase(t.text);
                if (!ok) return false;
                continue;
            }
        }
        Token copy = t;
        if (depth == 0) copy.file = t.file, copy.line = t.line;
        // With V defined as "1.0", the input "v" V gives the single string "v1.0". Neighbours
        // written directly in the line have already been joined by Tokenize, which is why this
        // applies only inside a macro.
        if (copy.kind == Token::STRING && !out.empty() && out.back().kind == Token::STRING &&
            out.back().line == copy.line && out.back().file == copy.file && depth > 0) {
            out.back().text += copy.text;   // a macro's string next to a literal joins it
            continue;
        }
        out.push_back(std::move(copy));
    }
    return true;
}

// The conditional directives come first and run in skipped text too; the others follow the
// Active() test and take effect only in live text. conds_ has one entry per open block: active for
// the current branch, taken once no later branch may run.
bool Preprocessor::Directive(const std::string& rest, int file, int lineNo, bool headerOnly,
                             std::vector<Token>& out, int depth)
{
    size_t i = 0;
    while (i < rest.size() && std::isspace(uint8_t(rest[i]))) ++i;
    size_t j = i;
    while (j < rest.size() && IsIdentChar(rest[j])) ++j;
    const std::string name = rest.substr(i, j - i);
    const std::string arg = Trim(rest.substr(j));

    if (name == "ifdef" || name == "ifndef") {
        size_t k = 0;
        while (k < arg.size() && IsIdentChar(arg[k])) ++k;
        if (k == 0) return diag_.Fail(file, lineNo, "#" + name + " needs a name");
        const bool defined = macros_.count(arg.substr(0, k)) > 0;
        const bool v = name == "ifdef" ? defined : !defined;
        // Inside a skipped block no branch is taken, so #else stays skipped too.
        conds_.push_back({v, v || !Active(), false, lineNo});
        return true;
    }
    if (name == "if" || name == "elif") {
        bool v = false;
        // An expression is evaluated only if its result can matter, so one that cannot be read
        // does no harm in a skipped block or after a branch that was taken. The missing #if is
        // reported just below, so here an empty stack only has to be kept from back().
        const bool evaluate = name == "if" ? Active() : (!conds_.empty() && !conds_.back().taken);
        if (name == "elif" && (conds_.empty() || conds_.back().seenElse))
            return diag_.Fail(file, lineNo, "#elif without #if");
        if (evaluate) {
            std::vector<Token> raw, cooked, expanded;
            if (!Tokenize(arg, file, lineNo, raw, diag_)) return false;
            for (size_t k = 0; k < raw.size(); ++k) {
                // This has to happen before Expand, which would replace the name by its value:
                // with A defined as 1, "defined A" would become "defined 1". The name's token is
                // turned into the number 1 or 0.
                if (raw[k].kind == Token::IDENT && raw[k].text == "defined") {
                    size_t n = k + 1;
                    const bool paren = n < raw.size() && raw[n].text == "(";
                    if (paren) ++n;
                    if (n >= raw.size() || raw[n].kind != Token::IDENT)
                        return diag_.Fail(file, lineNo, "'defined' needs a name");
                    Token d = raw[n];
                    d.kind = Token::NUMBER;
                    d.value = macros_.count(raw[n].text) ? 1 : 0;
                    if (paren) {
                        if (n + 1 >= raw.size() || raw[n + 1].text != ")") return diag_.Fail(file, lineNo, "')' expected");
                        ++n;
                    }
                    cooked.push_back(d);
                    // Continues after the name, or after the closing bracket if there was one.
                    k = n;
                } else {
                    cooked.push_back(raw[k]);
                }
            }
            std::set<std::string> busy;
            if (!Expand(cooked, expanded, busy, file, lineNo, 0)) return false;
            size_t p = 0;
            ExprValue e;
            if (!EvalExpression(expanded, p, e, diag_, true)) return false;
            // All tokens must be used up, so #if 1 2 is an error and not simply true.
            if (p != expanded.size()) return diag_.Fail(file, lineNo, "bad expression in #" + name);
            v = e.value != 0;
        }
        if (name == "if") {
            // Active() is asked before the new entry is pushed, so it speaks of the surrounding
            // text. In a skipped block taken starts as true, which shuts out every later #elif and
            // #else.
            conds_.push_back({v, v || !Active(), false, lineNo});
        } else {
            // After a taken branch v is still false here, so the #elif switches the text off
            // without looking at its expression.
            conds_.back().active = v;
            conds_.back().taken = conds_.back().taken || v;
        }
        return true;
    }
    if (name == "else") {
        if (conds_.empty() || conds_.back().seenElse) return diag_.Fail(file, lineNo, "#else without #if");
        // The old value of taken must be read before it is set. seenElse then makes a second
        // #else, or an #elif after it, an error.
        conds_.back().active = !conds_.back().taken;
        conds_.back().taken = true;
        conds_.back().seenElse = true;
        return true;
    }
    if (name == "endif") {
        if (conds_.empty()) return diag_.Fail(file, lineNo, "#endif without #if");
        conds_.pop_back();
        return true;
    }
    if (!Active()) return true;

    if (name == "define") {
        size_t k = 0;
        while (k < arg.size() && IsIdentChar(arg[k])) ++k;
        if (k == 0 || !IsIdentStart(arg[0])) return diag_.Fail(file, lineNo, "#define needs a name");
        Macro m;
        const std::string macroName = arg.substr(0, k);
        // The bracket must follow the name directly: F(x) has parameters, while "A (1)" is a plain
        // macro with the body (1). A macro with parameters is stored without a body; it answers to
        // #ifdef but is not expanded.
        m.functionLike = k < arg.size() && arg[k] == '(';
        if (!m.functionLike) {
            // A body this compiler cannot read (a floating-point value, C++
            // text) makes the macro unusable, not the header.
            Diagnostics local;
            local.files = diag_.files;
            // The separate Diagnostics keeps a failure here from being recorded as the script's
            // error. Setting functionLike is what makes the macro unusable: Expand then passes its
            // name through, while #ifdef still finds it.
            if (!Tokenize(arg.substr(k), file, lineNo, m.body, local)) m.functionLike = true;
        }
        macros_[macroName] = std::move(m);
        return true;
    }
    if (name == "undef") {
        macros_.erase(Trim(arg));
        return true;
    }
    if (name == "include") {
        if (arg.size() < 2 || !((arg[0] == '"' && arg.find('"', 1) != std::string::npos) ||
                                (arg[0] == '<' && arg.find('>', 1) != std::string::npos)))
            return diag_.Fail(file, lineNo, "#include needs \"file\" or <file>");
        const bool angled = arg[0] == '<';
        // The closing mark's position less one is the length: in "res.h" with its quotes it stands
        // at 6, so five characters are taken. Text after it is ignored.
        const std::string inc = arg.substr(1, arg.find(angled ? '>' : '"', 1) - 1);
        return Include(inc, angled, file, lineNo, out, depth);
    }
    if (name == "error") return diag_.Fail(file, lineNo, "#error " + arg);
    if (name == "pragma" || name == "line" || name.empty()) return true;
    // Directives unknown here are tolerated in headers, which are also written for C compilers,
    // but are an error in a script.
    if (headerOnly) return true;
    return diag_.Fail(file, lineNo, "unknown directive #" + name);
}

bool Preprocessor::Include(const std::string& name, bool angled, int file, int lineNo, std::vector<Token>& out,
                           int depth)
{
    std::string rel = name;
    // Forward slashes are understood as separators on Windows and elsewhere, backslashes only on
    // Windows.
    std::replace(rel.begin(), rel.end(), '\\', '/');
    // The platform's own declarations are built into the compiler.
    const std::string leaf = Lower(std::filesystem::path(rel).filename().string());
    if (leaf == "windows.h" || leaf == "winuser.h") return true;
    if (depth + 1 > MAX_INCLUDE_DEPTH) return diag_.Fail(file, lineNo, "#include nested too deeply");

    std::vector<std::filesystem::path> dirs;
    // A quoted name is looked for beside the including file first, then in includeDirs_ in order;
    // a name in angle brackets only in includeDirs_. The first regular file found is used.
    if (!angled) dirs.push_back(std::filesystem::path(diag_.files[file]).parent_path());
    for (const std::string& d : includeDirs_) dirs.emplace_back(d);
    for (const auto& d : dirs) {
        // A file given without a folder has an empty parent path, and rel is then taken from the
        // current directory.
        const std::filesystem::path p = d.empty() ? std::filesystem::path(rel) : d / rel;
        std::error_code ec;
        // With an error code the test does not throw; a path that cannot be examined counts as not
        // found and the search goes on.
        if (!std::filesystem::is_regular_file(p, ec)) continue;
        std::string text;
        if (!ReadFile(p.string(), text)) return diag_.Fail(file, lineNo, "cannot read include file '" + name + "'");
        // The stored path is more than a name for messages: its folder is where quoted includes
        // inside this file are looked for first.
        diag_.files.push_back(std::filesystem::absolute(p, ec).lexically_normal().string());
        return ProcessText(text, int(diag_.files.size()) - 1, IsHeaderName(rel), out, depth + 1);
    }
    return diag_.Fail(file, lineNo, "cannot open include file '" + name + "'");
}

}  // namespace rc
