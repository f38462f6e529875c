// Tests of the temp-file registry: its layout, slot reuse, removal without
// regard to case, and a cleanup that deletes only the suite's own files.
#include <filesystem>
#include <fstream>
#include <vector>

#include "kernel/profile.h"
#include "store_fixture.h"

using namespace fotrel;

namespace {

// Each test drives the registry calls, then reads the file back raw, so the byte offsets are part
// of what is checked: a 10-byte header, 100 in-use flags from byte 10, and 100 slots of 100 bytes
// from byte 110.
class TempRegistryTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // The flag outlives a test; left set by the foreign-file or NOTCHK test, it would make
        // later TempRegAdd calls return 0.
        RegistryDisabled() = false;
    }
    std::filesystem::path RegistryFile() const { return Root() / "C" / "FOTRLTMP.DAT"; }
    // A missing file gives an empty vector, so indexing the result relies on an earlier successful
    // TempRegAdd.
    std::vector<char> Registry() const
    {
        std::ifstream f(RegistryFile(), std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(f)), {});
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call.
    void Touch(const std::filesystem::path& p, const char* text = "x") const { std::ofstream(p) << text; }
};

TEST_F(TempRegistryTest, SlotReuseHoldsExactlyTheShorterPath)
{
    ASSERT_EQ(TempRegAdd("C:\\TEMP\\~BUFLONGNAME1.TMP"), 1);
    std::vector<char> r = Registry();
    // 10 + 100 + 100 * 100 = 10110.
    ASSERT_EQ(r.size(), 10110u);
    EXPECT_EQ(r[6], char(784 & 0xFF));
    EXPECT_EQ(r[7], char(784 >> 8));
    // The cast matters where char is signed: 6545 is 0x1991, and its low byte 0x91 then reads back
    // negative.
    EXPECT_EQ(r[8], char(6545 & 0xFF));
    EXPECT_EQ(r[9], char(6545 >> 8));
    ASSERT_EQ(TempRegRemove("c:\\temp\\~buflongname1.tmp"), 1);   // case does not matter
    EXPECT_EQ(Registry()[10], 0);
    ASSERT_EQ(TempRegAdd("C:\\TEMP\\~B.TMP"), 1);
    r = Registry();
    EXPECT_EQ(r[10], 1);
    // Slot 0 held a longer path before, so this also proves the new one is terminated.
    EXPECT_STREQ(r.data() + 110, "C:\\TEMP\\~B.TMP");
    EXPECT_EQ(TempRegRemove("C:\\TEMP\\OTHER.TMP"), 1);   // nothing matched, still read and written
    EXPECT_EQ(Registry()[10], 1);
}

TEST_F(TempRegistryTest, FullRegistryAndLongPathsRecordNothing)
{
    for (int i = 0; i < 100; ++i) ASSERT_EQ(TempRegAdd(("C:\\TEMP\\~T" + std::to_string(i) + ".TMP").c_str()), 1);
    // A full registry still reports 1; the caller cannot tell that the path went unrecorded.
    EXPECT_EQ(TempRegAdd("C:\\TEMP\\~EXTRA.TMP"), 1);
    const std::vector<char> r = Registry();
    for (int k = 0; k < 100; ++k) ASSERT_EQ(r[10 + k], 1);
    ASSERT_EQ(TempRegRemove("C:\\TEMP\\~T5.TMP"), 1);
    // Slot 5 was just freed, so only length can refuse this path: 100 characters and the
    // terminator need 101 bytes.
    EXPECT_EQ(TempRegAdd(std::string(100, 'A').c_str()), 1);   // no slot holds it
    EXPECT_EQ(Registry()[15], 0);
}

TEST_F(TempRegistryTest, ForeignFileSwitchesTheRegistryOff)
{
    const std::string foreign = "not a registry at all, but someone's file " + std::string(200, '.');
    Touch(RegistryFile(), foreign.c_str());
    EXPECT_EQ(TempRegAdd("C:\\TEMP\\~BUF1.TMP"), 0);
    EXPECT_TRUE(RegistryDisabled());
    EXPECT_EQ(TempRegRemove("C:\\TEMP\\~BUF1.TMP"), 0);
    std::ifstream f(RegistryFile());
    std::string s;
    std::getline(f, s);
    EXPECT_EQ(s, foreign);
}

TEST_F(TempRegistryTest, CleanupDeletesOnlyTheSuitesTemporaryFiles)
{
    Touch(Root() / "C" / "TEMP" / "~BUF1.TMP");
    Touch(Root() / "C" / "TEMP" / "KEEP.TMP");
    // Being listed is not enough for deletion: this file and KEEP.TMP are registered too, yet must
    // survive.
    ASSERT_EQ(TempRegAdd("C:\\AUTOEXEC.BAT"), 1);
    ASSERT_EQ(TempRegAdd("C:\\TEMP\\~BUF1.TMP"), 1);
    ASSERT_EQ(TempRegAdd("C:\\TEMP\\KEEP.TMP"), 1);
    EXPECT_EQ(TempRegCleanup(1), 1);
    EXPECT_FALSE(std::filesystem::exists(Root() / "C" / "TEMP" / "~BUF1.TMP"));
    EXPECT_TRUE(std::filesystem::exists(Root() / "C" / "AUTOEXEC.BAT"));
    EXPECT_TRUE(std::filesystem::exists(Root() / "C" / "TEMP" / "KEEP.TMP"));
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
}

TEST_F(TempRegistryTest, NotChkSwitchesItOffAtStart)
{
    WritePrivateProfileString("Internal", "NOTCHK", "1", EditorIniPath());
    // The setting takes effect through this call, so it has to be written first.
    EXPECT_EQ(TempRegCleanup(0), 0);
    EXPECT_EQ(TempRegAdd("C:\\TEMP\\~BUF1.TMP"), 0);
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
    // A swap file is still made; it is only not listed.
    EXPECT_GE(BufCreate(8, 100, 500, 1, 4, BUF_SWAP_ONLY), 1);
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
}

}  // namespace
