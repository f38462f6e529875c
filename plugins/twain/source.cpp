// FRTWAIN's side of the source manager and the source: loading and opening
// the manager, opening, enabling, disabling and closing the default source,
// the capabilities it asks for and reads, the event filter every message
// passes, the commands the editor starts, and the TWAIN error box.
#include <cstdio>
#include <cstring>

#include "kernel/memory.h"
#include "kernel/module.h"
#include "kernel/resource.h"
#include "kernel/strings.h"
#include "kernel/system_info.h"
#include "twain_internal.h"
#include "user/user.h"

namespace frtwain {

using namespace plugcommon;

namespace {

constexpr TW_UINT16 VERSION_MAJOR = 1, VERSION_MINOR = 2;

bool LoadText(UINT id, char* out, int16_t size) noexcept
{
    return LoadString(Twain().instance, id, out, size) > 0;
}

void Activate(HWND window) noexcept
{
    if (window && IsWindow(window)) SetActiveWindow(window);
}

}  // namespace

// Addresses the source by passing its identity as the destination; TwainToManager passes null
// there, which addresses the source manager itself. Without an entry point both answer
// TWRC_FAILURE, so callers can treat a manager that is not loaded like a refused call.
TW_UINT16 TwainToSource(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) noexcept
{
    TwainState& t = Twain();
    if (!t.dsmEntry) return TWRC_FAILURE;
    return t.dsmEntry(&t.appIdentity, &t.sourceIdentity, dg, dat, msg, data);
}

TW_UINT16 TwainToManager(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) noexcept
{
    TwainState& t = Twain();
    if (!t.dsmEntry) return TWRC_FAILURE;
    return t.dsmEntry(&t.appIdentity, nullptr, dg, dat, msg, data);
}

void TwainMessageWhole(HWND owner, UINT textId) noexcept
{
    // The boxes of the helper module keep 127 characters; this text is longer.
    const TwainState& t = Twain();
    char text[256] = "";
    LoadText(textId, text, sizeof text);
    MessageBox(owner && IsWindow(owner) ? owner : GetActiveWindow(), text, t.appName,
               MB_OK | MB_ICONINFORMATION);
}

void TwainMessage(UINT textId) noexcept
{
    const TwainState& t = Twain();
    PlugMessage(t.sourceWindow && IsWindow(t.sourceWindow) ? t.sourceWindow : t.editor, IDS_APP_NAME, textId);
}

// ---------------------------------------------------------------------------
// The error box

void TwainReportError(int16_t n) noexcept
{
    TwainState& t = Twain();
    char title[64] = "", error[128] = "", condition[160] = "";
    LoadText(IDS_TWAIN_ERROR, title, sizeof title);
    LoadText(UINT(IDS_ERROR_BASE + n), error, sizeof error);
    // Without an entry point there is no one to ask for a status. LoadTwainDsm gets this text when
    // it reports TWERR_DSM_ENTRY, as the entry is null there.
    UINT conditionId = IDS_NO_DSM;
    if (t.dsmEntry) {
        TW_STATUS status{};
        // Stays in force when the status call fails or the code is outside 1 to 13: code 5 selects
        // IDS_CONDITION_BASE + 5, code 0 or 14 this text.
        conditionId = IDS_CONDITION_UNKNOWN;
        // Only the codes the table has a text for name one; others are unknown.
        if (TwainToManager(DG_CONTROL, DAT_STATUS, MSG_GET, &status) == TWRC_SUCCESS &&
            status.ConditionCode >= 1 && status.ConditionCode <= 13)
            conditionId = IDS_CONDITION_BASE + status.ConditionCode;
    }
    LoadText(conditionId, condition, sizeof condition);
    // Large enough for all three texts in full: 63 + 127 + 159 characters, the line break and the
    // terminator make 351.
    char text[384];
    std::snprintf(text, sizeof text, "%s\n%s%s", title, error, condition);
    MessageBox(GetFocus(), text, t.appName, MB_OK | MB_ICONEXCLAMATION);
}

// ---------------------------------------------------------------------------
// The source manager

int16_t TwainInitIdentity() noexcept
{
    TwainState& t = Twain();
    TW_IDENTITY& id = t.appIdentity;
    id = TW_IDENTITY{};
    id.Version.MajorNum = VERSION_MAJOR;
    id.Version.MinorNum = VERSION_MINOR;
    id.Version.Language = TWLG_USA;
    id.Version.Country = TWCY_USA;
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 0;
    id.SupportedGroups = TWAIN_SUPPORTED_GROUPS;
    return LoadText(IDS_APP_NAME, id.Version.Info, sizeof id.Version.Info) &&
                   LoadText(IDS_MANUFACTURER, id.Manufacturer, sizeof id.Manufacturer) &&
                   LoadText(IDS_FAMILY, id.ProductFamily, sizeof id.ProductFamily) &&
                   LoadText(IDS_APP_NAME, id.ProductName, sizeof id.ProductName)
               ? int16_t(1)
               : int16_t(0);
}

// Brings the manager up in stages: name texts, path, file, library, entry point, open. Only the
// last two show a box of their own. A library whose manager could not be opened stays loaded, and
// the next attempt uses it again.
int16_t LoadTwainDsm() noexcept
{
    TwainState& t = Twain();
    if (t.dsmOpen) return 1;
    char file[16] = "", entryName[16] = "";
    if (!LoadText(IDS_DSM_FILE, file, sizeof file) || !LoadText(IDS_DSM_ENTRY, entryName, sizeof entryName))
        return 0;
    // The manager is loaded from the very file that was found in the Windows directory.
    char path[128] = "";
    const UINT n = GetWindowsDirectory(path, sizeof path);
    // Counts the backslash and leaves room for the terminator: 10 characters of directory and 9 of
    // file name need 21 bytes of the 128. A directory too long for the buffer gives an n that also
    // fails here.
    if (n == 0 || n + 1 + std::strlen(file) >= sizeof path) return 0;
    std::strcat(path, "\\");
    std::strcat(path, file);
    OFSTRUCT ofs{};
    if (OpenFile(path, &ofs, OF_EXIST) == HFILE_ERROR) return 0;
    if (!t.dsmLibrary) {
        const HINSTANCE library = LoadLibrary(path);
        // In 16-bit Windows a LoadLibrary result up to 32 is an error code, not a handle, so it is
        // not kept.
        if (WORD(library) <= 32) return 0;
        t.dsmLibrary = library;
    }
    t.dsmEntry = reinterpret_cast<DSMENTRYPROC>(GetProcAddress(t.dsmLibrary, entryName));
    if (!t.dsmEntry) {
        TwainReportError(TWERR_DSM_ENTRY);
        FreeLibrary(t.dsmLibrary);
        t.dsmLibrary = HINSTANCE{};
        return 0;
    }
    HWND parent = t.window;
    if (TwainToManager(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parent) != TWRC_SUCCESS) {
        TwainReportError(TWERR_OPEN_DSM);
        return 0;
    }
    t.dsmOpen = true;
    return 1;
}

void TwainCloseDsm() noexcept
{
    TwainState& t = Twain();
    if (!t.dsmOpen) return;
    HWND parent = t.window;
    // When the manager refuses to close, the library and the entry point stay, because it still
    // counts as open and the call can be tried again.
    if (TwainToManager(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parent) != TWRC_SUCCESS) {
        TwainReportError(TWERR_CLOSE_DSM);
        return;
    }
    t.dsmOpen = false;
    // Cleared before the library goes, so that no later call is sent to an address in unloaded
    // code; TwainToManager and TwainToSource return TWRC_FAILURE on null.
    t.dsmEntry = nullptr;
    if (t.dsmLibrary) FreeLibrary(t.dsmLibrary);
    t.dsmLibrary = HINSTANCE{};
}

// ---------------------------------------------------------------------------
// The source

namespace {

// 1 for the maker's sources of version 2.1, 2 for those of 2.0, else 0.
int16_t SourceMode(const TW_IDENTITY& source) noexcept
{
    char maker[40] = "";
    if (!LoadText(IDS_MODE_MAKER, maker, sizeof maker)) return 0;
    char manufacturer[sizeof source.Manufacturer];
    std::memcpy(manufacturer, source.Manufacturer, sizeof manufacturer);
    // The source fills this field and may leave it without a terminator, so the copy is cut at its
    // last byte before strcmp reads it.
    manufacturer[sizeof manufacturer - 1] = 0;
    if (std::strcmp(manufacturer, maker) != 0 || source.Version.MajorNum != 2) return 0;
    if (source.Version.MinorNum == 1) return 1;
    if (source.Version.MinorNum == 0) return 2;
    return 0;
}

bool SourceIsMaker(UINT makerId) noexcept
{
    const TwainState& t = Twain();
    char maker[40] = "";
    if (!LoadText(makerId, maker, sizeof maker)) return false;
    char manufacturer[sizeof t.sourceIdentity.Manufacturer];
    std::memcpy(manufacturer, t.sourceIdentity.Manufacturer, sizeof manufacturer);
    manufacturer[sizeof manufacturer - 1] = 0;
    return std::strcmp(manufacturer, maker) == 0;
}

}  // namespace

int16_t TwainOpenSource() noexcept
{
    TwainState& t = Twain();
    if (t.sourceOpen) return 1;
    if (t.dsmEntry == nullptr) return 0;
    if (TwainToManager(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &t.sourceIdentity) != TWRC_SUCCESS) {
        TwainReportError(TWERR_OPEN_DS);
        return 0;
    }
    t.sourceOpen = true;
    // Read only after the open, because Acquire blanks the product name to ask for the default
    // source and the manager fills in the identity it opened.
    t.sourceMode = SourceMode(t.sourceIdentity);
    return 1;
}

int16_t TwainEnableSource() noexcept
{
    TwainState& t = Twain();
    if (!t.sourceOpen) return 0;
    if (t.sourceEnabled) return 1;
    // Shows the source's own dialog (first field 1) without making it modal (second field 0);
    // t.window is the parent.
    TW_USERINTERFACE ui{1, 0, t.window};
    if (TwainToSource(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
        TwainReportError(TWERR_ENABLE);
        return 0;
    }
    t.sourceEnabled = true;
    return 1;
}

void TwainDisableSource() noexcept
{
    TwainState& t = Twain();
    if (!t.sourceEnabled) return;
    // Cleared before the call, so a nested or later call returns at once and a refusal is reported
    // once, not retried. TwainCloseSource keeps the same order.
    t.sourceEnabled = false;
    TW_USERINTERFACE ui{0, 0, t.window};
    if (TwainToSource(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui) != TWRC_SUCCESS)
        TwainReportError(TWERR_DISABLE);
}

void TwainCloseSource() noexcept
{
    TwainState& t = Twain();
    if (!t.sourceOpen) return;
    t.sourceOpen = false;
    if (TwainToManager(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &t.sourceIdentity) != TWRC_SUCCESS)
        TwainReportError(TWERR_CLOSE_DS);
}

// TWAIN fixes the order: an enabled source has to be disabled before it can be closed. Each step
// returns at once when there is nothing to undo, so this may be called in any state.
void TwainShutSource() noexcept
{
    TwainDisableSource();
    TwainCloseSource();
}

void TwainSelectSource() noexcept
{
    // The dialog works on a copy that begins as the default source, so a cancelled or failed
    // selection leaves the identity in the state as it was.
    TW_IDENTITY scratch{};
    TwainToManager(DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, &scratch);
    const TW_UINT16 rc = TwainToManager(DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &scratch);
    if (rc == TWRC_SUCCESS)
        Twain().sourceIdentity = scratch;
    else if (rc != TWRC_CANCEL)
        TwainReportError(TWERR_SELECT);
}

// ---------------------------------------------------------------------------
// Capabilities

int16_t TwainSetCapability(TW_UINT16 capability, TW_UINT16 value) noexcept
{
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(TW_ONEVALUE));
    if (!block) return 0;
    {
        GlobalLockGuard lock(block);
        if (!lock.Get()) {
            GlobalFree(block);
            return 0;
        }
        const TW_ONEVALUE one{TWTY_UINT16, value};
        std::memcpy(lock.Get(), &one, sizeof one);
    }
    TW_CAPABILITY cap{capability, TWON_ONEVALUE, block};
    const TW_UINT16 rc = TwainToSource(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap);
    GlobalFree(block);
    // Every other code counts as not set, TWRC_CHECKSTATUS included, where the source took only
    // part of the request or another value. Acquire uses the 0 to fall back to file transfer.
    return rc == TWRC_SUCCESS ? 1 : 0;
}

namespace {

// Under Windows 3.x in 386 enhanced mode the source's container is left to
// the source; otherwise it is the asker's and is freed after reading.
bool FreesContainers() noexcept
{
    return !(LOBYTE(LOWORD(GetVersion())) == 3 && (GetWinFlags() & WF_ENHANCED));
}

// Gets a capability and reads its container: 1 with the value read.
int16_t ReadCapability(TW_UINT16 capability, TW_UINT16 msg, ContainerRead read, TW_UINT16* value) noexcept
{
    TW_CAPABILITY cap{capability, 0, HGLOBAL{}};
    if (TwainToSource(DG_CONTROL, DAT_CAPABILITY, msg, &cap) != TWRC_SUCCESS) return 0;
    int16_t result = 0;
    const HGLOBAL block = cap.hContainer;
    if (block && GlobalSize(block) > 0) {
        GlobalLockGuard lock(block);
        const BYTE* p = static_cast<const BYTE*>(lock.Get());
        if (p)
            result =
                TwainReadContainer(std::span<const BYTE>(p, GlobalSize(block)), cap.ConType, read, value);
    }
    if (block && FreesContainers()) GlobalFree(block);
    return result;
}

}  // namespace

int16_t TwainGetXferMech() noexcept
{
    return ReadCapability(ICAP_XFERMECH, MSG_GETCURRENT, ContainerRead::Current, &Twain().xferMech);
}

int16_t TwainGetPixelFlavor() noexcept
{
    return ReadCapability(ICAP_PIXELFLAVOR, MSG_GET, ContainerRead::Current, &Twain().pixelFlavor);
}

int16_t TwainQueryPlanar(bool* planar) noexcept
{
    TW_UINT16 v = 0;
    if (!ReadCapability(ICAP_PLANARCHUNKY, MSG_GET, ContainerRead::Planar, &v)) return 0;
    *planar = v != 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Events

int16_t TwainEventFilter(MSG* msg, HWND editor) noexcept
{
    // Does two jobs: on its own timer it makes the focus changes left over from an earlier
    // message, and it offers messages to the open source. A result of 1 means the source has
    // consumed the message.
    TwainState& t = Twain();
    if (msg->message == WM_TIMER && msg->hwnd == t.window && msg->wParam == TIMER_SOURCE) {
        if (t.lastTransferOk) {
            // Cleared first, so one transfer is followed up on one timer tick only. A source of
            // this maker is then shut; any other gets its window back in front.
            t.lastTransferOk = false;
            if (SourceIsMaker(IDS_CLOSE_AFTER_MAKER)) {
                TwainShutSource();
                t.busy = false;
                Activate(editor);
                return 0;
            }
            Activate(t.sourceWindow);
        }
        if (t.closedOnRequest) {
            t.closedOnRequest = false;
            Activate(editor);
        }
    }
    if (t.dsmOpen && t.sourceOpen) {
        TW_EVENT event{msg, MSG_NULL};
        const TW_UINT16 rc = TwainToSource(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        bool shut = false;
        switch (event.TWMessage) {
            case MSG_XFERREADY:
                t.lastTransferOk = TwainTransferImage(editor) == 1;
                // A mode 2 source was asked for a single image by Acquire, so it is shut after a
                // successful one; after a failed one it stays open.
                shut = t.sourceMode == 2 && t.lastTransferOk;
                break;
            case MSG_CLOSEDSREQ:
                shut = true;
                break;
            default:
                break;
        }
        if (shut) {
            t.sourceWindow = HWND{};
            TwainShutSource();
            t.closedOnRequest = true;
            t.lastTransferOk = false;
            t.busy = false;
        }
        // rc was taken before any shutdown, so the message that closed the source is still
        // reported as the source's.
        return rc == TWRC_DSEVENT ? 1 : 0;
    }
    t.busy = false;
    return 0;
}

// ---------------------------------------------------------------------------
// Commands

namespace {

void Acquire(HWND editor) noexcept
{
    TwainState& t = Twain();
    if (!LoadTwainDsm()) {
        TwainMessageWhole(editor, IDS_NO_DSM);
        return;
    }
    // The default source: the one the user selected last.
    t.sourceIdentity.Id = 0;
    std::memset(t.sourceIdentity.ProductName, 0, sizeof t.sourceIdentity.ProductName);
    if (!TwainOpenSource()) {
        Activate(editor);
        return;
    }
    // Memory transfer is preferred, file transfer the fallback. The second answer is not checked:
    // a source that refuses both keeps the mechanism it has.
    if (!TwainSetCapability(ICAP_XFERMECH, TWSX_MEMORY)) TwainSetCapability(ICAP_XFERMECH, TWSX_FILE);
    bool planar = false;
    if (TwainQueryPlanar(&planar) && planar) TwainSetCapability(ICAP_PLANARCHUNKY, TWPC_PLANAR);
    if (t.sourceMode == 2) TwainSetCapability(CAP_XFERCOUNT, 1);
    if (!TwainEnableSource()) {
        TwainCloseSource();
        Activate(editor);
        return;
    }
    // Just after enabling, the active window is taken to be the source's dialog; later messages
    // and Activate calls use it.
    t.sourceWindow = GetActiveWindow();
    t.busy = true;
}

}  // namespace

void TwainRunCommand(int16_t command, HWND editor) noexcept
{
    enum : int16_t { COMMAND_SELECT = 0, COMMAND_ACQUIRE = 1 };
    if (command != COMMAND_SELECT && command != COMMAND_ACQUIRE) return;
    TwainState& t = Twain();
    // An enabled source with a living window only comes to the front, after a notice if the
    // command was to select. If the window is gone, the source is shut and the command then goes
    // on.
    if (t.sourceEnabled) {
        if (t.sourceWindow && IsWindow(t.sourceWindow)) {
            if (command == COMMAND_SELECT) PlugMessage(editor, IDS_APP_NAME, IDS_ONE_SOURCE);
            Activate(t.sourceWindow);
            return;
        }
        PlugMessage(editor, IDS_APP_NAME, IDS_FORCED_CLOSE);
        TwainShutSource();
        t.busy = false;
        t.lastTransferOk = false;
    }
    if (command == COMMAND_SELECT) {
        // Keeps the user out of the editor while the selection dialog runs. It is enabled again on
        // both outcomes, and before Activate, as a disabled window takes no input.
        if (editor) EnableWindow(editor, FALSE);
        if (LoadTwainDsm())
            TwainSelectSource();
        else
            TwainMessageWhole(editor, IDS_NO_DSM);
        if (editor) EnableWindow(editor, TRUE);
        Activate(editor);
        return;
    }
    Acquire(editor);
}

}  // namespace frtwain
