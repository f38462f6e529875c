#!/usr/bin/env python3
# Draws FILMGRAB's pictures: the program icon (shell.ico, a movie camera)
# and the idle picture of the video rectangle (idle.bmp, 160 x 120, a strip
# of film). Run it again after changing a picture; it rewrites both files
# beside it. With --preview DIR it also writes enlarged PNG copies there.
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
    pictures = [("shell.ico", ico_file, program_icon(), 8), ("idle.bmp", bmp_file, idle_picture(), 3)]
    for name, writer, canvas, scale in pictures:
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(writer(canvas))
        if preview:
            os.makedirs(preview, exist_ok=True)
            with open(os.path.join(preview, name + ".png"), "wb") as f:
                f.write(png_file(canvas, scale))


if __name__ == "__main__":
    main()
