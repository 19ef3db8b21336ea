"""The skin of the gradient fixture game (tools/fixture_game/gradient_game.py) as the models of the
window-picture game tests read it."""
import numpy as np

from tools.fixture_game import gradient_game as game


def skin_parts():
    """The skin as parts[part][y][x] = (red, green, blue)."""
    size = game.SKIN_PART
    return np.array([[[game.skin_colour(part, x, y) for x in range(size)] for y in range(size)]
                     for part in range(9)], dtype=np.int64)
