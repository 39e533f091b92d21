#!/usr/bin/env python3
"""Prints how often the product code of one folder includes headers of another.

Tests, fuzz drivers, test helpers and benchmarks are left out: they may reach across folders.
Each row is `FROM -> TO  COUNT`; a row whose arrow runs up the layers (see LAYERS) is marked
`UP`, one between two folders of the same layer `SIDEWAYS`, and a pair of folders that include
each other `BOTH`. A folder of product code that LAYERS does not place is an error of its own:
its arrows could not be judged. Exits 1 when there is any such row or folder, so the script can
stand in a check (ctest runs it).

Usage: tools/include_arrows.py [ROOT]   (ROOT defaults to the repository this file lies in)
"""
import os
import re
import sys
from collections import Counter

# Lower layers first. A folder may include the layers below its own; folders that share a layer
# must not include each other. The index's stages stand on its file table: the build and the
# query each on their own, the live index on both (it walks like the build and keeps the query's
# column order), and the engine that ties them above all of them. The plug-in host serves the
# index's queries to plug-ins, so it stands above the index; the result-row store they share
# stands below both. Plug-ins sit above everything they may use and below nothing, and are
# independent of one another. The desktop's icons stand on the engine (they fill its icon cache)
# and serve the host and the window above it.
#
# Every folder that holds product code belongs here. A folder with listed folders inside it (app,
# app/index) is split: each folder of product code inside it must be listed itself. A listed
# folder with none inside it owns everything below it (platform/x11 is platform's).
LAYERS = [
    ["platform"],
    ["util", "uikit"],
    ["tabledb"],
    ["sdk"],
    ["app/core"],
    ["app/results"],
    ["app/index/table"],
    ["app/index/build", "app/index/query"],
    ["app/index/live"],
    ["app/index"],
    ["app/icons"],
    ["app/pluginhost"],
    ["app/ui"],
    ["app"],
    ["plugins/*"],
]

SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SKIPPED_DIRS = {".git", ".cache", "bench", "tools", "resources", "testdata",
                "testing", "testplugins", "testclient", "x11test"}
# The build trees lie in the repository's own build/ (app/index/build is the index build's code);
# a build tree elsewhere is known by its CMakeCache.txt.
SKIPPED_ROOT_DIRS = {"build"}


def is_product_file(name):
    if not name.endswith(SOURCE_ENDINGS):
        return False
    stem = os.path.splitext(name)[0]
    return not (stem.endswith("_test") or stem.endswith("_fuzz") or "test_util" in stem
                or stem.startswith("test_") or stem.endswith("_test_support"))


def folder_of(path, folders):
    """The longest known folder that holds PATH (a repository-relative path)."""
    best = None
    for folder in folders:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def known_folders(root):
    folders = set()
    for layer in LAYERS:
        for name in layer:
            if name.endswith("/*"):
                parent = os.path.join(root, name[:-2])
                if os.path.isdir(parent):
                    folders.update(name[:-2] + "/" + d for d in os.listdir(parent)
                                   if os.path.isdir(os.path.join(parent, d)))
            else:
                folders.add(name)
    return folders


def unplaced_folder(folder, folders):
    """True when FOLDER (repository-relative, holding product code) has no place in LAYERS: it is
    not listed, and the listed folder that holds it is split into listed folders (or there is
    none)."""
    if folder in folders:
        return False
    owner = folder_of(folder, folders)
    return owner is None or any(f.startswith(owner + "/") for f in folders)


def layer_of(folder):
    for index, layer in enumerate(LAYERS):
        for name in layer:
            if name == folder or (name.endswith("/*") and folder.startswith(name[:-1])):
                return index
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    folders = known_folders(root)
    counts = Counter()
    unplaced = []
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs if d not in SKIPPED_DIRS and
                            not (directory == root and d in SKIPPED_ROOT_DIRS) and
                            not os.path.exists(os.path.join(directory, d, "CMakeCache.txt")))
        product_files = sorted(name for name in files if is_product_file(name))
        relative = os.path.relpath(directory, root).replace(os.sep, "/")
        if product_files and unplaced_folder(relative, folders):
            unplaced.append(relative)
            continue
        for name in product_files:
            path = os.path.join(directory, name)
            source = folder_of(os.path.relpath(path, root), folders)
            if source is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for target_path in INCLUDE.findall(f.read()):
                    target = folder_of(target_path, folders)
                    if target is not None and target != source:
                        counts[(source, target)] += 1

    faults = 0
    for (source, target), count in sorted(counts.items()):
        marks = []
        up_from, up_to = layer_of(source), layer_of(target)
        if up_from is not None and up_to is not None and up_to > up_from:
            marks.append("UP")
        if up_from is not None and up_from == up_to:
            marks.append("SIDEWAYS")
        if (target, source) in counts:
            marks.append("BOTH")
        faults += bool(marks)
        print(f"{source:22} -> {target:22} {count:4}  {' '.join(marks)}".rstrip())
    if faults:
        print(f"{faults} arrow(s) against the layers", file=sys.stderr)
    for folder in unplaced:
        print(f"{folder}: a folder of product code that LAYERS in tools/include_arrows.py does "
              f"not place; add it to the layer it belongs to", file=sys.stderr)
    return 1 if faults or unplaced else 0


if __name__ == "__main__":
    sys.exit(main())
