// The node lists of bus envelopes: segments, joints, jumps, the closing node, streams without
// events or without a shape first, and selection marks kept across a rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/selection/shapecache.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "views/trackview/busenvelopes.h"

using namespace kv::trackview;

namespace {

class BusEnvelopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = std::make_unique<CKorvantaDoc>();
    track = CTrack::Create(doc->GetSeq(), 0, 0);
    stream = CStream::Create(track, 1, CStream::kClipStream);
    converter = doc->GetSeq()->GetTimeConverter();
  }
  CXTime Seconds(double s) {
    CXTime t(converter);
    t.SetSeconds(s);
    return t;
  }
  void AddShape(double start, double length, double v0, double v1, int curve) {
    CShapeEvent* shape = CShapeEvent::Create(converter);
    shape->SetStart(Seconds(start));
    shape->SetDuration(Seconds(length));
    shape->SetStartValue(v0);
    shape->SetEndValue(v1);
    shape->SetCurve(curve);
    CEvent event(*shape);
    CShapeEvent::Destroy(shape);
    ASSERT_TRUE(stream->InsertEventAt(stream->GetEventCount(), &event));
  }
  // A segment end within 1000 samples and 0.05 of the value takes the next start.
  HitsLastNodeFn Tolerance() {
    return [](CShapeCache* cache, LONGLONG uticks, double value) {
      if (cache->m_nodes.empty() || cache->m_nodes.back().m_kind != kNodeEnd) return false;
      const CShapeCacheItem& last = cache->m_nodes.back();
      const CXTime at(last.m_time.GetValue().GetConverter(), XTimeUTicks{uticks});
      return std::llabs(last.GetSamples() - at.GetSamples(nullptr, 0)) < 1000 && std::abs(last.m_value - value) < 0.05;
    };
  }
  std::vector<int> Kinds() {
    std::vector<int> kinds;
    for (const CShapeCacheItem& node : cache.m_nodes) kinds.push_back(node.m_kind);
    return kinds;
  }

  std::unique_ptr<CKorvantaDoc> doc;
  CTrack* track = nullptr;
  CStream* stream = nullptr;
  ITimeConvert* converter = nullptr;
  CShapeCache cache;
};

TEST_F(BusEnvelopeTest, SegmentsJointsAndTheClosingNode) {
  AddShape(0.0, 1.0, 0.0, 1.0, kCurveLinear);
  AddShape(1.0, 1.0, 1.0, 0.5, kCurveLinear);
  ASSERT_TRUE(RebuildCache(&cache, stream, Tolerance(), 0));
  EXPECT_EQ(Kinds(), (std::vector<int>{0, 2, 4, 3, 0}));
  std::vector<double> values;
  std::vector<int> events;
  for (const CShapeCacheItem& node : cache.m_nodes) {
    values.push_back(node.m_value);
    events.push_back(node.m_eventIndex);
  }
  EXPECT_EQ(values, (std::vector<double>{0.0, 0.0, 1.0, 0.5, 0.5}));
  EXPECT_EQ(events, (std::vector<int>{-1, 0, 1, 1, -1}));
  EXPECT_EQ(cache.m_nodes.back().GetSamples(), kClosingSample);
  EXPECT_EQ(cache.m_pStream, stream);
  EXPECT_EQ(cache.m_filled, 1);

  // Without the joint test the second start stands on its own.
  ASSERT_TRUE(RebuildCache(&cache, stream, nullptr, 1));
  EXPECT_EQ(Kinds(), (std::vector<int>{0, 2, 3, 2, 3, 0}));
  EXPECT_EQ(cache.m_nodes.back().m_taper, 1);

  // A jump is one node.
  AddShape(3.0, 0.0, 0.2, 0.2, kCurveJump);
  ASSERT_TRUE(RebuildCache(&cache, stream, Tolerance(), 0));
  EXPECT_EQ(Kinds(), (std::vector<int>{0, 2, 4, 3, 1, 0}));
  EXPECT_DOUBLE_EQ(cache.m_nodes.back().m_value, 0.2);
}

TEST_F(BusEnvelopeTest, NoEventsOrNoShapeFirst) {
  ASSERT_TRUE(RebuildCache(&cache, stream, Tolerance(), 0));
  ASSERT_EQ(Kinds(), (std::vector<int>{0}));
  EXPECT_DOUBLE_EQ(cache.m_nodes.front().m_value, 0.5);
  EXPECT_EQ(cache.m_nodes.front().m_eventIndex, -1);
  EXPECT_EQ(cache.m_nodes.front().GetSamples(), 0);

  CEvent note(CEvent::kNote, 60, 100);
  ASSERT_TRUE(stream->InsertEventAt(0, &note));
  AddShape(0.0, 1.0, 0.0, 1.0, kCurveLinear);
  EXPECT_FALSE(RebuildCache(&cache, stream, Tolerance(), 0));
  EXPECT_TRUE(cache.m_nodes.empty());
}

TEST_F(BusEnvelopeTest, SelectedMarksSurviveWhenKindAndEventMatch) {
  AddShape(0.0, 1.0, 0.0, 1.0, kCurveLinear);
  AddShape(2.0, 1.0, 0.3, 0.6, kCurveLinear);
  ASSERT_TRUE(RebuildCache(&cache, stream, Tolerance(), 0));
  ASSERT_EQ(Kinds(), (std::vector<int>{0, 2, 3, 2, 3, 0}));
  std::next(cache.m_nodes.begin(), 1)->m_selected = 1;
  std::next(cache.m_nodes.begin(), 3)->m_selected = 1;
  // The second segment now starts on the first one's end: from position 3 on the kinds move.
  stream->RemoveEvents(1, 1, 0);
  AddShape(1.0, 1.0, 1.0, 0.6, kCurveLinear);
  ASSERT_TRUE(RebuildCache(&cache, stream, Tolerance(), 0));
  ASSERT_EQ(Kinds(), (std::vector<int>{0, 2, 4, 3, 0}));
  std::vector<int> selected;
  for (const CShapeCacheItem& node : cache.m_nodes) selected.push_back(node.m_selected);
  EXPECT_EQ(selected, (std::vector<int>{0, 1, 0, 0, 0}));

  // The caches a hint empties rebuild with their marks; fewer shapes leave fewer nodes.
  std::next(cache.m_nodes.begin(), 2)->m_selected = 1;
  cache.Clear();
  ASSERT_TRUE(RebuildCache(&cache, stream, Tolerance(), 0));
  selected.clear();
  for (const CShapeCacheItem& node : cache.m_nodes) selected.push_back(node.m_selected);
  EXPECT_EQ(selected, (std::vector<int>{0, 1, 1, 0, 0}));
  stream->RemoveEvents(1, 1, 0);
  ASSERT_TRUE(RebuildCache(&cache, stream, Tolerance(), 0));
  EXPECT_EQ(Kinds(), (std::vector<int>{0, 2, 3, 0}));
}

}  // namespace

#include "platform/ui/recorder.h"

namespace {

constexpr LONGLONG kQuarter = 960LL * 65536;

class BusDrawingTest : public BusEnvelopeTest {
 protected:
  // 100 pixels a quarter note: at 120 beats a minute a second is 200 pixels.
  BusEnvelopeView View(LONGLONG origin) {
    BusEnvelopeView view;
    view.pixelOf = [](LONGLONG d) { return static_cast<int>(d * 100 / kQuarter); };
    view.timeOfX = [](int x) { return static_cast<LONGLONG>(x) * kQuarter / 100; };
    view.origin = origin;
    view.clientWidth = 1000;
    view.sequenceEnd = 40 * kQuarter;
    view.streamEnd = 8 * kQuarter;
    return view;
  }
  std::vector<std::string> Draw(LONGLONG origin, BOOL current, const std::vector<std::string>& names) {
    kv::ui::CRecordingDC dc(1000, 100);
    BusEnvelopePainter painter(View(origin), RGB(0, 0, 255), current);
    painter.DrawEnvelope(&dc, RECT{0, 0, 1000, 100}, &cache);
    return dc.Recorder().Lines(names);
  }
  // The pixel of a time in seconds at origin 0.
  int X(double seconds) { return static_cast<int>(Seconds(seconds).GetUTicks() * 100 / kQuarter); }
  static std::string Box(int x, int y, const char* colour) {
    return "FillSolidRect(" + std::to_string(x - 3) + "," + std::to_string(y - 3) + "," + std::to_string(x + 3) + "," +
           std::to_string(y + 3) + "," + colour + ")";
  }
  static int Count(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

TEST_F(BusDrawingTest, StepsLinesCurvesAndHandles) {
  AddShape(0.5, 1.0, 0.0, 1.0, kCurveLinear);
  AddShape(2.0, 1.0, 0.2, 0.8, kCurveSlowStart);
  AddShape(3.5, 0.004, 0.5, 0.1, kCurveFastStart);  // under 2 pixels
  ASSERT_TRUE(RebuildCache(&cache, stream, Tolerance(), 0));
  std::next(cache.m_nodes.begin(), 1)->m_selected = 1;
  const auto lines = Draw(0, FALSE, {"SelectObject", "MoveTo", "LineTo", "Polyline", "FillSolidRect"});
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  // The envelope's pen, dotted steps between the shapes and on to the right edge.
  EXPECT_EQ(lines.front(), "SelectObject(pen solid 1 #0000FF)") << all;
  EXPECT_GE(Count(lines, "SelectObject(pen dot"), 3) << all;
  // The straight segment, and the short curve as a line.
  const std::string line = "MoveTo(" + std::to_string(X(0.5)) + ",100)\nLineTo(" + std::to_string(X(1.5)) + ",0)";
  EXPECT_NE(all.find(line), std::string::npos) << all;
  EXPECT_NE(all.find("MoveTo(" + std::to_string(X(3.5)) + ",50)\nLineTo(" + std::to_string(X(3.504)) + ",90)"),
            std::string::npos)
      << all;
  // One polyline for the curve, a point per pixel.
  ASSERT_EQ(Count(lines, "Polyline("), 1) << all;
  for (const auto& l : lines)
    if (l.rfind("Polyline(", 0) == 0) {
      const std::size_t points = static_cast<std::size_t>(std::count(l.begin(), l.end(), ' ')) + 1;
      EXPECT_EQ(points, static_cast<std::size_t>(X(3.0) - X(2.0) + 1)) << l;
      EXPECT_EQ(l.rfind("Polyline(" + std::to_string(X(2.0)) + ",80 ", 0), 0u) << l;
      EXPECT_NE(l.find(" " + std::to_string(X(3.0)) + ",20)"), std::string::npos) << l;
    }
  // The handles: 6 pixels square, white when selected, lightened and darkened edges.
  EXPECT_NE(all.find(Box(X(0.5), 100, "#FFFFFF")), std::string::npos) << all;
  EXPECT_NE(all.find(Box(X(1.5), 0, "#0000FF")), std::string::npos) << all;
  EXPECT_GE(Count(lines, "SelectObject(pen solid 1 #7373FF)"), 6) << all;
  EXPECT_GE(Count(lines, "SelectObject(pen solid 1 #0000BF)"), 6) << all;
  EXPECT_EQ(Count(lines, "FillSolidRect("), 6) << all;
  EXPECT_EQ(Draw(0, TRUE, {"SelectObject"}).front(), "SelectObject(pen solid 2 #0000FF)");
}

TEST_F(BusDrawingTest, TheIndexFindsTheStartNodeTheListWouldFind) {
  for (int i = 0; i < 20; ++i) AddShape(i * 0.5, 0.25, 0.1 * (i % 10), 0.05 * (i % 10), i % 4 == 0 ? kCurveJump : kCurveLinear);
  ASSERT_TRUE(RebuildCache(&cache, stream, Tolerance(), 0));
  BusNodeIndex index;
  index.Build(&cache);
  ASSERT_TRUE(index.Matches(&cache));
  for (double s : {0.0, 0.1, 0.25, 0.5, 3.3, 9.74, 9.75, 12.0}) {
    const LONGLONG samples = Seconds(s).GetSamples(nullptr, 0);
    CShapeCacheItem* start = cache.FindSegmentStart(samples);
    if (start == nullptr) start = cache.FindNodeAtOrAfter(samples);
    const auto found = index.StartAt(&cache, samples);
    EXPECT_EQ(found == cache.m_nodes.end() ? nullptr : &*found, start) << s;
    // The drawing is the same with and without the index.
    kv::ui::CRecordingDC a(1000, 100), b(1000, 100);
    BusEnvelopeView view = View(Seconds(s).GetUTicks());
    BusEnvelopePainter(view, RGB(0, 0, 255), FALSE).DrawEnvelope(&a, RECT{0, 0, 1000, 100}, &cache);
    BusEnvelopePainter(view, RGB(0, 0, 255), FALSE).DrawEnvelope(&b, RECT{0, 0, 1000, 100}, &cache, &index);
    EXPECT_EQ(a.Lines(), b.Lines()) << s;
  }
  cache.m_nodes.pop_back();
  EXPECT_FALSE(index.Matches(&cache));
}

TEST_F(BusDrawingTest, TheSelectionBandCoversTheSelectedRangeInView) {
  kv::ui::CRecordingDC dc(1000, 100);
  BusEnvelopePainter painter(View(2 * kQuarter), RGB(0, 0, 255), FALSE);
  painter.DrawSelectionBand(&dc, RECT{0, 20, 1000, 60}, kQuarter, 5 * kQuarter, 40);
  // Tiles of the dots from the origin (x 0) to 5 quarters (x 300), the row's height.
  int left = 1000, right = 0;
  for (const auto& call : dc.Recorder().Calls()) {
    if (call.name != "BitBlt") continue;
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(call.args.c_str(), "%d,%d,%d,%d", &x, &y, &w, &h), 4) << call.args;
    EXPECT_EQ(y, 20);
    EXPECT_EQ(h, 40);
    left = std::min(left, x);
    right = std::max(right, x + w);
  }
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 300);
  dc.Recorder().Clear();
  painter.DrawSelectionBand(&dc, RECT{0, 20, 1000, 60}, 0, kQuarter, 40);  // before the view
  EXPECT_TRUE(dc.Recorder().Lines({"BitBlt"}).empty());
}

TEST_F(BusDrawingTest, AnEnvelopeWithoutEventsShowsItsValueWhereverTheViewIs) {
  ASSERT_TRUE(RebuildCache(&cache, stream, Tolerance(), 0));
  // At the origin: from time 0 to the stream's end at half height.
  const auto atStart = Draw(0, FALSE, {"MoveTo", "LineTo"});
  EXPECT_EQ(atStart, (std::vector<std::string>{"MoveTo(0,50)", "LineTo(800,50)", "LineTo(800,50)"}));
  // Scrolled on, the flat line still crosses the view.
  const auto scrolled = Draw(20 * kQuarter, FALSE, {"MoveTo", "LineTo"});
  EXPECT_EQ(scrolled, (std::vector<std::string>{"MoveTo(0,50)", "LineTo(1000,50)"}));
}

}  // namespace
