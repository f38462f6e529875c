#!/usr/bin/env python3
# Writes the test module's bitmap, cursor and icon: small images whose every
# pixel the loader's tests know. Run it again after changing the pictures.
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from dib_writer import info_header, pack_rows, palette_bytes  # noqa: E402

# Sixteen colours: index i is (i*16, 255 - i*16, i*8) as red, green, blue.
PALETTE16 = [(i * 16, 255 - i * 16, i * 8) for i in range(16)]
MONO = [(0, 0, 0), (255, 255, 255)]


def bitmap():
    # 5 x 3, 4 bits per pixel: pixel (x, y) from the top is (x + 5 * y) % 16.
    w, h = 5, 3
    pixels = [[(x + 5 * y) % 16 for x in range(w)] for y in range(h)]
    bits = pack_rows(pixels, w, 4)
    info = info_header(w, h, 4, 16, len(bits)) + palette_bytes(PALETTE16)
    offset = 14 + len(info)
    return b"BM" + struct.pack("<IHHI", offset + len(bits), 0, 0, offset) + info + bits


def icon_image(size, bits, colour_of, mask_of):
    colours = PALETTE16 if bits == 4 else MONO
    xor = pack_rows([[colour_of(x, y) for x in range(size)] for y in range(size)], size, bits)
    and_mask = pack_rows([[mask_of(x, y) for x in range(size)] for y in range(size)], size, 1)
    header = info_header(size, size * 2, bits, len(colours), len(xor) + len(and_mask))
    return header + palette_bytes(colours) + xor + and_mask


def directory(kind, images):
    """images: (width, height, colour count, word1, word2, bytes)."""
    out = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for (w, h, count, w1, w2, data) in images:
        out += struct.pack("<BBBBHHII", w, h, count, 0, w1, w2, len(data), offset + len(body))
        body += data
    return out + body


def cursor():
    # A 16 x 16 image first, then the 32 x 32 one (hot spot 5, 7) that the loader picks.
    small = icon_image(16, 1, lambda x, y: 1, lambda x, y: 0)
    large = icon_image(32, 1, lambda x, y: 1 if x == y else 0, lambda x, y: 0 if x < 16 else 1)
    return directory(2, [(16, 16, 2, 1, 1, small), (32, 32, 2, 5, 7, large)])


def icon():
    # 16 x 16 in 16 colours, 32 x 32 in 2 colours and 32 x 32 in 16 colours: the last fits best.
    small = icon_image(16, 4, lambda x, y: 3, lambda x, y: 0)
    mono = icon_image(32, 1, lambda x, y: 0, lambda x, y: 1)
    large = icon_image(32, 4, lambda x, y: (x // 2) % 16, lambda x, y: 1 if y < 4 else 0)
    return directory(1, [(16, 16, 16, 1, 4, small), (32, 32, 2, 1, 1, mono), (32, 32, 16, 1, 4, large)])


def main():
    for name, data in (("testmod.bmp", bitmap()), ("testmod.cur", cursor()), ("testmod.ico", icon())):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
