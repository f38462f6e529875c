// The directory prompt's texts and the check of what the user typed into it.
#include <algorithm>
#include <cstring>

#include "dos/dos.h"
#include "installer/installer.h"
#include "kernel/codepage.h"

namespace nxins {

namespace {

bool IsLetter(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Modes 1 to 3: caption and text strings.
constexpr UINT ASK_STRINGS[][2] = {
    {IDS_TEMPDIR_CAPTION, IDS_TEMPDIR_TEXT},
    {IDS_BOOTDIR_CAPTION, IDS_BOOTDIR_TEXT},
    {IDS_WINDIR_CAPTION, IDS_WINDIR_TEXT},
};

// The entry the edit control takes at most.
constexpr size_t ASK_ENTRY_MAX = 64;

}  // namespace

void InsAskTexts(int16_t mode, DWORD kNeeded, LPSTR caption, size_t captionSize, LPSTR text,
                 size_t textSize) noexcept
{
    if (captionSize) caption[0] = 0;
    if (textSize) text[0] = 0;
    if (mode < ASK_TEMPDIR || mode > ASK_WINDIR) return;
    const UINT* ids = ASK_STRINGS[mode - 1];
    if (captionSize)
        lstrcpyn(caption, InsString(ids[0]).Text(), int16_t(std::min<size_t>(captionSize, 0x7FFF)));
    const WsArg k[] = {WsArg(kNeeded)};
    if (textSize) wvsprintfn(text, textSize, InsString(ids[1]).Text(), k);
}

int16_t InsCheckDirectory(HWND owner, LPCSTR entry, LPSTR directory, size_t size) noexcept
{
    // Room for the entry, an added "\" and the terminator.
    char path[ASK_ENTRY_MAX + 2] = {};
    lstrcpyn(path, entry ? entry : "", ASK_ENTRY_MAX + 1);
    size_t n = std::strlen(path);
    if (n == 2 && IsLetter(path[0]) && path[1] == ':') {
        path[n++] = '\\';
        path[n] = 0;
    }
    if (n < 3 || !IsLetter(path[0]) || path[1] != ':' || path[2] != '\\')
        return ScriptError(Ins().mainWindow, ERRKIND_PLAIN, FALSE, ERR_NOT_FULL_PATH, {path});
    if (n > 3 && path[n - 1] == '\\') path[--n] = 0;

    // A root exists when its drive does; any other directory when its
    // attributes can be read and say it is one.
    char oem[sizeof path];
    AnsiToOem(path, oem);
    bool exists;
    if (n == 3) {
        exists = GetDriveType(int16_t((path[0] | 0x20) - 'a')) != 0;
    } else {
        WORD attributes = 0;
        exists = _dos_getfileattr(oem, &attributes) == 0 && (attributes & _A_SUBDIR);
    }
    if (!exists) return ScriptError(owner, ERRKIND_PLAIN, FALSE, ERR_NO_DIRECTORY, {path});

    if (path[n - 1] != '\\') {
        path[n++] = '\\';
        path[n] = 0;
    }
    if (n + 1 > size) return ScriptError(owner, ERRKIND_PLAIN, FALSE, ERR_NOT_FULL_PATH, {path});
    lstrcpy(directory, path);
    return 1;
}

}  // namespace nxins
