"""Game.exe run whole under Wine on the game of tools/fixture_game/message_flag_game.py, which
records in every frame whether a message is shown as a parallel event reads it (system variable
12) around two messages that close by themselves, and what the commands that wait on a shown
message do in the frame after each closes.

Events run before the scene's windows in a frame. So the message command's frame F is the first in
which the window is open (it opens in F's window update, after the events), and the frame in
which the waiting event goes on, R, is the first after the window has closed (it closes in the
window update of R - 1, which lets the event go). A message is shown from F to R - 1: the flag
reads 1 in exactly those frames, and in R the commands after the message no longer find one
shown: command 161 passes at once, and a move with transition option 1 starts its fade (so the
161 after it waits the fade's frames)."""
import os
import shutil
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy and PIL.
import tests.support.system_python  # noqa: E402,F401

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
from tests.support.wine_program import install_game, read_file, run_until_it_ends  # noqa: E402
from tools.fixture_game import message_flag_game as game  # noqa: E402

GAME_INI = b"Start=0\r\nSoftModeFlag=1\r\nWindowModeFlag=1\r\nFrameSkip=0\r\n"
# Frames recorded on each side of a message's frames.
MARGIN = 2


def values_of(text):
    return {name: int(value) for name, _, value in (line.partition("=") for line in text.splitlines())}


def record_of(text):
    """{frame: flag} of the recorder's "frame=flag;" entries."""
    return {int(frame): int(flag) for frame, _, flag in
            (entry.partition("=") for entry in text.split(";") if entry)}


class MessageShownFlag(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="message_flag_game_")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        folder = str(game.build_message_flag_game(os.path.join(cls.work, "game")))
        install_game(folder, GAME_INI)
        cls.folder = folder

    def test_the_flag_is_up_while_the_message_is_open_and_down_once_the_event_goes_on(self):
        run_until_it_ends(self, self.folder)
        result, record = read_file(self.folder, game.RESULT_FILE), read_file(self.folder, game.RECORD_FILE)
        self.assertIsNotNone(result)
        self.assertIsNotNone(record)
        frames, record = values_of(result.decode("utf-8")), record_of(record.decode("utf-8"))

        # (message, frames checked): the frame after the close of "A" is left out, since the
        # recorder waits in it for the fade the move starts.
        cases = [("B", 0), ("A", 1)]
        for name, left_out in cases:
            shown, resumed = frames[name.lower() + "_shown"], frames[name.lower() + "_resumed"]
            with self.subTest(message=name):
                # The window types the text in the update after it opens, the end code is met by
                # that frame's drawing, and the window closes in the next update: two frames at least.
                self.assertGreaterEqual(resumed - shown, 2, frames)
                wanted = {frame: int(shown <= frame < resumed)
                          for frame in range(shown - MARGIN, resumed + MARGIN + 1 - left_out * (MARGIN + 1))}
                self.assertEqual({frame: record.get(frame) for frame in wanted}, wanted)

        with self.subTest("161 in the frame after the message"):
            self.assertEqual(frames["b_prepared"], frames["b_resumed"])
        with self.subTest("a move with a fade in the frame after the message"):
            # 161 waits while the fade runs: its whole length in updates at least.
            self.assertGreaterEqual(frames["a_prepared"] - frames["a_resumed"], game.FADE_FRAMES)


if __name__ == "__main__":
    unittest.main()
