// The basic types, handles and packing macros of the emulated desktop's API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

// Calling-convention and pointer-size words of 16-bit code have no meaning
// here; they stay so that declarations read as the programs wrote them.
#define FAR
#define NEAR
#define PASCAL
#define WINAPI
#define CALLBACK
#define _far
#define _near
#define _huge
#define huge

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = uint16_t;    // 16 bits, as the programs were built
using INT16 = int16_t;
using BOOL = int16_t;     // a 16-bit int, TRUE or FALSE
using WPARAM = uint16_t;
using LPARAM = int64_t;   // wide enough for a native pointer where a far pointer travelled
using LRESULT = int64_t;
using ATOM = WORD;
using COLORREF = DWORD;
using HFILE = int16_t;    // a DOS file handle; HFILE_ERROR on failure
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPBYTE = BYTE*;
using LPWORD = WORD*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr HFILE HFILE_ERROR = -1;

// Handles are 16-bit values. Each kind is a type of its own so that an HDC
// is never passed where an HWND is wanted; a handle converts to its WORD
// (MAKELONG packs two of them) and is made from a WORD only explicitly.
// 0 and NULL make the null handle. A kind derived from another (a pen from
// a GDI object) converts to the wider kind implicitly.
namespace handle_tags {
struct Any {};
struct Global : Any {};
struct Instance : Any {};
struct Task : Any {};
struct Wnd : Any {};
struct Menu : Any {};
struct Accel : Any {};
struct Rsrc : Any {};
struct Icon : Any {};
struct Gdi : Any {};
struct Dc : Gdi {};
struct Pen : Gdi {};
struct Brush : Gdi {};
struct Font : Gdi {};
struct Bitmap : Gdi {};
struct Palette : Gdi {};
struct Rgn : Gdi {};
struct Drvr : Any {};
}  // namespace handle_tags

template <class Tag>
struct Handle {
    WORD value = 0;
    constexpr Handle() noexcept = default;
    constexpr Handle(std::nullptr_t) noexcept {}
    constexpr explicit Handle(WORD v) noexcept : value(v) {}
    template <class Other,
              std::enable_if_t<std::is_base_of_v<Tag, Other> && !std::is_same_v<Tag, Other>, int> = 0>
    constexpr Handle(Handle<Other> other) noexcept : value(other.value) {}
    constexpr operator WORD() const noexcept { return value; }
};

template <class Tag>
struct std::hash<Handle<Tag>> {
    size_t operator()(Handle<Tag> h) const noexcept { return h.value; }
};

using HANDLE = Handle<handle_tags::Global>;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using HINSTANCE = Handle<handle_tags::Instance>;
using HMODULE = HINSTANCE;
using HTASK = Handle<handle_tags::Task>;
using HWND = Handle<handle_tags::Wnd>;
using HMENU = Handle<handle_tags::Menu>;
using HACCEL = Handle<handle_tags::Accel>;
using HRSRC = Handle<handle_tags::Rsrc>;
using HICON = Handle<handle_tags::Icon>;
using HCURSOR = HICON;
using HGDIOBJ = Handle<handle_tags::Gdi>;
using HDC = Handle<handle_tags::Dc>;
using HPEN = Handle<handle_tags::Pen>;
using HBRUSH = Handle<handle_tags::Brush>;
using HFONT = Handle<handle_tags::Font>;
using HBITMAP = Handle<handle_tags::Bitmap>;
using HPALETTE = Handle<handle_tags::Palette>;
using HRGN = Handle<handle_tags::Rgn>;
using HDRVR = Handle<handle_tags::Drvr>;

constexpr HWND HWND_BROADCAST{WORD(0xFFFF)};

// Packing, with the 16-bit widths of the original.
constexpr DWORD MAKELONG(WORD lo, WORD hi) noexcept { return DWORD(lo) | (DWORD(hi) << 16); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) noexcept { return LPARAM(MAKELONG(lo, hi)); }
constexpr WORD MAKEWORD(BYTE lo, BYTE hi) noexcept { return WORD(lo | (hi << 8)); }
constexpr WORD LOWORD(int64_t v) noexcept { return WORD(uint64_t(v) & 0xFFFF); }
constexpr WORD HIWORD(int64_t v) noexcept { return WORD((uint64_t(v) >> 16) & 0xFFFF); }
constexpr BYTE LOBYTE(WORD v) noexcept { return BYTE(v & 0xFF); }
constexpr BYTE HIBYTE(WORD v) noexcept { return BYTE(v >> 8); }
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) noexcept { return DWORD(r) | (DWORD(g) << 8) | (DWORD(b) << 16); }
constexpr BYTE GetRValue(COLORREF c) noexcept { return BYTE(c); }
constexpr BYTE GetGValue(COLORREF c) noexcept { return BYTE(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) noexcept { return BYTE(c >> 16); }

// Little-endian fields of a byte area the caller has checked the size of
// (the files and records of the 16-bit machine keep its byte order).
inline WORD Le16(const BYTE* p) noexcept { return WORD(p[0] | p[1] << 8); }
inline DWORD Le32(const BYTE* p) noexcept { return DWORD(Le16(p)) | DWORD(Le16(p + 2)) << 16; }
inline void PutLe16(BYTE* p, WORD v) noexcept
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}
inline void PutLe32(BYTE* p, DWORD v) noexcept
{
    PutLe16(p, WORD(v));
    PutLe16(p + 2, WORD(v >> 16));
}

// A native pointer carried in an lParam or an lResult, where Windows passed a far pointer.
inline LPARAM PtrToLParam(const void* p) noexcept { return LPARAM(reinterpret_cast<intptr_t>(p)); }
template <class T>
inline T* LParamToPtr(LPARAM l) noexcept { return reinterpret_cast<T*>(intptr_t(l)); }

struct POINT { int16_t x, y; };
struct SIZE { int16_t cx, cy; };
struct RECT { int16_t left, top, right, bottom; };
using LPPOINT = POINT*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM) noexcept;
using FARPROC = void (*)() noexcept;
