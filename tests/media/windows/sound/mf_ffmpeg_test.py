"""MP3, AAC (.m4a) and Opus made by ffmpeg decode through Media Foundation (method 5 alone) close
to ffmpeg's own decode, with the length from the duration near ffprobe's. ffmpeg writes each file,
its 16-bit decode and ffprobe's duration into a scratch folder that mf_sound_test.exe reads."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))))
from tests.support.wine_program import run_program, windows_path  # noqa: E402

FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-nostdin"]
# Two tones a fifth apart, one per channel, for three seconds.
SOURCE = ["-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-f", "lavfi", "-i",
          "sine=frequency=660:duration=3", "-filter_complex", "[0:a][1:a]amerge=inputs=2"]
# Each file's encoding and the decoder ffmpeg reads it back with: Opus through libopus, which the
# system's GStreamer decoder runs too (ffmpeg's own Opus decoder differs from it audibly).
SOUNDS = {
    "tone.mp3": (["-ar", "44100", "-c:a", "libmp3lame", "-b:a", "192k"], []),
    "tone.m4a": (["-ar", "44100", "-c:a", "aac", "-b:a", "192k"], []),
    "tone.opus": (["-ar", "48000", "-c:a", "libopus", "-b:a", "128k"], ["-c:a", "libopus"]),
}


class FfmpegSoundsThroughMediaFoundation(unittest.TestCase):
    def test_decodes_close_to_ffmpeg(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, (encoding, decoder) in SOUNDS.items():
                sound = os.path.join(folder, name)
                subprocess.run([*FFMPEG, *SOURCE, *encoding, sound], check=True)
                subprocess.run([*FFMPEG, *decoder, "-i", sound, "-f", "s16le", "-ac", "2", sound + ".raw"], check=True)
                duration = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                           "default=noprint_wrappers=1:nokey=1", sound],
                                          check=True, capture_output=True, text=True).stdout.strip()
                with open(sound + ".duration", "w") as f:
                    f.write(duration)
            result = run_program("tests/media/windows/sound/mf_sound_test.exe",
                                 "--gtest_filter=MfSound.FfmpegFilesDecodeCloseToFfmpeg",
                                 variables={"GAME_MF_FFMPEG_DIR": windows_path(folder)})
            self.assertEqual(result.returncode, 0, result.stdout[-4000:])
            self.assertIn("[  PASSED  ] 1 test", result.stdout, result.stdout[-4000:])


if __name__ == "__main__":
    unittest.main()
