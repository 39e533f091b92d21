#!/usr/bin/env python3
"""Checks tools/include_arrows.py on small trees of its own: what it lets pass and what it refuses.

Usage: tools/include_arrows_test.py   (ctest runs it)
"""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "include_arrows.py")

# A tree that keeps the layers: the index uses the platform, the icons the index, the window both.
GOOD_TREE = {
    "platform/paths.h": "",
    "platform/x11/windows.cpp": '#include "platform/paths.h"\n',
    "app/index/search_engine.h": '#include "platform/paths.h"\n',
    "app/icons/desktop_icons.cpp": '#include "app/index/search_engine.h"\n',
    "app/ui/window.cpp": '#include "app/icons/desktop_icons.h"\n#include "platform/x11/windows.h"\n',
    "app/main.cpp": '#include "app/ui/window.h"\n',
    "plugins/calc/calc_app.cpp": '#include "platform/paths.h"\n',
    "plugins/calc/plugin/calc_plugin.cpp": '#include "plugins/calc/calc_app.h"\n',
    # Tests and build trees may hold anything.
    "app/newpart/newpart_test.cpp": '#include "app/ui/window.h"\n',
    "out/CMakeCache.txt": "",
    "out/app/ui/moc_window.cpp": '#include "app/ui/window.h"\n',
}


def run_on(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout, done.stderr


class IncludeArrowsTest(unittest.TestCase):
    def test_a_tree_that_keeps_the_layers_passes(self):
        code, out, err = run_on(GOOD_TREE)
        self.assertEqual(code, 0, out + err)
        self.assertIn("app/ui", out)
        self.assertNotIn("UP", out)

    def test_refusals(self):
        cases = [
            # (what, added files, text the refusal must hold)
            ("an unknown folder under a split one",
             {"app/newpart/part.cpp": ""}, "app/newpart: a folder of product code"),
            ("an unknown folder under the index",
             {"app/index/cache/cache.h": ""}, "app/index/cache: a folder of product code"),
            ("an unknown top-level folder",
             {"extras/extra.cpp": ""}, "extras: a folder of product code"),
            ("an include up the layers",
             {"app/index/engine.cpp": '#include "app/icons/desktop_icons.h"\n'}, "UP"),
            ("a plug-in including another",
             {"plugins/other/other.cpp": '#include "plugins/calc/calc_app.h"\n'}, "SIDEWAYS"),
        ]
        for what, added, said in cases:
            with self.subTest(what):
                code, out, err = run_on({**GOOD_TREE, **added})
                self.assertEqual(code, 1, out + err)
                self.assertIn(said, out + err)


if __name__ == "__main__":
    unittest.main()
