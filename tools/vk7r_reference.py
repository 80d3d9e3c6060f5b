"""Reference "12-bit sampler colour" signal path.

Everything is given in seconds and hertz, so the same path renders at any
sample rate.  The path is what the neural models are trained to imitate:

    x -> pre-emphasis -> drive -> asymmetric soft saturation (oversampled)
      -> 1/drive -> de-emphasis -> 4-pole low-pass (13 kHz) -> make-up gain
      -> polarity inversion -> y

* Pre-emphasis is a first-order high shelf (zero at 3 kHz, pole at 6 kHz,
  +6 dB at the top); de-emphasis is its exact inverse, so for small signals
  the two cancel and only the output filter and the gain remain.
* The saturation is f(v) = (tanh(v + b) - tanh(b)) / (1 - tanh(b)^2), with
  f(0) = 0 and f'(0) = 1, so it is transparent for small signals and clips
  harder on negative half-waves (even harmonics).  It is computed at 4-16x
  the base rate (at least 705.6 kHz) between steep linear-phase
  interpolation / decimation filters, so the target has no aliasing.
* Overdrive on pushes the saturation 9 dB harder than overdrive off; the
  drive is divided out again after the saturation.
* The output stage inverts polarity; the make-up gain is chosen so that the
  magnitude at 1 kHz is exactly the target small-signal gain of the variant.
"""
import math

import numpy as np
from scipy import signal

SMALL_SIGNAL_DB = {True: 0.72629797, False: 0.80148602}  # overdrive on / off

PRE_ZERO_HZ = 3000.0
PRE_POLE_HZ = 6000.0
SAT_BIAS = 0.2
DRIVE_OFF = 0.7
DRIVE_ON_EXTRA_DB = 9.0
OUTPUT_LP_HZ = 13000.0
OUTPUT_LP_ORDER = 4
OVERSAMPLED_MIN_HZ = 705600.0


def drive(overdrive):
    return DRIVE_OFF * (10.0 ** (DRIVE_ON_EXTRA_DB / 20.0) if overdrive else 1.0)


def oversampling_factor(fs):
    return max(1, int(math.ceil(OVERSAMPLED_MIN_HZ / fs - 1e-9)))


def _prewarp(f, fs):
    return 2.0 * fs * math.tan(math.pi * f / fs)


def pre_emphasis(fs):
    """(b, a) of the high-shelf pre-emphasis: unity at DC, f_pole/f_zero at the top."""
    wz, wp = _prewarp(PRE_ZERO_HZ, fs), _prewarp(PRE_POLE_HZ, fs)
    # H(s) = (s + wz) / (s + wp) * (wp / wz)
    return signal.bilinear([wp / wz, wp], [1.0, wp], fs)


def de_emphasis(fs):
    b, a = pre_emphasis(fs)
    return a / b[0], b / b[0]


def output_filter(fs):
    return signal.butter(OUTPUT_LP_ORDER, OUTPUT_LP_HZ, btype="low", fs=fs, output="sos")


def _response(fs, f):
    """Linear response of everything but the gain and the inversion."""
    _, h = signal.sosfreqz(output_filter(fs), worN=[f], fs=fs)
    factor = oversampling_factor(fs)
    if factor > 1:
        taps = _aa_filter(factor)[1]
        _, g = signal.freqz(taps, worN=[f], fs=fs * factor)
        h = h * abs(g[0]) ** 2  # zero-phase: resample_poly compensates the delay
    return complex(h[0])


def makeup_gain(fs, overdrive):
    target = 10.0 ** (SMALL_SIGNAL_DB[overdrive] / 20.0)
    return target / abs(_response(fs, 1000.0))


def small_signal_response(fs, overdrive, f=1000.0):
    """Analytic complex response of the path for vanishing input level."""
    return -makeup_gain(fs, overdrive) * _response(fs, f)


def saturate(v):
    t = math.tanh(SAT_BIAS)
    return (np.tanh(v + SAT_BIAS) - t) / (1.0 - t * t)


_AA_CACHE = {}
_AA_HALF_TAPS = 64


def _aa_filter(factor):
    """Interpolation / decimation low-pass (DC gain 1) for the given factor."""
    if factor not in _AA_CACHE:
        half = _AA_HALF_TAPS * factor
        h = signal.firwin(2 * half + 1, 1.0 / factor, window=("kaiser", 10.0))
        _AA_CACHE[factor] = (h, h)  # resample_poly applies the x factor gain itself
    return _AA_CACHE[factor]


def _saturate_oversampled(v, factor, block=1 << 16, margin=2 * _AA_HALF_TAPS):
    if factor == 1:
        return saturate(v)
    h_up, h_down = _aa_filter(factor)
    out = np.empty_like(v)
    n = len(v)
    for start in range(0, n, block):
        stop = min(n, start + block)
        lo, hi = max(0, start - margin), min(n, stop + margin)
        vu = signal.resample_poly(v[lo:hi], factor, 1, window=h_up)
        w = signal.resample_poly(saturate(vu), 1, factor, window=h_down)
        out[start:stop] = w[start - lo:start - lo + stop - start]
    return out


def render(x, fs, overdrive):
    """Run the reference path on x (mono) from rest; returns float64."""
    x = np.asarray(x, dtype=np.float64)
    d = drive(overdrive)
    b, a = pre_emphasis(fs)
    v = d * signal.lfilter(b, a, x)
    w = _saturate_oversampled(v, oversampling_factor(fs))
    b, a = de_emphasis(fs)
    z = signal.lfilter(b, a, w) / d
    y = signal.sosfilt(output_filter(fs), z)
    return -makeup_gain(fs, overdrive) * y
