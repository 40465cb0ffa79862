// The envelope decimator: its tape of segments, its options, the curve formulas and the points
// it renders for tick ranges of a sequence at 120 BPM.
#include <gtest/gtest.h>

#include <climits>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/tempomap.h"
#include "core/timeserver.h"
#include "midi/tests/decimator_fixture.h"

namespace {

using kvtest::PlayedSeq;

struct Point {
  double value;
  TIME tick;
  BOOL boundary;
  bool operator==(const Point& o) const {
    return std::fabs(value - o.value) < 1e-9 && tick == o.tick && boundary == o.boundary;
  }
};

std::ostream& operator<<(std::ostream& os, const Point& p) {
  return os << "(" << p.value << " @" << p.tick << (p.boundary ? " B" : "") << ")";
}

class Recorder final : public CEnvelopeSegmentDecimator {
 public:
  void OnDecimatedPoint(double value, TIME tick, BOOL boundary) override { points.push_back({value, tick, boundary}); }
  int Cursor() const { return Tape().GetCursor(); }
  double Last() const { return LastValue(); }
  std::vector<Point> Take() {
    std::vector<Point> out;
    out.swap(points);
    return out;
  }
  std::vector<Point> points;
};

_MP_ENVELOPE_SEGMENT Raw(REFERENCE_TIME a, REFERENCE_TIME b, _MP_CURVE_TYPE curve = MP_CURVE_LINEAR, float va = 0.0f,
                         float vb = 1.0f) {
  return _MP_ENVELOPE_SEGMENT{a, b, va, vb, curve, 0};
}

std::vector<REFERENCE_TIME> Starts(const CEnvelopeDecimatorTape& tape) {
  std::vector<REFERENCE_TIME> out;
  for (int i = 0; i < tape.GetCount(); ++i) out.push_back(tape.At(i).rtStart);
  return out;
}

// ---- tape -------------------------------------------------------------------------------------

TEST(EnvelopeTape, RefusesNoSegmentsAndStoresJumpsFlat) {
  CEnvelopeDecimatorTape tape;
  _MP_ENVELOPE_SEGMENT s = Raw(0, 100);
  EXPECT_EQ(tape.Insert(nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(tape.Insert(&s, 0), E_INVALIDARG);
  EXPECT_EQ(tape.GetCount(), 0);
  EXPECT_EQ(tape.GetCapacity(), CEnvelopeDecimatorTape::kInitialCapacity);

  _MP_ENVELOPE_SEGMENT jump = Raw(200, 900, MP_CURVE_JUMP, 0.25f, 0.75f);
  EXPECT_EQ(tape.Insert(&jump, 1), S_FALSE);  // nothing stored before
  _MP_ENVELOPE_SEGMENT stored{};
  ASSERT_EQ(tape.GetCurrent(&stored), S_OK);
  EXPECT_EQ(stored.rtEnd, 200);
  EXPECT_EQ(stored.valEnd, 0.25f);
  EXPECT_EQ(tape.GetCurrent(nullptr), E_INVALIDARG);
}

TEST(EnvelopeTape, NewSegmentsReplaceWhatTheyOverlapInTimeOrder) {
  CEnvelopeDecimatorTape tape;
  const _MP_ENVELOPE_SEGMENT first[] = {Raw(100, 200), Raw(200, 300), Raw(300, 400), Raw(400, 500)};
  ASSERT_EQ(tape.Insert(first, 4), S_FALSE);
  // 250..350 overlaps the second and the third segment.
  const _MP_ENVELOPE_SEGMENT middle[] = {Raw(250, 280), Raw(280, 320), Raw(320, 350)};
  EXPECT_EQ(tape.Insert(middle, 3), S_OK);
  EXPECT_EQ(Starts(tape), (std::vector<REFERENCE_TIME>{100, 250, 280, 320, 400}));
  // Before everything: nothing is removed.
  const _MP_ENVELOPE_SEGMENT early[] = {Raw(10, 20), Raw(20, 50)};
  EXPECT_EQ(tape.Insert(early, 2), S_OK);
  EXPECT_EQ(Starts(tape), (std::vector<REFERENCE_TIME>{10, 20, 100, 250, 280, 320, 400}));
  // After everything.
  const _MP_ENVELOPE_SEGMENT late = Raw(900, 950);
  EXPECT_EQ(tape.Insert(&late, 1), S_OK);
  EXPECT_EQ(Starts(tape).back(), 900);
  // A last segment that jumps ends the range at its start: 400..500 stays.
  const _MP_ENVELOPE_SEGMENT jumpEnd[] = {Raw(330, 360), Raw(400, 800, MP_CURVE_JUMP)};
  EXPECT_EQ(tape.Insert(jumpEnd, 2), S_OK);
  EXPECT_EQ(Starts(tape), (std::vector<REFERENCE_TIME>{10, 20, 100, 250, 280, 330, 400, 900}));
}

TEST(EnvelopeTape, AFailedGrowthLeavesTheTapeAsItWas) {
  CEnvelopeDecimatorTape tape;
  const _MP_ENVELOPE_SEGMENT stored[] = {Raw(0, 10), Raw(10, 20)};
  ASSERT_EQ(tape.Insert(stored, 2), S_FALSE);
  ASSERT_EQ(tape.Next(), S_OK);
  // More segments than the array can count: refused before one is read.
  const _MP_ENVELOPE_SEGMENT one = Raw(0, 20);
  EXPECT_EQ(tape.Insert(&one, INT_MAX), E_OUTOFMEMORY);
  EXPECT_EQ(Starts(tape), (std::vector<REFERENCE_TIME>{0, 10}));
  EXPECT_EQ(tape.GetCursor(), 1);
  // It still grows in steps of eight.
  std::vector<_MP_ENVELOPE_SEGMENT> many;
  for (int i = 0; i < 33; ++i) many.push_back(Raw(100 + 10 * i, 105 + 10 * i));
  ASSERT_EQ(tape.Insert(many.data(), 33), S_OK);
  EXPECT_EQ(tape.GetCount(), 35);
  EXPECT_EQ(tape.GetCapacity(), 40);
}

TEST(EnvelopeTape, RemovingMovesTheCursorByWhereItStood) {
  struct Case {
    int cursor;
    REFERENCE_TIME start, end;
    int count, cursorAfter;
  };
  // Segments 0..4 start at 0, 100, ... 400, each 100 long.
  const Case cases[] = {
      {0, 250, 350, 3, 0},  // before the block: stays
      {1, 250, 350, 3, 1},  // before the block: stays
      {2, 250, 350, 3, 0},  // inside: back to 0
      {3, 250, 350, 3, 0},  // inside: back to 0
      {4, 250, 350, 3, 2},  // after: down by two
      {5, 250, 350, 3, 3},  // past the end stays past the end
      {4, 600, 700, 5, 4},  // nothing overlaps
      {4, -50, -10, 5, 4},  // before everything
  };
  for (const Case& c : cases) {
    CEnvelopeDecimatorTape tape;
    std::vector<_MP_ENVELOPE_SEGMENT> s;
    for (int i = 0; i < 5; ++i) s.push_back(Raw(100 * i, 100 * i + 99));
    ASSERT_EQ(tape.Insert(s.data(), 5), S_FALSE);
    for (int i = 0; i < c.cursor; ++i) tape.Next();
    ASSERT_EQ(tape.GetCursor(), c.cursor);
    EXPECT_EQ(tape.RemoveRange(c.start, c.end), S_OK);
    EXPECT_EQ(tape.GetCount(), c.count) << c.cursor << " " << c.start;
    EXPECT_EQ(tape.GetCursor(), c.cursorAfter) << c.cursor << " " << c.start;
  }
}

TEST(EnvelopeTape, TrimSeekAndStepping) {
  CEnvelopeDecimatorTape tape;
  EXPECT_EQ(tape.RemoveRange(0, 10), S_FALSE);
  EXPECT_EQ(tape.TrimBefore(10), S_FALSE);
  EXPECT_EQ(tape.Next(), E_FAIL);
  const _MP_ENVELOPE_SEGMENT s[] = {Raw(0, 100), Raw(100, 200), Raw(200, 300)};
  ASSERT_EQ(tape.Insert(s, 3), S_FALSE);
  EXPECT_EQ(tape.SeekTo(150), S_OK);
  EXPECT_EQ(tape.GetCursor(), 1);
  EXPECT_EQ(tape.SeekTo(5000), S_OK);
  EXPECT_EQ(tape.GetCursor(), 3);
  _MP_ENVELOPE_SEGMENT out{};
  EXPECT_EQ(tape.GetCurrent(&out), S_FALSE);
  tape.SeekTo(0);
  EXPECT_EQ(tape.Next(), S_OK);
  EXPECT_EQ(tape.Next(), S_OK);
  EXPECT_EQ(tape.Next(), S_FALSE);
  EXPECT_EQ(tape.Next(), E_FAIL);
  // The cursor on the third segment moves down with the two dropped before it.
  EXPECT_EQ(tape.TrimBefore(150), S_OK);
  EXPECT_EQ(Starts(tape), (std::vector<REFERENCE_TIME>{100, 200}));
  EXPECT_EQ(tape.GetCursor(), 2);
  tape.SeekTo(0);
  EXPECT_EQ(tape.TrimBefore(250), S_OK);
  EXPECT_EQ(tape.GetCursor(), 0);
  EXPECT_EQ(Starts(tape), (std::vector<REFERENCE_TIME>{200}));
}

// ---- options and curves -------------------------------------------------------------------

TEST(EnvelopeDecimator, OptionsAreReadAndClamped) {
  struct Case {
    const char* levels;
    const char* frequency;
    int step;
    double minimum;
  };
  const Case cases[] = {
      {nullptr, nullptr, 40, 1.0 / 128}, {nullptr, "1000", 5, 1.0 / 128}, {nullptr, "200", 5, 1.0 / 128},
      {nullptr, "20", 50, 1.0 / 128},    {nullptr, "25", 40, 1.0 / 128},  {nullptr, "30", 33, 1.0 / 128},
      {"8", nullptr, 40, 1.0 / 32},      {"20000", nullptr, 40, 1.0 / 16384}, {"100", "abc", 50, 1.0 / 100},
  };
  for (const Case& c : cases) {
    PlayedSeq played;
    if (c.levels != nullptr) PlayedSeq::SetOption("DecimationMaxLevels", c.levels);
    if (c.frequency != nullptr) PlayedSeq::SetOption("DecimationMaxFrequency", c.frequency);
    Recorder d;
    EXPECT_EQ(d.GetTickStep(), c.step) << (c.frequency ? c.frequency : "-");
    EXPECT_DOUBLE_EQ(d.GetMinimumStep(), c.minimum) << (c.levels ? c.levels : "-");
  }
}

TEST(EnvelopeDecimator, InterpolatesByCurve) {
  PlayedSeq played;
  Recorder d;
  const struct {
    _MP_CURVE_TYPE curve;
    double middle;
  } cases[] = {{MP_CURVE_LINEAR, 0.5},
               {MP_CURVE_SQUARE, 0.25},
               {MP_CURVE_INVSQUARE, 0.75},
               {MP_CURVE_SINE, 0.0},
               {MP_CURVE_JUMP, 0.0}};
  for (const auto& c : cases) {
    const _MP_ENVELOPE_SEGMENT s = played.Segment(0, 960, 0.0f, 1.0f, c.curve);
    EXPECT_DOUBLE_EQ(d.Interpolate(s, 480, s.rtStart, s.rtEnd), c.middle) << c.curve;
    // Not clamped beyond the segment.
    if (c.curve == MP_CURVE_LINEAR) EXPECT_DOUBLE_EQ(d.Interpolate(s, 1920, s.rtStart, s.rtEnd), 2.0);
  }
  const _MP_ENVELOPE_SEGMENT flat = played.Segment(480, 480, 0.3f, 0.9f, MP_CURVE_LINEAR);
  EXPECT_DOUBLE_EQ(d.Interpolate(flat, 480, flat.rtStart, flat.rtEnd), 0.3f);
}

// ---- rendering ------------------------------------------------------------------------------

TEST(EnvelopeDecimator, ALinearRiseGivesItsEndsAndStepsBetween) {
  PlayedSeq played;
  Recorder d;
  const _MP_ENVELOPE_SEGMENT s = played.Segment(0, 960, 0.0f, 1.0f, MP_CURVE_LINEAR);
  ASSERT_EQ(d.AddEnvelope(1, &s), S_OK);
  EXPECT_EQ(d.Render(0, 3840), S_OK);
  const std::vector<Point> points = d.Take();
  ASSERT_EQ(points.size(), 26u);
  EXPECT_EQ(points.front(), (Point{0.0, 0, TRUE}));
  for (std::size_t i = 1; i <= 24; ++i) {
    EXPECT_EQ(points[i].tick, static_cast<TIME>(40 * i));
    EXPECT_FALSE(points[i].boundary);
    EXPECT_NEAR(points[i].value - points[i - 1].value, 40.0 / 960.0, 1e-6);
  }
  EXPECT_EQ(points.back(), (Point{1.0, 960, TRUE}));
}

TEST(EnvelopeDecimator, SmallChangesJumpsAndSinesGiveOnlyTheirBoundaries) {
  PlayedSeq played;
  struct Case {
    _MP_ENVELOPE_SEGMENT segment;
    std::vector<Point> expected;
  };
  const float a = 0.5f, b = 0.5f + 1.0f / 256;
  const Case cases[] = {
      {played.Segment(0, 960, a, b, MP_CURVE_LINEAR), {{a, 0, TRUE}, {b, 960, TRUE}}},
      {played.Segment(100, 960, 0.2f, 0.9f, MP_CURVE_JUMP), {{0.2f, 100, TRUE}}},
      {played.Segment(100, 960, 0.2f, 0.9f, MP_CURVE_SINE), {{0.2f, 100, TRUE}}},
  };
  for (const Case& c : cases) {
    Recorder d;
    ASSERT_EQ(d.AddEnvelope(1, &c.segment), S_OK);
    EXPECT_EQ(d.Render(0, 3840), S_OK);
    EXPECT_EQ(d.Take(), c.expected) << c.segment.iCurve;
  }
}

TEST(EnvelopeDecimator, RangesBeforeTheEnvelopeLoopsAndFlushes) {
  PlayedSeq played;
  Recorder d;
  const _MP_ENVELOPE_SEGMENT s[] = {played.Segment(960, 1920, 0.2f, 0.2f, MP_CURVE_LINEAR),
                                    played.Segment(1920, 1920, 0.9f, 0.9f, MP_CURVE_JUMP)};
  ASSERT_EQ(d.AddEnvelope(2, s), S_OK);
  EXPECT_EQ(d.Render(960, 960), S_FALSE);
  EXPECT_EQ(d.Render(0, 960), S_OK);
  EXPECT_TRUE(d.Take().empty());
  EXPECT_EQ(d.Cursor(), 0);

  const std::vector<Point> pass = {{0.2f, 960, TRUE}, {0.2f, 1920, TRUE}, {0.9f, 1920, TRUE}};
  EXPECT_EQ(d.Render(960, 3840), S_OK);
  EXPECT_EQ(d.Take(), pass);
  EXPECT_EQ(d.Render(3840, 4800), S_OK);
  EXPECT_TRUE(d.Take().empty());
  // Back to the start of the loop: the boundaries again.
  EXPECT_EQ(d.Render(0, 3840), S_OK);
  EXPECT_EQ(d.Take(), pass);

  EXPECT_DOUBLE_EQ(d.Last(), 0.9f);
  EXPECT_EQ(d.FlushEnvelope(0, 960), S_OK);
  EXPECT_DOUBLE_EQ(d.Last(), 0.5);
  EXPECT_EQ(d.FlushEnvelope(0, played.At(4000)), S_OK);
  EXPECT_EQ(d.FlushEnvelope(0, 10), S_FALSE);  // empty now
  EXPECT_EQ(d.AddEnvelope(0, s), E_INVALIDARG);
  EXPECT_EQ(d.AddEnvelope(1, nullptr), E_INVALIDARG);
}

// The points do not depend on how the pump cuts the time into windows.
TEST(EnvelopeDecimator, WindowsOfAnySizeGiveTheSamePoints) {
  PlayedSeq played;
  const _MP_ENVELOPE_SEGMENT s[] = {
      played.Segment(0, 960, 0.0f, 1.0f, MP_CURVE_LINEAR),      played.Segment(960, 960, 0.3f, 0.3f, MP_CURVE_JUMP),
      played.Segment(960, 1920, 0.3f, 0.9f, MP_CURVE_SQUARE),   played.Segment(1920, 2400, 0.9f, 0.1f, MP_CURVE_SINE),
      played.Segment(2400, 3600, 0.1f, 0.8f, MP_CURVE_INVSQUARE), played.Segment(3600, 3700, 0.8f, 0.8f, MP_CURVE_LINEAR),
  };
  Recorder whole;
  ASSERT_EQ(whole.AddEnvelope(6, s), S_OK);
  whole.Render(0, 4800);
  const std::vector<Point> expected = whole.Take();
  ASSERT_GT(expected.size(), 40u);
  for (TIME window : {1, 7, 40, 100, 333, 960}) {
    Recorder d;
    ASSERT_EQ(d.AddEnvelope(6, s), S_OK);
    for (TIME t = 0; t < 4800; t += window) d.Render(t, t + window);
    EXPECT_EQ(d.Take(), expected) << window;
  }
}

// Segments delivered while playing: the ones already played are dropped, and an envelope that
// starts earlier than what was played (a loop) is taken whole.
TEST(EnvelopeDecimator, PlayedSegmentsAreDroppedWhenNewOnesArrive) {
  PlayedSeq played;
  Recorder d;
  const _MP_ENVELOPE_SEGMENT first[] = {played.Segment(0, 960, 0.2f, 0.2f, MP_CURVE_LINEAR),
                                        played.Segment(960, 1920, 0.4f, 0.4f, MP_CURVE_LINEAR)};
  ASSERT_EQ(d.AddEnvelope(2, first), S_OK);
  d.Render(0, 1000);
  d.Take();
  const _MP_ENVELOPE_SEGMENT next = played.Segment(1920, 2880, 0.6f, 0.6f, MP_CURVE_LINEAR);
  ASSERT_EQ(d.AddEnvelope(1, &next), S_OK);
  d.Render(1000, 3000);
  // The segment that ends where the new one starts counts as overlapped and is replaced.
  EXPECT_EQ(d.Take(), (std::vector<Point>{{0.6f, 1920, TRUE}, {0.6f, 2880, TRUE}}));
  const _MP_ENVELOPE_SEGMENT again = played.Segment(0, 960, 0.7f, 0.7f, MP_CURVE_LINEAR);
  ASSERT_EQ(d.AddEnvelope(1, &again), S_OK);
  d.Render(0, 960 + 1);
  EXPECT_EQ(d.Take(), (std::vector<Point>{{0.7f, 0, TRUE}, {0.7f, 960, TRUE}}));
}

// The points of one pass over [0, end) by the rule: each segment's start, then its samples every
// tick step from its start tick, each sent when it moved more than the minimum step from the last
// value sent, then its end; jumps and sines give their start alone. Times through the converter,
// one conversion per sample.
std::vector<Point> ByTheRule(const std::vector<_MP_ENVELOPE_SEGMENT>& segments, TIME end, int step, double minimum) {
  ITimeConvert* converter = CEnvelopeSegmentDecimator::TransportConverter();
  std::vector<Point> out;
  double last = 0.0;
  for (_MP_ENVELOPE_SEGMENT s : segments) {
    if (s.iCurve == MP_CURVE_JUMP) {
      s.rtEnd = s.rtStart;
      s.valEnd = s.valStart;
    }
    const TIME startTick = CEnvelopeSegmentDecimator::ToTick(converter, s.rtStart);
    const TIME endTick = CEnvelopeSegmentDecimator::ToTick(converter, s.rtEnd);
    if (startTick >= end) break;
    out.push_back({s.valStart, startTick, TRUE});
    last = s.valStart;
    if (s.iCurve == MP_CURVE_JUMP || s.iCurve == MP_CURVE_SINE) continue;
    for (TIME t = startTick; t <= std::min(endTick, end - 1); t += step) {
      const double v = CEnvelopeSegmentDecimator::ValueAt(s, CEnvelopeSegmentDecimator::ToRefTime(converter, t));
      if (std::fabs(v - last) > minimum) {
        out.push_back({v, t, FALSE});
        last = v;
      }
    }
    if (endTick >= end) break;
    out.push_back({s.valEnd, endTick, TRUE});
    last = s.valEnd;
  }
  return out;
}

// Many random envelopes over a tempo map that changes inside their segments, played in windows
// of random sizes: every point is the rule's, bit for bit.
TEST(EnvelopeDecimator, RandomEnvelopesGiveTheRulesPointsExactly) {
  PlayedSeq played;
  std::mt19937 random(66);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  constexpr TIME kEnd = 960 * 40;
  for (int i = 1; i < 12; ++i) {
    TempoEntry entry;
    entry.tempo = uniform(3000, 30000);
    entry.tick = i * 3000 + uniform(-500, 500);
    ASSERT_TRUE(played.seq->GetTempoMap()->AddTempo(played.seq, entry, nullptr));
  }
  const _MP_CURVE_TYPE curves[] = {MP_CURVE_LINEAR, MP_CURVE_SQUARE, MP_CURVE_INVSQUARE, MP_CURVE_JUMP, MP_CURVE_SINE};
  std::size_t sampled = 0;
  for (int envelope = 0; envelope < 150; ++envelope) {
    std::vector<_MP_ENVELOPE_SEGMENT> segments;
    // Boundaries anywhere between ticks, segments from none to many steps long.
    REFERENCE_TIME at = played.At(uniform(0, 200)) + uniform(-3000, 3000);
    float value = static_cast<float>(uniform(0, 1000)) / 1000.0f;
    while (at < played.At(kEnd + 2000)) {
      const int lengths[] = {0, uniform(1, 39), uniform(40, 400), uniform(400, 6000)};
      const REFERENCE_TIME next = std::max<REFERENCE_TIME>(
          at, played.At(CEnvelopeSegmentDecimator::ToTick(played.seq->GetTimeServer(), at) + lengths[uniform(0, 3)]) +
                  uniform(-3000, 3000));
      const float target = uniform(0, 4) == 0 ? value : static_cast<float>(uniform(0, 1000)) / 1000.0f;
      segments.push_back({at, next, value, target, curves[uniform(0, 4)], 0});
      at = next + (uniform(0, 3) == 0 ? uniform(0, 50000) : 0);
      value = uniform(0, 2) == 0 ? target : static_cast<float>(uniform(0, 1000)) / 1000.0f;
    }
    Recorder d;
    ASSERT_EQ(d.AddEnvelope(static_cast<ULONG>(segments.size()), segments.data()), S_OK);
    const int window = uniform(0, 2) == 0 ? 960 : uniform(1, 2000);
    for (TIME t = 0; t < kEnd; t += window) d.Render(t, std::min(t + window, kEnd));
    const std::vector<Point> expected = ByTheRule(segments, kEnd, d.GetTickStep(), d.GetMinimumStep());
    const std::vector<Point> points = d.Take();
    ASSERT_EQ(points.size(), expected.size()) << envelope;
    for (std::size_t k = 0; k < points.size(); ++k) {
      // Exactly: the same bits, not nearly the same value.
      ASSERT_EQ(std::memcmp(&points[k].value, &expected[k].value, sizeof(double)), 0) << envelope << " " << points[k];
      ASSERT_EQ(points[k].tick, expected[k].tick) << envelope << " " << k;
      ASSERT_EQ(points[k].boundary, expected[k].boundary) << envelope << " " << k;
      sampled += points[k].boundary ? 0 : 1;
    }
  }
  EXPECT_GT(sampled, 3000u);
}

// A tempo edit between two windows moves the bounds of the segment being played and of those
// after it: the next window places them by the edited map, and so does a pass from the start.
TEST(EnvelopeDecimator, ATempoEditBetweenWindowsMovesTheBoundsItShould) {
  struct Case {
    const char* edit;
    void (*apply)(CSeq* seq);
  };
  static const Case cases[] = {
      {"a faster tempo added at the start",
       [](CSeq* seq) { ASSERT_TRUE(seq->GetTempoMap()->AddTempo(seq, TempoEntry{24000, 0}, nullptr)); }},
      {"the one entry set slower without a recompute",
       [](CSeq* seq) { ASSERT_TRUE(seq->GetTempoMap()->SetEntry(0, TempoEntry{6000, 0}, nullptr)); }},
      {"a change inside the played segment",
       [](CSeq* seq) { ASSERT_TRUE(seq->GetTempoMap()->AddTempo(seq, TempoEntry{5000, 1200}, nullptr)); }},
      {"the map swapped with another (undo)",
       [](CSeq* seq) {
         CTempoMap* other = CTempoMap::Create(nullptr);
         ASSERT_NE(other, nullptr);
         ASSERT_TRUE(other->ResetToTempo(nullptr, TempoEntry{9000, 0}));
         ASSERT_TRUE(other->AddTempo(nullptr, TempoEntry{18000, 2000}, nullptr));
         seq->GetTempoMap()->Swap(*other);
         seq->GetTempoMap()->RecalcTimes(seq, 0);
         CTempoMap::Destroy(other);
       }},
      {"time inserted before the next segment",
       [](CSeq* seq) {
         CTempoMap* map = seq->GetTempoMap();
         ASSERT_TRUE(map->AddTempo(seq, TempoEntry{15000, 1100}, nullptr));
         ASSERT_TRUE(map->InsertTime(seq, 1050, 1, 960));
       }},
  };
  for (const Case& c : cases) {
    PlayedSeq played;
    // Flat segments give their bounds alone; the last one rises and is sampled.
    const std::vector<_MP_ENVELOPE_SEGMENT> segments = {
        played.Segment(0, 960, 0.2f, 0.2f, MP_CURVE_LINEAR), played.Segment(960, 2880, 0.4f, 0.4f, MP_CURVE_LINEAR),
        played.Segment(2880, 4800, 0.6f, 0.6f, MP_CURVE_LINEAR), played.Segment(4800, 9600, 0.1f, 0.9f, MP_CURVE_LINEAR)};
    Recorder d;
    ASSERT_EQ(d.AddEnvelope(static_cast<ULONG>(segments.size()), segments.data()), S_OK);
    constexpr TIME kCut = 1000;
    constexpr TIME kEnd = 40000;
    d.Render(0, kCut);
    EXPECT_EQ(d.Take(), (std::vector<Point>{{0.2f, 0, TRUE}, {0.2f, 960, TRUE}, {0.4f, 960, TRUE}})) << c.edit;

    c.apply(played.seq);
    const std::vector<Point> rule = ByTheRule(segments, kEnd, d.GetTickStep(), d.GetMinimumStep());
    ASSERT_NE(rule[3].tick, 2880) << c.edit << ": the edit must move the played segment's end";
    // The first segment is behind: the rule's points of the others from the cut on.
    std::vector<Point> next;
    for (const Point& p : ByTheRule({segments.begin() + 1, segments.end()}, kEnd, d.GetTickStep(), d.GetMinimumStep())) {
      if (p.tick >= kCut) next.push_back(p);
    }
    for (TIME t = kCut; t < kEnd; t += 960) d.Render(t, std::min(t + 960, kEnd));
    EXPECT_EQ(d.Take(), next) << c.edit;

    // Played again from the start (a loop), every point is the edited map's.
    for (TIME t = 0; t < kEnd; t += 960) d.Render(t, std::min(t + 960, kEnd));
    EXPECT_EQ(d.Take(), rule) << c.edit;
  }
}

// Sample times are kept from run to run for the ticks they belong to: the same ticks sampled
// again after a tempo edit, or on another sequence's map, take that map's times.
TEST(EnvelopeDecimator, TheSameTicksSampledOnAnotherMapTakeItsTimes) {
  PlayedSeq played;
  const std::vector<_MP_ENVELOPE_SEGMENT> segments = {played.Segment(0, 1920, 0.0f, 1.0f, MP_CURVE_LINEAR)};
  auto passIsTheRules = [&](const char* when) {
    Recorder d;
    ASSERT_EQ(d.AddEnvelope(1, segments.data()), S_OK);
    d.Render(0, 960);
    const std::vector<Point> points = d.Take();
    const std::vector<Point> expected = ByTheRule(segments, 960, d.GetTickStep(), d.GetMinimumStep());
    ASSERT_EQ(points.size(), 24u) << when;  // the start and every step after it
    ASSERT_EQ(points.size(), expected.size()) << when;
    for (std::size_t k = 0; k < points.size(); ++k) {
      ASSERT_EQ(std::memcmp(&points[k].value, &expected[k].value, sizeof(double)), 0) << when << " " << points[k];
      ASSERT_EQ(points[k].tick, expected[k].tick) << when << " " << k;
    }
  };
  passIsTheRules("at first");
  ASSERT_TRUE(played.seq->GetTempoMap()->SetEntry(0, TempoEntry{6000, 0}, nullptr));
  passIsTheRules("after the edit");
  {
    PlayedSeq other;  // now the played sequence, at its own tempo
    passIsTheRules("on another sequence");
  }
}

TEST(EnvelopeDecimator, NothingRendersWithoutAPlayedSequence) {
  Recorder d;
  const _MP_ENVELOPE_SEGMENT s = Raw(0, 5000000);
  ASSERT_EQ(d.AddEnvelope(1, &s), S_OK);
  EXPECT_EQ(d.Render(0, 960), S_OK);
  EXPECT_TRUE(d.Take().empty());
}

}  // namespace
