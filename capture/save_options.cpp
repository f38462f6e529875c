// The Save Options dialog SAVEOPTION: target playback drive, compressor
// with its quality and configuration, data format and data track, and in
// its advanced half frame rate, data rate, key frames, interleaving with
// audio packing and CD-ROM padding, written into a scratch movie record on
// OK. Also the hook of the audio-format chooser that the capture and the
// Save Options share.
#include <algorithm>
#include <cstring>

#include "capture.h"
#include "outside/outside.h"

namespace filmgrab {

namespace {

// Runs a modal dialog whose working state sits in one SaveOptionsDialog, reached by the dialog
// procedure through the file-level pointer active. Initialisation clamps the stored values, lists
// the usable compressors and opens the stored one. From then on a change of compressor refreshes
// the format list and the enabled controls, while number fields, scroll bar and spins work on the
// same values. Drive and track choices go into the movie record at once, the rest on OK. The
// format list and the depth lookup share one filter, so a combo position means the same format in
// both.
constexpr DWORD COMPRESSOR_LIST_BYTES = 256;   // 128 compressor numbers
// 256 bytes hold 128 entries. Entry 0 is taken by "None", which leaves room for 127 compressors.
constexpr WORD COMPRESSOR_LIST_MAX = COMPRESSOR_LIST_BYTES / sizeof(int16_t);
constexpr UINT COMBO_CLOSED_UP = 8;
// Driver quality runs to 10000 and the dialog's to 100, so this default becomes 10000 / 100 = 100.
constexpr WORD QUALITY_DEFAULT = 10000;
constexpr int16_t DATA_RATE_MIN = 50, DATA_RATE_MAX = 4096, RATE_MAX = 30, KEY_MAX = 999, PACK_MAX = 30;

// The state of one run of the dialog, held on the stack of CapDlgSaveOptions. It owns the open
// compressor and the list block, and both have to be released before it goes out of scope.
struct SaveOptionsDialog {
    MovieRecord* movie = nullptr;
    CompressorHandleRecord codec{};
    HGLOBAL listBlock{};
    // Points into the locked listBlock, so it is valid only until FreeList unlocks and frees that
    // block.
    int16_t* list = nullptr;   // the compressor number behind each combo position; 0 is "None"
    WORD listCount = 0;
    int16_t opened = -1;       // the combo position of the open compressor
    bool advanced = false;
    int16_t fullHeight = 0, cutHeight = 0;
    // When set, SaveOptionsDlgFormats selects the stored format position again, provided the list
    // is long enough, instead of the preferred format.
    bool keepFormat = false;
    WORD available = 0;        // outputs: the low byte available, the high byte preferred
    // One byte for each output format: a mask of the input formats the compressor can make it
    // from, as SaveOptionsDlgFormatToDepth reads it.
    BYTE outputs[OUTPUT_TABLE_BYTES] = {};
    LONG quality = 100, frameRate = 15, dataRate = 300, keyEvery = 1, pack = 1;
    // The scroll position as a 16-bit copy of quality, because CapDlgScrollField is handed a
    // pointer to it. Code that changes one has to bring the other along.
    int16_t qualityBar = 100;
};

// How COMPRESSDLGPROC finds its state. It is set only while CapDlgSaveOptions is running, and is
// null outside it.
SaveOptionsDialog* active = nullptr;

void Enable(HWND dialog, int16_t id, bool on) noexcept
{
    if (const HWND w = GetDlgItem(dialog, id)) EnableWindow(w, on ? TRUE : FALSE);
}

bool Checked(HWND dialog, int16_t id) noexcept { return IsDlgButtonChecked(dialog, id) != 0; }

// Gives -1 (CB_ERR) when nothing is selected. Callers must either raise that to 0 or reject it
// before using it as an index.
int16_t Selection(HWND dialog, int16_t id) noexcept
{
    return int16_t(SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0));
}

// The range setter is looked up by ordinal in the NXUI library on each call. Without the library,
// the export or the spin control, nothing happens and the edit field still works by typing.
void SetSpinRange(HWND dialog, int16_t spin, int16_t low, int16_t high, int16_t edit, int16_t value) noexcept
{
    const HINSTANCE nxui = Cap().nxuiLibrary;
    if (!nxui) return;
    const auto proc = reinterpret_cast<outside::NxSetSpinRangeProc>(
        GetProcAddress(nxui, MAKEINTRESOURCE(outside::NXUI_ORD_SETSPINRANGE)));
    if (proc && GetDlgItem(dialog, spin)) proc(GetDlgItem(dialog, spin), low, high, edit, value);
}

// The handle is tested first, so with "None" chosen or after a failed open the compressor's
// features count as absent.
bool Temporal(const SaveOptionsDialog& d) noexcept { return d.codec.handle && d.codec.temporal; }
bool WithQuality(const SaveOptionsDialog& d) noexcept { return d.codec.handle && d.codec.supportsQuality; }
bool WithCompressor(const SaveOptionsDialog& d) noexcept { return d.codec.handle != HIC{}; }

// No selection, or a position beyond the table, counts as a custom drive, for which the padding
// box stays available.
WORD DriveKind(HWND dialog) noexcept
{
    const int16_t row = Selection(dialog, IDC_SAVEOPT_DRIVE);
    return row >= 0 && size_t(row) < std::size(SAVE_DRIVE_TABLE) ? SAVE_DRIVE_TABLE[row].kind : WORD(DRIVE_KIND_CUSTOM);
}

// The data-format items: the output behind each (0 8-bit, 1 16-bit, 2 24-bit, 3 YUV).
WORD FormatItems(WORD available, bool withCompressor, int16_t (&items)[4]) noexcept
{
    // Packs the offered formats without gaps, so combo positions differ from format numbers. With
    // available = 0x0D and no compressor, bits 0, 2 and 3 are set, YUV is dropped, items becomes
    // {0, 2} and n is 2, so position 1 means 24-bit. Both the filling and the decoding of the
    // combo must go through here.
    WORD n = 0;
    for (int16_t j = 0; j < 4; ++j) {
        if (!(available & (1 << j))) continue;
        if (j == OUTPUT_YUV && !withCompressor) continue;   // only a compressor makes YUV
        items[n++] = j;
    }
    return n;
}

// Sets the enabled state of the advanced controls from the check boxes, the track, the drive and
// the compressor. With on false it disables them all, which keeps the hidden ones out of the tab
// order and makes NumberFields skip their values on OK.
void SaveOptionsDlgAdvanced(HWND dialog, SaveOptionsDialog& d, bool on) noexcept
{
    const bool both = d.movie->save.dataTrack == SAVE_TRACK_BOTH;
    const bool video = d.movie->save.dataTrack == SAVE_TRACK_VIDEO;
    Enable(dialog, IDC_SAVEOPT_RATE_CHECK, on);
    Enable(dialog, IDC_SAVEOPT_RATE, on && Checked(dialog, IDC_SAVEOPT_RATE_CHECK));
    Enable(dialog, IDC_SAVEOPT_RATE_SPIN, on && Checked(dialog, IDC_SAVEOPT_RATE_CHECK));
    Enable(dialog, IDC_SAVEOPT_DATA_CHECK, on);
    Enable(dialog, IDC_SAVEOPT_DATA, on && Checked(dialog, IDC_SAVEOPT_DATA_CHECK));
    Enable(dialog, IDC_SAVEOPT_DATA_SPIN, on && Checked(dialog, IDC_SAVEOPT_DATA_CHECK));
    // Key frames only make sense for a compressor that works across frames, so these three also
    // need Temporal.
    Enable(dialog, IDC_SAVEOPT_KEY_CHECK, on && Temporal(d));
    Enable(dialog, IDC_SAVEOPT_KEY, on && Temporal(d) && Checked(dialog, IDC_SAVEOPT_KEY_CHECK));
    Enable(dialog, IDC_SAVEOPT_KEY_SPIN, on && Temporal(d) && Checked(dialog, IDC_SAVEOPT_KEY_CHECK));
    Enable(dialog, IDC_SAVEOPT_INTERLEAVE, on && !video && both);
    Enable(dialog, IDC_SAVEOPT_PACK, on && both && Checked(dialog, IDC_SAVEOPT_INTERLEAVE));
    const WORD kind = DriveKind(dialog);
    Enable(dialog, IDC_SAVEOPT_PAD, on && (kind == DRIVE_KIND_CUSTOM || kind == DRIVE_KIND_CDROM));
}

void SaveOptionsDlgFormats(HWND dialog, SaveOptionsDialog& d) noexcept
{
    const HWND combo = GetDlgItem(dialog, IDC_SAVEOPT_FORMAT);
    // OK is available only while at least one of the four output formats is.
    Enable(dialog, IDOK, (d.available & 0x0F) != 0);
    SendMessage(combo, CB_RESETCONTENT, 0, 0);
    int16_t items[4] = {};
    const WORD n = FormatItems(d.available, WithCompressor(d), items);
    static constexpr int DEPTHS[3] = {8, 16, 24};
    for (WORD k = 0; k < n; ++k) {
        char text[48] = {};
        // YUV is handled apart because it has no bit depth: DEPTHS holds three entries and index 3
        // would run past its end.
        if (items[k] == OUTPUT_YUV) {
            lstrcpyn(text, CapText(IDS_FORMAT_YUV), int16_t(sizeof text));
        } else {
            const WsArg args[1] = {WsArg(DEPTHS[items[k]])};
            wvsprintfn(text, sizeof text, CapText(WithCompressor(d) ? IDS_FORMAT_COMPRESSED : IDS_FORMAT_RGB),
                       std::span<const WsArg>(args, 1));
        }
        SendMessage(combo, CB_ADDSTRING, 0, PtrToLParam(text));
    }
    // With nothing to offer, the combo shows a single "none" line instead of staying blank.
    if (n == 0) {
        SendMessage(combo, CB_ADDSTRING, 0, PtrToLParam(CapText(IDS_INFO_NONE)));
        SendMessage(combo, CB_SETCURSEL, 0, 0);
        return;
    }
    int16_t pick = 0;
    const WORD previous = d.movie->save.chosenFormat;
    if (d.keepFormat && previous < n) {
        pick = int16_t(previous);
    } else {
        // Takes the first item whose preferred bit is set, or position 0 if there is none. For
        // example, available = 0x0407 offers 8, 16 and 24-bit and prefers bit 2, so the third item
        // is picked.
        for (WORD k = 0; k < n; ++k)
            if (d.available & (1 << (items[k] + SOURCE_FORMAT_PREFERRED_SHIFT))) {
                pick = int16_t(k);
                break;
            }
    }
    SendMessage(combo, CB_SETCURSEL, WPARAM(pick), 0);
}

// Keeps the value, the bar and the edit text in step. The value is stored first because setting
// the text sends EN_CHANGE, whose handler moves the bar to d.quality.
void SetQuality(HWND dialog, SaveOptionsDialog& d, LONG quality) noexcept
{
    d.quality = std::clamp<LONG>(quality, 1, 100);
    d.qualityBar = int16_t(d.quality);
    SetDlgItemInt(dialog, IDC_SAVEOPT_QUALITY, UINT(d.quality), FALSE);
    SetScrollPos(GetDlgItem(dialog, IDC_SAVEOPT_QUALITY_BAR), SB_CTL, d.qualityBar, TRUE);
}

// Brings the dialog into line with the selected compressor: reopens it if needed, enables what it
// supports and rebuilds the format list. With initial true it stops there, so the stored quality
// and key frame values are not replaced by the driver's defaults.
void SaveOptionsDlgCompressor(HWND dialog, SaveOptionsDialog& d, bool initial) noexcept
{
    const int16_t selected = std::max<int16_t>(Selection(dialog, IDC_SAVEOPT_COMPRESSOR), 0);
    const bool changed = selected != d.opened;
    // The last condition tries again when a compressor is selected but its earlier open left no
    // handle.
    if (initial || changed || (selected > 0 && !d.codec.handle)) {
        // The old compressor is closed before its record is wiped, or its handle would be lost.
        // The wiped record also keeps the old feature flags from surviving a failed open.
        CodecClose(&d.codec.handle);
        d.codec = CompressorHandleRecord{};
        if (selected > 0 && selected < int16_t(d.listCount)) CompressorOpen(d.list[selected], &d.codec);
        d.opened = selected;
    }
    const HIC hic = d.codec.handle;
    // ICQUERY only asks the driver whether it has a configuration dialog and does not show it.
    Enable(dialog, IDC_SAVEOPT_CONFIGURE, hic && ICSendMessage(hic, ICM_CONFIGURE, ICQUERY, 0) == ICERR_OK);
    Enable(dialog, IDC_SAVEOPT_QUALITY_LABEL, WithQuality(d));
    Enable(dialog, IDC_SAVEOPT_QUALITY_BAR, WithQuality(d));
    Enable(dialog, IDC_SAVEOPT_QUALITY, WithQuality(d));
    Enable(dialog, IDC_SAVEOPT_KEY_LABEL, Temporal(d));
    // While the advanced half is folded away its controls stay disabled. ShowAdvanced works out
    // their state when it opens.
    if (d.advanced) {
        Enable(dialog, IDC_SAVEOPT_KEY_CHECK, Temporal(d));
        Enable(dialog, IDC_SAVEOPT_KEY, Temporal(d) && Checked(dialog, IDC_SAVEOPT_KEY_CHECK));
        Enable(dialog, IDC_SAVEOPT_KEY_SPIN, Temporal(d) && Checked(dialog, IDC_SAVEOPT_KEY_CHECK));
    }
    // Without a compressor nothing refills this table, so the masks of the previous one must not
    // linger.
    std::memset(d.outputs, 0, sizeof d.outputs);
    // The save converts any depth to any other through FGCONV, so a compressor
    // is offered the three RGB depths besides the source's own, as when it
    // was listed: one listed for its 8-bit input has its outputs for a 24-bit movie.
    if (hic)
        d.available =
            CompressorOutputFormats(d.movie, &d.codec, WORD(d.movie->save.sourceFormats | 7), d.outputs);
    else d.available = WORD(d.movie->save.sourceFormats | 7);
    SaveOptionsDlgFormats(dialog, d);
    if (initial || !changed) return;
    // A compressor chosen by the user brings its own defaults.
    if (!WithQuality(d)) CheckDlgButton(dialog, IDC_SAVEOPT_DATA_CHECK, 0);
    if (!Temporal(d)) CheckDlgButton(dialog, IDC_SAVEOPT_KEY_CHECK, 0);
    // The boxes may just have been cleared, so the edit fields and spins beside them have to
    // follow.
    if (d.advanced) SaveOptionsDlgAdvanced(dialog, d, true);
    // These values hold when the driver is not asked or leaves its answer unwritten, since the
    // results of the messages are not checked.
    DWORD key = 1, quality = QUALITY_DEFAULT;
    if (Temporal(d)) ICSendMessage(hic, ICM_GETDEFAULTKEYFRAMERATE, PtrToLParam(&key), 0);
    if (WithQuality(d)) ICSendMessage(hic, ICM_GETDEFAULTQUALITY, PtrToLParam(&quality), 0);
    // A zero answer leaves the current interval alone. The clamp is made on the unsigned value, so
    // a huge number ends at 999 instead of turning negative.
    if (key != 0) {
        d.keyEvery = LONG(std::clamp<DWORD>(key, 1, KEY_MAX));
        SetSpinRange(dialog, IDC_SAVEOPT_KEY_SPIN, 1, KEY_MAX, IDC_SAVEOPT_KEY, int16_t(d.keyEvery));
        SetDlgItemInt(dialog, IDC_SAVEOPT_KEY, UINT(d.keyEvery), FALSE);
    }
    // A driver answer of 7500 becomes 75. One of 50 divides to 0, which SetQuality raises to 1.
    if (quality != 0) SetQuality(dialog, d, LONG(quality / 100));
}

// Clears the members after freeing, so the second call, made by CapDlgSaveOptions after
// SaveOptionsDlgEnd, finds nothing to do.
void FreeList(SaveOptionsDialog& d) noexcept
{
    if (d.listBlock) {
        GlobalUnlock(d.listBlock);
        GlobalFree(d.listBlock);
    }
    d.listBlock = HGLOBAL{};
    d.list = nullptr;
    d.listCount = 0;
}

// Fills the compressor combo and d.list side by side, so that list[k] belongs to combo position k.
// That holds only while the combo keeps the strings in the order they are added, so it must not
// sort. Returns false only if the list block cannot be allocated or locked.
bool FillCompressors(HWND dialog, SaveOptionsDialog& d) noexcept
{
    d.listBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, COMPRESSOR_LIST_BYTES);
    d.list = d.listBlock ? static_cast<int16_t*>(GlobalLock(d.listBlock)) : nullptr;
    if (!d.list) {
        if (d.listBlock) GlobalFree(d.listBlock);
        d.listBlock = HGLOBAL{};
        return false;
    }
    SaveOptions& o = d.movie->save;
    const HWND combo = GetDlgItem(dialog, IDC_SAVEOPT_COMPRESSOR);
    SendMessage(combo, CB_ADDSTRING, 0, PtrToLParam(CapText(IDS_INFO_NONE)));
    // No compressor has the number -1, so "None" cannot be mistaken for compressor 0.
    d.list[0] = -1;
    d.listCount = 1;
    int16_t pick = 0;
    for (int16_t n = 0; d.listCount < COMPRESSOR_LIST_MAX && CompressorHandler(n); ++n) {
        CompressorHandleRecord record{};
        if (CompressorOpen(n, &record) != 1) continue;
        BYTE table[OUTPUT_TABLE_BYTES] = {};
        // Each compressor is opened just long enough to see whether it can produce any output for
        // this movie. A movie without a video stream is offered only "None".
        if (d.movie->videoStreamCount &&
            CompressorOutputFormats(d.movie, &record, WORD(o.sourceFormats | 7), table) != 0) {
            ICINFO info{};
            ICGetInfo(record.handle, &info, sizeof info);
            // Makes sure the text ends inside its buffer before the combo reads it.
            info.szDescription[sizeof info.szDescription - 1] = 0;
            SendMessage(combo, CB_ADDSTRING, 0, PtrToLParam(info.szDescription));
            // The stored index is the compressor number plus one, leaving 0 for "None": compressor
            // 4 is matched by a stored 5.
            if (o.compressorIndex == WORD(n + 1)) pick = int16_t(d.listCount);
            d.list[d.listCount++] = n;
        }
        CodecClose(&record.handle);
    }
    d.keepFormat = o.optionsConfirmed && o.compressorIndex == WORD(pick);
    o.compressorIndex = WORD(pick);
    SendMessage(combo, CB_SETCURSEL, WPARAM(pick), 0);
    return true;
}

// Applies the presets of a drive row: padding for a CD-ROM, a data rate limit for everything but a
// custom drive. The row indexes the table unchecked, so the caller has to test it first.
void ChooseDrive(HWND dialog, SaveOptionsDialog& d, int16_t row) noexcept
{
    SaveOptions& o = d.movie->save;
    const SaveDriveRow& r = SAVE_DRIVE_TABLE[row];
    o.targetDrive = row;
    CheckDlgButton(dialog, IDC_SAVEOPT_PAD, r.kind == DRIVE_KIND_CDROM);
    CheckDlgButton(dialog, IDC_SAVEOPT_DATA_CHECK, r.kind != DRIVE_KIND_CUSTOM);
    if (d.advanced) {
        Enable(dialog, IDC_SAVEOPT_PAD, r.kind != DRIVE_KIND_HARDDISK);
        Enable(dialog, IDC_SAVEOPT_DATA, r.kind != DRIVE_KIND_CUSTOM);
        Enable(dialog, IDC_SAVEOPT_DATA_SPIN, r.kind != DRIVE_KIND_CUSTOM);
    }
    // A row without a rate keeps the data rate the user already had.
    if (r.rateKB) {
        d.dataRate = r.rateKB;
        SetSpinRange(dialog, IDC_SAVEOPT_DATA_SPIN, DATA_RATE_MIN, DATA_RATE_MAX, IDC_SAVEOPT_DATA, int16_t(d.dataRate));
        SetDlgItemInt(dialog, IDC_SAVEOPT_DATA, UINT(d.dataRate), FALSE);
    }
}

// The combo position is stored directly as the track value, so the order in which
// SaveOptionsDlgInit adds the two strings must match the SAVE_TRACK constants.
void ChooseTrack(HWND dialog, SaveOptionsDialog& d) noexcept
{
    SaveOptions& o = d.movie->save;
    const int16_t row = Selection(dialog, IDC_SAVEOPT_TRACK);
    if (row < 0) return;
    o.dataTrack = WORD(row);
    const bool both = o.dataTrack == SAVE_TRACK_BOTH;
    CheckDlgButton(dialog, IDC_SAVEOPT_INTERLEAVE, both ? 1 : 0);
    Enable(dialog, IDC_SAVEOPT_PACK_LABEL, both);
    Enable(dialog, IDC_SAVEOPT_PACK_SPIN, both);
    Enable(dialog, IDC_SAVEOPT_PACK_FRAMES, both);
    Enable(dialog, IDC_SAVEOPT_AUDIO, both);
    if (d.advanced) {
        Enable(dialog, IDC_SAVEOPT_INTERLEAVE, both);
        Enable(dialog, IDC_SAVEOPT_PACK, both);
    }
}

// Folds or unfolds the lower half by changing only the window's height. fullHeight and cutHeight
// must have been measured before the first call.
void ShowAdvanced(HWND dialog, SaveOptionsDialog& d, bool on) noexcept
{
    d.advanced = on;
    SetDlgItemText(dialog, IDC_SAVEOPT_ADVANCE, on ? "<<Ad&vance" : "Ad&vance>>");
    RECT w{};
    GetWindowRect(dialog, &w);
    SetWindowPos(dialog, HWND{}, 0, 0, int16_t(w.right - w.left), on ? d.fullHeight : d.cutHeight,
                 SWP_NOMOVE | SWP_NOZORDER);
    SaveOptionsDlgAdvanced(dialog, d, on);
    // The half that comes into view is painted afresh, its controls with it.
    InvalidateRect(dialog, nullptr, TRUE);
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) InvalidateRect(c, nullptr, TRUE);
}

// Fills the controls from the movie record. The order matters: the compressor list must exist
// before SaveOptionsDlgCompressor reads the selection, and the heights are taken while the window
// still has its full size.
void SaveOptionsDlgInit(HWND dialog, SaveOptionsDialog& d) noexcept
{
    MovieRecord& m = *d.movie;
    SaveOptions& o = m.save;
    CapWindowPlace(dialog, PLACE_CENTRE);
    const HWND track = GetDlgItem(dialog, IDC_SAVEOPT_TRACK);
    SendMessage(track, CB_ADDSTRING, 0, PtrToLParam(CapText(IDS_INFO_AUDIO_AND_VIDEO)));
    SendMessage(track, CB_ADDSTRING, 0, PtrToLParam(CapText(IDS_INFO_VIDEO_ONLY)));
    // A track value beyond video only has no line in this combo, and is shown as no selection.
    SendMessage(track, CB_SETCURSEL, o.dataTrack <= SAVE_TRACK_VIDEO ? WPARAM(o.dataTrack) : WPARAM(-1), 0);
    if (!m.audioStreamCount) {
        Enable(dialog, IDC_SAVEOPT_TRACK, false);
        Enable(dialog, IDC_SAVEOPT_TRACK_LABEL, false);
    }
    if (o.dataTrack != SAVE_TRACK_BOTH) {
        for (int16_t id : {IDC_SAVEOPT_INTERLEAVE, IDC_SAVEOPT_PACK, IDC_SAVEOPT_PACK_SPIN, IDC_SAVEOPT_PACK_LABEL,
                           IDC_SAVEOPT_PACK_FRAMES, IDC_SAVEOPT_AUDIO})
            Enable(dialog, id, false);
    }
    // The target drive: one that matches the padding and the data rate, else "Custom".
    int16_t row = o.targetDrive;
    // A row stored earlier wins, and the padding and data rate boxes then come from the record.
    // Otherwise a row is searched for and the boxes follow its kind.
    const bool chosenBefore = row >= 0 && size_t(row) < std::size(SAVE_DRIVE_TABLE);
    if (!chosenBefore) {
        row = 0;
        const WORD kind = o.padForCdRom ? DRIVE_KIND_CDROM : DRIVE_KIND_HARDDISK;
        // Both kind and rate must match exactly. If no row does, row 0 stays selected.
        for (size_t i = 0; i < std::size(SAVE_DRIVE_TABLE); ++i)
            if (SAVE_DRIVE_TABLE[i].kind == kind && SAVE_DRIVE_TABLE[i].rateKB == d.dataRate) {
                row = int16_t(i);
                break;
            }
        CheckDlgButton(dialog, IDC_SAVEOPT_PAD, SAVE_DRIVE_TABLE[row].kind == DRIVE_KIND_CDROM);
        CheckDlgButton(dialog, IDC_SAVEOPT_DATA_CHECK, SAVE_DRIVE_TABLE[row].kind != DRIVE_KIND_CUSTOM);
    } else {
        CheckDlgButton(dialog, IDC_SAVEOPT_PAD, o.padForCdRom ? 1 : 0);
        CheckDlgButton(dialog, IDC_SAVEOPT_DATA_CHECK, (o.optionFlags & SAVE_OPTION_DATA_RATE) ? 1 : 0);
    }
    o.targetDrive = row;
    CheckDlgButton(dialog, IDC_SAVEOPT_RATE_CHECK, (o.optionFlags & SAVE_OPTION_FRAME_RATE) ? 1 : 0);
    CheckDlgButton(dialog, IDC_SAVEOPT_KEY_CHECK, (o.optionFlags & SAVE_OPTION_KEY_FRAMES) ? 1 : 0);
    CheckDlgButton(dialog, IDC_SAVEOPT_INTERLEAVE, (o.optionFlags & SAVE_OPTION_INTERLEAVE) ? 1 : 0);
    SetSpinRange(dialog, IDC_SAVEOPT_DATA_SPIN, DATA_RATE_MIN, DATA_RATE_MAX, IDC_SAVEOPT_DATA, int16_t(d.dataRate));
    SetSpinRange(dialog, IDC_SAVEOPT_RATE_SPIN, 1, RATE_MAX, IDC_SAVEOPT_RATE, int16_t(d.frameRate));
    SetSpinRange(dialog, IDC_SAVEOPT_KEY_SPIN, 1, KEY_MAX, IDC_SAVEOPT_KEY, int16_t(d.keyEvery));
    SetSpinRange(dialog, IDC_SAVEOPT_PACK_SPIN, 1, PACK_MAX, IDC_SAVEOPT_PACK, int16_t(d.pack));
    CapDlgScrollField(dialog, WM_INITDIALOG, 0, HWND{}, 0, 1, 100, 10, GetDlgItem(dialog, IDC_SAVEOPT_QUALITY_BAR),
                      &d.qualityBar);
    // FillCompressors has already released its block and no compressor is open yet, so the dialog
    // can end directly. The -1 becomes the result of CapDlgSaveOptions.
    if (!FillCompressors(dialog, d)) {
        EndDialog(dialog, -1);
        return;
    }
    const HWND drive = GetDlgItem(dialog, IDC_SAVEOPT_DRIVE);
    for (const SaveDriveRow& r : SAVE_DRIVE_TABLE) SendMessage(drive, CB_ADDSTRING, 0, PtrToLParam(CapText(r.stringId)));
    // Selecting by message sends no CBN_SELCHANGE, so ChooseDrive does not run and the stored rate
    // and boxes are kept.
    SendMessage(drive, CB_SETCURSEL, WPARAM(row), 0);
    SaveOptionsDlgCompressor(dialog, d, true);
    // The dialog opens cut below the separator, its advanced half hidden.
    RECT w{}, separator{};
    GetWindowRect(dialog, &w);
    GetWindowRect(GetDlgItem(dialog, IDC_SAVEOPT_SEPARATOR), &separator);
    // Both rectangles are in screen coordinates, so the differences are window heights with the
    // caption included. A window from 100 to 500 with the separator at 340 gives 400 and 240.
    d.fullHeight = int16_t(w.bottom - w.top);
    d.cutHeight = int16_t(separator.top - w.top);
    ShowAdvanced(dialog, d, false);
}

// The common way out for OK and Cancel. Anything that needs d.list or the open compressor has to
// be done before this call.
void SaveOptionsDlgEnd(HWND dialog, SaveOptionsDialog& d, int16_t result) noexcept
{
    FreeList(d);
    CodecClose(&d.codec.handle);
    d.codec = CompressorHandleRecord{};
    EndDialog(dialog, result);
}

// Moves the state of the dialog into the movie record. The numbers need no check here, because
// NumberFields has already seen the same message and would have held it back.
void SaveOptionsDlgOk(HWND dialog, SaveOptionsDialog& d) noexcept
{
    MovieRecord& m = *d.movie;
    SaveOptions& o = m.save;
    o.padForCdRom = Checked(dialog, IDC_SAVEOPT_PAD) ? 1 : 0;
    o.optionFlags = WORD((Checked(dialog, IDC_SAVEOPT_RATE_CHECK) ? SAVE_OPTION_FRAME_RATE : 0) |
                         (Checked(dialog, IDC_SAVEOPT_DATA_CHECK) ? SAVE_OPTION_DATA_RATE : 0) |
                         (Checked(dialog, IDC_SAVEOPT_KEY_CHECK) ? SAVE_OPTION_KEY_FRAMES : 0) |
                         (Checked(dialog, IDC_SAVEOPT_INTERLEAVE) ? SAVE_OPTION_INTERLEAVE : 0));
    const int16_t format = std::max<int16_t>(Selection(dialog, IDC_SAVEOPT_FORMAT), 0);
    o.chosenFormat = WORD(format);
    // A save of audio alone needs no video format, so it passes even when none is available.
    if (o.dataTrack != SAVE_TRACK_AUDIO) {
        if (!(d.available & 0x0F)) {
            Cap().errorCode = 0;
            CapMsgBoxRaw(dialog, CapText(IDS_INVALID_COMPRESSION), CapText(CAP_CAPTION_STRING),
                         MB_OK | MB_ICONSTOP);
            SetFocus(GetDlgItem(dialog, IDC_SAVEOPT_COMPRESSOR));
            return;
        }
        // The combo position depends on which formats were offered, so it is translated into the
        // format number to feed the save.
        o.dataFormatIndex = SaveOptionsDlgFormatToDepth(d.available, d.outputs, WithCompressor(d), format);
    }
    o.quality = WORD(d.quality);
    m.capture.frameRate = WORD(d.frameRate);
    o.dataRateKB = WORD(d.dataRate);
    o.keyFrameEvery = WORD(d.keyEvery);
    o.audioPackEvery = WORD(d.pack);
    const int16_t position = std::max<int16_t>(Selection(dialog, IDC_SAVEOPT_COMPRESSOR), 0);
    // Stored as number plus one: a position whose list entry is 4 gives 5, and "None" gives 0. The
    // list is read here because the next call frees it.
    o.compressorIndex = position > 0 && position < int16_t(d.listCount) ? WORD(d.list[position] + 1) : 0;
    SaveOptionsDlgEnd(dialog, d, 1);
}

BOOL SaveOptionsCommand(HWND dialog, SaveOptionsDialog& d, WORD id, WORD code) noexcept
{
    // Repaints what the drop-down covered as soon as it closes, before a slower step such as
    // opening a compressor.
    if (code == COMBO_CLOSED_UP) {
        UpdateWindow(dialog);
        InvalidateRect(GetDlgItem(dialog, int16_t(id)), nullptr, TRUE);
    }
    switch (int16_t(id)) {
        case IDOK:
            SaveOptionsDlgOk(dialog, d);
            return TRUE;
        case IDCANCEL:
            SaveOptionsDlgEnd(dialog, d, 0);
            return TRUE;
        case IDC_SAVEOPT_COMPRESSOR:
            if (code == CBN_SELCHANGE) SaveOptionsDlgCompressor(dialog, d, false);
            return TRUE;
        case IDC_SAVEOPT_DRIVE:
            if (code == CBN_SELCHANGE) {
                const int16_t row = Selection(dialog, IDC_SAVEOPT_DRIVE);
                if (row >= 0 && size_t(row) < std::size(SAVE_DRIVE_TABLE)) ChooseDrive(dialog, d, row);
            }
            return TRUE;
        case IDC_SAVEOPT_TRACK:
            if (code == CBN_SELCHANGE) ChooseTrack(dialog, d);
            return TRUE;
        case IDC_SAVEOPT_RATE_CHECK:
        case IDC_SAVEOPT_DATA_CHECK:
        case IDC_SAVEOPT_KEY_CHECK: {
            const int16_t edit = id == IDC_SAVEOPT_RATE_CHECK   ? IDC_SAVEOPT_RATE
                                 : id == IDC_SAVEOPT_DATA_CHECK ? IDC_SAVEOPT_DATA
                                                                : IDC_SAVEOPT_KEY;
            const bool on = Checked(dialog, int16_t(id));
            Enable(dialog, edit, on);
            // Relies on each spin control having the id directly after that of its edit field.
            // Keep these pairs adjacent when changing the resource ids.
            Enable(dialog, int16_t(edit + 1), on);
            return TRUE;
        }
        case IDC_SAVEOPT_INTERLEAVE: {
            const bool on = Checked(dialog, IDC_SAVEOPT_INTERLEAVE);
            Enable(dialog, IDC_SAVEOPT_PACK_LABEL, on);
            Enable(dialog, IDC_SAVEOPT_PACK_SPIN, on);
            Enable(dialog, IDC_SAVEOPT_PACK_FRAMES, on);
            if (d.advanced) Enable(dialog, IDC_SAVEOPT_PACK, on);
            return TRUE;
        }
        case IDC_SAVEOPT_ADVANCE:
            ShowAdvanced(dialog, d, !d.advanced);
            return TRUE;
        case IDC_SAVEOPT_QUALITY:
            if (code == EN_CHANGE) {
                // The number may be out of range while it is being typed, so only the bar is
                // clamped: a value of 250 puts it at 100 and leaves d.quality as it is.
                d.qualityBar = int16_t(std::clamp<LONG>(d.quality, 1, 100));
                SetScrollPos(GetDlgItem(dialog, IDC_SAVEOPT_QUALITY_BAR), SB_CTL, d.qualityBar, TRUE);
            }
            return TRUE;
        case IDC_SAVEOPT_CONFIGURE:
            // The driver gets the dialog as the parent window for its own configuration dialog.
            if (d.codec.handle) ICSendMessage(d.codec.handle, ICM_CONFIGURE, LPARAM(WORD(dialog)), 0);
            return TRUE;
        case IDC_SAVEOPT_AUDIO:
            CapDlgSaveAudioFormat(dialog, d.movie);
            return TRUE;
        default:
            return FALSE;
    }
}

// The five number fields: each stored as it is typed, checked on OK. A
// field of the hidden or disabled half keeps its value rather than falling
// to its minimum.
bool NumberFields(HWND dialog, SaveOptionsDialog& d, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    struct Field {
        int16_t id;
        LONG low, high;
        LONG* value;
    };
    // These limits repeat those given to the spin controls and to the clamps at WM_INITDIALOG.
    // Change them together.
    const Field fields[] = {
        {IDC_SAVEOPT_QUALITY, 1, 100, &d.quality},
        {IDC_SAVEOPT_RATE, 1, RATE_MAX, &d.frameRate},
        {IDC_SAVEOPT_DATA, DATA_RATE_MIN, DATA_RATE_MAX, &d.dataRate},
        {IDC_SAVEOPT_KEY, 1, KEY_MAX, &d.keyEvery},
        {IDC_SAVEOPT_PACK, 1, PACK_MAX, &d.pack},
    };
    for (const Field& f : fields) {
        if (message == WM_COMMAND && wParam == IDOK && !IsWindowEnabled(GetDlgItem(dialog, f.id))) continue;
        // The first field to refuse ends the loop. COMPRESSDLGPROC then treats the message as
        // handled, so a bad number on OK keeps the dialog open.
        if (!CapDlgNumberField(dialog, message, wParam, lParam, f.low, f.high, FALSE, 0, f.id, f.value)) return false;
    }
    return true;
}

}  // namespace

// Turns a combo position into the format the frames must have when they are handed on. Without a
// compressor that is the chosen format itself. With one it is an input from which the compressor
// can make the chosen output.
WORD SaveOptionsDlgFormatToDepth(WORD available, const BYTE* outputTable, BOOL withCompressor, int16_t selection) noexcept
{
    int16_t items[4] = {};
    const WORD n = FormatItems(available, withCompressor != FALSE, items);
    if (n == 0) return 0;
    // No selection (-1) falls to the first item, and a position past the end to the last.
    const int16_t j = items[std::clamp<int16_t>(selection, 0, int16_t(n - 1))];
    if (!withCompressor || !outputTable) return WORD(j);
    const BYTE a = outputTable[j];
    // The same format in and out is preferred, and an empty mask also leaves the choice as it is.
    if (a == 0 || (a & (1 << j))) return WORD(j);
    // Otherwise the highest accepted input wins. If 24-bit output (j = 2) has the mask 0x03,
    // inputs 3 and 2 fail and 1 is returned, so 16-bit frames are fed.
    for (int16_t input = OUTPUT_YUV; input >= 0; --input)
        if (a & (1 << input)) return WORD(input);
    return WORD(j);
}

BOOL CALLBACK COMPRESSDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    SaveOptionsDialog* d = active;
    if (!d || !d->movie) return FALSE;
    if (message == WM_INITDIALOG) {
        // The values within their ranges before the fields show them.
        const SaveOptions& o = d->movie->save;
        d->dataRate = std::clamp<LONG>(o.dataRateKB, DATA_RATE_MIN, DATA_RATE_MAX);
        d->keyEvery = std::clamp<LONG>(o.keyFrameEvery, 1, KEY_MAX);
        d->frameRate = std::clamp<LONG>(d->movie->capture.frameRate, 1, RATE_MAX);
        d->pack = std::clamp<LONG>(o.audioPackEvery, 1, PACK_MAX);
        d->quality = o.quality >= 1 && o.quality <= 100 ? o.quality : 100;
        d->qualityBar = int16_t(d->quality);
    }
    // The number fields see each message first, and one they refuse goes no further.
    if (!NumberFields(dialog, *d, message, wParam, lParam)) return TRUE;
    switch (message) {
        case WM_INITDIALOG:
            SaveOptionsDlgInit(dialog, *d);
            return TRUE;
        case WM_CTLCOLOR:
            return CapDlgLightGray(wParam, lParam);
        case WM_MOVE:
        case WM_LBUTTONDOWN:
            DlgCloseDropDown();
            return FALSE;
        case WM_HSCROLL: {
            const DWORD moved = CapDlgScrollField(dialog, message, wParam, HWND(HIWORD(lParam)), int16_t(LOWORD(lParam)),
                                                  1, 100, 10, GetDlgItem(dialog, IDC_SAVEOPT_QUALITY_BAR),
                                                  &d->qualityBar);
            // A zero low word is taken as no movement, so the edit text is rewritten only when the
            // bar has changed.
            if (LOWORD(moved)) {
                d->quality = d->qualityBar;
                SetDlgItemInt(dialog, IDC_SAVEOPT_QUALITY, UINT(d->quality), FALSE);
            }
            return TRUE;
        }
        case WM_COMMAND:
            // Win16 packing: wParam is the control id and the high word of lParam the notification
            // code.
            return SaveOptionsCommand(dialog, *d, WORD(wParam), HIWORD(lParam));
        default:
            return FALSE;
    }
}

// Returns 1 for OK, 0 for Cancel or a null movie, and -1 if the dialog could not be created or its
// list not allocated. The record is changed while the dialog is still open, so a caller that wants
// Cancel to discard everything must pass a copy.
int16_t CapDlgSaveOptions(HWND owner, MovieRecord* movie) noexcept
{
    if (!movie) return 0;
    SaveOptionsDialog state{};
    state.movie = movie;
    // The previous pointer is put back afterwards, so a nested run does not cut the outer dialog
    // off from its state.
    SaveOptionsDialog* before = active;
    active = &state;
    const int16_t r = DialogBox(Cap().instance, "SAVEOPTION", owner, COMPRESSDLGPROC);
    active = before;
    // Covers endings that did not pass through SaveOptionsDlgEnd. After a normal OK or Cancel the
    // members are already cleared.
    FreeList(state);
    CodecClose(&state.codec.handle);
    return r;
}

// Returning FALSE lets the chooser go on with its own handling, so the hook only adds colours,
// drop-down closing and repainting.
UINT CALLBACK FORMATCHOOSEHOOKPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            SetFocus(GetDlgItem(dialog, 100));
            // FALSE tells Windows that the focus has been set here. TRUE would move it to the
            // default control.
            return FALSE;
        case WM_CTLCOLOR:
            return UINT(CapDlgLightGray(wParam, lParam));
        case WM_MOVE:
        case WM_LBUTTONDOWN:
            DlgCloseDropDown();
            return FALSE;
        case WM_COMMAND:
            if (HIWORD(lParam) == COMBO_CLOSED_UP) {
                UpdateWindow(dialog);
                // In Win16 the low word of lParam is the window handle of the control that sent
                // the notification.
                InvalidateRect(HWND(LOWORD(lParam)), nullptr, TRUE);
            }
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace filmgrab
