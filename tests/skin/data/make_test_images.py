#!/usr/bin/env python3
"""Writes the small skin images the skin tests load as resources.

pattern.png: 100 x 80, opaque; red = x, green = y, blue = 0x40, so every pixel tells where
in the image it came from.
broken.png: a PNG signature followed by bytes that are no image.
"""
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, width, height, pixel):
    rows = b"".join(
        b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9))
    data += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


write_png("pattern.png", 100, 80, lambda x, y: (x, y, 0x40, 0xFF))
with open("broken.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + b"not an image at all" * 8)
