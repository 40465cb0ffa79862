#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/mix/fxbus.h"
#include "audio/mix/trackparams.h"
#include "core/midiecho.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/tests/mixer_fakes.h"
#include "core/trackparamconnection.h"
#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"

namespace {

class AuxBuses final : public IFxFactory, public kv::audio::IFxBusServices {
 public:
  explicit AuxBuses(int n) : count(n) { kv::audio::SetFxBusServices(this); }
  ~AuxBuses() override { kv::audio::SetFxBusServices(nullptr); }
  int GetAuxBusCount() override { return count; }
  int CreateFxLoop(IFxLoop**) override { return 0; }
  int CreateFxMaster(IFxMaster**) override { return 0; }
  IFxFactory* GetFxFactory() override { return this; }
  int GetFxLoopCount() override { return count; }
  int GetFxMasterCount() override { return 0; }
  int count;
};

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
    seq->m_pAudDoc = new kvtest::MixerAudDocument(&automation);
    track = CTrack::Create(seq, 3, 0);
    ASSERT_NE(track, nullptr);
  }
  void TearDown() override { CSeq::Destroy(seq); }

  // The connections registered with the document, by name.
  int CountNamed(const char* name) {
    int n = 0;
    for (IParamConnection* c : automation.connections) {
      LPWSTR text = nullptr;
      c->GetName(&text);
      if (kv::Utf16ToUtf8(std::u16string_view(text, kv::OleStrLen(text))) == name) ++n;
      CoTaskMemFree(text);
    }
    return n;
  }
  kvtest::FakeGroup* GroupOf(const GUID& parameter, ULONG number) {
    auto found = automation.Find(GUID_NULL, CONTAINER_TRACK, track->GetTrackIndex(), GUID_NULL, parameter, number);
    return found.size() == 1 ? found[0] : nullptr;
  }

  kvtest::FakeNamedGuids names;
  kvtest::FakeAutomation automation;
  AuxBuses aux{2};
  CSeq* seq = nullptr;
  CTrack* track = nullptr;
};

TEST_F(MixerTest, AnAudioPortMakesBoundConnectionsOnceForEachParameter) {
  track->SetPort(-1);
  EXPECT_EQ(track->HasMixerConnections(), 1);
  EXPECT_EQ(automation.connections.size(), 3u + 2u * 2u);
  EXPECT_EQ(CountNamed(kTrackConnectionName), 7);
  EXPECT_EQ(track->GetAuxSendConnectionCount(), 4);

  struct Row {
    const GUID* type;
    ULONG number;
    double initialOffset;
    LONG notifyMode;
  };
  const Row rows[] = {{&GUID_ParamGain, kAnyParameter, kNeutralGain, 1},
                      {&GUID_ParamPan, kAnyParameter, 0.5, 1},
                      {&GUID_ParamAutoMute, kAnyParameter, -1.0, -1},  // neither step for the mute
                      {&GUID_ParamAuxSendGain, 0, kNeutralGain, 1},
                      {&GUID_ParamAuxSendPan, 1, 0.5, 1}};
  for (const Row& row : rows) {
    kvtest::FakeGroup* group = GroupOf(*row.type, row.number);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->members.size(), 1u);
    EXPECT_DOUBLE_EQ(group->initialOffset, row.initialOffset);
    EXPECT_EQ(group->notifyMode, row.notifyMode);
    EXPECT_EQ(group->attributes.nContainerNum, 3);
    EXPECT_EQ(group->attributes.guidTypeID, CONNTYPE_CONTROL);
    EXPECT_EQ(group->attributes.guidCategoryID, CATEGORY_MIXER);
  }

  // The same kind of port again, and a direct second call, make nothing.
  track->SetPort(-2);
  EXPECT_EQ(track->CreateMixerConnections(), S_FALSE);
  EXPECT_EQ(automation.connections.size(), 7u);

  IParamConnectionGroup* volume = nullptr;
  ASSERT_EQ(track->GetVolumeParamGroup(&volume), S_OK);
  EXPECT_EQ(volume, GroupOf(GUID_ParamGain, kAnyParameter));
  volume->Release();
}

TEST_F(MixerTest, APartialFailureReleasesWhatItMadeSoARetryDoesNotDuplicate) {
  // Name look-ups: volume, pan, mute, then gain and pan of bus 0 and bus 1; fail the bus-0 pan.
  for (int failAt : {1, 3, 4, 6}) {
    SCOPED_TRACE(failAt);
    names.lookups = 0;
    names.failOnLookup = failAt;
    EXPECT_TRUE(FAILED(track->CreateMixerConnections()));
    EXPECT_EQ(track->HasMixerConnections(), 0);
    EXPECT_TRUE(automation.connections.empty());
    for (kvtest::FakeGroup* group : automation.groups) EXPECT_TRUE(group->members.empty());
  }
  names.failOnLookup = -1;
  EXPECT_EQ(track->CreateMixerConnections(), S_OK);
  EXPECT_EQ(automation.connections.size(), 7u);
  for (kvtest::FakeGroup* group : automation.groups) EXPECT_LE(group->members.size(), 1u);
}

TEST_F(MixerTest, WithoutAudioDocumentOrForMidiTracksNothingIsMade) {
  CSeq* plain = CSeq::Create(nullptr);
  CTrack* other = CTrack::Create(plain, 0, 0);
  EXPECT_EQ(other->CreateMixerConnections(), E_FAIL);
  EXPECT_EQ(other->SyncAutomation(0), S_FALSE);  // a MIDI track
  CSeq::Destroy(plain);
}

TEST_F(MixerTest, DetachAndReattachRestoresValueAndOffsetExactly) {
  track->SetPort(-1);
  kvtest::FakeGroup* volume = GroupOf(GUID_ParamGain, kAnyParameter);
  kvtest::FakeGroup* mute = GroupOf(GUID_ParamAutoMute, kAnyParameter);
  ASSERT_NE(volume, nullptr);
  ASSERT_NE(mute, nullptr);

  // Never detached: re-attaching sends nothing.
  EXPECT_EQ(track->SyncAutomation(1), S_OK);
  EXPECT_TRUE(volume->notifyExs.empty());

  volume->value = 0.3125;
  volume->offset = 0.0625;
  mute->value = 1.0;
  const std::size_t muteNotifies = mute->notifies.size();
  EXPECT_EQ(track->SyncAutomation(0), S_OK);
  EXPECT_TRUE(volume->members.empty());
  INT handle = 0;  // the track's container has a handle, made when its connections were described
  EXPECT_EQ(automation.handles.Get(track->GetTrackIndex(), &handle), S_OK);
  volume->value = 0.9;
  volume->offset = 0.9;

  EXPECT_EQ(track->SyncAutomation(1), S_OK);
  ASSERT_EQ(volume->notifyExs.size(), 1u);
  EXPECT_EQ(volume->notifyExs[0].first, 0.3125);
  EXPECT_EQ(volume->notifyExs[0].second, 0.0625);
  EXPECT_EQ(volume->members.size(), 1u);
  ASSERT_EQ(mute->notifies.size(), muteNotifies + 1);
  EXPECT_EQ(mute->notifies.back(), 1.0);
}

TEST_F(MixerTest, FindParamGroupPrefersTheFirstSharedGroupElseTheLast) {
  struct Case {
    ULONG shared;  // index of the group that holds two connections, 3 for none
    int expected;
  };
  for (const Case c : {Case{3, 2}, Case{1, 1}, Case{0, 0}}) {
    kvtest::FakeAutomation local;
    CSeq* s = CSeq::Create(nullptr);
    s->m_pAudDoc = new kvtest::MixerAudDocument(&local);
    CTrack* t = CTrack::Create(s, 4, 0);
    std::vector<kvtest::FakeGroup*> made;
    for (ULONG i = 0; i < 3; ++i) {
      made.push_back(local.AddGroup(GUID_ParamKeyOffset, kAnyParameter, 4));
      if (i == c.shared) made.back()->extraMembers = 2;
    }
    IParamConnectionGroup* slot = nullptr;
    EXPECT_EQ(t->FindParamGroup(&slot, &GUID_ParamKeyOffset, -1), S_OK);
    EXPECT_EQ(slot, made[static_cast<std::size_t>(c.expected)]);
    CSeq::Destroy(s);
  }
}

TEST_F(MixerTest, KeyOffsetGroupIsLookedUpAgainUntilFound) {
  IParamConnectionGroup* group = nullptr;
  EXPECT_EQ(track->GetKeyOffsetParamGroup(&group), S_FALSE);
  EXPECT_EQ(group, nullptr);
  kvtest::FakeGroup* made = automation.AddGroup(GUID_ParamKeyOffset, kAnyParameter, 3);
  EXPECT_EQ(track->GetKeyOffsetParamGroup(&group), S_OK);
  EXPECT_EQ(group, made);
  group->Release();
}

TEST_F(MixerTest, LegacyProjectsRelabelTheirMixerGroups) {
  seq->m_fileVersionNumbers[0] = 10;
  seq->m_fileVersionNumbers[1] = 4;
  kvtest::FakeGroup* legacy = automation.AddGroup(GUID_ParamGain, 5, 3);  // an old bus number
  track->SetPort(-1);
  EXPECT_EQ(legacy->advises, 1);  // the placeholder went in and out again
  EXPECT_EQ(legacy->unadvises, 1);
  EXPECT_EQ(track->HasMixerConnections(), 1);
}

TEST(TrackParamConnection, CreateChecksItsArguments) {
  kvtest::FakeAutomation automation;
  EXPECT_EQ(CreateTrackParamConnection("x", 0.5, 1, &GUID_ParamPan, "p", 0, &automation, nullptr), E_INVALIDARG);
  EXPECT_TRUE(automation.connections.empty());
  CTrackParamConnection* c = nullptr;
  EXPECT_EQ(CTrackParamConnection::Create(&c, nullptr, nullptr), E_POINTER);
  automation.hasGroups = false;  // registration needs both collections; the refusal is returned
  EXPECT_EQ(CreateTrackParamConnection("x", 0.5, 1, &GUID_ParamPan, "p", 0, &automation, &c), E_NOINTERFACE);
  EXPECT_EQ(c, nullptr);
  automation.hasGroups = true;
  ASSERT_EQ(CreateTrackParamConnection("x", 0.5, 7, &GUID_ParamPan, "p", 2, &automation, &c), S_OK);
  const CONNECTION_ATTRIBUTES a = kvtest::AttributesOf(c);
  EXPECT_EQ(a.guidContainerID, CONTAINER_TRACK);
  EXPECT_EQ(a.nContainerNum, 7);
  EXPECT_EQ(a.guidParameterType, GUID_ParamPan);
  EXPECT_EQ(a.dwParameterNum, 2u);
  c->Release();
  EXPECT_TRUE(automation.connections.empty());
}

}  // namespace
