// TESTSRC.DS, the scripted test source: its entry DS_ENTRY with TWAIN's
// states, the identity, the capabilities it negotiates, its events and its
// status. The script is read again at every open.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "kernel/system_info.h"
#include "kernel/task.h"
#include "kernel/task_hooks.h"
#include "test_source_internal.h"
#include "user/user.h"

// Plays a TWAIN source whose answers and failures come from a script, and logs the calls it serves
// for tests to inspect. DS_ENTRY checks the caller, then hands control triplets to Control and
// image triplets to Image. The handlers share one record that moves from closed to open, enabled,
// ready and transferring; most calls are refused in the wrong state. A failing handler stores a
// condition code in that record, and DAT_STATUS reads and clears it. Enabling posts or awaits a
// ready event, and the batch starts when the application passes that message to DAT_EVENT.
DECLARE_RESOURCE_SET(TESTSRC);

namespace twain {
namespace {

// ---------------------------------------------------------------------------
// What the tests see

struct CallLog {
    // Guards calls. It is not recursive, so Record and ResetLog must not be called with it held.
    std::mutex mutex;
    std::vector<TestSourceCall> calls;
};
// A function-local static is built on first use, so the log exists even if another static
// initializer reaches it early.
CallLog& Log() noexcept
{
    static CallLog log;
    return log;
}
void ResetLog() noexcept
{
    std::lock_guard lock(Log().mutex);
    Log().calls.clear();
}
// Ties the log to the desktop reset, so calls from one session do not show up in the next.
const DesktopResetHookRegistration resetLog(ResetLog, HOOK_ORDER_MODULES);

void Record(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_UINT16 rc) noexcept
{
    std::lock_guard lock(Log().mutex);
    // The cap bounds memory in a long run; calls past 100000 are dropped and the earliest ones
    // stay.
    if (Log().calls.size() < 100000) Log().calls.push_back(TestSourceCall{dg, dat, msg, rc});
}

// ---------------------------------------------------------------------------
// Identity

void FillIdentity(const TestSourceScript& script, TW_IDENTITY* id) noexcept
{
    // The manager puts its id into the identity before MSG_OPENDS, so the id must survive the
    // clearing of the structure.
    const TW_UINT32 keep = id->Id;
    *id = TW_IDENTITY{};
    id->Id = keep;
    id->Version.MajorNum = script.VersionMajor;
    id->Version.MinorNum = script.VersionMinor;
    id->Version.Language = TWLG_USA;
    id->Version.Country = TWCY_USA;
    std::snprintf(id->Version.Info, sizeof id->Version.Info, "%u.%u", script.VersionMajor,
                  script.VersionMinor);
    id->ProtocolMajor = 1;
    id->ProtocolMinor = 5;
    id->SupportedGroups = TWAIN_SUPPORTED_GROUPS;
    // The whole destination array is copied, so the script's three name fields must be at least as
    // long as these.
    std::memcpy(id->Manufacturer, script.Manufacturer, sizeof id->Manufacturer);
    std::memcpy(id->ProductFamily, script.ProductFamily, sizeof id->ProductFamily);
    std::memcpy(id->ProductName, script.ProductName, sizeof id->ProductName);
}

// Rereads the script and resets what was negotiated, so nothing carries over from the previous
// opening. One opening at a time is allowed; a second gets TWCC_MAXCONNECTIONS.
TW_UINT16 OpenDs(SourceData& s, TW_IDENTITY* origin, TW_IDENTITY* identity) noexcept
{
    if (s.state != SOURCE_CLOSED) return SourceFail(s, TWCC_MAXCONNECTIONS);
    const TestSourceScript script = TestSourceReadScript();
    // The script is stored before the failure check, because SourceFailsAt reads it from the
    // record. The state changes after the check, so a scripted failure leaves the source closed.
    s.script = script;
    if (SourceFailsAt(s, SourcePoint::OpenDs)) return SourceFail(s, script.FailCode);
    // The application's identity and its task are what DS_ENTRY compares later callers with.
    s.app = *origin;
    s.task = TaskCurrent();
    s.state = SOURCE_OPEN;
    s.mechanism = script.Mechanism;
    s.planarChunky = TWPC_CHUNKY;
    // In TWAIN, -1 means the application takes as many images as there are.
    s.xferCount = -1;
    s.pixelType = script.PixelType;
    s.depth = PictureDepth(script.PixelType, script.BitDepth);
    s.pendingEvent = MSG_NULL;
    s.pending = 0;
    std::snprintf(s.fileName, sizeof s.fileName, "%s", script.DefaultFile);
    s.fileFormat = script.DefaultFormat;
    if (identity) FillIdentity(script, identity);
    return TWRC_SUCCESS;
}

// ---------------------------------------------------------------------------
// Capability containers

bool SourceOwnsContainers(const SourceData& s) noexcept
{
    switch (s.script.FreesContainers) {
        case ContainerOwner::Source:
            return true;
        case ContainerOwner::Application:
            return false;
        default:
            // If the script names no owner, the Windows mode decides: in 386 enhanced mode the
            // source frees the containers, otherwise the application does.
            return (GetWinFlags() & WF_ENHANCED) != 0;
    }
}

// Containers the source kept for itself go when the next one is asked for
// and when the source closes.
void FreeOwnContainers(SourceData& s) noexcept
{
    // Handles given out earlier become invalid here, so an application must finish with a
    // container before it asks for another. Resetting the count keeps a handle from being freed
    // twice.
    for (WORD i = 0; i < s.containerCount; ++i) GlobalFree(s.containers[i]);
    s.containerCount = 0;
}

// The default of 2 covers the 16-bit types and TWTY_BOOL.
size_t ItemSize(TW_UINT16 type) noexcept
{
    switch (type) {
        case TWTY_INT8:
        case TWTY_UINT8:
            return 1;
        case TWTY_INT32:
        case TWTY_UINT32:
            return 4;
        default:
            return 2;
    }
}

// Writes the low bytes first and drops those beyond the item's size: 0x0102 as TWTY_UINT16 becomes
// 02 01.
void PutItem(BYTE* at, TW_UINT16 type, TW_UINT32 value) noexcept
{
    for (size_t i = 0; i < ItemSize(type); ++i) at[i] = BYTE(value >> (8 * i));
}

// A container with the values and the current one, as the script shapes it.
HGLOBAL MakeContainer(SourceData& s, TW_UINT16 conType, TW_UINT16 itemType, const TW_UINT32* values,
                      size_t count, size_t current) noexcept
{
    // A type other than TWON_ONEVALUE is laid out as an enumeration: three 16-bit values take the
    // header plus 6 bytes.
    const size_t bytes =
        conType == TWON_ONEVALUE ? sizeof(TW_ONEVALUE) : TW_ENUMERATION_HEADER + count * ItemSize(itemType);
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(bytes));
    if (!block) return HGLOBAL{};
    BYTE* p = static_cast<BYTE*>(GlobalLock(block));
    if (!p) {
        GlobalFree(block);
        return HGLOBAL{};
    }
    if (conType == TWON_ONEVALUE) {
        // Item starts at 0, so the bytes above a narrow value stay zero.
        TW_ONEVALUE one{itemType, 0};
        PutItem(reinterpret_cast<BYTE*>(&one.Item), itemType, values[current]);
        std::memcpy(p, &one, sizeof one);
    } else {
        TW_ENUMERATION e{};
        e.ItemType = itemType;
        e.NumItems = TW_UINT32(count);
        e.CurrentIndex = TW_UINT32(current);
        // The first value offered is the default, which matches what MSG_GETDEFAULT returns in
        // GetCapability.
        e.DefaultIndex = 0;
        std::memcpy(p, &e, TW_ENUMERATION_HEADER);
        for (size_t i = 0; i < count; ++i)
            PutItem(p + TW_ENUMERATION_HEADER + i * ItemSize(itemType), itemType, values[i]);
    }
    GlobalUnlock(block);
    // A container the source owns is remembered so that it can be freed later; one the application
    // owns is not recorded, as the application frees it.
    if (SourceOwnsContainers(s) && s.containerCount < SOURCE_CONTAINERS_MAX)
        s.containers[s.containerCount++] = block;
    return block;
}

// The one value a setter's container holds; false for anything else.
bool ReadSetValue(const TW_CAPABILITY& cap, TW_UINT32* value) noexcept
{
    // The size is checked before the copy, so a block smaller than the structure is not read past
    // its end.
    if (cap.ConType != TWON_ONEVALUE || !cap.hContainer || GlobalSize(cap.hContainer) < sizeof(TW_ONEVALUE))
        return false;
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(cap.hContainer));
    if (!p) return false;
    TW_ONEVALUE one;
    std::memcpy(&one, p, sizeof one);
    GlobalUnlock(cap.hContainer);
    // The bits above the item's width are masked off, as a setter may leave anything there. An
    // INT16 of -1 arrives as 0xFFFF, and SetCapability turns it back into a signed number.
    switch (one.ItemType) {
        case TWTY_INT8:
        case TWTY_UINT8:
            *value = one.Item & 0xFF;
            return true;
        case TWTY_INT16:
        case TWTY_UINT16:
        case TWTY_BOOL:
            *value = one.Item & 0xFFFF;
            return true;
        case TWTY_INT32:
        case TWTY_UINT32:
            *value = one.Item;
            return true;
        default:
            return false;
    }
}

// Collects the values a capability offers, notes which is current, and wraps them in a new
// container. The previous containers the source kept are freed first, even if this request then
// fails.
TW_UINT16 GetCapability(SourceData& s, TW_UINT16 msg, TW_CAPABILITY* cap) noexcept
{
    FreeOwnContainers(s);
    // Four entries are enough for the longest list, the pixel types; a capability offering more
    // needs a larger array.
    TW_UINT32 values[4] = {};
    size_t count = 0, current = 0;
    TW_UINT16 itemType = s.script.ItemType;
    TW_UINT16 conType = s.script.Container;
    // The index is taken before the value is appended. If the script allows native and memory
    // transfer and memory is current, two values are stored and current is 1.
    auto add = [&](TW_UINT32 v, bool isCurrent) {
        if (isCurrent) current = count;
        values[count++] = v;
    };
    switch (cap->Cap) {
        case ICAP_XFERMECH:
            if (SourceFailsAt(s, SourcePoint::XferMech)) return SourceFail(s, s.script.FailCode);
            for (TW_UINT16 m : {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY})
                if (s.script.Mechanisms[m]) add(m, m == s.mechanism);
            break;
        case ICAP_PIXELFLAVOR:
            if (SourceFailsAt(s, SourcePoint::PixelFlavor)) return SourceFail(s, s.script.FailCode);
            add(s.script.PixelFlavor, true);
            break;
        case ICAP_PLANARCHUNKY:
            if (SourceFailsAt(s, SourcePoint::PlanarChunky)) return SourceFail(s, s.script.FailCode);
            add(TWPC_CHUNKY, s.planarChunky == TWPC_CHUNKY);
            if (s.script.Planar) add(TWPC_PLANAR, s.planarChunky == TWPC_PLANAR);
            break;
        case ICAP_PIXELTYPE:
            itemType = TWTY_UINT16;
            for (TW_UINT16 t : {TWPT_BW, TWPT_GRAY, TWPT_RGB, TWPT_PALETTE}) add(t, t == s.pixelType);
            break;
        case CAP_XFERCOUNT:
            itemType = TWTY_INT16;
            conType = TWON_ONEVALUE;
            // The cast through 16 bits keeps the sign extension of -1 out of the upper half.
            add(TW_UINT32(TW_UINT16(s.xferCount)), true);
            break;
        default:
            return SourceFail(s, TWCC_BADCAP);
    }
    // Both queries ask for a single value, whatever container the script prefers; the default is
    // the first value offered.
    if (msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT) {
        if (msg == MSG_GETDEFAULT) current = 0;
        conType = TWON_ONEVALUE;
    }
    const HGLOBAL block = MakeContainer(s, conType, itemType, values, count, current);
    if (!block) return SourceFail(s, TWCC_LOWMEMORY);
    cap->ConType = conType;
    cap->hContainer = block;
    return TWRC_SUCCESS;
}

// Settings can be changed while the source is open but not yet enabled, so they stay fixed during
// a batch.
TW_UINT16 SetCapability(SourceData& s, TW_CAPABILITY* cap) noexcept
{
    if (s.state != SOURCE_OPEN) return SourceFail(s, TWCC_SEQERROR);
    TW_UINT32 v = 0;
    if (!ReadSetValue(*cap, &v)) return SourceFail(s, TWCC_BADVALUE);
    switch (cap->Cap) {
        case ICAP_XFERMECH:
            // The range check comes first because v is an index into Mechanisms.
            if (v > TWSX_MEMORY || !s.script.Mechanisms[v]) return SourceFail(s, TWCC_BADVALUE);
            s.mechanism = TW_UINT16(v);
            return TWRC_SUCCESS;
        case ICAP_PLANARCHUNKY:
            if (v != TWPC_CHUNKY && !(v == TWPC_PLANAR && s.script.Planar))
                return SourceFail(s, TWCC_BADVALUE);
            s.planarChunky = TW_UINT16(v);
            return TWRC_SUCCESS;
        case ICAP_PIXELFLAVOR:
            // The flavor is fixed by the script, so setting it succeeds just for the value it
            // already has.
            return v == s.script.PixelFlavor ? TW_UINT16(TWRC_SUCCESS) : SourceFail(s, TWCC_BADVALUE);
        case ICAP_PIXELTYPE:
            if (v > TWPT_PALETTE) return SourceFail(s, TWCC_BADVALUE);
            s.pixelType = TW_UINT16(v);
            // The scripted bit depth belongs to the scripted pixel type; for another type 0 is
            // passed in its place.
            s.depth = PictureDepth(s.pixelType, s.pixelType == s.script.PixelType ? s.script.BitDepth : 0);
            return TWRC_SUCCESS;
        case CAP_XFERCOUNT: {
            // Accepts -1 and positive counts: 0xFFFF becomes -1 and passes, 0xFFFE becomes -2 and
            // is refused, as is 0.
            const int16_t n = int16_t(TW_UINT16(v));
            if (n == 0 || n < -1) return SourceFail(s, TWCC_BADVALUE);
            s.xferCount = n;
            return TWRC_SUCCESS;
        }
        default:
            return SourceFail(s, TWCC_BADCAP);
    }
}

TW_UINT16 Capability(SourceData& s, TW_UINT16 msg, TW_CAPABILITY* cap) noexcept
{
    if (!cap) return SourceFail(s, TWCC_BADVALUE);
    if (s.state < SOURCE_OPEN) return SourceFail(s, TWCC_SEQERROR);
    switch (msg) {
        case MSG_GET:
        case MSG_GETCURRENT:
        case MSG_GETDEFAULT:
            return GetCapability(s, msg, cap);
        case MSG_SET:
            return SetCapability(s, cap);
        default:
            return SourceFail(s, TWCC_BADPROTOCOL);
    }
}

// ---------------------------------------------------------------------------
// The interface and its events

TW_UINT16 Enable(SourceData& s, TW_USERINTERFACE* ui) noexcept
{
    if (!ui) return SourceFail(s, TWCC_BADVALUE);
    if (s.state != SOURCE_OPEN) return SourceFail(s, TWCC_SEQERROR);
    if (SourceFailsAt(s, SourcePoint::EnableDs)) return SourceFail(s, s.script.FailCode);
    // A parent that is not a live window is treated as none.
    const HWND parent = ui->hParent && IsWindow(ui->hParent) ? ui->hParent : HWND{};
    s.state = SOURCE_ENABLED;
    s.pendingEvent = MSG_NULL;
    if (ui->ShowUI) {
        if (!SourceShowUi(s, parent)) {
            // The state was raised before the window was made, so it has to be put back when that
            // fails.
            s.state = SOURCE_OPEN;
            return SourceFail(s, TWCC_LOWMEMORY);
        }
        // The window that gets the notification must be set before SourcePostEvent below, which
        // posts to it.
        s.notifyWindow = s.ui;
    } else {
        s.notifyWindow = parent;
    }
    // Without an interface the source scans at once, as it does when told to.
    if (!ui->ShowUI || s.script.AutoScan) SourcePostEvent(s, MSG_XFERREADY);
    return TWRC_SUCCESS;
}

// Works from the enabled state alone: a ready source must first end or reset its batch. Clearing
// the window and the pending event drops a notification that was not yet handled.
TW_UINT16 Disable(SourceData& s) noexcept
{
    if (s.state != SOURCE_ENABLED) return SourceFail(s, TWCC_SEQERROR);
    if (SourceFailsAt(s, SourcePoint::DisableDs)) return SourceFail(s, s.script.FailCode);
    SourceHideUi(s);
    s.notifyWindow = HWND{};
    s.pendingEvent = MSG_NULL;
    s.state = SOURCE_OPEN;
    return TWRC_SUCCESS;
}

// The application passes its messages through here. The source's own notification becomes a TWAIN
// event, messages for its dialog are consumed, and the rest go back as TWRC_NOTDSEVENT for normal
// dispatch.
TW_UINT16 ProcessEvent(SourceData& s, TW_EVENT* event) noexcept
{
    if (!event || !event->pEvent) return SourceFail(s, TWCC_BADVALUE);
    // Cleared first, so the application sees MSG_NULL unless an event is really delivered.
    event->TWMessage = MSG_NULL;
    if (s.state < SOURCE_ENABLED) return TWRC_NOTDSEVENT;
    MSG* msg = static_cast<MSG*>(event->pEvent);
    if (msg->message == SOURCE_NOTIFY && msg->hwnd == s.notifyWindow) {
        // The window message carries no data; the event is kept in the record and taken once. A
        // repeated notification then yields MSG_NULL.
        const TW_UINT16 e = s.pendingEvent;
        s.pendingEvent = MSG_NULL;
        if (e == MSG_XFERREADY) {
            if (s.state != SOURCE_ENABLED) return TWRC_DSEVENT;
            s.state = SOURCE_READY;
            // The smaller of the two limits applies: a count of 3 with 5 scripted images gives 3,
            // and a count of -1 gives all 5.
            s.pending = s.xferCount > 0 ? std::min<int16_t>(s.xferCount, s.script.Images) : s.script.Images;
            s.imageNumber = 0;
            SourceResetStrips(s);
            SourceUpdateUi(s);
        }
        event->TWMessage = e;
        return TWRC_DSEVENT;
    }
    if (s.ui && IsWindow(s.ui) && IsDialogMessage(s.ui, msg)) return TWRC_DSEVENT;
    return TWRC_NOTDSEVENT;
}

// ---------------------------------------------------------------------------
// The batch

TW_UINT16 PendingXfers(SourceData& s, TW_UINT16 msg, TW_PENDINGXFERS* p) noexcept
{
    if (!p) return SourceFail(s, TWCC_BADVALUE);
    switch (msg) {
        case MSG_GET:
            if (s.state < SOURCE_OPEN) return SourceFail(s, TWCC_SEQERROR);
            p->Count = TW_UINT16(s.state >= SOURCE_READY ? s.pending : 0);
            return TWRC_SUCCESS;
        case MSG_ENDXFER:
            if (s.state != SOURCE_READY && s.state != SOURCE_TRANSFERRING)
                return SourceFail(s, TWCC_SEQERROR);
            // Checked before the counters move, so after a scripted failure the same image is
            // still the current one.
            if (SourceFailsAt(s, SourcePoint::EndXfer, s.imageNumber))
                return SourceFail(s, s.script.FailCode);
            if (s.pending > 0) --s.pending;
            ++s.imageNumber;
            SourceResetStrips(s);
            // With two images pending, the first end leaves 1 and the ready state; the second
            // leaves 0 and returns to enabled, from where the source can be disabled.
            s.state = s.pending > 0 ? SOURCE_READY : SOURCE_ENABLED;
            p->Count = TW_UINT16(s.pending);
            SourceUpdateUi(s);
            return TWRC_SUCCESS;
        case MSG_RESET:
            // The rest of the batch can be dropped between images, but not during a transfer,
            // which has to be ended first.
            if (s.state != SOURCE_READY) return SourceFail(s, TWCC_SEQERROR);
            s.pending = 0;
            s.state = SOURCE_ENABLED;
            p->Count = 0;
            SourceUpdateUi(s);
            return TWRC_SUCCESS;
        default:
            return SourceFail(s, TWCC_BADPROTOCOL);
    }
}

// ---------------------------------------------------------------------------
// The entry

TW_UINT16 Control(SourceData& s, TW_IDENTITY* origin, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) noexcept
{
    switch (dat) {
        case DAT_IDENTITY:
            switch (msg) {
                case MSG_GET: {
                    auto* id = static_cast<TW_IDENTITY*>(data);
                    if (!id) return SourceFail(s, TWCC_BADVALUE);
                    // The manager asks for the identity while listing, without opening the source,
                    // so a closed source reads the script afresh; an open one answers from the
                    // script it was opened with.
                    FillIdentity(s.state == SOURCE_CLOSED ? TestSourceReadScript() : s.script, id);
                    return TWRC_SUCCESS;
                }
                case MSG_OPENDS:
                    return origin ? OpenDs(s, origin, static_cast<TW_IDENTITY*>(data))
                                  : SourceFail(s, TWCC_BADVALUE);
                case MSG_CLOSEDS:
                    // An enabled source has to be disabled before it can be closed. A scripted
                    // failure below leaves it open.
                    if (s.state != SOURCE_OPEN) return SourceFail(s, TWCC_SEQERROR);
                    if (SourceFailsAt(s, SourcePoint::CloseDs)) return SourceFail(s, s.script.FailCode);
                    FreeOwnContainers(s);
                    s.state = SOURCE_CLOSED;
                    s.task = HTASK{};
                    return TWRC_SUCCESS;
                default:
                    return SourceFail(s, TWCC_BADPROTOCOL);
            }
        case DAT_STATUS: {
            auto* status = static_cast<TW_STATUS*>(data);
            if (msg != MSG_GET || !status) return SourceFail(s, TWCC_BADVALUE);
            *status = TW_STATUS{s.condition, 0};
            // The condition is handed out once and then cleared.
            s.condition = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        }
        case DAT_CAPABILITY:
            return Capability(s, msg, static_cast<TW_CAPABILITY*>(data));
        case DAT_USERINTERFACE:
            if (msg == MSG_ENABLEDS) return Enable(s, static_cast<TW_USERINTERFACE*>(data));
            if (msg == MSG_DISABLEDS) return Disable(s);
            return SourceFail(s, TWCC_BADPROTOCOL);
        case DAT_EVENT:
            if (msg != MSG_PROCESSEVENT) return SourceFail(s, TWCC_BADPROTOCOL);
            return ProcessEvent(s, static_cast<TW_EVENT*>(data));
        case DAT_PENDINGXFERS:
            return PendingXfers(s, msg, static_cast<TW_PENDINGXFERS*>(data));
        case DAT_SETUPMEMXFER:
            if (msg != MSG_GET) return SourceFail(s, TWCC_BADPROTOCOL);
            return SourceSetupMemXfer(s, static_cast<TW_SETUPMEMXFER*>(data));
        case DAT_SETUPFILEXFER:
            return SourceSetupFileXfer(s, msg, static_cast<TW_SETUPFILEXFER*>(data));
        default:
            return SourceFail(s, TWCC_BADPROTOCOL);
    }
}

TW_UINT16 Image(SourceData& s, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) noexcept
{
    // The image operations served here are all MSG_GET, so other messages are turned away before
    // the data type is looked at.
    if (msg != MSG_GET) return SourceFail(s, TWCC_BADPROTOCOL);
    switch (dat) {
        case DAT_IMAGEINFO:
            return SourceImageInfo(s, static_cast<TW_IMAGEINFO*>(data));
        case DAT_IMAGEMEMXFER:
            return SourceMemXfer(s, static_cast<TW_IMAGEMEMXFER*>(data));
        case DAT_IMAGENATIVEXFER:
            return SourceNativeXfer(s, static_cast<TW_UINT32*>(data));
        case DAT_IMAGEFILEXFER:
            return SourceFileXfer(s);
        case DAT_PALETTE8:
            return SourcePalette(s, static_cast<TW_PALETTE8*>(data));
        default:
            return SourceFail(s, TWCC_BADPROTOCOL);
    }
}

// The source's exported entry, called by the manager. The caller check compares both the id and
// the task with those stored at open.
TW_UINT16 DS_ENTRY(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) noexcept
{
    SourceData* s = Source();
    if (!s) return TWRC_FAILURE;
    // Once open, only the application that opened the source is served.
    const bool identityGet = dg == DG_CONTROL && dat == DAT_IDENTITY && (msg == MSG_GET || msg == MSG_OPENDS);
    // Identity queries and opens pass from anyone, so a second application can list the source and
    // gets a proper condition when opening it. A closed source skips the check too, which lets the
    // manager fetch the status after a failed open. Refused callers change neither the condition
    // nor the log.
    if (!identityGet && s->state != SOURCE_CLOSED &&
        (!origin || origin->Id != s->app.Id || TaskCurrent() != s->task))
        return TWRC_FAILURE;
    TW_UINT16 rc;
    if (dg == DG_CONTROL)
        rc = Control(*s, origin, dat, msg, data);
    else if (dg == DG_IMAGE)
        rc = Image(*s, dat, msg, data);
    else
        rc = SourceFail(*s, TWCC_BADPROTOCOL);
    // Applications pass on their whole message stream, so events that were not the source's are
    // left out; they would bury the other calls.
    if (!(dg == DG_CONTROL && dat == DAT_EVENT && rc == TWRC_NOTDSEVENT)) Record(dg, dat, msg, rc);
    return rc;
}

int LibMain(HINSTANCE instance, WORD, WORD, LPSTR) noexcept
{
    SourceData* s = ModuleInstanceData<SourceData>(instance);
    if (!s) return 0;
    s->instance = instance;
    s->state = SOURCE_CLOSED;
    return 1;
}

// Runs at unload and releases the window and the kept containers, even if the source was not
// closed properly.
int WEP(int16_t) noexcept
{
    if (SourceData* s = Source()) {
        SourceHideUi(*s);
        FreeOwnContainers(*s);
    }
    return 1;
}

const ModuleExport EXPORTS[] = {
    {"DS_ENTRY", 1, ModuleExportProc(DS_ENTRY)},
    {"WEP", 2, ModuleExportProc(WEP)},
};

const ModuleDesc TESTSRC_MODULE{TESTSRC_FILE, "TESTSRC", MODULE_LIBRARY,        nullptr,           LibMain,
                                WEP,          EXPORTS,   ResourceSet_TESTSRC(), sizeof(SourceData)};

}  // namespace

// Looks the record up by module name at each call, so it gives null once the library is unloaded;
// callers must test for that.
SourceData* Source() noexcept
{
    const HINSTANCE library = GetModuleHandle("TESTSRC");
    return library ? ModuleInstanceData<SourceData>(library) : nullptr;
}

PictureSpec SourceImageSpec(const SourceData& s) noexcept
{
    return PictureOf(s.script, s.pixelType, s.depth);
}

// A negative position matches the point wherever it occurs. With Fail set to EndXfer and FailAt to
// 2, the third image fails, because images are numbered from 0.
bool SourceFailsAt(const SourceData& s, SourcePoint point, int32_t at) noexcept
{
    return s.script.Fail == point && (at < 0 || at == s.script.FailAt);
}

// Cancelling shares FailAt with failing, so one script cannot give the two different positions.
bool SourceCancelsAt(const SourceData& s, SourcePoint point, int32_t at) noexcept
{
    return s.script.Cancel == point && (at < 0 || at == s.script.FailAt);
}

// Replaces an earlier condition that was not yet read, and returns the failure code for the caller
// to pass on.
TW_UINT16 SourceFail(SourceData& s, TW_UINT16 condition) noexcept
{
    s.condition = condition;
    return TWRC_FAILURE;
}

// The event is stored before the message is posted, as ProcessEvent reads it when the message
// arrives. One event is held at a time; a newer one replaces it.
void SourcePostEvent(SourceData& s, TW_UINT16 event) noexcept
{
    s.pendingEvent = event;
    if (s.notifyWindow) PostMessage(s.notifyWindow, SOURCE_NOTIFY, 0, 0);
}

void RegisterTestSource() noexcept
{
    ModuleRegisterBuiltin(TESTSRC_MODULE);
}

}  // namespace twain

// Returns a copy made under the lock, so the caller can walk it while further calls are recorded.
std::vector<TestSourceCall> TestSourceCalls() noexcept
{
    std::lock_guard lock(twain::Log().mutex);
    return twain::Log().calls;
}

void TestSourceClearCalls() noexcept
{
    twain::ResetLog();
}

// Null when the library is not loaded or the window is gone, so a stale handle is not returned.
HWND TestSourceWindow() noexcept
{
    const twain::SourceData* s = twain::Source();
    return s && s->ui && IsWindow(s->ui) ? s->ui : HWND{};
}

// Counts the containers the source keeps to free itself; those left to the application do not
// appear.
size_t TestSourceLiveContainers() noexcept
{
    const twain::SourceData* s = twain::Source();
    return s ? s->containerCount : 0;
}
