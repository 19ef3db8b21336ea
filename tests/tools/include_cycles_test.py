#!/usr/bin/env python3
"""Include cycles among the units of the engine and the library (a unit is a header with its
source). The Direct3D 11 back end's units that include each other round a cycle are the nine kept
here, and no more: a unit that joins them fails the test, naming it. The picture records and the
text walk are in no cycle at all, and the units whose edge was cut to free them are in none
together. Each check is shown to find what it looks for in a small tree made here."""

import os
import re
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
D3D11 = "media/windows/d3d11"
# A unit is a header and its source (the path without the extension): a unit depends on another
# when its header or its source includes the other's header.
UNIT_FOLDERS = ["engine", "media"]
# Units no include cycle may hold: the picture records are kept, copied and saved by layers that
# the interpreter and the text walk sit above, and need only the text's state, not its drawing.
# The text walk (fonts, glyph cache, text drawing, picture text) and the picture and sound layers
# beside it read the interpreter's state but are never reached back from the interpreter, nor are
# the map's sprites and tiles.
OUT_OF_EVERY_CYCLE = [
    "engine/presentation/picture_record",
    "engine/presentation/picture_source_text",
    "engine/presentation/text_renderer_state",
    "engine/presentation/text_renderer",
    "engine/presentation/engine_fonts",
    "engine/presentation/graphic_cache",
    "engine/presentation/picture_text",
    "engine/presentation/picture_draw",
    "engine/presentation/picture_filters",
    "engine/presentation/picture_image_cache",
    "engine/presentation/picture_image_upkeep",
    "engine/presentation/picture_properties",
    "engine/presentation/picture_services",
    "engine/presentation/picture_watch",
    "engine/presentation/sound_calls",
    "engine/map/character_sprite",
    "engine/map/tile_map",
]
# Pairs of units no include cycle holds together. The key-input test reads a command's arguments
# from the command record, not from the dispatcher; the map's events leave running their parallel
# interpreters to the map's frame (map_update), which sits above both.
APART = [
    ("engine/interpreter/key_input_evaluation", "engine/interpreter/command_dispatch"),
    ("engine/map/game_event", "engine/interpreter/interpreter_frame"),
]
# The units of the back end that include each other round one cycle; fewer is better.
D3D11_CYCLE = {
    "d3d11_buffers",
    "d3d11_draw_params",
    "d3d11_formats",
    "d3d11_handle_objects",
    "d3d11_normal3d",
    "d3d11_shaders",
    "d3d11_state_cache",
    "d3d11_target_window",
    "d3d11_vertex_batch",
}


def unit_includes(root, folders=UNIT_FOLDERS):
    """Each unit of the folders under root with the set of the units it includes."""
    units = {}
    for folder in folders:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                stem, extension = os.path.splitext(name)
                if extension not in (".h", ".cpp", ".c"):
                    continue
                path = os.path.join(directory, name)
                unit = os.path.relpath(os.path.join(directory, stem), root).replace(os.sep, "/")
                included = units.setdefault(unit, set())
                with open(path, encoding="utf-8", errors="replace") as source:
                    for line in source:
                        match = INCLUDE.match(line)
                        if match:
                            included.add(os.path.splitext(match.group(1))[0])
    return {unit: {other for other in included if other in units and other != unit}
            for unit, included in units.items()}


def include_cycles(root, folders=UNIT_FOLDERS):
    """The include cycles of the units under root: each set of two or more units that all reach
    one another, sorted (Tarjan's strongly connected components, walked without recursion)."""
    graph = unit_includes(root, folders)
    index, low, stack, on_stack, cycles = {}, {}, [], set(), []
    for start in sorted(graph):
        if start in index:
            continue
        index[start] = low[start] = len(index)
        stack.append(start)
        on_stack.add(start)
        walk = [(start, iter(sorted(graph[start])))]
        while walk:
            unit, rest = walk[-1]
            following = next(rest, None)
            if following is not None:
                if following not in index:
                    index[following] = low[following] = len(index)
                    stack.append(following)
                    on_stack.add(following)
                    walk.append((following, iter(sorted(graph[following]))))
                elif following in on_stack:
                    low[unit] = min(low[unit], index[following])
                continue
            walk.pop()
            if walk:
                low[walk[-1][0]] = min(low[walk[-1][0]], low[unit])
            if low[unit] == index[unit]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == unit:
                        break
                if len(component) > 1:
                    cycles.append(sorted(component))
    return sorted(cycles)


def cycles_holding(root, units, folders=UNIT_FOLDERS):
    """Each 'unit: cycle of N units' for the given units that an include cycle holds."""
    found = []
    for cycle in include_cycles(root, folders):
        for unit in units:
            if unit in cycle:
                found.append(f"{unit}: in a cycle of {len(cycle)} units: " + " ".join(cycle))
    return found


def cycles_joining(root, pairs, folders=UNIT_FOLDERS):
    """Each 'first + second: cycle of N units' for the given pairs that one include cycle holds."""
    found = []
    for cycle in include_cycles(root, folders):
        for first, second in pairs:
            if first in cycle and second in cycle:
                found.append(f"{first} + {second}: in a cycle of {len(cycle)} units: " + " ".join(cycle))
    return found


def joined(root, folder, kept):
    """The units of folder's cycles that are not among kept (names without the folder)."""
    extra = set()
    for members in include_cycles(root, [folder]):
        names = {member[len(folder) + 1:] for member in members}
        if names & kept:
            extra |= names - kept
    return sorted(extra)


class IncludeCyclesTest(unittest.TestCase):
    def test_no_unit_joins_the_direct3d_11_cycle(self):
        extra = joined(ROOT, D3D11, D3D11_CYCLE)
        self.assertEqual(extra, [], "units that now include round the back end's cycle: " + ", ".join(extra))

    def test_the_check_finds_a_unit_joining_a_cycle(self):
        with tempfile.TemporaryDirectory() as root:
            folder = os.path.join(root, "lib")
            os.makedirs(folder)
            files = {
                "a.h": '#include "lib/b.h"\n',
                "b.cpp": '#include "lib/b.h"\n#include "lib/a.h"\n',
                "b.h": "",
                "c.h": '#include "lib/a.h"\n',
                "c.cpp": '#include "lib/c.h"\n',
            }
            for name, text in files.items():
                with open(os.path.join(folder, name), "w") as source:
                    source.write(text)
            self.assertEqual(include_cycles(root, ["lib"]), [["lib/a", "lib/b"]])
            self.assertEqual(joined(root, "lib", {"a", "b"}), [])
            # b's source now includes c, whose header includes a: c joins the cycle.
            with open(os.path.join(folder, "b.cpp"), "a") as source:
                source.write('  #  include "lib/c.h"\n')
            self.assertEqual(joined(root, "lib", {"a", "b"}), ["c"])


    def test_the_picture_records_are_in_no_include_cycle(self):
        for unit in OUT_OF_EVERY_CYCLE:
            self.assertTrue(os.path.exists(os.path.join(ROOT, unit + ".h")), unit)
        found = cycles_holding(ROOT, OUT_OF_EVERY_CYCLE)
        self.assertEqual(found, [], "units in an include cycle:\n" + "\n".join(found))

    def test_the_cut_units_are_in_no_cycle_together(self):
        for pair in APART:
            for unit in pair:
                self.assertTrue(os.path.exists(os.path.join(ROOT, unit + ".h")), unit)
        found = cycles_joining(ROOT, APART)
        self.assertEqual(found, [], "units in one include cycle:\n" + "\n".join(found))

    def test_the_check_finds_a_cycle_through_a_source(self):
        # record.h -> walk.h, walk.cpp -> state.h, state.cpp -> record.h: a cycle of three that no
        # header alone shows; leaf.h, included by all, is in none.
        files = {
            "engine/presentation/record.h": '#include "engine/presentation/walk.h"\n#include "engine/state/leaf.h"\n',
            "engine/presentation/walk.h": '#include "engine/state/leaf.h"\n',
            "engine/presentation/walk.cpp": '#include "engine/presentation/walk.h"\n#include "engine/state/state.h"\n',
            "engine/state/state.h": "#include <vector>\n",
            "engine/state/state.cpp": '#include "engine/state/state.h"\n  #  include "engine/presentation/record.h"\n',
            "engine/state/leaf.h": "#include <string>\n",
            "engine/state/alone.cpp": '#include "engine/state/leaf.h"\n',
        }
        with tempfile.TemporaryDirectory() as root:
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
                with open(os.path.join(root, name), "w") as source:
                    source.write(text)
            cycle = ["engine/presentation/record", "engine/presentation/walk", "engine/state/state"]
            self.assertEqual(include_cycles(root), [cycle])
            self.assertEqual(cycles_holding(root, ["engine/presentation/record", "engine/state/leaf"]),
                             ["engine/presentation/record: in a cycle of 3 units: " + " ".join(cycle)])
            self.assertEqual(cycles_joining(root, [("engine/presentation/walk", "engine/state/state"),
                                                   ("engine/presentation/walk", "engine/state/leaf")]),
                             ["engine/presentation/walk + engine/state/state: in a cycle of 3 units: "
                              + " ".join(cycle)])
            # The record's header no longer includes the walk: no cycle is left.
            with open(os.path.join(root, "engine/presentation/record.h"), "w") as source:
                source.write('#include "engine/state/leaf.h"\n')
            self.assertEqual(include_cycles(root), [])



if __name__ == "__main__":
    unittest.main()
