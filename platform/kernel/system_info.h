// The Windows and DOS versions, the mode and processor flags, and the
// free system resources figure.
#pragma once

#include "wintypes.h"

// Low word Windows (low byte 3, high byte 0 or 10), high word DOS (major in
// the high byte), from the desktop's settings.
DWORD GetVersion() noexcept;

enum : DWORD {
    WF_PMODE = 0x0001,
    WF_CPU286 = 0x0002,
    WF_CPU386 = 0x0004,
    WF_CPU486 = 0x0008,
    WF_STANDARD = 0x0010,
    WF_WIN286 = 0x0010,
    WF_ENHANCED = 0x0020,
    WF_WIN386 = 0x0020,
    WF_CPU086 = 0x0040,
    WF_CPU186 = 0x0080,
    WF_LARGEFRAME = 0x0100,
    WF_SMALLFRAME = 0x0200,
    WF_80x87 = 0x0400,
};

// The mode, processor and coprocessor of the desktop's settings. Real mode
// exists only under Windows 3.0 (3.1 then runs in standard mode), and
// enhanced mode needs a 386 or better (a lesser processor runs standard).
DWORD GetWinFlags() noexcept;

enum : UINT {
    GFSR_SYSTEMRESOURCES = 0x0000,
    GFSR_GDIRESOURCES = 0x0001,
    GFSR_USERRESOURCES = 0x0002,
};

// The percentage free of the GDI heap (GDI objects), the USER heap (windows
// and menus, whichever is fuller), or the lesser of both.
UINT GetFreeSystemResources(UINT resource) noexcept;

// The rooms that own windows, menus and GDI objects report their counts
// through a counter and a limit (the count at which their heap is full).
enum class SystemResource { Windows, Menus, GdiObjects };
using SystemResourceCounter = DWORD (*)() noexcept;
void SystemResourceSetCounter(SystemResource kind, SystemResourceCounter counter, DWORD limit) noexcept;
