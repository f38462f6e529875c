// The clipboard: formats and their handles, delayed rendering by the owner,
// text conversion, registered format names and the viewer chain.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gdi/gdi.h"
#include "kernel/atom.h"
#include "kernel/codepage.h"
#include "kernel/memory.h"
#include "kernel/task.h"
#include "kernel/task_hooks.h"
#include "user/user.h"

namespace clipboard {

// What a format's handle is, and so how the clipboard takes and frees it.
enum class HandleKind {
    Memory,   // a global block: handed to the system, freed when emptied
    Gdi,      // a GDI object: handed to the system, deleted when emptied
    Private,  // the owner's own value: never touched
    None,     // CF_OWNERDISPLAY: no handle, the owner paints
};

HandleKind KindOf(UINT format) noexcept
{
    if (format == CF_BITMAP || format == CF_DSPBITMAP || format == CF_PALETTE) return HandleKind::Gdi;
    if (format >= CF_GDIOBJFIRST && format <= CF_GDIOBJLAST) return HandleKind::Gdi;
    if (format >= CF_PRIVATEFIRST && format <= CF_PRIVATELAST) return HandleKind::Private;
    if (format == CF_OWNERDISPLAY) return HandleKind::None;
    return HandleKind::Memory;
}

struct Entry {
    UINT format = 0;
    WORD data = 0;         // the handle, 0 while promised
    bool delayed = false;  // promised: the renderer makes it when asked
    HWND renderer{};       // the window that promised it
};

// All of it is touched only by the task holding the baton; each send to
// another task passes the baton, so entries are looked up again afterwards.
struct ClipboardState {
    bool open = false;
    HWND openWindow{};
    HTASK openTask{};
    HWND owner{};
    std::vector<Entry> formats;  // in the order they were set
    bool changed = false;        // since the last WM_DRAWCLIPBOARD
    HWND viewer{};               // the first viewer of the chain
    HTASK renderTask{};          // the task answering WM_RENDERFORMAT or WM_RENDERALLFORMATS
};

ClipboardState& State() noexcept
{
    static ClipboardState state;
    return state;
}

Entry* Find(UINT format) noexcept
{
    for (Entry& e : State().formats)
        if (e.format == format) return &e;
    return nullptr;
}

void Remove(UINT format) noexcept
{
    auto& f = State().formats;
    f.erase(std::remove_if(f.begin(), f.end(), [format](const Entry& e) { return e.format == format; }),
            f.end());
}

bool OpenedByCaller() noexcept
{
    const ClipboardState& s = State();
    return s.open && s.openTask == TaskCurrent();
}

// The opener writes; so does the task rendering promised formats, which
// need not open the clipboard that another task holds open meanwhile.
bool CallerMayWrite() noexcept
{
    const ClipboardState& s = State();
    return OpenedByCaller() || (s.renderTask && s.renderTask == TaskCurrent());
}

// Promises of windows that are gone can never be kept.
void DropDeadPromises() noexcept
{
    auto& f = State().formats;
    f.erase(
        std::remove_if(f.begin(), f.end(), [](const Entry& e) { return e.delayed && !IsWindow(e.renderer); }),
        f.end());
}

void FreeData(UINT format, WORD data) noexcept
{
    if (!data) return;
    switch (KindOf(format)) {
        case HandleKind::Memory:
            GlobalFree(HGLOBAL(data));
            break;
        case HandleKind::Gdi:
            DeleteObject(HGDIOBJ(data));
            break;
        case HandleKind::Private:
        case HandleKind::None:
            break;
    }
}

// A handle fit for the format: a live block, or a GDI object of the right kind.
bool HandleFits(UINT format, WORD data) noexcept
{
    switch (KindOf(format)) {
        case HandleKind::Memory:
            return GlobalSize(HGLOBAL(data)) != 0;
        case HandleKind::Gdi: {
            const int16_t type = GdiGetObjectType(HGDIOBJ(data));
            if (format == CF_BITMAP || format == CF_DSPBITMAP) return type == OBJ_BITMAP;
            if (format == CF_PALETTE) return type == OBJ_PAL;
            return type != 0 && type != OBJ_DC;
        }
        case HandleKind::Private:
            return true;
        case HandleKind::None:
            return false;
    }
    return false;
}

void TakeOwnership(UINT format, WORD data) noexcept
{
    switch (KindOf(format)) {
        case HandleKind::Memory:
            GlobalSetOwner(HGLOBAL(data), HTASK{});
            break;
        case HandleKind::Gdi:
            GdiSetObjectOwner(HGDIOBJ(data), HTASK{});
            break;
        case HandleKind::Private:
        case HandleKind::None:
            break;
    }
}

void DrawViewers() noexcept
{
    ClipboardState& s = State();
    if (!s.viewer) return;
    if (!IsWindow(s.viewer)) {
        s.viewer = HWND{};
        return;
    }
    SendMessage(s.viewer, WM_DRAWCLIPBOARD, 0, 0);
}

// Asks a format's renderer for it; the entry may be gone or still promised after.
void Render(UINT format) noexcept
{
    ClipboardState& s = State();
    const Entry* e = Find(format);
    if (!e || !e->delayed) return;
    const HWND renderer = e->renderer;
    if (!IsWindow(renderer)) {
        Remove(format);
        return;
    }
    const HTASK outer = s.renderTask;
    s.renderTask = WindowOwnerTask(renderer);
    SendMessage(renderer, WM_RENDERFORMAT, WPARAM(format), 0);
    State().renderTask = outer;
}

// The other text format a missing one converts from.
UINT TextSource(UINT format) noexcept
{
    if (format == CF_TEXT) return CF_OEMTEXT;
    if (format == CF_OEMTEXT) return CF_TEXT;
    return 0;
}

bool Convertible(UINT format) noexcept
{
    const UINT source = TextSource(format);
    return source && !Find(format) && Find(source);
}

// Converts the text of another task's block (terminated or not within its
// size) into a new block of the clipboard's; 0 when it cannot.
WORD ConvertText(UINT format, WORD sourceData) noexcept
{
    const HGLOBAL source(sourceData);
    GlobalLockGuard in(source);
    const char* text = static_cast<const char*>(in.Get());
    if (!text) return 0;
    const size_t length = strnlen(text, GlobalSize(source));
    const HGLOBAL out = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, DWORD(length + 1));
    if (!out) return 0;
    {
        GlobalLockGuard dst(out);
        char* p = static_cast<char*>(dst.Get());
        if (format == CF_OEMTEXT)
            AnsiToOemBuff(text, p, UINT(length));
        else
            OemToAnsiBuff(text, p, UINT(length));
        p[length] = '\0';
    }
    GlobalSetOwner(out, HTASK{});
    return WORD(out);
}

// The formats as EnumClipboardFormats gives them: those set, then the
// text format that converts from another.
std::vector<UINT> Listed() noexcept
{
    std::vector<UINT> out;
    for (const Entry& e : State().formats) out.push_back(e.format);
    for (UINT f : {CF_TEXT, CF_OEMTEXT})
        if (Convertible(f)) out.push_back(f);
    return out;
}

// A renderer going away renders all it promised, if it will; the rest is dropped.
void RenderAllOf(HWND hwnd) noexcept
{
    ClipboardState& s = State();
    const bool promised = std::any_of(s.formats.begin(), s.formats.end(),
                                      [hwnd](const Entry& e) { return e.delayed && e.renderer == hwnd; });
    if (promised && IsWindow(hwnd)) {
        const HTASK outer = s.renderTask;
        s.renderTask = WindowOwnerTask(hwnd);
        SendMessage(hwnd, WM_RENDERALLFORMATS, 0, 0);
        State().renderTask = outer;
    }
    auto& f = State().formats;
    f.erase(std::remove_if(f.begin(), f.end(),
                           [hwnd](const Entry& e) { return e.delayed && e.renderer == hwnd; }),
            f.end());
}

void OnTaskExit(HTASK task) noexcept
{
    // Before the task's windows go: its promises are kept while they still can be.
    std::vector<HWND> renderers;
    for (const Entry& e : State().formats)
        if (e.delayed && WindowOwnerTask(e.renderer) == task &&
            std::find(renderers.begin(), renderers.end(), e.renderer) == renderers.end())
            renderers.push_back(e.renderer);
    for (HWND r : renderers) RenderAllOf(r);

    ClipboardState& s = State();
    if (s.open && s.openTask == task) {
        s.open = false;
        s.openWindow = HWND{};
        s.openTask = HTASK{};
        if (s.changed) {
            s.changed = false;
            DrawViewers();
        }
    }
}

// The data went with the memory and GDI tables, which reset after this.
void OnReset() noexcept
{
    State() = ClipboardState{};
}

const TaskExitHookRegistration exitHook(OnTaskExit, HOOK_ORDER_WINDOWS - 10);
const DesktopResetHookRegistration resetHook(OnReset, HOOK_ORDER_WINDOWS - 10);

}  // namespace clipboard

using namespace clipboard;

// ---------------------------------------------------------------------------
// Opening, emptying and closing

BOOL OpenClipboard(HWND hwnd) noexcept
{
    ClipboardState& s = State();
    if (hwnd && !IsWindow(hwnd)) return FALSE;
    const HTASK caller = TaskCurrent();
    if (s.open && IsTask(s.openTask) && !(s.openTask == caller && s.openWindow == hwnd)) return FALSE;
    s.open = true;
    s.openWindow = hwnd;
    s.openTask = caller;
    return TRUE;
}

BOOL CloseClipboard() noexcept
{
    ClipboardState& s = State();
    if (!OpenedByCaller()) return FALSE;
    s.open = false;
    s.openWindow = HWND{};
    s.openTask = HTASK{};
    if (s.changed) {
        s.changed = false;
        DrawViewers();
    }
    return TRUE;
}

BOOL EmptyClipboard() noexcept
{
    if (!OpenedByCaller()) return FALSE;
    const HWND oldOwner = State().owner;
    if (oldOwner && IsWindow(oldOwner)) SendMessage(oldOwner, WM_DESTROYCLIPBOARD, 0, 0);
    ClipboardState& s = State();
    std::vector<Entry> gone;
    gone.swap(s.formats);
    for (const Entry& e : gone) FreeData(e.format, e.data);
    s.owner = s.openWindow;
    s.changed = true;
    return TRUE;
}

// ---------------------------------------------------------------------------
// Setting and getting formats

HANDLE SetClipboardData(UINT format, HANDLE data) noexcept
{
    ClipboardState& s = State();
    if (format == 0 || !CallerMayWrite()) return HANDLE{};
    const WORD value = WORD(data);
    Entry* existing = Find(format);

    if (!value) {
        // A promise, kept by the window that makes it (the owner, as a rule).
        const HWND renderer = s.openWindow && OpenedByCaller() ? s.openWindow : s.owner;
        if (KindOf(format) == HandleKind::Memory || KindOf(format) == HandleKind::Gdi) {
            if (!IsWindow(renderer)) return HANDLE{};
            if (existing) {
                FreeData(format, existing->data);
                existing->data = 0;
                existing->delayed = true;
                existing->renderer = renderer;
            } else {
                s.formats.push_back({format, 0, true, renderer});
            }
        } else if (existing) {
            existing->data = 0;
            existing->delayed = false;
        } else {
            s.formats.push_back({format, 0, false, HWND{}});
        }
        s.changed = true;
        return HANDLE{};
    }

    if (!HandleFits(format, value)) return HANDLE{};
    // One handle under two formats would be freed twice when emptied.
    if (KindOf(format) != HandleKind::Private)
        for (const Entry& e : s.formats)
            if (e.format != format && e.data == value && KindOf(e.format) != HandleKind::Private)
                return HANDLE{};

    TakeOwnership(format, value);
    bool keptPromise = false;
    if ((existing = Find(format))) {
        keptPromise = existing->delayed;
        if (existing->data != value) FreeData(format, existing->data);
        existing->data = value;
        existing->delayed = false;
        existing->renderer = HWND{};
    } else {
        s.formats.push_back({format, value, false, HWND{}});
    }
    // Rendering what was promised changes nothing a viewer shows.
    if (!keptPromise) s.changed = true;
    return data;
}

HANDLE GetClipboardData(UINT format) noexcept
{
    if (!OpenedByCaller() || format == 0) return HANDLE{};
    DropDeadPromises();
    if (const Entry* e = Find(format)) {
        if (e->delayed) Render(format);
        e = Find(format);
        return e && !e->delayed ? HANDLE(e->data) : HANDLE{};
    }
    const UINT source = TextSource(format);
    if (!source || !Find(source)) return HANDLE{};
    Render(source);
    const Entry* src = Find(source);
    if (!src || src->delayed || !src->data) return HANDLE{};
    const WORD converted = ConvertText(format, src->data);
    if (!converted) return HANDLE{};
    State().formats.push_back({format, converted, false, HWND{}});
    return HANDLE(converted);
}

BOOL IsClipboardFormatAvailable(UINT format) noexcept
{
    if (format == 0) return FALSE;
    DropDeadPromises();
    return Find(format) || Convertible(format) ? TRUE : FALSE;
}

int16_t CountClipboardFormats() noexcept
{
    DropDeadPromises();
    return int16_t(Listed().size());
}

UINT EnumClipboardFormats(UINT format) noexcept
{
    if (!OpenedByCaller()) return 0;
    DropDeadPromises();
    const std::vector<UINT> list = Listed();
    if (format == 0) return list.empty() ? 0 : list.front();
    const auto it = std::find(list.begin(), list.end(), format);
    if (it == list.end() || it + 1 == list.end()) return 0;
    return *(it + 1);
}

// ---------------------------------------------------------------------------
// Registered formats

UINT RegisterClipboardFormat(LPCSTR name) noexcept
{
    if (!name || !*name) return 0;
    // "#123" names an integer atom below the registered range, which would
    // collide with the standard formats: refused.
    if (GlobalFindAtom(name) != 0 && GlobalFindAtom(name) < CF_REGISTERED_FIRST) return 0;
    const ATOM atom = GlobalAddAtom(name);
    if (atom < CF_REGISTERED_FIRST) return 0;
    return atom;
}

int16_t GetClipboardFormatName(UINT format, LPSTR buffer, int16_t size) noexcept
{
    if (format < CF_REGISTERED_FIRST || !buffer || size <= 0) return 0;
    return int16_t(GlobalGetAtomName(ATOM(format), buffer, size));
}

// ---------------------------------------------------------------------------
// Owner, opener and viewers

HWND GetClipboardOwner() noexcept
{
    const HWND owner = State().owner;
    return IsWindow(owner) ? owner : HWND{};
}

HWND GetOpenClipboardWindow() noexcept
{
    const ClipboardState& s = State();
    return s.open && IsWindow(s.openWindow) ? s.openWindow : HWND{};
}

HWND SetClipboardViewer(HWND hwnd) noexcept
{
    if (!IsWindow(hwnd)) return HWND{};
    ClipboardState& s = State();
    const HWND next = IsWindow(s.viewer) ? s.viewer : HWND{};
    s.viewer = hwnd;
    SendMessage(hwnd, WM_DRAWCLIPBOARD, 0, 0);
    return next;
}

BOOL ChangeClipboardChain(HWND remove, HWND next) noexcept
{
    ClipboardState& s = State();
    if (!remove) return FALSE;
    // The first viewer leaving needs no notice: no viewer before it holds it.
    if (s.viewer == remove) {
        s.viewer = next;
        return TRUE;
    }
    if (!IsWindow(s.viewer)) return FALSE;
    SendMessage(s.viewer, WM_CHANGECBCHAIN, WPARAM(WORD(remove)), MAKELPARAM(WORD(next), 0));
    return TRUE;
}

HWND GetClipboardViewer() noexcept
{
    const HWND viewer = State().viewer;
    return IsWindow(viewer) ? viewer : HWND{};
}

void ClipboardWindowDestroyed(HWND hwnd) noexcept
{
    if (!hwnd) return;
    RenderAllOf(hwnd);
    ClipboardState& s = State();
    if (s.owner == hwnd) s.owner = HWND{};
    if (s.openWindow == hwnd) s.openWindow = HWND{};
}
