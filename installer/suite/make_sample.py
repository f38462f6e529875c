#!/usr/bin/env python3
# Draws the sample picture the suite installs into C:\FOTREL\SAMPLES: a
# 320 x 240 true-colour TIFF (uncompressed, one strip, little-endian) of a
# lens with coloured rings over a graded sky. Run it again after changing
# the picture; it rewrites sample.tif beside it.
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 320, 240


def pixel(x, y):
    # The sky: deep blue at the top to a warm haze at the horizon.
    t = y / (H - 1)
    r, g, b = int(40 + 200 * t), int(70 + 130 * t), int(160 - 60 * t)
    dx, dy = x - 160, y - 120
    d = math.hypot(dx, dy)
    if d < 96:
        # Rings of colour round a dark pupil, shaded towards the edge.
        if d < 22:
            return (12, 12, 24)
        a = (math.atan2(dy, dx) + math.pi) / (2 * math.pi)
        hue = (a + d / 200.0) % 1.0
        k = int(hue * 6)
        f = hue * 6 - k
        rgb = [(1, f, 0), (1 - f, 1, 0), (0, 1, f), (0, 1 - f, 1), (f, 0, 1), (1, 0, 1 - f)][k % 6]
        shade = 0.55 + 0.45 * math.cos(d / 96 * math.pi / 2)
        return tuple(int(255 * c * shade) for c in rgb)
    if y > 200:
        # The ground: a band of green with a darker edge.
        return (30, 110 - (y - 200), 40)
    return (r, g, b)


def tiff(width, height, rows):
    data = bytes(c for row in rows for p in row for c in p)
    entries = []  # (tag, type, count, value or offset)
    offset_data = 8
    offset_ifd = offset_data + len(data)
    n = 11
    extra = offset_ifd + 2 + n * 12 + 4
    bits_at = extra
    res_at = bits_at + 6
    entries = [
        (256, 3, 1, width), (257, 3, 1, height), (258, 3, 3, bits_at), (259, 3, 1, 1),
        (262, 3, 1, 2), (273, 4, 1, offset_data), (277, 3, 1, 3), (278, 3, 1, height),
        (279, 4, 1, len(data)), (282, 5, 1, res_at), (283, 5, 1, res_at),
    ]
    out = b"II" + struct.pack("<HI", 42, offset_ifd) + data
    out += struct.pack("<H", n)
    for tag, typ, count, value in entries:
        if typ == 3 and count == 1:
            out += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, typ, count, value)
    out += struct.pack("<I", 0)
    out += struct.pack("<HHH", 8, 8, 8)
    out += struct.pack("<II", 72, 1)
    return out


rows = [[pixel(x, y) for x in range(W)] for y in range(H)]
with open(os.path.join(HERE, "sample.tif"), "wb") as f:
    f.write(tiff(W, H, rows))
