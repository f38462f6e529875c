// MMSYSTEM of the emulated desktop: RIFF file I/O (mmio), the virtual wave-input
// device, wave-out volume and the MCI "avivideo" player.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/wintypes.h"

namespace handle_tags {
struct Mmio : Any {};
struct WaveIn : Any {};
}  // namespace handle_tags
using HMMIO = Handle<handle_tags::Mmio>;
using HWAVEIN = Handle<handle_tags::WaveIn>;
using LPHWAVEIN = HWAVEIN*;

using MMRESULT = UINT;
using FOURCC = DWORD;
using HPSTR = char*;
using MCIDEVICEID = UINT;
using MCIERROR = DWORD;

// The four characters of a code, first in the low byte.
constexpr FOURCC mmioFOURCC(char a, char b, char c, char d) noexcept
{
    return FOURCC(BYTE(a)) | (FOURCC(BYTE(b)) << 8) | (FOURCC(BYTE(c)) << 16) | (FOURCC(BYTE(d)) << 24);
}
// The first four characters of text, padded with blanks; with MMIO_TOUPPER in upper case.
FOURCC mmioStringToFOURCC(LPCSTR text, UINT flags) noexcept;

// ---------------------------------------------------------------------------
// Results

enum : MMRESULT {
    MMSYSERR_NOERROR = 0,
    MMSYSERR_ERROR = 1,
    MMSYSERR_BADDEVICEID = 2,
    MMSYSERR_NOTENABLED = 3,
    MMSYSERR_ALLOCATED = 4,
    MMSYSERR_INVALHANDLE = 5,
    MMSYSERR_NODRIVER = 6,
    MMSYSERR_NOMEM = 7,
    MMSYSERR_NOTSUPPORTED = 8,
    MMSYSERR_BADERRNUM = 9,
    MMSYSERR_INVALFLAG = 10,
    MMSYSERR_INVALPARAM = 11,
    WAVERR_BADFORMAT = 32,
    WAVERR_STILLPLAYING = 33,
    WAVERR_UNPREPARED = 34,
    MMIOERR_FILENOTFOUND = 257,
    MMIOERR_OUTOFMEMORY = 258,
    MMIOERR_CANNOTOPEN = 259,
    MMIOERR_CANNOTCLOSE = 260,
    MMIOERR_CANNOTREAD = 261,
    MMIOERR_CANNOTWRITE = 262,
    MMIOERR_CANNOTSEEK = 263,
    MMIOERR_CANNOTEXPAND = 264,
    MMIOERR_CHUNKNOTFOUND = 265,
    MMIOERR_UNBUFFERED = 266,
};

// ---------------------------------------------------------------------------
// mmio

// Open flags: the access and share bits are those of OpenFile.
constexpr DWORD MMIO_READ = 0x00000000;
constexpr DWORD MMIO_WRITE = 0x00000001;
constexpr DWORD MMIO_READWRITE = 0x00000002;
constexpr DWORD MMIO_COMPAT = 0x00000000;
constexpr DWORD MMIO_EXCLUSIVE = 0x00000010;
constexpr DWORD MMIO_DENYWRITE = 0x00000020;
constexpr DWORD MMIO_DENYREAD = 0x00000030;
constexpr DWORD MMIO_DENYNONE = 0x00000040;
constexpr DWORD MMIO_PARSE = 0x00000100;
constexpr DWORD MMIO_DELETE = 0x00000200;
constexpr DWORD MMIO_CREATE = 0x00001000;
constexpr DWORD MMIO_EXIST = 0x00004000;
constexpr DWORD MMIO_ALLOCBUF = 0x00010000;
constexpr DWORD MMIO_DIRTY = 0x10000000;   // MMIOINFO: the buffer holds bytes not yet written; MMCKINFO: made open
// mmioAdvance, mmioFlush, mmioStringToFOURCC and mmioDescend/CreateChunk flags.
constexpr UINT MMIO_TOUPPER = 0x0010;
constexpr UINT MMIO_FINDCHUNK = 0x0010;
constexpr UINT MMIO_FINDRIFF = 0x0020;
constexpr UINT MMIO_FINDLIST = 0x0040;
constexpr UINT MMIO_CREATERIFF = 0x0020;
constexpr UINT MMIO_CREATELIST = 0x0040;
constexpr UINT MMIO_EMPTYBUF = 0x0010;
constexpr UINT MMIO_DEFAULTBUFFER = 8192;   // the internal buffer MMIO_ALLOCBUF makes when no size is given
constexpr UINT MMIO_FHOPEN = 0x0010;        // mmioClose: leave the DOS file open
// mmioSeek origins (those of _llseek).
enum : int16_t { MMIO_SEEK_SET = 0, MMIO_SEEK_CUR = 1, MMIO_SEEK_END = 2 };

constexpr FOURCC FOURCC_RIFF = mmioFOURCC('R', 'I', 'F', 'F');
constexpr FOURCC FOURCC_LIST = mmioFOURCC('L', 'I', 'S', 'T');

// The buffer state of an open file, as mmioGetInfo gives it and mmioSetInfo
// takes it back. The logical position is lBufOffset + (pchNext - pchBuffer);
// bytes from pchBuffer to pchEndRead are valid, the buffer ends at pchEndWrite.
struct MMIOINFO {
    DWORD dwFlags;
    FOURCC fccIOProc;
    void* pIOProc;
    UINT wErrorRet;
    HTASK htask;
    LONG cchBuffer;
    HPSTR pchBuffer;
    HPSTR pchNext;
    HPSTR pchEndRead;
    HPSTR pchEndWrite;
    LONG lBufOffset;
    LONG lDiskOffset;
    DWORD adwInfo[3];
    DWORD dwReserved1;
    DWORD dwReserved2;
    HMMIO hmmio;
};
using LPMMIOINFO = MMIOINFO*;

// One chunk: its id and size as in the file, the form or list type of a
// RIFF or LIST chunk, and where its data begins.
struct MMCKINFO {
    FOURCC ckid;
    DWORD cksize;
    FOURCC fccType;
    DWORD dwDataOffset;
    DWORD dwFlags;
};
static_assert(sizeof(MMCKINFO) == 20);
using LPMMCKINFO = MMCKINFO*;

// info may be null; on failure the result is null and info->wErrorRet says why.
// MMIO_EXIST and MMIO_DELETE return a non-null value on success and open nothing.
HMMIO mmioOpen(LPCSTR fileName, LPMMIOINFO info, DWORD flags) noexcept;
MMRESULT mmioClose(HMMIO mmio, UINT flags) noexcept;
LONG mmioRead(HMMIO mmio, HPSTR buffer, LONG count) noexcept;         // bytes read, -1 on error
LONG mmioWrite(HMMIO mmio, const char* buffer, LONG count) noexcept;  // bytes written, -1 on error
LONG mmioSeek(HMMIO mmio, LONG offset, int16_t origin) noexcept;      // the new position, -1 on error
MMRESULT mmioFlush(HMMIO mmio, UINT flags) noexcept;
// A buffer of the caller's (buffer non-null), an internal one of size bytes
// (null buffer), or none (size 0). Bytes not yet written are written first.
MMRESULT mmioSetBuffer(HMMIO mmio, LPSTR buffer, LONG size, UINT flags) noexcept;
MMRESULT mmioGetInfo(HMMIO mmio, LPMMIOINFO info, UINT flags) noexcept;
MMRESULT mmioSetInfo(HMMIO mmio, const MMIOINFO* info, UINT flags) noexcept;
// MMIO_WRITE writes the buffer out (when dirty) and moves it on; MMIO_READ
// (the default) fills it from the logical position: one call, the whole buffer.
MMRESULT mmioAdvance(HMMIO mmio, LPMMIOINFO info, UINT flags) noexcept;
MMRESULT mmioDescend(HMMIO mmio, LPMMCKINFO ck, const MMCKINFO* parent, UINT flags) noexcept;
MMRESULT mmioAscend(HMMIO mmio, LPMMCKINFO ck, UINT flags) noexcept;
MMRESULT mmioCreateChunk(HMMIO mmio, LPMMCKINFO ck, UINT flags) noexcept;
// Open files, for leak checks.
size_t MmioOpenCount() noexcept;

// ---------------------------------------------------------------------------
// Wave formats and wave input

enum : WORD { WAVE_FORMAT_PCM = 1 };

#pragma pack(push, 2)
struct WAVEFORMAT {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
};
struct PCMWAVEFORMAT {
    WAVEFORMAT wf;
    WORD wBitsPerSample;
};
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMAT) == 14 && sizeof(PCMWAVEFORMAT) == 16 && sizeof(WAVEFORMATEX) == 18);
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;

// One buffer handed to the device. The device fills it at interrupt time
// and sets WHDR_DONE; nothing else of it changes there.
struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD reserved;
};
using LPWAVEHDR = WAVEHDR*;
enum : DWORD { WHDR_DONE = 0x01, WHDR_PREPARED = 0x02, WHDR_BEGINLOOP = 0x04, WHDR_ENDLOOP = 0x08, WHDR_INQUEUE = 0x10 };

enum : DWORD {
    WAVE_FORMAT_QUERY = 0x0001,
    CALLBACK_NULL = 0x00000000,
    CALLBACK_WINDOW = 0x00010000,
};
constexpr UINT WAVE_MAPPER = 0xFFFF;

struct WAVEINCAPS {
    UINT wMid;
    UINT wPid;
    UINT vDriverVersion;
    char szPname[32];
    DWORD dwFormats;
    UINT wChannels;
};
// dwFormats bits: rate 1, 2, 4 (11025, 22050, 44100) x mono/stereo x 8/16 bits.
enum : DWORD {
    WAVE_FORMAT_1M08 = 0x0001, WAVE_FORMAT_1S08 = 0x0002, WAVE_FORMAT_1M16 = 0x0004, WAVE_FORMAT_1S16 = 0x0008,
    WAVE_FORMAT_2M08 = 0x0010, WAVE_FORMAT_2S08 = 0x0020, WAVE_FORMAT_2M16 = 0x0040, WAVE_FORMAT_2S16 = 0x0080,
    WAVE_FORMAT_4M08 = 0x0100, WAVE_FORMAT_4S08 = 0x0200, WAVE_FORMAT_4M16 = 0x0400, WAVE_FORMAT_4S16 = 0x0800,
};

// The position of an open device.
struct MMTIME {
    UINT wType;
    union {
        DWORD ms;
        DWORD sample;
        DWORD cb;
    } u;
};
enum : UINT { TIME_MS = 0x0001, TIME_SAMPLES = 0x0002, TIME_BYTES = 0x0004 };

UINT waveInGetNumDevs() noexcept;
MMRESULT waveInGetDevCaps(UINT device, WAVEINCAPS* caps, UINT size) noexcept;
MMRESULT waveInOpen(LPHWAVEIN waveIn, UINT device, LPCWAVEFORMATEX format, DWORD callback, DWORD instance,
                    DWORD flags) noexcept;
MMRESULT waveInClose(HWAVEIN waveIn) noexcept;
MMRESULT waveInPrepareHeader(HWAVEIN waveIn, LPWAVEHDR header, UINT size) noexcept;
MMRESULT waveInUnprepareHeader(HWAVEIN waveIn, LPWAVEHDR header, UINT size) noexcept;
MMRESULT waveInAddBuffer(HWAVEIN waveIn, LPWAVEHDR header, UINT size) noexcept;
MMRESULT waveInStart(HWAVEIN waveIn) noexcept;
MMRESULT waveInStop(HWAVEIN waveIn) noexcept;
MMRESULT waveInReset(HWAVEIN waveIn) noexcept;
MMRESULT waveInGetPosition(HWAVEIN waveIn, MMTIME* time, UINT size) noexcept;

// The virtual wave-input device (a desktop setting; tests change it before
// opening the device). The tone is a sine of the frequency at the amplitude
// (0 to 32767 of full scale) whose phase starts at 0 at waveInStart; a WAV
// file (a DOS path) must hold PCM in the very format opened, and silence
// follows its end.
struct WaveInSetting {
    bool present = true;
    DWORD toneHz = 440;
    WORD amplitude = 16384;
    std::string wavFile;   // empty: the tone
};
WaveInSetting& WaveInDevice() noexcept;
// The sample value the tone gives at sample n of a channel, in the
// format's own coding (8-bit unsigned, 16-bit signed).
int32_t WaveInToneSample(const WaveInSetting& setting, DWORD rate, WORD bits, uint64_t n) noexcept;

// ---------------------------------------------------------------------------
// Wave output: a device without sound whose volume can be read and set.

UINT waveOutGetNumDevs() noexcept;
// Left channel in the low word, right in the high word, 0xFFFF loudest.
MMRESULT waveOutGetVolume(UINT device, LPDWORD volume) noexcept;
MMRESULT waveOutSetVolume(UINT device, DWORD volume) noexcept;
struct WaveOutSetting {
    bool present = true;
    DWORD volume = 0xFFFFFFFF;
};
WaveOutSetting& WaveOutDevice() noexcept;

// ---------------------------------------------------------------------------
// MCI

constexpr UINT MM_MCINOTIFY = 0x03B9;
static_assert(MM_MCINOTIFY == 953);
enum : WPARAM {
    MCI_NOTIFY_SUCCESSFUL = 0x0001,
    MCI_NOTIFY_SUPERSEDED = 0x0002,
    MCI_NOTIFY_ABORTED = 0x0004,
    MCI_NOTIFY_FAILURE = 0x0008,
};

enum : UINT {
    MCI_OPEN = 0x0803,
    MCI_CLOSE = 0x0804,
    MCI_PLAY = 0x0806,
    MCI_SEEK = 0x0807,
    MCI_STOP = 0x0808,
    MCI_PAUSE = 0x0809,
    MCI_INFO = 0x080A,
    MCI_GETDEVCAPS = 0x080B,
    MCI_SET = 0x080D,
    MCI_STEP = 0x080E,
    MCI_STATUS = 0x0814,
    MCI_CUE = 0x0830,
    MCI_REALIZE = 0x0840,
    MCI_WINDOW = 0x0841,
    MCI_PUT = 0x0842,
    MCI_WHERE = 0x0843,
    MCI_UPDATE = 0x0854,
    MCI_SETAUDIO = 0x0873,
    MCI_SETVIDEO = 0x0876,
};

// Flags of every command.
constexpr DWORD MCI_NOTIFY = 0x00000001;
constexpr DWORD MCI_WAIT = 0x00000002;
constexpr DWORD MCI_FROM = 0x00000004;
constexpr DWORD MCI_TO = 0x00000008;
// MCI_OPEN
constexpr DWORD MCI_OPEN_SHAREABLE = 0x00000100;
constexpr DWORD MCI_OPEN_ELEMENT = 0x00000200;
constexpr DWORD MCI_OPEN_ALIAS = 0x00000400;
constexpr DWORD MCI_OPEN_TYPE_ID = 0x00001000;
constexpr DWORD MCI_OPEN_TYPE = 0x00002000;
constexpr DWORD MCI_ANIM_OPEN_WS = 0x00010000;
constexpr DWORD MCI_ANIM_OPEN_PARENT = 0x00020000;
// MCI_SEEK
constexpr DWORD MCI_SEEK_TO_START = 0x00000100;
constexpr DWORD MCI_SEEK_TO_END = 0x00000200;
// MCI_STATUS
constexpr DWORD MCI_STATUS_ITEM = 0x00000100;
constexpr DWORD MCI_STATUS_START = 0x00000200;
enum : DWORD {
    MCI_STATUS_LENGTH = 0x00000001,
    MCI_STATUS_POSITION = 0x00000002,
    MCI_STATUS_NUMBER_OF_TRACKS = 0x00000003,
    MCI_STATUS_MODE = 0x00000004,
    MCI_STATUS_MEDIA_PRESENT = 0x00000005,
    MCI_STATUS_TIME_FORMAT = 0x00000006,
    MCI_STATUS_READY = 0x00000007,
    MCI_ANIM_STATUS_SPEED = 0x00004001,
    MCI_ANIM_STATUS_HWND = 0x00004003,
};
enum : DWORD {
    MCI_MODE_NOT_READY = 524,
    MCI_MODE_STOP = 525,
    MCI_MODE_PLAY = 526,
    MCI_MODE_SEEK = 528,
    MCI_MODE_PAUSE = 529,
    MCI_MODE_OPEN = 530,
};
enum : DWORD { MCI_FORMAT_MILLISECONDS = 0, MCI_FORMAT_FRAMES = 3 };
// MCI_SET, MCI_SETAUDIO, MCI_SETVIDEO
constexpr DWORD MCI_SET_TIME_FORMAT = 0x00000400;
constexpr DWORD MCI_SET_AUDIO = 0x00000800;
constexpr DWORD MCI_SET_VIDEO = 0x00001000;
constexpr DWORD MCI_SET_ON = 0x00002000;
constexpr DWORD MCI_SET_OFF = 0x00004000;
enum : DWORD { MCI_SET_AUDIO_ALL = 0, MCI_SET_AUDIO_LEFT = 1, MCI_SET_AUDIO_RIGHT = 2 };
// MCI_STEP
constexpr DWORD MCI_ANIM_STEP_REVERSE = 0x00010000;
constexpr DWORD MCI_ANIM_STEP_FRAMES = 0x00020000;
// MCI_WINDOW
constexpr DWORD MCI_ANIM_WINDOW_HWND = 0x00010000;
constexpr DWORD MCI_ANIM_WINDOW_STATE = 0x00040000;
constexpr DWORD MCI_ANIM_WINDOW_TEXT = 0x00080000;
constexpr WORD MCI_ANIM_WINDOW_DEFAULT = 0;
constexpr DWORD MCI_DGV_WINDOW_HWND = MCI_ANIM_WINDOW_HWND;
constexpr DWORD MCI_DGV_WINDOW_STATE = MCI_ANIM_WINDOW_STATE;
// MCI_PUT and MCI_WHERE; their rectangles hold x, y, width and height.
constexpr DWORD MCI_ANIM_RECT = 0x00010000;
constexpr DWORD MCI_ANIM_PUT_SOURCE = 0x00020000;
constexpr DWORD MCI_ANIM_PUT_DESTINATION = 0x00040000;
constexpr DWORD MCI_ANIM_WHERE_SOURCE = 0x00020000;
constexpr DWORD MCI_ANIM_WHERE_DESTINATION = 0x00040000;
constexpr DWORD MCI_DGV_RECT = MCI_ANIM_RECT;
constexpr DWORD MCI_DGV_PUT_SOURCE = MCI_ANIM_PUT_SOURCE;
constexpr DWORD MCI_DGV_PUT_DESTINATION = MCI_ANIM_PUT_DESTINATION;
constexpr DWORD MCI_DGV_WHERE_SOURCE = MCI_ANIM_WHERE_SOURCE;
constexpr DWORD MCI_DGV_WHERE_DESTINATION = MCI_ANIM_WHERE_DESTINATION;
// MCI_UPDATE
constexpr DWORD MCI_ANIM_UPDATE_HDC = 0x00020000;
constexpr DWORD MCI_DGV_UPDATE_HDC = MCI_ANIM_UPDATE_HDC;
// MCI_PLAY: play in the device's window.
constexpr DWORD MCI_MCIAVI_PLAY_WINDOW = 0x01000000;

enum : MCIERROR {
    MCIERR_INVALID_DEVICE_ID = 257,
    MCIERR_UNRECOGNIZED_COMMAND = 261,
    MCIERR_HARDWARE = 262,
    MCIERR_INVALID_DEVICE_NAME = 263,
    MCIERR_OUT_OF_MEMORY = 264,
    MCIERR_DEVICE_OPEN = 265,
    MCIERR_MISSING_PARAMETER = 273,
    MCIERR_UNSUPPORTED_FUNCTION = 274,
    MCIERR_FILE_NOT_FOUND = 275,
    MCIERR_DEVICE_NOT_READY = 276,
    MCIERR_EXTENSION_NOT_FOUND = 281,
    MCIERR_OUTOFRANGE = 282,
    MCIERR_FLAGS_NOT_COMPATIBLE = 284,
    MCIERR_DUPLICATE_ALIAS = 289,
    MCIERR_INVALID_FILE = 296,
    MCIERR_NULL_PARAMETER_BLOCK = 297,
    MCIERR_NO_WINDOW = 346,
    MCIERR_AVI_CANTPLAYFULLSCREEN = 400,   // first of the player's own
    MCIERR_AVI_NODECOMPRESSOR = 401,
};

// Parameter blocks. dwCallback's low word is the window that gets MM_MCINOTIFY.
struct MCI_GENERIC_PARMS {
    DWORD dwCallback;
};
struct MCI_OPEN_PARMS {
    DWORD dwCallback;
    MCIDEVICEID wDeviceID;
    UINT wReserved0;
    LPCSTR lpstrDeviceType;
    LPCSTR lpstrElementName;
    LPCSTR lpstrAlias;
};
struct MCI_ANIM_OPEN_PARMS {
    DWORD dwCallback;
    MCIDEVICEID wDeviceID;
    UINT wReserved0;
    LPCSTR lpstrDeviceType;
    LPCSTR lpstrElementName;
    LPCSTR lpstrAlias;
    DWORD dwStyle;
    HWND hWndParent;
    UINT wReserved1;
};
struct MCI_PLAY_PARMS {
    DWORD dwCallback;
    DWORD dwFrom;
    DWORD dwTo;
};
struct MCI_SEEK_PARMS {
    DWORD dwCallback;
    DWORD dwTo;
};
struct MCI_STATUS_PARMS {
    DWORD dwCallback;
    DWORD dwReturn;
    DWORD dwItem;
    DWORD dwTrack;
};
struct MCI_SET_PARMS {
    DWORD dwCallback;
    DWORD dwTimeFormat;
    DWORD dwAudio;
};
struct MCI_ANIM_STEP_PARMS {
    DWORD dwCallback;
    DWORD dwFrames;
};
struct MCI_ANIM_WINDOW_PARMS {
    DWORD dwCallback;
    HWND hWnd;
    UINT wReserved1;
    UINT nCmdShow;
    UINT wReserved2;
    LPCSTR lpstrText;
};
struct MCI_ANIM_RECT_PARMS {
    DWORD dwCallback;
    RECT rc;
};
struct MCI_ANIM_UPDATE_PARMS {
    DWORD dwCallback;
    RECT rc;
    HDC hDC;
};
using MCI_DGV_WINDOW_PARMS = MCI_ANIM_WINDOW_PARMS;
using MCI_DGV_RECT_PARMS = MCI_ANIM_RECT_PARMS;
using MCI_DGV_UPDATE_PARMS = MCI_ANIM_UPDATE_PARMS;

// param is a pointer to the command's parameter block (or 0 where none is needed).
MCIERROR mciSendCommand(MCIDEVICEID device, UINT message, DWORD flags, LPARAM param) noexcept;
// The device opened under the alias or, failing that, of the type; 0 when none.
MCIDEVICEID mciGetDeviceID(LPCSTR name) noexcept;
BOOL mciGetErrorString(MCIERROR error, LPSTR buffer, UINT size) noexcept;
// Open MCI devices, for leak checks.
size_t MciOpenCount() noexcept;
