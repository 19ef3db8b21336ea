#!/usr/bin/env python3
"""Writes the window-frame sizing cases: proposed rectangles dragged by each edge, with the
rectangle and scale the frame rule gives, computed here independently of the library.

    python3 tools/system/make_window_sizing_cases.py [OUT_FILE]

Each line: edge, proposed left top right bottom, frame width height, desktop width height,
screen width height, noStretch, scaleX, scaleY, then the expected left top right bottom and
scaleX scaleY (scales as exact decimal renderings of doubles)."""

import random
import sys
from pathlib import Path

DEFAULT_OUT = Path(__file__).resolve().parents[2] / "tests" / "fixtures" / "window_sizing" / "cases.txt"

LEFT, RIGHT, TOP, TOPLEFT, TOPRIGHT, BOTTOM, BOTTOMLEFT, BOTTOMRIGHT = range(1, 9)


def cdiv(a, b):
    """Integer division toward zero, as the C++ operators do."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def frame_rule(edge, rect, frame_w, frame_h, desk_w, desk_h, sw, sh, no_stretch, scale_x, scale_y):
    left, top, right, bottom = rect
    cw = desk_w - frame_w if right - left > desk_w else right - left - frame_w
    ch = desk_h - frame_h if bottom - top > desk_h else bottom - top - frame_h
    if no_stretch:
        cw = max(16, min(cw, int(sw * scale_x)))
        ch = max(16, min(ch, int(sh * scale_y)))
        if edge in (RIGHT, TOPRIGHT, BOTTOMRIGHT):
            right = left + cw + frame_w
        else:
            left = right - cw - frame_w
        if edge in (BOTTOM, BOTTOMLEFT, BOTTOMRIGHT):
            bottom = top + ch + frame_h
        else:
            top = bottom - ch - frame_h
        return (left, top, right, bottom), scale_x, scale_y
    if edge in (LEFT, RIGHT):
        width_leads = True
    elif edge in (TOP, BOTTOM):
        width_leads = False
    else:
        width_leads = cw / sw > ch / sh  # a tie lets the height lead
    if width_leads:
        if cw + frame_w > desk_w:
            cw = desk_w - frame_w
        ch = cdiv(cw * sh, sw)
        scale = cw / sw
    else:
        if ch + frame_h > desk_h:
            ch = desk_h - frame_h
        cw = cdiv(ch * sw, sh)
        scale = ch / sh
    if cw < 16 or ch < 16:
        if sw > sh:
            ch, cw = 16, cdiv(16 * sw, sh)
        else:
            cw, ch = 16, cdiv(16 * sh, sw)
        scale = cw / sw
    width, height = cw + frame_w, ch + frame_h
    if edge in (LEFT, BOTTOMLEFT):
        left, bottom = right - width, top + height
    elif edge in (RIGHT, BOTTOM, BOTTOMRIGHT):
        right, bottom = left + width, top + height
    elif edge in (TOP, TOPRIGHT):
        right, top = left + width, bottom - height
    else:
        left, top = right - width, bottom - height
    return (left, top, right, bottom), scale, scale


def cases():
    rng = random.Random(20261212)
    screens = [(640, 480), (800, 600), (320, 240), (480, 640), (1280, 720), (16, 16), (1000, 7)]
    desktops = [(1920, 1080), (1280, 1024), (800, 600), (640, 480)]
    frames = [(16, 39), (0, 0), (8, 31), (22, 60)]
    scales = [1.0, 1.5, 2.0, 0.75, 1.0 / 3.0]
    for index in range(1500):
        edge = rng.randint(1, 8)
        sw, sh = rng.choice(screens)
        desk_w, desk_h = rng.choice(desktops)
        frame_w, frame_h = rng.choice(frames)
        left, top = rng.randint(-200, 1000), rng.randint(-200, 800)
        kind = index % 4
        if kind == 0:  # around the screen size
            width = frame_w + sw + rng.randint(-sw // 2, sw)
            height = frame_h + sh + rng.randint(-sh // 2, sh)
        elif kind == 1:  # tiny, even smaller than the frame
            width, height = rng.randint(0, 40), rng.randint(0, 70)
        elif kind == 2:  # beyond the desktop
            width, height = desk_w + rng.randint(-20, 900), desk_h + rng.randint(-20, 900)
        else:  # a square drag: corners see ties and near-ties
            side = rng.randint(20, 1500)
            width, height = side * sw // max(sw, sh) + frame_w, side * sh // max(sw, sh) + frame_h
        no_stretch = 1 if rng.random() < 0.3 else 0
        scale_x = rng.choice(scales) if no_stretch else 1.0
        scale_y = rng.choice(scales) if no_stretch else 1.0
        rect = (left, top, left + width, top + height)
        yield (edge, rect, frame_w, frame_h, desk_w, desk_h, sw, sh, no_stretch, scale_x, scale_y)


def build(out=DEFAULT_OUT):
    out = Path(out)
    out.parent.mkdir(parents=True, exist_ok=True)
    lines = []
    for case in cases():
        edge, rect, frame_w, frame_h, desk_w, desk_h, sw, sh, no_stretch, scale_x, scale_y = case
        result, rx, ry = frame_rule(*case)
        fields = [edge, *rect, frame_w, frame_h, desk_w, desk_h, sw, sh, no_stretch]
        lines.append(" ".join(str(v) for v in fields) + f" {scale_x!r} {scale_y!r} " +
                     " ".join(str(v) for v in result) + f" {rx!r} {ry!r}")
    out.write_text("\n".join(lines) + "\n", newline="\n")


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT)
