// Which sequence the project reader is loading at this moment.
//
// The project loader stores its sequence when it starts reading a project file and null when it
// ends (SetLoadingProjectFile). The model reads it to skip work that a load redoes anyway
// (re-applying start offsets, envelope continuity) and to bind envelope connections while
// loading. Process-wide; written by the loading thread, read on the same thread.
#pragma once

#include <atomic>

class CSeq;

namespace kv::projfile::detail {
inline std::atomic<CSeq*> g_loadingSeq{nullptr};
}  // namespace kv::projfile::detail

// The sequence being read, null while no project file is being read.
inline CSeq* IsLoadingProjectFile() { return kv::projfile::detail::g_loadingSeq.load(std::memory_order_acquire); }

inline void SetLoadingProjectFile(CSeq* seq) {
  kv::projfile::detail::g_loadingSeq.store(seq, std::memory_order_release);
}
