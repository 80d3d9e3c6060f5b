"""End-to-end check of the training pipeline against the C++ model.

Runs the pipeline's smoke mode (tiny data, a few updates), loads the exported
text with the C++ LstmModel through vk7r_lstm_run, and compares its output with
torch's forward pass on the same input.

usage: smoke_check.py SOURCE_DIR PATH/TO/vk7r_lstm_run
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

# torch runs the exact logistic and tanh in float32; the plug-in runs the
# polynomial approximations (within 7e-6 and 1.4e-5 of them). Through a
# 40-unit recurrence over the smoke input that difference stays around 1e-5
# of full scale; 1e-3 of the output's range leaves room without hiding a
# wrong gate order, a transposed kernel or a missing bias, which all give
# errors of order one.
RELATIVE_TOLERANCE = 1e-3


def main():
    source_dir, runner = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, OMP_NUM_THREADS="1")
        subprocess.run([sys.executable, os.path.join(source_dir, "tools", "train.py"), "--smoke", "--out", work],
                       check=True, env=env)
        model = os.path.join(work, "smoke_model.json")
        source = os.path.join(work, "smoke_input.f32")
        expected = np.fromfile(os.path.join(work, "smoke_torch_output.f32"), dtype="<f4")
        produced_path = os.path.join(work, "cpp_output.f32")
        subprocess.run([runner, model, source, produced_path], check=True)
        produced = np.fromfile(produced_path, dtype="<f4")

    if produced.shape != expected.shape or produced.size == 0:
        print(f"FAIL: {produced.size} samples from the C++ model, {expected.size} from torch")
        return 1
    scale = max(float(np.max(np.abs(expected))), 1e-6)
    worst = float(np.max(np.abs(produced.astype(np.float64) - expected)))
    print(f"samples {produced.size}, output range {scale:.4f}, largest difference {worst:.3g} "
          f"({worst / scale:.3g} of the range)")
    if not np.all(np.isfinite(produced)) or worst > RELATIVE_TOLERANCE * scale:
        print("FAIL: the C++ model does not match torch's forward pass")
        return 1
    print("1 passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
