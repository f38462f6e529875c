// The MCI "avivideo" device: opens an AVI file with the player's own reader,
// shows its frames in its window (or one it is given) through DrawDib and
// the desktop's decompressors, and plays them at the movie's rate on the
// desktop clock: play, pause, stop, seek, step, status, where, put, window,
// update, set, setaudio, setvideo and close, with notifications.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "avi_file.h"
#include "kernel/clock.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "kernel/task.h"
#include "mm.h"
#include "user/user.h"
#include "video/video.h"

namespace {

// Carries out MCI commands on a table of open devices: mciSendCommand looks up the Device by id
// and passes it to the function for the command. Play sets a frame range and a start time, and
// timer messages to the device's own window then drive Tick, which works out the frame from the
// clock, has ShowFrame read and draw it, and arms the timer again. A slow machine thus skips
// frames instead of falling behind. The own window is needed even when frames go to another, and a
// play waiting to report its end does so once, through Notify.
constexpr char PLAYER_CLASS[] = "AVIWnd";
constexpr char DEVICE_TYPE[] = "avivideo";
constexpr UINT PLAY_TIMER = 1;

enum class Mode { Stop, Play, Pause };

// Owns its file, DrawDib handle and window, but has no destructor for them: CloseDevice must
// release them once they are all set up.
struct Device {
    MCIDEVICEID id = 0;
    std::string alias, element;
    HTASK task{};
    HMMIO file{};
    bool hasMovie = false;
    AviMovie movie;
    HWND window{};           // the device's own window
    HWND display{};          // where frames are shown: the own window unless MCI_WINDOW named another
    RECT dest{};             // x, y, width, height in the display window
    HDRAWDIB dd{};
    DWORD position = 0;
    // -1 means the decompressor's picture cannot be built upon, so the next compressed frame
    // starts from a key frame.
    long decoded = -1;       // the last frame the decompressor was given
    Mode mode = Mode::Stop;
    bool audioOn = true, videoOn = true;
    // The clock time at which playFrom was due. FrameAt and ArmTimer both count from this pair, so
    // it changes only when a new play begins.
    uint64_t playStartMs = 0;
    DWORD playFrom = 0, playTo = 0;
    HWND notifyWindow{};     // a play waiting to report its end
    std::vector<BYTE> chunk;
};

// The devices are held by pointer, so a Device stays at its address while others are opened and
// closed. Ids begin at 1, and mciGetDeviceID uses 0 for no match.
struct Devices {
    std::map<MCIDEVICEID, std::unique_ptr<Device>> open;
    MCIDEVICEID next = 1;
};

Devices& All() noexcept
{
    static Devices devices;
    return devices;
}

// The pointer is good only until the device is closed, so code that dispatches messages in between
// must look it up again.
Device* Find(MCIDEVICEID id) noexcept
{
    auto it = All().open.find(id);
    return it == All().open.end() ? nullptr : it->second.get();
}

// Finds nothing while Open is still creating the window or after a close has begun, because the
// device is not in the table then. PlayerProc must therefore cope with null.
Device* FindByWindow(HWND hwnd) noexcept
{
    for (auto& [id, d] : All().open)
        if (d->window == hwnd) return d.get();
    return nullptr;
}

// Ignores case; a null b matches nothing. The casts to BYTE matter because tolower is undefined
// for negative characters.
bool SameText(const std::string& a, const char* b) noexcept
{
    if (!b || a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(BYTE(a[i])) != std::tolower(BYTE(b[i]))) return false;
    return true;
}

// The window is forgotten after the post, so a play reports one outcome only: finished, superseded
// or aborted.
void Notify(Device& d, WPARAM status) noexcept
{
    if (!d.notifyWindow) return;
    PostMessage(d.notifyWindow, MM_MCINOTIFY, status, LPARAM(d.id));
    d.notifyWindow = HWND{};
}

// Reads frame k's chunk; false for a chunk that cannot be read whole.
bool ReadChunk(Device& d, size_t k) noexcept
{
    const AviFrame& f = d.movie.frames[k];
    d.chunk.resize(f.length);
    // A dropped frame of length 0 counts as unreadable too. After a failure the buffer holds no
    // usable frame.
    return f.length && mmioSeek(d.file, LONG(f.offset), MMIO_SEEK_SET) == LONG(f.offset) &&
           mmioRead(d.file, reinterpret_cast<char*>(d.chunk.data()), LONG(f.length)) == LONG(f.length);
}

// Shows frame n: the last frame with data at or before it, decoded from the
// key frame before that when the format is compressed.
void ShowFrame(Device& d, HDC given = HDC{}) noexcept
{
    if (!d.hasMovie || !d.videoOn || !d.display || !IsWindow(d.display)) return;
    // A loaded movie has at least one frame, so the subtraction cannot wrap. The index is signed
    // because the search back over dropped frames may run below 0, in which case nothing is drawn.
    long k = long(std::min<size_t>(d.position, d.movie.frames.size() - 1));
    while (k >= 0 && d.movie.frames[size_t(k)].length == 0) --k;
    if (k < 0) return;
    // A copy, because biSizeImage is set anew for each chunk and the movie's own format must stay
    // as parsed.
    std::vector<BYTE> format = d.movie.format;
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(format.data());
    const bool compressed = h->biCompression != BI_RGB;
    long first = k;
    if (compressed) {
        long key = k;
        while (key > 0 && !d.movie.frames[size_t(key)].key) --key;
        // Decoding goes on from the last frame when that lies between the key frame and the
        // target. With the key at 10 and the target at 15, decoded 12 starts at 13, while decoded
        // 20 or 5 starts again at 10.
        first = d.decoded >= key && d.decoded < k ? d.decoded + 1 : key;
        // A repaint of the frame decoded last gives just that frame again, not the whole run from
        // its key.
        if (d.decoded == k) first = k;
    }
    const HDC dc = given ? given : GetDC(d.display);
    for (long i = first; i <= k; ++i) {
        if (d.movie.frames[size_t(i)].length == 0) continue;
        if (!ReadChunk(d, size_t(i))) continue;
        h->biSizeImage = DWORD(d.chunk.size());
        // Frames before the target only bring the decompressor up to date; drawing them would
        // flash old pictures.
        const UINT flags = i < k ? DDF_DONTDRAW : 0;
        if (!compressed) {
            // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 =
            // 8 words, so 32 bytes a row. The chunk must hold all rows, since drawing reads that
            // much.
            const size_t need = size_t((uint64_t(h->biWidth) * h->biBitCount + 31) / 32 * 4) *
                                size_t(h->biHeight < 0 ? -h->biHeight : h->biHeight);
            if (d.chunk.size() < need) break;   // a short frame is damaged: the picture stays
        }
        DrawDibDraw(d.dd, dc, d.dest.left, d.dest.top, d.dest.right, d.dest.bottom, h, d.chunk.data(), 0, 0, -1, -1,
                    flags);
        d.decoded = i;
    }
    // Only a DC fetched here is released; one passed in belongs to the caller.
    if (!given) ReleaseDC(d.display, dc);
}

// The frame due at a time, never beyond playTo. From frame 10 at 66667 microseconds each, 200 ms
// give 200000 / 66667 = 2, so frame 12. A clock reading before the start counts as no time passed.
DWORD FrameAt(const Device& d, uint64_t now) noexcept
{
    const uint64_t elapsed = now > d.playStartMs ? now - d.playStartMs : 0;
    return DWORD(std::min<uint64_t>(d.playFrom + elapsed * 1000 / d.movie.usPerFrame, d.playTo));
}

// Aims at the moment the next frame is due, counted from the start of the play so that late timers
// do not add up. It rounds up: at 66667 microseconds the first wait is 67 ms, since after 66 ms
// FrameAt would still give the old frame. An overdue frame gets the shortest wait, 1 ms.
void ArmTimer(Device& d) noexcept
{
    const uint64_t next = d.playStartMs + (uint64_t(d.position - d.playFrom + 1) * d.movie.usPerFrame + 999) / 1000;
    const uint64_t now = ClockNowMs();
    SetTimer(d.window, PLAY_TIMER, UINT(std::clamp<uint64_t>(next > now ? next - now : 1, 1, 60000)), nullptr);
}

// Leaves the notification to the caller, because only the caller knows whether the play finished
// or was broken off.
void EndPlay(Device& d, Mode mode) noexcept
{
    KillTimer(d.window, PLAY_TIMER);
    d.mode = mode;
}

void Tick(Device& d) noexcept
{
    // A timer message already on its way can arrive after a stop or pause and must not move the
    // position.
    if (d.mode != Mode::Play) return;
    const DWORD frame = FrameAt(d, ClockNowMs());
    // The frame may have jumped by more than one; those between are not shown, though ShowFrame
    // still decodes the ones it needs.
    if (frame != d.position) {
        d.position = frame;
        ShowFrame(d);
    }
    // The play ends as soon as its last frame is reached, without waiting out that frame's time.
    // The mode changes before the post, so a program asking for the status on the notification
    // finds the device stopped.
    if (d.position >= d.playTo) {
        EndPlay(d, Mode::Stop);
        Notify(d, MCI_NOTIFY_SUCCESSFUL);
        return;
    }
    ArmTimer(d);
}

LRESULT CALLBACK PlayerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    Device* d = FindByWindow(hwnd);
    switch (msg) {
    case WM_TIMER:
        if (d && wParam == PLAY_TIMER) Tick(*d);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        // Done even without a device, because BeginPaint validates the window and WM_PAINT would
        // otherwise keep coming.
        HDC dc = BeginPaint(hwnd, &ps);
        if (d && d->display == hwnd) ShowFrame(*d, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(hwnd, &rc);
        // The class has no background brush, so the black ground is painted here, with the DC that
        // comes in wParam.
        FillRect(HDC(WORD(wParam)), &rc, HBRUSH(GetStockObject(BLACK_BRUSH)));
        return 1;
    }
    // The window can go before the device does. Clearing the handles leaves an open device that
    // draws nowhere, but a display window named by the program is kept.
    case WM_DESTROY:
        if (d) {
            if (d->display == d->window) d->display = HWND{};
            d->window = HWND{};
        }
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

void RegisterPlayerClass() noexcept
{
    WNDCLASS wc{};
    // The class is registered once and shared by later opens.
    if (GetClassInfo(HINSTANCE{}, PLAYER_CLASS, &wc)) return;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = PlayerProc;
    wc.hbrBackground = HBRUSH{};
    wc.lpszClassName = PLAYER_CLASS;
    UserRegisterSystemClass(&wc);
}

// The device type of a file from WIN.INI [mci extensions]; empty for none.
std::string TypeOfExtension(const char* element) noexcept
{
    const char* dot = std::strrchr(element, '.');
    const char* slash = std::strrchr(element, '\\');
    // A dot before the last backslash belongs to a directory: C:\A.B\FILE has no extension. A name
    // ending in a dot has none either.
    if (!dot || (slash && dot < slash) || !dot[1]) return {};
    char type[64];
    GetProfileString("mci extensions", dot + 1, "", type, sizeof type);
    return type;
}

// Fills in the file, the movie and a destination of the movie's own size. On an error the file may
// still be open, and the caller closes it.
MCIERROR OpenMovie(Device& d) noexcept
{
    MMIOINFO info{};
    d.file = mmioOpen(d.element.c_str(), &info, MMIO_READ | MMIO_DENYWRITE | MMIO_ALLOCBUF);
    // Tried again without denying writers, so a file that another program holds open for writing
    // can still be played.
    if (!d.file) d.file = mmioOpen(d.element.c_str(), &info, MMIO_READ | MMIO_ALLOCBUF);
    if (!d.file) return info.wErrorRet == MMIOERR_FILENOTFOUND ? MCIERR_FILE_NOT_FOUND : MCIERR_INVALID_FILE;
    const LONG size = mmioSeek(d.file, 0, MMIO_SEEK_END);
    HMMIO file = d.file;
    const AviReadProc read = [file](uint64_t at, void* out, size_t n) {
        // The multimedia file calls take signed 32-bit offsets, so a larger one is refused before
        // the cast could turn it negative.
        return at <= 0x7FFFFFFF && mmioSeek(file, LONG(at), MMIO_SEEK_SET) == LONG(at) &&
               mmioRead(file, static_cast<char*>(out), LONG(n)) == LONG(n);
    };
    if (size < 0 || AviParse(read, uint64_t(size), d.movie) != AviError::None) return MCIERR_INVALID_FILE;
    d.hasMovie = true;
    const BITMAPINFOHEADER& h = d.movie.Header();
    // The parser limits both sides to 4096, so they fit the 16-bit fields.
    d.dest = RECT{0, 0, int16_t(h.biWidth), int16_t(h.biHeight < 0 ? -h.biHeight : h.biHeight)};
    return 0;
}

// Takes the device over for good; it must be out of the table by now, or never have been in it. A
// play still waiting is reported as aborted.
void CloseDevice(std::unique_ptr<Device> d) noexcept
{
    Notify(*d, MCI_NOTIFY_ABORTED);
    if (d->window) {
        KillTimer(d->window, PLAY_TIMER);
        const HWND w = d->window;
        // Cleared before DestroyWindow, so nothing called during the destruction can take the
        // dying window for the device's own.
        d->window = HWND{};
        DestroyWindow(w);
    }
    if (d->dd) DrawDibClose(d->dd);
    if (d->file) mmioClose(d->file, 0);
}

// Adds the device to the table only as the last step, so a failed open leaves no entry. A device
// may be opened by type alone, without a file; commands that need a movie then refuse.
MCIERROR Open(DWORD flags, MCI_ANIM_OPEN_PARMS* p) noexcept
{
    if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
    if (flags & MCI_OPEN_TYPE_ID) return MCIERR_INVALID_DEVICE_NAME;
    const bool element = (flags & MCI_OPEN_ELEMENT) && p->lpstrElementName && p->lpstrElementName[0];
    std::string type;
    // A type that is named wins over the one the file's extension would give.
    if (flags & MCI_OPEN_TYPE) type = p->lpstrDeviceType ? p->lpstrDeviceType : "";
    else if (element) type = TypeOfExtension(p->lpstrElementName);
    else return MCIERR_MISSING_PARAMETER;
    if (type.empty()) return MCIERR_EXTENSION_NOT_FOUND;
    if (!SameText(type, DEVICE_TYPE)) return MCIERR_INVALID_DEVICE_NAME;
    // The device is installed as SYSTEM.INI [mci] names its driver.
    char driver[64] = {};
    // Only the presence of an entry counts; the driver's name is not used further.
    if (GetPrivateProfileString("mci", DEVICE_TYPE, "", driver, sizeof driver, "system.ini") <= 0)
        return MCIERR_INVALID_DEVICE_NAME;
    auto d = std::make_unique<Device>();
    if ((flags & MCI_OPEN_ALIAS) && p->lpstrAlias) {
        d->alias = p->lpstrAlias;
        // Checked before anything is opened, so this return has nothing to release. Aliases are
        // unique over all open devices, ignoring case.
        for (auto& [id, other] : All().open)
            if (SameText(other->alias, p->lpstrAlias)) return MCIERR_DUPLICATE_ALIAS;
    }
    d->task = GetCurrentTask();
    if (element) {
        d->element = p->lpstrElementName;
        const MCIERROR e = OpenMovie(*d);
        if (e) {
            // No window or DrawDib handle exists yet, so closing the file is enough.
            if (d->file) mmioClose(d->file, 0);
            return e;
        }
        VideoRegisterModules();
        d->dd = DrawDibOpen();
    }
    RegisterPlayerClass();
    const DWORD style = (flags & MCI_ANIM_OPEN_WS) ? p->dwStyle : DWORD(WS_OVERLAPPEDWINDOW);
    const HWND parent = (flags & MCI_ANIM_OPEN_PARENT) ? p->hWndParent : HWND{};
    // The window size used when there is no movie to take it from.
    int16_t w = 160, h = 120;
    if (d->hasMovie) {
        RECT r{0, 0, d->dest.right, d->dest.bottom};
        // The window grows by its frame and caption so that the client area fits the picture; a
        // child window takes the picture's size as it is.
        if (!(style & WS_CHILD)) AdjustWindowRect(&r, style, FALSE);
        w = int16_t(r.right - r.left);
        h = int16_t(r.bottom - r.top);
    }
    const char* title = d->element.empty() ? DEVICE_TYPE : d->element.c_str();
    // Made hidden whatever style was asked for; a play with the window flag or an MCI_WINDOW
    // command shows it.
    d->window = CreateWindow(PLAYER_CLASS, title, style & ~DWORD(WS_VISIBLE), (style & WS_CHILD) ? 0 : CW_USEDEFAULT,
                             (style & WS_CHILD) ? 0 : CW_USEDEFAULT, w, h, parent, HMENU{}, HINSTANCE{}, nullptr);
    if (!d->window) {
        CloseDevice(std::move(d));
        return MCIERR_NO_WINDOW;
    }
    d->display = d->window;
    d->id = All().next++;
    p->wDeviceID = d->id;
    // The id is still readable on the left, because std::move only casts and the pointer is handed
    // over by the assignment itself.
    All().open[d->id] = std::move(d);
    return 0;
}

// Without limits it plays from the current position to the last frame.
MCIERROR Play(Device& d, DWORD flags, const MCI_PLAY_PARMS* p) noexcept
{
    if (!d.hasMovie) return MCIERR_UNSUPPORTED_FUNCTION;
    const DWORD last = DWORD(d.movie.frames.size() - 1);
    DWORD from = d.position, to = last;
    if ((flags & MCI_FROM) && p) from = p->dwFrom;
    if ((flags & MCI_TO) && p) to = p->dwTo;
    // The length in frames is where the last frame ends: playing to it plays through the end.
    if (to == last + 1) to = last;
    // Tested before any state changes, so a refused command leaves a running play and its
    // notification alone.
    if (from > last || to > last || from > to) return MCIERR_OUTOFRANGE;
    // The earlier play's window must be told before the next line replaces it.
    Notify(d, MCI_NOTIFY_SUPERSEDED);
    if ((flags & MCI_NOTIFY) && p) d.notifyWindow = HWND(LOWORD(p->dwCallback));
    if ((flags & MCI_MCIAVI_PLAY_WINDOW) && d.display == d.window) ShowWindow(d.window, SW_SHOW);
    d.position = from;
    d.playFrom = from;
    d.playTo = to;
    // Taken before the first frame is drawn, so the time spent decoding it counts as playing time.
    d.playStartMs = ClockNowMs();
    d.mode = Mode::Play;
    ShowFrame(d);
    if (from == to) {
        // A range of one frame is finished already, so Tick ends it and reports success without a
        // timer.
        Tick(d);
    } else {
        ArmTimer(d);
    }
    if (flags & MCI_WAIT) {
        // A synchronous play runs the caller's messages until the end.
        const MCIDEVICEID id = d.id;
        MSG msg;
        // A dispatched message may close the device, so it is looked up by id on each turn and d
        // is not touched again.
        while (Device* live = Find(id)) {
            if (live->mode != Mode::Play) break;
            if (!GetMessage(&msg, HWND{}, 0, 0)) {
                // GetMessage has consumed the quit message, so it is posted again for the caller's
                // own loop. The play itself is not stopped.
                PostQuitMessage(int16_t(msg.wParam));
                break;
            }
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    return 0;
}

MCIERROR Seek(Device& d, DWORD flags, const MCI_SEEK_PARMS* p) noexcept
{
    if (!d.hasMovie) return MCIERR_UNSUPPORTED_FUNCTION;
    const DWORD last = DWORD(d.movie.frames.size() - 1);
    DWORD to;
    if (flags & MCI_SEEK_TO_START) to = 0;
    else if (flags & MCI_SEEK_TO_END) to = last;
    else if ((flags & MCI_TO) && p) to = p->dwTo;
    else return MCIERR_MISSING_PARAMETER;
    // A bad target is refused before the running play is stopped.
    if (to > last) return MCIERR_OUTOFRANGE;
    EndPlay(d, Mode::Stop);
    Notify(d, MCI_NOTIFY_ABORTED);
    d.position = to;
    ShowFrame(d);
    return 0;
}

MCIERROR Step(Device& d, DWORD flags, const MCI_ANIM_STEP_PARMS* p) noexcept
{
    if (!d.hasMovie) return MCIERR_UNSUPPORTED_FUNCTION;
    const long frames = (flags & MCI_ANIM_STEP_FRAMES) && p ? long(p->dwFrames) : 1;
    const long last = long(d.movie.frames.size() - 1);
    // Computed signed so that it can pass below zero: 5 frames back from 3 gives -2, which the
    // clamp below makes frame 0. Steps past the end stop on the last frame.
    const long to = (flags & MCI_ANIM_STEP_REVERSE) ? long(d.position) - frames : long(d.position) + frames;
    EndPlay(d, Mode::Pause);
    Notify(d, MCI_NOTIFY_ABORTED);
    d.position = DWORD(std::clamp(to, 0L, last));
    ShowFrame(d);
    return 0;
}

// Works without a movie too: the length is then 0 and the mode is not ready.
MCIERROR Status(Device& d, DWORD flags, MCI_STATUS_PARMS* p) noexcept
{
    if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
    if (!(flags & MCI_STATUS_ITEM)) return MCIERR_MISSING_PARAMETER;
    const DWORD count = DWORD(d.movie.frames.size());
    switch (p->dwItem) {
    case MCI_STATUS_LENGTH: p->dwReturn = count; return 0;
    case MCI_STATUS_POSITION:
        if (d.mode == Mode::Play) d.position = FrameAt(d, ClockNowMs());
        p->dwReturn = (flags & MCI_STATUS_START) ? 0 : d.position;
        return 0;
    case MCI_STATUS_MODE:
        p->dwReturn = !d.hasMovie ? MCI_MODE_NOT_READY : d.mode == Mode::Play ? MCI_MODE_PLAY
                                                        : d.mode == Mode::Pause ? MCI_MODE_PAUSE
                                                                                : MCI_MODE_STOP;
        return 0;
    case MCI_STATUS_READY: p->dwReturn = TRUE; return 0;
    case MCI_STATUS_MEDIA_PRESENT: p->dwReturn = d.hasMovie; return 0;
    case MCI_STATUS_NUMBER_OF_TRACKS: p->dwReturn = 1; return 0;
    case MCI_STATUS_TIME_FORMAT: p->dwReturn = MCI_FORMAT_FRAMES; return 0;
    case MCI_ANIM_STATUS_SPEED: p->dwReturn = 1000; return 0;
    case MCI_ANIM_STATUS_HWND: p->dwReturn = WORD(d.display); return 0;
    default: return MCIERR_UNSUPPORTED_FUNCTION;
    }
}

MCIERROR Where(Device& d, DWORD flags, MCI_ANIM_RECT_PARMS* p) noexcept
{
    if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
    if (!d.hasMovie) return MCIERR_UNSUPPORTED_FUNCTION;
    // The source is the movie's own size, untouched by MCI_PUT; otherwise the current destination
    // is returned.
    if (flags & MCI_ANIM_WHERE_SOURCE) {
        const BITMAPINFOHEADER& h = d.movie.Header();
        p->rc = RECT{0, 0, int16_t(h.biWidth), int16_t(h.biHeight < 0 ? -h.biHeight : h.biHeight)};
        return 0;
    }
    p->rc = d.dest;
    return 0;
}

MCIERROR Put(Device& d, DWORD flags, const MCI_ANIM_RECT_PARMS* p) noexcept
{
    if (!d.hasMovie) return MCIERR_UNSUPPORTED_FUNCTION;
    if ((flags & MCI_ANIM_PUT_DESTINATION) && (flags & MCI_ANIM_RECT) && p) {
        // These two fields are a width and a height, so they need only be positive, whatever the
        // left and top are.
        if (p->rc.right <= 0 || p->rc.bottom <= 0) return MCIERR_OUTOFRANGE;
        d.dest = p->rc;
        // Not drawn here: the window is marked for repainting, which also erases the old picture.
        if (d.display) InvalidateRect(d.display, nullptr, TRUE);
    }
    return 0;
}

MCIERROR Window(Device& d, DWORD flags, const MCI_ANIM_WINDOW_PARMS* p) noexcept
{
    if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
    if (flags & MCI_ANIM_WINDOW_HWND) {
        if (p->hWnd && !IsWindow(p->hWnd)) return MCIERR_NO_WINDOW;
        // A null handle gives the display back to the device's own window.
        d.display = p->hWnd ? p->hWnd : d.window;
        // The new window has none of the earlier picture, so the next frame is decoded from its
        // key frame.
        d.decoded = -1;
    }
    if (flags & MCI_ANIM_WINDOW_STATE) ShowWindow(d.display, int16_t(p->nCmdShow));
    if ((flags & MCI_ANIM_WINDOW_TEXT) && p->lpstrText) SetWindowText(d.display, p->lpstrText);
    return 0;
}

MCIERROR Update(Device& d, DWORD flags, const MCI_ANIM_UPDATE_PARMS* p) noexcept
{
    if (!(flags & MCI_ANIM_UPDATE_HDC) || !p || !p->hDC) return MCIERR_MISSING_PARAMETER;
    // Saving and restoring undoes the clipping below, so the caller gets its DC back as it was.
    const int16_t saved = SaveDC(p->hDC);
    if (flags & MCI_ANIM_RECT) IntersectClipRect(p->hDC, p->rc.left, p->rc.top, p->rc.right, p->rc.bottom);
    d.decoded = -1;   // the DC's picture is not the decompressor's last one
    ShowFrame(d, p->hDC);
    RestoreDC(p->hDC, saved);
    return 0;
}

// With both flags given, off wins. Turning video on draws the current frame at once, since
// ShowFrame does nothing while it is off.
void SetTracks(Device& d, DWORD flags, bool video) noexcept
{
    bool& on = video ? d.videoOn : d.audioOn;
    if (flags & MCI_SET_ON) on = true;
    if (flags & MCI_SET_OFF) on = false;
    if (video && on) ShowFrame(d);
}

MCIERROR Set(Device& d, DWORD flags, const MCI_SET_PARMS* p) noexcept
{
    // Tested first, so a command with an unsupported time format changes no track either.
    if ((flags & MCI_SET_TIME_FORMAT) && (!p || p->dwTimeFormat != MCI_FORMAT_FRAMES)) return MCIERR_UNSUPPORTED_FUNCTION;
    if (flags & MCI_SET_AUDIO) SetTracks(d, flags, false);
    if (flags & MCI_SET_VIDEO) SetTracks(d, flags, true);
    return 0;
}

// Gives null for an unknown code, which mciGetErrorString turns into FALSE.
const char* ErrorText(MCIERROR e) noexcept
{
    switch (e) {
    case 0: return "The specified command was carried out.";
    case MCIERR_INVALID_DEVICE_ID: return "Invalid MCI device ID. Use the ID returned when opening the MCI device.";
    case MCIERR_UNRECOGNIZED_COMMAND: return "The driver cannot recognize the specified command.";
    case MCIERR_INVALID_DEVICE_NAME: return "The specified device is not open or is not recognized by MCI.";
    case MCIERR_OUT_OF_MEMORY: return "Not enough memory available for this task.";
    case MCIERR_MISSING_PARAMETER: return "The specified command requires a parameter. Please supply one.";
    case MCIERR_UNSUPPORTED_FUNCTION: return "The MCI device you are using does not support the specified command.";
    case MCIERR_FILE_NOT_FOUND: return "Cannot find the specified file. Make sure the path and filename are correct.";
    case MCIERR_EXTENSION_NOT_FOUND: return "Cannot determine the device type from the given filename extension.";
    case MCIERR_OUTOFRANGE: return "The specified parameter is out of range for the specified command.";
    case MCIERR_DUPLICATE_ALIAS: return "The specified alias is already being used in this application.";
    case MCIERR_INVALID_FILE: return "The specified file cannot be played on the specified MCI device.";
    case MCIERR_NULL_PARAMETER_BLOCK: return "A null parameter block was passed to MCI.";
    case MCIERR_NO_WINDOW: return "There is no display window.";
    default: return nullptr;
    }
}

}  // namespace

MCIERROR mciSendCommand(MCIDEVICEID device, UINT message, DWORD flags, LPARAM param) noexcept
{
    // Handled before the lookup, because there is no device yet.
    if (message == MCI_OPEN) return Open(flags, LParamToPtr<MCI_ANIM_OPEN_PARMS>(param));
    Device* d = Find(device);
    if (!d) return MCIERR_INVALID_DEVICE_ID;
    MCIERROR e = 0;
    switch (message) {
    case MCI_CLOSE: {
        auto it = All().open.find(device);
        // Taken out of the table before it is closed, so messages sent while its window is
        // destroyed no longer find it.
        std::unique_ptr<Device> gone = std::move(it->second);
        All().open.erase(it);
        CloseDevice(std::move(gone));
        if (flags & MCI_NOTIFY) {
            const auto* p = LParamToPtr<const MCI_GENERIC_PARMS>(param);
            if (p) PostMessage(HWND(LOWORD(p->dwCallback)), MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, LPARAM(device));
        }
        return 0;
    }
    // Returns at once: a play sends its own notification when it ends, and after a synchronous
    // play d may no longer exist.
    case MCI_PLAY: return Play(*d, flags, LParamToPtr<const MCI_PLAY_PARMS>(param));
    case MCI_SEEK: e = Seek(*d, flags, LParamToPtr<const MCI_SEEK_PARMS>(param)); break;
    case MCI_STOP:
    case MCI_PAUSE:
        // The position is fixed from the clock while the mode still says a play is running.
        if (d->mode == Mode::Play) d->position = FrameAt(*d, ClockNowMs());
        EndPlay(*d, message == MCI_STOP ? Mode::Stop : Mode::Pause);
        Notify(*d, MCI_NOTIFY_ABORTED);
        break;
    case MCI_STEP: e = Step(*d, flags, LParamToPtr<const MCI_ANIM_STEP_PARMS>(param)); break;
    case MCI_STATUS: e = Status(*d, flags, LParamToPtr<MCI_STATUS_PARMS>(param)); break;
    case MCI_WHERE: e = Where(*d, flags, LParamToPtr<MCI_ANIM_RECT_PARMS>(param)); break;
    case MCI_PUT: e = Put(*d, flags, LParamToPtr<const MCI_ANIM_RECT_PARMS>(param)); break;
    case MCI_WINDOW: e = Window(*d, flags, LParamToPtr<const MCI_ANIM_WINDOW_PARMS>(param)); break;
    case MCI_UPDATE: e = Update(*d, flags, LParamToPtr<const MCI_ANIM_UPDATE_PARMS>(param)); break;
    case MCI_SET: e = Set(*d, flags, LParamToPtr<const MCI_SET_PARMS>(param)); break;
    case MCI_SETAUDIO: SetTracks(*d, flags, false); break;
    case MCI_SETVIDEO: SetTracks(*d, flags, true); break;
    // Accepted without doing anything, so programs that send them get success.
    case MCI_REALIZE:
    case MCI_CUE: break;
    default: return MCIERR_UNRECOGNIZED_COMMAND;
    }
    // These commands are finished when they return, so success is posted right away; a failed one
    // posts nothing.
    if (!e && (flags & MCI_NOTIFY) && message != MCI_PLAY && param) {
        const auto* p = LParamToPtr<const MCI_GENERIC_PARMS>(param);
        PostMessage(HWND(LOWORD(p->dwCallback)), MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, LPARAM(device));
    }
    return e;
}

// Tries aliases first, then file names, then the device type for devices without an alias, so an
// alias wins even if it equals another device's file name. Within a pass the lowest id is found
// first, because the map is ordered.
MCIDEVICEID mciGetDeviceID(LPCSTR name) noexcept
{
    if (!name) return 0;
    for (auto& [id, d] : All().open)
        if (!d->alias.empty() && SameText(d->alias, name)) return id;
    for (auto& [id, d] : All().open)
        if (!d->element.empty() && SameText(d->element, name)) return id;
    for (auto& [id, d] : All().open)
        if (d->alias.empty() && SameText(DEVICE_TYPE, name)) return id;
    return 0;
}

BOOL mciGetErrorString(MCIERROR error, LPSTR buffer, UINT size) noexcept
{
    if (!buffer || size == 0) return FALSE;
    const char* text = ErrorText(error);
    if (!text) {
        // An unknown code leaves an empty string, not whatever the buffer held.
        buffer[0] = 0;
        return FALSE;
    }
    // A text longer than the buffer is cut but still ends in a zero.
    std::snprintf(buffer, size, "%s", text);
    return TRUE;
}

// Counts the devices of all tasks, since they share one table.
size_t MciOpenCount() noexcept { return All().open.size(); }
