"""Builds a committed fixture set with the project's game-data writer, run as a black box
through its command line, so the readers under test and the writer stay independent."""

import filecmp
import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

REPO_ROOT = Path(__file__).resolve().parents[2]
WRITER = REPO_ROOT / "tools" / "gamedata" / "gamedata_writer.py"


def build_fixture_set(descriptions, out_folder):
    """Writes out_folder anew: each description (a dict) into its subfolder ("" for the top)."""
    out_folder = Path(out_folder)
    with tempfile.TemporaryDirectory() as work:
        staged = Path(work) / "out"
        for index, (subfolder, description) in enumerate(descriptions.items()):
            path = Path(work) / f"description{index}.json"
            path.write_text(json.dumps(description, ensure_ascii=False, indent=1), encoding="utf-8")
            subprocess.run([sys.executable, str(WRITER), str(path), str(staged / subfolder)],
                           check=True, stdout=subprocess.DEVNULL, cwd=str(REPO_ROOT))
        if out_folder.exists():
            shutil.rmtree(out_folder)
        shutil.copytree(staged, out_folder)


def fixture_differences(left, right):
    """Files that differ between two fixture folders, or are in one only (paths under left)."""
    compared = filecmp.dircmp(left, right)
    found = [str(Path(left) / name) for name in compared.left_only + compared.right_only + compared.diff_files]
    found += [str(Path(left) / name) for name in compared.funny_files]
    for sub in compared.common_dirs:
        found += fixture_differences(Path(left) / sub, Path(right) / sub)
    return found
