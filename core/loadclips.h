// The clips a load enters into its sequence's clip table. The table is sorted: entered one at a
// time in the order the streams name them, each clip would move half the table. While a clip index
// runs for the sequence, entries wait in a hash table and go into the clip table in key order when
// the index ends (or is flushed); without one they go in at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "platform/win/types.h"

class CSeq;
class IClip;

namespace kv::core {

struct GuidHash {
  std::size_t operator()(const GUID& id) const {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, &id, 8);
    std::memcpy(&high, reinterpret_cast<const unsigned char*>(&id) + 8, 8);
    return std::hash<std::uint64_t>{}(low ^ (high * 0x9E3779B97F4A7C15ull));
  }
};

// Runs for one sequence during a load; loads of other sequences may nest. User-interface thread
// only.
class CLoadClipIndex {
 public:
  explicit CLoadClipIndex(CSeq* seq);
  // Flushes.
  ~CLoadClipIndex();
  CLoadClipIndex(const CLoadClipIndex&) = delete;
  CLoadClipIndex& operator=(const CLoadClipIndex&) = delete;

  // Enters the waiting clips into the sequence's table.
  void Flush();

  // The clip of the id as the sequence's table will hold it; false when it holds none.
  static bool Lookup(CSeq* seq, const GUID& id, IClip** clip);
  // Enters or replaces the clip of the id.
  static void SetAt(CSeq* seq, const GUID& id, IClip* clip);

 private:
  static CLoadClipIndex* Of(CSeq* seq);

  CSeq* m_seq;
  std::unordered_map<GUID, IClip*, GuidHash> m_waiting;
  CLoadClipIndex* m_outer;
};

}  // namespace kv::core
