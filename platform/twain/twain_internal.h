// What the source manager's pieces and the test source share inside the room.
#pragma once

#include <cstddef>

#include "kernel/kernel.h"
#include "twain.h"

namespace twain {

// A source found on the disk: its stub file and the identity it gave.
struct DsmSource {
    char file[80];
    TW_IDENTITY identity;
};

// C:\WINDOWS\TWAIN, from the Windows directory.
bool DsmSourceDirectory(char* dir, size_t size) noexcept;
// Lists the *.DS files of the source directory in name order, asking each
// for its identity on behalf of origin; their Ids are numbered from 0x100.
WORD DsmListSources(TW_IDENTITY* origin, DsmSource* out, WORD capacity) noexcept;
// The index of the source the user selected last (TWAIN.INI), else 0; -1
// without sources.
int16_t DsmDefaultSource(const DsmSource* sources, WORD count) noexcept;
void DsmSetDefaultSource(const DsmSource& source) noexcept;
// The Select Source dialog over the sources, owned by parent, with the one
// named by current (else the default) selected: the chosen index, or -1
// when the user cancelled.
int16_t DsmSelectSource(HINSTANCE dsm, HWND parent, const DsmSource* sources, WORD count,
                        const TW_IDENTITY* current) noexcept;

void RegisterDsm() noexcept;
void RegisterTestSource() noexcept;

}  // namespace twain
