"""The committed fixtures of the windows loop test are exactly what make_window_fixtures.py writes
now."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import make_window_fixtures  # noqa: E402


def tree(root):
    return {path.relative_to(root).as_posix(): path.read_bytes()
            for path in sorted(root.rglob("*")) if path.is_file()}


class WindowFixturesTest(unittest.TestCase):
    def test_committed_fixtures_equal_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = Path(work) / "windows"
            make_window_fixtures.build(fresh)
            committed, built = tree(make_window_fixtures.DEFAULT_OUT), tree(fresh)
            self.assertEqual(sorted(committed), sorted(built))
            self.assertEqual([name for name in built if committed[name] != built[name]], [])


if __name__ == "__main__":
    unittest.main()
