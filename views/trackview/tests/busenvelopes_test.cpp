// The node lists of bus envelopes: segments, joints, jumps, the closing node, streams without
// events or without a shape first, and selection marks kept across a rebuild.
#include <gtest/gtest.h>

#include <cmath>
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
