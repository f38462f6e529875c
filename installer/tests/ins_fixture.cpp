// The installer's test fixture.
#include "ins_fixture.h"

#include <algorithm>

#include "dos/dos.h"

using namespace nxins;

namespace {

int16_t RecordBox(HWND, LPCSTR text, LPCSTR caption, UINT style) noexcept
{
    InsTest::Boxes().push_back({text ? text : "", caption ? caption : "", style});
    return InsTest::BoxAnswer();
}

void RecordPost(HWND, UINT message) noexcept
{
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
    InsStateReset();
    Boxes().clear();
    Posts().clear();
    BoxAnswer() = INS_IDNO;
    Ins().hooks.messageBox = RecordBox;
    Ins().hooks.post = RecordPost;
    ASSERT_EQ(InsAllocateTables(), 1);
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
    ASSERT_TRUE(ScriptCompileSource(source, compiled, errors)) << errors.front().message;
    const std::vector<BYTE> image = ScriptImageBuild(compiled, Ins().scrambleKey);
    ASSERT_EQ(ScriptLoadImage(image, "test"), 1);
}

int16_t InsTest::RunAll(size_t limit)
{
    int16_t result = 0;
    for (size_t i = 0; i < limit; ++i) {
        const size_t before = Posts().size();
        result = ScriptRunLine(TRUE, nullptr);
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
    return v ? v->value : int16_t(0x7ABC);
}

void InsTest::WriteDosFile(const char* path, const std::vector<BYTE>& bytes)
{
    const HFILE f = _lcreat(path, 0);
    ASSERT_NE(f, HFILE_ERROR) << path;
    if (!bytes.empty()) {
        EXPECT_EQ(_lwrite(f, bytes.data(), UINT(bytes.size())), bytes.size());
    }
    _lclose(f);
}

std::vector<BYTE> InsTest::ReadDosFile(const char* path)
{
    std::vector<BYTE> bytes;
    const HFILE f = _lopen(path, READ);
    if (f == HFILE_ERROR) return bytes;
    BYTE buffer[4096];
    for (UINT n; (n = _lread(f, buffer, sizeof buffer)) > 0 && n != 0xFFFF;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    _lclose(f);
    return bytes;
}

bool InsTest::Posted(UINT message) const
{
    return std::find(Posts().begin(), Posts().end(), message) != Posts().end();
}

std::string NoTextMessage(UINT id)
{
    return "Error id:" + std::to_string(id) + ", please use testing version to check first";
}
