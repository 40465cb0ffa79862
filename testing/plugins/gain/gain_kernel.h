// The gain's block kernel: one gain over n samples in place. The benchmark's plain loop uses it
// too, so an insert is measured against the same arithmetic.
#pragma once

namespace kv::testplugin {

// Four samples, at any address a host's buffers have.
typedef float PackedGain __attribute__((vector_size(16), aligned(4), may_alias));

// Sixteen samples a step in packed multiplies: the compiler leaves a loop of any count one sample
// at a time at the usual optimisation level.
inline void ApplyGain(float* f, long n, float gain) {
  const PackedGain g = {gain, gain, gain, gain};
  const long whole = n > 0 ? n & ~15L : 0;
  for (long i = 0; i < whole; i += 16) {
    PackedGain* v = reinterpret_cast<PackedGain*>(f + i);
    v[0] *= g;
    v[1] *= g;
    v[2] *= g;
    v[3] *= g;
  }
  for (long i = whole; i < n; ++i) f[i] *= gain;
}

}  // namespace kv::testplugin
