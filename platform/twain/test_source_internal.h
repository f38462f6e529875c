// The test source's state and its pieces: the entry and capabilities
// (test_source.cpp), the picture and script (test_source_script.cpp), the
// transfers (test_source_xfer.cpp) and its interface (test_source_ui.cpp).
#pragma once

#include <cstddef>
#include <type_traits>

#include "twain_internal.h"

namespace twain {

// ---------------------------------------------------------------------------
// The picture

struct PictureSpec {
    TW_UINT16 type;
    int16_t depth;
    int32_t width, height;
    SourcePicture picture;
    TW_UINT16 flavor;
    TW_UINT16 paletteType;
};

int16_t PictureDepth(TW_UINT16 type, int16_t depth) noexcept;
PictureSpec PictureOf(const TestSourceScript& script, TW_UINT16 type, int16_t depth) noexcept;
// Bits of one sample: the depth, or a third of it for RGB.
int PictureSampleBits(const PictureSpec& p) noexcept;
TW_UINT16 PictureSample(const PictureSpec& p, int32_t x, int32_t y, int c) noexcept;
TestSourceRgb PicturePaletteEntry(const PictureSpec& p, int i) noexcept;
// The pixel as it is meant to look (for the interface's preview).
TestSourceRgb PictureColour(const PictureSpec& p, int32_t x, int32_t y) noexcept;

// ---------------------------------------------------------------------------
// The source's state (one connection at a time)

// TWAIN's states as the source sees them.
enum : TW_UINT16 {
    SOURCE_CLOSED = 3,
    SOURCE_OPEN = 4,
    SOURCE_ENABLED = 5,
    SOURCE_READY = 6,  // images pending
    SOURCE_TRANSFERRING = 7,
};

constexpr size_t SOURCE_CONTAINERS_MAX = 32;
constexpr UINT SOURCE_NOTIFY = WM_USER + 0x7D5;  // posted to wake the application for an event

struct SourceData {
    HINSTANCE instance;
    TW_UINT16 state;
    TW_IDENTITY app;  // the application that opened the source
    HTASK task;
    TestSourceScript script;
    TW_UINT16 condition;
    // Negotiated and chosen
    TW_UINT16 mechanism;
    TW_UINT16 planarChunky;
    int16_t xferCount;  // -1: all
    TW_UINT16 pixelType;
    int16_t depth;
    // The interface and its events
    HWND ui;
    bool cancelHasFocus;     // Cancel took the focus from Scan for a scan under way
    HWND notifyWindow;       // where SOURCE_NOTIFY goes
    TW_UINT16 pendingEvent;  // MSG_NULL, MSG_XFERREADY or MSG_CLOSEDSREQ
    // The batch
    int16_t pending;      // images still to transfer
    int16_t imageNumber;  // images of the batch finished so far
    // A memory transfer under way
    int16_t plane;    // 0; planar: 0, 1, 2
    int32_t bandTop;  // the first row of the band of strips
    int32_t bandRows;
    int32_t column;  // where the next strip of the band starts
    int32_t strip;   // strips given for this image
    bool done;       // the image's last strip was given
    // File transfer
    char fileName[256];
    TW_UINT16 fileFormat;
    // Containers handed out, when the source frees them itself
    HGLOBAL containers[SOURCE_CONTAINERS_MAX];
    WORD containerCount;
};
static_assert(std::is_trivially_copyable_v<SourceData>);

SourceData* Source() noexcept;

// The picture of the image being transferred (the interface may change its kind).
PictureSpec SourceImageSpec(const SourceData& s) noexcept;
bool SourceFailsAt(const SourceData& s, SourcePoint point, int32_t at = -1) noexcept;
bool SourceCancelsAt(const SourceData& s, SourcePoint point, int32_t at = -1) noexcept;
TW_UINT16 SourceFail(SourceData& s, TW_UINT16 condition) noexcept;
// Posts SOURCE_NOTIFY so that the application's next MSG_PROCESSEVENT
// reports the event.
void SourcePostEvent(SourceData& s, TW_UINT16 event) noexcept;

// Transfers (test_source_xfer.cpp)
TW_UINT16 SourceImageInfo(SourceData& s, TW_IMAGEINFO* info) noexcept;
TW_UINT16 SourceSetupMemXfer(SourceData& s, TW_SETUPMEMXFER* setup) noexcept;
TW_UINT16 SourceMemXfer(SourceData& s, TW_IMAGEMEMXFER* xfer) noexcept;
TW_UINT16 SourceNativeXfer(SourceData& s, TW_UINT32* handle) noexcept;
TW_UINT16 SourceSetupFileXfer(SourceData& s, TW_UINT16 msg, TW_SETUPFILEXFER* setup) noexcept;
TW_UINT16 SourceFileXfer(SourceData& s) noexcept;
TW_UINT16 SourcePalette(SourceData& s, TW_PALETTE8* palette) noexcept;
void SourceResetStrips(SourceData& s) noexcept;
// The packed DIB of the picture (BITMAPINFOHEADER, colour table, rows
// bottom-up), in a block of the calling task; 0 when memory is short.
HGLOBAL SourceBuildDib(const SourceData& s) noexcept;

// The interface (test_source_ui.cpp)
HWND SourceShowUi(SourceData& s, HWND parent) noexcept;
void SourceHideUi(SourceData& s) noexcept;
// The interface follows a change of the kind or mechanism made elsewhere.
void SourceUpdateUi(SourceData& s) noexcept;

}  // namespace twain
