// The progress meter in the status bar: while a long operation runs the
// position area shows a percentage and the message area fills as a bar;
// Esc aborts the operations that allow it.
#include <algorithm>
#include <cstring>

#include "editor/formats/formats.h"
#include "kernel/strings.h"
#include "status_internal.h"

namespace fotrel {

namespace {

constexpr UINT MOUSE_LAST = 521;  // WM_MOUSEFIRST .. the last button message
constexpr UINT KEY_LAST = 264;    // WM_KEYFIRST .. the last key message
constexpr WPARAM KEY_ESC = 27;

HCURSOR WaitCursor() noexcept
{
    return Shell().waitCursor ? Shell().waitCursor : LoadCursor(HINSTANCE{}, MAKEINTRESOURCE(IDC_WAIT));
}

// Removes the pending keyboard messages without yielding; true when one of
// them was Esc.
bool DrainKeys() noexcept
{
    bool esc = false;
    MSG msg{};
    while (PeekMessage(&msg, HWND{}, WM_KEYFIRST, KEY_LAST, PM_REMOVE | PM_NOYIELD))
        if ((msg.message == WM_KEYDOWN || msg.message == WM_CHAR) && msg.wParam == KEY_ESC) esc = true;
    return esc;
}

void DrainMouse() noexcept
{
    MSG msg{};
    while (PeekMessage(&msg, HWND{}, WM_MOUSEFIRST, MOUSE_LAST, PM_REMOVE | PM_NOYIELD)) {
    }
}

// Moves the bar to done and draws what changed: the percentage and the
// newly covered slice, inverted.
void MeterAdvance(ProgressMeter& m, const StatusState& s) noexcept
{
    int16_t percentage = 100;
    int16_t end = int16_t(s.width - 2);
    if (m.done < m.total) {
        // 64-bit intermediates: done × 100 overflows 32 bits for large counts.
        percentage = int16_t((uint64_t(m.done) * 100 + m.total / 2) / m.total);
        end = int16_t(int32_t(s.width - s.split - 2) * percentage / 100 + s.split);
    }
    if (end == m.barEnd || percentage == m.percentage) return;
    const HWND bar = StatusBarWindow();
    const HDC dc = bar ? GetDC(bar) : HDC{};
    if (dc) {
        char format[16], text[16];
        StatusLoadString(332, format, sizeof format);
        const WsArg args[1] = {WsArg(percentage)};
        wvsprintfn(text, sizeof text, format, args);
        const HGDIOBJ old = StatusFont() ? SelectObject(dc, StatusFont()) : HGDIOBJ{};
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(192, 192, 192));
        SetBkMode(dc, OPAQUE);
        TextOut(dc, 8, 4, text, int16_t(std::strlen(text)));
        if (old) SelectObject(dc, old);
        const RECT slice{std::min(m.barEnd, end), 3, std::max(m.barEnd, end), int16_t(s.barHeight - 1)};
        InvertRect(dc, &slice);
        ReleaseDC(bar, dc);
    }
    m.barEnd = end;
    m.percentage = percentage;
}

}  // namespace

void ProgressBegin(WORD stringId, const char* text, DWORD total, BOOL abortable) noexcept
{
    ProgressMeter& m = Meter();
    StatusState& s = Status();
    if (m.nesting == 0) m.savedCursor = SetCursor(WaitCursor());
    m.shell = &Shell();
    if (!m.shell->progressEnabled) return;
    s.messageSaved = false;
    m.running = true;
    m.abortable = abortable != 0;
    m.aborted = false;
    if (m.nesting++ > 0) return;
    // The full-screen view has no status bar of its own yet; the meter stays in the frame's bar.
    m.savedCapture = GetCapture();
    // While printing, the abort dialog needs the mouse.
    if (!Shell().printBusy)
        if (const HWND bar = StatusBarWindow()) SetCapture(bar);
    const int16_t progressSplit = StatusSplitFor(SPLIT_PROGRESS);
    if (s.split != progressSplit) StatusClearPosition();
    if (!m.keepBarArea) {
        m.savedPositionEnabled = s.positionEnabled;
        m.savedMessageShown = s.messageShown;
        m.savedSplit = s.split;
        std::memcpy(m.savedMessage, s.messageText, sizeof m.savedMessage);
    }
    m.keepBarArea = false;
    m.total = total;
    m.done = 0;
    s.positionEnabled = false;
    s.split = progressSplit;
    m.barEnd = s.split;
    m.percentage = 0;
    m.barDrawn = false;
    StatusMessageValue(stringId, text);
    StatusPaintAll();
    m.barDrawn = true;
}

int16_t ProgressStep(DWORD position) noexcept
{
    // Called once a row: the records are looked up once per step (each
    // look-up takes the module registry's lock), and a step that leaves
    // the shown percentage where it is draws nothing.
    StatusState* s = nullptr;
    ProgressMeter* meter = nullptr;
    StatusAndMeter(s, meter);
    ProgressMeter& m = *meter;
    // A meter counts as running only after a ProgressBegin with the meter
    // enabled, which set m.shell.
    if (m.nesting == 0 || !m.shell || !m.shell->progressEnabled) return 0;
    m.done = (m.shell->progressCountMode || m.nesting > 1) ? m.done + 1 : position;
    m.done = std::min(m.done, m.total);
    MeterAdvance(m, *s);
    if (!m.abortable) return 0;
    DrainMouse();
    if (m.aborted) {
        SetCursor(m.savedCursor);
        return 1;
    }
    if (DrainKeys()) {
        SetCursor(m.savedCursor);
        m.aborted = true;
    }
    return m.aborted ? 1 : 0;
}

void ProgressEnd(BOOL restore) noexcept
{
    ProgressMeter& m = Meter();
    StatusState& s = Status();
    if (!Shell().progressEnabled || m.nesting == 0) {
        SetCursor(m.savedCursor);
        return;
    }
    if (m.nesting > 1) {
        --m.nesting;
        return;
    }
    SetCursor(m.savedCursor);
    m.running = false;
    if (m.savedCapture && IsWindow(m.savedCapture))
        SetCapture(m.savedCapture);
    else if (!Shell().printBusy)
        ReleaseCapture();
    if (!m.aborted) {
        m.done = m.total;
        MeterAdvance(m, s);
    }
    m.barDrawn = false;
    m.nesting = 0;
    if (restore) {
        s.positionEnabled = m.savedPositionEnabled;
        s.messageShown = m.savedMessageShown;
        s.split = m.savedSplit;
        std::memcpy(s.messageText, m.savedMessage, sizeof s.messageText);
        s.messageSaved = false;
        m.abortable = false;
        m.keepBarArea = false;
        StatusPaintAll();
    } else {
        // The next meter follows at once and keeps what this one saved.
        m.keepBarArea = true;
        StatusClearPosition();
    }
    DrainKeys();
}

void ProgressEnd() noexcept
{
    ProgressEnd(TRUE);
}

void ProgressInstallPorts() noexcept
{
    FormatProgress() = FormatProgressPort{
        [](WORD stringId, DWORD total, BOOL abortable) noexcept {
            ProgressBegin(stringId, nullptr, total, abortable);
        },
        [](DWORD position) noexcept { return ProgressStep(position); },
        [](int16_t restoreStatus) noexcept { ProgressEnd(restoreStatus != 0); },
    };
}

}  // namespace fotrel
