#!/usr/bin/env python3
# Draws the editor's pictures: the program icon, the document background
# pattern, the tool bar buttons, the swatch frames of the tool box, the
# colour panel's pictures (background, strip, marker, digits and labels,
# brush shape cells), the cursors and the start-up logo (frqp.nbm, laid out as INSTALL\FRQP.NBM).
# Run it again after changing a picture; it rewrites the .bmp, .cur, .ico and
# .nbm files beside it (the logo takes a minute). With --preview DIR it also
# writes enlarged PNG copies there, to look at.
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from dib_writer import info_header, pack_rows, palette_bytes  # noqa: E402

# The sixteen colours of the standard VGA palette, in the usual order.
VGA = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DKRED, DKGREEN, DKYELLOW, DKBLUE, DKMAGENTA, DKCYAN, LTGRAY = range(8)
DKGRAY, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(8, 16)


# ---------------------------------------------------------------------------
# A canvas of palette indices (None = transparent) and shapes given as
# inside-tests on a design grid, so that one drawing serves every size.

class Canvas:
    def __init__(self, w, h, fill=None):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x] if 0 <= x < self.w and 0 <= y < self.h else None

    def hline(self, x0, x1, y, c):
        for x in range(x0, x1 + 1):
            self.set(x, y, c)

    def vline(self, x, y0, y1, c):
        for y in range(y0, y1 + 1):
            self.set(x, y, c)

    def fill_rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            self.hline(x0, x1, y, c)


class Area:
    """Maps a design grid of `grid` units onto an n-pixel square at (ox, oy)."""

    def __init__(self, canvas, ox, oy, n, grid=16.0):
        self.c, self.ox, self.oy, self.n, self.k = canvas, ox, oy, n, n / grid

    def mask(self, inside):
        m = set()
        for py in range(self.n):
            for px in range(self.n):
                u, v = (px + 0.5) / self.k, (py + 0.5) / self.k
                if inside(u, v):
                    m.add((px, py))
        return m

    def paint(self, m, c):
        for (px, py) in m:
            self.c.set(self.ox + px, self.oy + py, c)

    def shape(self, inside, fill, outline=BLACK):
        """Fills a shape and draws its edge pixels in the outline colour."""
        m = self.mask(inside)
        for (px, py) in m:
            edge = any((px + dx, py + dy) not in m for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            c = outline if edge and outline is not None else fill
            if c is not None:
                self.c.set(self.ox + px, self.oy + py, c)
        return m

    def solid(self, inside, fill=BLACK, halo=WHITE):
        """Fills a shape and rings it outside with a one-pixel halo, so that a
        thin black cursor line shows on dark and light ground alike."""
        m = self.mask(inside)
        self.paint(m, fill)
        for (px, py) in m:
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    q = (px + dx, py + dy)
                    if q not in m and self.c.get(self.ox + q[0], self.oy + q[1]) is None:
                        self.c.set(self.ox + q[0], self.oy + q[1], halo)
        return m

    def ants(self, inside, a=BLACK, b=WHITE):
        """Only the edge of a shape, in two-pixel dashes like a moving outline."""
        m = self.mask(inside)
        for (px, py) in m:
            if any((px + dx, py + dy) not in m for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                self.c.set(self.ox + px, self.oy + py, a if ((px + py) // 2) % 2 == 0 else b)


def seg(x0, y0, x1, y1, r):
    """Inside-test of a thick line with round ends."""
    def inside(u, v):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy or 1)))
        return math.hypot(u - (x0 + t * dx), v - (y0 + t * dy)) <= r
    return inside


def ellipse(cx, cy, rx, ry):
    return lambda u, v: ((u - cx) / rx) ** 2 + ((v - cy) / ry) ** 2 <= 1.0


def ring(cx, cy, r0, r1):
    return lambda u, v: r0 <= math.hypot(u - cx, v - cy) <= r1


def rect(x0, y0, x1, y1):
    return lambda u, v: x0 <= u <= x1 and y0 <= v <= y1


def poly(points):
    def inside(u, v):
        n, hit = len(points), False
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > v) != (yb > v) and u < xa + (v - ya) * (xb - xa) / (yb - ya):
                hit = not hit
        return hit
    return inside


def union(*tests):
    return lambda u, v: any(t(u, v) for t in tests)


def minus(a, b):
    return lambda u, v: a(u, v) and not b(u, v)


# ---------------------------------------------------------------------------
# Tool glyphs, each on a 16-unit design grid.

def glyph_rect_select(a):
    a.ants(rect(1.5, 3, 14.5, 13))


def glyph_ellipse_select(a):
    a.ants(ellipse(8, 8, 7, 5.2))


def glyph_lasso(a):
    a.shape(minus(ellipse(8.5, 6, 6.5, 4), ellipse(8.5, 6, 5.3, 2.9)), BLACK, None)
    a.shape(union(seg(4.5, 8.8, 3.5, 11.5, 0.6), seg(3.5, 11.5, 5, 14, 0.6)), BLACK, None)


def glyph_wand(a):
    a.shape(seg(2, 14, 9.5, 6.5, 1.1), BLACK, None)
    a.shape(seg(8.5, 7.5, 10, 6, 1.1), WHITE, BLACK)
    star = union(seg(12, 1.5, 12, 6.5, 0.55), seg(9.5, 4, 14.5, 4, 0.55),
                 seg(10.3, 2.3, 13.7, 5.7, 0.45), seg(10.3, 5.7, 13.7, 2.3, 0.45))
    a.shape(star, YELLOW, DKYELLOW)


def glyph_move(a):
    cross = union(rect(7.2, 3, 8.8, 13), rect(3, 7.2, 13, 8.8),
                  poly([(8, 0.5), (11, 4), (5, 4)]), poly([(8, 15.5), (11, 12), (5, 12)]),
                  poly([(0.5, 8), (4, 5), (4, 11)]), poly([(15.5, 8), (12, 5), (12, 11)]))
    a.shape(cross, BLACK, None)


def glyph_eyedropper(a):
    a.shape(seg(3, 13, 10, 6, 1.3), WHITE, BLACK)
    a.shape(ellipse(12, 4, 2.6, 2.6), DKGRAY, BLACK)
    a.shape(seg(8.2, 4.8, 11.2, 7.8, 0.8), BLACK, None)
    a.shape(ellipse(2.4, 13.8, 1.1, 1.1), BLUE, None)


def glyph_hand(a):
    palm = union(poly([(3.5, 8), (12.5, 8), (12, 14), (5, 14.5)]),
                 seg(5, 4, 5, 9, 1.1), seg(7.3, 2.5, 7.3, 9, 1.1),
                 seg(9.6, 2.8, 9.6, 9, 1.1), seg(11.8, 4.2, 11.8, 9, 1.0),
                 seg(2, 7.5, 4, 10.5, 1.0))
    a.shape(palm, WHITE, BLACK)


def glyph_zoom(a):
    a.shape(ellipse(6.5, 6.5, 4.2, 4.2), WHITE, None)
    a.shape(ring(6.5, 6.5, 3.9, 5.4), BLACK, None)
    a.shape(seg(10.3, 10.3, 14, 14, 1.4), BLACK, None)


def glyph_brush(a):
    a.shape(seg(14, 2, 8.5, 7.5, 1.0), DKRED, BLACK)
    a.shape(seg(8.8, 7.2, 7, 9, 1.2), LTGRAY, BLACK)
    a.shape(poly([(6.5, 8), (8, 9.5), (5, 13.5), (1.5, 14.5), (2.5, 11)]), BLACK, None)


def glyph_airbrush(a):
    a.shape(union(rect(7, 6, 12.5, 14.5), ellipse(9.75, 6, 2.75, 1.5)), DKGRAY, BLACK)
    a.shape(rect(8.8, 2.8, 10.7, 4.8), BLACK, None)
    for (u, v) in ((5.5, 2.5), (4, 4.5), (6, 5), (2.5, 3), (3.5, 1.5), (2, 6), (5, 7)):
        a.shape(ellipse(u, v, 0.55, 0.55), BLACK, None)


def glyph_line(a):
    a.shape(seg(2.5, 13.5, 13.5, 2.5, 0.8), BLACK, None)


def glyph_eraser(a):
    top = poly([(2, 10), (8.5, 3.5), (14.5, 6.5), (8, 13)])
    a.shape(top, WHITE, BLACK)
    a.shape(poly([(2, 10), (8, 13), (8, 14.8), (2, 11.8)]), DKGRAY, BLACK)
    a.shape(poly([(8, 13), (14.5, 6.5), (14.5, 8.3), (8, 14.8)]), LTGRAY, BLACK)


def glyph_text(a):
    letter = union(seg(3, 14, 8, 2, 1.1), seg(8, 2, 13, 14, 1.1), rect(5, 9.2, 11, 10.8),
                   rect(1.5, 13.2, 5.5, 14.6), rect(10.5, 13.2, 14.5, 14.6))
    a.shape(letter, BLACK, None)


# Tool ids in the order of the tool bar, with their glyphs.
TOOLS = [
    (7, glyph_wand), (6, glyph_lasso), (1, glyph_rect_select), (3, glyph_ellipse_select),
    (8, glyph_move), (17, glyph_eyedropper), (19, glyph_hand), (18, glyph_zoom),
    (33, glyph_brush), (36, glyph_airbrush), (34, glyph_line), (49, glyph_eraser), (55, glyph_text),
]


def raised(c, x0, y0, x1, y1):
    """A raised light-gray panel: black frame, white top-left, gray bottom-right."""
    c.fill_rect(x0, y0, x1, y1, LTGRAY)
    c.hline(x0 + 1, x1 - 1, y0, BLACK)
    c.hline(x0 + 1, x1 - 1, y1, BLACK)
    c.vline(x0, y0 + 1, y1 - 1, BLACK)
    c.vline(x1, y0 + 1, y1 - 1, BLACK)
    c.set(x0, y0, None), c.set(x1, y0, None), c.set(x0, y1, None), c.set(x1, y1, None)
    c.hline(x0 + 1, x1 - 2, y0 + 1, WHITE)
    c.vline(x0 + 1, y0 + 1, y1 - 2, WHITE)
    c.hline(x0 + 1, x1 - 1, y1 - 1, DKGRAY)
    c.vline(x1 - 1, y0 + 1, y1 - 1, DKGRAY)
    c.hline(x0 + 2, x1 - 2, y1 - 2, DKGRAY)
    c.vline(x1 - 2, y0 + 2, y1 - 2, DKGRAY)


def button(size, glyph):
    c = Canvas(size, size, LTGRAY)
    raised(c, 0, 0, size - 1, size - 1)
    for y in range(size):            # the cut corners show the tool window's gray
        for x in range(size):
            if c.px[y][x] is None:
                c.px[y][x] = LTGRAY
    n = 16 if size == 24 else 22
    off = (size - n) // 2 - 1
    glyph(Area(c, off + 1, off, n))
    return c


def swatch_frame(size):
    """The band of the tool box from the swatch top to the bottom of its
    client area: a raised panel with a sunken well round the colour swatch.
    The tool box is 2 * (size + 1) + 1 wide with a one-pixel border, the
    band 2 * size - 1 high; the swatch window lies at (7, 7), tool box width
    - 14 wide and 2 * size - 14 high, and covers the well's inside."""
    w, h = 2 * size + 1, 2 * size - 1
    sw, sh = 2 * (size + 1) + 1 - 14, 2 * size - 14
    c = Canvas(w, h, LTGRAY)
    c.hline(0, w - 1, 0, WHITE)
    c.vline(0, 0, h - 1, WHITE)
    c.hline(0, w - 1, h - 1, DKGRAY)
    c.vline(w - 1, 0, h - 1, DKGRAY)
    x0, y0, x1, y1 = 5, 5, 7 + sw + 1, 7 + sh + 1
    c.hline(x0, x1, y0, DKGRAY)
    c.vline(x0, y0, y1, DKGRAY)
    c.hline(x0 + 1, x1 - 1, y0 + 1, BLACK)
    c.vline(x0 + 1, y0 + 1, y1 - 1, BLACK)
    c.hline(x0 + 1, x1, y1, WHITE)
    c.vline(x1, y0 + 1, y1, WHITE)
    c.hline(x0 + 2, x1 - 1, y1 - 1, LTGRAY)
    c.vline(x1 - 1, y0 + 2, y1 - 1, LTGRAY)
    c.fill_rect(7, 7, 7 + sw - 1, 7 + sh - 1, WHITE)
    return c


def background_pattern():
    """8 x 8, light gray with a sparse offset grid of darker dots."""
    c = Canvas(8, 8, LTGRAY)
    for (x, y) in ((0, 0), (4, 4)):
        c.set(x, y, DKGRAY)
    for (x, y) in ((1, 1), (5, 5)):
        c.set(x, y, WHITE)
    return c


def program_icon():
    """A framed landscape with a brush across its corner."""
    c = Canvas(32, 32, None)
    c.fill_rect(2, 3, 27, 26, BLACK)
    c.fill_rect(3, 4, 26, 25, WHITE)
    c.fill_rect(4, 5, 25, 24, CYAN)
    a = Area(c, 0, 0, 32, 32.0)
    a.shape(ellipse(19.5, 10.5, 3.2, 3.2), YELLOW, DKYELLOW)
    hill = lambda u, v: 4 <= u <= 26 and 5 <= v <= 25 and v >= 17 + 4 * math.sin(u / 4.0)
    a.shape(hill, GREEN, None)
    a.shape(lambda u, v: 4 <= u <= 26 and v <= 25 and v >= 21 + 2 * math.cos(u / 3.0), DKGREEN, None)
    a.shape(poly([(4, 20), (10, 9), (16, 19), (13, 19)]), DKGRAY, None)
    a.shape(seg(31, 13, 21.5, 22.5, 1.6), DKRED, BLACK)
    a.shape(seg(22, 22, 19.5, 24.5, 1.9), LTGRAY, BLACK)
    a.shape(poly([(19, 23), (21, 25), (17, 29.5), (13.5, 31), (15, 27)]), BLUE, BLACK)
    return c


# ---------------------------------------------------------------------------
# Cursors: 32 x 32, black and white; None is transparent, INVERT inverts.

INVERT = -1


def cursor_canvas():
    return Canvas(32, 32, None)


def cursor_crosshair():
    c = cursor_canvas()
    for i in range(32):
        if abs(i - 15) > 2:
            for d in (-1, 1):
                c.set(i, 15 + d, WHITE), c.set(15 + d, i, WHITE)
    for i in range(32):
        if abs(i - 15) > 2:
            c.set(i, 15, BLACK), c.set(15, i, BLACK)
    c.set(15, 15, BLACK)
    return c, (15, 15)


def cursor_move_pixels():
    c = cursor_canvas()
    a = Area(c, 0, 0, 32, 32.0)
    arrow = union(rect(14, 6, 18, 26), rect(6, 14, 26, 18),
                  poly([(16, 0.5), (22, 7), (10, 7)]), poly([(16, 31.5), (22, 25), (10, 25)]),
                  poly([(0.5, 16), (7, 10), (7, 22)]), poly([(31.5, 16), (25, 10), (25, 22)]))
    a.shape(arrow, WHITE, BLACK)
    c.set(15, 15, BLACK), c.set(16, 15, BLACK), c.set(15, 16, BLACK), c.set(16, 16, BLACK)
    return c, (16, 16)


def arrow_pointer(c):
    a = Area(c, 0, 0, 32, 32.0)
    a.shape(poly([(0.5, 0.5), (0.5, 17), (4.5, 13), (7.5, 20), (10, 19), (7, 12.5), (12.5, 12.5)]), WHITE, BLACK)


def cursor_move_outline():
    c = cursor_canvas()
    arrow_pointer(c)
    a = Area(c, 0, 0, 32, 32.0)
    a.ants(rect(12, 16, 29, 29), BLACK, WHITE)
    return c, (0, 0)


def cursor_wand():
    c = cursor_canvas()
    a = Area(c, 0, 0, 32, 32.0)
    a.solid(seg(9, 9, 27, 27, 1.8))
    a.shape(seg(9, 9, 12, 12, 1.8), WHITE, BLACK)
    star = union(seg(6, 0.5, 6, 11.5, 0.9), seg(0.5, 6, 11.5, 6, 0.9),
                 seg(2.2, 2.2, 9.8, 9.8, 0.7), seg(2.2, 9.8, 9.8, 2.2, 0.7))
    a.solid(star)
    return c, (6, 6)


def cursor_stitch():
    c = cursor_canvas()
    a = Area(c, 0, 0, 32, 32.0)
    a.solid(ring(16, 16, 8, 10))
    a.solid(union(rect(15.2, 1, 16.8, 12), rect(15.2, 20, 16.8, 31), rect(1, 15.2, 12, 16.8), rect(20, 15.2, 31, 16.8)))
    c.set(16, 16, INVERT)
    return c, (16, 16)


def cursor_eyedropper():
    c = cursor_canvas()
    a = Area(c, 0, 0, 32, 32.0)
    a.shape(seg(2, 29, 18, 13, 2.2), WHITE, BLACK)
    a.solid(ellipse(24, 7, 5, 5))
    a.solid(seg(15, 10, 21, 16, 1.6))
    return c, (1, 30)


def cursor_hand():
    c = cursor_canvas()
    a = Area(c, 0, 0, 32, 32.0)
    palm = union(poly([(7, 15), (25, 15), (24, 27), (10, 29)]),
                 seg(10, 7, 10, 17, 2.0), seg(14.6, 4, 14.6, 17, 2.0),
                 seg(19.2, 4.6, 19.2, 17, 2.0), seg(23.6, 7.4, 23.6, 17, 1.8),
                 seg(3.5, 14, 7.5, 20, 1.8))
    a.shape(palm, WHITE, BLACK)
    return c, (15, 15)


def cursor_brush():
    c = cursor_canvas()
    a = Area(c, 0, 0, 32, 32.0)
    a.shape(seg(30, 2, 17, 15, 1.8), WHITE, BLACK)
    a.shape(seg(17.5, 14.5, 14, 18, 2.2), WHITE, BLACK)
    a.solid(poly([(13, 16), (16, 19), (10, 27), (1, 30.5), (4, 22)]))
    return c, (1, 30)


def cursor_airbrush():
    c = cursor_canvas()
    a = Area(c, 0, 0, 32, 32.0)
    a.shape(union(rect(15, 13, 26, 30), ellipse(20.5, 13, 5.5, 3)), WHITE, BLACK)
    a.solid(rect(18.5, 6, 22.5, 10))
    for (u, v) in ((12, 6), (9, 9), (13, 11), (6, 5), (8, 2), (4, 11), (10, 14)):
        a.shape(ellipse(u, v, 1.1, 1.1), BLACK, None)
    return c, (8, 8)


def cursor_pen():
    c = cursor_canvas()
    for i in range(9, 23):
        if abs(i - 15) > 1:
            c.set(i, 15, BLACK), c.set(15, i, BLACK)
            c.set(i, 14, WHITE), c.set(i, 16, WHITE), c.set(14, i, WHITE), c.set(16, i, WHITE)
    c.set(15, 15, INVERT)
    return c, (15, 15)


def cursor_eraser():
    c = cursor_canvas()
    for i in range(10, 21):
        for (x, y) in ((i, 10), (i, 20), (10, i), (20, i)):
            c.set(x, y, BLACK)
        for (x, y) in ((i, 9), (i, 21), (9, i), (21, i), (i, 11), (i, 19), (11, i), (19, i)):
            if c.get(x, y) is None:
                c.set(x, y, WHITE)
    c.set(15, 15, INVERT)
    return c, (15, 15)


def cursor_ibeam():
    c = cursor_canvas()
    for y in range(6, 26):
        c.set(15, y, INVERT)
    for x in (12, 13, 14, 16, 17, 18):
        c.set(x, 5, INVERT), c.set(x, 26, INVERT)
    return c, (15, 16)


def cursor_slant():
    c = cursor_canvas()
    a = Area(c, 0, 0, 32, 32.0)
    shaft = union(seg(6, 6, 26, 26, 1.2), seg(26, 6, 6, 26, 1.2),
                  poly([(1, 1), (10, 3), (3, 10)]), poly([(31, 31), (22, 29), (29, 22)]),
                  poly([(31, 1), (29, 10), (22, 3)]), poly([(1, 31), (3, 22), (10, 29)]))
    a.solid(shaft)
    return c, (16, 16)


def cursor_zoom(plus):
    """A magnifying glass with a plus (zoom in) or a minus (zoom out) in its lens."""
    c = cursor_canvas()
    a = Area(c, 0, 0, 32, 32.0)
    a.shape(ellipse(12, 12, 8.5, 8.5), WHITE, None)
    a.solid(ring(12, 12, 8, 10))
    a.solid(seg(19.5, 19.5, 29, 29, 2.2))
    a.solid(rect(7.5, 11, 16.5, 13))
    if plus:
        a.solid(rect(11, 7.5, 13, 16.5))
    return c, (12, 12)


CURSORS = {
    10: ("move.cur", cursor_move_pixels),
    11: ("moveline.cur", cursor_move_outline),
    12: ("cross.cur", cursor_crosshair),
    15: ("zoomout.cur", lambda: cursor_zoom(False)),
    16: ("picker.cur", cursor_eyedropper),
    18: ("brush.cur", cursor_brush),
    20: ("airbrush.cur", cursor_airbrush),
    24: ("pen.cur", cursor_pen),
    25: ("eraser.cur", cursor_eraser),
    31: ("hand.cur", cursor_hand),
    32: ("wand.cur", cursor_wand),
    36: ("zoomin.cur", lambda: cursor_zoom(True)),
    37: ("ibeam.cur", cursor_ibeam),
    38: ("slant.cur", cursor_slant),
    41: ("stitch.cur", cursor_stitch),
}


# ---------------------------------------------------------------------------
# The start-up logo (INSTALL\FRQP.NBM, also shown by Help > About): three
# beams of coloured light meeting inside a lens ring beside the product name,
# on a night-blue ground. Drawn in true colour with 3 x 3 samples a pixel,
# then reduced to a palette of at most 256 colours for the 8-bit file.

LOGO_W, LOGO_H = 400, 200
LOGO_SAMPLES = 3

# Letters on a grid 10 units high (y down, baseline at 10, x-height from 3),
# as strokes: ("s", x0, y0, x1, y1) lines and ("a", cx, cy, r, from, to)
# arcs in degrees, clockwise on the screen from the +x axis.
LETTERS = {
    "F": (6.2, [("s", 0.8, 0.8, 0.8, 10), ("s", 0.8, 0.8, 6.0, 0.8), ("s", 0.8, 5.0, 5.0, 5.0)]),
    "o": (7.2, [("a", 3.6, 6.6, 3.0, 0, 360)]),
    "t": (4.6, [("s", 1.8, 1.0, 1.8, 8.0), ("a", 3.8, 8.0, 2.0, 90, 180), ("s", 0.0, 3.6, 4.2, 3.6)]),
    "r": (4.8, [("s", 0.8, 3.6, 0.8, 10), ("a", 3.9, 6.7, 3.1, 190, 275)]),
    "e": (7.2, [("a", 3.6, 6.6, 3.0, 40, 360), ("s", 0.6, 6.6, 6.6, 6.6)]),
    "l": (2.2, [("s", 0.8, 0.0, 0.8, 10)]),
    "P": (6.6, [("s", 0.8, 0.8, 0.8, 10), ("s", 0.8, 0.8, 3.4, 0.8), ("s", 0.8, 5.6, 3.4, 5.6),
                ("a", 3.4, 3.2, 2.4, 270, 450)]),
}
LETTER_GAP = 1.2
STROKE = 0.8          # half the stroke width, in grid units


def stroke_distance(prim, u, v):
    if prim[0] == "s":
        _, x0, y0, x1, y1 = prim
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy or 1)))
        return math.hypot(u - (x0 + t * dx), v - (y0 + t * dy))
    _, cx, cy, r, a0, a1 = prim
    angle = math.degrees(math.atan2(v - cy, u - cx)) % 360
    if a1 >= 360 and angle < a1 - 360:
        angle += 360
    if a0 <= angle <= a1:
        return abs(math.hypot(u - cx, v - cy) - r)
    ends = [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a))) for a in (a0, a1)]
    return min(math.hypot(u - x, v - y) for (x, y) in ends)


def text_strokes(text, x, baseline, unit):
    """The strokes of text set from x with its baseline at y, scaled by unit
    pixels a grid unit; returns (strokes, right edge)."""
    out = []
    for ch in text:
        advance, prims = LETTERS[ch]
        for p in prims:
            if p[0] == "s":
                out.append(("s", x + p[1] * unit, baseline + (p[2] - 10) * unit,
                            x + p[3] * unit, baseline + (p[4] - 10) * unit))
            else:
                out.append(("a", x + p[1] * unit, baseline + (p[2] - 10) * unit, p[3] * unit, p[4], p[5]))
        x += (advance + LETTER_GAP) * unit
    return out, x - LETTER_GAP * unit


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def logo_layout():
    title, right = text_strokes("Fotrel", 196, 104, 4.2)
    pro, _ = text_strokes("Pro", 0, 0, 2.8)
    pro_width = text_strokes("Pro", 0, 0, 2.8)[1]
    pro, _ = text_strokes("Pro", right - pro_width, 160, 2.8)
    return title, 4.2, pro, 2.8, right


def logo_sample(u, v, layout):
    title, title_unit, pro, pro_unit, right = layout
    # The ground: night blue to violet across, darker towards the foot, with
    # a soft glow behind the lens.
    c = mix((14, 30, 78), (64, 26, 104), u / LOGO_W)
    c = mix(c, (6, 10, 30), max(0.0, v - 60) / (LOGO_H - 60) * 0.5)
    glow = max(0.0, 1.0 - math.hypot(u - 100, v - 100) / 110)
    c = mix(c, (70, 90, 150), glow * glow * 0.6)
    # Three beams of light, added where they overlap.
    light = [0.0, 0.0, 0.0]
    for (cx, cy, rgb) in ((100, 76, (235, 40, 50)), (79, 112, (40, 210, 80)), (121, 112, (50, 90, 250))):
        d = math.hypot(u - cx, v - cy)
        if d <= 36:
            a = 0.85 if d <= 34 else 0.85 * (36 - d) / 2
            for i in range(3):
                light[i] += rgb[i] * a
    if any(light):
        c = tuple(min(255.0, c[i] * 0.35 + light[i]) for i in range(3))
    # The lens ring round them.
    ring = abs(math.hypot(u - 100, v - 100) - 74)
    if ring <= 2.5:
        c = mix(c, (205, 215, 235), 1.0 if ring <= 1.5 else (2.5 - ring))
    # The rule under the name.
    if 196 <= u <= right and 116 <= v <= 118:
        c = mix(c, (240, 180, 60), 0.9)
    # The name: a shadow, then the letters.
    for (strokes, unit, colour) in ((title, title_unit, (250, 250, 255)), (pro, pro_unit, (245, 185, 60))):
        half = STROKE * unit
        if min(stroke_distance(p, u - 2.5, v - 2.5) for p in strokes) <= half:
            c = mix(c, (0, 0, 10), 0.55)
        if min(stroke_distance(p, u, v) for p in strokes) <= half:
            c = colour
    return c


def logo_rgb():
    layout = logo_layout()
    n = LOGO_SAMPLES
    rows = []
    for y in range(LOGO_H):
        row = []
        for x in range(LOGO_W):
            acc = [0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    s = logo_sample(x + (sx + 0.5) / n, y + (sy + 0.5) / n, layout)
                    for i in range(3):
                        acc[i] += s[i]
            row.append(tuple(int(round(acc[i] / (n * n))) for i in range(3)))
        rows.append(row)
    return rows


def median_cut(colours, count):
    """count representative colours of a list of (r, g, b) pixels."""
    boxes = [colours]
    while len(boxes) < count:
        best, axis, spread = None, 0, -1
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for a in range(3):
                values = [c[a] for c in box]
                if max(values) - min(values) > spread:
                    best, axis, spread = i, a, max(values) - min(values)
        if best is None or spread == 0:
            break
        box = sorted(boxes.pop(best), key=lambda c: c[axis])
        half = len(box) // 2
        boxes += [box[:half], box[half:]]
    return [tuple(sum(c[i] for c in box) // len(box) for i in range(3)) for box in boxes if box]


# A 4 x 4 ordered-dither pattern: spreads the ground's gradient over the
# palette's neighbouring colours instead of banding it.
BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]
DITHER_SPREAD = 10.0


def logo_file():
    rows = logo_rgb()
    pixels = [c for row in rows for c in row]
    distinct = sorted(set(pixels))
    exact = len(distinct) <= 256
    palette = distinct if exact else median_cut(pixels, 256)
    nearest = {}
    def index(c):
        key = (c[0] >> 1, c[1] >> 1, c[2] >> 1)
        if key not in nearest:
            nearest[key] = min(range(len(palette)),
                               key=lambda i: sum((palette[i][k] - c[k]) ** 2 for k in range(3)))
        return nearest[key]
    def dithered(c, x, y):
        if exact:
            return c
        d = (BAYER4[y % 4][x % 4] / 16.0 - 0.5) * DITHER_SPREAD
        return tuple(max(0, min(255, int(round(c[k] + d)))) for k in range(3))
    indices = [[index(dithered(c, x, y)) for x, c in enumerate(row)] for y, row in enumerate(rows)]
    bits = pack_rows(indices, LOGO_W, 8)
    info = info_header(LOGO_W, LOGO_H, 8, len(palette), len(bits)) + palette_bytes(palette)
    offset = 14 + len(info)
    data = b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset) + info + bits
    return data, [[palette[i] for i in row] for row in indices]



# ---------------------------------------------------------------------------
# The colour panel: its background for both layouts, the strip's two
# pictures, the slider marker, the digits and channel labels, and the brush
# shape cells of the Select Shape dialog.

# (panel width, height, colour area x y w h, strip height, swatch x y w h,
#  shape preview rectangle, colour slider top and track, brush slider x top track)
PANEL_LAYOUTS = {
    "large": (83, 468, (14, 66, 52, 236), 25, (14, 329, 54, 37), (14, 17, 51, 54), (379, 64), (67, 15, 35)),
    "small": (63, 357, (11, 50, 39, 180), 19, (11, 251, 41, 29), (11, 13, 39, 41), (288, 49), (51, 11, 28)),
}


def sunken(c, x0, y0, x1, y1):
    """A one-pixel well round the rectangle (x0, y0)-(x1, y1), inclusive."""
    c.hline(x0 - 1, x1 + 1, y0 - 1, DKGRAY)
    c.vline(x0 - 1, y0 - 1, y1 + 1, DKGRAY)
    c.hline(x0 - 1, x1 + 1, y1 + 1, WHITE)
    c.vline(x1 + 1, y0 - 1, y1 + 1, WHITE)


def etched(c, x0, x1, y):
    c.hline(x0, x1, y, DKGRAY)
    c.hline(x0, x1, y + 1, WHITE)


def panel_background(kind):
    """Light gray with wells round the shape preview, the colour area with
    its strip, and the swatch, and an etched line under the brush part."""
    w, h, (ax, ay, aw, ah), sh, (sx, sy, sw, swh), (px0, py0, px1, py1), _, _ = PANEL_LAYOUTS[kind]
    c = Canvas(w, h, LTGRAY)
    c.hline(1, w - 1, 0, WHITE)
    c.vline(1, 0, h - 1, WHITE)
    # The shape preview: a black frame in a well.
    c.hline(px0, px1 - 1, py0, BLACK)
    c.hline(px0, px1 - 1, py1 - 1, BLACK)
    c.vline(px0, py0, py1 - 1, BLACK)
    c.vline(px1 - 1, py0, py1 - 1, BLACK)
    sunken(c, px0, py0, px1 - 1, py1 - 1)
    # The colour area window (with its border) and the strip under it.
    sunken(c, ax, ay, ax + aw + 1, ay + ah + 2 + sh)
    sunken(c, sx, sy, sx + sw - 1, sy + swh - 1)
    etched(c, 3, w - 3, ay - 6)
    return c


def strip_picture(w, h, grid):
    """The strip's picture: three cells of fixed colours (the field turns
    into the grid) or the hue bands (it turns back into the hue field)."""
    c = Canvas(w, h, WHITE)
    if grid:
        cells = [RED, YELLOW, GREEN, CYAN, BLUE, MAGENTA]
        cw = (w - 1) // 6
        for i, colour in enumerate(cells):
            x0 = 1 + i * cw
            c.fill_rect(x0, 2, x0 + cw - 2, h - 3, colour)
            c.vline(x0 + cw - 1, 1, h - 2, BLACK)
        c.hline(0, w - 1, 1, BLACK)
        c.hline(0, w - 1, h - 2, BLACK)
    else:
        bands = [RED, YELLOW, GREEN, CYAN, BLUE, MAGENTA, RED]
        for x in range(w):
            c.vline(x, 0, h - 1, bands[x * len(bands) // w])
        for x in range(w):
            for y in range(h // 2, h):
                # The lower half fades towards white in a dither.
                if (x + y) % 2 == 0 and y > h * 3 // 4 or (x % 2 == 0 and y % 2 == 0):
                    c.set(x, y, WHITE)
    return c


def slider_marker():
    """7 x 9, a black arrow pointing left at the track."""
    c = Canvas(7, 9, LTGRAY)
    for x in range(7):
        half = x * 4 // 6
        c.vline(x, 4 - half, 4 + half, BLACK)
    return c


# 5 x 7 and 3 x 5 glyphs of the digits and the labels R, G, B, H, S, B.
GLYPHS_LARGE = {
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
}
GLYPHS_SMALL = {
    "0": ["111", "101", "101", "101", "111"], "1": ["010", "110", "010", "010", "111"],
    "2": ["111", "001", "111", "100", "111"], "3": ["111", "001", "011", "001", "111"],
    "4": ["101", "101", "111", "001", "001"], "5": ["111", "100", "111", "001", "111"],
    "6": ["111", "100", "111", "101", "111"], "7": ["111", "001", "010", "010", "010"],
    "8": ["111", "101", "111", "101", "111"], "9": ["111", "101", "111", "001", "111"],
    "R": ["110", "101", "110", "101", "101"], "G": ["011", "100", "101", "101", "011"],
    "B": ["110", "101", "110", "101", "110"], "H": ["101", "101", "111", "101", "101"],
    "S": ["011", "100", "010", "001", "110"],
}
GLYPH_ORDER = "0123456789RGBHSB"


def glyph(rows):
    c = Canvas(len(rows[0]), len(rows), LTGRAY)
    for y, row in enumerate(rows):
        for x, bit in enumerate(row):
            if bit == "1":
                c.set(x, y, BLACK)
    return c


def shape_cell(shape):
    """32 x 32, a black brush shape on white: square, circle, horizontal
    and vertical bar, and the two diagonals."""
    c = Canvas(32, 32, WHITE)
    lo, hi = 7, 24
    for y in range(32):
        for x in range(32):
            inside = {
                0: lo <= x <= hi and lo <= y <= hi,
                1: (x - 15.5) ** 2 + (y - 15.5) ** 2 <= 9.0 ** 2,
                2: lo <= x <= hi and 14 <= y <= 17,
                3: 14 <= x <= 17 and lo <= y <= hi,
                4: lo <= x <= hi and abs(x - y) <= 1,
                5: lo <= x <= hi and abs(x - (31 - y)) <= 1,
            }[shape]
            if inside:
                c.set(x, y, BLACK)
    return c


def panel_pictures():
    """(resource id, canvas) of the colour panel's pictures."""
    out = [(194, panel_background("large")), (99, panel_background("small")),
           (195, strip_picture(52, 25, True)), (196, strip_picture(52, 25, False)),
           (98, strip_picture(39, 19, True)), (94, strip_picture(39, 19, False)),
           (95, slider_marker())]
    for first, font in ((223, GLYPHS_LARGE), (201, GLYPHS_SMALL)):
        for i, ch in enumerate(GLYPH_ORDER):
            out.append((first + i, glyph(font[ch])))
    for shape in range(6):
        out.append((217 + shape, shape_cell(shape)))
    return out

# ---------------------------------------------------------------------------
# File writers.

def bmp_file(c):
    rows = [[p if p is not None else LTGRAY for p in row] for row in c.px]
    bits = pack_rows(rows, c.w, 4)
    info = info_header(c.w, c.h, 4, 16, len(bits)) + palette_bytes(VGA)
    offset = 14 + len(info)
    return b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset) + info + bits


def directory(kind, entries):
    """entries: (width, height, colour count, word1, word2, image bytes)."""
    out = struct.pack("<HHH", 0, kind, len(entries))
    offset = 6 + 16 * len(entries)
    body = b""
    for (w, h, count, w1, w2, data) in entries:
        out += struct.pack("<BBBBHHII", w, h, count, 0, w1, w2, len(data), offset + len(body))
        body += data
    return out + body


def ico_file(c):
    xor = pack_rows([[p if p is not None else 0 for p in row] for row in c.px], 32, 4)
    andm = pack_rows([[1 if p is None else 0 for p in row] for row in c.px], 32, 1)
    image = info_header(32, 64, 4, 16, len(xor) + len(andm)) + palette_bytes(VGA) + xor + andm
    return directory(1, [(32, 32, 16, 1, 4, image)])


def cur_file(c, hotspot):
    # AND 1, XOR 0: transparent; AND 0: the XOR colour; AND 1, XOR 1: inverted.
    xor = pack_rows([[1 if p in (WHITE, INVERT) else 0 for p in row] for row in c.px], 32, 1)
    andm = pack_rows([[1 if p in (None, INVERT) else 0 for p in row] for row in c.px], 32, 1)
    image = info_header(32, 64, 1, 2, len(xor) + len(andm)) + palette_bytes([(0, 0, 0), (255, 255, 255)]) + xor + andm
    return directory(2, [(32, 32, 2, hotspot[0], hotspot[1], image)])


def png_file(c, scale, rgb_of):
    raw = b""
    for row in c.px:
        line = b"".join(bytes(rgb_of(p)) * scale for p in row)
        raw += (b"\0" + line) * scale
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    head = struct.pack(">IIBBBBB", c.w * scale, c.h * scale, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def pictures():
    """(file name, bytes, canvas) of every picture."""
    out = [("fotrel.ico", ico_file(program_icon()), program_icon()),
           ("backgnd.bmp", bmp_file(background_pattern()), background_pattern())]
    for size, suffix in ((24, "24"), (32, "32")):
        frame = swatch_frame(size)
        out.append(("swatch%s.bmp" % suffix, bmp_file(frame), frame))
        for (tool, glyph) in TOOLS:
            b = button(size, glyph)
            out.append(("tool%d_%s.bmp" % (tool, suffix), bmp_file(b), b))
    for rid, canvas in panel_pictures():
        out.append(("panel%d.bmp" % rid, bmp_file(canvas), canvas))
    for cid, (name, make) in sorted(CURSORS.items()):
        c, hot = make()
        out.append((name, cur_file(c, hot), c))
    return out


def main():
    preview = sys.argv[2] if len(sys.argv) > 2 and sys.argv[1] == "--preview" else None
    logo, shown = logo_file()
    with open(os.path.join(HERE, "frqp.nbm"), "wb") as f:
        f.write(logo)
    if preview:
        os.makedirs(preview, exist_ok=True)
        picture = Canvas(LOGO_W, LOGO_H)
        picture.px = shown
        with open(os.path.join(preview, "frqp.nbm.png"), "wb") as f:
            f.write(png_file(picture, 1, lambda p: p))
    for name, data, canvas in pictures():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
        if preview:
            os.makedirs(preview, exist_ok=True)
            shade = lambda p: (0, 128, 128) if p is None else (255, 0, 0) if p == INVERT else VGA[p]
            with open(os.path.join(preview, name + ".png"), "wb") as f:
                f.write(png_file(canvas, 8, shade))


if __name__ == "__main__":
    main()
