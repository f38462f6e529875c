// Window properties: SetProp, GetProp, RemoveProp and EnumProps.
#include <algorithm>

#include "user/window_internal.h"

namespace {

// A name up to 0xFFFF is an atom; any other is text, compared ignoring case.
bool Matches(const PropRecord& p, LPCSTR name) noexcept
{
    if (IsIntResource(name)) return p.name.empty() && p.atom == IntResourceValue(name);
    return !p.name.empty() && UserNameEquals(p.name, name);
}

bool ValidName(LPCSTR name) noexcept
{
    return name && (IsIntResource(name) ? IntResourceValue(name) != 0 : *name != '\0');
}

}  // namespace

BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE data) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w || !ValidName(name)) return FALSE;
    for (PropRecord& p : w->props)
        if (Matches(p, name)) {
            p.data = data;
            return TRUE;
        }
    PropRecord p;
    if (IsIntResource(name))
        p.atom = IntResourceValue(name);
    else
        p.name = name;
    p.data = data;
    w->props.push_back(std::move(p));
    return TRUE;
}

HANDLE GetProp(HWND hwnd, LPCSTR name) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || !ValidName(name)) return HANDLE{};
    for (const PropRecord& p : w->props)
        if (Matches(p, name)) return p.data;
    return HANDLE{};
}

HANDLE RemoveProp(HWND hwnd, LPCSTR name) noexcept
{
    WindowRecord* w = WndFind(hwnd);
    if (!w || !ValidName(name)) return HANDLE{};
    auto it = std::find_if(w->props.begin(), w->props.end(),
                           [name](const PropRecord& p) { return Matches(p, name); });
    if (it == w->props.end()) return HANDLE{};
    const HANDLE data = it->data;
    w->props.erase(it);
    return data;
}

int16_t EnumProps(HWND hwnd, PROPENUMPROC proc) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!w || !proc) return -1;
    // The newest property comes first. A copy is walked, so the procedure
    // may remove the property it is given.
    const std::vector<PropRecord> props(w->props.rbegin(), w->props.rend());
    int16_t last = -1;
    for (const PropRecord& p : props) {
        const LPCSTR name = p.name.empty() ? reinterpret_cast<LPCSTR>(uintptr_t(p.atom)) : p.name.c_str();
        last = proc(hwnd, name, p.data);
        if (!last) break;
        if (!WndFind(hwnd)) break;
    }
    return last;
}
