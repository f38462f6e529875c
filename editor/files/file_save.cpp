// Save and Save As: the document goes into a temporary ".$$$" file beside the
// target, written by the format's writer or the JPEG helper, and replaces
// the old file only once it is complete; a failed save never loses the old file.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "editor/edit/edit.h"
#include "file_internal.h"
#include "kernel/codepage.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "outside/outside.h"

namespace fotrel {

namespace {

int16_t DosRenameAnsi(const char* from, const char* to) noexcept
{
    char oemFrom[SAVE_NAME_BYTES], oemTo[SAVE_NAME_BYTES];
    if (std::strlen(from) >= sizeof oemFrom || std::strlen(to) >= sizeof oemTo) return 1;
    AnsiToOem(from, oemFrom);
    AnsiToOem(to, oemTo);
    return dos_rename(oemFrom, oemTo) == 0 ? 0 : int16_t(DosLastError() ? DosLastError() : 1);
}

thread_local SaveFilePort filePort{};

int16_t Rename(const char* from, const char* to) noexcept
{
    return filePort.rename ? filePort.rename(from, to) : DosRenameAnsi(from, to);
}
thread_local WORD saveAsFormat = FORMAT_TIFF;
thread_local WORD saveCompression = COMPRESSION_NONE;

bool Exists(const char* path) noexcept
{
    OFSTRUCT ofs{};
    return OpenFile(path, &ofs, OF_EXIST) != HFILE_ERROR;
}

// A name beside target that names no file yet, for the old file while the
// new one takes its place ("<name>.~0" to "<name>.~9").
bool BackupName(const char* target, char* out, size_t size) noexcept
{
    const char* file = PathFileName(target);
    const char* dot = std::strrchr(file, '.');
    const size_t stem = dot ? size_t(dot - target) : std::strlen(target);
    for (int n = 0; n < 10; ++n) {
        if (stem + 4 >= size) return false;
        std::memcpy(out, target, stem);
        std::snprintf(out + stem, size - stem, ".~%d", n);
        if (!Exists(out)) return true;
    }
    return false;
}

}  // namespace

// Puts the written temporary file in the target's place: the old file
// becomes a backup, the temporary file the target, and the backup goes.
// Any failure leaves the old file where it was and keeps the temporary file.
int16_t ReplaceFile(const char* temp, const char* targetName) noexcept
{
    char backup[SAVE_NAME_BYTES] = {};
    char target[SAVE_NAME_BYTES];
    std::snprintf(target, sizeof target, "%s", targetName);
    const bool hadOld = Exists(target);
    if (hadOld) {
        // The new file keeps the old one's name as the disk spells it.
        char oem[SAVE_NAME_BYTES];
        AnsiToOem(target, oem);
        std::string fullDos;
        std::filesystem::path host;
        if (DosResolve(oem, fullDos, host) == 0) {
            const std::string spelled = host.filename().string();
            const size_t nameAt = size_t(PathFileName(target) - target);
            if (lstrcmpi(spelled.c_str(), target + nameAt) == 0) std::memcpy(target + nameAt, spelled.c_str(), spelled.size());
        }
        if (!BackupName(target, backup, sizeof backup)) return ERR_CANNOT_CREATE_FILE;
        if (Rename(target, backup) != 0) return ERR_CANNOT_CREATE_FILE;
    }
    if (Rename(temp, target) != 0) {
        if (hadOld) Rename(backup, target);
        return ERR_CANNOT_CREATE_FILE;
    }
    if (hadOld) FileDeleteAnsi(backup);
    return 1;
}

namespace {

// The floating pixels merged into the image for writing. Detached pixels
// (already cut out of the image) are merged over a copy of the area under
// them, which goes back afterwards, so they stay floating. Pixels still part
// of the image are merged for good and float again from the merged area.
class FloatingMerge {
public:
    FloatingMerge(HWND view, int16_t doc) noexcept : view_(view)
    {
        DocScope d(doc);
        if (!d || d->floating <= 0) return;
        doc_ = doc;
        image_ = d->image;
        detached_ = d->floatingDetached;
        x_ = d->selX, y_ = d->selY, w_ = d->selWidth, h_ = d->selHeight;
    }
    ~FloatingMerge() { Restore(); }
    FloatingMerge(const FloatingMerge&) = delete;
    FloatingMerge& operator=(const FloatingMerge&) = delete;

    // 1 when merged (or nothing floats), else the error.
    int16_t Merge() noexcept
    {
        if (image_ <= 0) return 1;
        if (!detached_) {
            const int16_t r = SelCommitFloating(view_, COMMIT_NO_REPAINT | COMMIT_RELIFT);
            return r < 0 ? r : int16_t(1);
        }
        saved_ = BufCopyRect(image_, 0, x_, y_, w_, h_);
        if (saved_ < 1) {
            const int16_t r = saved_;
            saved_ = 0;
            return r;
        }
        const int16_t r = SelCommitFloating(view_, COMMIT_NO_REPAINT);
        return r < 0 ? r : int16_t(1);
    }

private:
    void Restore() noexcept
    {
        if (saved_ <= 0) return;
        BufPasteRect(image_, x_, y_, saved_, 0, 0, w_, h_);
        BufFree(saved_);
        saved_ = 0;
        DocScope d(doc_);
        if (d) d->floatingDetached = detached_;
    }
    HWND view_;
    int16_t doc_ = 0, image_ = 0, saved_ = 0;
    WORD detached_ = 0;
    int16_t x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

// Hands the image to the JPEG helper for writing into temp: 1, or a negative code.
int16_t JpegHelperWrite(const char* temp, int16_t image, DWORD* kilobytes) noexcept
{
    const HWND helper = JpegHelperWindow();
    if (!helper) return ERR_JPEG_HELPER_GONE;
    if (!SendMessage(helper, WM_COMMAND, outside::JPEGCMD_SET_FILE, PtrToLParam(temp))) return ERR_CANNOT_CREATE_FILE;
    const LRESULT reply = SendMessage(helper, outside::HELPERMSG_JPEG_SAVE, 1,
                                      MAKELONG(WORD(Shell().frameWindow), WORD(image)));
    if (reply == outside::JPEG_READ_CANCELLED) return ERR_CANCELLED;
    if (reply < 0) return ERR_DISK_FULL;
    // A helper that ended meanwhile answers 0 too: only a written file counts.
    const HFILE f = _lopen(temp, READ | OF_SHARE_DENY_NONE);
    const LONG length = f == HFILE_ERROR ? 0 : _llseek(f, 0, 2);
    if (f != HFILE_ERROR) _lclose(f);
    if (length <= 0) return ERR_DISK_FULL;
    *kilobytes = DWORD(SendMessage(helper, WM_COMMAND, outside::JPEGCMD_GET_SIZE, 0));
    return 1;
}

// Runs the writer of the record's format on the open temporary file.
int16_t WriteWithFormat(HFILE file, int16_t doc, SaveRequest& record) noexcept
{
    const FormatEntry* entry = nullptr;
    for (const FormatEntry& e : OpenReaderTable())
        if (e.id == record.formatId) entry = &e;
    if (!entry || !entry->write) return ERR_FORMAT_UNSUPPORTED;
    // The TIFF writer's fourth argument: a header record without the EPS magic.
    // EPS: the hex flag, always 1 (the image data are written as hexadecimal).
    const TiffHeader plain{};
    static constexpr WORD EPS_HEX_FLAG = 1;
    const void* extra = record.formatId == FORMAT_TIFF ? static_cast<const void*>(&plain)
                        : record.formatId == FORMAT_EPS ? static_cast<const void*>(&EPS_HEX_FLAG)
                                                        : nullptr;
    return entry->write(file, doc, &record, extra);
}

// The compression a plain Save writes: CCITT data, and LZW of a black and
// white image, are saved with PackBits; LZW of a 16-colour screen capture uncompressed.
WORD CoerceCompression(WORD compression, WORD subtype) noexcept
{
    if (compression == COMPRESSION_CCITT) return COMPRESSION_PACKBITS;
    if (compression == COMPRESSION_LZW && subtype == IMAGE_BLACK_WHITE) return COMPRESSION_PACKBITS;
    if (compression == COMPRESSION_LZW && subtype == IMAGE_SCREEN16) return COMPRESSION_NONE;
    return compression;
}

// After a successful write: the document takes the name, format and
// compression, and its windows the new title.
void SaveCommit(HWND, int16_t doc, const SaveRequest& record) noexcept
{
    int16_t image = 0, floating = 0, restoreCopy = 0;
    {
        DocScope d(doc);
        if (!d) return;
        // The Save As dialog and SaveImage refuse names the path field cannot hold.
        const size_t length = strnlen(record.name, sizeof record.name);
        if (length < sizeof d->path) std::memcpy(d->path, record.name, length + 1);
        d->fileFormat = record.formatId;
        d->compression = record.compression;
        image = d->image;
        floating = d->floating;
        restoreCopy = d->restoreCopy;
        d->restoreCopy = 0;
    }
    if (restoreCopy > 0) BufFree(restoreCopy);
    char title[SAVE_NAME_BYTES];
    std::snprintf(title, sizeof title, "%s", PathFileName(record.name));
    AnsiLower(title);
    if (Shell().mdiClient) {
        for (HWND w = GetWindow(Shell().mdiClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            if (!GetWindow(w, GW_OWNER) && ViewGetDoc(w) == doc) {
                SetWindowText(w, title);
                ViewUpdateTitle(w);   // the zoom suffix, and the Window menu follows
            }
    }
    BufSetModified(image, BI_MODIFIED, 0);
    if (floating > 0) BufSetModified(floating, BI_MODIFIED, 0);
}

}  // namespace

SaveFilePort& SaveFiles() noexcept
{
    return filePort;
}

WORD& SaveAsFormat() noexcept
{
    return saveAsFormat;
}

WORD& SaveCompression() noexcept
{
    return saveCompression;
}

bool SaveTempName(const char* target, char* out, size_t size) noexcept
{
    if (!target || !out || size == 0) return false;
    const size_t length = std::strlen(target);
    const char* file = PathFileName(target);
    const char* dot = std::strrchr(file, '.');
    const size_t stem = dot ? size_t(dot - target) : length;
    if (stem + 5 > size) return false;
    std::memcpy(out, target, stem);
    std::memcpy(out + stem, ".$$$", 5);
    // The save creates the temporary file anew and deletes it on failure:
    // it must be no file that is already there.
    for (int n = 0; Exists(out); ++n) {
        if (n == 100) return false;
        std::snprintf(out + stem, 5, ".$%02d", n);
    }
    return true;
}

int16_t DocIsNameOpen(const char* name, HWND window, int16_t doc, int16_t any) noexcept
{
    if (!name || !Shell().mdiClient) return 0;
    if (doc <= 0) doc = ViewGetDoc(Shell().activeView);
    for (HWND w = GetWindow(Shell().mdiClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (GetWindow(w, GW_OWNER)) continue;  // an icon's title
        const int16_t d = ViewGetDoc(w);
        if (d < 1) continue;
        if (!any && (w == window || d == doc)) continue;
        DocScope rec(d);
        if (rec && rec->path[0] && lstrcmpi(rec->path, name) == 0) return 1;
    }
    return 0;
}

int16_t SaveImage(int16_t document, int16_t ask) noexcept
{
    ShellState& shell = Shell();
    const HWND frame = shell.frameWindow;
    const HWND view = shell.activeView;
    const int16_t doc = document > 0 ? document : ViewGetDoc(view);
    if (doc < 1) {
        shell.saveFailed = true;
        return 0;
    }
    SaveRequest record{};
    WORD subtype = 0;
    int16_t image = 0;
    {
        DocScope d(doc);
        if (!d) {
            shell.saveFailed = true;
            return 0;
        }
        std::memcpy(record.name, d->path, sizeof d->path);
        record.name[sizeof d->path - 1] = 0;
        record.formatId = d->fileFormat;
        record.compression = d->compression;
        subtype = WORD(ImageTypeEffective(d->imageType, d->subtype));
        image = d->image;
    }

    if (ask || !record.name[0] || record.formatId > 500) {
        const int16_t chosen = SaveAsDialogRun(frame, &record);
        if (chosen == 0) {
            shell.saveFailed = true;
            return 0;
        }
        if (chosen < 0) return -1;
        if (DocIsNameOpen(record.name, view, doc, 0)) {
            ShowMessage(frame, IDS_ALREADY_OPEN, 0, 0);
            shell.saveFailed = true;
            return 0;
        }
        DocScope d(doc);
        if (d && d->fileFormat == FORMAT_TIFF)
            d->tiffByteOrder = TiffWriteSettings().motorola ? DOC_BYTE_ORDER_MOTOROLA : 0;
    } else {
        if (record.formatId == FORMAT_TIFF) {
            DocScope d(doc);
            TiffWriterSettings& tiff = TiffWriteSettings();
            if (d->compression == COMPRESSION_LZW) {
                tiff.predictor = (d->tiffDetails & 0xFF) != 0;
                tiff.stripCode = WORD(d->tiffDetails >> 8);
            }
            tiff.motorola = d->tiffByteOrder == DOC_BYTE_ORDER_MOTOROLA;
            d->compression = CoerceCompression(d->compression, subtype);
            record.compression = d->compression;
        }
        OFSTRUCT ofs{};
        const HFILE old = OpenFile(record.name, &ofs, OF_WRITE);
        if (old == HFILE_ERROR) {
            ShowErrorName(frame, ERR_CANNOT_CREATE_FILE, record.name);
            shell.saveFailed = true;
            return 0;
        }
        _lclose(old);
    }

    char temp[SAVE_NAME_BYTES];
    if (!SaveTempName(record.name, temp, sizeof temp)) {
        ShowErrorName(frame, ERR_CANNOT_CREATE_FILE, record.name);
        shell.saveFailed = true;
        return 0;
    }
    if (Undo().state != UNDO_OFF) UndoReset(UNDO_RESET_DISCARD);

    OFSTRUCT tempOfs{};
    HFILE file = OpenFile(temp, &tempOfs, OF_CREATE | OF_WRITE);
    if (file == HFILE_ERROR) {
        ShowErrorName(frame, ERR_CANNOT_CREATE_FILE, temp);
        shell.saveFailed = true;
        return 0;
    }

    DWORD kilobytes = 0;
    int16_t result = 1;
    {
        // The merge works on a window of the document: the active one, or another of its windows.
        HWND docView = ViewGetDoc(view) == doc ? view : HWND{};
        for (HWND w = shell.mdiClient ? GetWindow(shell.mdiClient, GW_CHILD) : HWND{}; w && !docView;
             w = GetWindow(w, GW_HWNDNEXT))
            if (ViewGetDoc(w) == doc) docView = w;
        FloatingMerge merge(docView, doc);
        result = merge.Merge();
        const HCURSOR previous = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
        if (result >= 0 && record.formatId == FORMAT_JPEG) {
            _lclose(file);
            file = HFILE_ERROR;
            result = JpegHelperWrite(temp, image, &kilobytes);
        } else if (result >= 0) {
            result = WriteWithFormat(file, doc, record);
            if (result >= 0) {
                const LONG length = _llseek(file, 0, 2);
                kilobytes = length < 0 ? 0 : (DWORD(length) + 1023) / 1024;
            }
        }
        SetCursor(previous);
    }
    if (file != HFILE_ERROR && _lclose(file) == HFILE_ERROR && result >= 0) result = ERR_WRITE;
    if (result >= 0) {
        DocScope d(doc);
        d->fileSizeLow = LOWORD(kilobytes);
        d->fileSizeHigh = HIWORD(kilobytes);
    }
    if (result < 0) {
        shell.saveFailed = true;
        FileDeleteAnsi(temp);
        if (result == ERR_JPEG_HELPER_GONE) ShowMessage(frame, IDS_JPEG_HELPER_GONE, 0, 0);
        else ShowErrorName(frame, result, temp);
        return 0;
    }

    if (ReplaceFile(temp, record.name) != 1) {
        // The new data stay in the temporary file, which the message names.
        ShowErrorName(frame, ERR_CANNOT_CREATE_FILE, temp);
        shell.saveFailed = true;
        return 0;
    }
    // The document keeps the full path: the temporary file's without its
    // extension, and the chosen name's extension.
    char full[SAVE_NAME_BYTES];
    std::snprintf(full, sizeof full, "%s", tempOfs.szPathName);
    char* base = full + (PathFileName(full) - full);
    if (char* dot = std::strrchr(base, '.')) *dot = 0;
    const char* ext = std::strrchr(PathFileName(record.name), '.');
    if (std::strlen(full) + (ext ? std::strlen(ext) : 0) < DOC_PATH_BYTES) {
        std::strcat(full, ext ? ext : "");
        AnsiLower(full);
        std::snprintf(record.name, sizeof record.name, "%s", full);
    }
    SaveCommit(frame, doc, record);
    AddRecentFile(record.name);
    return 1;
}

}  // namespace fotrel
