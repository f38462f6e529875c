// Handing GDI objects to another owner: the clipboard takes the bitmaps and
// palettes given to it, so that their maker's ending leaves them alone.
#include "gdi_internal.h"

using namespace gdi;

// The GetObjectType kind of a live object, or 0 for anything else.
int16_t GdiGetObjectType(HGDIOBJ obj) noexcept
{
    EnsureStock();
    const Object* o = Objects().Find(obj);
    if (!o) return 0;
    switch (o->kind) {
        case Kind::Pen:
            return OBJ_PEN;
        case Kind::Brush:
            return OBJ_BRUSH;
        case Kind::Font:
            return OBJ_FONT;
        case Kind::Bitmap:
            return OBJ_BITMAP;
        case Kind::Palette:
            return OBJ_PAL;
        case Kind::Region:
            return OBJ_REGION;
        case Kind::Dc:
            return OBJ_DC;
    }
    return 0;
}

// Owner 0 makes the object the system's: no task's ending deletes it. Stock
// objects and DCs keep their owner.
BOOL GdiSetObjectOwner(HGDIOBJ obj, HTASK owner) noexcept
{
    EnsureStock();
    Object* o = Objects().Find(obj);
    if (!o || o->stock || o->kind == Kind::Dc) return FALSE;
    o->owner = owner;
    return TRUE;
}
