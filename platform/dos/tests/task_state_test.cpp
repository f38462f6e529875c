// Per-task drive and directory state across task creation.
#include <gtest/gtest.h>

#include <string>

#include "desktop_fixture.h"
#include "dos.h"

namespace {

using TaskStateTest = DesktopTest;

// The parent first moves away from the directory it started with, so a match in the child can come
// only from inheritance.
TEST_F(TaskStateTest, NewTaskStartsInItsCreatorsDirectoryAndKeepsItsOwn)
{
    ASSERT_EQ(_chdir("C:\\WINDOWS\\SYSTEM"), 0);
    std::string seenAtStart, seenAfterChange;
    StartTask("CHILD", [&] {
        char buf[80] = {};
        // Drive 3 is C:; a failed call leaves the string empty and the comparison below fails.
        if (_getdcwd(3, buf, sizeof buf)) seenAtStart = buf;
        _chdir("C:\\TEMP");
        if (_getdcwd(3, buf, sizeof buf)) seenAfterChange = buf;
        return 0;
    });
    // The child fills both strings by reference, so it must finish first.
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_EQ(seenAtStart, "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(seenAfterChange, "C:\\TEMP");
    char mine[80] = {};
    ASSERT_TRUE(_getdcwd(3, mine, sizeof mine));
    EXPECT_STREQ(mine, "C:\\WINDOWS\\SYSTEM");   // the child's change is its own
}

}  // namespace
