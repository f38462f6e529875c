// The installer's test fixture: a desktop, a fresh installer state whose
// message boxes and posted messages are recorded, and scripts compiled in place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "desktop_fixture.h"
#include "installer/installer.h"

struct RecordedBox {
    std::string text, caption;
    UINT style;
};

class InsTest : public DesktopTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh installer state with the recorders wired in and nothing recorded.
    void ResetInstaller();
    // Compiles source and loads it as the current script; fails the test on a compile error.
    void Load(std::string_view source);
    // Runs statements the way the main window does, one for each posted
    // WM_USER+1, until none is posted; returns the last result.
    int16_t RunAll(size_t limit = 1000);
    // Runs one generated statement.
    int16_t Run(const char* text) { return nxins::ScriptRunLine(FALSE, text); }

    std::string Var(const char* name) const;
    bool HasVar(const char* name) const { return nxins::ScriptGetString(name) != nullptr; }
    int16_t Number(const char* name) const;
    // Writes bytes to a file of the emulated disk (DOS path).
    void WriteDosFile(const char* path, const std::vector<BYTE>& bytes);
    std::vector<BYTE> ReadDosFile(const char* path);
    // A Program Manager group file with a title, listed under key in progman.ini [Groups].
    void WriteGroupFile(const char* key, const char* path, const char* title);

public:
    // Every box shown since the test began, and every message posted to the main window.
    static std::vector<RecordedBox>& Boxes();
    static std::vector<UINT>& Posts();
    // The answer the next boxes give.
    static int16_t& BoxAnswer();

protected:
    bool Posted(UINT message) const;
};

// An installer with its main window on the test's task: dialog 1000 of the
// installer's own instance, its metrics measured, its page started. The
// recorders stay wired in: posted statements show in Posts().
class InsMainTest : public InsTest {
protected:
    void SetUp() override;
    void TearDown() override;
    HWND Control(WORD index) const { return nxins::InputAt(index) ? nxins::InputAt(index)->window : HWND{}; }
    // A button of the main window pressed as the user presses it, and Enter.
    void Press(HWND button);
    void Enter();
    bool Continued() const { return Posted(nxins::INSMSG_NEXT_STATEMENT); }
    std::string LastBox() const { return Boxes().empty() ? "<none>" : Boxes().back().text; }
    std::string Text(HWND hwnd) const;
};

// "Error id:N, please use testing version to check first"
std::string NoTextMessage(UINT id);
