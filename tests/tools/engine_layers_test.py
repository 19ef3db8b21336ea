#!/usr/bin/env python3
"""The engine's folders stack as shell, interpreter, map, presentation, state, data, catalogue, and
the shell is the top: no source of the layers below it includes a header of engine/shell. The check
is shown to catch such an include in a small tree made here."""

import os
import re
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOP = "engine/shell"
BELOW_THE_SHELL = [
    "engine/interpreter",
    "engine/map",
    "engine/presentation",
    "engine/state",
    "engine/data",
    "engine/catalogue",
]
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')


def includes_from_above(root, folders=BELOW_THE_SHELL, top=TOP):
    """Every 'file:line: header' of the folders under root whose include names a header of top."""
    found = []
    for folder in folders:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if match and match.group(1).startswith(top + "/"):
                            relative = os.path.relpath(path, root).replace(os.sep, "/")
                            found.append(f"{relative}:{number}: {match.group(1)}")
    return found


class EngineLayersTest(unittest.TestCase):
    def test_no_layer_below_the_shell_includes_it(self):
        found = includes_from_above(ROOT)
        self.assertEqual(found, [], "headers of engine/shell included from below:\n" + "\n".join(found))

    def test_the_check_finds_an_include_of_the_shell(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "engine", "map"))
            os.makedirs(os.path.join(root, "engine", "shell"))
            with open(os.path.join(root, "engine", "map", "scene.cpp"), "w") as source:
                source.write('#include "engine/map/scene.h"\n\n#include "engine/state/runtime_state.h"\n'
                             '  #  include <engine/shell/frame_loop.h>\n')
            with open(os.path.join(root, "engine", "shell", "frame_loop.cpp"), "w") as source:
                source.write('#include "engine/shell/frame_loop.h"\n')
            self.assertEqual(includes_from_above(root), ["engine/map/scene.cpp:4: engine/shell/frame_loop.h"])


if __name__ == "__main__":
    unittest.main()
