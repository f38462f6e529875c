// The compiled install script as bytes: layout, scrambling, validation and
// the compiler from plain script text.
#include "installer/script_image.h"

#include <cstring>
#include <set>

namespace nxins {

void ScriptScramble(BYTE* data, size_t bytes, WORD key) noexcept
{
    const BYTE lo = LOBYTE(key), hi = HIBYTE(key);
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        data[i] ^= lo;
        data[i + 1] ^= hi;
    }
}

namespace {

// Reads a 16-bit count at pos; false when fewer than two bytes remain.
bool ReadCount(std::span<const BYTE> file, size_t& pos, WORD& count) noexcept
{
    if (file.size() - pos < 2) return false;
    count = WORD(file[pos] | file[pos + 1] << 8);
    pos += 2;
    return true;
}

// Steps over a table of n bytes; false when the file ends inside it.
bool Skip(std::span<const BYTE> file, size_t& pos, size_t n) noexcept
{
    if (n > file.size() - pos) return false;
    pos += n;
    return true;
}

}  // namespace

ScriptImageStatus ScriptImageMeasure(std::span<const BYTE> file, ScriptImageLayout& layout) noexcept
{
    layout = {};
    if (file.size() < SCRIPT_TAG_BYTES || std::memcmp(file.data(), SCRIPT_TAG, SCRIPT_TAG_BYTES) != 0)
        return IMAGE_NOT_SCRIPT;
    size_t pos = SCRIPT_TAG_BYTES;
    if (!ReadCount(file, pos, layout.statements)) return IMAGE_SHORT;
    layout.statementAt = pos;
    if (!Skip(file, pos, size_t(layout.statements) * sizeof(ScriptStatementRow))) return IMAGE_SHORT;
    if (!ReadCount(file, pos, layout.labels)) return IMAGE_SHORT;
    layout.labelAt = pos;
    if (!Skip(file, pos, size_t(layout.labels) * sizeof(ScriptLabelRow))) return IMAGE_SHORT;
    if (!ReadCount(file, pos, layout.poolBytes)) return IMAGE_SHORT;
    layout.poolAt = pos;
    if (!Skip(file, pos, layout.poolBytes)) return IMAGE_SHORT;
    layout.end = pos;
    return IMAGE_OK;
}

bool ScriptTablesValid(std::span<const ScriptStatementRow> statements, std::span<const ScriptLabelRow> labels,
                       std::span<const BYTE> pool) noexcept
{
    // Every string read from the pool stops at the pool's last byte, so an
    // offset inside the pool and a terminator at its end bound every read.
    if (!pool.empty() && pool.back() != 0) return false;
    WORD previous = 0;
    for (const ScriptStatementRow& row : statements) {
        if (row.offset >= pool.size() || row.line < previous) return false;
        previous = row.line;
    }
    for (const ScriptLabelRow& row : labels)
        if (row.offset >= pool.size()) return false;
    return true;
}

// ---------------------------------------------------------------------------
// The compiler.

namespace {

bool IsBlank(char c) noexcept
{
    return c == ' ' || c == '\t';
}

bool IsWordChar(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view Trim(std::string_view s) noexcept
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The longest token the interpreter reads; a longer label could never be named.
constexpr size_t LABEL_MAX = 127;
constexpr size_t LINE_MAX_NUMBER = 0xFFFF;
constexpr size_t POOL_MAX = 0xFFFF;
constexpr size_t ROWS_MAX = 0xFFFF;

// A quoted string must close on its line: the interpreter would otherwise
// take the rest of the statement into it. `" inside quotes is a quote.
bool QuotesClose(std::string_view text) noexcept
{
    bool inside = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!inside) {
            if (text[i] == '"') inside = true;
        } else if (text[i] == '`' && i + 1 < text.size() && text[i + 1] == '"') {
            ++i;
        } else if (text[i] == '"') {
            inside = false;
        }
    }
    return !inside;
}

// The words of a statement, a quoted string counting as one word.
std::vector<std::string_view> Words(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        if (i >= text.size()) break;
        const size_t start = i;
        if (text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '`' && i + 1 < text.size() && text[i + 1] == '"') ++i;
            if (i < text.size()) ++i;
        } else {
            while (i < text.size() && !IsBlank(text[i])) ++i;
        }
        words.push_back(text.substr(start, i - start));
    }
    return words;
}

// The label a statement jumps to within its own script: GOTO and GOSUB
// name it, and so does an IF of the jump form written with GOTO or GOSUB
// before its label. Empty for other statements.
std::string_view JumpLabel(std::string_view text)
{
    const std::vector<std::string_view> w = Words(text);
    if (w.size() == 2 && (w[0] == "GOTO" || w[0] == "GOSUB")) return w[1];
    if (w.size() >= 4 && w[0] == "IF" && (w[w.size() - 2] == "GOTO" || w[w.size() - 2] == "GOSUB"))
        return w.back();
    return {};
}

}  // namespace

bool ScriptCompileSource(std::string_view source, ScriptCompiled& out,
                         std::vector<ScriptCompileError>& errors)
{
    out = {};
    const size_t errorsBefore = errors.size();
    std::set<std::string, std::less<>> labelNames;
    auto fail = [&](size_t line, std::string message) { errors.push_back({line, std::move(message)}); };
    auto addText = [&](std::string_view text) -> size_t {
        const size_t offset = out.pool.size();
        out.pool.insert(out.pool.end(), text.begin(), text.end());
        out.pool.push_back(0);
        return offset;
    };

    size_t lineNumber = 0;
    while (!source.empty()) {
        ++lineNumber;
        const size_t eol = source.find('\n');
        std::string_view raw = source.substr(0, eol);
        source.remove_prefix(eol == std::string_view::npos ? source.size() : eol + 1);
        const std::string_view text = Trim(raw);
        if (text.empty() || text.front() == ';') continue;
        if (text.find('\0') != std::string_view::npos) {
            fail(lineNumber, "a line holds a NUL character");
            continue;
        }
        if (lineNumber > LINE_MAX_NUMBER) {
            fail(lineNumber, "the script is longer than 65535 lines");
            break;
        }
        if (text.front() == ':') {
            const std::string_view name = Trim(text.substr(1));
            bool ok = !name.empty() && name.size() <= LABEL_MAX;
            for (char c : name) ok = ok && IsWordChar(c);
            if (!ok) {
                fail(lineNumber, "a label is a name of letters, digits and underscores, at most 127 long");
                continue;
            }
            if (!labelNames.insert(std::string(name)).second) {
                fail(lineNumber, "label " + std::string(name) + " is defined twice");
                continue;
            }
            if (out.labels.size() == ROWS_MAX) {
                fail(lineNumber, "more than 65535 labels");
                break;
            }
            const size_t offset = addText(name);
            out.labels.push_back({WORD(offset), WORD(lineNumber)});
        } else {
            if (!QuotesClose(text)) {
                fail(lineNumber, "a quoted string is not closed");
                continue;
            }
            if (out.statements.size() == ROWS_MAX) {
                fail(lineNumber, "more than 65535 statements");
                break;
            }
            const size_t offset = addText(text);
            out.statements.push_back({WORD(lineNumber), WORD(offset)});
        }
        // Offsets are 16-bit: the pool must stay within 65535 bytes.
        if (out.pool.size() > POOL_MAX) {
            fail(lineNumber, "the script's text is larger than 65535 bytes");
            break;
        }
    }
    // Every jump within the script lands on a label it defines.
    for (const ScriptStatementRow& row : out.statements) {
        const std::string_view text(reinterpret_cast<const char*>(out.pool.data()) + row.offset);
        const std::string_view label = JumpLabel(text);
        if (!label.empty() && labelNames.find(label) == labelNames.end())
            fail(row.line, "label " + std::string(label) + " is not defined");
    }
    return errors.size() == errorsBefore;
}

std::vector<BYTE> ScriptImageBuild(const ScriptCompiled& script, WORD key)
{
    std::vector<BYTE> file(SCRIPT_TAG, SCRIPT_TAG + SCRIPT_TAG_BYTES);
    auto table = [&](const void* data, size_t count, size_t elementSize) {
        file.push_back(LOBYTE(WORD(count)));
        file.push_back(HIBYTE(WORD(count)));
        const size_t at = file.size();
        const BYTE* bytes = static_cast<const BYTE*>(data);
        file.insert(file.end(), bytes, bytes + count * elementSize);
        ScriptScramble(file.data() + at, count * elementSize, key);
    };
    table(script.statements.data(), script.statements.size(), sizeof(ScriptStatementRow));
    table(script.labels.data(), script.labels.size(), sizeof(ScriptLabelRow));
    table(script.pool.data(), script.pool.size(), 1);
    return file;
}

ScriptImageStatus ScriptImageDecode(std::span<const BYTE> file, WORD key, ScriptCompiled& out)
{
    out = {};
    ScriptImageLayout layout;
    const ScriptImageStatus status = ScriptImageMeasure(file, layout);
    if (status != IMAGE_OK) return status;
    out.statements.resize(layout.statements);
    out.labels.resize(layout.labels);
    out.pool.assign(file.begin() + layout.poolAt, file.begin() + layout.poolAt + layout.poolBytes);
    if (!out.statements.empty())
        std::memcpy(out.statements.data(), file.data() + layout.statementAt,
                    out.statements.size() * sizeof(ScriptStatementRow));
    if (!out.labels.empty())
        std::memcpy(out.labels.data(), file.data() + layout.labelAt,
                    out.labels.size() * sizeof(ScriptLabelRow));
    ScriptScramble(reinterpret_cast<BYTE*>(out.statements.data()), out.statements.size() * 4, key);
    ScriptScramble(reinterpret_cast<BYTE*>(out.labels.data()), out.labels.size() * 4, key);
    ScriptScramble(out.pool.data(), out.pool.size(), key);
    return ScriptTablesValid(out.statements, out.labels, out.pool) ? IMAGE_OK : IMAGE_DAMAGED;
}

}  // namespace nxins
