"""Game.exe run as a whole under Wine on the sample game of tools/sample_game, on Direct3D 11 and
on Direct3D 9, with Wine's own trace of the Direct3D calls the player makes (nothing of the
player's is changed for it). The first map frame (after "New game" is chosen with the decide key)
is drawn in batches: between two draw calls of a frame something the draw depends on changes (a
texture, a blend state, a shader), so a run of sprites cut from one texture goes out as one draw
call, not one per sprite. The frames of the trace are told apart by the presents. Direct3D 9's
trace names each texture bound; Direct3D 11's does not, but the back end binds a texture only
when it differs from the bound one, so each binding there starts a new run.
The pixels of the same frames are held to the software renderer's by sample_game_run_test.py.
The screen is read and keys are typed while the window is on top of the session: ctest: RUN_SERIAL"""
import os
import re
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, REPO)
# Imported first: it moves to the system's interpreter, which has numpy.
import tests.support.system_python  # noqa: E402,F401
import numpy as np  # noqa: E402
from tests.support.game_folders import SampleGameWindowRun as Run, sample_game_folders as game_folders  # noqa: E402
from tests.support.game_folders import sample_title_picture as title_picture  # noqa: E402
from tests.support.window_readback import read_ppm  # noqa: E402

# The calls that draw, the one that ends a frame and those that change what a draw depends on,
# as Wine's trace names them, per back end.
BACK_ENDS = {
    "hardware": {
        "trace": "trace+d3d11,trace+dxgi",
        "draw": re.compile(r"d3d11_device_context_Draw(Indexed)?\b"),
        "present": re.compile(r"d3d11_swapchain_Present\b"),
        "change": re.compile(r"d3d11_device_context_(PSSetShaderResources|OMSetBlendState|PSSetShader|VSSetShader"
                             r"|IASetPrimitiveTopology|OMSetRenderTargets|PSSetSamplers)\b"),
    },
    "direct3d9": {
        "trace": "trace+d3d9",
        "draw": re.compile(r"d3d9_device_Draw(Indexed)?Primitive(UP)?\b"),
        "present": re.compile(r"d3d9_(device|swapchain)_Present\b"),
        "change": re.compile(r"d3d9_device_(SetRenderState|SetPixelShader|SetVertexShader|SetRenderTarget"
                             r"|SetTextureStageState)\b"),
        # Direct3D 9's trace names the texture: a draw's texture counts as changed only when it
        # is another one than the previous draw's.
        "texture": re.compile(r"d3d9_device_SetTexture .*stage 0, texture ([0-9A-Fa-f]+)"),
    },
}


def frames_of(output, calls):
    """Per presented frame: (draw calls, draw calls with nothing changed since the one before)."""
    frames, draws, repeated, changed = [], 0, 0, True
    texture = drawn_texture = None
    for line in output.splitlines():
        if "trace:" not in line:
            continue
        bound = calls["texture"].search(line) if "texture" in calls else None
        if bound:
            texture = bound.group(1)
        elif calls["present"].search(line):
            frames.append((draws, repeated))
            draws, repeated, changed = 0, 0, True
        elif calls["draw"].search(line):
            draws += 1
            repeated += 0 if changed or texture != drawn_texture else 1
            changed, drawn_texture = False, texture
        elif calls["change"].search(line):
            changed = True
    return frames


class SampleGameDrawCalls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        cls.folders = game_folders(cls.work.name)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_the_first_map_frame_takes_one_draw_call_per_run_of_one_texture(self):
        for form, calls in BACK_ENDS.items():
            with self.subTest(form=form):
                shot = os.path.join(self.work.name, form + ".ppm")
                # Traced, the game runs slower: the decide key is pressed once the title has had
                # its frames, however long they take, until the title has gone.
                run = Run(self.folders[form], map_shot=shot, wine_debug=calls["trace"])
                self.assertEqual(run.code, 0, "%s: %s %s" % (form, run.close_result.stdout, "\n".join(
                    line for line in run.output.splitlines()[-4000:] if "trace:" not in line)[-2000:]))
                # The frames counted are the map's: the window shows the map, not the title (keys
                # that never reached the game would leave the title up, whose few draws prove
                # nothing).
                self.assertEqual(run.close_result.returncode, 0, run.close_result.stdout)
                difference = np.abs(read_ppm(shot)[:160].astype(np.int16) - title_picture()[:160])
                self.assertGreater(int(np.any(difference > 32, axis=2).sum()), 1000, form + ": the map is on the screen")
                frames = frames_of(run.output, calls)
                self.assertGreater(len(frames), 30, form + ": frames presented")
                # The last frames show the map, the party standing still.
                draws, repeated = frames[-5]
                self.assertGreater(draws, 0, form)
                self.assertEqual(repeated, 0, "%s: %d of the map frame's %d draw calls change nothing"
                                 % (form, repeated, draws))
                # A screen of 20 x 15 tiles in up to three layers, and the party: far fewer calls
                # than sprites.
                self.assertLess(draws, 60, form + ": draw calls of the map frame")


if __name__ == "__main__":
    unittest.main()
