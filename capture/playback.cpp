// Playback through the MCI "avivideo" device: the device in a child window
// of the video rectangle, the transport commands, the end of play, the frame
// counter, tracks, closing the movie, the playback view prepared at open and
// the main loop's filter for the device's window.
#include <cstring>

#include "capture.h"

namespace filmgrab {
namespace {

constexpr DWORD MCI_SETVIDEO_ITEM_FLAG = 0x00010000;  // sent with the first "video on"
constexpr DWORD MCI_STEP_REVERSE_FRAMES = 0x00030000;

MCIERROR Send(UINT message, DWORD flags, const void* block) noexcept
{
    const ShellState& s = Cap();
    if (!s.mciOpen) return MCIERR_INVALID_DEVICE_ID;
    return mciSendCommand(s.mciDevice, message, flags, PtrToLParam(block));
}

bool Playing() noexcept
{
    return Cap().playState == CMD_PLAY;
}

int16_t LastFrame(const MovieRecord& m) noexcept
{
    return int16_t(m.frameBudget > 0 ? m.frameBudget - 1 : 0);
}

void ClampFrame(MovieRecord& m) noexcept
{
    m.frameCounter = std::clamp<int16_t>(m.frameCounter, 0, LastFrame(m));
}

// The device's position as the current frame, within the movie.
void ReadPosition(MovieRecord& m) noexcept
{
    const DWORD position = MciPosition();
    m.frameCounter = int16_t(std::min<DWORD>(position, DWORD(LastFrame(m))));
}

void SetPlayState(WORD state) noexcept
{
    Cap().playState = state;
    CapMenuSetState(MENUSTATE_PLAY, &Cap().openMovie);
    CapPanelEnable(state);
}

void PlayFailed(MCIERROR e) noexcept
{
    ShellState& s = Cap();
    char text[CAP_DETAIL_CHARS] = {};
    mciGetErrorString(e, text, sizeof text);
    CapMsgBox(s.frameWindow, IDS_PLAY_FAILED, text);
    CapMovieClose();
    s.mode &= WORD(~(MODE_FILE_OPEN | MODE_PLAYBACK));
    PostMessage(s.frameWindow, WM_COMMAND, CMD_PLAYBACK_MODE, 0);
}

void StartPlay(LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    MovieRecord& m = s.openMovie;
    if (Playing() && lParam != LPARAM_FORCED) return;
    if (!s.mciOpen && MciOpen(&m) != 1) return;
    SetPlayState(CMD_PLAY);
    if (m.frameCounter >= LastFrame(m)) m.frameCounter = 0;
    ClampFrame(m);
    MciSeek(&m);
    s.playStart = m.frameCounter;
    MciSetTracks(m.audioOn, m.videoOn);
    const MCIERROR e = MciPlay(DWORD(m.frameCounter), m.frameBudget);
    if (e == 0)
        CapPreviewTimerStart();
    else if (e != 1)
        PlayFailed(e);
}

void Pause(LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    MovieRecord& m = s.openMovie;
    MciStop();
    SetPlayState(CMD_PAUSE);
    CapPreviewTimerStop();
    if (!m.videoOn && lParam != LPARAM_FORCED) CapMovieRepaint(s.videoWindow);
    ReadPosition(m);
    CapStatusFrameCounter(&m);
}

void Step(WORD command) noexcept
{
    MovieRecord& m = Cap().openMovie;
    const int32_t tenth = std::max<int32_t>(1, m.frameBudget / 10);
    if (Playing()) {
        if (command == CMD_NEXT)
            MciPause();
        else
            MciStop();
    }
    switch (command) {
        case CMD_REWIND:
            MciStep(FALSE, DWORD(std::min<int32_t>(tenth, m.frameCounter)));
            break;
        case CMD_FORWARD:
            MciStep(TRUE,
                    DWORD(std::max<int32_t>(0, std::min<int32_t>(tenth, LastFrame(m) - m.frameCounter))));
            break;
        case CMD_PREVIOUS:
            MciStep(FALSE, 1);
            break;
        default:
            MciStep(TRUE, 1);
            break;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The MCI calls

int16_t MciOpen(MovieRecord* movie) noexcept
{
    ShellState& s = Cap();
    if (s.mciOpen) return 1;
    if (!movie) return 0;
    MCI_ANIM_OPEN_PARMS open{};
    open.lpstrElementName = movie->fileName;
    open.dwStyle = WS_CHILD;
    open.hWndParent = s.videoWindow;
    if (mciSendCommand(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_ANIM_OPEN_WS | MCI_ANIM_OPEN_PARENT,
                       PtrToLParam(&open)))
        return 0;
    s.mciDevice = open.wDeviceID;
    s.mciOpen = 1;
    MCI_ANIM_WINDOW_PARMS window{};
    window.nCmdShow = SW_SHOW;
    Send(MCI_WINDOW, MCI_ANIM_WINDOW_STATE, &window);
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_ANIM_STATUS_HWND;
    Send(MCI_STATUS, MCI_STATUS_ITEM, &status);
    s.mciWindow = HWND(WORD(status.dwReturn));
    if (s.mciWindow) {
        SetClassWord(s.mciWindow, GCW_STYLE, WORD(GetClassWord(s.mciWindow, GCW_STYLE) | CS_DBLCLKS));
        MCI_ANIM_RECT_PARMS where{};
        Send(MCI_WHERE, MCI_ANIM_WHERE_DESTINATION, &where);
        MoveWindow(s.mciWindow, 0, 0, int16_t(where.rc.right), int16_t(where.rc.bottom), TRUE);
    }
    mciSendCommand(s.mciDevice, MCI_SETVIDEO, MCI_SET_ON | MCI_SETVIDEO_ITEM_FLAG, 0);
    // The index may hold more slots than the file has frames (audio placed
    // in slots of its own): the transport moves within the device's frames.
    MCI_STATUS_PARMS length{};
    length.dwItem = MCI_STATUS_LENGTH;
    if (Send(MCI_STATUS, MCI_STATUS_ITEM, &length) == 0 && length.dwReturn > 0 &&
        length.dwReturn < movie->frameBudget)
        movie->frameBudget = WORD(length.dwReturn);
    return 1;
}

void MciClose() noexcept
{
    ShellState& s = Cap();
    if (!s.mciOpen) return;
    MCI_GENERIC_PARMS none{};
    Send(MCI_CLOSE, 0, &none);
    s.mciOpen = 0;
    s.mciDevice = 0;
    s.mciWindow = HWND{};
}

MCIERROR MciSeek(const MovieRecord* movie) noexcept
{
    if (!movie) return MCIERR_MISSING_PARAMETER;
    MCI_SEEK_PARMS seek{};
    if (movie->frameCounter <= 0) return Send(MCI_SEEK, MCI_SEEK_TO_START | MCI_WAIT, &seek);
    if (movie->frameCounter >= LastFrame(*movie)) return Send(MCI_SEEK, MCI_SEEK_TO_END | MCI_WAIT, &seek);
    seek.dwTo = DWORD(movie->frameCounter);
    return Send(MCI_SEEK, MCI_TO | MCI_WAIT, &seek);
}

MCIERROR MciPlay(DWORD from, DWORD to) noexcept
{
    ShellState& s = Cap();
    if (from <= 1) {
        MCI_SEEK_PARMS seek{};
        Send(MCI_SEEK, MCI_SEEK_TO_START, &seek);
        from = 0;
    }
    if (from >= to) {
        // Nothing to play: the end arrives at once.
        PostMessage(s.frameWindow, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, LPARAM(s.mciDevice));
        return 1;
    }
    MCI_PLAY_PARMS play{};
    play.dwCallback = DWORD(WORD(s.frameWindow));
    play.dwFrom = from;
    play.dwTo = to;
    const DWORD flags = MCI_NOTIFY | MCI_MCIAVI_PLAY_WINDOW | (from ? MCI_FROM : 0) | (to ? MCI_TO : 0);
    return Send(MCI_PLAY, flags, &play);
}

MCIERROR MciPause() noexcept
{
    MCI_GENERIC_PARMS none{};
    return Send(MCI_PAUSE, 0, &none);
}

MCIERROR MciStop() noexcept
{
    MCI_GENERIC_PARMS none{};
    return Send(MCI_STOP, 0, &none);
}

MCIERROR MciStep(BOOL forward, DWORD frames) noexcept
{
    MCI_ANIM_STEP_PARMS step{};
    step.dwFrames = frames;
    return Send(MCI_STEP, MCI_WAIT | (forward ? MCI_ANIM_STEP_FRAMES : MCI_STEP_REVERSE_FRAMES), &step);
}

void MciSetTracks(BOOL audio, BOOL video) noexcept
{
    const ShellState& s = Cap();
    if (!s.mciOpen) return;
    mciSendCommand(s.mciDevice, MCI_SETVIDEO, video ? MCI_SET_ON : MCI_SET_OFF, 0);
    mciSendCommand(s.mciDevice, MCI_SETAUDIO, audio ? MCI_SET_ON : MCI_SET_OFF, 0);
}

DWORD MciPosition() noexcept
{
    MCI_STATUS_PARMS status{};
    status.dwItem = MCI_STATUS_POSITION;
    return Send(MCI_STATUS, MCI_STATUS_ITEM, &status) == 0 ? status.dwReturn : 0;
}

void MciUpdate(HDC dc) noexcept
{
    MCI_ANIM_UPDATE_PARMS update{};
    update.hDC = dc;
    Send(MCI_UPDATE, MCI_DGV_UPDATE_HDC, &update);
}

// ---------------------------------------------------------------------------
// The playback view and transport

int16_t CapPlaySetupView(MovieRecord* movie) noexcept
{
    ShellState& s = Cap();
    if (!movie) return 0;
    FrameView& view = s.playView;
    if (!movie->capturing) {
        // Frames that no installed decompressor can decode would play as a
        // black picture: such a movie is refused before anything is set up.
        if (DecompressorAvailable(movie) != 1) {
            InvalidateRect(s.videoWindow, nullptr, FALSE);
            return 0;
        }
        if (movie->videoStreamCount > 0) {
            BITMAPINFOHEADER& f = movie->Format();
            view.header = f;
            view.header.biSize = sizeof(BITMAPINFOHEADER);
            view.header.biCompression = 0;
            const LONG rows = f.biHeight < 0 ? -f.biHeight : f.biHeight;
            view.header.biSizeImage = DWORD(std::min<uint64_t>(
                (uint64_t(f.biWidth) * f.biBitCount + 31) / 32 * 4 * uint64_t(rows), 0xFFFFFFFF));
            if (f.biBitCount > 8) {
                f.biClrUsed = 0;
                view.header.biClrUsed = 0;
            }
        }
        const DWORD perFrame = movie->mainHeader.dwMicroSecPerFrame;
        movie->capture.frameRate =
            WORD(std::max<DWORD>(1, perFrame ? std::min<DWORD>(1000000 / perFrame, 0xFFFF) : 1));
        movie->frameBudget = WORD(std::min<DWORD>(movie->mainHeader.dwTotalFrames, 0xFFFF));
    }
    movie->audioChunkBudget = movie->audioIndexCount;
    if (movie->frameBudget == 0 && movie->audioChunkBudget == 0) {
        s.errorCode = CAPERR_CORRUPT_DATA;
        InvalidateRect(s.videoWindow, nullptr, FALSE);
        return 0;
    }
    // Long movies: the products are taken in 64 bits.
    const uint64_t perFrame = movie->mainHeader.dwMicroSecPerFrame;
    if (movie->mainHeader.dwFlags & AVIF_WASCAPTUREFILE) {
        const uint64_t slots = uint64_t(movie->frameBudget) + movie->audioChunkBudget;
        movie->frameInterval = DWORD(slots ? perFrame * movie->frameBudget / slots / 1000 : perFrame / 1000);
    } else {
        movie->frameInterval = DWORD(perFrame / 1000);
        const DWORD initial = movie->mainHeader.dwInitialFrames;
        movie->audioChunkBudget =
            WORD(movie->audioChunkBudget > initial ? movie->audioChunkBudget - initial : 0);
    }
    const bool audio = movie->audioOn != 0, video = movie->videoOn != 0;
    s.track = audio && video ? CMD_AUDIO_VIDEO : audio ? CMD_AUDIO_ONLY : CMD_VIDEO_ONLY;
    return 1;
}

void MciPlayCommand(WORD command, LPARAM lParam) noexcept
{
    ShellState& s = Cap();
    MovieRecord& m = s.openMovie;
    if (!(s.mode & MODE_FILE_OPEN)) return;
    if (command != CMD_PLAY && !s.mciOpen) return;
    if (Playing() && s.mciOpen) ReadPosition(m);
    const bool forced = lParam == LPARAM_FORCED;
    switch (command) {
        case CMD_PLAY:
            StartPlay(lParam);
            return;
        case CMD_PAUSE:
            Pause(lParam);
            return;
        case CMD_STOP:
            if (!m.videoOn) m.frameCounter = s.playStart;
            PostMessage(s.frameWindow, WM_COMMAND, CMD_PAUSE, lParam);
            PostMessage(s.frameWindow, WM_COMMAND, CMD_BEGIN, lParam);
            SetPlayState(CMD_STOP);
            return;
        case CMD_REWIND:
        case CMD_FORWARD:
        case CMD_PREVIOUS:
        case CMD_NEXT:
            Step(command);
            break;
        case CMD_BEGIN:
        case CMD_END:
            m.frameCounter = command == CMD_BEGIN ? int16_t(0) : LastFrame(m);
            if (Playing()) MciStop();
            MciSeek(&m);
            break;
        default:
            return;
    }
    ReadPosition(m);
    if (!Playing() && !forced) CapMovieRepaint(s.videoWindow);
    CapStatusFrameCounter(&m);
}

void CapPlayNotify(WPARAM code) noexcept
{
    ShellState& s = Cap();
    if (code != MCI_NOTIFY_SUCCESSFUL || !Playing()) return;
    const HWND frame = s.frameWindow;
    if (s.repeat) {
        PostMessage(frame, WM_COMMAND, CMD_BEGIN, 0);
        PostMessage(frame, WM_COMMAND, CMD_PLAY, LPARAM_FORCED);
    } else if (s.prefs.back == 1) {
        SendMessage(frame, WM_COMMAND, CMD_STOP, 0);
        SendMessage(frame, WM_COMMAND, CMD_BEGIN, 0);
    } else {
        SendMessage(frame, WM_COMMAND, CMD_PAUSE, 0);
        SendMessage(frame, WM_COMMAND, CMD_END, LPARAM_FORCED);
    }
}

void CapPlayTimerTick() noexcept
{
    ShellState& s = Cap();
    if (!Playing() || s.prefs.dispFrames != 1 || !s.mciOpen) return;
    ReadPosition(s.openMovie);
    CapStatusFrameCounter(&s.openMovie);
}

void CapMovieRepaint(HWND window) noexcept
{
    ShellState& s = Cap();
    if (s.mciOpen && !s.openMovie.videoOn) {
        mciSendCommand(s.mciDevice, MCI_SETVIDEO, MCI_SET_ON, 0);
        MciSeek(&s.openMovie);
    }
    if (!window) return;
    InvalidateRect(window, nullptr, FALSE);
    UpdateWindow(window);
}

void CapShellSetTrack(WORD track) noexcept
{
    ShellState& s = Cap();
    MovieRecord& m = s.openMovie;
    if (s.mode & MODE_FILE_OPEN) {
        m.audioOn = track != CMD_VIDEO_ONLY ? 1 : 0;
        m.videoOn = track != CMD_AUDIO_ONLY ? 1 : 0;
        if (Playing()) MciSetTracks(m.audioOn, m.videoOn);
    }
    s.track = track;
    CapMenuSetState(track, &m);
}

void CapMovieClose() noexcept
{
    ShellState& s = Cap();
    if (s.playState != CMD_STOP && s.playState != 0)
        SendMessage(s.frameWindow, WM_COMMAND, CMD_STOP, LPARAM_FORCED);
    s.mode &= WORD(~MODE_FILE_OPEN);
    MciClose();
    CapPreviewTimerStop();
    MovieClose(&s.openMovie);
}

bool CapPlayFilter(const MSG& msg) noexcept
{
    const ShellState& s = Cap();
    const bool videoOff = (s.mode & MODE_FILE_OPEN) && !s.openMovie.videoOn;
    if (s.mciWindow && msg.hwnd == s.mciWindow) {
        if (msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONDBLCLK) {
            // The device's window lies at the video rectangle's origin: the point is the same.
            PostMessage(s.videoWindow, msg.message, msg.wParam, msg.lParam);
            return true;
        }
        if (Playing() && videoOff &&
            (msg.message == WM_PAINT || msg.message == WM_ERASEBKGND || msg.message == WM_NCPAINT)) {
            ValidateRect(s.mciWindow, nullptr);
            return true;
        }
        return false;
    }
    return msg.hwnd == s.videoWindow && msg.message == WM_ERASEBKGND && videoOff;
}

}  // namespace filmgrab
