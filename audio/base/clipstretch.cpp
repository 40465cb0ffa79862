// Loops at another length (and pitch) from their memory copy, frame by frame from the position
// alone, so that any range can be made on its own and ranges join without seams.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/base/clipimp.h"
#include "audio/mix/floatmix.h"

namespace {

struct Shape {
  int bits;        // of the memory copy: 16 or 32 (float)
  int bytes;       // a sample
  int channels;
  LONG frame;      // bytes a frame
  double scale;    // to floats of +-1.0
  LONG rate;
};

Shape Prepare(FLATTENINFO* flatten, const tWAVEFORMATEX* format) {
  Shape s{};
  int bits = flatten != nullptr && flatten->nBits > 0 ? flatten->nBits : format->wBitsPerSample;
  // 24-bit audio is held in memory as floats.
  if (bits == 24) bits = 32;
  if (flatten != nullptr) flatten->nBits = bits;
  s.bits = bits;
  s.bytes = (bits + 7) / 8;
  s.channels = std::max<int>(flatten != nullptr && flatten->nSrcChannels > 0 ? flatten->nSrcChannels : format->nChannels, 1);
  s.frame = static_cast<LONG>(s.channels) * s.bytes;
  s.scale = bits == 32 ? 1.0 : 1.0 / std::ldexp(1.0, bits - 1);
  s.rate = static_cast<LONG>(format->nSamplesPerSec);
  return s;
}

void Deliver(GATHERCALLBACK gather, FLATTENINFO* flatten, LONG outPos, LONG index, LONG frames, const char* data,
             char* buffer1, char* buffer2) {
  CLIPGATHERINFO info;
  info.pFlatten = flatten;
  info.cFramesDone = index;
  info.cFramesWanted = frames;
  info.cFramesPiece = frames;
  info.pSamples = data;
  info.pBuffer1 = buffer1;
  info.pBuffer2 = buffer2;
  info.lOutputPos = outPos;
  if (gather != nullptr) gather(&info);
}

// The repeat layout for a stretched length L of a loop of D frames.
struct Repeat {
  LONG n, y, p, x;
};
Repeat RepeatLayout(LONG d, LONG l, LONG rate) {
  Repeat r{};
  const LONG x0 = std::min(5 * d / 10, rate / 5);
  r.n = d > x0 ? (l - x0) / (d - x0) + 1 : 2;
  r.n = std::max<LONG>(r.n, 2);
  r.y = static_cast<LONG>((static_cast<LONGLONG>(r.n) * d - l) / (r.n - 1));
  r.p = d - r.y;
  r.x = r.n > 2 ? std::min(d - r.y, 2 * r.y / 3) : std::min(r.y, rate / 4);
  if (static_cast<double>(l) / d < 1.04) r.x = std::min(r.x, rate / 40);
  r.x = std::max<LONG>(r.x, 0);
  return r;
}

LONG CutFade(LONG d, LONG l, LONG rate) {
  LONG x = std::min(static_cast<LONG>(0.8 * l), rate / 4);
  if (static_cast<double>(d) / l < 1.04) x = std::min(x, rate / 40);
  return std::max<LONG>(x, 0);
}

// Work = out-voice x (1 - r^2) + in-voice x (1 - (1 - r)^2) over frames [t0, t0 + frames) of a
// fade that starts at s and lasts x frames.
void Crossfade(float* work, const char* out, const char* in, LONG t0, LONG frames, LONG s, LONG x, const Shape& sh) {
  const double x2 = static_cast<double>(x) * x;
  const double r0 = static_cast<double>(t0 - s);
  FloatMixParams fade;
  fade.destination = work;
  fade.frames = static_cast<DWORD>(frames);
  fade.sourceWidth = sh.bytes;
  fade.sourceChannels = fade.destinationChannels = sh.channels;
  for (int c = 0; c < 2; ++c) {
    fade.curve[c] = -2.0 * sh.scale / x2;
  }
  // 1 - r^2
  fade.source = out;
  for (int c = 0; c < 2; ++c) {
    fade.gain[c] = sh.scale * (1.0 - r0 * r0 / x2);
    fade.slope[c] = -sh.scale * (2.0 * r0 + 1.0) / x2;
  }
  MixIntoFloatBuf(fade, sh.bytes, sh.channels, sh.channels, 0, nullptr);
  // 2r - r^2
  FloatMixParams rise = fade;
  rise.source = in;
  for (int c = 0; c < 2; ++c) {
    rise.gain[c] = sh.scale * (2.0 * r0 / x - r0 * r0 / x2);
    rise.slope[c] = sh.scale * (2.0 / x - (2.0 * r0 + 1.0) / x2);
    rise.curve[c] = -2.0 * sh.scale / x2;
  }
  MixIntoFloatBuf(rise, sh.bytes, sh.channels, sh.channels, 1, nullptr);
}

}  // namespace

LONG CAudEventImp::StretchWithConstPitch(LONG outPos, LONG srcPos, LONG first, LONG count, const char* source,
                                         char* buffer1, char* work, GATHERCALLBACK gather, FLATTENINFO* flatten,
                                         const tWAVEFORMATEX* format, LONG stretchedLength) const {
  const Shape sh = Prepare(flatten, format);
  const LONG d = GetDuration();
  const LONG l = stretchedLength;
  auto at = [&](LONG frame) { return source + static_cast<std::ptrdiff_t>(srcPos + frame) * sh.frame; };
  if (l == d || d <= 0 || l <= 0) {
    Deliver(gather, flatten, outPos, 0, count, at(first), buffer1, work);
    return count;
  }
  const int depth = sh.bits;
  const LONG end = std::min(first + count, l);
  LONG v = first;
  while (v < end) {
    LONG segEnd;
    const char* plain = nullptr;
    const char* out = nullptr;
    const char* in = nullptr;
    LONG fadeStart = 0;
    LONG x = 0;
    if (l < d) {
      x = CutFade(d, l, sh.rate);
      fadeStart = l - x;
      if (v < fadeStart) {
        segEnd = std::min(end, fadeStart);
        plain = at(v);
      } else {
        segEnd = end;
        out = at(v);
        in = at(v + d - l);
      }
    } else {
      const Repeat r = RepeatLayout(d, l, sh.rate);
      x = r.x;
      const LONG k = std::min((l - v - 1) / r.p, r.n - 1);
      const LONG b = l - k * r.p;
      const LONG zone = k >= 1 ? b - r.x : l;
      const LONG frame = v - (r.n - 1 - k) * r.p;
      if (v < zone) {
        segEnd = std::min(end, zone);
        plain = at(frame);
      } else {
        segEnd = std::min(end, b);
        fadeStart = zone;
        out = at(frame);
        in = at(frame - r.p);
      }
    }
    const LONG frames = segEnd - v;
    if (plain != nullptr) {
      if (flatten != nullptr) flatten->nBits = depth;
      Deliver(gather, flatten, outPos + (v - first), v - first, frames, plain, buffer1, work);
    } else {
      float* dst = reinterpret_cast<float*>(work) + static_cast<std::ptrdiff_t>(v - first) * sh.channels;
      Crossfade(dst, out, in, v, frames, fadeStart, x, sh);
      if (flatten != nullptr) flatten->nBits = 32;
      Deliver(gather, flatten, outPos + (v - first), v - first, frames, reinterpret_cast<const char*>(dst), buffer1,
              nullptr);
    }
    v = segEnd;
  }
  return count;
}

double CAudEventImp::PitchRatio(int pitch) const {
  if (pitch == -1) return m_dFinePitch;
  double s = static_cast<double>(pitch) - static_cast<double>(m_nRefPitch);
  if (s > 5) s -= 12;
  if (s < -6) s += 12;
  return std::pow(2.0, s / 12.0) * m_dFinePitch;
}

LONG CAudEventImp::StretchWithVarPitch(LONG outPos, LONG srcPos, LONG first, LONG count, const char* source,
                                       char* buffer1, char* work, GATHERCALLBACK gather, FLATTENINFO* flatten,
                                       const tWAVEFORMATEX* format, LONG stretchedLength, int pitch) const {
  const Shape sh = Prepare(flatten, format);
  const LONG d = GetDuration();
  const LONG l = stretchedLength;
  const double p = PitchRatio(pitch);
  const double ratio = d > 0 ? p * l / d : 1.0;
  const bool unity = ratio >= 0.999999999 && ratio <= 1.000000001;
  if ((unity && l == d) || d <= 0) {
    Deliver(gather, flatten, outPos, 0, count,
            source + static_cast<std::ptrdiff_t>(srcPos + first) * sh.frame, buffer1, work);
    return count;
  }
  const LONG v = static_cast<LONG>(l * p);
  const auto* base = reinterpret_cast<const unsigned char*>(source) + static_cast<std::ptrdiff_t>(srcPos) * sh.frame;
  auto sample = [&](LONG t, int c) -> double {
    // The guard frame behind the last one ends every read.
    t = std::clamp<LONG>(t, 0, d);
    const unsigned char* q = base + static_cast<std::ptrdiff_t>(t) * sh.frame + c * sh.bytes;
    if (sh.bytes == 2) {
      std::int16_t s;
      std::memcpy(&s, q, 2);
      return s * sh.scale;
    }
    float f;
    std::memcpy(&f, q, 4);
    return f * sh.scale;
  };
  auto interp = [&](LONG t, double f, int c) { return sample(t, c) * (1.0 - f) + sample(t + 1, c) * f; };
  float* out = reinterpret_cast<float*>(work);
  if (sh.bytes == 2 || sh.bytes == 4) {
    LONG x = 0;
    LONG fadeStart = 0;
    Repeat r{};
    if (!unity && ratio < 1.0) {
      x = std::min(static_cast<LONG>(0.8 * v), sh.rate / 4);
      if (static_cast<double>(d) / v < 1.04) x = std::min(x, sh.rate / 40);
      fadeStart = v - x;
    } else if (!unity) {
      r = RepeatLayout(d, v, sh.rate);
    }
    for (LONG j = first; j < first + count; ++j) {
      const double pos = j * p;
      const LONG i = static_cast<LONG>(pos);
      const double f = pos - i;
      for (int c = 0; c < sh.channels; ++c) {
        double value;
        if (unity) {
          value = interp(i, f, c);
        } else if (ratio < 1.0) {
          if (i > fadeStart && x > 0) {
            const double q = static_cast<double>(i - fadeStart) / x;
            value = interp(i + d - v, f, c) * (1.0 - (1.0 - q) * (1.0 - q)) + interp(i, f, c) * (1.0 - q * q);
          } else {
            value = interp(i, f, c);
          }
        } else {
          const LONG k = d == r.y ? r.n - 1 : std::min((v - i - 1) / r.p, r.n - 1);
          const LONG b = v - k * r.p;
          const LONG t = i - (r.n - k - 1) * r.p;
          if (k >= 1 && r.x > 0 && b - r.x <= i && i <= b) {
            const double q = static_cast<double>(i - b + r.x) / r.x;
            value = interp(t - d + r.y, f, c) * (1.0 - (1.0 - q) * (1.0 - q)) + interp(t, f, c) * (1.0 - q * q);
          } else {
            value = interp(t, f, c);
          }
        }
        out[static_cast<std::ptrdiff_t>(j - first) * sh.channels + c] = static_cast<float>(value);
      }
    }
  }
  if (flatten != nullptr) flatten->nBits = 32;
  Deliver(gather, flatten, outPos, 0, count, work, buffer1, nullptr);
  return count;
}
