"""Shared pieces of the VK7R panel artwork: palette, layout, frame rules and drawing helpers.

Everything is drawn in floating point (sRGB values 0..1), anti-aliased either by
supersampling (text, tick marks: drawn with Pillow at SS times the size and
reduced) or analytically from signed distances (panels, bezels, knob bodies).
All noise comes from fixed seeds, so every run writes the same bytes.
"""
import math
import os

import numpy as np
from scipy import ndimage
from PIL import Image, ImageDraw, ImageFilter, ImageFont

SS = 4  # supersampling factor for text and printed marks

# ---------------------------------------------------------------- palette
def rgb(hexstr):
    hexstr = hexstr.lstrip("#")
    return np.array([int(hexstr[i:i + 2], 16) / 255.0 for i in (0, 2, 4)])


PANEL = rgb("#C8C3B8")       # warm light-grey painted steel
PANEL_DARK = rgb("#B3AEA3")
CHARCOAL = rgb("#2E2E2C")    # printed sections behind control groups
BAND = rgb("#262624")        # top bezel band (meters, display, trims)
INK = rgb("#24231F")         # legends on grey
INK_LIGHT = rgb("#E8E4DA")   # legends on charcoal
ACCENT = rgb("#D8502A")      # pointer lines, lit LEDs, meter top
DISPLAY = rgb("#0E1613")     # preset display glass

# light comes from the top left, a little in front of the panel
LIGHT = np.array([-0.45, -0.62, 0.9])
LIGHT = LIGHT / np.linalg.norm(LIGHT)
SHADOW_OFFSET = (3.0, 4.5)   # short drop shadows towards the bottom right, in design units

# ---------------------------------------------------------------- fonts
FONT_DIR = "/usr/share/fonts/opentype/b612"
FONT_REGULAR = os.path.join(FONT_DIR, "B612-Regular.otf")
FONT_BOLD = os.path.join(FONT_DIR, "B612-Bold.otf")
FONT_BOLD_ITALIC = os.path.join(FONT_DIR, "B612-BoldItalic.otf")

_font_cache = {}


def font(path, size):
    key = (path, round(size * 8))
    if key not in _font_cache:
        _font_cache[key] = ImageFont.truetype(path, max(1, int(round(size))))
    return _font_cache[key]


# ---------------------------------------------------------------- layout of the 999 x 848 canvas
CANVAS_W, CANVAS_H = 999, 848

RECTS = {
    "driveKnob": (494, 356, 334, 405),
    "divuraviSlider": (22, 196, 359, 616),
    "intrimKnob": (33, 22, 55, 55),
    "outtrimKnob": (101, 22, 55, 55),
    "drymixKnob": (170, 22, 55, 55),
    "lpKnob": (554, 216, 104, 124),
    "hpKnob": (424, 208, 112, 128),
    "overDriveToggle": (712, 174, 182, 166),
    "autoGainToggle": (850, 603, 45, 83),
    "presetBox": (319, 35, 230, 55),
    "saveButton": (655, 31, 45, 90),
    "deleteButton": (696, 31, 45, 90),
    "previousPresetButton": (568, 32, 45, 90),
    "nextPresetButton": (601, 32, 45, 90),
    "meterLeft": (756, 31, 128, 29),
    "meterRight": (756, 48, 128, 29),
    "versionLabel": (894, 5, 100, 30),
}

# (file, frame width, frame height, frames, opaque?)
IMAGES = {
    "background": ("Background_999x848.png", 999, 848, 1, True),
    "drive": ("BigKnob_334x405.png", 334, 405, 120, True),
    "fader": ("Fader_359x616.png", 359, 616, 120, True),
    "ring": ("Ring_64x64.png", 64, 64, 130, False),
    "lowpass": ("smallkb2_104x124.png", 104, 124, 120, True),
    "highpass": ("smallkb1_112x128.png", 112, 128, 120, True),
    "save": ("Save_60x60.png", 60, 60, 2, False),
    "delete": ("Delete_60x60.png", 60, 60, 2, False),
    "previous": ("LeftPreset_60x60.png", 60, 60, 2, False),
    "next": ("RightPreset_60x60.png", 60, 60, 2, False),
    "overdrive": ("drive_switch_182x166.png", 182, 166, 2, False),
    "autogain": ("AG_Button.png", 91, 166, 2, False),
    "meter": ("LevelMeter_128x29.png", 128, 29, 38, False),
}

# opaque strips and the rectangle whose background patch they carry
OPAQUE_STRIP_RECT = {"drive": "driveKnob", "fader": "divuraviSlider",
                     "lowpass": "lpKnob", "highpass": "hpKnob"}

# ---------------------------------------------------------------- frame rules (as the knob styles compute them)
def frame_power(value, lo, hi):
    """Drive knob: ceil(p^0.3 * 119) in single precision. The slider's value and range ends come from a
    single-precision parameter, so all three are the float values widened to double."""
    v, lo, hi = (float(np.float32(t)) for t in (value, lo, hi))
    p = np.float32((v - lo) / (hi - lo))
    t = np.float32(np.power(p, np.float32(0.3), dtype=np.float32))
    return int(math.ceil(float(np.float32(t * np.float32(119.0)))))


def frame_linear(value, lo, hi):
    """Fader and the two filter knobs: ceil(p * 119) in double precision."""
    v, lo, hi = (float(np.float32(t)) for t in (value, lo, hi))
    p = (v - lo) / (hi - lo)
    return int(math.ceil(p * 119.0))


SWEEP = 270.0  # degrees, clockwise from lower left (frame 0) over the top to lower right (frame 119)


def knob_angle(frame, frames=120):
    """Pointer angle in degrees clockwise from 12 o'clock for a 120-frame knob strip."""
    return -SWEEP / 2 + SWEEP * frame / (frames - 1)


def polar(cx, cy, r, deg):
    a = math.radians(deg)
    return cx + r * math.sin(a), cy - r * math.cos(a)


# dial descriptions shared by the background (which prints them) and the strips (which carry the same patch)
# knob centre inside its frame, radius of the body, tick radii and number radius, in design units
DRIVE_DIAL = dict(cx=167.0, cy=238.0, body=100.0, tick_in=112.0, tick_major=127.0, tick_minor=120.0,
                  num_r=146.0, num_size=17.0,
                  labels=[(0.1, "0.1"), (0.2, ".2"), (0.5, ".5"), (1.0, "1"), (2.0, "2"), (3.0, "3"), (4.0, "4")],
                  minors=[0.15, 0.3, 0.4, 0.75, 1.5, 2.5, 3.5])
LOWPASS_DIAL = dict(cx=52.0, cy=64.0, body=25.0, tick_in=30.5, tick_major=36.5, tick_minor=34.0,
                    num_r=44.5, num_size=9.5,
                    labels=[(100, "100"), (5000, "5k"), (10000, "10k"), (15000, "15k"), (20000, "20k")],
                    minors=[2500, 7500, 12500, 17500])
HIGHPASS_DIAL = dict(cx=56.0, cy=66.0, body=26.0, tick_in=31.5, tick_major=37.5, tick_minor=35.0,
                     num_r=46.0, num_size=9.5,
                     labels=[(20, "20"), (1000, "1k"), (2000, "2k"), (3000, "3k")],
                     minors=[500, 1500, 2500])

RANGES = {"drive": (0.1, 4.0), "lowpass": (100.0, 20000.0), "highpass": (20.0, 3000.0), "fader": (0.0, 1.0)}


def dial_frame(kind, value):
    lo, hi = RANGES[kind]
    return frame_power(value, lo, hi) if kind == "drive" else frame_linear(value, lo, hi)


# fader geometry inside its 359 x 616 frame
FADER = dict(slot_x=178.0, cap_w=92.0, cap_h=58.0, travel_top=52.0, travel_bottom=562.0,
             slot_top=34.0, slot_bottom=580.0, slot_w=12.0)


def fader_cap_y(frame):
    """Centre of the fader cap for a frame: bottom at frame 0, top at frame 119."""
    f = FADER
    return f["travel_bottom"] - (f["travel_bottom"] - f["travel_top"]) * frame / 119.0


# ---------------------------------------------------------------- arrays and compositing
def blend(dst, color, alpha):
    """dst (h, w, 3) float; color rgb or (h, w, 3); alpha (h, w) coverage*opacity."""
    a = alpha[..., None]
    dst *= (1.0 - a)
    dst += a * np.asarray(color)
    return dst


def over(dst_rgb, src_rgba):
    """Composite a straight-alpha float RGBA layer over an RGB array."""
    a = src_rgba[..., 3:4]
    return dst_rgb * (1 - a) + src_rgba[..., :3] * a


def over_rgba(dst, src):
    """Straight-alpha RGBA over straight-alpha RGBA."""
    sa = src[..., 3:4]
    da = dst[..., 3:4]
    oa = sa + da * (1 - sa)
    with np.errstate(invalid="ignore", divide="ignore"):
        oc = (src[..., :3] * sa + dst[..., :3] * da * (1 - sa)) / np.where(oa > 0, oa, 1)
    return np.concatenate([oc, oa], axis=-1)


def downsample(arr, factor):
    """Box-filter reduction of an (H, W, ...) array by an integer factor."""
    if factor == 1:
        return arr
    h, w = arr.shape[0] // factor, arr.shape[1] // factor
    arr = arr[:h * factor, :w * factor]
    shape = (h, factor, w, factor) + arr.shape[2:]
    return arr.reshape(shape).mean(axis=(1, 3))


def downsample_rgba(premul, factor):
    """Reduce a premultiplied RGBA array and return it straight (un-premultiplied)."""
    small = downsample(premul, factor)
    a = small[..., 3:4]
    with np.errstate(invalid="ignore", divide="ignore"):
        c = np.where(a > 1e-6, small[..., :3] / np.maximum(a, 1e-6), 0.0)
    return np.concatenate([np.clip(c, 0, 1), np.clip(a, 0, 1)], axis=-1)


def to_u8(arr):
    return np.clip(np.round(arr * 255.0), 0, 255).astype(np.uint8)


def noise(shape, seed, sigma):
    return np.random.default_rng(seed).normal(0.0, sigma, shape)


def blur(arr, radius):
    """Gaussian blur (sigma in pixels) of a float array over its first two axes."""
    sigma = (radius, radius) + (0,) * (arr.ndim - 2)
    return ndimage.gaussian_filter(arr, sigma, mode="nearest")


# ---------------------------------------------------------------- signed distances (design units, pixel centres at +0.5)
def grid(w, h, ox=0.0, oy=0.0, scale=1.0):
    """Pixel-centre coordinates of an array of w x h pixels whose top left is at (ox, oy) in design units,
    each pixel being 1/scale units."""
    xs = ox + (np.arange(w) + 0.5) / scale
    ys = oy + (np.arange(h) + 0.5) / scale
    return np.meshgrid(xs, ys)


def sd_round_rect(x, y, rx0, ry0, rx1, ry1, radius):
    cx, cy = (rx0 + rx1) / 2, (ry0 + ry1) / 2
    hx, hy = (rx1 - rx0) / 2 - radius, (ry1 - ry0) / 2 - radius
    qx = np.abs(x - cx) - hx
    qy = np.abs(y - cy) - hy
    outside = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    inside = np.minimum(np.maximum(qx, qy), 0)
    return outside + inside - radius


def sd_circle(x, y, cx, cy, r):
    return np.hypot(x - cx, y - cy) - r


def coverage(sd, px=1.0):
    """Anti-aliased coverage from a signed distance (negative inside); px = size of one pixel in units."""
    return np.clip(0.5 - sd / px, 0.0, 1.0)


# ---------------------------------------------------------------- printed marks (Pillow at SS x)
class Ink:
    """A supersampled coverage mask for one ink colour over a region of w x h design units."""

    def __init__(self, w, h, ss=SS):
        self.ss = ss
        self.img = Image.new("L", (int(round(w * ss)), int(round(h * ss))), 0)
        self.draw = ImageDraw.Draw(self.img)

    def text(self, x, y, s, path, size, tracking=0.0, anchor="mm"):
        """Text with letter spacing `tracking` (design units); anchor: l/m/r + t/m/b/s (as Pillow)."""
        ss = self.ss
        f = font(path, size * ss)
        widths = [f.getlength(c) for c in s]
        total = sum(widths) + tracking * ss * (len(s) - 1)
        h_anchor, v_anchor = anchor[0], anchor[1]
        if h_anchor == "m":
            x0 = x * ss - total / 2
        elif h_anchor == "r":
            x0 = x * ss - total
        else:
            x0 = x * ss
        for c, wc in zip(s, widths):
            self.draw.text((x0, y * ss), c, font=f, fill=255, anchor="l" + v_anchor)
            x0 += wc + tracking * ss
        return total / ss

    def line(self, x0, y0, x1, y1, width):
        ss = self.ss
        self.draw.line([(x0 * ss, y0 * ss), (x1 * ss, y1 * ss)], fill=255, width=max(1, int(round(width * ss))))

    def poly(self, pts):
        ss = self.ss
        self.draw.polygon([(x * ss, y * ss) for x, y in pts], fill=255)

    def rect(self, x0, y0, x1, y1):
        ss = self.ss
        self.draw.rectangle([x0 * ss, y0 * ss, x1 * ss - 1, y1 * ss - 1], fill=255)

    def disc(self, cx, cy, r):
        ss = self.ss
        self.draw.ellipse([(cx - r) * ss, (cy - r) * ss, (cx + r) * ss, (cy + r) * ss], fill=255)

    def tick(self, cx, cy, r0, r1, deg, width):
        """A radial tick mark as a thin quad from radius r0 to r1."""
        a = math.radians(deg)
        dx, dy = math.sin(a), -math.cos(a)
        nx, ny = -dy, dx
        hw = width / 2
        pts = [(cx + dx * r0 + nx * hw, cy + dy * r0 + ny * hw), (cx + dx * r1 + nx * hw, cy + dy * r1 + ny * hw),
               (cx + dx * r1 - nx * hw, cy + dy * r1 - ny * hw), (cx + dx * r0 - nx * hw, cy + dy * r0 - ny * hw)]
        self.poly(pts)

    def mask(self):
        return np.asarray(self.img.reduce(self.ss), dtype=np.float64) / 255.0


def text_width(s, path, size, tracking=0.0):
    f = font(path, size * 8)
    return (sum(f.getlength(c) for c in s) + tracking * 8 * (len(s) - 1)) / 8


# ---------------------------------------------------------------- shading of height fields
def shade(h, px, base, spec=0.3, shininess=18.0, ambient=0.35, diffuse=0.75, slope_gain=1.0):
    """Lambert + Blinn shading of a height field h (design units) sampled every px units.
    base: (..., 3) colour or rgb; returns (..., 3)."""
    gy, gx = np.gradient(h, px)
    nx, ny, nz = -gx * slope_gain, -gy * slope_gain, np.ones_like(h)
    norm = np.sqrt(nx * nx + ny * ny + nz * nz)
    nx, ny, nz = nx / norm, ny / norm, nz / norm
    lam = np.clip(nx * LIGHT[0] + ny * LIGHT[1] + nz * LIGHT[2], 0, 1)
    hv = LIGHT + np.array([0, 0, 1.0])
    hv = hv / np.linalg.norm(hv)
    sp = np.clip(nx * hv[0] + ny * hv[1] + nz * hv[2], 0, 1) ** shininess
    base = np.asarray(base)
    col = base * (ambient + diffuse * lam)[..., None] + (spec * sp)[..., None]
    return col
