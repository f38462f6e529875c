// Tests of the finish requests: a helper's image becomes an untitled
// document, or is freed when it cannot.
#include <cstring>
#include <string>

#include "editor/display/display.h"
#include "gdi/gdi.h"
#include "host_fixture.h"
#include "peer.h"

using namespace fotrel;
using peer::Pair;
using peer::Send;

namespace {

// Returns at most 63 characters, and an empty string when the window has no text.
std::string TitleOf(HWND w)
{
    char text[64] = "";
    GetWindowText(w, text, sizeof text);
    return text;
}

}  // namespace

// Follows one image from the helper to its document: the reply, the pending count, the document's
// fields, the buffer's record and the window title are each checked.
TEST_F(HostTest, FinishMakesAnUntitledDocumentWithThePixels)
{
    // Set beforehand so that the check below proves the finish request clears it.
    Shell().helperBusy = true;
    int16_t image = 0;
    LRESULT reply = 0;
    // The body runs as the helper's task. It only stores its results in captured variables, and
    // the checks follow once it has returned.
    RunPeer("PEER", [&] {
        image = peer::Create(frame_, 8, 6, 3);
        peer::Fill(frame_, image, 6, 3);
        reply = peer::Finish(frame_, image, IMAGE_GRAY, 150);
    });
    ASSERT_EQ(reply, 1);
    // The image is no longer pending, because the document now owns it.
    EXPECT_EQ(HostPendingImageCount(), 0);
    EXPECT_FALSE(Shell().helperBusy);
    EXPECT_EQ(Shell().untitledCount, 1);
    int16_t docs[4] = {};
    ASSERT_EQ(DocList(docs), 1);
    {
        DocScope d(docs[0]);
        // The same id shows that the document adopted the helper's buffer and did not copy it.
        EXPECT_EQ(d->image, image);
        EXPECT_EQ(d->xResolution, 150);
        EXPECT_EQ(d->yResolution, 150);
        EXPECT_EQ(d->imageType, IMAGE_GRAY);
        EXPECT_EQ(d->fileFormat, 1);
        EXPECT_EQ(d->path[0], 0);
    }
    EXPECT_EQ(BufGetInfo(image, BI_MODIFIED), 1);
    ImageBuffer* rec = BufLockRecord(image);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->shareMark, 0);
    EXPECT_FALSE(rec->conversionBlock) << "a plain finish attaches no planar work";
    BufUnlockRecord(image);
    const HWND window = GetWindow(mdi_, GW_CHILD);
    ASSERT_TRUE(window);
    // rfind from position 0 returns 0 only if the title starts with this text, so anything after
    // the number is allowed.
    EXPECT_EQ(TitleOf(window).rfind("untitled - 1", 0), 0u) << TitleOf(window);
}

// Post-processing must become pending only when a check such as brightness and contrast is on and
// FINISH_NO_POSTPROCESS is not sent. The flag 0x2000 alone does not prevent it.
TEST_F(HostTest, FinishSetsPostProcessingOnlyWithoutTheNoPostFlags)
{
    struct Case {
        WORD flags;
        bool check;
        bool pending;
    };
    const Case cases[] = {
        {FINISH_NO_POSTPROCESS, true, false},
        {0, true, true},
        {0x2000, true, true},
        {0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "flags " << c.flags << (c.check ? " with" : " without") << " a check");
        // The cases share one shell, so the result of the case before must be wiped first.
        Shell().postProcessPending = false;
        Shell().optBrightnessContrast = c.check;
        LRESULT reply = 0;
        RunPeer("PEER", [&] {
            const int16_t image = peer::Create(frame_, 24, 2, 2);
            reply = peer::Finish(frame_, image, IMAGE_RGB, 72, c.flags);
        });
        EXPECT_EQ(reply, 1);
        EXPECT_EQ(Shell().postProcessPending, c.pending);
    }
}

TEST_F(HostTest, AFinishWhoseWindowMustWaitQueuesItAndPostProcessesNoStandIn)
{
    // A menu is open: the document window waits in the queue, and the reply
    // still says a window was made.
    Shell().optBrightnessContrast = true;
    // Cleared first, so that the later comparison shows the queued finish stored nothing here.
    Shell().postProcessWindow = HWND{};
    Shell().menuOpen = true;
    LRESULT reply = 0;
    RunPeer("PEER", [&] {
        const int16_t image = peer::Create(frame_, 24, 2, 2);
        reply = peer::Finish(frame_, image, IMAGE_RGB, 72, 0);
    });
    EXPECT_EQ(reply, 1);
    EXPECT_EQ(GetWindow(mdi_, GW_CHILD), HWND{}) << "the window waits";
    EXPECT_EQ(Shell().untitledCount, 1);
    EXPECT_EQ(Shell().postProcessWindow, HWND{}) << "the queue's marker is no window";
    int16_t docs[4] = {};
    EXPECT_EQ(DocList(docs), 1) << "the queue keeps the document";

    // With the menu closed, the test makes the queued window itself. It must show the document
    // listed earlier, under the title that was reserved when the finish arrived.
    Shell().menuOpen = false;
    Shell().postProcessPending = false;
    const HWND window = CreateQueuedDocWindow();
    ASSERT_TRUE(window && IsWindow(window));
    EXPECT_EQ(ViewGetDoc(window), docs[0]);
    EXPECT_EQ(TitleOf(window).rfind("untitled - 1", 0), 0u) << TitleOf(window);
}

// Sends the planar form of the finish for a 24-bit RGB and an 8-bit gray image. Both must be
// accepted, but only the RGB one gets a conversion block and flags.
TEST_F(HostTest, FinishPlanarAttachesWorkBlocksToRgbOnly)
{
    struct Case {
        WORD bits, type;
        bool attached;
    };
    for (const Case& c : {Case{24, IMAGE_RGB, true}, Case{8, IMAGE_GRAY, false}}) {
        SCOPED_TRACE(c.bits);
        int16_t image = 0;
        LRESULT reply = 0;
        RunPeer("PEER", [&] {
            image = peer::Create(frame_, c.bits, 3, 40);
            reply = peer::Finish(frame_, image, c.type, 72, 0, HPALETTE{}, HOSTCMD_FINISH_PLANAR);
        });
        ASSERT_EQ(reply, 1);
        ImageBuffer* rec = BufLockRecord(image);
        ASSERT_TRUE(rec);
        EXPECT_EQ(bool(rec->conversionBlock), c.attached);
        if (c.attached) {
            EXPECT_EQ(GlobalSize(rec->conversionBlock), SWAP_WINDOW_BYTES);
            GlobalLockGuard flags(rec->conversionFlags);
            const BYTE* f = static_cast<const BYTE*>(flags.Get());
            // Each block of the image has its own flag byte, and straight after the finish all of
            // them must be 1.
            for (WORD b = 0; b < rec->header.blockCount; ++b) EXPECT_EQ(f[b], 1) << "block " << b;
        }
        BufUnlockRecord(image);
    }
}

// The document must outlive the helper's palette, so it needs one of its own: a different handle
// that still has 16 entries after the sender deleted the original.
TEST_F(HostTest, FinishTakesACopyOfThePalette)
{
    HPALETTE sent{};
    LRESULT reply = 0;
    RunPeer("PEER", [&] {
        sent = PaletteStd16();
        const int16_t image = peer::Create(frame_, 8, 4, 4);
        reply = peer::Finish(frame_, image, IMAGE_INDEXED16, 96, FINISH_NO_POSTPROCESS, sent);
        DeleteObject(sent);  // the sender deletes its own palette afterwards
    });
    ASSERT_EQ(reply, 1);
    int16_t docs[4] = {};
    ASSERT_EQ(DocList(docs), 1);
    DocScope d(docs[0]);
    EXPECT_EQ(d->imageType, IMAGE_INDEXED);
    EXPECT_EQ(d->subtype, IMAGE_INDEXED16);
    ASSERT_TRUE(d->palette);
    EXPECT_NE(d->palette, sent);
    // With no buffer to fill, GetPaletteEntries returns the number of entries in the palette.
    EXPECT_EQ(GetPaletteEntries(d->palette, 0, 0, nullptr), 16);
}

// RGB needs 24 bits and gray needs 8, so the first two cases mismatch; types 0 and 8 are refused
// as well. A refusal must free the image, make no document and show one message box.
TEST_F(HostTest, FinishThatCannotHoldTheTypeFreesTheImage)
{
    struct Case {
        WORD bits, type;
    };
    for (const Case& c : {Case{24, IMAGE_GRAY}, Case{8, IMAGE_RGB}, Case{8, 0}, Case{8, 8}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits as type " << c.type);
        // Cleared for each case, so the count of 1 below belongs to this case alone.
        MsgBoxScriptClear();
        MsgBoxScriptStrict(true);
        // Starts at a value the test does not accept, so the 0 must come from the finish request.
        LRESULT reply = -1;
        RunPeer("PEER", [&] {
            const int16_t image = peer::Create(frame_, c.bits, 2, 2);
            reply = peer::Finish(frame_, image, c.type, 72);
        });
        EXPECT_EQ(reply, 0);
        EXPECT_EQ(BufferCount(), 0) << "the helper has nothing more to free";
        EXPECT_EQ(HostPendingImageCount(), 0);
        EXPECT_EQ(DocCount(), 0);
        EXPECT_EQ(MsgBoxRecords().size(), 1u);
    }
}

TEST_F(HostTest, NewDocFromRecordOpensAnUntitledWindowAndFreesTheBlock)
{
    // Starts at a value other than 0, so the check for no blocks left cannot pass unless the
    // helper's code ran.
    size_t left = 99;
    RunPeer("PEER", [&] {
        // A helper's own 16-colour picture, described in one global block.
        ImageBuffer r{};
        BufComputeGeometry(8, 5, 2, 1, 4, r.header, r.blocksPerChunk);
        r.header.storageKind = STORAGE_MEMORY;
        // rowsInLastBlock is one less than the number of rows there, hence the + 1. This small
        // picture has a single block, so the product is the size of the whole image.
        const HGLOBAL pixels = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                           DWORD((r.header.rowsInLastBlock + 1) * r.header.rowBytes));
        // The pixels travel as a handle inside the record, which is how the editor can adopt them
        // without copying.
        r.storageHandle = int16_t(WORD(pixels));
        BYTE wire[BUF_RECORD_WIRE_BYTES];
        BufRecordToWire(r, wire);
        ImageDescRecord desc{};
        // Copied before the resolution and type are set, so the copy cannot overwrite them.
        std::memcpy(static_cast<void*>(&desc), wire, sizeof wire);  // the record is plain bytes on the wire
        desc.xResolution = desc.yResolution = 200;
        desc.imageType = IMAGE_INDEXED16;
        Send(frame_, HOSTCMD_NEW_DOC_FROM_RECORD,
             Pair(WORD(peer::Block(sizeof desc, &desc, sizeof desc)), 0));
        // Counted inside the helper's body, where the current task is the helper: neither the
        // record nor the pixels may still belong to it.
        left = MemoryLedgerCount(GetCurrentTask());
    });
    EXPECT_EQ(left, 0u) << "the editor frees the record and adopts the pixels";
    int16_t docs[4] = {};
    ASSERT_EQ(DocList(docs), 1);
    DocScope d(docs[0]);
    EXPECT_EQ(d->xResolution, 200);
    // No palette was sent, so the sixteen entries must come from the editor's standard palette for
    // this type.
    EXPECT_EQ(GetPaletteEntries(d->palette, 0, 0, nullptr), 16u) << "the sixteen Windows colours";
    EXPECT_EQ(BufGetInfo(d->image, BI_MODIFIED), 1);
    EXPECT_EQ(Shell().untitledCount, 1);
}
