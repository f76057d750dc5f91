#!/usr/bin/env python3
"""Writes the pinyin-initial table of the dictionary picker.

One lower-case letter per code point U+4E00..U+9FA5 (20902 bytes, no line
end): the first letter, after Unicode decomposition, of the first kMandarin
reading in Unihan_Readings.txt (Debian package unicode-data). Code points
without kMandarin take the first kHanyuPinyin reading, then the reviewed
list below.

Usage: gen_pinyin_initials.py [Unihan_Readings.txt.bz2] OUTPUT
"""
import bz2
import sys
import unicodedata

FIRST, LAST = 0x4E00, 0x9FA5
LETTERS = set("abcdefghjklmnopqrstwxyz")

# Reviewed by hand: code points that neither field covers. Most are the
# compound unit characters, read as their two-syllable Mandarin names; the
# others take the Mandarin syllable matching their Cantonese reading.
OVERRIDES = {
    0x5159: "s",  # 兙 shíkè, decagram
    0x5161: "b",  # 兡 bǎikè, hectogram
    0x55E7: "j",  # 嗧 jiālún, gallon
    0x685B: "l",  # 桛 Cantonese lung6, lòng
    0x70EA: "g",  # 烪 Cantonese gwaan1, guān
    0x74E7: "s",  # 瓧 shíkè, decagram
    0x74F0: "f",  # 瓰 fēnkè, decigram
    0x74F1: "h",  # 瓱 háokè, milligram
    0x74FC: "l",  # 瓼 Cantonese lei5, lǐ
    0x7505: "l",  # 甅 líkè, centigram
}


def initial(reading):
    base = unicodedata.normalize("NFD", reading.strip())[0].lower()
    if base not in LETTERS:
        raise SystemExit(f"reading {reading!r} starts outside the 23 letters")
    return base


def main():
    args = sys.argv[1:]
    source = args[0] if len(args) == 2 else "/usr/share/unicode/Unihan_Readings.txt.bz2"
    output = args[-1]
    mandarin, hanyu = {}, {}
    with bz2.open(source, "rt", encoding="utf-8") as lines:
        for line in lines:
            if line.startswith("#") or not line.strip():
                continue
            code, field, value = line.rstrip("\n").split("\t", 2)
            point = int(code[2:], 16)
            if not FIRST <= point <= LAST:
                continue
            if field == "kMandarin":
                mandarin[point] = value.split()[0]
            elif field == "kHanyuPinyin":
                # "10019.020:tiàn,tiān 10019.030:..." : the first reading.
                hanyu[point] = value.split()[0].split(":", 1)[1].split(",")[0]
    table = []
    fallbacks = []
    for point in range(FIRST, LAST + 1):
        if point in mandarin:
            table.append(initial(mandarin[point]))
        elif point in hanyu:
            table.append(initial(hanyu[point]))
            fallbacks.append(f"U+{point:04X} kHanyuPinyin {hanyu[point]}")
        elif point in OVERRIDES:
            table.append(OVERRIDES[point])
            fallbacks.append(f"U+{point:04X} override {OVERRIDES[point]}")
        else:
            raise SystemExit(f"U+{point:04X} has no reading")
    with open(output, "w", encoding="ascii", newline="") as out:
        out.write("".join(table))
    for line in fallbacks:
        print(line, file=sys.stderr)


if __name__ == "__main__":
    main()
