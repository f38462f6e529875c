// What the host's request handlers share with the hand-over and the
// acquisition start inside the room.
#pragma once

#include <cstdint>

#include "kernel/wintypes.h"

namespace fotrel {

// A block a peer names: live and at least bytes long.
bool HostPeerBlock(HGLOBAL block, DWORD bytes) noexcept;
// The same for a block the editor is to free or fill: never one of the editor's own.
bool HostPeerBlockToFree(HGLOBAL block, DWORD bytes) noexcept;
// An image made by HOSTCMD_CREATE_IMAGE and not yet finished or discarded.
bool HostPendingHas(int16_t image) noexcept;
// Takes an image off the pending list (closing the cursors still open on
// it); false when it was not pending.
bool HostTakePending(int16_t image) noexcept;
// Opens the document window "untitled - %d" for a document, consuming the
// number only when the window exists.
HWND HostOpenUntitledWindow(int16_t document) noexcept;

// The live scan preview's requests: HOSTCMD_SCAN_BEGIN (the window or 0),
// HOSTCMD_SCAN_ROW and HOSTCMD_SCAN_END.
LRESULT ScanPreviewBegin(LPARAM l) noexcept;
void ScanPreviewRow(LPARAM l) noexcept;
LRESULT ScanPreviewEnd(LPARAM l) noexcept;

}  // namespace fotrel
