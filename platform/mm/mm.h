// The multimedia system's records: wave formats. Its timers (timeGetTime,
// timeSetEvent, timeKillEvent) run on the desktop clock in kernel/clock.h.
#pragma once

#include "kernel/wintypes.h"

enum : WORD { WAVE_FORMAT_PCM = 1 };

// Records of 16-bit code: word-packed, so that the 14-byte WAVEFORMAT
// leaves no gap before the bits per sample of PCMWAVEFORMAT.
#pragma pack(push, 2)
struct WAVEFORMAT {
    WORD wFormatTag;  // WAVE_FORMAT_PCM
    WORD nChannels;   // 1 mono, 2 stereo (left first)
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;  // bytes of one sample frame, every channel
};
struct PCMWAVEFORMAT {
    WAVEFORMAT wf;
    WORD wBitsPerSample;  // 8 unsigned, 16 signed little-endian
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMAT) == 14);
static_assert(sizeof(PCMWAVEFORMAT) == 16);
