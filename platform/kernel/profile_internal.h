// The profile functions' work on an INI file's bytes, once the file is
// read: the lookups and edits that GetPrivateProfileString, ...Int and
// WritePrivateProfileString make, on text in memory (for the tests and the
// fuzz target, which need no disk for them).
#pragma once

#include <string>

#include "wintypes.h"

// As GetPrivateProfileString, on the file's bytes.
int16_t ProfileTextGetString(const std::string& bytes, LPCSTR section, LPCSTR key, LPCSTR defaultValue,
                             LPSTR buffer, int16_t size) noexcept;
// As GetPrivateProfileInt, on the file's bytes.
int16_t ProfileTextGetInt(const std::string& bytes, LPCSTR section, LPCSTR key,
                          int16_t defaultValue) noexcept;

// What a write makes of the file: bytes then hold the new file
// (PROFILE_EDIT_CHANGED), or stay as they are because the file already
// says so or the call is a flush (PROFILE_EDIT_UNCHANGED), or the write is
// refused (PROFILE_EDIT_REFUSED).
enum : int16_t { PROFILE_EDIT_REFUSED = 0, PROFILE_EDIT_CHANGED = 1, PROFILE_EDIT_UNCHANGED = 2 };
int16_t ProfileTextWrite(std::string& bytes, LPCSTR section, LPCSTR key, LPCSTR value) noexcept;
