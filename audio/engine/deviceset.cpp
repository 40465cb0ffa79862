#include "audio/engine/deviceset.h"

#include <atomic>

namespace {
std::atomic<BOOL> g_scrubbing{FALSE};
std::atomic<int> g_streamState{0};
std::atomic<LONG> g_sampleRate{0};
std::atomic<int> g_bits{0};
std::atomic<LONG> g_bufferLength{0};
}  // namespace

BOOL CDXDeviceSet::IsScrubbing() { return g_scrubbing.load(std::memory_order_relaxed); }
void CDXDeviceSet::SetScrubbing(BOOL on) { g_scrubbing.store(on ? TRUE : FALSE, std::memory_order_relaxed); }

int CDXDeviceSet::GetStreamState() { return g_streamState.load(std::memory_order_relaxed); }
LONG CDXDeviceSet::GetSampleRate() { return g_sampleRate.load(std::memory_order_relaxed); }
int CDXDeviceSet::GetBitsPerSample() { return g_bits.load(std::memory_order_relaxed); }
LONG CDXDeviceSet::GetBufferLength() { return g_bufferLength.load(std::memory_order_relaxed); }
void CDXDeviceSet::SetStreamFigures(int state, LONG sampleRate, int bits, LONG bufferLength) {
  g_sampleRate.store(sampleRate, std::memory_order_relaxed);
  g_bits.store(bits, std::memory_order_relaxed);
  g_bufferLength.store(bufferLength, std::memory_order_relaxed);
  g_streamState.store(state, std::memory_order_relaxed);
}
