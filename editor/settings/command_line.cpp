// The editor's command line: file names, "@" command files, "!" minimised
// opens, "#" private settings files and "-L"; and a second instance's
// forwarding of its files to the first.
#include <cstring>

#include "dos/dos.h"
#include "editor/files/files.h"
#include "editor/shell/shell.h"
#include "kernel/memory.h"
#include "kernel/task.h"
#include "settings.h"
#include "settings_internal.h"

namespace fotrel {

namespace {

constexpr WORD STRING_FILE_NOT_FOUND = 423;   // "File [%s] not found."
constexpr WORD STRING_BAD_MACRO_FILE = 422;   // "Illegal macro file path name - %s"
constexpr DWORD FORWARD_BLOCK_BYTES = 256;

// A copy of the command line in a local block, cut into blank-separated
// tokens as it is walked.
class CommandLineCopy {
public:
    explicit CommandLineCopy(const char* line) noexcept
    {
        const size_t n = line ? std::strlen(line) : 0;
        block_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(n + 1));
        text_ = block_ ? static_cast<char*>(GlobalLock(block_)) : nullptr;
        if (text_ && n) std::memcpy(text_, line, n);
        next_ = text_;
    }
    ~CommandLineCopy()
    {
        if (text_) GlobalUnlock(block_);
        if (block_) GlobalFree(block_);
    }
    CommandLineCopy(const CommandLineCopy&) = delete;
    CommandLineCopy& operator=(const CommandLineCopy&) = delete;

    bool Ok() const noexcept { return text_ != nullptr; }
    // The next token, or null after the last; runs of blanks are skipped.
    char* Next() noexcept
    {
        if (!next_) return nullptr;
        while (*next_ == ' ') ++next_;
        if (!*next_) return nullptr;
        char* token = next_;
        while (*next_ && *next_ != ' ') ++next_;
        if (*next_) *next_++ = 0;
        return token;
    }

private:
    HGLOBAL block_{};
    char* text_ = nullptr;
    char* next_ = nullptr;
};

bool IsLogoSwitch(const char* token) noexcept { return token[0] == '-' && (token[1] == 'L' || token[1] == 'l'); }

}  // namespace

int16_t ParseCommandLine(const char* cmdLine, int16_t pass) noexcept
{
    CommandLineCopy line(cmdLine);
    if (!line.Ok()) return -1;
    while (char* token = line.Next()) {
        switch (token[0]) {
            case '#':
                if (pass == 0 && token[1]) UsePrivateIni(token + 1);
                break;
            case '-':
                if (IsLogoSwitch(token)) Shell().logoAllowed = false;
                break;
            case '@':
                if (token[1] && RunMacroFile(token + 1, pass) < 0) return 1;
                break;
            default: {
                if (pass != 1) break;
                const bool minimise = token[0] == '!';
                const char* name = minimise ? token + 1 : token;
                // Memory short between files: the rest of the line is not opened.
                if (!CheckMemory(1)) return 1;
                if (!name[0]) break;
                const HWND window = OpenImage(Shell().frameWindow, 0, name);
                // 1 is no window: it waits in the queue, or the file was a command file.
                if (minimise && IsWindow(window)) ShowWindow(window, SW_SHOWMINIMIZED);
                break;
            }
        }
    }
    return 1;
}

int16_t PostOpenFile(HWND frame, const char* file) noexcept
{
    char full[FORWARD_BLOCK_BYTES];
    const int16_t found = file && file[0] ? FileOpenFullPath(file, OF_EXIST, full, sizeof(full)) : int16_t(-1);
    if (found == HFILE_ERROR) {
        ShowMessage(frame, STRING_FILE_NOT_FOUND, file ? file : "");
        return 0;
    }
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_NOT_BANKED, FORWARD_BLOCK_BYTES);
    if (!block) return 0;
    if (char* p = static_cast<char*>(GlobalLock(block))) {
        std::strcpy(p, full);
        GlobalUnlock(block);
    }
    // The first instance opens the path while the request runs; the block
    // is the sender's and freed here.
    SendMessage(frame, EDITORMSG_OPEN_FORWARDED, 0, LPARAM(WORD(block)));
    GlobalFree(block);
    return 1;
}

int16_t OpenCommandLine(const char* cmdLine) noexcept
{
    const HWND frame = Shell().frameWindow;
    CommandLineCopy line(cmdLine);
    if (!line.Ok()) return -1;
    while (char* token = line.Next()) {
        switch (token[0]) {
            case '#':
            case '-':
                break;
            case '@':
                if (token[1]) OpenCommandFile(frame, token + 1);
                break;
            case '!':
                // The first instance opens it normally, not minimised.
                if (token[1]) PostOpenFile(frame, token + 1);
                break;
            default:
                PostOpenFile(frame, token);
                break;
        }
    }
    return 1;
}

}  // namespace fotrel
