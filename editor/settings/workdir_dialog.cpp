// Dialog 117 "Set Working Drives and Directories": the Windows temporary
// directory and the three working directories W2-W4 for swap files.
#include <cstring>

#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "kernel/resource.h"
#include "kernel/task.h"
#include "settings.h"
#include "settings_internal.h"

namespace fotrel {

namespace {

constexpr WORD DIALOG_WORKDIR = 117;
constexpr int16_t ID_TEMP_DIRECTORY = 121;
constexpr int16_t ID_FIRST_EDIT = 72;       // 72, 73, 74: W2, W3, W4
constexpr WORD STRING_BAD_FULL_PATH = 406;  // "Illegal full path name - %s"

}  // namespace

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
                SendDlgItemMessage(dialog, int16_t(ID_FIRST_EDIT + n - 2), EM_LIMITTEXT,
                                   WPARAM(sizeof(text) - 1), 0);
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
    const int16_t result =
        RunDialogParam(Shell().instance, DIALOG_WORKDIR, Shell().frameWindow, DLGPROCWORKDIR, nullptr);
    return result == 1 ? 1 : 0;
}

}  // namespace fotrel
