// View > Image Information (500) and System Information (501): what the
// active image is, how large it is and where its buffers live; the Windows
// version and mode, free memory, the current directory and its drive.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "dos/dos.h"
#include "editor/document/document.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "geometry.h"
#include "kernel/memory.h"
#include "kernel/system_info.h"
#include "user/user.h"
#include "windows.h"

namespace fotrel {

namespace {

// Two commands each open a read-only dialog whose procedure does its work once, at WM_INITDIALOG,
// and afterwards waits for a WM_COMMAND to close it. The image dialog copies the document record
// and buffer header first, then formats from those copies, while the system dialog asks Windows
// and DOS directly. Both pass byte counts through one kilobyte formatter. Nothing is refreshed
// while a dialog is open, so the figures are those of its opening.
constexpr WORD DLG_IMAGE_INFO = 500, DLG_SYSTEM_INFO = 501;

// Checks the stored handle with IsWindow, so a view that has been destroyed counts as no view;
// callers need only test for null.
HWND ActiveView() noexcept
{
    const HWND v = Shell().activeView;
    return v && IsWindow(v) ? v : HWND{};
}

// Rounds up, so 1 byte shows as 1 KB and 1025 bytes as 2 KB. The sum is 64-bit because adding 1023
// to a count near 4 GB would wrap a DWORD.
void SetKilobytes(HWND dialog, int16_t id, DWORD bytes) noexcept
{
    char text[32];
    std::snprintf(text, sizeof text, "%lu KB", static_cast<unsigned long>((uint64_t(bytes) + 1023) / 1024));
    SetDlgItemText(dialog, id, text);
}

const char* FormatName(WORD format) noexcept
{
    switch (format) {
        case 1: return "Tagged Image File Format";
        case 2: return "TARGA";
        case 3: return "Windows 3.0 Bitmap";
        case 4: return "Encapsulated PostScript";
        case 5: return "PC PaintBrush";
        case 6: return "Graphics Interchange Format";
        case 7: return "JPEG Image File Format";
        default: return format >= 501 && format <= 504 ? "Internal Format" : "";
    }
}

// Types 5 and 7 share one text; an unknown type shows question marks.
const char* TypeName(int16_t type) noexcept
{
    switch (type) {
        case 1: return "RGB True Color (24-bit)";
        case 2: return "Grayscale (8-bit)";
        case 3: return "Indexed 256-Color (8-bit)";
        case 4: return "Black & White (1-bit)";
        case 5: return "Indexed 16-Color (4-bit)";
        case 7: return "Indexed 16-Color (4-bit)";
        default: return "???";
    }
}

// Does not look at the control id, so any command message ends the dialog.
void CloseOnCommand(HWND dialog, UINT message) noexcept
{
    if (message == WM_COMMAND) EndDialog(dialog, 1);
}

}  // namespace

// Adds to the totals without clearing them, so the caller zeroes both and can sum several buffers.
// A buffer that can't be locked, or a swap file that can't be opened, adds nothing. In memory the
// last block counts only its used rows: 3 blocks of 65536 bytes with 10 rows of 100 bytes in the
// last give 131072 + 1000 = 132072.
void BufAddStorageSize(int16_t buffer, DWORD* disk, DWORD* memory) noexcept
{
    ImageBuffer* b = BufLockRecord(buffer);
    if (!b) return;
    const BufHeader& h = b->header;
    if (h.storageKind == STORAGE_SWAP) {
        const HFILE f = _lopen(b->swapPath, 0);
        if (f != HFILE_ERROR) {
            // Seeking to the end returns the file's length; a failed seek returns -1, which the
            // test below drops.
            const LONG n = _llseek(f, 0, 2);
            if (n > 0) *disk += DWORD(n);
            _lclose(f);
        }
    } else if (h.blockCount > 0) {
        *memory += DWORD(h.blockCount - 1) * h.blockSize + DWORD(h.rowsInLastBlock) * h.rowBytes;
    }
    BufUnlockRecord(buffer);
}

void ShowSizeInUnit(HWND dialog, int32_t width, int32_t height, int16_t resolution, int16_t id1,
                    int16_t id2) noexcept
{
    const WORD unit = Shell().unit;
    char text[40];
    // Percent has no meaning without a reference size here, so every unit but inches and
    // centimetres falls back to pixels.
    if (unit != 1 && unit != 2) {
        std::snprintf(text, sizeof text, "%ld Pixels", long(width));
        SetDlgItemText(dialog, id1, text);
        std::snprintf(text, sizeof text, "%ld Pixels", long(height));
        SetDlgItemText(dialog, id2, text);
        return;
    }
    int32_t a = 0, b = 0;
    UnitFromPixels(int16_t(unit), 0, resolution, width, height, &a, &b);
    char number[16];
    const char* name = unit == 1 ? "Inch" : "Cm";
    HundredthsFormat(a, number);
    std::snprintf(text, sizeof text, "%s %s", number, name);
    SetDlgItemText(dialog, id1, text);
    HundredthsFormat(b, number);
    std::snprintf(text, sizeof text, "%s %s", number, name);
    SetDlgItemText(dialog, id2, text);
}

BOOL DLGPROCIMAGEINFO(HWND dialog, UINT message, WPARAM, LPARAM) noexcept
{
    if (message != WM_INITDIALOG) {
        CloseOnCommand(dialog, message);
        return message == WM_COMMAND;
    }
    const HWND view = ActiveView();
    int16_t doc = 0, image = 0, floating = 0, mask = 0;
    if (view) ViewGetBuffers(view, &doc, &image, &floating, &mask);
    // The record is copied so its scope can end before the controls are filled. If it can't be
    // had, the zeroed copy reads as a document without a path.
    DocRecord d{};
    {
        DocScope rec(doc);
        if (rec) d = *rec.Get();
    }
    BufHeader h{};
    if (!view || doc <= 0 || BufGetHeader(image, reinterpret_cast<WORD*>(&h)) != 1) {
        EndDialog(dialog, 1);
        return TRUE;
    }
    char text[160];
    const bool hasPath = d.path[0] != 0;
    // Without a path these controls are disabled and their texts stay untouched.
    for (int16_t id = 130; id <= 136; ++id) EnableWindow(GetDlgItem(dialog, id), hasPath);
    if (hasPath) {
        std::snprintf(text, sizeof text, "%s", d.path);
        for (char* p = text; *p; ++p) *p = char(std::tolower(static_cast<unsigned char>(*p)));
        SetDlgItemText(dialog, 134, text);
        std::snprintf(text, sizeof text, "%ld KB", long(MAKELONG(d.fileSizeLow, d.fileSizeHigh)));
        SetDlgItemText(dialog, 136, text);
        SetDlgItemText(dialog, 132, FormatName(d.fileFormat));
    }
    SetDlgItemText(dialog, 121, TypeName(ViewGetInfo(view, VI_IMAGE_TYPE)));
    const int16_t r = std::max<int16_t>(d.xResolution, 1);
    ShowSizeInUnit(dialog, h.width, h.height, r, 122, 123);
    // Rounds to the nearest whole number: 72 per inch gives 7327 / 254 = 28 per centimetre. The
    // lower bound matters at 1 per inch, which would otherwise show 0.
    if (Shell().unit == 2)
        std::snprintf(text, sizeof text, "%d %s", std::max((r * 100 + 127) / 254, 1), "Pixels/cm");
    else
        std::snprintf(text, sizeof text, "%d %s", r, "Pixels/inch");
    SetDlgItemText(dialog, 124, text);
    ByteCountFormat(DWORD(h.bitsPerPixel / 8) * h.width * h.height, text);
    SetDlgItemText(dialog, 125, text);
    // Changes in the floating selection count too, even when the image beneath is unmodified.
    const bool modified = h.modified || (floating > 0 && BufGetInfo(floating, BI_MODIFIED));
    SetDlgItemText(dialog, 140, modified ? "Yes" : "No");
    DWORD disk = 0, memory = 0;
    for (int16_t b : {image, floating, mask})
        if (b > 0) BufAddStorageSize(b, &disk, &memory);
    SetKilobytes(dialog, 138, memory);
    SetKilobytes(dialog, 139, disk);
    PlaceWindow(dialog, 1);
    return TRUE;
}

BOOL DLGPROCSYSTEMINFO(HWND dialog, UINT message, WPARAM, LPARAM) noexcept
{
    if (message != WM_INITDIALOG) {
        CloseOnCommand(dialog, message);
        return message == WM_COMMAND;
    }
    char text[160];
    const DWORD version = GetVersion();
    // The low word holds the major version in its low byte and the minor in its high byte: 0x0A03
    // shows as 3.10.
    std::snprintf(text, sizeof text, "%d.%d", int(LOBYTE(LOWORD(version))), int(HIBYTE(LOWORD(version))));
    SetDlgItemText(dialog, 121, text);
    const DWORD flags = GetWinFlags();
    DWORD freeBytes = 0;
    if (flags & WF_PMODE) {
        SetDlgItemText(dialog, 122, flags & WF_ENHANCED ? "Enhanced" : "Standard");
        freeBytes = GetFreeSpace(0);
    } else {
        SetDlgItemText(dialog, 122, "Real");
        freeBytes = GlobalCompact(0);
    }
    SetKilobytes(dialog, 124, freeBytes);
    OFSTRUCT ofs{};
    // OF_PARSE opens no file; it only expands the pattern to a full path in the current directory.
    OpenFile("*.*", &ofs, OF_PARSE);
    std::snprintf(text, sizeof text, "%s", ofs.szPathName);
    for (char* p = text; *p; ++p) *p = char(std::tolower(static_cast<unsigned char>(*p)));
    // Cuts off the pattern: "c:\work\*.*" becomes "c:\work". In a root the backslash is at index
    // 2, and the cut moves one place on to keep it, giving "c:\".
    if (char* slash = std::strrchr(text, '\\')) slash[slash - text == 2 ? 1 : 0] = 0;
    SetDlgItemText(dialog, 125, text);
    diskfree_t info{};
    // DOS numbers drives from 1 for A, so "c" gives 3. If the query fails, both disk fields are
    // left as they were.
    if (text[0] && _dos_getdiskfree(WORD(std::toupper(static_cast<unsigned char>(text[0])) - 'A' + 1), &info) == 0) {
        const uint64_t cluster = uint64_t(info.sectors_per_cluster) * info.bytes_per_sector;
        // Computed in 64 bits and capped, since the formatter takes a DWORD; a larger drive shows
        // 4194304 KB instead of a wrapped, smaller figure.
        SetKilobytes(dialog, 126, DWORD(std::min<uint64_t>(info.total_clusters * cluster, 0xFFFFFFFFu)));
        SetKilobytes(dialog, 127, DWORD(std::min<uint64_t>(info.avail_clusters * cluster, 0xFFFFFFFFu)));
    }
    PlaceWindow(dialog, 1);
    return TRUE;
}

// Does nothing without a live view, as the dialog would have no image to describe.
void CmdImageInfo() noexcept
{
    if (!ActiveView()) return;
    RunDialog(Shell().instance, DLG_IMAGE_INFO, Shell().frameWindow, DLGPROCIMAGEINFO);
}

void CmdSystemInfo() noexcept
{
    RunDialog(Shell().instance, DLG_SYSTEM_INFO, Shell().frameWindow, DLGPROCSYSTEMINFO);
}

}  // namespace fotrel
