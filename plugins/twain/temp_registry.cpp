// FRTWAIN's copy of the temp-file registry C:\FOTRLTMP.DAT, shared with the
// editor through the file's layout only: the transfer files it hands to the
// editor are listed there, so that a crash leaves none for good.
#include <cstring>

#include "dos/dos.h"
#include "twain_internal.h"

namespace frtwain {

namespace {

constexpr char REGISTRY_PATH[] = "C:\\FOTRLTMP.DAT";
constexpr WORD REGISTRY_SLOTS = 100;
constexpr WORD SLOT_BYTES = 100;
constexpr WORD HEADER_BYTES = 110;
constexpr DWORD REGISTRY_BYTES = HEADER_BYTES + DWORD(REGISTRY_SLOTS) * SLOT_BYTES;
static_assert(REGISTRY_BYTES == 10110);
constexpr WORD IN_USE = 10;  // the slot-in-use bytes follow the signature and the two values

thread_local bool registryDisabled = false;

void MakeHeader(BYTE (&h)[HEADER_BYTES]) noexcept
{
    std::memset(h, 0, sizeof h);
    std::memcpy(h, "NORIX", 6);
    h[6] = LOBYTE(784);
    h[7] = HIBYTE(784);
    h[8] = LOBYTE(6545);
    h[9] = HIBYTE(6545);
}

bool Create() noexcept
{
    OFSTRUCT ofs{};
    const HFILE f = OpenFile(REGISTRY_PATH, &ofs, OF_CREATE | OF_WRITE);
    if (f == HFILE_ERROR) return false;
    static BYTE image[REGISTRY_BYTES];
    std::memset(image, 0, sizeof image);
    BYTE h[HEADER_BYTES];
    MakeHeader(h);
    std::memcpy(image, h, HEADER_BYTES);
    const bool ok = _lwrite(f, image, UINT(REGISTRY_BYTES)) == REGISTRY_BYTES;
    _lclose(f);
    return ok;
}

}  // namespace

int16_t TempRegAdd(const char* path) noexcept
{
    if (registryDisabled || !path) return 0;
    const size_t length = std::strlen(path);
    OFSTRUCT ofs{};
    if (OpenFile(REGISTRY_PATH, &ofs, OF_EXIST) == HFILE_ERROR && !Create()) {
        registryDisabled = true;
        return 0;
    }
    const HFILE f = OpenFile(REGISTRY_PATH, &ofs, OF_READWRITE);
    if (f == HFILE_ERROR) return 0;
    BYTE h[HEADER_BYTES], expect[HEADER_BYTES];
    MakeHeader(expect);
    if (_lread(f, h, HEADER_BYTES) != HEADER_BYTES) {
        _lclose(f);
        return 0;
    }
    if (std::memcmp(h, expect, IN_USE) != 0) {
        _lclose(f);
        registryDisabled = true;
        return 0;
    }
    // A path that does not fit a slot is not recorded, as when every slot is taken.
    for (WORD k = 0; k < REGISTRY_SLOTS && length < SLOT_BYTES; ++k) {
        if (h[IN_USE + k]) continue;
        const LONG at = LONG(HEADER_BYTES + DWORD(k) * SLOT_BYTES);
        if (_llseek(f, at, 0) != at || _lwrite(f, path, UINT(length + 1)) != length + 1) {
            _lclose(f);
            return 0;
        }
        h[IN_USE + k] = 1;
        break;
    }
    const bool ok = _llseek(f, 0, 0) == 0 && _lwrite(f, h, HEADER_BYTES) == HEADER_BYTES;
    _lclose(f);
    return ok ? 1 : 0;
}

}  // namespace frtwain
