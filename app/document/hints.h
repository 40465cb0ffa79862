// Update hints and their payloads. A payload is a typed value that the hint owns, so that records
// and tables travel intact on every word size.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "platform/win/types.h"

class CKorvantaDoc;
class CStream;

namespace kv::hint {

constexpr int kMarkersChanged = 1;
constexpr int kTempoChanged = 2;
constexpr int kMetersRestored = 3;
constexpr int kTrackChanged = 6;
constexpr int kTrackContentChanged = 14;
constexpr int kTimebaseChanged = 15;
constexpr int kStreamCreatedOrDestroyed = 16;
constexpr int kCurrentTrackChanged = 21;
constexpr int kHardwarePassed = 27;
constexpr int kGuardBegin = 28;
constexpr int kGuardEnd = 29;

constexpr int kSelectionChanged = 12;
constexpr int kTrackRemoved = 17;
constexpr int kTracksShifted = 18;
constexpr int kTracksReordered = 19;

// The selection as views compare it: the selected track indices (ascending) and the range.
struct SelectionState {
  std::vector<int> tracks;
  LONGLONG start = 0;
  LONGLONG end = 0;
  bool operator==(const SelectionState&) const = default;
};

// Hint 12: the selection before and after a change.
struct SelectionChange {
  SelectionState oldState;
  SelectionState newState;
};

// Hint 19: the new index of every old track index.
using TrackRemapTable = std::array<std::int16_t, 2048>;

// Hint 18 packs a signed position in the low 16 bits and a signed delta in the high 16 bits of
// its value.
inline LONG PackTrackShift(int position, int delta) {
  return static_cast<LONG>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(delta)) << 16) |
                           static_cast<std::uint16_t>(position));
}

// Hint 16 carries the stream that was created or destroyed, hint 27 the document the hardware
// passed to; neither is owned by the hint.
struct StreamRef {
  CStream* stream = nullptr;
  bool operator==(const StreamRef&) const = default;
};
struct DocumentRef {
  CKorvantaDoc* document = nullptr;
  bool operator==(const DocumentRef&) const = default;
};

using Payload = std::variant<std::monostate, LONG, std::shared_ptr<const SelectionChange>,
                             std::shared_ptr<const TrackRemapTable>, StreamRef, DocumentRef>;

}  // namespace kv::hint
