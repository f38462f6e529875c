// Printing on the emulated desktop: the printer escapes, the abort
// procedure, banding, the drivers' set-up entry, and the desktop's own
// printer drivers with their test controls.
#pragma once

#include <string>
#include <vector>

#include "kernel/wintypes.h"

// ---------------------------------------------------------------------------
// Escapes

enum : int16_t {
    NEWFRAME = 1,
    ABORTDOC = 2,
    NEXTBAND = 3,
    QUERYESCSUPPORT = 8,
    SETABORTPROC = 9,
    STARTDOC = 10,
    ENDDOC = 11,
    SETCOPYCOUNT = 17,
    PASSTHROUGH = 19,
    GETTECHNOLOGY = 20,
    BANDINFO = 24,
};

enum : int16_t {
    SP_ERROR = -1,
    SP_APPABORT = -2,
    SP_USERABORT = -3,
    SP_OUTOFDISK = -4,
    SP_OUTOFMEMORY = -5,
};

// BANDINFO's record, both ways: what the application has on the page (in),
// what the current band is for (out).
struct BANDINFOSTRUCT {
    BOOL fGraphics;
    BOOL fText;
    RECT rcGraphics;
};
static_assert(sizeof(BANDINFOSTRUCT) == 12);

// Called with (dc, 0) while the driver works; 0 ends the job.
using ABORTPROC = BOOL (*)(HDC dc, int16_t code) noexcept;

// in and out as the escape defines them: QUERYESCSUPPORT takes the code as
// a 16-bit value; STARTDOC the job name (inSize characters, or up to its
// terminator); SETABORTPROC the procedure in a pointer-sized field;
// SETCOPYCOUNT a 16-bit count in, the count granted out; PASSTHROUGH a
// 16-bit little-endian byte count and the bytes; GETTECHNOLOGY a text out;
// NEXTBAND a RECT out; BANDINFO a BANDINFOSTRUCT in and out. Results: above
// 0 for success, 0 for an unsupported escape, or an SP_ code.
int16_t Escape(HDC dc, int16_t code, int16_t inSize, const void* in, void* out) noexcept;

// A driver's exported "DEVICEMODE": its modal set-up dialog. The choices go
// to WIN.INI [<device>,<port>] and WM_DEVMODECHANGE is sent to every
// top-level window with the device name.
using DEVICEMODEPROC = void (*)(HWND owner, HINSTANCE driver, LPCSTR device, LPCSTR port) noexcept;

// ---------------------------------------------------------------------------
// The desktop's drivers

// Registers the driver modules (PSCRIPT.DRV, LASER.DRV, COLORJET.DRV,
// EPSON24.DRV, DOTMTX.DRV); the first start lays out their files.
void PrintRegisterDrivers() noexcept;

// Where jobs are spooled: one .PS file per PostScript job, one .PNG file per
// raster page, named after the job.
constexpr const char PRINT_SPOOL_DIR[] = "C:\\SPOOL";

// Test controls. STARTDOC returns startDocResult when it is not 0; the page
// numbered outOfDiskAtPage (from 1) fails with SP_OUTOFDISK; graphics bands
// are bandHeight rows high.
struct PrintFaults {
    int16_t startDocResult = 0;
    int16_t outOfDiskAtPage = 0;
    int16_t bandHeight = 512;
};
PrintFaults& PrintTestFaults() noexcept;

// What the drivers did since the desktop started: each escape as
// "<driver> <escape name> <result>", and the DOS paths of the files written.
const std::vector<std::string>& PrintEscapeLog() noexcept;
const std::vector<std::string>& PrintSpooledFiles() noexcept;
