// Menu, accelerator and dialog templates read from their compiled bytes.
#include "resource.h"
#include "resource_reader.h"

namespace {

// Reads items until one carries MENUTPL_END, filling a popup's own list by recursion before the
// popup is stored. depth counts the levels still allowed: with 1, plain items are read but a popup
// fails. After a failure items may hold a partial list, which MenuTemplateParse clears.
bool MenuLevel(ResourceReader& r, std::vector<MenuTemplateItem>& items, int depth) noexcept
{
    if (depth <= 0) return false;
    for (;;) {
        MenuTemplateItem item;
        const WORD flags = r.U16();
        item.flags = WORD(flags & ~MENUTPL_END);
        // A popup carries no id in the bytes; reading one would swallow the first two bytes of its
        // text.
        if (!(flags & MENUTPL_POPUP)) item.id = r.U16();
        if (!r.Ok() || !r.String(item.text)) return false;
        if ((flags & MENUTPL_POPUP) && !MenuLevel(r, item.items, depth - 1)) return false;
        items.push_back(std::move(item));
        // Tests the local flags, since the stored copy has the end bit removed and item has been
        // moved from.
        if (flags & MENUTPL_END) return true;
    }
}

// A name field: 0 for none, 0xFF and a WORD for an integer, else a string.
bool NameField(ResourceReader& r, TemplateName& out) noexcept
{
    out = {};
    // An empty span marks a short read, which U8 could not tell from a real 0 byte.
    std::span<const BYTE> first = r.Bytes(1);
    if (first.empty()) return false;
    if (first[0] == 0) return true;
    out.present = true;
    if (first[0] == 0xFF) {
        out.isId = true;
        out.id = r.U16();
        return r.Ok();
    }
    // The first byte is already consumed, so it is put back in front: "OK" arrives as 'O' and then
    // "K".
    std::string rest;
    if (!r.String(rest)) return false;
    out.text = std::string(1, char(first[0])) + rest;
    return true;
}

bool DialogControl(ResourceReader& r, DialogControlTemplate& c) noexcept
{
    c.x = int16_t(r.U16());
    c.y = int16_t(r.U16());
    c.cx = int16_t(r.U16());
    c.cy = int16_t(r.U16());
    c.id = r.U16();
    c.style = r.U32();
    std::span<const BYTE> first = r.Bytes(1);
    if (first.empty()) return false;
    static const char* const PREDEFINED[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
    if (first[0] & 0x80) {
        // A predefined class by number; numbers past the combo box name none.
        if (first[0] > 0x85) return false;
        // 0x80 gives index 0, "BUTTON"; 0x85 gives index 5, "COMBOBOX".
        c.classAtom = first[0];
        c.className = PREDEFINED[first[0] - 0x80];
    } else if (first[0] != 0) {
        std::string rest;
        if (!r.String(rest)) return false;
        c.className = std::string(1, char(first[0])) + rest;
    } else {
        return false;   // a control needs a class
    }
    if (!NameField(r, c.text)) return false;
    // A length byte, then that many bytes; 0 is valid and leaves extra empty. One check covers
    // both reads.
    const BYTE extra = r.U8();
    const std::span<const BYTE> bytes = r.Bytes(extra);
    if (!r.Ok()) return false;
    c.extra.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

bool MenuTemplateParse(std::span<const BYTE> bytes, std::vector<MenuTemplateItem>& out, int depth) noexcept
{
    out.clear();
    ResourceReader r(bytes);
    const WORD version = r.U16();
    const WORD headerSize = r.U16();
    if (!r.Ok() || version != 0 || !r.Skip(headerSize) || !MenuLevel(r, out, depth)) {
        out.clear();
        return false;
    }
    return true;
}

// Entries take five bytes each and end at the ACCELTPL_END flag, not at the end of the bytes.
// Empty input, or a table that runs out before the flag, fails with out empty.
bool AccelTableParse(std::span<const BYTE> bytes, std::vector<AccelEntry>& out) noexcept
{
    out.clear();
    ResourceReader r(bytes);
    for (;;) {
        const BYTE flags = r.U8();
        const WORD key = r.U16();
        const WORD cmd = r.U16();
        if (!r.Ok()) {
            out.clear();
            return false;
        }
        out.push_back({BYTE(flags & ~ACCELTPL_END), key, cmd});
        if (flags & ACCELTPL_END) return true;
    }
}

bool DialogTemplateParse(std::span<const BYTE> bytes, DialogTemplate& out) noexcept
{
    out = {};
    ResourceReader r(bytes);
    out.style = r.U32();
    const BYTE count = r.U8();
    out.x = int16_t(r.U16());
    out.y = int16_t(r.U16());
    out.cx = int16_t(r.U16());
    out.cy = int16_t(r.U16());
    bool ok = r.Ok() && NameField(r, out.menu) && r.String(out.className) && r.String(out.caption);
    // The font fields are present only with this style bit; reading them without it would eat into
    // the first control.
    if (ok && (out.style & DS_SETFONT_STYLE)) {
        out.pointSize = r.U16();
        ok = r.Ok() && r.String(out.faceName);
    }
    for (BYTE i = 0; ok && i < count; ++i) {
        DialogControlTemplate c;
        ok = DialogControl(r, c);
        if (ok) out.controls.push_back(std::move(c));
    }
    if (!ok) out = {};
    return ok;
}
