#!/usr/bin/python3
"""Draws the toolbar button's picture, bitmap 102: a triangulated pyramid (the meshes the
plug-in exports), 20 x 20 pixels, 16 colours, 4 bits per pixel, uncompressed.

Usage: make_toolbar_bitmap.py OUT.bmp
The .bmp it writes is committed beside this script; run it again only to change the picture.
"""
import struct
import sys

WIDTH = HEIGHT = 20

# The 16-colour palette (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BACKGROUND, EDGE, LIGHT, MID, DARK, ACCENT = 7, 4, 14, 6, 12, 9


def inside(p, a, b, c):
    def side(u, v, w):
        return (v[0] - u[0]) * (w[1] - u[1]) - (v[1] - u[1]) * (w[0] - u[0])
    d1, d2, d3 = side(a, b, p), side(b, c, p), side(c, a, p)
    return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)


def line(pixels, a, b, colour):
    (x0, y0), (x1, y1) = a, b
    dx, dy = abs(x1 - x0), -abs(y1 - y0)
    sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
    err = dx + dy
    while True:
        pixels[y0][x0] = colour
        if (x0, y0) == (x1, y1):
            return
        e2 = 2 * err
        if e2 >= dy:
            err += dy
            x0 += sx
        if e2 <= dx:
            err += dx
            y0 += sy


def draw():
    pixels = [[BACKGROUND] * WIDTH for _ in range(HEIGHT)]  # row 0 is the top
    top, left, right = (10, 1), (1, 17), (18, 17)
    mid_l, mid_r, mid_b = (5, 9), (14, 9), (10, 17)
    faces = [((top, mid_l, mid_r), LIGHT), ((mid_l, left, mid_b), MID),
             ((mid_r, mid_b, right), DARK), ((mid_l, mid_b, mid_r), LIGHT)]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            for tri, colour in faces:
                if inside((x + 0.5, y + 0.5), *[(px + 0.5, py + 0.5) for px, py in tri]):
                    pixels[y][x] = colour
    for a, b in [(top, left), (left, right), (right, top),
                 (mid_l, mid_r), (mid_r, mid_b), (mid_b, mid_l)]:
        line(pixels, a, b, EDGE)
    for v in (top, left, right, mid_l, mid_r, mid_b):  # the mesh's vertices
        pixels[v[1]][v[0]] = ACCENT
    return pixels


def bmp_bytes(pixels):
    stride = ((WIDTH * 4 + 31) // 32) * 4
    rows = b""
    for row in reversed(pixels):  # bottom row first
        packed = bytes((row[x] << 4) | (row[x + 1] if x + 1 < WIDTH else 0)
                       for x in range(0, WIDTH, 2))
        rows += packed + b"\0" * (stride - len(packed))
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 4, 0, len(rows), 2835, 2835, 16, 0)
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    return header + info + palette + rows


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as out:
        out.write(bmp_bytes(draw()))


if __name__ == "__main__":
    main()
