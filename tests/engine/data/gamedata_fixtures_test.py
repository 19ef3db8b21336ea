"""The committed game-data fixtures of the reader tests are what
tests/engine/data/make_fixtures.py makes from the game-data writer today."""

import filecmp
import sys
import importlib.util
import tempfile
import unittest
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[3]
sys.path.insert(0, str(REPO_ROOT))
from tests.support.writer_fixtures import fixture_differences  # noqa: E402

COMMITTED = REPO_ROOT / "tests" / "fixtures" / "gamedata"


def load_maker():
    spec = importlib.util.spec_from_file_location("make_fixtures", Path(__file__).with_name("make_fixtures.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class FixturesTest(unittest.TestCase):
    def test_committed_fixtures_equal_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = Path(work) / "gamedata"
            load_maker().build(fresh)
            filecmp.clear_cache()
            self.assertEqual(fixture_differences(COMMITTED, fresh), [],
                             "run python3 tests/engine/data/make_fixtures.py and commit the result")


if __name__ == "__main__":
    unittest.main()
