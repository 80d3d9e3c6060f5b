"""Knobs, fader cap, trim rings, LED meter, preset buttons and switches.

Bodies are height fields shaded with the panel's one light (top left); each is rendered at K times
the frame size and reduced, so edges are anti-aliased. Opaque strips composite their control over
the exact background patch of their design rectangle.
"""
import math

import numpy as np

from artlib import (ACCENT, FADER, INK, INK_LIGHT, SHADOW_OFFSET, Ink, blend, coverage, downsample_rgba,
                    fader_cap_y, grid, knob_angle, noise, over, rgb, sd_round_rect, shade)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0, 1)
    return t * t * (3 - 2 * t)


def capsule_sd(x, y, cx, cy, deg, r0, r1, hw):
    a = math.radians(deg)
    ux, uy = math.sin(a), -math.cos(a)
    px, py = x - cx, y - cy
    t = np.clip(px * ux + py * uy, r0, r1)
    return np.hypot(px - ux * t, py - uy * t) - hw


def drop_shadow(w, h, cx, cy, radius, lift, strength=0.5, ox=0.0, oy=0.0, scale=1.0):
    """Soft round shadow of a body of `radius` standing `lift` units above the panel (alpha array)."""
    x, y = grid(w, h, ox, oy, scale)
    dx, dy = SHADOW_OFFSET[0] * lift, SHADOW_OFFSET[1] * lift
    d = np.hypot(x - cx - dx, y - cy - dy) - radius
    soft = 1.0 + 2.2 * lift
    far = strength / (1.0 + np.exp(d / soft * 1.6))
    contact = 0.35 / (1.0 + np.exp((np.hypot(x - cx - 0.6, y - cy - 0.9) - radius) / 0.9))
    return np.clip(far + contact, 0, 0.85)


# ---------------------------------------------------------------- round knobs
def knob_layer(size, spec, angle, k=4, ribs=48, top_frac=0.74, colour=None, seed=0):
    """RGBA (straight alpha) of a ribbed black knob at pointer angle `angle` (degrees, clockwise from 12),
    for a frame of size (w, h), with its centre and radius from `spec`."""
    w, h = size
    cx, cy, R = spec["cx"], spec["cy"], spec["body"]
    bx0, by0 = max(0, int(cx - R - 2)), max(0, int(cy - R - 2))
    bx1, by1 = min(w, int(cx + R + 3)), min(h, int(cy + R + 3))
    x, y = grid((bx1 - bx0) * k, (by1 - by0) * k, bx0, by0, k)
    px = 1.0 / k
    dx, dy = x - cx, y - cy
    r = np.hypot(dx, dy)
    theta = np.arctan2(dx, -dy)
    rt = R * top_frac
    bev = R * 0.05
    rot = math.radians(angle)

    # skirt: a cone falling outward, ribbed with rounded grooves; a rounded lower lip
    u = (theta - rot) * ribs / (2 * math.pi)
    frac = u - np.floor(u)
    groove = np.exp(-((frac - 0.5) / 0.16) ** 2)
    skirt_h = R * 0.30 - (r - rt) * 0.35
    skirt_h = skirt_h - groove * R * 0.028 * smoothstep(rt + bev, rt + bev * 2.2, r)
    lip = smoothstep(R - R * 0.09, R, r)
    skirt_h = skirt_h - lip * lip * R * 0.07
    # top: a shallow dome joined to the skirt by a chamfer
    top_h = R * 0.34 + R * 0.025 * (1 - (r / rt) ** 2)
    cham = smoothstep(rt, rt + bev, r)
    hfield = np.where(r < rt, top_h, top_h * (1 - cham) + skirt_h * cham)
    hfield = np.where(r < rt, top_h, hfield)

    body = colour if colour is not None else rgb("#1B1B1C")
    albedo = np.broadcast_to(body, x.shape + (3,)).copy()
    # the top face is a touch lighter satin with fine concentric turning marks
    turning = 0.012 * np.sin(r * 9.0)
    albedo = np.where((r < rt)[..., None], albedo * 1.18 + turning[..., None], albedo)
    # pointer: a painted orange-red line on the top, continued down the skirt
    pl = coverage(capsule_sd(x, y, cx, cy, angle, rt * 0.28, rt * 0.9, R * 0.038), px)
    ps = coverage(capsule_sd(x, y, cx, cy, angle, rt + bev * 1.5, R * 0.96, R * 0.022), px)
    albedo = albedo * (1 - pl[..., None]) + ACCENT * pl[..., None]
    albedo = albedo * (1 - ps[..., None]) + rgb("#C94A28") * ps[..., None]
    col = shade(hfield, px, albedo, spec=0.22, shininess=14.0, ambient=0.55, diffuse=0.9, slope_gain=1.0)
    # broad satin sheen on the top face, towards the light
    sheen = np.clip(1 - np.hypot(dx + rt * 0.45, dy + rt * 0.55) / (rt * 1.25), 0, 1) ** 2 * 0.10
    col = col + (sheen * (r < rt))[..., None]
    alpha = coverage(r - R, px)
    rgba = np.concatenate([np.clip(col, 0, 1) * alpha[..., None], alpha[..., None]], axis=-1)
    full = np.zeros((h, w, 4))
    full[by0:by1, bx0:bx1] = downsample_rgba(rgba, k)
    return full


def knob_frame(patch, spec, angle, ribs, lift, seed=0):
    """One opaque frame: the background patch, the knob's shadow, the knob."""
    h, w, _ = patch.shape
    out = patch.copy()
    sh = drop_shadow(w, h, spec["cx"], spec["cy"], spec["body"], lift)
    blend(out, np.zeros(3), sh)
    out = over(out, knob_layer((w, h), spec, angle, ribs=ribs, seed=seed))
    return out


# ---------------------------------------------------------------- fader
def fader_frame(patch, frame, k=4):
    f = FADER
    h, w, _ = patch.shape
    out = patch.copy()
    cx, cy = f["slot_x"], fader_cap_y(frame)
    cw, ch = f["cap_w"], f["cap_h"]
    x0, x1 = int(cx - cw / 2 - 12), int(cx + cw / 2 + 16)
    y0, y1 = int(cy - ch / 2 - 12), int(cy + ch / 2 + 18)
    sub = out[y0:y1, x0:x1]
    sw, sh_ = x1 - x0, y1 - y0
    # shadow
    x, y = grid(sw, sh_, x0, y0)
    sd = sd_round_rect(x, y, cx - cw / 2 + 4, cy - ch / 2 + 6, cx + cw / 2 + 4, cy + ch / 2 + 6, 8)
    blend(sub, np.zeros(3), 0.55 / (1 + np.exp(sd / 3.0)))
    # cap body: a rounded block with a dished, ribbed top and a painted centre line
    x, y = grid(sw * k, sh_ * k, x0, y0, k)
    px = 1.0 / k
    sd = sd_round_rect(x, y, cx - cw / 2, cy - ch / 2, cx + cw / 2, cy + ch / 2, 6)
    edge = smoothstep(-7.0, 0.0, sd)
    hgt = 10.0 * (1 - edge ** 2)
    dy = (y - cy) / (ch / 2)
    dish = 2.2 * (1 - dy ** 2)
    inner = smoothstep(-6.0, -9.0, sd)
    ribs = 0.7 * np.sin((y - cy) * 2 * math.pi / 4.6) ** 2
    centre_band = np.abs(y - cy) < 3.2
    hgt = hgt - inner * dish + inner * ribs * (~centre_band)
    albedo = np.broadcast_to(rgb("#2A2A2B"), x.shape + (3,)).copy()
    line = coverage(np.maximum(np.abs(y - cy) - 1.3, np.abs(x - cx) - (cw / 2 - 5)), px)
    albedo = albedo * (1 - line[..., None]) + rgb("#ECE8DE") * line[..., None]
    col = shade(hgt, px, albedo, spec=0.25, shininess=16.0, ambient=0.55, diffuse=0.85)
    cov = coverage(sd, px)
    rgba = np.concatenate([np.clip(col, 0, 1) * cov[..., None], cov[..., None]], axis=-1)
    sub[:] = over(sub, downsample_rgba(rgba, k))
    return out


# ---------------------------------------------------------------- trim / mix ring (64 x 64, alpha)
def ring_angle(frame):
    if frame == 0 or frame == 65:
        return 0.0
    if frame < 65:
        return -135.0 * frame / 64.0
    return 135.0 * (frame - 65) / 64.0


def ring_frame(frame, k=4):
    S = 64
    c = S / 2
    x, y = grid(S * k, S * k, 0, 0, k)
    px = 1.0 / k
    dx, dy = x - c, y - c
    r = np.hypot(dx, dy)
    th = np.degrees(np.arctan2(dx, -dy))
    layer = np.zeros(x.shape + (4,))

    def put(colour, alpha):
        nonlocal layer
        src = np.concatenate([np.broadcast_to(np.asarray(colour, float), x.shape + (3,)), alpha[..., None]], -1)
        from artlib import over_rgba
        layer = over_rgba(layer, src)

    arc_r, arc_w = 27.0, 2.6
    in_sweep = np.abs(th) <= 135.0
    # round-ended arcs: distance to the arc between angles a0..a1
    def arc_sd(a0, a1):
        a0, a1 = min(a0, a1), max(a0, a1)
        tt = np.clip(th, a0, a1)
        ax = c + arc_r * np.sin(np.radians(tt))
        ay = c - arc_r * np.cos(np.radians(tt))
        return np.hypot(x - ax, y - ay) - arc_w / 2
    # dark well under the ring, so it reads on any panel colour
    put(rgb("#111110"), coverage(r - 31.0, px) * 0.9)
    put(rgb("#3A2620"), coverage(arc_sd(-135, 135), px))
    a = ring_angle(frame)
    if frame not in (0, 65):
        sd = arc_sd(0.0, a)
        glow = np.exp(-np.clip(sd, 0, None) / 1.8) * 0.55 * (r < 31.5)
        put(rgb("#FF5A2C"), glow)
        put(rgb("#FF7A45"), coverage(sd, px))
        put(rgb("#FFD2B0"), coverage(sd + 0.7, px) * 0.6)
    # centre mark at 12 o'clock
    put(rgb("#CFCAC0"), coverage(capsule_sd(x, y, c, c, 0.0, 29.6, 31.0, 0.7), px))
    # the cap: a small ribbed knob with a light pointer
    R = 19.0
    u = (np.radians(th) - math.radians(a)) * 20 / (2 * math.pi)
    fr = u - np.floor(u)
    hf = np.where(r < R * 0.7, R * 0.32, R * 0.32 - (r - R * 0.7) * 0.5 - np.exp(-((fr - 0.5) / 0.18) ** 2) * 0.5)
    hf = hf - smoothstep(R - 2.0, R, r) ** 2 * 1.6
    albedo = np.broadcast_to(rgb("#1E1E1F"), x.shape + (3,)).copy()
    pl = coverage(capsule_sd(x, y, c, c, a, 6.0, R - 2.2, 1.25), px)
    albedo = albedo * (1 - pl[..., None]) + INK_LIGHT * pl[..., None]
    col = shade(hf, px, albedo, spec=0.2, shininess=12.0, ambient=0.6, diffuse=0.85)
    sh = 0.6 / (1 + np.exp((np.hypot(x - c - 1.2, y - c - 1.8) - R) / 1.2))
    put(np.zeros(3), sh)
    put(np.clip(col, 0, 1), coverage(r - R, px))
    prem = np.concatenate([layer[..., :3] * layer[..., 3:4], layer[..., 3:4]], -1)
    return downsample_rgba(prem, k)


# ---------------------------------------------------------------- LED meter (128 x 29, alpha)
METER_SEGMENTS = 37
METER_X0, METER_PITCH, METER_SEG_W = 9, 3, 2
METER_Y0, METER_Y1 = 9, 20


def segment_colour(i):
    if i >= 33:
        return rgb("#FF4B26")
    if i >= 27:
        return rgb("#FFB22E")
    return rgb("#52E07A")


def meter_frame(frame, k=4):
    W, H = 128, 29
    x, y = grid(W * k, H * k, 0, 0, k)
    px = 1.0 / k
    rgbc = np.zeros(x.shape + (3,))
    alpha = np.zeros(x.shape)
    glow_rgb = np.zeros(x.shape + (3,))
    glow_a = np.zeros(x.shape)
    for i in range(METER_SEGMENTS):
        sx0 = METER_X0 + METER_PITCH * i
        sd = sd_round_rect(x, y, sx0, METER_Y0, sx0 + METER_SEG_W, METER_Y1, 0.5)
        cov = coverage(sd, px)
        colr = segment_colour(i)
        lit = i < frame
        c = colr * (1.0 if lit else 0.16) + (0.0 if lit else 0.03)
        if lit:
            # hot core: lighter in the middle rows
            core = np.clip(1 - np.abs(y - (METER_Y0 + METER_Y1) / 2) / 6.0, 0, 1) * 0.25
            c = np.clip(c[None, None, :] + core[..., None], 0, 1)
            g = np.exp(-np.clip(sd, 0, None) / 1.2) * 0.35 * (sd > 0)
            g = g * ((y > METER_Y0 - 2) & (y < METER_Y1 + 2))
            glow_rgb = glow_rgb + colr * g[..., None]
            glow_a = glow_a + g
        rgbc = rgbc * (1 - cov[..., None]) + c * cov[..., None]
        alpha = np.maximum(alpha, cov)
    ga = np.clip(glow_a, 0, 0.6)
    with np.errstate(invalid="ignore", divide="ignore"):
        gcol = np.where(glow_a[..., None] > 0, glow_rgb / np.maximum(glow_a[..., None], 1e-9), 0)
    col = rgbc * alpha[..., None] + gcol * ga[..., None] * (1 - alpha[..., None])
    a = alpha + ga * (1 - alpha)
    prem = np.concatenate([col, a[..., None]], -1)
    return downsample_rgba(prem, k)


# ---------------------------------------------------------------- preset buttons (60 x 60, alpha)
def icon_mask(kind, cx, cy, k, q=0.82):
    """Coverage of a button's icon, 24 x 24 units scaled by q, centred on (cx, cy)."""
    ink = Ink(60, 60, ss=k)

    def P(dx, dy):
        return cx + dx * q, cy + dy * q

    def box(ink_, x0, y0, x1, y1):
        a, b = P(x0, y0)
        c, d = P(x1, y1)
        ink_.rect(a, b, c, d)

    if kind == "save":
        ink.poly([P(-11, -11), P(8, -11), P(11, -8), P(11, 11), P(-11, 11)])
        hole = Ink(60, 60, ss=k)
        box(hole, -6.5, -11, 5.5, -3.5)   # shutter opening
        box(hole, -7.5, 1.5, 7.5, 8.8)    # label
        m = np.asarray(ink.img, float) / 255 - np.asarray(hole.img, float) / 255
        shutter = Ink(60, 60, ss=k)
        box(shutter, 1.0, -10, 3.8, -5)
        return np.clip(m + np.asarray(shutter.img, float) / 255, 0, 1)
    if kind == "delete":
        ink.tick(cx, cy, -12.5 * q, 12.5 * q, 45, 3.8 * q)
        ink.tick(cx, cy, -12.5 * q, 12.5 * q, -45, 3.8 * q)
    elif kind == "previous":
        ink.poly([P(7, -11), P(7, 11), P(-9, 0)])
        box(ink, -12.5, -11, -9, 11)
    elif kind == "next":
        ink.poly([P(-7, -11), P(-7, 11), P(9, 0)])
        box(ink, 9, -11, 12.5, 11)
    return np.asarray(ink.img, float) / 255


def button_frame(kind, held, k=4):
    S = 60
    x, y = grid(S * k, S * k, 0, 0, k)
    px = 1.0 / k
    drop = 2.0 if held else 0.0
    cx, cy = 30.0, 28.0 + drop
    half = 18.0
    sd = sd_round_rect(x, y, cx - half, cy - half, cx + half, cy + half, 6.0)
    # shadow and the dark gap of the cap's opening
    lift = 0.35 if held else 1.0
    shsd = sd_round_rect(x, y, cx - half + 2.5 * lift, cy - half + 3.5 * lift, cx + half + 2.5 * lift,
                         cy + half + 3.5 * lift, 7.0)
    sh = 0.65 / (1 + np.exp(shsd / (1.0 + 1.6 * lift)))
    well = sd_round_rect(x, y, 30 - half - 2.2, 28 - half - 2.2, 30 + half + 2.2, 28 + half + 2.0 + 2.2, 8.0)
    edge = smoothstep(-5.0, 0.0, sd)
    hgt = 6.0 * (1 - edge ** 2) - 0.8 * (1 - (np.hypot(x - cx, y - cy) / half) ** 2).clip(0, 1)
    base = rgb("#B9B4A8") * (0.82 if held else 1.0)
    albedo = np.broadcast_to(base, x.shape + (3,)).copy()
    m = icon_mask(kind, cx, cy, k)
    albedo = albedo * (1 - m[..., None]) + rgb("#2B2A27") * m[..., None]
    col = shade(hgt, px, albedo, spec=0.12, shininess=10.0, ambient=0.62, diffuse=0.55)
    col = col + noise(x.shape, 300, 0.004)[..., None]
    layer = np.zeros(x.shape + (4,))
    from artlib import over_rgba
    wa = coverage(well, px) * 0.75
    layer = over_rgba(layer, np.concatenate([np.broadcast_to(rgb("#0B0B0A"), x.shape + (3,)), wa[..., None]], -1))
    layer = over_rgba(layer, np.concatenate([np.zeros(x.shape + (3,)), sh[..., None]], -1))
    cov = coverage(sd, px)
    layer = over_rgba(layer, np.concatenate([np.clip(col, 0, 1), cov[..., None]], -1))
    prem = np.concatenate([layer[..., :3] * layer[..., 3:4], layer[..., 3:4]], -1)
    return downsample_rgba(prem, k)


# ---------------------------------------------------------------- rocker switches (alpha)
def switch_frame(w, h, on, k=4, narrow=False):
    x, y = grid(w * k, h * k, 0, 0, k)
    px = 1.0 / k
    from artlib import over_rgba
    layer = np.zeros(x.shape + (4,))

    def put(colour, alpha):
        nonlocal layer
        c = np.broadcast_to(np.asarray(colour, float), x.shape + (3,)) if np.ndim(colour) == 1 else colour
        layer = over_rgba(layer, np.concatenate([c, alpha[..., None]], -1))

    m = 8.0 if narrow else 14.0
    plate = (m, 10.0, w - m, h - 10.0)
    # plate shadow and the plate itself: a dark bezel screwed to the panel
    shsd = sd_round_rect(x, y, plate[0] + 3, plate[1] + 4.5, plate[2] + 3, plate[3] + 4.5, 12)
    put(np.zeros(3), 0.45 / (1 + np.exp(shsd / 2.8)))
    psd = sd_round_rect(x, y, *plate, 10)
    ph = 4.0 * (1 - smoothstep(-4.0, 0.0, psd) ** 2)
    pcol = shade(ph, px, rgb("#2F2F2D") + noise(x.shape, 77, 0.006)[..., None], spec=0.1, shininess=8,
                 ambient=0.7, diffuse=0.45)
    put(np.clip(pcol, 0, 1), coverage(psd, px))
    cx = w / 2
    # LED in a small bezel
    ly = 34.0
    lr = 7.5 if not narrow else 8.5
    bez = np.hypot(x - cx, y - ly) - (lr + 3.0)
    bh = 2.0 * (1 - smoothstep(-3.0, 0.0, bez) ** 2)
    put(np.clip(shade(bh, px, rgb("#8A8780"), spec=0.35, shininess=20, ambient=0.6, diffuse=0.6), 0, 1),
        coverage(bez, px))
    d = np.hypot(x - cx, y - ly)
    lens = d - lr
    if on:
        glow = np.exp(-np.clip(d - lr, 0, None) / 6.0) * 0.55 * (d > lr)
        put(rgb("#FF5A2C"), glow * coverage(psd, px))
        core = np.clip(1 - d / lr, 0, 1)
        led = rgb("#E4431F") * (1 - core[..., None]) + rgb("#FFD0A8") * (core ** 2)[..., None]
        put(np.clip(led, 0, 1), coverage(lens, px))
    else:
        core = np.clip(1 - np.hypot(x - cx + 2, y - ly + 2.5) / (lr * 0.7), 0, 1)
        led = rgb("#3A1610") + (core ** 3 * 0.35)[..., None]
        put(np.clip(led, 0, 1), coverage(lens, px))
    # rocker housing and rocker
    hm = 22.0 if not narrow else 16.0
    house = (hm + (0 if narrow else 14), 58.0, w - hm - (0 if narrow else 14), h - 22.0)
    hsd = sd_round_rect(x, y, *house, 6)
    put(rgb("#070707"), coverage(hsd, px))
    rk = (house[0] + 3.5, house[1] + 3.5, house[2] - 3.5, house[3] - 3.5)
    rsd = sd_round_rect(x, y, *rk, 4)
    yc = (rk[1] + rk[3]) / 2
    t = (y - yc) / ((rk[3] - rk[1]) / 2)
    # a curved rocker: its crest sits near the raised end (bottom when on, top when off)
    t0 = 0.55 if on else -0.55
    face = 11.0 * (1 - ((t - t0) / 1.55) ** 2)
    hgt = face + 3.0 * (1 - smoothstep(-3.0, 0.0, rsd) ** 2) * 0.6
    albedo = np.broadcast_to(rgb("#1C1C1D"), x.shape + (3,)).copy()
    mk = Ink(w, h, ss=k)
    mw = 2.6 if not narrow else 3.6
    mk.rect(cx - mw / 2, rk[1] + 12, cx + mw / 2, rk[1] + 30)              # I at the top
    mark = np.asarray(mk.img, float) / 255
    o = np.hypot(x - cx, y - (rk[3] - 21)) - (9.0 if not narrow else 9.0)
    ring_o = coverage(np.abs(o) - mw / 2, px)                               # O at the bottom
    mark = np.clip(mark + ring_o, 0, 1)
    albedo = albedo * (1 - mark[..., None]) + rgb("#D9D4C8") * mark[..., None]
    col = shade(hgt, px, albedo, spec=0.35, shininess=10, ambient=0.45, diffuse=1.0, slope_gain=1.0)
    # the housing's lip shades the pressed-in end
    pressed = np.clip(-t if on else t, 0, 1) ** 1.5
    col = col * (1 - 0.45 * pressed)[..., None]
    put(np.clip(col, 0, 1), coverage(rsd, px))
    prem = np.concatenate([layer[..., :3] * layer[..., 3:4], layer[..., 3:4]], -1)
    return downsample_rgba(prem, k)
