// The Open dialog's preview: thin wrappers over the MCI device that the
// file's extension names, opened under the alias "mov" and shown in the
// dialog's preview window.
#include "capture.h"

namespace filmgrab {

MCIDEVICEID MciPreviewOpen(LPCSTR fileName, HWND window) noexcept
{
    if (!fileName || !*fileName) return 0;
    MCI_OPEN_PARMS open{};
    open.lpstrElementName = fileName;
    open.lpstrAlias = "mov";
    if (mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_OPEN_ALIAS, PtrToLParam(&open)) != 0) return 0;
    const MCIDEVICEID device = open.wDeviceID;
    MCI_DGV_WINDOW_PARMS show{};
    show.hWnd = window;
    MCI_DGV_RECT_PARMS put{};
    GetClientRect(window, &put.rc);
    InflateRect(&put.rc, -1, -1);
    // The MCI rectangle is origin and extent.
    put.rc.right = int16_t(put.rc.right - put.rc.left);
    put.rc.bottom = int16_t(put.rc.bottom - put.rc.top);
    if (mciSendCommand(device, MCI_WINDOW, MCI_DGV_WINDOW_HWND, PtrToLParam(&show)) != 0 ||
        mciSendCommand(device, MCI_PUT, MCI_DGV_PUT_DESTINATION | MCI_DGV_RECT, PtrToLParam(&put)) != 0) {
        MciPreviewClose(device);
        return 0;
    }
    return device;
}

MCIERROR MciPreviewSetMute(MCIDEVICEID device, BOOL mute) noexcept
{
    MCI_SET_PARMS set{};
    set.dwAudio = MCI_SET_AUDIO_ALL;
    return mciSendCommand(device, MCI_SET, MCI_SET_AUDIO | (mute ? MCI_SET_OFF : MCI_SET_ON), PtrToLParam(&set));
}

MCIERROR MciPreviewRewind(MCIDEVICEID device) noexcept
{
    MCI_SEEK_PARMS seek{};
    return mciSendCommand(device, MCI_SEEK, MCI_SEEK_TO_START, PtrToLParam(&seek));
}

MCIERROR MciPreviewPlay(MCIDEVICEID device, HWND notify) noexcept
{
    MCI_PLAY_PARMS play{};
    play.dwCallback = DWORD(WORD(notify));
    return mciSendCommand(device, MCI_PLAY, MCI_NOTIFY | MCI_MCIAVI_PLAY_WINDOW, PtrToLParam(&play));
}

MCIERROR MciPreviewStop(MCIDEVICEID device) noexcept
{
    MCI_GENERIC_PARMS none{};
    return mciSendCommand(device, MCI_STOP, MCI_WAIT, PtrToLParam(&none));
}

MCIERROR MciPreviewUpdate(MCIDEVICEID device, HWND window) noexcept
{
    MCI_DGV_UPDATE_PARMS update{};
    update.hDC = GetDC(window);
    if (!update.hDC) return MCIERR_NO_WINDOW;
    GetClientRect(window, &update.rc);
    const MCIERROR e = mciSendCommand(device, MCI_UPDATE, MCI_DGV_UPDATE_HDC, PtrToLParam(&update));
    ReleaseDC(window, update.hDC);
    return e;
}

MCIERROR MciPreviewClose(MCIDEVICEID device) noexcept
{
    MCI_GENERIC_PARMS none{};
    return mciSendCommand(device, MCI_CLOSE, MCI_WAIT, PtrToLParam(&none));
}

}  // namespace filmgrab
