"""The committed fixtures of the graph filter and blend tests are exactly what their scripts
(make_filter_fixtures.py, make_blend_fixtures.py) write now. The scripts need numpy and PIL, which
the system Python has."""

import subprocess
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
FIXTURES = HERE.parent.parent / "fixtures" / "image"
BUILDERS = (("make_filter_fixtures.py", "filters"), ("make_blend_fixtures.py", "blends"))


def tree(root):
    return {path.relative_to(root).as_posix(): path.read_bytes()
            for path in sorted(root.rglob("*")) if path.is_file()}


class FilterFixturesTest(unittest.TestCase):
    def test_committed_fixtures_equal_a_fresh_build(self):
        for script, folder in BUILDERS:
            with self.subTest(script=script), tempfile.TemporaryDirectory() as work:
                fresh = Path(work) / folder
                subprocess.run(["/usr/bin/python3", str(HERE / script), str(fresh)], check=True)
                committed, built = tree(FIXTURES / folder), tree(fresh)
                self.assertEqual(sorted(committed), sorted(built))
                self.assertEqual([name for name in built if committed[name] != built[name]], [])


if __name__ == "__main__":
    unittest.main()
