#!/usr/bin/env python3
"""Draws the program's icons: an orange download arrow over a tray on a dark
rounded square. Writes icon.ico (32-bit BMP entries, 16 to 64 px),
headericon.png (128 px) and the desktop's theme icons under icons/hicolor
(PNG at 16 to 256 px and the same drawing as SVG). Standard library only."""
import os
import struct
import zlib

APP_ID = "org.veltrano.DownloaderPro"
THEME_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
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


def svg_text():
    """The drawing of coverage() as shapes on a 256 unit canvas."""
    u = lambda v: f"{v * 256:g}"
    orange = "#%02X%02X%02X" % ORANGE
    dark = "#%02X%02X%02X" % DARK
    head = " ".join(f"{u(x)},{u(y)}" for x, y in ((0.5 - 0.26 * 1.05, 0.40), (0.5 + 0.26 * 1.05, 0.40), (0.5, 0.66)))
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">\n'
        f'  <rect width="256" height="256" rx="{u(0.18)}" fill="{dark}"/>\n'
        f'  <g fill="{orange}">\n'
        f'    <rect x="{u(0.43)}" y="{u(0.16)}" width="{u(0.14)}" height="{u(0.36)}"/>\n'
        f'    <polygon points="{head}"/>\n'
        # The tray as one outline, so renderers draw no seams between its parts.
        f'    <path d="M{u(0.22)} {u(0.62)}H{u(0.32)}V{u(0.74)}H{u(0.68)}V{u(0.62)}H{u(0.78)}V{u(0.84)}H{u(0.22)}Z"/>\n'
        "  </g>\n"
        "</svg>\n"
    )


def write_theme_icons(root):
    for size in THEME_SIZES:
        folder = os.path.join(root, f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, APP_ID + ".png"), "wb") as f:
            f.write(png_bytes(render(size)))
    folder = os.path.join(root, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, APP_ID + ".svg"), "w", encoding="ascii") as f:
        f.write(svg_text())


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "icon.ico"), "wb") as f:
        f.write(ico_bytes([16, 32, 48, 64]))
    with open(os.path.join(here, "headericon.png"), "wb") as f:
        f.write(png_bytes(render(128)))
    write_theme_icons(os.path.join(here, "icons", "hicolor"))
