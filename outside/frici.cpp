// FRICI.EXE, the JPEG helper: its window, the file name for the next read or
// write, baseline and progressive JPEG read into and written from the
// editor's images through the host requests, and its options window.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "dos/dos.h"

#include "frici_internal.h"
#include "kernel/desktop.h"
#include "kernel/module.h"
#include "outside.h"

// After the Windows types: the library defines TRUE and FALSE only when they are not macros yet.
#include <jpeglib.h>

namespace outside {
namespace {

// Moves JPEG pictures between files and the editor. Requests reach FriciWndProc as window
// messages: the editor first names a file, then a later read or write message uses that stored
// name. A read loads the file into memory and decodes it row by row into an image the editor
// creates; a write fetches the editor's rows, compresses them in memory and then stores the
// result. Both talk to the editor through Host, and both leave libjpeg errors through a long jump,
// so cleanup there is done by hand. The file name, quality and progressive setting live in one
// state record per program instance, which the options window also edits.
struct FriciState {
    char file[FRICI_PATH_LIMIT] = {};
    DWORD writtenKb = 0;
    int quality = FRICI_DEFAULT_QUALITY;   // 1-100
    bool progressive = false;
    HWND options{};                        // the options window while it is up
    HWND attached{};                       // the editor's file dialog that the options belong to
};

// The host requests of the helper-program protocol that FRICI sends.
enum : WORD {
    // These numbers travel in wParam of a WM_COMMAND message; Host packs the two word arguments
    // into lParam.
    HOSTCMD_PROGRESS_BEGIN_ABORTABLE = 4347,
    HOSTCMD_PROGRESS_STEP = 4348,
    HOSTCMD_PROGRESS_END = 4349,
    HOSTCMD_DISCARD_IMAGE = 4353,
    HOSTCMD_GET_IMAGE_DESC = 4356,
    HOSTCMD_CREATE_IMAGE = 4362,
    HOSTCMD_ROWS_BEGIN = 4363,
    HOSTCMD_ROWS_END = 4364,
    HOSTCMD_ROW_NEXT = 4365,
    HOSTCMD_ROW_AT = 4366,
    HOSTCMD_ROW_TABLE = 4368,
};
constexpr DWORD HOST_CREATE_PARAMS_BYTES = 20;
constexpr DWORD HOST_DESC_BYTES = 211;
constexpr WORD JPEG_FORMAT_ID = 7;
// The limit keeps both sides within a WORD, so the narrowing casts in DecodeIntoEditor lose
// nothing.
constexpr unsigned JPEG_MAX_SIDE = 32000;
// 64 shifted left by 20 is 67,108,864 bytes, the limit handed to the whole-file reader.
constexpr size_t JPEG_MAX_FILE = 64u << 20;

FriciState* State() noexcept { return ModuleInstanceState<FriciState>(); }

// Takes the path the editor names; one that is not terminated within the
// field is refused and leaves no name behind.
LRESULT SetFile(FriciState& s, LPARAM lParam) noexcept
{
    // The old name goes first, so a refused path cannot leave a later read or write working on the
    // previous file.
    s.file[0] = 0;
    const char* path = LParamToPtr<const char>(lParam);
    if (!path) return 0;
    // The count stops at the field size, so a result equal to FRICI_PATH_LIMIT means no terminator
    // was found within it.
    const size_t length = strnlen(path, FRICI_PATH_LIMIT);
    if (length == 0 || length >= FRICI_PATH_LIMIT) {
        DesktopLog("FRICI: file name refused (%zu characters)", length);
        return 0;
    }
    // One byte more than the length takes the terminator along; the check above guarantees room
    // for it.
    std::memcpy(s.file, path, length + 1);
    return 1;
}

// True when the file begins with a JPEG start-of-image marker.
bool IsJpegFile(const char* path) noexcept
{
    const HFILE f = _lopen(path, int16_t(OF_READ | OF_SHARE_DENY_NONE));
    if (f == HFILE_ERROR) return false;
    BYTE head[3] = {};
    const UINT got = _lread(f, head, sizeof head);
    _lclose(f);
    // A file shorter than three bytes fails on the count, before its missing bytes could matter.
    return got == sizeof head && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

void Decline(HWND hwnd, const char* text) noexcept
{
    // The editor waits in its send; the box keeps to FRICI's own windows.
    MessageBox(hwnd, text, FRICI_CLASS, MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
}

// ---- The host requests FRICI sends the editor's frame ------------------------

LRESULT Host(HWND frame, WORD id, WORD lo, WORD hi) noexcept
{
    // The reply comes back from SendMessage itself, so each request has been answered when this
    // returns.
    return SendMessage(frame, WM_COMMAND, id, MAKELONG(lo, hi));
}

// An image the editor made for FRICI through the host requests; discarded
// unless it is handed over.
class HostImage {
public:
    HostImage(HWND frame, WORD bits, WORD width, WORD height) noexcept : frame_(frame)
    {
        const HGLOBAL params = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, HOST_CREATE_PARAMS_BYTES);
        if (!params) return;
        if (auto* w = static_cast<WORD*>(GlobalLock(params))) {
            // The block is ten words long; the ones not set here stay zero from GMEM_ZEROINIT.
            w[1] = bits, w[2] = width, w[3] = height;   // w[0]: the free flag stays 0, FRICI frees it
            GlobalUnlock(params);
            const LRESULT id = Host(frame, HOSTCMD_CREATE_IMAGE, WORD(params), 0);
            // Image ids are positive 16-bit numbers. A reply of 0, a negative one or one from
            // 0x8000 up becomes 0, which callers read as no image.
            id_ = id > 0 && id < 0x8000 ? int16_t(id) : int16_t(0);
        }
        GlobalFree(params);
    }
    ~HostImage()
    {
        // Row access is closed before the image is discarded. After Release both the cursor and
        // the id are 0, so the destructor sends nothing.
        EndRows();
        if (id_ > 0) Host(frame_, HOSTCMD_DISCARD_IMAGE, WORD(id_), 0);
    }
    HostImage(const HostImage&) = delete;
    HostImage& operator=(const HostImage&) = delete;

    int16_t Id() const noexcept { return id_; }
    bool BeginRows() noexcept
    {
        // A cursor of 0 means the editor refused row access. Otherwise it must be given back
        // through EndRows.
        cursor_ = WORD(Host(frame_, HOSTCMD_ROWS_BEGIN, WORD(id_), 0));
        if (!cursor_) return false;
        // The table of row pointers is optional: when the reply is null, Row asks the editor for
        // each row instead.
        table_ = LParamToPtr<BYTE*>(Host(frame_, HOSTCMD_ROW_TABLE, WORD(id_), cursor_));
        return true;
    }
    BYTE* Row(WORD y) noexcept
    {
        if (table_) return table_[y];
        return LParamToPtr<BYTE>(Host(frame_, HOSTCMD_ROW_AT, cursor_, y));
    }
    void EndRows() noexcept
    {
        // The test on the cursor lets this run more than once: DecodeIntoEditor, Release and the
        // destructor may each call it for the same image.
        if (cursor_) Host(frame_, HOSTCMD_ROWS_END, cursor_, 0);
        cursor_ = 0;
        table_ = nullptr;
    }
    // The image now belongs to the one it is handed to.
    int16_t Release() noexcept
    {
        // Row access ends before ownership passes on. Clearing the id is what stops the destructor
        // from discarding an image that now belongs to someone else.
        EndRows();
        const int16_t id = id_;
        id_ = 0;
        return id;
    }

private:
    HWND frame_;
    int16_t id_ = 0;
    WORD cursor_ = 0;
    BYTE** table_ = nullptr;
};

// The editor's progress meter for one read.
class HostProgress {
public:
    // The total and the later steps are in the same unit; DecodeIntoEditor counts image rows.
    HostProgress(HWND frame, WORD total) noexcept : frame_(frame) { Host(frame, HOSTCMD_PROGRESS_BEGIN_ABORTABLE, 0, total); }
    ~HostProgress() { Host(frame_, HOSTCMD_PROGRESS_END, 0, 0); }
    HostProgress(const HostProgress&) = delete;
    HostProgress& operator=(const HostProgress&) = delete;
    // False once Esc was pressed.
    bool Step(WORD done) noexcept { return Host(frame_, HOSTCMD_PROGRESS_STEP, 0, done) == 0; }

private:
    HWND frame_;
};

// ---- The JPEG codec ----------------------------------------------------------

// libjpeg reports errors through a long jump back into the call that failed;
// only plain data live between the setjmp and the jump. Warnings (corrupt or
// missing data) count as errors: a damaged file is refused, never filled in.
struct JpegError {
    // Must stay the first member: libjpeg keeps a pointer to this part, and JpegErrorExit casts it
    // back to the whole JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char text[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr cinfo) noexcept
{
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->text);
    // libjpeg requires that its error exit does not return. The jump lands in the setjmp of
    // whichever function filled this record, so that function must still be running.
    longjmp(e->jump, 1);
}

void JpegMessage(j_common_ptr cinfo, int level) noexcept
{
    // Negative levels are warnings. Trace messages have levels from 0 up and are dropped.
    if (level < 0) JpegErrorExit(cinfo);
}

void JpegErrorInit(JpegError& e) noexcept
{
    // This fills in the whole table of default handlers, so the two replacements have to come
    // after it.
    jpeg_std_error(&e.mgr);
    e.mgr.error_exit = JpegErrorExit;
    e.mgr.emit_message = JpegMessage;
    e.text[0] = 0;
}

}  // namespace

LRESULT DecodeIntoEditor(HWND frame, const std::string& bytes, ReadResultWords& out, char* text,
                         size_t textSize) noexcept
{
    // Zeroed so that the jpeg_destroy_decompress in the error path has nothing to release if
    // creating the decoder is what failed.
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    JpegErrorInit(err);
    cinfo.err = &err.mgr;
    // Set after the setjmp and read after the jump: volatile, so the jump sees them.
    HostImage* volatile image = nullptr;
    // A long jump runs no destructors. The two host objects are therefore built in raw storage,
    // and their pointers tell the error path which of them exist and must be destroyed by hand.
    alignas(HostImage) unsigned char imageStore[sizeof(HostImage)];
    HostProgress* volatile progress = nullptr;
    alignas(HostProgress) unsigned char progressStore[sizeof(HostProgress)];
    volatile LRESULT result = JPEG_READ_DECLINED;
    // Set before the first libjpeg call that can fail. On a jump, unfinished image and progress
    // meter are both taken back from the editor.
    if (setjmp(err.jump)) {
        std::snprintf(text, textSize, "The JPEG data are damaged: %s", err.text);
        if (image) image->~HostImage();
        if (progress) progress->~HostProgress();
        jpeg_destroy_decompress(&cinfo);
        return JPEG_READ_DECLINED;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    const bool gray = cinfo.num_components == 1;
    // Gray is recognised by its single channel. Colour must be stored as YCbCr or RGB; a
    // four-channel CMYK file, for example, is declined here.
    if (!gray && cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_RGB) {
        std::snprintf(text, textSize, "JPEG files with %d colour channels cannot be opened.", cinfo.num_components);
        jpeg_destroy_decompress(&cinfo);
        return JPEG_READ_DECLINED;
    }
    if (cinfo.image_width > JPEG_MAX_SIDE || cinfo.image_height > JPEG_MAX_SIDE) {
        std::snprintf(text, textSize, "The image is too large (%u x %u).", cinfo.image_width, cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return JPEG_READ_DECLINED;
    }
    // Checked after the header, so a fault in the file itself is reported ahead of a missing
    // editor window.
    if (!frame) {
        std::snprintf(text, textSize, "The editor named no place for the image.");
        jpeg_destroy_decompress(&cinfo);
        return JPEG_READ_DECLINED;
    }
    // Output settings must be chosen between reading the header and starting decompression.
    // libjpeg then converts YCbCr to RGB by itself.
    cinfo.out_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    const WORD width = WORD(cinfo.image_width), height = WORD(cinfo.image_height);
    image = new (imageStore) HostImage(frame, gray ? 8 : 24, width, height);
    // The decoder is destroyed by hand on this early return, and destroying the image also
    // discards it if the editor had made one.
    if (image->Id() <= 0 || !image->BeginRows()) {
        std::snprintf(text, textSize, "The editor has no room for the image.");
        image->~HostImage();
        jpeg_destroy_decompress(&cinfo);
        return JPEG_READ_DECLINED;
    }
    progress = new (progressStore) HostProgress(frame, height);
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        // The decoder writes straight into the editor's own row, with no copy in between.
        BYTE* row = image->Row(WORD(cinfo.output_scanline));
        // A row the editor cannot supply takes the same cleanup route as a libjpeg error.
        if (!row) longjmp(err.jump, 1);
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&cinfo, rows, 1);
        // Reading the line has already advanced output_scanline, so the meter gets the number of
        // finished rows: 1 after the first, the full height after the last.
        if (!progress->Step(WORD(cinfo.output_scanline))) {
            result = JPEG_READ_CANCELLED;
            break;
        }
    }
    // Finishing is for complete images: libjpeg raises an error when rows are still unread. After
    // a cancel the decoder is just destroyed, and the image, not released, is discarded by its
    // destructor.
    if (result != JPEG_READ_CANCELLED) {
        jpeg_finish_decompress(&cinfo);
        // Type 2 stands for gray and 1 for colour; EncodeFromEditor tests for the same 2 when it
        // decides whether an 8-bit image is gray.
        out.imageType = out.subtype = gray ? 2 : 1;
        out.compression = 1;
        out.bitsPerPixel = gray ? 8 : 24;
        out.planes = 1;
        out.width = width;
        out.rowAlignment = 4;
        out.height = height;
        out.formatId = JPEG_FORMAT_ID;
        // JFIF density: 1 dots per inch, 2 dots per centimetre.
        if (cinfo.density_unit == 1) {
            out.xResolution = cinfo.X_density, out.yResolution = cinfo.Y_density;
        } else if (cinfo.density_unit == 2) {
            // Dots per centimetre become dots per inch, times 2.54 and rounded: 118 per cm gives
            // (118 * 254 + 50) / 100 = 300.
            out.xResolution = WORD((cinfo.X_density * 254u + 50) / 100), out.yResolution = WORD((cinfo.Y_density * 254u + 50) / 100);
        }
        // Rounded up to whole kilobytes: 1025 bytes give 2. The count is then split over two words
        // of the result.
        const DWORD kb = DWORD((bytes.size() + 1023) / 1024);
        out.fileSizeLow = LOWORD(kb), out.fileSizeHigh = HIWORD(kb);
        image->EndRows();
        // From here the result block carries the image, and the destructor below leaves it alone.
        // If the caller cannot deliver the block, it has to discard the image itself.
        out.buffer = WORD(image->Release());
        result = JPEG_READ_FILLED;
    }
    progress->~HostProgress();
    image->~HostImage();
    jpeg_destroy_decompress(&cinfo);
    return result;
}

namespace {

LRESULT ReadFile(HWND hwnd, FriciState& s, LPARAM lParam) noexcept
{
    char text[FRICI_PATH_LIMIT + JMSG_LENGTH_MAX + 64];
    // The low word of lParam is the editor's frame and the high word a global memory block for the
    // answer.
    const HWND frame = HWND(LOWORD(DWORD(lParam)));
    const HGLOBAL block = HGLOBAL(HIWORD(DWORD(lParam)));
    if (!s.file[0]) {
        Decline(hwnd, "No file was named for reading.");
        return JPEG_READ_DECLINED;
    }
    // A file of another kind is not FRICI's to talk about: the editor, which
    // handed it over as the last of its readers, tells the user.
    if (!IsJpegFile(s.file)) {
        DesktopLog("FRICI: %s is not a JPEG file", s.file);
        return JPEG_READ_NOT_JPEG;
    }
    std::string bytes;
    if (DosReadWholeFile(s.file, bytes, JPEG_MAX_FILE) != 0) {
        std::snprintf(text, sizeof text, "%s cannot be read.", s.file);
        Decline(hwnd, text);
        return JPEG_READ_DECLINED;
    }
    ReadResultWords out{};
    char reason[JMSG_LENGTH_MAX + 64] = {};
    // A missing window, or a block too small for the 36-byte result, is passed on as a null frame,
    // so DecodeIntoEditor declines before it asks for an image.
    const bool hostOk = IsWindow(frame) && block && GlobalSize(block) >= sizeof(ReadResultWords);
    const LRESULT r = DecodeIntoEditor(hostOk ? frame : HWND{}, bytes, out, reason, sizeof reason);
    if (r == JPEG_READ_FILLED) {
        auto* words = static_cast<ReadResultWords*>(GlobalLock(block));
        if (!words) {
            // The decoder has already given the image up, so nobody else would free it once the
            // result cannot be delivered.
            Host(frame, HOSTCMD_DISCARD_IMAGE, out.buffer, 0);
            return JPEG_READ_DECLINED;
        }
        *words = out;
        GlobalUnlock(block);
        return r;
    }
    // A cancelled read shows no message, since the user asked for it.
    if (r == JPEG_READ_DECLINED) {
        std::snprintf(text, sizeof text, "%s cannot be opened. %s", s.file, reason);
        Decline(hwnd, text);
    }
    return r;
}

// Encodes the editor's image into the named file: 1 written, 31 cancelled, -1 failed.
LRESULT EncodeFromEditor(HWND frame, FriciState& s, int16_t imageId) noexcept
{
    // Reset first, so that JPEGCMD_GET_SIZE answers 0 after an encoding that fails.
    s.writtenKb = 0;
    const HGLOBAL desc = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, HOST_DESC_BYTES);
    if (!desc) return JPEG_WRITE_FAILED;
    // 211 / 2 gives 105 words, or 210 bytes, so the copy below stays inside the 211-byte block.
    WORD header[HOST_DESC_BYTES / 2] = {};
    const bool described = Host(frame, HOSTCMD_GET_IMAGE_DESC, WORD(imageId), WORD(desc)) == 1;
    if (described) std::memcpy(header, GlobalLock(desc), sizeof header), GlobalUnlock(desc);
    GlobalFree(desc);
    if (!described) return JPEG_WRITE_FAILED;
    // Words 0 to 2 hold depth, width and height. Further on, words 86 and 87 are used as
    // resolution, 88 as image type and 89 as palette handle.
    const WORD bits = header[0], width = header[1], height = header[2], type = header[88];
    if ((bits != 8 && bits != 24) || width == 0 || height == 0) return JPEG_WRITE_FAILED;
    // An 8-bit image of another type has its pixels looked up in the palette and is written as
    // colour.
    const bool gray = bits == 8 && type == 2;
    PALETTEENTRY palette[256] = {};
    if (bits == 8 && !gray) {
        const HPALETTE p = HPALETTE(header[89]);
        // Entries past the end of a shorter palette stay black, because the array starts zeroed.
        if (!p || GetPaletteEntries(p, 0, 256, palette) == 0) return JPEG_WRITE_FAILED;
    }

    // Opened after the checks above; from here on, each way out has to send HOSTCMD_ROWS_END for
    // this cursor.
    const WORD cursor = WORD(Host(frame, HOSTCMD_ROWS_BEGIN, WORD(imageId), 0));
    if (!cursor) return JPEG_WRITE_FAILED;
    jpeg_compress_struct cinfo{};
    JpegError err{};
    JpegErrorInit(err);
    cinfo.err = &err.mgr;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // Three bytes a pixel is the widest case; a gray row uses the first third.
    JSAMPLE* line = static_cast<JSAMPLE*>(std::malloc(size_t(width) * 3));
    if (!line) {
        Host(frame, HOSTCMD_ROWS_END, cursor, 0);
        return JPEG_WRITE_FAILED;
    }
    if (setjmp(err.jump)) {
        DesktopLog("FRICI: JPEG writing failed: %s", err.text);
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        std::free(line);
        Host(frame, HOSTCMD_ROWS_END, cursor, 0);
        return JPEG_WRITE_FAILED;
    }
    jpeg_create_compress(&cinfo);
    // With a null pointer to start from, libjpeg allocates the output buffer and enlarges it as
    // needed. Destroying the compressor does not free it; that is done here with free.
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = gray ? 1 : 3;
    cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that is set before. They would overwrite quality,
    // progression and density, so those come after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, s.quality, TRUE);
    if (s.progressive) jpeg_simple_progression(&cinfo);
    // The image's resolution, when the editor gave one.
    if (header[86] && header[87]) {
        cinfo.density_unit = 1;
        cinfo.X_density = header[86];
        cinfo.Y_density = header[87];
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The cursor hands out the rows in turn, so there must be one request per scanline and no
        // skipping.
        const BYTE* row = LParamToPtr<const BYTE>(Host(frame, HOSTCMD_ROW_NEXT, cursor, 0));
        if (!row) longjmp(err.jump, 1);
        if (bits == 8 && !gray) {
            for (WORD x = 0; x < width; ++x) {
                // The pixel byte is an index: a pixel of value 5 is written as the red, green and
                // blue of palette entry 5.
                const PALETTEENTRY& e = palette[row[x]];
                line[x * 3] = e.peRed, line[x * 3 + 1] = e.peGreen, line[x * 3 + 2] = e.peBlue;
            }
        } else {
            std::memcpy(line, row, size_t(width) * (gray ? 1 : 3));
        }
        JSAMPROW rows[1] = {line};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Writes out what is still held back and settles the final buffer address and size, so both
    // are used only after this.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(line);
    Host(frame, HOSTCMD_ROWS_END, cursor, 0);

    // The whole file is written in one go; a short write is a failure.
    LRESULT result = JPEG_WRITE_FAILED;
    const HFILE f = _lcreat(s.file, 0);
    if (f != HFILE_ERROR) {
        const LONG wrote = _hwrite(f, out, LONG(outSize));
        // The close stands first in the test, so the file is closed even when the write came up
        // short, and a failing close counts as a failed write.
        if (_lclose(f) == 0 && wrote == LONG(outSize)) {
            s.writtenKb = DWORD((outSize + 1023) / 1024);
            result = 1;
        }
    }
    std::free(out);
    return result;
}

LRESULT WriteFile(FriciState& s, LPARAM lParam) noexcept
{
    const HWND frame = HWND(LOWORD(DWORD(lParam)));
    const int16_t image = int16_t(HIWORD(DWORD(lParam)));
    // The high word of lParam is the image id, read as signed: 0x8000 and above turn negative and
    // are refused along with 0.
    if (!s.file[0] || !IsWindow(frame) || image <= 0) return JPEG_WRITE_FAILED;
    return EncodeFromEditor(frame, s, image);
}

// ---- File information ---------------------------------------------------------

// Shows what the header of a JPEG file says: size, colour channels,
// progression, resolution; or why it is no JPEG file.
void FileInfoShow(HWND hwnd, LPARAM lParam) noexcept
{
    const char* given = LParamToPtr<const char>(lParam);
    char path[FRICI_PATH_LIMIT] = {};
    if (!given) return;
    const size_t length = strnlen(given, FRICI_PATH_LIMIT);
    if (length == 0 || length >= FRICI_PATH_LIMIT) return;
    // The terminator is not copied; the array starts zeroed and the length is below its size, so
    // one is already there.
    std::memcpy(path, given, length);

    char text[FRICI_PATH_LIMIT + JMSG_LENGTH_MAX + 160];
    std::string bytes;
    if (!IsJpegFile(path) || DosReadWholeFile(path, bytes, JPEG_MAX_FILE) != 0) {
        std::snprintf(text, sizeof text, "%s is not a JPEG file.", path);
        Decline(hwnd, text);
        return;
    }
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    JpegErrorInit(err);
    cinfo.err = &err.mgr;
    // The file's bytes are created before this point, so they stay valid through a jump and are
    // freed on the normal return.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::snprintf(text, sizeof text, "%s: the JPEG data are damaged: %s", path, err.text);
        Decline(hwnd, text);
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), (unsigned long)bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    // Unit 0 in the file means the two densities give just a pixel shape, so no unit is shown.
    const char* unit = cinfo.density_unit == 1 ? " per inch" : cinfo.density_unit == 2 ? " per cm" : "";
    // The text is built while the decoder still exists, because the values come from its record.
    // No pixels are decoded for this.
    std::snprintf(text, sizeof text,
                  "%s\n\nJPEG, %s\n%u x %u pixels, %s\nResolution: %u x %u%s\nFile size: %lu KB", path,
                  jpeg_has_multiple_scans(&cinfo) ? "progressive" : "baseline", cinfo.image_width,
                  cinfo.image_height, cinfo.num_components == 1 ? "gray" : "colour", cinfo.X_density,
                  cinfo.Y_density, unit, (unsigned long)((bytes.size() + 1023) / 1024));
    jpeg_destroy_decompress(&cinfo);
    MessageBox(hwnd, text, FRICI_CLASS, MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
}

// ---- The options window ------------------------------------------------------

LRESULT OptionsWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    FriciState* s = State();
    switch (msg) {
    case WM_COMMAND:
        if (wParam == IDOK && s) {
            BOOL ok = FALSE;
            const UINT q = GetDlgItemInt(hwnd, FRICI_OPT_QUALITY, &ok, FALSE);
            // A wrong number keeps the window open and puts the focus back on the field; neither
            // setting has been changed yet.
            if (!ok || q < 1 || q > 100) {
                MessageBox(hwnd, "The quality must be a number from 1 to 100.", FRICI_CLASS,
                           MB_OK | MB_ICONEXCLAMATION);
                SetFocus(GetDlgItem(hwnd, FRICI_OPT_QUALITY));
                return 0;
            }
            s->quality = int(q);
            s->progressive = IsDlgButtonChecked(hwnd, FRICI_OPT_PROGRESSIVE) != 0;
            DestroyWindow(hwnd);
        } else if (wParam == IDCANCEL) {
            // Leaves without storing anything. Esc arrives here too, as IsDialogMessage in the
            // main loop turns it into IDCANCEL.
            DestroyWindow(hwnd);
        } else if (wParam == FRICI_OPT_PROGRESSIVE) {
            // A plain BS_CHECKBOX does not change its own mark when clicked, so it is flipped
            // here. The setting itself waits for OK.
            CheckDlgButton(hwnd, FRICI_OPT_PROGRESSIVE, !IsDlgButtonChecked(hwnd, FRICI_OPT_PROGRESSIVE));
        }
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        // However the window goes, including along with its owner, its handle is forgotten, and
        // the next request makes a new one.
        if (s) s->options = HWND{};
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// Shows the JPEG options: the quality and whether files are progressive.
// They belong to the file dialog the editor attached last, while it is up,
// so that they stay above it and go when it goes.
void OptionsShow(HWND helper, FriciState& s) noexcept
{
    // One options window at a time: a second request brings the existing one forward with whatever
    // was typed in it.
    if (s.options && IsWindow(s.options)) {
        SetActiveWindow(s.options);
        return;
    }
    const HINSTANCE instance = HINSTANCE(GetWindowWord(helper, GWW_HINSTANCE));
    // The attached dialog may have closed since it was recorded, so the handle is tested before
    // use, with the hidden helper window as fallback.
    const HWND owner = s.attached && IsWindow(s.attached) ? s.attached : helper;
    const HWND w = CreateWindow(FRICI_OPTIONS_CLASS, "JPEG Options", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
                                120, 120, 220, 120, owner, HMENU{}, instance, nullptr);
    if (!w) return;
    s.options = w;
    auto child = [&](const char* cls, const char* text, DWORD style, int16_t id, int16_t x, int16_t y, int16_t cx,
                     int16_t cy) {
        return CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, w, HMENU(WORD(id)), instance,
                            nullptr);
    };
    // Created just before the edit field on purpose of order: Alt+Q on a label moves the focus to
    // the next control that takes it.
    child("STATIC", "&Quality (1-100):", SS_LEFT, -1, 8, 10, 110, 16);
    char quality[8];
    std::snprintf(quality, sizeof quality, "%d", s.quality);
    const HWND edit = child("EDIT", quality, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, FRICI_OPT_QUALITY, 120, 8, 50, 20);
    const HWND check = child("BUTTON", "&Progressive", BS_CHECKBOX | WS_TABSTOP, FRICI_OPT_PROGRESSIVE, 8, 36, 150, 18);
    (void)check;
    CheckDlgButton(w, FRICI_OPT_PROGRESSIVE, s.progressive ? 1 : 0);
    child("BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 30, 62, 70, 22);
    child("BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, 110, 62, 70, 22);
    SetFocus(edit);
}

LRESULT FriciWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    FriciState* s = State();
    switch (msg) {
    case WM_COMMAND:
        if (!s) return 0;
        switch (wParam) {
        case JPEGCMD_SET_FILE:
            return SetFile(*s, lParam);
        case JPEGCMD_GET_SIZE:
            return LRESULT(s->writtenKb);
        case JPEGCMD_ATTACH_DIALOG:
            // Just stored; OptionsShow tests whether it is still a window when it needs an owner.
            s->attached = HWND(WORD(lParam));
            return 0;
        case JPEGCMD_FILE_INFO:
            FileInfoShow(hwnd, lParam);
            return 0;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
        }
    case HELPERMSG_START:
        return s ? ReadFile(hwnd, *s, lParam) : JPEG_READ_DECLINED;
    case HELPERMSG_JPEG_SAVE:
        if (!s) return JPEG_WRITE_FAILED;
        // The same message serves two purposes: wParam 1 writes the file, another value opens the
        // options.
        if (wParam != 1) {
            OptionsShow(hwnd, *s);
            return 0;
        }
        return WriteFile(*s, lParam);
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

int FriciMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int) noexcept
{
    DesktopLog("FRICI: started with \"%s\"", cmdLine ? cmdLine : "");
    // The window classes are registered by the first instance and shared by the later ones.
    if (!prevInstance) {
        WNDCLASS wc{};
        wc.lpfnWndProc = FriciWndProc;
        wc.hInstance = instance;
        wc.lpszClassName = FRICI_CLASS;
        if (!RegisterClass(&wc)) return 1;
        WNDCLASS options{};
        options.lpfnWndProc = OptionsWndProc;
        options.hInstance = instance;
        options.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
        options.lpszClassName = FRICI_OPTIONS_CLASS;
        RegisterClass(&options);
    }
    // A helper window: it exists for the editor to find, it is never shown.
    const HWND window = CreateWindow(FRICI_CLASS, FRICI_CLASS, WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, HWND{}, HMENU{},
                                     instance, nullptr);
    if (!window) return 1;
    MSG msg{};
    while (GetMessage(&msg, HWND{}, 0, 0)) {
        // The options window takes Tab, Enter and Esc as a dialog does.
        const FriciState* s = State();
        // A message the dialog handling has used up must not be dispatched a second time.
        if (s && s->options && IsWindow(s->options) && IsDialogMessage(s->options, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return int(msg.wParam);
}

const ModuleDesc FRICI_MODULE{"FRICI.EXE", "FRICI", MODULE_PROGRAM, FriciMain, nullptr, nullptr, {}, nullptr, 0};
const ModuleRegistration registration(FRICI_MODULE);

}  // namespace

std::string FriciFileName() noexcept
{
    // Class and title are the same string because FriciMain creates the helper window that way.
    const HWND window = FindWindow(FRICI_CLASS, FRICI_CLASS);
    if (!window) return {};
    const HINSTANCE instance = ModuleTaskInstance(GetWindowTask(window));
    // Another program could own a window of that class and title. Its instance data would have a
    // different layout, so the module is compared before the data are read.
    if (ModuleOfInstance(instance) != &FRICI_MODULE) return {};
    const FriciState* s = ModuleInstanceState<FriciState>(instance);
    // Returns a copy, empty when no file is named, so the caller does not depend on the helper
    // staying loaded.
    return s ? std::string(s->file) : std::string();
}

void RegisterFrici() noexcept { ModuleRegisterBuiltin(FRICI_MODULE); }

}  // namespace outside
