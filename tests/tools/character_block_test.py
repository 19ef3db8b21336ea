"""The character block writer lays items out by their formats, and the committed case table is
exactly what it writes now."""

import struct
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "map"))
import character_block as block  # noqa: E402


class CharacterBlockWriter(unittest.TestCase):
    def test_each_format_adds_its_items_at_the_end(self):
        sizes = {fmt: len(block.build_block(block.BUSY, fmt)) for fmt in (111, 112, 115, 120, 133, 137, 138, 139)}
        overlays = sum(2 + len(name) + 1 for name in block.BUSY["overlayChips"])
        self.assertEqual(sizes[112] - sizes[111], 2)
        self.assertEqual(sizes[115] - sizes[112], 16)
        self.assertEqual(sizes[120] - sizes[115], 4)
        self.assertEqual(sizes[133] - sizes[120], 12)
        self.assertEqual(sizes[137], sizes[133])
        self.assertEqual(sizes[138] - sizes[137], 2 + overlays + 4 + 1 + 8)
        self.assertEqual(sizes[139] - sizes[138], 4)

    def test_an_empty_chip_name_is_count_one_and_a_zero(self):
        data = block.build_block(dict(block.FRESH), 139)
        self.assertEqual(data[21:24], b"\x01\x00\x00")
        self.assertEqual(struct.unpack_from("<i", data, 0)[0], -2)

    def test_overlay_names_are_cut_at_a_character(self):
        self.assertEqual(block.utf8_cut(b"a" * 254 + "あ".encode(), 255), b"a" * 254)
        self.assertEqual(block.cp932_cut(b"a" * 254 + "漢".encode("cp932"), 255), b"a" * 254)
        self.assertEqual(block.cp932_cut(b"a" * 253 + "漢".encode("cp932"), 255), b"a" * 253 + "漢".encode("cp932"))

    def test_committed_table_equals_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = Path(work) / "table.txt"
            block.write_table(fresh)
            self.assertEqual(block.DEFAULT_OUT.read_text(encoding="ascii"), fresh.read_text(encoding="ascii"),
                             "run python3 tools/map/character_block.py and commit the result")


if __name__ == "__main__":
    unittest.main()
