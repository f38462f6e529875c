# Draws FRGRAB's panel icon, a screen with a dashed capture frame over it,
# and writes plugpanel.ico. Run it again after changing the picture.
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from dib_writer import info_header, pack_rows, palette_bytes  # noqa: E402

# The 16 colours in the display's order.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
       (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
       (0, 255, 255), (255, 255, 255)]
BLACK, DKBLUE, LTGRAY, DKGRAY, RED, YELLOW, CYAN, WHITE = 0, 4, 7, 8, 9, 11, 14, 15


def picture():
    px = [[None] * 32 for _ in range(32)]

    def rect(x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                px[y][x] = c

    # The screen: a gray case, a blue display with a window on it, a foot.
    rect(1, 2, 30, 23, DKGRAY)
    rect(2, 3, 29, 22, LTGRAY)
    rect(4, 5, 27, 20, DKBLUE)
    rect(7, 8, 20, 17, WHITE)
    rect(7, 8, 20, 9, CYAN)
    rect(12, 24, 19, 26, DKGRAY)
    rect(8, 27, 23, 28, DKGRAY)
    # The capture frame: dashed red, around the little window.
    for x in range(5, 23):
        if (x // 2) % 2 == 0:
            px[6][x] = RED
            px[19][x] = RED
    for y in range(6, 20):
        if (y // 2) % 2 == 0:
            px[y][5] = RED
            px[y][22] = RED
    return px


def ico_file(px):
    xor = pack_rows([[p if p is not None else 0 for p in row] for row in px], 32, 4)
    andm = pack_rows([[1 if p is None else 0 for p in row] for row in px], 32, 1)
    image = info_header(32, 64, 4, 16, len(xor) + len(andm)) + palette_bytes(VGA) + xor + andm
    head = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 16, 0, 1, 4, len(image), 6 + 16)
    return head + entry + image


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "plugpanel.ico"), "wb") as f:
        f.write(ico_file(picture()))
