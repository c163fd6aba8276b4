#!/usr/bin/env python3
"""Check the committed pictures: sizes, pixel formats and the key pixels.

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

# path, width, height, colour type, the colour the bottom-left pixel must have
PICTURES = [
    ("glyphs/sorki.png", 46, 20, RGB, WINDOW),
    ("glyphs/listaurit.png", 46, 20, RGB, WINDOW),
    ("glyphs/nagygomb.png", 109, 37, RGB, WINDOW),
    ("glyphs/SpeedButton1.png", 19, 71, RGB, PEACH),
    ("pictures/banner.png", 417, 201, RGB, PEACH),
    ("pictures/caption.png", 48, 48, RGB, WHITE),
] + [
    (f"icons/{n}x{n}/org.drevanok.Quarn.png", n, n, RGBA, None)
    for n in (16, 22, 24, 32, 48, 64, 128, 256)
]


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
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(PICTURES)} pictures checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
