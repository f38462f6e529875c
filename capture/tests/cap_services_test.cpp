// FILMGRAB's services: message boxes through MessageBox or NXUI's box with
// its request block, the error detail, the number and scroll-bar field
// checks, window placement and the far-memory routines.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "capture.h"
#include "desktop_fixture.h"

// These tests call FILMGRAB's service functions directly and check their return values, the fields
// they change and the message boxes they raise. The fixture registers a test module with
// FILMGRAB's resources, resets the shared state in Cap() and opens a host window that acts as
// owner, dialog or parent. Each expected box is pushed on the script before the call that raises
// it, and its text and style are read back from the records afterwards.
const ResourceSet* ResourceSet_FILMGRAB() noexcept;

using namespace filmgrab;

namespace {

// Raises the box from inside a message handler. When another task sends WM_USER + 5, the box opens
// while that SendMessage is still waiting for its answer.
LRESULT CALLBACK AskingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) noexcept
{
    if (msg == WM_USER + 5) return CapMsgBox(hwnd, CAP_STRING_DATA_RATE, nullptr);
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

class CapServicesTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be tested here before going on.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        static const ModuleDesc TEST_MODULE{"FGTEST.EXE", "FGTEST", MODULE_PROGRAM, nullptr, nullptr, nullptr, {},
                                            ResourceSet_FILMGRAB(), 0};
        ModuleRegisterBuiltin(TEST_MODULE);
        instance_ = ModuleCreateInstance(TEST_MODULE, TestTask());
        ASSERT_TRUE(instance_);
        // Cap() outlives the fixture, so an error code or frame window set by one test would reach
        // the next. The instance is stored after the reset, which would otherwise wipe it.
        Cap() = ShellState{};
        Cap().instance = instance_;
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        ASSERT_TRUE(RegisterTestClass(instance_, DefWindowProc, "FGHost"));
        host_ = CreateWindow("FGHost", "Host", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, HWND{}, HMENU{}, instance_,
                             nullptr);
        ASSERT_TRUE(host_);
    }
    void TearDown() override
    {
        MsgBoxScriptStrict(false);
        MsgBoxScriptClear();
        Cap() = ShellState{};
        DesktopTest::TearDown();
    }
    // Gives a default record when no box was shown, so that the caller's comparison fails instead
    // of back() being called on an empty list.
    MsgBoxRecord LastBox()
    {
        const auto records = MsgBoxRecords();
        return records.empty() ? MsgBoxRecord{} : records.back();
    }
    // For a child window the menu argument carries the control's id, by which the dialog routines
    // are told to find this field.
    HWND Edit(int16_t id, const char* text)
    {
        return CreateWindow("Edit", text, WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 80, 20, host_, HMENU(WORD(id)),
                            instance_, nullptr);
    }

    HINSTANCE instance_{};
    HWND host_{};
};

TEST_F(CapServicesTest, ErrorBoxesCarryTheDetailOfTheCurrentCode)
{
    struct Case {
        int16_t code;
        const char* text;
    };
    const Case CASES[] = {
        {-315, "Unable to start capturing. Unable to create file, disk may be full or write protected or file name incorrect."},
        {-1, "Unable to start capturing. Insufficient memory, please close other files and/or applications to free up "
             "system resources."},
        {-4321, "Unable to start capturing. "},   // a code without a text
        {0, "Unable to start capturing. "},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.code);
        MsgBoxScriptPush({"", "Video Capture", -1, IDOK});
        Cap().errorCode = c.code;
        EXPECT_EQ(CapMsgShowError(host_, 5001), IDOK);
        // The terminator takes one of those characters, so at most 129 are compared. substr
        // returns a shorter text whole.
        const MsgBoxRecord box = LastBox();
        // The message buffer holds 130 characters: a long detail is cut there.
        EXPECT_EQ(box.text, std::string(c.text).substr(0, CAP_MESSAGE_CHARS - 1));
        EXPECT_EQ(box.style, UINT(MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL));
        EXPECT_FALSE(box.unexpected);
        // Showing the error also clears it, so one code is reported once.
        EXPECT_EQ(Cap().errorCode, 0);
    }
    // Only part of the text is scripted here. The string's id decides the style: this one asks Yes
    // or No, while 5018 in the next test offers OK alone.
    MsgBoxScriptPush({"data rate", "Video Capture", -1, IDYES});
    EXPECT_EQ(CapMsgBox(host_, CAP_STRING_DATA_RATE, nullptr), IDYES);
    EXPECT_EQ(LastBox().style, UINT(MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL));
}

TEST_F(CapServicesTest, WithAFrameWindowTheBoxIsNxuisWhenItIsThere)
{
    // With the frame window set, the presence of NXUI.DLL on the disk decides the path:
    // MB_TASKMODAL without it, MB_APPLMODAL once the stub is written.
    Cap().frameWindow = host_;
    // No NXUI on the disk: the system's box, task-modal.
    const std::filesystem::path nxui = Root() / "C" / "WINDOWS" / "SYSTEM" / "NXUI.DLL";
    std::filesystem::remove(nxui);
    MsgBoxScriptPush({"Unable to continue", "", -1, IDOK});
    EXPECT_EQ(CapMsgBox(host_, 5018, nullptr), IDOK);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    EXPECT_EQ(LastBox().style, UINT(MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL));

    // NXUI's box shows what the request block carries: caption, text, icon
    // and buttons, modal to its owner.
    std::ofstream(nxui) << ModuleStubText("NXUI");
    MsgBoxScriptPush({"The actual data rate exceed", "Video Capture", -1, IDNO});
    EXPECT_EQ(CapMsgBox(host_, CAP_STRING_DATA_RATE, nullptr), IDNO);
    EXPECT_EQ(LastBox().style, UINT(MB_YESNO | MB_ICONQUESTION | MB_APPLMODAL));
    // A box asked for while another task's message is handled says so in
    // the block's first word, and NXUI's box then holds the whole desktop.
    ASSERT_TRUE(RegisterTestClass(instance_, AskingProc, "FGAsk"));
    const HWND asked = CreateWindow("FGAsk", "", WS_POPUP, 0, 0, 10, 10, HWND{}, HMENU{}, instance_, nullptr);
    MsgBoxScriptPush({"The actual data rate exceed", "Video Capture", -1, IDNO});
    // The records already hold the earlier boxes, so the wait below looks for growth over this
    // count.
    const size_t before = MsgBoxRecords().size();
    StartTask("SENDER", [asked] { return int(SendMessage(asked, WM_USER + 5, 0, 0)); });
    ASSERT_TRUE(RunUntil([before] { return MsgBoxRecords().size() > before; }, 1000));
    EXPECT_TRUE(LastBox().style & MB_SYSTEMMODAL);

    // The block itself: the words in their places, the fields cut and terminated.
    BYTE request[NXUI_BOX_REQUEST_BYTES];
    // Joins two bytes, low one first, so 04 00 reads as 4, the value of MB_YESNO.
    auto word = [&request](size_t at) { return WORD(request[at] | request[at + 1] << 8); };
    CapMsgBoxRequest(request, "text", "caption", MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(word(NXUI_BOX_IN_SEND), 0);
    // The style 0x24 is split between two words: 0x20 for the icon and 0x04 for the buttons.
    EXPECT_EQ(word(NXUI_BOX_ICON), MB_ICONQUESTION);
    EXPECT_EQ(word(NXUI_BOX_BUTTONS), MB_YESNO);
    EXPECT_STREQ(reinterpret_cast<const char*>(&request[NXUI_BOX_CAPTION]), "caption");
    EXPECT_STREQ(reinterpret_cast<const char*>(&request[NXUI_BOX_TEXT]), "text");
    EXPECT_EQ(word(NXUI_BOX_MARK), 0xFFFF);
    // The OR is zero only if all three words are. The array starts uninitialised, so the zeros
    // must have been written by the call.
    EXPECT_EQ(word(38) | word(40) | word(298), 0);
    // Both strings must stay longer than their fields, or the two length checks below would no
    // longer show a cut.
    CapMsgBoxRequest(request, std::string(300, 't').c_str(), std::string(40, 'c').c_str(), MB_OK);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(request + NXUI_BOX_CAPTION)), NXUI_BOX_CAPTION_BYTES - 1);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(request + NXUI_BOX_TEXT)), NXUI_BOX_TEXT_BYTES - 1);
}

TEST_F(CapServicesTest, NumberFieldsCheckWhatIsTyped)
{
    const HWND edit = Edit(101, "");
    LONG value = 15;
    // value is captured by reference, so every call sees what the one before left in it.
    auto send = [&](UINT msg, WPARAM w, LPARAM l) {
        return CapDlgNumberField(host_, msg, w, l, 1, 1000, FALSE, 0, 101, &value);
    };
    EXPECT_EQ(send(WM_INITDIALOG, 0, 0), 1);
    char text[16];
    GetWindowText(edit, text, sizeof text);
    EXPECT_STREQ(text, "15");
    struct Case {
        const char* typed;
        UINT notify;     // EN_CHANGE, or 0 for OK
        int16_t result;
        LONG value;
        bool box;
    };
    // The rows depend on their order, because a refused or empty entry keeps the last good value:
    // -5 stays through "", "1x", "2000" and "0" until "1000" replaces it. While typing only the
    // form of the number is checked, so -5 passes; the range 1 to 1000 is enforced on OK.
    const Case CASES[] = {
        {"12", EN_CHANGE, 1, 12, false},   {" -5 ", EN_CHANGE, 1, -5, false}, {"", EN_CHANGE, 1, -5, false},
        {"1x", EN_CHANGE, 1, -5, true},    {"2000", 0, 0, -5, true},          {"0", 0, 0, -5, true},
        {"1000", 0, 1, 1000, false},       {"  7", 0, 1, 7, false},           {"99999999999", 0, 0, 7, true},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.typed);
        // The host's window procedure is DefWindowProc, so a change notice from this call has no
        // effect; only the explicit send below reaches the field check.
        SetWindowText(edit, c.typed);
        if (c.box) MsgBoxScriptPush({"Invalid number, (or outside the value range). (1..1000)", "", -1, IDOK});
        const int16_t r = c.notify ? send(WM_COMMAND, 101, MAKELPARAM(WORD(edit), EN_CHANGE)) : send(WM_COMMAND, IDOK, 0);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(MsgBoxScriptPending(), 0u);
        if (c.box) {
            // A refusal puts the focus back on the field to be corrected.
            EXPECT_EQ(GetFocus(), edit);
        }
    }
    // A disabled field never refuses: it takes the minimum.
    SetWindowText(edit, "abc");
    EnableWindow(edit, FALSE);
    EXPECT_EQ(send(WM_COMMAND, IDOK, 0), 1);
    EXPECT_EQ(value, 1);
    EnableWindow(edit, TRUE);
    // The field's own message, when asked for.
    MsgBoxScriptPush({"Unable to continue capturing.", "", -1, IDOK});
    // The field still holds "abc" and is enabled again, so OK is refused, this time with string
    // 5018 in place of the range message.
    EXPECT_EQ(CapDlgNumberField(host_, WM_COMMAND, IDOK, 0, 1, 10, TRUE, 5018, 101, &value), 0);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
}

TEST_F(CapServicesTest, ScrollFieldsMoveByTheirCodeWithinTheRange)
{
    const HWND bar = CreateWindow("ScrollBar", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 10, 10, 16, 100, host_,
                                  HMENU(WORD(810)), instance_, nullptr);
    ASSERT_TRUE(bar);
    int16_t value = 50;
    CapDlgScrollField(host_, WM_INITDIALOG, 0, bar, 0, 0, 100, 10, bar, &value);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 50);
    struct Case {
        WPARAM code;
        int16_t position, start, result;
    };
    // A line moves by 1 and a page by the 10 passed in; the thumb takes the position given.
    // Results are held to 0..100: a page up from 5 would reach -5 and stops at 0.
    const Case CASES[] = {
        {SB_LINEUP, 0, 50, 49},   {SB_LINEDOWN, 0, 50, 51},      {SB_PAGEUP, 0, 50, 40},  {SB_PAGEDOWN, 0, 50, 60},
        {SB_TOP, 0, 50, 0},       {SB_BOTTOM, 0, 50, 100},       {SB_THUMBTRACK, 33, 50, 33},
        {SB_PAGEUP, 0, 5, 0},     {SB_LINEDOWN, 0, 100, 100},    {SB_ENDSCROLL, 0, 50, 50},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " from " << c.start);
        value = c.start;
        const DWORD r = CapDlgScrollField(host_, WM_VSCROLL, c.code, bar, c.position, 0, 100, 10, bar, &value);
        EXPECT_EQ(value, c.result);
        EXPECT_EQ(LOWORD(r), c.result != c.start ? 1 : 0);
        // The bar is checked only after a move. value is set directly at the start of each row, so
        // without a move the bar still shows an earlier row's position.
        if (c.result != c.start) {
            EXPECT_EQ(HIWORD(r), WORD(bar));
            EXPECT_EQ(GetScrollPos(bar, SB_CTL), c.result);
        }
    }
}

TEST_F(CapServicesTest, PlacementIsRelativeToTheParentAndInsideTheScreen)
{
    struct Case {
        int16_t placement;
        RECT parent;
        int16_t x, y;
    };
    // The placed window is 100 x 50. Centred in the first parent it lands at 100 + (400 - 100) / 2
    // = 250 and 100 + (300 - 50) / 2 = 225. The row at 700, 550 is held to an 800 x 600 screen:
    // 800 - 100 and 600 - 50.
    const Case CASES[] = {
        {PLACE_CENTRE, {100, 100, 500, 400}, 250, 225},
        {PLACE_TOP_LEFT, {100, 100, 500, 400}, 100, 100},
        {PLACE_BOTTOM_LEFT, {100, 100, 500, 400}, 100, 350},
        {PLACE_TOP_RIGHT, {100, 100, 500, 400}, 400, 100},
        {PLACE_BOTTOM_RIGHT, {100, 100, 500, 400}, 400, 350},
        {PLACE_CENTRE_BELOW_CAPTION, {100, 100, 300, 130}, 150, int16_t(100 + 20 + 4)},
        {PLACE_BOTTOM_RIGHT, {600, 500, 1000, 900}, 700, 550},   // the parent reaches past the screen
        {PLACE_TOP_LEFT, {-50, -40, 300, 300}, 0, 0},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << "placement " << c.placement);
        // MoveWindow takes a width and height, so the edges in the table are subtracted first.
        MoveWindow(host_, c.parent.left, c.parent.top, int16_t(c.parent.right - c.parent.left),
                   int16_t(c.parent.bottom - c.parent.top), FALSE);
        const HWND w = CreateWindow("FGHost", "", WS_POPUP, 0, 0, 100, 50, host_, HMENU{}, instance_, nullptr);
        CapWindowPlace(w, c.placement);
        RECT r;
        GetWindowRect(w, &r);
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(r.right - r.left, 100);
        DestroyWindow(w);
    }
}

TEST_F(CapServicesTest, FarRoutinesCopyFillAndSwap)
{
    BYTE a[6] = {1, 2, 3, 4, 5, 6}, b[6] = {};
    // The count is in pixels of three bytes: 2 covers all six, and each triple 1, 2, 3 becomes 3,
    // 2, 1.
    FarCopySwapRB(b, a, 2);
    EXPECT_EQ(std::vector<BYTE>(b, b + 6), (std::vector<BYTE>{3, 2, 1, 6, 5, 4}));
    // The value comes before the count. A count of zero writes nothing, so the first byte keeps
    // its 3; a count of 4 then leaves the last two bytes alone.
    FarFill(b, 9, 0);
    EXPECT_EQ(b[0], 3);
    FarFill(b, 9, 4);
    EXPECT_EQ(std::vector<BYTE>(b, b + 6), (std::vector<BYTE>{9, 9, 9, 9, 5, 4}));
    FarCopy(b, a, 0);
    EXPECT_EQ(b[0], 9);
    FarCopy(b, a, 6);
    EXPECT_EQ(std::vector<BYTE>(b, b + 6), std::vector<BYTE>(a, a + 6));
}

}  // namespace
