"""Reference model of the player on a map with its five followers, the map scroll that follows it,
the events it starts (decide button with a counter tile, touch, arrival, standing on an
event-touch event, autorun) and two autonomous movers (random and approaching), frame by frame
under a scripted input, with a forced route given to the player on one frame. It writes the
scenario's map (the stage) for tests/engine/map/make_scenario_fixtures.py and the trace the
engine's scenario test compares: tests/fixtures/map/scenario_trace.txt.

    python3 tools/map/player_model.py [OUT_FILE]

One frame of the scene: every event's update in list order, the player's update with input, then
the main interpreter, which starts requested events in list order (each runs its commands at
once: one variable of its own goes up by 1). Units as in character_model.py.
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import character_model as cm  # noqa: E402
import tile_query_reference as tiles  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
DEFAULT_OUT = ROOT / "tests" / "fixtures" / "map" / "scenario_trace.txt"

WIDTH, HEIGHT = 30, 20
WALL_CHIP, COUNTER_CHIP = 1, 2
SEED = 4242
FOLLOWER_SPACING = 2
FRAMES = 400
# The variable each event's commands add 1 to: normal variable 10 + event ID.
VARIABLE_BASE = 10

DECIDE, AUTORUN, PARALLEL, PLAYER_TOUCH, EVENT_TOUCH = range(5)

WALLS = [(12, y) for y in range(0, 8)] + [(x, 12) for x in range(14, 22)]
COUNTERS = [(6, 3)]


def stage_map():
    layers = tiles.empty_layers(WIDTH, HEIGHT)
    for x in range(WIDTH):
        for y in range(HEIGHT):
            layers[0][x][y] = 0
    for x, y in WALLS:
        layers[0][x][y] = WALL_CHIP
    for x, y in COUNTERS:
        layers[0][x][y] = COUNTER_CHIP
    attributes = [0] * 48
    attributes[32 + WALL_CHIP] = 0x00F
    attributes[32 + COUNTER_CHIP] = 0x08F
    return tiles.Map("stage", WIDTH, HEIGHT, layers, attributes, [0] * 48)


# (ID, tile x, tile y, trigger, graphic, move type, has commands, name)
EVENTS = [
    (1, 7, 3, DECIDE, True, 0, True, "clerk behind the counter"),
    (2, 4, 8, PLAYER_TOUCH, True, 0, True, "solid touch"),
    (3, 2, 11, PLAYER_TOUCH, False, 0, True, "walk-on touch"),
    (4, 8, 14, EVENT_TOUCH, False, 0, True, "walk-on event touch"),
    (5, 25, 2, AUTORUN, False, 0, True, "autorun once"),
    (6, 28, 18, PARALLEL, False, 0, True, "parallel counter"),
    (7, 22, 4, DECIDE, True, 2, False, "random mover"),
    (8, 18, 16, DECIDE, True, 3, False, "approaching mover"),
]

# Held direction by frame range (first, last inclusive); decide pressed on single frames.
INPUT = [(2, 25, 6), (31, 70, 2), (71, 76, 4), (80, 103, 2), (104, 135, 4), (140, 163, 2), (164, 219, 6),
         (260, 300, 8), (301, 340, 6), (341, 380, 2)]
DECIDE_FRAMES = [30, 120]
# The frame the player is given a forced route of two steps right, and the route.
FORCED_FRAME = 230
FORCED_ROUTE = [2, 2]  # route codes: step right


class Event(cm.Character):
    def __init__(self, world, spec):
        event_id, tx, ty, trigger, graphic, move_type, has_commands, _ = spec
        super().__init__(world, character_id=event_id, graphic=graphic)
        self.place(2 * tx, 2 * ty)
        self.trigger = trigger
        self.move_type = move_type
        self.move_frequency = 0
        self.move_speed = 4
        self.pass_through = False
        self.has_commands = has_commands
        self.active = True
        self.start_requested = False
        self.trying = False

    def is_walk_on(self):
        return not self.graphic and tiles.can_pass_tile(self.world.map, self.x, self.y, 0, 1)

    def request(self):
        if self.has_commands and self.active:
            self.start_requested = True


class Player(cm.Character):
    def __init__(self, world):
        super().__init__(world, character_id=-2, is_player=True)
        self.slide_along = True
        self.step_history = []
        self.step_recorded = False
        self.moved_this_frame = False
        self.forced = None
        self.forced_pos = 0

    def take(self, direction, facing):
        super().take(direction, facing)
        self.step_history.insert(0, direction)
        self.step_recorded = True


class Stage:
    def __init__(self):
        settings = cm.Settings(chip_directions=4, move_directions=4)
        self.world = cm.World(stage_map(), settings, SEED)
        self.world.player = Player(self.world)
        self.player = self.world.player
        self.player.move_speed = 4
        self.player.place(2 * 3, 2 * 3)
        self.events = [Event(self.world, spec) for spec in EVENTS]
        self.world.events = self.events
        self.followers = []
        for number in range(1, 6):
            follower = cm.Character(self.world, character_id=-2 - number)
            follower.is_follower = True
            follower.pass_through = True
            self.followers.append(follower)
        self.gather()
        self.scroll_x = self.scroll_y = 0
        self.variables = {event_id: 0 for event_id, *_ in EVENTS}
        self.autorun_done = False
        for event in self.events:
            if event.trigger == AUTORUN:
                event.request()

    def gather(self):
        p = self.player
        for follower in self.followers:
            follower.x, follower.y = p.x, p.y
            follower.precise_x, follower.precise_y = p.precise_x, p.precise_y
        p.step_history = [0] * 100

    # --- Trigger checks (reach 0, no tall characters) ---

    def at_player(self, kinds):
        p = self.player
        for event in self.events:
            if event.trigger not in kinds or not event.active:
                continue
            widen = 1 if event.trigger == EVENT_TOUCH else 0
            if p.y == event.y and p.x - widen <= event.x <= p.x + widen and event.jump_count < 1:
                event.request()

    def in_front(self, kinds):
        p = self.player
        d = p.direction
        fx = p.x + (1 if d in (3, 6, 9) else -1 if d in (1, 4, 7) else 0)
        fy = p.y + (1 if d in (1, 2, 3) else -1 if d in (7, 8, 9) else 0)
        for event in self.events:
            if event.trigger in kinds and event.active and event.y == fy and fx - 1 <= event.x <= fx + 1 \
                    and not event.is_walk_on():
                event.request()
                return
        if not tiles.is_counter_tile(self.world.map, fx, fy):
            return
        h = 2 if d in (3, 6, 9) else -2 if d in (1, 4, 7) else 0
        by = fy + 2 if d in (1, 2, 3) else fy - 2 if d in (7, 8, 9) else fy
        for event in self.events:
            if event.trigger in kinds and event.active and event.y == by and fx + h - 1 <= event.x <= fx + h + 1 \
                    and not event.is_walk_on():
                event.request()
                return

    def touch_at(self, x, y):
        for event in self.events:
            if event.trigger in (PLAYER_TOUCH, EVENT_TOUCH) and event.active and event.y == y \
                    and x - 1 <= event.x <= x + 1 and not event.is_walk_on():
                event.request()

    def standing(self, event):
        p = self.player
        if event.trigger == EVENT_TOUCH and p.y >= event.y and event.y >= p.y and \
                event.x - 1 <= p.x <= event.x + 1 and event.is_walk_on():
            event.request()
        if event.trigger == AUTORUN:
            event.request()

    # --- One frame ---

    def update_event(self, event):
        event.update()
        if event.move_frequency ** 2 * 20 < event.stop_count:
            if event.move_type == 2:
                roll = self.world.random.next() % 6
                if roll <= 3:
                    event.random_step()
                elif roll == 4:
                    event.step(event.direction, False)
                else:
                    event.stop_count = 0
            elif event.move_type == 3:
                dx, dy = event.difference(self.player.x, self.player.y)
                if abs(dx) + abs(dy) >= 20:
                    event.random_step()
                else:
                    roll = self.world.random.next() % 6
                    if roll <= 3:
                        event.toward_player()
                    elif roll == 4:
                        event.random_step()
                    else:
                        event.step(event.direction, False)
        self.standing(event)

    def run_forced(self):
        p = self.player
        if p.forced is None or p.update_moving_flag() or p.jump_count > 0:
            return
        if p.forced_pos >= len(p.forced):
            p.forced = None
            p.stop_count = 0
            return
        p.step({0: 2, 1: 4, 2: 6, 3: 8}[p.forced[p.forced_pos]], True)
        if p.update_moving_flag():
            p.forced_pos += 1

    def update_followers(self):
        p = self.player
        for number, follower in enumerate(self.followers, start=1):
            follower.move_speed = p.move_speed
            if p.step_recorded:
                index = number * FOLLOWER_SPACING
                direction = p.step_history[index] if index < len(p.step_history) else 0
                if direction:
                    follower.step(direction, True)
            follower.update()
        if p.step_recorded and p.step_history:
            p.step_history.pop()
        p.step_recorded = False

    def follow_scroll(self, old_x, old_y):
        p = self.player
        t, view_w, view_h = cm.TILE_SIZE, 640, 480
        sx = int(p.precise_x / 4) - int(self.scroll_x / 4)
        sy = int(p.precise_y / 4) - int(self.scroll_y / 4)
        dx, dy = p.precise_x - old_x, p.precise_y - old_y
        upper_x = (WIDTH * t - view_w) * 4
        upper_y = (HEIGHT * t - view_h) * 4
        if dy > 0 and 4 * sy > 2 * (view_h - t):
            self.scroll_y = cm.clamp(self.scroll_y + dy, 0, upper_y)
        if dx < 0 and 4 * sx < 2 * (view_w - t):
            self.scroll_x = max(self.scroll_x + dx, 0)
        if dx > 0 and 4 * sx > 2 * (view_w - t):
            self.scroll_x = cm.clamp(self.scroll_x + dx, 0, upper_x)
        if dy < 0 and 4 * sy < 2 * (view_h - t):
            self.scroll_y = max(self.scroll_y + dy, 0)

    def update_player(self, held, decide):
        p = self.player
        was_moving = p.update_moving_flag()
        start = (p.x, p.y)
        allowed = not was_moving and p.forced is None
        if allowed and held in (2, 4, 6, 8):
            tx = p.x + (1 if held == 6 else -1 if held == 4 else 0)
            ty = p.y + (1 if held == 2 else -1 if held == 8 else 0)
            self.touch_at(tx, ty)
            p.step(held, True)
        if (p.x, p.y) != start:
            p.moved_this_frame = True
        old = (p.precise_x, p.precise_y)
        p.update()
        self.update_followers()
        self.follow_scroll(*old)
        self.run_forced()
        if not p.update_moving_flag():
            kinds = {EVENT_TOUCH}
            if was_moving or p.moved_this_frame:
                kinds.add(PLAYER_TOUCH)
                p.moved_this_frame = False
            self.at_player(kinds)
        if allowed and decide:
            self.at_player({DECIDE})
            self.in_front({DECIDE})

    def run_main_interpreter(self, started):
        for _ in range(len(self.events) + 1):
            chosen = next((e for e in self.events if e.start_requested), None)
            if chosen is None:
                return
            if chosen.trigger != AUTORUN:
                chosen.start_requested = False
            self.variables[chosen.id] += 1
            started.append(chosen.id)
            if chosen.trigger == AUTORUN:
                # Its page asks for its variable to be 0: the refresh takes the page away, and an
                # event without a page lets everyone through.
                chosen.active = False
                chosen.start_requested = False
                chosen.pass_through = True

    def frame(self, number):
        held = next((d for first, last, d in INPUT if first <= number <= last), 0)
        if number == FORCED_FRAME:
            p = self.player
            p.forced, p.forced_pos = list(FORCED_ROUTE), 0
            self.run_forced()
        for event in self.events:
            self.update_event(event)
        self.update_player(held, number in DECIDE_FRAMES)
        started = []
        self.run_main_interpreter(started)
        return held, started


def trace_lines():
    stage = Stage()
    lines = ["# The scenario of the player, its followers, the scroll and the events, one line a frame:",
             "# frame held decide | player x y preciseX preciseY | follower x y (5) | scroll x y |",
             "# random mover x y | approaching mover x y | events started, in order",
             "# Written by tools/map/player_model.py; do not edit.",
             "seed %d" % SEED, "spacing %d" % FOLLOWER_SPACING, "forced %d %s" % (FORCED_FRAME,
                                                                                " ".join(map(str, FORCED_ROUTE)))]
    for number in range(FRAMES):
        held, started = stage.frame(number)
        p = stage.player
        followers = " ".join("%d %d" % (f.x, f.y) for f in stage.followers)
        movers = " ".join("%d %d" % (e.x, e.y) for e in stage.events if e.move_type in (2, 3))
        lines.append("frame %d %d %d %d %d %d %d %s %d %d %s %s" % (
            number, held, 1 if number in DECIDE_FRAMES else 0, p.x, p.y, p.precise_x, p.precise_y, followers,
            stage.scroll_x, stage.scroll_y, movers, ",".join(map(str, started)) or "-"))
    # The parallel event's commands run in every frame's map update.
    for event in stage.events:
        if event.trigger == PARALLEL:
            stage.variables[event.id] = FRAMES
    lines.append("variables " + " ".join("%d=%d" % (k, v) for k, v in sorted(stage.variables.items())))
    return lines


def write_table(path):
    Path(path).write_text("\n".join(trace_lines()) + "\n", encoding="ascii")


if __name__ == "__main__":
    write_table(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
