"""Minimal PNG reading and writing with the Python standard library only.

Pictures are lists of rows; a row is a list of (r, g, b) or (r, g, b, a)
tuples with 8-bit channels.
"""

import struct
import zlib


def _chunk(kind: bytes, data: bytes) -> bytes:
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, rows, alpha=False):
    """Write rows as an 8-bit RGB (colour type 2) or RGBA (type 6) PNG."""
    height = len(rows)
    width = len(rows[0])
    raw = bytearray()
    for row in rows:
        if len(row) != width:
            raise ValueError("ragged picture")
        raw.append(0)  # filter type None: the output is byte-for-byte reproducible
        for px in row:
            if alpha:
                raw.extend(px if len(px) == 4 else (*px, 255))
            else:
                raw.extend(px[:3])
    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(_chunk(b"IHDR", header))
        out.write(_chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        out.write(_chunk(b"IEND", b""))


def read_png(path):
    """Read an 8-bit non-interlaced grey, RGB, palette or RGBA PNG.

    Returns (width, height, colour_type, rows of RGBA tuples).
    """
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos = 8
    idat = bytearray()
    palette = None
    trns = None
    width = height = depth = ctype = interlace = None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat.extend(body)
        elif kind == b"IEND":
            break
    if depth != 8 or interlace != 0:
        raise ValueError(f"{path}: only 8-bit non-interlaced PNGs are read here")
    step = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    stride = width * step
    raw = zlib.decompress(bytes(idat))
    prior = bytearray(stride)
    rows = []
    for y in range(height):
        at = y * (stride + 1)
        kind = raw[at]
        row = bytearray(raw[at + 1:at + 1 + stride])
        for i in range(stride):
            left = row[i - step] if i >= step else 0
            up = prior[i]
            upleft = prior[i - step] if i >= step else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + ((left + up) >> 1)) & 255
            elif kind == 4:
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                pred = left if pa <= pb and pa <= pc else (up if pb <= pc else upleft)
                row[i] = (row[i] + pred) & 255
        prior = row
        out = []
        for x in range(width):
            px = row[x * step:(x + 1) * step]
            if ctype == 0:
                out.append((px[0], px[0], px[0], 255))
            elif ctype == 2:
                out.append((px[0], px[1], px[2], 255))
            elif ctype == 3:
                a = trns[px[0]] if trns and px[0] < len(trns) else 255
                out.append((*palette[px[0]], a))
            elif ctype == 4:
                out.append((px[0], px[0], px[0], px[1]))
            else:
                out.append(tuple(px))
        rows.append(out)
    return width, height, ctype, rows
