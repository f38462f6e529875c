// The machine's services beside DOS: expanded memory (int 67h), DPMI
// figures (int 31h), the video BIOS and VGA DAC (int 10h, ports 3C7h-3C9h)
// and the disk cache (int 2Fh 4A10h and its SMARTAAR device).
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "dos_internal.h"
#include "kernel/desktop_config.h"
#include "kernel/memory.h"

namespace dosm {

namespace {

constexpr WORD EMS_FRAME_SEGMENT = 0xE000;
constexpr WORD EMS_PAGE_BYTES = 16384;
constexpr WORD EMS_MAX_HANDLES = 255;
// 0xE000 shifted left by four is linear address E0000h, the start of the four windows. MK_FP
// compares in linear form because many segment:offset pairs name the same byte.
constexpr DWORD FRAME_LINEAR = DWORD(EMS_FRAME_SEGMENT) << 4;
// Four pages come to 65536 bytes, one more than a WORD can hold, so this must stay a DWORD.
constexpr DWORD FRAME_BYTES = 4 * EMS_PAGE_BYTES;
// Where vector 67h points: the manager's header when one is loaded, a blank
// block of the BIOS area when none is.
constexpr WORD EMM_SEGMENT = 0xF100;
// A program that looks for the manager's name behind vector 67h finds zeros here, so its
// comparison fails without reading a null pointer.
constexpr WORD BLANK_SEGMENT = 0xF000;
constexpr DWORD STUB_BYTES = 64;

// LIM status codes.
constexpr BYTE EMS_OK = 0x00;
constexpr BYTE EMS_SOFTWARE_FAULT = 0x80;
constexpr BYTE EMS_INVALID_HANDLE = 0x83;
constexpr BYTE EMS_UNDEFINED_FUNCTION = 0x84;
constexpr BYTE EMS_NO_HANDLES = 0x85;
constexpr BYTE EMS_MORE_THAN_TOTAL = 0x87;
constexpr BYTE EMS_MORE_THAN_FREE = 0x88;
constexpr BYTE EMS_ZERO_PAGES = 0x89;
constexpr BYTE EMS_LOGICAL_OUT_OF_RANGE = 0x8A;
constexpr BYTE EMS_PHYSICAL_OUT_OF_RANGE = 0x8B;

using EmsPage = std::array<BYTE, EMS_PAGE_BYTES>;

// What one 16 KB window of the page frame shows. Handle 0 can mean "empty" because EmsAllocate
// numbers handles from 1.
struct Mapping {
    WORD handle = 0;  // 0: nothing mapped
    WORD logical = 0;
};

// The state behind the interrupt, port and query functions. ServicesReset clears it and Configured
// fills in the defaults at the next use.
struct Services {
    // Expanded memory.
    alignas(16) std::array<BYTE, FRAME_BYTES> frame{};
    // The stored copy of each page, by handle and logical page number. While a page is mapped, the
    // program's writes go to the frame, so this copy can be stale until EmsSaveWindow runs.
    std::map<WORD, std::vector<std::unique_ptr<EmsPage>>> handles;
    std::array<Mapping, 4> mapped{};
    // Equals the sum of the page counts in handles. EmsAllocate and EmsRelease must keep the two
    // in step, since the free count is worked out from this figure.
    WORD pagesAllocated = 0;
    std::array<BYTE, STUB_BYTES> emmHeader{};
    std::array<BYTE, STUB_BYTES> blank{};
    // VGA.
    std::array<std::array<BYTE, 3>, 256> dac{};
    // Sixteen palette registers followed by the overscan register at index 16.
    std::array<BYTE, 17> attributes{};
    BYTE pagingMode = 0;
    BYTE colorPage = 0;
    // Reading and writing the DAC each have their own index and their own component counter (0
    // red, 1 green, 2 blue), so a read sequence does not move the write position.
    BYTE writeIndex = 0, readIndex = 0, writeComponent = 0, readComponent = 0;
    bool dacReading = false;
    // DPMI.
    bool lockableReported = true;
    // Disk cache.
    std::array<DiskCacheState, DRIVES> cache{};
    bool configured = false;
};

Services& S() noexcept
{
    static Services services;
    return services;
}

// Kept outside Services, so a registered source survives ServicesReset. Null means Int31 asks the
// global heap.
DpmiFreeBytesSource& FreeSource() noexcept
{
    static DpmiFreeBytesSource source = nullptr;
    return source;
}

// The 16 Windows colours in 6-bit DAC values, in device-colour order.
constexpr BYTE WINDOWS_COLORS[16][3] = {
    {0, 0, 0},    {32, 0, 0}, {0, 32, 0}, {32, 32, 0}, {0, 0, 32}, {32, 0, 32}, {0, 32, 32}, {48, 48, 48},
    {32, 32, 32}, {63, 0, 0}, {0, 63, 0}, {63, 63, 0}, {0, 0, 63}, {63, 0, 63}, {0, 63, 63}, {63, 63, 63},
};

// Reads the desktop's figures the first time a service is used after a reset.
Services& Configured() noexcept
{
    Services& s = S();
    if (s.configured) return s;
    s.configured = true;
    // Programs detect the manager by comparing the eight bytes at offset 10 of the segment in
    // vector 67h with this name. The length of 8 leaves out the terminating zero.
    std::memcpy(s.emmHeader.data() + 10, "EMMXXXX0", 8);
    for (int i = 0; i < 16; ++i) {
        // Attribute n selects DAC register n, so colours 0 to 15 reach the Windows colours
        // directly. The overscan register and DAC registers 16 to 255 keep the zeros of the reset.
        s.attributes[size_t(i)] = BYTE(i);
        for (int k = 0; k < 3; ++k) s.dac[size_t(i)][size_t(k)] = WINDOWS_COLORS[i][k];
    }
    // Drives 0 and 1 are the floppies A: and B:, and differ from the fixed disks in the second
    // flag.
    for (int d = 0; d < DRIVES; ++d) s.cache[size_t(d)] = {true, d >= 2};
    return s;
}

bool EmsPresent() noexcept
{
    return Desktop().ems;
}
WORD EmsTotalPages() noexcept
{
    return Desktop().emsPages;
}

// Copies a window's bytes back to the page they came from. An empty window, or one whose handle or
// page can't be found, is left alone, so callers need not check first.
void EmsSaveWindow(Services& s, int window) noexcept
{
    const Mapping m = s.mapped[size_t(window)];
    if (m.handle == 0) return;
    auto it = s.handles.find(m.handle);
    if (it != s.handles.end() && m.logical < it->second.size())
        std::memcpy(it->second[m.logical]->data(), s.frame.data() + size_t(window) * EMS_PAGE_BYTES,
                    EMS_PAGE_BYTES);
}

// Mapping copies 16 KB between the store and the frame, because a program holds plain pointers
// into the frame. The three checks come before any copying, so a refused call changes neither the
// windows nor the store. Their order decides the code: a bad handle is reported even if the window
// number is bad too.
BYTE EmsMap(Services& s, WORD handle, BYTE physical, WORD logical) noexcept
{
    auto it = s.handles.find(handle);
    if (it == s.handles.end()) return EMS_INVALID_HANDLE;
    if (physical > 3) return EMS_PHYSICAL_OUT_OF_RANGE;
    if (logical != 0xFFFF && logical >= it->second.size()) return EMS_LOGICAL_OUT_OF_RANGE;
    // The window's present page goes back to its store first.
    EmsSaveWindow(s, physical);
    // Another window showing the same page hands its contents over too.
    for (int w = 0; w < 4; ++w)
        if (w != physical && s.mapped[size_t(w)].handle == handle && s.mapped[size_t(w)].logical == logical)
            EmsSaveWindow(s, w);
    // FFFFh unmaps. The page was saved above, so forgetting the mapping loses nothing; the old
    // bytes stay visible in the frame until another page is mapped there.
    if (logical == 0xFFFF) {
        s.mapped[physical] = {};
        return EMS_OK;
    }
    // This must follow the saves. If window 0 shows page 2 with fresh writes and page 2 is now
    // mapped into window 1, the store has to receive window 0's bytes first, or window 1 would
    // show the old ones.
    std::memcpy(s.frame.data() + size_t(physical) * EMS_PAGE_BYTES, it->second[logical]->data(),
                EMS_PAGE_BYTES);
    s.mapped[physical] = {handle, logical};
    return EMS_OK;
}

// The checks run from the request to the machine's limits. With 64 pages in total and 60 taken, a
// request for 65 gives 87h and one for 5 gives 88h. The handle is written only on success.
BYTE EmsAllocate(Services& s, WORD pages, WORD& handle) noexcept
{
    if (pages == 0) return EMS_ZERO_PAGES;
    if (pages > EmsTotalPages()) return EMS_MORE_THAN_TOTAL;
    if (pages > EmsTotalPages() - s.pagesAllocated) return EMS_MORE_THAN_FREE;
    if (s.handles.size() >= EMS_MAX_HANDLES) return EMS_NO_HANDLES;
    // Takes the lowest free number: with handles 1 and 3 open the next is 2. The limit checked
    // above keeps the search at or below 255.
    WORD h = 1;
    while (s.handles.count(h)) ++h;
    std::vector<std::unique_ptr<EmsPage>> store;
    store.reserve(pages);
    // make_unique zeroes each page, so a new owner does not see bytes left by an earlier one.
    for (WORD i = 0; i < pages; ++i) store.push_back(std::make_unique<EmsPage>());
    s.handles[h] = std::move(store);
    s.pagesAllocated = WORD(s.pagesAllocated + pages);
    handle = h;
    return EMS_OK;
}

BYTE EmsRelease(Services& s, WORD handle) noexcept
{
    auto it = s.handles.find(handle);
    if (it == s.handles.end()) return EMS_INVALID_HANDLE;
    // Handle numbers are reused, so a mapping left behind would make a later EmsSaveWindow copy
    // this window's old bytes into a page of the handle's next owner.
    for (auto& m : s.mapped)
        if (m.handle == handle) m = {};
    s.pagesAllocated = WORD(s.pagesAllocated - it->second.size());
    s.handles.erase(it);
    return EMS_OK;
}

// An explicit buffer takes precedence over the pointer in ES. The result may be null, which the
// callers test before copying.
BYTE* VgaBufferOf(DOSREGS& regs, void* buffer) noexcept
{
    return static_cast<BYTE*>(buffer ? buffer : regs.esPtr);
}

// First DAC register of the current colour page. Mode 0 has 4 pages of 64 registers, mode 1 has 16
// pages of 16, so page 2 starts at 128 or at 32. Masking here matters because a mode change keeps
// the page: page 9 chosen in mode 1 counts as page 1 in mode 0.
WORD DacBase(const Services& s) noexcept
{
    return s.pagingMode == 0 ? WORD((s.colorPage & 3) << 6) : WORD((s.colorPage & 15) << 4);
}

}  // namespace

// Returns the services to their state before first use. Clearing configured is what makes the next
// call load the default palette and cache flags again; until then the tables hold zeros.
void ServicesReset() noexcept
{
    Services& s = S();
    s.handles.clear();
    s.mapped = {};
    s.pagesAllocated = 0;
    s.frame.fill(0);
    s.dac = {};
    s.attributes = {};
    s.pagingMode = 0;
    s.colorPage = 0;
    s.writeIndex = s.readIndex = s.writeComponent = s.readComponent = 0;
    s.dacReading = false;
    s.lockableReported = true;
    s.configured = false;
}

bool DiskCacheDevicePresent() noexcept
{
    // The device exists for the value 1 alone, while Int2F answers for any value but 0, so another
    // non-zero value gives a cache that is reached through the interrupt only.
    return Desktop().diskCache == 1;
}

// The device's control record: byte 2 is the write-behind switch of the fixed disks.
WORD DiskCacheIoctlRead(BYTE* buffer, WORD count) noexcept
{
    Services& s = Configured();
    BYTE record[44] = {};
    record[0] = 4;  // major version
    record[1] = 0;
    // Drive 2 speaks for the fixed disks. DiskCacheIoctlWrite sets them alike, but int 2Fh can
    // change a single drive, and then this byte tells about drive 2 alone.
    record[2] = s.cache[2].writeBehind ? 1 : 0;
    // A short request gets the front of the record, a long one gets 44 bytes, and the result tells
    // the caller which.
    const WORD n = std::min<WORD>(count, sizeof record);
    if (buffer) std::memcpy(buffer, record, n);
    return n;
}

WORD DiskCacheIoctlWrite(const BYTE* buffer, WORD count) noexcept
{
    Services& s = Configured();
    if (!buffer || count == 0) return 0;
    // The first byte is the command: 2 turns write-behind off, 3 turns it on. Other commands
    // change nothing but are still reported as fully written.
    if (buffer[0] == 2 || buffer[0] == 3)
        for (int d = 2; d < DRIVES; ++d) s.cache[size_t(d)].writeBehind = buffer[0] == 3;
    return count;
}

}  // namespace dosm

using namespace dosm;

// AH selects the function and carries the status back, while AL is returned as it came. Results go
// into BX or DX as each function requires, and a failed call leaves those registers untouched.
void Int67(DOSREGS& regs) noexcept
{
    std::lock_guard lock(Lock());
    Services& s = Configured();
    if (!EmsPresent()) {
        regs.ax = WORD(EMS_SOFTWARE_FAULT << 8);
        return;
    }
    BYTE status = EMS_OK;
    switch (regs.ah()) {
        case 0x40:  // get status
            break;
        case 0x41:  // get page frame segment
            regs.bx = EMS_FRAME_SEGMENT;
            break;
        case 0x42:  // get unallocated page count
            // The min keeps the difference from wrapping to a huge count if the desktop's total is
            // ever below what is already allocated.
            regs.bx = WORD(EmsTotalPages() - std::min(s.pagesAllocated, EmsTotalPages()));
            regs.dx = EmsTotalPages();
            break;
        case 0x43: {  // allocate pages
            WORD handle = 0;
            status = EmsAllocate(s, regs.bx, handle);
            if (status == EMS_OK) regs.dx = handle;
            break;
        }
        case 0x44:  // map or unmap a page
            status = EmsMap(s, regs.dx, regs.al(), regs.bx);
            break;
        case 0x45:  // release a handle and its pages
            status = EmsRelease(s, regs.dx);
            break;
        case 0x46:  // get version
            // Returns at once because the version fills AX itself; the status line at the end
            // would overwrite AH.
            regs.ax = Desktop().emsVersion;
            return;
        case 0x4B:  // get handle count
            regs.bx = WORD(s.handles.size());
            break;
        case 0x4C: {  // get the pages of a handle
            auto it = s.handles.find(regs.dx);
            if (it == s.handles.end())
                status = EMS_INVALID_HANDLE;
            else
                regs.bx = WORD(it->second.size());
            break;
        }
        default:
            status = EMS_UNDEFINED_FUNCTION;
            break;
    }
    regs.ax = WORD((status << 8) | regs.al());
}

// Success or failure is told by the carry flag, bit 0 of flags. It is cleared on entry and set
// again with an error code in AX, so a stale carry can't look like a failure.
void Int31(DOSREGS& regs, void* buffer) noexcept
{
    std::lock_guard lock(Lock());
    regs.flags &= ~1;
    if (!Desktop().dpmi) {
        regs.ax = 0x8001;  // unsupported function
        regs.flags |= 1;
        return;
    }
    switch (regs.ax) {
        case 0x0604:  // page size in BX:CX
            regs.bx = 0;
            regs.cx = 4096;
            return;
        case 0x0500: {  // free memory information, 48 bytes
            BYTE* out = static_cast<BYTE*>(buffer ? buffer : regs.esPtr);
            if (!out) {
                regs.ax = 0x8021;  // invalid value
                regs.flags |= 1;
                return;
            }
            // Free memory is capped at the budget so that no free figure exceeds its total. With a
            // budget of 16777216 bytes and 10000000 free, the block reports 4096 pages in total
            // and 2441 free.
            const DWORD budget = Desktop().memoryBudget;
            // The global heap's free bytes unless a test registered other figures.
            const DWORD freeBytes = std::min(FreeSource() ? FreeSource()() : GetFreeSpace(0), budget);
            const DWORD fields[9] = {
                freeBytes,         // largest available free block in bytes
                freeBytes / 4096,  // maximum unlocked page allocation
                S().lockableReported ? freeBytes / 4096 : 0xFFFFFFFFu,  // maximum locked page allocation
                budget / 4096,                                          // linear address space in pages
                budget / 4096,                                          // total unlocked pages
                freeBytes / 4096,                                       // free pages
                budget / 4096,                                          // total physical pages
                freeBytes / 4096,                                       // free linear address space in pages
                0,                                                      // size of the paging file in pages
            };
            std::memcpy(out, fields, sizeof fields);
            // The nine fields take 36 bytes. The other 12 are reserved and set to FFh, the DPMI
            // mark for a figure that is not available.
            std::memset(out + sizeof fields, 0xFF, 48 - sizeof fields);
            return;
        }
        default:
            regs.ax = 0x8001;
            regs.flags |= 1;
            return;
    }
}

void Int10(DOSREGS& regs, void* buffer) noexcept
{
    std::lock_guard lock(Lock());
    Services& s = Configured();
    BYTE* data = VgaBufferOf(regs, buffer);
    switch (regs.ax) {
        case 0x1A00:  // display combination code
            // AL = 1Ah is how a caller learns that the function exists.
            regs.ax = 0x001A;
            regs.bx = Desktop().displayCode;
            return;
        case 0x1000:  // set one attribute register
            if (regs.bl() <= 16) s.attributes[regs.bl()] = regs.bh();
            return;
        case 0x1002:  // set all attribute registers and the overscan
            if (data) std::memcpy(s.attributes.data(), data, 17);
            return;
        case 0x1009:  // read all attribute registers and the overscan
            if (data) std::memcpy(data, s.attributes.data(), 17);
            return;
        case 0x1010:  // set one DAC register
            // Red comes in DH, green in CH and blue in CL. The DAC holds 6 bits per component, so
            // the upper two bits are dropped.
            s.dac[BYTE(regs.bx)] = {BYTE(HIBYTE(regs.dx) & 63), BYTE(HIBYTE(regs.cx) & 63),
                                    BYTE(LOBYTE(regs.cx) & 63)};
            return;
        case 0x1012:  // set a block of DAC registers
            // BX is the first register and CX the count. The run stops at the end of the table
            // instead of wrapping: BX = 250 with CX = 10 sets registers 250 to 255. A null buffer
            // sets none.
            for (WORD i = 0; data && i < regs.cx && regs.bx + i < 256; ++i)
                for (int k = 0; k < 3; ++k) s.dac[regs.bx + i][size_t(k)] = BYTE(data[i * 3 + k] & 63);
            return;
        case 0x1013:  // colour paging mode or page
            if (regs.bl() == 0) {
                s.pagingMode = regs.bh() ? 1 : 0;
            } else if (regs.bl() == 1) {
                // The mask follows the mode in force now, so a program sets the mode first. Page 9
                // is kept as 9 in mode 1 but becomes 1 in mode 0.
                s.colorPage = BYTE(regs.bh() & (s.pagingMode == 0 ? 3 : 15));
            }
            return;
        case 0x1015: {  // read one DAC register
            const auto& e = s.dac[regs.bl()];
            regs.dx = WORD((e[0] << 8) | LOBYTE(regs.dx));
            regs.cx = WORD((e[1] << 8) | e[2]);
            return;
        }
        case 0x1017:  // read a block of DAC registers
            for (WORD i = 0; data && i < regs.cx && regs.bx + i < 256; ++i)
                for (int k = 0; k < 3; ++k) data[i * 3 + k] = s.dac[regs.bx + i][size_t(k)];
            return;
        case 0x101A:  // read the colour page state
            regs.bx = WORD((s.colorPage << 8) | s.pagingMode);
            return;
        default:
            return;
    }
}

void Int2F(DOSREGS& regs) noexcept
{
    std::lock_guard lock(Lock());
    Services& s = Configured();
    // The registers stay as they were, so a caller that checks AX for BABEh finds its own 4A10h
    // and concludes that no cache is loaded.
    if (regs.ax != 0x4A10 || Desktop().diskCache == 0) return;  // nobody answers
    switch (regs.bx) {
        case 0x0000:  // installation check
            regs.ax = 0xBABE;
            regs.bp = 0x0500;  // version
            return;
        case 0x0003: {  // drive cache state; BP = drive (0 = A:)
            // FFFFh in DX marks a drive the cache does not know: a number out of range or one
            // without a root. The range test must come first, as the number also indexes the cache
            // table.
            if (regs.bp >= DRIVES || DriveRoot(regs.bp).empty()) {
                regs.ax = 0xBABE;
                regs.dx = 0xFFFF;
                return;
            }
            DiskCacheState& c = s.cache[regs.bp];
            // DL may ask for a change before the state is reported; a value outside 1 to 4 just
            // queries.
            switch (regs.dl()) {
                case 1:
                    c.cached = true;
                    break;
                case 2:
                    c.cached = false;
                    break;
                case 3:
                    c.writeBehind = true;
                    break;
                case 4:
                    c.writeBehind = false;
                    break;
                default:
                    break;
            }
            regs.ax = 0xBABE;
            // The bits are inverted: 80h means not cached and 40h means no write-behind. A cached
            // drive without write-behind gives 40h, one with both gives 0. DH is preserved.
            regs.dx = WORD((regs.dx & 0xFF00) | (c.cached ? 0 : 0x80) | (c.writeBehind ? 0 : 0x40));
            return;
        }
        default:
            return;
    }
}

// Turns a real-mode address into a pointer to the block that stands for it, or null elsewhere.
// E000:4000 and E400:0000 both give E4000h, the start of window 1. Writes through a frame pointer
// reach the page's store when EmsMap next saves that window.
void* MK_FP(WORD segment, WORD offset) noexcept
{
    std::lock_guard lock(Lock());
    Services& s = Configured();
    const DWORD linear = (DWORD(segment) << 4) + offset;
    // The lower bound is tested first because the subtraction is unsigned and would wrap for
    // smaller addresses.
    if (EmsPresent() && linear >= FRAME_LINEAR && linear - FRAME_LINEAR < FRAME_BYTES)
        return s.frame.data() + (linear - FRAME_LINEAR);
    const DWORD emm = DWORD(EMM_SEGMENT) << 4, blank = DWORD(BLANK_SEGMENT) << 4;
    if (EmsPresent() && linear >= emm && linear - emm < STUB_BYTES)
        return s.emmHeader.data() + (linear - emm);
    if (linear >= blank && linear - blank < STUB_BYTES) return s.blank.data() + (linear - blank);
    return nullptr;
}

// The segment vector 67h points into (int 21h 35h).
WORD dosm::EmmVectorSegment() noexcept
{
    return EmsPresent() ? EMM_SEGMENT : BLANK_SEGMENT;
}

// A program writes the first register number to 3C8h and then red, green and blue to 3C9h. After
// each third byte the index moves on, from 255 back to 0, so a whole palette needs one index
// write. Choosing an index restarts at red, even in the middle of a triple.
void outp(WORD port, BYTE value) noexcept
{
    std::lock_guard lock(Lock());
    Services& s = Configured();
    switch (port) {
        case 0x3C7:
            s.readIndex = value;
            s.readComponent = 0;
            s.dacReading = true;
            return;
        case 0x3C8:
            s.writeIndex = value;
            s.writeComponent = 0;
            s.dacReading = false;
            return;
        case 0x3C9:
            s.dac[s.writeIndex][s.writeComponent] = BYTE(value & 63);
            if (++s.writeComponent == 3) {
                s.writeComponent = 0;
                s.writeIndex = BYTE(s.writeIndex + 1);
            }
            return;
        default:
            return;
    }
}

// Reading 3C9h changes state: it steps through the three components and then to the next register,
// starting from the index last written to 3C7h.
BYTE inp(WORD port) noexcept
{
    std::lock_guard lock(Lock());
    Services& s = Configured();
    switch (port) {
        case 0x3C7:
            // Tells which index port was written last: 3 after the read index, 0 after the write
            // index.
            return s.dacReading ? 3 : 0;
        case 0x3C8:
            return s.writeIndex;
        case 0x3C9: {
            const BYTE v = s.dac[s.readIndex][s.readComponent];
            if (++s.readComponent == 3) {
                s.readComponent = 0;
                s.readIndex = BYTE(s.readIndex + 1);
            }
            return v;
        }
        default:
            return 0xFF;
    }
}

// Gives the raw 6-bit components; VgaVisibleColor is the one that scales them to 8 bits.
VgaColor VgaDacEntry(BYTE index) noexcept
{
    std::lock_guard lock(Lock());
    const auto& e = Configured().dac[index];
    return {e[0], e[1], e[2]};
}

BYTE VgaAttribute(BYTE index) noexcept
{
    std::lock_guard lock(Lock());
    return index <= 16 ? Configured().attributes[index] : 0;
}

BYTE VgaColorPage() noexcept
{
    std::lock_guard lock(Lock());
    return Configured().colorPage;
}

BYTE VgaPagingMode() noexcept
{
    std::lock_guard lock(Lock());
    return Configured().pagingMode;
}

// Follows a pixel's colour through the attribute register and the colour page to the DAC. Mode 0
// takes six bits from the attribute and mode 1 four, and DacBase supplies the bits above them, so
// the parts can be joined with OR. By default colour 7 reaches DAC register 7, levels 48, and
// comes out as 192 in each component.
COLORREF VgaVisibleColor(BYTE c) noexcept
{
    std::lock_guard lock(Lock());
    const Services& s = Configured();
    const BYTE attr = s.attributes[c & 15];
    const WORD index = WORD(DacBase(s) | (s.pagingMode == 0 ? (attr & 0x3F) : (attr & 0x0F)));
    const auto& e = s.dac[index & 0xFF];
    // 6 bits to 8, rounded; the Windows colours' levels 32 and 48 give their
    // own 128 and 192 exactly, so a default screen matches the Windows palette.
    auto expand = [](BYTE v) {
        // The general formula would give 130 for level 32 and 194 for level 48, which is why these
        // two are set apart.
        if (v == 32) return BYTE(128);
        if (v == 48) return BYTE(192);
        return BYTE((unsigned(v) * 255 + 31) / 63);
    };
    return RGB(expand(e[0]), expand(e[1]), expand(e[2]));
}

WORD EmsPagesAllocated() noexcept
{
    std::lock_guard lock(Lock());
    return Configured().pagesAllocated;
}

WORD EmsHandlesOpen() noexcept
{
    std::lock_guard lock(Lock());
    return WORD(Configured().handles.size());
}

void DpmiSetFreeBytesSource(DpmiFreeBytesSource source) noexcept
{
    std::lock_guard lock(Lock());
    FreeSource() = source;
}

// ServicesReset turns this back on, so call it after a reset. When off, function 0500h gives
// FFFFFFFFh for the maximum locked allocation.
void DpmiSetLockableReported(bool reported) noexcept
{
    std::lock_guard lock(Lock());
    S().lockableReported = reported;
}

DiskCacheState DiskCacheDrive(BYTE drive) noexcept
{
    std::lock_guard lock(Lock());
    // A drive number past the table reads as a drive with neither caching nor write-behind.
    return drive < DRIVES ? Configured().cache[drive] : DiskCacheState{false, false};
}
