// GetSeqOptionInt: an integer of section [Options] of the sequencer's INI file, as the MIDI
// engine keeps it ("TranslateRPN", ...).
//
// The MIDI engine installs its implementation (SetSeqOptions) when it starts. Until then every
// option reads as its default. Called on any thread.
#pragma once

#include <atomic>

namespace kv::midi {

class ISeqOptions {
 public:
  virtual ~ISeqOptions() = default;
  virtual int GetInt(const char* key, int defaultValue) = 0;
};

namespace detail {
inline std::atomic<ISeqOptions*> g_seqOptions{nullptr};
}  // namespace detail

// Null: back to the defaults. The object must outlive its installation.
inline void SetSeqOptions(ISeqOptions* options) { detail::g_seqOptions.store(options, std::memory_order_release); }

}  // namespace kv::midi

inline int GetSeqOptionInt(const char* key, int defaultValue) {
  kv::midi::ISeqOptions* options = kv::midi::detail::g_seqOptions.load(std::memory_order_acquire);
  return options != nullptr ? options->GetInt(key, defaultValue) : defaultValue;
}
