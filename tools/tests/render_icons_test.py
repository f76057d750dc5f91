#!/usr/bin/env python3
"""The build's picture generator (tools/vl_render_icons.cpp) on small SVG
files written here: where it places a picture that fits and one that does
not, the resource file it writes from the base one, and the inputs it
refuses with a message naming them.

  render_icons_test.py VL_RENDER_ICONS
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

TOOL = None


def rgba_png(path):
    """Width, height and rows of (r, g, b, a) of an 8-bit RGBA or RGB PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0
    step = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * step
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = prior[i]
            c = prior[i - step] if i >= step else 0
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
        prior = line
        rows.append([tuple(line[x * step:x * step + step]) + ((255,) if step == 3 else ()) for x in range(width)])
    return width, height, rows


def opaque_box(rows):
    """The smallest box (x0, y0, x1, y1) holding every opaque pixel."""
    points = [(x, y) for y, row in enumerate(rows) for x, p in enumerate(row) if p[3] > 128]
    xs, ys = [x for x, _ in points], [y for _, y in points]
    return min(xs), min(ys), max(xs), max(ys)


class RenderIconsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        for folder in ("theme", "own", "out"):
            os.makedirs(os.path.join(self.root, folder))
        self.write("theme/small.svg", self.svg(10, 10))
        self.write("own/wide.svg", self.svg(40, 20))
        self.write("base/kept.png", "")
        self.write("base/base.qrc", '<RCC>\n  <qresource prefix="/P">\n    <file>kept.png</file>\n  </qresource>\n'
                                    '  <qresource prefix="/Other">\n    <file alias="b.png">kept.png</file>\n'
                                    '  </qresource>\n</RCC>\n')

    def tearDown(self):
        self.dir.cleanup()

    @staticmethod
    def svg(width, height):
        return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
                '<rect width="%d" height="%d" fill="#ff0000"/></svg>\n' % (width, height, width, height, width, height))

    def write(self, name, text):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def run_tool(self, lines, base="base/base.qrc", prefix="/P"):
        listing = self.write("list.txt", "".join(line + "\n" for line in lines))
        j = os.path.join
        return subprocess.run([TOOL, listing, j(self.root, "theme"), j(self.root, "own"), j(self.root, "out"),
                               j(self.root, base), j(self.root, "out/all.qrc"), prefix],
                              capture_output=True, text=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))

    def test_a_picture_that_fits_is_centred_at_its_own_size_and_one_too_big_is_scaled_to_fit(self):
        run = self.run_tool(["# a comment", "", "a/small.png 24x24 theme:small.svg", "wide.png 16x16 own:wide.svg"])
        self.assertEqual(run.returncode, 0, run.stderr)
        width, height, rows = rgba_png(os.path.join(self.root, "out/a/small.png"))
        self.assertEqual((width, height), (24, 24))
        self.assertEqual(opaque_box(rows), (7, 7, 16, 16))
        self.assertEqual(rows[0][0][3], 0)
        width, height, rows = rgba_png(os.path.join(self.root, "out/wide.png"))
        self.assertEqual((width, height), (16, 16))
        self.assertEqual(opaque_box(rows), (0, 4, 15, 11))

    def test_the_resource_file_keeps_the_base_entries_by_absolute_path_and_adds_the_drawn_ones(self):
        run = self.run_tool(["x.png 8x8 theme:small.svg"])
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(os.path.join(self.root, "out/all.qrc"), encoding="utf-8") as f:
            qrc = f.read()
        kept = os.path.join(self.root, "base/kept.png")
        drawn = os.path.join(self.root, "out/x.png")
        self.assertIn('<qresource prefix="/P">\n    <file alias="x.png">%s</file>\n'
                      '    <file alias="kept.png">%s</file>\n  </qresource>' % (drawn, kept), qrc)
        self.assertIn('<qresource prefix="/Other">\n    <file alias="b.png">%s</file>' % kept, qrc)
        self.assertEqual(qrc.count("x.png"), 2)  # once as alias, once in the path

    def test_a_prefix_the_base_lacks_gets_a_group_of_its_own(self):
        run = self.run_tool(["x.png 8x8 theme:small.svg"], prefix="/New")
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(os.path.join(self.root, "out/all.qrc"), encoding="utf-8") as f:
            qrc = f.read()
        self.assertIn('<qresource prefix="/New">\n    <file alias="x.png">', qrc)
        self.assertIn('<qresource prefix="/P">\n    <file alias="kept.png">', qrc)

    def test_bad_input_is_refused_with_its_place_named(self):
        cases = [
            (["ok.png 8x8 theme:small.svg", "no size theme:small.svg"], "list.txt:2"),
            (["ok.png 8x8 theme:nothere.svg"], "nothere.svg"),
            (["ok.png 8x8 elsewhere:small.svg"], "list.txt:1"),
            (["../up.png 8x8 theme:small.svg"], "list.txt:1: bad name"),
            (["ok.png 0x8 theme:small.svg"], "list.txt:1: bad name or size"),
        ]
        for lines, named in cases:
            with self.subTest(lines=lines):
                run = self.run_tool(lines)
                self.assertEqual(run.returncode, 1)
                self.assertIn(named, run.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.root, "up.png")))
        self.write("theme/broken.svg", "<svg")
        run = self.run_tool(["ok.png 8x8 theme:broken.svg"])
        self.assertEqual(run.returncode, 1)
        self.assertIn("broken.svg is no SVG picture", run.stderr)
        run = self.run_tool(["ok.png 8x8 theme:small.svg"], base="base/missing.qrc")
        self.assertEqual(run.returncode, 1)
        self.assertIn("missing.qrc: no resource file", run.stderr)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    TOOL = sys.argv.pop(1)
    unittest.main()
