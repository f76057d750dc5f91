#!/usr/bin/env python3
"""Draws the designer's own 24x24 pictures (tool bar and field panel) as
PNG files beside this script. Plain shapes on a transparent ground, drawn
with a small rasteriser so that no imaging library is needed; run again to
remake them after a change here."""
import math
import os
import struct
import zlib

SIZE = 24
INK = (0x2B, 0x57, 0x9A, 255)   # blue
DARK = (0x33, 0x33, 0x33, 255)  # near black
ACCENT = (0xD9, 0x6C, 0x1E, 255)  # orange
PAPER = (0xFF, 0xFF, 0xFF, 255)


class Canvas:
    def __init__(self):
        self.px = [[(0, 0, 0, 0)] * SIZE for _ in range(SIZE)]

    def dot(self, x, y, c):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.px[int(y)][int(x)] = c

    def rect(self, x0, y0, x1, y1, c, fill=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = x in (x0, x1) or y in (y0, y1)
                if edge:
                    self.dot(x, y, c)
                elif fill:
                    self.dot(x, y, fill)

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, c)

    def line(self, x0, y0, x1, y1, c, width=1):
        steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(steps + 1):
            t = i / steps
            x = x0 + (x1 - x0) * t
            y = y0 + (y1 - y0) * t
            for dx in range(width):
                for dy in range(width):
                    self.dot(round(x) + dx, round(y) + dy, c)

    def circle(self, cx, cy, r, c, fill=None):
        for y in range(SIZE):
            for x in range(SIZE):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if abs(d - r) < 0.7:
                    self.dot(x, y, c)
                elif fill and d < r:
                    self.dot(x, y, fill)

    def png(self):
        raw = b"".join(b"\0" + b"".join(struct.pack("4B", *p) for p in row) for row in self.px)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def arrow(c, x0, y0, x1, y1, colour):
    c.line(x0, y0, x1, y1, colour, 2)
    ang = math.atan2(y1 - y0, x1 - x0)
    for side in (-1, 1):
        a = ang + math.pi + side * 0.6
        c.line(x1, y1, x1 + 5 * math.cos(a), y1 + 5 * math.sin(a), colour, 2)


def document(c):
    c.rect(4, 2, 17, 21, DARK, PAPER)
    for y in (6, 9, 12):
        c.line(7, y, 14, y, INK)


def draw(name):
    c = Canvas()
    if name == "Import":
        document(c)
        arrow(c, 22, 4, 12, 15, ACCENT)
    elif name == "Export":
        document(c)
        arrow(c, 11, 15, 21, 4, ACCENT)
    elif name == "AddDict":
        c.rect(3, 3, 16, 20, DARK, (0xE8, 0xEE, 0xF8, 255))
        c.line(6, 3, 6, 20, INK, 2)
        c.fill(17, 14, 22, 15, ACCENT)
        c.fill(19, 12, 20, 17, ACCENT)
    elif name == "DataSpec":
        c.rect(2, 4, 21, 19, DARK, PAPER)
        c.fill(3, 5, 20, 8, INK)
        for x in (8, 14):
            c.line(x, 5, x, 18, DARK)
        for y in (12, 15):
            c.line(3, y, 20, y, DARK)
    elif name == "FieldSelect":
        for x in range(2, 18, 3):
            c.fill(x, 3, x + 1, 3, DARK)
            c.fill(x, 14, x + 1, 14, DARK)
        for y in range(3, 15, 3):
            c.fill(2, y, 2, y + 1, DARK)
            c.fill(17, y, 17, y + 1, DARK)
        for i in range(8):
            c.line(12, 10 + i, 12 + i * 0.6, 10 + i, ACCENT)
        c.line(12, 10, 12, 21, ACCENT, 2)
        c.line(12, 10, 20, 18, ACCENT, 2)
    elif name == "Replace":
        arrow(c, 3, 8, 19, 8, INK)
        arrow(c, 20, 16, 4, 16, ACCENT)
    elif name == "Settings":
        c.circle(12, 12, 6.5, DARK, (0xC8, 0xD2, 0xE0, 255))
        c.circle(12, 12, 2.5, DARK, PAPER)
        for k in range(8):
            a = k * math.pi / 4
            c.line(12 + 6.5 * math.cos(a), 12 + 6.5 * math.sin(a), 12 + 9.5 * math.cos(a), 12 + 9.5 * math.sin(a),
                   DARK, 2)
    elif name == "Tools":
        c.line(4, 20, 15, 9, DARK, 3)
        c.circle(17, 7, 4.5, DARK, (0xC8, 0xD2, 0xE0, 255))
        c.fill(17, 2, 21, 6, (0, 0, 0, 0))
    elif name == "ViewSource":
        c.line(9, 5, 3, 12, INK, 2)
        c.line(3, 12, 9, 19, INK, 2)
        c.line(15, 5, 21, 12, INK, 2)
        c.line(21, 12, 15, 19, INK, 2)
        c.line(13, 4, 11, 20, ACCENT, 2)
    elif name == "PickField":
        c.circle(12, 12, 7, INK)
        c.line(12, 1, 12, 22, DARK)
        c.line(1, 12, 22, 12, DARK)
        c.fill(11, 11, 13, 13, ACCENT)
    elif name == "CheckBox":
        c.rect(3, 3, 20, 20, DARK, PAPER)
        c.line(6, 12, 10, 17, INK, 2)
        c.line(10, 17, 18, 6, INK, 2)
    elif name == "DropDown":
        c.rect(1, 6, 22, 17, DARK, PAPER)
        c.fill(16, 7, 21, 16, (0xC8, 0xD2, 0xE0, 255))
        for i in range(4):
            c.line(16 + i, 10 + i, 21 - i, 10 + i, DARK)
        c.line(4, 11, 12, 11, INK)
    elif name == "Group":
        c.rect(2, 7, 21, 19, DARK, (0xF5, 0xD9, 0x8B, 255))
        c.rect(2, 4, 9, 7, DARK, (0xF5, 0xD9, 0x8B, 255))
    elif name == "ListBox":
        c.rect(3, 2, 20, 21, DARK, PAPER)
        c.fill(4, 7, 19, 10, INK)
        for y in (5, 13, 17):
            c.line(6, y, 16, y, DARK)
    elif name == "Radio":
        c.circle(12, 12, 8, DARK, PAPER)
        c.circle(12, 12, 3.5, INK, INK)
    elif name == "Signature":
        pts = [(2, 16), (5, 9), (7, 15), (10, 8), (12, 16), (15, 10), (17, 14), (21, 12)]
        for (a, b), (x, y) in zip(pts, pts[1:]):
            c.line(a, b, x, y, INK, 2)
        c.line(2, 20, 21, 20, DARK)
    elif name == "Textfield":
        c.rect(1, 6, 22, 17, DARK, PAPER)
        c.line(6, 8, 6, 15, INK, 2)
        c.line(4, 8, 9, 8, INK)
        c.line(4, 15, 9, 15, INK)
    elif name == "button":
        c.rect(2, 6, 21, 17, DARK, (0xC8, 0xD2, 0xE0, 255))
        c.line(3, 16, 20, 16, (0x88, 0x88, 0x88, 255))
        c.fill(8, 11, 15, 12, INK)
    else:
        raise SystemExit("no drawing for " + name)
    return c.png()


NAMES = ["Import", "Export", "AddDict", "DataSpec", "FieldSelect", "Replace", "Settings", "Tools", "ViewSource",
         "PickField", "CheckBox", "DropDown", "Group", "ListBox", "Radio", "Signature", "Textfield", "button"]

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name in NAMES:
        with open(os.path.join(here, name + ".png"), "wb") as f:
            f.write(draw(name))
