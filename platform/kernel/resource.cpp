// The resource API of module instances: FindResource, LoadResource and the
// rest, with loaded resources kept in global memory blocks.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "handle_space.h"
#include "module.h"
#include "resource.h"
#include "task_hooks.h"

namespace {

// A found resource: the value FindResource gives for one entry of one module's table.
struct FoundResource {
    const ResourceSet* set;
    const ResourceEntry* entry;
};

// A loaded resource: its block and how many LoadResource calls it still answers.
struct LoadedResource {
    HINSTANCE instance;
    HTASK task;          // the instance's task; 0 for a library's
    const ResourceEntry* entry;
    HGLOBAL block;
    WORD uses;
};

struct ResourceState {
    std::mutex mutex;
    HandleSpace<FoundResource> found;
    std::map<const ResourceEntry*, WORD> foundByEntry;
    std::vector<LoadedResource> loaded;
};

ResourceState& State() noexcept
{
    static ResourceState state;
    return state;
}

// A task's loaded resources go when it ends.
void ResourceTaskExit(HTASK task) noexcept
{
    std::vector<HGLOBAL> blocks;
    {
        ResourceState& s = State();
        std::lock_guard lock(s.mutex);
        for (auto it = s.loaded.begin(); it != s.loaded.end();) {
            if (it->task == task) {
                blocks.push_back(it->block);
                it = s.loaded.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (HGLOBAL b : blocks) GlobalFree(b);
}

void ResourceReset() noexcept
{
    ResourceState& s = State();
    std::lock_guard lock(s.mutex);
    s.found.Clear();
    s.foundByEntry.clear();
    s.loaded.clear();   // the memory's own reset frees the blocks
}

const TaskExitHookRegistration exitHook(ResourceTaskExit, HOOK_ORDER_MODULES - 10);
const DesktopResetHookRegistration resetHook(ResourceReset, HOOK_ORDER_MODULES - 10);

// The entry behind a resource handle, when it belongs to the instance's module.
const ResourceEntry* EntryOf(HINSTANCE instance, HRSRC resource) noexcept
{
    const FoundResource* f = State().found.Find(resource);
    if (!f || f->set != ResourcesOfInstance(instance)) return nullptr;
    return f->entry;
}

}  // namespace

const ResourceSet* ResourcesOfInstance(HINSTANCE instance) noexcept
{
    return instance ? ModuleResources(instance) : nullptr;
}

HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type) noexcept
{
    const ResourceSet* set = ResourcesOfInstance(instance);
    const ResourceEntry* e = ResourceSetFind(set, name, type);
    if (!e) return HRSRC{};
    ResourceState& s = State();
    std::lock_guard lock(s.mutex);
    // One entry keeps one handle, as a resource table's offset would.
    const auto it = s.foundByEntry.find(e);
    if (it != s.foundByEntry.end() && s.found.Find(it->second)) return HRSRC(it->second);
    const WORD value = s.found.Insert(std::make_unique<FoundResource>(FoundResource{set, e}));
    if (value) s.foundByEntry[e] = value;
    return HRSRC(value);
}

DWORD SizeofResource(HINSTANCE instance, HRSRC resource) noexcept
{
    const ResourceEntry* e = EntryOf(instance, resource);
    return e ? e->size : 0;
}

HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource) noexcept
{
    const ResourceEntry* e = EntryOf(instance, resource);
    if (!e) return HGLOBAL{};
    const ResourceSet* set = ResourcesOfInstance(instance);
    ResourceState& s = State();
    {
        std::lock_guard lock(s.mutex);
        for (LoadedResource& l : s.loaded) {
            if (l.instance == instance && l.entry == e) {
                ++l.uses;
                return l.block;
            }
        }
    }
    // A resource of no bytes still gets a block, so that success is a handle.
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, e->size ? e->size : 1);
    if (!block) return HGLOBAL{};
    if (void* p = GlobalLock(block)) {
        if (e->size) std::memcpy(p, set->data + e->offset, e->size);
        GlobalUnlock(block);
    } else {
        GlobalFree(block);
        return HGLOBAL{};
    }
    // The module's resource belongs to no task's heap; it goes with the
    // instance's task, or with the desktop for a library's.
    GlobalSetOwner(block, HTASK{});
    const HTASK task = ModuleInstanceTask(instance);
    std::lock_guard lock(s.mutex);
    s.loaded.push_back({instance, task, e, block, 1});
    return block;
}

LPVOID LockResource(HGLOBAL resource) noexcept
{
    return resource ? GlobalLock(resource) : nullptr;
}

BOOL FreeResource(HGLOBAL resource) noexcept
{
    if (!resource) return TRUE;
    ResourceState& s = State();
    HGLOBAL toFree{};
    {
        std::lock_guard lock(s.mutex);
        auto it = s.loaded.begin();
        while (it != s.loaded.end() && it->block != resource) ++it;
        if (it == s.loaded.end()) return TRUE;
        if (--it->uses > 0) return FALSE;
        toFree = it->block;
        s.loaded.erase(it);
    }
    // Locks still held die with the block, as in Windows.
    while (GlobalFlags(toFree) & GMEM_LOCKCOUNT)
        if (!GlobalUnlock(toFree)) break;
    GlobalFree(toFree);
    return FALSE;
}

int16_t LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int16_t bufferMax) noexcept
{
    return ResourceSetLoadString(ResourcesOfInstance(instance), id, buffer, bufferMax);
}

std::span<const BYTE> ResourceBytes(HINSTANCE instance, LPCSTR name, LPCSTR type) noexcept
{
    return ResourceSetBytes(ResourcesOfInstance(instance), name, type);
}
