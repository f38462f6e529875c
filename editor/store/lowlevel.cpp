// The editor's machine-level helpers: expanded memory, DPMI, DOS drive calls,
// the video BIOS and VGA DAC, and the loops over memory, rows and bits.
#include <algorithm>
#include <cstring>

#include "store.h"
#include "dos/dos.h"

namespace fotrel {

namespace {

// Reaches the hardware and DOS through register images: an interrupt wrapper loads a function
// number and arguments, raises the interrupt and turns the returned registers or carry flag into a
// plain result. The rest are loops over rows, bits and hex text that trust the caller's counts and
// check no buffer sizes. Three results are kept for each thread: the DPMI page size, the drive
// figures and the bit appender's place. So DpmiFreeMemory must run before DpmiPageSize, a
// free-space call before DosFree is read, and Bits() must be given a target before bits are
// appended.
thread_local DWORD dpmiPageSize = 0;
thread_local DosFreeFigures dosFree{};
thread_local BitAppender bitAppender{};

// DOS calls go through int 21h directly in real mode and through DOS3Call
// otherwise; on this machine both reach the same service.
void DosCall(DOSREGS& regs) noexcept
{
    if (Store().realMode)
        Int21(regs);
    else
        DOS3Call(regs);
}

}  // namespace

// ---------------------------------------------------------------------------
// Expanded memory

WORD EmsDetect(const char* name) noexcept
{
    // The driver's name sits at offset 10 of the segment its int 67h handler
    // lives in; without that name int 67h is never called.
    DOSREGS regs;
    // Asks DOS for the int 67h vector; only the segment in es is used. name must supply at least
    // eight bytes, as that many are compared.
    regs.ax = 0x3567;
    DosCall(regs);
    const BYTE* device = static_cast<const BYTE*>(MK_FP(regs.es, 10));
    if (!device || !name || std::memcmp(device, name, 8) != 0)
        return 0;
    DOSREGS status;
    status.ax = 0x4000;
    Int67(status);
    if (status.ah() != 0)
        return 0;
    DOSREGS version;
    version.ax = 0x4600;
    Int67(version);
    // The version is two decimal digits in one byte, so 0x32 is 3.2 and anything older counts as
    // no expanded memory.
    if (version.ah() != 0 || version.al() < 0x32)
        return 0;
    return version.al();
}

WORD EmsPageFrame() noexcept
{
    DOSREGS regs;
    regs.ax = 0x4100;
    Int67(regs);
    return regs.ah() == 0 ? regs.bx : 0;
}

// A result of 0 means either that no page is free or that the call failed.
WORD EmsFreePages() noexcept
{
    DOSREGS regs;
    regs.ax = 0x4200;
    Int67(regs);
    return regs.ah() == 0 ? regs.bx : 0;
}

// The handle comes back in dx; 0 stands for failure.
WORD EmsAllocate(WORD pages) noexcept
{
    DOSREGS regs;
    regs.ax = 0x4300;
    regs.bx = pages;
    Int67(regs);
    return regs.ah() == 0 ? regs.dx : 0;
}

// Unlike the calls above, this one and EmsRelease return 0 for success. A failure leaves the
// status in the high byte, so 0x8A in ah becomes 0x8A00.
WORD EmsMapPage(WORD handle, WORD physicalPage, WORD logicalPage) noexcept
{
    DOSREGS regs;
    regs.ax = WORD(0x4400 | (physicalPage & 0xFF));
    regs.bx = logicalPage;
    regs.dx = handle;
    Int67(regs);
    return WORD(regs.ax & 0xFF00);
}

WORD EmsRelease(WORD handle) noexcept
{
    DOSREGS regs;
    regs.ax = 0x4500;
    regs.dx = handle;
    Int67(regs);
    return WORD(regs.ax & 0xFF00);
}

// ---------------------------------------------------------------------------
// DPMI

int16_t DpmiFreeMemory(BYTE* info) noexcept
{
    DOSREGS page;
    page.ax = 0x0604;
    Int31(page);
    // The size comes in two halves: bx 0 and cx 0x1000 make 4096. If the host refuses, the earlier
    // value stays, and the memory query below still runs.
    if (!page.Carry())
        dpmiPageSize = DWORD(page.bx) << 16 | page.cx;
    DOSREGS regs;
    regs.ax = 0x0500;
    // The host fills the caller's buffer, which must hold the full 48-byte DPMI structure.
    regs.esPtr = info;
    Int31(regs, info);
    return regs.Carry() ? 0 : 1;
}

DWORD DpmiPageSize() noexcept { return dpmiPageSize; }

// ---------------------------------------------------------------------------
// DOS drives and directories

DosFreeFigures& DosFree() noexcept { return dosFree; }

// Drives count from 0 here but from 1 in DosGetDrive: C: is selected with 2 and reported as 3. The
// return value is DOS's count of drives, not a success flag.
WORD DosSelectDrive(WORD drive) noexcept
{
    DOSREGS regs;
    regs.ax = 0x0E00;
    regs.dx = drive;
    DosCall(regs);
    return regs.al();
}

WORD DosChangeDir(const char* path) noexcept
{
    DOSREGS regs;
    regs.ax = 0x3B00;
    // The cast is only there to fit the register field; DOS reads the path and doesn't change it.
    regs.dsPtr = const_cast<char*>(path);
    DosCall(regs);
    return regs.Carry() ? regs.ax : 0;
}

WORD DosGetDrive() noexcept
{
    DOSREGS regs;
    regs.ax = 0x1900;
    DosCall(regs);
    return WORD(regs.al() + 1);
}

// Drive 0 is the current one and 1 is A:. DOS writes the path without drive letter or leading
// backslash, and the buffer needs 64 bytes. Returns 0 or the DOS error code.
WORD DosGetCurDir(WORD drive, char* buffer) noexcept
{
    DOSREGS regs;
    regs.ax = 0x4700;
    regs.dx = drive;
    regs.dsPtr = buffer;
    DosCall(regs);
    return regs.Carry() ? regs.ax : 0;
}

int16_t DosFreeSpace(WORD drive) noexcept
{
    DOSREGS regs;
    regs.ax = 0x3600;
    regs.dx = drive;
    DosCall(regs);
    // DOS reports an invalid drive this way. The figures of the last good call then stay, so
    // callers must test the result before they read DosFree.
    if (regs.ax == 0xFFFF)
        return -1;
    dosFree.sectorsPerCluster = regs.ax;
    dosFree.availableClusters = regs.bx;
    dosFree.bytesPerSector = regs.cx;
    return 1;
}

// Also fills totalClusters, which DosFreeSpace leaves alone, and reports failure as 0 instead of
// -1. It goes through DOS3Call whatever the mode.
int16_t DosFreeSpaceInfo(WORD drive) noexcept
{
    DOSREGS regs;
    regs.ax = 0x3600;
    regs.dx = drive;
    DOS3Call(regs);
    if (regs.ax == 0xFFFF)
        return 0;
    dosFree.sectorsPerCluster = regs.ax;
    dosFree.availableClusters = regs.bx;
    dosFree.bytesPerSector = regs.cx;
    dosFree.totalClusters = regs.dx;
    return 1;
}

// ---------------------------------------------------------------------------
// Video BIOS and VGA DAC

WORD VgaGetDisplayCode() noexcept
{
    DOSREGS regs;
    regs.ax = 0x1A00;
    Int10(regs);
    // The BIOS echoes 0x1A in al only if it knows the function; otherwise bx means nothing and 0
    // is returned.
    return regs.al() == 0x1A ? regs.bx : 0;
}

// The buffer receives 17 bytes: sixteen palette registers and the border colour.
void VgaGetPaletteRegs(BYTE* buffer) noexcept
{
    DOSREGS regs;
    regs.ax = 0x1009;
    regs.esPtr = buffer;
    Int10(regs, buffer);
}

void VgaSelectColorPage(BYTE page) noexcept
{
    DOSREGS regs;
    regs.ax = 0x1013;
    // The 1 in the low byte asks for a page to be selected; the page number goes in the high byte.
    regs.bx = MAKEWORD(1, page);
    Int10(regs);
}

WORD VgaGetColorPage() noexcept
{
    DOSREGS regs;
    regs.ax = 0x101A;
    Int10(regs);
    return regs.bx;
}

void VgaSetDac(BYTE index, BYTE red, BYTE green, BYTE blue) noexcept
{
    // The ports need no settling time here, so the delays of real hardware go.
    outp(0x3C8, index);
    // The DAC takes red, green and blue in this order through one port, so the three writes can't
    // be swapped. Each is a 6-bit value, as DacScale6 makes them.
    outp(0x3C9, red);
    outp(0x3C9, green);
    outp(0x3C9, blue);
}

// ---------------------------------------------------------------------------
// Memory routines

void FarMove(void* dst, const void* src, WORD n) noexcept
{
    // memmove allows the ranges to overlap.
    if (n) std::memmove(dst, src, n);
}

void FarMoveWords(void* dst, const void* src, WORD n) noexcept
{
    // n counts words; the product is made in size_t, so 40000 words move 80000 bytes instead of
    // wrapping at 16 bits.
    if (n) std::memmove(dst, src, size_t(n) * 2);
}

void FarFill(void* dst, WORD value, WORD n) noexcept
{
    // Only the low byte of value is used, and n counts bytes.
    if (n) std::memset(dst, value & 0xFF, n);
}

void FarFillWords(void* dst, WORD value, WORD n) noexcept
{
    BYTE* p = static_cast<BYTE*>(dst);
    for (WORD i = 0; i < n; ++i) {
        // Written byte by byte, low byte first, so dst may be at an odd address.
        p[2 * i] = LOBYTE(value);
        p[2 * i + 1] = HIBYTE(value);
    }
}

int16_t FarCompare(const void* a, const void* b, WORD n) noexcept
{
    // Gives 1 for equal, the reverse of memcmp's zero; no bytes at all also count as equal.
    return std::memcmp(a, b, n) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Row routines

void RowZoomIn8(BYTE* dst, const BYTE* src, WORD n, WORD f) noexcept
{
    if (f == 0) return;
    for (WORD i = 0; i < n; ++i) {
        // n counts source pixels, so dst needs n * f bytes: 3 pixels at factor 4 fill 12.
        std::memset(dst, src[i], f);
        dst += f;
    }
}

void RowZoomIn24(BYTE* dst, const BYTE* src, WORD n, WORD f) noexcept
{
    for (WORD i = 0; i < n; ++i, src += 3)
        for (WORD k = 0; k < f; ++k, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
}

void RowZoomOut8(BYTE* dst, const BYTE* src, WORD n, WORD f) noexcept
{
    if (f == 0) return;
    // Here n counts the pixels written. Every f-th source pixel is taken without averaging: n 3
    // and f 4 read pixels 0, 4 and 8.
    for (WORD i = 0; i < n; ++i)
        dst[i] = src[size_t(i) * f];
}

void RowZoomOut24(BYTE* dst, const BYTE* src, WORD n, WORD f) noexcept
{
    if (f == 0) return;
    for (WORD i = 0; i < n; ++i) {
        const BYTE* s = src + size_t(i) * f * 3;
        dst[3 * size_t(i)] = s[0];
        dst[3 * size_t(i) + 1] = s[1];
        dst[3 * size_t(i) + 2] = s[2];
    }
}

void RowZoomInSwapRgb(BYTE* dst, const BYTE* src, WORD n, WORD f) noexcept
{
    // A factor of 0 works as 1 here and still copies the row, whereas RowZoomIn24 writes nothing.
    if (f < 2) f = 1;
    for (WORD i = 0; i < n; ++i, src += 3)
        for (WORD k = 0; k < f; ++k, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
}

void RowZoomOutSwapRgb(BYTE* dst, const BYTE* src, WORD n, WORD f) noexcept
{
    if (f == 0) return;
    for (WORD i = 0; i < n; ++i) {
        const BYTE* s = src + size_t(i) * f * 3;
        dst[3 * size_t(i)] = s[2];
        dst[3 * size_t(i) + 1] = s[1];
        dst[3 * size_t(i) + 2] = s[0];
    }
}

void RowSwapRgb(BYTE* dst, const BYTE* src, WORD n) noexcept
{
    for (WORD i = 0; i < n; ++i, src += 3, dst += 3) {
        const BYTE r = src[0], g = src[1], b = src[2];   // dst may be src
        dst[0] = b;
        dst[1] = g;
        dst[2] = r;
    }
}

// dst must be a separate row: the first pixel alone writes three bytes and would destroy source
// pixels not yet read.
void RowGrayToRgb(BYTE* dst, const BYTE* src, WORD n) noexcept
{
    for (WORD i = 0; i < n; ++i, dst += 3)
        dst[0] = dst[1] = dst[2] = src[i];
}

void RowMirror8(BYTE* dst, const BYTE* src, WORD n) noexcept
{
    // In place, the second half would read bytes the first half had already replaced, so dst must
    // not be src.
    for (WORD i = 0; i < n; ++i)
        dst[n - 1 - i] = src[i];
}

void RowMirror24(BYTE* dst, const BYTE* src, WORD n) noexcept
{
    for (WORD i = 0; i < n; ++i) {
        const BYTE* s = src + 3 * size_t(i);
        // Pixels change places but the three bytes within each keep their order.
        BYTE* d = dst + 3 * size_t(n - 1 - i);
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

void RowInvert(BYTE* p, WORD n) noexcept
{
    for (WORD i = 0; i < n; ++i)
        p[i] = BYTE(~p[i]);
}

void RowInvertRuns(BYTE* p, WORD n, WORD skipFirst, WORD k) noexcept
{
    if (k == 0) return;
    // A skipFirst of 0 inverts the first run; any other value leaves it alone. With n 10, k 4 and
    // skipFirst 0, bytes 0 to 3 and 8 to 9 are inverted.
    bool invert = skipFirst == 0;
    for (WORD i = 0; i < n;) {
        // The last run is cut to what is left, so i stops exactly at n and can't wrap.
        const WORD run = WORD(std::min<unsigned>(k, unsigned(n - i)));
        if (invert)
            for (WORD j = 0; j < run; ++j)
                p[i + j] = BYTE(~p[i + j]);
        i = WORD(i + run);
        invert = !invert;
    }
}

void RowCopyInverted(BYTE* dst, const BYTE* src, WORD n) noexcept
{
    for (WORD i = 0; i < n; ++i)
        dst[i] = BYTE(~src[i]);
}

void RowCopyInvertedMasked(BYTE* dst, const BYTE* src, WORD n, BYTE mask) noexcept
{
    // Bits outside the mask come out as 0: mask 0x0F turns 0x03 into 0x0C.
    for (WORD i = 0; i < n; ++i)
        dst[i] = BYTE(mask & ~src[i]);
}

void RowShiftRight4(BYTE* p, WORD n) noexcept
{
    for (WORD i = 0; i < n; ++i)
        p[i] = BYTE(p[i] >> 4);
}

void RowShiftRight1(BYTE* p, WORD n) noexcept
{
    for (WORD i = 0; i < n; ++i)
        p[i] = BYTE(p[i] >> 1);
}

void DacScale6(BYTE* dst, const BYTE* src, WORD n) noexcept
{
    // Brings 8-bit colour down to the DAC's six bits: 255 becomes 63.
    for (WORD i = 0; i < n; ++i)
        dst[i] = BYTE(src[i] >> 2);
}

// ---------------------------------------------------------------------------
// Bits

BitAppender& Bits() noexcept { return bitAppender; }

namespace {

void BitsAppend(BYTE bit) noexcept
{
    BitAppender& a = bitAppender;
    // A count of 0 still appends one bit.
    const WORD count = a.count ? a.count : 1;
    for (WORD i = 0; i < count; ++i) {
        *a.current = BYTE(*a.current << 1 | bit);
        // Five zeros and then three ones make 0x07 and move on to the next byte. Bits enter from
        // the right, so an unfinished byte holds its bits at the low end, unlike the last byte of
        // BitsPack1.
        if (++a.position == 8) {
            a.position = 0;
            ++a.current;
        }
    }
}

}  // namespace

void BitsAppendZeros() noexcept { BitsAppend(0); }
void BitsAppendOnes() noexcept { BitsAppend(1); }

void BitsPack1(BYTE* dst, const BYTE* src, WORD n) noexcept
{
    BYTE acc = 0;
    int bits = 0;
    for (WORD i = 0; i < n; ++i) {
        acc = BYTE(acc << 1 | (src[i] & 1));
        if (++bits == 8) {
            *dst++ = acc;
            acc = 0;
            bits = 0;
        }
    }
    // The last bits move up to the high end: two ones alone give 0xC0. With a multiple of eight
    // nothing more is written.
    if (bits)
        *dst = BYTE(acc << (8 - bits));
}

void BitsUnpack1(BYTE* dst, const BYTE* src, WORD n) noexcept
{
    // The first pixel is the highest bit: pixel 10 is bit 5 of byte 1.
    for (WORD i = 0; i < n; ++i)
        dst[i] = BYTE(src[i >> 3] >> (7 - (i & 7)) & 1);
}

void BitsPack3(BYTE* dst, const BYTE* src, WORD n) noexcept
{
    BYTE acc = 0;
    int bits = 0;
    for (WORD i = 0; i < n; ++i)
        for (int b = 0; b < 3; ++b) {
            // Each value goes out lowest bit first, so 6 becomes 0, 1, 1. Eight values fill three
            // bytes, and a value may straddle two of them.
            acc = BYTE(acc << 1 | (src[i] >> b & 1));
            if (++bits == 8) {
                *dst++ = acc;
                acc = 0;
                bits = 0;
            }
        }
    if (bits)
        *dst = BYTE(acc << (8 - bits));
}

void BitsUnpack3(BYTE* dst, const BYTE* src, WORD n) noexcept
{
    // Counts bits through the whole row, so the third value takes bits 6, 7 and 8 across the byte
    // border, in the order BitsPack3 wrote them.
    size_t bit = 0;
    for (WORD i = 0; i < n; ++i) {
        BYTE v = 0;
        for (int b = 0; b < 3; ++b, ++bit)
            v = BYTE(v | (src[bit >> 3] >> (7 - (bit & 7)) & 1) << b);
        dst[i] = v;
    }
}

// Writes exactly 2 * n characters, high digit first, and no terminating zero.
void HexEncode(char* dst, const BYTE* src, WORD n) noexcept
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    for (WORD i = 0; i < n; ++i) {
        *dst++ = DIGITS[src[i] >> 4];
        *dst++ = DIGITS[src[i] & 15];
    }
}

namespace {

// Digits below ':' give their low four bits; anything else is taken as a
// capital letter and added in whole, so lower-case digits decode to wrong
// values.
BYTE HexNibble(char c) noexcept
{
    const BYTE b = BYTE(c);
    // "7" gives 7, and "A", code 65, gives 10. No character is rejected.
    return b < ':' ? BYTE(b & 15) : BYTE((b - 55) & 0x7F);
}

}  // namespace

void HexDecode(BYTE* dst, const char* src, WORD n) noexcept
{
    // n counts the bytes produced, so 2 * n characters are read: "3F" gives 3 * 16 + 15 = 63.
    for (WORD i = 0; i < n; ++i, src += 2)
        dst[i] = BYTE((HexNibble(src[0]) << 4) + HexNibble(src[1]));
}

void PlanarInterleaveBlock(BYTE* dst, const BYTE* src, WORD rows, WORD width, WORD rowBytes) noexcept
{
    // The planes are packed without row padding, while output rows are rowBytes apart. With 2
    // rows, width 4 and rowBytes 12, plane is 8: the pixel at row 1, column 2 comes from bytes 6,
    // 14 and 22 and goes to bytes 18 to 20. dst must not overlap src.
    const size_t plane = size_t(rows) * width;
    for (WORD i = 0; i < rows; ++i) {
        BYTE* out = dst + size_t(i) * rowBytes;
        const BYTE* r = src + size_t(i) * width;
        for (WORD j = 0; j < width; ++j) {
            out[3 * size_t(j)] = r[j];
            out[3 * size_t(j) + 1] = r[plane + j];
            out[3 * size_t(j) + 2] = r[2 * plane + j];
        }
    }
}

}  // namespace fotrel
