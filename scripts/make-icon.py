#!/usr/bin/env python3
"""The program's icon.

  make-icon.py --png assets/icon.png       draws the 256 x 256 logo (a coin under Wi-Fi arcs)
  make-icon.py --ico OUT.ico IN.png        the Windows icon: ten sizes scaled from the PNG
Standard library only, so the cross build needs nothing more than python3.
"""
import math
import struct
import sys
import zlib

ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 96, 128, 256]


def write_png(path, width, height, rgba):
    raw = b"".join(b"\0" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)
    return png


def read_png(path):
    """8-bit RGB or RGBA, not interlaced: what an icon source is."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if depth != 8 or colour not in (2, 6) or interlace:
        sys.exit(f"{path}: needs 8-bit RGB or RGBA without interlacing")
    channels = 4 if colour == 6 else 3
    stride = width * channels
    raw = zlib.decompress(idat)
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        if channels == 4:
            out += line
        else:
            for x in range(width):
                out += line[x * 3:x * 3 + 3] + b"\xff"
    return width, height, out


def draw_logo(size=256):
    """A teal rounded square with three white Wi-Fi arcs above a gold coin."""
    samples = 4
    rgba = bytearray(size * size * 4)
    teal, white, gold, rim = (0, 121, 107), (255, 255, 255), (255, 193, 7), (230, 150, 0)
    cx, base = size / 2, size * 0.70

    def colour_at(x, y):
        r = size * 0.18
        qx, qy = max(abs(x - size / 2) - (size / 2 - r - size * 0.03), 0), max(abs(y - size / 2) - (size / 2 - r - size * 0.03), 0)
        if math.hypot(qx, qy) > r:
            return None
        d = math.hypot(x - cx, y - base)
        if d <= size * 0.11:
            return gold if d <= size * 0.085 else rim
        angle = math.degrees(math.atan2(base - y, x - cx))
        if 45 <= angle <= 135:
            for radius in (0.22, 0.34, 0.46):
                if abs(d - size * radius) <= size * 0.035:
                    return white
        return teal

    for py in range(size):
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at(px + (sx + 0.5) / samples, py + (sy + 0.5) / samples)
                    if c:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 1
            n = samples * samples
            i = (py * size + px) * 4
            if acc[3]:
                rgba[i:i + 4] = bytes([acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3], 255 * acc[3] // n])
    return rgba


def scale(width, height, rgba, size):
    """Area average with premultiplied alpha."""
    out = bytearray(size * size * 4)
    for ty in range(size):
        y0, y1 = ty * height // size, max((ty + 1) * height // size, ty * height // size + 1)
        for tx in range(size):
            x0, x1 = tx * width // size, max((tx + 1) * width // size, tx * width // size + 1)
            r = g = b = a = 0
            for y in range(y0, y1):
                for x in range(x0, x1):
                    i = (y * width + x) * 4
                    alpha = rgba[i + 3]
                    r += rgba[i] * alpha; g += rgba[i + 1] * alpha; b += rgba[i + 2] * alpha; a += alpha
            n = (y1 - y0) * (x1 - x0)
            j = (ty * size + tx) * 4
            if a:
                out[j:j + 4] = bytes([r // a, g // a, b // a, a // n])
    return out


def ico_entry(size, rgba):
    if size == 256:
        import os, tempfile
        with tempfile.TemporaryDirectory() as folder:
            return write_png(os.path.join(folder, "icon.png"), size, size, rgba)
    # A bottom-up 32-bit DIB followed by the (unused, all clear) AND mask.
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for y in reversed(range(size)):
        for x in range(size):
            i = (y * size + x) * 4
            pixels += bytes([rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]])
    mask_row = ((size + 31) // 32) * 4
    return header + bytes(pixels) + bytes(mask_row * size)


def write_ico(path, width, height, rgba):
    entries = [ico_entry(s, scale(width, height, rgba, s)) for s in ICON_SIZES]
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for s, data in zip(ICON_SIZES, entries):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(entries))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--png":
        write_png(sys.argv[2], 256, 256, draw_logo())
    elif len(sys.argv) == 4 and sys.argv[1] == "--ico":
        write_ico(sys.argv[2], *read_png(sys.argv[3]))
    else:
        sys.exit(__doc__)
