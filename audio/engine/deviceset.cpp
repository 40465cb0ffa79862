#include "audio/engine/deviceset.h"

#include <atomic>

namespace {
std::atomic<BOOL> g_scrubbing{FALSE};
}  // namespace

BOOL CDXDeviceSet::IsScrubbing() { return g_scrubbing.load(std::memory_order_relaxed); }
void CDXDeviceSet::SetScrubbing(BOOL on) { g_scrubbing.store(on ? TRUE : FALSE, std::memory_order_relaxed); }
