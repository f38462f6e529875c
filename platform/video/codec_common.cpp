// What the codec drivers share: the common driver messages, ICINFO and format making.
#include <cstdio>
#include <cstring>

#include "video_internal.h"

// Returns whether the message was handled. The result is written only then, so on false the caller
// must supply its own answer.
bool CodecCommonMessage(UINT msg, LRESULT* result) noexcept
{
    switch (msg) {
    case DRV_LOAD:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_FREE:
        *result = 1;
        return true;
    case DRV_QUERYCONFIGURE:
        *result = 0;
        return true;
    default:
        return false;
    }
}

// Gives fixed answers for a codec that keeps no state and has no dialogs, with the same
// handled-or-not return as CodecCommonMessage.
bool CodecStatelessMessage(UINT msg, LPARAM param1, LRESULT* result) noexcept
{
    switch (msg) {
    case DRV_CLOSE: *result = 1; return true;
    case ICM_GETSTATE:
    case ICM_SETSTATE: *result = 0; return true;
    case ICM_CONFIGURE:
    case ICM_ABOUT: *result = ICERR_UNSUPPORTED; return true;
    case ICM_GETDEFAULTQUALITY:
        // A null pointer is skipped and the message still succeeds.
        if (auto* quality = LParamToPtr<DWORD>(param1)) *quality = 10000;
        *result = ICERR_OK;
        return true;
    case ICM_GETDEFAULTKEYFRAMERATE:
        if (auto* rate = LParamToPtr<DWORD>(param1)) *rate = 1;
        *result = ICERR_OK;
        return true;
    default:
        return false;
    }
}

bool CodecOpenIsVideo(LPARAM param2) noexcept
{
    const ICOPEN* open = LParamToPtr<const ICOPEN>(param2);
    // Refuses only an open that names a type other than video. A missing ICOPEN or a zero type is
    // accepted.
    return !open || open->fccType == 0 || open->fccType == ICTYPE_VIDEO;
}

LRESULT CodecGetInfo(LPARAM param1, LPARAM param2, DWORD fccHandler, DWORD flags, const char* name,
                     const char* description) noexcept
{
    ICINFO* info = LParamToPtr<ICINFO>(param1);
    // The whole structure must fit into the caller's buffer. Otherwise nothing is written and 0 is
    // returned, not a part of it.
    if (!info || param2 < LPARAM(sizeof(ICINFO))) return 0;
    std::memset(info, 0, sizeof *info);
    info->dwSize = sizeof(ICINFO);
    info->fccType = ICTYPE_VIDEO;
    info->fccHandler = fccHandler;
    info->dwFlags = flags;
    info->dwVersion = 0x00010000;
    info->dwVersionICM = 0x0104;
    // The size limit cuts a long name short and still ends it with a zero.
    std::snprintf(info->szName, sizeof info->szName, "%s", name);
    std::snprintf(info->szDescription, sizeof info->szDescription, "%s", description);
    return sizeof(ICINFO);
}

// The header alone takes 40 bytes. At 8 bits a full table of 256 four-byte colours follows, which
// makes 1064.
DWORD CodecFormatBytes(const BITMAPINFOHEADER& h) noexcept
{
    return DWORD(sizeof(BITMAPINFOHEADER) + (h.biBitCount == 8 ? 256 * sizeof(RGBQUAD) : 0));
}

// Writes the header and, at 8 bits, a full colour table behind it, so out must have room for both.
// Everything is built in local copies first, so out may be the same memory as in.
void CodecMakeFormat(const BITMAPINFOHEADER& in, BITMAPINFOHEADER* out, DWORD compression, WORD bits) noexcept
{
    RGBQUAD table[256];
    const bool tableIn = in.biBitCount == 8 && in.biSize >= sizeof(BITMAPINFOHEADER);
    if (bits == 8) {
        if (tableIn) {
            // The cube palette goes in first, and the source's own colours then replace the
            // leading entries: with 16 colours, entries 16 and up keep the cube's.
            VideoCubePalette(table);
            std::memcpy(table, VideoColorTable(in), size_t(VideoColorCount(in)) * sizeof(RGBQUAD));
        } else {
            VideoCubePalette(table);
        }
    }
    BITMAPINFOHEADER h = in;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biCompression = compression;
    h.biBitCount = bits;
    h.biPlanes = 1;
    h.biClrUsed = bits == 8 ? 256 : 0;
    h.biClrImportant = 0;
    // The size is computed last, because it is taken from the header with its new compression and
    // depth.
    h.biSizeImage = DWORD(VideoFrameBytes(h));
    *out = h;
    if (bits == 8) std::memcpy(reinterpret_cast<BYTE*>(out) + sizeof(BITMAPINFOHEADER), table, sizeof table);
}

bool CodecSameSize(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b) noexcept
{
    // A negative height only marks a top-down image, so the sign is dropped: -240 and 240 are the
    // same size.
    const long ha = a.biHeight < 0 ? -long(a.biHeight) : long(a.biHeight);
    const long hb = b.biHeight < 0 ? -long(b.biHeight) : long(b.biHeight);
    return a.biWidth == b.biWidth && ha == hb;
}
