// FGCONV.DLL as a module: its data record, LIBMAIN and WEP, the export table,
// and the temporary blocks its operations allocate.
#include <atomic>

#include "conv_library.h"
#include "kernel/module.h"

const ResourceSet* ResourceSet_FGCONV() noexcept;

namespace fgconv {
namespace {

constexpr char MODULE_NAME[] = "FGCONV";

const ModuleExport EXPORTS[] = {
    {"LIBMAIN", ORD_LIBMAIN, ModuleExportProc(LIBMAIN)},
    {"WEP", ORD_WEP, ModuleExportProc(WEP)},
    {"FGRESAMPLE", ORD_FGRESAMPLE, ModuleExportProc(FGRESAMPLE)},
    {"FGCROP", ORD_FGCROP, ModuleExportProc(FGCROP)},
    {"FGCONVERT", ORD_FGCONVERT, ModuleExportProc(FGCONVERT)},
    {"FGEFFECT", ORD_FGEFFECT, ModuleExportProc(FGEFFECT)},
    {"FGGETEFFECTINFO", ORD_FGGETEFFECTINFO, ModuleExportProc(FGGETEFFECTINFO)},
    {"FGSETKEYCOLOR", ORD_FGSETKEYCOLOR, ModuleExportProc(FGSETKEYCOLOR)},
    {"FGAUDIOCONVERT", ORD_FGAUDIOCONVERT, ModuleExportProc(FGAUDIOCONVERT)},
    {"FGSETQUALITY", ORD_FGSETQUALITY, ModuleExportProc(FGSETQUALITY)},
};

const ModuleDesc FGCONV_MODULE{"FGCONV.DLL", MODULE_NAME,          MODULE_LIBRARY,     nullptr, LIBMAIN, WEP,
                               EXPORTS,      ResourceSet_FGCONV(), sizeof(LibraryData)};

const ModuleRegistration registration(FGCONV_MODULE);

// The library's instance as LIBMAIN last saw it. Finding the module by name
// walks every instance of the desktop, which would cost more than a frame's
// conversion; the remembered handle is used while it still names a loaded
// FGCONV, and is looked up again by name otherwise.
std::atomic<WORD> knownInstance{0};

bool IsLoadedLibrary(HINSTANCE h) noexcept
{
    return h && ModuleOfInstance(h) == &FGCONV_MODULE && GetModuleUsage(h) > 0;
}

}  // namespace

LibraryData* Shared() noexcept
{
    HINSTANCE library(knownInstance.load(std::memory_order_relaxed));
    if (!IsLoadedLibrary(library)) {
        library = GetModuleHandle(MODULE_NAME);
        if (!library) return nullptr;
        knownInstance.store(WORD(library), std::memory_order_relaxed);
    }
    return ModuleInstanceData<LibraryData>(library);
}

int LIBMAIN(HINSTANCE instance, WORD, WORD heapSize, LPSTR) noexcept
{
    LibraryData* d = ModuleInstanceData<LibraryData>(instance);
    if (!d) return 0;
    // FGCONV imports NMISC's fill: NMISC comes and goes with it, and without
    // NMISC FGCONV does not load.
    d->nmisc = LoadLibrary("NMISC.DLL");
    if (WORD(d->nmisc) < 32) {
        d->nmisc = HINSTANCE{};
        return 0;
    }
    d->farFill = reinterpret_cast<outside::NmFarFillProc>(
        GetProcAddress(d->nmisc, MAKEINTRESOURCE(outside::NMISC_ORD_FARFILL)));
    if (!d->farFill) {
        FreeLibrary(d->nmisc);
        d->nmisc = HINSTANCE{};
        return 0;
    }
    d->instance = instance;
    knownInstance.store(WORD(instance), std::memory_order_relaxed);
    // A library with a local heap leaves its data segment movable.
    if (heapSize) UnlockData(0);
    return 1;
}

// The octree workspace is freed at the end of every reduction, so only
// NMISC is left to let go.
int WEP(int16_t) noexcept
{
    if (LibraryData* d = ModuleInstanceData<LibraryData>(); d && d->nmisc) {
        d->farFill = nullptr;
        FreeLibrary(d->nmisc);
        d->nmisc = HINSTANCE{};
    }
    return 1;
}

bool TempBlock::Allocate(uint64_t bytes) noexcept
{
    if (handle_ || bytes == 0 || bytes > 0xFFFFFFFFu) return false;
    handle_ = GlobalAlloc(GHND, DWORD(bytes));
    if (handle_) bytes_ = static_cast<BYTE*>(GlobalLock(handle_));
    return bytes_ != nullptr;
}

TempBlock::~TempBlock()
{
    if (bytes_) GlobalUnlock(handle_);
    if (handle_) GlobalFree(handle_);
}

// Only the exports fill, and they run only while FGCONV, and with it NMISC, is loaded.
void ConvFill(void* dst, const void* pattern, WORD elementSize, DWORD count) noexcept
{
    if (const LibraryData* d = Shared(); d && d->farFill) d->farFill(dst, pattern, elementSize, count);
}

void RegisterModule() noexcept
{
    ModuleRegisterBuiltin(FGCONV_MODULE);
}

}  // namespace fgconv
