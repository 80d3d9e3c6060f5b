#!/usr/bin/python3
"""Regenerates the thirteen panel images and the contact sheet.

    /usr/bin/python3 tools/art/make_art.py [--out resources/images] [--sheet docs/contact-sheet.png] [--jobs 4]

Then checks them (sizes, modes, distinct frames, seam-free opaque strips) with check_art.py.
"""
import argparse
import os
import struct
import sys
import time
import zlib
from multiprocessing import Pool

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import background  # noqa: E402
import controls  # noqa: E402
from artlib import (DRIVE_DIAL, HIGHPASS_DIAL, IMAGES, LOWPASS_DIAL, OPAQUE_STRIP_RECT, RECTS,  # noqa: E402
                    knob_angle, to_u8)

KNOBS = {
    "drive": dict(spec=DRIVE_DIAL, ribs=60, lift=1.6),
    "lowpass": dict(spec=LOWPASS_DIAL, ribs=24, lift=0.8),
    "highpass": dict(spec=HIGHPASS_DIAL, ribs=24, lift=0.8),
}

_bg = None  # quantised background as floats, shared with the worker processes


def _init(bg):
    global _bg
    _bg = bg


def patch_for(key):
    x, y, w, h = RECTS[OPAQUE_STRIP_RECT[key]]
    return _bg[y:y + h, x:x + w]


def render_frame(job):
    key, f = job
    if key in KNOBS:
        kn = KNOBS[key]
        out = controls.knob_frame(patch_for(key), kn["spec"], knob_angle(f), kn["ribs"], kn["lift"], seed=f)
        return to_u8(out)
    if key == "fader":
        return to_u8(controls.fader_frame(patch_for(key), f))
    if key == "ring":
        return to_u8(controls.ring_frame(f))
    if key == "meter":
        return to_u8(controls.meter_frame(f))
    if key in ("save", "delete", "previous", "next"):
        return to_u8(controls.button_frame(key, held=(f == 1)))
    if key == "overdrive":
        return to_u8(controls.switch_frame(182, 166, on=(f == 0)))
    if key == "autogain":
        return to_u8(controls.switch_frame(91, 166, on=(f == 0), narrow=True))
    raise KeyError(key)


def _chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)


def save_png(arr, path):
    """8-bit RGB or RGBA PNG with every row unfiltered (filter type 0) and zlib level 9.

    The strips are dominated by rows that repeat the background patch, which deflate finds anyway;
    unfiltered rows decode measurably faster through libpng than Up/Paeth rows, and the editor decodes
    more than 40 million pixels when it opens."""
    h, w, c = arr.shape
    raw = np.hstack([np.zeros((h, 1), np.uint8), arr.reshape(h, w * c)]).tobytes()
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 2 if c == 3 else 6, 0, 0, 0)
    with open(path, "wb") as fh:
        fh.write(b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", ihdr) + _chunk(b"IDAT", zlib.compress(raw, 9))
                 + _chunk(b"IEND", b""))


def contact_sheet(images, path):
    """The background at half size beside a few frames of every strip."""
    bg = Image.fromarray(images["background"]).resize((500, 424), Image.LANCZOS)
    picks = {
        "drive": [0, 40, 77, 119], "fader": [0, 60, 119], "lowpass": [0, 60, 119], "highpass": [0, 60, 119],
        "ring": [64, 32, 0, 96, 128], "meter": [0, 19, 37], "save": [0, 1], "delete": [0, 1],
        "previous": [0, 1], "next": [0, 1], "overdrive": [0, 1], "autogain": [0, 1],
    }
    tiles = []
    for key, frames in picks.items():
        name, fw, fh, n, _ = IMAGES[key]
        strip = images[key]
        row = []
        for f in frames:
            fr = Image.fromarray(strip[f * fh:(f + 1) * fh])
            scale = 0.5 if fh > 300 else (1.0 if fh > 60 else 1.0)
            if key == "meter":
                scale = 1.5
            fr = fr.resize((max(1, int(fw * scale)), max(1, int(fh * scale))), Image.LANCZOS)
            row.append(fr)
        tiles.append(row)
    pad = 8
    col_x = 500 + 2 * pad
    layout = []
    x, y, line_h = col_x, pad, 0
    max_w = 1400
    for row in tiles:
        rw = sum(t.width for t in row) + pad * (len(row) - 1)
        if x + rw > max_w and x > col_x:
            x, y, line_h = col_x, y + line_h + pad * 2, 0
        for t in row:
            if x + t.width > max_w:
                x, y, line_h = col_x, y + line_h + pad, 0
            layout.append((t, x, y))
            x += t.width + pad
            line_h = max(line_h, t.height)
        x += pad * 2
    total_h = max(424 + 2 * pad, y + line_h + pad)
    sheet = Image.new("RGB", (max_w, total_h), (60, 60, 58))
    checker = Image.new("RGB", (max_w, total_h), (96, 94, 90))
    sheet.paste(bg, (pad, pad))
    for t, tx, ty in layout:
        if t.mode == "RGBA":
            sheet.paste(checker.crop((tx, ty, tx + t.width, ty + t.height)), (tx, ty))
            sheet.paste(t, (tx, ty), t)
        else:
            sheet.paste(t, (tx, ty))
    sheet.save(path, optimize=True)


def main():
    ap = argparse.ArgumentParser()
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    ap.add_argument("--out", default=os.path.join(root, "resources", "images"))
    ap.add_argument("--sheet", default=os.path.join(root, "docs", "contact-sheet.png"))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--only", nargs="*", help="render only these images (keys of IMAGES)")
    args = ap.parse_args()

    t0 = time.time()
    bg_u8 = to_u8(background.build())
    bg = bg_u8.astype(np.float64) / 255.0
    images = {"background": bg_u8}
    keys = [k for k in IMAGES if k != "background" and (not args.only or k in args.only)]
    with Pool(args.jobs, initializer=_init, initargs=(bg,)) as pool:
        for key in keys:
            n = IMAGES[key][3]
            frames = pool.map(render_frame, [(key, f) for f in range(n)], chunksize=4)
            images[key] = np.concatenate(frames, axis=0)
            print(f"{key:10s} {images[key].shape[1]}x{images[key].shape[0]}  {time.time() - t0:6.1f} s", flush=True)

    os.makedirs(args.out, exist_ok=True)
    with Pool(args.jobs) as pool:
        pool.starmap(save_png, [(arr, os.path.join(args.out, IMAGES[key][0])) for key, arr in images.items()])
    if not args.only:
        os.makedirs(os.path.dirname(args.sheet), exist_ok=True)
        contact_sheet(images, args.sheet)
    print(f"done in {time.time() - t0:.1f} s")


if __name__ == "__main__":
    main()
