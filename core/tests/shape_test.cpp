#include "core/shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/tempomap.h"
#include "core/tests/record_streams.h"
#include "core/timeserver.h"

namespace {

using kvtest::Bytes;

struct Server {
  Server() : p(CreateTimeServer()) {}
  ~Server() { p->Release(); }
  operator CTimeServer*() const { return p; }
  CTimeServer* operator->() const { return p; }
  CTimeServer* p;
};

CXTime Sec(ITimeConvert* converter, double seconds) { return CXTime(converter, XTimeValue::FromSeconds(seconds)); }
CXTime Ticks(ITimeConvert* converter, TIME ticks) { return CXTime(converter, ticks); }

struct ShapeDeleter {
  void operator()(CShapeEvent* s) const { CShapeEvent::Destroy(s); }
};
using ShapePtr = std::unique_ptr<CShapeEvent, ShapeDeleter>;

// A segment in seconds form from `start` over `length`, values v0 to v1.
ShapePtr SecondsSegment(ITimeConvert* converter, double start, double length, int curve, double v0, double v1) {
  ShapePtr s(CShapeEvent::Create(converter));
  s->SetStart(Sec(converter, start));
  s->SetDuration(Sec(converter, length));
  s->SetCurve(curve);
  s->SetStartValue(v0);
  s->SetEndValue(v1);
  return s;
}

TEST(ShapeCurve, EvaluatesEachCurveAndBoundary) {
  struct Row {
    double t;
    int curve;
    double start, length, v0, v1;
    double value;
    HRESULT hr;
  };
  const Row rows[] = {
      {-0.1, kCurveLinear, 0, 1, 0, 1, 0.0, E_FAIL},  // before the start
      {1.5, kCurveLinear, 0, 1, 0, 1, 1.0, S_FALSE},  // after the end
      {1.0, kCurveLinear, 0, 1, 0, 1, 1.0, S_OK},     // at the end
      {0.25, kCurveLinear, 0, 1, 0, 1, 0.25, S_OK},
      {0.5, kCurveJump, 0, 1, 0.2, 1, 0.2, S_OK},
      {2.0, kCurveLinear, 2, 0, 0.3, 1, 0.3, S_OK},   // zero length
      {0.5, kCurveSlowStart, 0, 1, 2, 6, 3.0, S_OK},  // v0 + 0.25 (v1 - v0)
      {0.5, kCurveFastStart, 0, 1, 2, 6, 5.0, S_OK},  // v0 + 0.75 (v1 - v0)
      {0.5, kCurveSmooth, 0, 1, 2, 6, 4.0, S_OK},     // midpoint
      {1.0, kCurveSmooth, 0, 1, 2, 6, 6.0, S_OK},
      {10.5, kCurveLinear, 10, 2, 1, 0, 0.75, S_OK},  // falling, offset start
      {0.5, 3, 0, 1, 2, 6, 0.0, S_OK},                // unknown curve
  };
  for (const Row& r : rows) {
    double value = -99;
    EXPECT_EQ(EvaluateShapeCurve(&value, r.t, r.curve, r.start, r.length, r.v0, r.v1), r.hr) << r.t << " " << r.curve;
    EXPECT_NEAR(value, r.value, 1e-12) << r.t << " " << r.curve;
  }
  EXPECT_EQ(EvaluateShapeCurve(nullptr, 0, kCurveLinear, 0, 1, 0, 1), E_POINTER);
}

TEST(ShapeEvent, NewSegmentHasTheDefaults) {
  Server server;
  ShapePtr s(CShapeEvent::Create(server));
  EXPECT_EQ(s->GetStart().GetConverter(), static_cast<ITimeConvert*>(server.p));
  EXPECT_TRUE(s->GetStart().IsUTicks());
  EXPECT_TRUE(s->GetStart().IsZero());
  EXPECT_TRUE(s->GetStoredDuration().IsZero());
  EXPECT_EQ(s->GetStartValue(), 0.0);
  EXPECT_EQ(s->GetEndValueField(), 1.0);
  EXPECT_EQ(s->GetCurve(), kCurveJump);
  EXPECT_EQ(s->GetTag(), -1);
}

TEST(ShapeEvent, LinearSegmentValuesOverOneSecond) {
  Server server;
  ShapePtr s = SecondsSegment(server, 0, 1, kCurveLinear, 0, 1);
  struct Row {
    double t, value;
    HRESULT hr;
  };
  for (const Row& r : {Row{0.25, 0.25, S_OK}, Row{1.0, 1.0, S_OK}, Row{1.5, 1.0, S_FALSE}, Row{-0.1, 0.0, E_FAIL}}) {
    double value = -1;
    EXPECT_EQ(s->GetValueAt(&value, Sec(server, r.t)), r.hr) << r.t;
    EXPECT_DOUBLE_EQ(value, r.value) << r.t;
  }
}

TEST(ShapeEvent, JumpHoldsItsStartValueAndHasNoLength) {
  Server server;
  ShapePtr s = SecondsSegment(server, 2, 3, kCurveJump, 0.0, 1.0);
  EXPECT_TRUE(s->GetDuration().IsZero());
  EXPECT_TRUE(s->GetDuration().IsSeconds());  // zero in the duration's own form
  EXPECT_DOUBLE_EQ(s->GetEndTime().GetSeconds(), 2.0);
  EXPECT_EQ(s->GetEndValue(), 0.0);
  for (double t : {2.0, 2.5, 100.0}) {
    double value = -1;
    EXPECT_TRUE(SUCCEEDED(s->GetValueAt(&value, Sec(server, t))));
    EXPECT_EQ(value, 0.0) << t;
  }
  s->SetCurve(kCurveLinear);
  EXPECT_EQ(s->GetEndValue(), 1.0);
  EXPECT_DOUBLE_EQ(s->GetEndTime().GetSeconds(), 5.0);
}

TEST(ShapeEvent, MusicalSegmentSpansItsAbsoluteTimesAcrossATempoChange) {
  Server server;
  TempoEntry slow;
  slow.tempo = 5000;  // 50 BPM from tick 960 (0.6 s) on: one quarter then lasts 1.2 s
  slow.tick = 960;
  ASSERT_TRUE(server->GetTempoMap()->AddTempo(nullptr, slow, nullptr));
  ShapePtr s(CShapeEvent::Create(server));
  s->SetStart(Ticks(server, 960));
  s->SetDuration(Ticks(server, 960));  // 0.6 s .. 1.8 s
  s->SetCurve(kCurveLinear);
  double value = -1;
  EXPECT_EQ(s->GetValueAt(&value, Sec(server, 1.5)), S_OK);
  EXPECT_NEAR(value, 0.75, 1e-9);
  EXPECT_EQ(s->GetValueAt(&value, Sec(server, 1.9)), S_FALSE);
  EXPECT_NEAR(value, 1.0, 1e-9);
}

// One value reused for the ends of shapes of mixed forms and converters, as a rebuild does:
// each end reads as the returned one, in the start's form and converter.
TEST(ShapeEvent, AnEndWorkedOutIntoAHeldValueIsTheReturnedEnd) {
  Server server, other;
  TempoEntry slow;
  slow.tempo = 5000;
  slow.tick = 960;
  ASSERT_TRUE(server->GetTempoMap()->AddTempo(nullptr, slow, nullptr));
  struct Case {
    CXTime start, duration;
    int curve;
  };
  const std::vector<Case> cases = {
      {Ticks(server, 480), Ticks(server, 960), kCurveLinear},  // across the tempo change
      {Sec(server, 0.25), Ticks(server, 960), kCurveLinear},   // seconds start, musical length
      {Ticks(server, 100), Sec(server, 1.5), kCurveLinear},    // musical start, seconds length
      {Sec(other, 2.0), Sec(other, 3.0), kCurveJump},          // another converter; a jump
      {Ticks(server, 7), Ticks(server, 0), kCurveLinear},
  };
  CXTime end(other);
  for (std::size_t k = 0; k < cases.size(); ++k) {
    ShapePtr s(CShapeEvent::Create(cases[k].start.GetConverter()));
    s->SetStart(cases[k].start);
    s->SetDuration(cases[k].duration);
    s->SetCurve(cases[k].curve);
    const CXTime expected = s->GetEndTime();
    s->GetEndTime(&end);
    EXPECT_EQ(end.GetConverter(), cases[k].start.GetConverter()) << k;
    EXPECT_EQ(end.IsSeconds(), cases[k].start.IsSeconds()) << k;
    EXPECT_EQ(end.GetValue().bits, expected.GetValue().bits) << k;
  }
  EXPECT_NEAR(Ticks(server, 1920).GetSeconds(), 1.8, 1e-9) << "the first end lies behind the tempo change";
}

TEST(ShapeEvent, TrimKeepsTheCurveInPlace) {
  Server server;
  ShapePtr s = SecondsSegment(server, 0, 1, kCurveLinear, 0, 1);
  ASSERT_EQ(s->Trim(Sec(server, 0.5), TRUE), S_OK);
  EXPECT_DOUBLE_EQ(s->GetStart().GetSeconds(), 0.5);
  EXPECT_DOUBLE_EQ(s->GetStartValue(), 0.5);
  EXPECT_DOUBLE_EQ(s->GetEndValueField(), 1.0);
  EXPECT_DOUBLE_EQ(s->GetEndTime().GetSeconds(), 1.0);

  ASSERT_EQ(s->Trim(Sec(server, 0.25), FALSE), S_OK);
  EXPECT_DOUBLE_EQ(s->GetStart().GetSeconds(), 0.5);
  EXPECT_DOUBLE_EQ(s->GetEndValueField(), 0.75);
  EXPECT_DOUBLE_EQ(s->GetEndTime().GetSeconds(), 0.75);
}

TEST(ShapeEvent, TrimBeyondTheSegmentChangesNothing) {
  Server server;
  for (int fromStart : {TRUE, FALSE}) {
    ShapePtr s = SecondsSegment(server, 1, 1, kCurveLinear, 0, 1);
    EXPECT_EQ(s->Trim(Sec(server, 1.5), fromStart), E_INVALIDARG);
    EXPECT_DOUBLE_EQ(s->GetStart().GetSeconds(), 1.0);
    EXPECT_DOUBLE_EQ(s->GetStoredDuration().GetSeconds(), 1.0);
    EXPECT_EQ(s->GetStartValue(), 0.0);
    EXPECT_EQ(s->GetEndValueField(), 1.0);
  }
}

TEST(ShapeEvent, NegativeDurationBecomesZero) {
  Server server;
  ShapePtr s(CShapeEvent::Create(server));
  s->SetDuration(Ticks(server, -5));
  EXPECT_TRUE(s->GetStoredDuration().IsZero());
  EXPECT_TRUE(s->GetStoredDuration().IsUTicks());
  s->SetDuration(Sec(server, -0.5));
  EXPECT_TRUE(s->GetStoredDuration().IsZero());
  EXPECT_TRUE(s->GetStoredDuration().IsSeconds());
}

TEST(ShapeEvent, CloneCopiesEverythingWithTheConverter) {
  Server server;
  ShapePtr s = SecondsSegment(server, 1, 2, kCurveSmooth, 0.1, 0.9);
  s->SetTag(77);
  ShapePtr c(CShapeEvent::Clone(s.get()));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetStart().GetConverter(), static_cast<ITimeConvert*>(server.p));
  EXPECT_EQ(c->GetStart().GetValue().bits, s->GetStart().GetValue().bits);
  EXPECT_EQ(c->GetStoredDuration().GetValue().bits, s->GetStoredDuration().GetValue().bits);
  EXPECT_EQ(c->GetStartValue(), 0.1);
  EXPECT_EQ(c->GetEndValueField(), 0.9);
  EXPECT_EQ(c->GetCurve(), kCurveSmooth);
  EXPECT_EQ(c->GetTag(), 77);
  EXPECT_EQ(CShapeEvent::Clone(nullptr), nullptr);
}

TEST(ShapeEvent, PersistsItsFieldsAndKeepsTheConverter) {
  Server server;
  ShapePtr s = SecondsSegment(server, 1.5, 2, kCurveFastStart, 0.25, 0.5);
  s->SetTag(0x01020304);
  KVComPtr<IStream> stream = kvtest::StreamOf({});
  {
    CPersistArchive out(stream, TRUE, TRUE);
    ASSERT_EQ(s->Persist(0, &out), S_OK);
  }
  Bytes bytes = kvtest::ContentOf(stream);
  ASSERT_EQ(bytes.size(), 37u);  // start, duration, two values, tag, one curve byte
  EXPECT_EQ(bytes[32], 0x04);    // the tag, little-endian
  EXPECT_EQ(bytes[36], kCurveFastStart);

  ShapePtr loaded(CShapeEvent::Create(server));
  KVComPtr<IStream> in = kvtest::StreamOf(bytes);
  CPersistArchive archive(in, FALSE, TRUE);
  ASSERT_EQ(loaded->Persist(0, &archive), S_OK);
  EXPECT_EQ(loaded->GetStart().GetConverter(), static_cast<ITimeConvert*>(server.p));
  EXPECT_DOUBLE_EQ(loaded->GetStart().GetSeconds(), 1.5);
  EXPECT_DOUBLE_EQ(loaded->GetStoredDuration().GetSeconds(), 2.0);
  EXPECT_EQ(loaded->GetStartValue(), 0.25);
  EXPECT_EQ(loaded->GetEndValueField(), 0.5);
  EXPECT_EQ(loaded->GetTag(), 0x01020304);
  EXPECT_EQ(loaded->GetCurve(), kCurveFastStart);

  // A short body fails with the stream's read fault.
  bytes.resize(20);
  KVComPtr<IStream> shortStream = kvtest::StreamOf(bytes);
  CPersistArchive shortArchive(shortStream, FALSE, TRUE);
  EXPECT_TRUE(FAILED(loaded->Persist(0, &shortArchive)));
}

TEST(ShapeEvent, OtherVersionsTransferNothing) {
  ShapePtr s(CShapeEvent::Create(nullptr));
  KVComPtr<IStream> stream = kvtest::StreamOf({});
  CPersistArchive out(stream, TRUE, TRUE);
  EXPECT_EQ(s->Persist(1, &out), S_OK);
  EXPECT_TRUE(kvtest::ContentOf(stream).empty());
}

}  // namespace
