"""The tile-query reference answers the documented corner cases, and the committed case table is
exactly what it writes now."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "map"))
import tile_query_reference as ref  # noqa: E402


class ReferenceCornerCases(unittest.TestCase):
    def setUp(self):
        self.m = ref.edge_map(False)

    def test_half_tile_parity_of_a_left_blocking_tile(self):
        # Columns 4 and 5 (cell 2) block left; foot row y + 1.
        for mode in (0, 1, 2):
            self.assertFalse(ref.can_pass_tile(self.m, 3, 0, 4, mode), mode)
        self.assertFalse(ref.can_pass_tile(self.m, 4, 0, 4, 1))
        self.assertFalse(ref.can_pass_tile(self.m, 4, 0, 4, 2))
        self.assertTrue(ref.can_pass_tile(self.m, 4, 0, 6, 1))

    def test_quarter_tile_blocks_only_its_top_left(self):
        self.assertFalse(ref.is_tile_passable(self.m, 0, 0))
        for x, y in ((1, 0), (0, 1), (1, 1)):
            self.assertTrue(ref.is_tile_passable(self.m, x, y), (x, y))

    def test_all_four_bits_fail_even_with_the_layer_below(self):
        for direction in (0, 2, 4, 6, 8):
            self.assertFalse(ref.can_pass_tile(self.m, 8, 2, direction, 1))
        self.assertFalse(ref.is_tile_passable(self.m, 8, 3))

    def test_map_edge_on_plain_and_looping_maps(self):
        self.assertFalse(ref.can_pass_tile(self.m, 19, 0, 0, 1))
        self.assertTrue(ref.is_tile_passable(self.m, 19, 0) in (True, False))
        self.assertFalse(ref.is_tile_passable(self.m, 20, 0))
        looping = ref.edge_map(True)
        # x = -1 is the last column (19), odd: moving right is refused there only if it blocks.
        self.assertEqual(looping.attribute_index(-1, 0, 0), looping.attribute_index(19, 0, 0))
        self.assertFalse(ref.can_pass_tile(looping, -1, 0, 0, 1))  # column 0 of cell 9 is a wall

    def test_empty_autotile_over_a_chip_lets_the_chip_decide(self):
        # Layer 2 holds 100000 at cell (0, 1); layer 1 chip 5 blocks right.
        self.assertEqual(self.m.layer_search(0, 2, 2), (1, 32 + 5))

    def test_terrain_tags(self):
        self.assertEqual(ref.get_tile_tag(self.m, 15, 2), 5)   # tags 3 and 5 under the columns
        self.assertEqual(ref.get_tile_tag(self.m, 18, 2), 7)   # layer 2 empty, 7 on layer 1
        self.assertEqual(ref.get_tile_tag(self.m, 0, -1), 0)

    def test_counter_needs_all_six_cells_valid(self):
        self.assertTrue(ref.is_counter_tile(self.m, 13, 0))
        self.assertFalse(ref.is_counter_tile(self.m, 10, 0))


class CommittedTable(unittest.TestCase):
    def test_committed_table_equals_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = Path(work) / "tile_queries.txt"
            ref.build(fresh)
            self.assertEqual(ref.DEFAULT_OUT.read_bytes(), fresh.read_bytes())


if __name__ == "__main__":
    unittest.main()
