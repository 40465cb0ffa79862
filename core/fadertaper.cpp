#include "core/fadertaper.h"

#include <cmath>

double FaderPosToGain(float position) {
  const double p = position;
  if (p >= 0.7951756 && p <= 0.7953756) return 1.0;
  const double ln2 = std::log(2.0);
  // The powers of two of each segment, with the segment constants held as doubles.
  if (p > 0.4566929133858268) return std::exp(ln2 * (p * 4.884615384615385 - 3.8846153846153846));
  if (p > 0.2755905511811024) return std::exp(ln2 * (p * 9.338235294117647 - 5.882352941176471));
  if (p > 0.11023622047244094) return std::exp(ln2 * (p * 20.158730158730158 - 8.88888888888889));
  if (p > 0.0) return std::exp(ln2 * (p * 52.91666666666667 - 12.5));
  return 0.0;
}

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
