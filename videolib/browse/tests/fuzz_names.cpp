// Fuzzes what NBROWSE reads from outside: typed names and paths through the
// checks and the splitting, and WIN.INI [intl] pictures and separators
// through the date, time and size texts. Every text must end inside its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "browse_internal.h"
#include "kernel/desktop.h"

using namespace nbrowse;

namespace {

void MustEnd(const char* text, size_t size)
{
    if (strnlen(text, size) >= size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const auto root = std::filesystem::temp_directory_path() / ("fotrel-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    DesktopConfig config;
    config.root = root;
    config.headless = true;
    config.clock = ClockKind::Virtual;
    DesktopStart(config);
    TaskAdoptThread("FUZZ");
    DosFirstStart();
    outside::RegisterAll();
    RegisterModule();
    LoadLibrary("NBROWSE.DLL");
    // The desktop keeps threads that static destructors cannot end: a run
    // that finishes leaves at once.
    std::atexit([] { ::_exit(0); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BrowseState* s = Browse();
    if (!s || size < 4) return 0;
    const WORD date = WORD(data[0] | data[1] << 8), time = WORD(data[2] | data[3] << 8);
    const std::string text(reinterpret_cast<const char*>(data + 4), size - 4);
    const char* t = text.c_str();

    for (int16_t mode = 1; mode <= 3; ++mode)
        for (BOOL flags = 0; flags < 4; ++flags) NameCheck(t, flags & 1, flags & 2, mode);
    char name[13], directory[NB_PATH_BYTES], full[NB_PATH_BYTES];
    PathSplit(t, name, directory);
    MustEnd(name, sizeof name);
    MustEnd(directory, sizeof directory);
    if (BrowseFullPath(t, full)) MustEnd(full, sizeof full);

    // The [intl] fields as the profile would fill them: cut to their buffers.
    lstrcpyn(s->shortDate, t, sizeof s->shortDate);
    AnsiUpper(s->shortDate);
    lstrcpyn(s->timeSep, t, sizeof s->timeSep);
    lstrcpyn(s->s1159, t, sizeof s->s1159);
    lstrcpyn(s->s2359, t + std::min<size_t>(text.size(), 3), sizeof s->s2359);
    lstrcpyn(s->thousand, t, sizeof s->thousand);
    s->iTime = int16_t(data[0] & 1);
    s->iTLzero = int16_t(data[1] & 1);
    char out[FORMAT_TEXT_BYTES];
    FormatDate(out, date, sizeof out);
    MustEnd(out, sizeof out);
    FormatTime(out, time, sizeof out);
    MustEnd(out, sizeof out);
    FormatSize(DWORD(date) << 16 | time, out, sizeof out);
    MustEnd(out, sizeof out);
    return 0;
}
