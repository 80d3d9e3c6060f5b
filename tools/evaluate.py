#!/usr/bin/python3
"""Check model texts against the reference path and print the quality table.

    /usr/bin/python3 tools/evaluate.py                      # resources/models/*.json
    /usr/bin/python3 tools/evaluate.py --cli build/.../vk7r_lstm_run
    /usr/bin/python3 tools/evaluate.py --only model_48000_on --stress-seconds 10

For each text at its own rate: ESR on the held-out test set (the same
segments train.py reports on, made with seeds never used for training), the
small-signal gain at 1 kHz (dB and phase; the path inverts, so about 180
degrees minus the output filter's lag), and the largest |output| for 60 s
of full-band noise and stair-step signals at amplitudes up to 20.
By default the float32 numpy model with the plug-in's activation
approximations runs the test set and the gain, and torch runs the (long)
stress signals; with --cli the C++ runner does all of it.
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import vk7r_data as data  # noqa: E402
import vk7r_model as vm  # noqa: E402
import vk7r_reference as ref  # noqa: E402

RATES = (44100, 48000, 88200, 96000, 192000)
ORDER = [(r, od) for r in RATES for od in (True, False)]


def cli_runner(cli, path):
    def run(x):
        x = np.asarray(x, np.float32)
        if x.ndim == 2:
            return np.stack([run(r) for r in x])
        with tempfile.TemporaryDirectory() as d:
            i, o = os.path.join(d, "in.f32"), os.path.join(d, "out.f32")
            x.astype("<f4").tofile(i)
            subprocess.run([cli, path, i, o], check=True, capture_output=True)
            return np.fromfile(o, "<f4")
    return run


def evaluate(path, rate, od, cli=None, stress_seconds=60.0, test_count=20, test_seconds=2.0):
    w = vm.load_file(path)
    if cli:
        run = cli_runner(cli, path)
        stress_run = run
    else:
        run = lambda x: vm.numpy_run(w, x)
        model = vm.weights_to_torch(w)
        stress_run = lambda x: vm.torch_run(model, x)
    xte, yte = data.segment_set(rate, od, test_count, test_seconds, data.seed_for("test", rate, od))
    out = run(xte)
    esr = float(np.sum((out.astype(np.float64) - yte) ** 2) / np.sum(yte.astype(np.float64) ** 2))
    h = vm.measure_gain(run, rate)
    xs, names = data.stress_inputs(rate, stress_seconds, data.seed_for("stress", rate, od))
    ys = stress_run(xs)
    finite = bool(np.all(np.isfinite(ys)))
    return {"test_esr": esr, "gain_db": 20 * math.log10(abs(h)), "phase_deg": math.degrees(math.atan2(h.imag, h.real)),
            "inverted": h.real < 0, "finite": finite, "max_abs": float(np.max(np.abs(ys))) if finite else math.inf}


def verdict(r, od):
    bad = []
    if r["test_esr"] > 0.005:
        bad.append("ESR")
    if abs(r["gain_db"] - ref.SMALL_SIGNAL_DB[od]) > 0.05 or not r["inverted"]:
        bad.append("gain")
    if not r["finite"] or r["max_abs"] > 4.0:
        bad.append("stress")
    return "ok" if not bad else "FAIL " + ",".join(bad)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--models", default=os.path.join(os.path.dirname(HERE), "resources", "models"))
    ap.add_argument("--cli", help="C++ runner: CLI MODEL.json IN.f32 OUT.f32")
    ap.add_argument("--only", nargs="*", help="names like model_48000_on")
    ap.add_argument("--stress-seconds", type=float, default=60.0)
    a = ap.parse_args()
    print(f"{'#':>2} {'text':<22} {'test ESR':>9} {'|H| 1k dB':>10} {'phase':>8} {'target dB':>10} {'max|out|':>9}  verdict")
    failed = 0
    for i, (rate, od) in enumerate(ORDER):
        name = f"model_{rate}_{'on' if od else 'off'}"
        if a.only and name not in a.only:
            continue
        path = os.path.join(a.models, name + ".json")
        if not os.path.exists(path):
            print(f"{i:>2} {name + '.json':<22} missing")
            failed += 1
            continue
        r = evaluate(path, rate, od, a.cli, a.stress_seconds)
        v = verdict(r, od)
        failed += v != "ok"
        print(f"{i:>2} {name + '.json':<22} {r['test_esr'] * 100:8.4f}% {r['gain_db']:+10.5f} {r['phase_deg']:7.2f}° "
              f"{ref.SMALL_SIGNAL_DB[od]:+10.5f} {r['max_abs']:9.4f}  {v}{'' if r['inverted'] else ' (not inverted)'}", flush=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
