// File > Save As in the running program: an FFmpeg movie opened, saved
// under the name given, reopened from there as the first recent file, and
// decoded by FFmpeg to the same frames and sound; a save the disk cannot
// take shows "Unable to save file." and leaves the old file.
#include <fstream>

#include "shell_fixture.h"

namespace {

using namespace shelltest;

class SaveAsShellTest : public ShellTest {
protected:
    static void Key(WORD vk)
    {
        HardwareEvent e;
        e.kind = HardwareKind::Key;
        e.vk = vk;
        e.down = true;
        HardwareInputPush(e);
        e.down = false;
        HardwareInputPush(e);
    }
    std::string Decoded(const std::string& name, const std::string& args) const
    {
        const std::string file = (Root() / "C" / name).string();
        std::string out;
        if (FILE* p = popen(("ffmpeg -loglevel error -i '" + file + "' " + args + " - 2>/dev/null").c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            pclose(p);
        }
        return out;
    }
};

TEST_F(SaveAsShellTest, SaveAsWritesTheMovieAndReopensIt)
{
    if (!MakeMovie("MOVIE.AVI")) GTEST_SKIP() << "ffmpeg is not installed (make setup)";
    Start();
    ASSERT_TRUE(OpenMovie("MOVIE.AVI"));
    // The save dialog proposes the name the capture settings keep; Enter takes it.
    SetIni(SECTION_CAPTURE, "File", "c:\\saved.avi");
    Key(VK_RETURN);
    Command(CMD_SAVE_AS);
    EXPECT_TRUE(MsgBoxRecords().empty());
    EXPECT_EQ(Ini(SECTION_OPEN, "Kept1"), "c:\\saved.avi");
    EXPECT_EQ(Title(), "Video Capture - saved.avi") << "the saved file is open";
    EXPECT_TRUE(Mode() & MODE_FILE_OPEN);
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "~~QPSAVE.TMP"));
    const std::string frames = Decoded("MOVIE.AVI", "-map 0:v -f rawvideo -pix_fmt bgr24");
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(Decoded("SAVED.AVI", "-map 0:v -f rawvideo -pix_fmt bgr24") == frames);
    const std::string sound = Decoded("MOVIE.AVI", "-map 0:a -f u8"), saved = Decoded("SAVED.AVI", "-map 0:a -f u8");
    EXPECT_EQ(saved.size(), sound.size());
    EXPECT_TRUE(saved == sound);

    // Over an old file on a disk that cannot take the movie: the box, and the old bytes stay.
    {
        std::ofstream old(Root() / "C" / "OLD.AVI", std::ios::binary);
        old << "old bytes";
    }
    SetIni(SECTION_CAPTURE, "File", "c:\\old.avi");
    MsgBoxScriptPush({"Replace existing", "", -1, IDYES});
    MsgBoxScriptPush({"Unable to save file."});
    DosDriveControls('C').quota = 50000;
    Key(VK_RETURN);
    Command(CMD_SAVE_AS);
    DosDriveControls('C').quota = -1;
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_TRUE(r.scripted) << r.text;
    std::ifstream in(Root() / "C" / "OLD.AVI", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old bytes");
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "~~QPSAVE.TMP"));
    EXPECT_EQ(Title(), "Video Capture - saved.avi") << "the movie open stays open";

    // Over the file that is open and playing: its playback closes, the file is replaced and reopens.
    MsgBoxScriptClear();
    SetIni(SECTION_CAPTURE, "File", "c:\\saved.avi");
    MsgBoxScriptPush({"Replace existing", "", -1, IDYES});
    Command(CMD_PLAY);
    Key(VK_RETURN);
    Command(CMD_SAVE_AS);
    EXPECT_EQ(MsgBoxScriptPending(), 0u);
    for (const MsgBoxRecord& r : MsgBoxRecords()) EXPECT_TRUE(r.scripted) << r.text;
    EXPECT_EQ(Title(), "Video Capture - saved.avi");
    EXPECT_TRUE(Mode() & MODE_FILE_OPEN);
    EXPECT_NE(State()->playState, CMD_PLAY) << "paused for the save";
    EXPECT_TRUE(Decoded("SAVED.AVI", "-map 0:v -f rawvideo -pix_fmt bgr24") == frames);
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "~~QPSAVE.TMP"));
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "~~QPSAVE.BAK"));
}

}  // namespace
