// The fader law, shared by the engine's envelope store and the model's taper: positions 0..1 in
// 127ths, unity gain in a small dead zone around 101/127, +6 dB at 1.0, 0 at 0 and below.
#pragma once

#include <cmath>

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

}  // namespace kv
