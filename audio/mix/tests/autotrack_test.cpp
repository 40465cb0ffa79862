// The envelope store: tapers, envelope delivery, ramps, held values, captures and the change index.
#include "audio/mix/autotrack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

using namespace kv::audio;

namespace {

// A sample rate of 1000: one sample is 10000 reference-time units.
struct FakeHost : CAutoTrackHost {
  LONG rate = 1000;
  LONG GetPosition() override { return 0; }
  LONG GetSampleRate() override { return rate; }
};

constexpr LONGLONG kSample = 10000;

MP_ENVELOPE_SEGMENT Seg(LONGLONG s, LONGLONG e, float v0, float v1, _MP_CURVE_TYPE curve) {
  return MP_ENVELOPE_SEGMENT{s * kSample, e * kSample, v0, v1, curve, 0};
}

struct StoreTest : ::testing::Test {
  FakeHost host;
  CAutoTrack track{&host};
  CAutoParam* Add(double initial, std::int32_t kind = kTaperLinear) {
    EXPECT_EQ(track.AddParam(initial), S_OK);
    CAutoParam* p = track.GetParam(track.GetParamCount() - 1);
    p->SetTaper(0.0f, 1.0f, kind);
    return p;
  }
};

}  // namespace

TEST(AutoTaperTest, LawsByKind) {
  struct Case {
    std::int32_t kind;
    double in;
    double out;
    double tol;
  };
  const Case cases[] = {
      {kTaperFader, 101.0 / 127.0, 1.0, 0.0},      {kTaperFader, 1.0, 2.0, 1e-6},
      {kTaperFader, 58.0 / 127.0, 0.3259, 5e-5},   {kTaperFader, 0.0, 0.0, 0.0},
      {kTaperFader, -0.3, 0.0, 0.0},               {kTaperFader, 75.0 / 127.0, 0.5, 1e-6},
      {kTaperSwitch, 0.49, 0.0, 0.0},              {kTaperSwitch, 0.5, 1.0, 0.0},
      {kTaperLinear, 1.5, 1.0, 0.0},               {kTaperLinear, 0.25, 0.25, 0.0},
  };
  for (const Case& c : cases) {
    CAutoParam p;
    p.SetTaper(0.0f, 1.0f, c.kind);
    EXPECT_NEAR(p.Taper(c.in), c.out, c.tol) << c.kind << " " << c.in;
  }
}

TEST(AutoTaperTest, TimeConversions) {
  EXPECT_EQ(RefTimeToSamples(-1, 44100), -1);
  EXPECT_EQ(RefTimeToSamples(10000000, 44100), 44100);
  EXPECT_EQ(RefTimeToSamples(864000000000LL, 44100), kNoTime);
  EXPECT_EQ(RefTimeToSamples(700000000000LL, 44100), kNoTime);  // beyond 2^31 samples
  EXPECT_EQ(BatchRefTimeToSamples(-10000000, 1000), -999);
}

TEST_F(StoreTest, NewParameterIsFixedAtItsInitialValue) {
  ASSERT_EQ(track.AddParam(0.3), S_OK);
  CAutoParam* p = track.GetParam(0);
  EXPECT_TRUE(p->IsFixed());
  EXPECT_FLOAT_EQ(p->GetValue(), 0.3f);
  EXPECT_EQ(p->GetCursor(), -1);
  EXPECT_EQ(track.NextChangeTime(), kNoTime);
}

TEST_F(StoreTest, SwitchRampFlipsAtTheMidpoint) {
  CAutoParam* p = Add(0.0, kTaperSwitch);
  MP_ENVELOPE_SEGMENT seg = Seg(100, 300, 0.2f, 0.8f, MP_CURVE_LINEAR);
  ASSERT_EQ(p->AddEnvelope(1, &seg), S_OK);
  ASSERT_EQ(p->GetPointCount(), 2);
  EXPECT_EQ(p->GetPoint(1).position, 200);
  track.SetTime(100, FALSE);
  EXPECT_EQ(p->GetValue(), 0.0f);
  track.SetTime(199, FALSE);
  EXPECT_EQ(p->GetValue(), 0.0f);
  track.SetTime(200, FALSE);
  EXPECT_EQ(p->GetValue(), 1.0f);
}

// Adding the slope and the curvature once per sample reaches the next point for every curve, and
// every step agrees with the closed form.
TEST_F(StoreTest, RampForwardDifferencesFollowEveryCurve) {
  for (auto curve : {MP_CURVE_JUMP, MP_CURVE_LINEAR, MP_CURVE_SQUARE, MP_CURVE_INVSQUARE, MP_CURVE_SINE}) {
    CAutoParam* p = Add(0.0, kTaperFader);
    MP_ENVELOPE_SEGMENT seg = Seg(0, 1000, 0.2f, 0.9f, curve);
    ASSERT_EQ(p->AddEnvelope(1, &seg), S_OK);
    track.SetTime(0, FALSE);
    double value, slope, curvature;
    p->GetRampNow(&value, &slope, &curvature);
    for (int i = 0; i < 1000; ++i) {
      ASSERT_NEAR(value, p->GetValueAt(i), 1e-5) << curve << " at " << i;
      value += slope;
      slope += curvature;
    }
    const double target = curve == MP_CURVE_JUMP ? p->Taper(0.9) : p->GetPoint(1).value;
    if (curve != MP_CURVE_JUMP) {
      EXPECT_NEAR(value, target, 1e-6) << curve;
    }
    EXPECT_NEAR(p->Taper(0.9), p->GetPoint(p->GetPointCount() - 1).value, 1e-6);
  }
}

TEST_F(StoreTest, EarlierBatchMarksRewound) {
  CAutoParam* p = Add(0.5);
  MP_ENVELOPE_SEGMENT late = Seg(1000, 2000, 0.1f, 0.2f, MP_CURVE_LINEAR);
  MP_ENVELOPE_SEGMENT early = Seg(500, 600, 0.3f, 0.4f, MP_CURVE_LINEAR);
  MP_ENVELOPE_SEGMENT later = Seg(3000, 3100, 0.5f, 0.6f, MP_CURVE_LINEAR);
  p->AddEnvelope(1, &late);
  EXPECT_FALSE(p->IsRewound());
  p->AddEnvelope(1, &early);
  EXPECT_TRUE(p->IsRewound());
  p->AddEnvelope(1, &later);
  EXPECT_FALSE(p->IsRewound());
  // No seek back happened: the time moved to the first point.
  EXPECT_EQ(p->GetPosition(), 500);
}

TEST_F(StoreTest, ReleasedTouchHoldsOnAStepAndRejoinsARamp) {
  CAutoParam* step = Add(0.0);
  CAutoParam* ramp = Add(0.0);
  MP_ENVELOPE_SEGMENT steps[] = {Seg(0, 0, 0.2f, 0.2f, MP_CURVE_JUMP), Seg(1000, 1000, 0.8f, 0.8f, MP_CURVE_JUMP)};
  MP_ENVELOPE_SEGMENT line = Seg(0, 1000, 0.0f, 1.0f, MP_CURVE_LINEAR);
  step->AddEnvelope(2, steps);
  ramp->AddEnvelope(1, &line);
  track.SetTime(500, FALSE);
  for (CAutoParam* p : {step, ramp}) {
    p->BeginCapture(0, 1);
    p->SetValue(0.9);
  }
  track.SetTime(100, TRUE);
  EXPECT_FLOAT_EQ(step->GetValue(), 0.9f);
  EXPECT_FLOAT_EQ(ramp->GetValue(), 0.9f);
  for (CAutoParam* p : {step, ramp}) p->EndCapture(0, 1);
  EXPECT_FLOAT_EQ(step->GetValue(), 0.9f);
  EXPECT_FLOAT_EQ(ramp->GetValue(), 0.6f);
  track.SetTime(400, TRUE);
  EXPECT_FLOAT_EQ(step->GetValue(), 0.8f);
}

TEST_F(StoreTest, TimedCaptureWindowHoldsInsideOnly) {
  CAutoParam* p = Add(0.0);
  MP_ENVELOPE_SEGMENT line = Seg(0, 1000, 0.0f, 1.0f, MP_CURVE_LINEAR);
  p->AddEnvelope(1, &line);
  track.BeginCapture(0, 200 * kSample, 0);
  track.EndCapture(0, 400 * kSample, 0);
  track.SetTime(100, FALSE);
  EXPECT_FALSE(p->IsCaptured());
  EXPECT_FLOAT_EQ(p->GetValue(), 0.1f);
  track.SetTime(250, FALSE);
  EXPECT_TRUE(p->IsCaptured());
  EXPECT_FLOAT_EQ(p->GetValue(), 0.25f);  // held at the value where the window began for it
  track.SetTime(50, TRUE);
  EXPECT_FLOAT_EQ(p->GetValue(), 0.25f);
  track.SetTime(400, FALSE);
  EXPECT_FALSE(p->IsCaptured());
  EXPECT_FLOAT_EQ(p->GetValue(), 0.4f);
  // The window bounds are change times.
  track.SetTime(300, FALSE);
  EXPECT_EQ(track.NextChangeTime(), 400);
}

TEST_F(StoreTest, FlushCutsTheRangeAndEndsTheLastRamp) {
  CAutoParam* p = Add(0.0);
  MP_ENVELOPE_SEGMENT segs[] = {Seg(0, 100, 0.0f, 1.0f, MP_CURVE_LINEAR), Seg(100, 200, 1.0f, 0.0f, MP_CURVE_LINEAR)};
  p->AddEnvelope(2, segs);
  ASSERT_EQ(p->GetPointCount(), 3);
  track.SetTime(0, FALSE);
  EXPECT_EQ(track.NextChangeTime(), 100);
  EXPECT_EQ(p->FlushEnvelope(50 * kSample, 300 * kSample), S_OK);
  // The ramp that crossed 50 now ends there, as a step.
  ASSERT_EQ(p->GetPointCount(), 2);
  EXPECT_EQ(p->GetPoint(1).position, 50);
  EXPECT_FLOAT_EQ(p->GetPoint(1).value, 0.5f);
  EXPECT_EQ(p->GetPoint(1).curve, 0);
  track.SetTime(0, FALSE);
  EXPECT_EQ(track.NextChangeTime(), 50);
  track.SetTime(70, FALSE);
  EXPECT_FLOAT_EQ(p->GetValue(), 0.5f);
  EXPECT_EQ(p->FlushEnvelope(0, 864000000000LL), S_OK);
  EXPECT_EQ(p->GetPointCount(), 0);
  EXPECT_TRUE(p->IsFixed());
  EXPECT_FLOAT_EQ(p->GetValue(), 0.5f);
  track.SetTime(0, FALSE);
  EXPECT_EQ(track.NextChangeTime(), kNoTime);
}

TEST_F(StoreTest, ChangeIndexMergesParametersAndComesIntoUseAtABlockStart) {
  CAutoParam* a = Add(0.0);
  CAutoParam* b = Add(0.0);
  MP_ENVELOPE_SEGMENT sa = Seg(100, 300, 0.0f, 1.0f, MP_CURVE_LINEAR);
  MP_ENVELOPE_SEGMENT sb = Seg(200, 300, 0.0f, 1.0f, MP_CURVE_LINEAR);
  a->AddEnvelope(1, &sa);
  b->AddEnvelope(1, &sb);
  EXPECT_EQ(track.GetChangeCount(), 0);  // not before the next block start
  track.SetTime(0, FALSE);
  ASSERT_EQ(track.GetChangeCount(), 3);
  struct Case {
    std::int32_t time;
    std::int32_t last;
    std::int32_t next;
  };
  for (const Case& c : {Case{0, 0, 100}, Case{100, 100, 200}, Case{250, 200, 300}, Case{300, 300, kNoTime}}) {
    track.SetTime(c.time, FALSE);
    EXPECT_EQ(track.LastChangeTime(), c.last) << c.time;
    EXPECT_EQ(track.NextChangeTime(), c.next) << c.time;
  }
}

// The automation thread keeps adding points while the audio thread starts blocks and reads the
// index: the reader always sees a whole, sorted index.
TEST_F(StoreTest, IndexGrowsWhileTheAudioThreadReads) {
  CAutoParam* p = Add(0.0);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; i <= 2000; ++i) {
      MP_ENVELOPE_SEGMENT s = Seg(i * 10, i * 10 + 5, 0.0f, 1.0f, MP_CURVE_LINEAR);
      p->AddEnvelope(1, &s);
      if (i % 500 == 0) track.RebuildChangeIndex();
    }
    done = true;
  });
  std::int32_t t = 0;
  while (!done) {
    track.SetTime(t % 20000, FALSE);
    const std::int32_t next = track.NextChangeTime();
    ASSERT_TRUE(next == kNoTime || next > track.GetCurrentTime());
    for (int i = 1; i < track.GetChangeCount(); ++i) ASSERT_LT(track.GetChangeAt(i - 1), track.GetChangeAt(i));
    t += 37;
  }
  writer.join();
  track.RebuildChangeIndex();
  track.SetTime(0, FALSE);
  EXPECT_EQ(track.GetChangeCount(), p->GetPointCount());
}

// A block that starts where the last one ended seeks no parameter unless one changed in between:
// each kind of change must still show at that block start.
TEST_F(StoreTest, ChangesBetweenBlocksShowAtTheNextBlockStart) {
  struct Case {
    const char* what;
    std::function<void(CAutoTrack&, CAutoParam*)> change;
    float value;
  };
  const Case cases[] = {
      {"envelope delivered",
       [](CAutoTrack&, CAutoParam* p) {
         MP_ENVELOPE_SEGMENT s = Seg(0, 1000, 0.0f, 1.0f, MP_CURVE_LINEAR);
         ASSERT_EQ(p->AddEnvelope(1, &s), S_OK);
       },
       0.1f},
      {"point set", [](CAutoTrack&, CAutoParam* p) { ASSERT_TRUE(p->SetPoint(AutoPoint{50, 0.7f, 0})); }, 0.7f},
      {"parameter added", [](CAutoTrack& t, CAutoParam*) { ASSERT_EQ(t.AddParam(0.5), S_OK); }, 0.25f},
      {"nothing", [](CAutoTrack&, CAutoParam*) {}, 0.25f},
  };
  for (const Case& c : cases) {
    CAutoTrack t{&host};
    ASSERT_EQ(t.AddParam(0.25), S_OK);
    CAutoParam* p = t.GetParam(0);
    t.SetTime(0, FALSE);
    t.SetTime(100, TRUE);
    t.SetTime(100, FALSE);
    c.change(t, p);
    t.SetTime(100, FALSE);
    EXPECT_FLOAT_EQ(p->GetValue(), c.value) << c.what;
    for (int i = 0; i < t.GetParamCount(); ++i) EXPECT_EQ(t.GetParam(i)->GetPosition(), 100) << c.what << " " << i;
  }
}

// Blocks moving forward with nothing changed only move idle parameters; a change between blocks
// shows at the next one, stepped relatively or absolutely.
TEST_F(StoreTest, ChangesShowAtTheNextForwardStep) {
  struct Case {
    const char* what;
    std::function<void(CAutoParam*)> change;
    BOOL relative;
    float value;
    float next;  // a block later
  };
  const auto envelope = [](CAutoParam* p) {
    MP_ENVELOPE_SEGMENT s = Seg(0, 1000, 0.0f, 1.0f, MP_CURVE_LINEAR);
    ASSERT_EQ(p->AddEnvelope(1, &s), S_OK);
  };
  const Case cases[] = {
      {"envelope, relative step", envelope, TRUE, 0.3f, 0.4f},
      {"envelope, absolute step", envelope, FALSE, 0.3f, 0.4f},
      {"value set", [](CAutoParam* p) { p->SetValue(0.6); }, TRUE, 0.6f, 0.6f},
      {"nothing", [](CAutoParam*) {}, TRUE, 0.25f, 0.25f},
  };
  for (const Case& c : cases) {
    CAutoTrack t{&host};
    ASSERT_EQ(t.AddParam(0.25), S_OK);
    ASSERT_EQ(t.AddParam(0.5), S_OK);
    CAutoParam* p = t.GetParam(0);
    t.SetTime(0, FALSE);
    t.SetTime(100, TRUE);
    t.SetTime(100, FALSE);
    t.SetTime(100, TRUE);
    EXPECT_EQ(p->GetPosition(), 200) << c.what;
    c.change(p);
    if (c.relative) {
      t.SetTime(100, TRUE);
    } else {
      t.SetTime(300, FALSE);
    }
    EXPECT_FLOAT_EQ(p->GetValue(), c.value) << c.what;
    EXPECT_FLOAT_EQ(t.GetParam(1)->GetValue(), 0.5f) << c.what;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(t.GetParam(i)->GetPosition(), 300) << c.what << " " << i;
    // And on, once more moved only.
    t.SetTime(100, TRUE);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(t.GetParam(i)->GetPosition(), 400) << c.what << " " << i;
    EXPECT_FLOAT_EQ(p->GetValue(), c.next) << c.what;
  }
}
