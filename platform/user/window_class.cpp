// Window classes: registration, lookup by name and instance, class words and longs.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

#include "kernel/module.h"
#include "kernel/task.h"
#include "kernel/task_hooks.h"
#include "user/window_internal.h"

namespace {

// Keeps the process-wide table of registered window classes and answers lookups, queries and edits
// on it. Register checks a WNDCLASS, gives its name an atom and appends a shared ClassRecord;
// ClassFind later picks the record a new window is made from. The class list and the atom name
// list are shared state: the functions that search or change them take ClassMutex first, and the
// small helpers below rely on their caller holding it. The class word and long functions take
// another path, reaching the record through an existing window. When a task ends, ClassDropTask
// hands its classes to a sibling instance or removes them.
std::recursive_mutex& ClassMutex() noexcept
{
    static std::recursive_mutex m;
    return m;
}

// Kept in registration order, which FindKind follows when it searches. The entries are shared
// pointers, so a record handed out by a lookup survives its removal from this list.
std::vector<std::shared_ptr<ClassRecord>>& Classes() noexcept
{
    static std::vector<std::shared_ptr<ClassRecord>> classes;
    return classes;
}

// Class atoms: one per name (ignoring case), from 0xC000 up as string atoms are.
std::vector<std::string>& AtomNames() noexcept
{
    static std::vector<std::string> names;
    return names;
}
constexpr WORD FIRST_CLASS_ATOM = 0xC000;

// The position in the name list is the atom, so entries must not be removed or reordered one by
// one: the third name stored has index 2 and atom 0xC002. A name keeps its atom after its class is
// unregistered and gets the same one when registered again.
ATOM AtomFor(const std::string& name) noexcept
{
    auto& names = AtomNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (UserNameEquals(names[i], name.c_str())) return ATOM(FIRST_CLASS_ATOM + i);
    // 0x4000 names fill 0xC000 to 0xFFFF; one more would wrap past the 16-bit range, so 0 reports
    // a full table.
    if (names.size() >= 0x4000) return 0;
    names.push_back(name);
    return ATOM(FIRST_CLASS_ATOM + names.size() - 1);
}

// The name a class name argument stands for: the text, or the name of a class atom.
bool NameOf(LPCSTR className, std::string& out) noexcept
{
    // Null has to be caught first, because as a value of 0 it would also pass for an atom in the
    // test below.
    if (!className) return false;
    if (IsIntResource(className)) {
        const WORD atom = IntResourceValue(className);
        const auto& names = AtomNames();
        // An atom must lie in the class range and have been given out: with three names stored,
        // 0xC002 is found and 0xC003 is refused.
        if (atom < FIRST_CLASS_ATOM || size_t(atom - FIRST_CLASS_ATOM) >= names.size()) return false;
        out = names[atom - FIRST_CLASS_ATOM];
        return true;
    }
    out = className;
    return !out.empty();
}

// The system flag is tested before the style, so a system class that carries CS_GLOBALCLASS still
// counts as a system class and each record belongs to exactly one of the three kinds.
bool IsAppClass(const ClassRecord& c) noexcept { return !c.system && !(c.style & CS_GLOBALCLASS); }

// An application class belongs to its module: every instance of the
// program sees the classes its first instance registered, as a second
// instance that skips RegisterClass expects.
bool SameModule(HINSTANCE a, HINSTANCE b) noexcept
{
    if (a == b) return true;
    const ModuleDesc* ma = ModuleOfInstance(a);
    return ma && ma == ModuleOfInstance(b);
}
bool IsGlobalClass(const ClassRecord& c) noexcept { return !c.system && (c.style & CS_GLOBALCLASS); }

// The kind selects which classes may match: 0 the application classes of hInstance's module, 1
// global classes, 2 system classes. The instance matters for kind 0 alone, so the other callers
// pass an empty one. The caller holds ClassMutex.
std::shared_ptr<ClassRecord> FindKind(const std::string& name, HINSTANCE hInstance, int kind) noexcept
{
    for (const auto& c : Classes()) {
        if (!UserNameEquals(c->name, name.c_str())) continue;
        if (kind == 0 && IsAppClass(*c) && SameModule(c->hInstance, hInstance)) return c;
        if (kind == 1 && IsGlobalClass(*c)) return c;
        if (kind == 2 && c->system) return c;
    }
    return nullptr;
}

// Returns the class atom, or 0 on any refusal; the record joins the list as the last step, so a
// refused class is never found by a lookup.
ATOM Register(const WNDCLASS* wc, bool system) noexcept
{
    if (!wc || !wc->lpfnWndProc) return 0;
    if (wc->cbClsExtra < 0 || wc->cbClsExtra > MAX_EXTRA_BYTES) return 0;
    if (wc->cbWndExtra < 0 || wc->cbWndExtra > MAX_EXTRA_BYTES) return 0;
    if (!system && !wc->hInstance) return 0;
    std::lock_guard lock(ClassMutex());
    std::string name;
    if (!NameOf(wc->lpszClassName, name)) return 0;
    // A duplicate is refused only within its own kind. An application may thus register a name
    // that a global or system class already has, and ClassFind will prefer the application's
    // class.
    if (system) {
        if (FindKind(name, HINSTANCE{}, 2)) return 0;
    } else if (wc->style & CS_GLOBALCLASS) {
        if (FindKind(name, HINSTANCE{}, 1)) return 0;
    } else if (FindKind(name, wc->hInstance, 0)) {
        return 0;
    }
    auto c = std::make_shared<ClassRecord>();
    c->atom = AtomFor(name);
    if (!c->atom) return 0;
    c->name = name;
    // A menu given as a number goes to menuId and one given as text to menuName, which is copied
    // so the caller's string need not outlive the call. The null test comes first because null
    // would pass as a number too.
    if (wc->lpszMenuName && IsIntResource(wc->lpszMenuName))
        c->menuId = IntResourceValue(wc->lpszMenuName);
    else if (wc->lpszMenuName)
        c->menuName = wc->lpszMenuName;
    c->style = wc->style;
    c->proc = WndProcResolve(wc->lpfnWndProc);
    if (!c->proc) return 0;
    c->cbClsExtra = wc->cbClsExtra;
    c->cbWndExtra = wc->cbWndExtra;
    c->hInstance = system ? HINSTANCE{} : wc->hInstance;
    c->hIcon = wc->hIcon;
    c->hCursor = wc->hCursor;
    c->hbrBackground = wc->hbrBackground;
    c->task = system ? HTASK{} : TaskCurrent();
    c->system = system;
    // The zeroed extra bytes are sized once here; this size is the limit the class word and long
    // functions check offsets against.
    c->extra.assign(size_t(wc->cbClsExtra), 0);
    Classes().push_back(c);
    return c->atom;
}

// The pointer is borrowed from the window's shared reference, so it must not be kept beyond the
// life of the window.
ClassRecord* ClassOfWindow(HWND hwnd) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    return w ? w->cls.get() : nullptr;
}

}  // namespace

bool UserNameEquals(const std::string& a, const char* b) noexcept
{
    if (!b) return false;
    const size_t n = std::strlen(b);
    // Comparing lengths first keeps the loop within both strings. The BYTE casts in it matter
    // because toupper is undefined for negative char values.
    if (n != a.size()) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(BYTE(a[i])) != std::toupper(BYTE(b[i]))) return false;
    return true;
}

std::shared_ptr<ClassRecord> ClassFind(LPCSTR className, HINSTANCE hInstance) noexcept
{
    std::lock_guard lock(ClassMutex());
    std::string name;
    if (!NameOf(className, name)) return nullptr;
    // Without an instance the application classes are skipped and the search starts with the
    // global ones.
    if (hInstance)
        if (auto c = FindKind(name, hInstance, 0)) return c;
    if (auto c = FindKind(name, HINSTANCE{}, 1)) return c;
    return FindKind(name, HINSTANCE{}, 2);
}

void ClassDropTask(HTASK task) noexcept
{
    // System classes are stored with an empty task, so an empty handle is not the mark of an ended
    // task.
    if (!task) return;
    std::lock_guard lock(ClassMutex());
    // While another instance of the module runs, its classes pass to that
    // instance; otherwise they go with the last task that could use them.
    const ModuleDesc* module = ModuleOfTask(task);
    HTASK heir{};
    if (module)
        for (HTASK other : TaskList())
            if (other != task && ModuleOfTask(other) == module) {
                heir = other;
                break;
            }
    auto& classes = Classes();
    // Both the task and the instance move to the heir: a record left with the ended instance could
    // no longer be matched to the module by SameModule.
    for (auto& c : classes)
        if (IsAppClass(*c) && c->task == task && heir) {
            c->task = heir;
            c->hInstance = ModuleTaskInstance(heir);
        }
    // Classes that found an heir above no longer carry this task and are passed over. Those that
    // still have live windows stay registered too.
    classes.erase(std::remove_if(classes.begin(), classes.end(),
                                 [task](const auto& c) {
                                     return IsAppClass(*c) && c->task == task && c->windows == 0;
                                 }),
                  classes.end());
}

// Clearing the names restarts the numbering at 0xC000, so atoms obtained before this call must not
// be used afterwards.
void ClassReset() noexcept
{
    std::lock_guard lock(ClassMutex());
    Classes().clear();
    AtomNames().clear();
}

ATOM RegisterClass(const WNDCLASS* wc) noexcept { return Register(wc, false); }
ATOM UserRegisterSystemClass(const WNDCLASS* wc) noexcept { return Register(wc, true); }

BOOL UnregisterClass(LPCSTR className, HINSTANCE hInstance) noexcept
{
    std::lock_guard lock(ClassMutex());
    std::string name;
    if (!NameOf(className, name)) return FALSE;
    std::shared_ptr<ClassRecord> c = hInstance ? FindKind(name, hInstance, 0) : nullptr;
    if (!c) {
        // A global class goes only at the request of the instance that registered it.
        c = FindKind(name, HINSTANCE{}, 1);
        if (c && c->hInstance != hInstance) c = nullptr;
    }
    // System classes are not searched at all, so they end up here as not found. Live windows block
    // the removal.
    if (!c || c->windows > 0) return FALSE;
    auto& classes = Classes();
    // The record was found in this same list under the lock still held, so find cannot return the
    // end iterator.
    classes.erase(std::find(classes.begin(), classes.end(), c));
    return TRUE;
}

BOOL GetClassInfo(HINSTANCE hInstance, LPCSTR className, WNDCLASS* wc) noexcept
{
    if (!wc) return FALSE;
    std::shared_ptr<ClassRecord> c = ClassFind(className, hInstance);
    if (!c) return FALSE;
    wc->style = c->style;
    wc->lpfnWndProc = c->proc;
    wc->cbClsExtra = c->cbClsExtra;
    wc->cbWndExtra = c->cbWndExtra;
    wc->hInstance = c->hInstance;
    wc->hIcon = c->hIcon;
    wc->hCursor = c->hCursor;
    wc->hbrBackground = c->hbrBackground;
    // The names stay valid while the class is registered.
    wc->lpszMenuName = c->menuId ? reinterpret_cast<LPCSTR>(uintptr_t(c->menuId))
                       : c->menuName.empty() ? nullptr
                                             : c->menuName.c_str();
    wc->lpszClassName = c->name.c_str();
    return TRUE;
}

// Copies at most size - 1 characters and always terminates them: with size 5, "Button" becomes
// "Butt" and the result is 4. The size check keeps size - 1 from going negative.
int16_t GetClassName(HWND hwnd, LPSTR buffer, int16_t size) noexcept
{
    const ClassRecord* c = ClassOfWindow(hwnd);
    if (!c || !buffer || size <= 0) return 0;
    const size_t n = std::min(c->name.size(), size_t(size - 1));
    std::memcpy(buffer, c->name.data(), n);
    buffer[n] = '\0';
    return int16_t(n);
}

WORD GetClassWord(HWND hwnd, int16_t index) noexcept
{
    const ClassRecord* c = ClassOfWindow(hwnd);
    if (!c) return 0;
    if (index >= 0) {
        // Both bytes must lie inside the extra area: with 4 extra bytes, offset 2 reads bytes 2
        // and 3, while offset 3 needs 5 bytes and gives 0.
        if (size_t(index) + 2 > c->extra.size()) return 0;
        return WORD(c->extra[size_t(index)] | c->extra[size_t(index) + 1] << 8);
    }
    switch (index) {
    case GCW_HBRBACKGROUND: return WORD(c->hbrBackground);
    case GCW_HCURSOR: return WORD(c->hCursor);
    case GCW_HICON: return WORD(c->hIcon);
    case GCW_HMODULE: return WORD(c->hInstance);
    case GCW_CBWNDEXTRA: return WORD(c->cbWndExtra);
    case GCW_CBCLSEXTRA: return WORD(c->cbClsExtra);
    case GCW_STYLE: return c->style;
    case GCW_ATOM: return c->atom;
    default: return 0;
    }
}

// The record is shared, so a change shows at once to every window of the class. The result is the
// previous value; 0 can mean that it was 0 or that nothing was set.
WORD SetClassWord(HWND hwnd, int16_t index, WORD value) noexcept
{
    ClassRecord* c = ClassOfWindow(hwnd);
    if (!c) return 0;
    const WORD old = GetClassWord(hwnd, index);
    if (index >= 0) {
        if (size_t(index) + 2 > c->extra.size()) return 0;
        c->extra[size_t(index)] = LOBYTE(value);
        c->extra[size_t(index) + 1] = HIBYTE(value);
        return old;
    }
    switch (index) {
    case GCW_HBRBACKGROUND: c->hbrBackground = HBRUSH(value); break;
    case GCW_HCURSOR: c->hCursor = HCURSOR(value); break;
    case GCW_HICON: c->hIcon = HICON(value); break;
    case GCW_STYLE: c->style = value; break;
    // The extra byte counts, the module and the atom are fixed for the class's life.
    default: return 0;
    }
    return old;
}

LONG GetClassLong(HWND hwnd, int16_t index) noexcept
{
    const ClassRecord* c = ClassOfWindow(hwnd);
    if (!c) return 0;
    if (index >= 0) {
        if (size_t(index) + 4 > c->extra.size()) return 0;
        const BYTE* p = c->extra.data() + index;
        // The low byte comes first, so 78 56 34 12 in hex reads as 0x12345678. Each byte is
        // widened to DWORD before shifting, so the top one does not shift into a sign bit.
        return LONG(DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24);
    }
    switch (index) {
    case GCL_WNDPROC: return WndProcToLong(c->proc);
    // A menu registered by name has menuId 0, so the result is 0 for it.
    case GCL_MENUNAME: return c->menuId;
    default: return LONG(GetClassWord(hwnd, index));
    }
}

LONG SetClassLong(HWND hwnd, int16_t index, LONG value) noexcept
{
    ClassRecord* c = ClassOfWindow(hwnd);
    if (!c) return 0;
    const LONG old = GetClassLong(hwnd, index);
    if (index >= 0) {
        if (size_t(index) + 4 > c->extra.size()) return 0;
        BYTE* p = c->extra.data() + index;
        for (int i = 0; i < 4; ++i) p[i] = BYTE(DWORD(value) >> (8 * i));
        return old;
    }
    if (index == GCL_WNDPROC) {
        // Only windows made from now on get the new procedure.
        WNDPROC proc = WndProcFromLong(value);
        // A value that gives no procedure leaves the class as it was, so its proc is never null.
        if (!proc) return 0;
        c->proc = proc;
        return old;
    }
    // The remaining negative indexes are 16-bit fields, so just the low word of value is used.
    return LONG(SetClassWord(hwnd, index, WORD(value)));
}
