// A track's connection set against the automation server: the standard connections, binding with
// the track's port, copies, rendering, resending and the set's record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/tests/audio_fakes.h"
#include "core/event.h"
#include "core/stream.h"
#include "core/track.h"
#include "core/mvxqueue.h"
#include "midi/tests/midiconnection_fixture.h"
#include "core/trackconnections.h"
#include "midi/twostateconnection.h"
#include "platform/mfc/memfile.h"
#include "projfile/midifile.h"
#include "projfile/tests/midi_support.h"
#include "projfile/tests/workfile_builder.h"
#include "projfile/workfile.h"
#include "testing/tempdir.h"

namespace {

using Bytes = std::vector<BYTE>;
using Sends = std::vector<std::pair<int, Bytes>>;

class TrackSetTest : public kvtest::MidiConnectionTest {
 protected:
  void SetUp() override {
    MidiConnectionTest::SetUp();
    OutPorts({"Out A", "Out B", "Out C"});
    seq->m_pAudDoc = new kvtest::AutomationAudDocument(doc.Get());
  }
  kv::ComPtr<IParamConnectionGroup> GroupOf(IParamConnection* c) {
    kv::ComPtr<IParamConnectionGroup> group;
    c->GetConnectionGroup(&group);
    return group;
  }
  CTrackMidiOutConnection* Find(CTrack* track, ULONG controller) {
    CTrackMidiOutConnection* c = nullptr;
    track->GetConnections()->FindConnection(&PARAMTYPE_EXTERNAL_MIDI_CC, controller, &c, nullptr);
    return c;
  }
  // A user output connection for a controller, added to the track's set (the set's reference).
  CTrackMidiOutConnection* AddOutput(CTrack* track, WORD controller) {
    CTrackMidiOutConnection* c = nullptr;
    EXPECT_EQ(CTrackMidiOutConnection::Create(&c, doc.Get(), 0), S_OK);
    if (c == nullptr) return nullptr;
    c->SetMsgType(MSG_CONTROLLER);
    c->SetControllerNumber(controller);
    Describe(c, controller, CONNTYPE_EXTERNAL_MIDI, track->GetId(), PARAMTYPE_EXTERNAL_MIDI_CC);
    EXPECT_EQ(track->GetConnections()->AddMidiConnection(c), S_OK);
    c->Release();
    return c;
  }
  static INT HandleOf(IParamConnection* c) {
    GUID container = GUID_NULL;
    INT handle = 0;
    c->GetContainerAttributesWithHandle(&container, nullptr, &handle, nullptr);
    return handle;
  }
  static INT ContainerNumber(IParamConnection* c) {
    GUID container = GUID_NULL, id = GUID_NULL;
    INT number = -1;
    c->GetContainerAttributes(&container, &number, &id);
    return number;
  }
  // The document's connections that describe the track's controller, bound or not.
  ULONG CountInDocument(INT trackId, ULONG controller) {
    kv::ComPtr<IParamConnectionGroups> groups;
    if (doc->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(groups.AsOut())) != S_OK) return 99;
    GUID type = CONNTYPE_EXTERNAL_MIDI, container = CONTAINER_TRACK, none = GUID_NULL, category = CATID_MIXER;
    GUID param = PARAMTYPE_EXTERNAL_MIDI_CC;
    IEnumParamConnections* found = nullptr;
    ULONG count = 99;
    groups->FindConnectionsByAttribute(&type, &container, trackId, &none, &category, &none, &param, controller,
                                       nullptr, &found, &count);
    if (found != nullptr) found->Release();
    return count;
  }
  static Bytes Saved(CTrackConnections* set, CSeq* s) {
    CMemFile file;
    int status = 21;
    set->Save(&file, s, &status);
    const auto length = static_cast<UINT>(file.GetLength());
    Bytes out(length);
    file.SeekToBegin();
    file.Read(out.data(), length);
    return out;
  }
};

TEST_F(TrackSetTest, ANewTrackHasTheStandardConnectionsBoundOnlyWithAPort) {
  CTrack* track = CTrack::Create(seq, 3, -1);
  ASSERT_NE(track, nullptr);
  CTrackConnections* set = track->GetConnections();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->GetOutputCount(), 4);
  EXPECT_EQ(set->GetInputCount(), 0);
  struct Standard {
    ULONG controller;
    double neutral;
  } standards[] = {{7, 101.0 / 127.0}, {10, 0.5}, {93, 0.0}, {91, 0.0}};
  for (const Standard& s : standards) {
    CTrackMidiOutConnection* c = Find(track, s.controller);
    ASSERT_NE(c, nullptr) << s.controller;
    double neutral = -1.0;
    c->GetNeutralValue(&neutral);
    EXPECT_DOUBLE_EQ(neutral, s.neutral) << s.controller;
    EXPECT_TRUE(c->GetKeep());
    EXPECT_EQ(c->GetTrack(), track);
    EXPECT_EQ(ContainerNumber(c), 3);
    EXPECT_TRUE(c->IsInactive()) << s.controller;
    EXPECT_FALSE(GroupOf(c)) << s.controller;
  }
  IParamConnection* mute = set->GetMuteConnection();
  ASSERT_NE(mute, nullptr);
  GUID type = GUID_NULL;
  ULONG number = 0;
  mute->GetParameterAttributes(&type, &number);
  EXPECT_EQ(type, PARAMTYPE_AUTOMATED_MUTE);
  EXPECT_EQ(number, 0xFFFFFFFFu);
  EXPECT_FALSE(GroupOf(mute));
  EXPECT_FALSE(set->IsActive());

  // The standard connections are never saved.
  EXPECT_EQ(Saved(set, seq), Bytes(8, 0));

  // Finding adds no reference; a controller the set lacks, and no outs at all.
  CTrackMidiOutConnection* volume = Find(track, 7);
  const LONG refs = volume->GetRefCount();
  CTrackMidiOutConnection* again = nullptr;
  EXPECT_EQ(set->FindConnection(&PARAMTYPE_EXTERNAL_MIDI_CC, 7, &again, nullptr), S_OK);
  EXPECT_EQ(again, volume);
  EXPECT_EQ(volume->GetRefCount(), refs);
  CTrackMidiOutConnection* none = volume;
  CMidiInConnection* noInput = nullptr;
  EXPECT_EQ(set->FindConnection(&PARAMTYPE_EXTERNAL_MIDI_CC, 11, &none, nullptr), S_FALSE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(set->FindConnection(&PARAMTYPE_EXTERNAL_MIDI_CC, 7, &again, &noInput), S_FALSE);
  EXPECT_EQ(set->FindConnection(&PARAMTYPE_EXTERNAL_MIDI_CC, 7, nullptr, nullptr), E_INVALIDARG);

  // A MIDI port binds every connection; the core's group lookup finds the volume group.
  track->SetPort(1);
  EXPECT_TRUE(set->IsActive());
  for (const Standard& s : standards) {
    CTrackMidiOutConnection* c = Find(track, s.controller);
    EXPECT_FALSE(c->IsInactive());
    EXPECT_TRUE(GroupOf(c)) << s.controller;
    EXPECT_EQ(c->GetPort(), 1);
  }
  EXPECT_TRUE(GroupOf(mute));
  kv::ComPtr<IParamConnectionGroup> viaTrack;
  EXPECT_EQ(track->GetControllerParamGroup(&viaTrack, 7), S_OK);
  EXPECT_EQ(viaTrack.Get(), GroupOf(volume).Get());
  CTrack::Destroy(track);
}

TEST_F(TrackSetTest, APortOfMinusOneUnbindsAndSavesTheGroupsAndAPortRebindsAndGivesThemBack) {
  CTrack* track = CTrack::Create(seq, 4, 0);
  ASSERT_NE(track, nullptr);
  CTrackConnections* set = track->GetConnections();
  CTrackMidiOutConnection* volume = Find(track, 7);
  CTrackMidiOutConnection* pan = Find(track, 10);
  ASSERT_TRUE(GroupOf(volume));
  const INT handle = HandleOf(volume);
  ASSERT_TRUE(SUCCEEDED(GroupOf(volume)->Notify(nullptr, 0.25)));
  ASSERT_TRUE(SUCCEEDED(GroupOf(volume)->EnableGroup(TRUE)));
  ASSERT_EQ(GroupOf(volume)->SetInitialOffset(0.6), S_OK);
  ASSERT_TRUE(SUCCEEDED(GroupOf(pan)->Notify(nullptr, 0.75)));
  Sent();

  EXPECT_EQ(set->SetPort(-1), S_OK);
  EXPECT_FALSE(set->IsActive());
  BOOL enabled = FALSE;
  double value = -1.0, offset = -1.0;
  volume->GetSavedGroupState(&enabled, &value, &offset);
  EXPECT_TRUE(enabled);
  EXPECT_DOUBLE_EQ(value, 0.25);
  EXPECT_DOUBLE_EQ(offset, 0.6);
  // The pan group never had an offset: its value comes back all the same.
  pan->GetSavedGroupState(&enabled, &value, &offset);
  EXPECT_LT(offset, 0.0);
  EXPECT_FALSE(enabled);
  EXPECT_DOUBLE_EQ(value, 0.75);
  for (ULONG controller : {7u, 10u, 93u, 91u}) {
    EXPECT_FALSE(GroupOf(Find(track, controller))) << controller;
    EXPECT_TRUE(Find(track, controller)->IsInactive());
  }
  EXPECT_FALSE(GroupOf(set->GetMuteConnection()));

  EXPECT_EQ(set->SetPort(2), S_OK);
  EXPECT_TRUE(set->IsActive());
  ASSERT_TRUE(GroupOf(volume));
  EXPECT_EQ(volume->GetPort(), 2);
  EXPECT_EQ(HandleOf(volume), handle);
  double now = -1.0;
  GroupOf(volume)->GetValue(&now);
  EXPECT_DOUBLE_EQ(now, 0.25);
  EXPECT_EQ(GroupOf(volume)->IsGroupEnabled(), S_OK);
  GroupOf(pan)->GetValue(&now);
  EXPECT_DOUBLE_EQ(now, 0.75);
  EXPECT_TRUE(GroupOf(set->GetMuteConnection()));

  // Deactivating the track (an edit) unbinds as well, even with a port.
  EXPECT_EQ(set->SetActive(FALSE), S_OK);
  EXPECT_FALSE(GroupOf(volume));
  EXPECT_EQ(set->SetActive(TRUE), S_OK);
  EXPECT_TRUE(GroupOf(volume));
  CTrack::Destroy(track);
}

TEST_F(TrackSetTest, ResendingSendsOnlyTheEnabledGroupsValues) {
  CTrack* track = CTrack::Create(seq, 1, 0);
  ASSERT_NE(track, nullptr);
  track->GetStrip().SetChannel(1);
  CTrackMidiOutConnection* volume = Find(track, 7);
  CTrackMidiOutConnection* pan = Find(track, 10);
  GroupOf(volume)->Notify(nullptr, 32.0 / 127.0);
  GroupOf(pan)->Notify(nullptr, 0.25);
  GroupOf(volume)->EnableGroup(TRUE);
  Sent();
  track->GetConnections()->SendCurrentValues();
  EXPECT_EQ(Sent(), (Sends{{0, {0xB1, 7, 32}}}));
  // The sequence resends the sets of the port's tracks.
  seq->ResendPortConnectionValues(0);
  EXPECT_EQ(Sent(), (Sends{{0, {0xB1, 7, 32}}}));
  seq->ResendPortConnectionValues(1);
  EXPECT_TRUE(Sent().empty());
  CTrack::Destroy(track);
}

// A Standard MIDI file's volume and pan at tick 0 become the track's levels; resending and binding
// again send the track's own values, not the connections' neutral ones.
TEST_F(TrackSetTest, ResendingSendsTheVolumeAndPanAMidiFileGaveTheTrack) {
  kvtest::TrackBytes events;
  events.Event(0, {0xB1, 7, 100}).Event(0, {0xB1, 10, 40}).Event(0, {0x91, 60, 90}).Event(480, {0x81, 60, 0}).End();
  ASSERT_EQ(kvtest::ReadBytes(seq, kvtest::SmfBytes(0, 480, {events})), 21);
  CTrack* track = nullptr;
  for (int i = 0; i < 2047 && track == nullptr; ++i) {
    CTrack* t = seq->GetTrack(i);
    if (t != nullptr && !t->IsHidden()) track = t;
  }
  ASSERT_NE(track, nullptr);
  ASSERT_EQ(track->GetPort(), 0);
  EXPECT_NEAR(track->GetStrip().GetVolume(), 100.0 / 127.0, 1e-9);
  Sent();
  seq->ResendPortConnectionValues(0);
  Sends sent = Sent();
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (Sends{{0, {0xB1, 7, 100}}, {0, {0xB1, 10, 40}}}));
  // Unbound and bound again (as an undo snapshot does at every start): the groups come back with
  // the track's values and send those.
  ASSERT_EQ(track->GetConnections()->SetActive(FALSE), S_OK);
  Sent();
  ASSERT_EQ(track->GetConnections()->SetActive(TRUE), S_OK);
  sent = Sent();
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (Sends{{0, {0xB1, 7, 100}}, {0, {0xB1, 10, 40}}}));
  EXPECT_NEAR(track->GetStrip().GetVolume(), 100.0 / 127.0, 1e-9);
}

TEST_F(TrackSetTest, ADuplicateHasItsOwnStandardSetAndACloneOfTheUserConnections) {
  CTrack* track = CTrack::Create(seq, 1, 0);
  ASSERT_NE(track, nullptr);
  CTrackMidiOutConnection* expression = AddOutput(track, 11);
  ASSERT_NE(expression, nullptr);
  EXPECT_EQ(expression->GetPort(), 0);
  CTrack* copy = track->Duplicate(seq, 2, 1, 0, 2, 0);
  ASSERT_NE(copy, nullptr);
  CTrackConnections* set = copy->GetConnections();
  ASSERT_NE(set, track->GetConnections());
  EXPECT_EQ(set->GetOutputCount(), 5);
  CTrackMidiOutConnection* cloned = Find(copy, 11);
  ASSERT_NE(cloned, nullptr);
  EXPECT_NE(cloned, expression);
  EXPECT_FALSE(cloned->GetKeep());
  EXPECT_EQ(cloned->GetTrack(), copy);
  for (ULONG controller : {7u, 10u, 11u}) {
    CTrackMidiOutConnection* mine = Find(copy, controller);
    EXPECT_EQ(mine->GetTrack(), copy) << controller;
    EXPECT_EQ(ContainerNumber(mine), 2) << controller;
    EXPECT_NE(mine, Find(track, controller));
    // The copy's volume is its own parameter.
    EXPECT_NE(GroupOf(mine).Get(), GroupOf(Find(track, controller)).Get()) << controller;
  }
  // A copy into an existing set replaces its user connections, never the standard ones.
  CTrack* third = CTrack::Create(seq, 5, 0);
  ASSERT_NE(third, nullptr);
  AddOutput(third, 74);
  EXPECT_EQ(track->GetConnections()->CopyTo(third->GetConnections()), S_OK);
  EXPECT_EQ(third->GetConnections()->GetOutputCount(), 5);
  EXPECT_EQ(Find(third, 74), nullptr);
  EXPECT_NE(Find(third, 11), nullptr);

  // Destroying the tracks leaves no connection of theirs in the document.
  EXPECT_EQ(CountInDocument(2, 11), 1u);
  EXPECT_EQ(CountInDocument(2, 7), 1u);
  CTrack::Destroy(third);
  CTrack::Destroy(copy);
  CTrack::Destroy(track);
  for (INT id : {1, 2, 5}) {
    for (ULONG controller : {7u, 11u}) EXPECT_EQ(CountInDocument(id, controller), 0u) << id << " " << controller;
  }
}

TEST_F(TrackSetTest, TheRecordKeepsUserConnectionsAndDropsWhatItMust) {
  CTrack* track = CTrack::Create(seq, 1, 0);
  ASSERT_NE(track, nullptr);
  AddOutput(track, 74);
  CMidiInConnection* input = Input(MSG_CONTROLLER, 1, 3, false);
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(track->GetConnections()->AddMidiInConnection(input), S_OK);
  const Bytes record = Saved(track->GetConnections(), seq);
  ASSERT_GT(record.size(), 8u);

  struct Case {
    const char* what;
    int skipInputs;
    int outputs, inputs;
  } cases[] = {{"all", 0, 5, 1}, {"skip inputs", 1, 5, 0}};
  int id = 10;
  for (const Case& k : cases) {
    CTrack* other = CTrack::Create(seq, id++, 0);
    ASSERT_NE(other, nullptr);
    Bytes bytes = record;
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    int status = 21;
    other->GetConnections()->Load(&file, seq, &status, k.skipInputs);
    EXPECT_EQ(status, 21) << k.what;
    EXPECT_EQ(file.GetPosition(), bytes.size()) << k.what;
    EXPECT_EQ(other->GetConnections()->GetOutputCount(), k.outputs) << k.what;
    EXPECT_EQ(other->GetConnections()->GetInputCount(), k.inputs) << k.what;
    CTrackMidiOutConnection* loaded = Find(other, 74);
    ASSERT_NE(loaded, nullptr) << k.what;
    EXPECT_TRUE(GroupOf(loaded)) << k.what;
    EXPECT_FALSE(loaded->IsInactive()) << k.what;
    EXPECT_EQ(loaded->GetTrack(), other);
    if (k.inputs == 1) {
      CMidiInConnection* in = nullptr;
      CTrackMidiOutConnection* unused = nullptr;
      EXPECT_EQ(other->GetConnections()->FindConnection(&PARAMTYPE_GAIN, 3, &unused, &in), S_FALSE);
      ASSERT_NE(in, nullptr);
      EXPECT_TRUE(in->IsAttached());
      EXPECT_TRUE(GroupOf(in));
    }
    CTrack::Destroy(other);
  }

  // A short count leaves the standard set and status 4; so does a record cut inside the inputs,
  // and the connections read before the cut are let go again.
  for (std::size_t length : {std::size_t{2}, record.size() - 3}) {
    CTrack* other = CTrack::Create(seq, id++, 0);
    Bytes bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(length));
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    int status = 21;
    other->GetConnections()->Load(&file, seq, &status, 0);
    EXPECT_EQ(status, 4) << length;
    EXPECT_EQ(other->GetConnections()->GetOutputCount(), 4) << length;
    EXPECT_EQ(other->GetConnections()->GetInputCount(), 0) << length;
    CTrack::Destroy(other);
  }

  // An input connection that cannot be made ends the load with status 0, and the output read
  // before it is let go again: nothing of the record stays bound.
  {
    CTrack* other = CTrack::Create(seq, id++, 0);
    Bytes bytes = record;
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    int status = 21;
    kv::midi::RemoveMidiConnectionFactory();
    other->GetConnections()->Load(&file, seq, &status, 0);
    kv::midi::InstallMidiConnectionFactory();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(other->GetConnections()->GetOutputCount(), 4);
    EXPECT_EQ(other->GetConnections()->GetInputCount(), 0);
    EXPECT_EQ(CountInDocument(other->GetId(), 74), 0u);
    CTrack::Destroy(other);
  }

  // A standard connection found in a record is read and dropped.
  {
    CTrackMidiOutConnection* volume = Find(track, 7);
    CMemFile out;
    const std::uint32_t one = 1, zero = 0;
    out.Write(&one, 4);
    int status = 21;
    ASSERT_EQ(volume->Save(&out, seq, &status), S_OK);
    out.Write(&zero, 4);
    const auto length = static_cast<UINT>(out.GetLength());
    Bytes bytes(length);
    out.SeekToBegin();
    out.Read(bytes.data(), length);
    CMemFile file(bytes.data(), length);
    CTrack* other = CTrack::Create(seq, id++, 0);
    other->GetConnections()->Load(&file, seq, &status, 0);
    EXPECT_EQ(status, 21);
    EXPECT_EQ(file.GetPosition(), length);
    EXPECT_EQ(other->GetConnections()->GetOutputCount(), 4);
    CTrack::Destroy(other);
  }
  CTrack::Destroy(track);
}

TEST_F(TrackSetTest, RenderingReachesTheOutputsAndTheMute) {
  CTrack* track = CTrack::Create(seq, 1, 0);
  ASSERT_NE(track, nullptr);
  CTrackMidiOutConnection* volume = Find(track, 7);
  ASSERT_TRUE(GroupOf(volume));
  // A ramp 0 -> 1 over the first 960 ticks of the volume group.
  const REFERENCE_TIME end = CEnvelopeSegmentDecimator::ToRefTime(CEnvelopeSegmentDecimator::TransportConverter(), 960);
  _MP_ENVELOPE_SEGMENT ramp{};
  ramp.rtStart = 0;
  ramp.rtEnd = end;
  ramp.valStart = 0.0f;
  ramp.valEnd = 1.0f;
  ramp.iCurve = MP_CURVE_LINEAR;
  ASSERT_EQ(volume->OnAddEnvelope(1, &ramp, 0, end), S_OK);
  auto* queue = new CMidiEventQueue();
  EXPECT_EQ(track->RenderAll(0, 960, queue, nullptr, 0), S_OK);
  LONG n = 0;
  queue->GetCount(&n);
  EXPECT_GT(n, 2);
  EXPECT_EQ(track->RenderMute(0, 960, queue), S_OK);
  queue->Release();
  CTrack::Destroy(track);
}

TEST_F(TrackSetTest, AStandardMidiFileHoldsTheRenderedAutomation) {
  CTrack* track = CTrack::Create(seq, 1, 0);
  ASSERT_NE(track, nullptr);
  track->GetStrip().SetChannel(1);
  CStream* notes = CStream::Create(track, 1, CStream::kClipStream);
  ASSERT_NE(notes, nullptr);
  CEvent note(CEvent::kNote);
  note.SetXTime(1920);
  note.SetDuration(240);
  ASSERT_TRUE(notes->InsertEventAt(0, &note));
  CTrackMidiOutConnection* volume = Find(track, 7);
  ASSERT_TRUE(GroupOf(volume));
  // The volume's envelope rises from 0 to 1 over the first quarter note.
  ITimeConvert* converter = CEnvelopeSegmentDecimator::TransportConverter();
  _MP_ENVELOPE_SEGMENT rise{CEnvelopeSegmentDecimator::ToRefTime(converter, 0),
                            CEnvelopeSegmentDecimator::ToRefTime(converter, 960), 0.0f, 1.0f, MP_CURVE_LINEAR, 0};
  ASSERT_EQ(volume->OnAddEnvelope(1, &rise, 0, 0), S_OK);

  kvtest::TempDir dir;
  const std::string path = dir.Path() + "/song.mid";
  int status = 21;
  kvtest::WriteFileBytes(path, kvtest::WriteBytes(seq, 1, &status));
  EXPECT_EQ(status, 21);
  // The test command installs python3-mido: without it the check fails instead of passing unseen.
  ASSERT_TRUE(kvtest::HaveMido()) << "python3 with mido is needed to read the file";
  int division = 0;
  const auto volumes = kvtest::MidoControllers(path, 1, 7, &division);
  EXPECT_EQ(division, 960);
  // Every 40 ticks over the ramp, rising to 127.
  std::vector<std::pair<long, int>> expected;
  for (int i = 0; i <= 24; ++i) expected.emplace_back(40L * i, static_cast<int>(std::lround(127.0 * i / 24.0)));
  EXPECT_EQ(volumes, expected);
  CTrack::Destroy(track);
}

TEST_F(TrackSetTest, AWorkFileHeadersLevelsSwitchTheTracksControllerGroups) {
  // An older work file: a stored volume switches the volume group on, a pan of -1 leaves the pan
  // group off; the hidden track's volume group is on although its port is negative.
  kvtest::WorkFileBuilder::TrackHeader header;
  header.index = 3;
  header.volume = 100;
  header.pan = -1;
  header.channel = 1;
  kvtest::WorkFileBuilder::TrackHeader hidden;
  hidden.index = 2047;
  hidden.volume = 90;
  hidden.pan = 70;
  hidden.port = -1;
  std::vector<BYTE> bytes = kvtest::WorkFileBuilder()
                                .Record(0x24, kvtest::WorkFileBuilder::Header(header))
                                .Record(0x5C, kvtest::WorkFileBuilder::Header(hidden))
                                .End()
                                .Bytes();
  CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
  int status = 21;
  kv::projfile::ReadWorkFile(&file, seq, &status);
  ASSERT_EQ(status, 21);
  CTrack* track = seq->GetTrack(3);
  ASSERT_NE(track, nullptr);
  ASSERT_NE(Find(track, 7), nullptr);
  EXPECT_TRUE(GroupOf(Find(track, 7))) << "the set is bound on the track's port";
  EXPECT_EQ(track->IsCcGroupEnabled(7), S_OK);
  EXPECT_NE(track->IsCcGroupEnabled(10), S_OK);
  EXPECT_NEAR(track->GetStrip().GetVolume(), 100.0 / 127.0, 1e-9);
  CTrack* mains = seq->GetTrack(2047);
  ASSERT_NE(mains, nullptr);
  EXPECT_EQ(mains->IsCcGroupEnabled(7), S_OK);
  EXPECT_EQ(mains->IsCcGroupEnabled(10), S_OK);
}

}  // namespace
