"""Reads what a test program's window shows, as the X server has it: the program (under Wine)
draws, prints "READY <x> <y> <width> <height>" (its client area on the screen) and keeps its
window up until a file "done" appears in its folder; the screen is read with xwd meanwhile.
Also reads the "P6" images the programs write beside their windows."""
import os
import struct
import subprocess
import time

import numpy as np

from tests.support.wine_program import (NeverShown, build_folder, output_at_its_end, read_file,
                                        start_windows_program, wait_on_game, wait_until, window_helper, windows_path)

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, size, maximum, pixels = data.split(b"\n", 3)
    width, height = (int(x) for x in size.split())
    assert magic == b"P6" and maximum == b"255"
    return np.frombuffer(pixels, dtype=np.uint8).reshape(height, width, 3)


def shift_of(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift


def read_xwd(data):
    """An X window dump of a TrueColor ZPixmap as an RGB array."""
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    colormap_entries = fields[19]
    assert version == 7 and pixmap_format == 2 and bits_per_pixel in (24, 32), fields
    start = header_size + 12 * colormap_entries
    rows = np.frombuffer(data[start:start + bytes_per_line * height], dtype=np.uint8).reshape(height, bytes_per_line)
    pixel_bytes = bits_per_pixel // 8
    units = rows[:, :width * pixel_bytes].reshape(height, width, pixel_bytes).astype(np.uint32)
    if byte_order != 0:
        units = units[:, :, ::-1]
    words = sum(units[:, :, i] << (8 * i) for i in range(pixel_bytes))
    channels = [(words & mask) >> shift_of(mask) for mask in (red_mask, green_mask, blue_mask)]
    return np.stack(channels, axis=-1).astype(np.uint8)


def wine_folder(folder):
    return "Z:" + folder.replace("/", "\\")


def read_window(test, program_path, arguments, environment, folder, shows):
    """Runs the program (program_path relative to the build folder) with the extra environment;
    once it is ready, reads its client area from the screen until shows(area) holds (the window
    may still be mapping) or fifty reads were made. Returns the last area read; the program must
    end with 0. The program is watched as a game is (start_windows_program): its waits go on as
    long as it shows frames, and one that stops has its threads' stacks written and fails."""
    program = os.path.join(build_folder(), *program_path.split("/"))
    with start_windows_program(program, *arguments, variables=environment) as process:
        try:
            report = wait_until(process, lambda: next((line for line in process.output_so_far().splitlines()
                                                       if line.startswith("READY ")), None), "its line READY")
        except NeverShown as failed:
            test.fail("%s; its output:\n%s" % (failed, process.output_so_far()))
        x, y, width, height = (int(v) for v in report.split()[1:])
        shown = None
        for attempt in range(50):
            dump = subprocess.run(["xwd", "-root", "-silent"], capture_output=True, timeout=60).stdout
            shown = read_xwd(dump)[y:y + height, x:x + width]
            if shown.shape[:2] == (height, width) and shows(shown):
                break
            time.sleep(0.2)
        open(os.path.join(folder, "done"), "w").close()
        output = output_at_its_end(process, "the file done written")
    test.assertEqual(0, process.returncode, output)
    return shown


class ShownGameRun:
    """Runs the game of folder until it writes shown_file or an error log (or ends, or stops: see
    wait_on_game), reads its window titled title into shot (None when it never wrote the file or the
    read failed), closes it and keeps the program's output and exit code."""

    def __init__(self, folder, title, shown_file="shown.txt"):
        self.folder, self.shown_file = folder, shown_file
        self.shot = None
        with start_windows_program(os.path.join(folder, "Game.exe")) as game:
            try:
                wait_on_game(game, lambda: read_file(folder, shown_file) is not None
                             or read_file(folder, "Game_ErrorLog.txt") is not None)
                path = os.path.join(folder, "window.ppm")
                if read_file(folder, shown_file) is not None:
                    shot = window_helper(game, "shot", title, "30000", windows_path(path))
                    if shot.returncode == 0:
                        self.shot = read_ppm(path)
                self.close = window_helper(game, "close", title, "0", "30000")
                self.output = output_at_its_end(game, "its window closed")
            except subprocess.TimeoutExpired:
                game.kill()
                self.output, _ = game.communicate()
        self.code = game.returncode

    def assert_shown_cleanly(self, test):
        """Fails test unless the game wrote its shown file and ended with 0 and an empty error log."""
        log = read_file(self.folder, "Game_ErrorLog.txt")
        test.assertIsNotNone(read_file(self.folder, self.shown_file), "%s %s" % (self.output[-2000:], log))
        test.assertEqual(self.code, 0, self.output[-2000:])
        test.assertIn(log, (None, b""))


def assert_same_pixels(test, shot, want):
    """Fails test unless the read-back shot (height x width x 3) equals want pixel for pixel,
    naming how many differ and the first few."""
    test.assertIsNotNone(shot)
    test.assertEqual(shot.shape, want.shape)
    wrong = np.argwhere(np.any(shot.astype(np.int64) != want, axis=2))
    test.assertEqual(len(wrong), 0, "%d pixels differ, first (y, x) %s: got %s, want %s" % (
        len(wrong), wrong[:5].tolist(), [shot[y, x].tolist() for y, x in wrong[:5]],
        [want[y, x].tolist() for y, x in wrong[:5]]))
