// A desktop for the settings' tests: the editor's resources for the test
// task, a fresh shell and settings state, the settings file in C:\FOTREL, and
// a small frame with an MDI client and a File menu that records the files a
// second instance forwards.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editor/document/tests/doc_fixture.h"
#include "editor/settings/settings.h"
#include "editor/shell/shell.h"
#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "kernel/resource.h"
#include "kernel/task.h"
#include "user/user.h"

DECLARE_RESOURCE_SET(FOTREL);

namespace settings_test {

// The paths the test frame received with EDITORMSG_OPEN_FORWARDED, and
// whether each block was still live then.
inline std::vector<std::string>& Forwarded()
{
    static std::vector<std::string> forwarded;
    return forwarded;
}
inline std::vector<HGLOBAL>& ForwardedBlocks()
{
    static std::vector<HGLOBAL> blocks;
    return blocks;
}

// At each WM_CLOSE of the test frame: each document window's title and
// whether Close Images lets it ask to save. The frame itself stays.
inline std::vector<std::pair<std::string, bool>>& PromptsAtClose()
{
    static std::vector<std::pair<std::string, bool>> prompts;
    return prompts;
}

inline int& FrameCloses()
{
    static int closes = 0;
    return closes;
}

inline LRESULT TestFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_CLOSE) {
        ++FrameCloses();
        for (HWND w = GetWindow(fotrel::Shell().mdiClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
            if (GetWindow(w, GW_OWNER)) continue;
            char title[40];
            GetWindowText(w, title, int16_t(sizeof title));
            PromptsAtClose().push_back({title, fotrel::CloseImagesPrompts(w)});
        }
        return 0;
    }
    if (message == fotrel::EDITORMSG_OPEN_FORWARDED) {
        const HGLOBAL block{WORD(lParam)};
        ForwardedBlocks().push_back(block);
        const char* path = static_cast<const char*>(GlobalLock(block));
        Forwarded().push_back(path && GlobalSize(block) >= 256 ? path : "<bad block>");
        if (path) GlobalUnlock(block);
        return 0;
    }
    return DefFrameProc(window, fotrel::Shell().mdiClient, message, wParam, lParam);
}

// Document windows of the tests; a window titled "refuse" answers WM_CLOSE
// as a cancelled save prompt does.
inline LRESULT TestDocProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    if (message == WM_CLOSE) {
        char title[32];
        GetWindowText(window, title, int16_t(sizeof title));
        if (std::strcmp(title, "refuse") == 0) {
            fotrel::Shell().closeCancelled = true;
            return 0;
        }
    }
    return DefMDIChildProc(window, message, wParam, lParam);
}

// What the test does with the next modal dialog once it is up: a timer of
// the test task fires inside the dialog's loop and hands it the dialog.
inline std::function<void(HWND)>& DialogAction()
{
    static std::function<void(HWND)> action;
    return action;
}
inline void DialogTimer(HWND, UINT, UINT id, DWORD) noexcept
{
    KillTimer(HWND{}, id);
    std::function<void(HWND)> action = std::move(DialogAction());
    DialogAction() = nullptr;
    if (action) action(GetActiveWindow());
}
inline void WhenDialogUp(std::function<void(HWND)> action)
{
    DialogAction() = std::move(action);
    SetTimer(HWND{}, 0, 50, DialogTimer);
}

// A 2 x 2 8-bit gray TIFF, little-endian, one uncompressed strip.
inline std::string TinyTiff()
{
    std::string t = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](WORD v) { t += char(v & 0xFF); t += char(v >> 8); };
    auto u32 = [&](DWORD v) { u16(WORD(v & 0xFFFF)); u16(WORD(v >> 16)); };
    auto entry = [&](WORD tag, WORD type, DWORD value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) {
            u16(WORD(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    u16(8);                 // entries
    entry(256, 3, 2);       // ImageWidth
    entry(257, 3, 2);       // ImageLength
    entry(258, 3, 8);       // BitsPerSample
    entry(259, 3, 1);       // Compression: none
    entry(262, 3, 1);       // PhotometricInterpretation: black is zero
    entry(273, 4, 110);     // StripOffsets
    entry(278, 3, 2);       // RowsPerStrip
    entry(279, 4, 4);       // StripByteCounts
    u32(0);                 // no next IFD
    t += std::string("\x10\x20\x30\x40", 4);
    return t;
}

}  // namespace settings_test

class SettingsTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        if (HasFatalFailure()) return;
        static const ModuleDesc SETTINGS_TEST_MODULE{"SETTEST.EXE", "SETTEST", MODULE_PROGRAM, nullptr, nullptr,
                                                     nullptr, {}, ResourceSet_FOTREL(), 0};
        ModuleRegisterBuiltin(SETTINGS_TEST_MODULE);
        instance_ = ModuleCreateInstance(SETTINGS_TEST_MODULE, TestTask());
        ASSERT_TRUE(instance_);
        MsgBoxScriptClear();
        settings_test::Forwarded().clear();
        settings_test::ForwardedBlocks().clear();
        settings_test::PromptsAtClose().clear();
        settings_test::FrameCloses() = 0;

        fotrel::ShellState& s = fotrel::Shell();
        s = fotrel::ShellState{};
        fotrel::ShellConnectRooms();
        fotrel::Settings() = fotrel::SettingsState{};
        s.instance = instance_;
        s.logoAllowed = true;
        std::strcpy(s.captionText, "Fotrel Pro");
        std::strcpy(s.programDir, "C:\\FOTREL");
        std::strcpy(s.iniPath, "C:\\FOTREL\\FOTREL.INI");
        std::filesystem::create_directories(Root() / "C" / "FOTREL");
        std::filesystem::create_directories(Root() / "C" / "TEMP");
    }

    void TearDown() override
    {
        if (frame_ && IsWindow(frame_)) DestroyWindow(frame_);
        fotrel::Settings() = fotrel::SettingsState{};
        DocTest::TearDown();
    }

    // The frame with an MDI client and a menu bar whose File popup holds
    // New, Open and Exit.
    void MakeFrame()
    {
        ASSERT_TRUE(RegisterTestClass(instance_, settings_test::TestFrameProc, "SetTestFrame"));
        ASSERT_TRUE(RegisterTestClass(instance_, settings_test::TestDocProc, "SetTestDoc", 4));
        ASSERT_TRUE(RegisterTestClass(instance_, fotrel::WNDPROCDUMMY, "PXDummy", 4));

        menu_ = CreateMenu();
        file_ = CreatePopupMenu();
        AppendMenu(file_, MF_STRING, 4112, "&New...");
        AppendMenu(file_, MF_STRING, 4128, "&Open...");
        AppendMenu(file_, MF_SEPARATOR, 0, nullptr);
        AppendMenu(file_, MF_STRING, fotrel::MENU_ID_EXIT, "E&xit");
        AppendMenu(menu_, MF_POPUP, UINT(WORD(file_)), "&File");
        const HMENU window = CreatePopupMenu();
        AppendMenu(menu_, MF_POPUP, UINT(WORD(window)), "&Window");

        frame_ = CreateWindow("SetTestFrame", "Fotrel Pro", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0,
                              640, 480, HWND{}, menu_, instance_, nullptr);
        ASSERT_TRUE(frame_);
        CLIENTCREATESTRUCT ccs{};
        ccs.hWindowMenu = window;
        ccs.idFirstChild = 28736;
        const HWND client = CreateWindow("MDIClient", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 600, 400,
                                         frame_, HMENU(WORD(1)), instance_, &ccs);
        ASSERT_TRUE(client);
        fotrel::Shell().frameWindow = frame_;
        fotrel::Shell().mdiClient = client;
    }

    // A document window of the test class over a new document with the path.
    HWND OpenDocWindow(const char* title, const char* path = "")
    {
        const int16_t doc = MakeDoc(fotrel::IMAGE_GRAY, 4, 4, {7});
        EXPECT_GE(doc, 1);
        {
            fotrel::DocScope d(doc);
            std::strcpy(d->path, path);
        }
        MDICREATESTRUCT mc{};
        mc.szClass = "SetTestDoc";
        mc.szTitle = title;
        mc.hOwner = instance_;
        mc.x = mc.y = mc.cx = mc.cy = int16_t(CW_USEDEFAULT);
        const HWND w = HWND(WORD(SendMessage(fotrel::Shell().mdiClient, WM_MDICREATE, 0, PtrToLParam(&mc))));
        EXPECT_TRUE(w);
        EXPECT_GE(fotrel::ViewCreate(w), 1);
        {
            fotrel::ViewScope v(w);
            v->document = doc;
        }
        return w;
    }

    // The text of a menu item, or "" when there is none.
    std::string ItemText(UINT id) const
    {
        char text[300];
        return GetMenuString(menu_, id, text, int16_t(sizeof text), MF_BYCOMMAND) > 0 ? text : "";
    }
    // The File popup's item texts from the first recent item to Exit.
    std::vector<std::string> FileMenuTail() const
    {
        std::vector<std::string> items;
        bool on = false;
        for (int16_t i = 0; i < GetMenuItemCount(file_); ++i) {
            const UINT id = GetMenuItemID(file_, i);
            if (id == fotrel::RECENT_FIRST_ID) on = true;
            if (!on) continue;
            if (GetMenuState(file_, UINT(i), MF_BYPOSITION) & MF_SEPARATOR) {
                items.push_back("-");
                continue;
            }
            char text[300];
            GetMenuString(file_, UINT(i), text, int16_t(sizeof text), MF_BYPOSITION);
            items.push_back(std::to_string(id) + " " + text);
        }
        return items;
    }

    static void WriteIni(const char* section, const char* key, const char* value)
    {
        WritePrivateProfileString(section, key, value, fotrel::EditorIniPath());
    }
    static std::string ReadIni(const char* section, const char* key, const char* file = nullptr)
    {
        char text[300];
        GetPrivateProfileString(section, key, "\x01", text, int16_t(sizeof text), file ? file : fotrel::EditorIniPath());
        return text;
    }
    void WriteFile(const std::string& relative, const std::string& bytes) const
    {
        std::filesystem::create_directories((Root() / relative).parent_path());
        std::ofstream(Root() / relative, std::ios::binary) << bytes;
    }
    std::string ReadFile(const std::string& relative) const
    {
        std::ifstream f(Root() / relative, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(Root() / relative); }

    // The texts of the message boxes shown so far.
    static std::vector<std::string> Boxes()
    {
        std::vector<std::string> texts;
        for (const MsgBoxRecord& r : MsgBoxRecords()) texts.push_back(r.text);
        return texts;
    }

    HINSTANCE instance_{};
    HWND frame_{};
    HMENU menu_{};
    HMENU file_{};
};
