#include "core/fadertaper.h"

#include <cmath>

#include "base/mixlaws.h"

double FaderPosToGain(float position) { return kv::FaderLawGain(position); }

float GainToFaderPos(float gain) {
  if (!(gain > 0.0f)) return 0.0f;
  if (gain == 1.0f) return 101.0f / 127.0f;
  const double g = gain;
  const double l = std::log2(g);
  double p;
  // The segments switch at the gains of positions 13/127, 34/127 and 57/127.
  if (g <= 0.007374018) {
    p = (l + 12.5) * 2.4 / 127.0;
    if (!(p > 0.0)) p = 0.0;
  } else if (g <= 0.088875927) {
    p = (l + 8.88888888888889) * 6.3 / 127.0;
  } else if (g <= 0.309674293) {
    p = (l + 5.882352941176471) * 13.6 / 127.0;
  } else {
    p = (l + 3.8846153846153846) * 26.0 / 127.0;
    if (p >= 1.0) p = 1.0;
  }
  return static_cast<float>(p);
}

float LegacySendLevelToFaderPos(int level) {
  const float gain = level >= 0 && level <= 127 ? static_cast<float>(level * level) * 6.200012e-05f : 1.0f;
  return GainToFaderPos(gain);
}

float LegacySendPanToValue(int pan) {
  const float value = pan <= 64 ? static_cast<float>(pan) * 0.0078125f : static_cast<float>(pan) * 0.007874016f;
  return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}

float LevelToGain(int level, int volMethod) {
  if (level < 0 || level > 127) return 1.0f;
  if (volMethod != 0) {
    float x = static_cast<float>(level) * 0.009708738f;
    if (level > 103) x = x * x * x;
    return x * x;
  }
  if (level == 0) return 0.0f;
  if (level == 127) return 8.0f;
  if (level <= 6) return static_cast<float>(level + 1) / 32768.0f;
  const int mantissa = 15 - ((-2 - level) & 7);
  const int shift = ((126 - level) >> 3) + 1;
  return static_cast<float>(mantissa) / static_cast<float>(1 << shift);
}

VolumeBalance LevelPairToVolumeBalance(int left, int right, int volMethod) {
  const float gl = LevelToGain(left, volMethod), gr = LevelToGain(right, volMethod);
  VolumeBalance out;
  if (left == right) {
    out.volume = GainToFaderPos(gl);
  } else if (gl > gr) {
    out.volume = GainToFaderPos(gl);
    out.balance = 0.5f * gr / gl;
  } else {
    out.volume = GainToFaderPos(gr);
    out.balance = 1.0f - 0.5f * gl / gr;
  }
  return out;
}
