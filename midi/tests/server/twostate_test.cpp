// The automated mute of a MIDI track in the automation server: envelope points become switch
// records for the track, punch ranges hold them back, live values go to the track's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <tuple>
#include <vector>

#include "core/tests/audio_fakes.h"
#include "core/tests/stream_fixture.h"
#include "core/track.h"
#include "core/mvxqueue.h"
#include "midi/tests/decimator_fixture.h"
#include "midi/tests/server/server_fixture.h"
#include "midi/twostateconnection.h"

namespace {

using Record = std::tuple<TIME, bool, DWORD>;  // tick, on, track id

struct Queue {
  CMidiEventQueue* q = new CMidiEventQueue();
  ~Queue() { q->Release(); }
  std::vector<Record> Records() const {
    std::vector<Record> out;
    LONG n = 0;
    q->GetCount(&n);
    for (LONG i = 0; i < n; ++i) {
      MvxEventRec r{};
      q->GetAt(i, &r);
      DWORD id = 0;
      std::memcpy(&id, r.data, sizeof id);
      out.emplace_back(r.time, r.port == 2, id);
    }
    return out;
  }
};

class TwoStateTest : public servertest::ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_NE(played.seq, nullptr);
    played.seq->m_pAudDoc = new kvtest::AutomationAudDocument(doc.Get());
    track = CTrack::Create(played.seq, kTrackId, 0);
    ASSERT_NE(track, nullptr);
  }

  // Made and described as a MIDI track's connection set does; the fixture releases it.
  CTwoStateParamConnection* Mute(IAutomationDoc* in = nullptr) {
    CTwoStateParamConnection* c = nullptr;
    EXPECT_EQ(CTwoStateParamConnection::Create(&c, in != nullptr ? in : doc.Get()), S_OK);
    if (c == nullptr) return nullptr;
    made.push_back(c);
    std::u16string name = u"Automated mute of a track with a long name";
    EXPECT_EQ(c->SetName(name.data()), S_OK);
    EXPECT_EQ(c->Lock(TRUE), S_OK);
    c->SetNeutralValue(0.0);
    EXPECT_EQ(DescribeConnection(c, {CONNTYPE_EXTERNAL_MIDI, CONTAINER_TRACK, kTrackId, GUID_NULL, CATID_MIXER,
                                     GUID_NULL, PARAMTYPE_AUTOMATED_MUTE, kConnAnyParameter, nullptr}),
              S_OK);
    EXPECT_EQ(c->Lock(FALSE), S_OK);
    c->SetTrack(track);
    return c;
  }

  // Jumps to each value at its tick.
  void Deliver(CTwoStateParamConnection* c, std::initializer_list<std::pair<TIME, float>> steps) {
    std::vector<_MP_ENVELOPE_SEGMENT> s;
    for (const auto& [tick, value] : steps) s.push_back(played.Segment(tick, tick, value, value, MP_CURVE_JUMP));
    ASSERT_EQ(c->OnAddEnvelope(static_cast<ULONG>(s.size()), s.data(), 0, 0), S_OK);
  }

  static constexpr int kTrackId = 5;
  kvtest::PlayedSeq played{false};
  CTrack* track = nullptr;
};

TEST_F(TwoStateTest, AnEnvelopeAboveHalfSwitchesOnOnce) {
  CTwoStateParamConnection* c = Mute();
  const _MP_ENVELOPE_SEGMENT s[] = {played.Segment(0, 960, 0.6f, 1.0f, MP_CURVE_LINEAR),
                                    played.Segment(960, 1920, 1.0f, 0.7f, MP_CURVE_SQUARE)};
  ASSERT_EQ(c->OnAddEnvelope(2, const_cast<_MP_ENVELOPE_SEGMENT*>(s), 0, 0), S_OK);
  Queue q;
  for (TIME t = 0; t < 3840; t += 960) EXPECT_EQ(c->Render(q.q, t, t + 960), S_OK);
  EXPECT_EQ(q.Records(), (std::vector<Record>{{0, true, kTrackId}}));
  EXPECT_NEAR(c->GetStateValue(), 0.6, 1e-6);  // the value that switched it
  EXPECT_EQ(c->Render(q.q, 960, 960), S_OK);
}

TEST_F(TwoStateTest, OnlyValuesAboveHalfAreOn) {
  struct Case {
    float value;
    std::vector<Record> fromOff, fromOn;
  };
  const Case cases[] = {
      {0.5f, {}, {{480, false, kTrackId}}},
      {0.0f, {}, {{480, false, kTrackId}}},
      {0.50001f, {{480, true, kTrackId}}, {}},
      {1.0f, {{480, true, kTrackId}}, {}},
  };
  for (const Case& c : cases) {
    CTwoStateParamConnection* off = Mute();
    Deliver(off, {{480, c.value}});
    Queue q1;
    off->Render(q1.q, 0, 960);
    EXPECT_EQ(q1.Records(), c.fromOff) << c.value;

    CTwoStateParamConnection* on = Mute();
    Deliver(on, {{0, 0.9f}, {480, c.value}});
    Queue q2;
    on->Render(q2.q, 0, 960);
    std::vector<Record> expected{{0, true, kTrackId}};
    expected.insert(expected.end(), c.fromOn.begin(), c.fromOn.end());
    EXPECT_EQ(q2.Records(), expected) << c.value;
  }
}

TEST_F(TwoStateTest, WithoutAQueueNothingIsSentAndTheStateStays) {
  CTwoStateParamConnection* c = Mute();
  Deliver(c, {{100, 0.9f}});
  EXPECT_EQ(c->Render(nullptr, 0, 960), S_OK);
  EXPECT_EQ(c->GetStateValue(), 0.0);
  // The flush forgets where rendering stood: the same range renders again into a queue.
  EXPECT_EQ(c->OnFlushEnvelope(played.At(2000), played.At(3000)), S_OK);
  Queue q;
  c->Render(q.q, 0, 960);
  EXPECT_EQ(q.Records(), (std::vector<Record>{{100, true, kTrackId}}));
}

TEST_F(TwoStateTest, APunchRangeHoldsThePointsBackAndAppliesTheGroupAtItsEnd) {
  CTwoStateParamConnection* c = Mute();
  ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
  kv::ComPtr<IParamConnectionGroup> group = GroupOf(c);
  ASSERT_TRUE(group);
  ASSERT_EQ(group->Notify(nullptr, 0.7), S_OK);
  EXPECT_DOUBLE_EQ(c->GetStateValue(), 0.7);

  Deliver(c, {{0, 0.0f}, {1000, 0.9f}, {1500, 0.1f}, {2000, 0.8f}});
  // While punched in nothing is sent, whatever the tick; the state follows.
  EXPECT_EQ(c->OnPunchIn(played.At(960), PUNCH_NOW), S_OK);
  EXPECT_TRUE(c->IsPunchedIn());
  EXPECT_EQ(c->GetPunchInTick(), 960);
  Queue held;
  c->Render(held.q, 0, 3840);
  EXPECT_TRUE(held.Records().empty());
  EXPECT_NEAR(c->GetStateValue(), 0.8, 1e-6);

  EXPECT_EQ(c->OnPunchOut(played.At(1919), PUNCH_NOW), S_OK);
  EXPECT_FALSE(c->IsPunchedIn());
  EXPECT_EQ(c->GetPunchOutTick(), 1919);
  EXPECT_DOUBLE_EQ(c->GetStateValue(), 0.7);  // the group's value

  // Between the punch ticks only the state moves: 0.9 and 0.1 send nothing, so 0.8 switches on.
  Queue q;
  c->Render(q.q, 0, 3840);
  EXPECT_EQ(q.Records(), (std::vector<Record>{{0, false, kTrackId}, {2000, true, kTrackId}}));

  EXPECT_EQ(c->OnEndRecord(), S_OK);
  EXPECT_EQ(c->GetPunchInTick(), -1);
  EXPECT_EQ(c->GetPunchOutTick(), -1);
  Queue free;
  c->Render(free.q, 0, 3840);
  EXPECT_EQ(free.Records(),
            (std::vector<Record>{{0, false, kTrackId}, {1000, true, kTrackId}, {1500, false, kTrackId},
                                 {2000, true, kTrackId}}));
  group->Unadvise(c);
}

TEST_F(TwoStateTest, PunchTicksNeedThePlayedSequence) {
  CTwoStateParamConnection* c = Mute();
  const REFERENCE_TIME in = played.At(960), out = played.At(1920);
  kv::midi::SetTransportServices(nullptr);
  EXPECT_EQ(c->OnPunchIn(in, PUNCH_NOW), S_OK);
  EXPECT_EQ(c->GetPunchInTick(), -1);
  EXPECT_TRUE(c->IsPunchedIn());
  EXPECT_EQ(c->OnPunchOut(out, PUNCH_NOW), S_OK);
  EXPECT_EQ(c->GetPunchOutTick(), -1);
  EXPECT_FALSE(c->IsPunchedIn());
}

TEST_F(TwoStateTest, LiveValuesCountOnlyForTheDocumentBeingPlayed) {
  kv::ComPtr<IAutomationDoc> other;
  ASSERT_EQ(CoCreateInstance(CLSID_AutomationDoc, nullptr, CLSCTX_INPROC_SERVER, IID_IAutomationDoc, other.AsOut()),
            S_OK);
  CTwoStateParamConnection* elsewhere = Mute(other.Get());
  CTwoStateParamConnection* here = Mute();
  EXPECT_EQ(elsewhere->OnNotify(0.9), S_OK);
  EXPECT_EQ(elsewhere->GetStateValue(), 0.0);
  EXPECT_EQ(here->OnNotify(0.9), S_OK);
  EXPECT_DOUBLE_EQ(here->GetStateValue(), 0.9);
  EXPECT_EQ(here->OnReset(), S_OK);
  EXPECT_EQ(here->GetStateValue(), 0.0);
  // Without its track or without a played sequence nothing happens.
  here->SetTrack(nullptr);
  here->OnNotify(0.9);
  EXPECT_EQ(here->GetStateValue(), 0.0);
  here->SetTrack(track);
  kv::midi::SetTransportServices(nullptr);
  here->OnNotify(0.9);
  EXPECT_EQ(here->GetStateValue(), 0.0);
  // Released before their document.
  for (IParamConnection* c : made) c->Release();
  made.clear();
}

TEST_F(TwoStateTest, DescribesItselfAsASwitch) {
  CTwoStateParamConnection* c = Mute();
  _MP_PARAMINFO info{};
  EXPECT_EQ(c->GetParamInfo(nullptr), E_INVALIDARG);
  ASSERT_EQ(c->GetParamInfo(&info), S_OK);
  EXPECT_EQ(info.mpType, MPT_BOOL);
  EXPECT_EQ(info.mopCaps, 0u);
  EXPECT_EQ(std::u16string(info.szUnitText), u"%");
  EXPECT_EQ(info.mpdMinValue, 0.0f);
  EXPECT_EQ(info.mpdMaxValue, 1.0f);
  EXPECT_EQ(info.mpdNeutralValue, 0.0f);
  EXPECT_EQ(std::u16string(info.szLabel), u"Automated mute of a track with ");  // 31 characters and the end
  CTwoStateParamConnection* none = nullptr;
  EXPECT_EQ(CTwoStateParamConnection::Create(nullptr, doc.Get()), E_POINTER);
  EXPECT_EQ(CTwoStateParamConnection::Create(&none, nullptr), E_POINTER);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(c->GetTrack(), track);
}

// The server's callbacks and the play pump at once: no lock is held across a call into the
// server, so neither waits for the other for ever.
TEST_F(TwoStateTest, RenderingAndServerCallbacksRunTogether) {
  CTwoStateParamConnection* c = Mute();
  ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
  kv::ComPtr<IParamConnectionGroup> group = GroupOf(c);
  std::atomic<bool> stop{false};
  std::thread pump([&] {
    Queue q;
    while (!stop) {
      for (TIME t = 0; t < 3840; t += 96) c->Render(q.q, t, t + 96);
      q.q->RemoveAll();
    }
  });
  for (int i = 0; i < 200; ++i) {
    Deliver(c, {{static_cast<TIME>(i % 40 * 90), (i % 2) ? 0.9f : 0.1f}});
    c->OnPunchIn(played.At(960), PUNCH_NOW);
    group->Notify(nullptr, (i % 3) / 2.0);
    c->OnPunchOut(played.At(1920), PUNCH_NOW);
    if (i % 10 == 0) c->OnFlushEnvelope(0, played.At(3840));
    c->OnEndRecord();
  }
  stop = true;
  pump.join();
  group->Unadvise(c);
}

// The whole path: the track's mute envelope is a stream of the sequence, the document's renderer
// hands its segments to the mute connection, and the pump's windows become switch records.
TEST_F(TwoStateTest, TheTracksMuteEnvelopeBecomesSwitchRecords) {
  ASSERT_EQ(doc->SetTimeServer(played.seq->GetTimeServer()), S_OK);
  CStream* envelope = CStream::Create(track, 1, CStream::kClipStream);
  ASSERT_NE(envelope, nullptr);
  envelope->SetLength(CXTime(played.seq->GetTimeServer(), TIME{3840}));
  ITimeConvert* converter = played.seq->GetTimeServer();
  const std::tuple<TIME, double> shapes[] = {{0, 0.0}, {960, 1.0}, {1920, 0.0}};
  for (const auto& [start, value] : shapes) {
    CShapeEvent* shape = CShapeEvent::Create(converter);
    shape->SetStart(CXTime(converter, start));
    shape->SetDuration(CXTime(converter, TIME{960}));
    shape->SetStartValue(value);
    shape->SetEndValue(value);
    shape->SetCurve(kCurveLinear);
    CEvent event(*shape);
    CShapeEvent::Destroy(shape);
    ASSERT_TRUE(envelope->InsertEventAt(envelope->GetEventCount(), &event));
  }
  GUID mute = PARAMTYPE_AUTOMATED_MUTE, mixer = CATID_MIXER;
  ASSERT_EQ(envelope->SetEnvelopeTarget(&CONTAINER_TRACK, kTrackId, &GUID_NULL, &mute, kConnAnyParameter, &mixer,
                                        &GUID_NULL, TRUE),
            S_OK);
  CTwoStateParamConnection* c = Mute();
  ASSERT_EQ(c->BindToConnectionGroup(), S_OK);
  kv::ComPtr<IParamConnectionGroup> group = GroupOf(c);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->HasEnvelope(), S_OK);  // the stream's envelope is the group's

  kv::ComPtr<IAutomationRenderer> renderer;
  ASSERT_EQ(doc->QueryInterface(IID_IAutomationRenderer, renderer.AsOut()), S_OK);
  Queue q;
  const std::vector<Record> pass = {{960, true, kTrackId}, {1920, false, kTrackId}};
  for (int round = 1; round <= 2; ++round) {
    ASSERT_EQ(renderer->Begin(0), S_OK);
    for (TIME t = 0; t < 3840; t += 960) {
      ASSERT_EQ(renderer->Send(played.At(t), played.At(t + 960), SEND), S_OK) << t;
      ASSERT_EQ(c->Render(q.q, t, t + 960), S_OK);
    }
    renderer->End();
    std::vector<Record> expected;
    for (int i = 0; i < round; ++i) expected.insert(expected.end(), pass.begin(), pass.end());
    std::sort(expected.begin(), expected.end(), [](const Record& a, const Record& b) { return std::get<0>(a) < std::get<0>(b); });
    EXPECT_EQ(q.Records(), expected) << round;
  }
  group->Unadvise(c);
  group.Reset();
  EXPECT_EQ(envelope->UnadviseEnvelopeGroup(), S_OK);
}

}  // namespace
