// TWAIN.DLL, the source manager: applications open it with DAT_PARENT, list,
// select and open the sources that lie as *.DS stubs in C:\WINDOWS\TWAIN,
// and every triplet addressed to an open source passes through DSM_ENTRY
// to the source's own DS_ENTRY.
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "dos/dos.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "kernel/resource.h"
#include "kernel/task.h"
#include "twain.h"
#include "twain_internal.h"
#include "user/user.h"

// Routes TWAIN calls between applications and image sources. A call without a destination goes to
// the manager, which registers the calling application, lists the stub libraries on disk and opens
// or closes them; a call with a destination goes on to that source's own entry. One shared record
// holds the registered applications, the open sources and the last source list. An application
// opens the manager first and can close it again once its sources are closed. Failures of a
// registered application leave a condition code in its slot, which the next status request to the
// manager reads and clears.
DECLARE_RESOURCE_SET(TWAIN);

namespace twain {
namespace {

constexpr size_t APPS_MAX = 8;
constexpr size_t OPEN_MAX = 8;
// A source's id is this base plus its place in the list, so the first is 0x100 and the third
// 0x102.
constexpr TW_UINT32 SOURCE_ID_BASE = 0x100;
constexpr char DEFAULT_SECTION[] = "TWAIN";
constexpr char DEFAULT_KEY[] = "Default Source";

// One registered application. The parent window is kept because the Select Source dialog is later
// opened over it.
struct DsmApp {
    TW_UINT32 id;  // 0: the slot is free
    HTASK task;
    HWND parent;
    TW_UINT16 condition;  // of the last failure, until DAT_STATUS reads it
};

// One source opened by one application. The library handle is held from open to close, because
// entry points into that library's code.
struct DsmOpen {
    TW_UINT32 appId;  // 0: the slot is free
    TW_UINT32 sourceId;
    HINSTANCE library;
    DSENTRYPROC entry;
    TW_UINT16 condition;  // the source's status after a failure the manager saw
};

// The library's one record, shared by every application that loads it.
struct DsmData {
    HINSTANCE instance;
    TW_UINT32 nextAppId;
    DsmApp apps[APPS_MAX];
    DsmOpen open[OPEN_MAX];
    DsmSource sources[TWAIN_SOURCES_MAX];
    WORD sourceCount;
    WORD enumNext;  // the next source GETNEXT gives
};
// The module descriptor at the end of the namespace gives just the size of this record, so it has
// to remain plain data. LibMain fills in the instance alone; the slot searches count on the other
// fields starting as zero, since a zero id marks a free slot.
static_assert(std::is_trivially_copyable_v<DsmData>);

DsmData* Data() noexcept
{
    const HINSTANCE library = GetModuleHandle("TWAIN");
    return library ? ModuleInstanceData<DsmData>(library) : nullptr;
}

// Matches the id and the current task together, so an id copied from another task's identity finds
// nothing. Id 0 is refused first, as free slots carry it.
DsmApp* FindApp(DsmData& d, const TW_IDENTITY* origin) noexcept
{
    if (!origin || !origin->Id) return nullptr;
    for (DsmApp& a : d.apps)
        if (a.id == origin->Id && a.task == TaskCurrent()) return &a;
    return nullptr;
}

// The same source may be open for several applications, so the slot is found by the pair of ids.
// Free slots are skipped, and an appId of 0 therefore gives null.
DsmOpen* FindOpen(DsmData& d, TW_UINT32 appId, TW_UINT32 sourceId) noexcept
{
    for (DsmOpen& o : d.open)
        if (o.appId && o.appId == appId && o.sourceId == sourceId) return &o;
    return nullptr;
}

// The id must not be 0: free slots hold 0 and would count as open sources.
bool AppHasSources(const DsmData& d, TW_UINT32 appId) noexcept
{
    for (const DsmOpen& o : d.open)
        if (o.appId == appId) return true;
    return false;
}

// Stores the condition for the next DAT_STATUS and returns the failure code, so callers can fail
// in one statement. A null app is allowed: the call still fails, with nowhere to keep the reason.
TW_UINT16 Fail(DsmApp* app, TW_UINT16 condition) noexcept
{
    if (app) app->condition = condition;
    return TWRC_FAILURE;
}

// ---------------------------------------------------------------------------
// The sources on the disk

// Loads a source's library and its entry; the library stays loaded.
HINSTANCE LoadSource(const char* file, DSENTRYPROC* entry) noexcept
{
    const HINSTANCE library = LoadLibrary(file);
    // Handles below 32 are LoadLibrary's error codes, not libraries, so they must not be freed.
    if (WORD(library) < 32) return HINSTANCE{};
    *entry = reinterpret_cast<DSENTRYPROC>(GetProcAddress(library, TWAIN_DS_ENTRY_NAME));
    // A library without the entry is no source; it is released here because the caller gets no
    // handle to free.
    if (!*entry) {
        FreeLibrary(library);
        return HINSTANCE{};
    }
    return library;
}

}  // namespace

bool DsmSourceDirectory(char* dir, size_t size) noexcept
{
    char windows[80] = "";
    if (!GetWindowsDirectory(windows, sizeof windows)) return false;
    const int n = std::snprintf(dir, size, "%s\\TWAIN", windows);
    // snprintf returns the length it needed, so a result of size or more means the path was cut,
    // and a cut path is reported as failure.
    return n > 0 && size_t(n) < size;
}

// Loads each matching stub in turn, asks it for its identity without opening it, and unloads it
// again. Stubs that fail to load or answer are passed over and use up no id: if the second of
// three files fails, the other two get 0x100 and 0x101. The result is the number of entries
// filled, at most capacity.
WORD DsmListSources(TW_IDENTITY* origin, DsmSource* out, WORD capacity) noexcept
{
    char dir[80];
    if (!DsmSourceDirectory(dir, sizeof dir)) return 0;
    char pattern[96];
    // The directory has at most 79 characters and the pattern adds five, so 96 bytes hold it with
    // its terminator.
    std::snprintf(pattern, sizeof pattern, "%s\\*.DS", dir);
    WORD count = 0;
    find_t found{};
    for (WORD r = _dos_findfirst(pattern, _A_NORMAL | _A_RDONLY | _A_ARCH, &found);
         r == 0 && count < capacity; r = _dos_findnext(&found)) {
        DsmSource s{};
        const int n = std::snprintf(s.file, sizeof s.file, "%s\\%s", dir, found.name);
        if (n <= 0 || size_t(n) >= sizeof s.file) continue;
        DSENTRYPROC entry = nullptr;
        const HINSTANCE library = LoadSource(s.file, &entry);
        if (!library) continue;
        const TW_UINT16 rc = entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_GET, &s.identity);
        FreeLibrary(library);
        if (rc != TWRC_SUCCESS) continue;
        // The strings come from the source's code and may fill their arrays without a terminator;
        // the name comparisons and the dialog read them as C strings.
        s.identity.ProductName[sizeof s.identity.ProductName - 1] = 0;
        s.identity.Manufacturer[sizeof s.identity.Manufacturer - 1] = 0;
        s.identity.ProductFamily[sizeof s.identity.ProductFamily - 1] = 0;
        s.identity.Version.Info[sizeof s.identity.Version.Info - 1] = 0;
        s.identity.Id = SOURCE_ID_BASE + count;
        out[count++] = s;
    }
    return count;
}

// Returns an index into the list, or -1 when it is empty. A missing entry, or one naming a file no
// longer listed, falls back to the first source.
int16_t DsmDefaultSource(const DsmSource* sources, WORD count) noexcept
{
    if (count == 0) return -1;
    char file[80] = "";
    GetPrivateProfileString(DEFAULT_SECTION, DEFAULT_KEY, "", file, sizeof file, TWAIN_INI);
    for (WORD i = 0; i < count; ++i)
        if (file[0] && lstrcmpi(sources[i].file, file) == 0) return int16_t(i);
    return 0;
}

// Stores the file path, not the product name, since DsmDefaultSource compares paths.
void DsmSetDefaultSource(const DsmSource& source) noexcept
{
    WritePrivateProfileString(DEFAULT_SECTION, DEFAULT_KEY, source.file, TWAIN_INI);
}

namespace {

// ---------------------------------------------------------------------------
// DG_CONTROL / DAT_PARENT

TW_UINT16 OpenDsm(DsmData& d, TW_IDENTITY* origin, TW_MEMREF data) noexcept
{
    const HWND* parent = static_cast<const HWND*>(data);
    if (!parent || !IsWindow(*parent)) return TWRC_FAILURE;
    // A second open by the same application is a sequence error, and its existing registration
    // stays valid.
    if (FindApp(d, origin)) {
        FindApp(d, origin)->condition = TWCC_SEQERROR;
        return TWRC_FAILURE;
    }
    DsmApp* slot = nullptr;
    for (DsmApp& a : d.apps)
        if (!a.id) {
            slot = &a;
            break;
        }
    if (!slot) return TWRC_FAILURE;
    *slot = DsmApp{++d.nextAppId, TaskCurrent(), *parent, TWCC_SUCCESS};
    // The id goes into the application's own identity, which it passes with later calls. It is set
    // before the listing, so the sources already see it there. Ids are counted up from 1, which
    // keeps 0 for free slots.
    origin->Id = slot->id;
    d.sourceCount = DsmListSources(origin, d.sources, TWAIN_SOURCES_MAX);
    d.enumNext = 0;
    return TWRC_SUCCESS;
}

// Refused while the application has a source open, because clearing its slot would leave that
// source with no owner able to close it.
TW_UINT16 CloseDsm(DsmData& d, DsmApp* app) noexcept
{
    if (!app) return TWRC_FAILURE;
    if (AppHasSources(d, app->id)) return Fail(app, TWCC_SEQERROR);
    *app = DsmApp{};
    return TWRC_SUCCESS;
}

// ---------------------------------------------------------------------------
// DG_CONTROL / DAT_IDENTITY

const DsmSource* SourceByName(const DsmData& d, const char* productName) noexcept
{
    // An empty name asks for the default source.
    if (!productName[0]) {
        const int16_t i = DsmDefaultSource(d.sources, d.sourceCount);
        return i >= 0 ? &d.sources[i] : nullptr;
    }
    for (WORD i = 0; i < d.sourceCount; ++i)
        if (lstrcmpi(d.sources[i].identity.ProductName, productName) == 0) return &d.sources[i];
    return nullptr;
}

// Refreshes the list, finds the source by product name, loads it and sends it MSG_OPENDS. The slot
// is filled last, so a failure on the way leaves none taken.
TW_UINT16 OpenDs(DsmData& d, DsmApp* app, TW_IDENTITY* origin, TW_IDENTITY* identity) noexcept
{
    if (!identity) return Fail(app, TWCC_BADVALUE);
    char name[sizeof identity->ProductName];
    // The name is copied and terminated because the caller's array may be full, and because
    // identity is overwritten further down.
    std::memcpy(name, identity->ProductName, sizeof name);
    name[sizeof name - 1] = 0;
    d.sourceCount = DsmListSources(origin, d.sources, TWAIN_SOURCES_MAX);
    const DsmSource* source = SourceByName(d, name);
    if (!source) return Fail(app, TWCC_NODS);
    if (FindOpen(d, app->id, source->identity.Id)) return Fail(app, TWCC_SEQERROR);
    DsmOpen* slot = nullptr;
    for (DsmOpen& o : d.open)
        if (!o.appId) {
            slot = &o;
            break;
        }
    if (!slot) return Fail(app, TWCC_MAXCONNECTIONS);
    DSENTRYPROC entry = nullptr;
    const HINSTANCE library = LoadSource(source->file, &entry);
    if (!library) return Fail(app, TWCC_NODS);
    *identity = source->identity;
    const TW_UINT16 rc = entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, identity);
    if (rc != TWRC_SUCCESS) {
        // The source's reason has to be fetched before FreeLibrary, after which entry may point at
        // unloaded code. A failure that reports condition 0 becomes TWCC_BUMMER, so it cannot read
        // as success.
        TW_STATUS status{};
        entry(origin, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        FreeLibrary(library);
        return Fail(app, status.ConditionCode ? status.ConditionCode : TW_UINT16(TWCC_BUMMER));
    }
    // The manager's id is put back in case the source changed it; later calls find the slot by it.
    identity->Id = source->identity.Id;
    *slot = DsmOpen{app->id, identity->Id, library, entry, TWCC_SUCCESS};
    return TWRC_SUCCESS;
}

// If the source refuses to close, its slot and library stay as they are and the application can
// try again.
TW_UINT16 CloseDs(DsmData& d, DsmApp* app, TW_IDENTITY* origin, TW_IDENTITY* identity) noexcept
{
    DsmOpen* o = identity ? FindOpen(d, app->id, identity->Id) : nullptr;
    if (!o) return Fail(app, TWCC_BADDEST);
    const TW_UINT16 rc = o->entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, identity);
    if (rc != TWRC_SUCCESS) {
        TW_STATUS status{};
        o->entry(origin, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        return Fail(app, status.ConditionCode ? status.ConditionCode : TW_UINT16(TWCC_BUMMER));
    }
    // The handle is saved first, as clearing the slot wipes it.
    const HINSTANCE library = o->library;
    *o = DsmOpen{};
    FreeLibrary(library);
    return TWRC_SUCCESS;
}

TW_UINT16 Identity(DsmData& d, DsmApp* app, TW_IDENTITY* origin, TW_UINT16 msg, TW_MEMREF data) noexcept
{
    auto* identity = static_cast<TW_IDENTITY*>(data);
    switch (msg) {
        case MSG_GETDEFAULT: {
            if (!identity) return Fail(app, TWCC_BADVALUE);
            d.sourceCount = DsmListSources(origin, d.sources, TWAIN_SOURCES_MAX);
            const int16_t i = DsmDefaultSource(d.sources, d.sourceCount);
            if (i < 0) return Fail(app, TWCC_NODS);
            *identity = d.sources[i].identity;
            return TWRC_SUCCESS;
        }
        case MSG_GETFIRST:
            // MSG_GETFIRST rereads the disk and then acts as MSG_GETNEXT from index 0. With two
            // sources, GETFIRST gives index 0, the next GETNEXT index 1, and the one after that
            // TWRC_ENDOFLIST.
            d.sourceCount = DsmListSources(origin, d.sources, TWAIN_SOURCES_MAX);
            d.enumNext = 0;
            [[fallthrough]];
        case MSG_GETNEXT:
            if (!identity) return Fail(app, TWCC_BADVALUE);
            if (d.enumNext >= d.sourceCount) return TWRC_ENDOFLIST;
            *identity = d.sources[d.enumNext++].identity;
            return TWRC_SUCCESS;
        case MSG_USERSELECT: {
            if (!identity) return Fail(app, TWCC_BADVALUE);
            d.sourceCount = DsmListSources(origin, d.sources, TWAIN_SOURCES_MAX);
            if (d.sourceCount == 0) return Fail(app, TWCC_NODS);
            const int16_t chosen =
                DsmSelectSource(d.instance, app->parent, d.sources, d.sourceCount, identity);
            // Cancelling leaves both the caller's identity and the stored default unchanged.
            if (chosen < 0) return TWRC_CANCEL;
            *identity = d.sources[chosen].identity;
            DsmSetDefaultSource(d.sources[chosen]);
            return TWRC_SUCCESS;
        }
        case MSG_OPENDS:
            return OpenDs(d, app, origin, identity);
        case MSG_CLOSEDS:
            return CloseDs(d, app, origin, identity);
        default:
            return Fail(app, TWCC_BADPROTOCOL);
    }
}

// ---------------------------------------------------------------------------
// Triplets for the manager itself, and those it passes on

TW_UINT16 ToManager(DsmData& d, TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                    TW_MEMREF data) noexcept
{
    DsmApp* app = FindApp(d, origin);
    // DAT_PARENT comes before the check for a registered application, because MSG_OPENDSM is sent
    // by one that is not registered yet.
    if (dg == DG_CONTROL && dat == DAT_PARENT) {
        if (msg == MSG_OPENDSM) return OpenDsm(d, origin, data);
        if (msg == MSG_CLOSEDSM) return CloseDsm(d, app);
        return Fail(app, TWCC_BADPROTOCOL);
    }
    if (!app) return TWRC_FAILURE;
    if (dg == DG_CONTROL && dat == DAT_STATUS && msg == MSG_GET) {
        auto* status = static_cast<TW_STATUS*>(data);
        if (!status) return Fail(app, TWCC_BADVALUE);
        *status = TW_STATUS{app->condition, 0};
        // Reading the status clears it, so a second read gives TWCC_SUCCESS.
        app->condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    if (dg == DG_CONTROL && dat == DAT_IDENTITY) return Identity(d, app, origin, msg, data);
    return Fail(app, TWCC_BADPROTOCOL);
}

TW_UINT16 ToSource(DsmData& d, TW_IDENTITY* origin, TW_IDENTITY* destination, TW_UINT32 dg, TW_UINT16 dat,
                   TW_UINT16 msg, TW_MEMREF data) noexcept
{
    DsmApp* app = FindApp(d, origin);
    if (!app) return TWRC_FAILURE;
    DsmOpen* o = FindOpen(d, app->id, destination->Id);
    if (!o) return Fail(app, TWCC_BADDEST);
    // A status the manager took from the source after a failure is the source's to report.
    if (dg == DG_CONTROL && dat == DAT_STATUS && msg == MSG_GET && o->condition != TWCC_SUCCESS) {
        auto* status = static_cast<TW_STATUS*>(data);
        if (!status) return Fail(app, TWCC_BADVALUE);
        *status = TW_STATUS{o->condition, 0};
        o->condition = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    // The source's code may call back into the manager and change the slots during the call. The
    // entry and id are therefore copied, and both slots are looked up afresh afterwards.
    const DSENTRYPROC entry = o->entry;
    const TW_UINT32 sourceId = o->sourceId;
    const TW_UINT16 rc = entry(origin, dg, dat, msg, data);
    if (rc == TWRC_FAILURE) {
        // The manager reports the failing source's condition as its own.
        TW_STATUS status{};
        // This query goes straight to the source, whose own status may be cleared by being read.
        // The condition is therefore kept in both slots, for an application that asks the source
        // and for one that asks the manager.
        entry(origin, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        const TW_UINT16 condition = status.ConditionCode ? status.ConditionCode : TW_UINT16(TWCC_BUMMER);
        if (DsmOpen* still = FindOpen(d, app->id, sourceId)) still->condition = condition;
        if (DsmApp* a = FindApp(d, origin)) a->condition = condition;
    }
    return rc;
}

// Returning 0 makes the load fail, which happens when the instance record is not available.
int LibMain(HINSTANCE instance, WORD, WORD, LPSTR) noexcept
{
    DsmData* d = ModuleInstanceData<DsmData>(instance);
    if (!d) return 0;
    d->instance = instance;
    return 1;
}

int WEP(int16_t) noexcept
{
    return 1;
}

const ModuleExport EXPORTS[] = {
    {"DSM_ENTRY", 1, ModuleExportProc(DSM_ENTRY)},
    {"WEP", 2, ModuleExportProc(WEP)},
};

const ModuleDesc TWAIN_MODULE{"TWAIN.DLL", "TWAIN", MODULE_LIBRARY,      nullptr,        LibMain,
                              WEP,         EXPORTS, ResourceSet_TWAIN(), sizeof(DsmData)};

}  // namespace

void RegisterDsm() noexcept
{
    ModuleRegisterBuiltin(TWAIN_MODULE);
}

}  // namespace twain

// The exported entry. A null destination addresses the manager, any other a source. Without a
// loaded library or an origin there is no slot for a condition, so the bare failure code is
// returned.
TW_UINT16 DSM_ENTRY(TW_IDENTITY* origin, TW_IDENTITY* destination, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                    TW_MEMREF data) noexcept
{
    twain::DsmData* d = twain::Data();
    if (!d || !origin) return TWRC_FAILURE;
    if (!destination) return twain::ToManager(*d, origin, dg, dat, msg, data);
    return twain::ToSource(*d, origin, destination, dg, dat, msg, data);
}

void TwainRegisterModules() noexcept
{
    twain::RegisterDsm();
    twain::RegisterTestSource();
}
