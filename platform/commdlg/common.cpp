// What every common dialog uses: the extended error, the desktop's templates and texts, message boxes and names.
#include <cstring>

#include "commdlg_internal.h"
#include "dos/dos.h"

// Keeps each task's last dialog error, starts dialogs from a template and turns names between the
// lists' form and the DOS layer's. RunTemplate picks one of three template sources, records
// through SetError why it could not start, and otherwise hands back the value the dialog ended
// with. CommDlgExtendedError later reads that record from the same thread.
DECLARE_RESOURCE_SET(COMMDLG);

namespace commdlg {
namespace {

thread_local DWORD lastError = 0;   // per task: each task runs on a thread of its own

}  // namespace

void SetError(DWORD error) noexcept { lastError = error; }

std::string LoadText(WORD id)
{
    char buffer[256];
    const int16_t n = ResourceSetLoadString(ResourceSet_COMMDLG(), id, buffer, sizeof buffer);
    // A missing string (zero or a negative count) becomes an empty one here, so the buffer is
    // never read uninitialised.
    return std::string(buffer, size_t(n > 0 ? n : 0));
}

int16_t Message(HWND dialog, WORD id, const std::string& text, UINT style) noexcept
{
    const std::string format = LoadText(id);
    char message[512];
    wvsprintfn(message, sizeof message, format.c_str(), std::span<const WsArg>({WsArg(text.c_str())}));
    char caption[80] = {};
    GetWindowText(dialog, caption, sizeof caption);
    return MessageBox(dialog, message, caption, style);
}

int16_t RunTemplate(HINSTANCE instance, LPCSTR templateName, bool fromHandle, WORD ownTemplate, HWND owner,
                    DLGPROC proc, LPARAM param) noexcept
{
    int16_t result = -1;
    if (fromHandle) {
        if (!instance) {
            SetError(CDERR_NOHINSTANCE);
            return -1;
        }
        // With this flag, instance carries the global handle of the template block itself. The
        // block stays the caller's and is not freed here, unlike the copy made below.
        result = DialogBoxIndirectParam(ModuleCurrentInstance(), HGLOBAL(WORD(instance)), owner, proc, param);
    } else if (templateName) {
        if (!instance) {
            SetError(CDERR_NOHINSTANCE);
            return -1;
        }
        if (!FindResource(instance, templateName, RT_DIALOG)) {
            SetError(CDERR_FINDRESFAILURE);
            return -1;
        }
        result = DialogBoxParam(instance, templateName, owner, proc, param);
    } else {
        const std::span<const BYTE> bytes =
            ResourceSetBytes(ResourceSet_COMMDLG(), MAKEINTRESOURCE(ownTemplate), RT_DIALOG);
        // An empty span means the resource is missing, so nothing is allocated, and the test below
        // tells that apart from a failed allocation.
        const HGLOBAL block = bytes.empty() ? HGLOBAL{} : GlobalAlloc(GMEM_MOVEABLE, DWORD(bytes.size()));
        if (!block) {
            SetError(bytes.empty() ? CDERR_FINDRESFAILURE : CDERR_MEMALLOCFAILURE);
            return -1;
        }
        if (void* p = GlobalLock(block)) {
            std::memcpy(p, bytes.data(), bytes.size());
            GlobalUnlock(block);
            // The call is modal and returns only after the dialog has ended, so the block can be
            // freed right after it.
            result = DialogBoxIndirectParam(ModuleCurrentInstance(), block, owner, proc, param);
        }
        GlobalFree(block);
    }
    return result;
}

std::string ToDos(const std::string& ansi)
{
    std::string s = ansi;
    // Upper-casing comes first because AnsiUpper reads the ANSI character set; after AnsiToOem the
    // accented letters would have other codes. ToShown runs the opposite order for the same
    // reason.
    AnsiUpper(s.data());
    AnsiToOem(s.c_str(), s.data());
    return s;
}

std::string ToShown(const std::string& oem)
{
    std::string s = oem;
    OemToAnsi(s.c_str(), s.data());
    AnsiLower(s.data());
    return s;
}

std::string CurrentDirShown()
{
    char cwd[80] = {};
    if (!_getcwd(cwd, sizeof cwd)) return "c:\\";
    return ToShown(cwd);
}

}  // namespace commdlg

DWORD CommDlgExtendedError() noexcept { return commdlg::lastError; }
