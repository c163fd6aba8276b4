#!/usr/bin/env python3
"""Check the committed pictures: sizes, pixel formats and the key pixels.

Each picture of the windows also comes at twice the size (NAME@2x.png):
its size, format and key pixel must be those of the first, doubled, and
shrunk back to the first size it must look like it.

Usage: python3 check_pictures.py      (exit status 1 on any failure)
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngio import read_png  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
WINDOW = (64, 0, 0, 255)
PEACH = (255, 204, 153, 255)
WHITE = (255, 255, 255, 255)
RGB, RGBA = 2, 6

# Largest mean difference per channel between a picture and its @2x
# shrunk to its size: drawn alike they differ by the lettering's hinting
# (up to about 10); a part drawn out of place differs by 20 and more.
MAX_MEAN_DIFFERENCE = 15

# The pictures of the windows: path, width, height, colour type, the colour
# the bottom-left pixel must have.
WINDOW_PICTURES = [
    ("glyphs/sorki.png", 46, 20, RGB, WINDOW),
    ("glyphs/listaurit.png", 46, 20, RGB, WINDOW),
    ("glyphs/nagygomb.png", 109, 37, RGB, WINDOW),
    ("glyphs/SpeedButton1.png", 19, 71, RGB, PEACH),
    ("pictures/banner.png", 417, 201, RGB, PEACH),
    ("pictures/caption.png", 48, 48, RGB, WHITE),
]


def doubled(path):
    return path[:-len(".png")] + "@2x.png"


PICTURES = WINDOW_PICTURES + [
    (doubled(path), 2 * width, 2 * height, ctype, corner)
    for path, width, height, ctype, corner in WINDOW_PICTURES
] + [
    (f"icons/{n}x{n}/org.drevanok.Quarn.png", n, n, RGBA, None)
    for n in (16, 22, 24, 32, 48, 64, 128, 256)
]


def mean_difference(small, large):
    """Mean difference per channel between SMALL and LARGE shrunk to its
    size, each pixel the mean of a square of four."""
    total = 0
    for y, row in enumerate(small):
        for x, px in enumerate(row):
            square = [large[2 * y + dy][2 * x + dx] for dy in (0, 1) for dx in (0, 1)]
            total += sum(abs(px[c] - sum(p[c] for p in square) / 4) for c in range(3))
    return total / (3 * len(small) * len(small[0]))


def main():
    failures = []
    for path, width, height, ctype, corner in PICTURES:
        w, h, t, rows = read_png(os.path.join(ROOT, path))
        if (w, h) != (width, height):
            failures.append(f"{path}: {w}x{h}, want {width}x{height}")
        if t != ctype:
            failures.append(f"{path}: PNG colour type {t}, want {ctype}")
        if corner is not None and rows[h - 1][0] != corner:
            failures.append(f"{path}: bottom-left pixel {rows[h - 1][0]}, want {corner}")
        if ctype == RGBA:
            for x, y in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
                if rows[y][x][3] != 0:
                    failures.append(f"{path}: corner {x},{y} is not transparent")
            centre = rows[h // 2][w // 2]
            if centre[3] != 255:
                failures.append(f"{path}: centre is not opaque")
    for path, width, height, _, _ in WINDOW_PICTURES:
        small = read_png(os.path.join(ROOT, path))[3]
        large = read_png(os.path.join(ROOT, doubled(path)))[3]
        if len(large) != 2 * height or len(large[0]) != 2 * width:
            continue  # reported above
        difference = mean_difference(small, large)
        if difference > MAX_MEAN_DIFFERENCE:
            failures.append(f"{doubled(path)}: unlike {path} (mean difference {difference:.1f})")
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(PICTURES)} pictures checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
