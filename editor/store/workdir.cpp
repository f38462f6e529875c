// The working directories for swap files: [WorkDir] W2-W4 of the settings
// file, the Windows temporary directory, and the decisions of dialog 117
// (the dialog itself belongs to the settings).
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "kernel/profile.h"
#include "store_internal.h"

namespace fotrel {

namespace {

constexpr char WORKDIR_SECTION[] = "WorkDir";
constexpr char DEFAULT_INI[] = "FOTREL.INI";  // before the start-up settles the path

bool KeyName(int16_t n, char (&key)[4]) noexcept
{
    if (n < 2 || n > 4) return false;
    key[0] = 'W';
    key[1] = char('0' + n);
    key[2] = 0;
    return true;
}

}  // namespace

// The settings path lives in the shell state; the store asks for it.
const char* EditorIniPath() noexcept
{
    const StoreShellPort& port = StorePort();
    const char* path = port.settingsPath ? port.settingsPath() : nullptr;
    return path && path[0] ? path : DEFAULT_INI;
}

int16_t WorkDirGet(int16_t n, char* buffer, int16_t size) noexcept
{
    char key[4];
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    if (!KeyName(n, key)) return 0;
    return GetPrivateProfileString(WORKDIR_SECTION, key, "", buffer, size, EditorIniPath());
}

BOOL WorkDirSet(int16_t n, const char* value) noexcept
{
    char key[4];
    if (!KeyName(n, key)) return FALSE;
    return WritePrivateProfileString(WORKDIR_SECTION, key, value ? value : "", EditorIniPath());
}

int16_t WorkDirTempDirectory(char* buffer, int16_t size) noexcept
{
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    char probe[144];
    if (GetTempFileName(0, "X", 0, probe) == 0) return 0;
    OFSTRUCT ofs{};
    OpenFile(probe, &ofs, OF_DELETE);
    const char* slash = std::strrchr(probe, '\\');
    if (!slash) return 0;
    size_t len = size_t(slash - probe);
    if (len == 2 && probe[1] == ':') len = 3;   // "C:\" keeps its backslash
    if (len >= size_t(size)) return 0;
    std::memcpy(buffer, probe, len);
    buffer[len] = 0;
    return int16_t(len);
}

int16_t WorkDirDialogApply(const char* const texts[3]) noexcept
{
    for (int16_t i = 0; i < 3; ++i) WorkDirSet(int16_t(i + 2), texts[i]);
    for (int16_t i = 0; i < 3; ++i) {
        if (!texts[i] || !texts[i][0]) continue;
        char dir[BUF_SWAP_PATH_BYTES];
        if (std::strlen(texts[i]) >= sizeof(dir)) return int16_t(i + 1);
        std::strcpy(dir, texts[i]);
        if (SwapNameInDir(dir, sizeof(dir)) != 1) return int16_t(i + 1);
    }
    return 0;
}

}  // namespace fotrel
