#!/usr/bin/python3
"""Train one VK7R model (one sample rate, one overdrive state) and export its text.

    /usr/bin/python3 tools/train.py --rate 48000 --overdrive on --out build/models
    /usr/bin/python3 tools/train.py --rate 96000 --overdrive on --init build/models/model_48000_on.json ...
    /usr/bin/python3 tools/train.py --smoke --out DIR      # CI smoke run, a few seconds

Truncated back-propagation through time: each minibatch is a set of random
excerpts of the training stream; the first `--warmup` samples only settle the
state (no gradient), then `--windows` windows of `--tbptt` samples each give
one update.  Loss: error-to-signal ratio, plain plus pre-emphasised
(1 - 0.85 z^-1), normalised per excerpt so that quiet material counts as much
as loud material.  The checkpoint with the best validation score is kept.
"""
import argparse
import json
import math
import os
import sys
import time

os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vk7r_data as data  # noqa: E402
import vk7r_model as vm  # noqa: E402
import vk7r_reference as ref  # noqa: E402

PRE_COEF = 0.85


def model_name(rate, overdrive):
    return f"model_{int(rate)}_{'on' if overdrive else 'off'}"


def esr_terms(y, t, floor=1e-4):
    """Per-sequence ESR, plain and pre-emphasised; y, t: (B, T)."""
    plain = ((y - t) ** 2).sum(1) / ((t ** 2).sum(1) + floor * t.shape[1])
    ep = (y[:, 1:] - PRE_COEF * y[:, :-1]) - (t[:, 1:] - PRE_COEF * t[:, :-1])
    tp = t[:, 1:] - PRE_COEF * t[:, :-1]
    pre = (ep ** 2).sum(1) / ((tp ** 2).sum(1) + 0.1 * floor * t.shape[1])
    return plain, pre


def esr_global(y, t):
    return float(np.sum((np.asarray(y, np.float64) - t) ** 2) / np.sum(np.asarray(t, np.float64) ** 2))


def esr_mean_segment(y, t):
    y, t = np.asarray(y, np.float64), np.asarray(t, np.float64)
    return float(np.mean(np.sum((y - t) ** 2, 1) / np.sum(t ** 2, 1)))


def evaluate_torch(model, x, y):
    out = vm.torch_run(model, x)
    return esr_global(out, y), esr_mean_segment(out, y)


def gain_report(weights, rate, approx=True):
    h = vm.measure_gain(lambda s: vm.numpy_run(weights, s, approx=approx), rate)
    return {"gain_db": 20 * math.log10(abs(h)), "phase_deg": math.degrees(math.atan2(h.imag, h.real)),
            "re": h.real, "im": h.imag}


def stress_report(model, rate, seconds, seed):
    xs, names = data.stress_inputs(rate, seconds, seed)
    out = vm.torch_run(model, xs)
    peaks = np.max(np.abs(out), 1)
    finite = bool(np.all(np.isfinite(out)))
    return {"finite": finite, "max_abs": float(np.max(peaks)) if finite else float("inf"),
            "per_signal": {n: float(p) for n, p in zip(names, peaks)}}


def log(msg, fh=None):
    line = f"[{time.strftime('%H:%M:%S')}] {msg}"
    print(line, flush=True)


def train(args):
    t_start = time.time()
    torch.set_num_threads(1)
    torch.manual_seed(args.seed)
    rng = np.random.default_rng(args.seed)
    rate, od = args.rate, args.overdrive == "on"
    name = model_name(rate, od)
    os.makedirs(args.out, exist_ok=True)

    log(f"{name}: rendering data")
    xtr, ytr = data.train_set(rate, od, args.train_seconds, data.seed_for("train", rate, od))
    xva, yva = data.segment_set(rate, od, args.val_count, args.val_seconds, data.seed_for("val", rate, od))
    xte, yte = data.segment_set(rate, od, args.test_count, args.test_seconds, data.seed_for("test", rate, od))
    log(f"{name}: data ready in {time.time() - t_start:.0f} s (train {len(xtr) / rate:.0f} s)")

    model = vm.make_torch_model(args.lin_scale)
    if args.init:
        vm.weights_to_torch(vm.load_file(args.init), model)
        log(f"{name}: starting from {args.init}")
    else:
        vm.cancel_start(model, seed=args.seed)
    frozen = vm.cancel_units(model)
    restore = vm.freeze_rows(model, frozen)
    log(f"{name}: cancel units {frozen}")
    opt = torch.optim.Adam(model.parameters(), lr=args.lr)
    sched = torch.optim.lr_scheduler.LambdaLR(
        opt, lambda k: args.lr_end / args.lr + (1 - args.lr_end / args.lr) * 0.5 * (1 + math.cos(math.pi * min(1.0, k / max(1, args.steps)))))

    best = (float("inf"), None, None)
    history = []

    def validate(step):
        nonlocal best
        g, m = evaluate_torch(model, xva, yva)
        score = g + m
        history.append((step, g, m))
        mark = ""
        if score < best[0]:
            best = (score, {k: v.detach().clone() for k, v in model.state_dict().items()}, step)
            torch.save(best[1], os.path.join(args.out, name + ".best.pt"))
            mark = " *"
        log(f"{name}: step {step} val ESR {g * 100:.4f}% (segment mean {m * 100:.4f}%) lr {sched.get_last_lr()[0]:.2e}{mark}")

    L = args.warmup + args.windows * args.tbptt
    step = 0
    validate(0)
    deadline = t_start + args.max_minutes * 60 if args.max_minutes else None
    while step < args.steps:
        starts = rng.integers(0, len(xtr) - L, args.batch)
        xb = torch.from_numpy(np.stack([xtr[s:s + L] for s in starts]))[..., None]
        yb = torch.from_numpy(np.stack([ytr[s:s + L] for s in starts]))
        with torch.no_grad():
            _, state = model(xb[:, :args.warmup])
        for k in range(args.windows):
            a = args.warmup + k * args.tbptt
            y, state = model(xb[:, a:a + args.tbptt], state)
            plain, pre = esr_terms(y[..., 0], yb[:, a:a + args.tbptt])
            loss = plain.mean() + pre.mean()
            opt.zero_grad()
            loss.backward()
            torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
            opt.step()
            restore()
            sched.step()
            state = (state[0].detach(), state[1].detach())
            step += 1
            if step % args.eval_every == 0 or step == args.steps:
                validate(step)
            if step >= args.steps:
                break
        if deadline and time.time() > deadline:
            log(f"{name}: time budget reached at step {step}")
            if history[-1][0] != step:
                validate(step)
            break

    model.load_state_dict(best[1])
    weights = vm.torch_to_weights(model)
    target_db = ref.SMALL_SIGNAL_DB[od]
    weights, alpha = vm.trim_gain(weights, rate, target_db, lambda w: (lambda s: vm.numpy_run(w, s)), keep=frozen)
    model = vm.weights_to_torch(weights)
    text = vm.export_text(weights)
    path = os.path.join(args.out, name + ".json")
    with open(path, "w") as f:
        f.write(text)
    log(f"{name}: exported {path} (best step {best[2]}, gain trim x{alpha:.5f})")

    report = {"name": name, "rate": rate, "overdrive": od, "best_step": best[2], "steps": step,
              "gain_trim": alpha, "history": history, "train_minutes": (time.time() - t_start) / 60}
    report.update(evaluate_weights(weights, model, rate, od, xte, yte, args.stress_seconds))
    report["total_minutes"] = (time.time() - t_start) / 60
    with open(os.path.join(args.out, name + ".report.json"), "w") as f:
        json.dump(report, f, indent=1)
    log(f"{name}: test ESR {report['test_esr'] * 100:.4f}% gain {report['gain']['gain_db']:+.5f} dB "
        f"phase {report['gain']['phase_deg']:.2f} stress max {report['stress']['max_abs']:.3f}")
    return report, weights, model


def evaluate_weights(weights, model, rate, od, xte, yte, stress_seconds):
    out_np = vm.numpy_run(weights, xte)
    out_t = vm.torch_run(model, xte)
    r = {
        "test_esr": esr_global(out_np, yte),
        "test_esr_segment_mean": esr_mean_segment(out_np, yte),
        "test_esr_torch": esr_global(out_t, yte),
        "approx_vs_torch_max_abs": float(np.max(np.abs(out_np - out_t))),
        "gain": gain_report(weights, rate),
        "target_gain_db": ref.SMALL_SIGNAL_DB[od],
    }
    if stress_seconds > 0:
        r["stress"] = stress_report(model, rate, stress_seconds, data.seed_for("stress", rate, od))
    else:
        r["stress"] = {"finite": True, "max_abs": float("nan"), "per_signal": {}}
    return r


def smoke(out):
    """Tiny end-to-end run for CI: a few updates, export, and torch's output for a probe signal."""
    args = argparse.Namespace(
        rate=48000, overdrive="on", out=out, init=None, steps=4, batch=4, tbptt=128, windows=2, warmup=64,
        lr=4e-3, lr_end=4e-3, lin_scale=5.0, seed=7, train_seconds=2.0, val_count=2, val_seconds=0.1, test_count=2,
        test_seconds=0.1, eval_every=2, max_minutes=0, stress_seconds=0.0)
    report, weights, model = train(args)
    os.replace(os.path.join(out, "model_48000_on.json"), os.path.join(out, "smoke_model.json"))
    rng = np.random.default_rng(11)
    n = 4800
    t = np.arange(n) / 48000
    x = np.concatenate([
        0.01 * np.sin(2 * np.pi * 1000 * t[:1200]),
        0.8 * np.sin(2 * np.pi * 220 * t[:1200]),
        data.hold(rng.uniform(-16, 16, 1200), 8),
        rng.uniform(-1, 1, 1200),
    ]).astype(np.float32)
    # torch's output of the text as exported (read back, not the in-memory model)
    with open(os.path.join(out, "smoke_model.json")) as f:
        m2 = vm.weights_to_torch(vm.load_text(f.read()))
    y = vm.torch_run(m2, x)
    x.astype("<f4").tofile(os.path.join(out, "smoke_input.f32"))
    y.astype("<f4").tofile(os.path.join(out, "smoke_torch_output.f32"))
    log(f"smoke: wrote smoke_model.json, smoke_input.f32, smoke_torch_output.f32 to {out}")


def parse(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--smoke", action="store_true", help="tiny CI run")
    p.add_argument("--rate", type=int, default=48000)
    p.add_argument("--overdrive", choices=["on", "off"], default="on")
    p.add_argument("--out", required=True)
    p.add_argument("--init", help="model text to fine-tune from")
    p.add_argument("--steps", type=int, default=6000, help="number of updates")
    p.add_argument("--batch", type=int, default=40)
    p.add_argument("--tbptt", type=int, default=1024, help="samples per update window")
    p.add_argument("--windows", type=int, default=4, help="update windows per excerpt")
    p.add_argument("--warmup", type=int, default=1000, help="samples without gradient per excerpt")
    p.add_argument("--lr", type=float, default=4e-3)
    p.add_argument("--lr-end", type=float, default=2e-4)
    p.add_argument("--lin-scale", type=float, default=5.0, help="output layer reparametrisation")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--train-seconds", type=float, default=240.0)
    p.add_argument("--val-count", type=int, default=16)
    p.add_argument("--val-seconds", type=float, default=1.5)
    p.add_argument("--test-count", type=int, default=20)
    p.add_argument("--test-seconds", type=float, default=2.0)
    p.add_argument("--eval-every", type=int, default=200)
    p.add_argument("--max-minutes", type=float, default=0, help="stop after this long (0: no limit)")
    p.add_argument("--stress-seconds", type=float, default=60.0)
    return p.parse_args(argv)


if __name__ == "__main__":
    a = parse()
    if a.smoke:
        smoke(a.out)
    else:
        train(a)
