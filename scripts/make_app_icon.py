#!/usr/bin/env python3
"""Draws the application icon and writes it into dist/icons/hicolor/.

The icon is the window's chart in small: a dark rounded tile holding a black
chart area with a green grid, a blue memory curve that keeps climbing and a red
CPU curve that wanders below it. One drawing serves every size: the scalable
SVG is written from the same shapes the PNGs are rasterised from. The small
sizes leave out the grid and thicken the curves, so they stay readable.

The PNGs are rasterised here with signed distances (each pixel's coverage comes
from its distance to the shape's edge), so no image library is needed and the
files come out the same on every run. Run it again after changing the drawing;
pass --show SIZE to print one size as text instead of writing files.
"""
import math
import os
import struct
import sys
import zlib

APP_ID = "io.github.tessivo.Tessivo"
PNG_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SMALL = 32  # at this size and below the grid goes and the strokes grow

# The design is laid out on a 256 x 256 canvas (x right, y down).
CANVAS = 256.0
TILE = (16.0, 16.0, 240.0, 240.0)  # left, top, right, bottom
TILE_RADIUS = 36.0
TILE_TOP = (74, 84, 98)
TILE_BOTTOM = (38, 44, 54)
CHART = (36.0, 44.0, 220.0, 212.0)
CHART_RADIUS = 10.0
CHART_COLOUR = (0, 0, 0)
GRID_COLOUR = (0, 128, 0)
GRID_WIDTH = 4.0
GRID_STEPS = 4  # cells across and down
MEMORY_COLOUR = (64, 144, 255)
MEMORY_WIDTH = 14.0
MEMORY = [(36, 182), (70, 170), (100, 150), (128, 142), (160, 112), (190, 96), (220, 62)]
CPU_COLOUR = (255, 72, 72)
CPU_WIDTH = 9.0
CPU = [(36, 196), (58, 172), (80, 192), (104, 168), (128, 190), (152, 164), (176, 186),
       (198, 160), (220, 180)]
# Fewer turns for the small sizes: a zigzag of one or two pixels reads as noise.
CPU_SMALL = [(36, 196), (90, 170), (140, 192), (220, 172)]


def grid_lines():
    """The grid's level and upright lines inside the chart area, as segments."""
    left, top, right, bottom = CHART
    lines = []
    for k in range(1, GRID_STEPS):
        x = left + (right - left) * k / GRID_STEPS
        y = top + (bottom - top) * k / GRID_STEPS
        lines.append(((x, top), (x, bottom)))
        lines.append(((left, y), (right, y)))
    return lines


def shapes(size):
    """The layers from back to front for a picture of `size` pixels: each is
    (kind, geometry, colour, width) in design units."""
    pixel = CANVAS / size
    small = size <= SMALL
    layers = [("tile", TILE, None, 0.0), ("rect", CHART, CHART_COLOUR, CHART_RADIUS)]
    if not small:
        for line in grid_lines():
            layers.append(("line", line, GRID_COLOUR, max(GRID_WIDTH, 1.0 * pixel)))
    cpu = CPU_SMALL if small else CPU
    layers.append(("line", cpu, CPU_COLOUR, max(CPU_WIDTH, 1.6 * pixel if small else 0)))
    layers.append(("line", MEMORY, MEMORY_COLOUR, max(MEMORY_WIDTH, 2.2 * pixel if small else 0)))
    return layers


# ---- distances (negative inside) ----

def rounded_rect_distance(px, py, rect, radius):
    left, top, right, bottom = rect
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - radius, (bottom - top) / 2 - radius
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment_distance(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def polyline_distance(px, py, points, width):
    return min(segment_distance(px, py, a, b) for a, b in zip(points, points[1:])) - width / 2


# ---- rasterising ----

def over(dest, colour, alpha):
    """Straight-alpha 'source over destination'."""
    dr, dg, db, da = dest
    out_a = alpha + da * (1 - alpha)
    if out_a <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = [(colour[i] * alpha + d * da * (1 - alpha)) / out_a for i, d in enumerate((dr, dg, db))]
    return (mix[0], mix[1], mix[2], out_a)


def tile_colour(py):
    t = min(1.0, max(0.0, (py - TILE[1]) / (TILE[3] - TILE[1])))
    return tuple(TILE_TOP[i] + (TILE_BOTTOM[i] - TILE_TOP[i]) * t for i in range(3))


def render(size):
    """Returns `size` rows of `size` (r, g, b, a) byte tuples, top row first."""
    pixel = CANVAS / size
    layers = shapes(size)
    rows = []
    for y in range(size):
        py = (y + 0.5) * pixel
        row = []
        for x in range(size):
            px = (x + 0.5) * pixel
            colour = (0.0, 0.0, 0.0, 0.0)
            for kind, geometry, fill, width in layers:
                if kind == "tile":
                    distance = rounded_rect_distance(px, py, geometry, TILE_RADIUS)
                    fill = tile_colour(py)
                elif kind == "rect":
                    distance = rounded_rect_distance(px, py, geometry, width)
                else:
                    distance = polyline_distance(px, py, geometry, width)
                    # Grid and curves stay inside the chart area.
                    distance = max(distance, rounded_rect_distance(px, py, CHART, CHART_RADIUS))
                coverage = min(1.0, max(0.0, 0.5 - distance / pixel))
                if coverage > 0:
                    colour = over(colour, fill, coverage)
            row.append(tuple(int(round(c)) for c in colour[:3]) + (int(round(colour[3] * 255)),))
        rows.append(row)
    return rows


def png_bytes(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(v for pixel in row for v in pixel) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# ---- the scalable picture, from the same shapes ----

def hex_colour(rgb):
    return "#%02x%02x%02x" % tuple(int(c) for c in rgb)


def points_text(points):
    return " ".join("%g,%g" % p for p in points)


def svg_text():
    left, top, right, bottom = TILE
    c_left, c_top, c_right, c_bottom = CHART
    out = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
        "  <title>Tessivo</title>",
        "  <defs>",
        '    <linearGradient id="tile" x1="0" y1="%g" x2="0" y2="%g" gradientUnits="userSpaceOnUse">'
        % (top, bottom),
        '      <stop offset="0" stop-color="%s"/>' % hex_colour(TILE_TOP),
        '      <stop offset="1" stop-color="%s"/>' % hex_colour(TILE_BOTTOM),
        "    </linearGradient>",
        '    <clipPath id="chart">',
        '      <rect x="%g" y="%g" width="%g" height="%g" rx="%g"/>'
        % (c_left, c_top, c_right - c_left, c_bottom - c_top, CHART_RADIUS),
        "    </clipPath>",
        "  </defs>",
        '  <rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="url(#tile)"/>'
        % (left, top, right - left, bottom - top, TILE_RADIUS),
        '  <rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s"/>'
        % (c_left, c_top, c_right - c_left, c_bottom - c_top, CHART_RADIUS, hex_colour(CHART_COLOUR)),
        '  <g clip-path="url(#chart)" fill="none" stroke-linecap="round" stroke-linejoin="round">',
        '    <g stroke="%s" stroke-width="%g">' % (hex_colour(GRID_COLOUR), GRID_WIDTH),
    ]
    for (x1, y1), (x2, y2) in grid_lines():
        out.append('      <line x1="%g" y1="%g" x2="%g" y2="%g"/>' % (x1, y1, x2, y2))
    out += [
        "    </g>",
        '    <polyline points="%s" stroke="%s" stroke-width="%g"/>'
        % (points_text(CPU), hex_colour(CPU_COLOUR), CPU_WIDTH),
        '    <polyline points="%s" stroke="%s" stroke-width="%g"/>'
        % (points_text(MEMORY), hex_colour(MEMORY_COLOUR), MEMORY_WIDTH),
        "  </g>",
        "</svg>",
    ]
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--show":
        for row in render(int(sys.argv[2])):
            print("".join(" " if p[3] < 64 else ("M" if p[2] > 200 and p[0] < 100 else
                                                  "c" if p[0] > 200 and p[1] < 100 else
                                                  "#" if p[1] > 100 else ".") for p in row))
        return
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dist", "icons", "hicolor")
    folder = os.path.join(root, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, APP_ID + ".svg"), "w", encoding="utf-8") as f:
        f.write(svg_text())
    for size in PNG_SIZES:
        folder = os.path.join(root, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, APP_ID + ".png"), "wb") as f:
            f.write(png_bytes(render(size)))


if __name__ == "__main__":
    main()
