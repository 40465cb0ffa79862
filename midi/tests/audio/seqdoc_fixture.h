// A play sequence whose audio document is the engine's, opened over the stepped WAV-file device:
// made before the engine opens, so it gets no document of its own and plays the fixture's. The
// transport lets it go at the end.
#pragma once

#include <gtest/gtest.h>

#include "audio/engine/tests/source/playfixtures.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "midi/tests/playseq_fixture.h"
#include "midi/timing.h"
#include "midi/transport.h"

namespace kvtest {

class SeqOnEngineDocTest : public srctest::WavPlayTest {
 protected:
  void SetUp() override {
    seq = MakePlaySeq();
    ASSERT_NE(seq, nullptr);
    srctest::WavPlayTest::SetUp();
    if (HasFatalFailure()) return;
    seq->m_pAudDoc = doc;
    seq->m_pAudBridge = new CSeqAudBridge(seq);
  }
  void TearDown() override {
    if (CTimerManager* source = CTransport::GetTimingSource(); source != nullptr && source->IsLocated()) source->Stop();
    CTransport::SetActiveSeq(nullptr, FALSE);
    if (seq != nullptr) {
      seq->m_pAudDoc = nullptr;  // the environment's
      CSeq::Destroy(seq);
    }
    srctest::WavPlayTest::TearDown();
  }

  CSeq* seq = nullptr;
};

}  // namespace kvtest
