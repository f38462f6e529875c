// The installable-compressor manager: compressors listed by SYSTEM.INI
// [drivers] "vidc.<handler>" keys, each a driver library with a DriverProc,
// opened, located, asked and closed through 16-bit handles.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/handle_space.h"
#include "kernel/profile.h"
#include "video_internal.h"

namespace {

// Finds video compressors named in SYSTEM.INI, loads their driver libraries and routes messages to
// them. InstalledOf reads the list, OpenInstalled turns an entry into a Compressor in the shared
// handle table, and ICSendMessage looks up the handle and calls the driver's procedure; the
// compress, decompress and draw functions just pack their arguments and go through it. A handle
// that ICOpen or ICLocate returns stays open, with its library loaded, until ICClose.
struct Compressor {
    DRIVERPROC proc = nullptr;
    // What the driver returned from DRV_OPEN; 0 until then, which tells ICClose that there is
    // nothing to close in the driver.
    DWORD driverId = 0;
    HINSTANCE library{};
    DWORD fccType = 0, fccHandler = 0;
    std::string driverFile;
};

HandleSpace<Compressor>& Handles() noexcept
{
    // A local static, so the table is built at the first use, whatever the order of static
    // initialisation.
    static HandleSpace<Compressor> handles(0x0100, 0x7FFF);
    return handles;
}

struct Installed {
    DWORD fccHandler;   // as the key spells it, blank-padded
    std::string driverFile;
};

// The compressors of a type in the order of their keys.
std::vector<Installed> InstalledOf(DWORD fccType) noexcept
{
    // An unknown type yields an empty list; type 0 is treated as video.
    std::vector<Installed> out;
    if (fccType != ICTYPE_VIDEO && fccType != 0) return out;
    std::vector<char> keys(4096);
    // A null key name asks for the names of all keys in the section, each ended by a zero byte.
    const int16_t n = GetPrivateProfileString("drivers", nullptr, "", keys.data(), int16_t(keys.size()), "SYSTEM.INI");
    for (int16_t i = 0; i < n && keys[size_t(i)];) {
        const std::string key(&keys[size_t(i)]);
        // Moves on before the tests below, so that a skipped key cannot stall the loop.
        i = int16_t(i + key.size() + 1);
        // "vidc." is 5 characters and a handler has 1 to 4, so valid keys are 6 to 9 long.
        if (key.size() < 6 || key.size() > 9) continue;
        std::string prefix = key.substr(0, 5);
        for (char& c : prefix) c = char(std::tolower(BYTE(c)));
        if (prefix != "vidc.") continue;
        // Short handlers are padded with blanks: "vidc.dib" becomes 'dib ', the spelling the codec
        // itself uses.
        char fcc[4] = {' ', ' ', ' ', ' '};
        for (size_t k = 5; k < key.size(); ++k) fcc[k - 5] = key[k];
        char value[128];
        GetPrivateProfileString("drivers", key.c_str(), "", value, sizeof value, "SYSTEM.INI");
        if (!value[0]) continue;
        out.push_back({VideoFourCC(fcc[0], fcc[1], fcc[2], fcc[3]), value});
    }
    return out;
}

Compressor* Find(HIC hic) noexcept { return hic ? Handles().Find(hic) : nullptr; }

// Loads the library, sends DRV_LOAD and DRV_ENABLE, enters the Compressor in the table and then
// sends DRV_OPEN. Returns a null handle if a step fails.
HIC OpenInstalled(DWORD fccType, const Installed& inst, UINT mode) noexcept
{
    // Must come before LoadLibrary so that the built-in drivers can be found by name.
    VideoRegisterModules();
    const HINSTANCE lib = LoadLibrary(inst.driverFile.c_str());
    // By the 16-bit Windows convention, values below 32 are error codes and not handles.
    if (WORD(lib) < 32) return HIC{};
    const auto proc = reinterpret_cast<DRIVERPROC>(GetProcAddress(lib, "DriverProc"));
    if (!proc || !proc(0, HDRVR{}, DRV_LOAD, 0, 0) || !proc(0, HDRVR{}, DRV_ENABLE, 0, 0)) {
        FreeLibrary(lib);
        return HIC{};
    }
    auto c = std::make_unique<Compressor>();
    c->proc = proc;
    c->library = lib;
    c->fccType = fccType ? fccType : ICTYPE_VIDEO;
    c->fccHandler = inst.fccHandler;
    c->driverFile = inst.driverFile;
    // Inserted before DRV_OPEN because the driver receives the handle value with that message.
    const WORD value = Handles().Insert(std::move(c));
    if (!value) {
        proc(0, HDRVR{}, DRV_FREE, 0, 0);
        FreeLibrary(lib);
        return HIC{};
    }
    // c has been moved from, so the entry is fetched again from the table.
    Compressor* made = Handles().Find(value);
    ICOPEN open{sizeof(ICOPEN), made->fccType, inst.fccHandler, 0x00010000, mode, 0};
    made->driverId = DWORD(proc(0, HDRVR(value), DRV_OPEN, 0, PtrToLParam(&open)));
    if (!made->driverId) {
        // Undoes the load as well; with driverId still 0, no DRV_CLOSE is sent.
        ICClose(HIC(value));
        return HIC{};
    }
    return HIC(value);
}

// A draw query has no output format to pass. Modes other than compress and draw are asked as
// decompression.
LRESULT Query(HIC hic, WORD mode, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) noexcept
{
    switch (mode) {
    case ICMODE_COMPRESS: return ICSendMessage(hic, ICM_COMPRESS_QUERY, PtrToLParam(in), PtrToLParam(out));
    case ICMODE_DRAW: return ICSendMessage(hic, ICM_DRAW_QUERY, PtrToLParam(in), 0);
    default: return ICSendMessage(hic, ICM_DECOMPRESS_QUERY, PtrToLParam(in), PtrToLParam(out));
    }
}

}  // namespace

// Here fccHandler is a position in the list, counted from 0, so callers can enumerate until FALSE.
// No driver is loaded for this, and fields that SYSTEM.INI cannot supply stay zero.
BOOL ICInfo(DWORD fccType, DWORD fccHandler, ICINFO* info) noexcept
{
    if (!info) return FALSE;
    const std::vector<Installed> all = InstalledOf(fccType);
    if (fccHandler >= all.size()) return FALSE;
    std::memset(info, 0, sizeof *info);
    info->dwSize = sizeof(ICINFO);
    info->fccType = ICTYPE_VIDEO;
    info->fccHandler = all[fccHandler].fccHandler;
    std::snprintf(info->szDriver, sizeof info->szDriver, "%s", all[fccHandler].driverFile.c_str());
    return TRUE;
}

// Handlers are compared without regard to case. The first match decides: if it fails to open,
// later entries are not tried.
HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode) noexcept
{
    for (const Installed& inst : InstalledOf(fccType))
        if (VideoFourCCLower(inst.fccHandler) == VideoFourCCLower(fccHandler)) return OpenInstalled(fccType, inst, mode);
    return HIC{};
}

LRESULT ICClose(HIC hic) noexcept
{
    // Taking the entry out first makes the handle invalid at once, so a message sent to it while
    // the driver shuts down gets ICERR_BADHANDLE.
    auto c = Handles().Remove(hic);
    if (!c) return ICERR_BADHANDLE;
    if (c->driverId) c->proc(c->driverId, HDRVR(WORD(hic)), DRV_CLOSE, 0, 0);
    c->proc(0, HDRVR{}, DRV_DISABLE, 0, 0);
    c->proc(0, HDRVR{}, DRV_FREE, 0, 0);
    // Comes last because the driver's procedure lives in this library.
    FreeLibrary(c->library);
    return ICERR_OK;
}

// Returns the first compressor that accepts the formats, left open for the caller to close with
// ICClose. Drivers that refuse are closed again before the next is tried.
HIC ICLocate(DWORD fccType, DWORD fccHandler, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output,
             WORD mode) noexcept
{
    if (!input) return HIC{};
    const WORD openMode = mode == ICMODE_FASTDECOMPRESS ? WORD(ICMODE_DECOMPRESS) : mode;
    const std::vector<Installed> all = InstalledOf(fccType ? fccType : ICTYPE_VIDEO);
    // Holds pointers into all, which must therefore stay unchanged. The named handler goes first
    // and the others follow in key order; with no handler given, the second loop adds them all.
    std::vector<const Installed*> order;
    for (const Installed& inst : all)
        if (fccHandler && VideoFourCCLower(inst.fccHandler) == VideoFourCCLower(fccHandler)) order.push_back(&inst);
    for (const Installed& inst : all)
        if (!fccHandler || VideoFourCCLower(inst.fccHandler) != VideoFourCCLower(fccHandler)) order.push_back(&inst);
    for (const Installed* inst : order) {
        const HIC hic = OpenInstalled(ICTYPE_VIDEO, *inst, openMode);
        if (!hic) continue;
        if (Query(hic, openMode, input, output) == ICERR_OK) return hic;
        ICClose(hic);
    }
    return HIC{};
}

LRESULT ICGetInfo(HIC hic, ICINFO* info, DWORD size) noexcept
{
    Compressor* c = Find(hic);
    if (!c || !info || size < sizeof(ICINFO)) return 0;
    std::memset(info, 0, sizeof *info);
    const LRESULT n = ICSendMessage(hic, ICM_GETINFO, PtrToLParam(info), LPARAM(sizeof(ICINFO)));
    if (n <= 0) return 0;
    // Written after the driver's answer, so the name is the one listed in SYSTEM.INI, whatever the
    // driver put there.
    std::snprintf(info->szDriver, sizeof info->szDriver, "%s", c->driverFile.c_str());
    return n;
}

// The single way from a handle to its driver for everything but opening and closing, which call
// the procedure directly.
LRESULT ICSendMessage(HIC hic, UINT message, LPARAM param1, LPARAM param2) noexcept
{
    Compressor* c = Find(hic);
    if (!c) return ICERR_BADHANDLE;
    return c->proc(c->driverId, HDRVR(WORD(hic)), message, param1, param2);
}

DWORD ICCompress(HIC hic, DWORD flags, BITMAPINFOHEADER* outFormat, void* outData, const BITMAPINFOHEADER* inFormat,
                 const void* inData, DWORD* ckid, DWORD* outFlags, LONG frameNum, DWORD frameSize, DWORD quality,
                 const BITMAPINFOHEADER* prevFormat, const void* prevData) noexcept
{
    // The structure lives on this stack frame, so a driver may use it during the call but must not
    // keep its address.
    ICCOMPRESS c{flags, outFormat, outData, inFormat, inData, ckid, outFlags,
                 frameNum, frameSize, quality, prevFormat, prevData};
    // The cast turns a negative error code into a large unsigned value; callers should compare
    // against the code converted the same way.
    return DWORD(ICSendMessage(hic, ICM_COMPRESS, PtrToLParam(&c), sizeof c));
}

DWORD ICDecompress(HIC hic, DWORD flags, const BITMAPINFOHEADER* inFormat, const void* inData,
                   BITMAPINFOHEADER* outFormat, void* outData) noexcept
{
    ICDECOMPRESS d{flags, inFormat, inData, outFormat, outData, 0};
    return DWORD(ICSendMessage(hic, ICM_DECOMPRESS, PtrToLParam(&d), sizeof d));
}

DWORD ICDraw(HIC hic, DWORD flags, const void* format, const void* data, DWORD size, LONG time) noexcept
{
    ICDRAW d{flags, format, data, size, time};
    return DWORD(ICSendMessage(hic, ICM_DRAW, PtrToLParam(&d), sizeof d));
}

size_t ICOpenCount() noexcept { return Handles().Count(); }

void VideoRegisterModules() noexcept
{
    // Initialising a local static runs the lambda once, so repeated calls do not register the
    // modules again.
    static const bool done = [] {
        ModuleRegisterBuiltin(VCAPDRV_MODULE);
        ModuleRegisterBuiltin(ICDIB_MODULE);
        ModuleRegisterBuiltin(ICRLE_MODULE);
        ModuleRegisterBuiltin(ICYUV_MODULE);
        ModuleRegisterBuiltin(ICDELT_MODULE);
        return true;
    }();
    (void)done;
}
