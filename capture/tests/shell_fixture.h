// What the shell's tests share: FILMGRAB run as a program on a fresh
// desktop (modules, first-start disks, the log), its state and windows, its
// commands, its settings, and movies made by FFmpeg.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "capture.h"
#include "desktop_fixture.h"
#include "outside/outside.h"

namespace shelltest {

using namespace filmgrab;

// A path in a shared global block, as another task hands one over.
class SharedPath {
public:
    explicit SharedPath(const std::string& path)
        : block_(GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, DWORD(path.size() + 1)))
    {
        p_ = block_ ? static_cast<char*>(GlobalLock(block_)) : nullptr;
        if (p_) std::memcpy(p_, path.c_str(), path.size() + 1);
    }
    ~SharedPath()
    {
        if (p_) GlobalUnlock(block_);
        if (block_) GlobalFree(block_);
    }
    SharedPath(const SharedPath&) = delete;
    SharedPath& operator=(const SharedPath&) = delete;
    LPARAM Pointer() const { return PtrToLParam(p_); }

private:
    HGLOBAL block_;
    char* p_ = nullptr;
};

class ShellTest : public DesktopTest {
protected:
    static std::function<void(DesktopConfig&)>& Tweak()
    {
        static std::function<void(DesktopConfig&)> tweak;
        return tweak;
    }
    void Configure(DesktopConfig& config) override
    {
        config.log = config.root.string() + ".log";
        if (Tweak()) Tweak()(config);
    }
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(DosFirstStart());
        VideoRegisterModules();
        filmgrab::RegisterModule();
        outside::RegisterAll();
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
    }
    void TearDown() override
    {
        for (HTASK t : TaskList())
            if (TaskGetName(t) == "FILMGRAB.EXE" && State(t) && IsWindow(State(t)->frameWindow))
                PostMessage(State(t)->frameWindow, WM_CLOSE, 0, 0);
        RunUntilIdle();
        Tweak() = nullptr;
        CaptureDriverDevice() = CaptureDriverSetting{};
        WaveOutDevice() = WaveOutSetting{};
        MsgBoxScriptStrict(false);
        MsgBoxScriptClear();
        const std::filesystem::path log = Root().string() + ".log";
        DesktopTest::TearDown();
        std::error_code ec;
        std::filesystem::remove(log, ec);
    }

public:
    using DesktopTest::AdvanceClock;
    using DesktopTest::Root;
    using DesktopTest::RunUntil;
    using DesktopTest::RunUntilIdle;

    // Starts FILMGRAB and runs until every task waits; the instance.
    HINSTANCE Start(const char* tail = "/N", int show = SW_SHOWNORMAL)
    {
        instance_ = StartModule("C:\\FOTREL\\FILMGRAB.EXE", tail, show);
        RunUntilIdle();
        return instance_;
    }
    static ShellState* State(HTASK task) { return ModuleInstanceState<ShellState>(ModuleTaskInstance(task)); }
    ShellState* State() const { return ModuleInstanceState<ShellState>(instance_); }
    HWND Frame() const { return State() ? State()->frameWindow : HWND{}; }
    HTASK Task() const { return ModuleInstanceTask(instance_); }
    static bool Running()
    {
        for (HTASK t : TaskList())
            if (TaskGetName(t) == "FILMGRAB.EXE") return true;
        return false;
    }
    WORD Mode() const { return State() ? State()->mode : 0; }

    // A command as the menu sends it, and whatever it posts on the way.
    LRESULT Command(WORD id, LPARAM lParam = 0)
    {
        const LRESULT r = SendMessage(Frame(), WM_COMMAND, id, lParam);
        RunUntilIdle();
        return r;
    }
    UINT ItemState(WORD id) const { return GetMenuState(GetMenu(Frame()), id, MF_BYCOMMAND); }
    bool Grayed(WORD id) const { return (ItemState(id) & MF_GRAYED) != 0; }
    bool Checked(WORD id) const { return (ItemState(id) & MF_CHECKED) != 0; }
    std::string PlayItemText() const
    {
        char text[64] = {};
        GetMenuString(GetSubMenu(GetMenu(Frame()), MENU_CONTROL), MENU_CONTROL_PLAY, text, sizeof text,
                      MF_BYPOSITION);
        return text;
    }
    WORD PlayItemId() const
    {
        return WORD(GetMenuItemID(GetSubMenu(GetMenu(Frame()), MENU_CONTROL), MENU_CONTROL_PLAY));
    }
    std::string Title() const
    {
        char text[128] = {};
        GetWindowText(Frame(), text, sizeof text);
        return text;
    }

    static std::string Ini(const char* section, const char* key)
    {
        char value[160] = {};
        GetPrivateProfileString(section, key, "", value, int16_t(sizeof value), SHELL_INI);
        return value;
    }
    static void SetIni(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileString(section, key, value, SHELL_INI);
    }
    std::string Log() const
    {
        std::ifstream in(Root().string() + ".log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The boxes shown so far, each as its text.
    static std::vector<std::string> Boxes()
    {
        std::vector<std::string> texts;
        for (const MsgBoxRecord& r : MsgBoxRecords()) texts.push_back(r.text);
        return texts;
    }

    // A movie made by FFmpeg on drive C: (160 x 120, 15 frames a second,
    // two seconds, with 8-bit sound unless asked without); false when FFmpeg
    // is missing.
    bool MakeMovie(const std::string& name, bool sound = true)
    {
        if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) return false;
        const std::string path = (Root() / "C" / name).string();
        const std::string audio = sound ? " -f lavfi -i sine=frequency=440:sample_rate=11025" : "";
        const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=15" + audio +
                                 " -t 2 -c:v rawvideo -pix_fmt bgr24" + (sound ? " -c:a pcm_u8" : " -an") + " '" +
                                 path + "'";
        return std::system(make.c_str()) == 0;
    }
    // Opens a movie of drive C: in playback mode, as WM_COMMAND 150 from another task does.
    bool OpenMovie(const std::string& name)
    {
        if (!(Mode() & MODE_PLAYBACK)) Command(CMD_PLAYBACK_MODE);
        const SharedPath path("C:\\" + name);
        Command(CMD_OPEN_NAMED_FILE, path.Pointer());
        return (Mode() & MODE_FILE_OPEN) && (Mode() & MODE_PLAYBACK);
    }

    HINSTANCE instance_{};
};


}  // namespace shelltest
