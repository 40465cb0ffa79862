// A sequence installed as the one the transport plays (120 BPM: 960 ticks are half a second), and
// the sequencer's INI options read from a configuration folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/seq.h"
#include "midi/envdecimator.h"
#include "midi/seqengine.h"
#include "core/seqoptions.h"
#include "midi/tests/transport_fake.h"
#include "platform/win/config.h"
#include "platform/win/profile.h"
#include "testing/tempdir.h"

namespace kvtest {

class IniOptions final : public kv::midi::ISeqOptions {
 public:
  int GetInt(const char* key, int defaultValue) override { return ReadSeqOptionInt(key, defaultValue); }
};

// Installs both for the test's lifetime.
class PlayedSeq {
 public:
  // With options, the INI comes from a configuration folder of the test's own; without, every
  // option reads as its default and the configuration folder stays (the registered server's).
  explicit PlayedSeq(bool withOptions = true) : m_withOptions(withOptions) {
    if (m_withOptions) {
      kv::SetConfigRootForTesting(dir.Path());
      kv::midi::SetSeqOptions(&options);
    }
    seq = CSeq::Create(nullptr);
    EXPECT_NE(seq, nullptr);
    transport.seq = seq;
    kv::midi::SetTransportServices(&transport);
  }
  ~PlayedSeq() {
    kv::midi::SetTransportServices(nullptr);
    if (seq != nullptr) CSeq::Destroy(seq);
    if (m_withOptions) {
      kv::midi::SetSeqOptions(nullptr);
      kv::SetConfigRootForTesting("");
    }
  }
  PlayedSeq(const PlayedSeq&) = delete;
  PlayedSeq& operator=(const PlayedSeq&) = delete;

  static void SetOption(const char* key, const char* value) {
    WritePrivateProfileStringA("Options", key, value, kSeqIniName);
  }
  // A tick of the played sequence in 100-ns units.
  REFERENCE_TIME At(TIME tick) const {
    return CEnvelopeSegmentDecimator::ToRefTime(CEnvelopeSegmentDecimator::TransportConverter(), tick);
  }
  _MP_ENVELOPE_SEGMENT Segment(TIME from, TIME to, float a, float b, _MP_CURVE_TYPE curve) const {
    return _MP_ENVELOPE_SEGMENT{At(from), At(to), a, b, curve, 0};
  }

  TempDir dir;
  IniOptions options;
  TransportSeq transport;
  CSeq* seq = nullptr;

 private:
  bool m_withOptions;
};

}  // namespace kvtest
