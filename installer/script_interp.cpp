// The script interpreter: statement fetch, the keyword table, skipping,
// logging and dispatch; and the installer's per-instance state.
#include <cstring>
#include <string_view>

#include "installer/installer.h"
#include "kernel/memory.h"

namespace nxins {

namespace {

// The keywords in their search order, each with its handler. A keyword
// without one (none today) would stop the script with 6015 instead of
// passing over it.
// clang-format off
constexpr ScriptKeyword KEYWORDS[] = {
    {"CALL", CallRun},            {"CHAIN", ChainRun},          {"CHDIR", ChdirRun},          {"CLEAR", ClearRun},
    {"COMPLETE", CompleteRun},    {"COPY", CopyRun},            {"EDIT", EditRun},            {"DELETE", DeleteRun},
    {"DISPLAY", DisplayRun},      {"ENDCASE", FlowEndCase},     {"ENDSEC", DeclEndSection},   {"ESCAPE", EscapeRun},
    {"EXECUTE", ExecuteRun},      {"EXIT", FlowExit},           {"EXITCHAIN", ChainExit},     {"FILE", DeclFileInSection},
    {"GET", GetRun},              {"GOTO", FlowGoto},           {"GOSUB", FlowGosub},         {"INQUIRE", InquireRun},
    {"MESSAGE", MessageRun},      {"MKDIR", MkdirRun},          {"NEW", NewRun},              {"NOTIFY", NotifyRun},
    {"PAUSE", PauseRun},          {"PUT", PutRun},              {"REGISTER", RegisterRun},    {"RENAME", RenameRun},
    {"RETURN", FlowReturn},       {"RMDIR", RmdirRun},          {"SELECT", SelectRun},        {"SET", SetRun},
    {"SHOW", ShowRun},            {"TITLE", TitleRun},          {"TEST", TestRun},            {"VIEWVAR", ViewVarRun},
    {"IF", FlowIf},               {"ELSE", FlowElse},           {"ENDIF", FlowEndIf},         {"SWITCH", FlowSwitch},
    {"CASE", FlowCase},           {"DEFAULT", FlowDefault},     {"ENDSWITCH", FlowEndSwitch},
};
// clang-format on
static_assert(std::size(KEYWORDS) == 43);

const ScriptKeyword* FindKeyword(const ScriptToken& first) noexcept
{
    if (first.kind != TOKEN_NAME) return nullptr;
    for (const ScriptKeyword& k : KEYWORDS)
        if (std::strcmp(k.name, first.word) == 0) return &k;
    return nullptr;
}

bool IsOneOf(const ScriptKeyword* k, std::initializer_list<std::string_view> names) noexcept
{
    if (!k) return false;
    for (std::string_view n : names)
        if (n == k->name) return true;
    return false;
}

// While a false IF branch or SWITCH case is passed over, only the
// statements that end the skipping run.
bool Skipped(const ScriptKeyword* k) noexcept
{
    const BYTE flags = Ins().runFlags;
    if (flags & RUN_SKIP_IF) return !IsOneOf(k, {"IF", "ELSE", "ENDIF"});
    if (flags & RUN_SKIP_SWITCH) return !IsOneOf(k, {"SWITCH", "CASE", "DEFAULT", "ENDSWITCH"});
    return false;
}

void LogStatement(LPCSTR text, bool generated) noexcept
{
    char cut[LOG_STATEMENT_MAX + 1];
    lstrcpyn(cut, text, sizeof cut);
    if (generated)
        LogPrintf("****: %s\r\n", {cut});
    else
        LogPrintf("%4d: %s\r\n", {ScriptCurrentLine(), cut});
}

void PostToMain(UINT message) noexcept
{
    const InstallerState& s = Ins();
    if (s.hooks.post) s.hooks.post(s.mainWindow, message);
}

// Keeps the reader's place across a generated statement, which may run from
// inside the handler of another statement that has not finished reading.
class ReaderScope {
public:
    ReaderScope() noexcept : text_(Ins().readText), pos_(Ins().readPos) {}
    ~ReaderScope()
    {
        Ins().readText = text_;
        Ins().readPos = pos_;
    }
    ReaderScope(const ReaderScope&) = delete;
    ReaderScope& operator=(const ReaderScope&) = delete;

private:
    const char* text_;
    WORD pos_;
};

int16_t RunText(LPCSTR line, bool generated) noexcept
{
    ScriptReadBegin(line);
    ScriptToken first;
    switch (ScriptNextToken(first, true)) {
        case TOKEN_ERROR:
            return 0;
        case TOKEN_END:
            return 1;  // an empty statement does nothing
        default:
            break;
    }
    const ScriptKeyword* keyword = FindKeyword(first);
    if (Skipped(keyword)) return 1;
    if (Ins().optionFlags & OPT_LOG) LogStatement(line, generated);
    if (!keyword) return ScriptStatement(first);
    if (!keyword->handler)
        return ScriptError(Ins().mainWindow, ERRKIND_LINE, TRUE, SCRIPTERR_NOT_ALLOWED, {keyword->name});
    return keyword->handler();
}

}  // namespace

std::span<const ScriptKeyword> ScriptKeywords() noexcept
{
    return KEYWORDS;
}

int16_t ScriptRunLine(BOOL next, LPCSTR text) noexcept
{
    InstallerState& s = Ins();
    if (!next) {
        char buffer[STATEMENT_BUFFER_BYTES];
        lstrcpyn(buffer, text ? text : "", sizeof buffer);
        ReaderScope keep;
        return RunText(buffer, true);
    }
    if (s.current + 1 >= int32_t(s.statements.count)) {
        // Past the last statement the script, and the installation, is done.
        s.current = s.statements.count;
        s.runFlags &= BYTE(~RUN_NOT_COMPLETE);
        PostToMain(WM_CLOSE);
        return 0;
    }
    ++s.current;
    const int16_t result = RunText(ScriptStatementText(s.current), false);
    if (result == 1 && !(s.waitFlags & WAIT_MODAL)) PostToMain(INSMSG_NEXT_STATEMENT);
    return result;
}

InstallerState& Ins() noexcept
{
    // Each running instance of the program has a task thread of its own.
    static thread_local InstallerState state;
    return state;
}

void InsStateReset() noexcept
{
    InstallerState& s = Ins();
    InsFreeTables();
    if (s.copyBuffer) GlobalFree(s.copyBuffer);
    s = InstallerState{};
}

}  // namespace nxins
