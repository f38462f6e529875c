// Lookups in a module's compiled resource table: entries by type and name, and string blocks.
#include <cctype>
#include <cstring>

#include "resource.h"

namespace {

// A name or type as the caller gave it: an integer, "#123", or a string.
struct Key {
    WORD id = 0;
    LPCSTR text = nullptr;
};

Key KeyOf(LPCSTR p) noexcept
{
    Key k;
    if (IS_INTRESOURCE(p)) {
        k.id = RESOURCE_INT(p);
        return k;
    }
    if (p[0] == '#') {
        // "#123" names the integer 123; anything else after '#' names nothing.
        DWORD v = 0;
        size_t i = 1;
        for (; p[i] >= '0' && p[i] <= '9' && v <= 0xFFFF; ++i) v = v * 10 + DWORD(p[i] - '0');
        if (i > 1 && p[i] == '\0' && v >= 1 && v <= 0xFFFF) k.id = WORD(v);
        return k;
    }
    k.text = p;
    return k;
}

bool Matches(const Key& k, WORD id, LPCSTR name) noexcept
{
    if (k.id) return id == k.id;
    if (!k.text || !name) return false;
    size_t i = 0;
    for (; k.text[i] && name[i]; ++i)
        if (std::toupper(static_cast<unsigned char>(k.text[i])) != static_cast<unsigned char>(name[i])) return false;
    return k.text[i] == '\0' && name[i] == '\0';
}

}  // namespace

const ResourceEntry* ResourceSetFind(const ResourceSet* set, LPCSTR name, LPCSTR type) noexcept
{
    if (!set || !name || !type) return nullptr;
    const Key n = KeyOf(name), t = KeyOf(type);
    if ((!n.id && !n.text) || (!t.id && !t.text)) return nullptr;
    for (WORD i = 0; i < set->count; ++i) {
        const ResourceEntry& e = set->entries[i];
        if (!Matches(t, e.typeId, e.typeName) || !Matches(n, e.nameId, e.name)) continue;
        // A table whose entry leaves the data is damaged: the entry names nothing.
        if (e.offset > set->dataSize || e.size > set->dataSize - e.offset) return nullptr;
        return &e;
    }
    return nullptr;
}

std::span<const BYTE> ResourceSetBytes(const ResourceSet* set, LPCSTR name, LPCSTR type) noexcept
{
    const ResourceEntry* e = ResourceSetFind(set, name, type);
    if (!e) return {};
    return std::span<const BYTE>(set->data + e->offset, e->size);
}

int16_t ResourceSetLoadString(const ResourceSet* set, UINT id, LPSTR buffer, int16_t bufferMax) noexcept
{
    if (!buffer || bufferMax <= 0) return 0;
    buffer[0] = '\0';
    const std::span<const BYTE> block = ResourceSetBytes(set, MAKEINTRESOURCE(WORD((id >> 4) + 1)), RT_STRING);
    // Walk the block's length-prefixed strings up to the one wanted.
    size_t at = 0;
    for (UINT k = 0; k < (id & 15); ++k) {
        if (at >= block.size()) return 0;
        at += 1 + size_t(block[at]);
    }
    if (at >= block.size()) return 0;
    const size_t length = block[at];
    if (length > block.size() - at - 1) return 0;   // a damaged block
    const size_t n = std::min(length, size_t(bufferMax - 1));
    std::memcpy(buffer, block.data() + at + 1, n);
    buffer[n] = '\0';
    return int16_t(n);
}
