// The Convert menu's commands: each runs its dialog, one kernel with the wait
// cursor, and opens the new document in a window named after the source;
// the source document is never changed. The remembered dialog choices.
#include <cstdio>
#include <cstring>

#include "frame_internal.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "user/user.h"

namespace fotrel {

// Turns a menu choice into a new document: a command looks up the active source, checks its type,
// asks for choices where there are any, and passes one kernel call to RunKernel. The result
// travels in the shell's pendingNewDoc, which commands first set to ERR_ESCAPE so that an early
// return leaves no older result behind. Finish then reports a negative code or opens the document
// through ConvertOpenResult. The choices live in one record per thread, handed out by reference,
// so dialogs and commands on the same thread share them.
ConvertChoicesRecord& ConvertChoices() noexcept
{
    static thread_local ConvertChoicesRecord choices;
    return choices;
}

namespace {

// The active document window, its document and effective image type.
struct ActiveSource {
    HWND view{};
    int16_t doc = 0;
    int16_t type = 0;
};
// With no active window, or a handle whose window is gone, the result keeps doc 0, which the
// commands reject with their doc < 1 test.
ActiveSource Active() noexcept
{
    ActiveSource a;
    const HWND view = Shell().activeView;
    if (!view || !IsWindow(view)) return a;
    a.view = view;
    a.doc = ViewGetDoc(view);
    a.type = ViewImageType(view);
    return a;
}

// Serves CmdConvertGray; CmdConvertRgb has its own list, which leaves out IMAGE_BLACK_WHITE.
bool IsPaletted(int16_t type) noexcept
{
    return type == IMAGE_INDEXED || type == IMAGE_BLACK_WHITE || type == IMAGE_INDEXED16 ||
           type == IMAGE_INDEXED8 || type == IMAGE_SCREEN16;
}

// The callers go on only when the result is 1; anything else ends the command with ERR_ESCAPE
// still pending.
int16_t RunConvertDialog(WORD id, DLGPROC proc) noexcept
{
    const ShellState& s = Shell();
    return RunDialog(s.instance, id, s.frameWindow, proc);
}

// Runs a kernel with the wait cursor and keeps its result as the pending
// document.
template <class Kernel>
void RunKernel(Kernel&& kernel) noexcept
{
    ShellState& s = Shell();
    // Falls back to the system's wait cursor when the shell holds none.
    const HCURSOR wait = s.waitCursor ? s.waitCursor : LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT));
    const HCURSOR previous = SetCursor(wait);
    s.pendingNewDoc = kernel();
    SetCursor(previous);
}

// Shows the failure, or opens the new document.
void Finish(int16_t source) noexcept
{
    // Zero neither shows a message nor opens a window.
    ShellState& s = Shell();
    if (s.pendingNewDoc < 0)
        ShowErrorCode(s.frameWindow, s.pendingNewDoc, DWORD(0), DWORD(0));
    else if (s.pendingNewDoc > 0)
        ConvertOpenResult(source);
}

// The optimised path: the exact palette first, the approximations on any
// failure of it but Esc.
int16_t Optimized(int16_t doc, int16_t n, WORD dither) noexcept
{
    // The exact palette is tried whatever dither was chosen, since an image whose colours all fit
    // needs none. One with more than n colours goes on to the cube method for Pattern, or to the
    // octree for Diffusion and None.
    const int16_t exact = ExactPalette(doc, n);
    if (exact > 0 || exact == ERR_ESCAPE) return exact;
    if (dither == IDC_DITHER_PATTERN) return QuantizeCubePattern(doc, n, ORDER_8X8);
    return QuantizeOctree(doc, n, dither == IDC_DITHER_DIFFUSION ? 1 : 0);
}

}  // namespace

// Scales the pixel counts by new over old resolution, so the image keeps its physical size: 640
// pixels at 100 become 1920 at 300. Two 16-bit factors cannot overflow the 32-bit product. A side
// of 12000 would become 36000 and is refused. An old resolution of 0 or less leaves that side
// unchanged, and the outputs are written only once both sides have passed.
int16_t ConvertBwNewSize(int16_t width, int16_t height, int16_t x, int16_t y, int16_t newX, int16_t newY,
                         int16_t* newWidth, int16_t* newHeight) noexcept
{
    const int32_t w = x > 0 ? int32_t(width) * newX / x : width;
    if (w > 32000) return ERR_WIDTH_TOO_LARGE;
    const int32_t h = y > 0 ? int32_t(height) * newY / y : height;
    if (h > 32000) return ERR_HEIGHT_TOO_LARGE;
    // Truncation can reach 0, as in 2 x 100 / 300, but an image needs at least one pixel a side.
    if (newWidth) *newWidth = int16_t(w < 1 ? 1 : w);
    if (newHeight) *newHeight = int16_t(h < 1 ? 1 : h);
    return 1;
}

void CmdConvertBw() noexcept
{
    const ActiveSource a = Active();
    Shell().pendingNewDoc = ERR_ESCAPE;
    if (a.doc < 1 || a.type != IMAGE_GRAY) return;
    if (RunConvertDialog(DLG_GRAY_TO_BW, DLGPROCGRAYTOBW) != 1) return;
    const ConvertChoicesRecord& c = ConvertChoices();
    const int16_t x = DocGetInfo(a.doc, DI_X_RESOLUTION), y = DocGetInfo(a.doc, DI_Y_RESOLUTION);
    WORD width = 0, height = 0;
    BufGetDims(DocGetInfo(a.doc, DI_IMAGE), &width, &height, nullptr);
    // With both resolutions unchanged the same-size kernels run, and w and h stay 0, unused.
    const bool same = c.targetX == x && c.targetY == y;
    int16_t w = 0, h = 0;
    const int16_t size =
        same ? 1 : ConvertBwNewSize(int16_t(width), int16_t(height), x, y, c.targetX, c.targetY, &w, &h);
    RunKernel([&]() noexcept -> int16_t {
        // A size error is returned as if the kernel had failed, so Finish reports it in the same
        // way.
        if (size < 0) return size;
        if (c.bwDither == 2)
            return same ? ConvertToBilevelDiffuse(a.doc)
                        : ResampleToBilevelDiffuse(a.doc, w, h, c.targetX, c.targetY);
        const int16_t order = c.bwDither == 1 ? ORDER_8X8 : ORDER_NONE;
        return same ? ConvertToBilevel(a.doc, order)
                    : ResampleToBilevel(a.doc, w, h, c.targetX, c.targetY, order);
    });
    Finish(a.doc);
}

void CmdConvertGray() noexcept
{
    const ActiveSource a = Active();
    Shell().pendingNewDoc = ERR_ESCAPE;
    if (a.doc < 1) return;
    // This must come before the IsPaletted test, which also accepts black and white and would skip
    // the dialog.
    if (a.type == IMAGE_BLACK_WHITE) {
        if (RunConvertDialog(DLG_BW_TO_GRAY, DLGPROCBWTOGRAY) != 1) return;
        const ConvertChoicesRecord& c = ConvertChoices();
        RunKernel([&]() noexcept { return BwToGray(a.doc, c.scaleDown, c.cellSize); });
    } else if (a.type == IMAGE_RGB || IsPaletted(a.type)) {
        RunKernel([&]() noexcept { return ConvertToGray(a.type, a.doc); });
    } else {
        return;
    }
    Finish(a.doc);
}

void CmdConvert16() noexcept
{
    const ActiveSource a = Active();
    Shell().pendingNewDoc = ERR_ESCAPE;
    if (a.doc < 1) return;
    // A reference, not a copy: the kernels below run after the dialog and must see the choices it
    // has just stored.
    const ConvertChoicesRecord& c = ConvertChoices();
    if (a.type == IMAGE_RGB) {
        if (RunConvertDialog(DLG_RGB_TO_INDEXED4, DLGPROCRGB24TOINDEXED4) != 1) return;
        RunKernel([&]() noexcept -> int16_t {
            if (c.palette16 == IDC_PALETTE_OPTIMIZED) return Optimized(a.doc, 16, c.dither16);
            if (c.dither16 == IDC_DITHER_PATTERN) return ConvertToStandard16Pattern(a.doc, ORDER_8X8);
            return ConvertToStandard16(a.doc, c.dither16 == IDC_DITHER_DIFFUSION ? 1 : 0);
        });
    } else if (a.type == IMAGE_GRAY) {
        if (RunConvertDialog(DLG_GRAY_TO_INDEXED, DLGPROCGRAYTOINDEXED) != 1) return;
        RunKernel([&]() noexcept -> int16_t {
            // When the exact conversion succeeds, the dither choice has no effect.
            const int16_t exact = GrayTo16Exact(a.doc);
            if (exact > 0 || exact == ERR_ESCAPE) return exact;
            if (c.grayTo16Dither == IDC_DITHER_DIFFUSION) return GrayTo16Diffuse(a.doc);
            return GrayTo16(a.doc, c.grayTo16Dither == IDC_DITHER_PATTERN ? ORDER_8X8 : ORDER_NONE);
        });
    } else {
        return;
    }
    Finish(a.doc);
}

void CmdConvert256() noexcept
{
    const ActiveSource a = Active();
    Shell().pendingNewDoc = ERR_ESCAPE;
    if (a.doc < 1) return;
    const ConvertChoicesRecord& c = ConvertChoices();
    if (a.type == IMAGE_RGB) {
        if (RunConvertDialog(DLG_RGB_TO_INDEXED8, DLGPROCRGB24TOINDEXED8) != 1) return;
        RunKernel([&]() noexcept -> int16_t {
            if (c.palette256 == IDC_PALETTE_OPTIMIZED) return Optimized(a.doc, 256, c.dither256);
            // Control ids 400..402 become kinds 1..3; 403, Optimized, has already returned above.
            const int16_t kind = int16_t(c.palette256 - 399);
            if (c.dither256 == IDC_DITHER_DIFFUSION) return ConvertToFixed256Diffuse(a.doc, kind);
            return ConvertToFixed256(a.doc, c.dither256 == IDC_DITHER_PATTERN ? ORDER_8X8 : ORDER_NONE, kind);
        });
    } else if (a.type == IMAGE_GRAY) {
        RunKernel([&]() noexcept { return GrayTo256(a.doc); });
    } else {
        return;
    }
    Finish(a.doc);
}

void CmdConvertRgb() noexcept
{
    const ActiveSource a = Active();
    Shell().pendingNewDoc = ERR_ESCAPE;
    if (a.doc < 1) return;
    if (a.type != IMAGE_GRAY && a.type != IMAGE_INDEXED && a.type != IMAGE_INDEXED16 &&
        a.type != IMAGE_SCREEN16 && a.type != IMAGE_INDEXED8)
        return;
    RunKernel([&]() noexcept { return ConvertToRgb(a.doc, a.type); });
    Finish(a.doc);
}

// A path ending in "\Cat.bmp" with number 3 gives "cat - 3". The window title is used only when
// the path yields no name.
void ConvertResultTitle(const char* path, const char* windowTitle, int16_t number, char* title,
                        int16_t size) noexcept
{
    if (!title || size < 1) return;
    char base[128] = {};
    // The file name after the last "\" or ":", up to its first ".".
    const char* name = path ? path : "";
    // Each separator moves the start on, so the last one decides; the colon covers a drive with no
    // backslash, as in "C:cat.bmp".
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == ':') name = p + 1;
    size_t n = 0;
    while (name[n] && name[n] != '.' && n < sizeof base - 1) base[n] = name[n], ++n;
    base[n] = 0;
    if (!base[0] && windowTitle) {
        // An untitled document: its window's title before any "-" or "(",
        // without the one blank in front of the cut.
        std::strncpy(base, windowTitle, 120);
        // strncpy writes no terminator when the title has 120 characters or more.
        base[120] = 0;
        if (char* cut = std::strpbrk(base, "-(")) {
            // Cutting "Name - 2" back to "Name" keeps numbers from piling up when a result is
            // converted again. The cut > base test avoids reading before the buffer when the title
            // starts with "-" or "(".
            if (cut > base && cut[-1] == ' ') --cut;
            *cut = 0;
        }
    }
    char separator[16] = " - ";
    if (Shell().instance) {
        // Loading into a separate buffer keeps the default " - " if the string cannot be loaded.
        char loaded[16];
        if (LoadString(Shell().instance, IDS_TITLE_SEPARATOR, loaded, sizeof loaded) > 0)
            std::strcpy(separator, loaded);
    }
    std::snprintf(title, size_t(size), "%s%s%d", base, separator, number);
    AnsiLower(title);
}

void ConvertOpenResult(int16_t sourceDoc) noexcept
{
    ShellState& s = Shell();
    char path[DOC_PATH_BYTES] = {};
    {
        DocScope d(sourceDoc);
        // Copying one byte less than the zeroed buffer holds keeps the path terminated. If the
        // document cannot be reached, the path stays empty and the window title takes over.
        if (d) std::memcpy(path, d->path, sizeof path - 1);
    }
    char windowTitle[121] = {};
    if (s.activeView && IsWindow(s.activeView))
        GetWindowText(s.activeView, windowTitle, int16_t(sizeof windowTitle));
    // Large enough for the longest result: 127 for the name, 15 for the separator, 6 for the
    // number and the terminator make 149.
    char title[160];
    ConvertResultTitle(path, windowTitle, int16_t(s.untitledCount + 1), title, int16_t(sizeof title));
    // Kept in a local so that the failure path frees this document whatever has happened to
    // pendingNewDoc by then.
    const int16_t doc = s.pendingNewDoc;
    if (!CreateDocWindow(title)) {
        DocFree(doc);
        return;
    }
    // Raised only once the window exists, so a failed attempt does not use up a number.
    ++s.untitledCount;
}

}  // namespace fotrel
