#!/usr/bin/env python3
# Draws FILMGRAB's pictures: the program icon (shell.ico, a movie camera),
# the idle picture of the video rectangle (idle.bmp, 160 x 120, a strip of
# film), the control panel's button images (btn_*.bmp: 26 x 28 images
# stacked from the top, up and down for each state, then the disabled one
# and an extra one where the button has it) and the status bar's 11 x 11
# information picture (info.bmp). Run it again after changing a picture; it
# rewrites the files beside it. With --preview DIR it also writes enlarged
# PNG copies there.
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


class Canvas:
    """Palette indices, None for transparent."""

    def __init__(self, w, h, fill=None):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def fill_rect(self, x0, y0, x1, y1, c):
        """Inclusive corners."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def shape(self, inside, c, outline=None):
        """Fills the pixels whose centres pass inside(u, v); outlines the edge pixels."""
        mask = [[inside(x + 0.5, y + 0.5) for x in range(self.w)] for y in range(self.h)]
        for y in range(self.h):
            for x in range(self.w):
                if not mask[y][x]:
                    continue
                edge = any(not (0 <= x + dx < self.w and 0 <= y + dy < self.h and mask[y + dy][x + dx])
                           for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                self.set(x, y, outline if edge and outline is not None else c)


def ellipse(cx, cy, rx, ry):
    return lambda u, v: ((u - cx) / rx) ** 2 + ((v - cy) / ry) ** 2 <= 1.0


def rect(x0, y0, x1, y1):
    return lambda u, v: x0 <= u <= x1 and y0 <= v <= y1


def poly(points):
    def inside(u, v):
        hit = False
        for i in range(len(points)):
            (x0, y0), (x1, y1) = points[i], points[i - 1]
            if (y0 > v) != (y1 > v) and u < (x1 - x0) * (v - y0) / (y1 - y0) + x0:
                hit = not hit
        return hit
    return inside


# ---------------------------------------------------------------------------
# The program icon: a movie camera with two reels and a lens.

def program_icon():
    c = Canvas(32, 32, None)
    c.shape(ellipse(10.5, 8.5, 6.2, 6.2), DKGRAY, BLACK)
    c.shape(ellipse(21.5, 8.5, 5.2, 5.2), DKGRAY, BLACK)
    for (cx, cy) in ((10.5, 8.5), (21.5, 8.5)):
        c.shape(ellipse(cx, cy, 1.6, 1.6), LTGRAY, None)
    c.shape(rect(3, 14, 24, 26), DKBLUE, BLACK)
    c.shape(rect(5, 16, 12, 19), CYAN, None)
    c.shape(ellipse(6.5, 23.5, 1.2, 1.2), RED, None)
    c.shape(poly([(24, 17), (30.5, 13.5), (30.5, 27.5), (24, 24)]), LTGRAY, BLACK)
    c.shape(rect(9, 27, 12, 30), DKGRAY, BLACK)
    return c


# ---------------------------------------------------------------------------
# The idle picture: three frames of film on a dark ground.

def film_frame(c, x0, y0, w, h, shift):
    c.fill_rect(x0, y0, x0 + w - 1, y0 + h - 1, CYAN)
    c.shape(ellipse(x0 + 8 + shift, y0 + 8, 4.5, 4.5), YELLOW, DKYELLOW)
    ground = lambda u, v: x0 <= u < x0 + w and y0 <= v < y0 + h and \
        v >= y0 + h * 0.62 + 3.0 * math.sin((u - x0 + shift * 2) / 5.0)
    c.shape(ground, GREEN, None)
    c.shape(lambda u, v: ground(u, v) and v >= y0 + h * 0.82, DKGREEN, None)


def idle_picture():
    c = Canvas(160, 120, DKGRAY)
    c.fill_rect(0, 20, 159, 99, BLACK)
    for x in range(4, 160, 12):
        c.fill_rect(x, 24, x + 6, 29, LTGRAY)
        c.fill_rect(x, 90, x + 6, 95, LTGRAY)
    for i in range(3):
        film_frame(c, 6 + i * 51, 35, 46, 50, i * 5)
    return c


# ---------------------------------------------------------------------------
# The control panel's buttons: a black frame with its corners cut, a gray
# face lit from the top left; pressed, the shadow moves to the top left and
# the glyph one pixel down and right; latched (a two-state button in its
# second state), the face is dithered; disabled, the glyph is embossed.

BW, BH = 26, 28


def button_face(c, y0, look):
    """look: 'up', 'down' or 'latched'."""
    for y in range(y0, y0 + BH):
        for x in range(BW):
            c.set(x, y, LTGRAY)
    for x in range(1, BW - 1):
        c.set(x, y0, BLACK)
        c.set(x, y0 + BH - 1, BLACK)
    for y in range(y0 + 1, y0 + BH - 1):
        c.set(0, y, BLACK)
        c.set(BW - 1, y, BLACK)
    if look == 'latched':
        for y in range(y0 + 2, y0 + BH - 1):
            for x in range(2, BW - 1):
                if (x + y) % 2 == 0:
                    c.set(x, y, WHITE)
    if look == 'up':
        for x in range(1, BW - 2):
            c.set(x, y0 + 1, WHITE)
        for y in range(y0 + 1, y0 + BH - 2):
            c.set(1, y, WHITE)
        for x in range(1, BW - 1):
            c.set(x, y0 + BH - 2, DKGRAY)
        for x in range(2, BW - 2):
            c.set(x, y0 + BH - 3, DKGRAY)
        for y in range(y0 + 1, y0 + BH - 1):
            c.set(BW - 2, y, DKGRAY)
        for y in range(y0 + 2, y0 + BH - 2):
            c.set(BW - 3, y, DKGRAY)
    else:
        for x in range(1, BW - 1):
            c.set(x, y0 + 1, DKGRAY)
        for y in range(y0 + 1, y0 + BH - 1):
            c.set(1, y, DKGRAY)


class Pen:
    """Draws a glyph at an offset, in its own colours or all in one."""

    def __init__(self, c, ox, oy, only=None):
        self.c, self.ox, self.oy, self.only = c, ox, oy, only

    def dot(self, x, y, col):
        self.c.set(self.ox + x, self.oy + y, self.only if self.only is not None else col)

    def rect(self, x0, y0, x1, y1, col):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, col)

    def tri(self, x, y, h, right, col):
        """A triangle h rows high pointing right (or left) from column x."""
        half = h // 2
        for r in range(h):
            w = min(r, h - 1 - r) + 1
            for k in range(w):
                self.dot(x + k if right else x + half - k, y + r, col)


# Glyphs drawn in a box whose top left is (0, 0); the face's middle is about (12, 13).
def g_stop(p):
    p.rect(8, 9, 15, 16, BLACK)


def g_play(p):
    p.tri(9, 7, 13, True, BLACK)


def g_pause(p):
    p.rect(8, 8, 10, 17, BLACK)
    p.rect(14, 8, 16, 17, BLACK)


def g_freeze(p):
    cx, cy = 12, 12
    for k in range(-5, 6):
        p.dot(cx + k, cy, DKBLUE)
        p.dot(cx, cy + k, DKBLUE)
        if abs(k) <= 3:
            p.dot(cx + k, cy + k, DKBLUE)
            p.dot(cx + k, cy - k, DKBLUE)
    for s in (-1, 1):
        for t in (-1, 1):
            p.dot(cx + s * 4, cy + t, DKBLUE)
            p.dot(cx + t, cy + s * 4, DKBLUE)
    p.dot(cx, cy, CYAN)


def g_capture(p, lit=False):
    ring = ellipse(12.5, 12.5, 5.2, 5.2)
    core = ellipse(12.5, 12.5, 4.0, 4.0)
    for y in range(6, 20):
        for x in range(6, 20):
            u, v = x + 0.5, y + 0.5
            if core(u, v):
                p.dot(x, y, RED if lit or (x + y) % 3 else DKRED)
            elif ring(u, v):
                p.dot(x, y, BLACK)
    if lit:
        p.dot(11, 10, WHITE)
        p.dot(10, 11, WHITE)


def g_capture_lit(p):
    g_capture(p, True)


def g_rewind(p):
    p.tri(5, 8, 9, False, BLACK)
    p.tri(11, 8, 9, False, BLACK)


def g_forward(p):
    p.tri(8, 8, 9, True, BLACK)
    p.tri(14, 8, 9, True, BLACK)


def g_previous(p):
    p.tri(7, 8, 9, False, BLACK)
    p.rect(14, 8, 15, 16, BLACK)


def g_next(p):
    p.rect(8, 8, 9, 16, BLACK)
    p.tri(11, 8, 9, True, BLACK)


def g_begin(p):
    p.rect(5, 8, 6, 16, BLACK)
    p.tri(7, 8, 9, False, BLACK)
    p.tri(12, 8, 9, False, BLACK)


def g_end(p):
    p.tri(6, 8, 9, True, BLACK)
    p.tri(11, 8, 9, True, BLACK)
    p.rect(17, 8, 18, 16, BLACK)


def g_repeat(p):
    # A loop: the top run ends in an arrow to the right, the bottom one in an arrow to the left.
    p.rect(7, 9, 16, 9, BLACK)
    p.rect(8, 16, 17, 16, BLACK)
    p.rect(6, 10, 7, 16, BLACK)
    p.rect(17, 9, 18, 15, BLACK)
    p.rect(5, 9, 6, 10, BLACK)
    p.tri(14, 6, 7, True, BLACK)
    p.tri(7, 13, 7, False, BLACK)


def draw_image(c, y0, look, glyph, disabled=False):
    button_face(c, y0, look)
    shift = 0 if look == 'up' else 1
    if disabled:
        glyph(Pen(c, 1 + shift, y0 + 1 + shift, WHITE))
        glyph(Pen(c, shift, y0 + shift, DKGRAY))
    else:
        glyph(Pen(c, shift, y0 + shift))


def button_bitmap(images):
    """images: (look, glyph, disabled) from the top."""
    c = Canvas(BW, BH * len(images), LTGRAY)
    for i, (look, glyph, disabled) in enumerate(images):
        draw_image(c, i * BH, look, glyph, disabled)
    return c


def plain(glyph):
    return [('up', glyph, False), ('down', glyph, False), ('up', glyph, True)]


def toggle(glyph0, glyph1, latch):
    second = 'latched' if latch else 'up'
    return [('up', glyph0, False), ('down', glyph0, False),
            (second, glyph1, False), ('down', glyph1, False), ('up', glyph0, True)]


BUTTONS = [
    ("btn_stop.bmp", plain(g_stop)),
    ("btn_play.bmp", toggle(g_play, g_pause, False)),
    ("btn_freeze.bmp", toggle(g_freeze, g_freeze, True)),
    ("btn_capture.bmp", plain(g_capture) + [('latched', g_capture_lit, False)]),
    ("btn_rewind.bmp", plain(g_rewind)),
    ("btn_forward.bmp", plain(g_forward)),
    ("btn_previous.bmp", plain(g_previous)),
    ("btn_next.bmp", plain(g_next)),
    ("btn_begin.bmp", plain(g_begin)),
    ("btn_end.bmp", plain(g_end)),
    ("btn_repeat.bmp", toggle(g_repeat, g_repeat, True)),
]


def info_picture():
    c = Canvas(11, 11, LTGRAY)
    c.shape(ellipse(5.5, 5.5, 5.4, 5.4), BLUE, DKBLUE)
    c.fill_rect(5, 2, 5, 2, WHITE)
    c.fill_rect(4, 4, 5, 4, WHITE)
    c.fill_rect(5, 5, 5, 8, WHITE)
    c.fill_rect(4, 8, 6, 8, WHITE)
    return c


# ---------------------------------------------------------------------------
# Files

def bmp_file(c):
    rows = [[p if p is not None else LTGRAY for p in row] for row in c.px]
    bits = pack_rows(rows, c.w, 4)
    info = info_header(c.w, c.h, 4, 16, len(bits)) + palette_bytes(VGA)
    offset = 14 + len(info)
    return b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset) + info + bits


def ico_file(c):
    xor = pack_rows([[p if p is not None else 0 for p in row] for row in c.px], 32, 4)
    andm = pack_rows([[1 if p is None else 0 for p in row] for row in c.px], 32, 1)
    image = info_header(32, 64, 4, 16, len(xor) + len(andm)) + palette_bytes(VGA) + xor + andm
    head = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(image), 6 + 16)
    return head + entry + image


def png_file(c, scale):
    raw = b""
    for row in c.px:
        line = b"".join(bytes(VGA[p if p is not None else LTGRAY]) * scale for p in row)
        raw += (b"\0" + line) * scale

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    head = struct.pack(">IIBBBBB", c.w * scale, c.h * scale, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def main():
    preview = sys.argv[2] if len(sys.argv) > 2 and sys.argv[1] == "--preview" else None
    pictures = [("shell.ico", ico_file, program_icon(), 8), ("idle.bmp", bmp_file, idle_picture(), 3),
                ("info.bmp", bmp_file, info_picture(), 8)]
    pictures += [(name, bmp_file, button_bitmap(images), 4) for name, images in BUTTONS]
    for name, writer, canvas, scale in pictures:
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(writer(canvas))
        if preview:
            os.makedirs(preview, exist_ok=True)
            with open(os.path.join(preview, name + ".png"), "wb") as f:
                f.write(png_file(canvas, scale))


if __name__ == "__main__":
    main()
