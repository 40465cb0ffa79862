#!/usr/bin/python3
"""Golden arrays for the sample kernels' tests, computed from the formulas with numpy (and the EQ
responses with scipy). Without arguments it checks that the stored files match what it computes;
with --regenerate it writes them again.

Each file holds one array a line: name, a type letter and the values. i: decimal integers,
f: float32 bit patterns in hex, d: float64 bit patterns in hex.
"""
import cmath
import math
import struct
import sys
from pathlib import Path

import numpy as np
from scipy import signal

ROOT = Path(__file__).resolve().parent.parent
MIX_DATA = ROOT / "audio/mix/tests/data"
ENGINE_DATA = ROOT / "audio/engine/tests/data"


class Golden:
    def __init__(self):
        self.lines = []

    def ints(self, name, values):
        self.lines.append(name + " i " + " ".join(str(int(v)) for v in values))

    def floats(self, name, values):
        bits = np.asarray(values, dtype=np.float32).view(np.uint32)
        self.lines.append(name + " f " + " ".join("%08x" % b for b in bits))

    def doubles(self, name, values):
        bits = np.asarray(values, dtype=np.float64).view(np.uint64)
        self.lines.append(name + " d " + " ".join("%016x" % b for b in bits))

    def text(self):
        return "\n".join(self.lines) + "\n"


def f32(x):
    return float(np.float32(x))


# ---- sample-format conversions -------------------------------------------------------------

POOL = 20  # samples of every pool; tests use counts 1..17, rounded up to 20 at most


def conversions(g, rng):
    i16 = rng.integers(-32768, 32768, POOL)
    i16[:4] = [-32768, 32767, 0, -1]
    i24 = rng.integers(-8388608, 8388608, POOL)
    i24[:4] = [-8388608, 8388607, 0, -1]
    i32 = rng.integers(-2**31, 2**31, POOL)
    i32[:4] = [-2**31, 2**31 - 1, 0, -1]
    dest = (rng.standard_normal(POOL) * 0.25).astype(np.float32)
    g.ints("in.i16", i16)
    g.ints("in.i24", i24)
    g.ints("in.i32", i32)
    g.floats("in.dest", dest)
    for tag, scale in (("a", 1.0 / 32768), ("b", 0.7)):
        g.doubles("scale." + tag, [scale])
        for name, src in (("16", i16), ("24", i24), ("32", i32)):
            prod = src.astype(np.float64) * scale
            g.floats("copy%s.%s" % (name, tag), prod.astype(np.float32))
            g.floats("sum%s.%s" % (name, tag), (dest.astype(np.float64) + prod).astype(np.float32))

    fl = (rng.standard_normal(POOL) * 0.6).astype(np.float32)
    fl[:10] = [1.0, -1.0, 1.5, -2.0, 0.5 / 32768, 1.5 / 32768, -0.5 / 32768, 300.0, 1e10, -1e10]
    g.floats("in.float", fl)
    for tag, scale in (("a", 32768.0), ("b", 8388608.0), ("c", 2147483648.0)):
        r = np.rint(fl.astype(np.float64) * scale)
        g.doubles("oscale." + tag, [scale])
        in32 = (r >= -2**31) & (r <= 2**31 - 1)
        wrap16 = np.where((r >= -32768) & (r <= 32767), r, -32768)
        wrap24 = np.where(in32, r, 0).astype(np.int64) & 0xFFFFFF
        wrap24 = np.where(wrap24 >= 0x800000, wrap24 - 0x1000000, wrap24)
        wrap32 = np.where(in32, r, -2**31)
        g.ints("wrap16." + tag, wrap16)
        g.ints("wrap24." + tag, wrap24)
        g.ints("wrap32." + tag, wrap32)
        g.ints("clip16." + tag, np.clip(r, -32768, 32767))
        g.ints("clip24." + tag, np.clip(r, -8388608, 8388607))


# ---- float mixing kernels ------------------------------------------------------------------

FRAMES = 17


def mix_kernel(src_kind, sc, dc, overwrite, ramp, src, dest, gains):
    """Returns the destination after FRAMES frames and the gains written back after each count."""
    g = [gains[0], gains[1]]
    s = [gains[2], gains[3]]
    c = [gains[4], gains[5]]
    two = not (sc == 1 and dc == 1)
    advance = ramp or (sc == 2 and dc == 1)
    d = list(dest)
    after = []
    for f in range(FRAMES):
        if sc == 1:
            x = float(src[f])
            outs = [x * g[0]] if dc == 1 else [x * g[0], x * g[1]]
            for ch, v in enumerate(outs):
                i = f * dc + ch
                d[i] = f32(v) if overwrite else f32(float(d[i]) + v)
        elif dc == 2:
            l, r = float(src[2 * f]), float(src[2 * f + 1])
            for ch, v in enumerate((l * g[0], r * g[1])):
                i = 2 * f + ch
                d[i] = f32(v) if overwrite else f32(float(d[i]) + v)
        else:
            l, r = float(src[2 * f]), float(src[2 * f + 1])
            d[f] = f32(l * g[0] + r * g[1]) if overwrite else f32((float(d[f]) + l * g[0]) + r * g[1])
        if advance:
            g[0] += s[0]
            s[0] += c[0]
            if two:
                g[1] += s[1]
                s[1] += c[1]
        after.append((g[0], g[1]))
    return d, after


def float_mix(g, rng):
    s16 = rng.integers(-32768, 32768, 2 * FRAMES)
    s16[0] = -32768
    s24 = rng.integers(-8388608, 8388608, FRAMES)
    s24[:2] = [8388607, -8388608]
    sfl = (rng.standard_normal(2 * FRAMES) * 0.5).astype(np.float32)
    dest = (rng.standard_normal(2 * FRAMES) * 0.3).astype(np.float32)
    g.ints("fm.in16", s16)
    g.ints("fm.in24", s24)
    g.floats("fm.inf", sfl)
    g.floats("fm.dest", dest)
    const = [0.75, -1.25, 0.0, 0.0, 0.0, 0.0]
    ramp = [0.1, 0.9, 0.013, -0.021, 0.0007, 0.0011]
    g.doubles("fm.gains.const", const)
    g.doubles("fm.gains.ramp", ramp)
    for bits in (16, 24, 32):
        layouts = [(1, 1)] if bits == 24 else [(1, 1), (1, 2), (2, 1), (2, 2)]
        src = {16: s16, 24: s24, 32: sfl.astype(np.float64)}[bits]
        for sc, dc in layouts:
            for overwrite in (0, 1):
                for is_ramp in (0, 1):
                    gains = ramp if is_ramp else const
                    d, after = mix_kernel(bits, sc, dc, overwrite, is_ramp, src, dest, gains)
                    key = "fm.k%d.%d%d.%d%d" % (bits, sc, dc, overwrite, is_ramp)
                    g.floats(key + ".out", d)
                    g.doubles(key + ".gains", [v for pair in after for v in pair])


# ---- voice mixers --------------------------------------------------------------------------

def gain_step(gi):
    gi &= 127
    if gi == 0:
        return 0, 0
    if gi == 1:
        return 1, 14
    if gi == 2:
        return 3, 15
    if gi <= 6:
        return gi + 1, 15
    return 8 + (gi - 7) % 8, 15 - (gi - 7) // 8


def gain_value(gi):
    # The gain table as written: exact dyadic fractions.
    if gi == 0:
        return 0.0
    if gi <= 2:
        return 2.0 ** -14 * (1, 1.5)[gi - 1]
    if gi <= 6:
        return 2.0 ** -13 * (1, 1.25, 1.5, 1.75)[gi - 3]
    return (1 + ((gi - 7) % 8) / 8) * 2.0 ** ((gi - 7) // 8 - 12)


def voice_mix(g, rng):
    for gi in range(128):
        m, s = gain_step(gi)
        assert m / 2.0 ** s == gain_value(gi), gi
    voices = 6
    samples = rng.integers(-32768, 32768, (voices, FRAMES, 2))
    samples[0, :4, 0] = [32767, -32768, 32767, -32768]
    samples[1, :4, 0] = [32767, -32768, -1, 1]
    gl = rng.integers(0, 128, voices)
    gr = rng.integers(0, 128, voices)
    gl[:3] = [111, 127, 0]
    gr[:3] = [103, 95, 2]
    g.ints("vm.samples", samples.reshape(-1))
    g.ints("vm.gains", [(int(a) << 16) | int(b) for a, b in zip(gl, gr)])
    for stereo in (0, 1):
        out = []
        for f in range(FRAMES):
            acc = [0, 0]
            for v in range(voices - 1, -1, -1):
                for ch in range(2 if stereo else 1):
                    gi = int(gl[v] if ch == 0 else gr[v])
                    acc[ch] += math.floor(int(samples[v, f, ch]) * gain_value(gi))
            out.extend(max(-32768, min(32767, a)) for a in acc[: 2 if stereo else 1])
        g.ints("vm.out%d" % stereo, out)


# ---- block length adjusters ----------------------------------------------------------------

def trunc_sat(v, lo, hi):
    if v >= hi:
        return hi
    if v <= lo:
        return lo
    return int(v)


def linear(buf, ch, n, m, kind):
    """kind: 16, 32 or 'f'. Works on the input samples as they were (what the in-place order intends)."""
    src = list(buf)
    r = n / m
    out = list(buf[: max(n, m) * ch])
    for i in range(m):
        x = i * r
        i0 = math.trunc(x) if ch == 1 else round(x)  # round() ties to even
        t = x - i0
        for c in range(ch):
            if i0 + 1 < n:
                s0 = float(src[i0 * ch + c])
                v = s0 + (float(src[(i0 + 1) * ch + c]) - s0) * t
            else:
                v = float(src[(n - 1) * ch + c])
            out[i * ch + c] = make(v, kind)
    return out[: m * ch]


def make(v, kind):
    if kind == 16:
        return trunc_sat(v, -32768, 32767)
    if kind == 32:
        return trunc_sat(v, -2**31, 2**31 - 1)
    return f32(v)


def four_point(history, buf, n, m, kind):
    r = n / m
    last = -1
    out = []
    for i in range(m):
        x = i * r
        i0 = int(x)
        t = x - i0
        if i0 != last:
            for c in range(2):
                history[c] = history[c][1:] + [buf[2 * i0 + c]]
            last = i0
        for c in range(2):
            s0, s1, s2, s3 = (float(v) for v in history[c])
            out.append(make(((s1 + s2 - s0 - s3) * (1.0 - t) * 0.5 + (s2 - s1)) * t + s1, kind))
    return out


def block_length(g, rng):
    cases = [(1, 9, 5), (1, 9, -3), (1, 12, 0), (2, 9, 4), (2, 13, -5), (2, 7, 1), (4, 6, 3), (4, 11, -2)]
    for kind, name, lo, hi in ((16, "16", -32768, 32768), (32, "32", -2**31, 2**31), ("f", "f", None, None)):
        for idx, (ch, n, d) in enumerate(cases):
            if kind == "f":
                buf = [f32(v) for v in rng.standard_normal(max(n, n + d) * ch)]
                g.floats("bl.%s.%d.in" % (name, idx), buf)
            else:
                buf = [int(v) for v in rng.integers(lo, hi, max(n, n + d) * ch)]
                g.ints("bl.%s.%d.in" % (name, idx), buf)
            g.ints("bl.%s.%d.shape" % (name, idx), [ch, n, d])
            out = linear(buf, ch, n, n + d, kind)
            (g.floats if kind == "f" else g.ints)("bl.%s.%d.out" % (name, idx), out)
        # Scrubbing: two successive growing stereo blocks through one slot's history.
        history = [[0] * 4, [0] * 4] if kind != "f" else [[0.0] * 4, [0.0] * 4]
        for call, (n, d) in enumerate(((7, 5), (9, 4))):
            if kind == "f":
                buf = [f32(v) for v in rng.standard_normal(2 * (n + d))]
                g.floats("bl.%s.scrub%d.in" % (name, call), buf)
            else:
                buf = [int(v) for v in rng.integers(lo // 2, hi // 2, 2 * (n + d))]
                g.ints("bl.%s.scrub%d.in" % (name, call), buf)
            g.ints("bl.%s.scrub%d.shape" % (name, call), [2, n, d])
            out = four_point(history, buf, n, n + d, kind)
            (g.floats if kind == "f" else g.ints)("bl.%s.scrub%d.out" % (name, call), out)


# ---- EQ design -----------------------------------------------------------------------------

def to_fixed16(x):
    v = math.trunc(x * 65536.0)
    assert -2**31 <= v < 2**31
    return v


def design(rate, kind, ftype, f1, f2, order, gain_db, stop_db):
    fs = float(rate)
    g1 = math.exp(gain_db * 0.05 * 2.302585092994046)
    g2 = math.exp(stop_db * 0.05 * 2.302585092994046)
    band = ftype in (2, 3)
    fl, fh = (float(min(f1, f2)), float(max(f1, f2))) if band else (0.0, float(f1))
    if kind == 3:
        w = math.pi * (fl + fh) / fs
        q = ((fl + fh) * 0.5 * 0.7071067811865476) / (fh - fl)
        t = math.tan(w / (2 * q))
        beta = 0.5 * (1 - t) / (1 + t)
        return [[to_fixed16(v) for v in (2 * (0.5 + beta) * math.cos(w), -2 * beta, 0.0, -1.0, (0.5 - beta) * g1)]]
    n = 2 * order
    m = n // 2
    r = g2 ** (1.0 / (2 * n))
    a, sh, ch = 1.0, 1.0, 1.0
    if kind != 1:
        a = math.exp(0.05756462732485115)
        u = ((a + 1) / math.sqrt((a - 1) * (a + 1))) ** (1.0 / n)
        ch, sh = (u + 1 / u) / 2, (u - 1 / u) / 2
    poles = []
    for k in range(m):
        th = math.pi / (2 * n) + k * math.pi / n
        poles.append(complex(-sh * math.cos(th), ch * math.sin(th)))
    zeros = [p / r for p in poles] if g2 > 1e-16 else []
    if ftype in (0, 3):
        poles = [1 / p.conjugate() for p in poles]
        zeros = [1 / z.conjugate() for z in zeros]
        zeros += [0j] * ((m if ftype == 0 else 2 * m) - len(zeros))
    t = math.tan(math.pi * (fh - fl) / fs)
    kk = t
    alpha = 0.0
    if band:
        alpha = math.cos(math.pi * (fh + fl) / fs) / math.cos(math.pi * (fh - fl) / fs)
        if kind != 1:
            kk = (alpha - math.cos(2 * math.pi * fh / fs)) / math.sin(2 * math.pi * fh / fs)

    def zmap(x):
        out = []
        if not band:
            z = (1 + x * t) / (1 - x * t)
            out.append(z)
            if x.imag != 0:
                out.append(z.conjugate())
            return out
        w = x * kk
        s = cmath.sqrt(4 * alpha * alpha - 4 * (1 - w * w))
        zp = (2 * alpha + s) / (2 * (1 - w))
        out.append(zp)
        if zp.imag != 0:
            out.append(zp.conjugate())
        if x.imag == 0 and zp.imag != 0:
            return out
        zm = (2 * alpha - s) / (2 * (1 - w))
        out.append(zm)
        if zm.imag != 0:
            out.append(zm.conjugate())
        return out

    zp_list = [z for x in poles for z in zmap(complex(x))]
    zz_list = [z for x in zeros for z in zmap(complex(x))]
    p = 4 * m if band else 2 * m
    while len(zz_list) < p:
        if ftype == 0:
            zz_list.append(1 + 0j)
        elif ftype == 2:
            zz_list += [-1 + 0j, 1 + 0j]
        else:
            zz_list.append(-1 + 0j)
    gg = 1.0 if (kind == 1 or ftype == 2) else a ** (2.0 / p)
    zref = {0: -1 + 0j, 1: 1 + 0j, 2: cmath.exp(1j * math.pi * (fh + fl) / fs)}.get(ftype)
    if ftype == 3:
        zref = complex(-1.0 if (fh + fl) * 0.5 < fs * 0.25 else 1.0, 0)
    sections = []
    k = 1.0
    for s in range(p // 2):
        p1, p2 = zp_list[2 * s], zp_list[2 * s + 1]
        z1, z2 = zz_list[2 * s], zz_list[2 * s + 1]
        k = abs(zref - p1) * abs(zref - p2) / (abs(zref - z1) * abs(zref - z2) * gg)
        sections.append([to_fixed16(v) for v in ((p1 + p2).real, -(p1 * p2).real, -(z1 + z2).real, (z1 * z2).real, k)])
    sections[-1][4] = to_fixed16(k * g1)
    return sections


EQ_CASES = [
    ("lp_bw", (1, 1, 1000, 0, 1, 0, -60)),
    ("lp_bw_gain", (1, 1, 1000, 0, 1, 6, -60)),
    ("bs_bw", (1, 3, 800, 1250, 1, 0, -12)),
    ("bs_bw_boost", (1, 3, 800, 1250, 1, 0, 12)),
    ("lp_ch", (2, 1, 2000, 0, 2, 0, -60)),
    ("bp_ch", (2, 2, 800, 1250, 1, 0, -40)),
    ("res", (3, 2, 800, 1250, 1, 0, -60)),
    ("hp_plain", (1, 0, 1000, 0, 2, 0, -400)),
    ("bp_plain", (1, 2, 800, 1250, 1, 0, -400)),
    ("flat", (1, 1, 1000, 0, 1, 0, 0)),
    ("hp_ch_shelf", (2, 0, 5000, 0, 3, -3, -20)),
    ("bs_high", (1, 3, 12000, 15000, 2, 0, -400)),
]
EQ_FREQS = [0.0, 100.0, 800.0, 1000.0, 1250.0, 2000.0, 5000.0, 12000.0, 13416.0, 22049.0]


def eq(g):
    g.doubles("eq.freqs", EQ_FREQS)
    for name, args in EQ_CASES:
        sections = design(44100, *args)
        g.ints("eq.%s.band" % name, args)
        g.ints("eq.%s.sections" % name, [v for s in sections for v in s])
        # The filter's sections as floats, in scipy's second-order-section form.
        sos = []
        for fb1, fb2, z1, z2, gain in sections:
            c = [float(np.float32(v * 1.52587890625e-5)) for v in (fb1, fb2, z1, z2, gain)]
            sos.append([c[4], c[4] * c[2], c[4] * c[3], 1.0, -c[0], -c[1]])
        _, h = signal.sosfreqz(np.array(sos), worN=np.array(EQ_FREQS), fs=44100.0)
        with np.errstate(divide="ignore"):
            db = 20 * np.log10(np.abs(h))
        g.doubles("eq.%s.db" % name, np.maximum(db, -400.0))


def main():
    rng = np.random.default_rng(20261217)
    mix = Golden()
    conversions(mix, rng)
    float_mix(mix, rng)
    voice_mix(mix, rng)
    eqg = Golden()
    eq(eqg)
    engine = Golden()
    block_length(engine, rng)
    files = {MIX_DATA / "kernels.golden": mix.text(), MIX_DATA / "eq.golden": eqg.text(),
             ENGINE_DATA / "blocklength.golden": engine.text()}
    regenerate = "--regenerate" in sys.argv[1:]
    stale = []
    for path, text in files.items():
        if regenerate:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        elif not path.exists() or path.read_text() != text:
            stale.append(str(path))
    if stale:
        print("out of date (run with --regenerate):", *stale, sep="\n  ")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
