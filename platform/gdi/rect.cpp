// The rectangle helpers: right and bottom edges are exclusive throughout.
#include <algorithm>

#include "gdi/gdi.h"

// Works on 16-bit rectangles passed by pointer. A null pointer makes a call a no-op or gives
// FALSE, while IsRectEmpty takes null as an empty rectangle. IsRectEmpty is the shared test behind
// IntersectRect, UnionRect and SubtractRect, which clear the destination and return FALSE when
// nothing is left.
void SetRect(RECT* rect, int16_t left, int16_t top, int16_t right, int16_t bottom) noexcept
{
    if (rect) *rect = RECT{left, top, right, bottom};
}

void SetRectEmpty(RECT* rect) noexcept
{
    if (rect) *rect = RECT{0, 0, 0, 0};
}

void CopyRect(RECT* dest, const RECT* src) noexcept
{
    if (dest && src) *dest = *src;
}

BOOL IsRectEmpty(const RECT* rect) noexcept
{
    // Crossed edges count as empty just like zero width or height; IntersectRect relies on this.
    return !rect || rect->right <= rect->left || rect->bottom <= rect->top ? TRUE : FALSE;
}

BOOL PtInRect(const RECT* rect, POINT pt) noexcept
{
    return rect && pt.x >= rect->left && pt.x < rect->right && pt.y >= rect->top && pt.y < rect->bottom
               ? TRUE
               : FALSE;
}

BOOL IntersectRect(RECT* dest, const RECT* a, const RECT* b) noexcept
{
    if (!dest) return FALSE;
    if (!a || !b || IsRectEmpty(a) || IsRectEmpty(b)) {
        SetRectEmpty(dest);
        return FALSE;
    }
    // Disjoint inputs give crossed edges: [0, 5) and [8, 12) yield left 8, right 5, caught below.
    // The local also lets dest be the same rectangle as a or b.
    const RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                 std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        SetRectEmpty(dest);
        return FALSE;
    }
    *dest = r;
    return TRUE;
}

BOOL UnionRect(RECT* dest, const RECT* a, const RECT* b) noexcept
{
    if (!dest || !a || !b) return FALSE;
    // An empty operand is left out, so its stray coordinates cannot stretch the union.
    const bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
    if (ea && eb) {
        SetRectEmpty(dest);
        return FALSE;
    }
    if (ea)
        *dest = *b;
    else if (eb)
        *dest = *a;
    else
        *dest = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                     std::max(a->bottom, b->bottom)};
    return TRUE;
}

// a without b, when what is left is still a rectangle; else a itself.
BOOL SubtractRect(RECT* dest, const RECT* a, const RECT* b) noexcept
{
    if (!dest || !a || !b) return FALSE;
    RECT r = *a, x;
    // Taking (6,0,20,10) from (0,0,10,10) overlaps in (6,0,10,10), which spans the full height and
    // touches the right edge, so right becomes 6.
    if (IntersectRect(&x, a, b)) {
        if (x.top == r.top && x.bottom == r.bottom) {
            // When b covers a, this moves left onto the right edge, and the empty test below
            // reports FALSE.
            if (x.left == r.left)
                r.left = x.right;
            else if (x.right == r.right)
                r.right = x.left;
        } else if (x.left == r.left && x.right == r.right) {
            if (x.top == r.top)
                r.top = x.bottom;
            else if (x.bottom == r.bottom)
                r.bottom = x.top;
        }
    }
    if (IsRectEmpty(&r)) {
        SetRectEmpty(dest);
        return FALSE;
    }
    *dest = r;
    return TRUE;
}

void OffsetRect(RECT* rect, int16_t dx, int16_t dy) noexcept
{
    if (!rect) return;
    rect->left = int16_t(rect->left + dx);
    rect->right = int16_t(rect->right + dx);
    rect->top = int16_t(rect->top + dy);
    rect->bottom = int16_t(rect->bottom + dy);
}

void InflateRect(RECT* rect, int16_t dx, int16_t dy) noexcept
{
    if (!rect) return;
    // Negative amounts shrink the rectangle and may cross its edges, which IsRectEmpty then
    // reports as empty.
    rect->left = int16_t(rect->left - dx);
    rect->right = int16_t(rect->right + dx);
    rect->top = int16_t(rect->top - dy);
    rect->bottom = int16_t(rect->bottom + dy);
}

BOOL EqualRect(const RECT* a, const RECT* b) noexcept
{
    // Edges are compared as numbers, so two empty rectangles at different places are not equal.
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom
               ? TRUE
               : FALSE;
}
