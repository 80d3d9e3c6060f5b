#!/usr/bin/python3
"""Write the C++ quality-test fixtures: a short held-out excerpt per model text.

    /usr/bin/python3 tools/make_fixtures.py [--out tests/fixtures/models]

For every (rate, overdrive) pair: `model_<rate>_<on|off>.in.f32` (input) and
`model_<rate>_<on|off>.target.f32` (the reference path's output for it,
rendered from rest), raw little-endian float32 mono, 0.25 s at the model's
rate.  The excerpt runs from silence through quiet (-30 dBFS), medium
(-6 dBFS) and loud (+18 dBFS, partly held) material.  If the model texts
exist, the ESR of each (float32, the plug-in's activation approximations) on
its excerpt is printed.
"""
import argparse
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import vk7r_data as data  # noqa: E402
import vk7r_model as vm  # noqa: E402
import vk7r_reference as ref  # noqa: E402

RATES = (44100, 48000, 88200, 96000, 192000)
SECONDS = 0.25
FIXTURE_SEED = 5000


def excerpt(fs, overdrive):
    rng = np.random.default_rng(FIXTURE_SEED + fs // 100 * 10 + (1 if overdrive else 0))
    n = int(SECONDS * fs)
    parts = [np.zeros(int(0.01 * fs))]
    for level, sec in ((-30.0, 0.06), (-30.0, 0.03), (-6.0, 0.05), (18.0, 0.05), (18.0, 0.05)):
        p = data.piece(fs, rng, seconds=sec, level_db=level)
        parts.append(p / (np.max(np.abs(p)) or 1.0) * 10 ** (level / 20))
    x = np.concatenate(parts)
    x = np.concatenate([x, np.zeros(max(0, n - len(x)))])[:n]
    # the last loud part always held, as the sample-and-hold stage gives it
    k = int(0.2 * fs)
    x[k:] = data.hold(x[k:], max(2, fs // 4000))
    return x


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default=os.path.join(os.path.dirname(HERE), "tests", "fixtures", "models"))
    ap.add_argument("--models", default=os.path.join(os.path.dirname(HERE), "resources", "models"))
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    for fs in RATES:
        for od in (True, False):
            name = f"model_{fs}_{'on' if od else 'off'}"
            x = excerpt(fs, od).astype(np.float32)
            y = ref.render(x, fs, od).astype(np.float32)
            x.astype("<f4").tofile(os.path.join(a.out, name + ".in.f32"))
            y.astype("<f4").tofile(os.path.join(a.out, name + ".target.f32"))
            msg = f"{name}: {len(x)} samples, peak in {np.max(np.abs(x)):.2f}, peak target {np.max(np.abs(y)):.3f}"
            path = os.path.join(a.models, name + ".json")
            if os.path.exists(path):
                out = vm.numpy_run(vm.load_file(path), x)
                esr = np.sum((out.astype(np.float64) - y) ** 2) / np.sum(y.astype(np.float64) ** 2)
                msg += f", model ESR {esr * 100:.4f}%"
            print(msg, flush=True)


if __name__ == "__main__":
    main()
