// Program Manager groups through DDE: the hidden DDE window, the PROGMAN
// conversation (Program Manager started when nobody answers), NEW GROUP and
// NEW ITEM, the end of the conversation, and the groups GROUPS lists.
#include <cstring>

#include "dde/dde.h"
#include "dos/dos.h"
#include "installer/installer.h"
#include "kernel/atom.h"
#include "kernel/clock.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "kernel/resource.h"
#include "kernel/task.h"

namespace nxins {

namespace {

// Drives Program Manager with DDE commands sent from a hidden window. Connect broadcasts an
// initiate, OnAck picks the window to talk to, and ProgmanExecute posts a command and waits in its
// own message loop until OnAck or OnTerminate sets a flag in the shared DdeState. DdeCreateWindow
// must come before all of this, and DdeDestroyWindow after DdeEnd, which still sends a command.
// ProgmanListGroups needs no conversation: it reads the groups from the ini file and the group
// files.
constexpr char DDE_SERVICE[] = "PROGMAN";
constexpr char PROGMAN_MODULE_NAME[] = "PROGMAN";
constexpr char GROUPS_FILE[] = "progman.ini";
constexpr WORD GROUP_NAMES_BYTES = 256;
constexpr WORD GROUP_TITLE_AT = 22;
constexpr WORD GROUP_TITLE_BYTES = 128;
constexpr UINT DDE_TIMER = 1;
constexpr UINT DDE_TIMER_MS = 500;
constexpr DWORD DDE_WAIT_MS = 30000;  // an execute nobody answers for this long has failed

HWND Owner() noexcept
{
    return Ins().mainWindow;
}

int16_t Fail(UINT id, LPCSTR argument = nullptr) noexcept
{
    if (argument) return ScriptError(Owner(), ERRKIND_LINE, TRUE, id, {argument});
    return ScriptError(Owner(), ERRKIND_LINE, TRUE, id);
}

bool IsServiceAtom(ATOM atom) noexcept
{
    // Stays empty if the atom has no name, which then does not match. A longer name is cut to 15
    // characters and still differs from the 7 of PROGMAN.
    char name[16] = {};
    GlobalGetAtomName(atom, name, sizeof name);
    return lstrcmpi(name, DDE_SERVICE) == 0;
}

// The one peer the conversation takes: the Program Manager's own window,
// answering for PROGMAN/PROGMAN.
bool IsProgman(HWND window, LPARAM atoms) noexcept
{
    if (!IsWindow(window) || !IsServiceAtom(DdeApplicationOf(atoms)) || !IsServiceAtom(DdeTopicOf(atoms)))
        return false;
    // The atoms only say what the window claims to answer for, so the module of the task that owns
    // it is compared too.
    const ModuleDesc* module = ModuleOfTask(GetWindowTask(window));
    return module && lstrcmpi(module->moduleName, PROGMAN_MODULE_NAME) == 0;
}

void OnAck(HWND from, LPARAM lParam) noexcept
{
    DdeState& dde = Ins().dde;
    // The same message has two meanings. During the initiate lParam carries atoms, afterwards the
    // status of an execute.
    if (dde.initiating) {
        // Every answer's atoms are ours to delete; only Program Manager's
        // answer is taken, and any other that answered is told goodbye.
        const bool take = !dde.server && IsProgman(from, lParam);
        GlobalDeleteAtom(DdeApplicationOf(lParam));
        GlobalDeleteAtom(DdeTopicOf(lParam));
        if (take)
            dde.server = from;
        else if (from != dde.server && IsWindow(from))
            PostMessage(from, WM_DDE_TERMINATE, WPARAM(WORD(Ins().ddeWindow)), 0);
        return;
    }
    // An acknowledgement from another window must not end the wait for the server's answer.
    if (from != dde.server) return;
    dde.ackPositive = (DdeStatusOf(lParam) & DDE_FACK) != 0;
    dde.answered = true;
}

void OnTerminate(HWND from) noexcept
{
    DdeState& dde = Ins().dde;
    if (!from || from != dde.server) return;
    // DDE ends a conversation with a terminate from each side, so this one is answered. The flag
    // then lets the loop in ProgmanExecute stop.
    PostMessage(from, WM_DDE_TERMINATE, WPARAM(WORD(Ins().ddeWindow)), 0);
    dde.terminated = true;
}

// The initiate, sent to every top-level window. True when Program Manager answered.
bool Initiate() noexcept
{
    InstallerState& s = Ins();
    // Both calls add the same string and so return the same atom, counted twice; the two deletes
    // below balance that.
    const ATOM application = GlobalAddAtom(DDE_SERVICE), topic = GlobalAddAtom(DDE_SERVICE);
    s.dde.initiating = true;
    // SendMessage returns after the windows have handled the message, so the answers reach OnAck
    // inside this call, while initiating is still set.
    SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, WPARAM(WORD(s.ddeWindow)),
                DdePackInitiate(application, topic));
    s.dde.initiating = false;
    GlobalDeleteAtom(application);
    GlobalDeleteAtom(topic);
    return s.dde.server != HWND{};
}

// Finds Program Manager, starting it when nobody answers. False after the warning 5017.
bool Connect() noexcept
{
    InstallerState& s = Ins();
    // A second NEW GROUP goes on with the open conversation. If the server's window has gone, the
    // state is reset and the search starts over.
    if (s.dde.server && IsWindow(s.dde.server)) return true;
    s.dde = DdeState{};
    if (!s.ddeWindow) return ScriptError(Owner(), ERRKIND_PLAIN, FALSE, ERR_PROGMAN) != 0;
    if (!Initiate()) {
        // WinExec reports failure with a value below 32. After a successful start the initiate is
        // tried once more, and then the warning follows.
        if (WinExec(DDE_SERVICE, SW_SHOWNORMAL) < 32 || !Initiate())
            return ScriptError(Owner(), ERRKIND_PLAIN, FALSE, ERR_PROGMAN) != 0;
    }
    // The user does not work in it while the installation runs.
    const HWND server = s.dde.server;
    BringWindowToTop(server);
    ShowWindow(server, IsIconic(server) ? SW_RESTORE : SW_SHOW);
    // Stays disabled until DdeEnd enables it again, so DdeEnd has to run however the installation
    // ends.
    EnableWindow(server, FALSE);
    return true;
}

bool ExecuteFormatted(LPCSTR format, std::initializer_list<WsArg> args) noexcept
{
    // Room for two values of VAR_VALUE_MAX and the fixed text, which is 15 characters at most
    // among the formats used here, plus the terminator.
    char command[2 * VAR_VALUE_MAX + 32];
    wvsprintfn(command, sizeof command, format, std::span<const WsArg>(args.begin(), args.size()));
    return ProgmanExecute(Ins().dde.server, command) != 0;
}

// The title of a group file: the zero-terminated text at the offset that
// byte 22 gives; empty when the file cannot be read or the text does not end.
void GroupTitle(LPCSTR path, char (&title)[GROUP_TITLE_BYTES + 1]) noexcept
{
    title[0] = 0;
    const HFILE file = _lopen(path, READ | OF_SHARE_DENY_NONE);
    if (file == HFILE_ERROR) return;
    BYTE at[2];
    char text[GROUP_TITLE_BYTES] = {};
    UINT got = 0;
    // The two bytes are a little-endian offset: 0x34, 0x12 leads to 0x1234. Each step runs only if
    // the one before it succeeded, and otherwise got stays 0.
    if (_llseek(file, GROUP_TITLE_AT, 0) == GROUP_TITLE_AT && _lread(file, at, 2) == 2 &&
        _llseek(file, LONG(at[0] | at[1] << 8), 0) == LONG(at[0] | at[1] << 8))
        got = _lread(file, text, sizeof text);
    _lclose(file);
    // 0xFFFF is the error result of _lread.
    if (got == 0xFFFF || got == 0) return;
    // Searches only the bytes really read. A title that does not end within them is given up, so
    // the copy below works on terminated text.
    const void* end = std::memchr(text, 0, got);
    if (!end) return;
    lstrcpyn(title, text, sizeof title);
}

}  // namespace

LRESULT DDEWNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    const HWND from = HWND(WORD(wParam));
    switch (message) {
        case WM_DDE_TERMINATE:
            OnTerminate(from);
            return 0;
        case WM_DDE_ACK:
            OnAck(from, lParam);
            return 0;
        default:
            return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

bool DdeCreateWindow(HINSTANCE instance) noexcept
{
    InstallerState& s = Ins();
    WNDCLASS wc{};
    wc.lpfnWndProc = DDEWNDPROC;
    wc.hInstance = instance;
    wc.lpszClassName = INS_DDE_CLASS;
    if (!RegisterClass(&wc)) return false;
    s.ddeWindow =
        CreateWindow(INS_DDE_CLASS, "", WS_OVERLAPPED, 0, 0, 0, 0, HWND{}, HMENU{}, instance, nullptr);
    if (s.ddeWindow) return true;
    // Leaves no class behind when the window cannot be made.
    UnregisterClass(INS_DDE_CLASS, instance);
    return false;
}

void DdeEnd() noexcept
{
    InstallerState& s = Ins();
    if (s.dde.server && IsWindow(s.dde.server)) {
        // Enabled before the exit command, so that Program Manager is usable again even if it
        // stays open.
        EnableWindow(s.dde.server, TRUE);
        ProgmanExecute(s.dde.server, "[ExitProgman(1)]");
    }
    s.dde = DdeState{};
}

void DdeDestroyWindow() noexcept
{
    InstallerState& s = Ins();
    if (s.ddeWindow && IsWindow(s.ddeWindow)) DestroyWindow(s.ddeWindow);
    s.ddeWindow = {};
    UnregisterClass(INS_DDE_CLASS, s.instance);
}

// Returns 1 for a positive acknowledgement or when the server ends the conversation, and 0 for a
// refusal, a failed post, a quit, a lost window or the timeout.
int16_t ProgmanExecute(HWND server, LPCSTR command) noexcept
{
    InstallerState& s = Ins();
    if (!server || !IsWindow(server) || !s.ddeWindow) return 0;
    const HGLOBAL block = DdeAllocCommands(command);
    if (!block) return 0;
    // Flags left from the previous command would end the new wait at once, so they are cleared
    // before the post.
    s.dde.answered = s.dde.terminated = false;
    s.dde.ackPositive = false;
    if (!PostMessage(server, WM_DDE_EXECUTE, WPARAM(WORD(s.ddeWindow)), DdePackExecute(block))) {
        GlobalFree(block);
        return 0;
    }
    // Only the DDE window's messages are taken: its DDE messages, and a
    // timer that ends the wait when the server is gone or never answers.
    SetTimer(s.ddeWindow, DDE_TIMER, DDE_TIMER_MS, nullptr);
    const DWORD start = GetTickCount();
    int16_t result = 0;
    MSG msg{};
    for (;;) {
        if (!GetMessage(&msg, s.ddeWindow, 0, 0)) {
            // The quit message was taken out of the queue here, so it is posted again for the
            // message loop outside.
            PostQuitMessage(int16_t(msg.wParam));
            break;
        }
        // The timer message is not dispatched. Its use is to wake GetMessage, so that the tests
        // below run about twice a second.
        if (msg.message >= WM_DDE_FIRST && msg.message <= WM_DDE_EXECUTE) DispatchMessage(&msg);
        if (s.dde.answered) {
            result = s.dde.ackPositive ? 1 : 0;
            break;
        }
        // A server told to exit may close the conversation without acknowledging, so this counts
        // as success. Clearing the handle keeps later commands from going to it.
        if (s.dde.terminated) {
            result = 1;
            s.dde.server = {};
            break;
        }
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100
        // it gives 0x200, or 512 ms.
        if (!IsWindow(server) || GetTickCount() - start > DDE_WAIT_MS) break;
    }
    KillTimer(s.ddeWindow, DDE_TIMER);
    // The block has to live until the wait is over, since the server reads the command from it
    // after the post.
    GlobalFree(block);
    return result;
}

int16_t NewRun() noexcept
{
    InstallerState& s = Ins();
    ScriptToken what;
    if (ScriptArgWord(what, true) != 1) return 0;
    const bool group = std::strcmp(what.word, "GROUP") == 0;
    if (!group && std::strcmp(what.word, "ITEM") != 0) return Fail(SCRIPTERR_NOT_ALLOWED, what.word);
    if (group) {
        ScriptToken name;
        if (ScriptArgValue(name, true) != 1) return 0;
        if (!name.text[0]) return Fail(SCRIPTERR_EMPTY_VALUE, name.word);
        const HCURSOR old = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
        const bool connected = Connect();
        // A refused group gives a warning only, and the statement still succeeds; a missing
        // Program Manager makes it fail.
        if (connected && !ExecuteFormatted("[CreateGroup(%s)]", {WsArg(LPCSTR(name.text))}))
            ScriptError(Owner(), ERRKIND_PLAIN, FALSE, ERR_PROGMAN);
        else if (connected)
            ExecuteFormatted("[ShowGroup(%s,1)]", {WsArg(LPCSTR(name.text))});
        SetCursor(old);
        // Without Program Manager the script stops here; the user can still leave with Exit.
        return connected ? 1 : 0;
    }
    ScriptToken command, between, title, word;
    // NEW ITEM does not connect by itself: it needs the conversation that NEW GROUP opened.
    if (!s.dde.server || !IsWindow(s.dde.server)) return Fail(SCRIPTERR_ITEM_BEFORE_GROUP);
    if (ScriptArgValue(command, true) != 1 || ScriptArgWord(between, true) != 1 ||
        ScriptArgValue(title, true) != 1)
        return 0;
    const int16_t extra = ScriptArgWord(word, false);
    if (extra == 0) return 0;
    if (!command.text[0]) return Fail(SCRIPTERR_EMPTY_VALUE, command.word);
    const HCURSOR old = SetCursor(LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT)));
    ExecuteFormatted("[AddItem(%s, %s)]", {WsArg(LPCSTR(command.text)), WsArg(LPCSTR(title.text))});
    SetCursor(old);
    // Connect brought Program Manager to the front; an extra word after the title puts the
    // installer's window back on top.
    if (extra == 1 && s.mainWindow) BringWindowToTop(s.mainWindow);
    return 1;
}

WORD ProgmanListGroups(HWND list, LPCSTR defaultName) noexcept
{
    char names[GROUP_NAMES_BYTES] = {};
    // A null key asks for the names of all keys, each ending in a zero. For "Group1" and "Group2"
    // the loop starts at 0, goes on to 7 and ends at 14.
    const int16_t n = GetPrivateProfileString("Groups", nullptr, "", names, sizeof names, GROUPS_FILE);
    for (int16_t at = 0; at < n && names[at];) {
        const char* key = names + at;
        at = int16_t(at + lstrlen(key) + 1);
        char path[128] = {};
        GetPrivateProfileString("Groups", key, "", path, sizeof path, GROUPS_FILE);
        if (!path[0]) break;
        char title[GROUP_TITLE_BYTES + 1];
        GroupTitle(path, title);
        // The default name is left out in any mix of capitals. Group files without a readable
        // title are passed over.
        if (title[0] && (!defaultName || lstrcmpi(title, defaultName) != 0))
            SendMessage(list, LB_ADDSTRING, 0, PtrToLParam(title));
    }
    // Counts what the list box holds now, including entries that were there before the call.
    return WORD(SendMessage(list, LB_GETCOUNT, 0, 0));
}

}  // namespace nxins
