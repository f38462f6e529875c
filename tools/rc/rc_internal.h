// The resource compiler's inner parts: tokens, the preprocessor and constant expressions.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace rc {

struct Token {
    enum Kind { END, IDENT, NUMBER, STRING, PUNCT } kind = END;
    std::string text;       // identifier or punctuation as written; a string's bytes (code page 1252)
    uint32_t value = 0;     // a number's value
    bool isLong = false;    // a number written with an L suffix
    int file = 0;           // index into the file list
    int line = 0;
};

// The first error met, with its place; later errors are dropped.
struct Diagnostics {
    std::vector<std::string> files;   // every file read, the script first
    std::string message;
    bool failed = false;

    bool Fail(int file, int line, const std::string& text);
    bool Fail(const Token& at, const std::string& text) { return Fail(at.file, at.line, text); }
};

struct Macro {
    std::vector<Token> body;
    bool functionLike = false;
};

// Reads a script and the files it includes into one token list, with
// directives obeyed and object-like macros expanded. Header files (.h, .hpp,
// .c) contribute only their directives, so a header of ids shared with C++
// code can be included whatever else it holds.
class Preprocessor {
public:
    Preprocessor(Diagnostics& diag, const std::vector<std::string>& includeDirs)
        : diag_(diag), includeDirs_(includeDirs) {}

    bool Run(const std::string& text, const std::string& path, std::vector<Token>& out);
    bool RunFile(const std::string& path, std::vector<Token>& out);

    const std::map<std::string, Macro>& Macros() const { return macros_; }

private:
    struct Cond { bool active; bool taken; bool seenElse; int line; };

    bool ProcessText(const std::string& text, int file, bool headerOnly, std::vector<Token>& out,
                     int depth);
    bool Directive(const std::string& line, int file, int lineNo, bool headerOnly,
                   std::vector<Token>& out, int depth);
    bool Include(const std::string& name, bool angled, int file, int lineNo, std::vector<Token>& out,
                 int depth);
    bool Expand(const std::vector<Token>& in, std::vector<Token>& out, std::set<std::string>& busy,
                int file, int line, int depth);
    bool Active() const;

    Diagnostics& diag_;
    std::vector<std::string> includeDirs_;
    std::map<std::string, Macro> macros_;
    std::vector<Cond> conds_;
};

// Splits one line into tokens (comments are already gone). False with an
// error for a bad number, an unterminated string or text outside code page 1252.
bool Tokenize(const std::string& line, int file, int lineNo, std::vector<Token>& out,
              Diagnostics& diag);

// Strips /* */ and // comments, keeping line breaks and string contents.
std::string StripComments(const std::string& text);

// Converts UTF-8 text to code page 1252. Bytes that are not UTF-8 are taken
// as 1252 already. False for a character that 1252 cannot hold.
bool Utf8ToCp1252(const std::string& in, std::string& out);

// The value of a constant expression at tokens[pos...]; pos moves past it.
// Identifiers are looked up in the built-in constants (window styles, virtual
// keys); others are an error, or 0 when undefinedIsZero (in #if).
struct ExprValue {
    uint32_t value = 0;
    bool isLong = false;
};
// minPrec 4 stops before a top-level '|' (style lists parse their own).
bool EvalExpression(const std::vector<Token>& tokens, size_t& pos, ExprValue& out,
                    Diagnostics& diag, bool undefinedIsZero = false, int minPrec = 0);

// The built-in constants: WS_, DS_, ES_, BS_, SS_, LBS_, CBS_, SBS_, VK_ and ID values.
bool BuiltinConstant(const std::string& name, uint32_t& value);

}  // namespace rc
