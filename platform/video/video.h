// MSVIDEO of the emulated desktop: DrawDib, the installable-compressor
// manager with its built-in codecs, the capture-driver interface and the
// virtual capture driver.
#pragma once

#include <cstdint>

#include "gdi/gdi.h"
#include "kernel/wintypes.h"

namespace handle_tags {
struct DrawDib : Any {};
struct Hic : Any {};
}  // namespace handle_tags
using HDRAWDIB = Handle<handle_tags::DrawDib>;
using HIC = Handle<handle_tags::Hic>;

constexpr DWORD VideoFourCC(char a, char b, char c, char d) noexcept
{
    return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24);
}
// A code with each of its four letters or'ed with 0x20, as handlers are compared.
constexpr DWORD VideoFourCCLower(DWORD fcc) noexcept { return fcc | 0x20202020u; }

// ---------------------------------------------------------------------------
// Installable drivers

enum : UINT {
    DRV_LOAD = 0x0001,
    DRV_ENABLE = 0x0002,
    DRV_OPEN = 0x0003,
    DRV_CLOSE = 0x0004,
    DRV_DISABLE = 0x0005,
    DRV_FREE = 0x0006,
    DRV_CONFIGURE = 0x0007,
    DRV_QUERYCONFIGURE = 0x0008,
    DRV_USER = 0x4000,
};
// The entry every driver exports as "DriverProc": (driver id, driver handle,
// message, parameter 1, parameter 2). Pointers travel in the parameters.
using DRIVERPROC = LRESULT (*)(DWORD driverId, HDRVR driver, UINT message, LPARAM param1, LPARAM param2) noexcept;

// ---------------------------------------------------------------------------
// DrawDib

enum : UINT {
    DDF_UPDATE = 0x0002,
    DDF_SAME_HDC = 0x0004,
    DDF_SAME_DRAW = 0x0008,
    DDF_DONTDRAW = 0x0010,
    DDF_ANIMATE = 0x0020,
    DDF_BUFFER = 0x0040,
    DDF_JUSTDRAWIT = 0x0080,
    DDF_FULLSCREEN = 0x0100,
    DDF_BACKGROUNDPAL = 0x0200,
    DDF_NOTKEYFRAME = 0x0800,
    DDF_HURRYUP = 0x1000,
    DDF_HALFTONE = 0x2000,
};

HDRAWDIB DrawDibOpen() noexcept;
BOOL DrawDibClose(HDRAWDIB hdd) noexcept;
// Prepares drawing a format at a destination size; a size of -1 takes the
// frame's own. DDF_SAME_DRAW in a later DrawDibDraw reuses what was prepared.
BOOL DrawDibBegin(HDRAWDIB hdd, HDC hdc, int16_t dxDst, int16_t dyDst, const BITMAPINFOHEADER* format,
                  int16_t dxSrc, int16_t dySrc, UINT flags) noexcept;
BOOL DrawDibEnd(HDRAWDIB hdd) noexcept;
// Draws the frame (8-bit with its colour table, 5-5-5, 24-bit, or a compressed
// frame through a decompressor), stretched to the destination. A destination
// or source size of -1 takes the frame's own; a null format with DDF_SAME_DRAW
// takes the one of DrawDibBegin.
BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int16_t xDst, int16_t yDst, int16_t dxDst, int16_t dyDst,
                 const BITMAPINFOHEADER* format, const void* bits, int16_t xSrc, int16_t ySrc, int16_t dxSrc,
                 int16_t dySrc, UINT flags) noexcept;
// Selects and realises the drawing palette in the DC; the entries that changed.
UINT DrawDibRealize(HDRAWDIB hdd, HDC hdc, BOOL background) noexcept;
// A palette to draw with in place of the frames' colour tables (null: theirs).
BOOL DrawDibSetPalette(HDRAWDIB hdd, HPALETTE palette) noexcept;
HPALETTE DrawDibGetPalette(HDRAWDIB hdd) noexcept;
// Open DrawDib contexts, for leak checks.
size_t DrawDibOpenCount() noexcept;

// ---------------------------------------------------------------------------
// Installable compressors

constexpr DWORD ICTYPE_VIDEO = VideoFourCC('v', 'i', 'd', 'c');
constexpr DWORD BI_YUVU = VideoFourCC('y', 'u', 'v', 'u');   // 16-bit YUV 4:2:2 frames
constexpr DWORD BI_DELT = VideoFourCC('d', 'e', 'l', 't');   // the temporal test codec's frames
constexpr DWORD AVIIF_KEYFRAME = 0x00000010;

enum : WORD {
    ICMODE_COMPRESS = 1,
    ICMODE_DECOMPRESS = 2,
    ICMODE_FASTDECOMPRESS = 3,
    ICMODE_QUERY = 4,
    ICMODE_DRAW = 8,
};

enum : DWORD {
    VIDCF_QUALITY = 0x0001,
    VIDCF_CRUNCH = 0x0002,
    VIDCF_TEMPORAL = 0x0004,
    VIDCF_COMPRESSFRAMES = 0x0008,
    VIDCF_DRAW = 0x0010,
    VIDCF_FASTTEMPORALC = 0x0020,
    VIDCF_FASTTEMPORALD = 0x0080,
};

// Results of the compressor calls and messages: 0 is success.
constexpr LRESULT ICERR_OK = 0;
constexpr LRESULT ICERR_DONTDRAW = 1;
constexpr LRESULT ICERR_NEWPALETTE = 2;
constexpr LRESULT ICERR_GOTOKEYFRAME = 3;
constexpr LRESULT ICERR_UNSUPPORTED = -1;
constexpr LRESULT ICERR_BADFORMAT = -2;
constexpr LRESULT ICERR_MEMORY = -3;
constexpr LRESULT ICERR_INTERNAL = -4;
constexpr LRESULT ICERR_BADFLAGS = -5;
constexpr LRESULT ICERR_BADPARAM = -6;
constexpr LRESULT ICERR_BADSIZE = -7;
constexpr LRESULT ICERR_BADHANDLE = -8;
constexpr LRESULT ICERR_CANTUPDATE = -9;
constexpr LRESULT ICERR_ERROR = -100;
constexpr LRESULT ICERR_BADBITDEPTH = -200;
constexpr LRESULT ICERR_BADIMAGESIZE = -201;

enum : UINT {
    ICM_USER = DRV_USER,
    ICM_COMPRESS_GET_FORMAT = ICM_USER + 4,
    ICM_COMPRESS_GET_SIZE = ICM_USER + 5,
    ICM_COMPRESS_QUERY = ICM_USER + 6,
    ICM_COMPRESS_BEGIN = ICM_USER + 7,
    ICM_COMPRESS = ICM_USER + 8,
    ICM_COMPRESS_END = ICM_USER + 9,
    ICM_DECOMPRESS_GET_FORMAT = ICM_USER + 10,
    ICM_DECOMPRESS_QUERY = ICM_USER + 11,
    ICM_DECOMPRESS_BEGIN = ICM_USER + 12,
    ICM_DECOMPRESS = ICM_USER + 13,
    ICM_DECOMPRESS_END = ICM_USER + 14,
    ICM_DRAW_BEGIN = ICM_USER + 15,
    ICM_DRAW_GET_PALETTE = ICM_USER + 16,
    ICM_DRAW_START = ICM_USER + 18,
    ICM_DRAW_STOP = ICM_USER + 19,
    ICM_DRAW_END = ICM_USER + 21,
    ICM_DECOMPRESS_SET_PALETTE = ICM_USER + 29,
    ICM_DECOMPRESS_GET_PALETTE = ICM_USER + 30,
    ICM_DRAW_QUERY = ICM_USER + 31,
    ICM_DRAW = ICM_USER + 33,
    ICM_RESERVED = DRV_USER + 0x1000,
    ICM_GETSTATE = ICM_RESERVED + 0,
    ICM_SETSTATE = ICM_RESERVED + 1,
    ICM_GETINFO = ICM_RESERVED + 2,
    ICM_CONFIGURE = ICM_RESERVED + 10,
    ICM_ABOUT = ICM_RESERVED + 11,
    ICM_GETDEFAULTQUALITY = ICM_RESERVED + 30,
    ICM_GETQUALITY = ICM_RESERVED + 31,
    ICM_SETQUALITY = ICM_RESERVED + 32,
    ICM_GETDEFAULTKEYFRAMERATE = ICM_RESERVED + 42,
};
// ICM_CONFIGURE and ICM_ABOUT with this first parameter only ask whether a dialog exists.
constexpr LPARAM ICQUERY = -1;

// What ICGetInfo reports: 296 bytes, as the 16-bit record was.
struct ICINFO {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwFlags;
    DWORD dwVersion;
    DWORD dwVersionICM;
    char szName[16];
    char szDescription[128];
    char szDriver[128];
};
static_assert(sizeof(ICINFO) == 296);

// What DRV_OPEN hands a compressor driver.
struct ICOPEN {
    DWORD dwSize;
    DWORD fccType;
    DWORD fccHandler;
    DWORD dwVersion;
    DWORD dwFlags;   // the ICMODE_ value
    DWORD dwError;
};

enum : DWORD { ICCOMPRESS_KEYFRAME = 0x00000001 };
struct ICCOMPRESS {
    DWORD dwFlags;
    BITMAPINFOHEADER* lpbiOutput;   // biSizeImage receives the bytes made
    void* lpOutput;
    const BITMAPINFOHEADER* lpbiInput;
    const void* lpInput;
    DWORD* lpckid;
    DWORD* lpdwFlags;               // receives AVIIF_KEYFRAME for a key frame
    LONG lFrameNum;
    DWORD dwFrameSize;
    DWORD dwQuality;
    const BITMAPINFOHEADER* lpbiPrev;
    const void* lpPrev;
};

enum : DWORD {
    ICDECOMPRESS_HURRYUP = 0x80000000,
    ICDECOMPRESS_UPDATE = 0x40000000,
    ICDECOMPRESS_PREROLL = 0x20000000,
    ICDECOMPRESS_NULLFRAME = 0x10000000,
    ICDECOMPRESS_NOTKEYFRAME = 0x08000000,
};
struct ICDECOMPRESS {
    DWORD dwFlags;
    const BITMAPINFOHEADER* lpbiInput;   // biSizeImage: the bytes of the compressed frame
    const void* lpInput;
    BITMAPINFOHEADER* lpbiOutput;
    void* lpOutput;
    DWORD ckid;
};

struct ICDRAWBEGIN {
    DWORD dwFlags;
    HPALETTE hpal;
    HWND hwnd;
    HDC hdc;
    int16_t xDst, yDst, dxDst, dyDst;
    const BITMAPINFOHEADER* lpbi;
    int16_t xSrc, ySrc, dxSrc, dySrc;
    DWORD dwRate, dwScale;
};
enum : DWORD { ICDRAW_QUERY = 0x01, ICDRAW_FULLSCREEN = 0x02, ICDRAW_HDC = 0x04 };
struct ICDRAW {
    DWORD dwFlags;
    const void* lpFormat;
    const void* lpData;
    DWORD cbData;
    LONG lTime;
};

// Lists the installed compressor n (from 0) of a type, in the order of the
// SYSTEM.INI [drivers] keys "vidc.<handler>"; only type and handler are set.
BOOL ICInfo(DWORD fccType, DWORD fccHandler, ICINFO* info) noexcept;
// Opens the compressor of the handler (compared ignoring case) for a mode.
HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode) noexcept;
LRESULT ICClose(HIC hic) noexcept;
// The first compressor (the handler's first when given) that takes the
// format pair in the mode; output may be null.
HIC ICLocate(DWORD fccType, DWORD fccHandler, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output,
             WORD mode) noexcept;
LRESULT ICGetInfo(HIC hic, ICINFO* info, DWORD size) noexcept;   // bytes filled
LRESULT ICSendMessage(HIC hic, UINT message, LPARAM param1, LPARAM param2) noexcept;
DWORD ICCompress(HIC hic, DWORD flags, BITMAPINFOHEADER* outFormat, void* outData,
                 const BITMAPINFOHEADER* inFormat, const void* inData, DWORD* ckid, DWORD* outFlags,
                 LONG frameNum, DWORD frameSize, DWORD quality, const BITMAPINFOHEADER* prevFormat,
                 const void* prevData) noexcept;
DWORD ICDecompress(HIC hic, DWORD flags, const BITMAPINFOHEADER* inFormat, const void* inData,
                   BITMAPINFOHEADER* outFormat, void* outData) noexcept;
DWORD ICDraw(HIC hic, DWORD flags, const void* format, const void* data, DWORD size, LONG time) noexcept;
// Open compressor handles, for leak checks.
size_t ICOpenCount() noexcept;

// ---------------------------------------------------------------------------
// Capture drivers

constexpr DWORD CAPDRV_FCCTYPE = VideoFourCC('v', 'c', 'a', 'p');
enum : DWORD { VIDEO_EXTERNALIN = 0x0001, VIDEO_EXTERNALOUT = 0x0002, VIDEO_IN = 0x0004, VIDEO_OUT = 0x0008 };
constexpr DWORD VIDEO_DLG_QUERY = 0x0010;

enum : DWORD {
    VIDEO_CONFIGURE_QUERYSIZE = 0x0001,
    VIDEO_CONFIGURE_CURRENT = 0x0010,
    VIDEO_CONFIGURE_NOMINAL = 0x0020,
    VIDEO_CONFIGURE_MIN = 0x0040,
    VIDEO_CONFIGURE_MAX = 0x0080,
    VIDEO_CONFIGURE_SET = 0x1000,
    VIDEO_CONFIGURE_GET = 0x2000,
    VIDEO_CONFIGURE_QUERY = 0x8000,
};

enum : UINT {
    DVM_START = DRV_USER,
    DVM_GETERRORTEXT = DVM_START + 0,
    DVM_DIALOG = DVM_START + 100,
    DVM_CONFIGURESTORAGE = DVM_START + 101,
    DVM_GET_CHANNEL_CAPS = DVM_START + 102,
    DVM_UPDATE = DVM_START + 103,
    DVM_CONFIGURE_START = 0x1000,
    DVM_PALETTE = DVM_CONFIGURE_START + 1,
    DVM_FORMAT = DVM_CONFIGURE_START + 2,
    DVM_PALETTERGB555 = DVM_CONFIGURE_START + 3,
    DVM_SRC_RECT = DVM_CONFIGURE_START + 4,
    DVM_DST_RECT = DVM_CONFIGURE_START + 5,
    DVM_FRAME = DVM_START + 200,
    DVM_STREAM_MSG_START = DVM_START + 300,
    DVM_STREAM_ADDBUFFER = DVM_STREAM_MSG_START + 0,
    DVM_STREAM_FINI = DVM_STREAM_MSG_START + 1,
    DVM_STREAM_GETPOSITION = DVM_STREAM_MSG_START + 2,
    DVM_STREAM_INIT = DVM_STREAM_MSG_START + 4,
    DVM_STREAM_PREPAREHEADER = DVM_STREAM_MSG_START + 5,
    DVM_STREAM_RESET = DVM_STREAM_MSG_START + 6,
    DVM_STREAM_START = DVM_STREAM_MSG_START + 7,
    DVM_STREAM_STOP = DVM_STREAM_MSG_START + 8,
    DVM_STREAM_UNPREPAREHEADER = DVM_STREAM_MSG_START + 9,
};
static_assert(DVM_DIALOG == 0x4064 && DVM_GET_CHANNEL_CAPS == 0x4066 && DVM_UPDATE == 0x4067);
static_assert(DVM_FRAME == 0x40C8 && DVM_STREAM_ADDBUFFER == 0x412C && DVM_STREAM_FINI == 0x412D);
static_assert(DVM_STREAM_GETPOSITION == 0x412E && DVM_STREAM_INIT == 0x4130 && DVM_STREAM_STOP == 0x4134);

// Driver results: 0 is success.
enum : LRESULT {
    DV_ERR_OK = 0,
    DV_ERR_BASE = 1,
    DV_ERR_NONSPECIFIC = 1,
    DV_ERR_BADFORMAT = 2,
    DV_ERR_STILLPLAYING = 3,
    DV_ERR_UNPREPARED = 4,
    DV_ERR_SYNC = 5,
    DV_ERR_TOOMANYCHANNELS = 6,
    DV_ERR_NOTDETECTED = 7,
    DV_ERR_BADINSTALL = 8,
    DV_ERR_CREATEPALETTE = 9,
    DV_ERR_SIZEFIELD = 10,
    DV_ERR_PARAM1 = 11,
    DV_ERR_PARAM2 = 12,
    DV_ERR_CONFIG1 = 13,
    DV_ERR_CONFIG2 = 14,
    DV_ERR_FLAGS = 15,
    DV_ERR_13 = 16,
    DV_ERR_NOTSUPPORTED = 17,
    DV_ERR_NOMEM = 18,
    DV_ERR_ALLOCATED = 19,
    DV_ERR_BADDEVICEID = 20,
    DV_ERR_INVALHANDLE = 21,
    DV_ERR_BADERRNUM = 22,
    DV_ERR_NO_BUFFERS = 23,
};

struct VIDEO_OPEN_PARMS {
    DWORD dwSize;      // 24
    DWORD fccType;     // 'vcap'
    DWORD fccComp;
    DWORD dwVersion;
    DWORD dwFlags;     // the channel: VIDEO_EXTERNALIN, VIDEO_EXTERNALOUT or VIDEO_IN
    DWORD dwError;
};
static_assert(sizeof(VIDEO_OPEN_PARMS) == 24);

struct CHANNEL_CAPS {
    DWORD dwFlags;     // VCAPS_ bits
    DWORD dwSrcRectXMod, dwSrcRectYMod, dwSrcRectWidthMod, dwSrcRectHeightMod;
    DWORD dwDstRectXMod, dwDstRectYMod, dwDstRectWidthMod, dwDstRectHeightMod;
};
static_assert(sizeof(CHANNEL_CAPS) == 36);
enum : DWORD { VCAPS_OVERLAY = 0x0001, VCAPS_SRC_CAN_CLIP = 0x0002, VCAPS_DST_CAN_CLIP = 0x0004, VCAPS_CAN_SCALE = 0x0008 };

// The configure parameters of DVM_FORMAT, DVM_PALETTE and DVM_PALETTERGB555.
struct VIDEOCONFIGPARMS {
    DWORD* lpdwReturn;
    void* lpData1;
    DWORD dwSize1;
    void* lpData2;
    DWORD dwSize2;
};

struct VIDEO_STREAM_INIT_PARMS {
    DWORD dwMicroSecPerFrame;
    DWORD dwCallback;
    DWORD dwCallbackInst;
    DWORD dwFlags;
    DWORD hVideo;
};
static_assert(sizeof(VIDEO_STREAM_INIT_PARMS) == 20);

// One frame buffer handed to the driver (40 bytes with a 16-bit pointer).
struct VIDEOHDR {
    BYTE* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesUsed;
    DWORD dwTimeCaptured;   // milliseconds from the stream's start
    DWORD dwUser;
    DWORD dwFlags;
    DWORD dwReserved[4];
};
enum : DWORD { VHDR_DONE = 0x01, VHDR_PREPARED = 0x02, VHDR_INQUEUE = 0x04, VHDR_KEYFRAME = 0x08 };

// The palette block of DVM_PALETTE and DVM_PALETTERGB555: a LOGPALETTE of 256
// entries (1028 bytes, in a 1032-byte block).
constexpr DWORD CAPDRV_PALETTE_BYTES = 1032;
constexpr DWORD CAPDRV_RGB555_BYTES = 32768;

// ---------------------------------------------------------------------------
// The virtual capture driver (VCAPDRV.DRV) and its test switches

// The switches of the virtual capture driver (a desktop setting; tests
// change them before the driver is opened).
struct CaptureDriverSetting {
    bool absent = false;               // DRV_LOAD fails: no hardware
    bool refuseSourceStream = false;   // the external-in channel refuses streaming
    bool noOverlay = false;            // the external-out channel reports no overlay
    bool failGrabs = false;            // DVM_FRAME fails
    bool refuseStreamStart = false;    // DVM_STREAM_START fails on the video-in channel
    DWORD slowFrameMs = 0;             // each streamed frame takes this much longer than its period
};
CaptureDriverSetting& CaptureDriverDevice() noexcept;
// Frames the stream dropped (no buffer queued when a frame was due) since DVM_STREAM_INIT.
DWORD CaptureDriverDroppedFrames() noexcept;
// The colour (RGB) the moving test picture has at (x, y) of frame n, x and
// y from the top left of a picture of width x height.
COLORREF CaptureDriverPicturePixel(DWORD frame, int x, int y, int width, int height) noexcept;

// Registers the platform's driver modules (the capture driver and the
// codecs) with the module registry; programs that load them call it once.
void VideoRegisterModules() noexcept;
