"""A model of the picture effect timers and their draw contributions frame by frame, kept apart
from the engine's code: what the effect calls of a picture leave to each frame of its colour,
position, zoom, angle, opacity and pattern. tests/engine/presentation/picture_effect_table_test.py
holds the engine's record to it, and the picture effect compositor there (ref_picture_effects.py)
draws with it."""
import math


def tdiv(a, b):
    """Integer division truncating toward zero, as the player divides."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def percent(value):
    return max(0, min(200, tdiv(value, 2) + 100))


def addition(p, numerator=1, denominator=1):
    """2 x (p - 100) x 2.55 scaled by a weight, in integers."""
    return tdiv(2 * (p - 100) * 255 * numerator, 100 * denominator)


def in_force(to, frm, left, total):
    return to - tdiv((to - frm) * left, max(1, total))


class Model:
    def __init__(self, frame_step):
        self.step = frame_step
        self.flash = [(100, 100, 100), 0, 0]
        self.pulse = [(100, 100, 100), 0, 0]
        self.tone = {"to": (100, 100, 100), "from": (100, 100, 100), "total": 0, "left": 0}
        self.shift = {"to": (0, 0), "from": (0, 0), "total": 0, "left": 0}
        self.shake = {"amp": (0, 0), "count": 0, "half": 0, "phase": 0}
        self.point = {"to": (0, 0, 100), "from": (0, 0, 100), "total": 0, "left": 0}
        self.blink = {"colour": (100, 100, 100), "period": 0, "phase": 0, "mode": 0}
        self.zpulse = {"amp": (0, 0), "phase": 0, "half": 0, "pause": 0}
        self.pattern = {"first": 0, "last": 0, "countdown": 0, "interval": 0, "mode": 0, "current": 0}
        self.pivot = {"to": (0, 0), "from": (0, 0), "total": 0, "left": 0, "active": 0}
        self.zoom = {"to": (100, 100), "from": (100, 100), "total": 0, "left": 0, "active": 0}
        self.angle = {"to": 0, "from": 0, "total": 0, "left": 0}
        self.opacity = {"to": 0, "from": 0, "total": 0, "left": 0}
        self.angle_opacity_active = 0

    # --- the effect call ---
    def pair_in_force(self, block):
        return tuple(in_force(block["to"][i], block["from"][i], block["left"], block["total"]) for i in range(2))

    def set(self, code, a, b, c, frames):
        if frames > 1:
            frames = frames // self.step
        colour = (percent(a), percent(b), percent(c))
        if code == 0:
            self.flash = [colour, frames, frames]
        elif code == 1:
            t = self.tone
            now = tuple(max(0, min(200, in_force(t["to"][i], t["from"][i], t["left"], t["total"])))
                        for i in range(3))
            self.tone = {"to": colour, "from": now, "total": frames, "left": frames}
        elif code == 2:
            self.shift = {"from": self.pair_in_force(self.shift), "to": (a, b), "total": frames, "left": frames}
        elif code == 3:
            half = max(1, frames)
            self.shake = {"amp": (a, b), "count": c, "half": half, "phase": 2 * half}
        elif code == 4:
            p = self.point
            now = [in_force(p["to"][i], p["from"][i], p["left"], p["total"]) for i in range(3)]
            frm = (a, b, now[2]) if now[2] == 100 else (now[0], now[1], now[2])
            self.point = {"from": frm, "to": (a, b, c), "total": frames, "left": frames}
        elif code in (5, 6):
            self.blink = {"colour": colour, "period": frames, "phase": 0, "mode": code - 5}
        elif code == 7:
            self.zpulse = {"amp": (a, b), "pause": c, "half": frames, "phase": 2 * frames}
        elif code in (8, 9, 10):
            self.pattern = {"first": a, "last": b, "current": a, "interval": frames, "countdown": frames,
                            "mode": code - 8}
        elif code == 11:
            self.pivot.update({"from": self.pair_in_force(self.pivot), "to": (a, b), "total": frames, "left": frames})
        elif code == 12:
            self.zoom.update({"from": self.pair_in_force(self.zoom), "to": (a, b), "total": frames, "left": frames})
        elif code in (13, 14):
            block = self.angle if code == 13 else self.opacity
            block["from"] = in_force(block["to"], block["from"], block["left"], block["total"])
            block.update({"to": a, "total": frames, "left": frames})
        elif code == 17:
            self.pulse = [colour, frames, frames]
        elif code == 25:
            step = self.step
            self.__init__(step)

    # --- one frame ---
    def timers(self):
        for block in (self.flash, self.pulse):
            if block[2] > 0:
                block[2] -= 1
        for block in (self.tone, self.shift):
            if block["left"] > 0:
                block["left"] -= 1
        s = self.shake
        if s["count"] > 0:
            s["phase"] -= 1
            if s["phase"] <= 0:
                if s["count"] >= 100000 and s["count"] % 2 == 0:
                    s["count"] += 1
                else:
                    s["count"] -= 1
                s["phase"] = 2 * s["half"]
        p = self.point
        if p["left"] > 0:
            p["left"] -= 1
            if p["left"] == 0:
                p["from"] = (p["from"][0], p["from"][1], p["to"][2])
        bl = self.blink
        if bl["period"] > 0 and bl["mode"] in (0, 1):
            bl["phase"] = (bl["phase"] + 1) % (2 * bl["period"] if bl["mode"] == 0 else bl["period"])
        z = self.zpulse
        if z["half"] > 0:
            z["phase"] -= 1
            if z["phase"] <= -z["pause"]:
                z["phase"] = 2 * z["half"]
        self.pattern_timer()
        for block, neutral in ((self.pivot, 0), (self.zoom, 100)):
            block["active"] = 1
            if block["left"] < 1:
                if block["to"] == (neutral, neutral):
                    block["active"] = 0
            else:
                block["left"] -= 1
                if block["left"] == 0:
                    block["from"] = block["to"]
        for block in (self.angle, self.opacity):
            if block["left"] > 0:
                block["left"] -= 1
                if block["left"] == 0:
                    block["from"] = block["to"]
        self.angle_opacity_active = 1
        if (self.angle["left"] == 0 and self.opacity["left"] == 0 and self.angle["to"] == 0
                and self.opacity["to"] == 0):
            self.angle_opacity_active = 0

    def pattern_timer(self):
        p = self.pattern
        if p["interval"] <= 0:
            return
        p["countdown"] -= 1
        if p["countdown"] > 0:
            return
        first, last = p["first"], p["last"]
        step = (last > first) - (last < first)
        p["countdown"] = p["interval"]
        if p["mode"] == 0:
            if p["current"] == last:
                p["interval"] = 0
            else:
                p["current"] += step
        elif p["mode"] == 1:
            p["current"] = first if p["current"] == last else p["current"] + step
        elif p["mode"] == 2:
            if p["current"] == last:
                p["mode"], p["current"] = -2, p["current"] - step
            else:
                p["current"] += step
        elif p["mode"] == -2:
            if p["current"] == first:
                p["mode"], p["current"] = 2, p["current"] + step
            else:
                p["current"] -= step

    def contribution(self):
        colour = [0, 0, 0]
        if self.flash[2] > 0:
            for i in range(3):
                colour[i] += addition(self.flash[0][i], self.flash[2], self.flash[1])
        h = tdiv(self.pulse[1], 2)
        if self.pulse[2] > 0 and h > 0:
            for i in range(3):
                colour[i] += tdiv((self.pulse[0][i] - 100) * 255 * (h - abs(self.pulse[2] - h)), 100 * h)
        t = self.tone
        for i in range(3):
            p = t["to"][i] if t["left"] < 1 else in_force(t["to"][i], t["from"][i], t["left"], t["total"])
            colour[i] += addition(p)
        bl = self.blink
        if bl["period"] > 0:
            period = bl["period"]
            w = abs(bl["phase"] - period) if bl["mode"] == 0 else period - bl["phase"]
            for i in range(3):
                colour[i] += addition(bl["colour"][i], w, period)
        x, y = self.pair_in_force(self.shift)
        s = self.shake
        if s["count"] > 0:
            direction = 1 if s["count"] % 2 else -1
            d = s["half"]
            for axis in range(2):
                amp = s["amp"][axis]
                o = tdiv(s["phase"] * amp, d) if s["phase"] < d else amp - tdiv((s["phase"] - d) * amp, d)
                if axis == 0:
                    x += o * direction
                else:
                    y += o * direction
        p = self.point
        about, px, py, pz = 0, 0, 0, 100
        if p["to"][2] != 100 or p["from"][2] != 100:
            about = 1
            if p["left"] > 0:
                px, py, pz = (in_force(p["to"][i], p["from"][i], p["left"], p["total"]) for i in range(3))
            else:
                px, py, pz = p["to"]
        z = self.zpulse
        add_x = add_y = 0
        if z["half"] != 0 and z["phase"] >= 0:
            d = z["half"]
            tt = d - abs(z["phase"] - d)
            add_x, add_y = tdiv(z["amp"][0] * tt, d), tdiv(z["amp"][1] * tt, d)
        factor_x = factor_y = 100
        if self.zoom["active"]:
            factor_x, factor_y = self.pair_in_force(self.zoom)
        angle = opacity = 0
        if self.angle_opacity_active:
            angle = in_force(self.angle["to"], self.angle["from"], self.angle["left"], self.angle["total"])
            opacity = in_force(self.opacity["to"], self.opacity["from"], self.opacity["left"],
                               self.opacity["total"])
        pattern = self.pattern["current"] if self.pattern["interval"] > 0 else 0
        pivot_x = pivot_y = 0
        if self.pivot["active"]:
            u, v = self.pair_in_force(self.pivot)
            a = angle * math.pi / 1800
            pivot_x = math.trunc((u * 100 * math.cos(a) - v * 100 * math.sin(a)) / 100)
            pivot_y = math.trunc((u * 100 * math.sin(a) + v * 100 * math.cos(a)) / 100)
        return [*colour, x, y, about, px, py, pz, add_x, add_y, factor_x, factor_y, angle, opacity, pattern,
                pivot_x, pivot_y]
