#!/usr/bin/env python3
"""Writes the demo's icon pictures: small RGBA PNGs with transparent corners, so the dock's
shaped windows show. Uses only the standard library."""
import math
import os
import struct
import sys
import zlib


def png(path, size, pixel):
    rows = b""
    for y in range(size):
        rows += b"\0" + b"".join(bytes(pixel(x, y)) for x in range(size))
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def disc(colour, size):
    r = size / 2
    def pixel(x, y):
        d = math.hypot(x + 0.5 - r, y + 0.5 - r)
        if d > r - 1:
            return (0, 0, 0, 0)
        shade = 1.0 - 0.4 * d / r
        return (int(colour[0] * shade), int(colour[1] * shade), int(colour[2] * shade), 255)
    return pixel


def rounded(colour, size):
    def pixel(x, y):
        m = 10
        cx = min(max(x, m), size - 1 - m)
        cy = min(max(y, m), size - 1 - m)
        if math.hypot(x - cx, y - cy) > m:
            return (0, 0, 0, 0)
        t = y / size
        return (int(colour[0] * (1 - 0.3 * t)), int(colour[1] * (1 - 0.3 * t)),
                int(colour[2] * (1 - 0.3 * t)), 255)
    return pixel


out = sys.argv[1] if len(sys.argv) > 1 else "."
os.makedirs(out, exist_ok=True)
png(os.path.join(out, "disc-orange.png"), 64, disc((250, 150, 40), 64))
png(os.path.join(out, "square-blue.png"), 64, rounded((60, 130, 230), 64))
png(os.path.join(out, "disc-green.png"), 64, disc((70, 200, 90), 64))
png(os.path.join(out, "square-red.png"), 64, rounded((220, 60, 60), 64))
