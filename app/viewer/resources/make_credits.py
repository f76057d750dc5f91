#!/usr/bin/env python3
"""Writes credits.html beside this script: one section per library that the
suite's programs link or load, and per set of data compiled into the
engine, each a level-3 heading "Name (package version)" followed by that
library's copyright and licence notice as its Debian package states it
(/usr/share/doc/<package>/copyright). Libraries whose packages carry the
same notice share one copy of it after their headings. A licence text that
several notices repeat (the GPL, the LGPL, ...) is printed once, at the
end, and each notice points to it by its number.

Usage: make_credits.py PROGRAM...   (the built programs and plug-ins)

The libraries are the programs' own dependencies (their DT_NEEDED entries,
found where the loader finds them), the statically linked ones and those
loaded at run time (below). Run again after a change of the dependencies;
the about box's test checks the result against the programs it runs."""
import gzip
import html
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
# V8 comes from Debian's libnode, unpacked here where apt could not install it.
LIBNODE_PREFIX = os.environ.get("LIBNODE_PREFIX", os.path.join(REPO, ".deps", "libnode"))

# Linked statically or loaded at run time: no DT_NEEDED entry names them.
EXTRA_PACKAGES = [
    "libagg-dev",         # Anti-Grain Geometry, a static library
    "libqt5sql5-sqlite",  # the SQLite driver of the auto-save store
    "libsqlite3-0",       # which the driver loads
    "libp11-kit0",        # PKCS#11 module loading of the security layer
    "breeze-icon-theme",  # the icons the window's pictures are drawn from at build time
]
# Data compiled into the engine (tools/gen_font_tables.py): package, title.
DATA_PACKAGES = [
    ("poppler-data", "Adobe CMap resources and CID-to-Unicode tables, compiled into the engine"),
    ("python3-fonttools", "Adobe Glyph List, compiled into the engine"),
    ("fonts-urw-base35", "URW base-35 font metrics, compiled into the engine"),
]
# The test harness and sanitizer run-times of checked builds are no part of
# what ships.
SKIPPED_PACKAGES = {"libqt5test5", "libasan8", "libubsan1", "libgtest-dev"}

TITLES = {
    "libqt5core5a": "Qt 5 Core", "libqt5gui5": "Qt 5 GUI", "libqt5widgets5": "Qt 5 Widgets",
    "libqt5network5": "Qt 5 Network", "libqt5printsupport5": "Qt 5 Print Support", "libqt5sql5": "Qt 5 SQL",
    "libqt5sql5-sqlite": "Qt 5 SQLite driver", "libqt5websockets5": "Qt 5 WebSockets",
    "libqt5webchannel5": "Qt 5 WebChannel", "libqt5webenginecore5": "Qt 5 WebEngine Core",
    "libqt5webenginewidgets5": "Qt 5 WebEngine Widgets", "libqt5multimedia5": "Qt 5 Multimedia",
    "libqt5qml5": "Qt 5 QML", "libqt5quickwidgets5": "Qt 5 Quick Widgets", "libqt5quick5": "Qt 5 Quick",
    "libqt5texttospeech5": "Qt 5 Text to Speech", "libqt5svg5": "Qt 5 SVG", "libqt5webview5": "Qt 5 WebView",
    "libnode108": "Node.js with V8", "libssl3": "OpenSSL", "libjsoncpp25": "JsonCpp",
    "libjpeg62-turbo": "libjpeg-turbo", "libpng16-16": "libpng", "liblcms2-2": "Little CMS",
    "libopenjp2-7": "OpenJPEG", "libfreetype6": "FreeType", "libxml2": "libxml2", "zlib1g": "zlib",
    "libagg-dev": "Anti-Grain Geometry", "libp11-kit0": "p11-kit", "libsqlite3-0": "SQLite",
    "libopencv-core406": "OpenCV core", "libopencv-imgproc406": "OpenCV imgproc",
    "libopencv-imgcodecs406": "OpenCV imgcodecs", "liblept5": "Leptonica", "libtiff6": "LibTIFF",
    "libstdc++6": "GNU C++ library", "libgcc-s1": "GCC support library", "libc6": "GNU C library",
}


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=False).stdout


def needed_paths(program):
    """The files the loader takes for the program's own DT_NEEDED entries."""
    names = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", program))
    found = {}
    for line in run("ldd", program).splitlines():
        match = re.match(r"\s*(\S+) => (\S+)", line)
        if match:
            found[match.group(1)] = match.group(2)
        match = re.match(r"\s*(/\S+) \(", line)
        if match:
            found[os.path.basename(match.group(1))] = match.group(1)
    return [found.get(name, name) for name in names]


def package_of(path):
    if os.path.realpath(path).startswith(os.path.realpath(LIBNODE_PREFIX)):
        return "libnode108"
    owner = run("dpkg-query", "-S", os.path.realpath(path)) or run("dpkg-query", "-S", path)
    match = re.match(r"([^:\s]+)(:[^:\s]+)?: ", owner)
    return match.group(1) if match else None


def doc_folder(package):
    if package == "libnode108":
        return os.path.join(LIBNODE_PREFIX, "usr", "share", "doc", package)
    return os.path.join("/usr/share/doc", package)


def version_of(package):
    if package == "libnode108":
        with gzip.open(os.path.join(doc_folder(package), "changelog.Debian.gz"), "rt") as log:
            return re.match(r"\S+ \(([^)]+)\)", log.readline()).group(1)
    return run("dpkg-query", "-W", "-f", "${Version}", package).strip()


def glyph_list_notice():
    """The Adobe Glyph List's own notice (its header), which the data carries
    wherever it goes: the package's copyright file is fontTools' own."""
    sys.path.insert(0, "/usr/lib/python3/dist-packages")
    from fontTools import agl  # noqa: E402

    lines = []
    for line in agl._aglText.splitlines():
        if not line.startswith("#") or line.startswith("# Name:"):
            break
        lines.append(line[1:].strip(" -"))
    return "\n".join(lines).strip()


def notice_of(package):
    with open(os.path.join(doc_folder(package), "copyright"), encoding="utf-8", errors="replace") as f:
        text = f.read().strip()
    if package == "python3-fonttools":
        text = "Adobe Glyph List:\n" + glyph_list_notice() + "\n\nfontTools, which carries it:\n" + text
    return text


def split_licences(text, licences):
    """A machine-readable copyright file with each stand-alone licence text
    (a "License:" paragraph of its own with the text below its name) left
    out and pointed to by its number in licences (texts met before keep
    their number). Any other file comes back as it is."""
    if not text.startswith("Format:"):
        return text
    kept = []
    for paragraph in re.split(r"\n[ \t]*\n", text):
        lines = paragraph.split("\n")
        field = re.match(r"License:\s*(.*)", lines[0])
        body = "\n".join(lines[1:]).strip()
        if field and body and not any(re.match(r"(Files|Copyright):", l) for l in lines):
            name = field.group(1).strip()
            key = re.sub(r"\s+", " ", body)
            number = next((i for i, (_, k, _) in enumerate(licences) if k == key), None)
            if number is None:
                licences.append((name, key, body))
                number = len(licences) - 1
            kept.append("License: %s (text: [%d] below)" % (name, number + 1))
        else:
            kept.append(paragraph)
    return "\n\n".join(kept)


def main(programs):
    packages = []
    for program in programs:
        for path in needed_paths(program):
            package = package_of(path)
            if not package:
                sys.exit("no package owns %s (of %s)" % (path, program))
            if package not in packages and package not in SKIPPED_PACKAGES:
                packages.append(package)
    packages += [p for p in EXTRA_PACKAGES if p not in packages]
    # Qt first, then the rest in the order met, the C and C++ run-times last.
    last = ["libstdc++6", "libgcc-s1", "libc6"]
    packages = sorted(packages, key=lambda p: (0 if p.startswith("libqt5") else 2 if p in last else 1))
    titles = dict(TITLES)
    for package, title in DATA_PACKAGES:
        titles[package] = title
        if package not in packages:
            packages.append(package)
    notices = []  # [notice text, [headings]]
    licences = []  # (name, text with blanks folded, text): each printed once
    for package in packages:
        text = split_licences(notice_of(package), licences)
        heading = "%s (%s %s)" % (titles.get(package, package), package, version_of(package))
        for notice in notices:
            if notice[0] == text:
                notice[1].append(heading)
                break
        else:
            notices.append([text, [heading]])
    out = ['<html><head><meta charset="utf-8"/></head><body>']
    for text, headings in notices:
        out += ["<h3>%s</h3>" % html.escape(h) for h in headings]
        out.append("<pre>%s</pre>" % html.escape(text))
    if licences:
        out.append("<h3>Licence texts</h3>")
    for number, (name, _, body) in enumerate(licences, 1):
        out.append("<h4>[%d] %s</h4>" % (number, html.escape(name)))
        out.append("<pre>%s</pre>" % html.escape(body))
    out.append("</body></html>")
    with open(os.path.join(HERE, "credits.html"), "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    main(sys.argv[1:])
