#!/usr/bin/env python3
"""Draws the program's icons: a kestrel hovering over a drive whose block map shows
contiguous (blue) and fragmented (red) clusters.

  kestrel.ico           the application picture (icon resources 103 and 128)
  kestrel_no_drive.ico  the same with a red disc bearing a white cross at the lower right
                        (icon 104, shown until the first drive is found)

Each icon holds images of 16 colours at the sizes Windows asks for: 32x32 and 16x16 (the
large and small icons at 96 DPI), 40x40 and 20x20 (120 DPI), 48x48 and 24x24 (144 DPI).
The shapes are described once in a 32-unit square and sampled at each size; icoutils'
icotool writes the 4-bit icons.

Usage: draw_icons.py OUTPUT_DIR [PNG_DIR]   (PNG_DIR keeps the intermediate pictures)
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

# The standard 16-colour palette.
BLACK = (0, 0, 0)
MAROON = (128, 0, 0)
OLIVE = (128, 128, 0)
NAVY = (0, 0, 128)
GREY = (128, 128, 128)
SILVER = (192, 192, 192)
RED = (255, 0, 0)
LIME = (0, 255, 0)
YELLOW = (255, 255, 0)
BLUE = (0, 0, 255)
WHITE = (255, 255, 255)
CLEAR = None


def inside_polygon(x, y, points):
    inside = False
    for i in range(len(points)):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % len(points)]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def inside_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def near_segment(x, y, ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= half_width


LEFT_WING = [(15.5, 9.5), (12, 7), (7, 4.5), (1.5, 2.5), (1, 4), (5, 7.5), (10, 11), (15, 12)]
RIGHT_WING = [(32 - x, y) for x, y in LEFT_WING]
TAIL = [(14.5, 12), (17.5, 12), (19.5, 17.5), (12.5, 17.5)]

# The drive's block map: one letter per block, two rows.
BLOCK_ROWS = ["bbbrbbwb", "brbbbwwr"]
BLOCK_COLOURS = {"b": BLUE, "r": RED, "w": WHITE}


def bird(x, y):
    """Colour of the hovering kestrel at a point, or CLEAR."""
    if inside_ellipse(x, y, 16, 5.2, 2.4, 2.2):
        if inside_ellipse(x, y, 17.2, 4.7, 0.6, 0.6):
            return YELLOW  # the eye
        return GREY  # the grey head of the male bird
    if inside_ellipse(x, y, 16, 9.5, 2.3, 4.0):
        return MAROON
    if inside_polygon(x, y, TAIL):
        return BLACK if y > 16 else GREY  # grey tail with its dark band
    if inside_polygon(x, y, LEFT_WING) or inside_polygon(x, y, RIGHT_WING):
        return BLACK if (x < 6 or x > 26) else MAROON  # dark wing tips
    return CLEAR


def drive(x, y):
    """Colour of the drive box at a point, or CLEAR."""
    left, right, top, bottom = 2, 30, 19, 30.5
    if not (left <= x < right and top <= y < bottom):
        return CLEAR
    if x < left + 1 or x >= right - 1 or y < top + 1 or y >= bottom - 1:
        return BLACK
    if y < 26:  # the top face carries the block map
        bx, by = (x - 4) / 3, (y - 20) / 3
        if 0 <= bx < len(BLOCK_ROWS[0]) and 0 <= by < len(BLOCK_ROWS):
            if (x - 4) % 3 < 2 and (y - 20) % 3 < 2:
                return BLOCK_COLOURS[BLOCK_ROWS[int(by)][int(bx)]]
        return SILVER
    if y < 26.8:
        return BLACK  # the edge between top and front
    if 24 <= x < 27 and 27.5 <= y < 29:
        return LIME  # the activity light
    return GREY


def cross_mark(x, y):
    """Colour of the red disc with its white cross at the lower right, or CLEAR. The
    centre lies on a pixel's centre, so the cross's arms run along whole pixels."""
    cx = cy = 24.5
    r = 7.2
    d = math.hypot(x - cx, y - cy)
    if d > r:
        return CLEAR
    if d > r - 1.1:
        return MAROON
    arm = 3.6
    if near_segment(x, y, cx - arm, cy - arm, cx + arm, cy + arm, 1.05) or near_segment(
            x, y, cx - arm, cy + arm, cx + arm, cy - arm, 1.05):
        return WHITE
    return RED


# At 16x16 the disc is too small to sample: it is drawn pixel by pixel, over the lower
# right 8x8 pixels.
MARK_16 = ["..mmmm..",
           ".mrrrrm.",
           "mrwrrwrm",
           "mrrwwrrm",
           "mrrwwrrm",
           "mrwrrwrm",
           ".mrrrrm.",
           "..mmmm.."]
MARK_COLOURS = {"m": MAROON, "r": RED, "w": WHITE}


def picture(with_cross):
    def colour_at(x, y):
        if with_cross:
            c = cross_mark(x, y)
            if c is not CLEAR:
                return c
        c = bird(x, y)
        return c if c is not CLEAR else drive(x, y)
    return colour_at


def render(colour_at, size):
    """Samples the 32-unit picture at size x size pixels; each pixel takes the colour
    most of its sub-samples have (transparent unless at least half are coloured)."""
    step = 32.0 / size
    sub = 4
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            counts = {}
            for sy in range(sub):
                for sx in range(sub):
                    c = colour_at(px * step + (sx + 0.5) * step / sub,
                                  py * step + (sy + 0.5) * step / sub)
                    counts[c] = counts.get(c, 0) + 1
            coloured = {c: n for c, n in counts.items() if c is not CLEAR}
            if not coloured or sum(coloured.values()) * 2 < sub * sub:
                row.append(CLEAR)
            else:
                # Dark details (outlines, the cross) win ties so thin lines survive.
                row.append(max(coloured, key=lambda c: (coloured[c], c in (BLACK, WHITE))))
        pixels.append(row)
    return pixels


def render_icon(with_cross, size):
    if size != 16 or not with_cross:
        return render(picture(with_cross), size)
    pixels = render(picture(False), size)
    for y, line in enumerate(MARK_16):
        for x, letter in enumerate(line):
            if letter != ".":
                pixels[8 + y][8 + x] = MARK_COLOURS[letter]
    return pixels


# Large and small icons at 96, 120 and 144 DPI.
SIZES = (32, 16, 40, 20, 48, 24)


def write_png(path, pixels):
    size = len(pixels)
    raw = b""
    for row in pixels:
        raw += b"\0" + b"".join(bytes((*c, 255)) if c else b"\0\0\0\0" for c in row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    out_dir = sys.argv[1]
    png_dir = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp()
    os.makedirs(out_dir, exist_ok=True)
    os.makedirs(png_dir, exist_ok=True)
    for name, with_cross in (("kestrel", False), ("kestrel_no_drive", True)):
        pngs = []
        for size in SIZES:
            png = os.path.join(png_dir, f"{name}-{size}.png")
            write_png(png, render_icon(with_cross, size))
            pngs.append(png)
        subprocess.run(["icotool", "-c", "-b", "4", "-o", os.path.join(out_dir, name + ".ico")]
                       + pngs, check=True)


if __name__ == "__main__":
    main()
