// What the settings, command-line, recent-files and preferences sources share.
#pragma once

#include <cstdint>

#include "kernel/wintypes.h"

namespace fotrel {

// How a number read from the settings file is checked.
enum IniRule : int16_t {
    INI_RULE_ANY = 0,       // any 16-bit value
    INI_RULE_FLAG = 1,      // 0 or 1, else the default
    INI_RULE_COLOUR = 2,    // 0..255, else the default
    INI_RULE_GAMMA = 3,     // below 0 or from 800 up reads as 100
    INI_RULE_RECENT = 4,    // 0 or less reads as 1, above 9 as 9
};

// A number of the editor's settings file; a missing key or one that is not a
// number gives the default.
int16_t IniReadValue(const char* section, const char* key, int16_t defaultValue, IniRule rule) noexcept;
// The same from another settings file.
int16_t IniReadValueFrom(const char* file, const char* section, const char* key, int16_t defaultValue,
                         IniRule rule) noexcept;
void IniWriteNumber(const char* section, const char* key, int32_t value) noexcept;

// Hands the palette and dithering preferences to the screen output.
void SettingsApplyDisplayOptions() noexcept;

// OpenFile with the full path it found, in the ANSI character set and in
// lower case; the handle (or the OpenFile result for OF_EXIST), or -1 when
// the file cannot be opened or its path does not fit.
int16_t FileOpenFullPath(const char* name, UINT style, char* fullPath, size_t size) noexcept;

// Shows a message whose "%s" takes the text.
void SettingsMessageText(WORD stringId, const char* text) noexcept;

}  // namespace fotrel
