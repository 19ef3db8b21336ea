"""Checks the autotile quarter code of all 512 neighbourhoods against a reference written here
from the quarter table: each quarter takes its vertical, horizontal and diagonal neighbour, and
gives 4 (all three), 3 (both sides, no corner), 1 (vertical only), 2 (horizontal only) or 0."""
import os
import sys
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO))
from tests.support.wine_program import run_program, windows_path  # noqa: E402

# Quarter: (vertical, horizontal, diagonal) neighbour numbers in the 3 x 3 block, and its weight.
QUARTERS = [((1, 3, 0), 1000), ((1, 5, 2), 100), ((7, 3, 6), 10), ((7, 5, 8), 1)]


def digit(vertical, horizontal, diagonal):
    if vertical and horizontal:
        return 4 if diagonal else 3
    if vertical:
        return 1
    if horizontal:
        return 2
    return 0


def reference(mask):
    present = [bool(mask >> n & 1) for n in range(9)]
    return sum(digit(present[v], present[h], present[d]) * weight for (v, h, d), weight in QUARTERS)


class QuarterTable(unittest.TestCase):
    def test_all_neighbourhoods_match_the_reference(self):
        with tempfile.TemporaryDirectory() as folder:
            table = os.path.join(folder, "quarters.txt")
            result = run_program("tests/engine/interpreter/chip_write_command_test.exe",
                                 "--gtest_filter=ChipWriteCommandTest.QuarterTableForTheReference",
                                 variables={"GAME_QUARTER_TABLE": windows_path(table)})
            self.assertEqual(0, result.returncode, result.stdout)
            self.assertNotIn("SKIPPED", result.stdout)
            rows = [line.split() for line in Path(table).read_text().splitlines()]
        self.assertEqual(512, len(rows))
        wrong = [(int(mask), int(code), reference(int(mask))) for mask, code in rows
                 if int(code) != reference(int(mask))]
        self.assertEqual([], wrong)


if __name__ == "__main__":
    unittest.main()
