// The File Information dialog INFORMATION: the facts of one movie record
// (file, rate, length, video and audio), and the two text routines that
// other dialogs share: a path shortened for display and a number written
// with the thousands separator.
#include <algorithm>
#include <cstring>

#include "avi_reader.h"
#include "capture.h"

namespace filmgrab {

namespace {

constexpr size_t INFO_PATH_LIMIT = 30;

// The record the dialog shows, named by its caller for the dialog's life.
MovieRecord* infoMovie = nullptr;

void SetText(HWND dialog, int16_t control, int16_t stringId) noexcept
{
    SetDlgItemText(dialog, control, CapText(stringId));
}

void FillVideo(HWND dialog, MovieRecord& m) noexcept
{
    const BITMAPINFOHEADER& f = m.Format();
    CapDlgSetFormatted(dialog, IDC_INFO_DLG_VIDEO_FORMAT, IDS_INFO_VIDEO_FORMAT,
                 {WsArg(f.biBitCount), WsArg(f.biWidth), WsArg(f.biHeight < 0 ? -f.biHeight : f.biHeight)});
    AviComputeStats(&m);
    CapDlgSetSize(dialog, IDC_INFO_DLG_VIDEO_SIZE, m.videoBytes);
    CapDlgSetCompressor(dialog, IDC_INFO_DLG_COMPRESSOR, m);
    // The ratio of what is stored to the raw size of the frames that have
    // data, in 64 bits: dividing by a hundredth of the raw size first would
    // show an uncompressed movie of a few frames above 100%. No raw bytes
    // at all show "None".
    if (m.videoRawBytes == 0) {
        SetText(dialog, IDC_INFO_DLG_RATIO, IDS_INFO_NONE);
    } else {
        const DWORD percent = DWORD(uint64_t(m.videoBytes) * 100 / m.videoRawBytes);
        CapDlgSetFormatted(dialog, IDC_INFO_DLG_RATIO, IDS_INFO_PERCENT, {WsArg(percent)});
    }
}

}  // namespace

void PathAbbreviate(LPSTR path, size_t limit) noexcept
{
    if (!path) return;
    limit = std::max<size_t>(limit, 24);
    const size_t length = std::strlen(path);
    if (length <= limit) return;
    // The tail begins at the first backslash at or after the cut; without
    // one, at the cut itself.
    const size_t cut = length - limit + 9;
    const char* slash = std::strchr(path + cut, '\\');
    const char* tail = slash ? slash : path + cut;
    char result[MOVIE_FILENAME_CHARS * 2] = {};
    std::memcpy(result, path, 3);
    std::memcpy(result + 3, "...", 3);
    lstrcpyn(result + 6, tail, int16_t(sizeof result - 6));
    std::strcpy(path, result);   // never longer than the path it replaces
}

void FormatThousands(DWORD value, LPSTR result, size_t size) noexcept
{
    CapFormatThousands(value, result, size);
}

void InfoDlgFill(HWND dialog) noexcept
{
    MovieRecord* movie = infoMovie;
    if (!movie) return;
    MovieRecord& m = *movie;
    char path[MOVIE_FILENAME_CHARS] = {};
    lstrcpyn(path, m.fileName, int16_t(sizeof path));
    AnsiLower(path);
    PathAbbreviate(path, INFO_PATH_LIMIT);
    SetDlgItemText(dialog, IDC_INFO_DLG_FILENAME, path);
    CapDlgSetSize(dialog, IDC_INFO_DLG_FILE_SIZE, m.fileSize);   // the RIFF size + 8, as the reader keeps it
    // The reader never leaves microseconds per frame at 0.
    const DWORD perFrame = std::max<DWORD>(m.mainHeader.dwMicroSecPerFrame, 1);
    const DWORD rate = (2000000000 / perFrame + 1) / 2;   // millihertz
    CapDlgSetFormatted(dialog, IDC_INFO_DLG_RATE, IDS_INFO_RATE, {WsArg(rate / 1000), WsArg(rate % 1000)});
    const DWORD frames = m.mainHeader.dwTotalFrames;
    CapDlgSetFormatted(dialog, IDC_INFO_DLG_LENGTH, IDS_INFO_FRAMES, {WsArg(frames)});
    const uint64_t ms = (uint64_t(frames) * perFrame + 500) / 1000;
    CapDlgSetFormatted(dialog, IDC_INFO_DLG_DURATION, IDS_INFO_SECONDS,
                 {WsArg(DWORD(ms / 1000)), WsArg(DWORD(ms % 1000))});
    if (m.videoStreamCount > 0) {
        FillVideo(dialog, m);
    } else {
        SetText(dialog, IDC_INFO_DLG_VIDEO_FORMAT, IDS_INFO_NO_VIDEO);
        SetText(dialog, IDC_INFO_DLG_VIDEO_SIZE, IDS_INFO_ZERO_BYTES);
        SetText(dialog, IDC_INFO_DLG_COMPRESSOR, IDS_INFO_NONE);
        SetText(dialog, IDC_INFO_DLG_RATIO, IDS_INFO_NONE);
    }
    if (m.audioStreamCount > 0) {
        CapDlgSetAudioNames(dialog, IDC_INFO_DLG_AUDIO_FORMAT, IDC_INFO_DLG_AUDIO_ATTRIBUTES, m, true);
        CapDlgSetSize(dialog, IDC_INFO_DLG_AUDIO_SIZE, m.audioBytes);
    } else {
        SetText(dialog, IDC_INFO_DLG_AUDIO_FORMAT, IDS_INFO_NO_AUDIO);
        SetText(dialog, IDC_INFO_DLG_AUDIO_ATTRIBUTES, IDS_INFO_NONE);
        SetText(dialog, IDC_INFO_DLG_AUDIO_SIZE, IDS_INFO_ZERO_BYTES);
    }
}

BOOL CALLBACK INFORMATIONDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            CapWindowPlace(dialog, PLACE_CENTRE);
            InfoDlgFill(dialog);
            return TRUE;
        case WM_CTLCOLOR:
            return CapDlgLightGray(wParam, lParam);
        case WM_COMMAND:
            if (wParam == IDOK || wParam == IDCANCEL) {
                EndDialog(dialog, wParam == IDOK ? 1 : 0);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

int16_t CapDlgInformation(HWND owner, MovieRecord* movie) noexcept
{
    if (!movie) return 0;
    MovieRecord* before = infoMovie;
    infoMovie = movie;
    const int16_t r = DialogBox(Cap().instance, "INFORMATION", owner, INFORMATIONDLGPROC);
    infoMovie = before;
    return r;
}

}  // namespace filmgrab
