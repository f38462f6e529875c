// Tests of the client stubs: the blocks they build, who frees them, and the
// differences between the programs that link the library.
#include <cstring>
#include <string>

#include "editor/helper/tests/host_fixture.h"
#include "plugins/common/common.h"

using namespace fotrel;
using namespace plugcommon;

namespace {

// What the frame saw of a finish request's block.
struct FinishSeen {
    DWORD size = 0;
    ImageFinishParams params{};
};

}  // namespace

// Each case runs a peer that picks its program, creates an image and finishes it. The block must
// be copied while the frame handles the request, because the stub has freed it by the time it
// returns.
TEST_F(HostTest, FinishStubsBuildTheBlockOfTheirProgram)
{
    struct Case {
        PlugProgram program;
        bool planar;
        DWORD size;
        WORD flags;
    };
    const Case cases[] = {
        {PlugProgram::Twain, false, 20, FINISH_NO_POSTPROCESS},
        {PlugProgram::Grab, false, 20, FINISH_NO_POSTPROCESS},
        {PlugProgram::FilmGrab, false, 22, 0},
        {PlugProgram::Twain, true, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.program) << (c.planar ? " planar" : ""));
        FinishSeen seen;
        // The handler is set again for each case, since it captures that iteration's seen by
        // reference.
        FrameLog().onCommand = [&] {
            const WORD id = FrameLog().commands.back();
            // Creating the image also reaches the frame as a command, so anything but the two
            // finish requests is passed over.
            if (id != HOSTCMD_FINISH_IMAGE && id != HOSTCMD_FINISH_PLANAR) return;
            const HGLOBAL h = HGLOBAL(HIWORD(DWORD(FrameLog().lastLParam)));
            seen.size = GlobalSize(h);
            GlobalLockGuard lock(h);
            seen.params = *lock.As<ImageFinishParams>();
        };
        int16_t reply = 0;
        // Starts at a value the check rejects, so a peer that never reached the count cannot pass
        // as one that freed everything.
        size_t left = 99;
        const HPALETTE palette = HPALETTE(WORD(0x1234));
        RunPeer("PEER", [&] {
            PlugSetProgram(c.program);
            const int16_t image = HostReqCreateImage(frame_, 24, 3, 3);
            // The palette handle travels in the low word and the image type in the high word; the
            // checks below expect them in separate fields.
            const DWORD pt = MAKELONG(WORD(palette), IMAGE_RGB);
            reply = c.planar ? HostReqFinishPlanar(frame_, image, 120, pt)
                             : HostReqFinishImage(frame_, image, 120, pt);
            // Counted inside the peer, where GetCurrentTask names the task that ran the stub.
            left = MemoryLedgerCount(GetCurrentTask());
        });
        EXPECT_EQ(reply, 1);
        EXPECT_EQ(left, 0u) << "the stub frees its blocks";
        // Global blocks are sized in steps of 16 bytes: 20 gives 35 / 16 * 16 = 32, and 22 gives
        // 32 as well.
        EXPECT_EQ(seen.size, (c.size + 15) / 16 * 16);
        EXPECT_EQ(seen.params.freeFlag, 0);
        EXPECT_EQ(seen.params.xResolution, 120);
        EXPECT_EQ(seen.params.yResolution, 120);
        EXPECT_EQ(seen.params.imageType, IMAGE_RGB);
        EXPECT_EQ(seen.params.palette, palette);
        EXPECT_EQ(seen.params.flags, c.flags);
    }
}

TEST_F(HostTest, TextStubsHandTheirBlocksToTheEditor)
{
    // A document window of the editor to retitle.
    const HWND view = MakeWindow("doc", true);
    ASSERT_GT(ViewCreate(view), 0);
    const int16_t doc = DocNew(nullptr, 8, 2, 2, 1, 4, 0);
    ASSERT_GT(doc, 0);
    {
        // The scope ends before the peer starts, so the test no longer holds the view when the
        // title request arrives.
        ViewScope v(view);
        v->document = doc;
    }
    size_t left = 99;
    RunPeer("PEER", [&] {
        HostReqProgressBegin(frame_, "Reading", 3, FALSE);
        HostReqProgressEnd(frame_);
        HostReqSetTitle(frame_, view, "Scan 1");
        left = MemoryLedgerCount(GetCurrentTask());
    });
    EXPECT_EQ(left, 0u) << "the editor frees progress and title texts";
    char title[32];
    GetWindowText(view, title, sizeof title);
    // A match at position 0 makes this a prefix test: the title must begin with the lower-case
    // text, whatever suffix follows.
    EXPECT_EQ(std::string(title).rfind("scan 1", 0), 0u)
        << "the title, rebuilt with its zoom suffix: " << title;
    ViewFree(view);
    DestroyWindow(view);
    DocFree(doc);
}

TEST_F(HostTest, ScanRowWithoutAPreviewSendsNothing)
{
    // The pixels are valid, which leaves the null preview window as the reason that no command
    // goes out.
    BYTE pixels[4] = {};
    RunPeer("PEER", [&] { HostReqScanRow(frame_, HWND{}, 0, pixels); });
    EXPECT_TRUE(FrameLog().commands.empty());
}

TEST_F(HostTest, IniPathStubCopiesIntoTheCallersBuffer)
{
    // The initial text differs from the path, so a stub that reports success without copying fails
    // the comparison.
    char path[INI_PATH_BUFFER_BYTES] = "untouched";
    int16_t result = 0;
    size_t left = 99;
    RunPeer("PEER", [&] {
        result = HostReqGetIniPath(frame_, path);
        left = MemoryLedgerCount(GetCurrentTask());
    });
    EXPECT_EQ(result, 1);
    EXPECT_STREQ(path, EditorIniPath());
    EXPECT_EQ(left, 0u);
}

TEST_F(HostTest, ImageDescStubKeepsTheBlockOnlyWhenFilled)
{
    HGLOBAL filled{}, refused{};
    WORD width = 0;
    RunPeer("PEER", [&] {
        const int16_t image = HostReqCreateImage(frame_, 8, 9, 2);
        // A filled block belongs to the caller, who has to free it. Image 99 was not created here,
        // so that request must return null and leave no block behind for the count at the end.
        filled = HostReqGetImageDesc(frame_, image);
        refused = HostReqGetImageDesc(frame_, 99);
        if (filled) {
            GlobalLockGuard lock(filled);
            width = lock.As<ImageDescRecord>()->header.width;
            GlobalUnlock(filled);
            GlobalFree(filled);
        }
        HostReqDiscardImage(frame_, image);
        EXPECT_EQ(MemoryLedgerCount(GetCurrentTask()), 0u);
    });
    EXPECT_TRUE(filled);
    EXPECT_FALSE(refused);
    EXPECT_EQ(width, 9);
}
