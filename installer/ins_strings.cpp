// The installer's string table: its captions, questions and messages.
//
// The table stands here, in code, until the installer's resource script is
// compiled into the program; then InsLoadString reads the resources instead.
#include "installer/installer.h"

#include <algorithm>

namespace nxins {

namespace {

struct InsString {
    UINT id;
    const char* text;
};

// Sorted by id.
constexpr InsString INS_STRINGS[] = {
    {1001, "Norix Installer"},
    {1002, "Fatal error: "},
    {1003, "Line(%d): "},
    {1004, "%s will not be installed completely if you abort now. Do you want to abort?"},
    {1005, "%s has been installed sucessfully. Do you want to exit now?"},
    {1007, "Installation of %s is not complete."},
    {1013, "Free space on this drive:"},
    {1014, "Total space needed: "},
    {1015, "&Yes"},
    {1016, "&No"},
    {1017, "OK"},
    {1018, "&Skip"},
    {1019, "&About Norix Installer..."},
    {1020, "C:\\"},
    {1201, "\x82\xA0"},   // one character on a double-byte system, two elsewhere
    {2001, "Temporary Directory"},
    {2002, "Installation needs %dK temporary space, please specify a directory with enough space."},
    {2003, "Boot Directory"},
    {2004, "Please enter the boot drive (and path name if any)."},
    {2005, "Windows Directory"},
    {2006, "Please enter the full path of your Windows directory."},
    {5001, "Memory allocation failed while %s"},
    {5002, "Open file '%s' failed"},
    {5004, "Can't create directory '%s'"},
    {5005, "Can't remove directory or file '%s'"},
    {5006, "Can't initialize window"},
    {5007, "Drive %c does not exist"},
    {5008, "Can't execute %s"},
    {5009, "Load module fail, error code:%s"},
    {5010, "Reading '%s' failed"},
    {5011, "Writing '%s' failed"},
    {5012, "Create %s object fail"},
    {5013, "Create control fail, '%s'"},
    {5014, "Directory %s does not exist"},
    {5015, "Error id:%d, please use testing version to check first"},
    {5016, "Get procedure address fail"},
    {5017, "Invoke PROGMAN.EXE fail, create group fail"},
    {5019, "Can't write to %s, this part of installation is not successful."},
    {5020, "'%s' is not a legal full pathname."},
    {5021, "'%s', invalid pathname."},
    {5022, "Can't write file on %s, installation is not complete."},
    {9001, "Space of user's temp directory is not enough to keep log file."},
    {9002, "Installation log file %s is initialized."},
    {9003, "Write log file failed."},
};

static_assert(std::is_sorted(std::begin(INS_STRINGS), std::end(INS_STRINGS),
                             [](const InsString& a, const InsString& b) { return a.id < b.id; }));

}  // namespace

LPCSTR InsStringText(UINT id) noexcept
{
    const auto it = std::lower_bound(std::begin(INS_STRINGS), std::end(INS_STRINGS), id,
                                     [](const InsString& s, UINT v) { return s.id < v; });
    return it != std::end(INS_STRINGS) && it->id == id ? it->text : nullptr;
}

int16_t InsLoadString(UINT id, LPSTR buffer, int16_t size) noexcept
{
    if (!buffer || size <= 0) return 0;
    const LPCSTR text = InsStringText(id);
    if (!text) {
        buffer[0] = 0;
        return 0;
    }
    lstrcpyn(buffer, text, size);
    return lstrlen(buffer);
}

}  // namespace nxins
