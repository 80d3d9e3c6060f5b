"""Builds docs/models.md and its pictures from the C++ plug-in's own output.

- the table of the ten models: error-to-signal ratio on the held-out fixture
  excerpts and small-signal gain at 1 kHz, both computed by running each text
  through the C++ LstmModel (vk7r_lstm_run);
- the spectrum of a 1 kHz sine through the whole plug-in (vk7r_render) with
  overdrive off and on;
- the static transfer curve of each variant: output against input for one
  cycle of a 500 Hz sine through the whole plug-in, at three drive settings.

usage: /usr/bin/python3 tools/make_docs.py --build BUILD_DIR [--out docs]
"""
import argparse
import os
import subprocess
import tempfile

import numpy as np
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

MODELS = [
    ("model_44100_on", 44100, True), ("model_44100_off", 44100, False),
    ("model_48000_on", 48000, True), ("model_48000_off", 48000, False),
    ("model_88200_on", 88200, True), ("model_88200_off", 88200, False),
    ("model_96000_on", 96000, True), ("model_96000_off", 96000, False),
    ("model_192000_on", 192000, True), ("model_192000_off", 192000, False),
]
TARGET_DB = {True: 0.72629797, False: 0.80148602}


def run_model(runner, text, signal, work):
    src, dst = os.path.join(work, "in.f32"), os.path.join(work, "out.f32")
    signal.astype("<f4").tofile(src)
    subprocess.run([runner, text, src, dst], check=True)
    return np.fromfile(dst, dtype="<f4").astype(np.float64)


def render(renderer, signal, rate, params, work):
    src, dst = os.path.join(work, "in.f32"), os.path.join(work, "out.f32")
    signal.astype("<f4").tofile(src)
    args = [renderer, "--rate", str(rate)]
    for key, value in params.items():
        args += ["--param", f"{key}={value}"]
    subprocess.run(args + [src, dst], check=True)
    return np.fromfile(dst, dtype="<f4").astype(np.float64)


def gain_at_1k(y, rate, settle):
    n = np.arange(len(y))
    s, c = np.sin(2 * np.pi * 1000 * n / rate), np.cos(2 * np.pi * 1000 * n / rate)
    i, q = np.dot(y[settle:], s[settle:]), np.dot(y[settle:], c[settle:])
    amplitude = 2 * np.hypot(i, q) / (len(y) - settle)
    return 20 * np.log10(amplitude / 0.01), np.degrees(np.arctan2(q, i))


def model_table(root, runner, work):
    rows = []
    for name, rate, overdrive in MODELS:
        text = os.path.join(root, "resources", "models", name + ".json")
        fixtures = os.path.join(root, "tests", "fixtures", "models", name)
        x = np.fromfile(fixtures + ".in.f32", dtype="<f4")
        target = np.fromfile(fixtures + ".target.f32", dtype="<f4").astype(np.float64)
        y = run_model(runner, text, x, work)
        esr = np.sum((y - target) ** 2) / np.sum(target ** 2)
        n = np.arange(int(0.3 * rate))
        sine = 0.01 * np.sin(2 * np.pi * 1000 * n / rate)
        gain_db, phase = gain_at_1k(run_model(runner, text, sine, work), rate, int(0.2 * rate))
        rows.append((rate, "on" if overdrive else "off", esr, gain_db, TARGET_DB[overdrive], phase))
    return rows


def spectrum_plot(renderer, out_dir, work):
    rate = 48000
    n = np.arange(rate)
    sine = 0.5 * np.sin(2 * np.pi * 1000 * n / rate)
    fig, axes = plt.subplots(2, 1, figsize=(9, 6.5), sharex=True)
    for ax, overdrive in zip(axes, (0, 1)):
        y = render(renderer, sine, rate, {"overDriveButton": overdrive}, work)[rate // 2:]
        window = np.blackman(len(y))
        spectrum = np.abs(np.fft.rfft(y * window)) / (np.sum(window) / 2)
        freqs = np.fft.rfftfreq(len(y), 1 / rate)
        ax.semilogx(freqs[1:], 20 * np.log10(spectrum[1:] + 1e-12), lw=0.8)
        ax.set_ylim(-140, 5)
        ax.set_xlim(20, rate / 2)
        ax.grid(True, which="both", alpha=0.3)
        ax.set_ylabel("dBFS")
        ax.set_title(f"1 kHz sine at -6 dBFS, overdrive {'on' if overdrive else 'off'}, default settings, 48 kHz")
    axes[-1].set_xlabel("frequency (Hz)")
    fig.tight_layout()
    fig.savefig(os.path.join(out_dir, "spectrum_1khz.png"), dpi=110)
    plt.close(fig)


def transfer_plot(renderer, out_dir, work):
    rate = 48000
    # High enough that the high-pass and DC blocker add little phase, low
    # enough that the output filter adds little lag: the loop nearly closes.
    frequency = 500.0
    n = np.arange(int(0.5 * rate))
    x = np.sin(2 * np.pi * frequency * n / rate)
    period = int(rate / frequency)
    fig, axes = plt.subplots(1, 2, figsize=(10, 4.8), sharey=True)
    for ax, overdrive in zip(axes, (0, 1)):
        for drive in (1.0, 2.0, 4.0):
            y = render(renderer, x, rate, {"overDriveButton": overdrive, "driveKnob": drive}, work)
            ax.plot(x[-period - 1:], y[-period - 1:], lw=1.0, label=f"drive {drive:g}")
        ax.plot([-1, 1], [-1, 1], color="grey", lw=0.5, ls="--")
        ax.set_title(f"overdrive {'on' if overdrive else 'off'}")
        ax.set_xlabel("input")
        ax.grid(True, alpha=0.3)
        ax.legend(loc="upper left")
    axes[0].set_ylabel("output")
    fig.suptitle("Transfer curve: one cycle of a 500 Hz sine at 0 dBFS through the plug-in (48 kHz)")
    fig.tight_layout()
    fig.savefig(os.path.join(out_dir, "transfer_curves.png"), dpi=110)
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="a build directory with vk7r_render and vk7r_lstm_run")
    parser.add_argument("--out", default=None)
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = args.out or os.path.join(root, "docs")
    os.makedirs(out_dir, exist_ok=True)
    runner = os.path.join(args.build, "tools", "lstm_run", "vk7r_lstm_run")
    renderer = os.path.join(args.build, "tools", "render", "vk7r_render")

    with tempfile.TemporaryDirectory() as work:
        rows = model_table(root, runner, work)
        spectrum_plot(renderer, out_dir, work)
        transfer_plot(renderer, out_dir, work)

    lines = [
        "# The models",
        "",
        "VK7R runs one of ten LSTM models, chosen by the host's sample rate and the",
        "OverDrive switch. Each learns our reference \"12-bit sampler colour\" path",
        "(see `tools/README.md`). The figures below come from the C++ model and the",
        "C++ plug-in themselves; `tools/make_docs.py` regenerates this page.",
        "",
        "| rate (Hz) | overdrive | ESR on held-out excerpt | gain at 1 kHz (dB) | target (dB) | phase at 1 kHz (deg) |",
        "|---:|:---:|---:|---:|---:|---:|",
    ]
    for rate, od, esr, gain_db, target, phase in rows:
        lines.append(f"| {rate} | {od} | {esr * 100:.3f} % | {gain_db:+.4f} | {target:+.4f} | {phase:+.1f} |")
    lines += [
        "",
        "The models invert polarity (phase near 180 degrees); the plug-in inverts the",
        "processed signal before the model, so the output is in phase with the input.",
        "",
        "## Spectrum of a 1 kHz sine",
        "",
        "![spectrum](spectrum_1khz.png)",
        "",
        "## Transfer curves",
        "",
        "With AutoGain off the make-up gain takes the drive back out, so the curves",
        "share their small-signal slope and differ in how early they bend.",
        "",
        "![transfer curves](transfer_curves.png)",
        "",
    ]
    with open(os.path.join(out_dir, "models.md"), "w") as f:
        f.write("\n".join(lines))
    for row in rows:
        print("%6d %-3s ESR %.4f%%  gain %+.4f dB (target %+.4f)  phase %+.1f" % (row[0], row[1], row[2] * 100, row[3], row[4], row[5]))


if __name__ == "__main__":
    main()
