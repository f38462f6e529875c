// FRICI, the JPEG helper, against a host frame of the test's own that serves
// the helper requests over plain memory: baseline, progressive and gray JPEG
// read and compared with ImageMagick's decode, writes with the quality and
// progression of the options window, damaged files, Esc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "kernel/hardware_input.h"
#include "outside.h"

namespace {

// Drives the FRICI window with messages and answers the requests it sends back to a frame window,
// whose image store is plain memory in the global host. SET_FILE names a file first. Then
// HELPERMSG_START reads it into a new host image, or HELPERMSG_JPEG_SAVE with wParam 1 writes an
// image out and with wParam 0 opens the options window. HostFrameProc passes the requests to
// HostCommand, which also counts them, so the tests can compare begins with ends and look for
// cursors or images left behind. ImageMagick serves as the independent decoder, and the tests that
// need it are skipped where it is not installed.
const HINSTANCE HOST_INSTANCE = HINSTANCE(WORD(0x320));

// The host side of the helper requests, as far as FRICI uses them.
struct FakeImage {
    WORD bits = 0, width = 0, height = 0;
    std::vector<BYTE> pixels;
    // One pointer per row into the pixels. Moving a FakeImage keeps them valid, but a copy's rows
    // still point into the pixels of the image it was copied from, so that one must outlive the
    // copy's use.
    std::vector<BYTE*> rows;
};
// State behind the fake frame. It is global because a window procedure gets no fixture pointer,
// and SetUp replaces it whole so that no count or image carries over between tests.
struct FakeHost {
    std::map<int16_t, FakeImage> images;
    int16_t nextId = 1;
    std::map<WORD, std::pair<int16_t, WORD>> cursors;   // cursor -> image, next row
    // Starts well away from the image ids, which count up from 1, so an image id sent where a
    // cursor belongs finds nothing.
    WORD nextCursor = 0x40;
    // When false, request 4368 is answered with 0, which leaves the row requests 4365 and 4366 as
    // the way to the pixels.
    bool offerTable = true;
    int escAtStep = -1;     // the step whose reply is "Esc pressed"
    // Steps count from 1, so the default escAtStep of -1 matches none of them.
    int steps = 0, begins = 0, ends = 0, discards = 0;
    // The image type that request 4356 reports: the tests use 1 for RGB and 2 for gray.
    WORD descType = 1;
} host;

// Answers one request. Handles and ids come packed in the two halves of lParam, and 0 is the reply
// for an unknown image, an unknown cursor or a request not handled here.
LRESULT HostCommand(WORD id, LPARAM lParam) noexcept
{
    const WORD lo = LOWORD(DWORD(lParam)), hi = HIWORD(DWORD(lParam));
    switch (id) {
    case 4347: ++host.begins; return 0;
    case 4348: return ++host.steps == host.escAtStep ? 1 : 0;
    case 4349: ++host.ends; return 0;
    // Counts a discard just when the image existed, so a second discard of the same id does not
    // show up in the count.
    case 4353: host.discards += host.images.erase(int16_t(lo)) ? 1 : 0; return 0;
    case 4356: {
        auto it = host.images.find(int16_t(lo));
        // The highest word written below is number 88, which ends at byte 178, so a block of 184
        // bytes has room for it.
        if (it == host.images.end() || GlobalSize(HGLOBAL(hi)) < 184) return 0;
        auto* w = static_cast<WORD*>(GlobalLock(HGLOBAL(hi)));
        w[0] = it->second.bits, w[1] = it->second.width, w[2] = it->second.height, w[3] = 1;
        // Words 86 and 87 carry the resolution. The write test looks for this 150 in the saved
        // file.
        w[86] = 150, w[87] = 150, w[88] = host.descType;
        GlobalUnlock(HGLOBAL(hi));
        return 1;
    }
    case 4362: {
        const auto* p = static_cast<const WORD*>(GlobalLock(HGLOBAL(lo)));
        if (!p) return 0;
        FakeImage image;
        image.bits = p[1], image.width = p[2], image.height = p[3];
        GlobalUnlock(HGLOBAL(lo));
        // Rows are padded to a multiple of 4 bytes: 61 pixels of 24 bits take 183 bytes and get
        // 184, and 61 gray pixels get 64.
        const size_t rowBytes = (size_t(image.width) * image.bits / 8 + 3) / 4 * 4;
        // A filler other than 0, so that rows FRICI leaves unwritten stand out against the
        // reference decode.
        image.pixels.assign(rowBytes * image.height, 0xCD);
        for (WORD y = 0; y < image.height; ++y) image.rows.push_back(image.pixels.data() + y * rowBytes);
        // The move hands over the pixel buffer itself, so the row pointers collected just before
        // stay valid.
        host.images[host.nextId] = std::move(image);
        return host.nextId++;
    }
    case 4363:
        if (!host.images.count(int16_t(lo))) return 0;
        // The high word is the row the cursor starts at.
        host.cursors[host.nextCursor] = {int16_t(lo), hi};
        return host.nextCursor++;
    case 4364: host.cursors.erase(lo); return 1;
    case 4365:
    case 4366: {
        auto c = host.cursors.find(lo);
        if (c == host.cursors.end()) return 0;
        FakeImage& image = host.images[c->second.first];
        // 4366 names its row in the high word and leaves the cursor where it is, while 4365 takes
        // the cursor's row and moves it on by one. Either way a row at or past the height gets 0.
        const WORD row = id == 4366 ? hi : c->second.second++;
        return row < image.height ? PtrToLParam(image.rows[row]) : 0;
    }
    case 4368: {
        // Here the cursor is in the high word, unlike in the other cursor requests.
        auto c = host.cursors.find(hi);
        if (!host.offerTable || c == host.cursors.end()) return 0;
        return PtrToLParam(host.images[c->second.first].rows.data());
    }
    default: return 0;
    }
}

// Takes WM_COMMAND for the ids 4336 to 4373 as helper requests and leaves the rest to
// DefWindowProc.
LRESULT HostFrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_COMMAND && wParam >= 4336 && wParam <= 4373) return HostCommand(WORD(wParam), lParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Asks the shell: "command -v" exits with 0 when it finds the tool.
bool HaveTool(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A file that cannot be opened gives an empty vector, because a failed stream reads as already at
// its end.
std::vector<BYTE> ReadHostFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts FRICI next to a fresh fake frame for each test and closes it again afterwards. Read,
// Decode and MeanDifference together turn a file name into a number that says how far FRICI's
// pixels are from ImageMagick's.
class FriciTest : public DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        outside::RegisterAll();
        MsgBoxScriptClear();
        // In strict mode a message box no test has scripted is recorded as unexpected, which the
        // tests check through MsgBoxRecords.
        MsgBoxScriptStrict(true);
        host = FakeHost{};
        WNDCLASS wc{};
        wc.lpfnWndProc = HostFrameProc;
        wc.hInstance = HOST_INSTANCE;
        wc.lpszClassName = "Frame";
        ASSERT_TRUE(RegisterClass(&wc));
        frame_ = CreateWindow("Frame", "Editor", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, HWND{}, HMENU{},
                              HOST_INSTANCE, nullptr);
        // WinExec reports errors as values below 32.
        ASSERT_GE(WORD(WinExec("C:\\FOTREL\\PLUG_IN\\FRICI.EXE U", SW_SHOWNORMAL)), 32);
        frici_ = FindWindow(outside::FRICI_CLASS, outside::FRICI_CLASS);
        ASSERT_TRUE(frici_);
        temp_ = Root() / "C" / "TEMP";
    }
    void TearDown() override
    {
        if (frici_ && IsWindow(frici_)) {
            // The close is posted, so FRICI's task must run until idle to handle it, and that has
            // to happen before the base fixture is taken down.
            PostMessage(frici_, WM_CLOSE, 0, 0);
            RunUntilIdle();
        }
        MsgBoxScriptStrict(false);
        DesktopTest::TearDown();
    }

    bool Tool(const std::string& command) { return std::system(command.c_str()) == 0; }
    std::string HostPath(const char* name) const { return (temp_ / name).string(); }

    // Reads C:\TEMP\<name> through FRICI into a new host image: the reply and the result block's words.
    LRESULT Read(const char* name, WORD* words)
    {
        const std::string path = std::string("C:\\TEMP\\") + name;
        // HELPERMSG_START has no room for a path, so the file must be set before it.
        EXPECT_EQ(SendMessage(frici_, WM_COMMAND, outside::JPEGCMD_SET_FILE, PtrToLParam(path.c_str())), 1);
        // 36 bytes are the 18 words the callers pass in. The block starts zeroed, so a word that
        // FRICI does not fill in reads as 0.
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 36);
        // The low word tells FRICI which window to send its requests to, the high word where to
        // put the result.
        const LRESULT reply = SendMessage(frici_, outside::HELPERMSG_START, 0, MAKELONG(WORD(frame_), WORD(block)));
        std::memcpy(words, GlobalLock(block), 36);
        GlobalUnlock(block);
        GlobalFree(block);
        return reply;
    }

    // ImageMagick's decode of a host file: rgb or gray bytes.
    std::vector<BYTE> Decode(const std::string& file, const char* kind)
    {
        const std::string raw = HostPath("decoded.raw");
        // The raw formats have no header and no row padding. When the conversion fails the empty
        // result does not fit the image's size, so MeanDifference gives 1e9 and the comparison
        // fails.
        if (!Tool("convert '" + file + "' -depth 8 " + kind + ":'" + raw + "'")) return {};
        return ReadHostFile(raw);
    }

    // Mean absolute difference per byte. Host rows are padded and the reference is packed, so both
    // are walked by pixel bytes: for 61 RGB pixels, 183 bytes are compared and the 184th is left
    // out.
    static double MeanDifference(const FakeImage& image, const std::vector<BYTE>& reference)
    {
        const size_t pixelBytes = size_t(image.width) * image.bits / 8;
        if (reference.size() != pixelBytes * image.height) return 1e9;
        double total = 0;
        for (WORD y = 0; y < image.height; ++y)
            for (size_t x = 0; x < pixelBytes; ++x)
                total += std::abs(int(image.rows[y][x]) - int(reference[y * pixelBytes + x]));
        return total / double(reference.size());
    }

    HWND frame_{}, frici_{};
    std::filesystem::path temp_;
};

TEST_F(FriciTest, ReadsBaselineProgressiveAndGrayJpegLikeImageMagick)
{
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    // One way of encoding the test picture and what FRICI should report for it; table says whether
    // the host offers its row table during that read.
    struct Case {
        const char* name;
        const char* options;
        WORD type, bits;
        const char* kind;
        bool table;
    };
    // The options follow the common ones on the command line, so the density of 40 per centimetre
    // replaces the 200 per inch given before it.
    const Case cases[] = {
        {"BASE.JPG", "-quality 90", 1, 24, "rgb", true},
        {"PROG.JPG", "-quality 80 -interlace Plane", 1, 24, "rgb", false},
        {"GRAY.JPG", "-colorspace Gray -quality 85", 2, 8, "gray", true},
        {"DPCM.JPG", "-quality 70 -units PixelsPerCentimeter -density 40", 1, 24, "rgb", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = HostPath(c.name);
        // The fixed seed makes plasma give the same picture on each run.
        ASSERT_TRUE(Tool("convert -size 61x37 -seed 7 plasma:fractal -density 200 -units PixelsPerInch " +
                         std::string(c.options) + " '" + file + "'"));
        host.offerTable = c.table;
        host.steps = 0;
        WORD words[18] = {};
        ASSERT_EQ(Read(c.name, words), outside::JPEG_READ_FILLED);
        EXPECT_EQ(words[0], c.type);
        EXPECT_EQ(words[1], c.type);
        EXPECT_EQ(words[3], c.bits);
        EXPECT_EQ(words[5], 61);
        EXPECT_EQ(words[7], 37);
        EXPECT_EQ(words[8], 7) << "the JPEG format id";
        const WORD dpi = std::strcmp(c.name, "DPCM.JPG") == 0 ? 102 : 200;   // 40 per cm is 101.6 per inch
        EXPECT_EQ(words[9], dpi);
        EXPECT_EQ(words[10], dpi);
        // The size is in kilobytes, rounded up: 2500 bytes give (2500 + 1023) / 1024 = 3.
        EXPECT_EQ(words[11], (std::filesystem::file_size(file) + 1023) / 1024);
        ASSERT_TRUE(host.images.count(int16_t(words[16])));
        const FakeImage& image = host.images[int16_t(words[16])];
        EXPECT_EQ(image.bits, c.bits);
        // Two decoders may round differently, so a mean difference below one level per byte is
        // accepted.
        EXPECT_LT(MeanDifference(image, Decode(file, c.kind)), 1.0);
        // One step for each of the 37 rows, for the progressive file as well.
        EXPECT_EQ(host.steps, 37);
        EXPECT_TRUE(host.cursors.empty()) << "the rows were closed";
    }
    EXPECT_EQ(host.begins, host.ends);
    EXPECT_EQ(host.discards, 0);
}

TEST_F(FriciTest, DamagedAndForeignFilesAreDeclinedAndLeaveNoImage)
{
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    const std::string good = HostPath("GOOD.JPG");
    ASSERT_TRUE(Tool("convert -size 40x30 -seed 3 plasma:fractal -quality 90 '" + good + "'"));
    const std::vector<BYTE> bytes = ReadHostFile(good);
    // Makes sure that the 200 bytes of HEAD.JPG and the 60 garbled ones from the middle lie within
    // the file.
    ASSERT_GT(bytes.size(), 400u);
    auto write = [&](const char* name, std::vector<BYTE> b) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before FRICI opens it.
        std::ofstream(temp_ / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    };
    // Cut in the middle of the scan: the rest would come out gray, so the file is refused.
    write("CUT.JPG", std::vector<BYTE>(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() * 2 / 3)));
    // Garbage in the scan data, with the header intact.
    std::vector<BYTE> garbled = bytes;
    // In JPEG scan data a 0xFF byte introduces a marker unless a zero follows, so a run of 60
    // breaks the coded data.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 60; ++i) garbled[i] = 0xFF;
    write("BAD.JPG", garbled);
    // Only the header.
    write("HEAD.JPG", std::vector<BYTE>(bytes.begin(), bytes.begin() + 200));

    for (const char* name : {"CUT.JPG", "BAD.JPG", "HEAD.JPG"}) {
        SCOPED_TRACE(name);
        // The answer must be waiting before Read, because the box comes up while its SendMessage
        // is still running.
        MsgBoxScriptPush({std::string("C:\\TEMP\\") + name + " cannot be opened.", "FRICI", -1, IDOK});
        WORD words[18] = {};
        EXPECT_EQ(Read(name, words), outside::JPEG_READ_DECLINED);
        EXPECT_EQ(words[16], 0) << "no image named";
        EXPECT_TRUE(host.images.empty()) << "every image made was discarded";
        EXPECT_TRUE(host.cursors.empty());
    }
    // Nothing pending means each of the three files brought up its box, and the loop below shows
    // that no other box appeared.
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
    EXPECT_EQ(host.begins, host.ends);
}

TEST_F(FriciTest, EscDuringTheReadCancelsAndDiscardsTheImage)
{
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    ASSERT_TRUE(Tool("convert -size 20x50 gradient:white-black '" + HostPath("ESC.JPG") + "'"));
    // The picture has 50 rows, so the tenth step falls in the middle of the read.
    host.escAtStep = 10;
    WORD words[18] = {};
    EXPECT_EQ(Read("ESC.JPG", words), outside::JPEG_READ_CANCELLED);
    EXPECT_EQ(words[16], 0);
    EXPECT_TRUE(host.images.empty());
    EXPECT_EQ(host.discards, 1);
    // Still 10, so FRICI asked for no further step once it was told of the Esc.
    EXPECT_EQ(host.steps, 10);
    EXPECT_EQ(host.begins, 1);
    // The end request must come after a cancel too, or the host would stay in the begun state.
    EXPECT_EQ(host.ends, 1);
}

TEST_F(FriciTest, WritesWithTheQualityAndProgressionOfItsOptions)
{
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    // A host image: RGB with smooth ramps and a sharp edge.
    FakeImage image;
    image.bits = 24, image.width = 50, image.height = 30;
    // 50 pixels of 3 bytes are 150, padded to 152.
    const size_t rowBytes = 152;
    image.pixels.assign(rowBytes * 30, 0);
    for (WORD y = 0; y < 30; ++y) {
        BYTE* row = image.pixels.data() + y * rowBytes;
        image.rows.push_back(row);
        for (WORD x = 0; x < 50; ++x) {
            // The ramps stay inside a byte, at most 49 * 5 = 245 and 29 * 8 = 232. The third
            // channel jumps from 40 to 220 at x = 25.
            row[x * 3] = BYTE(x * 5), row[x * 3 + 1] = BYTE(y * 8), row[x * 3 + 2] = x < 25 ? 40 : 220;
        }
    }
    // The copy's rows point into the local image's pixels, so the local must stay alive and
    // unchanged during the saves.
    host.images[1] = image;
    host.nextId = 2;

    auto save = [&](const char* name) {
        const std::string path = std::string("C:\\TEMP\\") + name;
        EXPECT_EQ(SendMessage(frici_, WM_COMMAND, outside::JPEGCMD_SET_FILE, PtrToLParam(path.c_str())), 1);
        // wParam 1 asks for the write itself. lParam carries the frame and the image id 1.
        return SendMessage(frici_, outside::HELPERMSG_JPEG_SAVE, 1, MAKELONG(WORD(frame_), 1));
    };
    // The options window: quality 95, progressive.
    auto setOptions = [&](const char* quality, bool progressive) {
        // The same message with wParam 0 opens the options window. It is posted, so the window can
        // be looked up only after FRICI's task has run.
        PostMessage(frici_, outside::HELPERMSG_JPEG_SAVE, 0, MAKELONG(WORD(frame_), 1));
        ASSERT_TRUE(RunUntilIdle());
        const HWND options = FindWindow(outside::FRICI_OPTIONS_CLASS, nullptr);
        ASSERT_TRUE(options);
        SetDlgItemText(options, outside::FRICI_OPT_QUALITY, quality);
        // The command flips the check box, so it is sent just when the present state differs from
        // the wanted one.
        if ((IsDlgButtonChecked(options, outside::FRICI_OPT_PROGRESSIVE) != 0) != progressive)
            SendMessage(options, WM_COMMAND, outside::FRICI_OPT_PROGRESSIVE, 0);
        SendMessage(options, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_FALSE(IsWindow(options));
    };

    // Must come before setOptions, while FRICI still has its default options.
    EXPECT_EQ(save("LOW.JPG"), 1) << "quality 75 by default";
    const auto defaultSize = std::filesystem::file_size(temp_ / "LOW.JPG");
    EXPECT_EQ(SendMessage(frici_, WM_COMMAND, outside::JPEGCMD_GET_SIZE, 0), LRESULT((defaultSize + 1023) / 1024));
    setOptions("95", true);
    EXPECT_EQ(save("HIGH.JPG"), 1);
    const std::vector<BYTE> high = ReadHostFile(temp_ / "HIGH.JPG");
    EXPECT_GT(high.size(), defaultSize) << "a higher quality keeps more";

    // Progressive files carry an SOF2 marker, baseline ones SOF0.
    auto hasMarker = [](const std::vector<BYTE>& b, BYTE m) {
        // Marker bytes show up as a pair. In the scan data 0xFF is followed by a stuffed zero, so
        // coded pixels do not pass for SOF0 or SOF2.
        for (size_t i = 0; i + 1 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == m) return true;
        return false;
    };
    EXPECT_TRUE(hasMarker(high, 0xC2));
    EXPECT_TRUE(hasMarker(ReadHostFile(temp_ / "LOW.JPG"), 0xC0));
    // The limit is wider than in the read test because the lossy encoding now adds its own error.
    EXPECT_LT(MeanDifference(image, Decode(HostPath("HIGH.JPG"), "rgb")), 3.0);
    // The 150 comes from words 86 and 87 of the host's answer to 4356.
    EXPECT_EQ(std::system(("identify -format '%x' '" + HostPath("HIGH.JPG") + "' | grep -q 150").c_str()), 0)
        << "the image's resolution";

    // A refused quality keeps the window open and the old options.
    PostMessage(frici_, outside::HELPERMSG_JPEG_SAVE, 0, MAKELONG(WORD(frame_), 1));
    ASSERT_TRUE(RunUntilIdle());
    const HWND options = FindWindow(outside::FRICI_OPTIONS_CLASS, nullptr);
    ASSERT_TRUE(options);
    SetDlgItemText(options, outside::FRICI_OPT_QUALITY, "0");
    MsgBoxScriptPush({"from 1 to 100", "FRICI", -1, IDOK});
    SendMessage(options, WM_COMMAND, IDOK, 0);
    // OK must not close the window here, so it is left with Cancel below.
    EXPECT_TRUE(IsWindow(options));
    SendMessage(options, WM_COMMAND, IDCANCEL, 0);

    // A gray image, and one the host cannot describe.
    host.descType = 2;
    FakeImage gray;
    gray.bits = 8, gray.width = 20, gray.height = 10;
    // 20 gray pixels make 20 bytes, already a multiple of 4, so these rows need no padding.
    gray.pixels.assign(20 * 10, 0);
    for (WORD y = 0; y < 10; ++y) gray.rows.push_back(gray.pixels.data() + y * 20);
    for (size_t i = 0; i < gray.pixels.size(); ++i) gray.pixels[i] = BYTE(i);
    host.images[1] = gray;
    EXPECT_EQ(save("GRAY.JPG"), 1);
    EXPECT_LT(MeanDifference(gray, Decode(HostPath("GRAY.JPG"), "gray")), 3.0);
    const std::string missing = "C:\\TEMP\\NONE.JPG";
    SendMessage(frici_, WM_COMMAND, outside::JPEGCMD_SET_FILE, PtrToLParam(missing.c_str()));
    // The host has no image 9 and answers 4356 with 0, so the write must fail and leave no file.
    EXPECT_EQ(SendMessage(frici_, outside::HELPERMSG_JPEG_SAVE, 1, MAKELONG(WORD(frame_), 9)), outside::JPEG_WRITE_FAILED);
    EXPECT_FALSE(std::filesystem::exists(temp_ / "NONE.JPG"));
    EXPECT_TRUE(host.cursors.empty());
}

// The options window answers the keys of a dialog: Tab moves on, Enter is
// OK and Esc is Cancel.
TEST_F(FriciTest, TheOptionsWindowTakesTabEnterAndEsc)
{
    // Pushes a key down and up again. The events wait as hardware input until RunUntilIdle lets
    // the tasks take them.
    const auto press = [](WORD vk) {
        for (bool down : {true, false}) {
            HardwareEvent e;
            e.kind = HardwareKind::Key;
            e.vk = vk;
            e.down = down;
            HardwareInputPush(e);
        }
    };
    const auto open = [&] {
        PostMessage(frici_, outside::HELPERMSG_JPEG_SAVE, 0, MAKELONG(WORD(frame_), 1));
        // An ASSERT cannot be used in a function that returns a value, so the callers check the
        // window handle themselves.
        EXPECT_TRUE(RunUntilIdle());
        return FindWindow(outside::FRICI_OPTIONS_CLASS, nullptr);
    };
    HWND options = open();
    ASSERT_TRUE(options);
    // The quality field has the focus: its text is replaced, Tab goes to the
    // check box, Space checks it, Enter takes both.
    SetDlgItemText(options, outside::FRICI_OPT_QUALITY, "");
    // The virtual key codes of the digits are their ASCII codes.
    for (WORD vk : {WORD('6'), WORD('0')}) press(vk);
    press(VK_TAB);
    press(VK_SPACE);
    press(VK_RETURN);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(IsWindow(options)) << "Enter is OK";
    options = open();
    ASSERT_TRUE(options);
    // A newly opened window shows the options FRICI kept, which proves that Enter stored both the
    // text and the check mark.
    EXPECT_EQ(GetDlgItemInt(options, outside::FRICI_OPT_QUALITY, nullptr, FALSE), 60u);
    EXPECT_NE(IsDlgButtonChecked(options, outside::FRICI_OPT_PROGRESSIVE), 0);
    // Esc leaves without taking the changed text.
    SetDlgItemText(options, outside::FRICI_OPT_QUALITY, "20");
    press(VK_ESCAPE);
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(IsWindow(options)) << "Esc is Cancel";
    options = open();
    ASSERT_TRUE(options);
    // Still 60, not the 20 that was in the field when Esc was pressed.
    EXPECT_EQ(GetDlgItemInt(options, outside::FRICI_OPT_QUALITY, nullptr, FALSE), 60u);
    SendMessage(options, WM_COMMAND, IDCANCEL, 0);
}

TEST_F(FriciTest, AFullDiskFailsTheWrite)
{
    FakeImage image;
    image.bits = 24, image.width = 64, image.height = 64;
    image.pixels.assign(64 * 64 * 3, 0);
    // Binds as (i * 7) ^ (i >> 3): for i = 100 that is 700 ^ 12 = 688, which is 176 as a byte. The
    // uneven values compress badly, which keeps the file well above 100 bytes.
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = BYTE(i * 7 ^ i >> 3);
    for (WORD y = 0; y < 64; ++y) image.rows.push_back(image.pixels.data() + y * 192);
    host.images[1] = image;
    // Set just before the save, so that the write to drive C falls short. The save has to report
    // the failure, and the size asked for afterwards is 0.
    DosDriveControls('C').shortWriteAt = 100;
    const std::string path = "C:\\TEMP\\FULL.JPG";
    SendMessage(frici_, WM_COMMAND, outside::JPEGCMD_SET_FILE, PtrToLParam(path.c_str()));
    EXPECT_EQ(SendMessage(frici_, outside::HELPERMSG_JPEG_SAVE, 1, MAKELONG(WORD(frame_), 1)), outside::JPEG_WRITE_FAILED);
    EXPECT_EQ(SendMessage(frici_, WM_COMMAND, outside::JPEGCMD_GET_SIZE, 0), 0);
    // Puts the drive back to normal. The checks above are EXPECTs, so this line is reached even
    // when one of them fails.
    DosDriveControls('C').shortWriteAt = -1;
}

}  // namespace

namespace {

TEST_F(FriciTest, FileInfoTellsWhatTheHeaderSays)
{
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    ASSERT_TRUE(Tool("convert -size 33x22 gradient:white-black -interlace Plane -density 150 -units PixelsPerInch '" +
                     HostPath("INFO.JPG") + "'"));
    // The request is posted with a bare pointer, so the text must still be there when FRICI gets
    // to it. A static array is.
    static const char path[] = "C:\\TEMP\\INFO.JPG";
    // Plane interlacing is what makes the file progressive, and the size is the one given to
    // convert.
    MsgBoxScriptPush({"JPEG, progressive\n33 x 22 pixels", "FRICI", -1, IDOK});
    PostMessage(frici_, WM_COMMAND, outside::JPEGCMD_FILE_INFO, PtrToLParam(path));
    ASSERT_TRUE(RunUntilIdle());
    static const char other[] = "C:\\FOTREL\\FOTREL.INI";
    MsgBoxScriptPush({"is not a JPEG file", "FRICI", -1, IDOK});
    PostMessage(frici_, WM_COMMAND, outside::JPEGCMD_FILE_INFO, PtrToLParam(other));
    ASSERT_TRUE(RunUntilIdle());
    // Both boxes were shown, the one for the JPEG and the one for the file that is none.
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_FALSE(r.unexpected) << r.text;
}

}  // namespace
