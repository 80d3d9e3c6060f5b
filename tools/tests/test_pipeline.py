"""Quick self-tests of the model-training tools.

    /usr/bin/python3 -m unittest discover -s tools/tests
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

import numpy as np

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TOOLS)

import vk7r_data as data  # noqa: E402
import vk7r_model as vm  # noqa: E402
import vk7r_reference as ref  # noqa: E402

try:
    import torch
    torch.set_num_threads(1)
except ImportError:  # pragma: no cover
    torch = None


def random_weights(seed=0, scale=0.3):
    rng = np.random.default_rng(seed)
    w = {k: (rng.standard_normal(vm.SHAPES[k]) * scale).astype(np.float32) for k in vm.KEYS}
    # awkward values the formatter must survive
    w["rec.bias_ih_l0"][:6] = np.array([0.0, -0.0, 1e-30, -3.4e38, 1.0, 0.1], np.float32)
    w["rec.weight_hh_l0"][0, :4] = np.array([1.17549435e-38, 2 ** -149, 123456789.0, -7.0], np.float32)
    return w


class ExportFormat(unittest.TestCase):
    def setUp(self):
        self.w = random_weights()
        self.text = vm.export_text(self.w)

    def test_single_line_and_member_order(self):
        self.assertNotIn("\n", self.text)
        self.assertTrue(self.text.startswith(
            '{"model_data": {"model": "SimpleRNN", "input_size": 1, "skip": 1, "output_size": 1, '
            '"unit_type": "LSTM", "num_layers": 1, "hidden_size": 40, "bias_fl": true}, "state_dict": {'))
        doc = json.loads(self.text, object_pairs_hook=lambda pairs: pairs)
        self.assertEqual([k for k, _ in doc], ["model_data", "state_dict"])
        self.assertEqual([k for k, _ in doc[1][1]], list(vm.KEYS))

    def test_separators(self):
        # every comma and colon outside numbers is followed by exactly one space
        self.assertIsNone(re.search(r",(?! )|:(?! )|,  |:  ", self.text))
        self.assertIsNone(re.search(r"\s[,:\]}]|[\[{]\s", self.text))

    def test_shapes(self):
        sd = json.loads(self.text)["state_dict"]
        expect = {
            "rec.weight_ih_l0": (160, 1), "rec.weight_hh_l0": (160, 40), "rec.bias_ih_l0": (160,),
            "rec.bias_hh_l0": (160,), "lin.weight": (1, 40), "lin.bias": (1,),
        }
        for k, shape in expect.items():
            self.assertEqual(np.asarray(sd[k]).shape, shape, k)

    def test_floats_round_trip_and_are_shortest(self):
        raw = json.loads(self.text, parse_float=str, parse_int=str)["state_dict"]
        numbers = [s for k in vm.KEYS for s in np.asarray(raw[k], dtype=object).ravel()]
        ref_values = np.concatenate([self.w[k].ravel() for k in vm.KEYS])
        self.assertEqual(len(numbers), ref_values.size)
        for s, v in zip(numbers, ref_values):
            self.assertEqual(np.float32(float(s)), v, s)
            digits = len(re.sub(r"[-.]|e.*", "", s).strip("0")) or 1
            shortest = len(re.sub(r"[-.]|e.*", "", np.format_float_scientific(v, unique=True)).strip("0")) or 1
            self.assertLessEqual(digits, shortest, s)
            self.assertLessEqual(digits, 17)
        back = vm.load_text(self.text)
        for k in vm.KEYS:
            np.testing.assert_array_equal(back[k], self.w[k])

    def test_rejects_wrong_shape_and_non_finite(self):
        bad = dict(self.w)
        bad["lin.weight"] = np.zeros((40,), np.float32)
        with self.assertRaises(ValueError):
            vm.export_text(bad)
        bad = {k: v.copy() for k, v in self.w.items()}
        bad["lin.bias"][0] = np.nan
        with self.assertRaises(ValueError):
            vm.export_text(bad)


class Activations(unittest.TestCase):
    def test_approximations_close_to_exact(self):
        x = np.linspace(-30, 30, 200001, dtype=np.float32)
        self.assertLess(np.max(np.abs(vm.approx_tanh(x) - np.tanh(x.astype(np.float64)))), 2e-5)
        self.assertLess(np.max(np.abs(vm.approx_sigmoid(x) - 1 / (1 + np.exp(-x.astype(np.float64))))), 2e-5)
        # odd symmetry and exact zero
        np.testing.assert_array_equal(vm.approx_tanh(-x), -vm.approx_tanh(x))
        self.assertEqual(vm.approx_sigmoid(np.float32(0)), 0.5)

    @unittest.skipIf(torch is None, "needs torch")
    def test_numpy_model_matches_torch(self):
        torch.manual_seed(3)
        model = vm.make_torch_model(lin_scale=5.0)
        vm.cancel_start(model)
        w = vm.torch_to_weights(model)
        rng = np.random.default_rng(1)
        x = np.stack([rng.uniform(-20, 20, 600), 0.01 * np.sin(np.arange(600) * 0.3)]).astype(np.float32)
        yt = vm.torch_run(model, x)
        np.testing.assert_allclose(vm.numpy_run(w, x, approx=False), yt, atol=2e-5)
        np.testing.assert_allclose(vm.numpy_run(w, x, approx=True), yt, atol=5e-4)
        # the exported text runs the same in torch
        m2 = vm.weights_to_torch(vm.load_text(vm.export_text(w)))
        np.testing.assert_allclose(vm.torch_run(m2, x), yt, atol=1e-5)

    @unittest.skipIf(torch is None, "needs torch")
    def test_cancel_units_cancel_the_skip_path(self):
        model = vm.make_torch_model(lin_scale=5.0)
        units = vm.cancel_start(model)
        with torch.no_grad():
            mask = torch.ones(40, dtype=torch.bool)
            mask[units] = False
            model.lin.weight[0, mask] = 0
        x = np.linspace(-24, 24, 97).astype(np.float32)
        y = vm.torch_run(model, np.repeat(x[:, None], 8, 1))[:, -1]
        self.assertLess(np.max(np.abs(y)), 0.02)
        self.assertEqual(sorted(vm.cancel_units(model)), sorted(units))


class GainTrim(unittest.TestCase):
    @unittest.skipIf(torch is None, "needs torch")
    def test_trim_hits_target_and_keeps_silence_and_cancel_units(self):
        torch.manual_seed(4)
        model = vm.make_torch_model(lin_scale=5.0)
        units = vm.cancel_start(model)
        with torch.no_grad():  # a network branch of about -1.1 x, as a trained model has
            mask = torch.ones(40, dtype=torch.bool)
            mask[units] = False
            model.lin.weight[0, mask] *= 0.2
            model.lin.weight[0, units] *= 1.05
        w = vm.torch_to_weights(model)
        fs = 48000
        run = lambda wt: (lambda x: vm.numpy_run(wt, x))
        before = vm.measure_gain(run(w), fs)
        target = 20 * np.log10(abs(before)) + 0.2
        trimmed, alpha = vm.trim_gain(w, fs, target, run, keep=units)
        self.assertNotEqual(alpha, 1.0)
        after = vm.measure_gain(run(trimmed), fs)
        self.assertAlmostEqual(20 * np.log10(abs(after)), target, delta=2e-3)
        np.testing.assert_array_equal(trimmed["lin.weight"][0, units], w["lin.weight"][0, units])
        silence = np.zeros(3000, np.float32)
        self.assertAlmostEqual(float(vm.numpy_run(trimmed, silence)[-1]), float(vm.numpy_run(w, silence)[-1]), delta=1e-5)
        # an unreachable target leaves the model alone
        same, a2 = vm.trim_gain(w, fs, target + 20, run, keep=units)
        self.assertEqual(a2, 1.0)
        np.testing.assert_array_equal(same["lin.weight"], w["lin.weight"])


class Reference(unittest.TestCase):
    CASES = [(44100, True), (44100, False), (96000, True), (96000, False)]

    def test_small_signal_gain_and_polarity_at_1k(self):
        for fs, od in self.CASES:
            with self.subTest(fs=fs, overdrive=od):
                h = vm.measure_gain(lambda x: ref.render(x, fs, od), fs, amplitude=1e-4, seconds=0.2)
                self.assertAlmostEqual(20 * np.log10(abs(h)), ref.SMALL_SIGNAL_DB[od], delta=2e-4)
                self.assertLess(h.real, 0)  # inverted
                self.assertGreater(abs(np.degrees(np.angle(h))), 160)
                self.assertAlmostEqual(abs(h - ref.small_signal_response(fs, od)), 0, delta=1e-4)

    def test_overdrive_is_nine_db_harder(self):
        fs = 48000
        rng = np.random.default_rng(5)
        x = rng.uniform(-3, 3, 4000)
        k = ref.drive(True) / ref.drive(False)
        self.assertAlmostEqual(20 * np.log10(k), 9.0, places=6)
        on = ref.render(x, fs, True)
        off = ref.render(k * x, fs, False) * ref.makeup_gain(fs, True) / ref.makeup_gain(fs, False) / k
        np.testing.assert_allclose(on, off, atol=1e-9)
        self.assertGreater(np.max(np.abs(on + ref.makeup_gain(fs, True) * x)), 0.5)  # it does saturate

    @staticmethod
    def worst_alias_db(amp, od, fs=48000):
        n = fs // 2
        t = np.arange(n) / fs
        y = ref.render(amp * np.sin(2 * np.pi * 9000 * t), fs, od)[n // 4:]
        mag = np.abs(np.fft.rfft(y * np.blackman(len(y))))
        f = np.fft.rfftfreq(len(y), 1 / fs)
        fund = mag[np.argmin(np.abs(f - 9000))]
        # harmonics of 9 kHz above 24 kHz fold back to multiples of 3 kHz that are not 9k multiples
        return max(20 * np.log10(mag[np.argmin(np.abs(f - a))] / fund) for a in (3000, 6000, 12000, 15000, 21000))

    def test_bounded_and_alias_free(self):
        for amp, od, limit in ((1.0, False, -100), (4.0, False, -75), (16.0, True, -35)):
            with self.subTest(amp=amp, overdrive=od):
                self.assertLess(self.worst_alias_db(amp, od), limit)
        n = 48000
        y = ref.render(20 * np.sign(np.sin(np.arange(n) * 0.01)), 48000, False)
        self.assertLess(np.max(np.abs(y)), 2.5)

    def test_alias_check_sees_a_plain_rate_saturation(self):
        saved = ref.oversampling_factor
        ref.oversampling_factor = lambda fs: 1
        try:
            self.assertGreater(self.worst_alias_db(4.0, False), -60)
        finally:
            ref.oversampling_factor = saved


class Data(unittest.TestCase):
    def test_hold(self):
        x = np.arange(10.0)
        np.testing.assert_array_equal(data.hold(x, 3), [0, 0, 0, 3, 3, 3, 6, 6, 6, 9])
        np.testing.assert_array_equal(data.hold(x, 1), x)

    def test_levels_and_stress(self):
        rng = np.random.default_rng(9)
        levels = np.array([data._level_db(rng) for _ in range(4000)])
        self.assertGreaterEqual(levels.min(), -40)
        self.assertLess(levels.min(), -39)
        self.assertLessEqual(levels.max(), 20 * np.log10(data.MAX_TRAIN_PEAK))
        self.assertGreater(np.mean(levels > 20 * np.log10(data.MAX_CHAIN_PEAK)), 0.05)
        x = data.program(48000, 20, seed=9)
        self.assertLessEqual(np.max(np.abs(x)), data.MAX_TRAIN_PEAK + 1e-6)
        s, names = data.stress_inputs(48000, 0.5, seed=1)
        self.assertEqual(len(s), len(names))
        self.assertAlmostEqual(float(np.max(np.abs(s))), 20.0, delta=0.1)
        self.assertLessEqual(float(np.max(np.abs(s))), 20.0)

    def test_seeds_differ_between_sets(self):
        seeds = {data.seed_for(k, fs, od) for k in ("train", "val", "test") for fs in (44100, 48000, 88200, 96000, 192000)
                 for od in (True, False)}
        self.assertEqual(len(seeds), 30)


class Smoke(unittest.TestCase):
    @unittest.skipIf(torch is None, "needs torch")
    def test_smoke_run_end_to_end(self):
        with tempfile.TemporaryDirectory() as d:
            env = dict(os.environ, OMP_NUM_THREADS="1")
            r = subprocess.run([sys.executable, os.path.join(TOOLS, "train.py"), "--smoke", "--out", d],
                               capture_output=True, text=True, env=env, timeout=120)
            self.assertEqual(r.returncode, 0, r.stderr[-2000:])
            with open(os.path.join(d, "smoke_model.json")) as f:
                text = f.read()
            w = vm.load_text(text)
            x = np.fromfile(os.path.join(d, "smoke_input.f32"), "<f4")
            y = np.fromfile(os.path.join(d, "smoke_torch_output.f32"), "<f4")
            self.assertEqual(len(x), len(y))
            self.assertGreater(len(x), 1000)
            self.assertTrue(np.all(np.isfinite(y)))
            np.testing.assert_allclose(vm.torch_run(vm.weights_to_torch(w), x), y, atol=1e-6)
            np.testing.assert_allclose(vm.numpy_run(w, x), y, atol=1e-3)


if __name__ == "__main__":
    unittest.main()
