// Registering the five classes of the three-dimensional controls and their
// shared drawing objects, counted so that only the first call works and
// only the last removal undoes it.
#include "gdi/gdi.h"
#include "installer/controls/ctl_internal.h"
#include "kernel/module.h"

namespace nxins {

namespace {

// The instance is kept from registration because the classes must be unregistered under the same
// one.
struct Registration {
    int16_t count = 0;
    HINSTANCE instance{};
};

Registration& Reg() noexcept
{
    static Registration r;
    return r;
}

// The order must match CtlBitmap, since one index serves both this table and the bitmaps array.
constexpr const char* BITMAP_NAMES[CTLBMP_COUNT] = {"RADIOD", "RADIOU", "RADIOUS", "CHECKD", "CHECKU"};

struct ClassSpec {
    const char* name;
    WNDPROC proc;
    int16_t classExtra, windowExtra;
};
// The three button classes share one procedure, which tells radio buttons by class name. Their
// window extra of 28 bytes just covers the last word, at 26.
constexpr ClassSpec CLASSES[] = {
    {F_PUSHBUTTON, F_BUTTONPROC, F_BUTTON_CLASS_EXTRA, F_BUTTON_WINDOW_EXTRA},
    {F_CHECKBOX, F_BUTTONPROC, F_BUTTON_CLASS_EXTRA, F_BUTTON_WINDOW_EXTRA},
    {F_RADIOBUTTON, F_BUTTONPROC, F_BUTTON_CLASS_EXTRA, F_BUTTON_WINDOW_EXTRA},
    {F_GROUPBOX, F_GROUPBOXPROC, 0, F_GROUPBOX_WINDOW_EXTRA},
    {F_STATIC, F_STATICPROC, 0, F_STATIC_WINDOW_EXTRA},
};

void FreeObjects() noexcept
{
    CtlObjects& o = CtlShared();
    // The white pen is a stock object and is not deleted. Clearing the whole structure afterwards
    // leaves no stale handle for drawing or for a later registration.
    if (o.grayPen) DeleteObject(o.grayPen);
    for (HBITMAP& b : o.bitmaps) {
        if (b) DeleteObject(b);
        b = {};
    }
    o = {};
}

void UnregisterAll(HINSTANCE instance) noexcept
{
    // After a failed registration some of these classes may not exist; UnregisterClass then merely
    // reports failure, which is ignored.
    for (const ClassSpec& c : CLASSES) UnregisterClass(c.name, instance);
}

}  // namespace

CtlObjects& CtlShared() noexcept
{
    static CtlObjects objects;
    return objects;
}

int16_t ControlsRegister() noexcept
{
    Registration& r = Reg();
    // The count rises before the work starts, and the failure path sets it back to 0. A count
    // above 0 here therefore means everything is ready.
    if (r.count++ > 0) return 1;
    r.instance = ModuleCurrentInstance();
    CtlObjects& o = CtlShared();
    o.whitePen = HPEN(GetStockObject(WHITE_PEN));
    o.grayPen = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    bool ready = o.grayPen != HPEN{};
    for (int i = 0; i < CTLBMP_COUNT; ++i) {
        o.bitmaps[i] = LoadBitmap(r.instance, BITMAP_NAMES[i]);
        // Loading goes on after a failure, but ready stays false and no class is registered.
        ready = ready && o.bitmaps[i];
    }
    for (const ClassSpec& c : CLASSES) {
        if (!ready) break;
        WNDCLASS wc{};
        wc.style = CS_GLOBALCLASS;
        wc.lpfnWndProc = c.proc;
        wc.cbClsExtra = c.classExtra;
        wc.cbWndExtra = c.windowExtra;
        wc.hInstance = r.instance;
        wc.hCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
        wc.hbrBackground = HBRUSH(GetStockObject(LTGRAY_BRUSH));
        wc.lpszClassName = c.name;
        ready = RegisterClass(&wc) != 0;
    }
    if (!ready) {
        // Nothing half made stays behind; a later call tries again.
        UnregisterAll(r.instance);
        FreeObjects();
        r.count = 0;
        return 0;
    }
    return 1;
}

int16_t ControlsUnregister() noexcept
{
    Registration& r = Reg();
    // A count of 3 only drops to 2, and the classes stay for the remaining users.
    if (r.count > 1) {
        --r.count;
        return 1;
    }
    if (r.count == 1) {
        UnregisterAll(r.instance);
        FreeObjects();
    }
    // A call without a matching registration leaves the count at 0, never below, so the next
    // ControlsRegister still does its work.
    r.count = 0;
    return 1;
}

}  // namespace nxins
