// What the video room's sources share: the driver modules and frame helpers.
#pragma once

#include <cstddef>

#include "kernel/module.h"
#include "video.h"

// The platform's driver modules, each a library exporting "DriverProc".
extern const ModuleDesc VCAPDRV_MODULE;   // VCAPDRV.DRV, the virtual capture driver
extern const ModuleDesc ICDIB_MODULE;     // ICDIB.DRV, 'dib ': uncompressed frames between depths
extern const ModuleDesc ICRLE_MODULE;     // ICRLE.DRV, 'rle ': RLE8
extern const ModuleDesc ICYUV_MODULE;     // ICYUV.DRV, 'yuvu': 16-bit YUV
extern const ModuleDesc ICDELT_MODULE;    // ICDELT.DRV, 'delt': the temporal test codec

// Bytes of one DIB row and of a whole frame of a format (rows padded to 4 bytes).
size_t VideoRowBytes(long width, int bits) noexcept;
size_t VideoFrameBytes(const BITMAPINFOHEADER& h) noexcept;
// A BI_RGB format of 8, 16 or 24 bits with sane sizes (what every codec takes).
bool VideoIsRgbFormat(const BITMAPINFOHEADER* h) noexcept;
// The colours of an 8-bit format (256 when biClrUsed is 0; at most 256).
int VideoColorCount(const BITMAPINFOHEADER& h) noexcept;
const RGBQUAD* VideoColorTable(const BITMAPINFOHEADER& h) noexcept;
// Reads pixel x of a row of an RGB frame (8 bits through the table) as blue, green, red.
void VideoReadPixel(const BITMAPINFOHEADER& h, const BYTE* row, long x, BYTE bgr[3]) noexcept;
void VideoWritePixel(int bits, BYTE* row, long x, const BYTE bgr[3], const BYTE* cube) noexcept;
// The fixed 6 x 6 x 6 palette of 8-bit output made from deeper frames, and
// the nearest of its entries to a colour.
void VideoCubePalette(RGBQUAD out[256]) noexcept;
BYTE VideoCubeIndex(BYTE r, BYTE g, BYTE b) noexcept;
// Converts an RGB frame into another RGB format of the same size.
bool VideoConvertFrame(const BITMAPINFOHEADER& inFormat, const void* in, const BITMAPINFOHEADER& outFormat,
                       void* out) noexcept;

// ---- What every codec driver does the same way ------------------------------

// Answers the installable-driver messages common to the codecs (load, enable,
// disable, free: 1). True when msg was one of them.
bool CodecCommonMessage(UINT msg, LRESULT* result) noexcept;
// The answers of a codec without state, configuration or about box: close,
// state, configure and about, best quality and every frame a key frame.
bool CodecStatelessMessage(UINT msg, LPARAM param1, LRESULT* result) noexcept;
// Whether DRV_OPEN's ICOPEN (parameter 2) asks for a video compressor.
bool CodecOpenIsVideo(LPARAM param2) noexcept;
// Fills ICINFO for ICM_GETINFO; the bytes filled.
LRESULT CodecGetInfo(LPARAM param1, LPARAM param2, DWORD fccHandler, DWORD flags, const char* name,
                     const char* description) noexcept;
// The size of a format with its colour table (8-bit formats carry 256 entries).
DWORD CodecFormatBytes(const BITMAPINFOHEADER& h) noexcept;
// Writes out as in with another compression and depth, its table carried over
// (or the fixed cube when going to 8 bits from a deeper frame).
void CodecMakeFormat(const BITMAPINFOHEADER& in, BITMAPINFOHEADER* out, DWORD compression, WORD bits) noexcept;
// Whether two formats are of the same picture size.
bool CodecSameSize(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b) noexcept;
