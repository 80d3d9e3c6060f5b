"""Training material: musical and test signals rendered through the reference path.

All signal parameters are in seconds and hertz; a (seed, rate) pair always
produces the same material.  Levels run from -40 dBFS up to past the largest
peak the plug-in chain can hand to the model (drive 4.0 x +12 dB trim, a peak
of about 16), and part of the material is held for N samples (1 <= N <=
rate / 2000) as the plug-in's sample-and-hold stage does.
"""
import math

import numpy as np
from scipy import signal

import vk7r_reference as ref

MAX_CHAIN_PEAK = 4.0 * 10.0 ** (12.0 / 20.0)  # ~15.9
MAX_TRAIN_PEAK = 24.0  # a margin past the chain's peak keeps the model tame beyond it


# --------------------------------------------------------------------------
# elementary sounds (peak-normalised to 1 by the caller)

def _env_adsr(n, fs, rng):
    a = int(fs * rng.uniform(0.001, 0.05))
    d = int(fs * rng.uniform(0.02, 0.3))
    r = int(fs * rng.uniform(0.01, 0.3))
    s = rng.uniform(0.3, 1.0)
    env = np.full(n, s)
    a = min(a, n)
    env[:a] = np.linspace(0, 1, a, endpoint=False)
    d = min(d, n - a)
    env[a:a + d] = np.linspace(1, s, d, endpoint=False)
    r = min(r, n - a - d)
    if r > 0:
        env[n - r:] *= np.linspace(1, 0, r)
    return env


def _harmonic(n, fs, f0, rng, decay=None):
    t = np.arange(n) / fs
    nyq = fs / 2 * 0.95
    vib = 1.0 + rng.uniform(0, 0.006) * np.sin(2 * np.pi * rng.uniform(3, 7) * t)
    phase = 2 * np.pi * f0 * np.cumsum(vib) / fs
    tilt = rng.uniform(0.5, 2.0)
    out = np.zeros(n)
    k = 1
    while k * f0 * 1.01 < nyq and k <= 60:
        amp = k ** -tilt * rng.uniform(0.3, 1.0)
        if decay is not None:
            amp = amp * np.exp(-t * decay * (1 + 0.3 * k))
        out += amp * np.sin(k * phase + rng.uniform(0, 2 * np.pi))
        k += 1
    return out


def tone(n, fs, rng):
    f0 = 440.0 * 2 ** rng.uniform(-3.5, 2.5)
    return _harmonic(n, fs, f0, rng) * _env_adsr(n, fs, rng)


def chord(n, fs, rng):
    root = 440.0 * 2 ** rng.uniform(-3, 1)
    shapes = [[0, 4, 7], [0, 3, 7], [0, 4, 7, 11], [0, 3, 7, 10], [0, 5, 7], [0, 7, 12]]
    steps = shapes[rng.integers(len(shapes))]
    env = _env_adsr(n, fs, rng)
    return sum(_harmonic(n, fs, root * 2 ** (s / 12), rng) for s in steps) * env


def pluck(n, fs, rng):
    f0 = 440.0 * 2 ** rng.uniform(-3, 2)
    x = _harmonic(n, fs, f0, rng, decay=rng.uniform(1, 8))
    att = int(fs * 0.0005)
    x[:att] *= np.linspace(0, 1, att)
    return x


def drum(n, fs, rng):
    t = np.arange(n) / fs
    kind = rng.integers(3)
    noise = rng.standard_normal(n)
    if kind == 0:  # kick: falling sine + click
        f = rng.uniform(40, 80) + rng.uniform(80, 200) * np.exp(-t * rng.uniform(20, 60))
        x = np.sin(2 * np.pi * np.cumsum(f) / fs) * np.exp(-t * rng.uniform(5, 15))
        x += 0.3 * noise * np.exp(-t * 400)
    elif kind == 1:  # snare: tone + band noise
        sos = signal.butter(2, [1000, min(9000, fs * 0.45)], btype="band", fs=fs, output="sos")
        x = 0.5 * np.sin(2 * np.pi * rng.uniform(150, 250) * t) * np.exp(-t * 30)
        x += signal.sosfilt(sos, noise) * np.exp(-t * rng.uniform(15, 40))
    else:  # hat / cymbal
        sos = signal.butter(2, min(rng.uniform(5000, 9000), fs * 0.4), btype="high", fs=fs, output="sos")
        x = signal.sosfilt(sos, noise) * np.exp(-t * rng.uniform(8, 60))
    # retrigger a few times
    out = np.zeros(n)
    hit = 0
    while hit < n:
        out[hit:] += x[:n - hit] * rng.uniform(0.4, 1.0)
        hit += int(fs * rng.uniform(0.08, 0.5))
    return out


def noise(n, fs, rng):
    w = rng.standard_normal(n)
    kind = rng.integers(4)
    if kind == 0:
        return w  # full band
    lo = 20 * 2 ** rng.uniform(0, 9)
    hi = min(lo * 2 ** rng.uniform(1, 6), fs * 0.45)
    if kind == 1 or hi <= lo * 1.1:
        sos = signal.butter(2, hi, btype="low", fs=fs, output="sos")
    elif kind == 2:
        sos = signal.butter(2, min(lo, fs * 0.4), btype="high", fs=fs, output="sos")
    else:
        sos = signal.butter(2, [lo, hi], btype="band", fs=fs, output="sos")
    return signal.sosfilt(sos, w) * _env_adsr(n, fs, rng)


def uniform_noise(n, fs, rng):
    return rng.uniform(-1, 1, n)


def sweep(n, fs, rng):
    t = np.arange(n) / fs
    f1, f2 = 20.0, fs * 0.48
    if rng.random() < 0.5:
        f1, f2 = f2, f1
    T = n / fs
    k = math.log(f2 / f1)
    phase = 2 * np.pi * f1 * T / k * (np.exp(t / T * k) - 1)
    return np.sin(phase)


def sines(n, fs, rng):
    t = np.arange(n) / fs
    f = 20 * 2 ** rng.uniform(0, math.log2(fs * 0.45 / 20))
    x = np.sin(2 * np.pi * f * t + rng.uniform(0, 6.3))
    if rng.random() < 0.3:  # square-ish
        x = np.tanh(4 * x)
    return x


KINDS = [(tone, 3), (chord, 3), (pluck, 3), (drum, 3), (noise, 3), (uniform_noise, 1), (sweep, 1), (sines, 2)]


def hold(x, n):
    """Sample-and-hold: keep every n-th sample for n samples."""
    if n <= 1:
        return x
    return np.repeat(x[::n], n)[:len(x)]


def _level_db(rng):
    u = rng.random()
    if u < 0.25:
        return rng.uniform(-40, -12)
    if u < 0.85:
        return rng.uniform(-12, 18)
    return rng.uniform(18, 20 * math.log10(MAX_TRAIN_PEAK))


def piece(fs, rng, seconds=None, level_db=None):
    """One randomly chosen sound with random level and optional hold."""
    seconds = seconds if seconds is not None else rng.uniform(0.15, 1.5)
    n = max(16, int(seconds * fs))
    funcs, weights = zip(*KINDS)
    p = np.array(weights, float) / sum(weights)
    f = funcs[rng.choice(len(funcs), p=p)]
    x = f(n, fs, rng)
    if rng.random() < 0.4:
        x = hold(x, int(rng.integers(2, max(3, fs // 2000) + 1)))
    peak = np.max(np.abs(x)) or 1.0
    level = level_db if level_db is not None else _level_db(rng)
    x = x / peak * 10 ** (level / 20)
    if rng.random() < 0.2:  # level ramp inside the piece
        x *= np.linspace(rng.uniform(0, 1), rng.uniform(0, 1), n) ** 2
    return x


def program(fs, seconds, seed, gaps=True):
    """A stream of pieces (with short silences) totalling `seconds`."""
    rng = np.random.default_rng(seed)
    parts, total = [], 0
    target = int(seconds * fs)
    while total < target:
        p = piece(fs, rng)
        parts.append(p)
        total += len(p)
        if gaps and rng.random() < 0.3:
            g = np.zeros(int(fs * rng.uniform(0.005, 0.1)))
            parts.append(g)
            total += len(g)
    return np.concatenate(parts)[:target]


def render_pair(x, fs, overdrive):
    return x.astype(np.float32), ref.render(x, fs, overdrive).astype(np.float32)


def train_set(fs, overdrive, seconds, seed):
    x = program(fs, seconds, seed)
    return render_pair(x, fs, overdrive)


def segment_set(fs, overdrive, count, seconds, seed):
    """`count` independent segments, each rendered from rest (for val / test).

    Every segment starts with a little silence and holds quiet and loud material.
    """
    rng = np.random.default_rng(seed)
    n = int(seconds * fs)
    xs = np.zeros((count, n))
    for i in range(count):
        pos = int(fs * 0.01)
        while pos < n:
            p = piece(fs, rng, seconds=rng.uniform(0.05, 0.5))
            m = min(len(p), n - pos)
            xs[i, pos:pos + m] = p[:m]
            pos += m
    ys = np.stack([ref.render(x, fs, overdrive) for x in xs])
    return xs.astype(np.float32), ys.astype(np.float32)


SEEDS = {"train": 1000, "val": 2000, "test": 3000, "stress": 4000}


def seed_for(kind, fs, overdrive):
    return SEEDS[kind] + int(fs) // 100 * 10 + (1 if overdrive else 0)


def stress_inputs(fs, seconds, seed):
    """Full-band noise and stair-step signals at amplitudes up to 20."""
    rng = np.random.default_rng(seed)
    n = int(seconds * fs)
    t = np.arange(n) / fs
    sigs, names = [], []
    for a in (4.0, 12.0, 20.0):
        sigs.append(rng.uniform(-a, a, n)); names.append(f"uniform noise {a:g}")
    sigs.append(np.clip(rng.standard_normal(n) * 7.0, -20, 20)); names.append("gaussian noise 20")
    hmax = max(2, fs // 2000)
    for a, h in ((20.0, 2), (20.0, hmax), (12.0, max(2, hmax // 2))):
        sigs.append(hold(rng.uniform(-a, a, n), h)); names.append(f"stairs {a:g} hold {h}")
    sq = np.sign(np.sin(2 * np.pi * 55.0 * t)) * 20.0
    sigs.append(hold(sq * np.sin(2 * np.pi * 0.5 * t) ** 2, hmax)); names.append("held square 20")
    return np.stack(sigs).astype(np.float32), names
