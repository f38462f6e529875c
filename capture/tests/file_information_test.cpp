// The File Information dialog's texts for movies written and read back:
// rates and durations, sizes in bytes or KB with the thousands separator,
// the compressor's name or its absence, and movies without video or sound.
#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "dialog_steps.h"
#include "movie_fixture.h"
#include "outside/outside.h"

using namespace filmgrab;

namespace {

// Small movies are written to drive C:, read back into a MovieRecord and shown, and the texts of
// the dialog's value controls are compared with figures worked out from the movie's shape. A
// record must have been opened with Read before Show takes it. Show opens and closes the dialog
// within one call, so a test can change a field of the record and show it again. NXUI must be
// registered before the first dialog, which SetUp sees to, and TearDown undoes this before the
// desktop goes.
constexpr DWORD RLE = mmioFOURCC('R', 'L', 'E', ' ');

class FileInformationTest : public MovieTest {
protected:
    // The dialog's group boxes are NXUI's, registered for the program's instance as it does at start-up.
    void SetUp() override
    {
        MovieTest::SetUp();
        if (HasFatalFailure()) return;
        // Comes before LoadLibrary, so that NXUI.DLL is there to be loaded.
        outside::RegisterAll();
        nxui_ = LoadLibrary("NXUI.DLL");
        // The 16-bit LoadLibrary reports failure by a value below 32, not by a null handle alone.
        ASSERT_GE(WORD(nxui_), 32);
        const auto reg = reinterpret_cast<outside::NxRegisterProc>(
            GetProcAddress(nxui_, MAKEINTRESOURCE(outside::NXUI_ORD_REGISTER)));
        ASSERT_TRUE(reg && reg(instance_));
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp. The handle is then null or an error code, and
        // there is nothing to unregister or free.
        if (WORD(nxui_) >= 32) {
            // Unregistering needs the library's own code, so it must come before FreeLibrary.
            if (const auto unreg = reinterpret_cast<outside::NxRegisterProc>(
                    GetProcAddress(nxui_, MAKEINTRESOURCE(outside::NXUI_ORD_UNREGISTER))))
                unreg(instance_);
            FreeLibrary(nxui_);
        }
        MovieTest::TearDown();
    }
    // Reads the written movie and shows its facts from another task, as the
    // program does; the texts of the value controls, by number.
    std::map<int16_t, std::string> Show(MovieRecord* m)
    {
        std::map<int16_t, std::string> texts;
        // Copied into a local so that the other task's function holds the value and not a pointer
        // to the fixture.
        const HINSTANCE instance = instance_;
        // Static because the other task writes it, possibly after this call has returned early for
        // want of a dialog.
        static int result;
        // Reset on each call; 99 in the failure message means that the dialog function had not
        // returned yet.
        result = 99;
        StartTask("INFO", [instance, m] {
            Cap().instance = instance;
            result = CapDlgInformation(HWND{}, m);
            return result;
        });
        RunUntilIdle();
        const HWND dialog = FindWindow(nullptr, "File Information");
        EXPECT_TRUE(dialog) << "the dialog ended with " << result;
        // An ASSERT macro cannot be used in a function that returns a value. The empty map makes
        // the caller's lookups give empty strings, so its checks fail without a crash.
        if (!dialog) return texts;
        for (int16_t id : {IDC_INFO_DLG_FILENAME, IDC_INFO_DLG_FILE_SIZE, IDC_INFO_DLG_RATE, IDC_INFO_DLG_LENGTH,
                           IDC_INFO_DLG_DURATION, IDC_INFO_DLG_VIDEO_FORMAT, IDC_INFO_DLG_VIDEO_SIZE,
                           IDC_INFO_DLG_COMPRESSOR, IDC_INFO_DLG_RATIO, IDC_INFO_DLG_AUDIO_FORMAT,
                           IDC_INFO_DLG_AUDIO_ATTRIBUTES, IDC_INFO_DLG_AUDIO_SIZE}) {
            char text[96] = {};
            GetDlgItemText(dialog, id, text, sizeof text);
            texts[id] = text;
        }
        // Ends the modal dialog, so that the other task can return and the next call does not find
        // the old window.
        PostMessage(dialog, WM_COMMAND, IDOK, 0);
        RunUntilIdle();
        EXPECT_FALSE(FindWindow(nullptr, "File Information"));
        return texts;
    }
    MovieRecord* Read(const char* path)
    {
        auto* m = new MovieRecord{};
        // Listed before the file is opened, so the fixture knows the record even when the open
        // fails.
        movies_.push_back(m);
        std::strcpy(m->fileName, path);
        EXPECT_EQ(AviOpenFile(m), 1) << path;
        return m;
    }
    // 8-bit frames of one colour each, run-length encoded: a run of the width per row.
    static std::vector<std::vector<BYTE>> RleFrames(const MovieShape& s)
    {
        // The run length is one byte, so the width may be at most 255. For 40 x 30 each row takes
        // 4 bytes: 40, the colour, and 0, 0 for the end of the line. With the closing 0, 1 a frame
        // has 30 x 4 + 2 = 122 bytes.
        std::vector<std::vector<BYTE>> frames;
        for (WORD k = 0; k < s.frames; ++k) {
            std::vector<BYTE> f;
            for (LONG y = 0; y < s.height; ++y) f.insert(f.end(), {BYTE(s.width), BYTE(k + 1), 0, 0});
            f.insert(f.end(), {0, 1});
            frames.push_back(f);
        }
        return frames;
    }
    HINSTANCE nxui_{};
};

}  // namespace

TEST_F(FileInformationTest, TheFactsOfAMovieWithSound)
{
    // A row of 8 pixels has 24 bytes and needs no padding, so a frame has 24 x 6 = 144 bytes and
    // the three make the 432 expected below.
    const MovieShape shape{.bits = 24, .width = 8, .height = 6, .frames = 3, .audio = true};
    std::filesystem::create_directories(Root() / "C" / "VIDEO" / "PROJECTS" / "CAPTURE");
    ASSERT_EQ(WriteMovie("C:\\VIDEO\\PROJECTS\\CAPTURE\\CLIP0001.AVI", shape), 1);
    MovieRecord* m = Read("C:\\VIDEO\\PROJECTS\\CAPTURE\\CLIP0001.AVI");
    const DWORD fileBytes = DWORD(std::filesystem::file_size(Root() / "C" / "VIDEO" / "PROJECTS" / "CAPTURE" / "CLIP0001.AVI"));
    auto t = Show(m);
    EXPECT_EQ(t[IDC_INFO_DLG_FILENAME], "c:\\...\\capture\\clip0001.avi");
    // The zeros keep three digits after the separator: 4070 gives "4", "," and "0" before "70".
    // This holds for sizes from 1000 up to the limit for bytes.
    EXPECT_EQ(t[IDC_INFO_DLG_FILE_SIZE], std::to_string(fileBytes / 1000) + "," +
                                             std::string(3 - std::to_string(fileBytes % 1000).size(), '0') +
                                             std::to_string(fileBytes % 1000) + " bytes");
    EXPECT_EQ(t[IDC_INFO_DLG_RATE], "15.000 frames/sec");
    EXPECT_EQ(t[IDC_INFO_DLG_LENGTH], "3 frames");
    EXPECT_EQ(t[IDC_INFO_DLG_DURATION], "0.200 secs");
    EXPECT_EQ(t[IDC_INFO_DLG_VIDEO_FORMAT], "24 bit, [8 x 6]");
    EXPECT_EQ(t[IDC_INFO_DLG_VIDEO_SIZE], "432 bytes");
    EXPECT_EQ(t[IDC_INFO_DLG_COMPRESSOR], "None");
    EXPECT_EQ(t[IDC_INFO_DLG_RATIO], "100%");
    EXPECT_EQ(t[IDC_INFO_DLG_AUDIO_FORMAT], "PCM");
    EXPECT_EQ(t[IDC_INFO_DLG_AUDIO_ATTRIBUTES], "11.025 kHz, 8 Bit, Mono");
    // 0.2 seconds at 11025 one-byte samples a second.
    ASSERT_EQ(m->audioBytes, 2205u);
    EXPECT_EQ(t[IDC_INFO_DLG_AUDIO_SIZE], "2,205 bytes");

    // Without the video track: "No Video", "0 byte" and "None" twice.
    MovieFreeVideo(m);
    // The same record is shown again; only its video part in memory is gone, and the sound's texts
    // must stay.
    t = Show(m);
    EXPECT_EQ(t[IDC_INFO_DLG_VIDEO_FORMAT], "No Video");
    EXPECT_EQ(t[IDC_INFO_DLG_VIDEO_SIZE], "0 byte");
    EXPECT_EQ(t[IDC_INFO_DLG_COMPRESSOR], "None");
    EXPECT_EQ(t[IDC_INFO_DLG_RATIO], "None");
    EXPECT_EQ(t[IDC_INFO_DLG_AUDIO_FORMAT], "PCM");
}

TEST_F(FileInformationTest, RatesSizesAndCompressors)
{
    // 1000000 / 66700 = 14.9925, shown as 14.993; three frames last 200100 microseconds, shown as
    // 0.200.
    const MovieShape plain{.bits = 24, .width = 8, .height = 6, .frames = 3, .usPerFrame = 66700};
    ASSERT_EQ(WriteMovie("C:\\PLAIN.AVI", plain), 1);
    MovieShape rle{.bits = 8, .width = 40, .height = 30, .frames = 3, .compression = BI_RLE8};
    const auto frames = RleFrames(rle);
    ASSERT_EQ(WriteMovie("C:\\NOHANDLR.AVI", rle, false, &frames), 1);
    // The same frames are written a second time, now with a handler code, so only the compressor's
    // name should differ.
    rle.handler = RLE;
    ASSERT_EQ(WriteMovie("C:\\RLE.AVI", rle, false, &frames), 1);

    MovieRecord* m = Read("C:\\PLAIN.AVI");
    auto t = Show(m);
    EXPECT_EQ(t[IDC_INFO_DLG_RATE], "14.993 frames/sec");
    EXPECT_EQ(t[IDC_INFO_DLG_DURATION], "0.200 secs");
    EXPECT_EQ(t[IDC_INFO_DLG_AUDIO_FORMAT], "No Audio");
    EXPECT_EQ(t[IDC_INFO_DLG_AUDIO_ATTRIBUTES], "None");
    EXPECT_EQ(t[IDC_INFO_DLG_AUDIO_SIZE], "0 byte");
    // Bytes up to 101376, KB rounded above, and the separator of WIN.INI.
    const struct {
        // 101376 is 99 x 1024. One byte more is divided: 101377 / 1024 = 99.001 gives 99 KB, and
        // 705032704 / 1024 = 688508.5 rounds up to 688509.
        DWORD shown;
        const char* separator;
        const char* text;
    } sizes[] = {
        {101376, ",", "101,376 bytes"},
        {101377, ",", "99 KB"},
        {999, ",", "999 bytes"},
        {705032704, ".", "688.509 KB"},
        {101376, ".", "101.376 bytes"},
    };
    for (const auto& s : sizes) {
        WriteProfileString("intl", "sThousand", s.separator);
        // Only the field in the record is changed, so large sizes need no large files.
        m->fileSize = s.shown;   // the RIFF size + 8
        EXPECT_EQ(Show(m)[IDC_INFO_DLG_FILE_SIZE], s.text) << s.shown;
    }
    // A null value deletes the entry, so the later texts use the default separator again.
    WriteProfileString("intl", "sThousand", nullptr);

    t = Show(Read("C:\\NOHANDLR.AVI"));
    EXPECT_EQ(t[IDC_INFO_DLG_VIDEO_FORMAT], "8 bit, [40 x 30]");
    EXPECT_EQ(t[IDC_INFO_DLG_COMPRESSOR], "Default");
    // Three frames of 122 bytes.
    EXPECT_EQ(t[IDC_INFO_DLG_VIDEO_SIZE], "366 bytes");
    EXPECT_EQ(t[IDC_INFO_DLG_RATIO], "10%") << "366 of 3600 bytes";
    t = Show(Read("C:\\RLE.AVI"));
    EXPECT_EQ(t[IDC_INFO_DLG_COMPRESSOR], "Run Length Encoding");
}
