#!/usr/bin/env python3
"""Writes the SVG files of the reader window's own pictures: those no icon
theme has a standard name for (the window icon, the field states on the
page, the mask tile, the mark tool in its three modes, the field-check
tool, the seal, the offline program's white title-bar sign, the
navigation bar's signature button at rest, the grounds of the tip bar and
of the navigation panel's caption). They follow the icon theme the
other pictures come from (pictures.txt beside this script): a 22-pixel
grid, one-pixel strokes in the theme's text colour, flat fills in its
accent colours. The build draws them into PNG files with the theme's
pictures.

  make_icons.py OUT_DIR
"""
import os
import sys

TEXT = "#232629"  # the theme's text colour
PAPER = "#fcfcfc"
BLUE = "#3daee9"
GREEN = "#27ae60"
RED = "#da4453"
ORANGE = "#f67400"
GREY = "#7f8c8d"


def svg(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n{body}</svg>\n')


def badge(fill, mark):
    """A field-state badge, 26 by 16: a rounded tag in the state's colour
    with a white sign."""
    return svg(26, 16, f'<rect x="0.5" y="0.5" width="25" height="15" rx="3" fill="{fill}" stroke="{TEXT}" '
                       f'stroke-opacity="0.35"/>\n{mark}')


def check(x, y, scale=1.0, colour=GREEN):
    """A check mark in a small round badge, its box's corner at x, y."""
    r = 4.5 * scale
    cx, cy = x + r, y + r
    return (f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{colour}"/>\n'
            f'<path d="M{cx - 2.4 * scale} {cy} l{1.6 * scale} {1.7 * scale} l{3.2 * scale} {-3.4 * scale}" '
            f'fill="none" stroke="#ffffff" stroke-width="{1.3 * scale}" stroke-linecap="round" '
            f'stroke-linejoin="round"/>\n')


def seal():
    # A round stamp: a ring, a star in its middle and the stamp's grip.
    return (f'<circle cx="11" cy="13" r="7.5" fill="{PAPER}" stroke="{RED}" stroke-width="1"/>\n'
            f'<circle cx="11" cy="13" r="5.5" fill="none" stroke="{RED}" stroke-width="0.8"/>\n'
            f'<path d="M11 9.6 l1 2.3 2.4 0.2 -1.85 1.55 0.6 2.35 -2.15 -1.3 -2.15 1.3 0.6 -2.35 '
            f'-1.85 -1.55 2.4 -0.2 z" fill="{RED}"/>\n'
            f'<path d="M8.5 1.5 h5 v2 l-1 1.5 h-3 l-1 -1.5 z" fill="{TEXT}"/>\n')


PICTURES = {
    # The program's window icon: a trial form sheet with its fields and a
    # check mark.
    "vellum.svg": svg(48, 48, (
        f'<path d="M9.5 3.5 h21 l8 8 v33 h-29 z" fill="{PAPER}" stroke="{TEXT}"/>\n'
        f'<path d="M30.5 3.5 v8 h8" fill="#dfe3e6" stroke="{TEXT}" stroke-linejoin="round"/>\n'
        f'<rect x="13" y="8" width="14" height="3" fill="{BLUE}"/>\n'
        f'<rect x="13" y="16" width="6" height="1.5" fill="{GREY}"/>\n'
        f'<rect x="21.5" y="14.5" width="13" height="4" fill="#ffffff" stroke="{BLUE}"/>\n'
        f'<rect x="13" y="23" width="6" height="1.5" fill="{GREY}"/>\n'
        f'<rect x="21.5" y="21.5" width="13" height="4" fill="#ffffff" stroke="{BLUE}"/>\n'
        f'<rect x="13" y="30" width="6" height="1.5" fill="{GREY}"/>\n'
        f'<rect x="21.5" y="28.5" width="13" height="4" fill="#ffffff" stroke="{BLUE}"/>\n'
        + check(27, 33, 1.5))),
    # Field states drawn beside a field on the page.
    "field_frozen.svg": badge(BLUE, (
        '<g stroke="#ffffff" stroke-width="1.2" stroke-linecap="round" fill="none">'
        '<path d="M13 2.5 v11 M8.2 5.2 l9.6 5.6 M8.2 10.8 l9.6 -5.6"/>'
        '<path d="M11.5 3.5 l1.5 1.5 1.5 -1.5 M11.5 12.5 l1.5 -1.5 1.5 1.5"/></g>\n')),
    "field_locked.svg": badge(GREY, (
        '<path d="M10.5 7 v-2 a2.5 2.5 0 0 1 5 0 v2" fill="none" stroke="#ffffff" stroke-width="1.3"/>\n'
        '<rect x="9" y="7" width="8" height="6" rx="1" fill="#ffffff"/>\n'
        f'<rect x="12.4" y="8.8" width="1.2" height="2.4" fill="{GREY}"/>\n')),
    "field_na.svg": badge(ORANGE, (
        '<g fill="none" stroke="#ffffff" stroke-width="1.3" stroke-linejoin="round" stroke-linecap="round">'
        '<path d="M4.5 12 v-8 l5 8 v-8"/><path d="M11.5 12.5 l3 -9"/>'
        '<path d="M16 12 l2.75 -8 2.75 8 M17 9.5 h3.5"/></g>\n')),
    "field_void.svg": badge(RED, (
        '<circle cx="13" cy="8" r="4.5" fill="none" stroke="#ffffff" stroke-width="1.3"/>\n'
        '<path d="M9.8 11.2 l6.4 -6.4" stroke="#ffffff" stroke-width="1.3" stroke-linecap="round"/>\n')),
    # The tile laid over a masked field: a light hatch that hides its text.
    "mask_image.svg": svg(32, 32, (
        '<rect width="32" height="32" fill="#eff0f1"/>\n'
        f'<g stroke="{GREY}" stroke-width="1.5" stroke-opacity="0.6">'
        '<path d="M-8 8 l16 -16 M-8 24 l32 -32 M-8 40 l48 -48 M8 40 l32 -32 M24 40 l16 -16"/></g>\n')),
    # The mark tool: a flag set on a field for the monitor's query.
    "AnnotTool_Mark.svg": svg(22, 22, (
        f'<path d="M5.5 2.5 v17" stroke="{TEXT}" stroke-linecap="round"/>\n'
        f'<path d="M6 3.5 h11 l-2.5 3.5 2.5 3.5 h-11 z" fill="{RED}" stroke="{TEXT}" stroke-linejoin="round"/>\n'
        f'<rect x="3" y="19" width="9" height="1" fill="{TEXT}"/>\n')),
    # The offline program's title-bar picture: the full-screen sign in
    # white, for its dark title bar.
    "PageDisplay_FullScreen_white.svg": svg(44, 44, (
        '<g fill="none" stroke="#ffffff" stroke-width="2">'
        '<path d="M5 13 v-8 h8 M31 5 h8 v8 M39 31 v8 h-8 M13 39 h-8 v-8"/>'
        '<rect x="12" y="12" width="20" height="20"/></g>\n'
        '<rect x="12" y="12" width="20" height="5" fill="#ffffff"/>\n')),
    # Grounds stretched under the document tip bar and the navigation
    # panel's caption: the theme's window colours, shaded top to bottom.
    "DocumentTip.svg": svg(8, 32, (
        '<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
        '<stop offset="0" stop-color="#fcfcfc"/><stop offset="1" stop-color="#e8ebed"/></linearGradient></defs>\n'
        '<rect width="8" height="32" fill="url(#g)"/>\n')),
    "Navigate_Caption_Background.svg": svg(8, 43, (
        '<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
        '<stop offset="0" stop-color="#f4f5f6"/><stop offset="1" stop-color="#dfe3e6"/></linearGradient></defs>\n'
        '<rect width="8" height="43" fill="url(#g)"/>\n'
        f'<rect y="42" width="8" height="1" fill="{GREY}" fill-opacity="0.5"/>\n')),
    # The mark tool in its question mode: a speech bubble with a question.
    "AnnotTool_QuestionReply.svg": svg(22, 22, (
        f'<path d="M3.5 4.5 h15 v10 h-9 l-4 3.5 v-3.5 h-2 z" fill="{PAPER}" stroke="{TEXT}" stroke-linejoin="round"/>\n'
        f'<path d="M9 8 a2 2 0 1 1 3 1.7 c-0.7 0.4 -1 0.8 -1 1.6" fill="none" stroke="{BLUE}" stroke-width="1.4" '
        'stroke-linecap="round"/>\n'
        f'<circle cx="11" cy="13" r="0.9" fill="{BLUE}"/>\n')),
    # The mark tool in its work-spot mode: a target set on the spot.
    "AnnotTool_WorkSpot.svg": svg(22, 22, (
        f'<circle cx="11" cy="11" r="7.5" fill="{PAPER}" stroke="{TEXT}"/>\n'
        f'<circle cx="11" cy="11" r="4" fill="none" stroke="{ORANGE}" stroke-width="1.5"/>\n'
        f'<circle cx="11" cy="11" r="1.3" fill="{ORANGE}"/>\n'
        f'<path d="M11 1.5 v3 M11 17.5 v3 M1.5 11 h3 M17.5 11 h3" stroke="{TEXT}"/>\n')),
    # The field user check tool: a form field with a check mark.
    "tool_field_check.svg": svg(22, 22, (
        f'<rect x="2.5" y="5.5" width="15" height="7" fill="{PAPER}" stroke="{TEXT}"/>\n'
        f'<rect x="4" y="8.5" width="7" height="1" fill="{TEXT}"/>\n'
        f'<rect x="2" y="15" width="6" height="1" fill="{TEXT}"/>\n'
        + check(12, 11, 1.1))),
    # The signature panel's button of the navigation bar, at rest: the
    # signature stroke of its hover and selected pictures, in their grey.
    "Navigate_Signature.svg": svg(24, 24, (
        '<path d="M3 15.5 c1.5 -3 3 -7 4.5 -7 c1.5 0 -1 6 0.5 6 c1.5 0 2.5 -4.5 4 -4.5 c1.2 0 0 3.5 1.2 3.5 '
        'c1 0 1.8 -2 3 -2 c1 0 0.8 1.2 1.8 1.2 h3" fill="none" stroke="#5a5a5a" stroke-width="1.6" '
        'stroke-linecap="round" stroke-linejoin="round"/>\n'
        '<rect x="3" y="18" width="18" height="1.5" fill="#5a5a5a"/>\n')),
    # The seal tool: a round stamp; with a check once the seal's owner
    # proved it.
    "signature_seal.svg": svg(22, 22, seal()),
    "signature_seal_valid.svg": svg(22, 22, seal() + check(12.5, 12.5, 1.0)),
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icons.py OUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, text in sorted(PICTURES.items()):
        path = os.path.join(out, name)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
