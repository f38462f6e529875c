// The temp-file registry C:\FOTRLTMP.DAT: the temporary files of the editor
// and its acquisition program, listed so that a crash leaves none for good.
#include <cstring>

#include "store.h"
#include "dos/dos.h"
#include "kernel/profile.h"
#include "kernel/strings.h"

namespace fotrel {

namespace {

// Keeps a fixed-size list of temporary file paths on disk, so that a later run can delete files an
// earlier one left behind. TempRegAdd stores a path in the first free slot, TempRegRemove frees
// that slot, and TempRegCleanup deletes the listed files that pass Deletable and then the list
// itself. Each call opens the file afresh and checks its signature before using a slot. They share
// one per-thread switch, which turns the whole registry off.
constexpr char REGISTRY_PATH[] = "C:\\FOTRLTMP.DAT";
constexpr WORD REGISTRY_SLOTS = 100;
constexpr WORD SLOT_BYTES = 100;
// Ten signature bytes plus one in-use byte for each of the 100 slots. Slot k starts at 110 + 100k,
// so slot 3 is at 410.
constexpr WORD HEADER_BYTES = 110;
constexpr DWORD REGISTRY_BYTES = HEADER_BYTES + DWORD(REGISTRY_SLOTS) * SLOT_BYTES;   // 10,110
static_assert(REGISTRY_BYTES == 10110);

thread_local bool registryDisabled = false;

// The header: "NORIX\0", 784, 6545, then one in-use byte per slot.
struct RegistryHeader {
    BYTE bytes[HEADER_BYTES];
    BYTE* inUse() noexcept { return bytes + 10; }
};

void MakeHeader(RegistryHeader& h) noexcept
{
    std::memset(h.bytes, 0, sizeof(h.bytes));
    std::memcpy(h.bytes, "NORIX", 6);
    // Stored low byte first: 784 is 3 * 256 + 16, giving bytes 16 and 3.
    h.bytes[6] = LOBYTE(784);
    h.bytes[7] = HIBYTE(784);
    h.bytes[8] = LOBYTE(6545);
    h.bytes[9] = HIBYTE(6545);
}

bool HeaderIsOurs(const RegistryHeader& h) noexcept
{
    RegistryHeader expect;
    MakeHeader(expect);
    // Only the ten signature bytes are compared, since the in-use bytes after them change with
    // each add and remove.
    return std::memcmp(h.bytes, expect.bytes, 10) == 0;
}

bool Exists() noexcept
{
    OFSTRUCT ofs{};
    return OpenFile(REGISTRY_PATH, &ofs, OF_EXIST) != HFILE_ERROR;
}

bool ReadHeader(HFILE f, RegistryHeader& h) noexcept
{
    return _llseek(f, 0, 0) == 0 && _lread(f, h.bytes, HEADER_BYTES) == HEADER_BYTES;
}

bool WriteHeader(HFILE f, const RegistryHeader& h) noexcept
{
    // The seek is needed because ReadHeader and the slot accesses leave the file position past the
    // start.
    return _llseek(f, 0, 0) == 0 && _lwrite(f, h.bytes, HEADER_BYTES) == HEADER_BYTES;
}

// Reads slot k; a slot with no terminator inside it counts as empty.
bool ReadSlot(HFILE f, WORD k, char (&path)[SLOT_BYTES]) noexcept
{
    const LONG pos = LONG(HEADER_BYTES + DWORD(k) * SLOT_BYTES);
    if (_llseek(f, pos, 0) != pos || _lread(f, path, SLOT_BYTES) != SLOT_BYTES) return false;
    // Callers treat the slot as a C string, so an unterminated one must not reach them.
    if (!std::memchr(path, 0, SLOT_BYTES)) path[0] = 0;
    return true;
}

// Creates a fresh registry; false (and the registry switched off) on failure.
bool CreateRegistry() noexcept
{
    OFSTRUCT ofs{};
    const HFILE f = OpenFile(REGISTRY_PATH, &ofs, OF_CREATE | OF_WRITE);
    if (f == HFILE_ERROR) {
        registryDisabled = true;
        return false;
    }
    // The file is written at full length at once, because ReadSlot accepts only a complete
    // 100-byte read, even for the last slot.
    BYTE image[REGISTRY_BYTES] = {};
    RegistryHeader h;
    MakeHeader(h);
    std::memcpy(image, h.bytes, HEADER_BYTES);
    const bool ok = _lwrite(f, image, UINT(REGISTRY_BYTES)) == REGISTRY_BYTES;
    _lclose(f);
    if (!ok) registryDisabled = true;
    return ok;
}

// A listed file that the cleanup may delete: an existing file of the form
// the suite makes (~*.TMP) in TEMP or a working directory.
bool Deletable(const char* path) noexcept
{
    const char* slash = std::strrchr(path, '\\');
    const char* name = slash ? slash + 1 : path;
    const size_t len = std::strlen(name);
    if (len < 5 || name[0] != '~' || lstrcmpi(name + len - 4, ".TMP") != 0) return false;
    OFSTRUCT ofs{};
    if (OpenFile(path, &ofs, OF_EXIST) == HFILE_ERROR) return false;
    char dir[BUF_SWAP_PATH_BYTES];
    size_t dirLen = slash ? size_t(slash - path) : 0;
    // A file in a drive's root keeps the backslash: "C:\~A.TMP" gives "C:\", not "C:".
    if (dirLen == 2 && path[1] == ':') dirLen = 3;
    if (dirLen == 0 || dirLen >= sizeof(dir)) return false;
    std::memcpy(dir, path, dirLen);
    dir[dirLen] = 0;
    char allowed[BUF_SWAP_PATH_BYTES];
    if (WorkDirTempDirectory(allowed, int16_t(sizeof(allowed))) > 0 && lstrcmpi(allowed, dir) == 0) return true;
    for (int16_t n = 2; n <= 4; ++n) {
        if (WorkDirGet(n, allowed, int16_t(sizeof(allowed))) <= 0) continue;
        size_t a = std::strlen(allowed);
        // Drops a trailing backslash to match the form of dir: "D:\WORK\" becomes "D:\WORK", while
        // a root such as "D:\" stays whole.
        if (a > 3 && allowed[a - 1] == '\\') allowed[a - 1] = 0;
        if (allowed[0] && lstrcmpi(allowed, dir) == 0) return true;
    }
    return false;
}

}  // namespace

bool& RegistryDisabled() noexcept { return registryDisabled; }

int16_t TempRegCleanup(int16_t reuse) noexcept
{
    // Only a call with reuse 0 reads the setting again; otherwise the switch keeps its present
    // state.
    if (!reuse) registryDisabled = GetPrivateProfileInt("Internal", "NOTCHK", 0, EditorIniPath()) != 0;
    if (registryDisabled) return 0;
    if (!Exists()) return 1;
    OFSTRUCT ofs{};
    const HFILE f = OpenFile(REGISTRY_PATH, &ofs, OF_READ);
    if (f == HFILE_ERROR) return 1;
    RegistryHeader h;
    if (!ReadHeader(f, h) || !HeaderIsOurs(h)) {
        _lclose(f);
        // A file with a foreign signature is left untouched, and nothing it lists is deleted.
        return 0;
    }
    for (WORD k = 0; k < REGISTRY_SLOTS; ++k) {
        if (!h.inUse()[k]) continue;
        char path[SLOT_BYTES];
        if (!ReadSlot(f, k, path)) break;
        if (path[0] && Deletable(path)) {
            OFSTRUCT del{};
            OpenFile(path, &del, OF_DELETE);
        }
    }
    _lclose(f);
    OFSTRUCT del{};
    // The list goes even if a slot could not be read or a listed file was passed over, so those
    // entries are forgotten. The next TempRegAdd creates a new one.
    OpenFile(REGISTRY_PATH, &del, OF_DELETE);
    return 1;
}

int16_t TempRegAdd(const char* path) noexcept
{
    if (registryDisabled || !path) return 0;
    if (!Exists() && !CreateRegistry()) return 0;
    OFSTRUCT ofs{};
    const HFILE f = OpenFile(REGISTRY_PATH, &ofs, OF_READWRITE);
    if (f == HFILE_ERROR) return 0;
    RegistryHeader h;
    if (!ReadHeader(f, h)) {
        _lclose(f);
        return 0;
    }
    if (!HeaderIsOurs(h)) {
        _lclose(f);
        registryDisabled = true;
        return 0;
    }
    const size_t len = std::strlen(path);
    // A path that no slot holds is not recorded, as when every slot is taken.
    if (len < SLOT_BYTES) {
        for (WORD k = 0; k < REGISTRY_SLOTS; ++k) {
            if (h.inUse()[k]) continue;
            const LONG pos = LONG(HEADER_BYTES + DWORD(k) * SLOT_BYTES);
            if (_llseek(f, pos, 0) != pos || _lwrite(f, path, UINT(len + 1)) != len + 1) {
                _lclose(f);
                return 0;
            }
            // Marked only after the path is written, and saved by WriteHeader below, so a failed
            // slot write leaves the slot free on disk.
            h.inUse()[k] = 1;
            break;
        }
    }
    const bool ok = WriteHeader(f, h);
    _lclose(f);
    // 1 means the header was written, which also happens when no slot took the path.
    return ok ? 1 : 0;
}

int16_t TempRegRemove(const char* path) noexcept
{
    if (registryDisabled || !path || !Exists()) return 0;
    OFSTRUCT ofs{};
    const HFILE f = OpenFile(REGISTRY_PATH, &ofs, OF_READWRITE);
    if (f == HFILE_ERROR) return 0;
    RegistryHeader h;
    if (!ReadHeader(f, h) || !HeaderIsOurs(h)) {
        _lclose(f);
        return 0;
    }
    for (WORD k = 0; k < REGISTRY_SLOTS; ++k) {
        if (!h.inUse()[k]) continue;
        char slot[SLOT_BYTES];
        if (!ReadSlot(f, k, slot)) {
            _lclose(f);
            return 0;
        }
        if (lstrcmpi(slot, path) == 0) {
            // Clearing the flag is enough; the old text stays until the slot is reused. Only the
            // first match is freed, so a path added twice needs two removals. A path not found
            // still returns 1 once the header is written.
            h.inUse()[k] = 0;
            break;
        }
    }
    const bool ok = WriteHeader(f, h);
    _lclose(f);
    return ok ? 1 : 0;
}

}  // namespace fotrel
