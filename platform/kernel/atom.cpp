// Atom tables: the desktop's global atoms and each instance's local atoms.
#include "atom.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "module.h"
#include "task_hooks.h"

namespace {

// Keeps counted names under 16-bit values, in one table for the desktop and one for each instance.
// A name goes through ParseName first: integer atoms are answered straight from their value, and
// strings are looked up by a case-folded key. AtomTable does no locking itself; the functions at
// the end take the one mutex in Atoms, choose a table and pass the call on. A desktop reset
// empties the global table and drops the local ones.
struct AtomEntry {
    std::string name;   // as first added
    WORD count = 0;
};

// Folds ASCII a-z alone, so "Edit" and "EDIT" share the key "EDIT" whatever the locale, while
// bytes above 0x7F must match exactly.
std::string Key(const char* name, size_t n)
{
    std::string key(name, n);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return key;
}

// What a name argument stands for: an integer atom, a string, or nothing valid.
struct AtomName {
    ATOM integer = 0;       // 1-0xBFFF for an integer atom
    // Points into the caller's string, so it is good only while that string lives.
    const char* text = nullptr;
    size_t length = 0;
    bool valid = false;
};

AtomName ParseName(LPCSTR name) noexcept
{
    AtomName out;
    const uintptr_t value = reinterpret_cast<uintptr_t>(name);
    // A value that fits in 16 bits is taken as a number and never read through, which also catches
    // null. For 0xC000 and above, integer is set but valid stays false, so callers must test valid
    // first.
    if (value <= 0xFFFF) {
        out.integer = ATOM(value);
        out.valid = value > 0 && value < ATOM_STRING_FIRST;
        return out;
    }
    // Looking one character past the limit tells 255, which is accepted, from anything longer
    // without scanning the rest.
    const size_t n = strnlen(name, ATOM_NAME_LIMIT + 1);
    if (n == 0 || n > ATOM_NAME_LIMIT) return out;
    // A lone "#" or a mixed name such as "#12a" does not match here and becomes an ordinary string
    // atom.
    if (name[0] == '#' && n > 1 && std::strspn(name + 1, "0123456789") == n - 1) {
        // "#123" is the integer atom 123; it must fit below the string atoms.
        unsigned long v = 0;
        // Stopping once v reaches 0xC000 keeps a long run of digits from overflowing. "#007" gives
        // 7, while "#0" and "#49152" both end as 0 and are invalid.
        for (size_t i = 1; i < n && v < ATOM_STRING_FIRST; ++i) v = v * 10 + unsigned(name[i] - '0');
        out.integer = v < ATOM_STRING_FIRST ? ATOM(v) : 0;
        out.valid = out.integer != 0;
        return out;
    }
    out.text = name;
    out.length = n;
    out.valid = true;
    return out;
}

class AtomTable {
public:
    ATOM Add(LPCSTR name)
    {
        const AtomName parsed = ParseName(name);
        if (!parsed.valid) return 0;
        if (parsed.integer) return parsed.integer;
        const std::string key = Key(parsed.text, parsed.length);
        auto found = byName_.find(key);
        if (found != byName_.end()) {
            AtomEntry& e = byAtom_[found->second];
            // The count sticks at 0xFFFF; wrapping to 0 would break the rule that a stored atom
            // has a count of at least 1.
            if (e.count < 0xFFFF) ++e.count;
            return found->second;
        }
        const ATOM atom = NextFree();
        if (!atom) return 0;
        // The entry keeps the first spelling and byName_ the folded one: adding "Edit" and then
        // "EDIT" returns one atom, whose name reads back as "Edit".
        byAtom_[atom] = {std::string(parsed.text, parsed.length), 1};
        byName_[key] = atom;
        return atom;
    }

    ATOM Find(LPCSTR name) const
    {
        const AtomName parsed = ParseName(name);
        if (!parsed.valid) return 0;
        if (parsed.integer) return parsed.integer;
        auto found = byName_.find(Key(parsed.text, parsed.length));
        return found == byName_.end() ? 0 : found->second;
    }

    ATOM Delete(ATOM atom)
    {
        // Integer atoms are not counted, so deleting one succeeds and changes nothing. Atom 0
        // misses this test, is not found below, and also returns 0.
        if (atom > 0 && atom < ATOM_STRING_FIRST) return 0;
        auto found = byAtom_.find(atom);
        if (found == byAtom_.end()) return atom;
        if (--found->second.count == 0) {
            // The key is rebuilt from the entry's own name, so it must be erased before the entry
            // is.
            byName_.erase(Key(found->second.name.data(), found->second.name.size()));
            byAtom_.erase(found);
        }
        return 0;
    }

    // An unknown atom leaves an empty string in the buffer and returns 0; a null buffer or a size
    // below 1 writes nothing.
    UINT GetName(ATOM atom, LPSTR buffer, int16_t size) const
    {
        if (!buffer || size <= 0) return 0;
        std::string text;
        if (atom > 0 && atom < ATOM_STRING_FIRST) {
            text = "#" + std::to_string(atom);
        } else {
            auto found = byAtom_.find(atom);
            if (found != byAtom_.end()) text = found->second.name;
        }
        // One place is held back for the terminator: "Hello" with size 4 stores "Hel" and returns
        // 3.
        const size_t n = std::min(text.size(), size_t(size) - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        return UINT(n);
    }

    size_t Count() const { return byAtom_.size(); }

private:
    // The next free string atom, going round the range so that a deleted
    // atom's value is not given out again at once.
    ATOM NextFree()
    {
        // 0x4000 is the number of values from 0xC000 to 0xFFFF, so each is tried once before the
        // table counts as full.
        for (unsigned tries = 0; tries < 0x4000; ++tries) {
            const ATOM atom = next_;
            next_ = next_ == 0xFFFF ? ATOM_STRING_FIRST : ATOM(next_ + 1);
            if (!byAtom_.count(atom)) return atom;
        }
        return 0;
    }

    // The two maps change together: each atom in byName_ has its entry here, which Add relies on
    // when it indexes without checking.
    std::unordered_map<ATOM, AtomEntry> byAtom_;
    std::unordered_map<std::string, ATOM> byName_;
    ATOM next_ = ATOM_STRING_FIRST;
};

struct Atoms {
    std::mutex mutex;
    AtomTable global;
    std::unordered_map<WORD, AtomTable> local;   // instance -> its table
};

Atoms& State() noexcept
{
    static Atoms atoms;
    return atoms;
}

void ResetAtoms() noexcept
{
    Atoms& s = State();
    std::lock_guard lock(s.mutex);
    s.global = AtomTable();
    s.local.clear();
}

const DesktopResetHookRegistration resetHook(ResetAtoms, HOOK_ORDER_MODULES + 1);

}  // namespace

// The tables allocate from the host; running out of host memory ends the
// process, as every allocation failure of the platform's own does.

ATOM GlobalAddAtom(LPCSTR name) noexcept
{
    Atoms& s = State();
    std::lock_guard lock(s.mutex);
    return s.global.Add(name);
}

ATOM GlobalFindAtom(LPCSTR name) noexcept
{
    Atoms& s = State();
    std::lock_guard lock(s.mutex);
    return s.global.Find(name);
}

ATOM GlobalDeleteAtom(ATOM atom) noexcept
{
    Atoms& s = State();
    std::lock_guard lock(s.mutex);
    return s.global.Delete(atom);
}

UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int16_t size) noexcept
{
    Atoms& s = State();
    std::lock_guard lock(s.mutex);
    return s.global.GetName(atom, buffer, size);
}

ATOM AddAtom(LPCSTR name) noexcept
{
    // Fetched before locking, so the module code is not entered with the atom mutex held.
    const WORD instance = ModuleCurrentData();
    Atoms& s = State();
    std::lock_guard lock(s.mutex);
    // Indexing creates the instance's table on its first add; the other local calls use find and
    // create none.
    return s.local[instance].Add(name);
}

ATOM FindAtom(LPCSTR name) noexcept
{
    const WORD instance = ModuleCurrentData();
    Atoms& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.local.find(instance);
    // An empty temporary table stands in for a missing one, so integer atoms still resolve and
    // strings give 0.
    return it == s.local.end() ? AtomTable().Find(name) : it->second.Find(name);
}

ATOM DeleteAtom(ATOM atom) noexcept
{
    const WORD instance = ModuleCurrentData();
    Atoms& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.local.find(instance);
    return it == s.local.end() ? AtomTable().Delete(atom) : it->second.Delete(atom);
}

UINT GetAtomName(ATOM atom, LPSTR buffer, int16_t size) noexcept
{
    const WORD instance = ModuleCurrentData();
    Atoms& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.local.find(instance);
    return it == s.local.end() ? AtomTable().GetName(atom, buffer, size) : it->second.GetName(atom, buffer, size);
}

void AtomReleaseInstance(HINSTANCE instance) noexcept
{
    Atoms& s = State();
    std::lock_guard lock(s.mutex);
    // If the same instance value adds an atom later, it gets a fresh table starting at 0xC000.
    s.local.erase(instance);
}

// Counts distinct names, not the adds made on them.
size_t GlobalAtomCount() noexcept
{
    Atoms& s = State();
    std::lock_guard lock(s.mutex);
    return s.global.Count();
}
