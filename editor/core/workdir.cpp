// The working directories for swap files: [WorkDir] W2-W4 of the settings
// file, the Windows temporary directory, and the decisions of dialog 117.
#include <cstdio>
#include <cstring>

#include "core.h"
#include "dos/dos.h"
#include "kernel/profile.h"
#include "kernel/resource.h"
#include "kernel/task.h"
#include "settings_internal.h"
#include "shell.h"

namespace fotrel {

namespace {

constexpr char WORKDIR_SECTION[] = "WorkDir";
constexpr char DEFAULT_INI[] = "FOTREL.INI";   // before the start-up settles the path
constexpr WORD DIALOG_WORKDIR = 117;
constexpr int16_t ID_TEMP_DIRECTORY = 121;
constexpr int16_t ID_FIRST_EDIT = 72;           // 72, 73, 74: W2, W3, W4
constexpr WORD STRING_BAD_FULL_PATH = 406;      // "Illegal full path name - %s"

bool KeyName(int16_t n, char (&key)[4]) noexcept
{
    if (n < 2 || n > 4) return false;
    key[0] = 'W';
    key[1] = char('0' + n);
    key[2] = 0;
    return true;
}

}  // namespace

// The settings path lives in the shell state, so the start-up, the profile
// calls and a second instance all see the same file.
const char* EditorIniPath() noexcept
{
    const char* path = Shell().iniPath;
    return path[0] ? path : DEFAULT_INI;
}

void EditorSetIniPath(const char* path) noexcept
{
    // A path that does not fit is refused; the old one stays.
    char* field = Shell().iniPath;
    if (!path || std::strlen(path) >= sizeof(Shell().iniPath)) return;
    std::strcpy(field, path);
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

BOOL DLGPROCWORKDIR(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    (void)lParam;
    switch (message) {
        case WM_INITDIALOG: {
            // Asked for from inside a helper's request, the dialog must not
            // let the user reach anything else first.
            if (InSendMessage()) SetSysModalWindow(dialog);
            PlaceWindow(dialog, 1);
            char text[BUF_SWAP_PATH_BYTES];
            WorkDirTempDirectory(text, int16_t(sizeof(text)));
            SetDlgItemText(dialog, ID_TEMP_DIRECTORY, text);
            for (int16_t n = 2; n <= 4; ++n) {
                WorkDirGet(n, text, int16_t(sizeof(text)));
                SendDlgItemMessage(dialog, int16_t(ID_FIRST_EDIT + n - 2), EM_LIMITTEXT, WPARAM(sizeof(text) - 1), 0);
                SetDlgItemText(dialog, int16_t(ID_FIRST_EDIT + n - 2), text);
            }
            return TRUE;
        }
        case WM_COMMAND:
            if (wParam == IDOK) {
                char texts[3][BUF_SWAP_PATH_BYTES];
                const char* pointers[3];
                for (int16_t i = 0; i < 3; ++i) {
                    GetDlgItemText(dialog, int16_t(ID_FIRST_EDIT + i), texts[i], int16_t(sizeof(texts[i])));
                    pointers[i] = texts[i];
                }
                const int16_t bad = WorkDirDialogApply(pointers);
                if (bad) {
                    SettingsMessageText(STRING_BAD_FULL_PATH, texts[bad - 1]);
                    DlgFocusEdit(dialog, int16_t(ID_FIRST_EDIT + bad - 1));
                    return TRUE;
                }
                EndDialog(dialog, 1);
                return TRUE;
            }
            if (wParam == IDCANCEL) {
                EndDialog(dialog, 0);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

int16_t WorkDirDialogRun() noexcept
{
    // Outside a running editor there is no template to show and nobody to
    // ask, which counts as Cancel. The nested-dialog runner allows this
    // dialog even while a helper is busy.
    if (!Shell().instance) return 0;
    const int16_t result = RunDialogParam(Shell().instance, DIALOG_WORKDIR, Shell().frameWindow, DLGPROCWORKDIR, nullptr);
    return result == 1 ? 1 : 0;
}

}  // namespace fotrel
