#!/usr/bin/env python3
"""tools/play.sh takes its build folder's turn (tools/session-lock.sh) before it touches the
folder: while another run holds the folder, play.sh builds, copies and deletes nothing there."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PLAY = ROOT / "tools" / "play.sh"
# Holds the folder's turn, as a run of tools/check.sh or tools/test.sh on it does, until its input ends.
HOLD = 'source "$1/tools/session-lock.sh" && game_session_lock "$2/wineprefix" && echo held && read -r _'


class PlayTakesTheTurnFirst(unittest.TestCase):
    def test_a_run_holding_the_folder_keeps_play_out_of_it(self):
        with tempfile.TemporaryDirectory(prefix="play-turn-") as folder:
            holder = subprocess.Popen(["bash", "-c", HOLD, "hold", str(ROOT), folder], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, text=True)
            try:
                self.assertEqual(holder.stdout.readline().strip(), "held")
                # A wait of no seconds: the turn that is not free at once is given up.
                environment = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WINEPREFIX")}
                environment.update(BUILD_DIR=folder, GAME_SESSION_WAIT="0")
                result = subprocess.run(["bash", str(PLAY), "--no-build"], env=environment,
                                        stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
            finally:
                holder.stdin.close()
                holder.wait(timeout=60)
            self.assertNotEqual(result.returncode, 0, result.stderr)
            self.assertIn("waiting until it ends", result.stderr)
            # It never reached the folder's program or game.
            self.assertNotIn("no Game.exe", result.stderr)
            self.assertFalse(os.path.exists(os.path.join(folder, "game")))


if __name__ == "__main__":
    unittest.main()
