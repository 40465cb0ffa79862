// Controller runs of an envelope stream fitted into few shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "base/waitcursor.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/tests/stream_fixture.h"
#include "core/shape_thinning.h"
#include "midi/shapefit.h"

namespace {

struct Out {
  int curve;
  double start, end, v0, v1;
};

class ShapeFitTest : public kvtest::ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    stream = NewStream();
  }
  // A jump at a tick.
  void Jump(TIME tick, double value) {
    CEvent event = Segment(tick, 0, value, value, kCurveJump);
    ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &event));
  }
  void Add(CEvent event) { ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &event)); }
  std::vector<Out> Shapes() {
    std::vector<Out> out;
    for (int i = 0; i < stream->GetEventCount(); ++i) {
      CEvent event = stream->GetEventCopy(i);
      const CShapeEvent* s = event.GetShape();
      out.push_back({s->GetCurve(), s->GetStart().GetSeconds(), s->GetEndTime().GetSeconds(), s->GetStartValue(),
                     s->GetEndValue()});
    }
    return out;
  }
  static void Expect(const std::vector<Out>& got, const std::vector<Out>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (want[i].curve != 0) EXPECT_EQ(got[i].curve, want[i].curve) << i;
      EXPECT_NEAR(got[i].start, want[i].start, 1e-4) << i;
      EXPECT_NEAR(got[i].end, want[i].end, 1e-4) << i;
      EXPECT_NEAR(got[i].v0, want[i].v0, 1e-9) << i;
      EXPECT_NEAR(got[i].v1, want[i].v1, 1e-9) << i;
    }
  }
  CStream* stream = nullptr;
};

constexpr TIME kTicksPerSecond = 1600;  // a new sequence plays 100 BPM

TEST_F(ShapeFitTest, TwoStepsApartBecomeAHoldAndARampCloseOnesOneSegment) {
  Jump(0, 0.0);
  Jump(kTicksPerSecond / 5, 1.0);  // 200 ms later
  ASSERT_EQ(kv::midi::RewriteControllerShapes(stream, 0, 2), S_OK);
  Expect(Shapes(), {{kCurveLinear, 0.0, 0.195, 0.0, 0.0}, {kCurveLinear, 0.195, 0.2, 0.0, 1.0}});

  stream->RemoveEvents(0, stream->GetEventCount(), 0);
  Jump(0, 0.25);
  Jump(15, 0.75);  // 9.4 ms later
  Jump(kTicksPerSecond, 0.75);
  ASSERT_EQ(kv::midi::RewriteControllerShapes(stream, 0, 2), S_OK);
  // The first reaches the second's value at its time; the second goes; what lies beyond the
  // range stays.
  Expect(Shapes(), {{0, 0.0, 15.0 / kTicksPerSecond, 0.25, 0.75}, {kCurveJump, 1.0, 1.0, 0.75, 0.75}});
  EXPECT_NE(Shapes()[0].curve, kCurveJump);
}

TEST_F(ShapeFitTest, ARunEndsBeforeAShapeWithALengthWhichStaysAsItWas) {
  for (double jumpAt : {0.0, 0.296}) {
    stream->RemoveEvents(0, stream->GetEventCount(), 0);
    Jump(static_cast<TIME>(jumpAt * kTicksPerSecond), 0.5);
    Add(Segment(kTicksPerSecond * 3 / 10, kTicksPerSecond / 5, 0.2, 0.9, kCurveSlowStart));  // 0.3 .. 0.5 s
    Jump(kTicksPerSecond, 0.1);
    ASSERT_EQ(kv::midi::RewriteControllerShapes(stream, 0, 3), S_OK);
    const std::vector<Out> got = Shapes();
    ASSERT_GE(got.size(), 3u) << jumpAt;
    // The segment with a length is still there, unchanged.
    int found = 0;
    for (const Out& o : got) {
      if (o.curve == kCurveSlowStart && std::fabs(o.start - 0.3) < 1e-6 && std::fabs(o.end - 0.5) < 1e-6 &&
          o.v0 == 0.2 && o.v1 == 0.9) {
        ++found;
      }
    }
    EXPECT_EQ(found, 1) << jumpAt;
    // Whatever leads into it reaches its start value at its start.
    const auto before = std::find_if(got.begin(), got.end(), [](const Out& o) { return o.curve == kCurveSlowStart; });
    ASSERT_NE(before, got.begin());
    EXPECT_NEAR((before - 1)->end, 0.3, 1e-4) << jumpAt;
    EXPECT_NEAR((before - 1)->v1, 0.2, 1e-9) << jumpAt;
    // The last point after it is reached at its time.
    EXPECT_NEAR(got.back().end, 1.0, 1e-4) << jumpAt;
    EXPECT_NEAR(got.back().v1, 0.1, 1e-9) << jumpAt;
  }
}

TEST_F(ShapeFitTest, PointsOnACurveBecomeOneShapeOfThatCurve) {
  struct Case {
    const char* what;
    std::function<double(double)> f;
    int curve;
  } cases[] = {
      {"line", [](double x) { return x; }, kCurveLinear},
      {"square", [](double x) { return x * x; }, kCurveSlowStart},
      {"inverse square", [](double x) { return 1.0 - (1.0 - x) * (1.0 - x); }, kCurveFastStart},
  };
  for (const Case& k : cases) {
    stream->RemoveEvents(0, stream->GetEventCount(), 0);
    for (int i = 0; i < 50; ++i) Jump(i * 16, k.f(i / 49.0));  // 10 ms apart
    ASSERT_EQ(MidiControllersToShapes(stream, 0, 50), S_OK) << "before the engine installs it: unchanged";
    ASSERT_EQ(stream->GetEventCount(), 50);
    kv::midi::InstallShapeThinning();
    EXPECT_EQ(MidiControllersToShapes(stream, 0, 50), S_OK);
    kv::midi::RemoveShapeThinning();
    Expect(Shapes(), {{k.curve, 0.0, 49 * 16.0 / kTicksPerSecond, 0.0, 1.0}});
  }
}

TEST_F(ShapeFitTest, ASweepKeepsItsValuesInFewShapes) {
  // A controller swept from 0 to 126 in 64 messages over a second.
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 64; ++i) {
    const double v = (i * 2) / 127.0;
    points.emplace_back(i * 25.0 / kTicksPerSecond, v);
    Jump(i * 25, v);
  }
  ASSERT_EQ(kv::midi::RewriteControllerShapes(stream, 0, 64), S_OK);
  const int shapes = stream->GetEventCount();
  EXPECT_LE(shapes, 6);
  for (const auto& [t, v] : points) {
    // The value of the last shape that starts at or before the point.
    double value = -1.0;
    for (int i = stream->GetEventCount() - 1; i >= 0; --i) {
      CEvent event = stream->GetEventCopy(i);
      const CShapeEvent* s = event.GetShape();
      if (s->GetStart().GetSeconds() <= t + 1e-9) {
        ASSERT_TRUE(SUCCEEDED(s->GetValueAt(&value, Seconds(t))));
        break;
      }
    }
    EXPECT_NEAR(value, v, 1.0 / 64.0) << t;
  }
}

TEST_F(ShapeFitTest, CountsAndRanges) {
  Jump(0, 0.0);
  Jump(100, 1.0);
  EXPECT_EQ(kv::midi::RewriteControllerShapes(stream, 0, 0), S_OK);
  EXPECT_EQ(kv::midi::RewriteControllerShapes(stream, 0, -1), E_INVALIDARG);
  EXPECT_EQ(MidiControllersToShapes(stream, 0, 0), S_OK);
  EXPECT_EQ(MidiControllersToShapes(stream, 0, -1), E_INVALIDARG);
  EXPECT_EQ(kv::midi::RewriteControllerShapes(stream, 1, 2), E_INVALIDARG);
  EXPECT_EQ(stream->GetEventCount(), 2);
  // A single point has nothing to fit.
  EXPECT_EQ(kv::midi::RewriteControllerShapes(stream, 1, 1), S_OK);
  Expect(Shapes(), {{kCurveJump, 0.0, 0.0, 0.0, 0.0}, {kCurveJump, 100.0 / kTicksPerSecond, 100.0 / kTicksPerSecond, 1.0, 1.0}});
}

// The rewrite runs under the wait cursor: shown before the stream changes, taken back after; a
// count of 0 or below returns before it shows.
TEST_F(ShapeFitTest, TheRewriteRunsUnderTheWaitCursor) {
  struct Cursor final : kv::IWaitCursorService {
    void Begin() override { durations.push_back(Duration()); }
    void End() override { durations.push_back(Duration()); }
    double Duration() const {
      CEvent first = stream->GetEventCopy(0);
      return first.GetShape()->GetEndTime().GetSeconds() - first.GetShape()->GetStart().GetSeconds();
    }
    CStream* stream = nullptr;
    std::vector<double> durations;  // the first event's, at each Begin and End
  } cursor;
  cursor.stream = stream;
  Jump(0, 0.0);
  Jump(kTicksPerSecond / 5, 1.0);
  kv::SetWaitCursorService(&cursor);
  EXPECT_EQ(kv::midi::RewriteControllerShapes(stream, 0, 0), S_OK);
  EXPECT_EQ(kv::midi::RewriteControllerShapes(stream, 0, -1), E_INVALIDARG);
  EXPECT_TRUE(cursor.durations.empty());
  EXPECT_EQ(kv::midi::RewriteControllerShapes(stream, 0, 2), S_OK);
  kv::SetWaitCursorService(nullptr);
  ASSERT_EQ(cursor.durations.size(), 2u);
  EXPECT_EQ(cursor.durations[0], 0.0) << "a jump when the cursor shows";
  EXPECT_NEAR(cursor.durations[1], 0.195, 1e-4) << "the hold when it goes";
}

class Points final : public kv::midi::IShapePoints {
 public:
  explicit Points(std::vector<kv::midi::CoordPair> p) : m_p(std::move(p)) {}
  kv::midi::CoordPair At(int k) override { return m_p.at(static_cast<std::size_t>(k)); }

 private:
  std::vector<kv::midi::CoordPair> m_p;
};

TEST(FitShapeCurve, ABendInTheLineLowersTheCount) {
  // A line up for 20 points 10 ms apart, then flat for 20: the first part fits a line.
  std::vector<kv::midi::CoordPair> p;
  for (int i = 0; i < 40; ++i) p.push_back({i * 0.01, i < 20 ? i / 19.0 : 1.0});
  Points points(p);
  int n = 40;
  const int curve = kv::midi::FitShapeCurve(points, &n);
  EXPECT_GT(n, 2);
  EXPECT_LT(n, 40);
  EXPECT_NE(curve, 1);
  // One point, or two far apart with a step between, fit nothing.
  Points step({{0.0, 0.0}, {0.2, 1.0}});
  n = 2;
  EXPECT_EQ(kv::midi::FitShapeCurve(step, &n), 1);
  EXPECT_EQ(n, 1);
  n = 1;
  EXPECT_EQ(kv::midi::FitShapeCurve(step, &n), 1);
}

}  // namespace
