// A rogue task sends the frame every request with short blocks, foreign
// ids, stray pointers and other windows: nothing is freed, closed,
// retitled or written.
#include <cstring>
#include <string>

#include "gdi/gdi.h"
#include "host_fixture.h"
#include "peer.h"

using namespace fotrel;
using peer::Pair;
using peer::Send;

namespace {

bool Live(HGLOBAL h)
{
    return GlobalSize(h) > 0;
}

bool AllZero(HGLOBAL h)
{
    GlobalLockGuard lock(h);
    const BYTE* p = static_cast<const BYTE*>(lock.Get());
    for (DWORD i = 0; p && i < GlobalSize(h); ++i)
        if (p[i]) return false;
    return p != nullptr;
}

}  // namespace

TEST_F(HostTest, RogueRequestsChangeNothing)
{
    // What the editor has: an image a helper made (still pending), a buffer
    // of its own, blocks of its own, its frame, the helper it remembers.
    int16_t pending = 0;
    RunPeer("HELPER", [&] { pending = peer::Create(frame_, 8, 4, 4); });
    ASSERT_GT(pending, 0);
    const int16_t own = BufCreate(8, 4, 4, 1, 4, 0);
    ASSERT_GT(own, 0);
    const HGLOBAL ownText = peer::Text("editor text");
    const HGLOBAL ownRecord = peer::Block(BUF_RECORD_WIRE_BYTES);
    const HGLOBAL ownDesc = peer::Block(IMAGE_DESC_BYTES);
    const HWND helper = MakeWindow("helper");
    Shell().helperWindow = helper;
    const HPALETTE palette = HPALETTE(GetStockObject(DEFAULT_PALETTE).value);

    HWND rogueWindow{};
    HGLOBAL shortBlock{}, unterminated{}, descBlock{}, smallPathBlock{}, titleBlock{};
    char strayPath[] = "C:\\FOTREL\\X.TIF";
    char strayBuffer[130];
    std::memset(strayBuffer, 'z', sizeof strayBuffer);
    LRESULT replies = 0;  // the sum of every reply: all must be 0
    bool rogueClosed = true, descUntouched = false, pathUntouched = false, titleKept = false;

    RunPeer("ROGUE", [&] {
        rogueWindow = MakeWindow("rogue");
        shortBlock = peer::Block(10);
        unterminated = peer::Block(16, "AAAAAAAAAAAAAAAA", 16);
        descBlock = peer::Block(IMAGE_DESC_BYTES);
        smallPathBlock = peer::Block(60);
        titleBlock = peer::Text("Hacked");
        ImageFinishParams fp{};
        fp.xResolution = fp.yResolution = 72;
        fp.imageType = IMAGE_GRAY;
        const HGLOBAL finishBlock = peer::Block(sizeof fp, &fp, sizeof fp);

        // Short blocks and blocks of the editor's own.
        replies += Send(frame_, HOSTCMD_CREATE_IMAGE, Pair(WORD(shortBlock), 0));
        Send(frame_, HOSTCMD_NEW_DOC_FROM_RECORD, Pair(WORD(shortBlock), 0));
        Send(frame_, HOSTCMD_NEW_DOC_FROM_RECORD, Pair(WORD(ownRecord), 0));
        Send(frame_, HOSTCMD_PROGRESS_BEGIN, Pair(WORD(ownText), 5));
        Send(frame_, HOSTCMD_PROGRESS_BEGIN_ABORTABLE, Pair(WORD(unterminated), 5));
        replies += Send(frame_, HOSTCMD_FINISH_PLANAR, Pair(WORD(pending), WORD(shortBlock)));
        replies += Send(frame_, HOSTCMD_GET_IMAGE_DESC, Pair(WORD(pending), WORD(shortBlock)));
        replies += Send(frame_, HOSTCMD_GET_IMAGE_DESC, Pair(WORD(pending), WORD(ownDesc)));
        {
            GlobalLockGuard lock(ownDesc);  // the editor's own memory is no buffer for a peer
            replies += Send(frame_, HOSTCMD_GET_INI_PATH, reinterpret_cast<LPARAM>(lock.Get()));
        }

        // Ids the host did not make, and cursors it did not open.
        Send(frame_, HOSTCMD_DISCARD_IMAGE, Pair(WORD(own), 0));
        replies += Send(frame_, HOSTCMD_FINISH_IMAGE, Pair(WORD(own), WORD(finishBlock)));
        replies += Send(frame_, HOSTCMD_ROWS_BEGIN, Pair(WORD(own), 0));
        replies += Send(frame_, HOSTCMD_GET_IMAGE_DESC, Pair(WORD(own), WORD(descBlock)));
        for (WORD cursor = 1; cursor < 200; ++cursor) {
            replies += Send(frame_, HOSTCMD_ROW_NEXT, Pair(cursor, 0));
            replies += Send(frame_, HOSTCMD_ROW_AT, Pair(cursor, 1));
            replies += Send(frame_, HOSTCMD_ROW_TABLE, Pair(WORD(pending), cursor));
            replies += Send(frame_, HOSTCMD_ROWS_END, Pair(cursor, 0));
        }

        // Stray pointers: outside any block, or without room.
        replies += Send(frame_, HOSTCMD_OPEN_FILE, reinterpret_cast<LPARAM>(strayPath));
        {
            GlobalLockGuard lock(unterminated);
            replies += Send(frame_, HOSTCMD_OPEN_FILE, reinterpret_cast<LPARAM>(lock.Get()));
        }
        replies += Send(frame_, HOSTCMD_GET_INI_PATH, reinterpret_cast<LPARAM>(strayBuffer));
        {
            GlobalLockGuard lock(smallPathBlock);
            replies += Send(frame_, HOSTCMD_GET_INI_PATH, reinterpret_cast<LPARAM>(lock.Get()));
        }

        // Windows that are not the editor's documents or its helper.
        Send(frame_, HOSTCMD_SET_TITLE, Pair(WORD(frame_), WORD(titleBlock)));
        replies += Send(frame_, HOSTCMD_SET_PALETTE, Pair(WORD(frame_), WORD(palette)));
        Send(frame_, HOSTCMD_HELPER_FINISHED, Pair(0, WORD(rogueWindow)));

        // A hand-over of an id the host never made.
        DocRecord d{};
        d.imageType = IMAGE_GRAY;
        const HGLOBAL docBlock = peer::Block(sizeof d, &d, sizeof d);
        HandOverRecord r{docBlock, WORD(own), 0, 0, HGLOBAL{}, HGLOBAL{}};
        SendMessage(frame_, HELPERMSG_DONE_KEEP, WPARAM(WORD(peer::Block(sizeof r, &r, sizeof r))),
                    MAKELONG(0, WORD(rogueWindow)));
        GlobalFree(finishBlock);

        // What the rogue can see of its own before it ends.
        MSG msg{};
        rogueClosed = PeekMessage(&msg, rogueWindow, WM_CLOSE, WM_CLOSE, PM_NOREMOVE | PM_NOYIELD);
        descUntouched = AllZero(descBlock);
        pathUntouched = AllZero(smallPathBlock);
        titleKept = Live(titleBlock) && Live(shortBlock) && Live(unterminated);
    });
    Pump();

    EXPECT_EQ(replies, 0);
    EXPECT_EQ(BufferCount(), 2) << "the pending image and the editor's own buffer";
    EXPECT_EQ(HostPendingImageCount(), 1);
    EXPECT_EQ(DocCount(), 0);
    EXPECT_EQ(HostOpenCursorCount(), 0);
    EXPECT_FALSE(HostProgressShown());
    EXPECT_TRUE(Live(ownText));
    EXPECT_TRUE(Live(ownRecord));
    EXPECT_TRUE(IsWindow(helper));
    EXPECT_FALSE(rogueClosed) << "only the remembered helper is closed";
    EXPECT_TRUE(titleKept) << "refused blocks stay the sender's";
    char title[32];
    GetWindowText(frame_, title, sizeof title);
    EXPECT_STREQ(title, "Fotrel Pro");
    EXPECT_EQ(std::string(strayPath), "C:\\FOTREL\\X.TIF");
    EXPECT_EQ(strayBuffer[0], 'z');
    EXPECT_TRUE(descUntouched);
    EXPECT_TRUE(AllZero(ownDesc));
    EXPECT_TRUE(pathUntouched);
    // Requests are ignored silently; only the refused hand-over shows its -52.
    const auto boxes = MsgBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("52"), std::string::npos) << boxes[0].text;
    BufFree(own);
    DestroyWindow(helper);
}
