// Everything a program of the suite sees of the emulated desktop: each platform room's public header.
#pragma once

#include "kernel/kernel.h"

#if __has_include("user/user.h")
#include "user/user.h"
#endif
#if __has_include("gdi/gdi.h")
#include "gdi/gdi.h"
#endif
#if __has_include("screen/screen.h")
#include "screen/screen.h"
#endif
#if __has_include("dos/dos.h")
#include "dos/dos.h"
#endif
#if __has_include("mm/mm.h")
#include "mm/mm.h"
#endif
#if __has_include("video/video.h")
#include "video/video.h"
#endif
#if __has_include("acm/acm.h")
#include "acm/acm.h"
#endif
#if __has_include("commdlg/commdlg.h")
#include "commdlg/commdlg.h"
#endif
#if __has_include("lz/lz.h")
#include "lz/lz.h"
#endif
#if __has_include("twain/twain.h")
#include "twain/twain.h"
#endif
#if __has_include("print/print.h")
#include "print/print.h"
#endif
#if __has_include("dde/dde.h")
#include "dde/dde.h"
#endif
#if __has_include("progman/progman.h")
#include "progman/progman.h"
#endif
