// Logical palettes and the palette device's system palette: selection,
// foreground and background realisation, animation and the static colours.
#include <algorithm>
#include <climits>

#include "gdi_internal.h"

namespace gdi {

namespace {
SystemPalette sysPal;
GdiPaletteChangedProc paletteChanged = nullptr;

bool ScreenIsPaletteDevice() noexcept
{
    return ScreenFramebuffer().format == SCREEN_PAL8;
}

bool IsStaticIndex(int i, UINT use) noexcept
{
    if (use == SYSPAL_NOSTATIC) return i == 0 || i == 255;
    return i < 10 || i >= 246;
}
}  // namespace

SystemPalette& SysPal() noexcept
{
    return sysPal;
}

void SysPalPush(int first, int count) noexcept
{
    BYTE rgb[256][3];
    for (int i = 0; i < count; ++i) {
        const SysPalEntry& e = sysPal.e[first + i];
        rgb[i][0] = e.r;
        rgb[i][1] = e.g;
        rgb[i][2] = e.b;
    }
    ScreenSetSystemColors(WORD(first), WORD(count), rgb);
}

void SysPalReset() noexcept
{
    sysPal = SystemPalette{};
    for (int i = 0; i < 256; ++i) {
        SysPalEntry& e = sysPal.e[i];
        const int s = i < 10 ? i : i >= 246 ? i - 236 : -1;
        if (s >= 0) {
            e.r = STATIC20[s][0];
            e.g = STATIC20[s][1];
            e.b = STATIC20[s][2];
            e.isStatic = true;
        }
    }
    SysPalPush(0, 256);
}

void PaletteForgetAll() noexcept
{
    SysPalReset();
}

// An unrealised palette maps to the nearest static colours.
static void MapToStatics(PaletteObj& pal) noexcept
{
    pal.map.resize(pal.entries.size());
    for (size_t i = 0; i < pal.entries.size(); ++i) {
        const PALETTEENTRY& e = pal.entries[i];
        pal.map[i] = BYTE(NearestStatic(RGB(e.peRed, e.peGreen, e.peBlue)));
    }
}

void PaletteOnSelect(DcObj& dc, HPALETTE h) noexcept
{
    (void)dc;
    PaletteObj* pal = Find<PaletteObj>(h, Kind::Palette);
    if (pal && !pal->realized && !pal->stock) MapToStatics(*pal);
}

// Realises pal into the system palette; returns how many logical entries
// were newly mapped, and whether any system entry changed colour.
static UINT RealizeFresh(PaletteObj& pal, WORD handle, bool foreground, bool& sysChanged) noexcept
{
    std::vector<BYTE> before = pal.map;
    before.resize(pal.entries.size(), 0);
    const bool wasRealized = pal.realized;
    for (int i = 0; i < 256; ++i) {
        SysPalEntry& e = sysPal.e[i];
        if (e.isStatic) continue;
        if (foreground || e.owner == handle) {
            e.used = false;
            e.reserved = false;
            e.owner = 0;
        }
    }
    if (foreground) sysPal.foreground = handle;
    std::vector<bool> changedSlot(256, false);
    pal.map.assign(pal.entries.size(), 0);
    for (size_t i = 0; i < pal.entries.size(); ++i) {
        const PALETTEENTRY& le = pal.entries[i];
        if (le.peFlags & PC_EXPLICIT) {
            pal.map[i] = BYTE(le.peRed);
            continue;
        }
        const bool collapse = !(le.peFlags & (PC_NOCOLLAPSE | PC_RESERVED));
        int slot = -1;
        if (collapse)
            for (int k = 0; k < 256 && slot < 0; ++k) {
                const SysPalEntry& e = sysPal.e[k];
                if ((e.isStatic || (e.used && !e.reserved)) && e.r == le.peRed && e.g == le.peGreen &&
                    e.b == le.peBlue)
                    slot = k;
            }
        if (slot < 0) {
            // A free slot that already shows the colour first, so that a
            // repeated realisation changes nothing; else the first free one.
            int same = -1, first = -1;
            for (int k = 0; k < 256; ++k) {
                const SysPalEntry& e = sysPal.e[k];
                if (e.isStatic || e.used) continue;
                if (first < 0) first = k;
                if (same < 0 && e.r == le.peRed && e.g == le.peGreen && e.b == le.peBlue) same = k;
            }
            const int k = same >= 0 ? same : first;
            if (k >= 0) {
                SysPalEntry& e = sysPal.e[k];
                if (e.r != le.peRed || e.g != le.peGreen || e.b != le.peBlue) {
                    e.r = le.peRed;
                    e.g = le.peGreen;
                    e.b = le.peBlue;
                    changedSlot[k] = true;
                    sysChanged = true;
                }
                e.used = true;
                e.reserved = (le.peFlags & PC_RESERVED) != 0;
                e.owner = handle;
                slot = k;
            }
        }
        if (slot < 0) {
            // No room left: the nearest colour that is not another palette's animated entry.
            int bestD = INT_MAX;
            for (int k = 0; k < 256; ++k) {
                const SysPalEntry& e = sysPal.e[k];
                if (!(e.isStatic || e.used) || (e.reserved && e.owner != handle)) continue;
                const int d = ColorDistance(le.peRed, le.peGreen, le.peBlue, e.r, e.g, e.b);
                if (d < bestD) {
                    bestD = d;
                    slot = k;
                }
            }
            if (slot < 0) slot = 0;
        }
        pal.map[i] = BYTE(slot);
    }
    pal.realized = true;
    UINT newly = 0;
    for (size_t i = 0; i < pal.entries.size(); ++i)
        if (!wasRealized || pal.map[i] != before[i] || changedSlot[pal.map[i]]) ++newly;
    return newly;
}

namespace {

bool SameEntries(const std::array<SysPalEntry, 256>& a, const std::array<SysPalEntry, 256>& b) noexcept
{
    for (size_t i = 0; i < a.size(); ++i) {
        const SysPalEntry &x = a[i], &y = b[i];
        if (x.r != y.r || x.g != y.g || x.b != y.b || x.isStatic != y.isStatic || x.used != y.used ||
            x.reserved != y.reserved || x.owner != y.owner)
            return false;
    }
    return true;
}

bool SameColours(const std::vector<PALETTEENTRY>& a, const std::vector<PALETTEENTRY>& b) noexcept
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].peRed != b[i].peRed || a[i].peGreen != b[i].peGreen || a[i].peBlue != b[i].peBlue ||
            a[i].peFlags != b[i].peFlags)
            return false;
    return true;
}

// The last realisation: everything it read and everything it wrote. A
// realisation depends on nothing else, so the same inputs give the same
// result without the search (a window that paints in bands realises its
// palette once a band).
struct RealizeMemo {
    bool valid = false;
    WORD handle = 0;
    bool foreground = false, wasRealized = false;
    std::array<SysPalEntry, 256> before{};
    std::vector<PALETTEENTRY> entries;
    std::vector<BYTE> map;
    std::array<SysPalEntry, 256> after{};
    std::vector<BYTE> resultMap;
    bool sysChanged = false;
    UINT newly = 0;
};
RealizeMemo realizeMemo;

}  // namespace

namespace {

bool SameColour(const SysPalEntry& e, const PALETTEENTRY& le) noexcept
{
    return e.r == le.peRed && e.g == le.peGreen && e.b == le.peBlue;
}

// Whether the palette's last realisation still holds, so that realising it
// again in the same way would map every entry as before. It holds while the
// entries are unchanged, a foreground palette is still the foreground one,
// every system entry it maps to shows the colour it showed then (the ones
// taken for it still taken for it), and no entry that had to make do with
// the nearest colour could have a free system entry now. Windows does
// nothing for such a realisation: it changes no system entry and tells no
// window, which is what ends the loop of palette-changed messages and
// repaints between windows that realise their palettes when they paint.
bool RealizationInForce(const PaletteObj& pal, WORD handle, bool foreground) noexcept
{
    const size_t n = pal.entries.size();
    if (!pal.realized || pal.entriesChanged || pal.realizedForeground != foreground) return false;
    if (pal.map.size() != n || pal.shown.size() != n || pal.owned.size() != n) return false;
    if (foreground && sysPal.foreground != handle) return false;
    bool freeEntry = false;
    for (const SysPalEntry& e : sysPal.e)
        if (!e.isStatic && !e.used) freeEntry = true;
    for (size_t i = 0; i < n; ++i) {
        const PALETTEENTRY& le = pal.entries[i];
        if (le.peFlags & PC_EXPLICIT) {
            if (pal.map[i] != BYTE(le.peRed)) return false;
            continue;
        }
        const SysPalEntry& e = sysPal.e[pal.map[i]];
        if (e.r != pal.shown[i][0] || e.g != pal.shown[i][1] || e.b != pal.shown[i][2]) return false;
        if (pal.owned[i]) {
            if (e.isStatic || !e.used || e.owner != handle) return false;
        } else {
            if (!e.isStatic && !e.used) return false;
            if (freeEntry && !SameColour(e, le)) return false;
        }
    }
    return true;
}

// Notes what a realisation left for RealizationInForce.
void RealizationRecord(PaletteObj& pal, WORD handle, bool foreground) noexcept
{
    const size_t n = pal.entries.size();
    pal.realizedForeground = foreground;
    pal.entriesChanged = false;
    pal.shown.assign(n, {0, 0, 0});
    pal.owned.assign(n, false);
    for (size_t i = 0; i < n && i < pal.map.size(); ++i) {
        if (pal.entries[i].peFlags & PC_EXPLICIT) continue;
        const SysPalEntry& e = sysPal.e[pal.map[i]];
        pal.shown[i] = {e.r, e.g, e.b};
        pal.owned[i] = !e.isStatic && e.used && e.owner == handle;
    }
}

}  // namespace

static UINT RealizeOnce(PaletteObj& pal, WORD handle, bool foreground, bool& sysChanged) noexcept
{
    RealizeMemo& m = realizeMemo;
    if (m.valid && m.handle == handle && m.foreground == foreground && m.wasRealized == pal.realized &&
        m.map == pal.map && SameColours(m.entries, pal.entries) && SameEntries(m.before, sysPal.e)) {
        sysPal.e = m.after;
        if (foreground) sysPal.foreground = handle;
        pal.map = m.resultMap;
        pal.realized = true;
        sysChanged = sysChanged || m.sysChanged;
        return m.newly;
    }
    m.valid = false;
    m.handle = handle;
    m.foreground = foreground;
    m.wasRealized = pal.realized;
    m.before = sysPal.e;
    m.entries = pal.entries;
    m.map = pal.map;
    bool changed = false;
    m.newly = RealizeFresh(pal, handle, foreground, changed);
    m.sysChanged = changed;
    sysChanged = sysChanged || changed;
    m.after = sysPal.e;
    m.resultMap = pal.map;
    m.valid = true;
    return m.newly;
}

static UINT Realize(PaletteObj& pal, WORD handle, bool foreground, bool& sysChanged) noexcept
{
    if (RealizationInForce(pal, handle, foreground)) return 0;
    // The foreground palette realised again through a background DC (a
    // second window showing it) keeps its foreground mapping: Windows
    // changes nothing then, and tells nobody.
    if (!foreground && pal.realizedForeground && RealizationInForce(pal, handle, true)) return 0;
    const UINT newly = RealizeOnce(pal, handle, foreground, sysChanged);
    RealizationRecord(pal, handle, foreground);
    return newly;
}

}  // namespace gdi

using namespace gdi;

void GdiSetPaletteChangedProc(GdiPaletteChangedProc proc) noexcept
{
    paletteChanged = proc;
}

static PaletteObj* FindPal(HPALETTE h) noexcept
{
    return Find<PaletteObj>(h, Kind::Palette);
}

HPALETTE CreatePalette(const LOGPALETTE* palette) noexcept
{
    if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0 ||
        palette->palNumEntries > 1024)
        return HPALETTE{};
    auto p = std::make_unique<PaletteObj>();
    p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    MapToStatics(*p);
    return HPALETTE(Insert(std::move(p)));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries) noexcept
{
    const PaletteObj* p = FindPal(palette);
    if (!p) return 0;
    if (!entries) return UINT(p->entries.size());
    UINT n = 0;
    for (; n < count && size_t(start) + n < p->entries.size(); ++n) entries[n] = p->entries[start + n];
    return n;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) noexcept
{
    PaletteObj* p = FindPal(palette);
    if (!p || !entries || p->stock) return 0;
    UINT n = 0;
    for (; n < count && size_t(start) + n < p->entries.size(); ++n) p->entries[start + n] = entries[n];
    if (n) p->entriesChanged = true;
    return n;
}

BOOL ResizePalette(HPALETTE palette, UINT entries) noexcept
{
    PaletteObj* p = FindPal(palette);
    if (!p || p->stock || entries == 0 || entries > 1024) return FALSE;
    p->entries.resize(entries, PALETTEENTRY{0, 0, 0, 0});
    p->map.resize(entries, 0);
    p->entriesChanged = true;
    return TRUE;
}

// Only PC_RESERVED entries change, and on the palette device the system
// palette changes with them at once: pixels keep their indices, so what they
// show changes without a repaint.
void AnimatePalette(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) noexcept
{
    PaletteObj* p = FindPal(palette);
    if (!p || !entries) return;
    bool pushed = false;
    for (UINT n = 0; n < count && size_t(start) + n < p->entries.size(); ++n) {
        PALETTEENTRY& le = p->entries[start + n];
        if (!(le.peFlags & PC_RESERVED)) continue;
        le.peRed = entries[n].peRed;
        le.peGreen = entries[n].peGreen;
        le.peBlue = entries[n].peBlue;
        if (!p->realized || start + n >= p->map.size()) continue;
        SysPalEntry& e = SysPal().e[p->map[start + n]];
        if (!e.reserved || e.owner != WORD(palette)) continue;
        e.r = le.peRed;
        e.g = le.peGreen;
        e.b = le.peBlue;
        if (start + n < p->shown.size()) p->shown[start + n] = {e.r, e.g, e.b};
        SysPalPush(p->map[start + n], 1);
        pushed = true;
    }
    if (pushed) ScreenMarkChanged();
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) noexcept
{
    const PaletteObj* p = FindPal(palette);
    if (!p || p->entries.empty()) return 0;
    UINT best = 0;
    int bestD = INT_MAX;
    for (size_t i = 0; i < p->entries.size(); ++i) {
        const PALETTEENTRY& e = p->entries[i];
        const int d =
            ColorDistance(GetRValue(color), GetGValue(color), GetBValue(color), e.peRed, e.peGreen, e.peBlue);
        if (d < bestD) {
            bestD = d;
            best = UINT(i);
        }
    }
    return best;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL background) noexcept
{
    DcObj* dc = FindDc(hdc);
    if (!dc || !FindPal(palette)) return HPALETTE{};
    const HPALETTE old = dc->s.palette;
    dc->s.palette = palette;
    dc->paletteBackground = background != FALSE;
    PaletteOnSelect(*dc, palette);
    return old;
}

UINT RealizePalette(HDC hdc) noexcept
{
    DcObj* dc = FindDc(hdc);
    if (!dc) return 0;
    PaletteObj* p = FindPal(dc->s.palette);
    if (!p || p->stock || !ScreenIsPaletteDevice()) return 0;
    bool sysChanged = false;
    const UINT n = Realize(*p, dc->s.palette, !dc->paletteBackground, sysChanged);
    if (sysChanged) {
        SysPalPush(0, 256);
        ScreenMarkChanged();
        const HWND realiser = dc->hwnd;
        if (paletteChanged)
            paletteChanged(realiser);
        else
            DefaultPaletteChanged(realiser);
    }
    return n;
}

UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, PALETTEENTRY* entries) noexcept
{
    if (!FindDc(hdc) || !ScreenIsPaletteDevice()) return 0;
    if (!entries) return 256;
    UINT n = 0;
    for (; n < count && start + n < 256u; ++n) {
        const SysPalEntry& e = SysPal().e[start + n];
        entries[n] = PALETTEENTRY{e.r, e.g, e.b, 0};
    }
    return n;
}

UINT GetSystemPaletteUse(HDC hdc) noexcept
{
    return FindDc(hdc) ? SysPal().use : 0;
}

UINT SetSystemPaletteUse(HDC hdc, UINT use) noexcept
{
    if (!FindDc(hdc) || !ScreenIsPaletteDevice() || (use != SYSPAL_STATIC && use != SYSPAL_NOSTATIC))
        return 0;
    SystemPalette& sp = SysPal();
    const UINT old = sp.use;
    sp.use = use;
    for (int i = 0; i < 256; ++i) {
        SysPalEntry& e = sp.e[i];
        const bool st = IsStaticIndex(i, use);
        if (st && !e.isStatic) {
            const int s = i < 10 ? i : i - 236;
            e = SysPalEntry{};
            e.r = STATIC20[s][0];
            e.g = STATIC20[s][1];
            e.b = STATIC20[s][2];
        }
        if (!st && e.isStatic) e.used = false;
        e.isStatic = st;
    }
    SysPalPush(0, 256);
    ScreenMarkChanged();
    return old;
}

// The framebuffer keeps indices, so the picture already shows the new colours.
int16_t UpdateColors(HDC hdc) noexcept
{
    return FindDc(hdc) ? 0 : 1;
}
