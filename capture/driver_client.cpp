// The capture driver client: the driver named in SYSTEM.INI [drivers]
// loaded by hand and spoken to through its DriverProc on three channels,
// the source stream, the overlay, the format query and the driver's dialogs.
#include <cstring>

#include "capture.h"

namespace filmgrab {
namespace {

constexpr DWORD CAPS_UNTOUCHED = 0xFFFFFFFF;  // a flags word the driver did not fill
constexpr char DRIVER_KEY[] = "msvideo";

// Driver-level messages use id 0; channel messages use the id that DRV_OPEN returned. Without an
// entry point the result is 0, which the load and open steps read as failure.
LRESULT Call(DWORD id, UINT message, LPARAM p1, LPARAM p2) noexcept
{
    const ShellState& s = Cap();
    return s.driverEntry ? s.driverEntry(id, HDRVR(CAPDRV_HANDLE), message, p1, p2) : 0;
}

// Returns the channel id for later calls, or 0 if the driver refuses.
DWORD OpenChannel(DWORD type) noexcept
{
    VIDEO_OPEN_PARMS open{sizeof(VIDEO_OPEN_PARMS), CAPDRV_FCCTYPE, 0, 0, type, 0};
    return DWORD(Call(0, DRV_OPEN, 0, PtrToLParam(&open)));
}

// Takes the channel by reference and zeroes it, so closing twice sends nothing the second time.
void CloseChannel(DWORD& channel) noexcept
{
    if (channel) Call(channel, DRV_CLOSE, 0, 0);
    channel = 0;
}

// Undoes a load that went as far as an enabled driver.
void DropDriver() noexcept
{
    ShellState& s = Cap();
    CloseChannel(s.videoIn);
    CloseChannel(s.externalIn);
    CloseChannel(s.externalOut);
    Call(0, DRV_DISABLE, 0, 0);
    Call(0, DRV_FREE, 0, 0);
}

void FreeDriverLibrary() noexcept
{
    ShellState& s = Cap();
    if (s.driverLibrary) FreeLibrary(s.driverLibrary);
    s.driverLibrary = HINSTANCE{};
    // Cleared with the library, so that a later Call returns 0 instead of jumping into unloaded
    // code.
    s.driverEntry = nullptr;
}

// Returns 1 with the driver ready, or 0 after undoing the steps already taken, each failure going
// back only as far as the load had come.
int16_t LoadSteps() noexcept
{
    ShellState& s = Cap();
    char key[sizeof DRIVER_KEY + SHELL_DRIVER_NUMBER_CHARS];
    // A driver number of "1" makes the key "msvideo1". The size of DRIVER_KEY already counts the
    // terminator.
    wsprintf(key, "%s%s", DRIVER_KEY, s.driverNumber);
    char library[257] = {};
    GetPrivateProfileString("drivers", key, "", library, sizeof library, "system.ini");
    if (!library[0]) return 0;
    const HINSTANCE lib = LoadLibrary(library);
    // 16-bit LoadLibrary reports an error as a value below 32, not only as null.
    if (WORD(lib) < 32) return 0;
    s.driverLibrary = lib;
    s.driverEntry = reinterpret_cast<DRIVERPROC>(GetProcAddress(lib, "DriverProc"));
    if (!s.driverEntry) {
        FreeDriverLibrary();
        return 0;
    }
    if (!Call(0, DRV_LOAD, 0, 0)) {
        FreeDriverLibrary();
        return 0;
    }
    if (!Call(0, DRV_ENABLE, 0, 0)) {
        Call(0, DRV_FREE, 0, 0);
        FreeDriverLibrary();
        return 0;
    }
    s.externalIn = OpenChannel(VIDEO_EXTERNALIN);
    s.externalOut = OpenChannel(VIDEO_EXTERNALOUT);
    s.videoIn = OpenChannel(VIDEO_IN);
    s.streamInit = VIDEO_STREAM_INIT_PARMS{};
    // Filled after the channels are opened, because the streaming test below hands this block to
    // the driver.
    s.streamInit.hVideo = s.videoIn;
    // A driver whose source does not stream is not used at all.
    if (!s.videoIn || !CapDrvSourceStream(TRUE) || !CapDrvSourceStream(FALSE)) {
        s.sourceStreaming = 0;
        DropDriver();
        FreeDriverLibrary();
        return 0;
    }
    if (s.externalOut) {
        s.displayDialog = Call(s.externalOut, DVM_DIALOG, LPARAM(WORD(s.frameWindow)),
                               VIDEO_EXTERNALOUT | VIDEO_DLG_QUERY) == DV_ERR_OK;
        CHANNEL_CAPS caps{};
        // All bits set marks an unanswered query. A driver that leaves the value alone keeps its
        // overlay channel; one that answers without VCAPS_OVERLAY loses it, and CapDrvOverlayOn
        // then returns at once.
        caps.dwFlags = CAPS_UNTOUCHED;
        Call(s.externalOut, DVM_GET_CHANNEL_CAPS, PtrToLParam(&caps), sizeof caps);
        if (caps.dwFlags != CAPS_UNTOUCHED && !(caps.dwFlags & VCAPS_OVERLAY)) CloseChannel(s.externalOut);
    }
    if (s.externalIn)
        s.sourceDialog = Call(s.externalIn, DVM_DIALOG, LPARAM(WORD(s.frameWindow)),
                              VIDEO_EXTERNALIN | VIDEO_DLG_QUERY) == DV_ERR_OK;
    s.driverReady = 1;
    return 1;
}

LRESULT SetRect(DWORD channel, UINT message, const RECT& r) noexcept
{
    if (!channel) return DV_ERR_INVALHANDLE;
    // The driver gets the address of a local copy, so the caller's rectangle cannot be changed.
    RECT copy = r;
    return Call(channel, message, PtrToLParam(&copy), VIDEO_CONFIGURE_SET);
}

// Flags choose between getting and setting. The callers ignore the result and judge the header
// instead.
LRESULT Format(DWORD flags, BITMAPINFOHEADER* header) noexcept
{
    DWORD returned = 0;
    VIDEOCONFIGPARMS parms{&returned, header, sizeof(BITMAPINFOHEADER), nullptr, 0};
    return Call(Cap().videoIn, DVM_FORMAT, LPARAM(flags), PtrToLParam(&parms));
}

}  // namespace

// Channel 0 is refused because Call would send it as a driver-level message.
LRESULT CapDrvSend(DWORD channel, UINT message, LPARAM param1, LPARAM param2) noexcept
{
    return channel ? Call(channel, message, param1, param2) : LRESULT(DV_ERR_INVALHANDLE);
}

BOOL CALLBACK INITCAPTUREDLGPROC(HWND dialog, UINT message, WPARAM, LPARAM) noexcept
{
    if (message != WM_INITDIALOG) return FALSE;
    CapWindowPlace(dialog, PLACE_CENTRE);
    return TRUE;
}

int16_t CapDrvLoad() noexcept
{
    ShellState& s = Cap();
    const HWND loading =
        CreateDialog(s.instance, "INIT_CAPTURE_DRIVER", GetDesktopWindow(), INITCAPTUREDLGPROC);
    // Cleared before the attempt; LoadSteps sets it again only at its very end.
    s.driverReady = 0;
    const int16_t result = LoadSteps();
    // The loading window goes however the load ends.
    if (loading && IsWindow(loading)) DestroyWindow(loading);
    return result;
}

int16_t CapDrvUnload() noexcept
{
    ShellState& s = Cap();
    // Makes a second unload harmless: it returns 0 and sends nothing.
    if (!s.driverLibrary) return 0;
    // The stream has to end while its channel is still open.
    CapDrvSourceStream(FALSE);
    CloseChannel(s.externalIn);
    CloseChannel(s.externalOut);
    CloseChannel(s.videoIn);
    Call(0, DRV_DISABLE, 0, 0);
    Call(0, DRV_FREE, 0, 0);
    FreeDriverLibrary();
    s.driverReady = 0;
    return 1;
}

// Returns 1 on success and also when there is nothing to do: no source channel, or off while
// already off. On while already on ends the stream and starts it again.
int16_t CapDrvSourceStream(BOOL on) noexcept
{
    ShellState& s = Cap();
    if (!s.externalIn) return 1;
    if (s.sourceStreaming && on)
        Call(s.externalIn, DVM_STREAM_FINI, PtrToLParam(&s.streamInit), 0);
    else if (!s.sourceStreaming && !on)
        return 1;
    // Records the request before the driver answers, so LoadSteps has to clear it itself when the
    // streaming test fails.
    s.sourceStreaming = on ? 1 : 0;
    const LRESULT r = on ? Call(s.externalIn, DVM_STREAM_INIT, PtrToLParam(&s.streamInit), 0)
                         : Call(s.externalIn, DVM_STREAM_FINI, PtrToLParam(&s.streamInit), 0);
    return r == DV_ERR_OK ? 1 : 0;
}

void CapDrvOverlayOn() noexcept
{
    ShellState& s = Cap();
    if (!s.externalOut || !s.videoWindow) return;
    RECT window{};
    GetWindowRect(s.videoWindow, &window);
    RECT source{0, 0, int16_t(s.pictureWidth), int16_t(s.pictureHeight)};
    // Without fit mode only the visible part of the picture is overlaid; the call narrows the
    // rectangle.
    if (!s.fitMode) CapViewVisibleRect(&source);
    // The same rectangle moved to screen coordinates, without scaling: a 320 by 240 source in a
    // window at (100, 50) goes to (100, 50)-(420, 290).
    const RECT dest{int16_t(window.left + source.left), int16_t(window.top + source.top),
                    int16_t(window.left + source.right), int16_t(window.top + source.bottom)};
    SetRect(s.externalOut, DVM_DST_RECT, dest);
    SetRect(s.externalOut, DVM_SRC_RECT, source);
    Call(s.externalOut, DVM_STREAM_INIT, 0, 0);
    const HDC dc = GetDC(s.videoWindow);
    Call(s.externalOut, DVM_UPDATE, LPARAM(WORD(s.videoWindow)), LPARAM(WORD(dc)));
    ReleaseDC(s.videoWindow, dc);
    CapOverlayTimerStart();
}

// Does nothing unless both mode bits are set, so call it before clearing them.
void CapDrvOverlayOff() noexcept
{
    ShellState& s = Cap();
    if (!(s.mode & MODE_LIVE_READY) || !(s.mode & MODE_OVERLAY)) return;
    CapOverlayTimerStop();
    if (s.videoWindow) {
        RECT client{};
        GetClientRect(s.videoWindow, &client);
        const HDC dc = GetDC(s.videoWindow);
        // Paints over the overlay area with the view's class brush, or the gray one if there is no
        // view or brush.
        HBRUSH background = s.viewWindow ? HBRUSH(GetClassWord(s.viewWindow, GCW_HBRBACKGROUND)) : HBRUSH{};
        FillRect(dc, &client, background ? background : s.grayBrush);
        ReleaseDC(s.videoWindow, dc);
    }
    if (s.externalOut) Call(s.externalOut, DVM_STREAM_FINI, 0, 0);
}

// Returns 1 only if the view took over a new format; on 0 its header is as it was.
int16_t CapDrvQueryFormat(FrameView* view) noexcept
{
    ShellState& s = Cap();
    if (!view || !s.videoIn) return 0;
    // The queries write straight into the view's header, so this copy is the way back.
    const BITMAPINFOHEADER kept = view->header;
    BITMAPINFOHEADER& h = view->header;
    Format(VIDEO_CONFIGURE_GET | VIDEO_CONFIGURE_QUERYSIZE, &h);
    Format(VIDEO_CONFIGURE_GET | VIDEO_CONFIGURE_CURRENT, &h);
    // A doubtful answer keeps the format the view holds.
    const bool usable = h.biWidth > 0 && h.biWidth <= 0x7FFF && h.biHeight != 0 && h.biHeight <= 0x7FFF &&
                        h.biHeight >= -0x7FFF;
    if (!usable || (h.biWidth == kept.biWidth && h.biHeight == kept.biHeight &&
                    h.biCompression == kept.biCompression && h.biBitCount == kept.biBitCount)) {
        h = kept;
        return 0;
    }
    h.biSize = sizeof(BITMAPINFOHEADER);
    s.lastCompression = h.biCompression;
    Format(VIDEO_CONFIGURE_SET, &h);
    // Only 8-bit pictures use a palette here, and for them a count of 0 stands for all 256
    // colours.
    if (h.biBitCount != 8)
        h.biClrUsed = 0;
    else if (h.biClrUsed == 0)
        h.biClrUsed = 256;
    // Rows are padded to 4 bytes: 161 pixels at 24 bits take 483 bytes, rounded up to 484, so 120
    // rows make 58080.
    if (h.biSizeImage == 0)
        h.biSizeImage = DWORD((uint64_t(h.biWidth) * h.biBitCount / 8 + 3) / 4 * 4 *
                              uint64_t(h.biHeight < 0 ? -h.biHeight : h.biHeight));
    const RECT whole{0, 0, int16_t(h.biWidth), int16_t(h.biHeight < 0 ? -h.biHeight : h.biHeight)};
    // All three rectangles cover the whole frame, so source and destination sizes agree. Without a
    // source channel SetRect just returns an error.
    SetRect(s.externalIn, DVM_DST_RECT, whole);
    SetRect(s.videoIn, DVM_SRC_RECT, whole);
    SetRect(s.videoIn, DVM_DST_RECT, whole);
    return 1;
}

LRESULT CapDrvDialog(HWND parent, DWORD channel, DWORD flags) noexcept
{
    if (!channel) return DV_ERR_INVALHANDLE;
    return Call(channel, DVM_DIALOG, LPARAM(WORD(parent)), LPARAM(flags));
}

}  // namespace filmgrab
