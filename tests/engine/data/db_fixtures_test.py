"""The committed fixtures of the database, CSV, tileset and Game.dat tests are
exactly what make_db_fixtures.py writes now: a change of the descriptions or
of the writer shows here instead of in a confusing reader test."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import make_db_fixtures  # noqa: E402


def tree(root):
    return {path.relative_to(root).as_posix(): path.read_bytes()
            for path in sorted(root.rglob("*")) if path.is_file()}


class DbFixturesTest(unittest.TestCase):
    def test_committed_fixtures_equal_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = Path(work) / "gamedb"
            make_db_fixtures.build(fresh)
            committed, built = tree(make_db_fixtures.DEFAULT_OUT), tree(fresh)
            self.assertEqual(sorted(committed), sorted(built))
            changed = [name for name in built if committed[name] != built[name]]
            self.assertEqual(changed, [])


if __name__ == "__main__":
    unittest.main()
