"""The character model answers the documented cases on its own, before the engine is compared
with it."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "map"))
import character_model as model  # noqa: E402


def subject(settings=None, at=(10, 10), map_row=model.ROOM):
    world = model.World(model.MAPS[map_row], settings or model.Settings(), 12345)
    world.player.place(36, 2)
    character = model.Character(world)
    character.place(*at)
    return character


class CharacterModel(unittest.TestCase):
    def test_park_miller_sequence(self):
        generator = model.ParkMiller(1)
        self.assertEqual([generator.next() for _ in range(3)], [16807, 282475249, 1622650073])

    def test_half_tile_step_at_speed_four_takes_four_frames(self):
        character = subject()
        character.move_speed = 4
        character.step(6, True)
        drawn = []
        for _ in range(5):
            character.update()
            drawn.append(character.precise_x)
        self.assertEqual(drawn, [656, 672, 688, 704, 704])

    def test_jump_in_place_lasts_twelve_frames(self):
        character = subject()
        character.jump(0, 0)
        self.assertEqual((character.jump_peak, character.jump_count), (6, 12))

    def test_shift_of_twenty_from_three(self):
        character = subject()
        character.shift(3, 0)
        character.shift(20, 0)
        self.assertEqual((character.x, character.sub_x), (11, 7))

    def test_approach_across_the_seam(self):
        character = subject(at=(1, 4), map_row=model.RING)
        character.world.player.place(37, 4)
        character.toward_player()
        self.assertEqual((character.x, character.direction), (0, 4))

    def test_facing_by_vector(self):
        self.assertEqual(model.face_by_vector(1, -1), 9)
        self.assertEqual(model.face_by_vector(-3, 1), 4)
        self.assertEqual(model.face_by_vector(0, 0), 8)


if __name__ == "__main__":
    unittest.main()
