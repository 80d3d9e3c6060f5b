#!/usr/bin/python3
"""Checks the shipped panel images.

- every image has its fixed size, frame count and colour type (opaque RGB or RGBA);
- no two neighbouring frames of a strip are identical (except the ring's two unlit centre frames 0 and 65);
- every frame of an opaque strip, pasted on the background at its design rectangle, meets the background
  without a seam: the outer band of the frame equals the background pixel for pixel;
- the version-label corner is dark and empty;
- decoded size of the whole set (as the editor holds it: RGB 3 bytes, ARGB 4 bytes per pixel).

    /usr/bin/python3 tools/art/check_art.py [resources/images]
Exit status 1 on any failure.
"""
import os
import sys
import time
import zlib

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from artlib import IMAGES, OPAQUE_STRIP_RECT, RECTS, frame_linear, frame_power  # noqa: E402

# the frames the knob styles pick for these values; the printed scales are placed with the same rules
FRAME_RULE_CASES = [
    (frame_power, 0.1, 0.1, 4.0, 0), (frame_power, 0.5, 0.1, 4.0, 61), (frame_power, 1.0, 0.1, 4.0, 77),
    (frame_power, 2.0, 0.1, 4.0, 96), (frame_power, 4.0, 0.1, 4.0, 119),
    (frame_linear, 20.1, 20, 3000, 1), (frame_linear, 0.01, 0, 1, 2),
    (frame_linear, 1000, 100, 20000, 6), (frame_linear, 10050, 100, 20000, 60), (frame_linear, 20000, 100, 20000, 119),
]

SEAM_BAND = 3  # pixels along each edge of a frame that must equal the background


def load(folder, key):
    name = IMAGES[key][0]
    return Image.open(os.path.join(folder, name))


def main():
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "images")
    failures = []
    for rule, value, lo, hi, want in FRAME_RULE_CASES:
        got = rule(value, lo, hi)
        if got != want:
            failures.append(f"{rule.__name__}({value}) in {lo}..{hi} gives frame {got}, want {want}")
    arrays = {}
    total_png = total_decoded = 0
    t0 = time.time()
    for key, (name, fw, fh, n, opaque) in IMAGES.items():
        im = load(folder, key)
        want_mode = "RGB" if opaque else "RGBA"
        if im.size != (fw, fh * n):
            failures.append(f"{name}: size {im.size}, want {(fw, fh * n)}")
        if im.mode != want_mode:
            failures.append(f"{name}: mode {im.mode}, want {want_mode}")
        arr = np.asarray(im)
        arrays[key] = arr
        total_png += os.path.getsize(os.path.join(folder, name))
        total_decoded += fw * fh * n * (3 if opaque else 4)
        if n > 1:
            frames = arr.reshape(n, fh, fw, -1)
            for f in range(1, n):
                if key == "ring" and f == 65:
                    continue
                if np.array_equal(frames[f], frames[f - 1]):
                    failures.append(f"{name}: frames {f - 1} and {f} are identical")
    decode_s = time.time() - t0

    bg = arrays["background"].astype(int)
    worst = {}
    for key, rect in OPAQUE_STRIP_RECT.items():
        name, fw, fh, n, _ = IMAGES[key]
        x, y, w, h = RECTS[rect]
        if (w, h) != (fw, fh):
            failures.append(f"{name}: frame {fw}x{fh} differs from its rectangle {w}x{h}")
            continue
        patch = bg[y:y + h, x:x + w]
        band = np.zeros((h, w), bool)
        band[:SEAM_BAND, :] = band[-SEAM_BAND:, :] = band[:, :SEAM_BAND] = band[:, -SEAM_BAND:] = True
        frames = arrays[key].reshape(n, fh, fw, 3).astype(int)
        diff = np.abs(frames - patch[None]).max(axis=3)
        edge = diff[:, band].max()
        # the composite: frame pasted on the background; compare across each seam (outside vs inside pixel)
        worst[key] = int(edge)
        if edge != 0:
            failures.append(f"{name}: edge band differs from the background by up to {edge}")
        for f in (0, n // 2, n - 1):
            comp = bg.copy()
            comp[y:y + h, x:x + w] = frames[f]
            seams = [np.abs(comp[y:y + h, x] - comp[y:y + h, x - 1]).max(),
                     np.abs(comp[y:y + h, x + w - 1] - comp[y:y + h, min(x + w, 998)]).max(),
                     np.abs(comp[y, x:x + w] - comp[y - 1, x:x + w]).max(),
                     np.abs(comp[y + h - 1, x:x + w] - comp[min(y + h, 847), x:x + w]).max()]
            base = [np.abs(bg[y:y + h, x] - bg[y:y + h, x - 1]).max(),
                    np.abs(bg[y:y + h, x + w - 1] - bg[y:y + h, min(x + w, 998)]).max(),
                    np.abs(bg[y, x:x + w] - bg[y - 1, x:x + w]).max(),
                    np.abs(bg[y + h - 1, x:x + w] - bg[min(y + h, 847), x:x + w]).max()]
            if any(s > b for s, b in zip(seams, base)):
                failures.append(f"{name}: frame {f} shows a seam on the background ({seams} vs {base})")

    vx, vy, vw, vh = RECTS["versionLabel"]
    corner = bg[vy:vy + vh, vx:vx + vw]
    if corner.mean() > 70 or corner.std() > 6:
        failures.append(f"version corner not dark and empty (mean {corner.mean():.1f}, std {corner.std():.1f})")

    print(f"PNG bytes total: {total_png} ({total_png / 1e6:.2f} MB)")
    print(f"decoded bytes total: {total_decoded} ({total_decoded / 1e6:.1f} MB)")
    print(f"Pillow decode of all images: {decode_s:.2f} s")
    print("opaque strips, largest edge difference from the background:", worst)
    if failures:
        print("FAILED:\n  " + "\n  ".join(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
