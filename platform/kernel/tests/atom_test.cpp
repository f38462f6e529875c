// Global and local atom tables.
#include <gtest/gtest.h>

#include <string>

#include "kernel/atom.h"
#include "kernel/module.h"
#include "kernel/task_hooks.h"

namespace {

// Checks the atom functions through their return values: reference counts and case-blind lookup,
// the range of integer atoms, cutting names to a buffer, and the separation of local tables by
// instance. The fixture runs the desktop reset hooks before and after each test, so the exact
// counts expected from GlobalAtomCount do not depend on what ran earlier.
class AtomTest : public ::testing::Test {
protected:
    void SetUp() override { DesktopRunResetHooks(); }
    void TearDown() override { DesktopRunResetHooks(); }

    static std::string NameOf(ATOM atom)
    {
        char buffer[300] = "untouched";
        const UINT n = GlobalGetAtomName(atom, buffer, sizeof buffer);
        // Built from the returned length, not the terminator, so a wrong count shows up as a wrong
        // name.
        return std::string(buffer, n);
    }
};

TEST_F(AtomTest, NamesIgnoreCaseAndAtomsAreCounted)
{
    const ATOM a = GlobalAddAtom("FotrelDDE");
    ASSERT_GE(a, ATOM_STRING_FIRST);
    EXPECT_EQ(GlobalAddAtom("FOTRELDDE"), a);   // the same atom, counted twice
    EXPECT_EQ(GlobalFindAtom("fotreldde"), a);
    EXPECT_EQ(NameOf(a), "FotrelDDE");          // the spelling of the first add
    EXPECT_EQ(GlobalAtomCount(), 1u);

    const ATOM b = GlobalAddAtom("System");
    EXPECT_NE(b, a);
    EXPECT_GE(b, ATOM_STRING_FIRST);

    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalFindAtom("FotrelDDE"), a);  // one add still holds it
    EXPECT_EQ(GlobalDeleteAtom(a), 0);
    EXPECT_EQ(GlobalFindAtom("FotrelDDE"), 0);
    // Success returns 0 and failure returns the atom itself, so the third delete after two adds
    // gives a back.
    EXPECT_EQ(GlobalDeleteAtom(a), a);          // deleting a dead atom fails
    EXPECT_EQ(NameOf(a), "");
    EXPECT_EQ(GlobalAtomCount(), 1u);
    EXPECT_NE(GlobalAddAtom("FotrelDDE"), a);   // the value is not given out again at once
}

TEST_F(AtomTest, IntegerAtomsStandForThemselves)
{
    struct Case {
        // Printed in place of name, which for the MAKEINTATOM cases is a number in a pointer and
        // not readable text.
        const char* what;
        LPCSTR name;
        ATOM atom;   // 0: refused
    };
    const std::string longest(ATOM_NAME_LIMIT, 'x');
    const std::string tooLong(ATOM_NAME_LIMIT + 1, 'x');
    // Integer atoms run from 1 to 0xBFFF, which is 49151; 49152 is 0xC000 and is refused. The
    // eleven-digit case does not fit in 32 bits and must not wrap round into the valid range.
    const Case cases[] = {
        {"MAKEINTATOM(1)", MAKEINTATOM(1), 1},
        {"MAKEINTATOM(0xBFFF)", MAKEINTATOM(0xBFFF), 0xBFFF},
        {"MAKEINTATOM(0)", MAKEINTATOM(0), 0},
        {"MAKEINTATOM(0xC000)", MAKEINTATOM(0xC000), 0},
        {"#123", "#123", 123},
        {"#49151", "#49151", 0xBFFF},
        {"#49152", "#49152", 0},
        {"#0", "#0", 0},
        {"#99999999999", "#99999999999", 0},
        {"empty", "", 0},
        {"too long", tooLong.c_str(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GlobalAddAtom(c.name), c.atom);
        // Find must agree with add in each case, also giving 0 for a refused name.
        EXPECT_EQ(GlobalFindAtom(c.name), c.atom);
    }
    EXPECT_EQ(GlobalAtomCount(), 0u);   // integer atoms take no entry
    EXPECT_EQ(NameOf(123), "#123");
    EXPECT_EQ(GlobalDeleteAtom(123), 0);

    // A name of the longest length is a string atom, as is "#" with no digits.
    EXPECT_GE(GlobalAddAtom(longest.c_str()), ATOM_STRING_FIRST);
    EXPECT_GE(GlobalAddAtom("#12a"), ATOM_STRING_FIRST);
    EXPECT_GE(GlobalAddAtom("#"), ATOM_STRING_FIRST);
}

TEST_F(AtomTest, GetAtomNameCutsToTheBuffer)
{
    const ATOM a = GlobalAddAtom("Program");
    struct Case {
        int16_t size;
        UINT copied;
        const char* text;
    };
    // The size includes the terminator while the result does not: size 7 leaves room for the six
    // letters of "Progra", and size 1 holds the terminator alone.
    const Case cases[] = {{8, 7, "Program"}, {7, 6, "Progra"}, {2, 1, "P"}, {1, 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[16];
        EXPECT_EQ(GlobalGetAtomName(a, buffer, c.size), c.copied);
        EXPECT_STREQ(buffer, c.text);
    }
    char untouched[4] = "abc";
    // With size 0 not even a terminator is written, so the old text must survive.
    EXPECT_EQ(GlobalGetAtomName(a, untouched, 0), 0u);
    EXPECT_STREQ(untouched, "abc");
}

TEST_F(AtomTest, LocalAtomsBelongToTheirInstance)
{
    const HINSTANCE one{WORD(200)}, two{WORD(201)};
    ATOM a = 0;
    {
        // The scope selects the instance whose table AddAtom, FindAtom and the other local calls
        // work on.
        ModuleDataScope scope(one);
        a = AddAtom("Local");
        ASSERT_GE(a, ATOM_STRING_FIRST);
        EXPECT_EQ(FindAtom("LOCAL"), a);
        char buffer[16];
        EXPECT_EQ(GetAtomName(a, buffer, sizeof buffer), 5u);
        EXPECT_STREQ(buffer, "Local");
    }
    {
        ModuleDataScope scope(two);
        EXPECT_EQ(FindAtom("Local"), 0);
        // Deleting fails here because this instance has no such atom, and the entry in the first
        // instance's table is not reached.
        EXPECT_EQ(DeleteAtom(a), a);
    }
    EXPECT_EQ(GlobalFindAtom("Local"), 0);   // local atoms are not global
    AtomReleaseInstance(one);
    ModuleDataScope scope(one);
    EXPECT_EQ(FindAtom("Local"), 0);
}

}  // namespace
