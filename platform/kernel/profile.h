// The profile (INI file) functions of the emulated desktop: WIN.INI and private profiles.
#pragma once

#include "wintypes.h"

// Sections and keys match without regard to case, the first match wins and
// blanks around names and values are trimmed; lines starting with ";" are
// comments; quotes are returned as written. A missing file reads as empty.
//
// A null key lists the section's keys, a null section lists the sections,
// each NUL-terminated, the list ended by a second NUL, cut to the buffer.
// Strings return the count copied, at most size - 1 (size - 2 for a list
// that was cut). A size of 0 or less copies nothing.
//
// A file name without a directory lies in the Windows directory; names are
// DOS paths (ANSI, converted to OEM for the disk).
int16_t GetProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                         int16_t size) noexcept;
int16_t GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, int16_t size,
                                LPCSTR fileName) noexcept;

// Integers: blanks, an optional "-", digits up to the next other character,
// returned in 16 signed bits; no digits give 0; a missing key gives the
// default.
int16_t GetProfileInt(LPCSTR section, LPCSTR key, int16_t defaultValue) noexcept;
int16_t GetPrivateProfileInt(LPCSTR section, LPCSTR key, int16_t defaultValue, LPCSTR fileName) noexcept;

// A null value deletes the key, a null key the section; "" keeps "key=".
// New keys go at the end of their section, new sections at the end of the
// file. The file is replaced whole (written aside, then renamed), so an
// interrupted write leaves the old file. TRUE, or FALSE when the file could
// not be written. Nothing is broadcast: WM_WININICHANGE is the changer's to send.
BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) noexcept;
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) noexcept;
