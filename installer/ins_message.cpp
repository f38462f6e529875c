// The installer's one message routine, the exit question and the log's appender.
#include <algorithm>

#include "dos/dos.h"
#include "installer/installer.h"
#include "kernel/winmsg.h"

namespace nxins {

namespace {

// Room for the longest text wvsprintfn produces and its terminating zero.
constexpr size_t MESSAGE_BYTES = WSPRINTF_MAX + 1;

// Formats a string of the table with its arguments; a missing string gives
// 5015 with the id, so that every message still says which one it was.
void FormatString(UINT id, std::initializer_list<WsArg> args, LPSTR buffer, size_t size) noexcept
{
    const InsString text(id);
    if (text.Found()) {
        wvsprintfn(buffer, size, text.Text(), std::span<const WsArg>(args.begin(), args.size()));
        return;
    }
    const WsArg idArg[] = {WsArg(id)};
    wvsprintfn(buffer, size, InsString(ERR_NO_TEXT).Text(), idArg);
}

int16_t ShowBox(HWND owner, LPCSTR text, UINT style) noexcept
{
    const InstallerState& s = Ins();
    // Without a message box hook the answer is No, so ExitConfirm never closes the installer
    // unasked.
    if (!s.hooks.messageBox) return INS_IDNO;
    // A named object, because its text must stay valid until the box has closed. It is used while
    // s.caption is still empty, before the shell has loaded it.
    const InsString caption(IDS_CAPTION);
    return s.hooks.messageBox(owner, text, s.caption[0] ? s.caption : caption.Text(), style);
}

void PostToMain(UINT message) noexcept
{
    // The message is posted rather than sent, so the caller finishes its own work before the
    // window handles it.
    const InstallerState& s = Ins();
    if (s.hooks.post) s.hooks.post(s.mainWindow, message);
}

}  // namespace

void ScriptErrorText(int16_t kind, UINT id, std::initializer_list<WsArg> args, LPSTR buffer,
                     size_t size) noexcept
{
    if (!buffer || size == 0) return;
    char prefix[64] = {};
    if (kind == ERRKIND_LINE) {
        const WsArg line[] = {WsArg(ScriptCurrentLine())};
        wvsprintfn(prefix, sizeof prefix, InsString(IDS_LINE_PREFIX).Text(), line);
    } else if (kind == ERRKIND_FATAL) {
        lstrcpyn(prefix, InsString(IDS_FATAL_PREFIX).Text(), sizeof prefix);
    }
    const size_t used = size_t(lstrlen(prefix));
    // lstrcpyn takes a signed 16-bit count. A size of 40000 would turn negative, so it is limited
    // to 32767.
    lstrcpyn(buffer, prefix, int16_t(std::min<size_t>(size, 0x7FFF)));
    // The message overwrites the prefix's terminating zero: after 9 characters of prefix in a
    // buffer of 100 it starts at offset 9 with 91 bytes left. When nothing would fit, the prefix
    // stands alone.
    if (used + 1 < size) FormatString(id, args, buffer + used, size - used);
}

// The result is always 0, so a caller can return it directly as its own failure. Even a fatal
// error comes back to the caller, which must stop by itself, as WM_CLOSE is only posted.
int16_t ScriptError(HWND owner, int16_t kind, BOOL fatal, UINT id, std::initializer_list<WsArg> args) noexcept
{
    char text[MESSAGE_BYTES + 64];
    ScriptErrorText(kind, id, args, text, sizeof text);
    ShowBox(owner, text, INS_MB_OK | (fatal ? INS_MB_ICONSTOP : INS_MB_ICONEXCLAMATION));
    if (fatal) PostToMain(WM_CLOSE);
    return 0;
}

int16_t ExitConfirm(HWND owner) noexcept
{
    const InstallerState& s = Ins();
    char text[MESSAGE_BYTES];
    const UINT id = (s.runFlags & RUN_NOT_COMPLETE) ? IDS_ABORT_INCOMPLETE : IDS_EXIT_COMPLETE;
    FormatString(id, {s.productName}, text, sizeof text);
    const int16_t answer = ShowBox(owner, text, INS_MB_YESNO | INS_MB_ICONEXCLAMATION);
    if (answer == INS_IDYES) PostToMain(WM_CLOSE);
    // Any answer other than Yes, a failed box included, is reported as No.
    return answer == INS_IDYES ? int16_t(INS_IDYES) : int16_t(INS_IDNO);
}

// Opens, extends and closes the log for each call, so no handle stays open between lines and what
// was logged is in the file if the installer ends abruptly.
void LogPrintf(LPCSTR format, std::initializer_list<WsArg> args) noexcept
{
    InstallerState& s = Ins();
    if (!s.logPath[0] || !format) return;
    char text[MESSAGE_BYTES];
    wvsprintfn(text, sizeof text, format, std::span<const WsArg>(args.begin(), args.size()));
    const int16_t length = lstrlen(text);
    const HFILE file = _lopen(s.logPath, WRITE);
    bool ok = file != HFILE_ERROR;
    if (ok) {
        // Origin 2 is the end of the file. Opening for writing starts at offset 0, so without the
        // seek each line would overwrite the header.
        ok = _llseek(file, 0, 2) >= 0 && _lwrite(file, text, UINT(length)) == UINT(length);
        _lclose(file);
    }
    if (!ok) {
        // One warning, then no more log: a box for every later line helps nobody.
        s.logPath[0] = 0;
        // The path is cleared before this box appears, so anything that logs while it is open
        // returns at once instead of raising another warning.
        ScriptError(s.mainWindow, ERRKIND_PLAIN, FALSE, ERR_LOG_WRITE);
    }
}

}  // namespace nxins
