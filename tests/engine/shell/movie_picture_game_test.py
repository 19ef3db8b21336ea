"""Game.exe run as a whole under Wine on the game of tools/fixture_game/movie_game.py, on the
software renderer, Direct3D 11 and Direct3D 9. A first run shows the movie picture, saves slot 1
and ends; tools/save writes the game's input replay into a copy of it (slot 2), and the second
run, which starts that replay, is driven by the replayed input alone. In it a Theora movie shown
as a picture plays in the window (two read-backs some frames apart differ where the movie is and
nowhere else, and each shows a frame of the movie as ffmpeg decodes it, within the colour
conversion's tolerance), it plays on after the game loaded the slot saved while it played, the
"<SCREENSHOT>" picture shown after the load holds the movie frame of that moment and stays still,
and "\\pic[1]" gives the movie's file name. At the replay's first press of the decide key once
that was read, the effect command pauses the movie (code 18) and seeks it (code 19): it holds the
frame of the time sought; at the next once that was read, after a switch to full screen and back
(the graphics device rebuilt), it plays again (code 18) at a lower volume (code 20). The sound
Game.exe hands to the audio device (captured at ALSA's default device,
tests/support/sound_capture.py) holds the movie's track: its 440 Hz sine at the track's level
after silence while the game starts, and at the end as much quieter as the volume asked.
The screen is read while the window is on top of the session: ctest: RUN_SERIAL"""
import os
import subprocess
import sys
import tempfile
import unittest

# Imported first: it moves to the system's interpreter, which has numpy, PIL and fontTools.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402,F401

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
from tests.support.game_folders import fixture_first_screen as expected_screen  # noqa: E402
from tests.support.window_readback import read_ppm  # noqa: E402
from tests.support.sound_capture import SoundCapture, tone_level  # noqa: E402
from tests.support.wine_program import output_at_its_end, read_file, renderer_games, window_helper  # noqa: E402
from tests.support.wine_program import run_to_end, start_windows_program, wait_for_frames, wait_on_game, windows_path  # noqa: E402
from tools.fixture_game import movie_game  # noqa: E402
from tools.save import save_file  # noqa: E402

FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"]
WIDTH, HEIGHT = movie_game.MOVIE_SIZE
# Mean difference per channel a shown frame may have from ffmpeg's RGB of the same frame: the
# conversions round differently and chroma is filtered differently on the devices.
TOLERANCE = 6.0
# While a replay plays, the game draws its clock (hours, minutes and seconds of the replay) with
# its top left at (530, 460), over the screenshot picture.
REPLAY_CLOCK = (slice(460, 480), slice(530, 640))
TONE = 440.0
# The game's frames a stage's pictures are given after its file, and those between two reads of a
# movie: at 60 frames a second a movie of 30 frames a second moves on by some 10 of its frames.
SHOWN_FRAMES = 30
READ_FRAMES = 20
# The game's frames the movie plays at its new volume before the window is closed: over the two
# seconds of sound whose level is checked.
TAIL_FRAMES = 120


def volume_gain(percent):
    """The amplitude factor of a movie picture's volume percent (at full master volume): the
    front end's volume 10000 - (100 - percent)^3 / 100, whose step below 10000 is hundredths
    of a decibel."""
    attenuation = (100 - percent) ** 3 / 100
    return 10 ** (-attenuation / 100 / 20)


def track_tone_level():
    """The level of the sine in the movie's own sound track, as ffmpeg decodes it."""
    raw = subprocess.run(FFMPEG + ["-i", str(movie_game.MOVIE), "-f", "f32le", "-ac", "2", "-ar", "48000", "-"],
                         check=True, stdout=subprocess.PIPE).stdout
    return tone_level(np.frombuffer(raw, dtype="<f4").astype(np.float64).reshape(-1, 2), 48000, TONE)


def decoded_frames():
    """Every frame of the movie as ffmpeg converts it to RGB, as an array (frame, y, x, channel)."""
    raw = subprocess.run(FFMPEG + ["-i", str(movie_game.MOVIE), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         check=True, stdout=subprocess.PIPE).stdout
    return np.frombuffer(raw, dtype=np.uint8).reshape(-1, HEIGHT, WIDTH, 3)


def movie_changed(first, second):
    """The share of the movie area's pixels that differ between two reads is over a tenth."""
    movie = (slice(0, HEIGHT), slice(0, WIDTH))
    return float(np.mean(np.any(first[movie] != second[movie], axis=2))) > 0.1


def without_replay_clock(shot):
    """The read with the replay's clock area blacked out."""
    shot = shot.copy()
    shot[REPLAY_CLOCK] = 0
    return shot


def closest_frame(frames, shown):
    """(index, mean difference) of the decoded frame closest to the shown area."""
    differences = np.abs(frames.astype(np.int16) - shown.astype(np.int16)[None]).mean(axis=(1, 2, 3))
    index = int(np.argmin(differences))
    return index, float(differences[index])


class MovieRun:
    """Runs the game driven by its replay until it has loaded its save, reads its window, reads
    it again (READ_FRAMES of the game's frames later, and more often until the movie area has
    changed: the movie lasts two seconds, so a read one loop later shows the same frame); once the
    replay had it pause and seek the movie, reads it until two reads agree (three reads at most);
    once the replay had it switch to full screen and back and play the movie again, reads it until
    the movie has moved; and closes it. A stage the game does not reach leaves its reads empty;
    `early` names a stage the replay moved past before its reads were done."""

    def __init__(self, folder):
        self.folder = folder
        self.reads = 0
        self.shots, self.paused, self.replayed = [], [], []
        self.early = None
        capture = SoundCapture(folder)
        with start_windows_program(os.path.join(folder, "Game.exe"), alsa_config=capture.config) as game:
            self.game = game
            try:
                if self.wait_for("loaded.txt"):
                    # A few frames for the screenshot picture shown with the file.
                    wait_for_frames(game, SHOWN_FRAMES)
                    self.shots = self.read_until_moved()
                    self.note_early("loaded", "paused.txt")
                    self.let_go_on("read_loaded.txt")
                    if self.wait_for("paused.txt"):
                        wait_for_frames(game, SHOWN_FRAMES)
                        self.paused = self.read_until_held()
                        self.note_early("paused", "playing.txt")
                        self.let_go_on("read_paused.txt")
                        if self.wait_for("playing.txt"):
                            wait_for_frames(game, SHOWN_FRAMES)
                            self.replayed = self.read_until_moved()
                            # The sound's last two seconds are all of the volume asked.
                            wait_for_frames(game, TAIL_FRAMES)
                self.close = window_helper(game, "close", movie_game.TITLE, "0", "30000")
                self.output = output_at_its_end(game, "its window closed")
            except subprocess.TimeoutExpired:
                game.kill()
                self.output, _ = game.communicate()
        self.code = game.returncode
        self.rate, self.sound = capture.read()

    def wait_for(self, name):
        """Waits on the game's progress (wait_on_game) until it writes the file or an error log;
        whether the file is there."""
        wait_on_game(self.game, lambda: read_file(self.folder, name) is not None
                     or read_file(self.folder, "Game_ErrorLog.txt") is not None)
        return read_file(self.folder, name) is not None

    def let_go_on(self, name):
        """The replay's next tap of the decide key moves the game on from the stage just read."""
        open(os.path.join(self.folder, name), "w").close()

    def note_early(self, stage, next_file):
        if self.early is None and read_file(self.folder, next_file) is not None:
            self.early = stage

    def read_until_moved(self):
        shots = []
        for _ in range(8):
            shot = self.read_window()
            shots = [shot] if not shots else [shots[0], shot]
            if shot is None or (len(shots) == 2 and movie_changed(*shots)):
                break
            wait_for_frames(self.game, READ_FRAMES)
        return shots

    def read_until_held(self):
        """Two reads of the paused movie READ_FRAMES of the game's frames apart, a third when the
        first two differ: on a loaded machine the frame sought may come a moment after the file. A
        movie that plays on never shows one frame twice, and one that held late holds a frame past
        the one sought."""
        shots = [self.read_window()]
        for _ in range(2):
            wait_for_frames(self.game, READ_FRAMES)
            shots = [shots[-1], self.read_window()]
            if any(shot is None for shot in shots) or np.array_equal(shots[0][:HEIGHT, :WIDTH], shots[1][:HEIGHT, :WIDTH]):
                break
        return shots

    def read_window(self):
        self.reads += 1
        path = os.path.join(self.folder, "read%d.ppm" % self.reads)
        result = window_helper(self.game, "shot", movie_game.TITLE, "30000", windows_path(path))
        return read_ppm(path) if result.returncode == 0 else None


class MoviePicture(unittest.TestCase):
    def test_the_movie_picture_plays_and_plays_on_after_a_load_on_every_renderer(self):
        frames = decoded_frames()
        self.assertEqual(len(frames), 60)
        screen = expected_screen()
        track_level = track_tone_level()
        self.assertGreater(track_level, 0.05)
        sx, sy = movie_game.SHOT_AT
        with tempfile.TemporaryDirectory() as work:
            for renderer, folder in renderer_games(work, movie_game.build_movie_game):
                with self.subTest(renderer=renderer):
                    self.save_and_write_replay(folder)
                    run = MovieRun(folder)
                    log = read_file(folder, "Game_ErrorLog.txt")
                    self.assertIsNotNone(read_file(folder, "loaded.txt"), "%s %s" % (run.output[-2000:], log))
                    self.assertEqual(run.code, 0, run.output[-2000:])
                    self.assertIn(log, (None, b""))
                    self.assertIsNotNone(read_file(folder, movie_game.MARKER), "the replay was not asked for")
                    self.assertIsNone(read_file(folder, "result.txt"), "the replay did not start")
                    self.assertIsNone(run.early, "the replay moved past the %s stage before it was read" % run.early)
                    self.assertEqual(read_file(folder, "pic.txt").decode(), movie_game.MOVIE_SOURCE)
                    self.assertEqual(len(run.shots), 2)
                    first, second = run.shots
                    self.assertIsNotNone(first)
                    self.assertIsNotNone(second)
                    self.assertEqual(first.shape, screen.shape)
                    # The movie changes from one read to the next; the map beside it does not.
                    movie = (slice(0, HEIGHT), slice(0, WIDTH))
                    self.assertTrue(movie_changed(first, second))
                    beside = (slice(0, sy), slice(WIDTH, screen.shape[1]))
                    self.assertTrue(np.array_equal(first[beside], screen[beside]))
                    self.assertTrue(np.array_equal(second[beside], screen[beside]))
                    # Each read shows a frame of the movie, the second a later one (or one of
                    # the next loop).
                    seen = []
                    for shot in (first, second):
                        index, difference = closest_frame(frames, shot[movie])
                        self.assertLess(difference, TOLERANCE, "closest frame %d" % index)
                        seen.append(index)
                    self.assertNotEqual(seen[0], seen[1])
                    # The screenshot picture holds still (but for the replay's clock drawn over
                    # it) and shows a movie frame, not the map.
                    picture = (slice(sy, screen.shape[0]), slice(sx, screen.shape[1]))
                    still_first, still_second = without_replay_clock(first), without_replay_clock(second)
                    self.assertTrue(np.array_equal(still_first[picture], still_second[picture]),
                                    "%.4f of the screenshot's pixels changed; closest frames %s %s"
                                    % (float(np.mean(np.any(still_first[picture] != still_second[picture], axis=2))),
                                       closest_frame(frames, first[picture]), closest_frame(frames, second[picture])))
                    index, difference = closest_frame(frames, first[picture])
                    self.assertLess(difference, TOLERANCE, "screenshot's closest frame %d" % index)
                    self.check_pause_seek_and_reset(run, frames, screen)
                    self.check_sound(run, track_level)

    def save_and_write_replay(self, folder):
        """The first run: the game shows the movie, saves slot 1 while it plays and ends by
        itself. Slot 2 becomes slot 1 with the replay."""
        self.assertEqual(run_to_end(folder), 0)
        self.assertIn(read_file(folder, "Game_ErrorLog.txt"), (None, b""))
        saved = read_file(folder, "Save/SaveData%02d.sav" % movie_game.SLOT)
        self.assertIsNotNone(saved, "the first run saved nothing")
        with open(os.path.join(folder, "Save", "SaveData%02d.sav" % movie_game.REPLAY_SLOT), "wb") as file:
            file.write(save_file.with_replay(saved, movie_game.REPLAY, 4242))
        # The second run writes its own.
        os.remove(os.path.join(folder, "pic.txt"))

    def check_pause_seek_and_reset(self, run, frames, screen):
        """Effect 18 at speed 0 holds the movie and effect 19 puts it at the frame of its time;
        after the graphics device was rebuilt twice (to full screen and back), effect 18 at speed
        100 plays it on in the window as before."""
        movie = (slice(0, HEIGHT), slice(0, WIDTH))
        self.assertEqual(len(run.paused), 2, "the game did not pause the movie")
        held, later = run.paused
        self.assertIsNotNone(held)
        self.assertIsNotNone(later)
        self.assertTrue(np.array_equal(held[movie], later[movie]), "the paused movie moved")
        index, difference = closest_frame(frames, held[movie])
        self.assertLess(difference, TOLERANCE)
        self.assertLessEqual(abs(index - movie_game.SEEK_MS * 30 // 1000), 2, "shows frame %d" % index)
        self.assertEqual(len(run.replayed), 2, "the game did not come back from the screen switches")
        again, moved = run.replayed
        self.assertIsNotNone(again)
        self.assertIsNotNone(moved)
        self.assertEqual(again.shape, screen.shape)
        self.assertTrue(movie_changed(again, moved), "the movie stands after the reset")
        beside = (slice(0, movie_game.SHOT_AT[1]), slice(WIDTH, screen.shape[1]))
        for shot in (again, moved):
            self.assertTrue(np.array_equal(shot[beside], screen[beside]))
            index, difference = closest_frame(frames, shot[movie])
            self.assertLess(difference, TOLERANCE, "closest frame %d" % index)

    def check_sound(self, run, track_level):
        """The captured output is silent until the movie starts, then holds the track's sine: its
        loudest half second has the tone at the track's level and little else, and the last two
        seconds before the window closed are as much quieter as effect 20 asked. The loudest
        stretch of each is compared (half seconds at the start, tenths at the end), since a loaded
        machine starves the device for a moment now and then."""
        rate, sound = run.rate, run.sound
        self.assertIsNotNone(sound, "Game.exe never opened the audio device")
        loud = np.flatnonzero(np.abs(sound).max(axis=1) > 1e-3)
        self.assertGreater(len(loud), 0, "only silence reached the device")
        start, last = int(loud[0]), int(loud[-1])
        self.assertGreater(start, rate // 10, "silence before the movie")
        self.assertGreater(last - start, 4 * rate)
        half = rate // 2
        windows = range(start, last - half + 1, half)
        levels = [tone_level(sound[at:at + half], rate, TONE) for at in windows]
        loudest = int(np.argmax(levels))
        self.assertGreater(levels[loudest], 0.8 * track_level, "the tone is missing or too quiet")
        self.assertLess(levels[loudest], 1.1 * track_level, "the tone is louder than the track")
        clearest = sound[windows[loudest]:windows[loudest] + half]
        for other in (220.0, 330.0, 660.0, 880.0, 1000.0):
            self.assertLess(tone_level(clearest, rate, other), 0.1 * levels[loudest], "sound at %g Hz" % other)
        expected = volume_gain(movie_game.VOLUME) * levels[loudest]
        # The last two seconds in tenths: a tenth the device was not starved in shows the level
        # whole, where a starved moment anywhere in a half second lowers that half's.
        tenth = rate // 10
        tail_levels = [tone_level(sound[at:at + tenth], rate, TONE)
                       for at in range(last - 20 * tenth, last - tenth + 1, tenth)]
        tail = max(tail_levels)
        message = "the tone after the volume change: %.4f, expected %.4f; the last levels %s; in tenths %s" % (
            tail, expected, " ".join("%.4f" % level for level in levels[-8:]),
            " ".join("%.4f" % level for level in tail_levels))
        self.assertGreater(tail, 0.8 * expected, message)
        self.assertLess(tail, 1.2 * expected, message)

if __name__ == "__main__":
    unittest.main()
