#!/usr/bin/env python3
"""Draws the program's icons: an orange download arrow over a tray on a dark
rounded square. Writes icon.ico (32-bit BMP entries, 16 to 64 px) and
headericon.png (128 px). Standard library only."""
import os
import struct
import zlib

ORANGE = (0xFF, 0x8D, 0x29)
DARK = (0x22, 0x22, 0x22)


def coverage(x, y):
    """Colour and alpha at (x, y) in the unit square, or None for outside."""
    r = 0.18  # corner radius of the background square
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return None
    # Arrow shaft, head and the tray under it.
    if 0.43 <= x <= 0.57 and 0.16 <= y <= 0.52:
        return ORANGE
    if 0.40 <= y <= 0.66 and abs(x - 0.5) <= (0.66 - y) * 1.05:
        return ORANGE
    if 0.74 <= y <= 0.84 and 0.22 <= x <= 0.78:
        return ORANGE
    if 0.62 <= y <= 0.84 and (0.22 <= x <= 0.32 or 0.68 <= x <= 0.78):
        return ORANGE
    return DARK


def render(size, samples=4):
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = coverage((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 255
            n = samples * samples
            hits = acc[3] // 255
            if hits:
                row.append((acc[0] // hits, acc[1] // hits, acc[2] // hits, acc[3] // n))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def png_bytes(pixels):
    size = len(pixels)
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def dib_bytes(pixels):
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    body = b"".join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    return header + body + b"\x00" * (mask_row * size)


def ico_bytes(sizes):
    images = [dib_bytes(render(s)) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "icon.ico"), "wb") as f:
        f.write(ico_bytes([16, 32, 48, 64]))
    with open(os.path.join(here, "headericon.png"), "wb") as f:
        f.write(png_bytes(render(128)))
