// The capture settings the shell needs before any capture: the question
// put when no capture driver loads, and the capture movie's PCM format
// from FILMGRAB1_AUDIO. The CAPTURE dialog and the format chooser come with
// the capture engine.
#include "capture.h"

namespace filmgrab {
namespace {

constexpr WORD AUDIO_CHANNELS_DEFAULT = 1, AUDIO_BITS_DEFAULT = 8;
constexpr WORD AUDIO_RATE_DEFAULT = 11025;

}  // namespace

BOOL CALLBACK NOCAPTUREDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            CapWindowPlace(dialog, PLACE_CENTRE);
            return TRUE;
        case WM_CTLCOLOR: {
            const WORD kind = HIWORD(lParam);
            if (kind == CTLCOLOR_DLG || kind == CTLCOLOR_BTN || kind == CTLCOLOR_STATIC) {
                SetBkColor(HDC(WORD(wParam)), RGB(192, 192, 192));
                return BOOL(WORD(GetStockObject(LTGRAY_BRUSH)));
            }
            return FALSE;
        }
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

int16_t CapDlgNoDriver() noexcept
{
    return DialogBox(Cap().instance, "NO_CAPTURE_DRIVER", HWND{}, NOCAPTUREDLGPROC) == 1 ? 1 : 0;
}

int16_t CapDlgAudioFormat(HWND, MovieRecord* movie, BOOL showDialog) noexcept
{
    if (!movie) return 0;
    // Each key is brought into its range; a value the format cannot carry
    // takes the default.
    WORD channels = WORD(GetPrivateProfileInt(SECTION_AUDIO, "Channel", AUDIO_CHANNELS_DEFAULT, SHELL_INI));
    WORD bits = AUDIO_BITS_DEFAULT, rate = AUDIO_RATE_DEFAULT;
    if (channels > 3 || channels == 0) {
        channels = AUDIO_CHANNELS_DEFAULT;
    } else {
        bits = WORD(GetPrivateProfileInt(SECTION_AUDIO, "SampleSize", AUDIO_BITS_DEFAULT, SHELL_INI));
        rate = WORD(
            GetPrivateProfileInt(SECTION_AUDIO, "SamplesPerSec", int16_t(AUDIO_RATE_DEFAULT), SHELL_INI));
        if (bits != 8 && bits != 16) bits = AUDIO_BITS_DEFAULT;
        if (rate == 0) rate = AUDIO_RATE_DEFAULT;
    }
    WAVEFORMATEX& f = movie->Audio();
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = WORD(channels * bits / 8);
    f.nAvgBytesPerSec = DWORD(rate) * f.nBlockAlign;
    f.cbSize = 0;
    if (!showDialog) return 1;
    CapNotBuilt("the audio format dialog", CMD_AUDIO_FORMAT);
    return 0;
}

}  // namespace filmgrab
