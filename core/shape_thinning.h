// MidiControllersToShapes: the MIDI engine's simplification of the shapes of an envelope stream
// (runs of jump points that one curve follows become one linear, square or inverse-square shape;
// isolated steps a hold and a 5 ms ramp). The automation recording hands it every range it writes
// and does not use the result.
//
// The MIDI engine installs its implementation (SetShapeThinning) when it starts. Until then the
// shapes stay as written. Called on the user-interface thread.
#pragma once

#include <atomic>

#include "platform/win/types.h"

class CStream;

namespace kv::midi {

class IShapeThinning {
 public:
  virtual ~IShapeThinning() = default;
  // Rewrites the shape events first .. first + count - 1 (count >= 1).
  virtual HRESULT MidiControllersToShapes(CStream* stream, int first, int count) = 0;
};

namespace detail {
class NoThinning final : public IShapeThinning {
 public:
  HRESULT MidiControllersToShapes(CStream*, int, int) override { return S_OK; }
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

// S_OK at once for a count of 0, E_INVALIDARG for a negative one.
inline HRESULT MidiControllersToShapes(CStream* stream, int first, int count) {
  if (count == 0) return S_OK;
  if (count < 0) return E_INVALIDARG;
  return kv::midi::ShapeThinning().MidiControllersToShapes(stream, first, count);
}
