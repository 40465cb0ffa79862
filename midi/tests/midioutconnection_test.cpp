// Output connections, the remote sync connection and the automation host's control-surface bank,
// sending through the loopback core.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "core/event.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/automationhost.h"
#include "core/mvxqueue.h"
#include "midi/tests/midiconnection_fixture.h"
#include "platform/mfc/memfile.h"

namespace {

using kvtest::MidiConnectionTest;
using Bytes = std::vector<BYTE>;
using Sends = std::vector<std::pair<int, Bytes>>;

DWORD Short(int status, int data1, int data2) {
  return static_cast<DWORD>(status) | (static_cast<DWORD>(data1) << 8) | (static_cast<DWORD>(data2) << 16);
}

class OutputTest : public MidiConnectionTest {
 protected:
  // A track output connection for controller `number` on the track, active and bound.
  CTrackMidiOutConnection* Output(WORD number, ULONG p, CTrack* owner = nullptr, DWORD type = MSG_CONTROLLER) {
    CTrackMidiOutConnection* c = nullptr;
    EXPECT_EQ(CTrackMidiOutConnection::Create(&c, doc.Get(), 0), S_OK);
    if (c == nullptr) return nullptr;
    made.push_back(c);
    c->SetMsgType(type);
    c->SetControllerNumber(number);
    c->SetNrpnNumber(number);
    c->SetTrack(owner);
    Bind(c, p, CONNTYPE_EXTERNAL_MIDI);
    c->SetInactive(FALSE);
    return c;
  }
  kv::ComPtr<IParamConnectionGroup> GroupOf(IParamConnection* c) {
    kv::ComPtr<IParamConnectionGroup> group;
    c->GetConnectionGroup(&group);
    return group;
  }
  // The group takes the value from elsewhere; what that sent is dropped.
  void SetGroup(IParamConnection* c, double v) {
    GroupOf(c)->Notify(nullptr, v);
    Sent();
  }
  CTrack* Track(int id, int channel) {
    CTrack* track = CTrack::Create(seq, id, 0);
    EXPECT_NE(track, nullptr);
    track->GetStrip().SetChannel(channel);
    return track;
  }
  std::vector<CEvent> Events(CStream* stream) {
    std::vector<CEvent> out;
    for (int i = 0; i < stream->GetEventCount(); ++i) out.push_back(stream->GetEventCopy(i));
    return out;
  }
  REFERENCE_TIME At(TIME tick) {
    return CEnvelopeSegmentDecimator::ToRefTime(CEnvelopeSegmentDecimator::TransportConverter(), tick);
  }
};

TEST(CombineOffset, PanVolumeAndOtherControllers) {
  struct Pan {
    float v, o, out;
  } pans[] = {{1.0f, 0.25f, 0.5f}, {0.5f, 0.25f, 0.25f}, {0.0f, 0.75f, 0.5f}, {0.3f, 0.5f, 0.3f}};
  for (const Pan& p : pans) EXPECT_FLOAT_EQ(kv::midi::CombinePanOffset(p.v, p.o), p.out) << p.v << " " << p.o;
  EXPECT_DOUBLE_EQ(kv::midi::CombineOffset(74, 0, 0.5, 0.6), 0.7);
  EXPECT_DOUBLE_EQ(kv::midi::CombineOffset(74, 0, 0.9, 0.6), 1.0);
  EXPECT_DOUBLE_EQ(kv::midi::CombineOffset(74, 3, 0.5, 0.9), 0.5);
  EXPECT_DOUBLE_EQ(kv::midi::CombineOffset(10, 0, 1.0, 0.25), 0.5);
  // Volume multiplies the two gains: an offset at the fader's top raises the value.
  EXPECT_GT(kv::midi::CombineOffset(7, 0, 0.5, 1.0), 0.5);
  EXPECT_NEAR(kv::midi::CombineOffset(7, 0, 0.6, 0.0), 0.0, 1e-6);
}

TEST_F(OutputTest, ATrackConnectionSendsOnTheTracksPortAndChannelUnlessSilenced) {
  CTrack* track = Track(1, 2);
  CTrackMidiOutConnection* c = Output(7, 1, track);
  SetGroup(c, 100.0 / 127.0);
  // No offset is set: controller 7 goes at the value as it is.
  EXPECT_EQ(c->OnNotify(0.0), S_OK);
  EXPECT_EQ(Sent(), (Sends{{0, {0xB2, 7, 100}}}));
  EXPECT_DOUBLE_EQ(c->GetValue(), 100.0 / 127.0);

  // With an offset the combination holds.
  CTrackMidiOutConnection* pan = Output(10, 2, track);
  SetGroup(pan, 1.0);
  ASSERT_EQ(GroupOf(pan)->SetInitialOffset(0.25), S_OK);
  Sent();
  pan->SetChannel(0);
  track->GetStrip().SetChannel(-1);
  EXPECT_EQ(pan->OnNotify(0.0), S_OK);
  EXPECT_EQ(Sent(), (Sends{{0, {0xB0, 10, 64}}}));

  // Archived, muted, solo-muted: nothing goes out.
  track->GetStrip().SetChannel(2);
  CTrack* other = Track(2, 0);
  struct Case {
    const char* what;
    void (*on)(CTrack*, CTrack*);
    void (*off)(CTrack*, CTrack*);
  } cases[] = {
      {"archived", [](CTrack* t, CTrack*) { t->GetStrip().SetArchive(1); },
       [](CTrack* t, CTrack*) { t->GetStrip().SetArchive(0); }},
      {"muted", [](CTrack* t, CTrack*) { t->SetMute(1); }, [](CTrack* t, CTrack*) { t->SetMute(0); }},
      {"solo-muted", [](CTrack*, CTrack* o) { o->GetStrip().SetSolo(1); },
       [](CTrack*, CTrack* o) { o->GetStrip().SetSolo(0); }},
  };
  for (const Case& k : cases) {
    k.on(track, other);
    EXPECT_EQ(c->OnNotify(0.0), S_OK) << k.what;
    EXPECT_TRUE(Sent().empty()) << k.what;
    k.off(track, other);
    c->OnNotify(0.0);
    EXPECT_EQ(Sent().size(), 1u) << k.what;
  }

  // A sequence that is not playing keeps the value but sends nothing.
  transport.seq = nullptr;
  SetGroup(c, 0.5);
  EXPECT_EQ(c->OnNotify(0.0), S_OK);
  EXPECT_TRUE(Sent().empty());
  EXPECT_DOUBLE_EQ(c->GetValue(), 0.5);

  // Suppressed and inactive connections stay silent; without a group the answer is 1.
  transport.seq = seq;
  c->SetOutputSuppressed(TRUE);
  EXPECT_EQ(c->OnNotify(0.0), S_OK);
  EXPECT_TRUE(Sent().empty());
  CTrackMidiOutConnection* lone = nullptr;
  ASSERT_EQ(CTrackMidiOutConnection::Create(&lone, doc.Get(), 0), S_OK);
  made.push_back(lone);
  lone->SetInactive(FALSE);
  EXPECT_EQ(lone->OnNotify(0.5), S_FALSE);
}

TEST_F(OutputTest, FollowNotifyModeSendsTheOffsetInOffsetMode) {
  CTrackMidiOutConnection* c = Output(74, 1);
  c->SetFollowNotifyMode(TRUE);
  SetGroup(c, 0.9);
  ASSERT_EQ(GroupOf(c)->SetInitialOffset(0.25), S_OK);
  Sent();
  EXPECT_EQ(c->OnNotify(0.0), S_OK);
  EXPECT_EQ(Sent(), (Sends{{0, {0xB0, 74, 114}}})) << "the value, unchanged by the offset";
  ASSERT_EQ(GroupOf(c)->SetNotifyMode(TRUE), S_OK);
  Sent();
  EXPECT_EQ(c->OnNotify(0.0), S_OK);
  EXPECT_EQ(Sent(), (Sends{{0, {0xB0, 74, 32}}}));
}

// What a rendered point sends by the notify modes: outside the follow-notify mode the group's
// offset combined, in it the point's own value, nothing while the group is in offset mode.
TEST_F(OutputTest, RenderedPointsFollowTheNotifyModes) {
  CTrack* track = Track(1, 2);
  const int combined = kv::midi::ToMessage7(kv::midi::CombineOffset(74, 0, 0.9, 0.25));
  const struct {
    bool follow, offsetMode;
    std::vector<int> values;
  } cases[] = {{false, false, {combined}}, {false, true, {combined}}, {true, false, {114}}, {true, true, {}}};
  ULONG parameter = 1;
  for (const auto& c : cases) {
    CTrackMidiOutConnection* out = Output(74, parameter++, track);
    out->SetFollowNotifyMode(c.follow ? TRUE : FALSE);
    SetGroup(out, 0.6);
    ASSERT_EQ(GroupOf(out)->SetInitialOffset(0.25), S_OK);
    ASSERT_EQ(GroupOf(out)->SetNotifyMode(c.offsetMode ? TRUE : FALSE), S_OK);
    Sent();
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    ASSERT_EQ(out->Render(nullptr, stream, 0, 0, 0), S_OK);
    out->OnDecimatedPoint(0.9, 100, TRUE);
    std::vector<int> values;
    for (const CEvent& e : Events(stream)) values.push_back(e.GetCtrlVal());
    EXPECT_EQ(values, c.values) << c.follow << c.offsetMode;
  }
}

TEST_F(OutputTest, RenderingThinsByResolutionAndSkipsPunchRanges) {
  CTrack* track = Track(1, 4);
  CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
  ASSERT_NE(stream, nullptr);
  CTrackMidiOutConnection* c = Output(7, 1, track);
  EXPECT_EQ(c->Render(nullptr, nullptr, 0, 960, 0), E_FAIL);

  // A constant envelope: one event, then only changes of 1/128 or more.
  _MP_ENVELOPE_SEGMENT flat{At(0), At(3840), 0.5f, 0.5f, MP_CURVE_LINEAR, 0};
  ASSERT_EQ(c->OnAddEnvelope(1, &flat, 0, 0), S_OK);
  for (TIME t = 0; t < 3840; t += 960) ASSERT_EQ(c->Render(nullptr, stream, t, t + 960, 0), S_OK);
  ASSERT_EQ(stream->GetEventCount(), 1);
  EXPECT_EQ(stream->GetEventCopy(0).GetCtrlVal(), 64);
  EXPECT_EQ(stream->GetEventCopy(0).GetChannel(), 4) << "the track's channel";
  c->OnDecimatedPoint(0.5 + 1.0 / 129.0, 4000, FALSE);
  EXPECT_EQ(stream->GetEventCount(), 1);
  c->OnDecimatedPoint(0.5 + 1.0 / 128.0, 4100, FALSE);
  EXPECT_EQ(stream->GetEventCount(), 2);
  c->OnDecimatedPoint(0.5 + 1.0 / 128.0, 4200, TRUE);
  EXPECT_EQ(stream->GetEventCount(), 3) << "forced";

  // Fourteen-bit types move by 2^-14.
  CStream* fine = CStream::Create(track, 1, CStream::kClipStream);
  CTrackMidiOutConnection* nrpn = Output(300, 2, track, MSG_NRPN);
  ASSERT_EQ(nrpn->Render(nullptr, fine, 0, 0, 0), S_OK);
  TIME tick = 0;
  for (double v : {0.5, 0.5 + 1.0 / 32768.0, 0.5 + 1.0 / 16384.0}) nrpn->OnDecimatedPoint(v, tick += 10, FALSE);
  EXPECT_EQ(fine->GetEventCount(), 2);

  // Two points at one tick: the second replaces the first, with the time offset added.
  CStream* same = CStream::Create(track, 1, CStream::kClipStream);
  CTrackMidiOutConnection* twice = Output(11, 3, track);
  ASSERT_EQ(twice->Render(nullptr, same, 0, 0, 10), S_OK);
  twice->OnDecimatedPoint(0.2, 480, TRUE);
  twice->OnDecimatedPoint(0.8, 480, TRUE);
  ASSERT_EQ(same->GetEventCount(), 1);
  EXPECT_EQ(same->GetEventCopy(0).GetCtrlVal(), 102);
  EXPECT_EQ(same->GetEventCopy(0).GetTime(), 490);

  // A punch from 960 to 1920: nothing of 960..1919 renders, 1920 does; the queue gets it too.
  CStream* punched = CStream::Create(track, 1, CStream::kClipStream);
  CMidiEventQueue* queue = new CMidiEventQueue();
  CTrackMidiOutConnection* p = Output(12, 4, track);
  ASSERT_EQ(p->OnPunchIn(At(960), PUNCH_REFTIME), S_OK);
  EXPECT_TRUE(p->IsPunchedIn());
  ASSERT_EQ(p->OnPunchOut(At(1920), PUNCH_REFTIME), S_OK);
  EXPECT_EQ(p->GetPunchInTick(), 960);
  EXPECT_EQ(p->GetPunchOutTick(), 1920);
  ASSERT_EQ(p->Render(queue, punched, 0, 0, 0), S_OK);
  for (TIME t : {959, 960, 1500, 1919, 1920}) p->OnDecimatedPoint(t / 3840.0, t, TRUE);
  std::vector<TIME> times;
  for (const CEvent& e : Events(punched)) times.push_back(e.GetTime());
  EXPECT_EQ(times, (std::vector<TIME>{959, 1920}));
  LONG n = 0;
  queue->GetCount(&n);
  EXPECT_EQ(n, 2);
  queue->Release();
  ASSERT_EQ(p->OnEndRecord(), S_OK);
  EXPECT_EQ(p->GetPunchInTick(), -1);

  // An inactive connection renders nothing.
  p->SetInactive(TRUE);
  EXPECT_EQ(p->Render(nullptr, punched, 0, 960, 0), S_FALSE);
}

TEST_F(OutputTest, AWindowsPointsReachTheQueueAsTheyReachAStream) {
  // The same envelope rendered window by window into a queue alone and into a stream alone.
  CTrack* track = Track(1, 5);
  struct Case {
    DWORD type;
    DWORD taper;
  };
  for (const Case& c : {Case{MSG_CONTROLLER, TAPER_LINEAR}, Case{MSG_CONTROLLER, TAPER_UNITY_DETENT},
                        Case{MSG_NRPN, TAPER_LINEAR}}) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " taper " << c.taper);
    CTrackMidiOutConnection* toQueue = Output(7, 1, track, c.type);
    CTrackMidiOutConnection* toStream = Output(7, 2, track, c.type);
    toQueue->SetTaper(c.taper);
    toStream->SetTaper(c.taper);
    // Ends off the sampling grid, so no two points share a tick.
    _MP_ENVELOPE_SEGMENT ramp{At(0), At(1900), 0.0f, 1.0f, MP_CURVE_LINEAR, 0};
    ASSERT_EQ(toQueue->OnAddEnvelope(1, &ramp, 0, 0), S_OK);
    ASSERT_EQ(toStream->OnAddEnvelope(1, &ramp, 0, 0), S_OK);
    CMidiEventQueue* queue = new CMidiEventQueue();
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    for (TIME t = 0; t < 3840; t += 960) {
      ASSERT_EQ(toQueue->Render(queue, nullptr, t, t + 960, 10), S_OK);
      ASSERT_EQ(toStream->Render(nullptr, stream, t, t + 960, 10), S_OK);
    }
    const std::vector<CEvent> expected = Events(stream);
    LONG count = 0;
    queue->GetCount(&count);
    ASSERT_EQ(count, static_cast<LONG>(expected.size()));
    EXPECT_GT(count, 20);
    for (LONG i = 0; i < count; ++i) {
      CEvent got;
      ASSERT_TRUE(queue->GetEventAt(&got, i));
      const std::int32_t time = queue->GetRecordPtr(i)->time;  // records are packed: a copy, no reference
      EXPECT_EQ(time, expected[i].GetTime()) << i;
      EXPECT_EQ(got.GetKindByte(), expected[i].GetKindByte()) << i;
      EXPECT_EQ(got.GetCtrlNum(), expected[i].GetCtrlNum()) << i;
      EXPECT_EQ(got.GetCtrlVal(), expected[i].GetCtrlVal()) << i;
    }
    EXPECT_EQ(expected.front().GetTime(), 10) << "the time offset";
    EXPECT_EQ(expected.front().GetChannel(), 5) << "the track's channel";
    queue->Release();
  }
}

// Rendering keeps what it read of the group between windows: a change of the offset, or the
// connection leaving its group and joining again, shows in the very next window.
TEST_F(OutputTest, EachWindowsPointsTakeTheGroupAsItIsThen) {
  CTrack* track = Track(1, 3);
  CTrackMidiOutConnection* c = Output(74, 1, track);
  // A flat segment per window: its two ends are sent whatever the thinning.
  std::vector<_MP_ENVELOPE_SEGMENT> segments;
  for (TIME t = 0; t < 5 * 960; t += 960) segments.push_back({At(t), At(t + 959), 0.4f, 0.4f, MP_CURVE_LINEAR, 0});
  ASSERT_EQ(c->OnAddEnvelope(static_cast<ULONG>(segments.size()), segments.data(), 0, 0), S_OK);
  const struct {
    const char* change;
    std::function<void()> apply;
  } steps[] = {
      {"none", [] {}},
      {"initial offset", [&] { ASSERT_EQ(GroupOf(c)->SetInitialOffset(0.25), S_OK); }},
      {"offset moved", [&] { ASSERT_TRUE(SUCCEEDED(GroupOf(c)->NotifyEx(nullptr, 0.6, 0.8))); }},
      {"left the group", [&] { Leave(c); }},
      {"joined again", [&] { ASSERT_EQ(c->BindToConnectionGroup(), S_OK); }},
  };
  TIME from = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply();
    Sent();
    std::vector<int> expected;
    if (kv::ComPtr<IParamConnectionGroup> group = GroupOf(c)) {
      double offset = 0.0;
      const double v = group->GetOffsetValue(&offset) == S_OK ? kv::midi::CombineOffset(74, 0, 0.4f, offset) : 0.4f;
      expected.assign(2, kv::midi::ToMessage7(v));
    }
    CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
    ASSERT_EQ(c->Render(nullptr, stream, from, from + 960, 0), S_OK);
    std::vector<int> values;
    for (const CEvent& e : Events(stream)) values.push_back(e.GetCtrlVal());
    EXPECT_EQ(values, expected);
    from += 960;
  }
}

TEST_F(OutputTest, TheTrackRecordContinuesAndCopies) {
  CTrackMidiOutConnection* c = Output(93, 1);
  c->SetStoredValue(0.375);
  c->SetKeep(TRUE);
  c->SetTimeOffset(-30);
  CMemFile file;
  ASSERT_EQ(c->Save(&file, nullptr, nullptr), S_OK);
  CTrackMidiOutConnection* back = nullptr;
  ASSERT_EQ(CTrackMidiOutConnection::Create(&back, doc.Get(), 0), S_OK);
  made.push_back(back);
  file.SeekToBegin();
  int status = 21;
  ASSERT_EQ(back->Load(&file, nullptr, &status), S_OK);
  EXPECT_EQ(back->GetStoredValue(), 0.375);
  EXPECT_TRUE(back->GetKeep());
  EXPECT_EQ(back->GetControllerNumber(), 93);

  // Cut inside the continuation: status 4 and E_FAIL.
  CMemFile cut;
  Bytes bytes(static_cast<std::size_t>(file.GetLength()) - 2);
  file.SeekToBegin();
  file.Read(bytes.data(), static_cast<UINT>(bytes.size()));
  cut.Write(bytes.data(), static_cast<UINT>(bytes.size()));
  cut.SeekToBegin();
  CTrackMidiOutConnection* part = nullptr;
  ASSERT_EQ(CTrackMidiOutConnection::Create(&part, doc.Get(), 0), S_OK);
  made.push_back(part);
  EXPECT_EQ(part->Load(&cut, nullptr, &status), E_FAIL);
  EXPECT_EQ(status, 4);

  CTrackMidiOutConnection* copy = c->Clone(doc.Get());
  ASSERT_NE(copy, nullptr);
  made.push_back(copy);
  EXPECT_EQ(copy->GetStoredValue(), 0.375);
  EXPECT_TRUE(copy->GetKeep());
  GUID type = GUID_NULL;
  copy->GetConnectionType(&type);
  EXPECT_EQ(type, CONNTYPE_EXTERNAL_MIDI);
}

// ---- remote sync --------------------------------------------------------------------------------

class RemoteSyncTest : public OutputTest {
 protected:
  CRemoteSyncMidiConnection* Sync(ULONG p = 1) {
    CRemoteSyncMidiConnection* c = nullptr;
    EXPECT_EQ(CRemoteSyncMidiConnection::Create(&c, doc.Get(), dispatcher, 0), S_OK);
    if (c == nullptr) return nullptr;
    made.push_back(c);
    EXPECT_EQ(c->GetHoldOff(), 500u);
    c->SetMsgType(MSG_CONTROLLER);
    c->SetControllerNumber(7);
    c->SetAnonymousNotify(FALSE);
    Bind(c, p, CONNTYPE_EXTERNAL_MIDI);
    c->SetInactive(FALSE);
    EXPECT_EQ(c->Attach(), S_OK);
    return c;
  }
};

TEST_F(RemoteSyncTest, InputInsideTheHoldOffIsDroppedAndEchoesLeaveTheGroupAlone) {
  CRemoteSyncMidiConnection* c = Sync();
  kvtest::Listener* other = Listen(1);
  Sent();
  ASSERT_EQ(GroupOf(c)->Notify(other, 64.0 / 127.0), S_OK);
  const Sends sent = Sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), (std::pair<int, Bytes>{0, {0xB0, 7, 0x40}}));
  EXPECT_EQ(c->GetLastSendTime(), 100000u);

  dispatcher->OnMessage(Short(0xB0, 7, 0x40));  // the echo
  kvtest::g_connectionTestNow += 499;
  dispatcher->OnMessage(Short(0xB0, 7, 0x10));
  EXPECT_DOUBLE_EQ(GroupValue(c), 64.0 / 127.0);
  kvtest::g_connectionTestNow += 1;
  dispatcher->OnMessage(Short(0xB0, 7, 0x10));
  EXPECT_DOUBLE_EQ(GroupValue(c), 16.0 / 127.0);
  EXPECT_DOUBLE_EQ(other->values.back(), 16.0 / 127.0);

  // An inactive connection sends nothing and keeps its send time.
  c->SetInactive(TRUE);
  kvtest::g_connectionTestNow += 100;
  Sent();
  EXPECT_EQ(c->OnNotify(0.3), S_OK);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(c->GetLastSendTime(), 100000u);
}

TEST_F(RemoteSyncTest, OffsetModeSendsTheOffsetAndTheMarginWidens) {
  CRemoteSyncMidiConnection* c = Sync();
  kvtest::Listener* other = Listen(1);
  GroupOf(c)->Notify(other, 0.9);
  ASSERT_EQ(GroupOf(c)->SetInitialOffset(0.25), S_OK);
  ASSERT_EQ(GroupOf(c)->SetNotifyMode(TRUE), S_OK);
  Sent();
  EXPECT_EQ(c->OnModeChange(TRUE), S_OK);
  EXPECT_EQ(Sent(), (Sends{{0, {0xB0, 7, 32}}}));
  EXPECT_DOUBLE_EQ(c->GetValue(), 0.25);

  c->SetMargin(0.1);
  EXPECT_EQ(c->OnReset(), S_OK);
  EXPECT_EQ(Sent(), (Sends{{0, {0xB0, 7, 38}}}));  // (0.8 * 0.25 + 0.1) * 127
}

// ---- the automation host -----------------------------------------------------------------------

TEST_F(OutputTest, TheHostMakesOneBankAndRoutesTracksToItsStrips) {
  EXPECT_EQ(host->PunchOutSurfaceInputs(), S_FALSE);
  EXPECT_EQ(host->RenderSurfaceStrip(9, 0, 960, nullptr), S_FALSE);
  kv::ComPtr<IAutomationDoc> second;
  ASSERT_EQ(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationDoc,
                             second.AsOut()),
            S_OK);
  host->SetAutomationDocument(second.Get());
  EXPECT_EQ(host->GetAutomationDocument(), doc.Get());

  CSurfaceBank* bank = host->GetSurfaceBank();
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(host->GetSurfaceBank(), bank);
  for (int k = 0; k < CSurfaceBank::kStrips; ++k) {
    ASSERT_NE(bank->remoteSync[k], nullptr);
    ASSERT_NE(bank->thirdInput[k], nullptr);
    EXPECT_FALSE(bank->firstInput[k]->GetAnonymousNotify());
    EXPECT_TRUE(bank->output[k]->IsOutputSuppressed());
  }
  bank->baseTrack = 10;
  CMidiEventQueue* queue = new CMidiEventQueue();
  const int tracks[] = {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 2047};
  for (int k = 0; k < CSurfaceBank::kStrips; ++k) {
    bank->output[k]->SetInactive(FALSE);
    std::vector<int> rendered;
    for (int t : tracks) {
      const HRESULT hr = host->RenderSurfaceStrip(t, 0, 960, queue);
      if (hr == S_OK) rendered.push_back(t);
    }
    const int expected = k == 8 ? 2047 : k + 9;
    EXPECT_EQ(rendered, (std::vector<int>{expected})) << "strip " << k + 1;
    bank->output[k]->SetInactive(TRUE);
  }
  queue->Release();

  // Nothing is punched: the punch-out has nothing to do.
  EXPECT_EQ(host->PunchOutSurfaceInputs(), S_OK);
  host->RefreshSurfaceOutputs();
  EXPECT_TRUE(Sent().empty()) << "the strips' outputs only render";
}

// The play thread renders every track while the user-interface thread makes the bank: it sees
// no bank or the whole bank, never a half-made one.
TEST_F(OutputTest, RenderingWhileTheBankIsMadeSeesItWholeOrNotAtAll) {
  CSeq* other = CSeq::Create(nullptr);
  ASSERT_NE(other, nullptr);
  CMidiAutomationHost* second = other->GetMidiAutomationHost();
  second->SetAutomationDocument(doc.Get());
  std::atomic<bool> stop{false};
  std::atomic<int> rendered{0};
  std::thread player([&] {
    CMidiEventQueue* q = new CMidiEventQueue();
    while (!stop.load()) {
      for (int t : {0, 1, 7, 2047}) {
        if (second->RenderSurfaceStrip(t, 0, 960, q) != S_FALSE) rendered.fetch_add(1);
      }
    }
    q->Release();
  });
  CSurfaceBank* bank = second->GetSurfaceBank();
  ASSERT_NE(bank, nullptr);
  for (int k = 0; k < CSurfaceBank::kStrips; ++k) bank->output[k]->SetInactive(FALSE);
  ASSERT_TRUE(kvtest::WaitFor([&] { return rendered.load() > 100; }));
  stop.store(true);
  player.join();
  CSeq::Destroy(other);
}

}  // namespace
