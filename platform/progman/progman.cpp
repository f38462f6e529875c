// PROGMAN.EXE: the groups it keeps on the disk, its window, and its DDE
// service, which executes CreateGroup, ShowGroup, AddItem, DeleteGroup,
// DeleteItem and ExitProgman and acknowledges every execute.
#include "progman/progman.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "dde/dde.h"
#include "dos/dos.h"
#include "gdi/gdi.h"
#include "kernel/atom.h"
#include "kernel/desktop.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "kernel/resource.h"
#include "user/user.h"

namespace {

// Runs Program Manager as a task: ProgmanMain loads the groups listed in PROGMAN_INI, opens the
// window and pumps messages. A DDE client is registered by OnInitiate, and OnExecute then parses
// its command text and passes each command to RunCommand. The command functions change the groups
// in PmState and write the group file and the INI entries at once, so the disk can be read at any
// time. PmState belongs to the task's thread, while the stop flag is atomic and shared between
// threads.
std::atomic<bool> stopped{false};

// Ties a group's contents to the two places that store it. Saving needs the path, and deleting
// needs the key as well.
struct PmGroup {
    ProgmanGroup group;
    std::string path;  // the group file's DOS path
    std::string key;   // its key in [Groups]
};

struct PmState {
    HWND window{};
    std::vector<PmGroup> groups;
    // An index into groups, or -1 for none. CreateGroup and ShowGroup set it; any change to the
    // order of groups must set it anew.
    int active = -1;            // the group AddItem adds to
    // Filled on WM_DDE_INITIATE; an execute from a window not in this list is refused.
    std::vector<HWND> clients;  // conversations this window serves
    // Set by ExitProgman and read after the answer is posted, so the client still gets its
    // acknowledgement.
    bool exitAfterAck = false;
};

PmState& Pm() noexcept
{
    // One Program Manager runs at a time; its task thread owns the state.
    static thread_local PmState state;
    return state;
}

bool SameText(const std::string& a, const std::string& b) noexcept
{
    // The sizes are compared first, since std::equal reads as many characters from b as a has. The
    // casts are needed because toupper is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

std::string WindowsDir() noexcept
{
    char dir[128] = {};
    GetWindowsDirectory(dir, sizeof dir);
    std::string d = dir;
    // The root of a drive already ends in a backslash; any other directory gets one, so callers
    // can append a file name directly.
    if (!d.empty() && d.back() != '\\') d += '\\';
    return d;
}

// The keys of [Groups], in their order.
std::vector<std::string> GroupKeys() noexcept
{
    char names[1024] = {};
    // A null key asks for all key names of the section, each ended by a zero.
    const int16_t n = GetPrivateProfileString("Groups", nullptr, "", names, sizeof names, PROGMAN_INI);
    std::vector<std::string> keys;
    for (int16_t at = 0; at < n && names[at];) {
        keys.emplace_back(names + at);
        // Steps over the name and its zero: after "Group1" at 0 the next name starts at 7.
        at = int16_t(at + keys.back().size() + 1);
    }
    return keys;
}

bool ReadGroupFile(const std::string& path, ProgmanGroup& group) noexcept
{
    std::string bytes;
    if (DosReadWholeFile(path.c_str(), bytes, 0x10000) != 0) return false;
    const int16_t r = GroupFileParse(
        std::span<const BYTE>(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()), group);
    if (r != GROUPFILE_OK) DesktopLog("PROGMAN: the group file %s is damaged (%d)", path.c_str(), r);
    return r == GROUPFILE_OK;
}

std::vector<PmGroup> LoadGroups() noexcept
{
    std::vector<PmGroup> groups;
    for (const std::string& key : GroupKeys()) {
        char path[GROUP_TEXT_MAX] = {};
        GetPrivateProfileString("Groups", key.c_str(), "", path, sizeof path, PROGMAN_INI);
        PmGroup g;
        g.key = key;
        g.path = path;
        // An entry without a readable group file is left out of the list, but it stays in the INI
        // file and its key remains taken.
        if (path[0] && ReadGroupFile(g.path, g.group)) groups.push_back(std::move(g));
    }
    return groups;
}

// [Settings] Order lists the groups by their key numbers.
void WriteOrder() noexcept
{
    std::string order;
    // The number is what follows the five letters of "Group": the keys Group1 and Group3 give "1
    // 3". Shorter keys have no number and are skipped.
    for (const PmGroup& g : Pm().groups)
        if (g.key.size() > 5) order += (order.empty() ? "" : " ") + g.key.substr(5);
    WritePrivateProfileString("Settings", "Order", order.c_str(), PROGMAN_INI);
}

// The bytes are built in memory first, so a group that is too large leaves the existing file as it
// was.
bool SaveGroup(const PmGroup& g) noexcept
{
    std::vector<BYTE> bytes;
    if (GroupFileBuild(g.group, bytes) != GROUPFILE_OK) return false;
    return DosReplaceFile(g.path.c_str(), std::string(bytes.begin(), bytes.end())) == 0;
}

// A file name of the title's first eight letters and digits, one that no
// other group uses, in the Windows directory.
std::string NewGroupPath(const std::string& title) noexcept
{
    std::string stem;
    for (char c : title)
        if (std::isalnum(static_cast<unsigned char>(c)) && stem.size() < 8)
            stem += char(std::toupper(static_cast<unsigned char>(c)));
    if (stem.empty()) stem = "GROUP";
    // Numbers replace the end of the stem to stay within the eight characters of a DOS name:
    // "Accessories" gives ACCESSOR, then ACCESSO1, and ACCESS10 at ten.
    for (int n = 0; n < 1000; ++n) {
        std::string name = stem;
        if (n > 0) {
            const std::string digits = std::to_string(n);
            name = stem.substr(0, 8 - digits.size()) + digits;
        }
        const std::string path = WindowsDir() + name + ".GRP";
        const bool used = std::any_of(Pm().groups.begin(), Pm().groups.end(),
                                      [&](const PmGroup& g) { return SameText(g.path, path); });
        WORD attributes = 0;
        // A nonzero result means that no file was found there. Both checks are needed: a loaded
        // group may have lost its file, and a file on the disk may belong to no loaded group.
        if (!used && _dos_getfileattr(path.c_str(), &attributes) != 0) return path;
    }
    // After 1000 taken names the path is empty, which CreateGroup treats as a failure.
    return {};
}

// Picks the lowest free number, so Group1 and Group3 give Group2. The keys come from the INI file
// and not from the loaded groups, so the key of an unreadable group is not given away.
std::string NewGroupKey() noexcept
{
    const std::vector<std::string> keys = GroupKeys();
    for (int n = 1;; ++n) {
        const std::string key = "Group" + std::to_string(n);
        if (std::none_of(keys.begin(), keys.end(), [&](const std::string& k) { return SameText(k, key); }))
            return key;
    }
}

// Returns the index of the first group with this title, ignoring case, or -1.
int FindGroup(const std::string& title) noexcept
{
    const auto& groups = Pm().groups;
    for (size_t i = 0; i < groups.size(); ++i)
        if (SameText(groups[i].group.title, title)) return int(i);
    return -1;
}

// The fallback covers a missing or empty argument, trailing characters and values outside 16 bits:
// "12" gives 12, while "12x" and "40000" give the fallback.
int16_t Number(const std::vector<std::string>& args, size_t i, int16_t fallback) noexcept
{
    if (i >= args.size() || args[i].empty()) return fallback;
    char* end = nullptr;
    const long v = std::strtol(args[i].c_str(), &end, 10);
    return end && *end == 0 && v >= -32768 && v <= 32767 ? int16_t(v) : fallback;
}

// ---- The commands -----------------------------------------------------------

bool CreateGroup(const std::vector<std::string>& args) noexcept
{
    PmState& pm = Pm();
    if (args.empty() || args[0].empty() || args[0].size() >= GROUP_TEXT_MAX) return false;
    const int found = FindGroup(args[0]);
    // Creating a group that exists only makes it active, so an installer can send the command
    // again without getting a second group. A path in the arguments is ignored then.
    if (found >= 0) {
        pm.active = found;
        return true;
    }
    PmGroup g;
    g.group.title = args[0];
    g.path = args.size() > 1 && !args[1].empty() ? args[1] : NewGroupPath(args[0]);
    g.key = NewGroupKey();
    // New windows are placed in steps of 20 that start over after eight groups: the third group
    // gets offset 40 and position 60, the ninth is back at 20.
    const int16_t offset = int16_t(20 * (pm.groups.size() % 8));
    g.group.left = int16_t(20 + offset);
    g.group.top = int16_t(20 + offset);
    // The file is written first, then the INI entry that names it. The group joins the list only
    // after both have succeeded, so a refused command never shows a group.
    if (g.path.empty() || !SaveGroup(g)) return false;
    if (!WritePrivateProfileString("Groups", g.key.c_str(), g.path.c_str(), PROGMAN_INI)) return false;
    pm.groups.push_back(std::move(g));
    pm.active = int(pm.groups.size() - 1);
    WriteOrder();
    return true;
}

bool ShowGroup(const std::vector<std::string>& args) noexcept
{
    PmState& pm = Pm();
    if (args.empty()) return false;
    const int found = FindGroup(args[0]);
    if (found < 0) return false;
    pm.active = found;
    // Without a usable second argument the show command is 1. The change is saved with the group
    // and also makes it the target of later AddItem commands.
    pm.groups[size_t(found)].group.showCommand = Number(args, 1, 1);
    return SaveGroup(pm.groups[size_t(found)]);
}

// Adds to the active group, so a client has to send CreateGroup or ShowGroup first. The arguments
// are command line, title, icon path, icon index, x and y; all but the first may be left out.
bool AddItem(const std::vector<std::string>& args) noexcept
{
    PmState& pm = Pm();
    if (pm.active < 0 || args.empty() || args[0].empty()) return false;
    ProgmanItem item;
    item.command = args[0];
    if (args.size() > 1 && !args[1].empty()) {
        item.title = args[1];
    } else {
        // The program's file name without its extension.
        const size_t slash = item.command.find_last_of("\\:");
        // "C:\TOOLS\EDIT.EXE /R" becomes "EDIT.EXE /R" here, and the next line cuts it at the
        // first dot or blank to "EDIT". A command without a path is used from its start.
        std::string name = item.command.substr(slash == std::string::npos ? 0 : slash + 1);
        name = name.substr(0, name.find_first_of(". "));
        item.title = name;
    }
    if (args.size() > 2) item.iconPath = args[2];
    item.iconIndex = WORD(Number(args, 3, 0));
    PmGroup& g = pm.groups[size_t(pm.active)];
    // The default places form a grid of four to a row, 72 apart across and 64 down. With five
    // items present, the sixth goes to x = 16 + 72 = 88 and y = 16 + 64 = 80.
    item.x = Number(args, 4, int16_t(16 + 72 * (g.group.items.size() % 4)));
    item.y = Number(args, 5, int16_t(16 + 64 * (g.group.items.size() / 4)));
    if (item.title.size() >= GROUP_TEXT_MAX || item.command.size() >= GROUP_TEXT_MAX ||
        item.iconPath.size() >= GROUP_TEXT_MAX)
        return false;
    g.group.items.push_back(std::move(item));
    if (SaveGroup(g)) return true;
    // Takes the item out again, so that the list in memory still matches the file that could not
    // be written.
    g.group.items.pop_back();
    return false;
}

bool DeleteGroup(const std::vector<std::string>& args) noexcept
{
    PmState& pm = Pm();
    if (args.empty()) return false;
    const int found = FindGroup(args[0]);
    if (found < 0) return false;
    // A copy, not a reference: the erase destroys the element, but its key and path are needed
    // afterwards.
    const PmGroup g = pm.groups[size_t(found)];
    pm.groups.erase(pm.groups.begin() + found);
    // The indexes behind the erased group have shifted, so none stays active. The client has to
    // choose a group before it can add or delete items.
    pm.active = -1;
    // A null value removes the key itself. This happens before the file is deleted, so the INI
    // file does not point to a group file that is already gone.
    WritePrivateProfileString("Groups", g.key.c_str(), nullptr, PROGMAN_INI);
    WriteOrder();
    dos_remove(g.path.c_str());
    return true;
}

// Looks in the active group only and removes the first item with that title, ignoring case.
bool DeleteItem(const std::vector<std::string>& args) noexcept
{
    PmState& pm = Pm();
    if (pm.active < 0 || args.empty()) return false;
    auto& items = pm.groups[size_t(pm.active)].group.items;
    const auto it = std::find_if(items.begin(), items.end(),
                                 [&](const ProgmanItem& i) { return SameText(i.title, args[0]); });
    if (it == items.end()) return false;
    items.erase(it);
    return SaveGroup(pm.groups[size_t(pm.active)]);
}

// Command names match in any case. An unknown name returns false, which ends the batch just as a
// failed command does.
bool RunCommand(const DdeCommand& c) noexcept
{
    const std::string& n = c.name;
    if (SameText(n, "CreateGroup")) return CreateGroup(c.args);
    if (SameText(n, "ShowGroup")) return ShowGroup(c.args);
    if (SameText(n, "AddItem")) return AddItem(c.args);
    if (SameText(n, "DeleteGroup")) return DeleteGroup(c.args);
    if (SameText(n, "DeleteItem")) return DeleteItem(c.args);
    if (SameText(n, "ExitProgman")) {
        // Only sets a flag; closing here would destroy the window before the client has its
        // answer.
        Pm().exitAfterAck = true;
        return true;
    }
    return false;
}

// ---- The DDE service ----------------------------------------------------------

bool IsService(ATOM atom) noexcept
{
    if (atom == 0) return true;  // any application, any topic
    char name[16] = {};
    GlobalGetAtomName(atom, name, sizeof name);
    return SameText(name, PROGMAN_SERVICE);
}

void OnInitiate(HWND hwnd, HWND client, LPARAM lParam) noexcept
{
    // Application and topic must each be the service name or 0. For other requests there is no
    // answer at all, as DDE expects from a server that is not meant.
    if (!IsService(DdeApplicationOf(lParam)) || !IsService(DdeTopicOf(lParam)) || !IsWindow(client)) return;
    PmState& pm = Pm();
    // A client that initiates twice is listed once, so a single terminate removes it. It is listed
    // before the answer is sent, because SendMessage runs the client's handler before it returns.
    if (std::find(pm.clients.begin(), pm.clients.end(), client) == pm.clients.end())
        pm.clients.push_back(client);
    // The answer carries atoms of its own, which the client deletes.
    SendMessage(client, WM_DDE_ACK, WPARAM(WORD(hwnd)),
                DdePackInitiate(GlobalAddAtom(PROGMAN_SERVICE), GlobalAddAtom(PROGMAN_SERVICE)));
}

void OnExecute(HWND hwnd, HWND client, LPARAM lParam) noexcept
{
    PmState& pm = Pm();
    const HGLOBAL block = DdeCommandsOf(lParam);
    bool ok = std::find(pm.clients.begin(), pm.clients.end(), client) != pm.clients.end();
    std::string text;
    std::vector<DdeCommand> commands;
    // The order matters: nothing is read from the block unless the sender is a registered client.
    ok = ok && DdeGetCommands(block, text) && DdeParseCommands(text, commands);
    DesktopLog("PROGMAN: execute %s", ok ? text.c_str() : "(refused)");
    for (const DdeCommand& c : commands) {
        // Stops at the first failure and on a refused text. Commands that ran before the failing
        // one are not undone, though the client gets a negative answer for the whole block.
        if (!ok) break;
        ok = RunCommand(c);
        if (!ok) DesktopLog("PROGMAN: %s failed", c.name.c_str());
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    // The client frees the commands block once it has the answer.
    if (IsWindow(client))
        PostMessage(client, WM_DDE_ACK, WPARAM(WORD(hwnd)),
                    DdePackAck(DdeAckStatus(ok, false, 0), WORD(block)));
    // Posted after the acknowledgement, so the answer is on its way before the window starts to
    // close.
    if (pm.exitAfterAck) PostMessage(hwnd, WM_CLOSE, 0, 0);
}

void OnTerminate(HWND hwnd, HWND client) noexcept
{
    PmState& pm = Pm();
    const auto it = std::find(pm.clients.begin(), pm.clients.end(), client);
    // A window that is not listed gets no answer. This stops an endless exchange, as a client's
    // reply to our own terminate finds the list already cleared.
    if (it == pm.clients.end()) return;
    pm.clients.erase(it);
    if (IsWindow(client)) PostMessage(client, WM_DDE_TERMINATE, WPARAM(WORD(hwnd)), 0);
}

// ---- The window ---------------------------------------------------------------

// Each group as its title and, below it, its items' titles.
void OnPaint(HWND hwnd) noexcept
{
    PAINTSTRUCT ps{};
    const HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    SetBkMode(dc, TRANSPARENT);
    const DWORD extent = GetTextExtent(dc, "Wy", 2);
    const int16_t line = int16_t(HIWORD(extent) + 2);
    int16_t y = 6;
    const PmState& pm = Pm();
    if (pm.groups.empty()) TextOut(dc, 8, y, "(no groups)", 11);
    for (size_t i = 0; i < pm.groups.size(); ++i) {
        const ProgmanGroup& g = pm.groups[i].group;
        // The active group's title is dark blue; the colour is set back to black before its items
        // are drawn.
        SetTextColor(dc, int(i) == pm.active ? RGB(0, 0, 128) : RGB(0, 0, 0));
        TextOut(dc, 8, y, g.title.c_str(), int16_t(g.title.size()));
        y = int16_t(y + line);
        SetTextColor(dc, RGB(0, 0, 0));
        for (const ProgmanItem& item : g.items) {
            TextOut(dc, 28, y, item.title.c_str(), int16_t(item.title.size()));
            y = int16_t(y + line);
        }
        y = int16_t(y + line / 2);
    }
    EndPaint(hwnd, &ps);
}

LRESULT ProgmanWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    // DDE messages carry the partner's window in wParam. For the other messages the value is not a
    // window and is not used.
    const HWND other = HWND(WORD(wParam));
    switch (msg) {
        case WM_DDE_INITIATE:
            OnInitiate(hwnd, other, lParam);
            return 0;
        case WM_DDE_EXECUTE:
            OnExecute(hwnd, other, lParam);
            return 0;
        case WM_DDE_TERMINATE:
            OnTerminate(hwnd, other);
            return 0;
        case WM_PAINT:
            OnPaint(hwnd);
            return 0;
        case WM_DESTROY: {
            // The conversations end with the window.
            for (const HWND client : Pm().clients)
                if (IsWindow(client)) PostMessage(client, WM_DDE_TERMINATE, WPARAM(WORD(hwnd)), 0);
            // Cleared after the loop, so that terminate replies still to come find no conversation
            // to end.
            Pm().clients.clear();
            PostQuitMessage(0);
            return 0;
        }
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

int ProgmanMain(HINSTANCE instance, HINSTANCE prevInstance, LPSTR, int show) noexcept
{
    // The flag is looked at only here, so setting it keeps new instances from starting and does
    // not close one that is running.
    if (stopped.load()) {
        DesktopLog("PROGMAN: kept stopped");
        return 0;
    }
    if (prevInstance) {
        // One Program Manager: the running one comes forward.
        if (const HWND running = FindWindow(PROGMAN_CLASS, nullptr)) BringWindowToTop(running);
        return 0;
    }
    WNDCLASS wc{};
    wc.lpfnWndProc = ProgmanWndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_ARROW));
    wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = PROGMAN_CLASS;
    if (!RegisterClass(&wc)) return 1;
    PmState& pm = Pm();
    pm = PmState{};
    // The groups are loaded before the window exists, so the first paint already shows them.
    pm.groups = LoadGroups();
    pm.window = CreateWindow(PROGMAN_CLASS, PROGMAN_TITLE, WS_OVERLAPPEDWINDOW, 8, 8, 360, 300, HWND{},
                             HMENU{}, instance, nullptr);
    if (!pm.window) {
        // The class has to go on this path too, or registering it again at the next start would
        // fail.
        UnregisterClass(PROGMAN_CLASS, instance);
        return 1;
    }
    ShowWindow(pm.window, int16_t(show));
    UpdateWindow(pm.window);
    MSG msg{};
    // The loop ends when WM_DESTROY has posted the quit message, whose wParam becomes the exit
    // code.
    while (GetMessage(&msg, HWND{}, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    // Releases the groups and clients now; the thread's state object would otherwise keep them
    // until the thread ends.
    pm = PmState{};
    UnregisterClass(PROGMAN_CLASS, instance);
    return int(msg.wParam);
}

const ModuleDesc PROGMAN_MODULE{"PROGMAN.EXE", "PROGMAN", MODULE_PROGRAM, ProgmanMain, nullptr, nullptr, {},
                                nullptr,       0};

}  // namespace

const ModuleDesc& ProgmanModule() noexcept
{
    return PROGMAN_MODULE;
}

void ProgmanRegisterModule() noexcept
{
    ModuleRegisterBuiltin(PROGMAN_MODULE);
}

// May be called from any thread, as the flag is atomic. It takes effect at the next start of the
// program.
void ProgmanSetStopped(bool stop) noexcept
{
    stopped.store(stop);
}

// Reads the groups afresh from the disk instead of from the running window's state, so it works
// from any thread and while Program Manager is not running. The paths, if asked for, have the same
// order and count as the returned groups.
std::vector<ProgmanGroup> ProgmanReadGroups(std::vector<std::string>* paths) noexcept
{
    std::vector<ProgmanGroup> out;
    if (paths) paths->clear();
    for (PmGroup& g : LoadGroups()) {
        if (paths) paths->push_back(g.path);
        // The loaded list is a temporary that lives until the loop ends, so its groups can be
        // moved out instead of copied.
        out.push_back(std::move(g.group));
    }
    return out;
}
