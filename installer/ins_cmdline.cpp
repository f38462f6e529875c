// The installer's command line: its switches and the relaunch form.
#include <cstring>

#include "installer/installer.h"

namespace nxins {

namespace {

bool IsBlank(char c) noexcept
{
    return c == ' ' || c == '\t';
}

// Copies the next blank-separated word into field (cut to the field) and
// returns what follows it.
LPCSTR TakeWord(LPCSTR p, LPSTR field, size_t size) noexcept
{
    while (IsBlank(*p)) ++p;
    size_t n = 0;
    while (*p && !IsBlank(*p)) {
        if (n + 1 < size) field[n++] = *p;
        ++p;
    }
    field[n] = 0;
    return p;
}

BYTE Switches(LPCSTR p) noexcept
{
    BYTE options = 0;
    for (; *p; ++p) {
        if (*p != '/' && *p != '-') continue;
        const char c = char(p[1] | 0x20);
        if (c == 't') options |= OPT_NO_PICTURES;
        if (c == 'd') options |= OPT_LOG;
    }
    return options;
}

}  // namespace

void InsParseCommandLine(LPCSTR cmdLine, InsCommandLine& out) noexcept
{
    out = {};
    LPCSTR p = cmdLine ? cmdLine : "";
    while (IsBlank(*p)) ++p;
    out.relaunch = *p && *p != '/' && *p != '-';
    if (!out.relaunch) {
        out.options = Switches(p);
        return;
    }
    p = TakeWord(p, out.selfName, sizeof out.selfName);
    p = TakeWord(p, out.srcDir, sizeof out.srcDir);
    while (IsBlank(*p)) ++p;
    lstrcpyn(out.rest, p, sizeof out.rest);
    out.options = Switches(p);
}

}  // namespace nxins
