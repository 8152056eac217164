#!/usr/bin/env python3
"""Draws the library's icon and bitmap: a recorded wave trace on a dark field.

Usage: make_images.py OUTPUT_DIR   (writes zarn.ico and zarn.bmp, 32 x 32, 24-bit)
"""
import math
import struct
import sys
from pathlib import Path

SIZE = 32
FIELD = (0x50, 0x28, 0x10)  # blue, green, red: a dark blue
GRID = (0x70, 0x48, 0x28)
TRACE = (0x40, 0xD0, 0xF0)  # warm yellow
FRAME = (0xC0, 0xC0, 0xC0)


def trace_row(x):
    """The wave's row at column x: a burst that grows and dies away."""
    t = x / (SIZE - 1)
    envelope = math.exp(-((t - 0.45) ** 2) / 0.03)
    return round(15.5 - 12 * envelope * math.sin(2 * math.pi * 5 * t))


def pixels():
    """Rows from the top, each a list of (b, g, r)."""
    image = [[FIELD] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            if y in (0, SIZE - 1) or x in (0, SIZE - 1):
                image[y][x] = FRAME
            elif y == 16 or x % 8 == 0:
                image[y][x] = GRID
    previous = trace_row(1)
    for x in range(1, SIZE - 1):
        row = trace_row(x)
        for y in range(min(row, previous), max(row, previous) + 1):
            image[y][x] = TRACE
        previous = row
    return image


def bottom_up_rows(image):
    """24-bit rows, last row first, as the bitmap format stores them (96 bytes, no padding)."""
    return b"".join(bytes(c for pixel in row for c in pixel) for row in reversed(image))


def info_header(height):
    return struct.pack("<IiiHHIIiiII", 40, SIZE, height, 1, 24, 0, SIZE * SIZE * 3, 0, 0, 0, 0)


def bitmap_file(image):
    body = info_header(SIZE) + bottom_up_rows(image)
    return struct.pack("<2sIHHI", b"BM", 14 + len(body), 0, 0, 14 + 40) + body


def icon_file(image):
    # An icon image is a bitmap of twice the height: the colours, then a 1-bit mask
    # (all zero: every pixel opaque), each mask row 4 bytes.
    mask = bytes(4 * SIZE)
    image_bytes = info_header(2 * SIZE) + bottom_up_rows(image) + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 24, len(image_bytes), 6 + 16)
    return directory + entry + image_bytes


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    image = pixels()
    (out / "zarn.bmp").write_bytes(bitmap_file(image))
    (out / "zarn.ico").write_bytes(icon_file(image))


if __name__ == "__main__":
    main()
