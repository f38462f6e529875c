// The desktop's own command-line options.
#include <gtest/gtest.h>

#include "desktop_config.h"

namespace {

// Runs ParseDesktopOptions over a table of argument lists, then once over a long valid list to
// check the config fields it fills. A table row holds the arguments, the expected result and, for
// an accepted row, the arguments handed back to the program. A rejected row must leave an error
// text, and its rest field is not compared.
struct OptionCase {
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> rest;   // what is left for the program
};

TEST(DesktopOptions, TakesItsOwnOptionsAndLeavesTheProgramsCommandLine)
{
    const OptionCase cases[] = {
        {{"--headless", "--root", "/r", "a.tif"}, true, {"a.tif"}},
        {{"--depth", "8", "--size", "640x480", "-L", "x.tif"}, true, {"-L", "x.tif"}},
        {{"--", "--headless"}, true, {"--headless"}},      // after -- everything is the program's
        {{"--scale", "2", "--drive", "d=/pics"}, true, {}},
        {{"--depth", "7"}, false, {}},
        {{"--size", "100x100"}, false, {}},
        {{"--size", "800"}, false, {}},
        {{"--scale", "0"}, false, {}},
        {{"--drive", "D:/pics"}, false, {}},
        {{"--root"}, false, {}},                            // a value is missing
        {{"--root", ""}, false, {}},
        {{"--root", "--screenshot", "s.png"}, false, {}},   // the value forgotten: the next option is none
        {{"--log", "--headless"}, false, {}},
        {{"--screenshot", "--root", "/r"}, false, {}},
        {{"--script", "--virtual-clock"}, false, {}},
        {{"--depth", "--size", "640x480"}, false, {}},
        {{"--size", "--depth"}, false, {}},
        {{"--scale", "--headless"}, false, {}},
        {{"--drive", "--root", "/r"}, false, {}},
        {{"--root", "-r"}, true, {}},                       // one dash is a folder's name
        {{"--frobnicate"}, false, {}},
    };
    for (const OptionCase& c : cases) {
        // The joined arguments name the row in a failure message; an empty argument shows only as
        // an extra space.
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        // Config, rest and error are new for each row, so nothing left by one row can satisfy the
        // checks of the next.
        DesktopConfig config;
        std::vector<std::string> rest;
        std::string error;
        EXPECT_EQ(ParseDesktopOptions(c.args, config, rest, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(rest, c.rest);
            EXPECT_TRUE(error.empty());
        } else {
            EXPECT_FALSE(error.empty());
            // This looks for args[0], so a failing row must put the option at fault first.
            EXPECT_NE(error.find(c.args[0]), std::string::npos) << "the message names the option: " << error;
        }
    }
}

TEST(DesktopOptions, StoresTheValuesItReads)
{
    DesktopConfig config;
    std::vector<std::string> rest;
    std::string error;
    ASSERT_TRUE(ParseDesktopOptions({"--headless", "--virtual-clock", "--depth", "4", "--size", "1024x768",
                                     "--scale", "3", "--drive", "d=/pics", "--screenshot", "s.png"},
                                    config, rest, error));
    EXPECT_TRUE(config.headless);
    EXPECT_EQ(config.clock, ClockKind::Virtual);
    EXPECT_EQ(config.depth, 4);
    // 1024x768 is split at the x into width 1024 and height 768.
    EXPECT_EQ(config.width, 1024);
    EXPECT_EQ(config.height, 768);
    EXPECT_EQ(config.scale, 3);
    // Asserted, not expected, because the next lines index element 0, which an empty map does not
    // have.
    ASSERT_EQ(config.driveMap.size(), 1u);
    // The drive was given as d and is stored in upper case.
    EXPECT_EQ(config.driveMap[0].first, 'D');
    EXPECT_EQ(config.driveMap[0].second, "/pics");
    EXPECT_EQ(config.screenshot, "s.png");
}

}  // namespace
