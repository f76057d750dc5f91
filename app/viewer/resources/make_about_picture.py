#!/usr/bin/env python3
"""Draws the about box's left pictures (150 x 372) beside this script: a
ground darkening downwards with a form sheet whose fields and check marks
stand for the suite's work; blue for the suite (about_left_pic.png), green
for Pallas (about_left_pic_pallas.png), purple for Castor
(about_left_pic_castor.png). Plain shapes drawn with a
small rasteriser, so no imaging library is needed; run again to remake it
after a change here."""
import os
import struct
import zlib

WIDTH, HEIGHT = 150, 372
# Each picture's name and its ground, top and bottom.
GROUNDS = [
    ("about_left_pic.png", (0x3B, 0x7B, 0xC8), (0x14, 0x34, 0x66)),
    ("about_left_pic_pallas.png", (0x3A, 0x9E, 0x6E), (0x12, 0x48, 0x2E)),
    ("about_left_pic_castor.png", (0x8A, 0x5C, 0xC4), (0x3A, 0x1E, 0x62)),
]
TOP, BOTTOM = GROUNDS[0][1], GROUNDS[0][2]
PAPER = (0xFA, 0xFB, 0xFD)
LINE = (0x9D, 0xB1, 0xCC)
FIELD = (0xE3, 0xEC, 0xF7)
ACCENT = (0xF0, 0x8A, 0x24)


def ground():
    px = []
    for y in range(HEIGHT):
        t = y / (HEIGHT - 1)
        c = tuple(round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM))
        px.append([c] * WIDTH)
    return px


def fill(px, x0, y0, x1, y1, c):
    for y in range(max(0, y0), min(HEIGHT, y1 + 1)):
        for x in range(max(0, x0), min(WIDTH, x1 + 1)):
            px[y][x] = c


def frame(px, x0, y0, x1, y1, c):
    fill(px, x0, y0, x1, y0, c)
    fill(px, x0, y1, x1, y1, c)
    fill(px, x0, y0, x0, y1, c)
    fill(px, x1, y0, x1, y1, c)


def tick(px, x, y, c):
    # A check mark of two strokes, two pixels thick.
    for i in range(4):
        fill(px, x + i, y + i, x + i + 1, y + i + 1, c)
    for i in range(8):
        fill(px, x + 3 + i, y + 3 - i, x + 4 + i, y + 4 - i, c)


def draw():
    px = ground()
    # The sheet, with a shadow and a folded corner.
    fill(px, 26, 74, 127, 232, (0x0E, 0x26, 0x4C))
    fill(px, 22, 70, 123, 228, PAPER)
    for i in range(14):
        fill(px, 123 - 13 + i, 70, 123, 70 + i, px[60][100])
        px[70 + i][123 - 13 + i] = LINE
    fill(px, 32, 82, 86, 86, BOTTOM)  # the title bar of the form
    for row in range(5):
        y = 100 + row * 22
        fill(px, 32, y, 58, y + 2, LINE)  # the label
        fill(px, 64, y - 3, 113, y + 6, FIELD)
        frame(px, 64, y - 3, 113, y + 6, LINE)
    for row in range(2):
        frame(px, 32 + row * 44, 206, 42 + row * 44, 216, LINE)
        tick(px, 33 + row * 44, 206, ACCENT)
    # Three dots below: the pages of a trial.
    for i in range(3):
        fill(px, 61 + i * 12, 262, 66 + i * 12, 267, PAPER if i == 0 else LINE)
    return px


def png(px):
    raw = b"".join(b"\x00" + bytes(v for c in row for v in c) for row in px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    for name, TOP, BOTTOM in GROUNDS:
        target = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
        with open(target, "wb") as out:
            out.write(png(draw()))
