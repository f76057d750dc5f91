#!/usr/bin/env python3
"""Generates engine/base/vl_color_convert_tables.inc: the 9x9x9x9 device-CMYK
to RGB lattice and the sRGB transfer-curve table used by vl_color_convert.cpp.

Run from the repository root:  python3 tools/gen_color_tables.py
The output is committed; the tests check the fixed cells and the curve.

CMYK model (smooth, so that the linear correction between lattice levels in
vl_cmyk_to_rgb works everywhere):

  * Inks are blended as a Neugebauer mixture in linear light: the colour of a
    cell is the multilinear blend of the 16 corner colours (each ink at 0 or
    full), weighted by each ink's effective coverage, and then encoded with
    the sRGB transfer function (IEC 61966-2-1).
  * Corner colours. Fixed: paper (255,255,255), cyan (0,174,239), magenta
    (237,0,140), yellow (255,241,0), cyan+magenta (46,48,146), black
    (34,30,31), all four inks (0,0,0). Chosen as common press values:
    cyan+yellow (0,166,81), magenta+yellow (237,28,36), and the three
    coloured inks together as dark as black alone (34,30,31). Every other
    corner with black is the colour without black times black's reflectance
    (reflectances multiply when inks overprint).
  * Effective coverage (dot gain) per ink and output channel is a monotone
    cubic (Fritsch-Carlson) through the knots t = 0, 1/8, 1/2, 7/8, 1 of the
    nominal coverage t = level / 8:
      - 1/8 and 1/2 for black: solved so that the black row reproduces the
        fixed cells (0,0,0,1) = (225,226,228) and (0,0,0,4) = (147,149,152);
      - 1/8 for the coloured inks: the same value as black;
      - 1/2 for the coloured inks: solved so that (4,4,4,0) = (142,128,124);
      - 7/8 for every ink: SHADOW_KNOT. A full ink prints as its solid
        colour only if the 7/8 level is already close to it; this value
        keeps the corrected value of every full-ink fixed cell exact.
  * Cells are rounded half up to bytes.

sRGB curve: entries 0..191 are round(255 * f(i / 1023)); above that one entry
per run of four indices i = 4j .. 4j+3 (j = 48..255), taken at i = 4j.
"""

import math
import os
import sys

SHADOW_KNOT = 0.99

FIXED = {
    (0, 0, 0, 0): (255, 255, 255),
    (0, 0, 0, 1): (225, 226, 228),
    (0, 0, 0, 4): (147, 149, 152),
    (0, 0, 0, 8): (34, 30, 31),
    (8, 0, 0, 0): (0, 174, 239),
    (0, 8, 0, 0): (237, 0, 140),
    (0, 0, 8, 0): (255, 241, 0),
    (8, 8, 0, 0): (46, 48, 146),
    (4, 4, 4, 0): (142, 128, 124),
    (8, 8, 8, 8): (0, 0, 0),
}

CHOSEN = {
    (1, 0, 1): (0, 166, 81),
    (0, 1, 1): (237, 28, 36),
    (1, 1, 1): (34, 30, 31),
}


def srgb_decode(byte):
    v = byte / 255.0
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def srgb_encode(linear):
    if linear <= 0.0031308:
        return 12.92 * linear
    return 1.055 * linear ** (1 / 2.4) - 0.055


def to_byte(unit):
    return max(0, min(255, int(math.floor(unit * 255 + 0.5))))


class MonotoneCubic:
    """Fritsch-Carlson monotone cubic Hermite interpolation."""

    def __init__(self, xs, ys):
        self.xs, self.ys = xs, ys
        n = len(xs)
        h = [xs[i + 1] - xs[i] for i in range(n - 1)]
        s = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
        d = [0.0] * n
        for i in range(1, n - 1):
            if s[i - 1] * s[i] <= 0:
                d[i] = 0.0
            else:
                w1, w2 = 2 * h[i] + h[i - 1], h[i] + 2 * h[i - 1]
                d[i] = (w1 + w2) / (w1 / s[i - 1] + w2 / s[i])
        d[0] = self._end(h[0], h[1], s[0], s[1])
        d[-1] = self._end(h[-1], h[-2], s[-1], s[-2])
        self.h, self.d = h, d

    @staticmethod
    def _end(h0, h1, s0, s1):
        d = ((2 * h0 + h1) * s0 - h0 * s1) / (h0 + h1)
        if d * s0 <= 0:
            return 0.0
        if s0 * s1 <= 0 and abs(d) > abs(3 * s0):
            return 3 * s0
        return d

    def __call__(self, x):
        xs = self.xs
        i = 0
        while i < len(xs) - 2 and x > xs[i + 1]:
            i += 1
        h = self.h[i]
        t = (x - xs[i]) / h
        t2, t3 = t * t, t * t * t
        return ((2 * t3 - 3 * t2 + 1) * self.ys[i] + (t3 - 2 * t2 + t) * h * self.d[i] +
                (-2 * t3 + 3 * t2) * self.ys[i + 1] + (t3 - t2) * h * self.d[i + 1])


def corner_colours():
    """Linear-light corner colours indexed by (c, m, y, k) bits, per channel."""
    named = {
        (0, 0, 0): FIXED[(0, 0, 0, 0)],
        (1, 0, 0): FIXED[(8, 0, 0, 0)],
        (0, 1, 0): FIXED[(0, 8, 0, 0)],
        (0, 0, 1): FIXED[(0, 0, 8, 0)],
        (1, 1, 0): FIXED[(8, 8, 0, 0)],
    }
    named.update(CHOSEN)
    black = [srgb_decode(v) for v in FIXED[(0, 0, 0, 8)]]
    corners = {}
    for bits, rgb in named.items():
        lin = [srgb_decode(v) for v in rgb]
        corners[bits + (0,)] = lin
        corners[bits + (1,)] = [lin[ch] * black[ch] for ch in range(3)]
    corners[(0, 0, 0, 1)] = black
    corners[(1, 1, 1, 1)] = [srgb_decode(v) for v in FIXED[(8, 8, 8, 8)]]
    return corners


def blend(corners, coverage, ch):
    """Multilinear blend of one channel for effective coverages (c, m, y, k)."""
    total = 0.0
    for bits, lin in corners.items():
        w = 1.0
        for ink in range(4):
            w *= coverage[ink] if bits[ink] else 1.0 - coverage[ink]
        total += w * lin[ch]
    return total


def build_curves(corners):
    knots = [0.0, 1 / 8, 1 / 2, 7 / 8, 1.0]
    curves = []  # curves[ch] = (coloured-ink curve, black curve)
    for ch in range(3):
        k_lin = corners[(0, 0, 0, 1)][ch]
        a1 = (1 - srgb_decode(FIXED[(0, 0, 0, 1)][ch])) / (1 - k_lin)
        a4 = (1 - srgb_decode(FIXED[(0, 0, 0, 4)][ch])) / (1 - k_lin)
        black = MonotoneCubic(knots, [0.0, a1, a4, SHADOW_KNOT, 1.0])
        target = srgb_decode(FIXED[(4, 4, 4, 0)][ch])
        lo, hi = a1, SHADOW_KNOT
        for _ in range(200):  # the blend darkens as coverage grows
            mid = (lo + hi) / 2
            if blend(corners, (mid, mid, mid, 0.0), ch) > target:
                lo = mid
            else:
                hi = mid
        h = (lo + hi) / 2
        if not a1 < h < SHADOW_KNOT:
            sys.exit("no monotone coloured-ink curve for channel %d" % ch)
        colour = MonotoneCubic(knots, [0.0, a1, h, SHADOW_KNOT, 1.0])
        curves.append((colour, black))
    return curves


def build_lattice():
    corners = corner_colours()
    curves = build_curves(corners)
    lattice = {}
    for c in range(9):
        for m in range(9):
            for y in range(9):
                for k in range(9):
                    rgb = []
                    for ch in range(3):
                        colour, black = curves[ch]
                        cov = (colour(c / 8), colour(m / 8), colour(y / 8), black(k / 8))
                        rgb.append(to_byte(srgb_encode(blend(corners, cov, ch))))
                    lattice[(c, m, y, k)] = tuple(rgb)
    return lattice


def cmyk_to_rgb(lattice, inks):
    """The engine's conversion of bytes through the lattice (for checking)."""
    near, other, dist = [], [], []
    for v in inks:
        x = v * 256
        n = (x + 4096) // 8192
        o = x // 8192 + 1 if x // 8192 == n else x // 8192
        near.append(n)
        other.append(o)
        dist.append((x - n * 8192) * (n - o))
    base = lattice[tuple(near)]
    out = []
    for ch in range(3):
        value = base[ch] * 256
        for ink in range(4):
            idx = list(near)
            idx[ink] = other[ink]
            diff = base[ch] - lattice[tuple(idx)][ch]
            value += int(dist[ink] * diff / 32)  # division toward zero
        out.append(0 if value < 0 else min(255, value // 256))
    return tuple(out)


def check(lattice):
    for cell, rgb in FIXED.items():
        if lattice[cell] != rgb:
            sys.exit("cell %s is %s, expected %s" % (cell, lattice[cell], rgb))
        inks = tuple(min(255, level * 32) for level in cell)
        got = cmyk_to_rgb(lattice, inks)
        if got != rgb:
            sys.exit("inks %s give %s, expected %s" % (inks, got, rgb))


def srgb_curve_table():
    entries = [to_byte(srgb_encode(i / 1023)) for i in range(192)]
    entries += [to_byte(srgb_encode(4 * j / 1023)) for j in range(48, 256)]
    return entries


def main():
    lattice = build_lattice()
    check(lattice)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = os.path.join(root, "engine", "base", "vl_color_convert_tables.inc")
    lines = ["// Generated by tools/gen_color_tables.py (the model is described there).",
             "// Do not edit; run the script and commit its output instead.", "",
             "// [C][M][Y][K], 9 levels each (level l = ink value l * 32), R G B per cell.",
             "constexpr uint8_t k_cmyk_lattice[9 * 9 * 9 * 9 * 3] = {"]
    for c in range(9):
        for m in range(9):
            for y in range(9):
                row = []
                for k in range(9):
                    row.extend(lattice[(c, m, y, k)])
                lines.append("    " + ",".join("%d" % v for v in row) + ",")
    lines.append("};")
    lines.append("")
    lines.append("// sRGB transfer curve: indices 0..191 one entry each, then one per four indices.")
    lines.append("constexpr uint8_t k_srgb_curve[400] = {")
    table = srgb_curve_table()
    for i in range(0, len(table), 20):
        lines.append("    " + ",".join("%d" % v for v in table[i:i + 20]) + ",")
    lines.append("};")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote", path)


if __name__ == "__main__":
    main()
