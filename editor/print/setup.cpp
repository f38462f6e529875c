// Printer Setup: the list of printers WIN.INI [devices] names, the choice
// among them and the driver's own set-up dialog.
#include <cstring>

#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "print.h"
#include "print/print.h"
#include "user/user.h"

namespace fotrel {

namespace {

// Lets the user pick a printer from the WIN.INI list and stores the choice in the shell's
// selection. When the dialog opens, PrinterListBuild fills a global memory block with one entry
// per device and port, and the list box shows each entry as a line of text. OK and the set-up
// button find the entry again by comparing that text, so the lines must all come from LineText.
// The block is kept until WM_DESTROY and locked only while it is filled or read.
constexpr WORD IDS_ON = 247;  // " on "
constexpr size_t NULL_PORT_CHARS = 31;
constexpr size_t DEVICE_VALUE_CHARS = 127;
constexpr size_t LINE_CHARS = 200;

struct SetupDialogState {
    HGLOBAL list;
    int16_t count;
};
// One state per module instance, with a thread-local one to fall back on when there is none.
SetupDialogState& SetupState() noexcept
{
    static thread_local SetupDialogState loose;
    SetupDialogState* s = ModuleInstanceState<SetupDialogState>();
    return s ? *s : loose;
}

// Copies [a, b) without its surrounding blanks into a field; false when it does not fit.
bool TakeField(const char* a, const char* b, char* field, size_t size) noexcept
{
    while (a < b && BYTE(*a) <= ' ') ++a;
    while (b > a && BYTE(b[-1]) <= ' ') --b;
    const size_t n = size_t(b - a);
    // Refuses rather than truncates, keeping one byte for the terminator: a field of 32 takes at
    // most 31 characters. On refusal the field is unchanged.
    if (n >= size) return false;
    std::memcpy(field, a, n);
    field[n] = 0;
    return true;
}

// "<device> on <port>"
void LineText(const char* device, const char* port, char (&line)[LINE_CHARS]) noexcept
{
    char on[16] = " on ";
    LoadString(Shell().instance, IDS_ON, on, int16_t(sizeof on));
    lstrcpyn(line, device, int16_t(sizeof line));
    const size_t used = std::strlen(line);
    lstrcpyn(line + used, on, int16_t(sizeof line - used));
    const size_t used2 = std::strlen(line);
    lstrcpyn(line + used2, port, int16_t(sizeof line - used2));
}

// The entry whose line is the list's selected line; -1 when none.
int16_t SelectedEntry(HWND dialog, const PrinterListEntry* entries, int16_t count) noexcept
{
    // LB_GETTEXT takes no buffer size, so the length is asked for first and must be below 200 to
    // leave room for the terminator. The text is compared because a list box position need not be
    // an index into entries; of equal lines the first entry wins.
    const LRESULT at = SendDlgItemMessage(dialog, ID_PRINTER_LIST, LB_GETCURSEL, 0, 0);
    if (at < 0 ||
        SendDlgItemMessage(dialog, ID_PRINTER_LIST, LB_GETTEXTLEN, WPARAM(at), 0) >= LRESULT(LINE_CHARS))
        return -1;
    char selected[LINE_CHARS] = {};
    SendDlgItemMessage(dialog, ID_PRINTER_LIST, LB_GETTEXT, WPARAM(at), PtrToLParam(selected));
    for (int16_t i = 0; i < count; ++i) {
        char line[LINE_CHARS];
        LineText(entries[i].device, entries[i].port, line);
        if (std::strcmp(line, selected) == 0) return i;
    }
    return -1;
}

BOOL SetupInit(HWND dialog) noexcept
{
    SetupDialogState& st = SetupState();
    st.list =
        GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(PRINTER_LIST_ENTRIES) * sizeof(PrinterListEntry));
    st.count = st.list ? PrinterListBuild(st.list) : int16_t(0);
    if (st.count <= 0) {
        ShowErrorCode(dialog, ERR_NO_PRINTER, DWORD(0), DWORD(0));
        EndDialog(dialog, 0);
        if (st.list) GlobalFree(st.list);
        // Cleared after the free so that WM_DESTROY does not free the block again.
        st.list = HGLOBAL{};
        return TRUE;
    }
    const auto* entries = static_cast<const PrinterListEntry*>(GlobalLock(st.list));
    if (!entries) return TRUE;
    char current[LINE_CHARS];
    const PrinterSelection& sel = Shell().printer;
    LineText(sel.device, sel.port, current);
    bool chosen = false;
    for (int16_t i = 0; i < st.count; ++i) {
        char line[LINE_CHARS];
        LineText(entries[i].device, entries[i].port, line);
        const LRESULT at = SendDlgItemMessage(dialog, ID_PRINTER_LIST, LB_ADDSTRING, 0, PtrToLParam(line));
        // A line matches when it begins with the current printer's text, and only the first match
        // is selected.
        if (!chosen && at >= 0 && std::strncmp(line, current, std::strlen(current)) == 0) {
            SendDlgItemMessage(dialog, ID_PRINTER_LIST, LB_SETCURSEL, WPARAM(at), 0);
            chosen = true;
        }
    }
    GlobalUnlock(st.list);
    PlaceWindow(dialog, 1);
    return TRUE;
}

void SetupOk(HWND dialog) noexcept
{
    SetupDialogState& st = SetupState();
    const HCURSOR previous = SetCursor(
        Shell().waitCursor ? Shell().waitCursor : LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    if (const auto* entries = st.list ? static_cast<const PrinterListEntry*>(GlobalLock(st.list)) : nullptr) {
        const int16_t i = SelectedEntry(dialog, entries, st.count);
        // With nothing selected the old printer stays, yet the dialog still ends with 1.
        if (i >= 0) {
            PrinterSelection& sel = Shell().printer;
            std::memcpy(sel.device, entries[i].device, sizeof sel.device);
            std::memcpy(sel.driver, entries[i].driver, sizeof sel.driver);
            std::memcpy(sel.port, entries[i].port, sizeof sel.port);
        }
        GlobalUnlock(st.list);
    }
    SetCursor(previous);
    EndDialog(dialog, 1);
}

void SetupDriverDialog(HWND dialog) noexcept
{
    SetupDialogState& st = SetupState();
    const auto* entries = st.list ? static_cast<const PrinterListEntry*>(GlobalLock(st.list)) : nullptr;
    if (!entries) return;
    const int16_t i = SelectedEntry(dialog, entries, st.count);
    // The driver's dialog may change WIN.INI: work on a copy of the entry.
    PrinterListEntry entry{};
    if (i >= 0) entry = entries[i];
    GlobalUnlock(st.list);
    if (i >= 0) PrinterDeviceMode(dialog, entry.device, entry.driver, entry.port);
}

}  // namespace

int16_t PrinterListBuild(HGLOBAL list) noexcept
{
    auto* entries = static_cast<PrinterListEntry*>(GlobalLock(list));
    if (!entries) return 0;
    // The block's own size limits the list as well, so a smaller block is filled only as far as it
    // reaches.
    const size_t capacity = GlobalSize(list) / sizeof(PrinterListEntry);
    const int16_t limit = int16_t(capacity < size_t(PRINTER_LIST_ENTRIES) ? capacity : PRINTER_LIST_ENTRIES);

    char nullPort[NULL_PORT_CHARS + 1];
    GetProfileString("windows", "NullPort", "None", nullPort, int16_t(sizeof nullPort));
    char keys[512];
    const int16_t length = GetProfileString("devices", nullptr, "", keys, int16_t(sizeof keys));
    int16_t count = 0;
    // With a null key the call returns the key names, each ended by a zero and the whole by one
    // more: for A and BC the pointer moves on by 2 and then 3 bytes and stops at the empty string.
    for (const char* key = keys; length > 0 && *key && count < limit; key += std::strlen(key) + 1) {
        char value[DEVICE_VALUE_CHARS + 1];
        GetProfileString("devices", key, "", value, int16_t(sizeof value));
        // A key without a value discards the entries found so far and ends the search with an
        // empty list.
        if (!value[0]) {
            count = 0;
            break;
        }
        PrinterListEntry e{};
        if (!TakeField(key, key + std::strlen(key), e.device, sizeof e.device)) continue;
        const char* comma = std::strchr(value, ',');
        const char* driverEnd = comma ? comma : value + std::strlen(value);
        if (!TakeField(value, driverEnd, e.driver, sizeof e.driver)) continue;
        // Adds one entry per port: PSCRIPT,LPT1:,LPT2: gives two with the same driver. count moves
        // on only for a real port, so a null-port entry is not counted even when it comes last.
        auto add = [&](const char* a, const char* b) {
            if (count >= limit || !TakeField(a, b, e.port, sizeof e.port)) return;
            // An entry on the null port is overwritten by the next one.
            entries[count] = e;
            if (std::strcmp(e.port, nullPort) != 0) ++count;
        };
        if (!comma) {
            add(nullPort, nullPort + std::strlen(nullPort));
            continue;
        }
        for (const char* p = comma + 1;;) {
            const char* end = std::strchr(p, ',');
            add(p, end ? end : p + std::strlen(p));
            if (!end) break;
            p = end + 1;
        }
    }
    GlobalUnlock(list);
    return count;
}

int16_t PrinterDeviceMode(HWND owner, const char* device, const char* driver, const char* port) noexcept
{
    char file[32];
    // 19 characters plus .DRV and the terminator make 24, which fits in file. A longer name
    // returns 0, as does a failed load, reported by a value below 32.
    if (lstrlen(driver) > 19) return 0;
    lstrcpy(file, driver);
    lstrcat(file, ".DRV");
    const HINSTANCE library = LoadLibrary(file);
    if (WORD(library) < 32) return 0;
    if (const auto mode = reinterpret_cast<DEVICEMODEPROC>(GetProcAddress(library, "DEVICEMODE")))
        mode(owner, library, device, port);
    // Freed only after the driver's dialog has returned, as its code lives in the library. The
    // result is 1 even when DEVICEMODE is not found.
    FreeLibrary(library);
    return 1;
}

BOOL DLGPROCPRINTSETUP(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            return SetupInit(dialog);
        case WM_COMMAND:
            switch (wParam) {
                case IDOK:
                    SetupOk(dialog);
                    return TRUE;
                case ID_PRINTER_SETUP_BUTTON:
                    SetupDriverDialog(dialog);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        case WM_DESTROY:
            // Frees the list for OK and Cancel alike, so neither of them has to.
            if (SetupState().list) GlobalFree(SetupState().list);
            SetupState().list = HGLOBAL{};
            return FALSE;
        default:
            return FALSE;
    }
}

int16_t PrinterRunSetup(HWND owner) noexcept
{
    const int16_t result = RunDialog(Shell().instance, DLG_PRINTER_SETUP, owner, DLGPROCPRINTSETUP);
    // Only OK ends the dialog with 1; a cancel or an empty printer list skips the probe.
    if (result == 1) PrinterProbe();
    return result;
}

}  // namespace fotrel
