// The expansion library: open, read, seek and close through the expander,
// and the expanded name of a compressed file.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "kernel/strings.h"
#include "lz/szdd.h"

namespace {

constexpr size_t LZ_OPEN_MAX = 16;  // compressed files expanding at once
constexpr WORD LZ_INPUT_BYTES = 4096;

// A compressed file being expanded: the file's own handle is the one the
// callers use, so no handle of the expander can clash with a file's.
struct LzState {
    HFILE file = HFILE_ERROR;
    SzddDecoder dec{};
    BYTE input[LZ_INPUT_BYTES]{};
    WORD inStart = 0, inEnd = 0;
    bool inputEnded = false;
    bool damaged = false;  // once the data is found damaged every read fails
};

struct LzTable {
    std::mutex mutex;
    std::map<HFILE, std::unique_ptr<LzState>> open;
};

LzTable& Table() noexcept
{
    static LzTable table;
    return table;
}

// Starts (or restarts) expanding from just after the header.
bool Rewind(LzState& s) noexcept
{
    if (_llseek(s.file, SZDD_HEADER_BYTES, 0) != SZDD_HEADER_BYTES) return false;
    SzddDecodeBegin(s.dec, s.dec.size);
    s.inStart = s.inEnd = 0;
    s.inputEnded = false;
    s.damaged = false;
    return true;
}

// Keeps what is left of the input and reads more behind it; false at the
// file's end or on a read error (then the state is damaged).
bool Refill(LzState& s) noexcept
{
    if (s.inputEnded) return false;
    const WORD left = WORD(s.inEnd - s.inStart);
    std::memmove(s.input, s.input + s.inStart, left);
    s.inStart = 0;
    s.inEnd = left;
    const UINT got = _lread(s.file, s.input + left, UINT(LZ_INPUT_BYTES - left));
    if (got == 0xFFFF) {
        s.damaged = true;
        return false;
    }
    if (got == 0) {
        s.inputEnded = true;
        return false;
    }
    s.inEnd = WORD(left + got);
    return true;
}

// Expands into out until it is full or the expanded size is reached. The
// bytes written, or LZERROR_READ when the data ends too early or cannot be read.
int32_t Expand(LzState& s, BYTE* out, size_t count) noexcept
{
    if (s.damaged) return LZERROR_READ;
    size_t done = 0;
    while (done < count && s.dec.produced < s.dec.size) {
        size_t used = 0, made = 0;
        SzddDecode(s.dec, std::span<const BYTE>(s.input + s.inStart, size_t(s.inEnd - s.inStart)), used,
                   std::span<BYTE>(out + done, count - done), made);
        s.inStart = WORD(s.inStart + used);
        done += made;
        if (done < count && s.dec.produced < s.dec.size && made == 0 && !Refill(s)) {
            // The header promised more than the data holds.
            s.damaged = true;
            return LZERROR_READ;
        }
    }
    return int32_t(done);
}

LzState* Find(HFILE file) noexcept
{
    auto& open = Table().open;
    const auto it = open.find(file);
    return it == open.end() ? nullptr : it->second.get();
}

}  // namespace

HFILE LZInit(HFILE file) noexcept
{
    if (file < 0) return LZERROR_BADINHANDLE;
    BYTE head[SZDD_HEADER_BYTES];
    const UINT got = _lread(file, head, sizeof head);
    if (got == 0xFFFF) return LZERROR_BADINHANDLE;
    SzddHeader header;
    const int16_t kind =
        SzddReadHeader(std::span<const BYTE>(head, std::min<UINT>(got, sizeof head)), header);
    if (kind < 0) return kind;
    LzTable& t = Table();
    std::lock_guard lock(t.mutex);
    t.open.erase(file);  // a handle the last owner closed without the expander
    if (kind == 0) return _llseek(file, 0, 0) == 0 ? file : HFILE(LZERROR_BADINHANDLE);
    if (t.open.size() >= LZ_OPEN_MAX) {
        // Files closed without the library (their task ended) leave their
        // state behind: it goes once its handle is no open file.
        for (auto it = t.open.begin(); it != t.open.end();)
            it = _llseek(it->first, 0, 1) < 0 ? t.open.erase(it) : std::next(it);
    }
    if (t.open.size() >= LZ_OPEN_MAX) return LZERROR_GLOBALLOC;
    auto state = std::make_unique<LzState>();
    state->file = file;
    SzddDecodeBegin(state->dec, header.expandedSize);
    t.open[file] = std::move(state);
    return file;
}

HFILE LZOpenFile(LPCSTR fileName, LPOFSTRUCT ofs, WORD style) noexcept
{
    const HFILE file = OpenFile(fileName, ofs, style);
    if (file == HFILE_ERROR) return LZERROR_BADINHANDLE;
    // Only a file opened for reading expands; the other styles are OpenFile's.
    if ((style & ~WORD(OF_SHARE_DENY_NONE | OF_SHARE_DENY_WRITE | OF_SHARE_EXCLUSIVE)) != OF_READ)
        return file;
    const HFILE h = LZInit(file);
    if (h < 0) _lclose(file);
    return h;
}

int16_t LZRead(HFILE file, LPVOID buffer, int16_t count) noexcept
{
    if (count < 0 || (!buffer && count > 0)) return LZERROR_BADVALUE;
    LzTable& t = Table();
    std::lock_guard lock(t.mutex);
    LzState* s = Find(file);
    if (!s) {
        const UINT got = _lread(file, buffer, UINT(count));
        if (got != 0xFFFF) return int16_t(got);
        return DosLastError() == DOSERR_INVALID_HANDLE ? int16_t(LZERROR_BADINHANDLE) : int16_t(LZERROR_READ);
    }
    return int16_t(Expand(*s, static_cast<BYTE*>(buffer), size_t(count)));
}

LONG LZSeek(HFILE file, LONG offset, int16_t origin) noexcept
{
    LzTable& t = Table();
    std::lock_guard lock(t.mutex);
    LzState* s = Find(file);
    if (!s) {
        if (origin < 0 || origin > 2) return LZERROR_BADVALUE;
        const LONG at = _llseek(file, offset, origin);
        return at >= 0 ? at : LONG(LZERROR_BADINHANDLE);
    }
    int64_t target = offset;
    if (origin == 1)
        target += s->dec.produced;
    else if (origin == 2)
        target += s->dec.size;
    else if (origin != 0)
        return LZERROR_BADVALUE;
    if (target < 0 || target > int64_t(s->dec.size)) return LZERROR_BADVALUE;
    if (uint64_t(target) < s->dec.produced && !Rewind(*s)) return LZERROR_READ;
    BYTE skip[1024];
    while (s->dec.produced < uint64_t(target)) {
        const size_t n = size_t(std::min<uint64_t>(sizeof skip, uint64_t(target) - s->dec.produced));
        if (Expand(*s, skip, n) < 0) return LZERROR_READ;
    }
    return LONG(target);
}

void LZClose(HFILE file) noexcept
{
    {
        LzTable& t = Table();
        std::lock_guard lock(t.mutex);
        t.open.erase(file);
    }
    _lclose(file);
}

int16_t GetExpandedName(LPCSTR source, LPSTR buffer) noexcept
{
    if (!source || !buffer) return LZERROR_BADVALUE;
    lstrcpyn(buffer, source, 128);
    const HFILE file = _lopen(source, READ);
    if (file == HFILE_ERROR) return LZERROR_BADINHANDLE;
    BYTE head[SZDD_HEADER_BYTES];
    const UINT got = _lread(file, head, sizeof head);
    _lclose(file);
    if (got == 0xFFFF) return LZERROR_READ;
    SzddHeader header;
    if (SzddReadHeader(std::span<const BYTE>(head, std::min<UINT>(got, sizeof head)), header) != 1 ||
        header.lastChar == 0)
        return 1;
    // The compress tool put "_" in place of the name's last character.
    const size_t n = std::strlen(buffer);
    char* name = std::max({buffer, std::strrchr(buffer, '\\') ? std::strrchr(buffer, '\\') + 1 : buffer,
                           std::strrchr(buffer, ':') ? std::strrchr(buffer, ':') + 1 : buffer});
    if (n == 0 || buffer[n - 1] != '_' || buffer + n - 1 < name) return 1;
    const bool lower = n >= 2 && std::islower(static_cast<unsigned char>(buffer[n - 2]));
    const unsigned char c = static_cast<unsigned char>(header.lastChar);
    buffer[n - 1] = char(lower ? std::tolower(c) : std::toupper(c));
    return 1;
}
