#!/usr/bin/env python3
"""Generates resources/pinyin.bin, the pinyin reading table embedded in Tolvane.

Layout (see resources/pinyin_data.h): one 42-byte record per code point from U+4E00 to
U+9FA5 in order, each record six 7-byte slots. A slot holds one Mandarin reading in lower-case
ASCII letters without tone marks (u-umlaut written as "v"), padded with zero bytes; a seven-letter
reading fills its slot. Readings fill the first slots without gaps, most common first.

Source data: the Unihan database of the Unicode Character Database, file Unihan_Readings.txt, as
shipped by Debian's "unicode-data" package (/usr/share/unicode/Unihan_Readings.txt[.bz2]).
Licence of the data: Unicode License v3 / "UNICODE, INC. LICENSE AGREEMENT - DATA FILES AND
SOFTWARE" (https://www.unicode.org/license.txt), which permits copying, modifying and
distributing the data files and derived works provided the copyright notice is kept:
    Copyright (c) 1991-2022 Unicode, Inc. All rights reserved.
The generated table is such a derived work.

Order of readings: by the corpus frequencies of kHanyuPinlu (highest first), then kMandarin,
kTGHZ2013, kXHC1983 and kHanyuPinyin in the order each lists them; duplicates after removing
tones are dropped, and at most six readings of at most seven letters are kept. A short list of
overrides then fixes the readings our matching rules and tests rely on.

Usage: tools/gen_pinyin_table.py [--input Unihan_Readings.txt[.bz2]] [--output resources/pinyin.bin]
The build does not run this script; its output is committed.
"""

import argparse
import bz2
import os
import re
import sys
import unicodedata

FIRST = 0x4E00
LAST = 0x9FA5
SLOTS = 6
SLOT_BYTES = 7
RECORD_BYTES = SLOTS * SLOT_BYTES
TABLE_BYTES = (LAST - FIRST + 1) * RECORD_BYTES  # 877,884

SOURCE_ORDER = ["kHanyuPinlu", "kMandarin", "kTGHZ2013", "kXHC1983", "kHanyuPinyin"]

# Readings that must hold exactly as listed (an empty list: the character has no reading).
OVERRIDES = {
    0x4E00: ["yi"],  # 一
    0x4E2D: ["zhong"],  # 中
    0x884C: ["hang", "xing", "heng"],  # 行
    0x4E50: ["le", "yue", "yao", "lao"],  # 乐
    0x957F: ["chang", "zhang"],  # 长
    0x7EFF: ["lv", "lu"],  # 绿
    0x5973: ["nv", "ru"],  # 女
    0x515D: ["gongfen"],  # 兝 (decigram, read as two syllables)
    0x55EF: [],  # 嗯 (interjection without a vowel reading)
    0x70EA: [],
    0x4ECE: ["cong", "zong"],  # 从
    0x56FD: ["guo"],  # 国
}

DEFAULT_INPUTS = [
    "/usr/share/unicode/Unihan_Readings.txt",
    "/usr/share/unicode/Unihan_Readings.txt.bz2",
]


def plain_letters(reading):
    """Tone-marked pinyin to plain lower-case letters, u-umlaut as v; None when not pinyin."""
    out = []
    for ch in unicodedata.normalize("NFD", reading.strip().lower()):
        if ch == "\u0308" and out and out[-1] == "u":
            out[-1] = "v"
        elif unicodedata.combining(ch):
            continue
        else:
            out.append(ch)
    text = "".join(out)
    return text if re.fullmatch(r"[a-z]+", text) else None


def readings_of_field(field, value):
    """The readings of one Unihan field value, in the order the field gives them."""
    if field == "kHanyuPinlu":
        found = []
        for index, item in enumerate(value.split()):
            m = re.fullmatch(r"(.+)\((\d+)\)", item)
            if m:
                found.append((-int(m.group(2)), index, m.group(1)))
        return [r for _, _, r in sorted(found)]
    if field == "kMandarin":
        return value.split()
    # kTGHZ2013, kXHC1983, kHanyuPinyin: "location[,location]:reading[,reading]" items.
    readings = []
    for item in value.split():
        if ":" in item:
            readings.extend(item.split(":", 1)[1].split(","))
    return readings


def open_input(path):
    if path.endswith(".bz2"):
        return bz2.open(path, "rt", encoding="utf-8")
    return open(path, "rt", encoding="utf-8")


def load_fields(path):
    fields = {}  # code -> {field: value}
    with open_input(path) as f:
        for line in f:
            if not line.startswith("U+"):
                continue
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 3 or parts[1] not in SOURCE_ORDER:
                continue
            code = int(parts[0][2:], 16)
            if FIRST <= code <= LAST:
                fields.setdefault(code, {})[parts[1]] = parts[2]
    return fields


def build_readings(fields):
    table = {}
    skipped = 0
    for code in range(FIRST, LAST + 1):
        seen = []
        for field in SOURCE_ORDER:
            value = fields.get(code, {}).get(field)
            if value is None:
                continue
            for raw in readings_of_field(field, value):
                letters = plain_letters(raw)
                if letters is None or len(letters) > SLOT_BYTES:
                    skipped += 1
                    continue
                if letters not in seen:
                    seen.append(letters)
        table[code] = seen[:SLOTS]
    for code, readings in OVERRIDES.items():
        table[code] = list(readings)
    return table, skipped


def encode(table):
    out = bytearray()
    for code in range(FIRST, LAST + 1):
        readings = table[code]
        assert len(readings) <= SLOTS
        for i in range(SLOTS):
            slot = readings[i].encode("ascii") if i < len(readings) else b""
            assert len(slot) <= SLOT_BYTES and re.fullmatch(rb"[a-z]*", slot)
            out += slot + b"\0" * (SLOT_BYTES - len(slot))
    assert len(out) == TABLE_BYTES
    return bytes(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--input", help="Unihan_Readings.txt or .txt.bz2")
    parser.add_argument("--output", default=os.path.join(here, "..", "resources", "pinyin.bin"))
    args = parser.parse_args()

    path = args.input or next((p for p in DEFAULT_INPUTS if os.path.exists(p)), None)
    if path is None:
        sys.exit("Unihan_Readings.txt not found; install the unicode-data package or pass --input")

    table, skipped = build_readings(load_fields(path))
    data = encode(table)
    with open(args.output, "wb") as f:
        f.write(data)

    counts = {}
    for readings in table.values():
        counts[len(readings)] = counts.get(len(readings), 0) + 1
    summary = ", ".join(f"{n} readings: {counts[n]}" for n in sorted(counts))
    print(f"wrote {len(data)} bytes to {args.output} ({summary}; {skipped} non-pinyin values skipped)")


if __name__ == "__main__":
    main()
