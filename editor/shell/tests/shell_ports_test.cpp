// Tests of what the shell lends the store: a buffer brought back into memory
// while memory is short makes room by swapping out minimised documents, with
// the wait cursor and the status line's swapping text.
#include <string>
#include <vector>

#include "docs_fixture.h"
#include "kernel/memory.h"

using namespace fotrel;

namespace {

std::vector<std::string>& StatusTexts()
{
    static std::vector<std::string> texts;
    return texts;
}

// The shell's own status entry, with what the line shows after each call.
void (*shellStatus)(WORD) noexcept = nullptr;
void RecordStatus(WORD id) noexcept
{
    shellStatus(id);
    StatusTexts().push_back(Status().messageText);
}

class ShellPortsTest : public DocsTest {
protected:
    void Configure(DesktopConfig& config) override
    {
        DocsTest::Configure(config);
        config.memoryBudget = 8u << 20;
    }
    void SetUp() override
    {
        DocsTest::SetUp();
        if (HasFatalFailure()) return;
        ShellConnectRooms();
        shellStatus = StorePort().statusMessage;
        StorePort().statusMessage = RecordStatus;
        StatusTexts().clear();
    }
};

TEST_F(ShellPortsTest, BringingABufferIntoMemorySwapsOutAMinimisedDocument)
{
    // A minimised document holds most of the memory; what is left is enough
    // for the editor to keep its minimised documents in memory, but not for
    // the buffer that is to come back from its swap file.
    const DWORD left = 2800u * 1024;
    const DWORD free0 = GetFreeSpace(0);
    ASSERT_GT(free0, left + 1000u * 1000);
    const int16_t bigRows = int16_t((free0 - left) / 1000);
    const int16_t big = MakeDoc(IMAGE_GRAY, 1000, bigRows, [](int x, int y, int) { return x + y; });
    ASSERT_GE(big, 1);
    ASSERT_EQ(BufGetInfo(DocGetInfo(big, DI_IMAGE), BI_STORAGE), STORAGE_MEMORY);
    const HWND minimised = Open(big, "big.tif");
    ASSERT_TRUE(minimised);
    ShowWindow(minimised, SW_SHOWMINIMIZED);
    const HWND active = Open(MakeDoc(IMAGE_GRAY, 8, 8, [](int, int, int) { return 1; }), "small.tif");
    ASSERT_TRUE(active);
    ASSERT_EQ(Shell().activeView, active);
    ASSERT_TRUE(IsIconic(minimised));
    ASSERT_EQ(BufGetInfo(DocGetInfo(big, DI_IMAGE), BI_STORAGE), STORAGE_MEMORY) << "still in memory";

    const int16_t disk = BufCreate(8, 1000, 2500, 1, 4, BUF_SWAP_ONLY);
    ASSERT_GE(disk, 1);
    BufFill(disk, 77);
    const HCURSOR before = GetCursor();
    const int16_t back = BufEnsureMemory(active, disk, 1);
    ASSERT_NE(back, disk);
    EXPECT_EQ(BufGetInfo(back, BI_STORAGE), STORAGE_MEMORY);
    {
        RowScope rows(back, 2499, ROW_READ);
        const auto row = rows.Next();
        ASSERT_FALSE(row.empty());
        EXPECT_EQ(row[999], 77);
    }
    EXPECT_EQ(BufGetInfo(DocGetInfo(big, DI_IMAGE), BI_STORAGE), STORAGE_SWAP)
        << "the minimised one made room";
    ASSERT_EQ(StatusTexts().size(), 2u);
    EXPECT_EQ(StatusTexts()[0], " Memory swapping...");
    EXPECT_EQ(StatusTexts()[1].rfind(" Memory Free:", 0), 0u) << StatusTexts()[1];
    EXPECT_EQ(GetCursor(), before) << "the wait cursor is gone again";
    BufFree(back);
}

TEST_F(ShellPortsTest, TheActiveAndTheAskingWindowsAreNeverSwappedOut)
{
    // Several blocks each: a one-block buffer always stays in memory.
    const int16_t a = MakeDoc(IMAGE_GRAY, 100, 1000, [](int, int, int) { return 3; });
    const int16_t b = MakeDoc(IMAGE_GRAY, 100, 1000, [](int, int, int) { return 4; });
    const HWND wa = Open(a, "a.tif");
    const HWND wb = Open(b, "b.tif");
    ASSERT_TRUE(wa && wb);
    ShowWindow(wa, SW_SHOWMINIMIZED);
    ShowWindow(wb, SW_SHOWMINIMIZED);
    Shell().activeView = wb;
    HWND after{};
    // wa asks: wb is the active window; nothing else is minimised.
    EXPECT_FALSE(StorePort().swapOutNextIconic(wa, &after));
    Shell().activeView = HWND{};
    EXPECT_TRUE(StorePort().swapOutNextIconic(wa, &after));
    EXPECT_EQ(after, wb);
    EXPECT_EQ(BufGetInfo(DocGetInfo(b, DI_IMAGE), BI_STORAGE), STORAGE_SWAP);
    EXPECT_EQ(BufGetInfo(DocGetInfo(a, DI_IMAGE), BI_STORAGE), STORAGE_MEMORY);
    EXPECT_FALSE(StorePort().swapOutNextIconic(wa, &after)) << "the walk goes on after the last one";
}

}  // namespace
