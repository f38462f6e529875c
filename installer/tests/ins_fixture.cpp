// The installer's test fixture.
#include "ins_fixture.h"

#include <algorithm>

#include "dos/dos.h"
#include "gdi/gdi.h"
#include "installer/controls/controls.h"
#include "kernel/module.h"
#include "kernel/profile.h"
#include "progman/progman.h"

using namespace nxins;

namespace {

// Replaces the installer's message box and post hooks with recorders, and runs scripts without a
// message loop by reading what was posted. The hooks are plain functions with no fixture object,
// so the records are function statics that outlive a test and are cleared by ResetInstaller().
// Load() takes source through the compiler and the image loader, and RunAll() then steps through
// it. InsMainTest adds a real main window on top.
int16_t RecordBox(HWND, LPCSTR text, LPCSTR caption, UINT style) noexcept
{
    // A std::string must not be built from a null pointer, so null is stored as "".
    InsTest::Boxes().push_back({text ? text : "", caption ? caption : "", style});
    return InsTest::BoxAnswer();
}

void RecordPost(HWND, UINT message) noexcept
{
    // Nothing is dispatched: a posted INSMSG_NEXT_STATEMENT has no effect until RunAll() sees it.
    InsTest::Posts().push_back(message);
}

}  // namespace

std::vector<RecordedBox>& InsTest::Boxes()
{
    static std::vector<RecordedBox> boxes;
    return boxes;
}

std::vector<UINT>& InsTest::Posts()
{
    static std::vector<UINT> posts;
    return posts;
}

int16_t& InsTest::BoxAnswer()
{
    static int16_t answer = INS_IDNO;
    return answer;
}

void InsTest::SetUp()
{
    DesktopTest::SetUp();
    ResetInstaller();
}

void InsTest::ResetInstaller()
{
    // Comes first so that the hooks, tables and buffer set below belong to the new state.
    InsStateReset();
    Boxes().clear();
    Posts().clear();
    BoxAnswer() = INS_IDNO;
    Ins().hooks.messageBox = RecordBox;
    Ins().hooks.post = RecordPost;
    ASSERT_EQ(InsAllocateTables(), 1);
    // The copy buffer the shell allocates at start-up.
    Ins().copyBuffer = GlobalAlloc(GMEM_MOVEABLE, INS_COPY_BUFFER_BYTES);
    ASSERT_TRUE(Ins().copyBuffer);
}

void InsTest::TearDown()
{
    InsStateReset();
    DesktopTest::TearDown();
}

void InsTest::Load(std::string_view source)
{
    ScriptCompiled compiled;
    std::vector<ScriptCompileError> errors;
    // A failed ASSERT leaves only Load(); the calling test runs on unless it checks for the
    // failure itself.
    ASSERT_TRUE(ScriptCompileSource(source, compiled, errors)) << errors.front().message;
    const std::vector<BYTE> image = ScriptImageBuild(compiled, Ins().scrambleKey);
    ASSERT_EQ(ScriptLoadImage(image, "test"), 1);
}

int16_t InsTest::RunAll(size_t limit)
{
    int16_t result = 0;
    // The limit ends a script that jumps in a circle; reaching it is not reported.
    for (size_t i = 0; i < limit; ++i) {
        const size_t before = Posts().size();
        result = ScriptRunLine(TRUE, nullptr);
        // The size check keeps an old post from counting again: with 3 posts before and 3 after,
        // the loop stops even if the last one is INSMSG_NEXT_STATEMENT.
        const bool again = Posts().size() > before && Posts().back() == INSMSG_NEXT_STATEMENT;
        if (!again) break;
    }
    return result;
}

std::string InsTest::Var(const char* name) const
{
    const LPCSTR v = ScriptGetString(name);
    return v ? v : "<none>";
}

int16_t InsTest::Number(const char* name) const
{
    const ScriptNumberVar* v = ScriptNumberVarAt(ScriptFindNumberVar(name));
    // 0x7ABC (31420) marks a missing variable, so a failed comparison shows it apart from a plain
    // 0.
    return v ? v->value : int16_t(0x7ABC);
}

void InsTest::WriteDosFile(const char* path, const std::vector<BYTE>& bytes)
{
    const HFILE f = _lcreat(path, 0);
    ASSERT_NE(f, HFILE_ERROR) << path;
    // In pieces: a write takes at most 65535 bytes.
    for (size_t at = 0; at < bytes.size(); at += 16384) {
        // 40000 bytes go out as 16384, 16384 and 7232.
        const UINT n = UINT(std::min<size_t>(16384, bytes.size() - at));
        EXPECT_EQ(_lwrite(f, bytes.data() + at, n), n);
    }
    _lclose(f);
}

std::vector<BYTE> InsTest::ReadDosFile(const char* path)
{
    std::vector<BYTE> bytes;
    const HFILE f = _lopen(path, READ);
    if (f == HFILE_ERROR) return bytes;
    BYTE buffer[4096];
    // Zero is the end of the file and 0xFFFF a read error; both end the loop and keep what was
    // read so far.
    for (UINT n; (n = _lread(f, buffer, sizeof buffer)) > 0 && n != 0xFFFF;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    _lclose(f);
    return bytes;
}

void InsTest::WriteGroupFile(const char* key, const char* path, const char* title)
{
    ProgmanGroup group;
    group.title = title;
    std::vector<BYTE> bytes;
    ASSERT_EQ(GroupFileBuild(group, bytes), GROUPFILE_OK);
    WriteDosFile(path, bytes);
    ASSERT_TRUE(WritePrivateProfileString("Groups", key, path, "progman.ini"));
}

bool InsTest::Posted(UINT message) const
{
    // Searches the whole record, so a test clears Posts() before asking about a later step.
    return std::find(Posts().begin(), Posts().end(), message) != Posts().end();
}

std::string NoTextMessage(UINT id)
{
    return "Error id:" + std::to_string(id) + ", please use testing version to check first";
}

void InsMainTest::SetUp()
{
    InsTest::SetUp();
    InsRegisterModule();
    InstallerState& s = Ins();
    // The main window is created from this instance, so it must exist first.
    s.instance = ModuleCreateInstance(InsModule(), TestTask());
    ASSERT_TRUE(s.instance);
    InsLoadString(IDS_YES, s.yesText, sizeof s.yesText);
    InsLoadString(IDS_NO, s.noText, sizeof s.noText);
    InsLoadString(IDS_OK, s.okText, sizeof s.okText);
    ASSERT_TRUE(InsCreateMainWindow(s.instance));
    InsMeasureMetrics();
    s.grayPen = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    PageStart();
    ShowWindow(s.mainWindow, SW_SHOWNORMAL);
    UpdateWindow(s.mainWindow);
}

void InsMainTest::TearDown()
{
    // A class cannot be unregistered while a window of it exists. The state is reset last because
    // the instance is still needed here.
    if (Ins().mainWindow) DestroyWindow(Ins().mainWindow);
    UnregisterClass(INS_CLASS, Ins().instance);
    ControlsUnregister();
    InsTest::TearDown();
}

void InsMainTest::Press(HWND button)
{
    // SendMessage returns after the click is handled, so results can be checked at once.
    SendMessage(button, FBM_CLICK, 0, 0);
}

void InsMainTest::Enter()
{
    // Goes to whichever button holds INS_ID_OK, the current default.
    SendMessage(Ins().mainWindow, WM_COMMAND, INS_ID_OK, 0);
}

std::string InsMainTest::Text(HWND hwnd) const
{
    char t[256] = {};
    GetWindowText(hwnd, t, sizeof t);
    return t;
}
