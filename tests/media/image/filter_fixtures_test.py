"""The committed fixtures of the graph filter test are exactly what make_filter_fixtures.py writes
now. The script needs numpy and PIL, which the system Python has."""

import subprocess
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
SCRIPT = HERE / "make_filter_fixtures.py"
COMMITTED = HERE.parent.parent / "fixtures" / "image" / "filters"


def tree(root):
    return {path.relative_to(root).as_posix(): path.read_bytes()
            for path in sorted(root.rglob("*")) if path.is_file()}


class FilterFixturesTest(unittest.TestCase):
    def test_committed_fixtures_equal_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = Path(work) / "filters"
            subprocess.run(["/usr/bin/python3", str(SCRIPT), str(fresh)], check=True)
            committed, built = tree(COMMITTED), tree(fresh)
            self.assertEqual(sorted(committed), sorted(built))
            self.assertEqual([name for name in built if committed[name] != built[name]], [])


if __name__ == "__main__":
    unittest.main()
