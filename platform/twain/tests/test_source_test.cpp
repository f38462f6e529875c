// The scripted test source: its script, the containers of its capability
// answers and who frees them, its interface's events, and the strips of its
// memory transfers.
#include <cstring>
#include <string>
#include <vector>

#include "dialog_steps.h"
#include "twain_app.h"

namespace {

// Plays the application's side of a session with the scripted source: write the script, open
// manager and source, negotiate capabilities, enable, wait for an event, transfer, and close. The
// helpers share source_, which Open fills and Src passes as the destination, so Open has to come
// first. Capabilities can be set only before Enable. The tests then compare what the source
// reports or hands out with the script that it was given.
class SourceTest : public TwainAppTest {
protected:
    // Opens the manager and the source with the script.
    void Open(const TestSourceScript& script)
    {
        // The source reads its script when it is opened, so the file has to be written before
        // OpenDefault.
        ASSERT_TRUE(TestSourceWriteScript(script));
        OpenDsm();
        source_ = OpenDefault();
        // OpenDefault returns an identity even when the open failed, so the Id is checked before
        // anything is sent to it.
        ASSERT_NE(source_.Id, 0u);
    }
    TW_UINT16 Src(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data)
    {
        return Dsm(&source_, dg, dat, msg, data);
    }
    // Runs the application's loop until the source reports an event: the
    // event, or MSG_NULL when none came.
    TW_UINT16 WaitEvent(DWORD maxMs = 10000)
    {
        TW_UINT16 got = MSG_NULL;
        RunUntil(
            [&] {
                MSG msg{};
                // Testing got first keeps the loop from removing another message once an event has
                // arrived; later messages stay queued for the next wait.
                while (got == MSG_NULL && PeekMessage(&msg, HWND{}, 0, 0, PM_REMOVE)) {
                    TW_EVENT e{&msg, MSG_NULL};
                    // Each message is offered to the source before the application handles it, as
                    // its events are reported only in answer to this call.
                    const TW_UINT16 rc = Src(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &e);
                    if (rc == TWRC_DSEVENT) {
                        got = e.TWMessage;
                        // A message the source has taken must not be dispatched again. Its
                        // TWMessage may still be MSG_NULL, in which case the loop goes on to the
                        // next message.
                        continue;
                    }
                    TranslateMessage(&msg);
                    DispatchMessage(&msg);
                }
                return got != MSG_NULL;
            },
            maxMs);
        return got;
    }
    void Enable(bool showUi)
    {
        TW_USERINTERFACE ui{TW_BOOL(showUi), 0, parent_};
        ASSERT_EQ(Src(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    }
    // A capability's container as the source filled it.
    std::vector<BYTE> Get(TW_UINT16 cap, TW_UINT16 msg, TW_UINT16* conType)
    {
        TW_CAPABILITY c{cap, 0, HGLOBAL{}};
        // On a refusal the result is empty and conType keeps the caller's value.
        if (Src(DG_CONTROL, DAT_CAPABILITY, msg, &c) != TWRC_SUCCESS) return {};
        *conType = c.ConType;
        // GlobalSize may report more than was asked for at allocation, so callers can rely on a
        // minimum length but not on an exact one.
        std::vector<BYTE> bytes(GlobalSize(c.hContainer));
        {
            GlobalLockGuard lock(c.hContainer);
            std::memcpy(bytes.data(), lock.Get(), bytes.size());
        }
        // A live container means the source keeps the block and will free it itself; freeing it
        // here as well would be a double free. With none live, the block is the caller's. The lock
        // above ends with its scope, before this point.
        if (!TestSourceLiveContainers()) GlobalFree(c.hContainer);
        return bytes;
    }
    TW_UINT16 Set(TW_UINT16 cap, TW_UINT16 value)
    {
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(TW_ONEVALUE));
        {
            // The lock is confined to this scope, so the block is unlocked again when the source
            // receives its handle.
            GlobalLockGuard lock(block);
            const TW_ONEVALUE one{TWTY_UINT16, value};
            std::memcpy(lock.Get(), &one, sizeof one);
        }
        TW_CAPABILITY c{cap, TWON_ONEVALUE, block};
        const TW_UINT16 rc = Src(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
        // The block stays the caller's after a set, whether the source took the value or refused
        // it.
        GlobalFree(block);
        return rc;
    }
    TW_IDENTITY source_{};
};

WORD Word(const std::vector<BYTE>& b, size_t at)
{
    // Reads two bytes, low byte first: 03 00 gives 3. The caller makes sure that at + 1 is inside
    // the vector. On a 32-bit field this yields the lower half, enough for the small counts and
    // indexes read here.
    return WORD(b[at] | b[at + 1] << 8);
}

}  // namespace

TEST_F(SourceTest, ScriptReadsWhatWasWrittenAndRefusesBadValues)
{
    TestSourceScript s = TestSourceDefaultScript();
    std::strcpy(s.ProductName, "Flatbed");
    s.PixelType = TWPT_PALETTE;
    s.BitDepth = 4;
    s.Width = 77;
    // File transfer is switched off together with choosing memory as the current mechanism,
    // because the current one has to be among those accepted.
    s.Mechanisms[TWSX_FILE] = false;
    s.Mechanism = TWSX_MEMORY;
    s.Fault = StripFault::WideColumns;
    s.Fail = SourcePoint::Palette8;
    s.FailCode = 7;
    ASSERT_TRUE(TestSourceWriteScript(s));
    std::vector<char> problems;
    const TestSourceScript r = TestSourceReadScript(nullptr, &problems);
    EXPECT_TRUE(problems.empty()) << std::string(problems.begin(), problems.end());
    EXPECT_STREQ(r.ProductName, "Flatbed");
    EXPECT_EQ(r.PixelType, TWPT_PALETTE);
    EXPECT_EQ(r.BitDepth, 4);
    EXPECT_EQ(r.Width, 77);
    EXPECT_FALSE(r.Mechanisms[TWSX_FILE]);
    EXPECT_TRUE(r.Mechanisms[TWSX_MEMORY]);
    EXPECT_EQ(r.Mechanism, TWSX_MEMORY);
    EXPECT_EQ(r.Fault, StripFault::WideColumns);
    EXPECT_EQ(r.Fail, SourcePoint::Palette8);
    EXPECT_EQ(r.FailCode, 7);

    // Values out of range keep the default and are named.
    const char* ini = TESTSRC_SCRIPT;
    // Overwrites single keys of the file written above and leaves the rest valid. Each value
    // breaks its own rule: Width starts at 1, for example, and NativeBits is either 0 or 16.
    for (auto [key, value] :
         {std::pair{"Width", "0"}, std::pair{"PixelType", "CMYK"}, std::pair{"BitDepth", "7"},
          std::pair{"Mechanisms", "Native,Fax"}, std::pair{"NativeBits", "8"}, std::pair{"Version", "2.x"},
          std::pair{"Images", "100"}})
        WritePrivateProfileString(TESTSRC_SECTION, key, value, ini);
    problems.clear();
    const TestSourceScript bad = TestSourceReadScript(nullptr, &problems);
    const std::string text(problems.begin(), problems.end());
    // A list reports only the item that was not understood: "Native,Fax" gives "Mechanisms=Fax",
    // without the valid Native.
    for (const char* line : {"Width=0\n", "PixelType=CMYK\n", "BitDepth=7\n", "Mechanisms=Fax\n",
                             "NativeBits=8\n", "Version=2.x\n", "Images=100\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
    // The fallback is the built-in default and not the value read before: Width was 77 in the
    // first read and is 320 now.
    EXPECT_EQ(bad.Width, 320);
    EXPECT_EQ(bad.PixelType, TWPT_RGB);
    EXPECT_EQ(bad.NativeBits, 0);
    EXPECT_EQ(bad.Images, 1);
}

TEST_F(SourceTest, CapabilityAnswersTakeTheScriptsContainerAndItemType)
{
    struct Case {
        TW_UINT16 container, itemType;
        // The size of one item of itemType, needed to find the items after the enumeration's
        // header.
        size_t itemBytes;
    };
    for (const Case c : {Case{TWON_ONEVALUE, TWTY_UINT16, 2}, Case{TWON_ENUMERATION, TWTY_UINT32, 4},
                         Case{TWON_ENUMERATION, TWTY_UINT8, 1}}) {
        SCOPED_TRACE(testing::Message() << "container " << c.container << " item type " << c.itemType);
        TestSourceScript s = TestSourceDefaultScript();
        s.Container = c.container;
        s.ItemType = c.itemType;
        // TWSX_FILE is 1, so neither a zeroed item nor a zeroed index can pass for it in the
        // checks below.
        s.Mechanism = TWSX_FILE;
        // The source gives its containers away here, so Get frees each one after copying it.
        s.FreesContainers = ContainerOwner::Application;
        Open(s);
        TW_UINT16 conType = 0;
        const std::vector<BYTE> current = Get(ICAP_XFERMECH, MSG_GETCURRENT, &conType);
        // A question for the current value is answered with a single value even when the script
        // asks for enumerations.
        ASSERT_EQ(conType, TWON_ONEVALUE);
        EXPECT_EQ(Word(current, 0), c.itemType);
        // The structures are packed to two bytes, so Item follows the 16-bit ItemType at offset 2.
        // Its lowest byte comes first and holds the whole of such a small value.
        EXPECT_EQ(current[2], TWSX_FILE);
        const std::vector<BYTE> all = Get(ICAP_XFERMECH, MSG_GET, &conType);
        ASSERT_EQ(conType, c.container);
        if (c.container == TWON_ENUMERATION) {
            // Three items after the 14-byte header need 26 bytes with 4-byte items and 17 with
            // 1-byte items. The block may be larger, hence no test for equality.
            ASSERT_EQ(all.size() >= TW_ENUMERATION_HEADER + 3 * c.itemBytes, true);
            // NumItems lies at offset 2 and CurrentIndex at offset 6, directly behind the 16-bit
            // item type.
            EXPECT_EQ(Word(all, 2), 3) << "three mechanisms";
            EXPECT_EQ(Word(all, 6), 1) << "the file transfer is the current one";
            // The third item begins at 14 + 2 * 4 = 22 for 32-bit items and at 14 + 2 * 1 = 16 for
            // bytes.
            EXPECT_EQ(all[TW_ENUMERATION_HEADER + 2 * c.itemBytes], TWSX_MEMORY);
        }
        // Source and manager are closed in every round because Open opens both again, and only a
        // new open reads the next script.
        EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_), TWRC_SUCCESS);
        HWND p = parent_;
        EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &p), TWRC_SUCCESS);
    }
}

TEST_F(SourceTest, SetsOnlyWhatItTakes)
{
    TestSourceScript s = TestSourceDefaultScript();
    s.Mechanisms[TWSX_MEMORY] = false;
    s.Planar = false;
    Open(s);
    EXPECT_EQ(Set(ICAP_XFERMECH, TWSX_MEMORY), TWRC_FAILURE);
    EXPECT_EQ(Condition(&source_), TWCC_BADVALUE);
    // A refused set leaves the source usable: a mechanism that the script still accepts is taken
    // right after.
    EXPECT_EQ(Set(ICAP_XFERMECH, TWSX_FILE), TWRC_SUCCESS);
    EXPECT_EQ(Set(ICAP_PLANARCHUNKY, TWPC_PLANAR), TWRC_FAILURE);
    EXPECT_EQ(Set(CAP_XFERCOUNT, 0), TWRC_FAILURE);
    EXPECT_EQ(Set(0x4444, 1), TWRC_FAILURE);
    // A capability the source does not know gets its own code, different from the bad value of a
    // known one above.
    EXPECT_EQ(Condition(&source_), TWCC_BADCAP);
    // Once enabled nothing is set any more.
    Enable(false);
    // TWSX_NATIVE is still accepted by this script, so the refusal comes from the enabled state
    // and not from the value.
    EXPECT_EQ(Set(ICAP_XFERMECH, TWSX_NATIVE), TWRC_FAILURE);
    EXPECT_EQ(Condition(&source_), TWCC_SEQERROR);
}

TEST_F(SourceTest, ContainersItKeepsAreFreedByItself)
{
    TestSourceScript s = TestSourceDefaultScript();
    s.FreesContainers = ContainerOwner::Source;
    Open(s);
    // Counted after the open, so that only the containers change the number from here on.
    const size_t before = MemoryLedgerCount(TaskCurrent());
    TW_CAPABILITY c{ICAP_XFERMECH, 0, HGLOBAL{}};
    ASSERT_EQ(Src(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &c), TWRC_SUCCESS);
    EXPECT_EQ(TestSourceLiveContainers(), 1u);
    // Reusing c overwrites the first handle without freeing it, which is right only because the
    // source owns that block.
    ASSERT_EQ(Src(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &c), TWRC_SUCCESS);
    EXPECT_EQ(TestSourceLiveContainers(), 1u) << "the first went at the second question";
    EXPECT_EQ(MemoryLedgerCount(TaskCurrent()), before + 1);
    EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_), TWRC_SUCCESS);
    // Closing the source also releases the last container, which no further question would have
    // replaced.
    EXPECT_EQ(TestSourceLiveContainers(), 0u);
    EXPECT_EQ(MemoryLedgerCount(TaskCurrent()), before);
    EXPECT_EQ(MemoryLedgerEventCount(MemoryEventKind::DoubleFree), 0u);
}

TEST_F(SourceTest, ScanAndCancelPostTheirEvents)
{
    Open(TestSourceDefaultScript());
    Enable(true);
    const HWND ui = TestSourceWindow();
    ASSERT_TRUE(ui);
    char caption[40] = "";
    GetWindowText(ui, caption, sizeof caption);
    EXPECT_STREQ(caption, "Test Source");
    dialog_steps::ClickIn(GetDlgItem(ui, TESTSRC_SCAN), 5, 5);
    EXPECT_EQ(WaitEvent(), MSG_XFERREADY);
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(Src(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
    // The default script has one image pending after a scan.
    EXPECT_EQ(pending.Count, 1);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(ui, TESTSRC_SCAN))) << "no second scan while one is pending";
    // The reset drops the pending image, which makes the source idle and enables Scan again.
    EXPECT_EQ(Src(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(ui, TESTSRC_SCAN)));
    dialog_steps::ClickIn(GetDlgItem(ui, TESTSRC_CANCEL), 5, 5);
    // The event is only a request: the source stays enabled, with its window, until the
    // application sends MSG_DISABLEDS.
    EXPECT_EQ(WaitEvent(), MSG_CLOSEDSREQ);
    TW_USERINTERFACE off{0, 0, parent_};
    EXPECT_EQ(Src(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &off), TWRC_SUCCESS);
    EXPECT_FALSE(IsWindow(ui));
}

// The keys stay with the window while a scan is pending: the disabled Scan
// button hands the focus to Cancel, takes it back once the source is idle
// again, and Esc then cancels as the Cancel button does.
TEST_F(SourceTest, AScanFromTheKeyboardLeavesTheKeysWithTheWindow)
{
    Open(TestSourceDefaultScript());
    Enable(true);
    const HWND ui = TestSourceWindow();
    ASSERT_TRUE(ui);
    const HWND scan = GetDlgItem(ui, TESTSRC_SCAN);
    // Scan has to hold the focus at the start, since the Enter key below is meant to press it.
    ASSERT_EQ(GetFocus(), scan);
    dialog_steps::Press(VK_RETURN);
    EXPECT_EQ(WaitEvent(), MSG_XFERREADY);
    EXPECT_FALSE(IsWindowEnabled(scan));
    EXPECT_EQ(GetFocus(), GetDlgItem(ui, TESTSRC_CANCEL));
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(Src(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(GetFocus(), scan);
    dialog_steps::Press(VK_ESCAPE);
    EXPECT_EQ(WaitEvent(), MSG_CLOSEDSREQ);
}

TEST_F(SourceTest, StripsCoverEveryPixelOnce)
{
    struct Shape {
        // A zero leaves the matter to the source: all rows that fit, whole rows, or no padding.
        int32_t rows, columns, pad;
        TW_UINT32 buffer;
        bool planar;
    };
    const Shape shapes[] = {
        {0, 0, 0, 4096, false},   // as many rows as the buffer holds
        {5, 0, 3, 4096, false},   // five rows a strip, padded rows
        {4, 13, 0, 4096, false},  // strips side by side
        {0, 0, 0, 150, false},    // a buffer that holds one row
        {3, 0, 0, 4096, true},    // one plane after another
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(testing::Message()
                     << shape.rows << " rows, " << shape.columns << " columns, pad " << shape.pad
                     << ", buffer " << shape.buffer << (shape.planar ? ", planar" : ""));
        TestSourceScript s = TestSourceDefaultScript();
        s.PixelType = TWPT_RGB;
        // A row of 37 RGB pixels has 111 bytes of samples, so a buffer of 150 takes one row but
        // not two. Neither size divides evenly by the strips: 37 columns in strips of 13 leave 11,
        // and 11 rows in strips of 5 leave 1, so the last strips have to be smaller.
        s.Width = 37;
        s.Height = 11;
        s.Picture = SourcePicture::Noise;
        s.StripRows = shape.rows;
        s.StripColumns = shape.columns;
        s.BytesPerRowPad = shape.pad;
        s.Planar = shape.planar;
        // No interface is shown in this test, so the scan has to start without a click.
        s.AutoScan = true;
        Open(s);
        if (shape.planar) {
            // The script only offers planar data; the application must still choose it, and must
            // do so before Enable, after which sets are refused.
            ASSERT_EQ(Set(ICAP_PLANARCHUNKY, TWPC_PLANAR), TWRC_SUCCESS);
        }
        Enable(false);
        ASSERT_EQ(WaitEvent(), MSG_XFERREADY);
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, shape.buffer);
        GlobalLockGuard lock(block);
        BYTE* buffer = static_cast<BYTE*>(lock.Get());
        // One counter for each sample, 3 * 37 * 11 = 1221 in all, indexed by pixel first and
        // channel last.
        std::vector<int> seen(size_t(3 * s.Width * s.Height), 0);
        int planesDone = 0;
        // Planar data ends three times, once for each plane, and chunky data once. The limit of
        // 1000 strips stops the loop if a source never reports the end.
        for (int n = 0; n < 1000 && planesDone < (shape.planar ? 3 : 1); ++n) {
            TW_IMAGEMEMXFER x{};
            x.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_POINTER, shape.buffer, buffer};
            const TW_UINT16 rc = Src(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
            ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE)
                << rc << " condition " << Condition(&source_);
            // The record is packed: its fields are read into values first.
            const TW_UINT32 written = x.BytesWritten, rows = x.Rows, bytesPerRow = x.BytesPerRow;
            // BytesWritten counts whole rows, including the padding at their ends.
            EXPECT_EQ(written, rows * bytesPerRow);
            EXPECT_LE(written, shape.buffer);
            for (TW_UINT32 j = 0; j < x.Rows; ++j)
                for (TW_UINT32 i = 0; i < x.Columns; ++i) {
                    // Turns a position in the strip into one in the image: column 2 of a strip
                    // with XOffset 13 is column 15.
                    const int32_t px = int32_t(x.XOffset + i), py = int32_t(x.YOffset + j);
                    // These bounds are asserted because px and py index seen below.
                    ASSERT_LT(px, s.Width);
                    ASSERT_LT(py, s.Height);
                    for (int c = 0; c < 3; ++c) {
                        // A planar strip holds samples of one channel only, the one whose number
                        // equals the planes finished so far.
                        if (shape.planar && c != planesDone) continue;
                        // Planar rows have one byte a pixel, chunky rows three. With a BytesPerRow
                        // of 114, the green sample of column 2 in row 1 is at 114 + 3 * 2 + 1 =
                        // 121.
                        const BYTE got = shape.planar ? buffer[j * x.BytesPerRow + i]
                                                      : buffer[j * x.BytesPerRow + 3 * i + TW_UINT32(c)];
                        EXPECT_EQ(got, TestSourceSample(s, px, py, c)) << px << "," << py;
                        ++seen[size_t((py * s.Width + px) * 3 + c)];
                    }
                }
            // The strip that ends a plane still carries data, so the plane is counted only after
            // its samples were checked.
            if (rc == TWRC_XFERDONE) ++planesDone;
        }
        // A count of 0 is a gap between strips and 2 an overlap.
        for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << "sample " << i;
        // Nothing more comes after the last plane.
        TW_IMAGEMEMXFER after{};
        after.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_POINTER, shape.buffer, buffer};
        EXPECT_EQ(Src(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &after), TWRC_FAILURE);
        TW_PENDINGXFERS pending{};
        // The image stays pending after its last strip until this call ends the transfer; the
        // count returned is what remains.
        EXPECT_EQ(Src(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
        EXPECT_EQ(pending.Count, 0);
        TW_USERINTERFACE off{0, 0, parent_};
        EXPECT_EQ(Src(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &off), TWRC_SUCCESS);
        EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_), TWRC_SUCCESS);
        HWND p = parent_;
        EXPECT_EQ(Dsm(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &p), TWRC_SUCCESS);
        GlobalUnlock(block);
        GlobalFree(block);
        // Cleared so that the check in OpenDsm sees the Id of the next open and not this one.
        app_.Id = 0;
    }
}

TEST_F(SourceTest, TakesOnlyABufferInsideOneBlock)
{
    TestSourceScript s = TestSourceDefaultScript();
    s.AutoScan = true;
    Open(s);
    Enable(false);
    ASSERT_EQ(WaitEvent(), MSG_XFERREADY);
    BYTE own[64];
    TW_IMAGEMEMXFER x{};
    // The array lies on the stack, in no global block, and is refused although its stated length
    // is correct.
    x.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_POINTER, sizeof own, own};
    EXPECT_EQ(Src(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_FAILURE);
    EXPECT_EQ(Condition(&source_), TWCC_BADVALUE);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
    {
        GlobalLockGuard lock(block);
        // Here the pointer is good and only the length is wrong: 4096 bytes claimed in a block of
        // 64.
        x.Memory = TW_MEMORY{TWMF_APPOWNS | TWMF_POINTER, 4096, lock.Get()};
        EXPECT_EQ(Src(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_FAILURE) << "longer than its block";
    }
    GlobalFree(block);
}
