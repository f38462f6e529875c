#!/usr/bin/env python3
# Draws the pictures of the demo installation disk as plain Windows
# bitmaps: the logo, the welcome landscape (256 colours), the components,
# a banner larger than the page (to show how a picture is cut) and the
# finish mark. The build scrambles them into the installer's picture files
# with tools/insbmp. Run it again after changing a picture; it rewrites the
# .bmp files beside it.
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "resources"))
from dib_writer import info_header, pack_rows, palette_bytes  # noqa: E402

VGA = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DKRED, DKGREEN, DKYELLOW, DKBLUE, DKMAGENTA, DKCYAN, LTGRAY = range(8)
DKGRAY, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(8, 16)


def bmp(width, height, bits, colours, pixel):
    """A bitmap whose pixel(x, y) gives the colour index, rows top-down."""
    rows = [[pixel(x, y) for x in range(width)] for y in range(height)]
    data = pack_rows(rows, width, bits)
    info = info_header(width, height, bits, len(colours), len(data)) + palette_bytes(colours)
    offset = 14 + len(info)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + data


def logo():
    """An aperture of six coloured blades beside three bars that fade out."""
    blades = [RED, YELLOW, GREEN, CYAN, BLUE, MAGENTA]

    def pixel(x, y):
        dx, dy = x - 20.5, y - 19.5
        r = math.hypot(dx, dy)
        if r <= 17:
            if r <= 6:
                return BLACK
            a = (math.atan2(dy, dx) + math.pi) / (2 * math.pi)
            return blades[int(a * 6 + r / 40) % 6] if r <= 15.5 else BLACK
        if 46 <= x <= 150 and y in range(8, 14):
            return DKBLUE if x < 110 or (x + y) % 2 else LTGRAY
        if 46 <= x <= 130 and y in range(17, 23):
            return BLUE if x < 95 or (x + y) % 2 else LTGRAY
        if 46 <= x <= 110 and y in range(26, 32):
            return CYAN if x < 80 or (x + y) % 2 else LTGRAY
        return LTGRAY

    return bmp(160, 40, 4, VGA, pixel)


def welcome():
    """A landscape at dusk in 256 colours: a graded sky, a sun and green hills."""
    sky = [(40 + i, 60 + i, 150 + i // 2) for i in range(100)]
    sun = [(255, 230 - i * 4, 80 + i * 2) for i in range(20)]
    hills = [(20 + i // 2, 90 + i, 30 + i // 3) for i in range(120)]
    colours = (sky + sun + hills + [(0, 0, 0)] * 16)[:256]

    def pixel(x, y):
        hill1 = 62 + 8 * math.sin(x / 11.0)
        hill2 = 74 + 6 * math.cos(x / 7.0 + 1)
        if y > hill2:
            return 100 + 20 + min(119, int((y - hill2) * 4))
        if y > hill1:
            return 100 + 20 + min(119, 60 + int((y - hill1) * 3))
        d = math.hypot(x - 66, y - 30)
        if d < 12:
            return 100 + min(19, int(d * 1.6))
        return min(99, int(y * 1.6))

    return bmp(96, 96, 8, colours, pixel)


def parts():
    """Three stacked parts: the editor's page, a scanner and a film strip."""
    def pixel(x, y):
        if 6 <= x <= 33 and 4 <= y <= 31:
            if x in (6, 33) or y in (4, 31):
                return BLACK
            return WHITE if not (10 <= x <= 29 and 9 <= y <= 26) else (CYAN if y < 19 else GREEN)
        if 30 <= x <= 59 and 26 <= y <= 41:
            if x in (30, 59) or y in (26, 41):
                return BLACK
            return DKGRAY if y < 31 else (LTGRAY if x % 6 else DKGRAY)
        if 4 <= x <= 57 and 46 <= y <= 61:
            if y in (46, 61):
                return BLACK
            if y in (48, 59) and x % 4 < 2:
                return WHITE
            return DKRED if y in range(50, 58) and (x // 9) % 2 else BLACK
        return LTGRAY

    return bmp(64, 64, 4, VGA, pixel)


def banner():
    """Rings and spokes round the middle, 480 x 300: larger than the page."""
    ramp = [(int(128 + 127 * math.sin(i / 40.0)), int(128 + 127 * math.sin(i / 40.0 + 2.1)),
             int(128 + 127 * math.sin(i / 40.0 + 4.2))) for i in range(256)]

    def pixel(x, y):
        dx, dy = x - 240, y - 150
        r = math.hypot(dx, dy)
        a = math.atan2(dy, dx)
        v = int(r * 1.3 + 24 * math.sin(a * 8)) % 256
        return v if r > 8 else 0

    return bmp(480, 300, 8, ramp, pixel)


def done():
    """A white tick in a green disc."""
    def pixel(x, y):
        r = math.hypot(x - 31.5, y - 31.5)
        if r > 29:
            return LTGRAY
        if r > 27:
            return DKGREEN
        # The tick: two thick strokes.
        def near(x0, y0, x1, y1, w):
            t = max(0.0, min(1.0, ((x - x0) * (x1 - x0) + (y - y0) * (y1 - y0)) / ((x1 - x0) ** 2 + (y1 - y0) ** 2)))
            return math.hypot(x - (x0 + t * (x1 - x0)), y - (y0 + t * (y1 - y0))) <= w
        if near(17, 33, 27, 43, 4) or near(27, 43, 46, 20, 4):
            return WHITE
        return GREEN

    return bmp(64, 64, 4, VGA, pixel)


def main():
    for name, data in (("logo.bmp", logo()), ("welcome.bmp", welcome()), ("parts.bmp", parts()),
                       ("banner.bmp", banner()), ("done.bmp", done())):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
