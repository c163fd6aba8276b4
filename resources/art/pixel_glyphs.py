#!/usr/bin/env python3
"""Draw the two small list-button glyphs of the main window, pixel by pixel.

    sorki.png      46 x 20: six list lines at the left (the third picked out
                   in green), "Save" over "actual" at the right
    listaurit.png  46 x 20: "Clear" over "thelist" at the left, six green
                   list lines at the right

Both are 24-bit RGB on the window colour; the bottom-left pixel stays the
window colour, which the button treats as transparent.  Each is written
again at twice the size for high-density screens, as NAME@2x.png, every
pixel of the drawing a square of four: the glyphs are pixel art.

Usage: python3 pixel_glyphs.py [output folder]   (default: ../glyphs)
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pngio import write_png  # noqa: E402

WINDOW = (64, 0, 0)
ORANGE = (255, 204, 102)
GREEN = (161, 255, 161)
YELLOW = (255, 255, 107)

# A small proportional pixel font, seven rows high: capitals and ascenders
# use rows 0-6, the x-height is rows 2-6.  No letter needed has a descender.
FONT = {
    "S": [".###",
          "#...",
          "#...",
          ".##.",
          "...#",
          "...#",
          "###."],
    "C": [".###",
          "#...",
          "#...",
          "#...",
          "#...",
          "#...",
          ".###"],
    "a": ["....",
          "....",
          ".##.",
          "...#",
          ".###",
          "#..#",
          ".###"],
    "c": ["...",
          "...",
          ".##",
          "#..",
          "#..",
          "#..",
          ".##"],
    "e": ["....",
          "....",
          ".##.",
          "#..#",
          "####",
          "#...",
          ".###"],
    "h": ["#...",
          "#...",
          "###.",
          "#..#",
          "#..#",
          "#..#",
          "#..#"],
    "i": ["#",
          ".",
          "#",
          "#",
          "#",
          "#",
          "#"],
    "l": ["#",
          "#",
          "#",
          "#",
          "#",
          "#",
          "#"],
    "r": ["...",
          "...",
          "#.#",
          "##.",
          "#..",
          "#..",
          "#.."],
    "s": ["....",
          "....",
          ".###",
          "#...",
          ".##.",
          "...#",
          "###."],
    "t": [".#.",
          ".#.",
          "###",
          ".#.",
          ".#.",
          ".#.",
          "..#"],
    "u": ["....",
          "....",
          "#..#",
          "#..#",
          "#..#",
          "#..#",
          ".###"],
    "v": [".....",
          ".....",
          "#...#",
          "#...#",
          ".#.#.",
          ".#.#.",
          "..#.."],
}
GAP = 1  # blank columns between letters


def canvas(width, height, colour):
    return [[colour] * width for _ in range(height)]


def word_width(word):
    return sum(len(FONT[ch][0]) for ch in word) + GAP * (len(word) - 1)


def put_word(pic, word, left, top, colour):
    x = left
    for ch in word:
        glyph = FONT[ch]
        for dy, line in enumerate(glyph):
            for dx, cell in enumerate(line):
                if cell == "#":
                    pic[top + dy][x + dx] = colour
        x += len(glyph[0]) + GAP


def put_word_centred(pic, word, left, right, top, colour):
    """Centre word between columns left and right (both inclusive)."""
    width = word_width(word)
    room = right - left + 1
    if width > room:
        raise ValueError(f"{word!r} is {width} pixels wide, room for {room}")
    put_word(pic, word, left + (room - width) // 2, top, colour)


def list_lines(pic, left, colours):
    """Six one-pixel lines, 16 pixels long, one every three rows from row 2."""
    for i, colour in enumerate(colours):
        y = 2 + 3 * i
        for x in range(left, left + 16):
            pic[y][x] = colour


def sorki():
    pic = canvas(46, 20, WINDOW)
    list_lines(pic, 1, [ORANGE, ORANGE, GREEN, ORANGE, ORANGE, ORANGE])
    put_word_centred(pic, "Save", 19, 45, 2, YELLOW)
    put_word_centred(pic, "actual", 19, 45, 11, YELLOW)
    return pic


def listaurit():
    pic = canvas(46, 20, WINDOW)
    put_word_centred(pic, "Clear", 0, 26, 2, YELLOW)
    put_word_centred(pic, "thelist", 0, 26, 11, YELLOW)
    list_lines(pic, 29, [GREEN] * 6)
    return pic


def doubled(pic):
    """Every pixel as a square of two by two."""
    return [[px for px in row for _ in range(2)] for row in pic for _ in range(2)]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "glyphs")
    os.makedirs(out, exist_ok=True)
    for name, pic in (("sorki", sorki()), ("listaurit", listaurit())):
        assert pic[-1][0] == WINDOW, "the bottom-left pixel must stay the window colour"
        write_png(os.path.join(out, name + ".png"), pic)
        write_png(os.path.join(out, name + "@2x.png"), doubled(pic))


if __name__ == "__main__":
    main()
