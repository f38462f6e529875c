// FRTWAIN's refusals: a cancelled transfer, failures of the source with
// their condition codes, strips and images it cannot take, palettes out of
// range, and the end of a failed batch.
#include <string>

#include "frtwain_fixture.h"

using namespace fotrel;

namespace {

// Counts boxes, not occurrences: a box that holds the part twice adds one. BoxShown only tells
// whether some box matches, which would not notice a message shown twice.
int BoxCount(const std::string& part)
{
    int n = 0;
    for (const MsgBoxRecord& r : MsgBoxRecords())
        if (r.text.find(part) != std::string::npos) ++n;
    return n;
}

// Files of the TEMP directory whose names FRTWAIN gives its transfer files.
int TransferFiles()
{
    int n = 0;
    find_t f{};
    // Both find calls return 0 while a name matches, so a directory with no match leaves the count
    // at zero.
    for (WORD r = _dos_findfirst("C:\\TEMP\\~TW*.TMP", _A_NORMAL, &f); r == 0; r = _dos_findnext(&f)) ++n;
    return n;
}

// The registry as raw bytes, empty when the file cannot be opened. A search for an absent name
// therefore also succeeds when no registry was ever made.
std::string Registry()
{
    const HFILE f = _lopen("C:\\FOTRLTMP.DAT", OF_READ);
    if (f == HFILE_ERROR) return {};
    // A 110-byte header and 100 slots of 100 bytes make 10110. The string is sized beforehand and
    // keeps the zero bytes between slots, so find can look past them.
    std::string bytes(10110, '\0');
    const UINT n = _lread(f, bytes.data(), UINT(bytes.size()));
    _lclose(f);
    bytes.resize(n);
    return bytes;
}

// Takes the script by value, so the caller's copy keeps its mechanisms. Besides the wanted
// mechanism native stays on and is set as the current one; asking for native leaves it alone.
TestSourceScript Only(TestSourceScript s, TW_UINT16 mechanism)
{
    for (bool& m : s.Mechanisms) m = false;
    s.Mechanisms[mechanism] = true;
    s.Mechanisms[TWSX_NATIVE] = true;
    s.Mechanism = TWSX_NATIVE;
    return s;
}

}  // namespace

// Pairs each mechanism with the cancel point of its own transfer. A cancel must be silent: no
// document, no box, no temporary file, no pending image and no memory still held by the plug-in.
TEST_F(FrtwainTest, ACancelledTransferDeliversNothingAndLeavesNoFile)
{
    struct Case {
        TW_UINT16 mechanism;
        SourcePoint point;
    };
    for (const Case c : {Case{TWSX_NATIVE, SourcePoint::NativeXfer}, Case{TWSX_MEMORY, SourcePoint::MemXfer},
                         Case{TWSX_FILE, SourcePoint::FileXfer}}) {
        SCOPED_TRACE(int(c.point));
        // The cases share one desktop, so boxes of the previous case have to go before this one's
        // are checked.
        MsgBoxScriptClear();
        TestSourceScript s = Only(Script(), c.mechanism);
        s.Cancel = c.point;
        EXPECT_TRUE(Acquire(s).empty());
        EXPECT_TRUE(MsgBoxRecords().empty()) << testing::PrintToString(BoxTexts());
        EXPECT_EQ(TransferFiles(), 0);
        EXPECT_EQ(HostPendingImageCount(), 0);
        EXPECT_EQ(MemoryLedgerCount(PluginTask()), 0u);
    }
    // Checked once after the loop, since a name left in a slot by one of the cases would still be
    // among the bytes.
    EXPECT_EQ(Registry().find("~TW"), std::string::npos);
}

TEST_F(FrtwainTest, FailuresShowTheirTwainErrorWithTheConditionText)
{
    struct Case {
        SourcePoint point;
        // In the first six cases the code picks the sentence that ends the box's text. The last
        // three show one fixed text that does not mention it.
        TW_UINT16 code;
        TW_UINT16 mechanism;
        bool planar;
        const char* text;
    };
    const Case cases[] = {
        {SourcePoint::OpenDs, TWCC_MAXCONNECTIONS, TWSX_MEMORY, false,
         "TWAIN Error\nError opening Data Source. Data Source is connected to maximum possible "
         "applications."},
        {SourcePoint::EnableDs, TWCC_LOWMEMORY, TWSX_MEMORY, false,
         "TWAIN Error\nError enabling Data Source. Not enough memory to perform operation."},
        // Codes without a text of their own are unknown.
        {SourcePoint::EnableDs, 20, TWSX_MEMORY, false,
         "TWAIN Error\nError enabling Data Source. Unknown error code."},
        {SourcePoint::EnableDs, 0, TWSX_MEMORY, false,
         "TWAIN Error\nError enabling Data Source. Failure due to unknown causes."},
        {SourcePoint::SetupMemXfer, TWCC_BADVALUE, TWSX_MEMORY, false,
         "TWAIN Error\n Data Source does not support this memory transfer.Data parameter out of range."},
        {SourcePoint::SetupMemXfer, TWCC_BUMMER, TWSX_MEMORY, true,
         "TWAIN Error\n Data Source does not support this memory transfer.Failure due to unknown causes."},
        {SourcePoint::ImageInfo, TWCC_BUMMER, TWSX_MEMORY, false, "Image transfer has failed."},
        {SourcePoint::MemXfer, TWCC_BUMMER, TWSX_MEMORY, false, "Image transfer has failed."},
        {SourcePoint::NativeXfer, TWCC_BUMMER, TWSX_NATIVE, false, "Image transfer has failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MsgBoxScriptClear();
        TestSourceScript s = Only(Script(), c.mechanism);
        s.Fail = c.point;
        s.FailAt = 1;  // for the strips: the second one
        // FailAt counts from zero, so these two points fail at their first call, while a strip
        // failure comes after one good strip.
        if (c.point == SourcePoint::ImageInfo || c.point == SourcePoint::NativeXfer) s.FailAt = 0;
        s.FailCode = c.code;
        s.Planar = c.planar;
        // The script's 23 rows in strips of 4 give five full strips and one of 3, so there is a
        // second strip for FailAt 1 to hit.
        s.StripRows = 4;
        EXPECT_TRUE(Acquire(s).empty());
        // Compares the whole list, so a second box fails the case as well, and every space and
        // line break in the text counts.
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.text});
        EXPECT_EQ(HostPendingImageCount(), 0);
        EXPECT_EQ(MemoryLedgerCount(PluginTask()), 0u);
    }
}

// Without a known mechanism no image can be fetched, yet the source must still get its one
// MSG_ENDXFER, and the user sees no box.
TEST_F(FrtwainTest, AFailedTransferMechanismReadEndsTheBatchQuietly)
{
    TestSourceScript s = Script();
    s.Fail = SourcePoint::XferMech;
    EXPECT_TRUE(Acquire(s).empty());
    EXPECT_TRUE(MsgBoxRecords().empty());
    EXPECT_EQ(Calls(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER), 1);
}

TEST_F(FrtwainTest, BadStripsAreRefusedAndNeverWritePastARow)
{
    struct Case {
        StripFault fault;
        bool planar;
        const char* text;
        // Tells the two outcomes apart: some faults cost the whole image, others show a box and
        // still deliver a document.
        bool delivered;
    };
    const Case cases[] = {
        {StripFault::Overrun, false, "are more than tansfer buffer size", false},
        {StripFault::ShortData, false, "are more than tansfer buffer size", false},
        {StripFault::Compressed, false, "doesn't support compressed image transfer", false},
        {StripFault::WideColumns, false, "Image width is inconsistence", true},
        {StripFault::WideColumns, true, "Image width is inconsistence", true},
        {StripFault::XOffsetBeyond, false, "strip coordinates are out of range", true},
        {StripFault::YOffsetBeyond, false, "strip coordinates are out of range", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.fault) << (c.planar ? " planar" : ""));
        MsgBoxScriptClear();
        TestSourceScript s = Only(Script(), TWSX_MEMORY);
        s.Fault = c.fault;
        s.ExtraColumns = 10;
        s.StripRows = 4;
        // Tiles of 20 columns split the 37 into 20 and 17, which gives a tile that starts right of
        // column 0.
        s.StripColumns = c.fault == StripFault::XOffsetBeyond ? 20 : 0;
        s.Planar = c.planar;
        const std::vector<int16_t> docs = Acquire(s);
        EXPECT_EQ(BoxCount(c.text), 1) << testing::PrintToString(BoxTexts());
        // Together with the count above: the expected message came once and nothing else was
        // shown.
        EXPECT_EQ(MsgBoxRecords().size(), 1u) << testing::PrintToString(BoxTexts());
        // An assertion, because docs[0] is read below; when it fails it ends the whole test, not
        // just this case.
        ASSERT_EQ(docs.size(), c.delivered ? 1u : 0u);
        if (!c.delivered) continue;
        // The rows that arrived hold the picture; the strip with the bad
        // coordinates left its rows as they were made.
        const int32_t lastRow = c.fault == StripFault::YOffsetBeyond   ? 20
                                : c.fault == StripFault::XOffsetBeyond ? 4
                                                                       : s.Height;
        // For the x fault only the first tile is compared, columns 0 to 19 of rows 0 to 3. For the
        // y fault it is rows 0 to 19, the five full strips, in all 37 columns; rows 20 to 22
        // belong to the last strip.
        const int32_t lastColumn = c.fault == StripFault::XOffsetBeyond ? 20 : s.Width;
        for (int32_t y = 0; y < lastRow; ++y)
            for (int32_t x = 0; x < lastColumn; ++x) {
                const TestSourceRgb got = DocColour(docs[0], x, y);
                // Asserting stops at the first wrong pixel instead of reporting up to 851 of them.
                // Checking channels 0 and 2 also reveals red and blue exchanged.
                ASSERT_EQ(got.red, TestSourceSample(s, x, y, 0)) << x << "," << y;
                ASSERT_EQ(got.blue, TestSourceSample(s, x, y, 2)) << x << "," << y;
            }
    }
    EXPECT_EQ(HostPendingImageCount(), 0);
}

TEST_F(FrtwainTest, ImagesTheEditorCannotHoldAreRefused)
{
    struct Case {
        TW_UINT16 type;
        int16_t depth;
        // What counts is the row's length in bytes: 10667 RGB pixels of 3 bytes and 32001 grey
        // ones of 1 byte both make 32001.
        int32_t width;
        TW_UINT16 compression;
        const char* text;
    };
    const Case cases[] = {
        {TWPT_GRAY, 16, 37, TWCP_NONE, "Unknow pixel type"},
        {TWPT_RGB, 24, 37, TWCP_PACKBITS, "doesn't support compressed image transfer"},
        {TWPT_RGB, 24, 10667, TWCP_NONE, "Image width too wide"},
        {TWPT_GRAY, 8, 32001, TWCP_NONE, "Image width too wide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MsgBoxScriptClear();
        TestSourceScript s = Only(Script(), TWSX_MEMORY);
        s.PixelType = c.type;
        s.BitDepth = c.depth;
        s.Width = c.width;
        s.Height = 2;
        s.Compression = c.compression;
        EXPECT_TRUE(Acquire(s).empty());
        EXPECT_EQ(BoxTexts().size(), 1u);
        EXPECT_TRUE(BoxShown(c.text)) << testing::PrintToString(BoxTexts());
    }
    // The widest rows the editor takes still arrive.
    MsgBoxScriptClear();
    TestSourceScript s = Only(Script(), TWSX_MEMORY);
    // One pixel less than the refused RGB width: 10666 times 3 is 31998 bytes.
    s.Width = 10666;
    s.Height = 2;
    EXPECT_EQ(Acquire(s).size(), 1u);
    EXPECT_TRUE(MsgBoxRecords().empty());
}

TEST_F(FrtwainTest, AFailedBatchIsResetAndTwoImagesMakeTwoDocuments)
{
    TestSourceScript s = Only(Script(), TWSX_MEMORY);
    s.Images = 3;
    s.Fail = SourcePoint::MemXfer;
    s.FailAt = 0;
    // The source is left open so that its window can be examined after the failure.
    EXPECT_TRUE(Acquire(s, false).empty());
    EXPECT_EQ(Calls(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER), 1);
    // MSG_ENDXFER settles the failed first image only; MSG_RESET drops the other two.
    EXPECT_EQ(Calls(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET), 1)
        << "the two images left are not kept waiting";
    ASSERT_TRUE(TestSourceWindow());
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(TestSourceWindow(), TESTSRC_SCAN))) << "the source can scan again";
    CloseSource();

    // Calls counts everything since the last clearing, so the failed batch must not add to the
    // numbers below.
    TestSourceClearCalls();
    MsgBoxScriptClear();
    s.Images = 2;
    s.Fail = SourcePoint::None;
    EXPECT_EQ(Acquire(s).size(), 2u);
    // One MSG_ENDXFER for each image; nothing is left pending after the second, so no reset is
    // due.
    EXPECT_EQ(Calls(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER), 2);
    EXPECT_EQ(Calls(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET), 0);
}

TEST_F(FrtwainTest, PaletteCountsAreClampedAndStrayIndicesLeftOut)
{
    struct Case {
        int16_t depth;
        int32_t colors;
        int16_t indexBase;
        // The expected size lies between 1 and two to the power of the depth: 0 colours give 1,
        // 300 at 8 bits give 256, and -1 at 4 bits gives 16.
        UINT entries;
    };
    for (const Case c : {Case{8, 0, 0, 1}, Case{8, 300, 0, 256}, Case{4, -1, 10, 16}}) {
        SCOPED_TRACE(testing::Message() << c.colors << " colours, indices from " << c.indexBase);
        TestSourceScript s = Only(Script(), TWSX_MEMORY);
        s.PixelType = TWPT_PALETTE;
        s.BitDepth = c.depth;
        s.PaletteColors = c.colors;
        s.PaletteIndexBase = c.indexBase;
        const std::vector<int16_t> docs = Acquire(s);
        ASSERT_EQ(docs.size(), 1u);
        DocScope d(docs[0]);
        ASSERT_TRUE(d && d->palette);
        // With no buffer and a count of zero GetPaletteEntries returns the number of entries.
        EXPECT_EQ(GetPaletteEntries(d->palette, 0, 0, nullptr), c.entries);
        if (c.indexBase) {
            PALETTEENTRY e[16] = {};
            GetPaletteEntries(d->palette, 0, 16, e);
            // Source entries 0 to 5 land at 10 to 15. Entry 6 would be index 16, outside the
            // palette, and entries 0 to 9 stay black because nothing names them.
            for (int i = 0; i < 16; ++i) {
                // Entry k of the source names index k + 10: only those below 16 land.
                const TestSourceRgb want =
                    i >= 10 ? TestSourcePaletteEntry(s, i - 10) : TestSourceRgb{0, 0, 0};
                EXPECT_EQ(e[i].peRed, want.red) << i;
                EXPECT_EQ(e[i].peGreen, want.green) << i;
                EXPECT_EQ(e[i].peBlue, want.blue) << i;
            }
        }
    }
}

TEST_F(FrtwainTest, ANativeDibOfUnusualDepthGoesToTheEditorWhole)
{
    TestSourceScript s = Only(Script(), TWSX_NATIVE);
    s.NativeBits = 16;
    FrameLog().onCommand = [] {
        // The editor takes and frees the DIB; this frame only looks at it.
        if (FrameLog().commands.back() != HOSTCMD_TAKE_DIB) return;
        // The low word is a flag expected to be 1, the high word the DIB's global handle.
        const DWORD l = DWORD(FrameLog().lastLParam);
        ASSERT_EQ(LOWORD(l), 1);
        const HGLOBAL dib = HGLOBAL(HIWORD(l));
        {
            // The inner block ends the lock before the handle is freed.
            GlobalLockGuard lock(dib);
            const auto* h = lock.As<BITMAPINFOHEADER>();
            ASSERT_TRUE(h);
            EXPECT_EQ(h->biBitCount, 16);
        }
        GlobalFree(dib);
    };
    // The result is ignored: the hook frees the DIB in the editor's place, so the checks are on
    // the command and the memory.
    Acquire(s);
    EXPECT_EQ(std::count(FrameLog().commands.begin(), FrameLog().commands.end(), HOSTCMD_TAKE_DIB), 1);
    EXPECT_TRUE(MsgBoxRecords().empty());
    EXPECT_EQ(MemoryLedgerCount(PluginTask()), 0u);
}

// The three acquisitions build on each other: the file left by the first is the one still counted
// after the second.
TEST_F(FrtwainTest, OnlyTheTransferFilesItNamedAreListedOrDeleted)
{
    // Its own file: listed in the registry for the editor's clean-up.
    EXPECT_EQ(Acquire(Only(Script(), TWSX_FILE)).size(), 1u);
    EXPECT_NE(Registry().find("C:\\TEMP\\~TW"), std::string::npos);
    EXPECT_EQ(TransferFiles(), 1) << "the editor opened it and it stays for the registry";

    // A source that takes none of the three formats but names its own TIFF file.
    TestSourceScript s = Only(Script(), TWSX_FILE);
    // Only PICT is left on offer, so the transfer has to rely on the source's default file and its
    // format.
    for (bool& f : s.FileFormats) f = false;
    s.FileFormats[TWFF_PICT] = true;
    std::strcpy(s.DefaultFile, "C:\\TEMP\\SCAN.TIF");
    s.DefaultFormat = TWFF_TIFF;
    const std::vector<int16_t> named = Acquire(s);
    EXPECT_EQ(named.size(), 1u);
    OFSTRUCT ofs{};
    // OF_EXIST opens and closes the file again, so no handle remains to be closed.
    EXPECT_NE(OpenFile("C:\\TEMP\\SCAN.TIF", &ofs, OF_EXIST), HFILE_ERROR)
        << "the source's file is left alone";
    EXPECT_EQ(Registry().find("SCAN.TIF"), std::string::npos);
    EXPECT_EQ(TransferFiles(), 1);

    // One whose default is a format the editor does not read: the native transfer follows.
    TestSourceClearCalls();
    s.DefaultFormat = TWFF_PICT;
    s.PixelType = TWPT_GRAY;
    const std::vector<int16_t> native = Acquire(s);
    ASSERT_EQ(native.size(), 1u);
    // The file transfer must not even be tried; a single native one replaces it.
    EXPECT_EQ(Calls(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET), 0);
    EXPECT_EQ(Calls(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET), 1);
    DocScope d(native[0]);
    EXPECT_EQ(d->imageType, IMAGE_GRAY);
    EXPECT_TRUE(MsgBoxRecords().empty());
}
