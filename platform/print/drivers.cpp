// The printer models, the driver modules that carry them, and the set-up
// dialog behind each driver's DEVICEMODE entry.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <span>

#include "gdi/gdi.h"
#include "kernel/desktop.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "kernel/task.h"
#include "print_internal.h"
#include "user/user.h"

DECLARE_RESOURCE_SET(PRINTDRV);

namespace printdrv {

namespace {

// What every model can do; the table adds RC_DIBTODEV or RC_BANDING, and NextBand picks its step
// by the latter.
constexpr WORD RC_BASE = RC_BITBLT | RC_BITMAP64 | RC_STRETCHBLT | RC_STRETCHDIB;

// Per driver the device-specific models come before its default.
constexpr PrinterModel MODELS[] = {
    // PostScript: mono, and colour for a device whose name says so.
    {"PSCRIPT", "Color", Tech::PostScript, 300, 300, 1, 1, 8, RC_BASE | RC_DIBTODEV, false},
    {"PSCRIPT", "", Tech::PostScript, 300, 300, 1, 1, 2, RC_BASE | RC_DIBTODEV, false},
    // 300-dpi mono laser, banding; the basic model lacks device-independent
    // bitmaps and BANDINFO.
    {"LASER", "Basic", Tech::Raster, 300, 300, 1, 1, 2, RC_BASE | RC_BANDING, false},
    {"LASER", "", Tech::Raster, 300, 300, 1, 1, 2, RC_BASE | RC_BANDING | RC_DIBTODEV, true},
    // Colour ink jet: three 1-bit planes, red, green, blue, not banding.
    {"COLORJET", "", Tech::Raster, 180, 180, 1, 3, 8, RC_BASE | RC_DIBTODEV, false},
    // 24-pin dot matrix, banding.
    {"EPSON24", "", Tech::Raster, 180, 180, 1, 1, 2, RC_BASE | RC_BANDING, false},
    // 9-pin dot matrix with unequal resolutions.
    {"DOTMTX", "", Tech::Raster, 120, 72, 1, 1, 2, RC_BASE | RC_BANDING, false},
};

bool ContainsNoCase(const char* text, const char* part) noexcept
{
    // An empty part matches any text. Comparing i + n with m, not i with m - n, avoids unsigned
    // wrap when the part is longer than the text.
    const size_t n = std::strlen(part), m = std::strlen(text);
    for (size_t i = 0; i + n <= m; ++i) {
        size_t k = 0;
        while (k < n && std::toupper(BYTE(text[i + k])) == std::toupper(BYTE(part[k]))) ++k;
        if (k == n) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The set-up dialog

constexpr WORD SETUP_DIALOG = 1;
// The two orientation ids must stay adjacent, because CheckRadioButton clears the whole range
// between them.
constexpr int16_t ID_TITLE = 101, ID_PORTRAIT = 102, ID_LANDSCAPE = 103, ID_COPIES = 104;
constexpr int16_t MAX_COPIES = 99;

// Lives on DEVICEMODE's stack while the dialog runs; the dialog edits this copy, and the profile
// is written only after OK.
struct SetupRequest {
    const char* device;
    const char* port;
    DeviceSettings settings;
};
// The dialog procedure gets no pointer of its own, so it finds the request here. Non-null also
// marks a set-up dialog as open on this thread.
thread_local SetupRequest* setup = nullptr;

void SetupInit(HWND dialog) noexcept
{
    char title[200];
    std::snprintf(title, sizeof title, "%s on %s", setup->device, setup->port);
    SetDlgItemText(dialog, ID_TITLE, title);
    CheckRadioButton(dialog, ID_PORTRAIT, ID_LANDSCAPE,
                     setup->settings.landscape ? ID_LANDSCAPE : ID_PORTRAIT);
    SetDlgItemInt(dialog, ID_COPIES, UINT(setup->settings.copies), FALSE);
}

// Checks the copies before storing anything, so a refused entry leaves both settings as they were
// and the dialog open.
bool SetupTake(HWND dialog) noexcept
{
    BOOL ok = FALSE;
    const UINT copies = GetDlgItemInt(dialog, ID_COPIES, &ok, FALSE);
    // ok is false when the field holds no number.
    if (!ok || copies < 1 || copies > UINT(MAX_COPIES)) {
        MessageBox(dialog, "Copies must be between 1 and 99.", "Printer Setup", MB_OK | MB_ICONEXCLAMATION);
        SetFocus(GetDlgItem(dialog, ID_COPIES));
        return false;
    }
    setup->settings.copies = int16_t(copies);
    setup->settings.landscape = IsDlgButtonChecked(dialog, ID_LANDSCAPE) != 0;
    return true;
}

BOOL SetupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) noexcept
{
    switch (message) {
        case WM_INITDIALOG:
            SetupInit(dialog);
            // TRUE lets the dialog manager set the initial focus.
            return TRUE;
        case WM_COMMAND:
            switch (wParam) {
                case ID_PORTRAIT:
                case ID_LANDSCAPE:
                    CheckRadioButton(dialog, ID_PORTRAIT, ID_LANDSCAPE, int16_t(wParam));
                    return TRUE;
                case IDOK:
                    // The value given to EndDialog is what DialogBox returns: 1 to save, 0 to
                    // discard.
                    if (SetupTake(dialog)) EndDialog(dialog, 1);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
                default:
                    return FALSE;
            }
        default:
            return FALSE;
    }
}

void DEVICEMODE(HWND owner, HINSTANCE driver, LPCSTR device, LPCSTR port) noexcept
{
    // A second call while the dialog is open on this thread would replace the request in use, so
    // it is ignored.
    if (setup || !device || !port) return;
    SetupRequest request{device, port, ReadDeviceSettings(device, port)};
    setup = &request;
    const int16_t result = DialogBox(driver, MAKEINTRESOURCE(SETUP_DIALOG),
                                     owner && IsWindow(owner) ? owner : HWND{}, SetupDialogProc);
    // Cleared before the broadcast, whose receivers may open the set-up again, and before the
    // request goes out of scope.
    setup = nullptr;
    DesktopLog("printer set-up of %s on %s: %s", device, port, result == 1 ? "changed" : "cancelled");
    // Anything but 1, a dialog that failed to open included, leaves the profile unchanged.
    if (result != 1) return;
    // Saved before the broadcast, so that a window rereading the settings on WM_DEVMODECHANGE
    // finds the new ones.
    WriteDeviceSettings(device, port, request.settings);
    SendMessage(HWND_BROADCAST, WM_DEVMODECHANGE, 0, PtrToLParam(device));
}

int LibMain(HINSTANCE, WORD, WORD, LPSTR) noexcept
{
    return 1;
}

// All the drivers share this table; the device and port passed in, not the module, select the
// settings.
const ModuleExport EXPORTS[] = {
    {"DEVICEMODE", 13, ModuleExportProc(DEVICEMODE)},
};

// The name must be a string literal, since it is joined to ".DRV": "LASER" gives LASER.DRV, the
// file name that Open looks up.
#define PRINT_DRIVER(name)                                                                               \
    ModuleDesc                                                                                           \
    {                                                                                                    \
        name ".DRV", name, MODULE_LIBRARY, nullptr, LibMain, nullptr, EXPORTS, ResourceSet_PRINTDRV(), 0 \
    }

}  // namespace

const PrinterModel* ModelFor(const char* driver, const char* device) noexcept
{
    if (!driver) return nullptr;
    for (const PrinterModel& m : MODELS) {
        if (lstrcmpi(m.driver, driver) != 0) continue;
        // The first fit wins, so an unmarked model placed earlier would hide the marked ones. For
        // LASER, "Basic Laser" takes the Basic model and any other name, or none, the unmarked
        // one.
        if (!m.deviceMark[0] || (device && ContainsNoCase(device, m.deviceMark))) return &m;
    }
    return nullptr;
}

std::span<const PrinterModel> Models() noexcept
{
    return MODELS;
}

DeviceSettings ReadDeviceSettings(const char* device, const char* port) noexcept
{
    char section[200];
    // WriteDeviceSettings builds the same "device,port" section name; the two must agree or saved
    // settings are not found.
    std::snprintf(section, sizeof section, "%s,%s", device ? device : "", port ? port : "");
    DeviceSettings s;
    s.landscape = GetProfileInt(section, "Orientation", 1) == 2;
    const int16_t copies = GetProfileInt(section, "Copies", 1);
    // A stored count outside 1 to 99 falls back to 1: 150 gives 1, where SETCOPYCOUNT would give
    // 99.
    s.copies = copies >= 1 && copies <= MAX_COPIES ? copies : int16_t(1);
    return s;
}

void WriteDeviceSettings(const char* device, const char* port, const DeviceSettings& s) noexcept
{
    char section[200], copies[8];
    std::snprintf(section, sizeof section, "%s,%s", device, port);
    std::snprintf(copies, sizeof copies, "%d", s.copies);
    WriteProfileString(section, "Orientation", s.landscape ? "2" : "1");
    WriteProfileString(section, "Copies", copies);
}

void RegisterDriverModules() noexcept
{
    // Static, so the descriptors outlive this call.
    static const ModuleDesc DRIVERS[] = {PRINT_DRIVER("PSCRIPT"), PRINT_DRIVER("LASER"),
                                         PRINT_DRIVER("COLORJET"), PRINT_DRIVER("EPSON24"),
                                         PRINT_DRIVER("DOTMTX")};
    for (const ModuleDesc& d : DRIVERS) ModuleRegisterBuiltin(d);
}

}  // namespace printdrv

void PrintRegisterDrivers() noexcept
{
    // A printer DC needs both steps: GDI reaches Open through the installed table, and Open
    // refuses a driver whose module is not found.
    printdrv::RegisterDriverModules();
    printdrv::InstallGdiProcs();
}
