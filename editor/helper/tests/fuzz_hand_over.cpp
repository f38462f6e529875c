// Fuzzes the document hand-over: a helper's document record, buffer
// records, paste control and palette, as HELPERMSG_DONE brings them.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "dos/dos.h"
#include "editor/helper/helper.h"
#include "editor/helper/protocol.h"
#include "editor/shell/shell.h"
#include "kernel/desktop.h"
#include "kernel/memory.h"
#include "kernel/task.h"
#include "user/user.h"

using namespace fotrel;

namespace {

// A block of bytes bytes filled from the input, which it consumes.
HGLOBAL TakeBlock(const uint8_t*& data, size_t& size, size_t bytes)
{
    const HGLOBAL h = bytes ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DWORD(bytes)) : HGLOBAL{};
    if (!h) return HGLOBAL{};
    const size_t n = std::min(size, bytes);
    {
        GlobalLockGuard lock(h);
        if (lock.Get() && n) std::memcpy(lock.Get(), data, n);
    }
    data += n;
    size -= n;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const auto root = std::filesystem::temp_directory_path() / ("fotrel-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    DesktopConfig config;
    config.root = root;
    config.headless = true;
    config.clock = ClockKind::Virtual;
    DesktopStart(config);
    TaskAdoptThread("FUZZ");
    DosFirstStart();
    BufStoreInit();
    DocTableInit();
    ViewTableInit();
    MsgBoxScriptStrict(true);
    std::atexit([] { ::_exit(0); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const BYTE flags = data[0];
    ++data;
    --size;
    HandOverRecord r{};
    r.docRecord = TakeBlock(data, size, sizeof(DocRecord));
    r.image = WORD(TakeBlock(data, size, BUF_RECORD_WIRE_BYTES));
    if (flags & 1) r.mask = WORD(TakeBlock(data, size, BUF_RECORD_WIRE_BYTES));
    if (flags & 2) r.floating = WORD(TakeBlock(data, size, BUF_RECORD_WIRE_BYTES));
    if (flags & 4) r.pasteControl = TakeBlock(data, size, sizeof(PasteControl));
    if (flags & 8) r.palette = TakeBlock(data, size, size_t(flags >> 4) * 48);
    // The records' own storage is not built: adoption refuses what it cannot check.
    const HGLOBAL record = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof r);
    {
        GlobalLockGuard lock(record);
        std::memcpy(lock.Get(), &r, sizeof r);
    }
    GlobalSetOwner(record, HTASK(WORD(0x7777)));  // a helper's block
    for (HGLOBAL h :
         {r.docRecord, HGLOBAL(r.image), HGLOBAL(r.mask), HGLOBAL(r.floating), r.pasteControl, r.palette})
        if (h) GlobalSetOwner(h, HTASK(WORD(0x7777)));
    HandOverReceive(record, 0);
    MsgBoxScriptClear();
    MsgBoxScriptStrict(true);
    // Whatever the editor did not take is the helper's to free.
    for (HGLOBAL h :
         {r.docRecord, HGLOBAL(r.image), HGLOBAL(r.mask), HGLOBAL(r.floating), r.pasteControl, r.palette})
        if (h && GlobalSize(h)) GlobalFree(h);
    int16_t docs[64];
    const int16_t n = DocList(docs);
    for (int16_t i = 0; i < n; ++i) DocFree(docs[i]);
    return 0;
}
