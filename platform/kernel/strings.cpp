// lstr* functions, the desktop's collation, wsprintf and the ANSI case and character tests.
#include "strings.h"

#include <cstdint>
#include <cstring>

#include "desktop_config.h"

namespace {

// Letters of the ANSI set above 0x7F, with their case partners and base letters.
// 0xC0-0xFF: the base letter of each character ('*' and '/' are × and ÷).
constexpr char LATIN1_BASE[65] = "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";

// Covers the ASCII letters, the seven accented letters and ligatures in 0x80-0x9F, and 0xC0 upward
// except the signs × (0xD7) and ÷ (0xF7).
bool IsLetter(BYTE c) noexcept
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    switch (c) {
        case 0x8A:
        case 0x8C:
        case 0x8E:
        case 0x9A:
        case 0x9C:
        case 0x9E:
        case 0x9F:
            return true;
        default:
            return c >= 0xC0 && c != 0xD7 && c != 0xF7;
    }
}

bool IsUpperLetter(BYTE c) noexcept
{
    if (c >= 'A' && c <= 'Z') return true;
    if (c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9F) return true;
    return c >= 0xC0 && c <= 0xDE && c != 0xD7;
}

// Any letter that is not upper case counts as lower, so ß (0xDF) does too, although ToUpper has no
// partner for it and returns it unchanged.
bool IsLowerLetter(BYTE c) noexcept
{
    return IsLetter(c) && !IsUpperLetter(c);
}

BYTE ToUpper(BYTE c) noexcept
{
    if (c >= 'a' && c <= 'z') return BYTE(c - 32);
    if (c == 0x9A || c == 0x9C || c == 0x9E) return BYTE(c - 0x10);  // š œ ž
    // The upper case of ÿ lies outside the block at 0xC0, so the offset of 32 does not apply;
    // taking 32 off would give 0xDF, which is ß.
    if (c == 0xFF) return 0x9F;                                      // ÿ
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return BYTE(c - 32);
    return c;
}

BYTE ToLower(BYTE c) noexcept
{
    if (c >= 'A' && c <= 'Z') return BYTE(c + 32);
    if (c == 0x8A || c == 0x8C || c == 0x8E) return BYTE(c + 0x10);
    if (c == 0x9F) return 0xFF;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return BYTE(c + 32);
    return c;
}

// Three levels of weight: the character class and base (punctuation before
// digits before letters), the accent, and the case (lower before upper).
struct Weight {
    uint16_t primary;
    BYTE accent;
    BYTE upper;
};

// Gives each class its own range of primary weights: control characters below 0x100, punctuation
// from 0x100, digits from 0x200, letters from 0x300. É (0xC9) is lowered to 0xE9, has base 'e' and
// so gets primary 0x304, accent 0xE9 and upper 1; a plain 'e' gets 0x304, 0 and 0.
Weight CharWeight(BYTE c) noexcept
{
    if (c >= '0' && c <= '9') return {uint16_t(0x200 + (c - '0')), 0, 0};
    // The superscripts share the primary weight of their digit and differ only in the accent, so ²
    // sorts right after 2 and before 3.
    if (c == 0xB9) return {0x201, 1, 0};  // ¹
    if (c == 0xB2) return {0x202, 1, 0};  // ²
    if (c == 0xB3) return {0x203, 1, 0};  // ³
    if (IsLetter(c)) {
        const BYTE lower = ToLower(c);
        BYTE base = lower;
        BYTE accent = 0;
        if (lower >= 0xC0) {
            base = BYTE(LATIN1_BASE[lower - 0xC0] | 0x20);
            accent = lower;
        } else if (lower == 0x9A || lower == 0x9C || lower == 0x9E || lower == 0xFF) {
            base = lower == 0x9A ? 's' : lower == 0x9C ? 'o' : lower == 0x9E ? 'z' : 'y';
            accent = lower;
        }
        return {uint16_t(0x300 + (base - 'a')), accent, BYTE(IsUpperLetter(c) ? 1 : 0)};
    }
    if (c < 0x20 || c == 0x7F) return {c, 0, 0};
    return {uint16_t(0x100 + c), 0, 0};
}

int16_t Sign(int v) noexcept
{
    return int16_t(v < 0 ? -1 : v > 0 ? 1 : 0);
}

// Returns at the first level that shows a difference. "Ab" against "aC" gives -1 from b and c at
// level 0, before case is looked at; "A" against "a" ties on two levels and gives 1 on the third,
// or 0 without case.
int16_t Collate(LPCSTR a, LPCSTR b, bool withCase) noexcept
{
    if (!a) a = "";
    if (!b) b = "";
    // Level by level over the whole strings: the first difference in base
    // letters decides before any accent, and any accent before any case.
    for (int level = 0; level < (withCase ? 3 : 2); ++level) {
        size_t i = 0;
        for (;; ++i) {
            const BYTE ca = BYTE(a[i]), cb = BYTE(b[i]);
            if (ca == 0 || cb == 0) {
                // A string that is a prefix of the other sorts first. This is settled at level 0,
                // so the later levels only meet strings of equal length.
                if (level == 0 && (ca != 0 || cb != 0)) return ca == 0 ? -1 : 1;
                break;
            }
            const Weight wa = CharWeight(ca), wb = CharWeight(cb);
            const int d = level == 0   ? int(wa.primary) - int(wb.primary)
                          : level == 1 ? int(wa.accent) - int(wb.accent)
                                       : int(wa.upper) - int(wb.upper);
            if (d != 0) return Sign(d);
        }
    }
    return 0;
}

// Maps n bytes; with DBCS on, a lead byte and the byte after it are a
// character of their own and stay as they are.
void MapCase(LPSTR s, size_t n, BYTE (*map)(BYTE) noexcept) noexcept
{
    const bool dbcs = Desktop().dbcs;
    for (size_t i = 0; i < n; ++i) {
        const BYTE c = BYTE(s[i]);
        // A lead byte in the last position has no partner within n and is mapped like a single
        // character.
        if (dbcs && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < n) {
            ++i;
            continue;
        }
        s[i] = char(map(c));
    }
}

// A string "pointer" that is really one character in its low word.
bool IsCharInPointer(const void* p) noexcept
{
    // Null falls in this range too, so AnsiUpper and AnsiLower hand back null for null without
    // reading memory.
    return reinterpret_cast<uintptr_t>(p) <= 0xFFFF;
}

// ---------------------------------------------------------------------------
// wsprintf

class Out {
public:
    // One byte is held back for the terminator: n_ stops at cap_, so Finish has room for it.
    // Characters beyond that are dropped silently.
    Out(LPSTR buffer, size_t size) noexcept : buffer_(buffer), cap_(size == 0 ? 0 : size - 1) {}
    void Put(char c) noexcept
    {
        if (n_ < cap_) buffer_[n_++] = c;
    }
    void Repeat(char c, int count) noexcept
    {
        for (int i = 0; i < count; ++i) Put(c);
    }
    size_t Finish() noexcept
    {
        if (buffer_ && cap_ + 1 > 0) buffer_[n_] = '\0';
        return n_;
    }

private:
    LPSTR buffer_;
    size_t cap_;
    size_t n_ = 0;
};

// The defaults matter to the parser and the output: precision -1 means none was given, which
// differs from an explicit 0, and conv 0 means the format ended early.
struct FormatField {
    bool left = false, zero = false, alt = false, isLong = false;
    int width = 0, precision = -1;
    char conv = 0;
};

// Parses one conversion after the "%"; returns the position after it.
LPCSTR ParseField(LPCSTR f, FormatField& s) noexcept
{
    for (;; ++f) {
        if (*f == '-')
            s.left = true;
        else if (*f == '0')
            s.zero = true;
        else if (*f == '#')
            s.alt = true;
        else
            break;
    }
    while (*f >= '0' && *f <= '9') {
        // Once the value reaches 1,024 further digits are read but ignored, which keeps the int
        // from overflowing: "99999" ends as 9999.
        if (s.width < WSPRINTF_MAX) s.width = s.width * 10 + (*f - '0');
        ++f;
    }
    if (*f == '.') {
        s.precision = 0;
        ++f;
        while (*f >= '0' && *f <= '9') {
            if (s.precision < WSPRINTF_MAX) s.precision = s.precision * 10 + (*f - '0');
            ++f;
        }
    }
    if (*f == 'l') {
        s.isLong = true;
        ++f;
    } else if (*f == 'h') {
        // The h is skipped without a flag because 16 bits is already the default size.
        ++f;
    }
    s.conv = *f;
    // At the end of the format the position stays on the terminator, so the caller's loop ends
    // there instead of running past it.
    return *f ? f + 1 : f;
}

// Blanks go before the prefix but zeros after it, so -42 in width 6 becomes "   -42" or, with the
// zero flag, "-00042": 6 less 2 digits less 1 sign leaves 3 to fill. The left flag overrides the
// zero flag.
void PutPadded(Out& out, const FormatField& s, const char* text, int length, const char* prefix = "") noexcept
{
    const int prefixLength = int(std::strlen(prefix));
    const int pad = s.width > length + prefixLength ? s.width - length - prefixLength : 0;
    if (!s.left && !s.zero) out.Repeat(' ', pad);
    for (const char* p = prefix; *p; ++p) out.Put(*p);
    if (!s.left && s.zero) out.Repeat('0', pad);
    for (int i = 0; i < length; ++i) out.Put(text[i]);
    if (s.left) out.Repeat(' ', pad);
}

void PutNumber(Out& out, const FormatField& s, const WsArg& arg) noexcept
{
    const uint64_t raw = uint64_t(arg.value);
    bool negative = false;
    uint64_t magnitude = 0;
    const char c = s.conv;
    if (c == 'd' || c == 'i') {
        // Narrowing to 16 or 32 bits comes before the sign is read, so 40000 prints as -25536 with
        // %d and as 40000 with %ld. The 64-bit v lets even the lowest 32-bit value be negated
        // without overflow.
        const int64_t v = s.isLong ? int64_t(int32_t(uint32_t(raw))) : int64_t(int16_t(uint16_t(raw)));
        negative = v < 0;
        magnitude = negative ? uint64_t(-v) : uint64_t(v);
    } else {
        magnitude = s.isLong ? uint32_t(raw) : uint16_t(raw);
    }
    const unsigned base = (c == 'x' || c == 'X') ? 16 : 10;
    const char* digits = c == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[24];
    int n = 0;
    // Digits come out lowest first and are reversed into body below. Testing at the end makes a
    // zero print as "0".
    do {
        text[n++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    // A precision asks for at least that many digits.
    char body[48];
    int length = 0;
    // The zeros stop at 24, which together with at most ten digits of a 32-bit value stays within
    // body's 48 bytes.
    for (int i = n; i < s.precision && length < 24; ++i) body[length++] = '0';
    while (n > 0) body[length++] = text[--n];
    const char* prefix = negative                                  ? "-"
                         : (s.alt && base == 16 && arg.value != 0) ? (c == 'X' ? "0X" : "0x")
                                                                   : "";
    PutPadded(out, s, body, length, prefix);
}

}  // namespace

LPSTR lstrcpy(LPSTR dst, LPCSTR src) noexcept
{
    if (!dst) return nullptr;
    if (!src) src = "";
    // memmove allows the two strings to overlap. The caller must provide room for the text and its
    // terminator.
    std::memmove(dst, src, std::strlen(src) + 1);
    return dst;
}

// The size counts the terminator: with size 5, "abcdefg" is copied as "abcd". A size of 0 or less
// leaves dst untouched, without a terminator.
LPSTR lstrcpyn(LPSTR dst, LPCSTR src, int16_t size) noexcept
{
    if (!dst || size <= 0) return dst;
    if (!src) src = "";
    int16_t i = 0;
    for (; i < size - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = '\0';
    return dst;
}

LPSTR lstrcat(LPSTR dst, LPCSTR src) noexcept
{
    if (!dst) return nullptr;
    if (!src) src = "";
    std::memmove(dst + std::strlen(dst), src, std::strlen(src) + 1);
    return dst;
}

int16_t lstrlen(LPCSTR s) noexcept
{
    if (!s) return 0;
    const size_t n = std::strlen(s);
    // Longer strings report 32767, as a plain cast to 16 bits could turn negative.
    return int16_t(n > 0x7FFF ? 0x7FFF : n);
}

int16_t lstrcmp(LPCSTR a, LPCSTR b) noexcept
{
    return Collate(a, b, true);
}
int16_t lstrcmpi(LPCSTR a, LPCSTR b) noexcept
{
    return Collate(a, b, false);
}

char AnsiUpperChar(char c) noexcept
{
    return char(ToUpper(BYTE(c)));
}
char AnsiLowerChar(char c) noexcept
{
    return char(ToLower(BYTE(c)));
}

LPSTR AnsiUpper(LPSTR s) noexcept
{
    if (IsCharInPointer(s)) {
        const uintptr_t v = reinterpret_cast<uintptr_t>(s);
        // Only the low byte is converted; the rest of the value is dropped from the result.
        return reinterpret_cast<LPSTR>(uintptr_t(ToUpper(BYTE(v))));
    }
    MapCase(s, std::strlen(s), ToUpper);
    return s;
}

LPSTR AnsiLower(LPSTR s) noexcept
{
    if (IsCharInPointer(s)) {
        const uintptr_t v = reinterpret_cast<uintptr_t>(s);
        return reinterpret_cast<LPSTR>(uintptr_t(ToLower(BYTE(v))));
    }
    MapCase(s, std::strlen(s), ToLower);
    return s;
}

// Works on a count, not up to a terminator, so zero bytes inside the range do not end it. The
// caller must own all the bytes, which is 65,536 of them for length 0; the return value is the
// length as passed.
UINT AnsiUpperBuff(LPSTR s, UINT length) noexcept
{
    if (!s) return 0;
    const size_t n = length ? length : 65536u;
    MapCase(s, n, ToUpper);
    return length;
}

UINT AnsiLowerBuff(LPSTR s, UINT length) noexcept
{
    if (!s) return 0;
    const size_t n = length ? length : 65536u;
    MapCase(s, n, ToLower);
    return length;
}

BOOL IsDBCSLeadByte(BYTE c) noexcept
{
    if (!Desktop().dbcs) return FALSE;
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

LPSTR AnsiNext(LPCSTR current) noexcept
{
    if (!current) return nullptr;
    LPSTR p = const_cast<LPSTR>(current);
    if (*p == '\0') return p;
    // A lead byte directly before the terminator counts as one character, so the step never jumps
    // over the end of the string.
    if (IsDBCSLeadByte(BYTE(*p)) && p[1] != '\0') return p + 2;
    return p + 1;
}

LPSTR AnsiPrev(LPCSTR start, LPCSTR current) noexcept
{
    if (!start || !current || current <= start) return const_cast<LPSTR>(start);
    if (!Desktop().dbcs) return const_cast<LPSTR>(current - 1);
    // Walk from the start: only that way is a trail byte told from a lead byte.
    LPCSTR p = start;
    for (;;) {
        LPCSTR next = AnsiNext(p);
        // Stops at the character whose successor reaches or passes current. For the bytes 81 41 42
        // with current at the third, the first step already lands there, so start is returned. The
        // test for next == p ends the walk at a terminator that comes before current.
        if (next >= current || next == p) return const_cast<LPSTR>(p);
        p = next;
    }
}

BOOL IsCharAlpha(char c) noexcept
{
    return IsLetter(BYTE(c)) ? TRUE : FALSE;
}
BOOL IsCharAlphaNumeric(char c) noexcept
{
    // Only '0' to '9' count as digits here; superscripts such as ² do not.
    return IsLetter(BYTE(c)) || (c >= '0' && c <= '9') ? TRUE : FALSE;
}
BOOL IsCharUpper(char c) noexcept
{
    return IsUpperLetter(BYTE(c)) ? TRUE : FALSE;
}
BOOL IsCharLower(char c) noexcept
{
    return IsLowerLetter(BYTE(c)) ? TRUE : FALSE;
}

int16_t wvsprintfn(LPSTR buffer, size_t size, LPCSTR format, std::span<const WsArg> args) noexcept
{
    if (!buffer || size == 0) return 0;
    // Capping the size at 1,025 limits the output to 1,024 characters, so the count also fits the
    // 16-bit return value.
    if (size > size_t(WSPRINTF_MAX) + 1) size = size_t(WSPRINTF_MAX) + 1;
    Out out(buffer, size);
    size_t next = 0;
    for (LPCSTR f = format ? format : ""; *f;) {
        if (*f != '%') {
            out.Put(*f++);
            continue;
        }
        ++f;
        if (*f == '%') {
            out.Put(*f++);
            continue;
        }
        FormatField s;
        f = ParseField(f, s);
        const bool wantsString = s.conv == 's';
        const bool known = wantsString || s.conv == 'c' || s.conv == 'd' || s.conv == 'i' || s.conv == 'u' ||
                           s.conv == 'x' || s.conv == 'X';
        if (!known) continue;  // an unknown conversion prints nothing and takes no argument
        // A conversion without an argument left prints nothing, and the text after it is still
        // copied.
        if (next >= args.size()) continue;
        const WsArg& arg = args[next++];
        // An argument of the wrong kind is already used up at this point, so the conversions after
        // it keep their own arguments.
        if ((arg.kind == WsArg::STRING) != wantsString) continue;
        if (wantsString) {
            LPCSTR text = arg.text ? arg.text : "";
            int length = 0;
            // A precision cuts the text, so "%.3s" with "window" prints "win".
            while (text[length] && (s.precision < 0 || length < s.precision) && length < WSPRINTF_MAX)
                ++length;
            PutPadded(out, s, text, length);
        } else if (s.conv == 'c') {
            const char ch = char(arg.value);
            // The length is fixed at 1, so a zero character is also written and counted, and a
            // precision has no effect.
            PutPadded(out, s, &ch, 1);
        } else {
            PutNumber(out, s, arg);
        }
    }
    return int16_t(out.Finish());
}

int16_t wvsprintf(LPSTR buffer, LPCSTR format, std::span<const WsArg> args) noexcept
{
    // The buffer's real size is not known here, so the 1,024-character ceiling is the only bound
    // on what is written.
    return wvsprintfn(buffer, size_t(WSPRINTF_MAX) + 1, format, args);
}
