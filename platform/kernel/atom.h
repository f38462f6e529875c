// Atoms: the desktop-wide global atom table and each instance's local table.
#pragma once

#include "wintypes.h"

// String atoms are 0xC000-0xFFFF. A value below 0xC000 passed where a name
// is wanted (MAKEINTATOM), or a name "#123", is an integer atom: itself.
constexpr ATOM ATOM_STRING_FIRST = 0xC000;
constexpr size_t ATOM_NAME_LIMIT = 255;   // characters in a name
inline LPCSTR MAKEINTATOM(WORD value) noexcept { return reinterpret_cast<LPCSTR>(uintptr_t(value)); }

// Names compare ignoring case; each add counts and each delete uncounts,
// the atom going at 0. Add and find return 0 for an empty, overlong or
// malformed name; delete returns 0, or the atom when it names nothing.
// GetAtomName copies at most size - 1 characters and returns the number copied.
ATOM GlobalAddAtom(LPCSTR name) noexcept;
ATOM GlobalFindAtom(LPCSTR name) noexcept;
ATOM GlobalDeleteAtom(ATOM atom) noexcept;
UINT GlobalGetAtomName(ATOM atom, LPSTR buffer, int16_t size) noexcept;

// The local forms act on the table of the running code's instance.
ATOM AddAtom(LPCSTR name) noexcept;
ATOM FindAtom(LPCSTR name) noexcept;
ATOM DeleteAtom(ATOM atom) noexcept;
UINT GetAtomName(ATOM atom, LPSTR buffer, int16_t size) noexcept;

// Drops an instance's local table when the instance goes.
void AtomReleaseInstance(HINSTANCE instance) noexcept;
// Live string atoms of the global table, for leak checks.
size_t GlobalAtomCount() noexcept;
