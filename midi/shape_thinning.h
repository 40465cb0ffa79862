// MidiControllersToShapes: the MIDI engine's simplification of the shapes of an envelope stream
// (collect the time and value pairs of an index range, thin them, replace runs of shapes by fewer
// shapes that follow the same values). The automation recording hands it every range it writes
// and does not use the result.
//
// The MIDI engine installs its implementation (SetShapeThinning) when it starts. Until then the
// shapes stay as written. Called on the user-interface thread.
#pragma once

#include <atomic>

class CStream;

namespace kv::midi {

class IShapeThinning {
 public:
  virtual ~IShapeThinning() = default;
  // A count below 1 does nothing.
  virtual void MidiControllersToShapes(CStream* stream, int first, int count) = 0;
};

namespace detail {
class NoThinning final : public IShapeThinning {
 public:
  void MidiControllersToShapes(CStream*, int, int) override {}
};
inline NoThinning g_noThinning;
inline std::atomic<IShapeThinning*> g_shapeThinning{nullptr};
}  // namespace detail

inline IShapeThinning& ShapeThinning() {
  IShapeThinning* service = detail::g_shapeThinning.load(std::memory_order_acquire);
  return service != nullptr ? *service : detail::g_noThinning;
}

// Null: back to no thinning. The object must outlive its installation.
inline void SetShapeThinning(IShapeThinning* service) { detail::g_shapeThinning.store(service, std::memory_order_release); }

}  // namespace kv::midi

inline void MidiControllersToShapes(CStream* stream, int first, int count) {
  if (count < 1) return;
  kv::midi::ShapeThinning().MidiControllersToShapes(stream, first, count);
}
