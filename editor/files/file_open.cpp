// New, Open and Restore: the reader loop with the hand-over to the JPEG
// helper, OpenImage in its three modes, NewImage and RestoreImage.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/display/display.h"
#include "editor/processing/geometry/geometry.h"
#include "file_internal.h"
#include "gdi/gdi.h"
#include "kernel/module.h"
#include "kernel/strings.h"
#include "outside/outside.h"

namespace fotrel {

namespace {

struct OpenState {
    std::span<const FormatEntry> readers = FormatTable();
    bool helperHandled = false;
    bool untitled = false;       // the file arrives as a helper's file
    bool fromRecent = false;     // the file was picked from the recent files
    HPALETTE restoredPalette{};  // the palette a Restore read left behind
};
thread_local OpenState state;

// Frees what a result block still names and the block itself.
void ResultBlockFree(HGLOBAL block) noexcept
{
    if (!block) return;
    if (auto* r = static_cast<ReadResult*>(GlobalLock(block))) {
        ReadResultRelease(r);
        GlobalUnlock(block);
    }
    GlobalFree(block);
}

// The display's resolution, for files that carry none.
bool DisplayResolution(int16_t* x, int16_t* y) noexcept
{
    const HDC ic = CreateIC("DISPLAY", nullptr, nullptr, nullptr);
    if (!ic) return false;
    *x = GetDeviceCaps(ic, LOGPIXELSX);
    *y = GetDeviceCaps(ic, LOGPIXELSY);
    DeleteDC(ic);
    return true;
}

// Asks the JPEG helper to read the file into the block: 1 filled, 0
// declined after the helper's own message, -10 cancelled, or -9 when there
// is no helper or the file is no JPEG file at all (the helper says nothing
// then, and the editor's message for an unknown file is shown).
int16_t JpegHelperRead(HFILE file, const char* path, HGLOBAL block) noexcept
{
    const HWND helper = JpegHelperWindow();
    if (!helper) return ERR_NOT_THIS_FORMAT;
    SendMessage(helper, WM_COMMAND, outside::JPEGCMD_SET_FILE, PtrToLParam(path));
    const LRESULT reply = SendMessage(helper, outside::HELPERMSG_START, WPARAM(file),
                                      MAKELONG(WORD(Shell().frameWindow), WORD(block)));
    // Only an image the helper made for this read is taken or freed: any
    // other buffer id the block names (the active document's, say) is left alone.
    auto* r = static_cast<ReadResult*>(GlobalLock(block));
    const bool ours = r && r->buffer > 0 && HostTakePending(r->buffer);
    if (r && !ours) r->buffer = 0;
    // JPEG images carry no palette; a handle the helper names is its own.
    if (r) r->palette = HPALETTE{};
    // A reply counts only with an image in the block: a helper that ended
    // in the meantime answers 0 as well.
    const bool filled = ours && reply == outside::JPEG_READ_FILLED && BufGetInfo(r->buffer, BI_WIDTH) > 0;
    if (r) GlobalUnlock(block);
    if (filled) return 1;
    if (reply == outside::JPEG_READ_CANCELLED) return ERR_CANCELLED;
    if (reply == outside::JPEG_READ_NOT_JPEG) return ERR_NOT_THIS_FORMAT;
    return 0;
}

// Builds the document from a filled result block: its index, or a negative code.
int16_t DocFromResult(ReadResult& r, const char* path) noexcept
{
    if (r.xResolution == 0 || r.yResolution == 0) {
        int16_t x = 0, y = 0;
        if (!DisplayResolution(&x, &y)) return ERR_INTERNAL;
        if (r.xResolution == 0) r.xResolution = WORD(x);
        if (r.yResolution == 0) r.yResolution = WORD(y);
    }
    DocRecord header{};
    header.xResolution = int16_t(r.xResolution);
    header.yResolution = int16_t(r.yResolution);
    header.imageType = WORD(r.imageType);
    header.subtype = WORD(r.subtype);
    if (state.untitled) {
        header.fileFormat = FORMAT_TIFF;
        header.compression = COMPRESSION_NONE;
    } else {
        header.fileFormat = r.formatId;
        header.compression = r.compression;
        if (std::strlen(path) >= DOC_PATH_BYTES) return ERR_CANNOT_OPEN_FILE;
        std::strcpy(header.path, path);
    }
    const int16_t doc = DocCreate(&header, int16_t(r.bitsPerPixel), int16_t(r.width), int16_t(r.height),
                                  int16_t(r.planes), int16_t(r.rowAlignment), 0, r.buffer);
    if (doc < 1) return doc;
    DocScope d(doc);
    d->palette = r.palette;
    if (!state.untitled) {
        d->fileSizeLow = r.fileSizeLow;
        d->fileSizeHigh = r.fileSizeHigh;
    }
    // The document owns them now.
    r.buffer = 0;
    r.palette = HPALETTE{};
    return doc;
}

// Lower-cases a copy of path into out (size bytes).
void LowerCopy(const char* path, char* out, size_t size) noexcept
{
    std::snprintf(out, size, "%s", path);
    AnsiLower(out);
}

// The document window of a new document: its title, the recent files, the modified flag.
HWND OpenInWindow(int16_t doc, const char* fullPath) noexcept
{
    char title[64];
    if (state.untitled) {
        char format[32];
        std::snprintf(title, sizeof title, FileText(IDS_UNTITLED, format, sizeof format, "untitled - %d"),
                      Shell().untitledCount + 1);
    } else {
        std::snprintf(title, sizeof title, "%s", PathFileName(fullPath));
        AnsiLower(title);
    }
    // Post-processing from a command file's Process entry joins here once
    // the post-processing exists.
    Shell().pendingNewDoc = doc;
    const HWND window = CreateDocWindow(title);
    if (!window) {
        DocFree(doc);
        return HWND{};
    }
    if (state.untitled) ++Shell().untitledCount;
    else if (!state.fromRecent) AddRecentFile(fullPath);
    BufSetModified(DocGetInfo(doc, DI_IMAGE), BI_MODIFIED, state.untitled ? 1 : 0);
    return window;
}

// The TIFF save options a TIFF file leaves in its document.
void KeepTiffOptions(int16_t doc) noexcept
{
    DocScope d(doc);
    if (!d || d->fileFormat != FORMAT_TIFF) return;
    if (d->compression == COMPRESSION_LZW) d->tiffDetails = WORD((TiffPredictorPresent() ? 1 : 0) | 8 << 8);
    d->tiffByteOrder = TiffLastWasMotorola() ? DOC_BYTE_ORDER_MOTOROLA : 0;
}

// Whether the file exists (OF_EXIST), with its full path in ofs.
bool FileExists(const char* path, OFSTRUCT* ofs) noexcept
{
    return OpenFile(path, ofs, OF_EXIST) != HFILE_ERROR;
}

}  // namespace

std::span<const FormatEntry>& OpenReaderTable() noexcept
{
    return state.readers;
}

bool& JpegHelperHandled() noexcept
{
    return state.helperHandled;
}

WORD& LastUsedFormat() noexcept
{
    static thread_local WORD format = FORMAT_TIFF;
    return format;
}

HWND JpegHelperWindow() noexcept
{
    auto isFrici = [](HWND w) {
        if (!w || !IsWindow(w)) return false;
        const ModuleDesc* m = ModuleOfTask(GetWindowTask(w));
        return m && m->moduleName && lstrcmpi(m->moduleName, outside::FRICI_CLASS) == 0;
    };
    HWND w = Shell().jpegHelperWindow;
    if (isFrici(w)) return w;
    // Gone, or never found: look once more, and start it once more.
    w = FindWindow(outside::FRICI_CLASS, outside::FRICI_CLASS);
    if (!isFrici(w)) {
        // Started as at start-up, but quietly: the caller reports the failure.
        ShellState& shell = Shell();
        char program[sizeof shell.programDir + 20];
        std::snprintf(program, sizeof program, "%s\\PLUG_IN\\FRICI.EXE", shell.programDir);
        const bool wasBusy = shell.helperBusy;
        const HWND helperWindow = shell.helperWindow;
        w = shell.helperBusy ? HWND{} : HelperStart(program, outside::FRICI_CLASS);
        if (w) {
            shell.helperBusy = wasBusy;
            shell.helperWindow = helperWindow;
        }
    }
    if (!isFrici(w)) return HWND{};
    Shell().jpegHelperWindow = w;
    return w;
}

int16_t ReadImageFile(HFILE file, const char* path) noexcept
{
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, READ_RESULT_BYTES);
    if (!block) return ERR_NO_MEMORY;
    WORD first = LastUsedFormat();
    if (first < 1 || first > FORMAT_COUNT) first = FORMAT_TIFF;

    int16_t result = ERR_NOT_THIS_FORMAT;
    if (auto* r = static_cast<ReadResult*>(GlobalLock(block))) {
        WORD used = 0;
        result = FormatReadFile(file, r, first, &used, state.readers);
        if (result >= 0) r->formatId = used;
        GlobalUnlock(block);
    } else {
        GlobalFree(block);
        return ERR_NO_MEMORY;
    }

    if (result == ERR_NOT_THIS_FORMAT) {
        result = JpegHelperRead(file, path, block);
        if (result == 0) {
            ResultBlockFree(block);
            state.helperHandled = true;
            return 0;
        }
        if (result == 1) {
            auto* r = static_cast<ReadResult*>(GlobalLock(block));
            r->formatId = FORMAT_JPEG;
            GlobalUnlock(block);
        }
    }
    if (result == ERR_FORMAT_VERSION || result == ERR_TIFF_CCITT_TYPE) {
        GlobalFree(block);
        return result;
    }
    if (result < 0) {
        ResultBlockFree(block);
        return result;
    }

    auto* r = static_cast<ReadResult*>(GlobalLock(block));
    const int16_t doc = DocFromResult(*r, path);
    GlobalUnlock(block);
    ResultBlockFree(block);  // frees what the document did not take
    return doc;
}

int16_t IsCommandFile(const char* path) noexcept
{
    char mark[64];
    FileText(IDS_COMMAND_FILE_MARK, mark, sizeof mark, ";Fotrel Pro Open Command File");
    const UINT length = UINT(std::strlen(mark));
    const HFILE f = _lopen(path, READ | OF_SHARE_DENY_NONE);
    if (f == HFILE_ERROR) return 0;
    char head[64] = {};
    const UINT got = _lread(f, head, length);
    _lclose(f);
    if (got != length || std::memcmp(head, mark, length) != 0) return 0;
    RunMacroFile(path, 1);
    return 1;
}

int16_t OpenImageIndex(HWND frame, int16_t mode, const char* path) noexcept
{
    char chosen[SAVE_NAME_BYTES] = {};
    OFSTRUCT ofs{};
    if ((mode == OPEN_IN_WINDOW && !path) || Shell().openForClipboard) {
        if (!OpenDialogRun(frame, chosen, &ofs)) return 0;
        // What the dialog covered is painted before the file is read, so that
        // nothing of it (its active caption) stays on the screen behind the
        // read, its progress or a box the read brings.
        UpdateWindow(frame);
        if (IsCommandFile(ofs.szPathName)) return 1;
        path = ofs.szPathName;
    }
    if (!path || !FileExists(path, &ofs)) {
        ShowMessageName(frame, IDS_FILE_NOT_FOUND_BRACKETS, path ? path : "");
        return 0;
    }
    char fullPath[sizeof ofs.szPathName];
    std::memcpy(fullPath, ofs.szPathName, sizeof fullPath);
    if (mode == OPEN_IN_WINDOW) {
        char lowered[sizeof fullPath];
        LowerCopy(fullPath, lowered, sizeof lowered);
        if (DocIsNameOpen(lowered, HWND{}, 0, 1)) {
            ShowMessage(frame, IDS_ALREADY_OPEN, 0, 0);
            return 0;
        }
    }
    const HFILE file = OpenFile(fullPath, &ofs, OF_READ | OF_SHARE_DENY_WRITE);
    if (file == HFILE_ERROR) {
        MessageBeep(1);
        return 0;
    }

    const WORD savedFormat = LastUsedFormat();
    if (mode == OPEN_RESTORE) {
        const int16_t active = ViewGetDoc(Shell().activeView);
        DocScope d(active);
        if (d) LastUsedFormat() = d->fileFormat;
    }
    // The path the document keeps: lower-cased, as the titles show it.
    char docPath[sizeof fullPath];
    LowerCopy(fullPath, docPath, sizeof docPath);
    const int16_t doc = ReadImageFile(file, docPath);
    _lclose(file);
    LastUsedFormat() = savedFormat;

    if (doc < 0) {
        ShowErrorName(frame, doc, fullPath);
        return 0;
    }
    if (doc == 0) {
        state.helperHandled = false;
        return 0;
    }
    KeepTiffOptions(doc);
    // A command file's Process line for this file runs on the image before
    // its window opens.
    if (mode == OPEN_IN_WINDOW && Settings().openWithPostProcess) PostProcessFromMacro(doc);

    if (mode == OPEN_RESTORE) {
        int16_t image = 0;
        {
            DocScope d(doc);
            image = d->image;
            state.restoredPalette = d->palette;
            d->image = DOC_NONE;
            d->palette = HPALETTE{};
        }
        DocFree(doc);
        return image;
    }
    if (mode == OPEN_NO_WINDOW) return doc;
    const HWND window = OpenInWindow(doc, fullPath);
    return int16_t(WORD(window));
}

HWND OpenImage(HWND frame, int16_t mode, const char* path) noexcept
{
    return HWND(WORD(OpenImageIndex(frame, mode, path)));
}

HWND OpenImageUntitled(HWND frame, const char* path) noexcept
{
    state.untitled = true;
    const HWND w = OpenImage(frame, OPEN_IN_WINDOW, path);
    state.untitled = false;
    return w;
}

HWND OpenImageFromRecent(HWND frame, const char* path) noexcept
{
    state.fromRecent = true;
    const HWND w = OpenImage(frame, OPEN_IN_WINDOW, path);
    state.fromRecent = false;
    return w;
}

// ---------------------------------------------------------------------------
// New

namespace {

// Fills a new image with the background colour: white, or the palette entry nearest to it.
int16_t FillWhite(int16_t doc) noexcept
{
    DocScope d(doc);
    if (!d) return ERR_INVALID_PARAMETER;
    BYTE value = 255;
    if (d->imageType == IMAGE_INDEXED && d->palette) value = BYTE(GetNearestPaletteIndex(d->palette, RGB(255, 255, 255)));
    const int16_t image = d->image;
    return BufFill(image, value);
}

}  // namespace

int16_t NewImage(HWND frame) noexcept
{
    NewImageRequestRecord request;
    if (!NewImageDialog(frame, &request)) return 0;
    if (request.xResolution <= 0 || request.yResolution <= 0)
        if (!DisplayResolution(&request.xResolution, &request.yResolution)) request.xResolution = request.yResolution = 72;

    DocRecord header{};
    header.xResolution = request.xResolution;
    header.yResolution = request.yResolution;
    header.fileFormat = FORMAT_TIFF;
    header.compression = COMPRESSION_NONE;
    header.imageType = WORD(std::min<int16_t>(request.dataType, IMAGE_INDEXED));
    header.subtype = WORD(request.dataType);
    const int16_t doc = DocNew(&header, request.dataType == IMAGE_RGB ? 24 : 8, request.width, request.height, 1,
                               request.dataType == IMAGE_BLACK_WHITE ? 2 : 4, 0);
    if (doc < 1) {
        ShowErrorCode(frame, ERR_CANNOT_CREATE_DOCUMENT, 0, 0);
        return 0;
    }
    HPALETTE palette{};
    if (request.dataType == IMAGE_INDEXED16) palette = PaletteStd16();
    else if (request.dataType == IMAGE_BLACK_WHITE) palette = PaletteBlackWhite();
    else if (request.dataType == IMAGE_INDEXED) palette = PalCreateFixed(FIXED_332, 256);
    DocScope(doc)->palette = palette;

    const int16_t filled = FillWhite(doc);
    if (filled < 0) {
        ShowErrorCode(frame, filled, 0, 0);
        DocFree(doc);
        return 0;
    }
    char title[64], format[32];
    std::snprintf(title, sizeof title, FileText(IDS_UNTITLED, format, sizeof format, "untitled - %d"),
                  Shell().untitledCount + 1);
    Shell().pendingNewDoc = doc;
    const HWND window = CreateDocWindow(title);
    if (!window) {
        DocFree(doc);
        return 0;
    }
    BufSetModified(DocGetInfo(doc, DI_IMAGE), BI_MODIFIED, 0);
    ++Shell().untitledCount;
    return int16_t(WORD(window));
}

// ---------------------------------------------------------------------------
// Restore

int16_t RestoreImage(HWND frame) noexcept
{
    const HWND view = Shell().activeView;
    const int16_t doc = ViewGetDoc(view);
    if (doc < 1) return 0;
    char path[DOC_PATH_BYTES] = {};
    int16_t restoreCopy = DOC_NONE;
    WORD imageType = 0;
    {
        DocScope d(doc);
        if (!d) return 0;
        std::memcpy(path, d->path, sizeof path);
        path[sizeof path - 1] = 0;
        restoreCopy = d->restoreCopy;
        imageType = d->imageType;
    }

    int16_t image = 0;
    bool fromFile = false;
    state.restoredPalette = HPALETTE{};
    if (restoreCopy > 0 && imageType != IMAGE_INDEXED) {
        image = BufClone(restoreCopy, 0);
    } else {
        if (restoreCopy > 0) {
            // The palette may have changed since the copy was taken: read the file again.
            BufFree(restoreCopy);
            DocScope(doc)->restoreCopy = DOC_NONE;
        }
        if (!path[0]) return 0;
        image = OpenImageIndex(frame, OPEN_RESTORE, path);
        fromFile = true;
    }
    if (image < 1) {
        if (image < 0) ShowErrorCode(frame, image, 0, 0);
        return 0;
    }

    UndoReset(UNDO_RESET_DISCARD);
    DocDropSelection(doc);
    const HPALETTE palette = fromFile ? state.restoredPalette : HPALETTE{};
    state.restoredPalette = HPALETTE{};

    bool resized = false;
    {
        DocScope d(doc);
        const int16_t old = d->image;
        resized = BufGetInfo(old, BI_WIDTH) != BufGetInfo(image, BI_WIDTH) ||
                  BufGetInfo(old, BI_HEIGHT) != BufGetInfo(image, BI_HEIGHT);
        d->image = image;
        BufFree(old);
        if (fromFile) {
            if (d->palette && d->palette != palette) DeleteObject(d->palette);
            d->palette = palette;
        }
    }
    // Views show the file's palette, unless images go through the common palette.
    if (fromFile && palette && imageType == IMAGE_INDEXED && !Settings().preferences.systemPalette) {
        HWND views[TABLE_SLOTS_VIEWS] = {};
        const int16_t n = DocCountViews(view, views);
        for (int16_t i = 0; i < n; ++i) ViewSetPalette(views[i], palette);
    }
    // The paint colours snap to the new palette once the colour panel exists.
    if (resized) DocResizeViews(view);
    DocInvalidateViews(view, TRUE, FALSE, nullptr, FALSE);
    BufSetModified(image, BI_MODIFIED, 0);
    StatusShowImageInfo(view);
    return 1;
}

}  // namespace fotrel
