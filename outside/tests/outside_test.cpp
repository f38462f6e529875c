// The outside programs as the editor starts them: FRICI's window, file name and decline; NXSCAN's device block; WinHelp's records.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "desktop_fixture.h"
#include "outside.h"

namespace {

const HINSTANCE WINDOW_INSTANCE = HINSTANCE(WORD(0x300));

HWND MakeFrame() noexcept
{
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = WINDOW_INSTANCE;
    wc.lpszClassName = "OutFrame";
    RegisterClass(&wc);
    return CreateWindow("OutFrame", "Frame", WS_OVERLAPPEDWINDOW, 0, 0, 100, 80, HWND{}, HMENU{}, WINDOW_INSTANCE,
                        nullptr);
}

class OutsideTest : public DesktopTest {
protected:
    void Configure(DesktopConfig& config) override
    {
        config.nxscanDevices = {"Flatbed 300", std::string(outside::SCAN_RECORD_SIZE, 'x'), "#Sheet feeder"};
    }

    void SetUp() override
    {
        DesktopTest::SetUp();
        outside::RegisterAll();
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        outside::WinHelpClearRequests();
    }

    void TearDown() override
    {
        MsgBoxScriptStrict(false);
        DesktopTest::TearDown();
    }

    // Starts a helper as the editor does: WinExec, then FindWindow at once.
    HWND StartHelper(const char* command, const char* windowClass)
    {
        const HINSTANCE instance = HINSTANCE(WORD(WinExec(command, SW_SHOWNORMAL)));
        EXPECT_GE(WORD(instance), 32) << command;
        const HWND w = FindWindow(windowClass, windowClass);
        EXPECT_TRUE(w) << command;
        return w;
    }

    void WriteHostFile(const char* name, const std::string& bytes)
    {
        std::ofstream(Root() / "C" / "TEMP" / name, std::ios::binary) << bytes;
    }

    // Closes the helper as the editor does and checks that it ended cleanly.
    void CloseHelper(HWND w)
    {
        const HTASK task = GetWindowTask(w);
        PostMessage(w, WM_CLOSE, 0, 0);
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_FALSE(IsWindow(w));
        EXPECT_EQ(LeftoversOf(task).windows, 0u);
    }
};

TEST_F(OutsideTest, FriciTakesAFileNameAndDeclinesWhatIsNotJpegAfterItsOwnBox)
{
    const HWND frici = StartHelper("C:\\FOTREL\\PLUG_IN\\FRICI.EXE U", outside::FRICI_CLASS);
    ASSERT_TRUE(frici);
    const HWND frame = MakeFrame();

    // A name one shorter than the field is taken; one that fills it is refused and clears the name.
    const std::string fits(outside::FRICI_PATH_LIMIT - 1, 'A');
    const std::string tooLong(outside::FRICI_PATH_LIMIT, 'A');
    EXPECT_EQ(SendMessage(frici, WM_COMMAND, outside::JPEGCMD_SET_FILE, PtrToLParam(fits.c_str())), 1);
    EXPECT_EQ(outside::FriciFileName(), fits);
    EXPECT_EQ(SendMessage(frici, WM_COMMAND, outside::JPEGCMD_SET_FILE, PtrToLParam(tooLong.c_str())), 0);
    EXPECT_EQ(outside::FriciFileName(), "");

    // Without a name, the read is declined after a box.
    MsgBoxScriptPush({"No file", "FRICI", -1, IDOK});
    EXPECT_EQ(SendMessage(frici, outside::HELPERMSG_START, 0, MAKELPARAM(WORD(frame), 0)),
              outside::JPEG_READ_DECLINED);

    // A file that is no JPEG file at all is declined without a word, for the
    // editor to tell; a damaged JPEG after FRICI's own box.
    struct Case {
        const char* file;
        std::string bytes;
        LRESULT reply;
        const char* boxText;   // null: no box
    };
    const Case cases[] = {
        {"PICTURE.BMP", std::string("BM\x36\0\0\0", 6), outside::JPEG_READ_NOT_JPEG, nullptr},
        {"SHORT.JPG", std::string("\xFF\xD8", 2), outside::JPEG_READ_NOT_JPEG, nullptr},
        {"MISSING.JPG", "", outside::JPEG_READ_NOT_JPEG, nullptr},
        // A JPEG that ends inside its first segment is damaged: declined, never reported as read.
        {"PHOTO.JPG", std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), outside::JPEG_READ_DECLINED,
         "C:\\TEMP\\PHOTO.JPG cannot be opened."},
    };
    for (const Case& c : cases) {
        if (std::strcmp(c.file, "MISSING.JPG") != 0) WriteHostFile(c.file, c.bytes);
        const std::string path = std::string("C:\\TEMP\\") + c.file;
        ASSERT_EQ(SendMessage(frici, WM_COMMAND, outside::JPEGCMD_SET_FILE, PtrToLParam(path.c_str())), 1);
        if (c.boxText) MsgBoxScriptPush({c.boxText, "FRICI", -1, IDOK});
        EXPECT_EQ(SendMessage(frici, outside::HELPERMSG_START, 0, MAKELPARAM(WORD(frame), 0)), c.reply) << c.file;
    }
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
    EXPECT_EQ(MsgBoxRecords().size(), 2u);

    // A write fails rather than pretending; the notifications are taken quietly.
    EXPECT_LT(SendMessage(frici, outside::HELPERMSG_JPEG_SAVE, 1, MAKELPARAM(WORD(frame), 1)), 0);
    EXPECT_EQ(SendMessage(frici, WM_COMMAND, outside::JPEGCMD_GET_SIZE, 0), 0);
    EXPECT_TRUE(PostMessage(frici, WM_COMMAND, outside::JPEGCMD_ATTACH_DIALOG, WORD(frame)));
    ASSERT_TRUE(RunUntilIdle());

    CloseHelper(frici);
    EXPECT_EQ(outside::FriciFileName(), "");
    DestroyWindow(frame);
}

TEST_F(OutsideTest, NxscanListsTheDevicesThatFitInABlockTheEditorOwns)
{
    const HWND nxscan = StartHelper("C:\\FOTREL\\NXSCAN.DRV", outside::NXSCAN_CLASS);
    ASSERT_TRUE(nxscan);
    const HWND frame = MakeFrame();
    const LRESULT reply = SendMessage(nxscan, WM_COMMAND, outside::SCANCMD_LIST_DEVICES, WORD(frame));
    const HGLOBAL block = HGLOBAL(WORD(reply));
    ASSERT_TRUE(block);

    CloseHelper(nxscan);
    // The block outlives the driver: it is the editor's now.
    EXPECT_EQ(GlobalGetOwner(block), TestTask());
    ASSERT_GE(GlobalSize(block), DWORD(outside::SCAN_LIST_HEADER + 2 * outside::SCAN_RECORD_SIZE));
    {
        GlobalLockGuard lock(block);
        const BYTE* p = static_cast<const BYTE*>(lock.Get());
        ASSERT_TRUE(p);
        WORD count = 0, size = 0;
        std::memcpy(&count, p, 2);
        std::memcpy(&size, p + 2, 2);
        EXPECT_EQ(count, 2);   // the name that fills a whole record is left out
        EXPECT_EQ(size, outside::SCAN_RECORD_SIZE);
        const char* first = reinterpret_cast<const char*>(p + outside::SCAN_LIST_HEADER);
        EXPECT_STREQ(first, "Flatbed 300");
        EXPECT_STREQ(first + size, "#Sheet feeder");
    }
    GlobalFree(block);
    DestroyWindow(frame);
}

TEST_F(OutsideTest, NxscanWithoutDevicesAnswersZero)
{
    Desktop().nxscanDevices.clear();
    const HWND nxscan = StartHelper("NXSCAN.DRV", outside::NXSCAN_CLASS);   // found on the PATH
    ASSERT_TRUE(nxscan);
    EXPECT_EQ(SendMessage(nxscan, WM_COMMAND, outside::SCANCMD_LIST_DEVICES, 0), 0);
    CloseHelper(nxscan);
}

TEST_F(OutsideTest, WinHelpRecordsEachRequestAndRefusesOthers)
{
    const HWND frame = MakeFrame();
    const char key[] = "Brightness";
    struct Case {
        LPCSTR file;
        UINT command;
        LPARAM data;
        BOOL result;
    };
    const Case cases[] = {
        {"FOTREL.HLP", HELP_CONTEXT, 4112, TRUE},
        {"FOTREL.HLP", HELP_INDEX, 0, TRUE},
        {"FOTREL.HLP", HELP_PARTIALKEY, PtrToLParam(key), TRUE},
        {nullptr, HELP_HELPONHELP, 0, TRUE},
        {"FOTREL.HLP", HELP_QUIT, 0, TRUE},
        {"FOTREL.HLP", 0x0009, 0, FALSE},   // not a command the desktop serves
        {nullptr, HELP_CONTEXT, 1, FALSE},
    };
    for (const Case& c : cases) EXPECT_EQ(WinHelp(frame, c.file, c.command, c.data), c.result) << c.command;

    const std::vector<outside::HelpRequest> r = outside::WinHelpRequests();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].hwnd, frame);
    EXPECT_EQ(r[0].file, "FOTREL.HLP");
    EXPECT_EQ(r[0].command, UINT(HELP_CONTEXT));
    EXPECT_EQ(r[0].data, 4112);
    EXPECT_EQ(r[0].task, TestTask());
    EXPECT_EQ(r[2].key, "Brightness");
    EXPECT_EQ(r[3].file, "");
    EXPECT_EQ(r[4].command, UINT(HELP_QUIT));
    // No window appears for help: the frame is still the only top-level window of the test.
    EXPECT_EQ(LeftoversOf(TestTask()).windows, 1u);
    outside::WinHelpClearRequests();
    EXPECT_TRUE(outside::WinHelpRequests().empty());
    DestroyWindow(frame);
}

}  // namespace
