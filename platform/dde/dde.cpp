// DDE blocks in shared global memory, their checked readers, and the
// parser of execute commands.
#include "dde/dde.h"

#include <cstring>

#include "kernel/memory.h"

namespace {

// Builds and reads the global memory blocks that DDE messages carry, and splits execute strings
// into commands. The builders allocate a shared block, fill it under a lock and return its handle,
// or a null handle on failure; freeing it is left to the callers. The readers measure a block
// before touching it, copy its contents out and leave the block alive. Header words are stored as
// single bytes, low byte first, so the layout does not depend on how bit fields are arranged. The
// parser works on plain text, such as DdeGetCommands yields.
constexpr UINT DDE_BLOCK_FLAGS = GMEM_MOVEABLE | GMEM_DDESHARE;

// The size of a live block, or 0 for a dead or discarded one.
DWORD LiveSize(HGLOBAL block) noexcept
{
    return block ? GlobalSize(block) : 0;
}

WORD ReadWord(const BYTE* p) noexcept
{
    // Low byte first: 0x34, 0x12 reads as 0x1234. The caller must have checked that two bytes are
    // there.
    return WORD(p[0] | p[1] << 8);
}

void WriteWord(BYTE* p, WORD value) noexcept
{
    p[0] = BYTE(value);
    p[1] = BYTE(value >> 8);
}

bool IsBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads "[Name(args)]" lists; every step checks what remains first.
class CommandParser {
public:
    // Keeps a reference, so the text must outlive the parser.
    explicit CommandParser(const std::string& text) noexcept : text_(text) {}

    // Needs at least one command. On failure out may already hold the commands before the bad one;
    // DdeParseCommands clears them.
    bool Parse(std::vector<DdeCommand>& out) noexcept
    {
        SkipBlanks();
        if (AtEnd()) return false;
        while (!AtEnd()) {
            DdeCommand c;
            if (!Command(c)) return false;
            out.push_back(std::move(c));
            SkipBlanks();
        }
        return true;
    }

private:
    bool AtEnd() const noexcept { return pos_ >= text_.size(); }
    // The zero returned at the end matches none of the expected characters, so running out of text
    // fails like a wrong character.
    char Peek() const noexcept { return AtEnd() ? '\0' : text_[pos_]; }
    void SkipBlanks() noexcept
    {
        while (!AtEnd() && IsBlank(text_[pos_])) ++pos_;
    }

    // Blanks may surround the name and the argument list, but not split the name: "[ A (x) ]"
    // passes, while "[A B]" fails at the B.
    bool Command(DdeCommand& c) noexcept
    {
        if (Peek() != '[') return false;
        ++pos_;
        SkipBlanks();
        while (!AtEnd() && !IsBlank(Peek()) && !std::strchr("[]()\",", Peek())) c.name += text_[pos_++];
        // strchr also matches a zero character, so one embedded in the text ends the name too.
        if (c.name.empty()) return false;
        SkipBlanks();
        if (Peek() == '(') {
            ++pos_;
            if (!Arguments(c.args)) return false;
            SkipBlanks();
        }
        if (Peek() != ']') return false;
        ++pos_;
        return true;
    }

    // After "(": arguments up to and including ")". "()" has none; "(a,)" two.
    bool Arguments(std::vector<std::string>& args) noexcept
    {
        SkipBlanks();
        if (Peek() == ')') {
            ++pos_;
            return true;
        }
        // A comma always leads to another Argument call, which is how "(a,)" gets its empty second
        // argument.
        for (;;) {
            std::string arg;
            if (!Argument(arg)) return false;
            args.push_back(std::move(arg));
            if (Peek() == ')') {
                ++pos_;
                return true;
            }
            if (Peek() != ',') return false;
            ++pos_;
        }
    }

    // One argument, leaving the position on the "," or ")" after it.
    bool Argument(std::string& arg) noexcept
    {
        SkipBlanks();
        if (Peek() == '"') {
            ++pos_;
            while (!AtEnd() && Peek() != '"') arg += text_[pos_++];
            if (AtEnd()) return false;  // unterminated quote
            ++pos_;
            SkipBlanks();
            // Only a separator may follow the closing quote, so ("x" y) is refused.
            return Peek() == ',' || Peek() == ')';
        }
        while (!AtEnd() && Peek() != ',' && Peek() != ')') {
            if (Peek() == '[' || Peek() == ']' || Peek() == '"') return false;
            arg += text_[pos_++];
        }
        while (!arg.empty() && IsBlank(arg.back())) arg.pop_back();
        // Reaching the end here means that the ")" is missing. Trailing blanks were cut above,
        // while quoted text returned earlier with its blanks intact.
        return !AtEnd();
    }

    const std::string& text_;
    size_t pos_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Commands blocks

HGLOBAL DdeAllocCommands(LPCSTR commands) noexcept
{
    const size_t length = commands ? std::strlen(commands) : 0;
    // The comparison leaves room for the terminator: the longest accepted text fills exactly
    // GLOBAL_BLOCK_LIMIT bytes. A null pointer counts as empty text and gets a block too.
    if (length >= GLOBAL_BLOCK_LIMIT) return HGLOBAL{};
    const HGLOBAL block = GlobalAlloc(DDE_BLOCK_FLAGS, DWORD(length + 1));
    if (!block) return HGLOBAL{};
    GlobalLockGuard lock(block);
    char* p = static_cast<char*>(lock.Get());
    if (length) std::memcpy(p, commands, length);
    p[length] = '\0';
    return block;
}

bool DdeGetCommands(HGLOBAL block, std::string& commands) noexcept
{
    commands.clear();
    const DWORD size = LiveSize(block);
    if (size == 0) return false;
    GlobalLockGuard lock(block);
    const char* p = static_cast<const char*>(lock.Get());
    if (!p) return false;
    // The search stops at the block's size, so text without a terminator cannot lead the reader
    // past the end.
    const void* end = std::memchr(p, '\0', size);
    if (!end) return false;
    commands.assign(p, static_cast<const char*>(end));
    return true;
}

// ---------------------------------------------------------------------------
// Data, poke and advise blocks

HGLOBAL DdeAllocData(WORD flags, int16_t cfFormat, const void* value, DWORD bytes) noexcept
{
    // Subtracting from the limit avoids a sum that could wrap: a size close to the DWORD maximum
    // plus the offset would look small. No bytes with a null value is allowed.
    if (bytes > GLOBAL_BLOCK_LIMIT - DDE_VALUE_OFFSET || (bytes && !value)) return HGLOBAL{};
    const HGLOBAL block = GlobalAlloc(DDE_BLOCK_FLAGS, DDE_VALUE_OFFSET + bytes);
    if (!block) return HGLOBAL{};
    GlobalLockGuard lock(block);
    BYTE* p = static_cast<BYTE*>(lock.Get());
    WriteWord(p, flags);
    WriteWord(p + 2, WORD(cfFormat));
    if (bytes) std::memcpy(p + DDE_VALUE_OFFSET, value, bytes);
    return block;
}

bool DdeGetData(HGLOBAL block, WORD* flags, int16_t* cfFormat, std::vector<BYTE>& value) noexcept
{
    value.clear();
    const DWORD size = LiveSize(block);
    if (size < DDE_VALUE_OFFSET) return false;
    GlobalLockGuard lock(block);
    const BYTE* p = static_cast<const BYTE*>(lock.Get());
    if (!p) return false;
    if (flags) *flags = ReadWord(p);
    if (cfFormat) *cfFormat = int16_t(ReadWord(p + 2));
    // The length is taken from the block, so it can include bytes added when the allocation was
    // rounded up.
    value.assign(p + DDE_VALUE_OFFSET, p + size);
    return true;
}

HGLOBAL DdeAllocAdvise(WORD flags, int16_t cfFormat) noexcept
{
    const HGLOBAL block = GlobalAlloc(DDE_BLOCK_FLAGS, sizeof(DDEADVISE));
    if (!block) return HGLOBAL{};
    GlobalLockGuard lock(block);
    BYTE* p = static_cast<BYTE*>(lock.Get());
    WriteWord(p, flags);
    WriteWord(p + 2, WORD(cfFormat));
    return block;
}

bool DdeGetAdvise(HGLOBAL block, WORD* flags, int16_t* cfFormat) noexcept
{
    // A dead block has size 0 and is refused here, before it is locked.
    if (LiveSize(block) < sizeof(DDEADVISE)) return false;
    GlobalLockGuard lock(block);
    const BYTE* p = static_cast<const BYTE*>(lock.Get());
    if (!p) return false;
    if (flags) *flags = ReadWord(p);
    if (cfFormat) *cfFormat = int16_t(ReadWord(p + 2));
    return true;
}

// ---------------------------------------------------------------------------
// Execute commands

bool DdeParseCommands(const std::string& text, std::vector<DdeCommand>& commands) noexcept
{
    commands.clear();
    CommandParser parser(text);
    if (parser.Parse(commands)) return true;
    // For "[A(x)]junk" the first command was already stored when the parse failed, so the list is
    // emptied again.
    commands.clear();
    return false;
}
