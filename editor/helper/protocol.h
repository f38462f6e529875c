// The helper-program protocol: the messages and WM_COMMAND requests that pass
// between the editor's frame window and the programs that feed it images,
// and the layouts of the global blocks that cross with them. The editor and
// the plug-ins' client library both include this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "editor/shell/shell.h"  // HELPERMSG_DONE, HELPERMSG_DONE_KEEP, EDITORMSG_POSTPROCESS
#include "kernel/winmsg.h"
#include "kernel/wintypes.h"

namespace fotrel {

// ===========================================================================
// Messages

constexpr UINT HELPERMSG_START = WM_USER + 510;      // run a command; the helper frees the start block
constexpr UINT HELPERMSG_JPEG_SAVE = WM_USER + 500;  // the JPEG helper: write (wParam 1) or options (0)
static_assert(HELPERMSG_START == 1534 && HELPERMSG_JPEG_SAVE == 1524);
static_assert(HELPERMSG_DONE == WM_USER + 589 && HELPERMSG_DONE_KEEP == WM_USER + 590);

// WM_COMMAND ids the editor sends or posts to helper programs.
constexpr WORD PLUGCMD_CLOSE = 1018;
constexpr WORD SCANCMD_LIST_DEVICES = 4336;
constexpr WORD SCANCMD_ACQUIRE = 4337;
constexpr WORD JPEGCMD_ATTACH_DIALOG = 12320;
constexpr WORD JPEGCMD_FILE_INFO = 12321;
constexpr WORD JPEGCMD_SET_FILE = 12322;
constexpr WORD JPEGCMD_GET_SIZE = 12323;

// WM_COMMAND requests to the editor's frame window (the id in wParam).
constexpr WORD HOSTCMD_FIRST = 4336;  // the frame hands 4336..4373 to the host first
constexpr WORD HOSTCMD_LAST = 4373;
constexpr WORD HOSTCMD_SCAN_DEVICE = 4336;  // 4336..4345: the Capture menu's device items
constexpr WORD HOSTCMD_SCAN_DEVICE_LAST = 4345;
constexpr WORD HOSTCMD_NEW_DOC_FROM_RECORD = 4346;
constexpr WORD HOSTCMD_PROGRESS_BEGIN_ABORTABLE = 4347;
constexpr WORD HOSTCMD_PROGRESS_STEP = 4348;
constexpr WORD HOSTCMD_PROGRESS_END = 4349;
constexpr WORD HOSTCMD_HELPER_FINISHED = 4350;
constexpr WORD HOSTCMD_NOP = 4351;
constexpr WORD HOSTCMD_PROGRESS_BEGIN = 4352;
constexpr WORD HOSTCMD_DISCARD_IMAGE = 4353;
constexpr WORD HOSTCMD_OPEN_FILE = 4354;
constexpr WORD HOSTCMD_REDRAW = 4355;
constexpr WORD HOSTCMD_GET_IMAGE_DESC = 4356;
constexpr WORD HOSTCMD_SCAN_BEGIN = 4357;
constexpr WORD HOSTCMD_SCAN_END = 4358;
constexpr WORD HOSTCMD_SCAN_ROW = 4359;
constexpr WORD HOSTCMD_SET_TITLE = 4360;
constexpr WORD HOSTCMD_GET_INI_PATH = 4361;
constexpr WORD HOSTCMD_CREATE_IMAGE = 4362;
constexpr WORD HOSTCMD_ROWS_BEGIN = 4363;
constexpr WORD HOSTCMD_ROWS_END = 4364;
constexpr WORD HOSTCMD_ROW_NEXT = 4365;
constexpr WORD HOSTCMD_ROW_AT = 4366;
constexpr WORD HOSTCMD_FINISH_IMAGE = 4367;
constexpr WORD HOSTCMD_ROW_TABLE = 4368;
constexpr WORD HOSTCMD_FINISH_PLANAR = 4369;
constexpr WORD HOSTCMD_POSTPROCESS = 4370;
constexpr WORD HOSTCMD_SET_PALETTE = 4371;
constexpr WORD HOSTCMD_TAKE_DIB = 8255;

// The acquisition menu commands that reach the host through the router,
// and the IMPORT entries they start.
constexpr WORD CMD_ACQUIRE = 4145;         // IM2
constexpr WORD CMD_SELECT_SOURCE = 4146;   // IM3
constexpr WORD CMD_CAPTURE_SCREEN = 4373;  // IM1

// ===========================================================================
// Blocks (16-bit little-endian words; every byte not named is zero)

// Made by the editor for HELPERMSG_START; the helper frees it.
struct AcquireStartBlock {
    BYTE red, green, blue;  // the editor's current background colour
    BYTE zero[25];
};
static_assert(sizeof(AcquireStartBlock) == 28);

// HOSTCMD_CREATE_IMAGE.
struct ImageCreateParams {
    WORD freeFlag;      // non-zero: the editor frees the block
    WORD bitsPerPixel;  // 8 or 24
    WORD width, height;
    WORD zero[6];
};
static_assert(sizeof(ImageCreateParams) == 20);

// HOSTCMD_FINISH_IMAGE and HOSTCMD_FINISH_PLANAR (FILMGRAB allocates 22 bytes).
struct ImageFinishParams {
    WORD freeFlag;
    WORD xResolution, yResolution;  // dpi
    WORD imageType;                 // ImageType 1..7
    HPALETTE palette;               // stays the sender's; the editor takes a copy
    WORD flags;                     // FINISH_NO_POSTPROCESS, or anything else
    WORD zero[4];
};
static_assert(sizeof(ImageFinishParams) == 20);
constexpr DWORD IMAGE_FINISH_PARAMS_FILMGRAB_BYTES = 22;
constexpr WORD FINISH_NO_POSTPROCESS = 0x2001;

// HOSTCMD_SCAN_ROW. The pixel pointer is a native pointer; the block keeps
// its 24 bytes.
#pragma pack(push, 2)
struct ScanRowRecord {
    WORD rowIndex;  // 0 = top
    BYTE* pixels;   // the row in the preview's layout
    WORD freeFlag;
    BYTE zero[24 - 2 - sizeof(BYTE*) - 2];
};
#pragma pack(pop)
static_assert(sizeof(ScanRowRecord) == 24);

// The buffer description: the 184-byte wire image of a buffer record
// (BufRecordToWire), with words 86-89 carrying document data, in a block of
// 211 bytes that the helper allocates.
constexpr DWORD IMAGE_DESC_BYTES = 211;
#pragma pack(push, 1)
struct ImageDescRecord {
    BufHeader header;  // words 0-13
    BYTE store[172 - sizeof(BufHeader)];
    WORD xResolution;  // word 86
    WORD yResolution;  // word 87
    WORD imageType;    // word 88
    HPALETTE palette;  // word 89
    BYTE rest[IMAGE_DESC_BYTES - 180];
};
#pragma pack(pop)
static_assert(sizeof(ImageDescRecord) == IMAGE_DESC_BYTES);
static_assert(offsetof(ImageDescRecord, xResolution) == 2 * DESC_WORD_X_RESOLUTION);
static_assert(offsetof(ImageDescRecord, palette) == 2 * DESC_WORD_PALETTE);

// The wParam of HELPERMSG_DONE and HELPERMSG_DONE_KEEP. With DONE each buffer
// word is a block holding a 184-byte buffer record; with DONE_KEEP it is an
// image buffer id of the editor's own. 0 means none.
struct HandOverRecord {
    HGLOBAL docRecord;  // 198-byte image of a DocRecord
    WORD image;
    WORD mask;
    WORD floating;
    HGLOBAL pasteControl;  // 532-byte image of a PasteControl, or 0
    HGLOBAL palette;       // RGB triples, or 0
};
static_assert(sizeof(HandOverRecord) == 12);

// HOSTCMD_POSTPROCESS and the command files' Process lines: the fixed
// pipeline of interleave, rotate, flip, invert, tone step and resample.
#pragma pack(push, 2)
struct PostProcessStep {
    int16_t freeSource;  // non-zero: free the source when the run made another buffer
    int16_t freeRecord;  // non-zero: the editor frees this block after the run
    int16_t planar;      // 3: interleave the buffer's planar blocks first
    int16_t rotate;      // 0, 90 (clockwise) or -90
    int16_t flip;        // 0, 1 left-right, 2 upside down
    int16_t invert;      // non-zero inverts every byte
    int16_t toneKind;    // 0 none, else the tone engine's step kind
    int16_t toneWords[3];
    BYTE toneFirst[3];
    BYTE toneSecond[3];
    int16_t resample;  // non-zero resamples
    int16_t resampleResolution;
    int16_t resampleUnit;  // 0 pixels, 1 1/100 inch, 2 1/100 cm, 3 percent
    int32_t resampleWidth;
    int32_t resampleHeight;
    BYTE zero[32];
};
#pragma pack(pop)
static_assert(sizeof(PostProcessStep) == 72);
static_assert(offsetof(PostProcessStep, resample) == 26 && offsetof(PostProcessStep, resampleWidth) == 32);
constexpr DWORD POSTPROCESS_STEP_BYTES = 72;
constexpr DWORD POSTPROCESS_CLIENT_BLOCK_BYTES = 120;  // what the clients allocate for a step
constexpr DWORD INI_PATH_BUFFER_BYTES = 120;           // HOSTCMD_GET_INI_PATH's buffer
constexpr DWORD TEXT_BLOCK_EXTRA_BYTES = 16;           // text blocks: the text's length + 16

}  // namespace fotrel
