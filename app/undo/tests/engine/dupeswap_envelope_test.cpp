// A dupe-and-swap snapshot of an envelope stream against the automation server: the project's
// stream keeps a connection in its group through swap and swap back.
#include <gtest/gtest.h>

#include "app/shell/valuehelpers.h"
#include "app/undo/snapshot.h"
#include "core/stream.h"
#include "core/tests/audio_fakes.h"
#include "core/track.h"
#include "midi/tests/midiconnection_fixture.h"

namespace {

class DupeSwapEnvelopeTest : public kvtest::MidiConnectionTest {
 protected:
  void SetUp() override {
    MidiConnectionTest::SetUp();
    seq->m_pAudDoc = new kvtest::AutomationAudDocument(doc.Get());
    track = CTrack::Create(seq, 0, -1);
    ASSERT_NE(track, nullptr);
  }
  static bool InGroup(CStream* stream) {
    CParamConnectionEnvelope* connection = stream->GetEnvelopeConnection();
    if (connection == nullptr) return false;
    IParamConnectionGroup* group = nullptr;
    if (connection->GetConnectionGroup(&group) != S_OK || group == nullptr) return false;
    group->Release();
    return true;
  }
  CTrack* track = nullptr;
};

TEST_F(DupeSwapEnvelopeTest, TheProjectStreamKeepsItsConnectionThroughSwapAndSwapBack) {
  CStream* envelope = CStream::Create(track, 1, CStream::kClipStream);
  ASSERT_NE(envelope, nullptr);
  const GUID none{};
  const GUID mixer = CATID_MIXER;
  ASSERT_EQ(envelope->SetEnvelopeTarget(&CONTAINER_TRACK, 0, &none, &kv::param::kMidiController, 7, &mixer, &none, TRUE),
            S_OK);
  ASSERT_TRUE(InGroup(envelope));

  kv::undo::InstallSnapshotMaker();
  CDuperSwapper* snapshot = CSnapshot::Make(seq, nullptr);
  ASSERT_NE(snapshot, nullptr);
  CStream* duplicate = snapshot->DupeStream(envelope);
  ASSERT_NE(duplicate, nullptr);
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(snapshot->Swap(FALSE, FALSE)) << pass;
    EXPECT_EQ(envelope->GetSeq(), seq);
    ASSERT_NE(envelope->GetEnvelopeConnection(), nullptr) << pass;
    GUID parameter{};
    ULONG number = 0;
    envelope->GetEnvelopeConnection()->GetParameterAttributes(&parameter, &number);
    EXPECT_TRUE(parameter == kv::param::kMidiController && number == 7) << pass;
    EXPECT_TRUE(InGroup(envelope)) << pass;
    EXPECT_FALSE(InGroup(duplicate)) << pass;
  }
  snapshot->Release();
  EXPECT_TRUE(InGroup(envelope));
  CDuperSwapper::InstallMaker(nullptr);
}

}  // namespace
