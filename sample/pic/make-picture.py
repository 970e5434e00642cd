#!/usr/bin/env python3
"""Draws pic/zel.gif, the picture the console shows at the root of its group
tree: the name ZEL over a report's bar chart and table.

    sample/pic/make-picture.py [OUT.gif]      (default: zel.gif beside this script)

Plain Python: the picture is drawn into a palette image and written as a GIF
with its own LZW coder, so that nothing beyond Python is needed.
"""
import os
import struct
import sys

W, H = 480, 320

PALETTE = [
    (255, 255, 255),  # 0 white
    (24, 48, 96),     # 1 dark blue (letters)
    (220, 230, 245),  # 2 pale blue (background top)
    (245, 248, 252),  # 3 paler blue (background bottom)
    (60, 110, 190),   # 4 blue bar
    (230, 140, 40),   # 5 orange bar
    (80, 160, 90),    # 6 green bar
    (150, 160, 175),  # 7 grey (grid, table lines)
    (200, 205, 215),  # 8 light grey (table head)
    (40, 40, 40),     # 9 near black (axis)
    (120, 150, 210),  # 10 mid blue (shadow of the letters)
]

# 5x7 letters.
FONT = {
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
}


def draw():
    px = bytearray(W * H)

    def rect(x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(H, y1)):
            row = y * W
            for x in range(max(0, x0), min(W, x1)):
                px[row + x] = c

    # Background in two bands, a frame around.
    rect(0, 0, W, H // 2, 2)
    rect(0, H // 2, W, H, 3)
    rect(0, 0, W, 3, 1)
    rect(0, H - 3, W, H, 1)
    rect(0, 0, 3, H, 1)
    rect(W - 3, 0, W, H, 1)

    # The name, with a shadow.
    scale = 12
    x = 40
    for ch in "ZEL":
        for dy, line in enumerate(FONT[ch]):
            for dx, bit in enumerate(line):
                if bit == "1":
                    X, Y = x + dx * scale, 36 + dy * scale
                    rect(X + 4, Y + 4, X + scale + 4, Y + scale + 4, 10)
        for dy, line in enumerate(FONT[ch]):
            for dx, bit in enumerate(line):
                if bit == "1":
                    X, Y = x + dx * scale, 36 + dy * scale
                    rect(X, Y, X + scale, Y + scale, 1)
        x += 6 * scale + 8

    # A bar chart: axis, grid and three series.
    bx, by, bw, bh = 40, 150, 230, 140
    for k in range(5):
        gy = by + bh - k * bh // 4
        rect(bx, gy, bx + bw, gy + 1, 7)
    rect(bx, by, bx + 2, by + bh + 1, 9)
    rect(bx, by + bh, bx + bw, by + bh + 2, 9)
    heights = [(60, 95, 40), (80, 70, 55), (100, 120, 65), (90, 105, 80), (120, 130, 95)]
    for i, group in enumerate(heights):
        gx = bx + 12 + i * 43
        for j, h in enumerate(group):
            rect(gx + j * 11, by + bh - h, gx + j * 11 + 9, by + bh, 4 + j)

    # A small table beside it.
    tx, ty, tw, rows = 300, 150, 140, 6
    rect(tx, ty, tx + tw, ty + 20, 8)
    for r in range(rows + 1):
        rect(tx, ty + r * 20, tx + tw, ty + r * 20 + 1, 7)
    for c in (0, 70, tw - 1):
        rect(tx + c, ty, tx + c + 1, ty + rows * 20 + 1, 7)
    for r in range(1, rows):
        for c, width in ((8, 40 + (r * 13) % 20), (78, 30 + (r * 7) % 25)):
            rect(tx + c, ty + r * 20 + 8, tx + c + width, ty + r * 20 + 12, 9 if c == 8 else 4)
    return px


def lzw(data, min_code_size):
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out, bits, nbits = bytearray(), 0, 0

    def emit(code, size):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    size = min_code_size + 1
    table = {bytes([i]): i for i in range(clear)}
    next_code = end + 1
    emit(clear, size)
    w = b""
    for b in data:
        wc = w + bytes([b])
        if wc in table:
            w = wc
            continue
        emit(table[w], size)
        if next_code < 4096:
            table[wc] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table = {bytes([i]): i for i in range(clear)}
            next_code = end + 1
            size = min_code_size + 1
        w = bytes([b])
    if w:
        emit(table[w], size)
    emit(end, size)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gif(px):
    colours = PALETTE + [(0, 0, 0)] * (16 - len(PALETTE))
    head = b"GIF89a" + struct.pack("<HHBBB", W, H, 0xF3, 0, 0)  # 16-colour global table
    head += b"".join(bytes(c) for c in colours)
    image = b"," + struct.pack("<HHHHB", 0, 0, W, H, 0)
    data = lzw(px, 4)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    return head + image + bytes([4]) + blocks + b"\x00;"


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "zel.gif")
    with open(out, "wb") as f:
        f.write(gif(draw()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
