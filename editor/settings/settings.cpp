// The settings file FOTREL.INI: its user-interface section read at start-up
// and written at exit, the choice of a private settings file, and the two
// file utilities the settings use (length and copy).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/dos.h"
#include "editor/display/display.h"
#include "editor/helper/helper.h"
#include "editor/shell/shell.h"
#include "editor/tools/tools.h"
#include "kernel/codepage.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "kernel/task_hooks.h"
#include "settings.h"
#include "settings_internal.h"

namespace fotrel {

namespace {

constexpr char UI_SECTION[] = "UI";
constexpr char INTERNAL_SECTION[] = "Internal";
constexpr WORD STRING_BAD_PRIVATE_INI = 421;   // "Illegal private INI path name - %s"
constexpr WORD COPY_BLOCK_BYTES = 16384;
constexpr int16_t IMAGE_DIR_CHARS = 80;         // what [UI] ImgDir and [Internal] Del1 hold

thread_local SettingsState looseSettings{};

void SettingsReset() noexcept { looseSettings = SettingsState{}; }
const DesktopResetHookRegistration resetSettings(SettingsReset, HOOK_ORDER_MEMORY - 2);

// ---------------------------------------------------------------------------
// The [UI] keys and how each one is read.

enum class KeyRule : BYTE {
    Flag,     // 0 or 1, else the default
    Any,      // any 16-bit value
};

struct UiKey {
    const char* key;
    int16_t defaultValue;
    KeyRule rule;
};

// The flags of the preferences, in the order ReadUiSettings takes them.
constexpr UiKey KEY_SCREEN_GAMMA = {"ScreenGamma", 1, KeyRule::Flag};
constexpr UiKey KEY_UNIT = {"Unit", 5, KeyRule::Any};
constexpr UiKey KEY_PRESERVE_IMAGE = {"PreserveImage", 1, KeyRule::Flag};
constexpr UiKey KEY_HIGH_COLOR_DITHER = {"HighColorDither", 1, KeyRule::Flag};
constexpr UiKey KEY_SYSTEM_PALETTE = {"SystemPalette", 0, KeyRule::Flag};
constexpr UiKey KEY_BACKGROUND = {"Background", 1, KeyRule::Flag};
constexpr UiKey KEY_UNDO = {"Undo", 1, KeyRule::Flag};
constexpr const char* COLOUR_KEYS[2][3] = {{"F1", "F2", "F3"}, {"B1", "B2", "B3"}};
constexpr const char* GAMMA_KEYS[3] = {"GammaR", "GammaG", "GammaB"};
constexpr int16_t GAMMA_DEFAULT = 140;

// A signed decimal number with optional blanks around it; false for
// anything else. Values are saturated at 32 bits.
bool ParseNumber(const char* text, int32_t* value) noexcept
{
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    if (*text < '0' || *text > '9') return false;
    int64_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (v < 0x7FFFFFFF) v = v * 10 + (*text - '0');
    while (*text == ' ' || *text == '\t') ++text;
    if (*text) return false;
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    *value = int32_t(negative ? -v : v);
    return true;
}

}  // namespace

SettingsState& Settings() noexcept
{
    SettingsState* state = ModuleInstanceState<SettingsState>();
    SettingsState& s = state ? *state : looseSettings;
    if (s.recentMax == 0) {
        // The values a run starts with, before the settings file is read.
        s.recentMax = 3;
        s.foreground[2] = 255;
        s.background[0] = s.background[1] = s.background[2] = 255;
        s.gammaR = s.gammaG = s.gammaB = 100;
        s.preferences.recentNames = 3;
        s.preferences.undo = s.preferences.preserveImage = s.preferences.highColorDither = 1;
        s.preferences.background = s.preferences.screenGamma = 1;
        s.preferences.gamma = 100;
        for (int i = 0; i < 256; ++i) s.gammaRed[i] = s.gammaGreen[i] = s.gammaBlue[i] = BYTE(i);
    }
    return s;
}

namespace {

const char* IniPath() noexcept { return EditorIniPath(); }

}  // namespace

// The settings path lives in the shell state, so the start-up, the profile
// calls and a second instance all see the same file.
void EditorSetIniPath(const char* path) noexcept
{
    // A path that does not fit is refused; the old one stays.
    char* field = Shell().iniPath;
    if (!path || std::strlen(path) >= sizeof(Shell().iniPath)) return;
    std::strcpy(field, path);
}

int16_t IniReadValue(const char* section, const char* key, int16_t defaultValue, IniRule rule) noexcept
{
    return IniReadValueFrom(IniPath(), section, key, defaultValue, rule);
}

int16_t IniReadValueFrom(const char* file, const char* section, const char* key, int16_t defaultValue,
                         IniRule rule) noexcept
{
    char text[32];
    GetPrivateProfileString(section, key, "", text, int16_t(sizeof(text)), file);
    int32_t v = 0;
    if (!ParseNumber(text, &v)) return defaultValue;
    switch (rule) {
        case INI_RULE_FLAG:
            return v == 0 || v == 1 ? int16_t(v) : defaultValue;
        case INI_RULE_COLOUR:
            return v >= 0 && v <= 255 ? int16_t(v) : defaultValue;
        case INI_RULE_GAMMA:
            return v < 0 || v >= 800 ? int16_t(100) : int16_t(v);
        case INI_RULE_RECENT:
            return v <= 0 ? int16_t(1) : v > 9 ? int16_t(9) : int16_t(v);
        case INI_RULE_ANY:
        default:
            return v < -32768 ? int16_t(-32768) : v > 32767 ? int16_t(32767) : int16_t(v);
    }
}

void IniWriteNumber(const char* section, const char* key, int32_t value) noexcept
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d", int(value));
    WritePrivateProfileString(section, key, text, IniPath());
}

namespace {

int16_t ReadKey(const UiKey& k) noexcept
{
    const IniRule rule = k.rule == KeyRule::Flag ? INI_RULE_FLAG : INI_RULE_ANY;
    return IniReadValue(UI_SECTION, k.key, k.defaultValue, rule);
}

// [UI] Unit: 5 takes WIN.INI [intl] sUnit; anything but inch and centimetre
// is pixel, so the Preferences list always shows the unit.
WORD ReadUnit() noexcept
{
    int32_t unit = ReadKey(KEY_UNIT);
    if (unit == 5) unit = GetProfileInt("intl", "sUnit", 0);
    return unit == 1 || unit == 2 ? WORD(unit) : WORD(0);
}

// [Internal] Del1 names a file to delete once; the key is emptied after.
void DeleteOnce() noexcept
{
    char name[IMAGE_DIR_CHARS + 2];
    GetPrivateProfileString(INTERNAL_SECTION, "Del1", "", name, int16_t(sizeof(name)), IniPath());
    if (!name[0]) return;
    if (std::strlen(name) <= size_t(IMAGE_DIR_CHARS)) {
        OFSTRUCT ofs{};
        OpenFile(name, &ofs, OF_DELETE);
    }
    WritePrivateProfileString(INTERNAL_SECTION, "Del1", "", IniPath());
}

}  // namespace

void ReadGammaSettings() noexcept
{
    SettingsState& s = Settings();
    WORD* const values[3] = {&s.gammaR, &s.gammaG, &s.gammaB};
    for (int i = 0; i < 3; ++i) *values[i] = WORD(IniReadValue(UI_SECTION, GAMMA_KEYS[i], GAMMA_DEFAULT, INI_RULE_GAMMA));
    s.preferences.gamma = s.gammaR;
    BuildMonitorGamma();
}

void ReadUiSettings() noexcept
{
    SettingsState& s = Settings();
    Preferences& p = s.preferences;
    for (int which = 0; which < 2; ++which) {
        BYTE* colour = which == 0 ? s.foreground : s.background;
        for (int c = 0; c < 3; ++c)
            colour[c] = BYTE(IniReadValue(UI_SECTION, COLOUR_KEYS[which][c], colour[c], INI_RULE_COLOUR));
    }

    p.screenGamma = WORD(ReadKey(KEY_SCREEN_GAMMA));
    p.unit = ReadUnit();
    Shell().unit = p.unit;
    p.preserveImage = WORD(ReadKey(KEY_PRESERVE_IMAGE));
    p.highColorDither = WORD(ReadKey(KEY_HIGH_COLOR_DITHER));
    if (Shell().displayClass == 3) {
        p.systemPalette = WORD(ReadKey(KEY_SYSTEM_PALETTE));
        p.background = WORD(ReadKey(KEY_BACKGROUND));
    } else {
        p.systemPalette = 0;
        p.background = 1;
    }
    p.undo = WORD(ReadKey(KEY_UNDO));
    if (!p.undo) UndoReset(UNDO_RESET_OFF);
    SettingsApplyDisplayOptions();

    // A directory longer than the field holds is not taken (the program
    // directory stands in), rather than cut to another directory.
    char dir[sizeof(p.imageDir)];
    GetPrivateProfileString(UI_SECTION, "ImgDir", "", dir, int16_t(sizeof(dir)), IniPath());
    if (!dir[0] || std::strlen(dir) > size_t(IMAGE_DIR_CHARS)) lstrcpyn(dir, Shell().programDir, int16_t(sizeof(dir)));
    std::strcpy(p.imageDir, dir);

    DeleteOnce();

    ReadDoubleClickSpeed();
    if (p.imageDir[0]) DirSetCurrent(p.imageDir);
}

void SaveUiSettings() noexcept
{
    const HCURSOR old = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    SaveRecentFiles();
    SettingsState& s = Settings();
    // The colours painted with now, once the tool box holds them.
    PaintColorsBytes(s.foreground, s.background);
    for (int which = 0; which < 2; ++which) {
        const BYTE* colour = which == 0 ? s.foreground : s.background;
        for (int c = 0; c < 3; ++c) IniWriteNumber(UI_SECTION, COLOUR_KEYS[which][c], colour[c]);
    }
    if (s.preferencesConfirmed) {
        const Preferences& p = s.preferences;
        IniWriteNumber(UI_SECTION, KEY_UNIT.key, p.unit);
        IniWriteNumber(UI_SECTION, KEY_SYSTEM_PALETTE.key, p.systemPalette);
        IniWriteNumber(UI_SECTION, KEY_BACKGROUND.key, p.background);
        IniWriteNumber(UI_SECTION, KEY_UNDO.key, p.undo);
        IniWriteNumber(UI_SECTION, KEY_PRESERVE_IMAGE.key, p.preserveImage);
        IniWriteNumber(UI_SECTION, KEY_HIGH_COLOR_DITHER.key, p.highColorDither);
        WritePrivateProfileString(UI_SECTION, "ImgDir", p.imageDir, IniPath());
    }
    SetCursor(old);
}

void SettingsApplyDisplayOptions() noexcept
{
    const Preferences& p = Settings().preferences;
    DispState().systemPalette = p.systemPalette != 0;
    DispState().highColorDither = p.highColorDither != 0;
}

void SettingsMessageText(WORD stringId, const char* text) noexcept
{
    ShowMessage(Shell().frameWindow, stringId, text);
}

// ---------------------------------------------------------------------------
// Private settings file

int16_t FileOpenFullPath(const char* name, UINT style, char* fullPath, size_t size) noexcept
{
    OFSTRUCT ofs{};
    const HFILE f = OpenFile(name, &ofs, style);
    if (f == HFILE_ERROR) return -1;
    if (fullPath && size) {
        char ansi[sizeof(ofs.szPathName)];
        OemToAnsi(ofs.szPathName, ansi);
        AnsiLower(ansi);
        if (std::strlen(ansi) >= size) {
            if (!(style & (OF_EXIST | OF_DELETE | OF_PARSE))) _lclose(f);
            return -1;
        }
        std::strcpy(fullPath, ansi);
    }
    return f;
}

int16_t UsePrivateIni(const char* name) noexcept
{
    if (!name || !name[0]) return 0;
    OFSTRUCT ofs{};
    bool create = false;
    if (OpenFile(name, &ofs, OF_EXIST) == HFILE_ERROR) {
        OFSTRUCT found{};
        char defaultName[16] = "FOTREL.INI";
        if (const char* text = Text(280); text && text[0]) lstrcpyn(defaultName, text, int16_t(sizeof(defaultName)));
        if (OpenFile(defaultName, &found, OF_EXIST) == HFILE_ERROR) {
            create = true;
        } else if (FileCopy(name, found.szPathName) == 0) {
            // The private settings start without extra swap directories.
            for (const char* key : {"W2", "W3", "W4"}) WritePrivateProfileString("WorkDir", key, "", name);
        }
    }
    char full[sizeof(Shell().iniPath)];
    const HFILE f = FileOpenFullPath(name, create ? UINT(OF_CREATE | OF_READWRITE) : UINT(OF_READWRITE), full,
                                     sizeof(full));
    if (f == HFILE_ERROR) {
        SettingsMessageText(STRING_BAD_PRIVATE_INI, name);
        return 0;
    }
    _lclose(f);
    EditorSetIniPath(full);
    return 1;
}

// ---------------------------------------------------------------------------
// File length and copy

LONG FileSeekLength(HFILE file) noexcept
{
    const LONG here = _llseek(file, 0, 1);
    if (here < 0) return -1;
    const LONG length = _llseek(file, 0, 2);
    _llseek(file, here, 0);
    return length;
}

LONG FileGetLength(const char* name) noexcept
{
    OFSTRUCT ofs{};
    const HFILE f = name ? OpenFile(name, &ofs, OF_READ) : HFILE_ERROR;
    if (f == HFILE_ERROR) return -1;
    const LONG length = FileSeekLength(f);
    _lclose(f);
    return length;
}

int16_t FileCopy(const char* destination, const char* source) noexcept
{
    const HGLOBAL buffer = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, COPY_BLOCK_BYTES);
    if (!buffer) return -1;
    int16_t result = 0;
    OFSTRUCT ofsIn{}, ofsOut{};
    const HFILE in = OpenFile(source, &ofsIn, OF_READ);
    HFILE out = HFILE_ERROR;
    if (in == HFILE_ERROR) {
        result = -8;
    } else if ((out = OpenFile(destination, &ofsOut, OF_CREATE | OF_WRITE)) == HFILE_ERROR) {
        result = -7;
    } else {
        BYTE* bytes = static_cast<BYTE*>(GlobalLock(buffer));
        for (;;) {
            const UINT got = _lread(in, bytes, COPY_BLOCK_BYTES);
            // A failed read is not the end of the file: the copy would be short.
            if (got == 0xFFFF) {
                result = -3;
                break;
            }
            if (got > 0 && _lwrite(out, bytes, got) != got) {
                result = -2;
                break;
            }
            if (got < COPY_BLOCK_BYTES) break;
        }
        GlobalUnlock(buffer);
    }
    if (in != HFILE_ERROR) _lclose(in);
    if (out != HFILE_ERROR) _lclose(out);
    GlobalFree(buffer);
    if (result < 0 && out != HFILE_ERROR) {
        OFSTRUCT del{};
        OpenFile(destination, &del, OF_DELETE);
    }
    return result;
}

}  // namespace fotrel
