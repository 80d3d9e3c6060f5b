"""The 999 x 848 front panel: painted steel, charcoal sections, display window, legends and scales."""
import math

import numpy as np

from artlib import (ACCENT, BAND, CANVAS_H, CANVAS_W, CHARCOAL, DISPLAY, DRIVE_DIAL, FADER, FONT_BOLD,
                    FONT_BOLD_ITALIC, FONT_REGULAR, HIGHPASS_DIAL, INK, INK_LIGHT, LOWPASS_DIAL, PANEL, RECTS, Ink,
                    blend, blur, coverage, dial_frame, fader_cap_y, grid, knob_angle, noise, polar, rgb,
                    sd_round_rect, text_width)

TOP_BAND_H = 124

# charcoal sections behind control groups (x0, y0, x1, y1, corner radius)
FADER_SECTION = (12, 138, 392, 838, 10)
FILTER_SECTION = (404, 138, 704, 350, 10)

DISPLAY_WINDOW = (310, 26, 558, 99)      # glass behind the preset box
METER_WINDOW = (759, 35, 881, 73)       # black window behind the two LED bars


def rect_of(name):
    x, y, w, h = RECTS[name]
    return x, y, x + w, y + h


def centre_of(name):
    x, y, w, h = RECTS[name]
    return x + w / 2, y + h / 2


def grain(w, seed, sigma):
    """Fine dither that varies along x only: a faint vertical grain in the paint. Rows repeat, so the
    PNG row filter removes it and the opaque strips that carry background patches stay small."""
    return noise((1, w, 1), seed, sigma)


def paint_surface(img, seed):
    """Light grey painted steel: a soft top-left to bottom-right falloff, faint mottling and fine grain."""
    h, w, _ = img.shape
    x, y = grid(w, h)
    falloff = 0.018 - 0.030 * (0.65 * y / h + 0.35 * x / w)
    mottle = blur(noise((h, w), seed, 1.0), 22)
    mottle /= mottle.std()
    img[:] = PANEL[None, None, :] + (falloff + mottle * 0.004)[..., None]
    img += grain(w, seed + 1, 0.003)


def print_section(img, box, color, seed, px=1.0):
    x0, y0, x1, y1, r = box
    h, w, _ = img.shape
    x, y = grid(w, h)
    sd = sd_round_rect(x, y, x0, y0, x1, y1, r)
    cov = coverage(sd, px)
    shade = color + grain(w, seed, 0.0022)
    # ink sits flat on the paint, with a hair of sheen towards the light
    sheen = np.clip(1.0 - (y - y0) / max(1, (y1 - y0)), 0, 1) * 0.012
    img[:] = img * (1 - cov[..., None]) + (shade + sheen[..., None]) * cov[..., None]


def top_band(img):
    h, w, _ = img.shape
    x, y = grid(w, h)
    band = (y < TOP_BAND_H).astype(float)
    # a separate dark bezel plate: light catching its lower lip, a short soft shadow on the paint below
    base = BAND[None, None, :] + grain(w, 71, 0.0022) + (0.012 * (1 - y / TOP_BAND_H))[..., None]
    img[:] = img * (1 - band[..., None]) + base * band[..., None]
    lip = ((y > TOP_BAND_H - 3) & (y < TOP_BAND_H)).astype(float)
    blend(img, rgb("#4A4945"), lip * 0.9)
    lip2 = ((y > TOP_BAND_H - 1) & (y < TOP_BAND_H)).astype(float)
    blend(img, rgb("#121211"), lip2 * 0.9)
    below = y - TOP_BAND_H
    sh = np.where(below > 0, np.exp(-below / 3.0), 0.0) * 0.35
    blend(img, np.zeros(3), sh)


def recessed_window(img, box, glass, radius=4.0, depth=5.0):
    """A window set into the panel: dark rim, glass with a soft inner shadow from the top left."""
    x0, y0, x1, y1 = box
    h, w, _ = img.shape
    x, y = grid(w, h)
    rim = sd_round_rect(x, y, x0 - 2, y0 - 2, x1 + 2, y1 + 2, radius + 2)
    blend(img, rgb("#0A0A09"), coverage(rim) * 0.95)
    # lower-right outer edge catches the light
    edge = coverage(rim - 1.0) - coverage(rim)
    lit = np.clip(((x - x0) / (x1 - x0) + (y - y0) / (y1 - y0)) - 0.8, 0, 1)
    blend(img, rgb("#6A6862"), np.clip(-edge, 0, 1) * lit)
    sd = sd_round_rect(x, y, x0, y0, x1, y1, radius)
    cov = coverage(sd)
    g = glass[None, None, :] + grain(w, 33, 0.002)
    img[:] = img * (1 - cov[..., None]) + g * cov[..., None]
    inner = np.clip(-sd, 0, None)
    dist_tl = np.minimum(x - x0, y - y0)
    shadow = np.exp(-np.clip(dist_tl, 0, None) / depth) * 0.55 * cov
    blend(img, np.zeros(3), shadow)
    del inner


def screw(img, cx, cy, r=6.0, seed=0):
    h, w, _ = img.shape
    x0, y0 = int(cx - r - 6), int(cy - r - 6)
    x1, y1 = int(cx + r + 8), int(cy + r + 8)
    sub = img[y0:y1, x0:x1]
    x, y = grid(x1 - x0, y1 - y0, x0, y0)
    d = np.hypot(x - cx - 1.2, y - cy - 1.6) - r
    blend(sub, np.zeros(3), np.exp(-np.clip(d, 0, None) / 1.6) * 0.35 * (d > -r + 0.5))
    d = np.hypot(x - cx, y - cy)
    cov = coverage(d - r)
    t = np.clip(((x - cx) * -0.5 + (y - cy) * -0.8) / r, -1, 1)
    col = rgb("#9C9890")[None, None, :] + (0.16 * t)[..., None]
    sub[:] = sub * (1 - cov[..., None]) + col * cov[..., None]
    a = math.radians(35 + seed * 47)
    ux, uy = math.cos(a), math.sin(a)
    along = (x - cx) * ux + (y - cy) * uy
    across = -(x - cx) * uy + (y - cy) * ux
    slot = coverage(np.maximum(np.abs(across) - 0.9, np.abs(along) - r * 0.78)) * cov
    blend(sub, rgb("#3A3833"), slot)


def dial(ink, kind, spec, ox, oy, with_arc=True):
    """Tick marks and numbers of a knob's scale at the angles the frames really show."""
    cx, cy = ox + spec["cx"], oy + spec["cy"]
    major_w = 2.0 if kind == "drive" else 1.3
    minor_w = 1.3 if kind == "drive" else 0.9
    for value, label in spec["labels"]:
        a = knob_angle(dial_frame(kind, value))
        ink.tick(cx, cy, spec["tick_in"], spec["tick_major"], a, major_w)
        nx, ny = polar(cx, cy, spec["num_r"], a)
        ink.text(nx, ny, label, FONT_BOLD, spec["num_size"], tracking=0.2 if kind != "drive" else 0.5, anchor="mm")
    for value in spec["minors"]:
        a = knob_angle(dial_frame(kind, value))
        ink.tick(cx, cy, spec["tick_in"], spec["tick_minor"], a, minor_w)
    if with_arc:
        ss = ink.ss
        r = spec["tick_in"]
        wdt = max(1, int(round((1.1 if kind == "drive" else 0.8) * ss)))
        box = [(cx - r) * ss, (cy - r) * ss, (cx + r) * ss, (cy + r) * ss]
        # Pillow measures arcs clockwise from 3 o'clock
        ink.draw.arc(box, start=90 + 45, end=90 + 45 + 270, fill=255, width=wdt)


def fader_scale(ink, ox, oy):
    f = FADER
    sx = ox + f["slot_x"]
    for n in range(0, 11):
        y = oy + fader_cap_y(dial_frame("fader", n / 10.0))
        ink.rect(sx - f["cap_w"] / 2 - 16, y - 1.0, sx - f["cap_w"] / 2 - 4, y + 1.0)
        ink.rect(sx + f["cap_w"] / 2 + 4, y - 1.0, sx + f["cap_w"] / 2 + 16, y + 1.0)
        ink.text(sx - f["cap_w"] / 2 - 36, y + 0.5, str(n), FONT_BOLD, 15, anchor="mm")
        ink.text(sx + f["cap_w"] / 2 + 36, y + 0.5, str(n), FONT_BOLD, 15, anchor="mm")
        if n < 10:
            ym = oy + fader_cap_y(dial_frame("fader", (n + 0.5) / 10.0))
            ink.rect(sx - f["cap_w"] / 2 - 11, ym - 0.6, sx - f["cap_w"] / 2 - 4, ym + 0.6)
            ink.rect(sx + f["cap_w"] / 2 + 4, ym - 0.6, sx + f["cap_w"] / 2 + 11, ym + 0.6)


def fader_slot(img, ox, oy):
    f = FADER
    sx = ox + f["slot_x"]
    box = (sx - f["slot_w"] / 2, oy + f["slot_top"], sx + f["slot_w"] / 2, oy + f["slot_bottom"])
    h, w, _ = img.shape
    x0, y0, x1, y1 = int(box[0]) - 8, int(box[1]) - 8, int(box[2]) + 8, int(box[3]) + 8
    sub = img[y0:y1, x0:x1]
    x, y = grid(x1 - x0, y1 - y0, x0, y0)
    outer = sd_round_rect(x, y, box[0] - 2, box[1] - 2, box[2] + 2, box[3] + 2, 5)
    blend(sub, rgb("#4B4A46"), coverage(outer) * 0.8)  # worn metal lip
    sd = sd_round_rect(x, y, *box, 4)
    cov = coverage(sd)
    blend(sub, rgb("#050505"), cov)
    shadow = np.exp(-np.clip(x - box[0], 0, None) / 3.0) * 0.5 + np.exp(-np.clip(y - box[1], 0, None) / 5.0) * 0.5
    blend(sub, rgb("#000000"), np.clip(shadow, 0, 1) * cov)
    # a faint glint of the guide rod deep in the slot
    rod = coverage(np.abs(x - sx - 0.5) - 0.6) * cov
    blend(sub, rgb("#3C3B38"), rod * 0.9)


def meter_scale(ink_light, ox, oy):
    """dB marks under the LED bars: level a lights floor(38 a) segments of 3 units from x = 9."""
    for db, label in [(-20, "-20"), (-12, "-12"), (-6, "-6"), (-3, "-3"), (0, "0")]:
        a = 10 ** (db / 20.0)
        k = min(37, int(math.floor(np.float32(a) * np.float32(38.0))))
        x = ox + 9 + 3 * k - 1.5
        ink_light.rect(x - 0.5, oy + 0.0, x + 0.5, oy + 4.0)
        ink_light.text(x, oy + 10.5, label, FONT_BOLD, 8.0, anchor="mm")


def logo(img, box):
    x0, y0, x1, y1 = box
    w = x1 - x0
    ink = Ink(CANVAS_W, CANVAS_H)
    size = 40.0
    while text_width("VK7R", FONT_BOLD_ITALIC, size * 1.05, 1.0) < w and size < 120:
        size += 1.0
    ink.text((x0 + x1) / 2, y0, "VK7R", FONT_BOLD_ITALIC, size, tracking=1.0, anchor="mt")
    mask = ink.mask()
    # a crisp emboss: dark shadow down-right, light edge up-left, then the charcoal letters
    shifted = np.zeros_like(mask)
    shifted[1:, 1:] = mask[:-1, :-1]
    blend(img, rgb("#F2EFE8"), np.clip(np.roll(np.roll(mask, -1, 0), -1, 1) - mask, 0, 1) * 0.6)
    blend(img, rgb("#1A1917"), mask)
    return size


def build():
    img = np.zeros((CANVAS_H, CANVAS_W, 3))
    paint_surface(img, 1)
    top_band(img)
    print_section(img, FADER_SECTION, CHARCOAL, 5)
    print_section(img, FILTER_SECTION, CHARCOAL, 6)

    recessed_window(img, DISPLAY_WINDOW, DISPLAY, radius=5, depth=6)
    recessed_window(img, METER_WINDOW, rgb("#080808"), radius=3, depth=3)

    # faint hairlines between the groups in the top band
    dark = Ink(CANVAS_W, CANVAS_H)
    light = Ink(CANVAS_W, CANVAS_H)
    accent = Ink(CANVAS_W, CANVAS_H)

    hair = Ink(CANVAS_W, CANVAS_H)
    for x in (268, 748):
        hair.rect(x, 14, x + 1, 110)
    blend(img, rgb("#5A5954"), hair.mask())

    # ---- top band legends
    for name, label in (("intrimKnob", "INPUT"), ("outtrimKnob", "OUTPUT"), ("drymixKnob", "MIX")):
        cx, _ = centre_of(name)
        light.text(cx, 90, label, FONT_BOLD, 10.5, tracking=1.6, anchor="mm")
    light.text((centre_of("intrimKnob")[0] + centre_of("outtrimKnob")[0]) / 2, 107, "TRIM  dB", FONT_REGULAR, 8.0, tracking=1.2, anchor="mm")
    light.text(centre_of("drymixKnob")[0], 107, "DRY  %  WET", FONT_REGULAR, 8.0, tracking=1.0, anchor="mm")

    light.text((DISPLAY_WINDOW[0] + DISPLAY_WINDOW[2]) / 2, 112, "PRESET", FONT_BOLD, 10.5, tracking=3.0,
               anchor="mm")
    mx = RECTS["meterLeft"][0]
    light.text(889.5, 45.5, "L", FONT_BOLD, 10, anchor="lm")
    light.text(889.5, 62.5, "R", FONT_BOLD, 10, anchor="lm")
    meter_scale(light, mx, 79)

    # ---- fader section
    fx, fy = RECTS["divuraviSlider"][:2]
    slot_cx = fx + FADER["slot_x"]
    light.text(slot_cx, 162, "DIVURAVI", FONT_BOLD, 20, tracking=5.0, anchor="mm")
    accent.text(slot_cx, 184, "SAMPLE  RATE  REDUCTION", FONT_BOLD, 8.5, tracking=2.0, anchor="mm")
    fader_scale(light, fx, fy)

    # ---- filter section
    hx, hy = RECTS["hpKnob"][:2]
    lx, ly = RECTS["lpKnob"][:2]
    light.text(hx + HIGHPASS_DIAL["cx"], 176, "HIGH PASS", FONT_BOLD, 12.5, tracking=2.2, anchor="mm")
    light.text(lx + LOWPASS_DIAL["cx"], 176, "LOW PASS", FONT_BOLD, 12.5, tracking=2.2, anchor="mm")
    accent.text(hx + HIGHPASS_DIAL["cx"], 193, "Hz", FONT_BOLD, 8.5, tracking=1.0, anchor="mm")
    accent.text(lx + LOWPASS_DIAL["cx"], 193, "Hz", FONT_BOLD, 8.5, tracking=1.0, anchor="mm")
    dial(light, "highpass", HIGHPASS_DIAL, hx, hy)
    dial(light, "lowpass", LOWPASS_DIAL, lx, ly)

    # ---- overdrive, drive, auto gain (on the grey)
    ox, oy, ow, oh = RECTS["overDriveToggle"]
    dark.text(ox + ow / 2, 158, "OVERDRIVE", FONT_BOLD, 15, tracking=3.2, anchor="mm")
    dx, dy, dw, dh = RECTS["driveKnob"]
    dial(dark, "drive", DRIVE_DIAL, dx, dy)
    dark.text(dx + DRIVE_DIAL["cx"], dy + dh + 19, "DRIVE", FONT_BOLD, 24, tracking=7.0, anchor="mm")
    ax, ay, aw, ah = RECTS["autoGainToggle"]
    dark.text(ax + aw / 2 + 3, ay - 14, "AUTO GAIN", FONT_BOLD, 11.5, tracking=1.8, anchor="mm")

    # ---- the maker's badge in the right-hand column
    bx0, bx1 = 842, 988
    size = logo(img, (bx0, 388, bx1, 470))
    stripe_y = 388 + size * 0.86
    for i, col in enumerate(("#D8502A", "#E2892F", "#E6B43A")):
        yy = stripe_y + i * 6
        sub = Ink(CANVAS_W, CANVAS_H)
        sub.poly([(bx0 + 4, yy), (bx1 - 2, yy), (bx1 - 4, yy + 3.4), (bx0 + 2, yy + 3.4)])
        blend(img, rgb(col), sub.mask())
    dark.text((bx0 + bx1) / 2, stripe_y + 34, "12-BIT SAMPLER", FONT_BOLD, 10.5, tracking=2.4, anchor="mm")
    dark.text((bx0 + bx1) / 2, stripe_y + 49, "COLOUR PROCESSOR", FONT_REGULAR, 9.0, tracking=2.0, anchor="mm")

    blend(img, INK, dark.mask())
    blend(img, INK_LIGHT, light.mask())
    blend(img, ACCENT, accent.mask())

    fader_slot(img, fx, fy)

    for i, (sx, sy) in enumerate(((414, 834), (985, 834), (985, 140))):
        screw(img, sx, sy, seed=i)
    return img
