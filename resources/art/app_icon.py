#!/usr/bin/env python3
"""Draw the application icon: a glossy red disc with a white X.

The same shapes are written once as the scalable SVG and rasterised here,
with 4 x 4 supersampling, into the hicolor sizes as RGBA PNGs whose corners
are transparent.  Everything is measured in a 256-unit square.

Usage: python3 app_icon.py [icons folder]   (default: ../icons)
Writes <folder>/org.drevanok.Quarn.svg and <folder>/<N>x<N>/org.drevanok.Quarn.png
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngio import write_png  # noqa: E402

APP_ID = "org.drevanok.Quarn"
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SUPERSAMPLE = 4

CENTRE = (128.0, 128.0)
RADIUS = 116.0          # disc; its rim is stroked across this circle
RIM_WIDTH = 4.0
RIM_COLOUR = (0x5a, 0x00, 0x00)
# Radial body gradient: light spot up and to the left, dark towards the rim.
BODY_FOCUS = (104.0, 88.0)
BODY_RADIUS = 176.0
BODY_STOPS = ((0.0, (0xff, 0x7a, 0x66)),
              (0.45, (0xe0, 0x16, 0x1a)),
              (0.85, (0xa0, 0x00, 0x00)),
              (1.0, (0x70, 0x00, 0x00)))
# The X: two strokes with round ends, and a soft shadow below them.
X_ENDS = (((86.0, 86.0), (170.0, 170.0)), ((170.0, 86.0), (86.0, 170.0)))
X_WIDTH = 32.0
X_COLOUR = (0xff, 0xff, 0xff)
SHADOW_OFFSET = 6.0
SHADOW_OPACITY = 0.28
# The gloss: a white ellipse on the upper half, fading downwards, kept
# inside the disc.
GLOSS_CENTRE = (128.0, 74.0)
GLOSS_RADII = (86.0, 54.0)
GLOSS_TOP, GLOSS_BOTTOM = 20.0, 128.0
GLOSS_OPACITY = (0.80, 0.0)
GLOSS_CLIP = RADIUS - RIM_WIDTH / 2


def hexc(c):
    return "#%02x%02x%02x" % c


def svg_text():
    cx, cy = CENTRE
    stops = "\n".join(
        f'      <stop offset="{o:g}" stop-color="{hexc(c)}"/>' for o, c in BODY_STOPS)
    x_path = " ".join(f"M{a[0]:g} {a[1]:g} L{b[0]:g} {b[1]:g}" for a, b in X_ENDS)
    gx, gy = GLOSS_CENTRE
    rx, ry = GLOSS_RADII
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">
  <title>Quarn</title>
  <defs>
    <radialGradient id="body" gradientUnits="userSpaceOnUse" cx="{BODY_FOCUS[0]:g}" cy="{BODY_FOCUS[1]:g}" r="{BODY_RADIUS:g}">
{stops}
    </radialGradient>
    <linearGradient id="gloss" gradientUnits="userSpaceOnUse" x1="0" y1="{GLOSS_TOP:g}" x2="0" y2="{GLOSS_BOTTOM:g}">
      <stop offset="0" stop-color="#ffffff" stop-opacity="{GLOSS_OPACITY[0]:g}"/>
      <stop offset="1" stop-color="#ffffff" stop-opacity="{GLOSS_OPACITY[1]:g}"/>
    </linearGradient>
    <clipPath id="inside">
      <circle cx="{cx:g}" cy="{cy:g}" r="{GLOSS_CLIP:g}"/>
    </clipPath>
  </defs>
  <circle cx="{cx:g}" cy="{cy:g}" r="{RADIUS:g}" fill="url(#body)" stroke="{hexc(RIM_COLOUR)}" stroke-width="{RIM_WIDTH:g}"/>
  <path d="{x_path}" transform="translate(0 {SHADOW_OFFSET:g})" fill="none" stroke="#000000" stroke-opacity="{SHADOW_OPACITY:g}" stroke-width="{X_WIDTH:g}" stroke-linecap="round"/>
  <path d="{x_path}" fill="none" stroke="{hexc(X_COLOUR)}" stroke-width="{X_WIDTH:g}" stroke-linecap="round"/>
  <ellipse cx="{gx:g}" cy="{gy:g}" rx="{rx:g}" ry="{ry:g}" fill="url(#gloss)" clip-path="url(#inside)"/>
</svg>
"""


def gradient(stops, t):
    t = min(max(t, 0.0), 1.0)
    for (o0, c0), (o1, c1) in zip(stops, stops[1:]):
        if t <= o1:
            f = 0.0 if o1 == o0 else (t - o0) / (o1 - o0)
            return tuple(a + (b - a) * f for a, b in zip(c0, c1))
    return stops[-1][1]


def seg_dist(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def in_x(px, py):
    half = X_WIDTH / 2
    return any(seg_dist(px, py, a, b) <= half for a, b in X_ENDS)


def sample(px, py):
    """Premultiplied RGBA (0-255 colour, 0-1 alpha) of one point."""
    r = g = b = a = 0.0

    def over(colour, alpha):
        nonlocal r, g, b, a
        r = colour[0] * alpha + r * (1 - alpha)
        g = colour[1] * alpha + g * (1 - alpha)
        b = colour[2] * alpha + b * (1 - alpha)
        a = alpha + a * (1 - alpha)

    d = math.hypot(px - CENTRE[0], py - CENTRE[1])
    if d > RADIUS + RIM_WIDTH / 2:
        return 0.0, 0.0, 0.0, 0.0
    if d <= RADIUS:
        t = math.hypot(px - BODY_FOCUS[0], py - BODY_FOCUS[1]) / BODY_RADIUS
        over(gradient(BODY_STOPS, t), 1.0)
    if d >= RADIUS - RIM_WIDTH / 2:
        over(RIM_COLOUR, 1.0)
    if in_x(px, py - SHADOW_OFFSET):
        over((0, 0, 0), SHADOW_OPACITY)
    if in_x(px, py):
        over(X_COLOUR, 1.0)
    if d <= GLOSS_CLIP:
        ex = (px - GLOSS_CENTRE[0]) / GLOSS_RADII[0]
        ey = (py - GLOSS_CENTRE[1]) / GLOSS_RADII[1]
        if ex * ex + ey * ey <= 1.0:
            t = min(max((py - GLOSS_TOP) / (GLOSS_BOTTOM - GLOSS_TOP), 0.0), 1.0)
            over((255, 255, 255), GLOSS_OPACITY[0] + (GLOSS_OPACITY[1] - GLOSS_OPACITY[0]) * t)
    return r, g, b, a


def render(size):
    scale = 256.0 / size
    n = SUPERSAMPLE
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            sr = sg = sb = sa = 0.0
            for j in range(n):
                for i in range(n):
                    r, g, b, a = sample((x + (i + 0.5) / n) * scale, (y + (j + 0.5) / n) * scale)
                    sr += r
                    sg += g
                    sb += b
                    sa += a
            count = n * n
            alpha = sa / count
            if alpha <= 0.0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(sr / count / alpha), round(sg / count / alpha),
                            round(sb / count / alpha), round(alpha * 255)))
        rows.append(row)
    return rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "icons")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, APP_ID + ".svg"), "w", encoding="utf-8") as f:
        f.write(svg_text())
    for size in SIZES:
        folder = os.path.join(out, f"{size}x{size}")
        os.makedirs(folder, exist_ok=True)
        write_png(os.path.join(folder, APP_ID + ".png"), render(size), alpha=True)


if __name__ == "__main__":
    main()
