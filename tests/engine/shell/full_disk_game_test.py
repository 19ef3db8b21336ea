"""Game.exe on a full disk. A file the game rewrites (here a text file of the string command) is
written beside itself and swapped in only when whole: a write that the full disk stops leaves the
file as it was and is reported, instead of the file cut short. The game folder lies on a small
file system of its own (tmpfs), filled to its last byte before the game starts but for the room
of an old error log, which the game deletes as it starts: room for its report, not for the text."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
from PIL import Image  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import answer_boxes, build_folder, game_output_at_end, ini_values  # noqa: E402
from tests.support.wine_program import install_game, output_at_end, read_file, start_windows_program  # noqa: E402
from tools.fixture_game.full_disk_game import LONG_TEXT, OUT_FILE, build_full_disk_game  # noqa: E402

PLAYER_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nFrameSkip=1\r\nSEandBGM=3\r\n"
OLD_TEXT = b"what the game wrote last time\r\n"
LOG = "Game_ErrorLog.txt"
# What the deleted log leaves free: a quarter of the text the game writes.
FREED_BYTES = len(LONG_TEXT) // 4


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(root, name)) for root, _, names in os.walk(folder) for name in names)


def fill_to_the_last_byte(folder):
    """Writes files into folder until its file system has no room left, a block and then a byte
    at a time."""
    for name, piece in (("filler.bin", 4096), ("filler_tail.bin", 1)):
        with open(os.path.join(folder, name), "wb", buffering=0) as filler:
            try:
                while True:
                    filler.write(b"\0" * piece)
            except OSError:
                pass


class FullDisk(unittest.TestCase):
    def test_a_rewrite_stopped_by_a_full_disk_leaves_the_file_as_it_was(self):
        with tempfile.TemporaryDirectory() as work:
            made = str(build_full_disk_game(os.path.join(work, "made")))
            disk = os.path.join(work, "disk")
            os.mkdir(disk)
            program_bytes = os.path.getsize(os.path.join(build_folder(), "Game.exe"))
            size_kib = (folder_bytes(made) + program_bytes + 4 * 1024 * 1024) // 1024
            mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % size_kib, "tmpfs", disk],
                                     capture_output=True, text=True)
            self.assertEqual(mounted.returncode, 0, "a small file system for the game folder: " + mounted.stderr)
            try:
                folder = os.path.join(disk, "game")
                shutil.copytree(made, folder)
                install_game(folder, PLAYER_INI)
                with open(os.path.join(folder, OUT_FILE), "wb") as out:
                    out.write(OLD_TEXT)
                with open(os.path.join(folder, LOG), "wb") as old_log:
                    old_log.write(b"-" * FREED_BYTES)
                fill_to_the_last_byte(disk)
                with start_windows_program(os.path.join(folder, "Game.exe")) as game:
                    # A report's box holds the game until a player answers it: once the report
                    # is in the log, the game is ended. A game that reports nothing ends itself.
                    def reported():
                        return OUT_FILE.encode() in (read_file(folder, LOG) or b"")
                    boxes = answer_boxes(game, reported)
                    output = output_at_end(game, 1)[0] if reported() else game_output_at_end(game)[0]
                written = read_file(folder, OUT_FILE)
                log = read_file(folder, LOG) or b""
                settings = ini_values(folder) or {}
                leftovers = [name for name in os.listdir(folder) if name.endswith(".part")]
            finally:
                subprocess.run(["umount", "-l", disk], capture_output=True)
        self.assertEqual(written, OLD_TEXT, "the text file after a write the full disk stopped: %d bytes, %s"
                         % (len(written or b""), output[-2000:]))
        self.assertIn(OUT_FILE.encode(), log, "the report of the write")
        self.assertEqual(leftovers, [], "a file written beside another is gone when it could not be swapped in")
        # Game.ini, rewritten as the game starts, keeps the player's settings.
        self.assertEqual((settings.get("WindowModeFlag"), settings.get("SEandBGM")), ("1", "3"), boxes)


if __name__ == "__main__":
    unittest.main()
