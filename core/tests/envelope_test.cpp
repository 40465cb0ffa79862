// Envelope streams: the envelope connection, aiming at targets, clearing and copying ranges, the
// pull, value lookup and automation recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "automation/guids.h"
#include "core/envconnection.h"
#include "core/envelope.h"
#include "core/tests/automation_doc_fake.h"
#include "core/tests/stream_fixture.h"
#include "core/timeserver.h"
#include "core/transport_services.h"
#include "platform/com/taskmem.h"

namespace {

using kvtest::AutomatedAudDocument;
using kvtest::ModelTest;

// At the fixture's 100 BPM one second is 1600 ticks.
constexpr TIME kSecond = 1600;
constexpr LONGLONG kRefSecond = 10000000;

class EnvelopeTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    ASSERT_EQ(seq->m_pAudDoc, nullptr);
    doc = new AutomatedAudDocument();
    seq->m_pAudDoc = doc;
  }

  // A track-insert envelope stream with a wide clip window.
  CStream* NewEnvelope() {
    CStream* s = NewStream();
    s->SetLength(Ticks(100 * kSecond));
    return s;
  }
  HRESULT AimAtTrack(CStream* s, BOOL bind = FALSE) {
    return s->SetEnvelopeTarget(&CONTAINER_TRACK, 0, &GUID_NULL, &GUID_NULL, 0, &GUID_NULL, &GUID_NULL, bind);
  }
  void Add(CStream* s, TIME start, TIME length, double v0, double v1, int curve = kCurveLinear) {
    CEvent e = Segment(start, length, v0, v1, curve);
    ASSERT_TRUE(s->InsertEventAt(s->GetEventCount(), &e));
  }
  // Absolute start and end of shape i, in ticks.
  std::pair<TIME, TIME> Span(CStream* s, int i) {
    CXTime at(Converter());
    const CShapeEvent* shape = s->GetEventAt(i, &at)->GetShape();
    CXTime end(at);
    end.Add(shape->GetDuration());
    return {at.GetTIME(), end.GetTIME()};
  }
  void SetNowSeconds(double seconds) { seq->GetTimeServer()->SetNow(seconds); }

  AutomatedAudDocument* doc = nullptr;
};

// ---- the connection ----------------------------------------------------------------------------

class NullStream final : public CPCEDescendent {
 public:
  HRESULT OnAdvise(IParamConnection*) override { return S_OK; }
  HRESULT OnUnadvise(IParamConnection*) override { return S_OK; }
  HRESULT OnNotify(double) override { return S_OK; }
  HRESULT OnReset() override { return S_OK; }
  HRESULT OnAddEnvelope(ULONG, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override { return S_OK; }
  HRESULT OnFlushEnvelope(LONGLONG, LONGLONG) override { return S_OK; }
  HRESULT GetValueAt(LONGLONG* time, double* value) override {
    *time += 1;
    *value = 0.25;
    return 7;  // whatever the stream answers goes back unchanged
  }
  HRESULT GetEnvelope(LONGLONG, LONGLONG, ULONG*, _MP_ENVELOPE_SEGMENT**, ULONG) override { return S_OK; }
  HRESULT OnInitRecord() override { return S_OK; }
  HRESULT OnPunchIn(LONGLONG, PUNCH_TYPE) override { return S_OK; }
  HRESULT OnPunchOut(LONGLONG, PUNCH_TYPE) override { return S_OK; }
  HRESULT OnEndRecord() override { return S_OK; }
};

TEST(EnvelopeConnectionTest, CreateRefusesNullArgumentsAndUnusableDocuments) {
  kvtest::FakeAutomationDoc document;
  NullStream stream;
  CParamConnectionEnvelope* out = nullptr;
  EXPECT_EQ(CParamConnectionEnvelope::Create(nullptr, &document, &stream), E_POINTER);
  EXPECT_EQ(CParamConnectionEnvelope::Create(&out, nullptr, &stream), E_POINTER);
  EXPECT_EQ(CParamConnectionEnvelope::Create(&out, &document, nullptr), E_POINTER);
  EXPECT_TRUE(document.connections.added.empty());

  document.withCollections = false;
  auto* sentinel = reinterpret_cast<CParamConnectionEnvelope*>(0x1234);
  out = sentinel;
  EXPECT_EQ(CParamConnectionEnvelope::Create(&out, &document, &stream), E_NOINTERFACE) << "the refusal is returned";
  EXPECT_EQ(out, sentinel) << "out stays untouched on failure";
}

TEST(EnvelopeConnectionTest, SecondInterfaceIsAnotherPointerToTheSameObject) {
  kvtest::FakeAutomationDoc document;
  NullStream stream;
  CParamConnectionEnvelope* connection = nullptr;
  ASSERT_EQ(CParamConnectionEnvelope::Create(&connection, &document, &stream), S_OK);
  EXPECT_EQ(connection->GetRefCount(), 1);
  ASSERT_EQ(document.connections.added.size(), 1u);
  EXPECT_EQ(document.connections.added[0], connection->AsConnection());
  GUID id = GUID_NULL;
  connection->GetID(&id);
  EXPECT_NE(id, GUID_NULL) << "registration gives a new id";

  IParamConnectionEnvelope* envelope = nullptr;
  ASSERT_EQ(connection->QueryInterface(IID_IParamConnectionEnvelope, reinterpret_cast<void**>(&envelope)), S_OK);
  EXPECT_NE(static_cast<void*>(envelope), static_cast<void*>(connection->AsConnection()));
  EXPECT_EQ(connection->GetRefCount(), 2);
  IParamConnection* primary = nullptr;
  ASSERT_EQ(envelope->QueryInterface(IID_IParamConnection, reinterpret_cast<void**>(&primary)), S_OK);
  EXPECT_EQ(primary, connection->AsConnection());
  EXPECT_EQ(connection->QueryInterface(IID_IParamConnection, nullptr), E_POINTER);

  // Both interfaces reach the same attributes and forward to the stream unchanged.
  GUID kind = CONTAINER_AUX;
  GUID none = GUID_NULL;
  EXPECT_EQ(primary->SetContainerAttributes(&kind, 3, &none), E_FAIL) << "setters need the lock";
  ASSERT_EQ(envelope->Lock(TRUE), S_OK);
  EXPECT_EQ(primary->Lock(TRUE), E_ACCESSDENIED);
  EXPECT_EQ(primary->SetContainerAttributes(&kind, 3, &none), S_OK);
  EXPECT_EQ(envelope->Lock(FALSE), S_OK);
  INT number = 0;
  GUID got = GUID_NULL;
  EXPECT_EQ(envelope->GetContainerAttributes(&got, &number, &none), S_OK);
  EXPECT_EQ(got, CONTAINER_AUX);
  EXPECT_EQ(number, 3);
  EXPECT_EQ(envelope->GetContainerAttributes(nullptr, &number, &none), E_POINTER);
  LONGLONG time = 10;
  double value = 0.0;
  EXPECT_EQ(envelope->GetValueAt(&time, &value), 7);
  EXPECT_EQ(time, 11);
  EXPECT_EQ(value, 0.25);

  primary->Release();
  envelope->Release();
  EXPECT_EQ(connection->Release(), 0u);
  EXPECT_EQ(document.connections.removed.size(), 1u) << "the connection leaves the document when it goes";
}

// A stream that counts what reaches it and answers with a set result.
class CountingStream final : public CPCEDescendent {
 public:
  HRESULT OnAdvise(IParamConnection*) override { return Count(); }
  HRESULT OnUnadvise(IParamConnection*) override { return Count(); }
  HRESULT OnNotify(double) override { return Count(); }
  HRESULT OnReset() override { return Count(); }
  HRESULT OnAddEnvelope(ULONG, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) override { return Count(); }
  HRESULT OnFlushEnvelope(LONGLONG, LONGLONG) override { return Count(); }
  HRESULT GetValueAt(LONGLONG*, double*) override { return Count(); }
  HRESULT GetEnvelope(LONGLONG, LONGLONG, ULONG*, _MP_ENVELOPE_SEGMENT**, ULONG) override { return Count(); }
  HRESULT OnInitRecord() override { return Count(); }
  HRESULT OnPunchIn(LONGLONG, PUNCH_TYPE) override { return Count(); }
  HRESULT OnPunchOut(LONGLONG, PUNCH_TYPE) override { return Count(); }
  HRESULT OnEndRecord() override { return Count(); }
  HRESULT Count() {
    ++calls;
    return result;
  }
  int calls = 0;
  HRESULT result = S_OK;
};

TEST(EnvelopeConnectionTest, StateCallbacksStopAtTheConnectionAndStreamAnswersPassUnchanged) {
  kvtest::FakeAutomationDoc document;
  CountingStream stream;
  CParamConnectionEnvelope* connection = nullptr;
  ASSERT_EQ(CParamConnectionEnvelope::Create(&connection, &document, &stream), S_OK);
  stream.result = E_ACCESSDENIED;
  EXPECT_EQ(connection->OnEnableRecord(TRUE), S_OK);
  EXPECT_EQ(connection->OnModeChange(TRUE), S_OK);
  EXPECT_EQ(connection->OnEnableGroup(FALSE), S_OK);
  EXPECT_EQ(connection->OnGangAdvise(nullptr, nullptr), S_OK);
  EXPECT_EQ(connection->OnGangUnadvise(nullptr, nullptr), S_OK);
  EXPECT_EQ(stream.calls, 0) << "none of these reaches the stream";

  IParamConnectionEnvelope* envelope = nullptr;
  ASSERT_EQ(connection->QueryInterface(IID_IParamConnectionEnvelope, reinterpret_cast<void**>(&envelope)), S_OK);
  for (HRESULT answer : {E_FAIL, E_OUTOFMEMORY, S_FALSE, static_cast<HRESULT>(0x8CA20004)}) {
    stream.result = answer;
    LONGLONG time = 0;
    double value = 0.0;
    ULONG count = 0;
    _MP_ENVELOPE_SEGMENT* segments = nullptr;
    EXPECT_EQ(envelope->GetValueAt(&time, &value), answer);
    EXPECT_EQ(envelope->GetEnvelope(0, 10, &count, &segments, 4), answer);
    EXPECT_EQ(connection->OnNotify(0.5), answer);
    EXPECT_EQ(connection->OnPunchOut(5, PUNCH_NOW), answer);
  }
  _MP_PARAMINFO info{};
  EXPECT_EQ(connection->GetParamInfo(&info), E_NOTIMPL);
  envelope->Release();
  connection->Release();
}

TEST_F(EnvelopeTest, TargetsTakeTheTrackIdTheClipGuidAndSkipWorkingCopies) {
  CStream* s = NewEnvelope();
  EXPECT_EQ(s->SetEnvelopeTarget(&CONNTYPE_FILTER, 0, &GUID_NULL, &GUID_NULL, 0, &GUID_NULL, &GUID_NULL, FALSE),
            E_FAIL);
  ASSERT_EQ(AimAtTrack(s, TRUE), S_OK);
  IParamConnection* connection = s->GetEnvelopeConnection()->AsConnection();
  GUID type = GUID_NULL;
  connection->GetConnectionType(&type);
  EXPECT_EQ(type, CONNTYPE_ENVELOPE);
  GUID kind = GUID_NULL;
  INT number = -1;
  GUID container = GUID_NULL;
  connection->GetContainerAttributes(&kind, &number, &container);
  EXPECT_EQ(number, 0);
  ASSERT_EQ(doc->automation.group.members.size(), 1u);
  EXPECT_TRUE(s->IsNonClipEnvelope());

  // The track's id changes: re-aiming takes the new id and re-binds.
  ASSERT_EQ(track->SetId(5), S_OK);
  EXPECT_EQ(s->RebindEnvelope(), S_OK);
  connection->GetContainerAttributes(&kind, &number, &container);
  EXPECT_EQ(number, 5);
  EXPECT_GE(doc->automation.group.unadvises, 1);
  EXPECT_EQ(doc->automation.group.members.size(), static_cast<std::size_t>(doc->automation.group.unadvises) + 1);

  // A working copy is never aimed.
  CStream* copy = s->CreateWorkingCopy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(AimAtTrack(copy), S_FALSE);
  EXPECT_EQ(copy->GetEnvelopeConnection(), nullptr);
  CStream::Destroy(copy);

  // A clip envelope names the clip.
  CStream* clipEnvelope = NewEnvelope();
  ASSERT_EQ(clipEnvelope->SetEnvelopeTarget(&CONTAINER_CLIP, 1, &GUID_NULL, &GUID_ParamMidiOffset, 0, &GUID_NULL,
                                            &GUID_NULL, FALSE),
            S_OK);
  GUID clipGuid = GUID_NULL;
  clipEnvelope->GetClipId(&clipGuid);
  clipEnvelope->GetEnvelopeConnection()->GetContainerAttributes(&kind, &number, &container);
  EXPECT_EQ(container, clipGuid);
  EXPECT_FALSE(clipEnvelope->IsNonClipEnvelope());
  EXPECT_TRUE(clipEnvelope->IsMidiOffsetEnvelope());
  EXPECT_EQ(clipEnvelope->FindEnvelopeByParam(), clipEnvelope);
  EXPECT_EQ(s->FindEnvelopeByParam(), nullptr);
}

// ---- clearing and copying ranges ---------------------------------------------------------------

TEST_F(EnvelopeTest, ClearingInsideOneShapeLeavesTwoShapesWithTheCurveValuesAtTheCuts) {
  CStream* s = NewEnvelope();
  Add(s, 0, 4 * kSecond, 0.0, 1.0);
  const CXTime from = Ticks(kSecond);
  const CXTime to = Ticks(2 * kSecond);
  EXPECT_EQ(s->ClearEnvelopeRange(&from, &to), 1);
  ASSERT_EQ(s->GetEventCount(), 2);
  EXPECT_EQ(Span(s, 0), std::make_pair(TIME{0}, kSecond));
  EXPECT_EQ(Span(s, 1), std::make_pair(2 * kSecond, 4 * kSecond));
  EXPECT_NEAR(ShapeAt(s, 0)->GetEndValue(), 0.25, 1e-6);
  EXPECT_NEAR(ShapeAt(s, 1)->GetStartValue(), 0.5, 1e-6);
  EXPECT_NEAR(ShapeAt(s, 1)->GetEndValue(), 1.0, 1e-6);

  // A range without shapes only answers where shapes for it belong.
  const CXTime a = Ticks(kSecond + 100);
  const CXTime b = Ticks(kSecond + 200);
  EXPECT_EQ(s->ClearEnvelopeRange(&a, &b), 1);
  EXPECT_EQ(s->GetEventCount(), 2);
  EXPECT_EQ(s->ClearEnvelopeRangeIfAny(a, b), 1);
  CStream* empty = NewEnvelope();
  EXPECT_EQ(empty->ClearEnvelopeRangeIfAny(a, b), -1);
}

TEST_F(EnvelopeTest, ClearingRemovesInnerShapesAndCutsBothEnds) {
  CStream* s = NewEnvelope();
  Add(s, 0, kSecond, 0.0, 1.0);
  Add(s, kSecond, kSecond, 1.0, 1.0);
  Add(s, 2 * kSecond, 2 * kSecond, 0.0, 1.0);
  const CXTime from = Ticks(kSecond / 2);
  const CXTime to = Ticks(3 * kSecond);
  EXPECT_EQ(s->ClearEnvelopeRange(&from, &to), 1);
  ASSERT_EQ(s->GetEventCount(), 2);
  EXPECT_EQ(Span(s, 0), std::make_pair(TIME{0}, kSecond / 2));
  EXPECT_EQ(Span(s, 1), std::make_pair(3 * kSecond, 4 * kSecond));
  EXPECT_NEAR(ShapeAt(s, 0)->GetEndValue(), 0.5, 1e-6);
  EXPECT_NEAR(ShapeAt(s, 1)->GetStartValue(), 0.5, 1e-6);
}

TEST_F(EnvelopeTest, CopyingARangeCutsTheSegmentAtBothEnds) {
  CStream* source = NewEnvelope();
  Add(source, 0, 4 * kSecond, 0.0, 1.0);
  CStream* target = NewEnvelope();
  EXPECT_EQ(source->CopyEnvelopeRange(Ticks(kSecond), Ticks(3 * kSecond), target, Ticks(10 * kSecond)), 1);
  ASSERT_EQ(target->GetEventCount(), 1);
  EXPECT_EQ(Span(target, 0), std::make_pair(11 * kSecond, 13 * kSecond));
  EXPECT_NEAR(ShapeAt(target, 0)->GetStartValue(), 0.25, 1e-6);
  EXPECT_NEAR(ShapeAt(target, 0)->GetEndValue(), 0.75, 1e-6);
  EXPECT_EQ(ShapeAt(target, 0)->GetCurve(), kCurveLinear);

  // A range without segments copies nothing.
  CStream* sparse = NewEnvelope();
  Add(sparse, 0, kSecond, 0.0, 1.0);
  EXPECT_EQ(sparse->CopyEnvelopeRange(Ticks(2 * kSecond), Ticks(3 * kSecond), target, Ticks(0)), 0);
  EXPECT_EQ(target->GetEventCount(), 1);
}

// ---- the pull ------------------------------------------------------------------------------------

TEST_F(EnvelopeTest, PullEndsTouchingSegmentsOneSampleEarlyAndDropsJumpsThatVanish) {
  CStream* s = NewEnvelope();
  Add(s, 0, kSecond, 0.0, 1.0);
  Add(s, kSecond, 0, 0.3, 0.3, kCurveJump);
  Add(s, kSecond, kSecond, 0.5, 0.7);
  ULONG count = 0;
  _MP_ENVELOPE_SEGMENT* segments = nullptr;
  ASSERT_EQ(s->GetEnvelope(0, 10 * kRefSecond, &count, &segments, 0), S_OK);
  ASSERT_EQ(count, 2u) << "the jump touching the next shape is dropped";
  const LONGLONG oneSample = kRefSecond / 44100;
  EXPECT_EQ(segments[0].rtStart, 0);
  EXPECT_NEAR(static_cast<double>(segments[0].rtEnd), static_cast<double>(kRefSecond - oneSample), 2.0);
  EXPECT_EQ(segments[0].iCurve, MP_CURVE_LINEAR);
  EXPECT_FLOAT_EQ(segments[0].valEnd, 1.0f);
  EXPECT_EQ(segments[1].rtStart, kRefSecond);
  EXPECT_EQ(segments[1].rtEnd, 2 * kRefSecond);
  EXPECT_FLOAT_EQ(segments[1].valStart, 0.5f);

  // A request without shapes leaves the filled segments as they are; a new request appends.
  ULONG filled = count;
  EXPECT_EQ(s->GetEnvelope(5 * kRefSecond, 6 * kRefSecond, &filled, &segments, 2), S_OK);
  EXPECT_EQ(filled, 2u);
  ULONG more = 2;
  ASSERT_EQ(s->GetEnvelope(kRefSecond + kRefSecond / 2, 3 * kRefSecond, &more, &segments, 2), S_OK);
  EXPECT_EQ(more, 3u);
  EXPECT_EQ(segments[0].rtStart, 0) << "filled segments are kept when the buffer grows";
  EXPECT_EQ(segments[2].rtStart, kRefSecond);

  // When no buffer can be had, the caller's buffer is not touched.
  kv::FailTaskAllocationForTesting(1);
  ULONG room = 3;
  _MP_ENVELOPE_SEGMENT* kept = segments;
  EXPECT_EQ(s->GetEnvelope(0, 10 * kRefSecond, &room, &segments, 3), E_OUTOFMEMORY);
  kv::FailTaskAllocationForTesting(0);
  EXPECT_EQ(segments, kept);
  EXPECT_EQ(room, 3u);
  CoTaskMemFree(segments);
}

TEST_F(EnvelopeTest, ValueLookupFollowsTheSegmentsAndTellsWhereTheValueComesFrom) {
  CStream* s = NewEnvelope();
  LONGLONG time = kRefSecond;
  double value = 1.0;
  EXPECT_EQ(s->GetValueAt(&time, &value), 2);
  EXPECT_EQ(time, 864000000000LL);
  EXPECT_EQ(value, 0.0);
  EXPECT_EQ(s->GetValueAt(nullptr, &value), E_POINTER);

  Add(s, kSecond, kSecond, 0.0, 1.0);
  Add(s, 3 * kSecond, kSecond, 0.8, 0.8, kCurveJump);
  struct Case {
    double at;
    HRESULT result;
    double value;
    double time;
  } cases[] = {
      {1.5, S_OK, 0.5, 1.5},     // inside a linear segment: interpolated, time as asked
      {2.5, S_OK, 1.0, 2.0},     // between segments: the earlier one's end value and end
      {3.5, S_OK, 0.8, 3.0},     // inside a jump: its value from its start
      {0.5, S_FALSE, 0.0, 1.0},  // before the first segment: its start value and start
  };
  for (const Case& c : cases) {
    LONGLONG t = static_cast<LONGLONG>(c.at * kRefSecond);
    double v = -1.0;
    EXPECT_EQ(s->GetValueAt(&t, &v), c.result) << c.at;
    EXPECT_NEAR(v, c.value, 1e-6) << c.at;
    EXPECT_NEAR(static_cast<double>(t) / kRefSecond, c.time, 1e-4) << c.at;
  }
}

TEST_F(EnvelopeTest, PullAndValueLookupOnAnotherThreadExcludeTheSwap) {
  CStream* a = NewEnvelope();
  CStream* b = NewEnvelope();
  for (int i = 0; i < 40; ++i) Add(a, i * 100, 50, 0.1, 0.2);
  Add(b, 0, 50, 0.1, 0.2);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread puller([&] {
    while (!stop.load()) {
      ULONG count = 0;
      _MP_ENVELOPE_SEGMENT* segments = nullptr;
      a->GetEnvelope(0, 100 * kRefSecond, &count, &segments, 0);
      if (count != 40 && count != 1) ++torn;
      CoTaskMemFree(segments);
      LONGLONG t = kRefSecond / 100;
      double v = 0.0;
      a->GetValueAt(&t, &v);
    }
  });
  for (int i = 0; i < 300; ++i) a->SwapContents(b);
  stop = true;
  puller.join();
  EXPECT_EQ(torn.load(), 0);
}

// ---- resending -----------------------------------------------------------------------------------

class RunningTransport final : public kv::midi::ITransportServices {
 public:
  RunningTransport() { kv::midi::SetTransportServices(this); }
  ~RunningTransport() override { kv::midi::SetTransportServices(nullptr); }
  bool IsRunning() const override { return true; }
  bool IsRecording() const override { return false; }
  CSeq* GetActiveSeq() const override { return nullptr; }
  std::int32_t GetMidiPlayTick() const override { return 0; }
  void SetCoreTempo(std::int32_t) override {}
  void SetTimingSourceTempoFactor(CTimeServer*, std::int32_t) override {}
};

TEST_F(EnvelopeTest, ResendWaitsForTheTransportAndSendsTheFinalValueAfterTheLastShape) {
  CStream* s = NewEnvelope();
  ASSERT_EQ(AimAtTrack(s, TRUE), S_OK);
  Add(s, 0, kSecond, 0.0, 0.6);
  SetNowSeconds(2.0);
  kvtest::RecordingGroup& group = doc->automation.group;
  group.notified.clear();  // the neutral value a new group starts from
  EXPECT_EQ(s->ResendEnvelope(FALSE), S_OK);
  EXPECT_TRUE(group.flushes.empty()) << "nothing happens while the transport is stopped";

  RunningTransport running;
  EXPECT_EQ(s->ResendEnvelope(TRUE), S_OK);
  ASSERT_EQ(group.flushes.size(), 1u);
  EXPECT_EQ(group.flushes[0], 2 * kRefSecond);
  EXPECT_TRUE(group.resends.empty());
  EXPECT_EQ(s->ResendEnvelope(FALSE), S_OK);
  ASSERT_EQ(group.resends.size(), 1u);
  ASSERT_EQ(group.notified.size(), 1u);
  EXPECT_NEAR(group.notified[0], 0.6, 1e-6);

  // The value at the now time goes to a group that is not in offset mode.
  CStreamHold hold(s);
  SendEnvelopeValueAtNow(hold);
  ASSERT_EQ(group.notified.size(), 2u);
  group.offsetMode = 1;
  SendEnvelopeValueAtNow(hold);
  EXPECT_EQ(group.notified.size(), 2u);
}

// ---- recording -----------------------------------------------------------------------------------

class RecordingTest : public EnvelopeTest {
 protected:
  void SetUp() override {
    EnvelopeTest::SetUp();
    s = NewEnvelope();
    ASSERT_EQ(AimAtTrack(s, TRUE), S_OK);
    doc->automation.group.current = 0.9;
  }
  void NotifyAt(double seconds, double value) {
    SetNowSeconds(seconds);
    ASSERT_EQ(s->OnNotify(value), S_OK);
  }
  // (time in seconds, value) of every shape, in order.
  std::vector<std::pair<double, double>> Shapes() {
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < s->GetEventCount(); ++i) {
      CXTime at(Converter());
      const CShapeEvent* shape = s->GetEventAt(i, &at)->GetShape();
      out.emplace_back(std::round(at.GetSeconds() * 1000) / 1000, shape->GetStartValue());
    }
    return out;
  }
  using Shape = std::pair<double, double>;

  CStream* s = nullptr;
};

TEST_F(RecordingTest, OnlyEffectChainEnvelopesAreRecorded) {
  CStream* clipEnvelope = NewEnvelope();
  ASSERT_EQ(clipEnvelope->SetEnvelopeTarget(&CONTAINER_CLIP, 0, &GUID_NULL, &GUID_NULL, 0, &GUID_NULL, &GUID_NULL,
                                            FALSE),
            S_OK);
  EXPECT_EQ(clipEnvelope->OnInitRecord(), S_FALSE);
  EXPECT_EQ(clipEnvelope->GetRecordState(), 0);
  EXPECT_EQ(s->OnEndRecord(), S_FALSE) << "nothing to end before recording starts";
  doc->automation.recordMode = AUTOMATION_RECORDMODE_OVERWRITE;
  EXPECT_EQ(s->OnInitRecord(), S_OK);
  EXPECT_EQ(s->GetRecordState(), 1);
  EXPECT_EQ(s->GetRecordMode(), 1);
}

TEST_F(RecordingTest, OneValuePerSamplePeriodAndAPunchMarkerReplacesTheLastValue) {
  ASSERT_EQ(s->OnInitRecord(), S_OK);
  ASSERT_EQ(s->OnPunchIn(0, PUNCH_REFTIME), S_OK);
  NotifyAt(1.0, 0.1);
  NotifyAt(1.0, 0.2);  // the same tick: within one sample
  ASSERT_EQ(s->GetRecordedCount(), 1);
  EXPECT_EQ(s->GetRecordedValues()[0].value, 0.1);
  NotifyAt(1.5, 0.3);
  ASSERT_EQ(s->OnNotify(-9999.0), S_OK);  // a punch-out in the same sample period
  ASSERT_EQ(s->GetRecordedCount(), 3);
  EXPECT_EQ(s->GetRecordedValues()[1].value, 0.9) << "the group's value replaces the last one";
  EXPECT_EQ(s->GetRecordedValues()[2].value, -9999.0);
}

TEST_F(RecordingTest, PunchInNowBeforeInitIsCarriedOut) {
  EXPECT_EQ(s->OnPunchIn(12345, PUNCH_NOW), S_OK);
  EXPECT_EQ(s->GetRecordState(), 0);
  ASSERT_EQ(s->OnInitRecord(), S_OK);
  EXPECT_EQ(s->GetRecordState(), 2);
  ASSERT_GE(s->GetRecordedCount(), 2);
  EXPECT_EQ(s->GetRecordedValues()[0].value, -9998.0);
  EXPECT_EQ(s->GetRecordedValues()[1].value, 0.9);
}

TEST_F(RecordingTest, LoopWrapInTouchModeWritesTwoRunsTheSecondFromTheLoopStart) {
  kvtest::FixedLoop loop(22050, 110250);  // 0.5 s to 2.5 s
  ASSERT_EQ(s->OnInitRecord(), S_OK);
  ASSERT_EQ(s->OnPunchIn(0, PUNCH_REFTIME), S_OK);
  NotifyAt(1.0, 0.1);
  NotifyAt(2.0, 0.2);
  NotifyAt(0.6, 0.3);  // the transport looped
  NotifyAt(0.8, 0.4);
  ASSERT_EQ(s->OnEndRecord(), S_OK);
  EXPECT_EQ(s->GetRecordState(), 0);
  EXPECT_EQ(s->GetRecordedCount(), 0);
  // The second pass covers the loop from its start to its end and so replaces the first.
  EXPECT_EQ(Shapes(), (std::vector<Shape>{{0.6, 0.3}, {0.8, 0.4}, {2.5, 0.4}}));
}

TEST_F(RecordingTest, TouchPunchesKeepTheEnvelopeOutsideTheTouchedRange) {
  Add(s, 0, 4 * kSecond, 0.0, 1.0);
  ASSERT_EQ(s->OnInitRecord(), S_OK);
  SetNowSeconds(1.0);
  ASSERT_EQ(s->OnPunchIn(0, PUNCH_NOW), S_OK);
  NotifyAt(1.5, 0.2);
  NotifyAt(2.0, 0.3);
  SetNowSeconds(2.5);
  ASSERT_EQ(s->OnPunchOut(0, PUNCH_NOW), S_OK);
  EXPECT_EQ(s->GetRecordState(), 1);
  ASSERT_EQ(s->OnEndRecord(), S_OK);
  // The value at the punch-in is the shape's own (skipped); the last shape written at the
  // punch-out meets the rest of the old shape with its value.
  EXPECT_EQ(Shapes(), (std::vector<Shape>{{0.0, 0.0}, {1.5, 0.2}, {2.0, 0.3}, {2.5, 0.625}, {2.5, 0.625}}));
  EXPECT_EQ(Span(s, 0), std::make_pair(TIME{0}, kSecond));
  EXPECT_NEAR(ShapeAt(s, 0)->GetEndValue(), 0.25, 1e-6);
}

TEST_F(RecordingTest, AutoPunchWritesOnlyTheLastRun) {
  kvtest::FixedLoop loop(22050, 110250);
  doc->automation.recordMode = AUTOMATION_RECORDMODE_AUTOPUNCH;
  ASSERT_EQ(s->OnInitRecord(), S_OK);
  ASSERT_EQ(s->OnPunchIn(kRefSecond / 2, PUNCH_REFTIME), S_OK);
  NotifyAt(1.0, 0.1);
  NotifyAt(2.0, 0.2);
  NotifyAt(0.6, 0.3);
  NotifyAt(0.8, 0.4);
  ASSERT_EQ(s->OnPunchOut(3 * kRefSecond, PUNCH_REFTIME), S_OK);
  ASSERT_EQ(s->OnEndRecord(), S_OK);
  EXPECT_EQ(Shapes(), (std::vector<Shape>{{0.6, 0.3}, {0.8, 0.4}, {3.0, 0.4}}));
}

// The automation threads pull the envelope while a recording ends on the user-interface thread:
// every pull sees the envelope as it was before one recording was written or after it, never a
// store in the middle of being rewritten (the sanitizers catch reads of a moved array).
TEST_F(RecordingTest, APullOnAnotherThreadSeesTheEnvelopeBeforeOrAfterARecordingEnds) {
  for (int i = 0; i < 300; ++i) Add(s, i * 16, 8, 0.1, 0.2);
  auto pull = [this] {
    ULONG count = 0;
    _MP_ENVELOPE_SEGMENT* segments = nullptr;
    s->GetEnvelope(0, 100 * kRefSecond, &count, &segments, 0);
    CoTaskMemFree(segments);
    return count;
  };
  std::vector<ULONG> states{pull()};
  std::vector<ULONG> seen;
  std::atomic<bool> stop{false};
  std::thread puller([&] {
    while (!stop.load()) {
      const ULONG count = pull();
      if (seen.empty() || seen.back() != count) seen.push_back(count);
      LONGLONG t = kRefSecond;
      double v = 0.0;
      s->GetValueAt(&t, &v);
    }
  });
  // Recordings of different lengths over the same range: the store shrinks and grows past its
  // capacity in turn.
  for (int round = 0; round < 12; ++round) {
    const int values = round % 2 == 0 ? 700 : 150;
    ASSERT_EQ(s->OnInitRecord(), S_OK);
    ASSERT_EQ(s->OnPunchIn(0, PUNCH_REFTIME), S_OK);
    for (int k = 0; k < values; ++k) NotifyAt(0.01 + 7.0 * k / values, (k % 10) / 10.0);
    ASSERT_EQ(s->OnEndRecord(), S_OK);
    states.push_back(pull());
  }
  stop = true;
  puller.join();
  for (ULONG count : seen) EXPECT_NE(std::find(states.begin(), states.end(), count), states.end()) << count;
}

TEST_F(RecordingTest, AWrittenRecordingReachesTheLinkedEnvelopesAndTheirObservers) {
  Add(s, 0, 4 * kSecond, 0.0, 1.0);
  CStream* linked = NewEnvelope();
  ASSERT_TRUE(linked->LinkToStoreOf(s));
  kvtest::EventsLog log;
  ASSERT_TRUE(linked->AdviseEventsSink(&log));
  ASSERT_EQ(s->OnInitRecord(), S_OK);
  ASSERT_EQ(s->OnPunchIn(0, PUNCH_REFTIME), S_OK);
  NotifyAt(1.0, 0.1);
  NotifyAt(2.0, 0.3);
  ASSERT_EQ(s->OnEndRecord(), S_OK);
  EXPECT_EQ(linked->GetImp(), s->GetImp()) << "still one store";
  EXPECT_EQ(linked->GetEventCount(), s->GetEventCount());
  // The old shape is cut at both touched ends and keeps its values there.
  EXPECT_EQ(Shapes(), (std::vector<Shape>{{0.0, 0.0}, {2.0, 0.5}, {2.0, 0.5}}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{"rem 0 1", "ins 0 " + std::to_string(s->GetEventCount())}));
  linked->UnadviseEventsSink(&log);
}

TEST_F(RecordingTest, DisabledModeRefusesToWriteAndOutOfRangeEntriesChangeNothing) {
  doc->automation.recordMode = AUTOMATION_RECORDMODE_DISABLED;
  ASSERT_EQ(s->OnInitRecord(), S_OK);
  ASSERT_EQ(s->OnPunchIn(0, PUNCH_REFTIME), S_OK);
  NotifyAt(1.0, 0.1);
  EXPECT_EQ(s->OnEndRecord(), E_UNEXPECTED);
  EXPECT_EQ(s->GetEventCount(), 0);

  Add(s, 0, 4 * kSecond, 0.0, 1.0);
  doc->automation.recordMode = AUTOMATION_RECORDMODE_TOUCH;
  ASSERT_EQ(s->OnInitRecord(), S_OK);
  ASSERT_EQ(s->OnPunchIn(0, PUNCH_REFTIME), S_OK);
  NotifyAt(1.0, 0.1);
  const CXTime from = Ticks(2 * kSecond);
  const CXTime to = Ticks(3 * kSecond);
  EXPECT_EQ(s->WriteRecordedEnvelope(0, 1, &from, &to), E_UNEXPECTED);
  EXPECT_EQ(s->GetEventCount(), 1) << "a refused write leaves the envelope as it was";
  EXPECT_EQ(Span(s, 0), std::make_pair(TIME{0}, 4 * kSecond));
}

}  // namespace
