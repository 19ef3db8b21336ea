#!/usr/bin/env python3
"""The Direct3D 11 back end's units (a header with its source) that include each other round a
cycle are the nine kept here, and no more: a unit that joins them (an include from one of them
of a header whose unit leads back to them) fails the test, naming it. The check is shown to find
a cycle and a unit joining one in a small tree made here."""

import os
import re
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
D3D11 = "media/windows/d3d11"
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


def unit_includes(root, folder):
    """Each unit of folder (its path without extension, relative to root) with the units its
    header and source include."""
    units = {}
    for directory, _, names in os.walk(os.path.join(root, folder)):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(directory, name)
            unit = os.path.splitext(os.path.relpath(path, root).replace(os.sep, "/"))[0]
            with open(path, encoding="utf-8", errors="replace") as source:
                included = {os.path.splitext(header)[0] for header in INCLUDE.findall(source.read())}
            units.setdefault(unit, set()).update(included - {unit})
    return units


def cycles(units):
    """The sets of two or more units that reach each other through their includes (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(unit):
        index[unit] = low[unit] = len(index)
        stack.append(unit)
        on_stack.add(unit)
        for other in sorted(units[unit]):
            if other not in units:
                continue
            if other not in index:
                visit(other)
                low[unit] = min(low[unit], low[other])
            elif other in on_stack:
                low[unit] = min(low[unit], index[other])
        if low[unit] == index[unit]:
            members = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                members.add(member)
                if member == unit:
                    break
            if len(members) > 1:
                found.append(members)

    for unit in sorted(units):
        if unit not in index:
            visit(unit)
    return found


def joined(root, folder, kept):
    """The units of folder's cycles that are not among kept (names without the folder)."""
    extra = set()
    for members in cycles(unit_includes(root, folder)):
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
            self.assertEqual([sorted(c) for c in cycles(unit_includes(root, "lib"))], [["lib/a", "lib/b"]])
            self.assertEqual(joined(root, "lib", {"a", "b"}), [])
            # b's source now includes c, whose header includes a: c joins the cycle.
            with open(os.path.join(folder, "b.cpp"), "a") as source:
                source.write('  #  include "lib/c.h"\n')
            self.assertEqual(joined(root, "lib", {"a", "b"}), ["c"])


if __name__ == "__main__":
    unittest.main()
