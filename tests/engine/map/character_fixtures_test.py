"""The committed game data and scenario table of the character motion test are what
tests/engine/map/make_character_fixtures.py makes today."""

import filecmp
import importlib.util
import sys
import tempfile
import unittest
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
from tests.support.writer_fixtures import fixture_differences  # noqa: E402

COMMITTED = REPO_ROOT / "tests" / "fixtures" / "map" / "characters"
TABLE = REPO_ROOT / "tests" / "fixtures" / "map" / "character_motion.txt"


def load_maker():
    spec = importlib.util.spec_from_file_location("make_character_fixtures",
                                                  Path(__file__).with_name("make_character_fixtures.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class CharacterFixturesTest(unittest.TestCase):
    def test_committed_fixtures_equal_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = Path(work) / "game"
            table = Path(work) / "table.txt"
            load_maker().build(fresh, table)
            filecmp.clear_cache()
            hint = "run python3 tests/engine/map/make_character_fixtures.py and commit the result"
            self.assertEqual(fixture_differences(COMMITTED, fresh), [], hint)
            self.assertEqual(TABLE.read_text(encoding="ascii"), table.read_text(encoding="ascii"), hint)


if __name__ == "__main__":
    unittest.main()
