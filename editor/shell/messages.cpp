// Message boxes, error codes, the repaint queue and the preloaded texts.
#include <cstring>
#include <iterator>

#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "kernel/task.h"
#include "kernel/task_hooks.h"
#include "shell.h"
#include "startup_internal.h"

namespace fotrel {

namespace {

// String ids the boxes use.
enum : WORD {
    IDS_CAPTION = 1,
    IDS_NO_GLOBAL_MEMORY = 9,  // "Insufficient global memory."
    IDS_LOW_MEMORY_EXIT = 403,
    IDS_BUSY = 554,             // "Please complete the Fotrel Pro operation first."
    IDS_INTERNAL_ERROR = 3947,  // "Internal error. (Error code=%s)"
    IDS_ERROR_BASE = 4000,      // the text of code c is string 4000 + c
};
constexpr int16_t ERR_CANCELLED_CODE = -10;  // the user aborted: never shown
constexpr int16_t ERR_INTERNAL = -53;

constexpr UINT FRAME_REPAINT_TIMER = 999;
constexpr UINT REPAINT_TIMER_MS = 800;

// ---------------------------------------------------------------------------
// Preloaded texts: each string that must be at hand even when memory is
// short, with the size of its buffer.

struct PreloadedText {
    WORD id;
    BYTE size;
};

constexpr PreloadedText PRELOADED[] = {
    {1, 32},    {9, 30},    {6, 15},   {3, 20},   {8, 80},    {1001, 30}, {1002, 20}, {21, 40},  {22, 40},
    {19, 40},   {20, 40},   {23, 5},   {24, 20},  {25, 5},    {27, 20},   {34, 5},    {35, 5},   {77, 16},
    {1020, 25}, {1021, 40}, {97, 8},   {95, 8},   {96, 8},    {59, 10},   {189, 15},  {190, 15}, {247, 8},
    {260, 10},  {261, 10},  {262, 5},  {280, 13}, {281, 5},   {282, 6},   {284, 8},   {285, 8},  {286, 8},
    {287, 6},   {288, 4},   {289, 4},  {305, 8},  {308, 15},  {293, 15},  {294, 12},  {295, 6},  {306, 16},
    {307, 16},  {297, 8},   {298, 8},  {299, 8},  {309, 3},   {310, 13},  {311, 10},  {312, 12}, {314, 12},
    {315, 12},  {316, 12},  {317, 15}, {321, 8},  {322, 6},   {400, 6},   {326, 12},  {327, 12}, {328, 12},
    {330, 8},   {332, 6},   {333, 5},  {334, 5},  {335, 8},   {336, 5},   {337, 10},  {340, 10}, {346, 10},
    {347, 8},   {349, 14},  {350, 3},  {351, 3},  {352, 3},   {353, 3},   {354, 3},   {355, 3},  {363, 3},
    {364, 3},   {365, 3},   {375, 35}, {376, 35}, {381, 3},   {382, 3},   {383, 3},   {385, 4},  {401, 20},
    {415, 20},  {403, 80},  {505, 40}, {510, 16}, {511, 120}, {512, 120}, {513, 15},  {514, 10}, {515, 20},
    {516, 20},  {520, 20},  {517, 20}, {518, 20}, {519, 20},  {521, 80},  {237, 15},  {238, 15}, {239, 15},
    {240, 15},  {241, 15},  {242, 15}, {243, 15}, {633, 20},  {634, 20},  {635, 20},  {180, 14}, {181, 10},
    {414, 25},
};
constexpr size_t PRELOADED_COUNT = sizeof(PRELOADED) / sizeof(PRELOADED[0]);

constexpr size_t PreloadedBytes()
{
    size_t n = 0;
    for (const PreloadedText& t : PRELOADED) n += t.size;
    return n;
}

// The dialogs' lists: their string ids in order.
constexpr WORD LIST_COLOR_TITLES[] = {375, 376};
constexpr WORD LIST_RULER_UNITS[] = {381, 382, 383};
constexpr WORD LIST_CELL_SIZES[] = {237, 238, 239, 240, 241, 242, 243};
constexpr WORD LIST_COMPRESSIONS[] = {515, 516, 517, 518, 519, 520};
constexpr WORD LIST_SIZES[] = {633, 634, 635};
constexpr size_t LIST_SLOTS = 8;  // the longest list and its closing ""

// The messages' own state in each instance.
struct MessageState {
    char texts[PreloadedBytes()];
    bool textsLoaded;
    const char* lists[5][LIST_SLOTS];
};

thread_local MessageState looseMessages{};
void MessagesReset() noexcept
{
    looseMessages = MessageState{};
}
const DesktopResetHookRegistration resetMessages(MessagesReset, HOOK_ORDER_MEMORY - 2);

MessageState& Messages() noexcept
{
    MessageState* state = ModuleInstanceState<MessageState>();
    return state ? *state : looseMessages;
}

// The buffer of a preloaded text and its size; null for an id not preloaded.
char* PreloadedBuffer(WORD id, BYTE* size = nullptr) noexcept
{
    size_t offset = 0;
    for (const PreloadedText& t : PRELOADED) {
        if (t.id == id) {
            if (size) *size = t.size;
            return Messages().texts + offset;
        }
        offset += t.size;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// The repaint queue block: capacity and count, then the entries.

struct RepaintEntry {
    HWND window;
    int16_t left, top, right, bottom;
    int16_t erase;
};
static_assert(sizeof(RepaintEntry) == 12);
struct RepaintQueueHeader {
    WORD capacity;
    WORD count;
};
constexpr WORD REPAINT_FIRST_CAPACITY = 64, REPAINT_GROWTH = 32;

DWORD RepaintQueueBytes(WORD capacity) noexcept
{
    return DWORD(sizeof(RepaintQueueHeader)) + DWORD(capacity) * sizeof(RepaintEntry);
}

RepaintQueueHeader* RepaintQueueLocked() noexcept
{
    const HGLOBAL q = Shell().repaintQueue;
    // The block stays locked while it exists: locking again only reads the pointer.
    if (!q) return nullptr;
    void* p = GlobalLock(q);
    if (p) GlobalUnlock(q);
    return static_cast<RepaintQueueHeader*>(p);
}

// ---------------------------------------------------------------------------
// The box itself.

// The caption of every box; loaded here when the start-up has not got so far.
const char* Caption() noexcept
{
    ShellState& s = Shell();
    if (!s.captionText[0]) LoadString(s.instance, IDS_CAPTION, s.captionText, int16_t(sizeof(s.captionText)));
    return s.captionText;
}

// The owner of a box: the full-screen view, else the frame when nothing
// modal is up and no helper is busy, else the active window.
HWND BoxOwner() noexcept
{
    const ShellState& s = Shell();
    if (s.fullScreenActive && s.modalDepth <= 0 && s.fullScreenCanvas && IsWindow(s.fullScreenCanvas))
        return s.fullScreenCanvas;
    if (s.frameWindow && IsWindow(s.frameWindow) && s.modalDepth <= 0 && !s.helperBusy) return s.frameWindow;
    return GetActiveWindow();
}

UINT ModalStyle() noexcept
{
    return (Shell().systemModal || InSendMessage()) ? MB_SYSTEMMODAL : MB_APPLMODAL;
}

int16_t ShowBox(const char* text, UINT style) noexcept
{
    const HWND owner = BoxOwner();
    // The moving outline of the active view stops for the time of the box.
    const HWND view = Shell().activeView && IsWindow(Shell().activeView) ? Shell().activeView : HWND{};
    WORD outline = 0;
    if (view && ViewGetInfo(view, VI_SELECTION_KIND) != 0) {
        DocScope d(ViewGetDoc(view));
        if (d) {
            outline = d->outlineState;
            d->outlineState = 0;
        }
    }
    MessageBoxEnter();
    const int16_t result = MessageBox(owner, text, Caption(), style);
    MessageBoxLeave();
    if (outline && IsWindow(view)) {
        DocScope d(ViewGetDoc(view));
        if (d && d->selectionKind != 0) d->outlineState = outline;
    }
    return result;
}

// The buttons and icon of a string's box.
UINT BoxStyle(WORD stringId) noexcept
{
    switch (stringId) {
        case 129:
        case 640:
        case 638:
            return MB_YESNO | MB_ICONQUESTION;
        case 555:
        case 2002:
            return MB_YESNOCANCEL | MB_ICONQUESTION;
        case 641:
            return MB_OKCANCEL | MB_ICONEXCLAMATION;
        default:
            return MB_OK | MB_ICONEXCLAMATION;
    }
}

constexpr size_t MESSAGE_TEXT_LIMIT = 256;    // a shown text, formatted or not
constexpr size_t MESSAGE_FORMAT_LIMIT = 128;  // a format before it is filled

// Loads string id into buffer (size bytes). Returns false when the string
// table has no such string.
bool LoadMessage(WORD id, char* buffer, int16_t size) noexcept
{
    buffer[0] = 0;
    return LoadString(Shell().instance, id, buffer, size) > 0;
}

// The text for a string that the table does not hold: an error code without
// a text of its own gets its number.
void MissingText(WORD stringId, char* text, size_t size) noexcept
{
    const int32_t code = int32_t(stringId) - IDS_ERROR_BASE;
    if (stringId >= 3900 && stringId < IDS_ERROR_BASE) {
        const WsArg args[] = {WsArg(int16_t(code))};
        wvsprintfn(text, size, "Error %d.", args);
    } else {
        const WsArg args[] = {WsArg(stringId)};
        wvsprintfn(text, size, "Message %u.", args);
    }
}

// Steps 1 to 7 of a box for a string, its text already made.
int16_t ShowString(WORD stringId, const char* text) noexcept
{
    return ShowBox(text, BoxStyle(stringId) | ModalStyle());
}

// Entry checks shared by both forms: another box up, or the out-of-memory text.
bool BoxRefused() noexcept
{
    return Shell().messageBoxCount > 0;
}

int16_t ShowOutOfMemory() noexcept
{
    ShellState& s = Shell();
    s.outOfMemoryShown = true;
    s.startupOutOfMemory = true;
    const char* preloaded = Text(IDS_NO_GLOBAL_MEMORY);
    char loaded[64];
    if (!*preloaded && LoadMessage(IDS_NO_GLOBAL_MEMORY, loaded, int16_t(sizeof(loaded)))) preloaded = loaded;
    ShowBox(*preloaded ? preloaded : "Insufficient global memory.",
            MB_OK | MB_ICONEXCLAMATION | ModalStyle());
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Boxes

int16_t ShowMessage(HWND /*owner*/, WORD stringId, DWORD a, DWORD b) noexcept
{
    if (BoxRefused()) return IDCANCEL;
    Shell().outOfMemoryShown = false;
    if (stringId == IDS_NO_GLOBAL_MEMORY) return ShowOutOfMemory();

    char format[MESSAGE_TEXT_LIMIT + 1];
    char text[MESSAGE_TEXT_LIMIT + 1];
    if (stringId == 638 || stringId == 2004) {
        // Two 16-bit numbers: a question with both values, or a range.
        if (!LoadMessage(stringId, format, int16_t(MESSAGE_FORMAT_LIMIT))) {
            MissingText(stringId, text, sizeof(text));
        } else {
            const WsArg args[] = {WsArg(int16_t(WORD(a))), WsArg(int16_t(WORD(b)))};
            wvsprintfn(text, sizeof(text), format, args);
        }
        if (stringId == 2004) return ShowBox(text, MB_OK | MB_ICONEXCLAMATION | ModalStyle());
        return ShowString(stringId, text);
    }
    if (a == 0) {
        if (!LoadMessage(stringId, text, int16_t(MESSAGE_TEXT_LIMIT + 1)))
            MissingText(stringId, text, sizeof(text));
        return ShowString(stringId, text);
    }
    if (!LoadMessage(stringId, format, int16_t(MESSAGE_FORMAT_LIMIT))) {
        MissingText(stringId, text, sizeof(text));
    } else if (b != 0) {
        const WsArg args[] = {WsArg(a), WsArg(b)};
        wvsprintfn(text, sizeof(text), format, args);
    } else {
        const WsArg args[] = {WsArg(LOWORD(a)), WsArg(HIWORD(a))};
        wvsprintfn(text, sizeof(text), format, args);
    }
    return ShowString(stringId, text);
}

int16_t ShowMessage(HWND owner, WORD stringId, const char* argument) noexcept
{
    if (!argument) return ShowMessage(owner, stringId, DWORD(0), DWORD(0));
    if (BoxRefused()) return IDCANCEL;
    Shell().outOfMemoryShown = false;
    if (stringId == IDS_NO_GLOBAL_MEMORY) return ShowOutOfMemory();
    char format[MESSAGE_TEXT_LIMIT + 1];
    char text[MESSAGE_TEXT_LIMIT + 1];
    if (!LoadMessage(stringId, format, int16_t(MESSAGE_FORMAT_LIMIT))) {
        MissingText(stringId, text, sizeof(text));
    } else {
        // The argument fills the format's "%s"; the text is cut at its buffer's end.
        const WsArg args[] = {WsArg(argument)};
        wvsprintfn(text, sizeof(text), format, args);
    }
    return ShowString(stringId, text);
}

int16_t ShowErrorCode(HWND owner, int16_t code, DWORD a, DWORD b) noexcept
{
    if (code == ERR_CANCELLED_CODE) return 0;
    if (code == ERR_NO_MEMORY) return ShowMessage(owner, IDS_NO_GLOBAL_MEMORY, DWORD(0), DWORD(0));
    if (code == ERR_INTERNAL) {
        char number[8];
        wsprintf(number, "%d", Shell().internalErrorCode);
        return ShowMessage(owner, IDS_INTERNAL_ERROR, number);
    }
    return ShowMessage(owner, WORD(IDS_ERROR_BASE + code), a, b);
}

int16_t ShowErrorCode(HWND owner, int16_t code, const char* text) noexcept
{
    if (code == ERR_CANCELLED_CODE || code == ERR_NO_MEMORY || code == ERR_INTERNAL)
        return ShowErrorCode(owner, code, DWORD(0), DWORD(0));
    return ShowMessage(owner, WORD(IDS_ERROR_BASE + code), text);
}

void ShowBusyMessage() noexcept
{
    char text[MESSAGE_TEXT_LIMIT + 1];
    if (!LoadMessage(IDS_BUSY, text, int16_t(sizeof(text)))) MissingText(IDS_BUSY, text, sizeof(text));
    MessageBoxEnter();
    MessageBox(GetActiveWindow(), text, Caption(), MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
    MessageBoxLeave();
}

void ShowLowMemoryBox() noexcept
{
    char text[MESSAGE_TEXT_LIMIT + 1];
    const char* preloaded = Text(IDS_LOW_MEMORY_EXIT);
    if (*preloaded) {
        lstrcpyn(text, preloaded, int16_t(sizeof(text)));
    } else if (!LoadMessage(IDS_LOW_MEMORY_EXIT, text, int16_t(sizeof(text)))) {
        lstrcpy(text, "Insufficient global memory. Please try to terminate other applications.");
    }
    MessageBoxEnter();
    MessageBox(GetActiveWindow(), text, Caption(), MB_OK | MB_ICONEXCLAMATION | MB_SYSTEMMODAL);
    MessageBoxLeave();
}

// ---------------------------------------------------------------------------
// The bracket around every box and the repaint timer

void MessageBoxEnter() noexcept
{
    ShellState& s = Shell();
    ++s.messageBoxCount;
    // A second instance knows the first one's frame: that frame's timer is not its own.
    if (s.repaintTimerRunning || !s.frameWindow || !IsWindow(s.frameWindow) ||
        GetWindowTask(s.frameWindow) != GetCurrentTask())
        return;
    if (!SetTimer(s.frameWindow, FRAME_REPAINT_TIMER, REPAINT_TIMER_MS, nullptr)) return;
    s.repaintTimerRunning = true;
    s.boxActivatedWindow = HWND{};
    if (!s.repaintQueue) RepaintQueueCreate();
}

void MessageBoxLeave() noexcept
{
    ShellState& s = Shell();
    if (s.messageBoxCount > 0) --s.messageBoxCount;
    if (!s.repaintTimerRunning) return;
    if (s.frameWindow) KillTimer(s.frameWindow, FRAME_REPAINT_TIMER);
    s.repaintTimerRunning = false;
    RepaintQueueFlush(TRUE);
}

void RepaintTimerCheck() noexcept
{
    ShellState& s = Shell();
    if (!s.repaintTimerRunning) return;
    const HWND box = s.boxActivatedWindow;
    if (!box || !IsWindow(box) || !IsWindowVisible(box)) return;
    if (s.frameWindow) KillTimer(s.frameWindow, FRAME_REPAINT_TIMER);
    s.repaintTimerRunning = false;
    RepaintQueueFlush(TRUE);
}

// ---------------------------------------------------------------------------
// The repaint queue

int16_t RepaintQueueCreate() noexcept
{
    ShellState& s = Shell();
    if (s.repaintQueue) return 1;
    const HGLOBAL q = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, RepaintQueueBytes(REPAINT_FIRST_CAPACITY));
    if (!q) return 0;
    auto* header = static_cast<RepaintQueueHeader*>(GlobalLock(q));
    if (!header) {
        GlobalFree(q);
        return 0;
    }
    header->capacity = REPAINT_FIRST_CAPACITY;
    header->count = 0;
    s.repaintQueue = q;
    return 1;
}

void RepaintQueueAdd(HWND window, const RECT& rect, BOOL erase) noexcept
{
    ShellState& s = Shell();
    RepaintQueueHeader* header = RepaintQueueLocked();
    if (header && header->count >= header->capacity) {
        // Grow by 32 entries; the block is unlocked for the move and locked again.
        const WORD capacity = header->capacity;
        const HGLOBAL q = s.repaintQueue;
        GlobalUnlock(q);
        const HGLOBAL grown = capacity <= 0xFFFF - REPAINT_GROWTH
                                  ? GlobalReAlloc(q, RepaintQueueBytes(WORD(capacity + REPAINT_GROWTH)),
                                                  GMEM_MOVEABLE | GMEM_ZEROINIT)
                                  : HGLOBAL{};
        if (grown) s.repaintQueue = grown;
        header = static_cast<RepaintQueueHeader*>(GlobalLock(s.repaintQueue));
        if (header && grown) header->capacity = WORD(capacity + REPAINT_GROWTH);
        if (header && header->count >= header->capacity) header = nullptr;
    }
    if (!header) {
        // No queue, or it cannot grow: the rectangle is invalidated at once.
        InvalidateRect(window, &rect, erase);
        return;
    }
    auto* entries = reinterpret_cast<RepaintEntry*>(header + 1);
    entries[header->count] = RepaintEntry{window,
                                          int16_t(rect.left),
                                          int16_t(rect.top),
                                          int16_t(rect.right),
                                          int16_t(rect.bottom),
                                          int16_t(erase ? 1 : 0)};
    ++header->count;
}

void RepaintQueueFlush(BOOL keep) noexcept
{
    ShellState& s = Shell();
    RepaintQueueHeader* header = RepaintQueueLocked();
    if (!header) return;
    const auto* entries = reinterpret_cast<const RepaintEntry*>(header + 1);
    const WORD count = header->count;
    header->count = 0;
    for (WORD i = 0; i < count; ++i) {
        const RepaintEntry& e = entries[i];
        if (!IsWindow(e.window)) continue;
        const RECT r{e.left, e.top, e.right, e.bottom};
        InvalidateRect(e.window, &r, e.erase != 0);
    }
    if (!keep) {
        GlobalUnlock(s.repaintQueue);
        GlobalFree(s.repaintQueue);
        s.repaintQueue = HGLOBAL{};
    }
}

bool RepaintQueueActive() noexcept
{
    const ShellState& s = Shell();
    return s.repaintTimerRunning && s.repaintQueue;
}

// ---------------------------------------------------------------------------
// Preloaded texts

int16_t LoadTexts(HINSTANCE instance) noexcept
{
    MessageState& m = Messages();
    m.textsLoaded = false;
    size_t offset = 0;
    for (const PreloadedText& t : PRELOADED) {
        char* buffer = m.texts + offset;
        offset += t.size;
        if (LoadString(instance, t.id, buffer, t.size) <= 0) {
            buffer[0] = 0;
            return 0;
        }
    }
    lstrcpyn(Shell().captionText, Text(IDS_CAPTION), int16_t(sizeof(Shell().captionText)));

    // The dialogs' lists, each closed by an empty text.
    struct ListSpec {
        const WORD* ids;
        size_t count;
    };
    const ListSpec lists[] = {
        {LIST_COLOR_TITLES, std::size(LIST_COLOR_TITLES)},
        {LIST_RULER_UNITS, std::size(LIST_RULER_UNITS)},
        {LIST_CELL_SIZES, std::size(LIST_CELL_SIZES)},
        {LIST_COMPRESSIONS, std::size(LIST_COMPRESSIONS)},
        {LIST_SIZES, std::size(LIST_SIZES)},
    };
    for (size_t l = 0; l < std::size(lists); ++l) {
        size_t i = 0;
        for (; i < lists[l].count && i + 1 < LIST_SLOTS; ++i) m.lists[l][i] = Text(lists[l].ids[i]);
        for (; i < LIST_SLOTS; ++i) m.lists[l][i] = "";
    }
    m.textsLoaded = true;
    return 1;
}

const char* Text(WORD stringId) noexcept
{
    // Before LoadTexts has run every buffer is empty.
    const char* p = PreloadedBuffer(stringId);
    return p ? p : "";
}

const char* const* TextList(int16_t list) noexcept
{
    static const char* const EMPTY[] = {""};
    if (list < TEXTS_COLOR_TITLES || list > TEXTS_SIZES || !Messages().textsLoaded) return EMPTY;
    return Messages().lists[list];
}

// The decimal separator goes into the preloaded "%d.%d" format (string 330).
void TextSetDecimalSeparator(char separator) noexcept
{
    char* format = PreloadedBuffer(330);
    if (!format || separator == '.' || !separator) return;
    if (char* dot = std::strchr(format, '.')) *dot = separator;
}

}  // namespace fotrel
