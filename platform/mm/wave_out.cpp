// Wave output: one silent device whose volume can be read and set.
#include "mm.h"

// A function-local static is built on first use, and every function here reads or writes that one
// setting.
WaveOutSetting& WaveOutDevice() noexcept
{
    static WaveOutSetting setting;
    return setting;
}

UINT waveOutGetNumDevs() noexcept { return WaveOutDevice().present ? 1 : 0; }

MMRESULT waveOutGetVolume(UINT device, LPDWORD volume) noexcept
{
    // With a single device, only id 0 and WAVE_MAPPER name it; the id is judged before the
    // pointer.
    if (!WaveOutDevice().present || (device != 0 && device != WAVE_MAPPER)) return MMSYSERR_BADDEVICEID;
    if (!volume) return MMSYSERR_INVALPARAM;
    *volume = WaveOutDevice().volume;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutSetVolume(UINT device, DWORD volume) noexcept
{
    if (!WaveOutDevice().present || (device != 0 && device != WAVE_MAPPER)) return MMSYSERR_BADDEVICEID;
    WaveOutDevice().volume = volume;
    return MMSYSERR_NOERROR;
}
