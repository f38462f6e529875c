// The menu bar kept in step with the mode, the open movie, the driver's
// abilities and the play state: one routine, called with a state number
// after every change.
#include "capture.h"

namespace filmgrab {
namespace {

// The item's or the popup's state by command or by position.
void Enable(HMENU menu, UINT item, bool on, UINT by = MF_BYCOMMAND) noexcept
{
    // By command, Windows also searches the submenus, so passing the bar reaches any item. A popup
    // has no command of its own and needs MF_BYPOSITION with the menu that holds it.
    EnableMenuItem(menu, item, by | (on ? MF_ENABLED : MF_GRAYED));
}

void Check(HMENU menu, UINT id, bool on) noexcept
{
    CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

// ModifyMenu replaces the whole item, so id is passed twice: once to find it and once to keep it
// as the command. The new item is enabled and unchecked, whatever the old one was.
void Relabel(HMENU menu, UINT id, int16_t stringId) noexcept
{
    char text[64] = {};
    LoadString(Cap().instance, stringId, text, sizeof text);
    ModifyMenu(menu, id, MF_BYCOMMAND | MF_STRING, id, text);
}

// Control position 1 becomes a plain enabled item of the command.
void PlayItem(HMENU control, WORD command, int16_t stringId) noexcept
{
    // The item is found by position because its command changes between play, pause and freeze, so
    // no single id would always find it.
    char text[64] = {};
    LoadString(Cap().instance, stringId, text, sizeof text);
    ModifyMenu(control, MENU_CONTROL_PLAY, MF_BYPOSITION | MF_STRING, command, text);
}

void EnableAll(HMENU bar, std::initializer_list<WORD> ids, bool on) noexcept
{
    for (WORD id : ids) Enable(bar, id, on);
}

// The movie commands that are switched together: CaptureMode grays them, PlaybackMode enables them
// when a file is open.
constexpr std::initializer_list<WORD> TRANSPORT = {CMD_REWIND, CMD_FORWARD, CMD_PREVIOUS, CMD_NEXT,
                                                   CMD_BEGIN,  CMD_END,     CMD_REPEAT};

// Checks one of the three track commands and clears the others. The loop needs their ids to be
// consecutive, from CMD_AUDIO_ONLY to CMD_AUDIO_VIDEO. A null movie grays the volume popup.
void TrackState(HMENU bar, HMENU control, WORD track, const MovieRecord* movie) noexcept
{
    Enable(control, MENU_CONTROL_VOLUME, movie && movie->audioOn, MF_BYPOSITION);
    for (WORD id = CMD_AUDIO_ONLY; id <= CMD_AUDIO_VIDEO; ++id) Check(bar, id, id == track);
}

// Sets the items that depend on the devices and dialogs present and on which bars are shown.
void Created(HMENU bar) noexcept
{
    const ShellState& s = Cap();
    Enable(bar, CMD_VIDEO_FORMAT, s.videoIn != 0);
    Enable(bar, CMD_VIDEO_DISPLAY, s.displayDialog != 0);
    Enable(bar, CMD_VIDEO_SOURCE, s.sourceDialog != 0);
    Enable(bar, CMD_AUDIO_FORMAT, s.waveOutDevices != 0);
    Check(bar, CMD_DISPLAY_CAPTURING, s.prefs.display != 0);
    Enable(bar, CMD_CAPTURE_MODE, s.driverPresent != 0);
    Enable(bar, MENU_SETUP, s.driverPresent != 0, MF_BYPOSITION);
    // The label names what the command will do next, so a visible panel gets the text for hiding
    // it.
    Relabel(bar, CMD_CONTROL_PANEL, s.panelShown ? IDS_HIDE_PANEL : IDS_SHOW_PANEL);
    Relabel(bar, CMD_STATUS_BAR, s.statusShown ? IDS_HIDE_STATUS : IDS_SHOW_STATUS);
}

// Offers the tracks of the movie just opened; sound counts only if there is a wave output device.
// A null movie grays all three.
void Opened(HMENU bar, HMENU control, const MovieRecord* m) noexcept
{
    const bool wave = Cap().waveOutDevices != 0;
    const bool audio = m && m->audioOn, video = m && m->videoOn;
    Enable(bar, CMD_AUDIO_ONLY, audio && wave);
    Enable(bar, CMD_VIDEO_ONLY, video);
    Enable(bar, CMD_AUDIO_VIDEO, audio && video && wave);
    // Prefers both tracks, then video. A movie with sound and picture but no wave device therefore
    // gets CMD_VIDEO_ONLY.
    const WORD track = audio && video && wave ? CMD_AUDIO_VIDEO : video ? CMD_VIDEO_ONLY : CMD_AUDIO_ONLY;
    TrackState(bar, control, track, m);
}

// Sets up the menus for live video: the transport, track and file items that need a movie are
// grayed, and the play item becomes freeze or unfreeze.
void CaptureMode(HMENU bar, HMENU control) noexcept
{
    const ShellState& s = Cap();
    Check(bar, CMD_CAPTURE_MODE, true);
    Check(bar, CMD_PLAYBACK_MODE, false);
    Enable(bar, CMD_PREVIEW, true);
    Enable(bar, CMD_OVERLAY, s.externalOut != 0);
    Enable(bar, MENU_CONTROL, true, MF_BYPOSITION);
    Enable(bar, CMD_PLAY, true);
    Enable(bar, CMD_STOP, false);
    EnableAll(bar, TRANSPORT, false);
    Enable(control, MENU_CONTROL_VOLUME, false, MF_BYPOSITION);
    Enable(bar, MENU_SETUP, true, MF_BYPOSITION);
    Enable(bar, MENU_CAPTURE, true, MF_BYPOSITION);
    Enable(bar, CMD_CAPTURE, true);
    const BITMAPINFOHEADER& f = s.liveView.header;
    // The palette command needs a live format that uses a palette: 8 bits per pixel, uncompressed.
    Enable(bar, CMD_PALETTE, f.biBitCount == 8 && f.biCompression == 0);
    Enable(bar, CMD_SAVE_AS, false);
    Enable(bar, CMD_INFORMATION, false);
    for (WORD id = CMD_AUDIO_ONLY; id <= CMD_AUDIO_VIDEO; ++id) {
        Check(bar, id, false);
        Enable(bar, id, false);
    }
    CapPanelEnable(2);
    // The label follows the present state, but the command is CMD_FREEZE either way.
    PlayItem(control, CMD_FREEZE, s.frozen ? IDS_UNFREEZE : IDS_FREEZE);
}

void PlaybackMode(HMENU bar, HMENU control, const MovieRecord* m) noexcept
{
    const ShellState& s = Cap();
    // Both the mode flag and a record are required. The later reads of m rest on this, since each
    // stands behind a test of open.
    const bool open = (s.mode & MODE_FILE_OPEN) != 0 && m;
    const bool wave = s.waveOutDevices != 0;
    Check(bar, CMD_CAPTURE_MODE, false);
    Check(bar, CMD_PLAYBACK_MODE, true);
    Check(bar, CMD_OVERLAY, (s.mode & MODE_OVERLAY) != 0);
    Check(bar, CMD_PREVIEW, (s.mode & MODE_PREVIEW) != 0);
    // CMD_FREEZE is grayed while it may still sit in the play position; the PlayItem call at the
    // end then puts an enabled play item there.
    EnableAll(
        bar,
        {CMD_PREVIEW, CMD_OVERLAY, CMD_FREEZE, CMD_CENTER, CMD_CAPTURE, CMD_PALETTE, CMD_DISPLAY_CAPTURING},
        false);
    Enable(bar, MENU_CAPTURE, open, MF_BYPOSITION);
    Enable(bar, MENU_CONTROL, open, MF_BYPOSITION);
    EnableAll(bar, {CMD_STOP, CMD_SAVE_AS, CMD_INFORMATION}, open);
    EnableAll(bar, TRANSPORT, open);
    CapPanelEnable(open ? 1 : 0);
    Enable(control, MENU_CONTROL_VOLUME, open && m->audioOn, MF_BYPOSITION);
    // The track items go by the streams in the file, while the volume popup above goes by audioOn.
    Enable(bar, CMD_AUDIO_ONLY, open && m->audioStreamCount > 0 && wave);
    Enable(bar, CMD_VIDEO_ONLY, open && m->videoStreamCount > 0);
    Enable(bar, CMD_AUDIO_VIDEO, open && m->audioStreamCount > 0 && m->videoStreamCount > 0 && wave);
    // Without an open movie no track is checked, whatever s.track holds.
    for (WORD id = CMD_AUDIO_ONLY; id <= CMD_AUDIO_VIDEO; ++id) Check(bar, id, open && id == s.track);
    PlayItem(control, CMD_PLAY, IDS_PLAY);
}

// Preview and overlay exclude each other. CapMenuSetState passes only these two states, so
// anything but preview means overlay.
void Display(HMENU bar, WORD state) noexcept
{
    const bool preview = state == MENUSTATE_PREVIEW;
    Check(bar, CMD_OVERLAY, !preview);
    Check(bar, CMD_PREVIEW, preview);
    Enable(bar, CMD_DISPLAY_CAPTURING, preview);
    Enable(bar, CMD_CENTER, !preview);
}

void WholeBar(HMENU bar, bool on) noexcept
{
    for (UINT position = MENU_FILE; position <= MENU_HELP; ++position)
        Enable(bar, position, on, MF_BYPOSITION);
}

}  // namespace

// A state is either a MENUSTATE value or one of the three track commands, which select themselves.
// The movie may be null. Without a frame window or a menu bar nothing is done.
void CapMenuSetState(WORD state, const MovieRecord* movie) noexcept
{
    const HWND frame = Cap().frameWindow;
    const HMENU bar = frame ? GetMenu(frame) : HMENU{};
    if (!bar) return;
    const HMENU control = GetSubMenu(bar, MENU_CONTROL);
    switch (state) {
        case MENUSTATE_CREATED:
            Created(bar);
            break;
        case MENUSTATE_OPENED:
            Opened(bar, control, movie);
            break;
        case CMD_AUDIO_ONLY:
        case CMD_VIDEO_ONLY:
        case CMD_AUDIO_VIDEO:
            TrackState(bar, control, state, movie);
            break;
        // Stop can be chosen only while playing; in other play states the first control item
        // offers play again.
        case MENUSTATE_PLAY: {
            const bool playing = Cap().playState == CMD_PLAY;
            Enable(bar, CMD_STOP, playing);
            if (playing)
                PlayItem(control, CMD_PAUSE, IDS_PAUSE);
            else
                PlayItem(control, CMD_PLAY, IDS_PLAY);
            return;  // the bar itself does not change
        }
        case MENUSTATE_CAPTURE_MODE:
            CaptureMode(bar, control);
            break;
        case MENUSTATE_PLAYBACK_MODE:
            PlaybackMode(bar, control, movie);
            break;
        case MENUSTATE_PREVIEW:
        case MENUSTATE_OVERLAY:
            Display(bar, state);
            break;
        // Grays every popup for the length of a capture; MENUSTATE_CAPTURE_FINISHED has to follow
        // to enable them again.
        case MENUSTATE_CAPTURE_STARTED:
            WholeBar(bar, false);
            CapPanelEnable(3);
            break;
        case MENUSTATE_CAPTURE_FINISHED:
            WholeBar(bar, true);
            CapPanelEnable(2);
            break;
        default:
            return;
    }
    // Windows does not redraw the bar by itself when its top-level items change.
    DrawMenuBar(frame);
}

}  // namespace filmgrab
