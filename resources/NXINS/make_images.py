#!/usr/bin/env python3
# Draws the installer's pictures: its icon INSICON (a floppy disk pouring
# into an open box) and the five 13 x 13 state bitmaps of its
# three-dimensional check boxes and radio buttons. Run it again after
# changing a picture; it rewrites the .ico and .bmp files beside it. With
# --preview DIR it also writes enlarged PNG copies there, to look at.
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


def grid(w, h, fill):
    return [[fill] * w for _ in range(h)]


def put(px, x, y, c):
    if 0 <= y < len(px) and 0 <= x < len(px[0]):
        px[y][x] = c


def box(px, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            put(px, x, y, c)


def polygon(px, points, c):
    """Fills the pixels whose centres lie inside the polygon."""
    n = len(points)
    for y in range(len(px)):
        for x in range(len(px[0])):
            u, v, inside = x + 0.5, y + 0.5, False
            for i in range(n):
                (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
                if (y0 > v) != (y1 > v) and u < x0 + (v - y0) * (x1 - x0) / (y1 - y0):
                    inside = not inside
            if inside:
                put(px, x, y, c)


# ---------------------------------------------------------------------------
# The icon, 32 x 32; None is transparent.

def installer_icon():
    px = grid(32, 32, None)
    # The open box, lower right: its dark inside, the back flap, the front,
    # the side in shadow and the left flap folded out.
    polygon(px, [(15, 10), (30, 10), (29, 16), (14, 16)], BLACK)
    polygon(px, [(16, 11), (29, 11), (28.2, 15.2), (15.2, 15.2)], DKYELLOW)
    polygon(px, [(8, 21), (13, 16), (30, 16), (25, 21)], BLACK)
    polygon(px, [(9.5, 20.2), (13.5, 17), (28, 17), (24.3, 20.2)], DKGRAY)
    polygon(px, [(8, 21), (25, 21), (25, 31.5), (8, 31.5)], BLACK)
    polygon(px, [(9, 22), (24, 22), (24, 30.5), (9, 30.5)], YELLOW)
    polygon(px, [(25, 21), (30, 16), (30, 27), (25, 31.5)], BLACK)
    polygon(px, [(26, 21.5), (29, 18.5), (29, 26.5), (26, 29.5)], DKYELLOW)
    polygon(px, [(8, 21), (13, 16), (8.5, 12.5), (3, 17.5)], BLACK)
    polygon(px, [(8, 19.6), (11.6, 16.2), (8.5, 13.9), (4.5, 17.5)], YELLOW)
    box(px, 13, 25, 20, 26, DKYELLOW)   # the tape on the front
    # The floppy disk, upper left.
    box(px, 1, 1, 15, 15, BLACK)
    box(px, 2, 2, 14, 14, DKBLUE)
    box(px, 5, 2, 11, 6, LTGRAY)        # the metal shutter
    box(px, 8, 3, 9, 5, DKGRAY)
    box(px, 4, 9, 12, 14, WHITE)         # the label
    for y in (10, 12):
        box(px, 5, y, 11, y, DKGRAY)
    # The green arrow from the disk down into the box.
    polygon(px, [(17, 3), (21, 3), (21, 11), (24, 11), (19, 17), (14, 11), (17, 11)], BLACK)
    polygon(px, [(18, 4), (20, 4), (20, 12), (22, 12), (19, 15.6), (16, 12), (18, 12)], GREEN)
    return px


# ---------------------------------------------------------------------------
# The state bitmaps, 13 x 13, on the controls' light gray.

def circle_pixels(r_out, r_in=None):
    """Pixels of a ring (or disc) centred on the 13 x 13 grid."""
    out = set()
    for y in range(13):
        for x in range(13):
            d = ((x - 6) ** 2 + (y - 6) ** 2) ** 0.5
            if d <= r_out and (r_in is None or d > r_in):
                out.add((x, y))
    return out


def radio(sunken, dot):
    px = grid(13, 13, LTGRAY)
    outer, inner = circle_pixels(6.3, 5.2), circle_pixels(5.2, 4.1)
    face = circle_pixels(4.1)
    upper_left = lambda x, y: x + y < 12
    # Raised: light above and left, dark below and right; sunken the other way round.
    for (x, y) in outer:
        put(px, x, y, (DKGRAY if upper_left(x, y) else WHITE) if sunken else (WHITE if upper_left(x, y) else BLACK))
    for (x, y) in inner:
        put(px, x, y, (BLACK if upper_left(x, y) else LTGRAY) if sunken else (LTGRAY if upper_left(x, y) else DKGRAY))
    for (x, y) in face:
        put(px, x, y, LTGRAY)
    if dot:
        for (x, y) in circle_pixels(2.6):
            put(px, x, y, RED)
    return px


def check(mark):
    px = grid(13, 13, LTGRAY)
    box(px, 0, 0, 12, 0, DKGRAY)
    box(px, 0, 0, 0, 12, DKGRAY)
    box(px, 1, 1, 11, 1, BLACK)
    box(px, 1, 1, 1, 11, BLACK)
    box(px, 0, 12, 12, 12, WHITE)
    box(px, 12, 0, 12, 12, WHITE)
    box(px, 1, 11, 11, 11, LTGRAY)
    box(px, 11, 1, 11, 11, LTGRAY)
    box(px, 2, 2, 10, 10, WHITE)
    if mark:
        # A heavy tick from the lower left up to the upper right.
        for (x, y) in ((3, 6), (3, 7), (4, 7), (4, 8), (5, 8), (5, 9), (6, 8), (6, 7), (7, 7), (7, 6),
                       (8, 6), (8, 5), (9, 5), (9, 4), (4, 6), (5, 7), (6, 6), (7, 5), (8, 4), (9, 3)):
            put(px, x, y, BLACK)
    return px


# ---------------------------------------------------------------------------
# File writers.

def bmp_file(px):
    h, w = len(px), len(px[0])
    rows = [[p if p is not None else LTGRAY for p in row] for row in px]
    bits = pack_rows(rows, w, 4)
    info = info_header(w, h, 4, 16, len(bits)) + palette_bytes(VGA)
    offset = 14 + len(info)
    return b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset) + info + bits


def ico_file(px):
    xor = pack_rows([[p if p is not None else 0 for p in row] for row in px], 32, 4)
    andm = pack_rows([[1 if p is None else 0 for p in row] for row in px], 32, 1)
    image = info_header(32, 64, 4, 16, len(xor) + len(andm)) + palette_bytes(VGA) + xor + andm
    head = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(image), 6 + 16)
    return head + entry + image


def png_file(px, scale):
    raw = b""
    for row in px:
        line = b"".join(bytes((0, 128, 128) if p is None else VGA[p]) * scale for p in row)
        raw += (b"\0" + line) * scale
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    head = struct.pack(">IIBBBBB", len(px[0]) * scale, len(px) * scale, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def pictures():
    """(file name, bytes, pixels) of every picture."""
    icon = installer_icon()
    out = [("insicon.ico", ico_file(icon), icon)]
    for name, px in (("radiod.bmp", radio(False, False)), ("radiou.bmp", radio(True, True)),
                     ("radious.bmp", radio(True, False)), ("checkd.bmp", check(False)),
                     ("checku.bmp", check(True))):
        out.append((name, bmp_file(px), px))
    return out


def main():
    preview = sys.argv[2] if len(sys.argv) > 2 and sys.argv[1] == "--preview" else None
    for name, data, px in pictures():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
        if preview:
            os.makedirs(preview, exist_ok=True)
            with open(os.path.join(preview, name + ".png"), "wb") as f:
                f.write(png_file(px, 8))


if __name__ == "__main__":
    main()
