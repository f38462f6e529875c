// The filter commands: each sets the run's parameters (through its dialog
// where it has one) and runs the filter on the whole image or the
// selection's rectangle, installing the result with undo.
#include <cstring>

#include "editor/document/document.h"
#include "editor/processing/filters/filters.h"
#include "editor/processing/filters/filters_internal.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "kernel/memory.h"

namespace fotrel {

namespace {

// The first height that is refused; 16383 rows still run.
constexpr int16_t BUFFER_TALL = 16384;

thread_local WORD runningCommand = 0;  // the label of the run's undo

// Fills the shared record that FilterRun and the kernel procedures read. It leaves wordKernel and
// embossDirection alone, so the commands that need them set them between this call and FilterRun.
void SetParams(int16_t n, const int8_t* kernel, int16_t divisor, WORD text) noexcept
{
    FilterParams& p = Filter();
    p.kernelRows = p.kernelColumns = n;
    p.byteKernel = kernel;
    p.divisor = divisor;
    p.progressText = text;
}

int16_t RunByteKernel(const int8_t* kernel, int16_t n, int16_t divisor, WORD text) noexcept
{
    SetParams(n, kernel, divisor, text);
    return FilterRun(FILTER_BYTE_KERNEL);
}

// The centre weight 128 does not fit a signed byte, so this kernel travels as 16-bit weights in a
// global block. The weights add up to 128 - 68 = 60, the divisor, so a flat area keeps its level.
int16_t RunSharpenStrongly() noexcept
{
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof KERNEL_SHARPEN_STRONGLY);
    if (!block) return 0;
    if (void* p = GlobalLock(block)) {
        std::memcpy(p, KERNEL_SHARPEN_STRONGLY, sizeof KERNEL_SHARPEN_STRONGLY);
        GlobalUnlock(block);
    }
    SetParams(5, nullptr, 60, 1028);
    Filter().wordKernel = block;
    const int16_t result = FilterRun(FILTER_WORD_KERNEL);
    // The handle is cleared before the block is freed, so the shared record never points at a dead
    // block.
    Filter().wordKernel = HGLOBAL{};
    GlobalFree(block);
    return result;
}

int16_t RunAverage() noexcept
{
    ShellState& s = Shell();
    if (RunDialog(s.instance, DIALOG_AVERAGE, s.frameWindow, DLGPROCAVERAGE) != 1) return 0;
    // The choice is a list index from 0 to 6, giving windows of 2 x 2 to 8 x 8.
    int16_t n = int16_t(FilterRemembered().averageChoice + 2);
    // A buffer outside global memory must hold the window in a block.
    const int16_t image = DocGetInfo(ViewGetDoc(s.activeView), DI_IMAGE);
    if (BufGetInfo(image, BI_STORAGE) != STORAGE_MEMORY) {
        const int16_t rows = BufGetInfo(image, BI_ROWS_PER_BLOCK);
        // The window shrinks to what one block holds: a choice of 8 x 8 with 5 rows per block runs
        // as 5 x 5.
        if (rows > 0 && rows < n) n = rows;
    }
    SetParams(n, nullptr, int16_t(n * n), 1031);
    return FilterRun(FILTER_BOX_AVERAGE);
}

int16_t RunMosaic() noexcept
{
    ShellState& s = Shell();
    if (RunDialog(s.instance, DIALOG_MOSAIC, s.frameWindow, DLGPROCMOSAIC) != 1) return 0;
    const int16_t n = FilterRemembered().mosaicSize;
    SetParams(n, nullptr, int16_t(n * n), 1038);
    return FilterRun(FILTER_MOSAIC);
}

int16_t RunEmboss() noexcept
{
    ShellState& s = Shell();
    if (RunDialog(s.instance, DIALOG_EMBOSS, s.frameWindow, DLGPROCEMBOSS) != 1) return 0;
    const int16_t depth = FilterRemembered().embossDepth;
    if (depth == 0) return 0;
    // The emboss compares the window's first and last rows, which lie n - 1 apart, so the window
    // is one larger than the depth. Depths 3 and -3 both give n = 4 and differ only in the
    // direction set below.
    SetParams(int16_t(depth > 0 ? depth + 1 : 1 - depth), nullptr, 0, 1039);
    Filter().embossDirection = depth > 0 ? 1 : 0;
    return FilterRun(FILTER_EMBOSS);
}

// The buffer the filter reads: the floating pixels of a selection, the
// whole image, or the selection's rectangle lifted now. 1, or 0 after a
// shown failure.
int16_t PickTarget(HWND view, int16_t doc, int16_t* target) noexcept
{
    DocRecord d{};
    {
        DocScope rec(doc);
        if (!rec) return 0;
        // The record is copied and the scope closed before the buffer calls; each later change
        // opens a scope of its own.
        d = *rec.Get();
    }
    if (d.floating > 0 && d.mask > 0) {
        const int16_t moved = BufEnsureMemory(view, d.floating, 1);
        // The buffer may come back under another number, and the document must then be given the
        // new one.
        if (moved != d.floating) {
            DocScope rec(doc);
            if (rec) rec->floating = moved;
            PasteCtlMarkStale(doc);
        }
        *target = moved;
        return 1;
    }
    // Without a mask there is no selection, so the whole image is filtered.
    if (d.mask <= 0) {
        const int16_t moved = BufEnsureMemory(view, d.image, 1);
        if (moved != d.image) {
            DocScope rec(doc);
            if (rec) rec->image = moved;
        }
        *target = moved;
        return 1;
    }
    const int16_t copy = DocCopyRect(doc, d.selX, d.selY, d.selWidth, d.selHeight);
    if (copy < 1) {
        ShowErrorCode(Shell().frameWindow, copy, DWORD(0), DWORD(0));
        return 0;
    }
    DocScope rec(doc);
    // The lifted copy now belongs to the document as its floating pixels, so FilterRun does not
    // free it.
    if (rec) rec->floating = copy;
    *target = copy;
    return 1;
}

}  // namespace

void FilterOnCommand(WORD id) noexcept
{
    ShellState& s = Shell();
    if (!s.activeView || !IsWindow(s.activeView) || s.docWindowCount <= 0) return;
    const HCURSOR previous = SetCursor(s.waitCursor);
    runningCommand = id;
    // Except for Find Edges, each divisor is the sum of its kernel's weights, so flat areas keep
    // their level: 8 - 4 = 4 for the slight sharpening. Find Edges sums to 0 and turns flat areas
    // black. Cases must break and not return, or the label and cursor below would stay set.
    switch (id) {
        case CMD_SHARPEN_SLIGHTLY:
            RunByteKernel(KERNEL_SHARPEN_SLIGHTLY, 3, 4, 1026);
            break;
        case CMD_SHARPEN_MORE:
            RunByteKernel(KERNEL_SHARPEN_MORE, 3, 8, 1027);
            break;
        case CMD_SHARPEN_STRONGLY:
            RunSharpenStrongly();
            break;
        case CMD_SMOOTH:
            SetParams(3, nullptr, 9, 1025);
            FilterRun(FILTER_BOX_AVERAGE);
            break;
        case CMD_EMPHASIZE_EDGES:
            RunByteKernel(KERNEL_EMPHASIZE_EDGES, 3, 1, 1029);
            break;
        case CMD_FIND_EDGES:
            RunByteKernel(KERNEL_FIND_EDGES, 3, 1, 1030);
            break;
        case CMD_BLUR_SLIGHTLY:
            RunByteKernel(KERNEL_BLUR_SLIGHTLY, 3, 8, 1032);
            break;
        case CMD_BLUR_MORE:
            RunByteKernel(KERNEL_BLUR_MORE, 3, 14, 1033);
            break;
        case CMD_BLUR_HEAVILY:
            RunByteKernel(KERNEL_BLUR_HEAVILY, 5, 45, 1034);
            break;
        case CMD_AVERAGE:
            RunAverage();
            break;
        case CMD_MOSAIC:
            RunMosaic();
            break;
        case CMD_EMBOSS:
            RunEmboss();
            break;
        default:
            break;  // the rest of the range has no filter
    }
    runningCommand = 0;
    SetCursor(previous);
}

// Returns 1 once the result is installed, 0 or a negative code otherwise. Parameters must be set
// beforehand. The result goes to a new buffer because each output row needs source rows that are
// still unfiltered.
int16_t FilterRun(int16_t type) noexcept
{
    ShellState& s = Shell();
    const HWND view = s.activeView;
    const int16_t doc = ViewGetDoc(view);
    if (doc <= 0) return 0;
    // An attached floating selection is merged before PickTarget reads the record; a detached one
    // stays and is filtered by itself.
    if (DocGetInfo(doc, DI_FLOATING) > 0 && DocGetInfo(doc, DI_FLOATING_DETACHED) == 0) {
        FilterCommitFloating(view);
        UndoReset(UNDO_RESET_DISCARD);
    }
    int16_t target = 0;
    if (!PickTarget(view, doc, &target)) return 0;

    BufHeader h{};
    if (BufGetHeader(target, reinterpret_cast<WORD*>(&h)) != 1) return 0;
    const WORD n = WORD(Filter().kernelRows);
    // A window may be at most one row larger than a block: with 4 rows per block n = 5 passes,
    // with 3 it is refused.
    if (h.storageKind != STORAGE_MEMORY && WORD(h.rowsPerBlock + 1) < n) {
        ShowErrorCode(s.frameWindow, ERR_NO_MEMORY, DWORD(0), DWORD(0));
        return 0;
    }
    if (h.height >= WORD(BUFFER_TALL)) {
        ShowErrorCode(s.frameWindow, ERR_TOO_LARGE_TO_OPERATE, DWORD(0), DWORD(0));
        return 0;
    }
    const int16_t result = BufCreate(int16_t(h.bitsPerPixel), int16_t(h.width), int16_t(h.height),
                                     int16_t(h.planes), int16_t(h.rowAlignment), int16_t(h.option));
    if (result < 1) {
        ShowErrorCode(s.frameWindow, result, DWORD(0), DWORD(0));
        return result;
    }

    const HCURSOR previous = SetCursor(s.waitCursor);
    ProgressBegin(Filter().progressText, nullptr, h.height, TRUE);
    const int16_t code = FilterKernelRun(type, ViewGetInfo(view, VI_IMAGE_TYPE), result, target);
    ProgressEnd(TRUE);
    SetCursor(previous);

    // 1 means the user stopped the run or the area was too small, which the walk has already
    // reported, so no message follows.
    if (code == 1) {
        BufFree(result);
        return -10;
    }
    if (code < 0) {
        BufFree(result);
        ShowErrorCode(s.frameWindow, code, DWORD(0), DWORD(0));
        return code;
    }
    BufSetModified(result, BI_MODIFIED, 1);
    // Smooth and Average both run the box average and share one undo label; other filters use the
    // command's id.
    const WORD label =
        type == FILTER_BOX_AVERAGE ? WORD(UNDO_LABEL_STRING + UNDO_LABEL_AVERAGING) : runningCommand;
    const int16_t installed = FilterInstallResult(result, label);
    // FilterInstallResult has already freed the buffer on failure, so freeing it here would be a
    // second time.
    if (installed < 0) {
        ShowErrorCode(s.frameWindow, installed, DWORD(0), DWORD(0));
        return installed;
    }
    return 1;
}

}  // namespace fotrel
