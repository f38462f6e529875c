// The resource compiler's statements: each resource kind parsed and laid out as the loader reads it.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "rc_compiler.h"
#include "rc_internal.h"

namespace rc {

namespace {

// Resource types by number.
enum : uint16_t {
    TYPE_CURSOR = 1, TYPE_BITMAP = 2, TYPE_ICON = 3, TYPE_MENU = 4, TYPE_DIALOG = 5,
    TYPE_STRING = 6, TYPE_ACCELERATOR = 9, TYPE_RCDATA = 10,
};

// Memory options.
enum : uint16_t { MEM_MOVEABLE = 0x0010, MEM_PURE = 0x0020, MEM_PRELOAD = 0x0040, MEM_DISCARDABLE = 0x1000 };

// Menu item flags.
enum : uint16_t {
    // Flags are written low byte first. MF_END lies in the low byte, which lets MenuItems set it
    // later in the first byte of an item already written; MF_HELP lies in the high byte.
    MF_GRAYED = 0x0001, MF_INACTIVE = 0x0002, MF_CHECKED = 0x0008, MF_POPUP = 0x0010,
    MF_MENUBARBREAK = 0x0020, MF_MENUBREAK = 0x0040, MF_END = 0x0080, MF_HELP = 0x4000,
};

// Accelerator flags.
enum : uint8_t { AC_VIRTKEY = 0x01, AC_NOINVERT = 0x02, AC_SHIFT = 0x04, AC_CONTROL = 0x08, AC_ALT = 0x10, AC_END = 0x80 };

// WS_CAPTION contains the WS_BORDER bit, so adding a caption to a style also gives it a border.
constexpr uint32_t WS_POPUP = 0x80000000, WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000,
                   WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000, WS_SYSMENU = 0x00080000,
                   WS_GROUP = 0x00020000, WS_TABSTOP = 0x00010000, DS_SETFONT = 0x40;

constexpr int MAX_MENU_DEPTH = 16;
constexpr size_t MAX_RESOURCE_BYTES = 16u * 1024 * 1024;

// The cast keeps characters above 0x7F from reaching toupper as negative values, for which its
// behaviour is undefined.
std::string Upper(std::string s)
{
    for (char& c : s) c = char(std::toupper(uint8_t(c)));
    return s;
}

// Low byte first, whatever the byte order of the host. Bits above the low 16 are dropped, so a
// value must be range-checked before it comes here; -1 arrives as 0xFFFFFFFF and is written as FF
// FF.
void PutWord(std::vector<uint8_t>& b, uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
void PutDword(std::vector<uint8_t>& b, uint32_t v) { PutWord(b, v & 0xFFFF); PutWord(b, v >> 16); }
void PutString(std::vector<uint8_t>& b, const std::string& s)
{
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

// Neither this nor Le32 checks bounds; the caller must have made sure that the two or four bytes
// at this offset exist.
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return Le16(b, at) | uint32_t(Le16(b, at + 2)) << 16; }

// A name field of a template: none, an integer or a string.
struct NameField {
    enum { NONE, ID, TEXT } kind = NONE;
    uint16_t id = 0;
    std::string text;
};

// The first byte tells a reader which form follows: 0xFF announces an integer, anything else is
// the start of a zero-terminated string, and a lone zero means no name. Id 100 is written as FF 64
// 00.
void PutName(std::vector<uint8_t>& b, const NameField& n)
{
    if (n.kind == NameField::ID) {
        b.push_back(0xFF);
        PutWord(b, n.id);
    } else if (n.kind == NameField::TEXT) {
        PutString(b, n.text);
    } else {
        b.push_back(0);
    }
}

// Recursive descent over the finished token list, with pos_ as the single cursor. The parsing
// methods return false once an error is recorded in diag_, and callers pass that straight up. The
// diagnostics, tokens, options and output are held by reference, so they must outlive the parser.
class Parser {
public:
    Parser(Diagnostics& diag, const std::vector<Token>& tokens, const Options& options, Output& out)
        : diag_(diag), t_(tokens), options_(options), out_(out) {}

    bool Run()
    {
        while (Peek().kind != Token::END)
            if (!Statement()) return false;
        // String blocks can be built only now, because several STRINGTABLE statements may add ids
        // to the same block.
        return FinishStrings();
    }

private:
    // --- Tokens ---------------------------------------------------------

    const Token& Peek(size_t ahead = 0) const
    {
        static Token end;
        if (pos_ + ahead < t_.size()) return t_[pos_ + ahead];
        // Past the end a substitute END token is returned that keeps the file and line of the last
        // real token, so an error about missing text points at the end of the script. Lookahead
        // therefore needs no bounds check by the caller.
        end = t_.empty() ? Token{} : t_.back();
        end.kind = Token::END;
        end.text = "end of file";
        return end;
    }
    // The token is fetched before the cursor moves. At the end of the list the cursor stays put,
    // so repeated calls keep giving END.
    const Token& Next() { const Token& t = Peek(); if (pos_ < t_.size()) ++pos_; return t; }

    static bool IsWord(const Token& t, const char* word)
    {
        // The word passed in must be in upper case, since only the script's letters are converted.
        // Comparing the lengths first keeps the index inside the word. A quoted string does not
        // match, so "MENU" in quotes is no keyword.
        if (t.kind != Token::IDENT || t.text.size() != std::strlen(word)) return false;
        for (size_t i = 0; i < t.text.size(); ++i)
            if (std::toupper(uint8_t(t.text[i])) != word[i]) return false;
        return true;
    }
    static bool IsPunct(const Token& t, const char* p) { return t.kind == Token::PUNCT && t.text == p; }
    static std::string Shown(const Token& t)
    {
        if (t.kind == Token::END) return "end of file";
        if (t.kind == Token::STRING) return "\"" + t.text + "\"";
        return "'" + t.text + "'";
    }

    bool Fail(const Token& at, const std::string& text) { return diag_.Fail(at, text); }
    // The message shows the token at the cursor, so this must be called before the offending token
    // is consumed.
    bool Expected(const char* what) { return Fail(Peek(), std::string(what) + " expected, found " + Shown(Peek())); }

    bool Comma()
    {
        if (!IsPunct(Peek(), ",")) return Expected("','");
        Next();
        return true;
    }
    bool OptionalComma()
    {
        if (IsPunct(Peek(), ",")) Next();
        return true;
    }
    bool Begin()
    {
        if (!IsWord(Peek(), "BEGIN") && !IsPunct(Peek(), "{")) return Expected("BEGIN");
        Next();
        return true;
    }
    // Looks without consuming: after its loop the caller takes the closing token with Next. It is
    // false at the end of the file, so a loop on it must test for END itself, or a missing END
    // would keep it from stopping properly. BEGIN may be closed by "}" and "{" by END.
    bool AtEnd() const { return IsWord(Peek(), "END") || IsPunct(Peek(), "}"); }
    bool StartsExpression(const Token& t) const
    {
        // Decides between a number and a bare word where both are allowed. An identifier counts as
        // a number only if it is a built-in constant; other identifiers are left to be names.
        return t.kind == Token::NUMBER ||
               (t.kind == Token::PUNCT && (t.text == "(" || t.text == "-" || t.text == "~" || t.text == "+" || t.text == "!")) ||
               (t.kind == Token::IDENT && BuiltinKnown(t.text));
    }
    static bool BuiltinKnown(const std::string& name) { uint32_t v; return BuiltinConstant(name, v); }

    // Moves pos_ past the expression. Undefined identifiers are errors here, unlike in #if.
    bool Expr(ExprValue& v, int minPrec = 0) { return EvalExpression(t_, pos_, v, diag_, false, minPrec); }

    // A value that must fit a WORD, signed or not (-1 is 0xFFFF).
    bool Word(uint16_t& out, const char* what)
    {
        const Token at = Peek();
        ExprValue v;
        if (!Expr(v)) return false;
        // Values are 32-bit, so negative numbers sit at the top of the range. Accepted are 0 to
        // 0xFFFF and 0xFFFF8000 upwards, that is -32768 to -1. 70000 is refused, and so is -32769,
        // which is 0xFFFF7FFF.
        if (v.value > 0xFFFF && v.value < 0xFFFF8000u) return Fail(at, std::string(what) + " out of range");
        out = uint16_t(v.value);
        return true;
    }
    // A signed 16-bit coordinate.
    bool Coord(int16_t& out)
    {
        const Token at = Peek();
        ExprValue v;
        if (!Expr(v)) return false;
        // Stricter than Word: 40000 fits a WORD but is refused here, because it would turn
        // negative when read back as a signed coordinate.
        if (int32_t(v.value) < -32768 || int32_t(v.value) > 32767) return Fail(at, "coordinate out of range");
        out = int16_t(v.value);
        return true;
    }
    bool String(std::string& out, const char* what)
    {
        if (Peek().kind != Token::STRING) return Expected(what);
        out = Next().text;
        return true;
    }

    // A style: terms joined by '|', each a value or NOT a value, applied left to right.
    bool Style(uint32_t& style)
    {
        for (;;) {
            const bool clear = IsWord(Peek(), "NOT");
            if (clear) Next();
            ExprValue v;
            // Precedence 4 makes the expression stop before '|', so the loop sees the separator
            // itself and can accept NOT in front of the next term.
            if (!Expr(v, 4)) return false;
            // The terms work on the style passed in, so the caller's starting value matters. An
            // LTEXT starts at 0x50020000, and "NOT WS_GROUP" brings it to 0x50000000.
            style = clear ? style & ~v.value : style | v.value;
            if (!IsPunct(Peek(), "|")) return true;
            Next();
        }
    }

    // --- Resource statements --------------------------------------------

    bool Statement()
    {
        // STRINGTABLE is tested first because it has no name in front of it, unlike the statements
        // below.
        if (IsWord(Peek(), "STRINGTABLE")) {
            Next();
            return StringTable();
        }
        const Token nameTok = Peek();
        static const char* const UNSUPPORTED[] = {"LANGUAGE", "VERSIONINFO", "DIALOGEX", "MENUEX", "FONT", "MESSAGETABLE"};
        // Checked in both positions, because LANGUAGE stands first in its statement while DIALOGEX
        // and others follow a name. Without this they would be taken for names or for user-defined
        // types. It also means these words cannot be used as unquoted resource names.
        for (const char* u : UNSUPPORTED)
            if (IsWord(nameTok, u)) return Fail(nameTok, std::string(u) + " is not supported");
        Resource r;
        if (!Name(r.nameId, r.name)) return false;
        const Token typeTok = Peek();
        for (const char* u : UNSUPPORTED)
            if (IsWord(typeTok, u)) return Fail(typeTok, std::string(u) + " is not supported");
        if (typeTok.kind == Token::END) return Expected("resource type");
        Next();
        // In these chains a false result stops the rest, so Add sees only a fully parsed resource.
        // nameTok is passed along to place a duplicate or size error at the start of the
        // statement.
        if (IsWord(typeTok, "MENU")) { r.typeId = TYPE_MENU; return Flags(r, true) && Menu(r) && Add(r, nameTok); }
        if (IsWord(typeTok, "DIALOG")) { r.typeId = TYPE_DIALOG; return Flags(r, true) && Dialog(r) && Add(r, nameTok); }
        if (IsWord(typeTok, "ACCELERATORS")) { r.typeId = TYPE_ACCELERATOR; return Flags(r, false) && Accelerators(r) && Add(r, nameTok); }
        if (IsWord(typeTok, "BITMAP")) { r.typeId = TYPE_BITMAP; return Flags(r, false) && FileData(r, 'B') && Add(r, nameTok); }
        if (IsWord(typeTok, "CURSOR")) { r.typeId = TYPE_CURSOR; return Flags(r, true) && FileData(r, 'C') && Add(r, nameTok); }
        if (IsWord(typeTok, "ICON")) { r.typeId = TYPE_ICON; return Flags(r, true) && FileData(r, 'I') && Add(r, nameTok); }
        if (IsWord(typeTok, "RCDATA")) { r.typeId = TYPE_RCDATA; return Flags(r, false) && Data(r) && Add(r, nameTok); }
        // Any other type: a user-defined one, named or numbered.
        if (typeTok.kind == Token::IDENT || typeTok.kind == Token::STRING) {
            if (typeTok.text.empty()) return Fail(typeTok, "empty type name");
            r.typeName = Upper(typeTok.text);
        } else if (typeTok.kind == Token::NUMBER) {
            // A number is stored as the type itself, and its contents are read as raw data even
            // when the number equals that of a built-in kind. Zero is refused because typeId 0
            // stands for a type given by name.
            if (typeTok.value == 0 || typeTok.value > 0xFFFF) return Fail(typeTok, "resource type out of range");
            r.typeId = uint16_t(typeTok.value);
        } else {
            return Fail(typeTok, "resource type expected, found " + Shown(typeTok));
        }
        return Flags(r, false) && Data(r) && Add(r, nameTok);
    }

    // A resource's name: an integer (a number or an expression) or a word.
    bool Name(uint16_t& id, std::string& name)
    {
        const Token t = Peek();
        // A built-in constant used as a name becomes its number. Any other word or quoted string
        // is put in upper case, so names differing only in case are the same resource.
        if (StartsExpression(t)) {
            ExprValue v;
            if (!Expr(v)) return false;
            // Zero is refused because nameId 0 marks a resource that is known by its string name.
            if (v.value == 0 || v.value > 0xFFFF) return Fail(t, "resource id out of range (1 to 65535)");
            id = uint16_t(v.value);
            return true;
        }
        if (t.kind == Token::IDENT || t.kind == Token::STRING) {
            if (t.text.empty()) return Fail(t, "empty resource name");
            Next();
            name = Upper(t.text);
            return true;
        }
        return Fail(t, "resource name expected, found " + Shown(t));
    }

    bool Flags(Resource& r, bool discardable)
    {
        // Defaults come first and the script's words then change them in order, the last one
        // winning. Discardable kinds start at 0x1030, others at 0x0030.
        r.flags = MEM_MOVEABLE | MEM_PURE | (discardable ? MEM_DISCARDABLE : 0);
        for (;;) {
            const Token& t = Peek();
            // FIXED clears the discardable bit too, and DISCARDABLE sets the moveable bit too, so
            // the two never end up fixed and discardable together. "FIXED DISCARDABLE" therefore
            // gives a moveable resource.
            if (IsWord(t, "PRELOAD")) r.flags |= MEM_PRELOAD;
            else if (IsWord(t, "LOADONCALL")) r.flags &= ~MEM_PRELOAD;
            else if (IsWord(t, "MOVEABLE")) r.flags |= MEM_MOVEABLE;
            else if (IsWord(t, "FIXED")) r.flags &= ~(MEM_MOVEABLE | MEM_DISCARDABLE);
            else if (IsWord(t, "DISCARDABLE")) r.flags |= MEM_DISCARDABLE | MEM_MOVEABLE;
            else if (IsWord(t, "PURE")) r.flags |= MEM_PURE;
            else if (IsWord(t, "IMPURE")) r.flags &= ~MEM_PURE;
            else return true;
            Next();
        }
    }

    bool Add(Resource& r, const Token& at)
    {
        // Two resources clash when both type and name agree, whether numbers or strings. The
        // unused half of each pair is 0 or empty, so comparing the four fields covers both forms.
        for (const Resource& o : out_.resources)
            if (o.typeId == r.typeId && o.typeName == r.typeName && o.nameId == r.nameId && o.name == r.name)
                return Fail(at, "duplicate resource " + (r.name.empty() ? std::to_string(r.nameId) : r.name));
        if (r.bytes.size() > MAX_RESOURCE_BYTES) return Fail(at, "resource larger than 16 MB");
        out_.resources.push_back(std::move(r));
        return true;
    }

    // --- Strings --------------------------------------------------------

    bool StringTable()
    {
        Resource flags;
        if (!Flags(flags, true) || !Begin()) return false;
        // Blocks may mix strings from several tables, so one set of memory options has to serve
        // for all of them: those of the first STRINGTABLE. Options on later tables are parsed but
        // have no effect.
        if (!haveStrings_) stringFlags_ = flags.flags;
        haveStrings_ = true;
        while (!AtEnd()) {
            const Token at = Peek();
            if (at.kind == Token::END) return Expected("END");
            uint16_t id = 0;
            if (!Word(id, "string id")) return false;
            OptionalComma();
            std::string text;
            if (!String(text, "string")) return false;
            // The length is stored in one byte, so 255 is the most it can express.
            if (text.size() > 255) return Fail(at, "string " + std::to_string(id) + " longer than 255 characters");
            // strings_ spans all the tables, so an id repeated in a second STRINGTABLE is caught
            // too. emplace leaves the first text in place and reports the clash.
            if (!strings_.emplace(id, text).second) return Fail(at, "duplicate string id " + std::to_string(id));
        }
        Next();
        return true;
    }

    // Strings go in blocks of 16: block n holds ids (n-1)*16 to (n-1)*16+15,
    // each a length byte and its characters.
    bool FinishStrings()
    {
        std::map<uint16_t, std::vector<const std::string*>> blocks;
        for (const auto& [id, text] : strings_) {
            // Id 37 gives 37 >> 4 = 2, so block 3, and 37 & 15 = 5, the sixth slot. The highest
            // id, 65535, gives block 4096, which still fits the WORD. The resize does something
            // only when the block is new.
            auto& block = blocks[uint16_t((id >> 4) + 1)];
            block.resize(16, nullptr);
            // The pointers refer to texts inside strings_, which must not change until the blocks
            // are written out.
            block[id & 15] = &text;
        }
        for (const auto& [number, block] : blocks) {
            Resource r;
            r.typeId = TYPE_STRING;
            r.nameId = number;
            r.flags = stringFlags_;
            for (const std::string* s : block) {
                // A slot without a string still gets its zero length byte. A reader finds a string
                // by skipping over the ones before it, so dropping the empty slots would shift the
                // later ids.
                r.bytes.push_back(uint8_t(s ? s->size() : 0));
                if (s) r.bytes.insert(r.bytes.end(), s->begin(), s->end());
            }
            out_.resources.push_back(std::move(r));
        }
        return true;
    }

    // --- Menus ----------------------------------------------------------

    bool Menu(Resource& r)
    {
        PutWord(r.bytes, 0);   // version
        PutWord(r.bytes, 0);   // header size
        // The opening token is kept so that an "empty MENU" error can point at it once the closing
        // token has been reached.
        const Token at = Peek();
        if (!Begin()) return false;
        return MenuItems(r.bytes, 1, at, "empty MENU");
    }

    bool MenuOptions(uint16_t& flags)
    {
        for (;;) {
            // Options may follow with or without a comma, so the word after a comma is examined
            // before either is consumed. After a comma an option is required; without one, an
            // unknown word simply ends the list and is left for the caller.
            const bool comma = IsPunct(Peek(), ",");
            const Token& t = Peek(comma ? 1 : 0);
            uint16_t f = 0;
            if (IsWord(t, "GRAYED")) f = MF_GRAYED;
            else if (IsWord(t, "INACTIVE")) f = MF_INACTIVE;
            else if (IsWord(t, "CHECKED")) f = MF_CHECKED;
            else if (IsWord(t, "MENUBARBREAK")) f = MF_MENUBARBREAK;
            else if (IsWord(t, "MENUBREAK")) f = MF_MENUBREAK;
            else if (IsWord(t, "HELP")) f = MF_HELP;
            else if (comma) return Fail(t, "menu option expected, found " + Shown(t));
            else return true;
            if (comma) Next();
            Next();
            flags |= f;
        }
    }

    // Writes one menu level and calls itself for popups, appending everything to the same buffer:
    // a popup's items follow directly after its text. The opening token must already be consumed;
    // the closing one is consumed here.
    bool MenuItems(std::vector<uint8_t>& b, int depth, const Token& opened, const char* emptyMessage)
    {
        if (depth > MAX_MENU_DEPTH) return Fail(opened, "popups nested too deeply");
        // Offset of the latest item at this level, with SIZE_MAX meaning none yet. An offset is
        // used because the buffer may move as it grows.
        size_t last = SIZE_MAX;
        while (!AtEnd()) {
            const Token t = Peek();
            if (IsWord(t, "MENUITEM")) {
                Next();
                last = b.size();
                if (IsWord(Peek(), "SEPARATOR")) {
                    Next();
                    // A separator has the layout of an ordinary item with zero flags, zero id and
                    // empty text.
                    PutWord(b, 0);
                    PutWord(b, 0);
                    b.push_back(0);
                    continue;
                }
                std::string text;
                uint16_t id = 0, flags = 0;
                if (!String(text, "menu item text") || !Comma() || !Word(id, "menu item id") || !MenuOptions(flags))
                    return false;
                PutWord(b, flags);
                PutWord(b, id);
                PutString(b, text);
            } else if (IsWord(t, "POPUP")) {
                Next();
                // Taken before the nested call, so it marks the popup itself and not one of its
                // children.
                last = b.size();
                std::string text;
                uint16_t flags = MF_POPUP;
                if (!String(text, "popup text") || !MenuOptions(flags)) return false;
                // A popup has no id word; MF_POPUP in its flags is what tells a reader to expect
                // the text straight away and its items after that.
                PutWord(b, flags);
                PutString(b, text);
                const Token at = Peek();
                if (!Begin() || !MenuItems(b, depth + 1, at, "empty POPUP")) return false;
            } else if (t.kind == Token::END) {
                return Expected("END");
            } else {
                return Fail(t, "MENUITEM or POPUP expected, found " + Shown(t));
            }
        }
        Next();
        if (last == SIZE_MAX) return Fail(opened, emptyMessage);
        // The last item of the level is known only at the closing token, so its end mark is
        // patched in afterwards. This needs at least one item, hence the check for an empty level.
        // A menu holding just MENUITEM "A", 5 has the item bytes 80 00 05 00 41 00.
        b[last] |= MF_END;
        return true;
    }

    // --- Accelerators ---------------------------------------------------

    bool Accelerators(Resource& r)
    {
        const Token opened = Peek();
        if (!Begin()) return false;
        size_t last = SIZE_MAX;
        while (!AtEnd()) {
            const Token at = Peek();
            if (at.kind == Token::END) return Expected("END");
            std::string keyText;
            bool isText = false;
            uint16_t key = 0, cmd = 0;
            // A quoted key is only remembered here. What it means depends on VIRTKEY, which comes
            // later in the line.
            if (at.kind == Token::STRING) {
                keyText = Next().text;
                isText = true;
            } else if (!Word(key, "accelerator key")) {
                return false;
            }
            if (!Comma() || !Word(cmd, "accelerator command")) return false;
            uint8_t flags = 0;
            bool ascii = false;
            for (;;) {
                const bool comma = IsPunct(Peek(), ",");
                const Token& t = Peek(comma ? 1 : 0);
                uint8_t f = 0;
                if (IsWord(t, "VIRTKEY")) f = AC_VIRTKEY;
                else if (IsWord(t, "ASCII")) ascii = true;
                else if (IsWord(t, "NOINVERT")) f = AC_NOINVERT;
                else if (IsWord(t, "SHIFT")) f = AC_SHIFT;
                else if (IsWord(t, "CONTROL")) f = AC_CONTROL;
                else if (IsWord(t, "ALT")) f = AC_ALT;
                else if (comma) return Fail(t, "accelerator option expected, found " + Shown(t));
                else break;
                if (comma) Next();
                Next();
                flags |= f;
            }
            // ASCII sets no bit, since it is the absence of VIRTKEY in the data; it is noted
            // separately just to reject a line that has both. ALT is accepted with either kind.
            const bool virtkey = flags & AC_VIRTKEY;
            if (ascii && virtkey) return Fail(at, "accelerator is both ASCII and VIRTKEY");
            if (!virtkey && (flags & (AC_SHIFT | AC_CONTROL))) return Fail(at, "SHIFT and CONTROL need VIRTKEY");
            if (isText) {
                // "^C" is the control character; one character is itself, or
                // its upper case as a virtual key.
                if (keyText.size() == 2 && keyText[0] == '^') {
                    if (virtkey) return Fail(at, "a control character cannot be a VIRTKEY");
                    const char c = char(std::toupper(uint8_t(keyText[1])));
                    if (c < '@' || c > '_') return Fail(at, "bad control character in accelerator");
                    // Control characters are counted from '@': "^C" or "^c" gives 67 - 64 = 3. The
                    // range test above keeps the result within 0 to 31.
                    key = uint16_t(c - '@');
                } else if (keyText.size() == 1) {
                    // Virtual key codes for letters equal their capitals, so "c" becomes 67 with
                    // VIRTKEY; without it the character stays 99, and case matters.
                    key = virtkey ? uint16_t(std::toupper(uint8_t(keyText[0]))) : uint8_t(keyText[0]);
                } else {
                    return Fail(at, "accelerator key must be one character or ^ and a letter");
                }
            }
            // Each entry takes five bytes: flags, key word and command word. As with menus, the
            // offset of the last entry is kept so that its flag byte can receive the end mark
            // after the loop.
            last = r.bytes.size();
            r.bytes.push_back(flags);
            PutWord(r.bytes, key);
            PutWord(r.bytes, cmd);
        }
        Next();
        if (last == SIZE_MAX) return Fail(opened, "empty ACCELERATORS");
        r.bytes[last] |= AC_END;
        return true;
    }

    // --- Dialogs --------------------------------------------------------

    bool Dialog(Resource& r)
    {
        int16_t x, y, cx, cy;
        if (!Coord(x) || !Comma() || !Coord(y) || !Comma() || !Coord(cx) || !Comma() || !Coord(cy)) return false;
        uint32_t style = WS_POPUP | WS_BORDER | WS_SYSMENU;
        bool haveStyle = false, haveCaption = false, haveFont = false;
        std::string caption, className, face;
        NameField menu;
        uint16_t points = 0;
        for (;;) {
            const Token t = Peek();
            if (IsWord(t, "STYLE")) {
                Next();
                // An explicit STYLE replaces the default instead of adding to it. A NOT term in it
                // thus starts from zero.
                style = 0;
                haveStyle = true;
                if (!Style(style)) return false;
            } else if (IsWord(t, "CAPTION")) {
                Next();
                haveCaption = true;
                if (!String(caption, "caption")) return false;
            } else if (IsWord(t, "FONT")) {
                Next();
                haveFont = true;
                if (!Word(points, "point size") || !Comma() || !String(face, "font name")) return false;
            } else if (IsWord(t, "CLASS")) {
                Next();
                if (Peek().kind != Token::STRING && Peek().kind != Token::IDENT) return Expected("class name");
                className = Next().text;
            } else if (IsWord(t, "MENU")) {
                Next();
                if (!TextOrId(menu, true)) return false;
            } else {
                break;
            }
        }
        // Settled after the loop so that the order of STYLE, CAPTION and FONT makes no difference.
        // A script with its own STYLE must ask for WS_CAPTION itself, while FONT turns on
        // DS_SETFONT in either case.
        if (haveCaption && !haveStyle) style |= WS_CAPTION;
        if (haveFont) style |= DS_SETFONT;

        // Controls are gathered in a buffer of their own because their count is written before
        // them.
        std::vector<uint8_t> controls;
        int count = 0;
        const Token opened = Peek();
        if (!Begin()) return false;
        while (!AtEnd()) {
            if (Peek().kind == Token::END) return Expected("END");
            if (!Control(controls)) return false;
            // The template stores the count in one byte, so a 256th control could not be recorded.
            if (++count > 255) return Fail(opened, "more than 255 controls in a dialog");
        }
        Next();

        PutDword(r.bytes, style);
        r.bytes.push_back(uint8_t(count));
        PutWord(r.bytes, uint16_t(x));
        PutWord(r.bytes, uint16_t(y));
        PutWord(r.bytes, uint16_t(cx));
        PutWord(r.bytes, uint16_t(cy));
        PutName(r.bytes, menu);
        PutString(r.bytes, className);
        PutString(r.bytes, caption);
        // Tests the style bit and not haveFont, because the bit tells a reader whether the font
        // fields are there. If STYLE sets it without a FONT statement, a zero size and an empty
        // face name are written to keep the layout in step.
        if (style & DS_SETFONT) {
            PutWord(r.bytes, points);
            PutString(r.bytes, face);
        }
        r.bytes.insert(r.bytes.end(), controls.begin(), controls.end());
        return true;
    }

    // A text that may also be an integer or a bare name (an icon's or a menu's).
    bool TextOrId(NameField& n, bool upperNames)
    {
        const Token t = Peek();
        if (t.kind == Token::STRING) {
            Next();
            n.kind = NameField::TEXT;
            n.text = upperNames ? Upper(t.text) : t.text;
            return true;
        }
        if (StartsExpression(t)) {
            n.kind = NameField::ID;
            return Word(n.id, "id");
        }
        if (t.kind == Token::IDENT) {
            Next();
            n.kind = NameField::TEXT;
            n.text = Upper(t.text);
            return true;
        }
        return Expected("text or id");
    }

    // Describes a shorthand control statement: its word, the byte that stands for its window
    // class, its default style and whether a text comes before the id.
    struct ControlKind {
        const char* word;
        uint8_t classAtom;
        uint32_t style;      // besides WS_CHILD | WS_VISIBLE
        bool hasText;
    };

    // Parses one of three statement forms into shared local variables, then appends one record in
    // a common layout. Since all forms end in the same writing code, a change to the record
    // belongs at the end and not in the branches.
    bool Control(std::vector<uint8_t>& b)
    {
        static constexpr ControlKind KINDS[] = {
            {"LTEXT", 0x82, 0x00 | WS_GROUP, true},          {"RTEXT", 0x82, 0x02 | WS_GROUP, true},
            {"CTEXT", 0x82, 0x01 | WS_GROUP, true},          {"PUSHBUTTON", 0x80, 0x00 | WS_TABSTOP, true},
            {"DEFPUSHBUTTON", 0x80, 0x01 | WS_TABSTOP, true}, {"CHECKBOX", 0x80, 0x02 | WS_TABSTOP, true},
            {"AUTOCHECKBOX", 0x80, 0x03 | WS_TABSTOP, true}, {"RADIOBUTTON", 0x80, 0x04, true},
            {"AUTORADIOBUTTON", 0x80, 0x09, true},           {"GROUPBOX", 0x80, 0x07, true},
            {"EDITTEXT", 0x81, WS_BORDER | WS_TABSTOP, false}, {"LISTBOX", 0x83, 0x0001 | WS_BORDER, false},
            {"COMBOBOX", 0x85, 0x0001 | WS_TABSTOP, false},  {"SCROLLBAR", 0x84, 0x0000, false},
        };
        const Token t = Next();
        NameField text;
        uint16_t id = 0;
        int16_t x = 0, y = 0, cx = 0, cy = 0;
        // Both bits are on before the script's own style is applied, so a control is visible
        // unless the script says NOT WS_VISIBLE.
        uint32_t style = WS_CHILD | WS_VISIBLE;
        uint8_t atom = 0;
        std::string className;

        if (IsWord(t, "CONTROL")) {
            if (!TextOrId(text, false) || !Comma() || !Word(id, "control id") || !Comma()) return false;
            const Token c = Peek();
            if (c.kind != Token::STRING && c.kind != Token::IDENT) return Expected("class name");
            Next();
            // The order matters, as the position gives the class byte: LISTBOX is at index 3 and
            // becomes 0x83. These bytes must agree with those in KINDS.
            static const char* const PREDEFINED[] = {"BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX"};
            for (int k = 0; k < 6; ++k)
                if (Upper(c.text) == PREDEFINED[k]) atom = uint8_t(0x80 + k);
            if (!atom) {
                if (c.text.empty()) return Fail(c, "empty class name");
                className = c.text;
            }
            // In the general form the style is required and comes before the position; the
            // shorthand forms take it as an optional last item.
            if (!Comma() || !Style(style) || !Comma() || !Coord(x) || !Comma() || !Coord(y) || !Comma() ||
                !Coord(cx) || !Comma() || !Coord(cy))
                return false;
        } else if (IsWord(t, "ICON")) {
            // ICON name, id, x, y [, cx, cy [, style]]: the size comes from the icon.
            atom = 0x82;
            style |= 0x03;
            if (!TextOrId(text, true) || !Comma() || !Word(id, "control id") || !Comma() || !Coord(x) ||
                !Comma() || !Coord(y))
                return false;
            if (IsPunct(Peek(), ",")) {
                Next();
                if (!Coord(cx) || !Comma() || !Coord(cy)) return false;
                // A style can follow only when the size was given too, as the commas alone tell
                // the items apart. Without a size, cx and cy stay 0.
                if (IsPunct(Peek(), ",")) {
                    Next();
                    if (!Style(style)) return false;
                }
            }
        } else {
            const ControlKind* kind = nullptr;
            for (const ControlKind& k : KINDS)
                if (IsWord(t, k.word)) kind = &k;
            if (!kind) return Fail(t, "control statement expected, found " + Shown(t));
            atom = kind->classAtom;
            style |= kind->style;
            // Edit fields, list boxes, combo boxes and scroll bars have no text in their
            // statement, so for them the id comes first.
            if (kind->hasText) {
                std::string s;
                if (!String(s, "control text") || !Comma()) return false;
                text.kind = NameField::TEXT;
                text.text = s;
            }
            if (!Word(id, "control id") || !Comma() || !Coord(x) || !Comma() || !Coord(y) || !Comma() ||
                !Coord(cx) || !Comma() || !Coord(cy))
                return false;
            if (IsPunct(Peek(), ",")) {
                Next();
                if (!Style(style)) return false;
            }
        }
        PutWord(b, uint16_t(x));
        PutWord(b, uint16_t(y));
        PutWord(b, uint16_t(cx));
        PutWord(b, uint16_t(cy));
        PutWord(b, id);
        PutDword(b, style);
        // A predefined class is a single byte with no terminator. Other classes are written as a
        // zero-terminated name, which was checked above not to be empty.
        if (atom) b.push_back(atom);
        else PutString(b, className);
        if (text.kind == NameField::NONE) text.kind = NameField::TEXT;   // an empty title
        PutName(b, text);
        b.push_back(0);   // no extra bytes
        return true;
    }

    // --- Raw data -------------------------------------------------------

    // Inline data (BEGIN items END) or a file's contents.
    bool Data(Resource& r)
    {
        if (IsWord(Peek(), "BEGIN") || IsPunct(Peek(), "{")) {
            Next();
            while (!AtEnd()) {
                const Token at = Peek();
                if (at.kind == Token::END) return Expected("END");
                if (at.kind == Token::STRING) {
                    Next();
                    // Only the characters are stored, with no closing zero; a script that needs
                    // one must write it.
                    r.bytes.insert(r.bytes.end(), at.text.begin(), at.text.end());
                } else {
                    ExprValue v;
                    if (!Expr(v)) return false;
                    // The L suffix decides the width, not the size of the value. BEGIN 1, 2L, "A"
                    // END gives 01 00 02 00 00 00 41, seven bytes.
                    if (v.isLong) {
                        PutDword(r.bytes, v.value);
                    } else {
                        if (v.value > 0xFFFF && v.value < 0xFFFF8000u)
                            return Fail(at, "value does not fit in a word (write it with L)");
                        PutWord(r.bytes, v.value);
                    }
                }
                OptionalComma();
            }
            Next();
            return true;
        }
        // Kind 0 loads the file without checking its format.
        return FileData(r, 0);
    }

    bool ReadDataFile(const Token& at, std::vector<uint8_t>& bytes)
    {
        std::string rel = at.text;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        // The folder of the file that contains the statement is searched first, which for an
        // included script is not necessarily that of the main script. The include folders follow
        // in the order given.
        std::vector<std::filesystem::path> dirs{std::filesystem::path(diag_.files[at.file]).parent_path()};
        for (const std::string& d : options_.includeDirs) dirs.emplace_back(d);
        for (const auto& d : dirs) {
            const std::filesystem::path p = d.empty() ? std::filesystem::path(rel) : d / rel;
            std::error_code ec;
            // Only a missing file moves the search on. Once a regular file is found, a failure to
            // read it or an excessive size ends with an error and later folders are not tried.
            if (!std::filesystem::is_regular_file(p, ec)) continue;
            const auto size = std::filesystem::file_size(p, ec);
            if (ec || size > MAX_RESOURCE_BYTES) return Fail(at, "file '" + at.text + "' is larger than 16 MB");
            std::ifstream in(p, std::ios::binary);
            bytes.resize(size_t(size));
            if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
                return Fail(at, "cannot read file '" + at.text + "'");
            // Recorded so that the build's dependency file lists data files as well as scripts;
            // Compile merges the two lists.
            out_.dependencies.push_back(std::filesystem::absolute(p, ec).lexically_normal().string());
            return true;
        }
        return Fail(at, "cannot open file '" + at.text + "'");
    }

    // The file named next; kind 'B', 'C' or 'I' checks it as a bitmap, cursor or icon.
    bool FileData(Resource& r, char kind)
    {
        const Token at = Peek();
        if (at.kind != Token::STRING && at.kind != Token::IDENT) return Expected("file name");
        Next();
        if (at.text.empty()) return Fail(at, "empty file name");
        if (!ReadDataFile(at, r.bytes)) return false;
        const std::vector<uint8_t>& b = r.bytes;
        if (kind == 'B') {
            // A file header and at least a core header; the offset of the
            // bits must lie inside the file.
            if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return Fail(at, "'" + at.text + "' is not a bitmap file");
            const uint32_t headerSize = Le32(b, 14);
            // The sum is made in 64 bits so that a huge header size cannot wrap round and pass.
            if ((headerSize != 12 && headerSize < 40) || Le32(b, 10) > b.size() || 14 + uint64_t(headerSize) > b.size())
                return Fail(at, "'" + at.text + "' is a damaged bitmap file");
        } else if (kind == 'C' || kind == 'I') {
            const char* what = kind == 'C' ? "cursor" : "icon";
            // The directory starts with a zero word, then 1 for icons or 2 for cursors, then the
            // number of images. The size test shields the reads after it.
            if (b.size() < 6 || Le16(b, 0) != 0 || Le16(b, 2) != (kind == 'C' ? 2 : 1) || Le16(b, 4) == 0)
                return Fail(at, "'" + at.text + "' is not " + (kind == 'C' ? "a cursor" : "an icon") + " file");
            const size_t count = Le16(b, 4);
            // Six header bytes and 16 for each image: with two images the file must have at least
            // 38 bytes. Passing this makes the directory reads in the loop stay inside the file.
            if (6 + count * 16 > b.size()) return Fail(at, "'" + at.text + "' is a damaged " + what + " file");
            for (size_t k = 0; k < count; ++k) {
                const uint64_t size = Le32(b, 6 + k * 16 + 8), offset = Le32(b, 6 + k * 16 + 12);
                // The offset is compared before it is subtracted, since the subtraction is
                // unsigned and would wrap for an offset past the end. An image needs at least the
                // 40 bytes of its information header.
                if (size < 40 || offset > b.size() || size > b.size() - offset)
                    return Fail(at, "'" + at.text + "' is a damaged " + what + " file");
            }
        }
        return true;
    }

    Diagnostics& diag_;
    const std::vector<Token>& t_;
    const Options& options_;
    Output& out_;
    size_t pos_ = 0;
    std::map<uint16_t, std::string> strings_;
    uint16_t stringFlags_ = 0;
    bool haveStrings_ = false;
};

// Shared by both entry points: a null text means that the script is read from path; otherwise path
// only serves for messages and for finding files beside it.
bool Compile(const std::string* text, const std::string& path, const Options& options, Output& out,
             std::string& error)
{
    out = {};
    Diagnostics diag;
    Preprocessor pre(diag, options.includeDirs);
    std::vector<Token> tokens;
    const bool read = text ? pre.Run(*text, path, tokens) : pre.RunFile(path, tokens);
    // The parser runs only on a complete token list, so a preprocessor error is not followed by
    // misleading syntax errors.
    bool ok = read && Parser(diag, tokens, options, out).Run();
    if (ok && out.resources.size() > 0xFFFF) ok = diag.Fail(0, 0, "more than 65535 resources");
    // Every file once, in the order first read.
    std::vector<std::string> deps;
    auto add = [&deps](const std::string& f) {
        std::error_code ec;
        // Paths are made absolute and tidied before comparison, so "res/../ids.h" and "ids.h"
        // count as one file.
        const std::string p = std::filesystem::absolute(f, ec).lexically_normal().string();
        if (std::find(deps.begin(), deps.end(), p) == deps.end()) deps.push_back(p);
    };
    // Scripts and headers come before the data files. The list is built after a failed compile as
    // well, with whatever had been read by then.
    for (const std::string& f : diag.files) add(f);
    for (const std::string& f : out.dependencies) add(f);
    out.dependencies = std::move(deps);
    if (!ok) error = diag.message;
    return ok;
}

}  // namespace

bool CompileFile(const std::string& path, const Options& options, Output& out, std::string& error)
{
    return Compile(nullptr, path, options, out, error);
}

bool CompileText(const std::string& text, const std::string& path, const Options& options, Output& out,
                 std::string& error)
{
    return Compile(&text, path, options, out, error);
}

}  // namespace rc
