// The diagnostic log INSTALL.LOG ("/d"): started in the temporary
// directory with a header about the machine, and the INI files the
// installation wrote appended at its end.
#include <cstring>

#include "dos/dos.h"
#include "gdi/gdi.h"
#include "installer/installer.h"
#include "kernel/codepage.h"
#include "kernel/system_info.h"

namespace nxins {

namespace {

constexpr char LOG_NAME[] = "INSTALL.LOG";
// A full piece and its terminating zero fit the LOG_LINE_MAX + 1 bytes AppendIni keeps for them.
constexpr WORD LOG_LINE_MAX = 254;  // the characters of an INI line appended at once

// Writes a formatted line (or piece) to the open file; false when it did not go.
bool Put(HFILE file, LPCSTR format, std::initializer_list<WsArg> args = {}) noexcept
{
    char text[WSPRINTF_MAX + 1];
    const int16_t n =
        wvsprintfn(text, sizeof text, format, std::span<const WsArg>(args.begin(), args.size()));
    // _lwrite returns the number of bytes written, so a short write on a full disk counts as a
    // failure just as an error does.
    return _lwrite(file, text, UINT(n)) == UINT(n);
}

bool DeviceCaps(HFILE file) noexcept
{
    const HDC dc = GetDC(HWND{});
    // Without a screen DC the section keeps its heading and the rest of the header still follows.
    if (!dc) return Put(file, "Device Capability:\r\n\r\n");
    // The values are logged without labels, so this order is the only key to reading the line.
    static constexpr int16_t INDEXES[] = {HORZSIZE,    VERTSIZE,  HORZRES,     VERTRES,     LOGPIXELSX,
                                          LOGPIXELSY,  BITSPIXEL, PLANES,      NUMBRUSHES,  NUMPENS,
                                          NUMFONTS,    NUMCOLORS, ASPECTX,     ASPECTY,     ASPECTXY,
                                          PDEVICESIZE, CLIPCAPS,  SIZEPALETTE, NUMRESERVED, COLORRES};
    bool ok = Put(file, "Device Capability:\r\n");
    // After a failed write ok stays false and the remaining turns write nothing. There is no early
    // return, so ReleaseDC below is reached in every case.
    for (size_t i = 0; i < std::size(INDEXES); ++i)
        ok = ok && Put(file, i + 1 < std::size(INDEXES) ? "%d " : "%d\r\n", {GetDeviceCaps(dc, INDEXES[i])});
    ok = ok && Put(file, "Raster, Curve, Line, Polygon, Text: 0x%X 0x%X 0x%X 0x%X 0x%X\r\n",
                   {WORD(GetDeviceCaps(dc, RASTERCAPS)), WORD(GetDeviceCaps(dc, CURVECAPS)),
                    WORD(GetDeviceCaps(dc, LINECAPS)), WORD(GetDeviceCaps(dc, POLYGONALCAPS)),
                    WORD(GetDeviceCaps(dc, TEXTCAPS))});
    ReleaseDC(HWND{}, dc);
    return ok;
}

bool DiskSpace(HFILE file) noexcept
{
    bool ok = Put(file, "\r\nDisk space:\r\n");
    for (int16_t d = 0; d < 26; ++d) {
        const UINT type = GetDriveType(d);
        // Types 0 and 1 are drives that are unknown or absent. Removable drives are passed over
        // too, since asking one for its free space would need a disk in it.
        if (type == 0 || type == 1 || type == DRIVE_REMOVABLE) continue;
        // Drive 2 becomes "C:". DriveFreeK gives 0 for a drive that does not answer, so such a
        // drive is listed with 0 K.
        ok = ok && Put(file, "%c: %ld K bytes\r\n", {char('A' + d), DriveFreeK(char('A' + d))});
    }
    return ok && Put(file, "\r\n");
}

// A directory's entries, one line each, when it has any.
bool Listing(HFILE file, LPCSTR title, LPCSTR dir) noexcept
{
    char pattern[128];
    // The 5 covers a possible backslash, the three characters of "*.*" and the terminating zero. A
    // longer directory is left out without failing the log.
    if (std::strlen(dir) + 5 >= sizeof pattern) return true;
    lstrcpy(pattern, dir);
    // A root such as "C:\" already ends in a backslash and must not get a second one.
    if (pattern[0] && pattern[std::strlen(pattern) - 1] != '\\') lstrcat(pattern, "\\");
    lstrcat(pattern, "*.*");
    find_t f{};
    WORD r = _dos_findfirst(pattern, _A_NORMAL | _A_RDONLY | _A_HIDDEN | _A_SUBDIR, &f);
    // No match is not a write error: the heading is left out and the header goes on.
    if (r != 0) return true;
    bool ok = Put(file, "Files in %s:\r\n", {title});
    for (; r == 0 && ok; r = _dos_findnext(&f)) {
        char name[16];
        OemToAnsi(f.name, name);
        // The size column starts at tab stop 16. With the two leading blanks, a name of 5
        // characters ends at column 7 and needs two tabs, while one of 6 ends at column 8 and
        // needs one.
        ok = Put(file, std::strlen(name) < 6 ? "  %s\t\t" : "  %s\t", {LPCSTR(name)});
        // DOS counts years from 1980 in the top seven bits. 15 gives 95 for 1995, and 23 gives
        // 103, cut to 3 for 2003.
        const int16_t year = int16_t(((f.wr_date >> 9) + 80) % 100);
        // The month is in bits 5 to 8 and the day in bits 0 to 4, so a date word of 0x1E6B prints
        // as " 3-11-95". The time's seconds are not shown.
        ok = ok && Put(file, "%8ld %2d-%02d-%2d %2d:%02d  ",
                       {LONG(f.size), (f.wr_date >> 5) & 15, f.wr_date & 31, year, f.wr_time >> 11,
                        (f.wr_time >> 5) & 63});
        if (f.attrib & _A_SUBDIR)
            ok = ok && Put(file, "<DIR>\r\n");
        else
            ok = ok && Put(file, "%c%c\r\n",
                           {(f.attrib & _A_RDONLY) ? 'R' : '_', (f.attrib & _A_HIDDEN) ? 'H' : '_'});
    }
    return ok && Put(file, "\r\n");
}

// An INI file's lines as a text-mode read of 254 characters gives them,
// each without its last character.
void AppendIni(LPCSTR path) noexcept
{
    InstallerState& s = Ins();
    char oem[128];
    lstrcpyn(oem, path, sizeof oem);
    // The caller's path is ANSI, as the log's heading shows it, but the file functions take OEM
    // names, hence the separate copy.
    AnsiToOem(oem, oem);
    const HFILE file = _lopen(oem, READ | OF_SHARE_DENY_NONE);
    // An INI file that does not exist leaves no trace in the log, not even a heading.
    if (file == HFILE_ERROR) return;
    LogPrintf("\r\n------- %s ------- \r\n", {path});
    char piece[LOG_LINE_MAX + 1];
    WORD used = 0;
    char buffer[512];
    bool more = true;
    // LogPrintf empties logPath when it cannot write, which ends this loop instead of reading the
    // rest of the file for nothing.
    while (more && s.logPath[0]) {
        const UINT n = _lread(file, buffer, sizeof buffer);
        if (n == 0xFFFF || n == 0) more = false;
        for (UINT i = 0; more && i < n; ++i) {
            if (buffer[i] == '\r') continue;  // the text mode's line end is a single LF
            piece[used++] = buffer[i];
            // A piece is complete at a line feed or at 254 characters, whichever comes first, so
            // used never runs past the array.
            if (buffer[i] != '\n' && used < LOG_LINE_MAX) continue;
            piece[used - 1] = 0;
            OemToAnsi(piece, piece);
            LogPrintf("  %s\r\n", {LPCSTR(piece)});
            used = 0;
        }
    }
    // A file that does not end in a line feed leaves its last piece here. The test also keeps used
    // - 1 from falling below zero.
    if (used > 0) {
        piece[used - 1] = 0;
        OemToAnsi(piece, piece);
        LogPrintf("  %s\r\n", {LPCSTR(piece)});
    }
    _lclose(file);
}

}  // namespace

// Writes the whole header to a file the caller has opened and still has to close. The first failed
// write stops the rest and gives 0.
int16_t LogHeader(HFILE file) noexcept
{
    const DWORD version = GetVersion();
    // The low byte is the major version and the high byte the minor one: 0x0A03 is 3.10 and gives
    // true, 0x0003 is 3.0 and gives false.
    const bool win31 = LOBYTE(LOWORD(version)) == 3 && HIBYTE(LOWORD(version)) != 0;
    bool ok = Put(file, "Installer v1.8\r\n") && Put(file, win31 ? "Win 3.1\r\n" : "Win 3.0\r\n") &&
              DeviceCaps(file) && DiskSpace(file);
    const LPCSTR srcDir = ScriptGetString("SRCDIR");
    ok = ok && Put(file, "\r\nInstalled from : %s\r\n", {srcDir ? srcDir : ""});
    char windows[128] = {}, system[128] = {}, twain[128] = {};
    GetWindowsDirectory(windows, sizeof windows);
    GetSystemDirectory(system, sizeof system);
    lstrcpyn(twain, windows, sizeof twain);
    // The 7 is "\TWAIN" with its terminating zero. If that directory does not exist, Listing finds
    // no entries and writes nothing.
    if (std::strlen(twain) + 7 < sizeof twain) lstrcat(twain, "\\TWAIN");
    ok = ok && Listing(file, "Windows", windows) && Listing(file, "Windows System", system) &&
         Listing(file, "TWAIN", twain);
    return ok ? 1 : 0;
}

void LogStart() noexcept
{
    InstallerState& s = Ins();
    // The log counts as off until the header is safely written and closed. Every early return
    // below therefore leaves LogPrintf doing nothing.
    s.logPath[0] = 0;
    char temp[144] = {};
    // Called only to learn the temporary directory. With a unique number of 0 it also creates the
    // file, which is why the next line removes it.
    if (!GetTempFileName(0, "NXI", 0, temp)) return;
    dos_remove(temp);
    if (DriveFreeK(temp[0]) <= 1) {
        ScriptError(s.mainWindow, ERRKIND_PLAIN, FALSE, ERR_LOG_SPACE);
        return;
    }
    char path[128];
    char* slash = std::strrchr(temp, '\\');
    // sizeof LOG_NAME includes the terminating zero: "C:\TEMP\" needs 8 + 12 = 20 bytes of the
    // 128.
    if (!slash || size_t(slash + 1 - temp) + sizeof LOG_NAME > sizeof path) return;
    slash[1] = 0;
    lstrcpy(path, temp);
    lstrcat(path, LOG_NAME);
    const HFILE file = _lcreat(path, 0);
    bool ok = file != HFILE_ERROR && LogHeader(file);
    // The close stands before the && so that it runs even after a failed header. Its own failure
    // also means the log was not written.
    if (file != HFILE_ERROR) ok = _lclose(file) == 0 && ok;
    if (!ok) {
        ScriptError(s.mainWindow, ERRKIND_PLAIN, FALSE, ERR_LOG_WRITE);
        return;
    }
    lstrcpy(s.logPath, path);  // a DOS path, as the appender opens it
    char shown[128];
    OemToAnsi(path, shown);
    ScriptError(s.mainWindow, ERRKIND_PLAIN, FALSE, ERR_LOG_STARTED, {LPCSTR(shown)});
    // The first line to go through LogPrintf, which needs the path stored above and finds the file
    // closed.
    LogPrintf("--------- Run time information ---------\r\n");
}

// OnClose calls this before it destroys the main window, so a failed write can still show its
// warning there.
void LogAppendIniFiles() noexcept
{
    InstallerState& s = Ins();
    if (!s.logPath[0]) return;
    char path[128];
    const LPCSTR target = ScriptGetString("TARGETDIR");
    lstrcpyn(path, target ? target : "", sizeof path);
    // The 11 is the file name with its terminating zero. The name is joined without a separator,
    // so TARGETDIR has to bring its own final backslash.
    if (std::strlen(path) + 11 < sizeof path) {
        lstrcat(path, "FOTREL.INI");
        AppendIni(path);
    }
    for (const char* name : {"\\GALLEX.INI", "\\PIXORA.INI"}) {
        char windows[128] = {};
        GetWindowsDirectory(windows, sizeof windows);
        // AppendIni expects an ANSI path and converts it back itself, so the OEM directory is
        // converted first.
        OemToAnsi(windows, windows);
        if (std::strlen(windows) + std::strlen(name) >= sizeof path) continue;
        lstrcpy(path, windows);
        lstrcat(path, name);
        AppendIni(path);
    }
}

}  // namespace nxins
