#!/usr/bin/python3
"""Regenerate all ten VK7R model texts.

    /usr/bin/python3 tools/train_all.py                  # everything, 1.5-2 h on 8 cores
    /usr/bin/python3 tools/train_all.py --jobs 4 --work /tmp/vk7r-train

Phase 1 trains the models marked "from scratch" in PLAN (48000, 88200, 96000
and 192000 Hz: eight processes side by side); phase 2 fine-tunes the 44100 Hz
pair from the 48000 Hz model with the same overdrive state (the two rates are
close, a few minutes do).  Phase 3 continues every model from its own text
at a low learning rate (3000 updates, into WORK/polish); train.py keeps the
best validation checkpoint, the starting point included, so this can only
help.  Every training runs in its own process with one torch thread under
`nice`; all seeds are fixed.  The polished texts are copied to
resources/models/ and a table with test ESR, small-signal gain at 1 kHz and
the largest |output| under the stress inputs is printed.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
RATES = (44100, 48000, 88200, 96000, 192000)
ORDER = [(r, od) for r in RATES for od in ("on", "off")]

# updates and learning rates per rate; phase 1 is the 48000 Hz pair
# "init": None trains from scratch (phase 1), 48000 fine-tunes from that rate's text (phase 2)
PLAN = {
    48000: dict(init=None, steps=8000, lr=3e-3, lr_end=2e-4),
    88200: dict(init=None, steps=8000, lr=3e-3, lr_end=2e-4),
    96000: dict(init=None, steps=8000, lr=3e-3, lr_end=2e-4),
    192000: dict(init=None, steps=8000, lr=3e-3, lr_end=2e-4),
    44100: dict(init=48000, steps=1500, lr=1e-3, lr_end=1e-4),
}
# phase 3: every model continues from its own text at a low learning rate
POLISH = dict(steps=3000, lr=5e-4, lr_end=3e-5, seed=2)
COMMON = ["--batch", "32", "--tbptt", "512", "--windows", "8"]


def name(rate, od):
    return f"model_{rate}_{od}"


def launch(rate, od, work, init=None, extra=()):
    p = POLISH if os.path.basename(work) == "polish" else PLAN[rate]
    cmd = ["nice", "-n", "19", sys.executable, os.path.join(HERE, "train.py"), "--rate", str(rate),
           "--overdrive", od, "--out", work, "--steps", str(p["steps"]), "--lr", str(p["lr"]),
           "--lr-end", str(p["lr_end"]), "--seed", str(p.get("seed", 1))] + COMMON
    if init:
        cmd += ["--init", init]
    cmd += list(extra)
    env = dict(os.environ, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1", MKL_NUM_THREADS="1")
    log = open(os.path.join(work, name(rate, od) + ".log"), "w")
    return subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, env=env)


def run_jobs(jobs, work, max_parallel, resume=False):
    """jobs: list of (rate, od, init). Runs them max_parallel at a time."""
    if resume:
        jobs = [j for j in jobs if not os.path.exists(os.path.join(work, name(j[0], j[1]) + ".report.json"))]
    pending, running, failed = list(jobs), [], []
    while pending or running:
        while pending and len(running) < max_parallel:
            rate, od, init = pending.pop(0)
            print(f"start {name(rate, od)}", flush=True)
            running.append((rate, od, launch(rate, od, work, init)))
        time.sleep(5)
        for item in list(running):
            rate, od, proc = item
            if proc.poll() is not None:
                running.remove(item)
                print(f"done  {name(rate, od)} (exit {proc.returncode})", flush=True)
                if proc.returncode != 0:
                    failed.append(name(rate, od))
    return failed


def table(reports):
    head = (f"{'#':>2} {'text':<22} {'test ESR':>9} {'|H| 1k dB':>10} {'phase':>8} {'target dB':>10} "
            f"{'max|out|':>9} {'minutes':>8}")
    lines = [head, "-" * len(head)]
    for i, (rate, od) in enumerate(ORDER):
        r = reports.get(name(rate, od))
        if not r:
            lines.append(f"{i:>2} {name(rate, od) + '.json':<22} (missing)")
            continue
        g = r["gain"]
        lines.append(f"{i:>2} {name(rate, od) + '.json':<22} {r['test_esr'] * 100:8.4f}% {g['gain_db']:+10.5f} "
                     f"{g['phase_deg']:7.2f}° {r['target_gain_db']:+10.5f} {r['stress']['max_abs']:9.4f} "
                     f"{r['total_minutes']:8.1f}")
    lines.append("(|H| is the magnitude of the small-signal gain at 1 kHz; a phase near 180 degrees = inverted)")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--work", default="/tmp/vk7r-train")
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--no-copy", action="store_true", help="leave resources/models alone")
    ap.add_argument("--resume", action="store_true", help="skip models whose report is already in --work")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    t0 = time.time()
    # longest first
    rates = sorted(RATES, key=lambda r: (-PLAN[r]["steps"], -r))
    phase1 = [(r, od, None) for r in rates for od in ("on", "off") if PLAN[r]["init"] is None]
    failed = run_jobs(phase1, a.work, a.jobs, a.resume)
    if failed:
        sys.exit(f"phase 1 failed: {failed}")
    phase2 = [(r, od, os.path.join(a.work, name(PLAN[r]["init"], od) + ".json"))
              for r in rates for od in ("on", "off") if PLAN[r]["init"] is not None]
    failed = run_jobs(phase2, a.work, a.jobs, a.resume)
    if failed:
        sys.exit(f"phase 2 failed: {failed}")
    polish = os.path.join(a.work, "polish")
    os.makedirs(polish, exist_ok=True)
    phase3 = [(r, od, os.path.join(a.work, name(r, od) + ".json")) for r in rates for od in ("on", "off")]
    failed = run_jobs(phase3, polish, a.jobs, a.resume)
    reports = {}
    for rate, od in ORDER:
        p = os.path.join(polish, name(rate, od) + ".report.json")
        if os.path.exists(p):
            with open(p) as f:
                reports[name(rate, od)] = json.load(f)
            if not a.no_copy:
                shutil.copy(os.path.join(polish, name(rate, od) + ".json"),
                            os.path.join(REPO, "resources", "models", name(rate, od) + ".json"))
    print(table(reports))
    print(f"wall time {(time.time() - t0) / 60:.1f} min")
    if failed:
        sys.exit(f"failed: {failed}")


if __name__ == "__main__":
    main()
