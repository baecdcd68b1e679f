#!/usr/bin/env python3
"""Makes the cloud seed in assets/cloud-seed: seed.json (version validity, game info, the
exercise catalogue, workouts) and one picture per exercise, a stick figure in the start pose
(left) and the end pose (right), the moving body part in orange. Standard library only.
Run from anywhere:
    python3 server/tools/make_seed.py
"""
import json
import math
import os
import struct
import zlib

# The drawing is laid out on a 360 x 180 grid (two panels of 180) and written SCALE times larger,
# at the size the app shows an enlarged picture (1200 x 600 on its 1920 x 1080 canvas), so that
# it is never blown up from a thumbnail; the app scales it down for its tiles.
WIDTH, HEIGHT, PANEL = 360, 180, 180
SCALE = 10 / 3
PIXELS_WIDE, PIXELS_HIGH = round(WIDTH * SCALE), round(HEIGHT * SCALE)
BACKGROUND = (246, 244, 238)
BODY = (52, 63, 82)
MOVING = (232, 118, 32)
FAINT = (200, 196, 186)
ARROW = (120, 130, 145)

# Segment lengths on the grid.
TORSO, NECK, HEAD = 44, 7, 11
UPPER_ARM, FOREARM, HAND = 28, 25, 12
THIGH, SHIN, FOOT = 33, 31, 14


class Image:
    """Strokes of round dots, drawn with smooth edges: each stroke's coverage of a pixel (the
    most any of its dots gives it) blends the stroke's colour over what is there."""

    def __init__(self):
        self.pixels = bytearray(BACKGROUND * (PIXELS_WIDE * PIXELS_HIGH))
        self.mirror = False  # draw each panel mirrored about its centre (left-side exercises)

    def _stamp(self, cover, x, y, radius):
        if self.mirror:
            origin = int(x // PANEL) * PANEL
            x = origin + PANEL - (x - origin)
        cx, cy, r = x * SCALE, y * SCALE, radius * SCALE
        for py in range(max(0, int(cy - r - 1)), min(PIXELS_HIGH, int(cy + r + 2))):
            for px in range(max(0, int(cx - r - 1)), min(PIXELS_WIDE, int(cx + r + 2))):
                # The distance from the pixel's centre to the dot's edge gives its coverage.
                c = r + 0.5 - math.hypot(px + 0.5 - cx, py + 0.5 - cy)
                if c > 0:
                    i = py * PIXELS_WIDE + px
                    if c > cover.get(i, 0):
                        cover[i] = min(1.0, c)

    def _paint(self, cover, color):
        for i, c in cover.items():
            j = i * 3
            for k in range(3):
                self.pixels[j + k] = round(self.pixels[j + k] * (1 - c) + color[k] * c)

    def dot(self, x, y, radius, color):
        cover = {}
        self._stamp(cover, x, y, radius)
        self._paint(cover, color)

    def line(self, a, b, width, color):
        steps = max(1, int(math.hypot(b[0] - a[0], b[1] - a[1]) * SCALE))
        cover = {}
        for s in range(steps + 1):
            t = s / steps
            self._stamp(cover, a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, width / 2)
        self._paint(cover, color)

    def ring(self, centre, radius, width, color, dashed=False):
        steps = int(radius * 8)
        cover = {}
        for s in range(steps):
            if dashed and (s // 6) % 2:
                continue
            angle = 2 * math.pi * s / steps
            self._stamp(cover, centre[0] + radius * math.cos(angle), centre[1] + radius * math.sin(angle), width / 2)
        self._paint(cover, color)

    def png(self):
        row = PIXELS_WIDE * 3
        raw = b"".join(b"\x00" + bytes(self.pixels[y * row:(y + 1) * row]) for y in range(PIXELS_HIGH))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", PIXELS_WIDE, PIXELS_HIGH, 8, 2, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def direction(angle, outward):
    """Unit vector of a segment `angle` degrees from straight down, turning towards `outward`
    (+1: the viewer's right, -1: the viewer's left)."""
    a = math.radians(angle)
    return (outward * math.sin(a), math.cos(a))


def walk(start, angle, length, outward):
    d = direction(angle, outward)
    return (start[0] + d[0] * length, start[1] + d[1] * length)


NEUTRAL = {
    "trunk": 0, "neck": 0, "nose": 0,
    "r_shoulder": 8, "r_elbow": 0, "r_wrist": 0, "r_fingers": 0,
    "l_shoulder": 8, "l_elbow": 0, "l_wrist": 0, "l_fingers": 0,
    "r_hip": 4, "r_knee": 0, "r_foot": 90, "l_hip": 4, "l_knee": 0, "l_foot": 90,
    "thumb": 0, "hip_drop": 0,
}


def draw_figure(image, panel, view, pose, moving, extras):
    """view "front": the figure faces the viewer (its right side on the viewer's left);
    view "side": it faces the viewer's right, its right side nearest."""
    p = dict(NEUTRAL)
    p.update(pose)
    ox = panel * PANEL
    hip = (ox + 90, 104 + p["hip_drop"])
    colour = lambda part: MOVING if part in moving else BODY

    # Trunk leans forward (side view) or to the viewer's right (front view).
    t = math.radians(p["trunk"])
    shoulder_mid = (hip[0] + math.sin(t) * TORSO, hip[1] - math.cos(t) * TORSO)
    image.line(hip, shoulder_mid, 6, colour("trunk"))
    n = math.radians(p["trunk"] + p["neck"])
    neck_top = (shoulder_mid[0] + math.sin(n) * NECK, shoulder_mid[1] - math.cos(n) * NECK)
    head = (neck_top[0] + math.sin(n) * HEAD, neck_top[1] - math.cos(n) * HEAD)
    image.line(shoulder_mid, neck_top, 5, colour("neck"))
    image.ring(head, HEAD, 4, colour("neck"))
    if view == "side":
        image.dot(head[0] + HEAD * 0.55 * math.cos(n), head[1] + HEAD * 0.55 * math.sin(n), 2.2, colour("neck"))
    else:
        image.dot(head[0] + p["nose"] * HEAD * 0.6, head[1] + 2, 2.4, colour("neck"))

    def limb(side, root, first, second, third, lengths, names):
        outward = (-1 if side == "r" else 1) if view == "front" else 1
        a = p[first]
        j1 = walk(root, a, lengths[0], outward)
        image.line(root, j1, 5, colour(names[0]))
        b = a + p[second]
        j2 = walk(j1, b, lengths[1], outward)
        image.line(j1, j2, 5, colour(names[1]))
        c = b + p[third]
        j3 = walk(j2, c, lengths[2], outward)
        image.line(j2, j3, 4, colour(names[2]))
        return j2, j3, c, outward

    sides = ["l", "r"] if view == "side" else ["r", "l"]
    for side in sides:
        spread = 9 if view == "front" else 0
        sign = -1 if side == "r" else 1
        shoulder = (shoulder_mid[0] + sign * spread * math.cos(t), shoulder_mid[1] + sign * spread * math.sin(t))
        hip_joint = (hip[0] + sign * 0.6 * spread, hip[1])
        limb(side, hip_joint, side + "_hip", side + "_knee", side + "_foot", (THIGH, SHIN, FOOT),
             (side + "_leg", side + "_leg", side + "_foot"))
        wrist, tip, hand_angle, outward = limb(side, shoulder, side + "_shoulder", side + "_elbow", side + "_wrist",
                                               (UPPER_ARM, FOREARM, HAND), (side + "_arm", side + "_forearm", side + "_hand"))
        if side + "_fingers" in moving or p[side + "_fingers"]:
            # Two finger joints that curl by the given angle each.
            f1 = walk(tip, hand_angle + p[side + "_fingers"], 6, outward)
            f2 = walk(f1, hand_angle + 2 * p[side + "_fingers"], 5, outward)
            image.line(tip, f1, 3, colour(side + "_hand"))
            image.line(f1, f2, 3, colour(side + "_hand"))
        if side == "r" and p["thumb"]:
            normal = direction(hand_angle + 90 * p["thumb"], outward)
            image.dot(wrist[0] + normal[0] * 5, wrist[1] + normal[1] * 5, 3, MOVING)
    for kind, data in extras:
        if kind == "circle":
            image.ring((ox + data[0], data[1]), data[2], 2, MOVING, dashed=True)
        elif kind == "chair":
            image.line((ox + 62, 112), (ox + 98, 112), 4, FAINT)
            image.line((ox + 64, 112), (ox + 64, 150), 4, FAINT)
            image.line((ox + 96, 112), (ox + 96, 150), 4, FAINT)
        elif kind == "sensor":
            image.line((ox + data[0] - 4, data[1]), (ox + data[0] + 4, data[1]), 8, FAINT)
    image.line((ox + 20, 168), (ox + 160, 168), 2, FAINT)  # the floor


def picture(view, start, end, moving, extras_start=(), extras_end=(), mirror=False):
    image = Image()
    image.mirror = mirror
    draw_figure(image, 0, view, start, moving, extras_start)
    draw_figure(image, 1, view, end, moving, extras_end)
    image.mirror = False
    # An arrow from the start pose to the end pose.
    image.line((PANEL - 12, 24), (PANEL + 12, 24), 3, ARROW)
    image.line((PANEL + 12, 24), (PANEL + 5, 18), 3, ARROW)
    image.line((PANEL + 12, 24), (PANEL + 5, 30), 3, ARROW)
    return image


ARM = {"r_arm", "r_forearm", "r_hand"}
# Right-side exercises; the left-side ones ("21" to "39") are their mirror images.
RIGHT = {
    "1": ("side", {"r_elbow": 0}, {"r_elbow": 140}, {"r_forearm", "r_hand"}),
    "2": ("front", {"r_shoulder": 10}, {"r_shoulder": 165}, ARM),
    "3": ("side", {"r_shoulder": -20}, {"r_shoulder": 170}, ARM),
    "4": ("front", {"r_shoulder": 90}, {"r_shoulder": -80}, ARM),
    "5": ("side", {"r_shoulder": -10}, {"r_shoulder": 180}, ARM, (), (("circle", (90, 60, 46)),)),
    "6": ("front", {"r_shoulder": 90, "r_elbow": -90}, {"r_shoulder": 90, "r_elbow": 90}, {"r_forearm", "r_hand"}),
    "7": ("side", {"r_elbow": 90, "thumb": 1}, {"r_elbow": 90, "thumb": -1}, {"r_forearm", "r_hand"}),
    "8": ("side", {"r_elbow": 90, "r_wrist": 60}, {"r_elbow": 90, "r_wrist": -60}, {"r_hand"}),
    "9": ("front", {"r_shoulder": 90, "r_elbow": 90, "r_wrist": -30}, {"r_shoulder": 90, "r_elbow": 90, "r_wrist": 30},
          {"r_hand"}),
    "10": ("front", {"r_foot": 65}, {"r_foot": 115}, {"r_foot"}),
    "11": ("side", {"r_foot": 115}, {"r_foot": 45}, {"r_foot"}),
    "12": ("side", {"r_knee": 0}, {"r_knee": -110}, {"r_leg", "r_foot"}),
    "13": ("side", {"r_hip": -15}, {"r_hip": 75}, {"r_leg", "r_foot"}),
    "14": ("front", {"r_hip": 4}, {"r_hip": 40}, {"r_leg", "r_foot"}),
    "15": ("side", {"trunk": -15, "r_shoulder": 0}, {"trunk": 70, "r_shoulder": 0}, {"trunk"}),
    "16": ("side", {"neck": -35}, {"neck": 45}, {"neck"}),
    "17": ("front", {"nose": 0}, {"nose": -1}, {"neck"}),
    "18": ("front", {"neck": 0}, {"neck": -35}, {"neck"}),
    "19": ("side", {"r_elbow": 90, "r_fingers": 0}, {"r_elbow": 90, "r_fingers": -70}, {"r_hand"}),
}
OTHERS = {
    "0": ("front", {}, {"r_shoulder": 160, "l_shoulder": 160}, ARM | {"l_arm", "l_forearm", "l_hand"}),
    "40": ("side", {"r_elbow": 90, "r_fingers": 0}, {"r_elbow": 90, "r_fingers": -70}, {"r_hand"},
           (("sensor", (150, 70)),), (("sensor", (150, 70)),)),
    "41": ("side", {"hip_drop": 20, "r_hip": 90, "r_knee": -90, "l_hip": 90, "l_knee": -90, "trunk": 25},
           {"hip_drop": 0}, {"trunk", "r_leg", "r_foot"}, (("chair", ()),), (("chair", ()),)),
}


def render(spec, mirror=False):
    view, start, end, moving = spec[:4]
    extras_start = spec[4] if len(spec) > 4 else ()
    extras_end = spec[5] if len(spec) > 5 else ()
    return picture(view, start, end, moving, extras_start, extras_end, mirror)


# Exercise id -> (joint, movement slug). Texts shown to people are translation keys.
CATALOGUE = {
    "1": ("Elbow", "elbow-extension-flexion"),
    "2": ("Shoulder", "shoulder-abduction-adduction"),
    "3": ("Shoulder", "shoulder-extension-flexion"),
    "4": ("Shoulder", "shoulder-horizontal-abduction-adduction"),
    "5": ("Shoulder", "shoulder-circumduction"),
    "6": ("Shoulder", "shoulder-external-internal-rotation"),
    "7": ("Wrist", "wrist-pronation-supination"),
    "8": ("Wrist", "wrist-extension-flexion"),
    "9": ("Wrist", "wrist-ulnar-radial-deviation"),
    "10": ("Ankle", "ankle-eversion-inversion"),
    "11": ("Ankle", "ankle-plantar-dorsi-flexion"),
    "12": ("Knee", "knee-extension-flexion"),
    "13": ("Hip", "hip-extension-flexion"),
    "14": ("Hip", "hip-abduction-adduction"),
    "15": ("Back", "back-extension-flexion"),
    "16": ("Neck", "neck-extension-flexion"),
    "17": ("Neck", "neck-rotation"),
    "18": ("Neck", "neck-lateral-flexion"),
    "19": ("Finger", "finger-extension-flexion"),
}
PLACEMENT = {
    "Elbow": "placement-upper-arm-and-forearm",
    "Shoulder": "placement-chest-and-upper-arm",
    "Wrist": "placement-forearm-and-hand",
    "Ankle": "placement-shin-and-foot",
    "Knee": "placement-thigh-and-shin",
    "Hip": "placement-pelvis-and-thigh",
    "Back": "placement-pelvis-and-upper-back",
    "Neck": "placement-upper-back-and-head",
    "Finger": "placement-hand-and-fingers",
}
HELP_VIDEO = "https://www.youtube.com/watch?v=orvel-help-2-5-1"


def exercise(key, joint, side, slug, placement):
    return {
        "id": key,
        "isPublic": True,
        "movement": "movement-" + slug,
        "devicePlacement": placement,
        "joint": joint,
        "side": side,
        "exerciseImageUrl": "storage:exercises/%s.png" % key,
        "instructions": [{"type": "text", "url": "", "comment": "instruction-" + slug}],
    }


def seed():
    exercises = {"0": exercise("0", "Other", "Other", "free-play", "placement-any-joint")}
    for key, (joint, slug) in CATALOGUE.items():
        exercises[key] = exercise(key, joint, "Right", slug, PLACEMENT[joint])
        left = str(int(key) + 20)
        exercises[left] = exercise(left, joint, "Left", slug, PLACEMENT[joint])
    exercises["40"] = exercise("40", "Finger", "Other", "grip-squeeze", "placement-linear-sensor-in-hand")
    exercises["41"] = exercise("41", "Other", "Other", "sit-to-stand", "placement-thigh-and-shin")
    exercises = dict(sorted(exercises.items(), key=lambda item: int(item[0])))
    workouts = {
        "1": {"id": "1", "name": "workout-shoulder-mobility", "imageUrl": "storage:exercises/2.png",
              "exercises": "2, 3, 4, 5, 6"},
        "2": {"id": "2", "name": "workout-elbow-and-wrist", "imageUrl": "storage:exercises/8.png",
              "exercises": "1 7 8 9"},
        "3": {"id": "3", "name": "workout-lower-limb", "imageUrl": "storage:exercises/12.png",
              "exercises": "10,11,12, 13 14"},
        "4": {"id": "4", "name": "workout-grip-strength", "imageUrl": "storage:exercises/40.png",
              "exercises": "40"},
    }
    return {
        "pluginVersion": {"2-5-1": HELP_VIDEO},
        "games": {
            "com-orvelrehab-hoopshot": {
                "gameName": "Hoop Shot",
                "developer": "Orvel Rehab",
                "description": "game-description-hoopshot",
                "androidLink": "com.orvelrehab.hoopshot",
                "iosLink": "com.orvelrehab.hoopshot",
                "howToLink": "https://www.orvelrehab.com/hoopshot/how-to-play",
                "videoUrl": "https://www.youtube.com/watch?v=orvel-hoopshot",
            }
        },
        "exercises": exercises,
        "workouts": workouts,
        "pictures": {"exercises/%s.png" % key: "pictures/exercise-%s.png" % key for key in exercises},
    }


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "cloud-seed")
    out = os.path.join(root, "pictures")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(root, "seed.json"), "w") as f:
        json.dump(seed(), f, indent=2)
        f.write("\n")
    images = {}
    for key, spec in RIGHT.items():
        images[key] = render(spec)
        images[str(int(key) + 20)] = render(spec, mirror=True)
    for key, spec in OTHERS.items():
        images[key] = render(spec)
    for key, image in sorted(images.items(), key=lambda item: int(item[0])):
        with open(os.path.join(out, "exercise-%s.png" % key), "wb") as f:
            f.write(image.png())
    print("wrote %d pictures to %s" % (len(images), os.path.normpath(out)))


if __name__ == "__main__":
    main()
