// NXUI and NMISC as their callers reach them: by ordinal through their stub files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "outside.h"

namespace {

using namespace outside;

// Exercises NXUI and NMISC through function pointers fetched by ordinal from the loaded libraries.
// SetUp registers the modules and loads both, and the tests then reach the procedures through the
// fixture's two handles. The NMISC tests compare returned values and buffers; the NXUI tests
// create windows or fill a request block and read the outcome back through window calls and the
// message box records. An answer to a box has to be pushed before the call that shows it. CALLER
// is the instance for which the control classes are registered, so windows of those classes are
// created with it.
constexpr HINSTANCE CALLER{WORD(0x0400)};

class MakerLibrariesTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // The modules must be registered before LoadLibrary below can find them by name.
        RegisterAll();
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        nxui_ = LoadLibrary("NXUI.DLL");
        nmisc_ = LoadLibrary("NMISC.DLL");
        // LoadLibrary reports failure as a value below 32, so testing for a null handle would miss
        // most errors.
        ASSERT_GE(WORD(nxui_), 32);
        ASSERT_GE(WORD(nmisc_), 32);
    }
    void TearDown() override
    {
        // A box that no script entry foresaw fails the test here, even when the test itself never
        // looked at the records.
        for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
        MsgBoxScriptStrict(false);
        DesktopTest::TearDown();
    }
    template <class F>
    F Ordinal(HINSTANCE library, WORD ordinal)
    {
        // MAKEINTRESOURCE puts the number where a name pointer would go, which makes
        // GetProcAddress look up an ordinal. Nothing checks F against the real procedure: the
        // caller must pair the type with the right ordinal.
        return reinterpret_cast<F>(GetProcAddress(library, MAKEINTRESOURCE(ordinal)));
    }

    HINSTANCE nxui_{}, nmisc_{};
};

TEST_F(MakerLibrariesTest, TheErrorRecordOutlivesTheLoadThatLeftIt)
{
    // The temporary record lives until the end of the full statement, so the pointer stays valid
    // during the call. Nothing has been set yet, hence the FALSE.
    EXPECT_FALSE(Ordinal<NmGetErrorProc>(nmisc_, NMISC_ORD_GETERROR)(&*std::make_unique<NmiscErrorRecord>()));
    const std::string longText(600, 'e');
    Ordinal<NmSetErrorProc>(nmisc_, NMISC_ORD_SETERROR)(6500, 1, 8, 1006, longText.c_str());
    // Gives up the fixture's only handle, so the record has to survive without it. The procedures
    // are fetched afresh from the new handle afterwards.
    FreeLibrary(nmisc_);

    // The caller loads the library again and reads what the other left.
    nmisc_ = LoadLibrary("NMISC.DLL");
    NmiscErrorRecord record{};
    ASSERT_TRUE(Ordinal<NmGetErrorProc>(nmisc_, NMISC_ORD_GETERROR)(&record));
    EXPECT_EQ(record.module, 6500);
    EXPECT_EQ(record.function, 1);
    EXPECT_EQ(record.place, 8);
    EXPECT_EQ(record.stringId, 1006);
    EXPECT_EQ(std::strlen(record.text), NMISC_ERROR_TEXT_MAX) << "the text is cut at its field";
}

TEST_F(MakerLibrariesTest, CurrentDirectoryFreeSpaceCopyAndFill)
{
    // Drives are numbered from 1 here: 3 is C:, 26 is Z: and 27 lies past the last letter. The
    // getter returns the length of the path, 7 for "C:\TEMP".
    const auto set = Ordinal<NmSetCurDirProc>(nmisc_, NMISC_ORD_SETCURDIR);
    const auto get = Ordinal<NmGetCurDirProc>(nmisc_, NMISC_ORD_GETCURDIR);
    char path[NMISC_PATH_BYTES] = {};
    EXPECT_TRUE(set(3, "C:\\TEMP"));
    EXPECT_EQ(get(path), 7);
    EXPECT_STREQ(path, "C:\\TEMP");
    EXPECT_FALSE(set(3, "C:\\NOWHERE"));
    EXPECT_FALSE(set(27, ""));
    EXPECT_TRUE(set(3, "\\"));
    get(path);
    EXPECT_STREQ(path, "C:\\");

    // The quota fixes the upper bound. The checks accept 900001 to 1000000, which leaves room for
    // less than 100000 bytes already in use.
    DosDriveControls('C').quota = 1000000;
    const DWORD free = Ordinal<NmDiskFreeProc>(nmisc_, NMISC_ORD_DISKFREE)(3);
    EXPECT_LE(free, 1000000u);
    EXPECT_GT(free, 900000u);
    EXPECT_EQ(Ordinal<NmDiskFreeProc>(nmisc_, NMISC_ORD_DISKFREE)(26), 0u) << "Z: is no drive";

    // Past 64 KB in one call, and patterns of one and two bytes.
    std::vector<BYTE> from(70000), to(70000);
    // The pattern gives later checks known values: from[6] is 42 and from[65537] is 7, so an
    // overrun by either fill would show.
    for (size_t i = 0; i < from.size(); ++i) from[i] = BYTE(i * 7);
    Ordinal<NmFarCopyProc>(nmisc_, NMISC_ORD_FARCOPY)(to.data(), from.data(), DWORD(from.size()));
    EXPECT_EQ(to, from);
    const auto fill = Ordinal<NmFarFillProc>(nmisc_, NMISC_ORD_FARFILL);
    const WORD pair = 0xBEEF;
    fill(to.data(), &pair, 2, 3);
    // Three elements of two bytes write six bytes, 0xBEEF with its low byte first. The seventh
    // must still hold the copied value.
    EXPECT_EQ(std::vector<BYTE>(to.begin(), to.begin() + 7), (std::vector<BYTE>{0xEF, 0xBE, 0xEF, 0xBE, 0xEF, 0xBE, from[6]}));
    const BYTE zero = 0;
    // 65537 elements do not fit in 16 bits; a count cut to a WORD would fill just one byte. The
    // fill has to end at index 65536.
    fill(to.data(), &zero, 1, 65537);
    EXPECT_EQ(to[65536], 0);
    EXPECT_EQ(to[65537], from[65537]);
    fill(to.data(), &pair, 0, 10);   // no element size: nothing
    // Still zero from the fill before; a pair written here would have left 0xEF.
    EXPECT_EQ(to[0], 0);
}

// Creates the visible top-level window that the controls under test are children of. The class
// belongs to CALLER, and destroying this window destroys the controls with it.
HWND MakeParent()
{
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = CALLER;
    wc.lpszClassName = "NxParent";
    RegisterClass(&wc);
    return CreateWindow("NxParent", "Parent", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 200, HWND{}, HMENU{}, CALLER,
                        nullptr);
}

TEST_F(MakerLibrariesTest, ControlsAreRegisteredForTheCallerAndLookThreeDimensional)
{
    const auto reg = Ordinal<NxRegisterProc>(nxui_, NXUI_ORD_REGISTER);
    const auto unreg = Ordinal<NxRegisterProc>(nxui_, NXUI_ORD_UNREGISTER);
    ASSERT_TRUE(reg(CALLER));
    EXPECT_TRUE(reg(CALLER)) << "a second registration finds the classes there";
    const HWND parent = MakeParent();
    // Both list boxes get the same style and size, so a difference between their client areas
    // comes from the class alone.
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | LBS_NOTIFY;
    const HWND plain = CreateWindow("ListBox", "", style, 0, 0, 100, 60, parent, HMENU(1), CALLER, nullptr);
    const HWND nx = CreateWindow(NX_LISTBOX_CLASS, "", style, 0, 0, 100, 60, parent, HMENU(2), CALLER, nullptr);
    ASSERT_TRUE(nx);
    RECT a, b;
    GetClientRect(plain, &a);
    GetClientRect(nx, &b);
    EXPECT_EQ(b.right, a.right - 2) << "the sunken frame takes a second pixel on each side";
    EXPECT_EQ(SendMessage(nx, LB_ADDSTRING, 0, PtrToLParam("one")), 0) << "the list's own messages";

    // A check box without a kind is an automatic one and takes 1025.
    const HWND check = CreateWindow(NX_CHECK_CLASS, "&Mute", WS_CHILD | WS_VISIBLE, 0, 70, 80, 14, parent, HMENU(3),
                                    CALLER, nullptr);
    // The window was created with button type 0, so the control itself must have changed its type
    // for the style check below to hold. The low four bits of the style carry that type.
    SendMessage(check, BM_SETCHECK, 1, 0);
    EXPECT_EQ(SendMessage(check, BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(DWORD(GetWindowLong(check, GWL_STYLE)) & 0x0F, DWORD(BS_AUTOCHECKBOX));

    // Another program has none of them.
    EXPECT_FALSE(CreateWindow(NX_EDIT_CLASS, "", WS_CHILD, 0, 0, 10, 10, parent, HMENU(4), HINSTANCE(WORD(0x500)),
                              nullptr));
    EXPECT_FALSE(unreg(CALLER)) << "not while a window of theirs lives";
    // Takes the list box and the check box along, which is what lets the next unregistration
    // succeed.
    DestroyWindow(parent);
    EXPECT_TRUE(unreg(CALLER));
    EXPECT_FALSE(CreateWindow(NX_EDIT_CLASS, "", WS_POPUP, 0, 0, 10, 10, HWND{}, HMENU{}, CALLER, nullptr));
}

TEST_F(MakerLibrariesTest, ASpinStepsItsEditWithinTheRange)
{
    ASSERT_TRUE(Ordinal<NxRegisterProc>(nxui_, NXUI_ORD_REGISTER)(CALLER));
    const HWND parent = MakeParent();
    CreateWindow(NX_EDIT_CLASS, "", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 60, 20, parent, HMENU(200), CALLER, nullptr);
    const HWND spin = CreateWindow(NX_SPIN_CLASS, "", WS_CHILD | WS_VISIBLE, 62, 0, 12, 20, parent, HMENU(201), CALLER,
                                   nullptr);
    ASSERT_TRUE(spin);
    // The arguments after the window are minimum 1, maximum 30, the edit's id and the starting
    // value 29. The call itself writes 29 into the edit, as the next check shows.
    ASSERT_TRUE(Ordinal<NxSetSpinRangeProc>(nxui_, NXUI_ORD_SETSPINRANGE)(spin, 1, 30, 200, 29));
    EXPECT_EQ(GetDlgItemInt(parent, 200, nullptr, TRUE), 29u);
    // Sends a whole press and release, so no button is left held between steps. The control is 20
    // pixels high, which puts y = 2 in the upper half and y = 18 in the lower.
    auto click = [&](int16_t y) {
        SendMessage(spin, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, WORD(y)));
        SendMessage(spin, WM_LBUTTONUP, 0, MAKELPARAM(5, WORD(y)));
    };
    click(2);    // the upper half
    click(2);    // held at the maximum
    EXPECT_EQ(GetDlgItemInt(parent, 200, nullptr, TRUE), 30u);
    click(18);   // the lower half
    EXPECT_EQ(GetDlgItemInt(parent, 200, nullptr, TRUE), 29u);
    // The value before was 29, so a result of 28 would mean the spin had kept its own count
    // instead of reading the edit.
    SetDlgItemText(parent, 200, "junk");
    click(18);   // an edit without a number starts again at the minimum
    EXPECT_EQ(GetDlgItemInt(parent, 200, nullptr, TRUE), 1u);
    DestroyWindow(parent);
}

TEST_F(MakerLibrariesTest, TheMessageBoxShowsTheRequestAndAnswersItsButton)
{
    BYTE request[NXBOX_REQUEST_BYTES] = {};
    request[NXBOX_ICON] = BYTE(MB_ICONQUESTION);
    request[NXBOX_BUTTONS] = BYTE(MB_YESNO);
    std::strcpy(reinterpret_cast<char*>(request + NXBOX_CAPTION), "Video Capture");
    std::strcpy(reinterpret_cast<char*>(request + NXBOX_TEXT), "Do you wish to continue saving?");
    request[NXBOX_MARK] = 0xFF;
    request[NXBOX_MARK + 1] = 0xFF;
    // The script gives IDNO here and IDYES for the second box, so a fixed return value could not
    // pass both checks.
    MsgBoxScriptPush({"continue saving", "Video Capture", -1, IDNO});
    const auto box = Ordinal<NxMessageBoxProc>(nxui_, NXUI_ORD_MESSAGEBOX);
    EXPECT_EQ(box(CALLER, HWND{}, request), IDNO);

    // A caption without its terminator counts as none.
    std::memset(request + NXBOX_CAPTION, 'x', NXBOX_CAPTION_BYTES);
    MsgBoxScriptPush({"continue saving", "", -1, IDYES});
    EXPECT_EQ(box(CALLER, HWND{}, request), IDYES);
    const std::vector<MsgBoxRecord> records = MsgBoxRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].style & (MB_ICONMASK | MB_TYPEMASK), UINT(MB_ICONQUESTION | MB_YESNO));
    EXPECT_EQ(records[1].caption.find('x'), std::string::npos);
    // Without a request there is no button to report, and 0 is no button's id.
    EXPECT_EQ(box(CALLER, HWND{}, nullptr), 0);
}

}  // namespace
