#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio/mix/fxinsert.h"
#include "audio/mix/trackparams.h"
#include "automation/guids.h"
#include "core/clip.h"
#include "core/layouts.h"
#include "core/midiecho.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/tests/mixer_fakes.h"
#include "core/tests/stream_fixture.h"
#include "core/trackconnections.h"
#include "core/trackparamconnection.h"
#include "testing/fxchain_fake.h"

namespace {

using kvtest::FakeAutomation;
using kvtest::FakeGroup;

// What an exchange moves between two tracks, as one comparable line.
std::string Exchanged(CTrack* t) {
  const CXStrip& s = t->GetStrip();
  std::ostringstream out;
  out << "name=" << t->GetName() << " hidden=" << t->IsHidden() << " channel=" << s.GetChannel()
      << " timeOffset=" << s.GetTimeOffset() << " archive=" << s.GetArchive() << " interleave=" << s.GetInterleave()
      << " key=" << s.GetKeyOffset() << " velocity=" << s.GetVelocityOffset() << " trim=" << s.GetTrim()
      << " bankSel=" << s.GetBankSelMethod() << " patch=" << s.GetPatch() << " bank=" << s.GetBank()
      << " input=" << s.GetInput() << " inputFlags=" << s.GetInputFlags() << " port=" << t->GetPort()
      << " solo=" << s.GetSolo() << " arm=" << s.GetArm() << " clef=" << t->m_nStaffClef
      << " split=" << t->m_nStaffSplitKey << " perc=" << t->GetPercLayout() << " tab=" << t->GetTabLayout()
      << " connections=" << t->GetConnections();
  return out.str();
}

// What stays with each track through an exchange.
std::string Kept(CTrack* t) {
  std::ostringstream out;
  BYTE mute = 0;
  t->GetMuteFlags(&mute);
  out << "description=" << t->m_description.GetString() << " index=" << t->GetTrackIndex()
      << " mute=" << static_cast<int>(mute) << " mixer=" << t->HasMixerConnections() << " streams=";
  for (int i = 0; i < t->GetStreams()->GetCount(); ++i) out << t->GetStreams()->GetItem(i) << ",";
  return out.str();
}

// Gives every exchangeable property a value derived from k, so two tracks differ in each.
void Configure(CTrack* t, int k, const char* name) {
  t->SetName(name);
  t->m_description = (std::string("about ") + name).c_str();
  CXStrip& s = t->GetStrip();
  s.SetChannel(k);
  s.SetTimeOffset(10 * k);
  s.SetArchive(k % 2);
  s.SetKeyOffset(k + 1);
  s.SetVelocityOffset(-k);
  s.SetTrim(0.25 * k);
  s.SetBankSelMethod(k % 3);
  s.SetPatch(20 + k);
  s.SetBank(300 + k);
  s.SetInput(k);
  s.ChangeInputFlags(static_cast<DWORD>(k), 0);
  t->m_nStaffClef = k;
  t->m_nStaffSplitKey = 60 + k;
  CPercLayout* perc = CPercLayout::Create();
  perc->SetDefaultMidiNote(30 + k);
  t->SetPercLayout(perc);
}

class TrackExchangeTest : public kvtest::ModelTest {
 protected:
  void TearDown() override {
    for (CSeq* s : extra) CSeq::Destroy(s);
    kvtest::ModelTest::TearDown();
    for (CTrackParamConnection* c : connections) c->Release();
  }

  CSeq* NewSeq(CSeq* source = nullptr) {
    CSeq* s = CSeq::Create(source);
    EXPECT_NE(s, nullptr);
    extra.push_back(s);
    return s;
  }

  // A group of the automation document for one parameter of a track, with one member.
  FakeGroup* Group(FakeAutomation& doc, int trackIndex, const GUID& parameter, ULONG number, double value,
                   double offset, LONG enabled) {
    CTrackParamConnection* c = nullptr;
    EXPECT_EQ(CreateTrackParamConnection(kTrackConnectionName, 0.0, trackIndex, &parameter, "p", number, &doc, &c),
              S_OK);
    connections.push_back(c);
    FakeGroup* g = doc.AddGroup(parameter, number, trackIndex);
    g->Advise(c);
    g->value = value;
    g->offset = offset;
    g->enabled = enabled;
    return g;
  }

  kvtest::FakeNamedGuids names;
  FakeAutomation automation;
  FakeAutomation otherAutomation;
  std::vector<CSeq*> extra;
  std::vector<CTrackParamConnection*> connections;
};

// ---- exchange --------------------------------------------------------------------------------

TEST_F(TrackExchangeTest, SwappingExchangesTheListedPropertiesKeepsTheRestAndTwiceRestoresAll) {
  // The dupe-and-swap shape: a track and its counterpart of the same index in a working copy.
  CSeq* work = NewSeq(seq);
  CTrack* a = track;
  CTrack* b = CTrack::Create(work, 0, 0);
  ASSERT_NE(b, nullptr);
  Configure(a, 1, "Bass");
  Configure(b, 2, "Drums");
  a->SetPort(3);
  b->SetPort(5);
  a->GetStrip().SetSolo(1);
  b->GetStrip().SetArm(1);
  a->SetMute(1);
  NewStream(a);

  const std::string exchangedA = Exchanged(a);
  const std::string exchangedB = Exchanged(b);
  const std::string keptA = Kept(a);
  const std::string keptB = Kept(b);
  CTrackConnections* setA = a->GetConnections();
  CTrackConnections* setB = b->GetConnections();

  a->SwapPropertiesWith(b);
  EXPECT_EQ(Exchanged(a), exchangedB);
  EXPECT_EQ(Exchanged(b), exchangedA);
  EXPECT_EQ(Kept(a), keptA);
  EXPECT_EQ(Kept(b), keptB);
  ASSERT_EQ(a->GetConnections(), setB);
  EXPECT_EQ(setB->GetTrack(), a);
  EXPECT_EQ(setA->GetTrack(), b);
  // The solo moved to the working copy, and each sequence's count follows it.
  EXPECT_FALSE(seq->HasSoloTracks());
  EXPECT_TRUE(work->HasSoloTracks());

  b->SwapPropertiesWith(a);
  EXPECT_EQ(Exchanged(a), exchangedA);
  EXPECT_EQ(Exchanged(b), exchangedB);
  EXPECT_EQ(Kept(a), keptA);
  EXPECT_EQ(Kept(b), keptB);
  EXPECT_EQ(setA->GetTrack(), a);
  EXPECT_EQ(setB->GetTrack(), b);
  EXPECT_TRUE(seq->HasSoloTracks());
  EXPECT_FALSE(work->HasSoloTracks());

  // With itself nothing happens.
  a->SwapPropertiesWith(a);
  EXPECT_EQ(Exchanged(a), exchangedA);
}

TEST_F(TrackExchangeTest, PortsFollowTheKindRuleWhileEverythingElseIsExchanged) {
  struct Row {
    int portA;
    bool streamsA;
    int portB;
    bool streamsB;
    int wantA;
    int wantB;
  };
  const Row rows[] = {
      {2, true, -1, true, 2, -1},   // MIDI and audio, both with streams: neither can change kind
      {2, false, -1, false, -1, 2},  // without streams the kinds exchange
      {2, true, 5, true, 5, 2},      // same kind: exchanged
      {2, true, -1, false, 2, 2},    // only the empty track changes kind
  };
  int next = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.portA << "/" << r.portB << " streams " << r.streamsA << r.streamsB);
    CTrack* a = CTrack::Create(seq, next++, r.portA);
    CTrack* b = CTrack::Create(seq, next++, r.portB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Configure(a, 1, "Keys");
    Configure(b, 4, "Vox");
    a->GetStrip().SetSolo(1);
    b->GetStrip().SetArm(1);
    if (r.streamsA) NewStream(a);
    if (r.streamsB) NewStream(b);

    a->SwapPropertiesWith(b);
    EXPECT_EQ(a->GetPort(), r.wantA);
    EXPECT_EQ(b->GetPort(), r.wantB);
    EXPECT_EQ(a->IsAudio(), r.wantA < 0 ? 1 : 0);
    EXPECT_STREQ(a->GetName(), "Vox");
    EXPECT_STREQ(b->GetName(), "Keys");
    EXPECT_EQ(a->GetStrip().GetPatch(), 24);
    EXPECT_EQ(b->GetStrip().GetPatch(), 21);
    EXPECT_EQ(a->GetStrip().GetTrim(), 1.0);
    EXPECT_EQ(a->GetStrip().GetSolo(), 0);
    EXPECT_EQ(b->GetStrip().GetSolo(), 1);
    EXPECT_EQ(a->GetStrip().GetArm(), 1);
    EXPECT_EQ(b->GetStrip().GetArm(), 0);
  }
}

// ---- property copy -----------------------------------------------------------------------------

TEST_F(TrackExchangeTest, CopyGivesTheHiddenFlagOnlyToTheHiddenIndex) {
  CSeq* work = NewSeq(seq);
  CTrack* hidden = CTrack::Create(seq, CTrack::kHiddenIndex, 0);
  ASSERT_EQ(hidden->SetHidden(1), 1);
  CTrack* hiddenCopy = CTrack::Create(work, CTrack::kHiddenIndex, 0);
  CTrack* plain = CTrack::Create(work, 7, 4);
  CTrack* wasHidden = CTrack::Create(NewSeq(), CTrack::kHiddenIndex, 0);
  ASSERT_EQ(wasHidden->SetHidden(1), 1);

  struct Row {
    CTrack* from;
    CTrack* to;
    int hidden;
  };
  const Row rows[] = {
      {hidden, hiddenCopy, 1},
      {hidden, plain, 0},
      {track, wasHidden, 0},  // a visible source clears the flag, even at 2047
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.to->GetTrackIndex());
    r.from->CopyPropertiesTo(r.to);
    EXPECT_EQ(r.to->IsHidden(), r.hidden);
  }
  // The plain track took the hidden track's port, and stays free to change it.
  EXPECT_EQ(plain->GetPort(), 0);
  plain->SetPort(6);
  EXPECT_EQ(plain->GetPort(), 6);
}

TEST_F(TrackExchangeTest, CopyTakesAllButExchangesNothingAndOwnsItsLayouts) {
  CSeq* work = NewSeq(seq);
  CTrack* to = CTrack::Create(work, 0, 1);
  Configure(track, 3, "Lead");
  Configure(to, 6, "Pad");
  track->SetPort(9);
  track->GetStrip().SetArm(1);
  // Only the user's mute bit travels: a solo elsewhere in the source's sequence is not the
  // destination's business.
  CTrack* soloed = CTrack::Create(seq, 1, 0);
  soloed->GetStrip().SetSolo(1);
  track->SetMute(1);
  const std::string sourceBefore = Exchanged(track);

  track->CopyPropertiesTo(to);
  EXPECT_STREQ(to->GetName(), "Lead");
  EXPECT_STREQ(to->m_description.GetString(), "about Lead");
  EXPECT_EQ(to->GetPort(), 9);
  EXPECT_EQ(to->GetStrip().GetPatch(), 23);
  EXPECT_EQ(to->GetStrip().GetInputFlags(), 3u);
  EXPECT_EQ(to->GetStrip().GetArm(), 1);
  EXPECT_EQ(to->GetStrip().GetSolo(), 0);
  EXPECT_EQ(to->m_nStaffClef, 3);
  EXPECT_EQ(to->m_nStaffSplitKey, 63);
  BYTE mute = 0;
  to->GetMuteFlags(&mute);
  EXPECT_EQ(mute & (CXStrip::kMuteUser | CXStrip::kMuteSolo), CXStrip::kMuteUser);
  EXPECT_FALSE(work->HasSoloTracks());

  // Layouts are copies, never shared, and the source keeps its own.
  ASSERT_NE(to->GetPercLayout(), nullptr);
  EXPECT_NE(to->GetPercLayout(), track->GetPercLayout());
  EXPECT_EQ(to->GetPercLayout()->GetDefaultMidiNote(), 33);
  ASSERT_NE(to->GetTabLayout(), nullptr);
  EXPECT_NE(to->GetTabLayout(), track->GetTabLayout());
  EXPECT_EQ(Exchanged(track), sourceBefore);
  // The connection sets stay with their tracks.
  EXPECT_EQ(to->GetConnections()->GetTrack(), to);
  EXPECT_NE(to->GetConnections(), track->GetConnections());

  // A source without layouts takes the destination's away.
  CTrack* bare = CTrack::Create(work, 2, 0);
  bare->SetTabLayout(nullptr);
  bare->CopyPropertiesTo(to);
  EXPECT_EQ(to->GetPercLayout(), nullptr);
  EXPECT_EQ(to->GetTabLayout(), nullptr);

  // Onto itself nothing changes.
  const std::string self = Exchanged(track);
  track->CopyPropertiesTo(track);
  EXPECT_EQ(Exchanged(track), self);
}

TEST_F(TrackExchangeTest, CopyTakesAutomationStateUnlessBothShareTheirGroups) {
  seq->m_pAudDoc = new kvtest::MixerAudDocument(&automation);
  CSeq* sharing = NewSeq();
  sharing->m_pAudDoc = new kvtest::MixerAudDocument(&automation);
  CSeq* separate = NewSeq();
  separate->m_pAudDoc = new kvtest::MixerAudDocument(&otherAutomation);

  FakeGroup* mine = Group(automation, 0, GUID_ParamPan, kAnyParameter, 0.2, 0.05, 1);
  FakeGroup* sameDocOtherIndex = Group(automation, 4, GUID_ParamPan, kAnyParameter, 0.9, 0.0, 1);
  FakeGroup* otherDocSameIndex = Group(otherAutomation, 0, GUID_ParamPan, kAnyParameter, 0.9, 0.0, 1);

  struct Row {
    const char* what;
    CTrack* to;
    FakeGroup* group;
    bool copied;
  };
  const Row rows[] = {
      {"same document, same index", CTrack::Create(sharing, 0, 0), mine, false},
      {"same document, other index", CTrack::Create(seq, 4, 0), sameDocOtherIndex, true},
      {"other document, same index", CTrack::Create(separate, 0, 0), otherDocSameIndex, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_NE(r.to, nullptr);
    track->CopyPropertiesTo(r.to);
    if (r.copied) {
      ASSERT_EQ(r.group->notifyExs.size(), 1u);
      EXPECT_EQ(r.group->value, 0.2);
      EXPECT_EQ(r.group->offset, 0.05);
    } else {
      EXPECT_TRUE(r.group->notifyExs.empty());
      EXPECT_TRUE(r.group->notifies.empty());
    }
  }
  EXPECT_TRUE(mine->notifyExs.empty()) << "the source's own group is only read";
}

// ---- automation state -------------------------------------------------------------------------

TEST_F(TrackExchangeTest, AutomationStateCopiesEnableValueAndOnlyTheOffsetOfOffsetParameters) {
  seq->m_pAudDoc = new kvtest::MixerAudDocument(&automation);
  CTrack* source = CTrack::Create(seq, 3, 0);
  CTrack* destination = CTrack::Create(seq, 5, 0);

  struct Row {
    const char* what;
    const GUID* parameter;
    ULONG number;
    bool withOffset;
  };
  const Row rows[] = {
      {"volume", &GUID_ParamGain, kAnyParameter, true},
      {"pan", &GUID_ParamPan, kAnyParameter, true},
      {"controller", &GUID_ConnTypeMidiController, 7, true},
      {"aux gain 0", &GUID_ParamAuxSendGain, 0, true},
      {"aux gain 1", &GUID_ParamAuxSendGain, 1, true},
      {"aux pan 1", &GUID_ParamAuxSendPan, 1, true},
      {"input pan", &GUID_ParamInputPan, kAnyParameter, true},
      {"input gain", &GUID_ParamInputGain, kAnyParameter, true},
      {"automated mute", &GUID_ParamAutoMute, kAnyParameter, false},
      {"key offset", &GUID_ParamKeyOffset, kAnyParameter, false},
      {"velocity offset", &GUID_ParamMidiOffset, kAnyParameter, false},
  };
  std::vector<FakeGroup*> theirs;
  double v = 0.0;
  for (const Row& r : rows) {
    v += 0.05;
    // Source groups alternate enabled and disabled; destination groups start the other way.
    const LONG on = static_cast<LONG>(theirs.size() % 2);
    Group(automation, 3, *r.parameter, r.number, v, v / 10, on);
    theirs.push_back(Group(automation, 5, *r.parameter, r.number, 0.5, 0.5, on ^ 1));
  }
  // A parameter the destination lacks, and a group of a bystander track.
  Group(automation, 3, GUID_ParamAuxSendGain, 3, 0.33, 0.33, 1);
  FakeGroup* bystander = Group(automation, 6, GUID_ParamGain, kAnyParameter, 0.5, 0.5, 1);

  EXPECT_TRUE(SUCCEEDED(source->CopyAutomationStateTo(destination)));
  v = 0.0;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.what);
    v += 0.05;
    FakeGroup* g = theirs[i];
    EXPECT_EQ(g->enabled, static_cast<LONG>(i % 2));
    EXPECT_DOUBLE_EQ(g->value, v);
    if (r.withOffset) {
      ASSERT_EQ(g->notifyExs.size(), 1u);
      EXPECT_TRUE(g->notifies.empty());
      EXPECT_DOUBLE_EQ(g->offset, v / 10);
    } else {
      ASSERT_EQ(g->notifies.size(), 1u);
      EXPECT_TRUE(g->notifyExs.empty());
      EXPECT_EQ(g->offset, 0.5);
    }
  }
  EXPECT_TRUE(bystander->notifies.empty());
  EXPECT_TRUE(bystander->notifyExs.empty());
  EXPECT_EQ(bystander->value, 0.5);
}

TEST_F(TrackExchangeTest, AutomationStateFailsWithoutConnectionGroups) {
  CTrack* destination = CTrack::Create(seq, 5, 0);
  EXPECT_EQ(track->CopyAutomationStateTo(destination), E_FAIL) << "no audio document";

  seq->m_pAudDoc = new kvtest::MixerAudDocument(&automation);
  FakeGroup* theirs = Group(automation, 5, GUID_ParamGain, kAnyParameter, 0.5, 0.5, 1);
  Group(automation, 0, GUID_ParamGain, kAnyParameter, 0.1, 0.1, 0);
  automation.hasGroups = false;
  EXPECT_EQ(track->CopyAutomationStateTo(destination), E_FAIL);
  EXPECT_TRUE(theirs->notifyExs.empty());
  EXPECT_EQ(theirs->enabled, 1);
}

// ---- duplication -------------------------------------------------------------------------------

// An insert with its chain of labelled effects.
class LabelInsert final : public kvtest::Unowned<IFxInsert>, public kvtest::ChainFake {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  IFxChain* GetFxChain() override { return this; }
  void SetUserData(int s) override { state = s; }
  int GetUserData() override { return state; }
  int GetCount() override { return static_cast<int>(effects.size()); }
  HRESULT Insert(int index, FxInsertInfo* info) override {
    effects.insert(effects.begin() + index, std::make_unique<kvtest::NamedEffect>(info->name));
    return S_OK;
  }
  BOOL GetEffectInfo(int index, FxInsertInfo* info) override {
    std::snprintf(info->name, sizeof info->name, "%s", effects[static_cast<std::size_t>(index)]->name.c_str());
    return TRUE;
  }
  BOOL GetEffect(int index, IUnknown** out) override {
    *out = static_cast<IPersistStream*>(effects[static_cast<std::size_t>(index)].get());
    return TRUE;
  }
  std::vector<std::unique_ptr<kvtest::NamedEffect>> effects;
  int state = 0;
};

class TrackDuplicateTest : public TrackExchangeTest {
 protected:
  // One clip of the track holding a data stream with two notes and two envelope streams.
  void OneClipOfThreeStreams() {
    data = NewStream();
    AddNotesAt(data, {0, 10});
    for (int i = 0; i < 2; ++i) {
      CStream* envelope = NewStream();
      CEvent segment = Segment(0, 10, 0, 1);
      ASSERT_TRUE(envelope->InsertEventAt(0, &segment));
      ASSERT_EQ(envelope->SetClip(data->GetClipPtr()), S_OK);
    }
  }
  CStream* data = nullptr;
  // Members, so they outlive the sequences that hold them.
  LabelInsert from;
  LabelInsert to;
};

TEST_F(TrackDuplicateTest, EachEventsModeDuplicatesTheClipOnceIntoTheNewTrack) {
  OneClipOfThreeStreams();
  track->SetName("Strings");
  struct Row {
    int eventsMode;
    int streams;
    bool sharesEvents;
  };
  const Row rows[] = {{0, 0, false}, {1, 3, true}, {2, 3, false}, {5, 3, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.eventsMode);
    CSeq* target = NewSeq(seq);
    CTrack* copy = track->Duplicate(target, r.eventsMode, 1, 1, 0, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(target->GetTrack(0), copy);
    EXPECT_STREQ(copy->GetName(), "Strings");
    ASSERT_EQ(copy->GetStreams()->GetCount(), r.streams);
    IClip* clip = nullptr;
    for (int i = 0; i < r.streams; ++i) {
      CStream* s = copy->GetStreams()->GetItem(i);
      EXPECT_EQ(s->GetTrack(), copy);
      if (clip == nullptr) clip = s->GetClipPtr();
      EXPECT_EQ(s->GetClipPtr(), clip) << "one new clip holds every copied stream";
    }
    if (r.streams == 0) continue;
    EXPECT_NE(clip, data->GetClipPtr());
    EXPECT_EQ(clip->CheckStreams(copy), S_OK);
    bool anyShared = false;
    for (int i = 0; i < r.streams; ++i) {
      CStream* s = copy->GetStreams()->GetItem(i);
      for (int j = 0; j < 3; ++j) anyShared |= s->GetImp() == track->GetStreams()->GetItem(j)->GetImp();
    }
    EXPECT_EQ(anyShared, r.sharesEvents);
  }
  EXPECT_EQ(track->GetStreams()->GetCount(), 3);
  EXPECT_EQ(data->GetClipPtr()->CheckStreams(track), S_OK);
}

TEST_F(TrackDuplicateTest, IndexModeChoosesTheIndexAndAnIndexInUseFails) {
  OneClipOfThreeStreams();
  EXPECT_EQ(track->Duplicate(seq, 2, 1, 1, 0, 0), nullptr) << "this track's index is taken";
  EXPECT_EQ(seq->GetTrack(0), track);
  EXPECT_EQ(track->GetStreams()->GetCount(), 3);

  CTrack* copy = track->Duplicate(seq, 2, 1, 0, 9, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetTrackIndex(), 9);
  EXPECT_EQ(seq->GetTrack(9), copy);
  EXPECT_EQ(copy->GetStreams()->GetCount(), 3);
  EXPECT_EQ(copy->GetConnections()->GetTrack(), copy);
  EXPECT_EQ(track->GetConnections()->GetTrack(), track);
}

TEST_F(TrackDuplicateTest, PropertiesModeOtherThanOneCopiesOnlyThePort) {
  Configure(track, 2, "Brass");
  track->SetPort(4);
  CSeq* target = NewSeq(seq);
  CTrack* copy = track->Duplicate(target, 0, 0, 1, 0, 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetPort(), 4);
  EXPECT_STRNE(copy->GetName(), "Brass");
  EXPECT_EQ(copy->GetStrip().GetPatch(), CTrack::Create(NewSeq(), 0, 0)->GetStrip().GetPatch());
  EXPECT_EQ(copy->GetPercLayout(), nullptr);
}

TEST_F(TrackDuplicateTest, EffectsStreamsAndPropertiesArriveTogether) {
  OneClipOfThreeStreams();
  Configure(track, 1, "Choir");
  for (const char* label : {"reverb", "delay"}) from.effects.push_back(std::make_unique<kvtest::NamedEffect>(label));
  seq->m_midiFxInserts.Add(0, &from);
  CSeq* target = NewSeq(seq);
  target->m_midiFxInserts.Add(0, &to);

  CTrack* copy = track->Duplicate(target, 2, 1, 1, 0, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(from.effects.size(), 2u) << "the source chain is only read";
  ASSERT_EQ(to.effects.size(), 2u) << "the copy's insert lives in its own sequence";
  EXPECT_EQ(to.effects[0]->name, "reverb");
  EXPECT_EQ(to.effects[0]->state, "reverb");
  EXPECT_EQ(to.effects[1]->state, "delay");
  EXPECT_EQ(copy->GetStreams()->GetCount(), 3);
  EXPECT_STREQ(copy->GetName(), "Choir");
  EXPECT_EQ(copy->GetStrip().GetPatch(), 21);
  CTrackConnections* set = copy->GetConnections();
  ASSERT_NE(set, nullptr);
  EXPECT_NE(set, track->GetConnections());
  EXPECT_EQ(set->GetTrack(), copy);
  EXPECT_EQ(set->IsActive(), 1);
}

TEST_F(TrackDuplicateTest, AMidiTrackWithoutEffectsGivesItsCopyNoInsert) {
  CTrack* midi = CTrack::Create(seq, 3, 0);
  ASSERT_NE(midi, nullptr);
  ASSERT_NE(midi->Duplicate(seq, 0, 1, 0, 4, 1), nullptr);
  IFxInsert* insert = nullptr;
  EXPECT_FALSE(seq->GetMidiFxInsert(4, &insert, nullptr, FALSE) && insert != nullptr);
  if (insert != nullptr) insert->Release();
}

TEST_F(TrackDuplicateTest, AFailedEffectCopyLeavesNoTrackBehind) {
  // An audio track's insert lives with the engine track; a target without an audio bridge cannot
  // make one.
  CTrack* audio = CTrack::Create(seq, 2, -1);
  ASSERT_NE(audio, nullptr);
  audio->SetName("Guitar");
  CStream* stream = NewStream(audio);
  CSeq* target = NewSeq(seq);

  EXPECT_EQ(audio->Duplicate(target, 2, 1, 1, 0, 1), nullptr);
  EXPECT_EQ(target->GetTrack(2), nullptr);
  EXPECT_NE(CTrack::Create(target, 2, -1), nullptr) << "the index is free again";
  EXPECT_STREQ(audio->GetName(), "Guitar");
  ASSERT_EQ(audio->GetStreams()->GetCount(), 1);
  EXPECT_EQ(audio->GetStreams()->GetItem(0), stream);
  EXPECT_EQ(audio->GetConnections()->GetTrack(), audio);
}

}  // namespace
