#!/usr/bin/env python3
"""Cuts real C/C++ function definitions out of unpacked Debian source packages into the small
corpus the crash locator's test reads (plugins/crashpin/testdata/debian_functions.txt).

    tools/crashpin_corpus.py OUT PACKAGE=DIR[:SUBDIR,...] ...

A function is a header at column 0 (the lines back to a blank line or a line that ends a
declaration), its opening "{" (alone on a line or at the end of the header) and the lines up to
the first "}" at column 0. Functions of 4 to 30 lines are kept, every n-th of each package so that
about PER_PACKAGE spread over its files are taken. Each is written after a line
"//// package/path:line".
"""
import os
import sys

PER_PACKAGE = 110
MIN_LINES, MAX_LINES = 4, 30


def functions(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        opens = line == "{" or (line[:1] not in ("", " ", "\t", "#", "}", "/", "*")
                                and line.rstrip().endswith("{") and "(" in line
                                and not line.startswith(("namespace", "class ", "struct ",
                                                         "enum ", "typedef", "extern", "union")))
        if not opens:
            i += 1
            continue
        start = i if line != "{" else i - 1
        while start > 0 and lines[start - 1].strip() and not lines[start - 1].rstrip().endswith(
                (";", "}", "*/")) and not lines[start - 1].startswith("#"):
            start -= 1
        end = i + 1
        while end < len(lines) and not lines[end].startswith("}"):
            end += 1
        if end < len(lines) and "(" in "".join(lines[start:i + 1]):
            yield start + 1, lines[start:end + 1]
        i = end + 1


def main():
    out = sys.argv[1]
    with open(out, "w", encoding="utf-8") as sink:
        for spec in sys.argv[2:]:
            package, _, where = spec.partition("=")
            top, _, subdirs = where.partition(":")
            found = []
            for sub in (subdirs.split(",") if subdirs else [""]):
                folder = os.path.join(top, sub)
                for name in sorted(os.listdir(folder)):
                    if not name.endswith((".c", ".cc", ".cpp")):
                        continue
                    path = os.path.join(folder, name)
                    for line, body in functions(path):
                        if MIN_LINES <= len(body) <= MAX_LINES:
                            found.append((os.path.join(sub, name), line, body))
            step = max(1, len(found) // PER_PACKAGE)
            for rel, line, body in found[::step][:PER_PACKAGE]:
                sink.write(f"//// {package}/{rel}:{line}\n")
                sink.write("\n".join(body) + "\n")


if __name__ == "__main__":
    main()
