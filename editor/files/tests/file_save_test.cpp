// Saving: the ".$$$" file and the replacement of the old file, TIFF in every
// compression read back by us and by ImageMagick, the compression a plain
// Save writes, failures part way (a full disk, a refused rename, a read-only
// file) that leave the old file as it was, the floating selection, and JPEG
// through the JPEG helper.
#include "file_fixture.h"

#include <cstring>

#include "outside/outside.h"

using namespace fotrel;

namespace {

// A rename that fails on its nth call (from 1); 0 never.
int renameCalls = 0, renameFailAt = 0;
// Counts every call and fails one of them without touching the disk; the others reach dos_rename,
// where any non-zero result becomes 5 as well. The count is raised before it is compared, so it is
// at least 1 and a renameFailAt of 0 can't match.
int16_t FailingRename(const char* from, const char* to) noexcept
{
    if (++renameCalls == renameFailAt) return 5;   // access denied
    return dos_rename(from, to) == 0 ? 0 : 5;
}

}  // namespace

// Tests put an old file in place with WriteOld, build a document with PatternDoc, save it over the
// old file with SaveImage, then compare ReadBack, which gives three bytes per pixel, with DocRgb.
// Files are checked from the host side through temp_, while the code under test sees the same
// directory as a DOS path.
class SaveTest : public FileTest {
protected:
    void SetUp() override
    {
        FileTest::SetUp();
        // The counters live at file scope and outlast a test, so a count left by an earlier one
        // would shift which rename fails.
        renameCalls = renameFailAt = 0;
        Shell().saveFailed = false;
    }
    // A document with a pattern, in a window, titled by its path.
    int16_t PatternDoc(WORD type, WORD subtype, int16_t width, int16_t height)
    {
        std::vector<BYTE> pixels;
        // One byte per pixel even for black and white, three for RGB: 29 x 17 is 493 bytes indexed
        // and 1479 in RGB.
        const size_t bytes = size_t(width) * (type == IMAGE_RGB ? 3 : 1) * height;
        // Values stay inside the palette: 0 or 1 for black and white, 0 to 15 for 16 colours, 0 to
        // 250 otherwise. The multipliers share no factor with 16 or 251, so a value returns only
        // after that many bytes and a shifted or swapped row shows up in the comparison.
        for (size_t i = 0; i < bytes; ++i)
            pixels.push_back(subtype == IMAGE_BLACK_WHITE                            ? BYTE((i / 3 + i / 7) & 1)
                             : subtype == IMAGE_INDEXED16 || subtype == IMAGE_SCREEN16 ? BYTE(i * 7 % 16)
                                                                                       : BYTE(i * 37 % 251));
        const int16_t doc = MakeDoc(type, width, height, pixels, subtype);
        if (type == IMAGE_INDEXED) {
            PALETTEENTRY e[256] = {};
            // The third component wraps at 256: entry 100 gets 300 - 256 = 44.
            for (int i = 0; i < 256; ++i) e[i] = {BYTE(i), BYTE(255 - i), BYTE(i * 3), 0};
            if (subtype == IMAGE_BLACK_WHITE) e[0] = {0, 0, 0, 0}, e[1] = {255, 255, 255, 0};
            const WORD count = subtype == IMAGE_BLACK_WHITE ? 2 : 256;
            // Two WORDs of header, then four bytes per entry: 12 bytes for 2 colours, 1028 for
            // 256.
            HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4 + 4 * count);
            auto* lp = static_cast<LOGPALETTE*>(GlobalLock(h));
            lp->palVersion = 0x300;
            lp->palNumEntries = count;
            std::memcpy(lp->palPalEntry, e, 4 * count);
            // CreatePalette takes its own copy of the entries, so the memory block can be freed
            // below while the document keeps the palette handle.
            DocScope(doc)->palette = CreatePalette(lp);
            GlobalUnlock(h);
            GlobalFree(h);
        }
        DocWindow(doc);
        return doc;
    }
    void WriteOld(const char* name, const std::string& bytes = "OLD FILE")
    {
        std::ofstream(temp_ / name, std::ios::binary) << bytes;
    }
    std::string HostText(const char* name) const
    {
        const std::vector<BYTE> b = ReadHostFile(temp_ / name);
        return std::string(b.begin(), b.end());
    }
    // Files in C:\TEMP besides the ones a test made on purpose.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(temp_)) {
            const std::string n = e.path().filename().string();
            // Matches the text anywhere in the name. Numbered names such as OUT.$00 are not
            // matched, so a test that expects those has to look for them itself.
            if (n.find(".$$$") != std::string::npos || n.find(".~") != std::string::npos) out.push_back(n);
        }
        return out;
    }
    // Gives an empty vector when the file can't be opened or read, which never equals the pixels
    // of a real document, so a plain comparison also catches a failed read. The document made for
    // reading is freed again before returning.
    std::vector<BYTE> ReadBack(const std::string& name)
    {
        const HFILE f = _lopen(Dos(name).c_str(), READ);
        if (f == HFILE_ERROR) return {};
        const int16_t doc = ReadImageFile(f, Dos(name).c_str());
        _lclose(f);
        if (doc < 1) return {};
        std::vector<BYTE> rgb = DocRgb(doc);
        DocFree(doc);
        return rgb;
    }
};

TEST_F(SaveTest, SaveReplacesTheFileThroughATemporaryOneAndLeavesNothingElse)
{
    WriteOld("OUT.TIF");
    const int16_t doc = PatternDoc(IMAGE_RGB, 1, 33, 21);
    SetPath(doc, "c:\\temp\\out.tif");
    // Marked as modified first, so that the zero checked after the save shows that saving cleared
    // the flag.
    BufSetModified(DocGetInfo(doc, DI_IMAGE), BI_MODIFIED, 1);
    EXPECT_EQ(SaveImage(doc, 0), 1);
    EXPECT_FALSE(Shell().saveFailed);
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(ReadBack("OUT.TIF"), DocRgb(doc));
    DocScope d(doc);
    EXPECT_STREQ(d->path, "c:\\temp\\out.tif");
    // The size is held in units of 1024 bytes, rounded up: a file of 2100 bytes gives 3123 / 1024
    // = 3.
    EXPECT_EQ(d->fileSizeLow, (std::filesystem::file_size(temp_ / "OUT.TIF") + 1023) / 1024);
    EXPECT_EQ(BufGetInfo(d->image, BI_MODIFIED), 0);
    EXPECT_EQ(d->restoreCopy, 0);
}

TEST_F(SaveTest, AUsersFileWithTheTemporaryNameIsLeftAlone)
{
    // The user's own OUT.$$$ and OUT.$00 lie beside the target.
    WriteOld("OUT.TIF");
    // With both names taken, the save has to find a third one for its temporary file. The contents
    // are compared afterwards, since a file that was overwritten would still exist.
    WriteOld("OUT.$$$", "MINE");
    WriteOld("OUT.$00", "MINE TOO");
    const int16_t doc = PatternDoc(IMAGE_GRAY, 2, 17, 9);
    SetPath(doc, "c:\\temp\\out.tif");
    EXPECT_EQ(SaveImage(doc, 0), 1);
    EXPECT_FALSE(Shell().saveFailed);
    EXPECT_EQ(HostText("OUT.$$$"), "MINE");
    EXPECT_EQ(HostText("OUT.$00"), "MINE TOO");
    EXPECT_FALSE(std::filesystem::exists(temp_ / "OUT.$01")) << "the temporary file went";
    EXPECT_EQ(ReadBack("OUT.TIF"), DocRgb(doc));
    EXPECT_STREQ(DocScope(doc)->path, "c:\\temp\\out.tif");

    // A write that fails deletes its own temporary file and no other.
    DriveControls& drive = DosDriveControls('C');
    drive.quota = 100;
    // The answer is queued before the save because the message box comes up inside SaveImage.
    MsgBoxScriptPush({"Insufficient space", "", -1, IDOK});
    EXPECT_EQ(SaveImage(doc, 0), 0);
    // -1 lifts the limit again.
    drive.quota = -1;
    EXPECT_TRUE(Shell().saveFailed);
    EXPECT_EQ(HostText("OUT.$$$"), "MINE");
    EXPECT_EQ(HostText("OUT.$00"), "MINE TOO");
    EXPECT_FALSE(std::filesystem::exists(temp_ / "OUT.$01"));
    EXPECT_EQ(ReadBack("OUT.TIF"), DocRgb(doc)) << "the file saved before stays";
    ExpectOnlyScriptedBoxes();
}

TEST_F(SaveTest, TiffInEveryCompressionReadsBackAndPlainSaveCoercesTheCompression)
{
    struct Case {
        const char* name;
        WORD type, subtype, compression;   // as the document holds it
        WORD written;                      // what the file and the document get
        // Looked at in the written file only where the result is LZW; for the other schemes the
        // flag has no check.
        bool predictor;
    } const cases[] = {
        {"RGBNONE.TIF", IMAGE_RGB, 1, 1, 1, false},
        {"RGBLZW.TIF", IMAGE_RGB, 1, 5, 5, false},
        {"RGBPRED.TIF", IMAGE_RGB, 1, 5, 5, true},
        {"GRAYLZW.TIF", IMAGE_GRAY, 2, 5, 5, true},
        {"PALLZW.TIF", IMAGE_INDEXED, 3, 5, 5, false},
        {"BWPACK.TIF", IMAGE_INDEXED, 4, 32773, 32773, false},
        {"BWLZW.TIF", IMAGE_INDEXED, 4, 5, 32773, false},     // LZW black and white is saved with PackBits
        {"BWCCITT.TIF", IMAGE_INDEXED, 4, 2, 32773, false},   // so is CCITT
        {"SCRLZW.TIF", IMAGE_INDEXED, 7, 5, 1, false},        // a screen capture's LZW: none
    };
    const bool tools = HaveTool("convert") && HaveTool("tiffinfo");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteOld(c.name);
        const int16_t doc = PatternDoc(c.type, c.subtype, 29, 17);
        SetPath(doc, Dos(c.name).c_str(), FORMAT_TIFF, c.compression);
        // The shift binds tighter than the bitwise or, so the value is 0x0801 with the predictor
        // and 0x0800 without.
        DocScope(doc)->tiffDetails = WORD((c.predictor ? 1 : 0) | 8 << 8);
        ASSERT_EQ(SaveImage(doc, 0), 1);
        // The coerced compression is stored back in the document, not only in the file: BWLZW.TIF
        // goes in with 5 and must come out with 32773.
        EXPECT_EQ(DocScope(doc)->compression, c.written);
        const std::vector<BYTE> expected = DocRgb(doc);
        EXPECT_EQ(ReadBack(c.name), expected);
        if (tools) {
            // Colour maps are 16-bit in the file: other readers may round them one step apart.
            const std::vector<BYTE> theirs = Decode(Host(c.name), "rgb");
            // An assertion that stops the test, because the loop below indexes both vectors by the
            // size of the first.
            ASSERT_EQ(theirs.size(), expected.size());
            size_t far = 0;
            // Counts the bytes that are too far apart. A difference of 1 passes for an indexed
            // picture but counts for grey and RGB, which must match exactly.
            for (size_t i = 0; i < theirs.size(); ++i) far += std::abs(int(theirs[i]) - int(expected[i])) > (c.type == IMAGE_INDEXED ? 1 : 0);
            EXPECT_EQ(far, 0u) << "ImageMagick reads it the same";
            const char* scheme = c.written == 1 ? "None" : c.written == 5 ? "LZW" : "PackBits";
            EXPECT_TRUE(Tool("tiffinfo '" + Host(c.name) + "' | grep -q 'Compression Scheme: " + scheme + "'"));
            if (c.written == 5) {
                // Compared with the flag rather than just expected true, so RGBLZW.TIF also proves
                // that no predictor is written when none was asked for.
                EXPECT_EQ(Tool("tiffinfo '" + Host(c.name) + "' | grep -q 'Predictor: horizontal'"), c.predictor);
            }
        }
        // The window goes before its document, and the shell's handle is cleared so that it
        // doesn't point to a destroyed window when the next case starts.
        DestroyWindow(Shell().activeView);
        Shell().activeView = HWND{};
        DocFree(doc);
    }
    EXPECT_TRUE(Leftovers().empty());
}

// A TIFF file starts with MM for Motorola order and II for Intel order. The second save goes over
// the MM file with the document's field at 0 and must give I, which shows that the order follows
// the document and not the file being replaced.
TEST_F(SaveTest, APlainSaveKeepsTheByteOrderOfTheFile)
{
    if (!HaveTool("tiffinfo")) GTEST_SKIP() << "libtiff's tools are missing";
    WriteOld("MM.TIF");
    const int16_t doc = PatternDoc(IMAGE_GRAY, 2, 10, 10);
    SetPath(doc, Dos("MM.TIF").c_str());
    DocScope(doc)->tiffByteOrder = DOC_BYTE_ORDER_MOTOROLA;
    ASSERT_EQ(SaveImage(doc, 0), 1);
    const std::vector<BYTE> head = ReadHostFile(temp_ / "MM.TIF");
    ASSERT_GE(head.size(), 2u);
    EXPECT_EQ(head[0], 'M');
    EXPECT_EQ(head[1], 'M');
    DocScope(doc)->tiffByteOrder = 0;
    ASSERT_EQ(SaveImage(doc, 0), 1);
    EXPECT_EQ(ReadHostFile(temp_ / "MM.TIF")[0], 'I');
}

TEST_F(SaveTest, AFailurePartWayLeavesTheOldFileAsItWas)
{
    const std::string old(3000, 'o');
    // The pixels come to 80 * 60 * 3 = 14400 bytes before any compression, well above the limits
    // of 5000 and 1000 used below.
    const int16_t doc = PatternDoc(IMAGE_RGB, 1, 80, 60);
    SetPath(doc, Dos("KEEP.TIF").c_str());

    struct Case {
        const char* what;
        int64_t shortWriteAt, quota;
        // Call 1 moves the old file aside and call 2 puts the new one in its place. When call 2
        // fails, the old file has already been moved, so the save must also bring it back under
        // its own name.
        int renameFailAt;
        bool tempKept;        // the written data survive in the ".$$$" file
    } const cases[] = {
        {"writes stop short", 5000, -1, 0, false},
        {"the disk is full", -1, 1000, 0, false},
        {"the old file cannot be moved aside", -1, -1, 1, true},
        {"the new file cannot take its place", -1, -1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteOld("KEEP.TIF", old);
        // A KEEP.$$$ kept by the previous case would occupy the temporary name, and the check for
        // exactly one leftover of that name would no longer tell which save wrote it.
        for (const auto& n : Leftovers()) std::filesystem::remove(temp_ / n);
        DriveControls& drive = DosDriveControls('C');
        drive.shortWriteAt = c.shortWriteAt;
        drive.quota = c.quota;
        // The failing call is counted from the start of each save, so calls made in earlier cases
        // must not add up.
        renameCalls = 0;
        renameFailAt = c.renameFailAt;
        SaveFiles().rename = FailingRename;
        Shell().saveFailed = false;
        // When only the renaming failed, the message must name the file that holds the new data;
        // when the writing failed there is no such file, and it reports the lack of space.
        MsgBoxScriptPush({c.tempKept ? "KEEP.$$$" : "Insufficient space", "", -1, IDOK});
        EXPECT_EQ(SaveImage(doc, 0), 0);
        drive.shortWriteAt = -1;
        drive.quota = -1;
        EXPECT_TRUE(Shell().saveFailed);
        EXPECT_EQ(HostText("KEEP.TIF"), old);
        EXPECT_EQ(MsgBoxScriptPending(), 0u) << "one message, naming the temporary file";
        const auto left = Leftovers();
        if (c.tempKept) {
            ASSERT_EQ(left, std::vector<std::string>{"KEEP.$$$"});
            EXPECT_EQ(ReadBack("KEEP.$$$"), DocRgb(doc)) << "the new data are not lost";
        } else {
            EXPECT_TRUE(left.empty());
        }
    }
    SaveFiles() = SaveFilePort{};
    SaveFiles().rename = FailingRename;   // counts, fails never
    renameCalls = renameFailAt = 0;
    for (const auto& n : Leftovers()) std::filesystem::remove(temp_ / n);
    // The same document is saved once more without a fault, showing that the four failures left it
    // fit to be saved.
    EXPECT_EQ(SaveImage(doc, 0), 1);
    EXPECT_EQ(renameCalls, 2) << "old aside, new in place";
    EXPECT_EQ(ReadBack("KEEP.TIF"), DocRgb(doc));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(SaveTest, AFileThatCannotBeWrittenIsRefusedBeforeAnythingIsWritten)
{
    WriteOld("RO.TIF");
    std::filesystem::permissions(temp_ / "RO.TIF", std::filesystem::perms::owner_read);
    DosDriveControls('C').readOnly = false;
    const int16_t doc = PatternDoc(IMAGE_GRAY, 2, 5, 5);
    SetPath(doc, Dos("RO.TIF").c_str());
    // The DOS layer keeps the read-only attribute of the host file.
    HFILE probe = _lopen(Dos("RO.TIF").c_str(), WRITE);
    if (probe != HFILE_ERROR) {
        _lclose(probe);
        // Skipping leaves the test here, so the permissions are restored first; the normal path
        // does it after the save.
        std::filesystem::permissions(temp_ / "RO.TIF", std::filesystem::perms::owner_all);
        GTEST_SKIP() << "the host lets this user write read-only files";
    }
    MsgBoxScriptPush({"Cannot create file", "", -1, IDOK});
    EXPECT_EQ(SaveImage(doc, 0), 0);
    EXPECT_TRUE(Shell().saveFailed);
    EXPECT_TRUE(Leftovers().empty());
    std::filesystem::permissions(temp_ / "RO.TIF", std::filesystem::perms::owner_all);
    EXPECT_EQ(HostText("RO.TIF"), "OLD FILE");
}

TEST_F(SaveTest, AFloatingSelectionIsWrittenMergedAndStaysFloating)
{
    WriteOld("FLOAT.TIF");
    // A list with a single value fills the whole buffer, here 24 pixels of 10.
    const int16_t doc = MakeDoc(IMAGE_GRAY, 6, 4, {10});
    DocWindow(doc);
    SetPath(doc, Dos("FLOAT.TIF").c_str());
    const int16_t floating = MakeBuffer(8, 2, 2, {200});
    const int16_t mask = MakeBuffer(8, 2, 2, {255});
    {
        DocScope d(doc);
        d->floating = floating;
        d->mask = mask;
        d->selX = 3, d->selY = 1, d->selWidth = 2, d->selHeight = 2;
        d->selectionKind = 1;
        // Detached means that the image still holds its own pixels under the selection, so the
        // save may merge only for the time of writing and must then put them back. The next test
        // leaves this at 0 and expects the merge to stay.
        d->floatingDetached = 1;
    }
    const std::vector<BYTE> before = ReadBuffer(DocGetInfo(doc, DI_IMAGE));
    ASSERT_EQ(SaveImage(doc, 0), 1);
    std::vector<BYTE> merged(24, 10);
    // The selection covers x 3 to 4 and y 1 to 2, which in rows of 6 are the pixels 9, 10, 15 and
    // 16.
    for (int y = 1; y < 3; ++y)
        for (int x = 3; x < 5; ++x) merged[y * 6 + x] = 200;
    std::vector<BYTE> mergedRgb;
    for (BYTE v : merged) mergedRgb.insert(mergedRgb.end(), {v, v, v});
    EXPECT_EQ(ReadBack("FLOAT.TIF"), mergedRgb);
    EXPECT_EQ(ReadBuffer(DocGetInfo(doc, DI_IMAGE)), before) << "the picture under the selection is back";
    EXPECT_EQ(DocGetInfo(doc, DI_FLOATING), floating);
}

TEST_F(SaveTest, FloatingPixelsStillPartOfTheImageAreMergedForGood)
{
    WriteOld("KEEP.TIF");
    const int16_t doc = MakeDoc(IMAGE_GRAY, 4, 2, {10});
    DocWindow(doc);
    SetPath(doc, Dos("KEEP.TIF").c_str());
    const int16_t floating = MakeBuffer(8, 2, 1, {200});
    {
        DocScope d(doc);
        d->floating = floating;
        // The mask lets only the first floating pixel through: it lands at 1 * 4 + 1 = 5, while
        // pixel 6 keeps its 10.
        d->mask = MakeBuffer(8, 2, 1, {255, 0});
        d->selX = 1, d->selY = 1, d->selWidth = 2, d->selHeight = 1;
        d->selectionKind = 5;
    }
    ASSERT_EQ(SaveImage(doc, 0), 1);
    const std::vector<BYTE> merged = {10, 10, 10, 10, 10, 200, 10, 10};
    EXPECT_EQ(ReadBuffer(DocGetInfo(doc, DI_IMAGE)), merged);
    // The same buffer floats again, refilled from the merged image.
    EXPECT_EQ(DocGetInfo(doc, DI_FLOATING), floating);
    // The second pixel was 200 before the save; the 10 comes from the image, where the mask had
    // kept the floating value out.
    EXPECT_EQ(ReadBuffer(floating), (std::vector<BYTE>{200, 10}));
    EXPECT_EQ(DocGetInfo(doc, DI_FLOATING_DETACHED), 0);
    std::vector<BYTE> rgb;
    for (BYTE v : merged) rgb.insert(rgb.end(), {v, v, v});
    EXPECT_EQ(ReadBack("KEEP.TIF"), rgb);
}

TEST_F(SaveTest, JpegGoesThroughTheHelperAndComesBack)
{
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is missing";
    outside::RegisterAll();
    // WinExec reports success with a value above 31; smaller ones are error codes.
    ASSERT_GE(WORD(WinExec("C:\\FOTREL\\PLUG_IN\\FRICI.EXE U", SW_SHOWNORMAL)), 32);
    Shell().jpegHelperWindow = FindWindow(outside::FRICI_CLASS, outside::FRICI_CLASS);
    ASSERT_TRUE(Shell().jpegHelperWindow);

    // Open: no built-in reader takes it, the helper does.
    ASSERT_TRUE(Tool("convert -size 37x23 -seed 9 plasma:fractal -blur 0x3 -depth 8 -quality 92 '" + Host("IN.JPG") + "'"));
    // Set to something other than JPEG, so that the format checked after opening can't simply be
    // this one carried over.
    LastUsedFormat() = FORMAT_BMP;
    const int16_t doc = OpenImageIndex(frame_, OPEN_NO_WINDOW, Dos("IN.JPG").c_str());
    ASSERT_GE(doc, 1);
    const std::vector<BYTE> reference = Decode(Host("IN.JPG"), "rgb");
    const std::vector<BYTE> pixels = DocRgb(doc);
    ASSERT_EQ(pixels.size(), reference.size());
    double diff = 0;
    for (size_t i = 0; i < pixels.size(); ++i) diff += std::abs(int(pixels[i]) - int(reference[i]));
    // The mean difference per byte: with 37 * 23 * 3 = 2553 bytes the sum must stay below 2553. An
    // exact match isn't required, as JPEG decoders may round differently.
    EXPECT_LT(diff / double(pixels.size()), 1.0);
    EXPECT_EQ(DocScope(doc)->fileFormat, FORMAT_JPEG);

    // Save it again as JPEG over the old file.
    DocWindow(doc);
    WriteOld("OUT.JPG");
    SetPath(doc, Dos("OUT.JPG").c_str(), FORMAT_JPEG, 1);
    ASSERT_EQ(SaveImage(doc, 0), 1);
    EXPECT_TRUE(Leftovers().empty());
    const std::vector<BYTE> back = Decode(Host("OUT.JPG"), "rgb");
    ASSERT_EQ(back.size(), pixels.size());
    diff = 0;
    for (size_t i = 0; i < back.size(); ++i) diff += std::abs(int(pixels[i]) - int(back[i]));
    // Looser than after opening, because the pixels have been through a second lossy compression.
    EXPECT_LT(diff / double(back.size()), 4.0);
    EXPECT_EQ(DocScope(doc)->fileSizeLow, (std::filesystem::file_size(temp_ / "OUT.JPG") + 1023) / 1024);

    // A helper that is gone and cannot be started again: the old file stays.
    PostMessage(Shell().jpegHelperWindow, WM_CLOSE, 0, 0);
    // PostMessage only queues the close, so the messages have to run before the helper is really
    // gone. Its program is deleted after that, to make a new start fail too.
    ASSERT_TRUE(RunUntilIdle());
    std::filesystem::remove(Root() / "C" / "FOTREL" / "PLUG_IN" / "FRICI.EXE");
    // Taken after the good save, so the comparison below is with a real JPEG file and not with the
    // placeholder text.
    const std::string saved = HostText("OUT.JPG");
    Shell().saveFailed = false;
    MsgBoxScriptPush({"Fail to load JPEG module.", "", -1, IDOK});
    EXPECT_EQ(SaveImage(doc, 0), 0);
    EXPECT_TRUE(Shell().saveFailed);
    EXPECT_EQ(HostText("OUT.JPG"), saved);
    EXPECT_TRUE(Leftovers().empty());
    // Opening a JPEG then finds no reader at all.
    MsgBoxScriptPush({"Unknown file type.", "", -1, IDOK});
    // Returns 0 and no document, as the built-in readers don't take JPEG and the helper can't be
    // reached.
    EXPECT_EQ(OpenImageIndex(frame_, OPEN_NO_WINDOW, Dos("IN.JPG").c_str()), 0);
    ExpectOnlyScriptedBoxes();
}
