#!/usr/bin/python3
"""Composes the panel from the shipped images as the editor lays them out, for looking at the art
without building the plug-in.

    /usr/bin/python3 tools/art/compose.py OUT.png [--images DIR] [--small OUT_549.png]
"""
import argparse
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from artlib import IMAGES, RECTS  # noqa: E402

# (image key, rectangle, frame, size drawn): a plausible moment of use
PLACES = [
    ("drive", "driveKnob", 77, None), ("fader", "divuraviSlider", 36, None),
    ("ring", "intrimKnob", 20, (55, 55)), ("ring", "outtrimKnob", 0, (55, 55)), ("ring", "drymixKnob", 128, (55, 55)),
    ("lowpass", "lpKnob", 90, None), ("highpass", "hpKnob", 10, None),
    ("save", "saveButton", 0, (45, 45)), ("delete", "deleteButton", 0, (45, 45)),
    ("previous", "previousPresetButton", 0, (45, 45)), ("next", "nextPresetButton", 1, (45, 45)),
    ("meter", "meterLeft", 27, None), ("meter", "meterRight", 31, None),
    ("overdrive", "overDriveToggle", 0, None), ("autogain", "autoGainToggle", 1, (45, 83)),
]


def compose(folder):
    bg = Image.open(os.path.join(folder, IMAGES["background"][0])).convert("RGBA")
    for key, rect, frame, size in PLACES:
        name, fw, fh, n, _ = IMAGES[key]
        strip = Image.open(os.path.join(folder, name)).convert("RGBA")
        fr = strip.crop((0, frame * fh, fw, (frame + 1) * fh))
        if size:
            fr = fr.resize(size, Image.LANCZOS)
        x, y = RECTS[rect][:2]
        bg.alpha_composite(fr, (x, y))
    return bg.convert("RGB")


def main():
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--images", default=os.path.join(root, "resources", "images"))
    ap.add_argument("--small")
    a = ap.parse_args()
    im = compose(a.images)
    im.save(a.out)
    if a.small:
        im.resize((549, 466), Image.LANCZOS).save(a.small)


if __name__ == "__main__":
    main()
