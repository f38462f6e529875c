// Tests of the script's token reader and the argument kinds of statements.
#include <string>

#include "ins_fixture.h"

using namespace nxins;

namespace {

// Checks how script text is split into tokens and which tokens each kind of argument accepts.
// ScriptReadBegin sets the text and position of a shared reader, and each later ScriptNextToken or
// ScriptArg call continues from there, so a check begins by setting the text anew. ReadAll gathers
// the tokens as Read values for comparison, and Describe prints them when the counts differ. A
// refusal shows twice: in the returned kind or result, and in one message box.
struct Read {
    TokenKind kind;
    std::string text;
};

// Every token of text, raw or with names replaced.
std::vector<Read> ReadAll(const char* text, bool raw)
{
    ScriptReadBegin(text);
    std::vector<Read> out;
    ScriptToken t;
    // The limit of 50 ends the loop if the reader should stop advancing.
    for (int guard = 0; guard < 50 && ScriptNextToken(t, raw) != TOKEN_END; ++guard) {
        // The text is copied into the list, since t is filled anew by the next call.
        out.push_back({t.kind, t.text});
        // The error token itself is kept, so refused text yields a list ending in TOKEN_ERROR.
        if (t.kind == TOKEN_ERROR) break;
    }
    return out;
}

std::string Describe(const std::vector<Read>& reads)
{
    std::string s;
    // The brackets keep an empty text visible in the failure message.
    for (const Read& r : reads) s += std::to_string(int(r.kind)) + ":[" + r.text + "] ";
    return s;
}

}  // namespace

class TokenReaderTest : public InsTest {};

TEST_F(TokenReaderTest, SplitsStatementsIntoTokens)
{
    struct Case {
        const char* text;
        std::vector<Read> tokens;
    };
    // Adjacent operator characters form one token, so "+-=<>!:/" arrives whole. The "#" ends a
    // numeric name at once, which splits M#X into M# and X. A dot belongs to no name and comes as
    // a token of its own, making CONFIG.SYS three tokens.
    const Case cases[] = {
        {"  A   =\t\"x y\"  ", {{TOKEN_NAME, "A"}, {TOKEN_OPERATOR, "="}, {TOKEN_QUOTED, "x y"}}},
        {"\"say `\"hi`\"\"", {{TOKEN_QUOTED, "say \"hi\""}}},  // `" is a quote
        {"\"a`b\"", {{TOKEN_QUOTED, "a`b"}}},                  // a lone backquote stays
        {"\"\" B", {{TOKEN_QUOTED, ""}, {TOKEN_NAME, "B"}}},
        {"\"open to the end", {{TOKEN_QUOTED, "open to the end"}}},
        {"\"a\"\"b\"", {{TOKEN_QUOTED, "a"}, {TOKEN_QUOTED, "b"}}},
        {"IF A<=B!=C",
         {{TOKEN_NAME, "IF"},
          {TOKEN_NAME, "A"},
          {TOKEN_OPERATOR, "<="},
          {TOKEN_NAME, "B"},
          {TOKEN_OPERATOR, "!="},
          {TOKEN_NAME, "C"}}},
        {"+-=<>!:/x", {{TOKEN_OPERATOR, "+-=<>!:/"}, {TOKEN_NAME, "x"}}},
        {"N1# M#X", {{TOKEN_NUMVAR, "N1#"}, {TOKEN_NUMVAR, "M#"}, {TOKEN_NAME, "X"}}},
        {"my_var2", {{TOKEN_NAME, "my_var2"}}},
        {"CONFIG.SYS", {{TOKEN_NAME, "CONFIG"}, {TOKEN_NAME, "."}, {TOKEN_NAME, "SYS"}}},
        {"0x1F 0XffFF 12 99999 0",
         {{TOKEN_HEX, "0x1F"},
          {TOKEN_HEX, "0XffFF"},
          {TOKEN_DECIMAL, "12"},
          {TOKEN_DECIMAL, "99999"},
          {TOKEN_DECIMAL, "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<Read> got = ReadAll(c.text, true);
        // Asserted, because the loop below indexes both lists by the same position.
        ASSERT_EQ(got.size(), c.tokens.size()) << Describe(got);
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, c.tokens[i].kind) << i;
            EXPECT_EQ(got[i].text, c.tokens[i].text) << i;
        }
    }
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(TokenReaderTest, NumbersKeepSixteenBits)
{
    struct Case {
        const char* text;
        int16_t value;
    };
    // Only the low 16 bits are kept and read as signed: 99999 is 0x1869F, which leaves 0x869F, or
    // -31073.
    const Case cases[] = {{"0x1F", 31},     {"0xFFFF", -1}, {"0x8000", -32768},
                          {"32767", 32767}, {"65535", -1},  {"99999", int16_t(99999 & 0xFFFF)},
                          {"00007", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptReadBegin(c.text);
        ScriptToken t;
        ScriptNextToken(t, true);
        EXPECT_EQ(t.number, c.value);
    }
}

TEST_F(TokenReaderTest, AWordThatStartsWithADigitButIsNoNumberIs6015)
{
    // Five decimal digits and four hexadecimal ones are accepted elsewhere, so "123456" and
    // "0x12345" are each one digit too long, whatever their value. "0x" has no digit at all.
    for (const char* text : {"12ab", "123456", "0x12345", "0x", "0xG1", "1_"}) {
        SCOPED_TRACE(text);
        Boxes().clear();
        const std::vector<Read> got = ReadAll(text, true);
        // One entry shows that nothing was returned before the error.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].kind, TOKEN_ERROR);
        ASSERT_EQ(Boxes().size(), 1u);
        EXPECT_EQ(Boxes()[0].text, "Line(-1): " + NoTextMessage(6015));
        EXPECT_EQ(Boxes()[0].style, INS_MB_ICONSTOP);
    }
}

TEST_F(TokenReaderTest, NamesAreReplacedByTheirValuesUnlessRaw)
{
    ScriptSetString("B", "bee");
    ScriptReadBegin("B C");
    ScriptToken t;
    // The kind remains TOKEN_NAME after the replacement. Only text changes, while word keeps the
    // name as written and found tells an empty variable from a missing one.
    ASSERT_EQ(ScriptNextToken(t, false), TOKEN_NAME);
    EXPECT_STREQ(t.text, "bee");
    EXPECT_STREQ(t.word, "B");
    EXPECT_TRUE(t.found);
    ASSERT_EQ(ScriptNextToken(t, false), TOKEN_NAME);
    EXPECT_STREQ(t.text, "");   // no variable C: the empty text
    EXPECT_STREQ(t.word, "C");  // and the word held aside
    EXPECT_FALSE(t.found);
    ScriptReadBegin("B");
    ScriptNextToken(t, true);
    EXPECT_STREQ(t.text, "B");
    EXPECT_EQ(ScriptNextToken(t, true), TOKEN_END);
    EXPECT_EQ(ScriptNextToken(t, true), TOKEN_END);  // and stays at the end
}

TEST_F(TokenReaderTest, QuotedTextIsConvertedFromOem)
{
    // OEM 0x81 is u-umlaut, 0xFC in ANSI.
    ScriptReadBegin("\"M\x81nchen\"");
    ScriptToken t;
    // The conversion applies in raw mode too, which only keeps names from being replaced.
    ASSERT_EQ(ScriptNextToken(t, true), TOKEN_QUOTED);
    EXPECT_STREQ(t.text, "M\xFCnchen");
}

TEST_F(TokenReaderTest, TokensHoldAtMost127Bytes)
{
    // 127 of the 200 characters are kept and 73 dropped, yet the reader must still move past the
    // closing quote to find NEXT.
    const std::string text = "\"" + std::string(200, 'q') + "\" NEXT";
    ScriptReadBegin(text.c_str());
    ScriptToken t;
    ASSERT_EQ(ScriptNextToken(t, true), TOKEN_QUOTED);
    EXPECT_EQ(std::string(t.text), std::string(127, 'q'));
    ASSERT_EQ(ScriptNextToken(t, true), TOKEN_NAME);  // the rest of the string is consumed
    EXPECT_STREQ(t.text, "NEXT");

    // The same limit for a name: the 3 characters beyond 127 must not come back as a token of
    // their own.
    const std::string word = std::string(130, 'w') + " X";
    ScriptReadBegin(word.c_str());
    ASSERT_EQ(ScriptNextToken(t, true), TOKEN_NAME);
    EXPECT_EQ(std::string(t.text).size(), 127u);
    ScriptNextToken(t, true);
    EXPECT_STREQ(t.text, "X");
}

TEST_F(TokenReaderTest, DoubleByteCharactersAreNeverSplit)
{
    // The switch is desktop-wide, so it is turned off again at the end.
    Desktop().dbcs = true;
    // 126 single bytes, then a pair that would need bytes 127 and 128.
    const std::string text = "\"" + std::string(126, 'a') + "\x82\xA0" + "\"";
    ScriptReadBegin(text.c_str());
    ScriptToken t;
    // One byte is free and the pair needs two, so the whole pair is dropped and 126 bytes remain.
    ASSERT_EQ(ScriptNextToken(t, true), TOKEN_QUOTED);
    EXPECT_EQ(std::string(t.text), std::string(126, 'a'));

    // A trail byte 0x60 is not a backquote: the quote after it closes the string.
    ScriptReadBegin("\"\x82\x60\" X");
    ASSERT_EQ(ScriptNextToken(t, true), TOKEN_QUOTED);
    EXPECT_EQ(std::string(t.text).size(), 2u);
    // Had 0x60 been taken for a backquote, the closing quote would count as text and X would be
    // part of the string.
    ASSERT_EQ(ScriptNextToken(t, true), TOKEN_NAME);
    EXPECT_STREQ(t.text, "X");
    Desktop().dbcs = false;
}

TEST_F(TokenReaderTest, ArgumentsOfTheWrongKindAreRefused)
{
    // Selects the ScriptArg function a row calls. WORD_ has its underscore because WORD is already
    // a Windows type.
    enum Ask { WORD_, VALUE, NUMBER, OPERATOR, STRVAR, NUMVAR };
    struct Case {
        Ask ask;
        const char* text;
        // Decides what an empty rest means: 6002 and a result of 0 when required, or a silent -1
        // when optional.
        bool required;
        int16_t result;
        UINT error;  // 0: no message
    };
    static const std::string longName(40, 'L');
    // For a variable, 6012 refuses something that is no variable at all, such as "S" in quotes or
    // 7, and 6011 refuses a variable of the other type, such as S# where a string variable is
    // wanted. The 40-character name fails with 6014, since names end at 30.
    const Case cases[] = {
        {WORD_, "GOTO", true, 1, 0},
        {WORD_, "12", true, 1, 0},
        {WORD_, "\"q\"", true, 0, 6011},
        {WORD_, "=", true, 0, 6011},
        {WORD_, "", true, 0, 6002},
        {WORD_, "  ", false, -1, 0},
        {VALUE, "\"q\"", true, 1, 0},
        {VALUE, "NAME", true, 1, 0},
        {VALUE, "5", true, 0, 6011},
        {VALUE, "N#", true, 0, 6011},
        {VALUE, "", true, 0, 6002},
        {VALUE, "", false, -1, 0},
        {NUMBER, "0x10", true, 1, 0},
        {NUMBER, "N#", true, 1, 0},
        {NUMBER, "A", true, 0, 6011},
        {NUMBER, "\"5\"", true, 0, 6011},
        {OPERATOR, "+", true, 1, 0},
        {OPERATOR, "A", true, 0, 6011},
        {STRVAR, "S", true, 1, 0},
        {STRVAR, "\"S\"", true, 0, 6012},
        {STRVAR, "7", true, 0, 6012},
        {STRVAR, "S#", true, 0, 6011},
        {NUMVAR, "S#", true, 1, 0},
        {NUMVAR, "0x7", true, 0, 6012},
        {NUMVAR, "S", true, 0, 6011},
        {NUMVAR, "", true, 0, 6002},
        {STRVAR, longName.c_str(), true, 0, 6014},  // no name field holds it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.ask) << " [" << c.text << "]");
        // Each row counts its own boxes.
        Boxes().clear();
        ScriptReadBegin(c.text);
        ScriptToken t;
        int16_t n = 0, index = -1;
        int16_t r = 0;
        switch (c.ask) {
            case WORD_:
                r = ScriptArgWord(t, c.required);
                break;
            case VALUE:
                r = ScriptArgValue(t, c.required);
                break;
            case NUMBER:
                r = ScriptArgNumber(n, c.required);
                break;
            case OPERATOR:
                r = ScriptArgOperator(t, c.required);
                break;
            case STRVAR:
                r = ScriptArgStringVar(index, c.required);
                break;
            case NUMVAR:
                r = ScriptArgNumberVar(index, c.required);
                break;
        }
        EXPECT_EQ(r, c.result);
        if (c.error) {
            ASSERT_EQ(Boxes().size(), 1u);
            EXPECT_EQ(Boxes()[0].text, "Line(-1): " + NoTextMessage(c.error));
        } else {
            EXPECT_TRUE(Boxes().empty());
        }
    }
}

TEST_F(TokenReaderTest, VariablesAskedForAreCreated)
{
    int16_t index = -1;
    ScriptReadBegin("NEWS NEWN#");
    // Asking for a variable by name creates it when it is missing, empty or 0, so a statement can
    // store into it through the index.
    ASSERT_EQ(ScriptArgStringVar(index, true), 1);
    EXPECT_EQ(Var("NEWS"), "");
    ASSERT_EQ(ScriptArgNumberVar(index, true), 1);
    EXPECT_EQ(Number("NEWN#"), 0);

    // index now refers to NEWN#, the last variable asked for. The value set through it must be
    // what the name reads next.
    ScriptNumberVarAt(index)->value = 42;
    int16_t n = 0;
    ScriptReadBegin("NEWN# MISSING#");
    ASSERT_EQ(ScriptArgNumber(n, true), 1);
    EXPECT_EQ(n, 42);
    // Read as a number, a variable that does not exist counts as 0 and is no error.
    ASSERT_EQ(ScriptArgNumber(n, true), 1);
    EXPECT_EQ(n, 0);
}
