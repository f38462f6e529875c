// TIPSTR.DLL: the hint string table looked up by command id through one
// static buffer, and the two timer callbacks that post at interrupt time.
#include <cstring>
#include <type_traits>

#include "hints.h"
#include "kernel/module.h"

const ResourceSet* ResourceSet_TIPSTR() noexcept;

namespace tipstr {
namespace {

constexpr char MODULE_NAME[] = "TIPSTR";

// The library's one data record: every task that loads TIPSTR sees it.
struct Data {
    HINSTANCE instance;            // for LoadString
    char hint[HINT_BUFFER_BYTES];  // the hint being looked up
};
static_assert(std::is_trivially_copyable_v<Data>);

Data* Shared() noexcept
{
    const HINSTANCE library = GetModuleHandle(MODULE_NAME);
    return library ? ModuleInstanceData<Data>(library) : nullptr;
}

int LibMain(HINSTANCE instance, WORD, WORD heapSize, LPSTR) noexcept
{
    Data* d = ModuleInstanceData<Data>(instance);
    if (!d) return 0;
    d->instance = instance;
    // A library with a local heap leaves its data segment movable.
    if (heapSize) UnlockData(0);
    return 1;
}

// The ids that share a hint look up the first of their range.
WORD HintId(WORD id) noexcept
{
    if (id >= HINT_RECENT_FIRST && id <= HINT_RECENT_LAST) return HINT_RECENT_FIRST;
    if (id >= HINT_WINDOW_FIRST && id <= HINT_WINDOW_LAST) return HINT_WINDOW_FIRST;
    return id;
}

void Empty(LPSTR buffer, int16_t size) noexcept
{
    if (buffer && size > 0) buffer[0] = 0;
}

const ModuleExport EXPORTS[] = {
    {"WEP", ORD_WEP, ModuleExportProc(WEP)},
    {"GETMENUTIPSTR", ORD_GETMENUTIPSTR, ModuleExportProc(GETMENUTIPSTR)},
    {"AUDIOTIMERCALLBACK", ORD_AUDIOTIMERCALLBACK, ModuleExportProc(AUDIOTIMERCALLBACK)},
    {"VIDEOTIMERCALLBACK", ORD_VIDEOTIMERCALLBACK, ModuleExportProc(VIDEOTIMERCALLBACK)},
};

const ModuleDesc TIPSTR_MODULE{"TIPSTR.DLL", MODULE_NAME, MODULE_LIBRARY,       nullptr,     LibMain,
                               WEP,          EXPORTS,     ResourceSet_TIPSTR(), sizeof(Data)};

const ModuleRegistration registration(TIPSTR_MODULE);

}  // namespace

int WEP(int16_t) noexcept
{
    return 1;
}

int16_t GETMENUTIPSTR(WORD commandId, LPSTR buffer, int16_t size) noexcept
{
    Data* d = Shared();
    if (!d || commandId == 0) {
        Empty(buffer, size);
        return 0;
    }
    const int16_t length = LoadString(d->instance, HintId(commandId), d->hint, int16_t(sizeof d->hint));
    if (length <= 0) {
        Empty(buffer, size);
        return 0;
    }
    // A buffer of 0 bytes or less takes nothing; a short one the hint's start.
    if (buffer && size > 0) {
        const size_t n = length < size ? size_t(length) : size_t(size - 1);
        std::memcpy(buffer, d->hint, n);
        buffer[n] = 0;
    }
    return length;
}

void AUDIOTIMERCALLBACK(UINT, UINT, DWORD user, DWORD, DWORD) noexcept
{
    PostMessage(HWND(LOWORD(user)), TIPMSG_AUDIO_TICK, 0, 0);
}

void VIDEOTIMERCALLBACK(UINT, UINT, DWORD user, DWORD, DWORD) noexcept
{
    PostMessage(HWND(LOWORD(user)), TIPMSG_VIDEO_TICK, 0, 0);
}

void RegisterModule() noexcept
{
    ModuleRegisterBuiltin(TIPSTR_MODULE);
}

}  // namespace tipstr
