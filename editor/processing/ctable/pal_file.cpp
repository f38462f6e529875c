// The *.PAL palette file: its reader and writer on bytes, and Load and Save
// on the disk. A file is outside input: it is checked whole before any
// palette is made, and a save replaces the old file only once it is written.
#include <cstring>

#include "ctable.h"
#include "editor/files/files.h"
#include "editor/shell/shell.h"
#include "editor/store/store.h"
#include "windows.h"

namespace fotrel {

namespace {

constexpr int16_t ERR_PAL_DISK_FULL = -4;
constexpr int16_t ERR_PAL_CREATE = -7;
constexpr int16_t ERR_PAL_OPEN = -8;

WORD Word(std::span<const BYTE> bytes, size_t at) noexcept
{
    return WORD(bytes[at] | bytes[at + 1] << 8);
}

// A global block of size bytes, zero-filled, locked for the life of a scope.
class ZeroBlock {
public:
    explicit ZeroBlock(DWORD size) noexcept
        : h_(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size)),
          p_(h_ ? static_cast<BYTE*>(GlobalLock(h_)) : nullptr),
          size_(size)
    {
    }
    ~ZeroBlock()
    {
        if (p_) GlobalUnlock(h_);
        if (h_) GlobalFree(h_);
    }
    ZeroBlock(const ZeroBlock&) = delete;
    ZeroBlock& operator=(const ZeroBlock&) = delete;
    std::span<BYTE> Bytes() const noexcept { return p_ ? std::span<BYTE>(p_, size_) : std::span<BYTE>(); }

private:
    HGLOBAL h_;
    BYTE* p_;
    DWORD size_;
};

}  // namespace

int16_t PalFileParse(std::span<const BYTE> bytes, WORD entries, PALETTEENTRY* out) noexcept
{
    // The reader's buffer is zero-filled: what the file does not hold reads 0.
    const WORD version = bytes.size() >= 2 ? Word(bytes, 0) : WORD(bytes.empty() ? 0 : bytes[0]);
    if (version != PAL_FILE_VERSION) return ERR_PAL_VERSION;
    const WORD count = bytes.size() >= 4 ? Word(bytes, 2) : WORD(bytes.size() == 3 ? bytes[2] : 0);
    if (count != entries) return ERR_PAL_COUNT;
    if (bytes.size() < PalFileSize(entries)) return 0;
    for (WORD i = 0; i < entries; ++i) {
        const size_t at = 4 + size_t(i) * 4;
        if (out) out[i] = PALETTEENTRY{bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]};
    }
    return 1;
}

void PalFileBuild(std::span<const PALETTEENTRY> entries, std::span<BYTE> out) noexcept
{
    const size_t n = std::min<size_t>(entries.size(), 0xFFFF);
    if (out.size() < PalFileSize(WORD(n))) return;
    std::memset(out.data(), 0, PalFileSize(WORD(n)));
    out[0] = BYTE(PAL_FILE_VERSION & 0xFF);
    out[1] = BYTE(PAL_FILE_VERSION >> 8);
    out[2] = BYTE(n & 0xFF);
    out[3] = BYTE(n >> 8);
    for (size_t i = 0; i < n; ++i) {
        BYTE* e = &out[4 + i * 4];
        e[0] = entries[i].peRed;
        e[1] = entries[i].peGreen;
        e[2] = entries[i].peBlue;
        e[3] = entries[i].peFlags;
    }
}

HPALETTE ColorTableLoad(HWND owner, const char* path, WORD entries) noexcept
{
    if (!path || entries == 0 || entries > 256) return HPALETTE{};
    OFSTRUCT ofs{};
    const HFILE file = OpenFile(path, &ofs, OF_READ);
    if (file == HFILE_ERROR) {
        ShowErrorCode(owner, ERR_PAL_OPEN, path);
        return HPALETTE{};
    }
    const DWORD size = PalFileSize(entries);
    ZeroBlock buffer(size);
    const std::span<BYTE> bytes = buffer.Bytes();
    if (bytes.empty()) {
        _lclose(file);
        ShowErrorCode(owner, ERR_NO_MEMORY, DWORD(0), DWORD(0));
        return HPALETTE{};
    }
    const UINT got = _lread(file, bytes.data(), UINT(size));
    _lclose(file);
    const size_t read = got == UINT(HFILE_ERROR) ? 0 : std::min<size_t>(got, size);
    const int16_t result = PalFileParse(bytes.first(read), entries, nullptr);
    if (result < 0) ShowErrorCode(owner, result, DWORD(0), DWORD(0));
    if (result != 1) return HPALETTE{};
    // The file's first 4n + 4 bytes are the logical palette itself.
    return CreatePalette(reinterpret_cast<const LOGPALETTE*>(bytes.data()));
}

int16_t ColorTableSave(HWND owner, const char* path, HPALETTE palette) noexcept
{
    const UINT n = palette ? GetPaletteEntries(palette, 0, 0, nullptr) : 0;
    if (!path || n == 0 || n > 256) return ERR_INVALID_PARAMETER;
    const DWORD size = PalFileSize(WORD(n));
    ZeroBlock image(size);
    const std::span<BYTE> bytes = image.Bytes();
    if (bytes.empty()) {
        ShowErrorCode(owner, ERR_NO_MEMORY, DWORD(0), DWORD(0));
        return ERR_NO_MEMORY;
    }
    PALETTEENTRY entries[256]{};
    GetPaletteEntries(palette, 0, n, entries);
    PalFileBuild(std::span<const PALETTEENTRY>(entries, n), bytes);

    // The new file is written beside the old one and takes its place only
    // when it is complete.
    char temp[128];
    OFSTRUCT ofs{};
    const HFILE file =
        SaveTempName(path, temp, sizeof temp) ? OpenFile(temp, &ofs, OF_CREATE | OF_WRITE) : HFILE_ERROR;
    if (file == HFILE_ERROR) {
        ShowErrorCode(owner, ERR_PAL_CREATE, path);
        return ERR_PAL_CREATE;
    }
    const UINT written = _lwrite(file, bytes.data(), UINT(size));
    _lclose(file);
    if (written != UINT(size)) {
        FileDelete(temp);
        ShowErrorCode(owner, ERR_PAL_DISK_FULL, path);
        return ERR_PAL_DISK_FULL;
    }
    if (ReplaceFile(temp, path) != 1) {
        // The new data stay in the temporary file, which the message names.
        ShowErrorCode(owner, ERR_PAL_CREATE, temp);
        return ERR_PAL_CREATE;
    }
    return 1;
}

}  // namespace fotrel
