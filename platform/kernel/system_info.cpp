// The version, the mode and processor flags, and the free system resources.
#include "system_info.h"

#include <algorithm>
#include <mutex>

#include "desktop_config.h"

namespace {

// Answers queries about versions, mode flags and free resources from two sources: the desktop's
// settings, read on each call, and a shared table of counters filled through
// SystemResourceSetCounter. GetFreeSystemResources combines the percentages that PercentFree works
// out from that table, whose mutex guards both setting and reading.
constexpr WORD WINDOWS_30 = 0x0003;

struct ResourceSource {
    SystemResourceCounter counter = nullptr;
    DWORD limit = 0;
};

struct ResourceSources {
    std::mutex mutex;
    // Indexed by the numeric value of SystemResource, so a fourth kind needs a longer array.
    ResourceSource sources[3];
};

ResourceSources& Sources() noexcept
{
    static ResourceSources sources;
    return sources;
}

// Percent free of one source; a source that no room reports is all free.
UINT PercentFree(SystemResource kind) noexcept
{
    ResourceSource source;
    {
        // The entry is copied under the lock and its counter called after release, so a counter
        // may take locks of its own or come back here without deadlock.
        ResourceSources& s = Sources();
        std::lock_guard lock(s.mutex);
        source = s.sources[int(kind)];
    }
    if (!source.counter || source.limit == 0) return 100;
    // The clamp keeps the subtraction below from wrapping: with limit 200, a count of 150 gives 25
    // and a count of 250 gives 0.
    const uint64_t used = std::min<uint64_t>(source.counter(), source.limit);
    return UINT((uint64_t(source.limit) - used) * 100 / source.limit);
}

}  // namespace

DWORD GetVersion() noexcept
{
    const DesktopConfig& config = Desktop();
    return MAKELONG(config.windowsVersion, config.dosVersion);
}

DWORD GetWinFlags() noexcept
{
    const DesktopConfig& config = Desktop();
    DWORD flags = 0;
    switch (config.cpu) {
    case 186: flags |= WF_CPU186; break;
    case 286: flags |= WF_CPU286; break;
    case 486: flags |= WF_CPU486; break;
    default: flags |= WF_CPU386; break;
    }
    if (config.coprocessor) flags |= WF_80x87;
    WindowsMode mode = config.mode;
    // The corrections run in order: Real on a 186 under version 0x0A03 becomes Standard here, then
    // Real again in the last check.
    if (mode == WindowsMode::Real && config.windowsVersion != WINDOWS_30) mode = WindowsMode::Standard;
    if (mode == WindowsMode::Enhanced && (config.cpu == 186 || config.cpu == 286)) mode = WindowsMode::Standard;
    // Protected mode needs at least a 286.
    if (config.cpu == 186) mode = WindowsMode::Real;
    switch (mode) {
    case WindowsMode::Real:
        if (config.ems) flags |= WF_LARGEFRAME;
        break;
    case WindowsMode::Standard: flags |= WF_PMODE | WF_STANDARD; break;
    case WindowsMode::Enhanced: flags |= WF_PMODE | WF_ENHANCED; break;
    }
    return flags;
}

UINT GetFreeSystemResources(UINT resource) noexcept
{
    const UINT gdi = PercentFree(SystemResource::GdiObjects);
    const UINT user = std::min(PercentFree(SystemResource::Windows), PercentFree(SystemResource::Menus));
    switch (resource) {
    case GFSR_GDIRESOURCES: return gdi;
    case GFSR_USERRESOURCES: return user;
    default: return std::min(gdi, user);
    }
}

void SystemResourceSetCounter(SystemResource kind, SystemResourceCounter counter, DWORD limit) noexcept
{
    ResourceSources& s = Sources();
    std::lock_guard lock(s.mutex);
    s.sources[int(kind)] = {counter, limit};
}
