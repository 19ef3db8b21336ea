"""The committed table of map and player save blocks is what tools/map/save_blocks.py writes
today."""

import importlib.util
import tempfile
import unittest
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
TABLE = REPO_ROOT / "tests" / "fixtures" / "map" / "save_blocks.txt"


def load_writer():
    spec = importlib.util.spec_from_file_location("save_blocks", REPO_ROOT / "tools" / "map" / "save_blocks.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class SaveBlocksFixtureTest(unittest.TestCase):
    def test_committed_table_equals_a_fresh_one(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = Path(work) / "table.txt"
            load_writer().write_table(fresh)
            self.assertEqual(TABLE.read_text(encoding="ascii"), fresh.read_text(encoding="ascii"),
                             "run python3 tools/map/save_blocks.py and commit the result")

    def test_formats_gate_the_fields(self):
        writer = load_writer()
        sample = writer.sample_map()
        self.assertEqual(len(writer.map_block(104, sample)) + 8 + 3 * 3 * 2 * 4,
                         len(writer.map_block(105, sample)), "size and layers from 105")
        player = writer.sample_player()
        self.assertEqual(len(writer.player_block(137, player)) + 4 + 2 * 8, len(writer.player_block(138, player)) -
                         (len(writer.chars.build_block(writer.player_character(9), 138)) -
                          len(writer.chars.build_block(writer.player_character(9), 137))) * 6)


if __name__ == "__main__":
    unittest.main()
