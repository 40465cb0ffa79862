// The mixing laws, written once for the engine's mixers and envelope store and the model's taper.
// Fader: positions 0..1 in 127ths, unity gain in a small dead zone around 101/127, +6 dB at 1.0,
// 0 at 0 and below. Pan: balance (a stereo input keeps one side at unity) or constant power
// (a mono input, +3 dB at either extreme), unity on both sides in a small window around centre.
#pragma once

#include <cmath>
#include <numbers>

namespace kv {

inline double FaderLawGain(double p) {
  if (p >= 0.7951756 && p <= 0.7953756) return 1.0;
  double x;
  // 6 dB per 26/127 at the top, steeper segments below.
  if (p > 0.4566929133858268) {
    x = p * 4.884615384615385 - 3.8846153846153846;
  } else if (p > 0.2755905511811024) {
    x = p * 9.338235294117647 - 5.882352941176471;
  } else if (p > 0.11023622047244094) {
    x = p * 20.158730158730158 - 8.88888888888889;
  } else if (p > 0.0) {
    x = p * 52.91666666666667 - 12.5;
  } else {
    return 0.0;
  }
  return std::exp2(x);
}

inline void PanLawGains(double p, bool balance, double* left, double* right) {
  if (p >= 0.4999 && p <= 0.5001) {
    *left = 1.0;
    *right = 1.0;
  } else if (balance) {
    *left = p < 0.5 ? 1.0 : 2.0 * (1.0 - p);
    *right = p < 0.5 ? 2.0 * p : 1.0;
  } else if (p >= 0.9999) {
    *left = 0.0;
    *right = static_cast<float>(std::numbers::sqrt2);
  } else if (p <= 0.0001) {
    *left = static_cast<float>(std::numbers::sqrt2);
    *right = 0.0;
  } else {
    const double theta = p * std::numbers::pi / 2.0;
    *left = std::numbers::sqrt2 * std::cos(theta);
    *right = std::numbers::sqrt2 * std::sin(theta);
  }
}

}  // namespace kv
