"""The committed archive fixtures of the shell tests are what
tests/engine/shell/make_archive_fixtures.py makes from the archive writer today."""

import filecmp
import importlib.util
import tempfile
import unittest
from pathlib import Path

COMMITTED = Path(__file__).resolve().parent / "fixtures"


def load_maker():
    spec = importlib.util.spec_from_file_location("make_archive_fixtures",
                                                  Path(__file__).with_name("make_archive_fixtures.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class ArchiveFixturesTest(unittest.TestCase):
    def test_committed_fixtures_equal_a_fresh_build(self):
        with tempfile.TemporaryDirectory() as work:
            fresh = Path(work) / "fixtures"
            load_maker().build(fresh)
            compared = filecmp.dircmp(COMMITTED, fresh)
            stale = compared.left_only + compared.right_only + compared.diff_files
            self.assertEqual(stale, [], "run python3 tests/engine/shell/make_archive_fixtures.py and commit the result")


if __name__ == "__main__":
    unittest.main()
