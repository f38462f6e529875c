// The desktop automation: reading and running scripts of keys, typing, clicks, waits, screenshots and box answers; the window log.
#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "dos/dos.h"
#include "screen/screen.h"
#include "user/menu_internal.h"
#include "user/window_internal.h"

namespace {

// ---------------------------------------------------------------------------
// Keys

struct KeyStroke {
    // A keystroke holds the main key plus the modifiers held around it. PushStroke turns one into
    // a run of press and release events.
    WORD vk = 0;
    bool shift = false, control = false, alt = false;
};

struct NamedKey {
    const char* name;
    WORD vk;
};

// ParseKeys upper-cases a name before it compares, so entries here must be in capitals. They also
// need at least two characters, because a one-character name in braces goes to CharKey and is not
// looked up here.
constexpr NamedKey NAMED_KEYS[] = {
    {"ENTER", VK_RETURN}, {"RETURN", VK_RETURN}, {"ESC", VK_ESCAPE}, {"ESCAPE", VK_ESCAPE},
    {"TAB", VK_TAB}, {"BS", VK_BACK}, {"BACKSPACE", VK_BACK}, {"DEL", VK_DELETE}, {"DELETE", VK_DELETE},
    {"INS", VK_INSERT}, {"INSERT", VK_INSERT}, {"HOME", VK_HOME}, {"END", VK_END}, {"PGUP", VK_PRIOR},
    {"PGDN", VK_NEXT}, {"UP", VK_UP}, {"DOWN", VK_DOWN}, {"LEFT", VK_LEFT}, {"RIGHT", VK_RIGHT},
    {"SPACE", VK_SPACE}, {"ALT", VK_MENU}, {"F1", VK_F1}, {"F2", VK_F2}, {"F3", VK_F3}, {"F4", VK_F4},
    {"F5", VK_F5}, {"F6", VK_F6}, {"F7", VK_F7}, {"F8", VK_F8}, {"F9", VK_F9}, {"F10", VK_F10},
    {"F11", VK_F11}, {"F12", VK_F12},
};

// The key and Shift state that type a character on the US layout; false
// for a character no key gives.
bool CharKey(char c, KeyStroke& k) noexcept
{
    // The position of a character is the digit it shares a key with: '%' stands at index 5, so it
    // becomes the key '5' with Shift.
    static const char shiftedDigits[] = ")!@#$%^&*(";
    struct Oem {
        char plain, shifted;
        WORD vk;
    };
    // Each row gives the plain and the shifted character of one key and that key's code; '?'
    // yields 0xBF with Shift, '/' the same code without it.
    static const Oem oem[] = {{';', ':', 0xBA}, {'=', '+', 0xBB}, {',', '<', 0xBC}, {'-', '_', 0xBD},
                              {'.', '>', 0xBE}, {'/', '?', 0xBF}, {'`', '~', 0xC0}, {'[', '{', 0xDB},
                              {'\\', '|', 0xDC}, {']', '}', 0xDD}, {'\'', '"', 0xDE}};
    // The result starts blank, so a stroke reused by the caller carries no Shift over from the
    // character before.
    k = KeyStroke{};
    // The virtual-key code of a letter is its capital's ASCII code, so 'a' and 'A' give the same
    // vk and differ only in Shift.
    if (c >= 'a' && c <= 'z') return k.vk = WORD(c - 'a' + 'A'), true;
    if (c >= 'A' && c <= 'Z') return k.vk = WORD(c), k.shift = true, true;
    if (c >= '0' && c <= '9') return k.vk = WORD(c), true;
    if (c == ' ') return k.vk = VK_SPACE, true;
    // The bound of 10 leaves out the string's terminator, so a zero character does not match here.
    for (int i = 0; i < 10; ++i)
        if (shiftedDigits[i] == c) return k.vk = WORD('0' + i), k.shift = true, true;
    for (const Oem& o : oem) {
        if (o.plain == c) return k.vk = o.vk, true;
        if (o.shifted == c) return k.vk = o.vk, k.shift = true, true;
    }
    return false;
}

// Reads a key sequence: % Alt, ^ Ctrl, + Shift apply to the next key
// or to a (group); {NAME} names a key, {%} and the like the character itself.
bool ParseKeys(const std::string& keys, std::vector<KeyStroke>& out, std::string& error)
{
    // These three are pending modifiers, used up by the next key or group; the g ones below last
    // until the closing parenthesis. So "^(ab)c" gives Ctrl+A, Ctrl+B and then a plain C.
    bool shift = false, control = false, alt = false;
    bool group = false;
    bool gShift = false, gControl = false, gAlt = false;
    for (size_t i = 0; i < keys.size(); ++i) {
        const char c = keys[i];
        if (c == '%') { alt = true; continue; }
        if (c == '^') { control = true; continue; }
        if (c == '+') { shift = true; continue; }
        if (c == '(') {
            // There is one set of group modifiers and no stack, so a group inside a group is
            // refused.
            if (group) return error = "nested ( in keys", false;
            group = true;
            // The pending modifiers move to the group and are cleared, so that inside it a further
            // prefix adds to one key only: in "^(a+b)" the a gets Ctrl, the b Ctrl and Shift.
            gShift = shift, gControl = control, gAlt = alt;
            shift = control = alt = false;
            continue;
        }
        if (c == ')') {
            if (!group) return error = "unmatched ) in keys", false;
            group = false;
            gShift = gControl = gAlt = false;
            continue;
        }
        KeyStroke k;
        if (c == '{') {
            // The search skips the first character after the brace, so that {}} names the closing
            // brace itself instead of ending at once with an empty name.
            const size_t end = keys.find('}', i + 2);
            if (end == std::string::npos) return error = "unterminated { in keys", false;
            std::string name = keys.substr(i + 1, end - i - 1);
            // The index moves to the closing brace, and the loop's own increment then steps past
            // it.
            i = end;
            bool found = false;
            if (name.size() == 1) {
                found = CharKey(name[0], k);
            } else {
                for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
                for (const NamedKey& n : NAMED_KEYS)
                    if (name == n.name) k.vk = n.vk, found = true;
            }
            if (!found) return error = "unknown key {" + name + "}", false;
        } else if (!CharKey(c, k)) {
            return error = std::string("no key types '") + c + "'", false;
        }
        // CharKey may have set Shift already, as for a capital or '?', so its value is kept here;
        // it sets neither Ctrl nor Alt, so those come from the prefixes alone.
        k.shift = k.shift || shift || gShift;
        k.control = control || gControl;
        k.alt = alt || gAlt;
        shift = control = alt = false;
        out.push_back(k);
    }
    if (group) return error = "unmatched ( in keys", false;
    // A modifier left pending at the end, as in "a^", would be lost silently, so it is reported as
    // an error.
    if (shift || control || alt) return error = "a modifier with no key after it", false;
    return true;
}

void PushKey(WORD vk, bool down) noexcept
{
    HardwareEvent e;
    e.kind = HardwareKind::Key;
    e.vk = vk;
    e.down = down;
    HardwareInputPush(e);
}

// Modifiers go down before the key and come up after it in reverse order, so the key's own two
// events both lie within them. "%{F4}" queues Alt down, F4 down, F4 up, Alt up.
void PushStroke(const KeyStroke& k) noexcept
{
    if (k.alt) PushKey(VK_MENU, true);
    if (k.control) PushKey(VK_CONTROL, true);
    if (k.shift) PushKey(VK_SHIFT, true);
    PushKey(k.vk, true);
    PushKey(k.vk, false);
    if (k.shift) PushKey(VK_SHIFT, false);
    if (k.control) PushKey(VK_CONTROL, false);
    if (k.alt) PushKey(VK_MENU, false);
}

// The buttons argument is the set of buttons held once the event has happened: callers pass
// MK_LBUTTON with a press and with moves during a drag, and 0 with a release.
void PushMouse(HardwareKind kind, int16_t x, int16_t y, bool down, WORD buttons) noexcept
{
    HardwareEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    e.button = HW_BUTTON_LEFT;
    e.down = down;
    e.buttons = buttons;
    HardwareInputPush(e);
}

// ---------------------------------------------------------------------------
// Reading a script

bool ParseInts(std::istringstream& in, int32_t* out, int count)
{
    for (int i = 0; i < count; ++i)
        if (!(in >> out[i])) return false;
    // Anything left after the wanted numbers is an error, so "click 10 20 30" is refused and not
    // cut short.
    std::string extra;
    return !(in >> extra);
}

// Takes a number from 1 to 7, or a name in any case with or without the ID prefix: "6", "yes" and
// "IDYES" all give IDYES. The result 0 means no such button, which ParseLine reports.
int16_t ButtonByName(std::string s) noexcept
{
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos) {
        const long v = std::strtol(s.c_str(), nullptr, 10);
        return v >= IDOK && v <= IDNO ? int16_t(v) : int16_t(0);
    }
    // The index of a name is its button's ID value, so the order must stay as it is; the empty
    // entry fills the unused 0.
    static const char* names[] = {"", "OK", "CANCEL", "ABORT", "RETRY", "IGNORE", "YES", "NO"};
    for (int16_t i = 1; i <= 7; ++i)
        if (s == names[i] || s == std::string("ID") + names[i]) return i;
    return 0;
}

std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r");
    // A string of blanks alone has no first character to cut from and gives an empty string.
    if (a == std::string::npos) return std::string();
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Checks a whole step while the script is read, so that a mistake on the last line is found before
// the first step runs. Arguments end up in step.text or step.args, depending on the command;
// commands are matched with their case.
bool ParseLine(const std::string& line, AutomationStep& step, std::string& error)
{
    const size_t space = line.find_first_of(" \t");
    step.command = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : Trim(line.substr(space + 1));
    std::istringstream in(rest);
    const std::string& c = step.command;
    if (c == "keys") {
        std::vector<KeyStroke> strokes;
        if (rest.empty()) return error = "keys needs a key sequence", false;
        step.text = rest;
        // The strokes are thrown away, as only the check matters here; RunStep parses the text
        // again when the step runs.
        return ParseKeys(rest, strokes, error);
    }
    if (c == "type") {
        // The text is everything after one separating blank, kept as it is.
        step.text = space == std::string::npos ? std::string() : line.substr(space + 1);
        KeyStroke k;
        for (char ch : step.text)
            if (!CharKey(ch, k)) return error = std::string("no key types '") + ch + "'", false;
        return true;
    }
    // On failure the comma expression sets the message and yields false, so the one return covers
    // both outcomes.
    if (c == "click") return ParseInts(in, step.args, 2) || (error = "click needs X Y", false);
    if (c == "drag") return ParseInts(in, step.args, 4) || (error = "drag needs X1 Y1 X2 Y2", false);
    if (c == "advance") {
        // A negative count is refused because RunStep converts it to an unsigned 64-bit number,
        // which would make it an enormous wait.
        if (!ParseInts(in, step.args, 1) || step.args[0] < 0) return error = "advance needs a count of ms", false;
        return true;
    }
    if (c == "wait-idle" || c == "quit") return rest.empty() || (error = c + " takes nothing after it", false);
    if (c == "screenshot") {
        if (rest.empty()) return error = "screenshot needs a file", false;
        step.text = rest;
        return true;
    }
    if (c == "disk") {
        if (rest.size() != 1 || !std::isalpha(static_cast<unsigned char>(rest[0])))
            return error = "disk needs a drive letter", false;
        step.text = rest;
        return true;
    }
    if (c == "answer-box") {
        step.args[0] = ButtonByName(rest);
        return step.args[0] != 0 || (error = "answer-box needs a button (OK, CANCEL, YES, NO, ABORT, RETRY, "
                                             "IGNORE or 1-7)",
                                     false);
    }
    error = "unknown command '" + c + "'";
    return false;
}

// ---------------------------------------------------------------------------
// Running a script

constexpr DWORD IDLE_PATIENCE_MS = 60000;

// Lets the programs work until the desktop is idle, for at most IDLE_PATIENCE_MS; false means it
// was still busy then.
bool Settle() noexcept { return SchedulerRunUntilIdle(IDLE_PATIENCE_MS); }

// Most steps end in the common Settle at the bottom, so the next step meets programs that have
// dealt with this one's input. "wait-idle" matches no branch and consists of that wait alone.
bool RunStep(const AutomationStep& s, std::string& error) noexcept
{
    const std::string& c = s.command;
    if (c == "keys" || c == "type") {
        std::vector<KeyStroke> strokes;
        if (c == "keys") {
            std::string ignored;
            // The message can be ignored for steps from AutomationParse, since ParseLine has
            // already accepted the same text.
            ParseKeys(s.text, strokes, ignored);
        } else {
            for (char ch : s.text) {
                KeyStroke k;
                if (CharKey(ch, k)) strokes.push_back(k);
            }
        }
        for (const KeyStroke& k : strokes) PushStroke(k);
        SchedulerKick();
    } else if (c == "click") {
        const int16_t x = int16_t(s.args[0]), y = int16_t(s.args[1]);
        PushMouse(HardwareKind::MouseMove, x, y, false, 0);
        PushMouse(HardwareKind::MouseButton, x, y, true, MK_LBUTTON);
        PushMouse(HardwareKind::MouseButton, x, y, false, 0);
        SchedulerKick();
    } else if (c == "drag") {
        const int x1 = s.args[0], y1 = s.args[1], x2 = s.args[2], y2 = s.args[3];
        PushMouse(HardwareKind::MouseMove, int16_t(x1), int16_t(y1), false, 0);
        PushMouse(HardwareKind::MouseButton, int16_t(x1), int16_t(y1), true, MK_LBUTTON);
        // A few steps on the way, so that tracking code sees the motion.
        constexpr int STEPS = 4;
        // Multiplying before dividing makes the last step land exactly on the end point: from 10
        // to 30 the moves go to 15, 20, 25 and 30.
        for (int i = 1; i <= STEPS; ++i)
            PushMouse(HardwareKind::MouseMove, int16_t(x1 + (x2 - x1) * i / STEPS),
                      int16_t(y1 + (y2 - y1) * i / STEPS), false, MK_LBUTTON);
        PushMouse(HardwareKind::MouseButton, int16_t(x2), int16_t(y2), false, 0);
        SchedulerKick();
    } else if (c == "advance") {
        SchedulerWaitUntil(ClockNowMs() + uint64_t(s.args[0]));
    } else if (c == "screenshot") {
        // The wait comes before the picture, so that it shows the finished effect of the steps
        // before it; nothing is left to wait for afterwards.
        if (!Settle()) return error = "the desktop does not become idle", false;
        if (!ScreenWritePng(s.text)) return error = "cannot write the screenshot " + s.text, false;
        DesktopLog("script: screenshot %s", s.text.c_str());
        return true;
    } else if (c == "disk") {
        if (DosChangeDisk(s.text[0]).empty()) return error = "drive " + s.text + ": has no other disk", false;
    } else if (c == "answer-box") {
        // This only queues an answer and causes no input, so it returns without settling. The step
        // belongs before the one that brings up the box.
        MsgBoxAnswer a;
        a.button = int16_t(s.args[0]);
        MsgBoxScriptPush(a);
        return true;
    }
    if (!Settle()) return error = "the desktop does not become idle", false;
    return true;
}

// ---------------------------------------------------------------------------
// The host's side

struct Attached {
    // The idle handler and the script's task share this through a shared_ptr, because both outlive
    // the call of AutomationAttach that creates it.
    std::vector<AutomationStep> steps;
    bool started = false;
};

// Set to 1 when the script fails or the final screenshot cannot be written, and read through
// AutomationExitCode; nothing here sets it back to 0.
std::atomic<int> exitCode{0};

}  // namespace

bool AutomationParse(const std::string& text, const std::string& name, std::vector<AutomationStep>& steps,
                     std::string& error) noexcept
{
    // The caller gets the whole script or nothing: the list is emptied here and again when a line
    // fails.
    steps.clear();
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        // Blank and comment lines count too, so the number in a message is the one an editor
        // shows.
        ++lineNo;
        // The file is read in binary, so Windows line ends leave a carriage return. Trim would
        // drop it, but a type line is cut from raw and would otherwise try to type it.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        AutomationStep step;
        step.line = lineNo;
        std::string why;
        // A type line keeps its text's own blanks: it is cut from the raw line.
        const std::string source = line.rfind("type", 0) == 0 ? raw.substr(raw.find("type")) : line;
        if (!ParseLine(source, step, why)) {
            error = name + ":" + std::to_string(lineNo) + ": " + why;
            steps.clear();
            return false;
        }
        steps.push_back(std::move(step));
    }
    return true;
}

bool AutomationLoad(const std::filesystem::path& file, std::vector<AutomationStep>& steps, std::string& error) noexcept
{
    // Binary mode hands the bytes over unchanged. An empty file is no error: it gives a script
    // without steps.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return AutomationParse(text.str(), file.string(), steps, error);
}

// Runs the steps in order and stops at the first failure, with the line number and the reason in
// error. A quit step also ends the run early but counts as success, told apart only by the quit
// flag, which may be null.
bool AutomationRun(const std::vector<AutomationStep>& steps, std::string& error, bool* quit) noexcept
{
    if (quit) *quit = false;
    for (const AutomationStep& s : steps) {
        if (s.command == "quit") {
            DesktopLog("script: quit at line %d", s.line);
            if (quit) *quit = true;
            return true;
        }
        std::string why;
        if (!RunStep(s, why)) {
            error = std::to_string(s.line) + ": " + why;
            DesktopLog("script: line %s", error.c_str());
            return false;
        }
    }
    return true;
}

bool AutomationAttach(DesktopHost& host, std::string& error) noexcept
{
    const DesktopConfig& config = Desktop();
    // Without a script in the settings the host is left as it was, which counts as success.
    if (config.script.empty()) return true;
    auto state = std::make_shared<Attached>();
    if (!AutomationLoad(config.script, state->steps, error)) return false;
    const bool headless = config.headless;
    const std::filesystem::path shot = config.screenshot;

    // The script starts once the first program waits for input.
    auto onIdle = host.onIdle;
    host.onIdle = [state, onIdle, headless, shot]() -> bool {
        // Once the script has started, idle calls go on to the handler that was installed before,
        // or give false if there was none.
        if (state->started) return onIdle ? onIdle() : false;
        // Set before the task is created, so that later idle calls cannot start the script a
        // second time.
        state->started = true;
        TaskCreate("SCRIPT", HINSTANCE{}, [state, headless, shot]() -> int {
            std::string why;
            bool quit = false;
            const bool ok = AutomationRun(state->steps, why, &quit);
            if (!ok) {
                std::fprintf(stderr, "script: line %s\n", why.c_str());
                exitCode = 1;
            }
            // Headless, the end of the script ends the session, with the
            // screenshot the settings ask for taken first; nobody is there
            // to answer the programs' questions. With a window, only quit
            // ends it: the user may go on.
            if (ok && !quit && headless && !shot.empty()) {
                // The result is not checked: a desktop that stays busy still gets its picture
                // taken.
                Settle();
                if (!ScreenWritePng(shot)) {
                    std::fprintf(stderr, "script: cannot write %s\n", shot.string().c_str());
                    exitCode = 1;
                }
            }
            // A headless session ends here after a failed script as well, with the exit code
            // already set to 1.
            if (quit || headless) DesktopRequestEnd(SessionEnd::Unattended);
            return 0;
        });
        return false;
    };
    return true;
}

int AutomationExitCode() noexcept { return exitCode.load(); }

// ---------------------------------------------------------------------------
// The window log

namespace {

constexpr DWORD WS_EX_MDICHILD = 0x00000040;

// Top-level windows (dialogs among them) and MDI children are logged;
// the menu's popups and the icon titles are not.
bool Logged(const WindowRecord* w) noexcept
{
    // Callers rely on this test: once Logged returns true, LogWindow uses the record and its class
    // without checking them again.
    if (!w || !w->cls) return false;
    if (UserNameEquals(w->cls->name, MENU_POPUP_CLASS)) return false;
    // An icon's title is part of the icon, not a window of the program's.
    if (UserNameEquals(w->cls->name, "#32772")) return false;
    if (!(w->style & WS_CHILD)) return true;
    // An MDI child is recognised by its extended style or, failing that, by a parent of class
    // MDIClient.
    if (w->exStyle & WS_EX_MDICHILD) return true;
    const WindowRecord* p = WndFind(w->parent);
    return p && p->cls && UserNameEquals(p->cls->name, "MDIClient");
}

void LogWindow(HWND hwnd, const char* what) noexcept
{
    const WindowRecord* w = WndFind(hwnd);
    if (!Logged(w)) return;
    // The child style is tested first, since only MDI children among the child windows pass
    // Logged; "#32770" is the system's dialog class.
    const char* kind = (w->style & WS_CHILD) ? "mdichild" : UserNameEquals(w->cls->name, "#32770") ? "dialog" : "window";
    DesktopLog("%s %s class=\"%s\" title=\"%s\"", kind, what, w->cls->name.c_str(), w->text.c_str());
}

}  // namespace

void UserLogWindowCreated(HWND hwnd) noexcept { LogWindow(hwnd, "created"); }
// The class and title come from the window's record, so this has to be called while the record can
// still be found; afterwards nothing is logged.
void UserLogWindowDestroyed(HWND hwnd) noexcept { LogWindow(hwnd, "destroyed"); }

void UserLogDialogShown(HWND dialog) noexcept
{
    // Dialogs used as child panels are part of their parent's picture, not shown on their own.
    const WindowRecord* w = WndFind(dialog);
    if (!w || (w->style & WS_CHILD)) return;
    // Quotes and line ends are escaped, as in the message boxes' lines.
    const auto escaped = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            // Each message has to stay on one log line with its quotes intact; a carriage return
            // is dropped, so a CR LF pair becomes a single \n mark.
            if (c == '\n') out += "\\n";
            else if (c == '"') out += "\\\"";
            else if (c != '\r') out += c;
        }
        return out;
    };
    // The push buttons' texts (without their '&' marks), in the dialog's order.
    std::string buttons;
    for (HWND h = GetWindow(dialog, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        const WindowRecord* c = WndFind(h);
        if (!c || !c->cls || !UserNameEquals(c->cls->name, "Button")) continue;
        // The low four bits of a button's style hold its kind, which keeps check boxes, radio
        // buttons and group boxes out of the list.
        const DWORD kind = c->style & 0x0F;
        if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON) continue;
        std::string label;
        for (char ch : c->text)
            if (ch != '&') label += ch;
        // The comma goes in front of each label but the first, so "&OK" and "Cancel" are logged as
        // OK,Cancel.
        buttons += (buttons.empty() ? "" : ",") + escaped(label);
    }
    DesktopLog("dialog shown caption=\"%s\" buttons=%s", escaped(w->text).c_str(), buttons.c_str());
}
