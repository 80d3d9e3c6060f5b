"""The VK7R model: LSTM(1, 40) + Linear(40, 1) with a skip connection.

Also the text format the plug-in embeds, and a float32 numpy implementation
that uses the same activation approximations as the plug-in's C++ model.
"""
import json

import numpy as np

HIDDEN = 40

MODEL_DATA = (
    ("model", "SimpleRNN"),
    ("input_size", 1),
    ("skip", 1),
    ("output_size", 1),
    ("unit_type", "LSTM"),
    ("num_layers", 1),
    ("hidden_size", HIDDEN),
    ("bias_fl", True),
)

KEYS = ("rec.weight_ih_l0", "rec.weight_hh_l0", "rec.bias_ih_l0", "rec.bias_hh_l0", "lin.weight", "lin.bias")
SHAPES = {
    "rec.weight_ih_l0": (4 * HIDDEN, 1),
    "rec.weight_hh_l0": (4 * HIDDEN, HIDDEN),
    "rec.bias_ih_l0": (4 * HIDDEN,),
    "rec.bias_hh_l0": (4 * HIDDEN,),
    "lin.weight": (1, HIDDEN),
    "lin.bias": (1,),
}


# --------------------------------------------------------------------------
# torch model (imported lazily so the numpy parts work without torch)

def make_torch_model(lin_scale=1.0):
    """SimpleRNN: y = lin_scale * lin(LSTM(x)) + x.

    lin_scale only reparametrises training (the output layer needs weights of
    tens to hundreds to cancel the skip path at large inputs, which Adam
    reaches far faster this way); the exported lin.* already include it.
    """
    import torch

    class SimpleRNN(torch.nn.Module):
        def __init__(self):
            super().__init__()
            self.rec = torch.nn.LSTM(1, HIDDEN, batch_first=True)
            self.lin = torch.nn.Linear(HIDDEN, 1)
            self.lin_scale = float(lin_scale)

        def forward(self, x, state=None):
            h, state = self.rec(x, state)
            return self.lin(h) * self.lin_scale + x, state

    return SimpleRNN()


def torch_to_weights(model):
    sd = model.state_dict()
    w = {k: sd[k].detach().cpu().numpy().astype(np.float64).reshape(SHAPES[k]) for k in KEYS}
    s = getattr(model, "lin_scale", 1.0)
    w["lin.weight"] = w["lin.weight"] * s
    w["lin.bias"] = w["lin.bias"] * s
    return {k: v.astype(np.float32) for k, v in w.items()}


def weights_to_torch(weights, model=None):
    import torch
    model = model or make_torch_model()
    s = getattr(model, "lin_scale", 1.0)
    sd = {k: np.asarray(weights[k], np.float64).reshape(SHAPES[k]) for k in KEYS}
    sd["lin.weight"] = sd["lin.weight"] / s
    sd["lin.bias"] = sd["lin.bias"] / s
    model.load_state_dict({k: torch.tensor(v.astype(np.float32)) for k, v in sd.items()})
    return model


CANCEL_INPUT_WEIGHTS = (0.005, 0.01)
CANCEL_GATE_BIAS = 10.0
CANCEL_RANGE = 24.0


def cancel_units_static(x, w):
    """Static output of a cancel unit with input weight w (gates saturated)."""
    s = 1.0 / (1.0 + np.exp(-CANCEL_GATE_BIAS))
    return s * np.tanh(s * np.tanh(w * x))


def cancel_start(model, seed=0):
    """Dedicate two units to cancelling the skip path.

    The target is bounded (|y| < 2) while the input reaches 24, so the network
    has to output -x + (something small) with a precision of a few 0.1 %.
    Two units with tiny input weights and saturated gates (input and output
    gates open, forget gate shut, no recurrent input) are near-linear; with
    output weights in the ratio that cancels their cubic terms they add up to
    -x within ~1e-3 over +-24.  The remaining units then only have to model
    the bounded sampler colour itself.  Returns the chosen unit indices.
    """
    import torch
    H = HIDDEN
    rng = np.random.default_rng(seed)
    idx = [int(j) for j in rng.choice(H, len(CANCEL_INPUT_WEIGHTS), replace=False)]
    x = np.linspace(-CANCEL_RANGE, CANCEL_RANGE, 4001)
    A = np.stack([cancel_units_static(x, w) for w in CANCEL_INPUT_WEIGHTS], 1)
    a = np.linalg.lstsq(A, -x, rcond=None)[0]
    with torch.no_grad():
        rec, lin = model.rec, model.lin
        for j, w, aj in zip(idx, CANCEL_INPUT_WEIGHTS, a):
            for gate, bias in ((0, CANCEL_GATE_BIAS), (1, -CANCEL_GATE_BIAS), (2, 0.0), (3, CANCEL_GATE_BIAS)):
                rec.weight_ih_l0[gate * H + j, 0] = w if gate == 2 else 0.0
                rec.weight_hh_l0[gate * H + j, :] = 0.0
                rec.bias_ih_l0[gate * H + j] = bias
                rec.bias_hh_l0[gate * H + j] = 0.0
            lin.weight[0, j] = float(aj) / model.lin_scale
        lin.bias.zero_()
    return idx


def cancel_units(model):
    """Indices of units without any recurrent input (the cancel units)."""
    whh = model.rec.weight_hh_l0.detach().numpy()
    H = HIDDEN
    return [j for j in range(H) if all(not whh[g * H + j].any() for g in range(4))]


def freeze_rows(model, units):
    """Returns a function that restores the gate parameters of `units` (call after each step)."""
    import torch
    H = HIDDEN
    rows = [g * H + j for j in units for g in range(4)]
    params = [model.rec.weight_ih_l0, model.rec.weight_hh_l0, model.rec.bias_ih_l0, model.rec.bias_hh_l0]
    saved = [p.detach()[rows].clone() for p in params]

    def restore():
        with torch.no_grad():
            for p, v in zip(params, saved):
                p[rows] = v
    return restore


def torch_run(model, x, chunk=1 << 16):
    """Run the torch model on x of shape (n,) or (batch, n) from reset; float32 out."""
    import torch
    x = np.asarray(x, np.float32)
    squeeze = x.ndim == 1
    xb = x[None] if squeeze else x
    out = np.empty_like(xb)
    state = None
    with torch.no_grad():
        for s in range(0, xb.shape[1], chunk):
            y, state = model(torch.from_numpy(np.ascontiguousarray(xb[:, s:s + chunk, None])), state)
            out[:, s:s + chunk] = y[..., 0].numpy()
    return out[0] if squeeze else out


# --------------------------------------------------------------------------
# text format

def format_float(v):
    """Shortest decimal that reads back as the same float32."""
    f = np.float32(v)
    if not np.isfinite(f):
        raise ValueError("non-finite weight")
    s = np.format_float_scientific(f, unique=True, trim="-")
    p = np.format_float_positional(f, unique=True, trim="-")
    best = p if len(p) <= len(s) else s
    if best.endswith("."):
        best = best[:-1]
    assert np.float32(float(best)) == f
    return best


def _fmt(a):
    a = np.asarray(a)
    if a.ndim == 1:
        return "[" + ", ".join(format_float(v) for v in a) + "]"
    return "[" + ", ".join(_fmt(r) for r in a) + "]"


def export_text(weights):
    md = "{" + ", ".join(f"{json.dumps(k)}: {json.dumps(v)}" for k, v in MODEL_DATA) + "}"
    parts = []
    for k in KEYS:
        a = np.asarray(weights[k], np.float32)
        if a.shape != SHAPES[k]:
            raise ValueError(f"{k}: shape {a.shape}, expected {SHAPES[k]}")
        parts.append(f"{json.dumps(k)}: {_fmt(a)}")
    return '{"model_data": ' + md + ', "state_dict": {' + ", ".join(parts) + "}}"


def load_text(text):
    doc = json.loads(text)
    return {k: np.asarray(doc["state_dict"][k], np.float32).reshape(SHAPES[k]) for k in KEYS}


def load_file(path):
    with open(path) as f:
        return load_text(f.read())


# --------------------------------------------------------------------------
# float32 numpy model with the plug-in's activation approximations

def approx_sigmoid(x):
    x = np.asarray(x, np.float32)
    z = x * x
    q = x * (np.float32(0.5) + z * (np.float32(0.020850368) + z * (np.float32(0.0002551745) + z * np.float32(1.9080537e-06))))
    r = np.float32(1) / np.sqrt(np.float32(1) + q * q)
    return np.float32(0.5) + np.float32(0.5) * q * r


def approx_tanh(x):
    x = np.asarray(x, np.float32)
    z = x * x
    p = x * (np.float32(1) + z * (np.float32(0.16676994) + z * (np.float32(0.008181999) + z * np.float32(0.00024315329))))
    r = np.float32(1) / np.sqrt(np.float32(1) + p * p)
    return p * r


def numpy_run(weights, x, approx=True, return_max_preact=False):
    """Run the model on x of shape (n,) or (batch, n) from reset, in float32."""
    x = np.asarray(x, np.float32)
    squeeze = x.ndim == 1
    xb = x[None] if squeeze else x
    B, n = xb.shape
    H = HIDDEN
    wih = weights["rec.weight_ih_l0"][:, 0].astype(np.float32)
    whhT = np.ascontiguousarray(weights["rec.weight_hh_l0"].T.astype(np.float32))
    bias = (weights["rec.bias_ih_l0"] + weights["rec.bias_hh_l0"]).astype(np.float32)
    lw = weights["lin.weight"][0].astype(np.float32)
    lb = np.float32(weights["lin.bias"][0])
    if approx:
        sig, th = approx_sigmoid, approx_tanh
    else:
        sig = lambda v: (np.float32(1) / (np.float32(1) + np.exp(-v))).astype(np.float32)
        th = lambda v: np.tanh(v).astype(np.float32)
    h = np.zeros((B, H), np.float32)
    c = np.zeros((B, H), np.float32)
    out = np.empty((B, n), np.float32)
    peak = np.float32(0)
    for t in range(n):
        xt = xb[:, t:t + 1]
        g = xt * wih + h @ whhT + bias
        if return_max_preact:
            peak = max(peak, np.max(np.abs(g)))
        i = sig(g[:, :H])
        f = sig(g[:, H:2 * H])
        gg = th(g[:, 2 * H:3 * H])
        o = sig(g[:, 3 * H:])
        c = f * c + i * gg
        h = o * th(c)
        out[:, t] = h @ lw + lb + xt[:, 0]
    res = out[0] if squeeze else out
    return (res, float(peak)) if return_max_preact else res


# --------------------------------------------------------------------------
# small-signal measurement

def measure_gain(run, fs, f=1000.0, amplitude=10 ** (-50 / 20), seconds=0.12):
    """Complex gain at f of a processor `run(x) -> y` (x, y 1-D), by a sine fit.

    The processor's output for silence is subtracted first (DC offset of the
    model), and only the last half of the signal is fitted.
    """
    n = int(seconds * fs)
    t = np.arange(n) / fs
    s, c = np.sin(2 * np.pi * f * t), np.cos(2 * np.pi * f * t)
    y = np.asarray(run(amplitude * s), np.float64) - np.asarray(run(np.zeros(n)), np.float64)
    k = n // 2
    M = np.stack([s[k:], c[k:], np.ones(n - k)], 1)
    a, b, _ = np.linalg.lstsq(M, y[k:], rcond=None)[0]
    return complex(a, b) / amplitude


def trim_gain(weights, fs, target_db, run_factory, keep=(), limits=(0.8, 1.25)):
    """Scale part of the network branch so that |gain at 1 kHz| = target exactly.

    y = x + lin(h), and lin has no feedback, so scaling output weights scales
    that part of the response exactly.  Units in `keep` (the cancel units)
    stay as they are; the bias is moved so that the output for silence does
    not change.  Returns (new weights, alpha); alpha = 1 when no trim in
    `limits` reaches the target.
    """
    keep = list(keep)
    h1 = measure_gain(run_factory(weights), fs)
    w0 = {k: v.copy() for k, v in weights.items()}
    mask = np.ones(HIDDEN, bool)
    mask[keep] = False
    w0["lin.weight"][0, mask] = 0.0
    h0 = measure_gain(run_factory(w0), fs)
    r = h1 - h0
    T = 10 ** (target_db / 20)
    # |h0 + alpha r|^2 = T^2
    A, Bc, C = abs(r) ** 2, 2 * (h0.conjugate() * r).real, abs(h0) ** 2 - T * T
    disc = Bc * Bc - 4 * A * C
    if A == 0 or disc < 0:
        return weights, 1.0
    alpha = min(((-Bc + sg * np.sqrt(disc)) / (2 * A) for sg in (1, -1)), key=lambda v: abs(v - 1))
    if not limits[0] <= alpha <= limits[1]:
        return weights, 1.0
    w = {k: v.copy() for k, v in weights.items()}
    hrest = _rest_hidden(weights)
    lw = weights["lin.weight"][0].astype(np.float64)
    new = lw.copy()
    new[mask] *= alpha
    w["lin.weight"] = new.astype(np.float32)[None]
    w["lin.bias"] = np.array([weights["lin.bias"][0] + float((lw - new) @ hrest)], np.float32)
    return w, float(alpha)


def _rest_hidden(weights, steps=4000):
    H = HIDDEN
    whh = weights["rec.weight_hh_l0"].astype(np.float64)
    bias = (weights["rec.bias_ih_l0"] + weights["rec.bias_hh_l0"]).astype(np.float64)
    h, c = np.zeros(H), np.zeros(H)
    sg = lambda v: 1 / (1 + np.exp(-v))
    for _ in range(steps):
        g = whh @ h + bias
        c = sg(g[H:2 * H]) * c + sg(g[:H]) * np.tanh(g[2 * H:3 * H])
        h = sg(g[3 * H:]) * np.tanh(c)
    return h
