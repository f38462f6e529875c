// The string functions of the emulated desktop: lstr*, wsprintf, the Ansi*
// case and character functions and the DBCS lead-byte test.
#pragma once

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <type_traits>

#include "wintypes.h"

// Each string function treats a null pointer as "" and never writes through one.
LPSTR lstrcpy(LPSTR dst, LPCSTR src) noexcept;
LPSTR lstrcpyn(LPSTR dst, LPCSTR src, int16_t size) noexcept;  // at most size - 1 characters, terminated
LPSTR lstrcat(LPSTR dst, LPCSTR src) noexcept;
int16_t lstrlen(LPCSTR s) noexcept;
// The desktop's one collation (US English): punctuation, then digits, then
// letters; lstrcmp breaks ties lower case before upper case, lstrcmpi ignores
// case. Results are -1, 0 or 1.
int16_t lstrcmp(LPCSTR a, LPCSTR b) noexcept;
int16_t lstrcmpi(LPCSTR a, LPCSTR b) noexcept;

// Case mapping in the ANSI (1252) character set. A "pointer" whose value is
// at most 0xFFFF is one character in its low byte, converted and returned the same way.
LPSTR AnsiUpper(LPSTR s) noexcept;
LPSTR AnsiLower(LPSTR s) noexcept;
UINT AnsiUpperBuff(LPSTR s, UINT length) noexcept;  // length 0 means 65536, as on Windows
UINT AnsiLowerBuff(LPSTR s, UINT length) noexcept;
char AnsiUpperChar(char c) noexcept;
char AnsiLowerChar(char c) noexcept;
// The next and the previous character, stepping over DBCS pairs when the
// desktop's DBCS switch is on. AnsiNext stops at the terminator; AnsiPrev at start.
LPSTR AnsiNext(LPCSTR current) noexcept;
LPSTR AnsiPrev(LPCSTR start, LPCSTR current) noexcept;
BOOL IsCharAlpha(char c) noexcept;
BOOL IsCharAlphaNumeric(char c) noexcept;
BOOL IsCharUpper(char c) noexcept;
BOOL IsCharLower(char c) noexcept;
// Lead bytes 0x81-0x9F and 0xE0-0xFC when Desktop().dbcs is on; never otherwise.
BOOL IsDBCSLeadByte(BYTE c) noexcept;

// ---------------------------------------------------------------------------
// wsprintf: %[-][#][0][width][.precision][l]{d,i,u,x,X,c,s}, %%; no floating
// point; at most 1,024 characters and a terminator are written. The short
// forms take the low 16 bits of an argument, the l forms 32 bits. A format
// written as a literal is checked against the arguments at compile time;
// a format known only at run time (a loaded string) is wrapped in
// WsRuntime and a conversion whose argument has the wrong kind prints nothing.

constexpr int WSPRINTF_MAX = 1024;

// One argument: an integer (kept in 64 bits with its sign) or a string.
struct WsArg {
    enum Kind : BYTE { INTEGER, STRING } kind;
    int64_t value;
    LPCSTR text;

    template <std::integral T>
    constexpr WsArg(T v) noexcept : kind(INTEGER), value(int64_t(v)), text(nullptr)
    {
    }
    template <class Tag>
    constexpr WsArg(Handle<Tag> h) noexcept : kind(INTEGER), value(WORD(h)), text(nullptr)
    {
    }
    template <class E>
    requires std::is_enum_v<E>
    constexpr WsArg(E v) noexcept : kind(INTEGER), value(int64_t(v)), text(nullptr) {}
    constexpr WsArg(LPCSTR s) noexcept : kind(STRING), value(0), text(s) {}
    constexpr WsArg(LPSTR s) noexcept : kind(STRING), value(0), text(s) {}
    WsArg(double) = delete;  // wsprintf has no floating point
};

namespace wsprintf_detail {
// Checks a literal format against the argument kinds; false on a mismatch,
// a missing or a surplus argument, or an unknown conversion.
consteval bool FormatMatches(const char* f, std::initializer_list<bool> isString)
{
    const bool* arg = isString.begin();
    const bool* end = isString.end();
    for (; *f; ++f) {
        if (*f != '%') continue;
        ++f;
        if (*f == '%') continue;
        while (*f == '-' || *f == '#' || *f == '0') ++f;
        while (*f >= '0' && *f <= '9') ++f;
        if (*f == '.') {
            ++f;
            while (*f >= '0' && *f <= '9') ++f;
        }
        if (*f == 'l' || *f == 'h') ++f;
        if (*f == 's') {
            if (arg == end || !*arg) return false;
        } else if (*f == 'd' || *f == 'i' || *f == 'u' || *f == 'x' || *f == 'X' || *f == 'c') {
            if (arg == end || *arg) return false;
        } else {
            return false;
        }
        ++arg;
    }
    return arg == end;
}
template <class T>
constexpr bool IsStringArg = std::is_convertible_v<T, LPCSTR>;
}  // namespace wsprintf_detail

// A format known only at run time.
struct WsRuntime {
    LPCSTR text;
};

template <class... A>
struct WsFormat {
    LPCSTR text;
    template <size_t N>
    consteval WsFormat(const char (&literal)[N]) : text(literal)
    {
        if (!wsprintf_detail::FormatMatches(literal, {wsprintf_detail::IsStringArg<A>...}))
            throw "wsprintf: the format does not match the arguments";
    }
    constexpr WsFormat(WsRuntime r) noexcept : text(r.text) {}
};

// Formats into buffer, which must hold at least 1,025 bytes or the whole
// result; returns the number of characters written, without the terminator.
int16_t wvsprintf(LPSTR buffer, LPCSTR format, std::span<const WsArg> args) noexcept;
// The same, never writing more than size bytes (the result cut and terminated).
int16_t wvsprintfn(LPSTR buffer, size_t size, LPCSTR format, std::span<const WsArg> args) noexcept;

template <class... A>
int16_t wsprintf(LPSTR buffer, std::type_identity_t<WsFormat<std::decay_t<A>...>> format,
                 const A&... args) noexcept
{
    const WsArg list[sizeof...(A) + 1] = {WsArg(args)..., WsArg(0)};
    return wvsprintf(buffer, format.text, std::span<const WsArg>(list, sizeof...(A)));
}
