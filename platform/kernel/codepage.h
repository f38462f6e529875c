// Conversion between the ANSI (1252) and OEM (437, or 850 by setting) character sets.
#pragma once

#include <string>
#include <string_view>

#include "wintypes.h"

// Characters with no counterpart take the closest look-alike (accents
// dropped), else "_"; the result is never a control character unless the
// source was one. src and dst may be the same buffer. The Buff forms convert exactly length bytes
// (0 means 65536, as on Windows) and stop at nothing.
BOOL AnsiToOem(LPCSTR src, LPSTR dst) noexcept;
BOOL OemToAnsi(LPCSTR src, LPSTR dst) noexcept;
void AnsiToOemBuff(LPCSTR src, LPSTR dst, UINT length) noexcept;
void OemToAnsiBuff(LPCSTR src, LPSTR dst, UINT length) noexcept;

// Single characters.
BYTE AnsiToOemChar(BYTE c) noexcept;
BYTE OemToAnsiChar(BYTE c) noexcept;

// The Unicode character of an OEM or ANSI byte (for host names and text).
char32_t OemToUnicode(BYTE c) noexcept;
char32_t AnsiToUnicode(BYTE c) noexcept;
// The OEM or ANSI byte of a Unicode character, or 0 when it has none.
BYTE UnicodeToOem(char32_t u) noexcept;
BYTE UnicodeToAnsi(char32_t u) noexcept;

// OEM text to UTF-8 and back (host file names). Utf8ToOem returns false when
// a character has no OEM byte or the UTF-8 is malformed.
std::string OemToUtf8(std::string_view oem);
bool Utf8ToOem(std::string_view utf8, std::string& oem);
