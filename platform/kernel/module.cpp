// The module registry: built-in programs and libraries, their stub files,
// instances and instance records, and LoadLibrary with its counts.
#include "module.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "atom.h"
#include "dos/dos.h"
#include "handle_space.h"
#include "memory.h"
#include "task_hooks.h"

namespace {

// Instance values start at 32: WinExec and LoadLibrary report errors below it.
constexpr WORD INSTANCE_FIRST = 32;
// The fixed opening text is 20 characters and a module name at most 8, so the part that gets
// parsed ends well within 128 bytes.
constexpr size_t STUB_READ_LIMIT = 128;   // bytes of a stub file looked at

// A room's record of an instance. Its bytes are aligned for any type.
struct InstanceSlot {
    // The address that names the record. It is compared by value and not read through.
    const void* key = nullptr;
    size_t size = 0;
    BYTE* data = nullptr;
    ModuleSlotDestroy destroy = nullptr;

    InstanceSlot() = default;
    InstanceSlot(const InstanceSlot&) = delete;
    InstanceSlot& operator=(const InstanceSlot&) = delete;
    ~InstanceSlot()
    {
        // No data means the allocation failed, so no object was built and there is nothing to
        // destroy. Otherwise the destroy callback must run before the memory goes, and the delete
        // must name the same alignment the allocation used.
        if (!data) return;
        if (destroy) destroy(data);
        ::operator delete(data, std::align_val_t(alignof(std::max_align_t)));
    }
};

// One running program or one loaded library. The registry owns it through its handle, and pointers
// from Find are used only while the registry's lock is held.
struct ModuleInstance {
    std::vector<std::unique_ptr<InstanceSlot>> slots;   // destroyed with the instance
    const ModuleDesc* desc = nullptr;
    HTASK task{};                 // a program's task; 0 for a library
    // The newest live instance of the same module when this one was made. It is stored as a
    // handle, so it may since have died and has to be looked up again before use.
    HINSTANCE prev{};
    std::unique_ptr<BYTE[]> data;
    size_t dataSize = 0;
    // A library counts as loaded while this is above 0. It reaches 0 before WEP runs and before
    // the record is removed.
    WORD loadCount = 0;           // a library's
    // Creation order, counted from 1. Handle values are not used to tell which instance is newer.
    DWORD serial = 0;
    std::string path;             // the stub's DOS path
};

struct Registry {
    // Guards every field below. It is not recursive, so a function that takes it must not be
    // called while it is held, and neither must module code such as LibMain, WEP or a record's
    // constructor.
    std::mutex mutex;
    std::vector<const ModuleDesc*> modules;
    std::unordered_map<const ModuleDesc*, std::string> foundAt;   // path ModuleFromFile last found
    HandleSpace<ModuleInstance> instances{INSTANCE_FIRST, 0xFFFE};
    std::unordered_map<WORD, WORD> taskInstance;                  // task -> program instance
    // A library appears once per load, so a task that loads it three times has three entries to
    // give back.
    std::unordered_map<WORD, std::vector<WORD>> taskLoads;        // task -> libraries it loaded
    DWORD serial = 0;
};

// The registry is built on first call, so a ModuleRegistration in another file can register its
// module during static initialisation, whatever order the files are initialised in.
Registry& Reg() noexcept
{
    static Registry registry;
    return registry;
}

// Per thread, because library code runs on its caller's thread. Null means no scope is open and
// the current task's instance applies.
thread_local HINSTANCE dataScope{};

// Folds only a to z, so comparisons do not depend on the C locale.
char Upper(char c) noexcept { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool SameName(const char* a, const char* b) noexcept
{
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b)
        if (Upper(*a) != Upper(*b)) return false;
    // The loop stops at the first terminator. The names match only if both ended there, so "ABC"
    // and "ABCD" differ. A null name matches nothing, not even another null.
    return *a == *b;
}

// The last component of a DOS path.
const char* BaseName(const char* path) noexcept
{
    // A path that ends in a separator gives an empty string. "C:APP.DLL" gives "APP.DLL", since a
    // colon also ends a component.
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    return base;
}

// An ordinal is a small number carried in the pointer itself. Test for it before reading any
// characters, because such a value points at no string.
bool IsOrdinal(LPCSTR name) noexcept { return reinterpret_cast<uintptr_t>(name) <= 0xFFFF; }

// Needs the lock held and a non-null name. Registration refuses a module name or a file name that
// is already taken.
const ModuleDesc* FindLocked(Registry& reg, const char* name) noexcept
{
    const char* base = BaseName(name);
    for (const ModuleDesc* d : reg.modules)
        if (SameName(base, d->moduleName) || SameName(base, d->fileName)) return d;
    return nullptr;
}

// The newest live instance of a module: a running program's or a loaded library's.
WORD NewestLocked(Registry& reg, const ModuleDesc* desc) noexcept
{
    WORD best = 0;
    DWORD bestSerial = 0;
    for (WORD h : reg.instances.Values()) {
        const ModuleInstance* in = reg.instances.Find(h);
        if (!in || in->desc != desc) continue;
        // A library whose count has dropped to 0 is skipped even while its WEP is still running,
        // so a load at that moment makes a new instance instead of reviving the old one.
        const bool live = desc->kind == MODULE_LIBRARY ? in->loadCount > 0 : bool(in->task);
        if (live && in->serial > bestSerial) {
            best = h;
            bestSerial = in->serial;
        }
    }
    return best;
}

// Needs the lock held. Returns the new handle, or 0 on failure. The caller still has to set prev
// or loadCount, and does so under the same lock, before others can see the instance.
WORD InsertInstance(Registry& reg, const ModuleDesc& desc, HTASK task, const char* path) noexcept
{
    auto in = std::make_unique<ModuleInstance>();
    in->desc = &desc;
    in->task = task;
    in->dataSize = desc.instanceDataSize;
    if (in->dataSize) {
        // The trailing parentheses zero the record, which programs rely on for their first-run
        // state.
        in->data.reset(new (std::nothrow) BYTE[in->dataSize]());
        if (!in->data) return 0;
    }
    in->serial = ++reg.serial;
    if (path) {
        in->path = path;
    } else {
        // Without a path given, use the one ModuleFromFile last recorded for this description. A
        // module never found on disk reports its bare file name.
        auto found = reg.foundAt.find(&desc);
        in->path = found != reg.foundAt.end() ? found->second : std::string(desc.fileName ? desc.fileName : "");
    }
    return reg.instances.Insert(std::move(in));
}

// Removes one entry, not all of them, so a task's other loads of the same library stay recorded.
// An emptied list is dropped from the map. Needs the lock held.
void ForgetLoad(Registry& reg, HTASK task, WORD library) noexcept
{
    auto it = reg.taskLoads.find(task);
    if (it == reg.taskLoads.end()) return;
    auto& loads = it->second;
    auto at = std::find(loads.begin(), loads.end(), library);
    if (at != loads.end()) loads.erase(at);
    if (loads.empty()) reg.taskLoads.erase(it);
}

// Drops an instance's record and what hangs on it. Called without the lock;
// the rooms' records are destroyed after it is let go, since their
// destructors may call back into the registry.
void DropInstance(WORD h) noexcept
{
    // The heap and atoms go while the handle is still registered, so its value cannot yet belong
    // to a new instance whose heap would be destroyed instead.
    LocalHeapDestroy(HINSTANCE(h));
    AtomReleaseInstance(HINSTANCE(h));
    std::unique_ptr<ModuleInstance> gone;
    {
        Registry& reg = Reg();
        std::lock_guard lock(reg.mutex);
        gone = reg.instances.Remove(h);
    }
}

// Finds the record that contains an address. Comparing the distance from the base, once the
// address is known not to lie below it, avoids computing an end address that could overflow.
const InstanceSlot* SlotHolding(const ModuleInstance& in, uintptr_t at) noexcept
{
    for (const auto& slot : in.slots) {
        const uintptr_t base = reinterpret_cast<uintptr_t>(slot->data);
        if (at >= base && at - base < slot->size) return slot.get();
    }
    return nullptr;
}

const InstanceSlot* SlotOf(const ModuleInstance& in, const void* key) noexcept
{
    for (const auto& slot : in.slots)
        if (slot->key == key) return slot.get();
    return nullptr;
}

// One release of a library: WEP and the record go with the last load.
void UnloadOnce(HINSTANCE library) noexcept
{
    WEPPROC wep = nullptr;
    {
        Registry& reg = Reg();
        std::lock_guard lock(reg.mutex);
        ModuleInstance* in = reg.instances.Find(library);
        if (!in || in->desc->kind != MODULE_LIBRARY || in->loadCount == 0) return;
        // Only the call that takes the count to 0 goes on, so WEP runs once per instance. With a
        // count of 2, the first release stops here and the second unloads.
        if (--in->loadCount > 0) return;
        wep = in->desc->wep;
    }
    if (wep) {
        // WEP runs with the lock released, so it may call back into the registry. Its instance is
        // still registered, so its data can still be reached through the scope.
        ModuleDataScope scope(library);
        wep(WEP_FREE_DLL);
    }
    DropInstance(library);
}

// Takes the load off the task's list before releasing it, so the cleanup at task exit does not
// give the same load back a second time.
void FreeLibraryFor(HINSTANCE library, HTASK task) noexcept
{
    {
        Registry& reg = Reg();
        std::lock_guard lock(reg.mutex);
        const ModuleInstance* in = reg.instances.Find(library);
        if (!in || in->desc->kind != MODULE_LIBRARY || in->loadCount == 0) return;
        ForgetLoad(reg, task, library);
    }
    UnloadOnce(library);
}

// Gives back every load a task still holds, newest first.
void ReleaseTaskLoads(HTASK task) noexcept
{
    for (;;) {
        WORD library = 0;
        {
            Registry& reg = Reg();
            std::lock_guard lock(reg.mutex);
            // Looked up afresh each round. UnloadOnce runs WEP without the lock, and WEP may load
            // or free libraries and so change this list or remove it.
            auto it = reg.taskLoads.find(task);
            if (it == reg.taskLoads.end()) return;
            if (it->second.empty()) {
                reg.taskLoads.erase(it);
                return;
            }
            library = it->second.back();
            // The entry comes off before the unload, so code that WEP calls cannot find it and
            // release it again.
            it->second.pop_back();
        }
        UnloadOnce(HINSTANCE(library));
    }
}

// Runs at task exit. If ModuleReleaseInstance has already given the loads back, the list is gone
// and this does nothing.
void ReleaseTaskLoadsHook(HTASK task) noexcept
{
    if (task) ReleaseTaskLoads(task);
}

// Returns to the state before any instance existed but keeps the registered modules, which static
// initialisers add only once. WEP is not called for the libraries dropped here.
void ResetModules() noexcept
{
    std::vector<std::unique_ptr<ModuleInstance>> gone;   // destroyed after the lock is let go
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    for (WORD h : reg.instances.Values()) gone.push_back(reg.instances.Remove(h));
    reg.instances.Clear();
    reg.taskInstance.clear();
    reg.taskLoads.clear();
    reg.foundAt.clear();
    // Numbering can start again because no instance with an older serial is left to compare with.
    reg.serial = 0;
}

const TaskExitHookRegistration exitHook(ReleaseTaskLoadsHook, HOOK_ORDER_MODULES);
const DesktopResetHookRegistration resetHook(ResetModules, HOOK_ORDER_MODULES);

const ModuleExport* FindExport(const ModuleDesc* desc, LPCSTR procName) noexcept
{
    if (!desc || !procName) return nullptr;
    const bool byOrdinal = IsOrdinal(procName);
    const WORD ordinal = WORD(reinterpret_cast<uintptr_t>(procName));
    for (const ModuleExport& e : desc->exports) {
        // An entry with ordinal 0 is reachable by name only, and one with a null name by ordinal
        // only, since SameName refuses null.
        if (byOrdinal ? (e.ordinal && e.ordinal == ordinal) : SameName(e.name, procName)) return &e;
    }
    return nullptr;
}

// The description may be used after the lock is let go, because registered descriptions outlive
// the process. The instance itself may not.
const ModuleDesc* DescOf(HINSTANCE instance) noexcept
{
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    const ModuleInstance* in = reg.instances.Find(instance);
    return in ? in->desc : nullptr;
}

// The file name LoadLibrary looks for: no extension means ".DLL".
bool LibraryFileName(LPCSTR fileName, char (&out)[128]) noexcept
{
    const size_t n = std::strlen(fileName);
    const bool hasExtension = std::strchr(BaseName(fileName), '.') != nullptr;
    // Leaves room for the terminator. Without an extension a name of 123 characters fits (123 + 4
    // = 127, plus the terminator makes 128), and one of 124 is refused.
    if (n + (hasExtension ? 0 : 4) >= sizeof out) return false;
    std::memcpy(out, fileName, n + 1);
    if (!hasExtension) std::memcpy(out + n, ".DLL", 5);
    return true;
}

}  // namespace

// ---- The registry -----------------------------------------------------------

BOOL ModuleRegisterBuiltin(const ModuleDesc& desc) noexcept
{
    if (!desc.fileName || !desc.moduleName || !*desc.moduleName) return FALSE;
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    for (const ModuleDesc* d : reg.modules) {
        // Tested before the names, since a description would otherwise clash with itself when
        // registered twice.
        if (d == &desc) return TRUE;
        if (SameName(d->moduleName, desc.moduleName) || SameName(d->fileName, desc.fileName)) return FALSE;
    }
    reg.modules.push_back(&desc);
    return TRUE;
}

const ModuleDesc* ModuleFind(const char* name) noexcept
{
    if (!name) return nullptr;
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    return FindLocked(reg, name);
}

// ---- Stub files -------------------------------------------------------------

std::string ModuleStubText(const char* moduleName)
{
    std::string text = MODULE_STUB_MAGIC;
    // A null name adds nothing, which gives a text that ModuleStubName refuses for its empty name.
    for (const char* p = moduleName; p && *p; ++p) text += Upper(*p);
    text += "\r\nThis file starts a module built into the suite.\r\n";
    return text;
}

WORD ModuleStubName(const char* text, size_t length, char (&name)[MODULE_STUB_NAME_LIMIT + 1]) noexcept
{
    name[0] = '\0';
    // Less one for the string's terminator, which is not in the file.
    const size_t magic = sizeof MODULE_STUB_MAGIC - 1;
    if (!text || length < magic || std::memcmp(text, MODULE_STUB_MAGIC, magic) != 0) return MODULE_ERR_NOT_A_MODULE;
    // The name runs to the end of the line (or of the text).
    size_t n = 0;
    for (size_t i = magic; i < length; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n' || c == '\0' || c == ' ') break;
        // Reached only when a ninth character turns up. The name is cleared so that the caller
        // never sees a cut-off name that could match another module.
        if (n == MODULE_STUB_NAME_LIMIT) {
            name[0] = '\0';
            return MODULE_ERR_NOT_A_MODULE;
        }
        name[n++] = c;
    }
    name[n] = '\0';
    return n ? 0 : MODULE_ERR_NOT_A_MODULE;
}

WORD ModuleFromFile(const char* dosPath, const ModuleDesc** out) noexcept
{
    // Cleared first, so the caller holds null after every error return.
    if (out) *out = nullptr;
    if (!dosPath || !*dosPath) return MODULE_ERR_FILE_NOT_FOUND;
    OFSTRUCT ofs{};
    ofs.cBytes = sizeof ofs;
    if (OpenFile(dosPath, &ofs, OF_EXIST) == HFILE_ERROR) {
        const bool noPath = ofs.nErrCode == DOSERR_PATH_NOT_FOUND || ofs.nErrCode == DOSERR_INVALID_DRIVE;
        return noPath ? MODULE_ERR_PATH_NOT_FOUND : MODULE_ERR_FILE_NOT_FOUND;
    }
    ofs.szPathName[sizeof ofs.szPathName - 1] = '\0';
    // Opens the full path that OpenFile filled in, so the file read is the one the search found
    // and the path recorded below matches it.
    const HFILE file = _lopen(ofs.szPathName, READ);
    if (file == HFILE_ERROR) return MODULE_ERR_FILE_NOT_FOUND;
    char text[STUB_READ_LIMIT + 1] = {};
    const UINT got = _lread(file, text, STUB_READ_LIMIT);
    _lclose(file);
    // _lread reports failure as 0xFFFF. This has to be ruled out before the count is used as an
    // index.
    if (got == 0xFFFF || got > STUB_READ_LIMIT) return MODULE_ERR_NOT_A_MODULE;
    text[got] = '\0';

    char name[MODULE_STUB_NAME_LIMIT + 1];
    if (ModuleStubName(text, got, name) != 0) return MODULE_ERR_NOT_A_MODULE;

    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    const ModuleDesc* desc = nullptr;
    for (const ModuleDesc* d : reg.modules)
        if (SameName(d->moduleName, name)) desc = d;
    if (!desc) return MODULE_ERR_NOT_A_MODULE;
    // Recorded only once the stub has named a registered module. InsertInstance picks it up when
    // it is given no path.
    reg.foundAt[desc] = ofs.szPathName;
    if (out) *out = desc;
    return 0;
}

// ---- Instances --------------------------------------------------------------

HINSTANCE ModuleCreateInstance(const ModuleDesc& desc, HTASK task, const char* dosPath) noexcept
{
    if (desc.kind != MODULE_PROGRAM) return HINSTANCE{};
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    // Taken before the insert, because afterwards the newest live instance would be the new one
    // itself.
    const WORD prev = NewestLocked(reg, &desc);
    const WORD h = InsertInstance(reg, desc, task, dosPath);
    if (!h) return HINSTANCE{};
    reg.instances.Find(h)->prev = HINSTANCE(prev);
    if (task) reg.taskInstance[task] = h;
    return HINSTANCE(h);
}

void ModuleReleaseInstance(HINSTANCE instance) noexcept
{
    HTASK task{};
    {
        Registry& reg = Reg();
        std::lock_guard lock(reg.mutex);
        const ModuleInstance* in = reg.instances.Find(instance);
        // Libraries go with their last FreeLibrary, not here.
        if (!in || in->desc->kind != MODULE_PROGRAM) return;
        task = in->task;
    }
    // Done while the program's instance still exists and without the lock, since releasing a
    // library may run its WEP.
    if (task) ReleaseTaskLoads(task);
    {
        Registry& reg = Reg();
        std::lock_guard lock(reg.mutex);
        auto it = reg.taskInstance.find(task);
        // The entry is erased only if it still names this instance. The task may have been given a
        // newer one, whose entry must stay.
        if (it != reg.taskInstance.end() && it->second == instance) reg.taskInstance.erase(it);
    }
    DropInstance(instance);
}

HINSTANCE ModulePrevInstance(HINSTANCE instance) noexcept
{
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    const ModuleInstance* in = reg.instances.Find(instance);
    return in ? in->prev : HINSTANCE{};
}

// Null for a dead or null instance. The functions built on DescOf pass that null on to their
// callers.
const ModuleDesc* ModuleOfInstance(HINSTANCE instance) noexcept { return DescOf(instance); }

HINSTANCE ModuleTaskInstance(HTASK task) noexcept
{
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    auto it = reg.taskInstance.find(task);
    return it == reg.taskInstance.end() ? HINSTANCE{} : HINSTANCE(it->second);
}

HTASK ModuleInstanceTask(HINSTANCE instance) noexcept
{
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    const ModuleInstance* in = reg.instances.Find(instance);
    return in ? in->task : HTASK{};
}

const ModuleDesc* ModuleOfTask(HTASK task) noexcept { return DescOf(ModuleTaskInstance(task)); }

HINSTANCE ModuleCurrentInstance() noexcept
{
    const HTASK task = TaskCurrent();
    return task ? ModuleTaskInstance(task) : HINSTANCE{};
}

// An open scope wins over the task, so library code sees its own data and not its caller's.
HINSTANCE ModuleCurrentData() noexcept { return dataScope ? dataScope : ModuleCurrentInstance(); }

// Each scope remembers the one it replaced, so a library that calls into another gets its own data
// back when the inner scope closes. Scopes must close in reverse order on the thread that opened
// them.
ModuleDataScope::ModuleDataScope(HINSTANCE library) noexcept : previous_(dataScope) { dataScope = library; }
ModuleDataScope::~ModuleDataScope() { dataScope = previous_; }

void* ModuleInstanceRecord(HINSTANCE instance, size_t* size) noexcept
{
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    const ModuleInstance* in = reg.instances.Find(instance);
    // The size is 0 whenever the returned pointer is null, both for a dead instance and for a
    // module that asks for no record.
    if (size) *size = in && in->data ? in->dataSize : 0;
    return in ? in->data.get() : nullptr;
}

// Looks up, builds without the lock, then looks up again before adding. The size and callbacks
// matter only on the call that creates the record. Later calls with the same key get the existing
// one as it is.
void* ModuleInstanceSlot(HINSTANCE instance, const void* key, size_t size, void (*construct)(void*) noexcept,
                         ModuleSlotDestroy destroy) noexcept
{
    if (!key || !size || !construct) return nullptr;
    Registry& reg = Reg();
    {
        std::lock_guard lock(reg.mutex);
        ModuleInstance* in = reg.instances.Find(instance);
        if (!in) return nullptr;
        if (const InstanceSlot* slot = SlotOf(*in, key)) return slot->data;
    }
    // The record is built without the lock: its constructor may use the registry.
    auto slot = std::make_unique<InstanceSlot>();
    slot->data = static_cast<BYTE*>(::operator new(size, std::align_val_t(alignof(std::max_align_t)), std::nothrow));
    if (!slot->data) return nullptr;
    // Zeroed before construction, so padding and any bytes the constructor leaves alone start at
    // 0.
    std::memset(slot->data, 0, size);
    construct(slot->data);
    slot->key = key;
    slot->size = size;
    slot->destroy = destroy;
    std::unique_ptr<InstanceSlot> unused;
    void* result = nullptr;
    {
        std::lock_guard lock(reg.mutex);
        // Things may have changed during construction. If the constructor or another thread added
        // the same key, that record wins and this one is discarded. If the instance has died, the
        // result is null.
        ModuleInstance* in = reg.instances.Find(instance);
        if (in && !SlotOf(*in, key)) {
            result = slot->data;
            in->slots.push_back(std::move(slot));
        } else {
            unused = std::move(slot);
            if (in) result = SlotOf(*in, key)->data;
        }
    }
    return result;   // an unused record is destroyed here, without the lock
}

int16_t GetInstanceData(HINSTANCE prevInstance, BYTE* field, int16_t bytes) noexcept
{
    if (!prevInstance || !field || bytes <= 0) return 0;
    // Fetched before the lock is taken, because ModuleCurrentData may take it itself through
    // ModuleTaskInstance.
    const HINSTANCE self = ModuleCurrentData();
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    const ModuleInstance* mine = reg.instances.Find(self);
    const ModuleInstance* theirs = reg.instances.Find(prevInstance);
    // Offsets mean the same thing only in records of the same module.
    if (!mine || !theirs || mine->desc != theirs->desc) return 0;

    // The record field lies in, and the same record of the other instance.
    const uintptr_t at = reinterpret_cast<uintptr_t>(field);
    const BYTE* myBase = nullptr;
    const BYTE* theirBase = nullptr;
    size_t mySize = 0, theirSize = 0;
    const uintptr_t base = reinterpret_cast<uintptr_t>(mine->data.get());
    if (mine->data && at >= base && at - base < mine->dataSize) {
        myBase = mine->data.get();
        mySize = mine->dataSize;
        theirBase = theirs->data.get();
        theirSize = theirBase ? theirs->dataSize : 0;
    } else if (const InstanceSlot* slot = SlotHolding(*mine, at)) {
        myBase = slot->data;
        mySize = slot->size;
        // The other instance may never have used this room, in which case it has no such record
        // and the copy returns 0.
        if (const InstanceSlot* other = SlotOf(*theirs, slot->key)) {
            theirBase = other->data;
            theirSize = other->size;
        }
    }
    if (!myBase || !theirBase) return 0;
    const size_t offset = at - reinterpret_cast<uintptr_t>(myBase);
    const size_t n = size_t(bytes);
    // Each subtraction is guarded so that it cannot wrap: offset lies below mySize, and is checked
    // against theirSize first. With two 40-byte records, offset 36 and 8 bytes fail because only 4
    // remain.
    if (n > mySize - offset || offset > theirSize || n > theirSize - offset) return 0;
    // The previous instance may be the caller's own, making source and target the same bytes,
    // which memmove allows.
    std::memmove(field, theirBase + offset, n);
    return bytes;
}

const ResourceSet* ModuleResources(HINSTANCE instance) noexcept
{
    const ModuleDesc* desc = DescOf(instance);
    return desc ? desc->resources : nullptr;
}

// ---- Libraries and the module API -------------------------------------------

HINSTANCE LoadLibrary(LPCSTR fileName) noexcept
{
    // The order matters: the ordinal test has to come before the first character is read.
    if (!fileName || IsOrdinal(fileName) || !*fileName) return HINSTANCE(WORD(MODULE_ERR_FILE_NOT_FOUND));
    char name[128];
    if (!LibraryFileName(fileName, name)) return HINSTANCE(WORD(MODULE_ERR_FILE_NOT_FOUND));
    const HTASK task = TaskCurrent();
    Registry& reg = Reg();

    // A library already loaded is found by its file name without a search.
    {
        std::lock_guard lock(reg.mutex);
        const char* base = BaseName(name);
        for (const ModuleDesc* d : reg.modules) {
            if (d->kind != MODULE_LIBRARY || !SameName(base, d->fileName)) continue;
            // Another load only raises the count. LibMain does not run again, and the instance
            // returned is the same one.
            if (const WORD h = NewestLocked(reg, d)) {
                ++reg.instances.Find(h)->loadCount;
                // With no current task the count still rises, but no list records the load, so
                // only an explicit FreeLibrary gives it back.
                if (task) reg.taskLoads[task].push_back(h);
                return HINSTANCE(h);
            }
        }
    }

    const ModuleDesc* desc = nullptr;
    if (const WORD error = ModuleFromFile(name, &desc)) return HINSTANCE(error);
    // A program's stub is refused here, before any instance is made.
    if (desc->kind != MODULE_LIBRARY) return HINSTANCE(WORD(MODULE_ERR_LINK_TO_TASK));
    WORD h = 0;
    {
        std::lock_guard lock(reg.mutex);
        // Checked again because the lock was let go during the file search, so another thread may
        // also have loaded the library meanwhile.
        if ((h = NewestLocked(reg, desc))) {   // loaded under another file name
            ++reg.instances.Find(h)->loadCount;
            if (task) reg.taskLoads[task].push_back(h);
            return HINSTANCE(h);
        }
        h = InsertInstance(reg, *desc, HTASK{}, nullptr);
        if (!h) return HINSTANCE(WORD(MODULE_ERR_NO_MEMORY));
        // Set before LibMain runs, so the library already counts as loaded and GetModuleHandle
        // finds it from inside LibMain.
        reg.instances.Find(h)->loadCount = 1;
        if (task) reg.taskLoads[task].push_back(h);
    }
    if (desc->libMain) {
        char cmdLine[1] = {'\0'};
        int ok = 0;
        {
            ModuleDataScope scope{HINSTANCE(h)};
            // Called without the lock, so LibMain may load further libraries or create its own
            // records. The instance value also stands in for the data segment.
            ok = desc->libMain(HINSTANCE(h), h, 0, cmdLine);
        }
        if (!ok) {
            {
                std::lock_guard lock(reg.mutex);
                ForgetLoad(reg, task, h);
            }
            // A refused load takes back its entry and its instance directly. UnloadOnce is not
            // used, so WEP is not called for a library that never started.
            DropInstance(h);
            return HINSTANCE(WORD(MODULE_ERR_LIBRARY_INIT));
        }
    }
    return HINSTANCE(h);
}

void FreeLibrary(HINSTANCE library) noexcept { FreeLibraryFor(library, TaskCurrent()); }

const ModuleExport* ModuleFindExport(HINSTANCE module, LPCSTR procName) noexcept
{
    // The null module means the current task's program, even inside a library's data scope.
    return FindExport(DescOf(module ? module : ModuleCurrentInstance()), procName);
}

FARPROC GetProcAddress(HINSTANCE module, LPCSTR procName) noexcept
{
    const ModuleExport* e = ModuleFindExport(module, procName);
    return e ? e->proc : nullptr;
}

HMODULE GetModuleHandle(LPCSTR moduleName) noexcept
{
    if (!moduleName || IsOrdinal(moduleName)) return HMODULE{};
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    const ModuleDesc* desc = FindLocked(reg, moduleName);
    // A module that is registered but has no live instance gives 0, as an unknown name does.
    return desc ? HMODULE(NewestLocked(reg, desc)) : HMODULE{};
}

int16_t GetModuleFileName(HINSTANCE module, LPSTR fileName, int16_t size) noexcept
{
    if (!fileName || size <= 0) return 0;
    const HINSTANCE h = module ? module : ModuleCurrentInstance();
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    const ModuleInstance* in = reg.instances.Find(h);
    if (!in) {
        fileName[0] = '\0';
        return 0;
    }
    // One byte is kept for the terminator. With size 8 and a 12-character path, 7 characters are
    // copied and 7 is returned. A size of 1 gives an empty string.
    const size_t n = std::min(in->path.size(), size_t(size) - 1);
    std::memcpy(fileName, in->path.data(), n);
    fileName[n] = '\0';
    return int16_t(n);
}

int16_t GetModuleUsage(HINSTANCE module) noexcept
{
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    const ModuleInstance* in = reg.instances.Find(module);
    if (!in) return 0;
    // Capped at 32767, because a larger count would turn negative in the signed 16-bit result.
    if (in->desc->kind == MODULE_LIBRARY) return int16_t(std::min<WORD>(in->loadCount, 0x7FFF));
    int16_t n = 0;
    for (WORD h : reg.instances.Values()) {
        const ModuleInstance* other = reg.instances.Find(h);
        // Programs have no count of their own, so the live instances sharing the description are
        // counted, including the one asked about if it has a task.
        if (other && other->desc == in->desc && other->task) ++n;
    }
    return n;
}

size_t ModuleTaskLibraryLoads(HTASK task) noexcept
{
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    auto it = reg.taskLoads.find(task);
    return it == reg.taskLoads.end() ? 0 : it->second.size();
}
