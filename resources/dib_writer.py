# The pieces of a Windows device-independent bitmap that the resource
# picture scripts write: colour tables, the 40-byte header and packed rows.
import struct


def palette_bytes(colours):
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in colours)


def info_header(width, height, bits, colours, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_size, 0, 0, colours, 0)


def pack_rows(pixels, width, bits):
    """Rows given top-down; returns the bits bottom-up, each row padded to 4 bytes."""
    stride = (width * bits + 31) // 32 * 4
    out = b""
    for row in reversed(pixels):
        acc, nbits, data = 0, 0, bytearray()
        for p in row:
            acc = acc << bits | p
            nbits += bits
            if nbits == 8:
                data.append(acc)
                acc, nbits = 0, 0
        if nbits:
            data.append(acc << (8 - nbits))
        out += bytes(data) + b"\0" * (stride - len(data))
    return out
