// Resources of modules: the compiled tables, the loading API and the parsers
// of menu, accelerator and dialog templates and of bitmap, cursor and icon files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "memory.h"
#include "wintypes.h"

// ---------------------------------------------------------------------------
// Names and types.
//
// A resource name or type is either an integer (a value up to 0xFFFF in the
// pointer, made by MAKEINTRESOURCE) or a string. A string "#123" names the
// integer 123. String names compare without regard to case.

inline LPCSTR MAKEINTRESOURCE(WORD id) noexcept { return reinterpret_cast<LPCSTR>(uintptr_t(id)); }
inline bool IS_INTRESOURCE(LPCSTR p) noexcept { return reinterpret_cast<uintptr_t>(p) <= 0xFFFF; }
inline WORD RESOURCE_INT(LPCSTR p) noexcept { return WORD(reinterpret_cast<uintptr_t>(p)); }

enum ResourceType : WORD {
    RT_CURSOR_ID = 1,        // a .cur file's bytes, whole
    RT_BITMAP_ID = 2,        // a .bmp file's bytes, whole (file header included)
    RT_ICON_ID = 3,          // an .ico file's bytes, whole
    RT_MENU_ID = 4,          // a menu template
    RT_DIALOG_ID = 5,        // a dialog template
    RT_STRING_ID = 6,        // a block of 16 strings
    RT_FONTDIR_ID = 7,
    RT_FONT_ID = 8,
    RT_ACCELERATOR_ID = 9,   // an accelerator table
    RT_RCDATA_ID = 10,       // raw data
};

#define RT_CURSOR MAKEINTRESOURCE(RT_CURSOR_ID)
#define RT_BITMAP MAKEINTRESOURCE(RT_BITMAP_ID)
#define RT_ICON MAKEINTRESOURCE(RT_ICON_ID)
#define RT_MENU MAKEINTRESOURCE(RT_MENU_ID)
#define RT_DIALOG MAKEINTRESOURCE(RT_DIALOG_ID)
#define RT_STRING MAKEINTRESOURCE(RT_STRING_ID)
#define RT_FONTDIR MAKEINTRESOURCE(RT_FONTDIR_ID)
#define RT_FONT MAKEINTRESOURCE(RT_FONT_ID)
#define RT_ACCELERATOR MAKEINTRESOURCE(RT_ACCELERATOR_ID)
#define RT_RCDATA MAKEINTRESOURCE(RT_RCDATA_ID)

// Memory options written in a script (kept; loading treats all alike).
enum ResourceFlags : WORD {
    RES_MOVEABLE = 0x0010,
    RES_PURE = 0x0020,
    RES_PRELOAD = 0x0040,
    RES_DISCARDABLE = 0x1000,
};

// ---------------------------------------------------------------------------
// The compiled table of a module, as the resource compiler writes it.
//
// Each entry's bytes are data[offset, offset + size). Layouts by type:
//   RT_STRING       string block n (name n) holds ids (n-1)*16 .. (n-1)*16+15:
//                   16 strings, each a length byte then that many characters.
//   RT_MENU         WORD version 0, WORD header size 0, then the items: WORD
//                   flags (MENUTPL_*); a WORD id unless MENUTPL_POPUP; the text
//                   with its terminating 0. A popup's items follow it; the last
//                   item of each level has MENUTPL_END.
//   RT_ACCELERATOR  5-byte entries: BYTE flags (ACCELTPL_*), WORD key, WORD
//                   command; the last entry has ACCELTPL_END.
//   RT_DIALOG       DWORD style, BYTE control count, WORD x, y, cx, cy (dialog
//                   units); menu, class and caption, each a name field; when
//                   the style has DS_SETFONT, WORD point size and the face
//                   name. Then per control: WORD x, y, cx, cy, WORD id, DWORD
//                   style, the class (a byte 0x80..0x85 for the predefined
//                   classes, else a string), the text (a name field), and a
//                   BYTE count of extra bytes that follow.
//                   A name field is a 0 byte (none), 0xFF then a WORD (an
//                   integer), or a string with its terminating 0.
//   RT_BITMAP, RT_CURSOR, RT_ICON: the file's bytes as they stand.
//   RT_RCDATA and named types: the bytes given.
// All WORD and DWORD values are little-endian.

struct ResourceEntry {
    WORD typeId;        // the integer type, or 0 when the type has a name
    LPCSTR typeName;    // the type's name in upper case, or null
    WORD nameId;        // the integer name, or 0 when the resource has a name
    LPCSTR name;        // the name in upper case, or null
    WORD flags;         // ResourceFlags
    DWORD offset;
    DWORD size;
};

struct ResourceSet {
    LPCSTR module;      // the module's name, as given to the compiler
    const ResourceEntry* entries;
    WORD count;
    const BYTE* data;
    DWORD dataSize;
};

// The compiler's output for module M defines ResourceSet_M().
#define DECLARE_RESOURCE_SET(M) const ResourceSet* ResourceSet_##M() noexcept

// Lookups in a set, for code that holds the set itself. Null or empty when missing.
const ResourceEntry* ResourceSetFind(const ResourceSet* set, LPCSTR name, LPCSTR type) noexcept;
std::span<const BYTE> ResourceSetBytes(const ResourceSet* set, LPCSTR name, LPCSTR type) noexcept;
// LoadString on a set.
int16_t ResourceSetLoadString(const ResourceSet* set, UINT id, LPSTR buffer, int16_t bufferMax) noexcept;

// ---------------------------------------------------------------------------
// The loading API, per module instance.

// The resources of a module instance (through the module registry); null for
// an instance that names no module, or a module without resources.
const ResourceSet* ResourcesOfInstance(HINSTANCE instance) noexcept;

HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type) noexcept;
// The resource's bytes in a global block. Loading a loaded resource again
// returns the same block and counts one more use.
HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource) noexcept;
LPVOID LockResource(HGLOBAL resource) noexcept;
inline BOOL UnlockResource(HGLOBAL resource) noexcept { return GlobalUnlock(resource); }
// Drops one use; the block is freed with the last. 0 on success, else non-zero.
BOOL FreeResource(HGLOBAL resource) noexcept;
DWORD SizeofResource(HINSTANCE instance, HRSRC resource) noexcept;
// Copies string id into buffer: at most bufferMax - 1 characters and a
// terminating 0. Returns the characters copied, 0 when the string is missing
// (the buffer then holds an empty string) or bufferMax is 0 or less.
int16_t LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int16_t bufferMax) noexcept;

// The bytes of a resource, straight from the module's table (no global
// block), for the window manager and GDI. Empty when missing.
std::span<const BYTE> ResourceBytes(HINSTANCE instance, LPCSTR name, LPCSTR type) noexcept;

// ---------------------------------------------------------------------------
// Menu templates (LoadMenu reads them from RT_MENU; LoadMenuIndirect takes
// the same layout from memory).

enum MenuTemplateFlags : WORD {
    MENUTPL_GRAYED = 0x0001,
    MENUTPL_INACTIVE = 0x0002,      // disabled, not grey
    MENUTPL_BITMAP = 0x0004,
    MENUTPL_CHECKED = 0x0008,
    MENUTPL_POPUP = 0x0010,
    MENUTPL_MENUBARBREAK = 0x0020,
    MENUTPL_MENUBREAK = 0x0040,
    MENUTPL_END = 0x0080,
    MENUTPL_OWNERDRAW = 0x0100,
    MENUTPL_HELP = 0x4000,          // the item and those after it sit at the bar's right end
};

struct MenuTemplateItem {
    WORD flags = 0;                 // MenuTemplateFlags without MENUTPL_END
    WORD id = 0;                    // 0 for a popup
    std::string text;               // empty with flags 0 and id 0: a separator
    std::vector<MenuTemplateItem> items;   // a popup's items
    bool IsSeparator() const noexcept { return flags == 0 && id == 0 && text.empty(); }
};

// Parses a menu template; false for a damaged one (out fully cleared then).
// At most `depth` levels of popups are accepted.
bool MenuTemplateParse(std::span<const BYTE> bytes, std::vector<MenuTemplateItem>& out,
                       int depth = 16) noexcept;

// ---------------------------------------------------------------------------
// Accelerator tables.

enum AccelTemplateFlags : BYTE {
    ACCELTPL_VIRTKEY = 0x01,
    ACCELTPL_NOINVERT = 0x02,
    ACCELTPL_SHIFT = 0x04,
    ACCELTPL_CONTROL = 0x08,
    ACCELTPL_ALT = 0x10,
    ACCELTPL_END = 0x80,
};

struct AccelEntry {
    BYTE flags;                     // AccelTemplateFlags without ACCELTPL_END
    WORD key;                       // a virtual key, or a character
    WORD cmd;
};

// Parses an accelerator table; false when it is damaged or has no end mark.
bool AccelTableParse(std::span<const BYTE> bytes, std::vector<AccelEntry>& out) noexcept;

// ---------------------------------------------------------------------------
// Dialog templates, in dialog units.

constexpr DWORD DS_SETFONT_STYLE = 0x40L;

// A name field of a template: none, an integer or a string.
struct TemplateName {
    bool present = false;
    WORD id = 0;                    // when isId
    bool isId = false;
    std::string text;
};

struct DialogControlTemplate {
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;
    DWORD style = 0;
    BYTE classAtom = 0;             // 0x80 button .. 0x85 combobox, else 0
    std::string className;          // "BUTTON", "EDIT", "STATIC", "LISTBOX",
                                    // "SCROLLBAR", "COMBOBOX" or the custom name
    TemplateName text;              // the title, or an icon's name
    std::vector<BYTE> extra;
};

struct DialogTemplate {
    DWORD style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    TemplateName menu;
    std::string className;          // empty: the dialog class
    std::string caption;
    WORD pointSize = 0;             // with DS_SETFONT
    std::string faceName;
    std::vector<DialogControlTemplate> controls;
};

// Parses a dialog template; false for a damaged one.
bool DialogTemplateParse(std::span<const BYTE> bytes, DialogTemplate& out) noexcept;

// ---------------------------------------------------------------------------
// Bitmap, cursor and icon files.

struct RgbQuad { BYTE blue, green, red, reserved; };

// A device-independent bitmap: the header's fields, the colour table and the bits.
struct DibImage {
    DWORD headerSize = 0;           // 40, or 12 for a core header
    int32_t width = 0;
    int32_t height = 0;             // positive: rows bottom-up
    WORD planes = 0;
    WORD bitCount = 0;              // 1, 4, 8, 16, 24 or 32
    DWORD compression = 0;          // BI_RGB 0, BI_RLE8 1, BI_RLE4 2
    DWORD sizeImage = 0;            // the bits' size (computed when the file gives 0)
    int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
    DWORD clrUsed = 0, clrImportant = 0;
    std::vector<RgbQuad> colors;    // the colour table (palette)
    std::vector<BYTE> bits;         // rows padded to 4 bytes
    DWORD Stride() const noexcept { return DWORD((uint64_t(width) * bitCount + 31) / 32 * 4); }
};

// Decodes a .bmp file, or a packed DIB (a header, its colours and the bits)
// when the bytes do not start with "BM". False for a damaged one.
bool DibDecode(std::span<const BYTE> bytes, DibImage& out) noexcept;

// One image of a cursor or an icon.
struct IconImage {
    WORD width = 0, height = 0;     // of the image (half the DIB's height)
    WORD hotspotX = 0, hotspotY = 0;   // cursors; 0 for icons
    DibImage xorMask;               // the colour image, height = the image's height
    std::vector<BYTE> andMask;      // 1 bit per pixel, rows padded to 4 bytes, bottom-up
    DWORD AndStride() const noexcept { return DWORD((uint32_t(width) + 31) / 32 * 4); }
};

// Decodes a .cur (cursor true) or .ico file, keeping the image that best fits
// 32x32 (the nearest size, then the most colours). False for a damaged file.
bool IconDecode(std::span<const BYTE> bytes, bool cursor, IconImage& out) noexcept;
