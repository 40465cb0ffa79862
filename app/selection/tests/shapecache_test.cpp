// The envelope panes' prepared nodes: value and display position, the neutral position, node
// lookups by sample position, and the node selection kept across a rebuild.
#include "app/selection/shapecache.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/framework/appsettings.h"
#include "app/shell/valuehelpers.h"
#include "core/seq.h"
#include "core/timeserver.h"
#include "app/selection/fadertaperparam.h"

namespace {

constexpr double kUnity = 101.0 / 127.0;

class ShapeCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seq = CSeq::Create(nullptr);
    ASSERT_NE(seq, nullptr);
  }
  void TearDown() override {
    CSeq::Destroy(seq);
    kv::app::ResetSettings();
  }
  CShapeCacheItem NodeAt(LONGLONG samples, int eventIndex, int kind = 1) {
    CXTime t(seq->GetTimeConverter());
    t.SetSamples(samples, 0);
    CXTimeCache time;
    time.Set(t);
    CShapeCacheItem item;
    item.Set(kind, time, 0.5, eventIndex, true);
    return item;
  }
  // Nodes at samples 0, 100 and 200 with event indices 0, 1, 2.
  void Fill(CShapeCache& cache) {
    for (int i = 0; i < 3; ++i) cache.m_nodes.push_back(NodeAt(100 * i, i));
  }
  CSeq* seq = nullptr;
};

TEST_F(ShapeCacheTest, ValuesAndDisplayPositions) {
  CShapeCacheItem taper;
  taper.m_taper = 1;
  EXPECT_NEAR(taper.ValueToPosition(kUnity), 0.5, 1e-6);  // unity gain halved
  EXPECT_NEAR(taper.ValueToPosition(1.0), 1.0, 1e-9);     // gain 2 halved
  EXPECT_NEAR(taper.PositionToValue(0.5), kUnity, 1e-6);
  taper.SetValue(0.5, false);
  EXPECT_NEAR(taper.m_value, kUnity, 1e-6);
  taper.SetValue(0.25, true);
  EXPECT_EQ(taper.m_value, 0.25);
  taper.m_inverted = 1;
  EXPECT_NEAR(taper.ValueToPosition(kUnity), 0.5, 1e-6);
  EXPECT_NEAR(taper.ValueToPosition(1.0), 0.0, 1e-9);

  for (int inverted : {0, 1}) {
    CShapeCacheItem linear;
    linear.m_inverted = inverted;
    for (double v : {0.0, 0.2, 0.5, 0.9, 1.0}) {
      EXPECT_DOUBLE_EQ(linear.PositionToValue(linear.ValueToPosition(v)), v) << inverted;
    }
    linear.SetValue(0.3, false);
    EXPECT_EQ(linear.m_value, 0.3);
  }
}

TEST_F(ShapeCacheTest, DragStartsAreKeptByNodePosition) {
  CShapeCache cache;
  Fill(cache);
  std::next(cache.m_nodes.begin())->m_value = 0.7;
  cache.MarkAllDragStart();
  // The drag moves the node; its start stays where the gesture found it.
  CShapeCacheItem& dragged = *std::next(cache.m_nodes.begin());
  dragged.m_value = 0.1;
  CXTime later(seq->GetTimeConverter());
  later.SetSamples(150, 0);
  dragged.m_time.Set(later);
  EXPECT_EQ(cache.DragStartOf(dragged).value, 0.7);
  EXPECT_EQ(cache.DragStartOf(dragged).time.GetSamples(nullptr, 0), 100);
  EXPECT_EQ(cache.DragStartOf(cache.m_nodes.back()).value, 0.5);
  EXPECT_EQ(cache.DragStartOf(cache.m_nodes.back()).time.GetSamples(nullptr, 0), 200);
  // A node of another cache, or one that came after the gesture began, has none.
  const CShapeCacheItem elsewhere = NodeAt(100, 1);
  EXPECT_EQ(cache.DragStartOf(elsewhere).value, 0.0);
  cache.m_nodes.push_back(NodeAt(300, 3));
  EXPECT_EQ(cache.DragStartOf(cache.m_nodes.back()).value, 0.0);
  EXPECT_EQ(cache.DragStartOf(cache.m_nodes.back()).time.GetConverter(), nullptr);
}

// Spare nodes sit behind the nodes; what is added or taken away in front of them must neither
// lose them nor give a node the converter of the spare one it displaces.
TEST_F(ShapeCacheTest, NodesChangedInFrontOfSpareOnesKeepTheirOwn) {
  CSeq* other = CSeq::Create(nullptr);
  ASSERT_NE(other, nullptr);
  CShapeCache cache;
  Fill(cache);
  for (auto& item : cache.m_nodes) item.m_selected = 1;
  cache.Clear();
  CXTime t(other->GetTimeConverter());
  t.SetSamples(100, 0);
  CXTimeCache time;
  time.Set(t);
  CShapeCacheItem foreign;
  foreign.Set(1, time, 0.5, 0, true);
  cache.m_nodes.push_back(foreign);
  cache.m_nodes.emplace_back();
  EXPECT_EQ(cache.m_nodes.front().m_time.GetValue().GetConverter(), other->GetTimeConverter());
  EXPECT_EQ(cache.m_nodes.back().m_time.GetValue().GetConverter(), nullptr);
  cache.m_nodes.pop_back();
  cache.m_nodes.clear();
  EXPECT_TRUE(cache.m_nodes.empty());
  // The spare nodes are still there with their marks.
  Fill(cache);
  cache.Restore();
  std::vector<int> selected;
  for (const auto& item : cache.m_nodes) selected.push_back(item.m_selected);
  EXPECT_EQ(selected, (std::vector<int>{1, 1, 1}));
  for (const auto& item : cache.m_nodes) EXPECT_EQ(item.m_time.GetValue().GetConverter(), seq->GetTimeConverter());
  cache.m_nodes.clear();
  CSeq::Destroy(other);
}

TEST_F(ShapeCacheTest, NeutralPositionAndLeftOnTop) {
  using namespace kv::param;
  CShapeCache cache;
  cache.m_paramInfo.mpdMinValue = 0.0f;
  cache.m_paramInfo.mpdMaxValue = 0.0f;
  cache.m_paramType = kGainA;
  EXPECT_TRUE(IsFaderTaperParam(cache));
  EXPECT_NEAR(cache.GetNeutralPosition(), kUnity, 1e-12);
  cache.m_paramType = kPanA;
  EXPECT_FALSE(IsFaderTaperParam(cache));
  EXPECT_EQ(cache.GetNeutralPosition(), 0.5);
  cache.m_paramInfo.mpdMinValue = -1.0f;
  cache.m_paramInfo.mpdMaxValue = 3.0f;
  cache.m_paramInfo.mpdNeutralValue = 0.0f;
  EXPECT_EQ(cache.GetNeutralPosition(), 0.25);
  cache.m_paramInfo.mpdMaxValue = NAN;
  EXPECT_EQ(cache.GetNeutralPosition(), 0.5);

  EXPECT_TRUE(cache.IsPanLeftOnTop());  // audio pan: always
  cache.m_paramType = kMidiController;
  cache.m_paramNumber = 0x0100000A;  // controller 10 on some channel
  EXPECT_FALSE(cache.IsPanLeftOnTop());
  kv::app::Settings().midiPanEnvelopeLeftOnTop = true;
  EXPECT_TRUE(cache.IsPanLeftOnTop());
  cache.m_paramNumber = 7;
  EXPECT_FALSE(cache.IsPanLeftOnTop());
}

TEST_F(ShapeCacheTest, LookupsBySamplePosition) {
  CShapeCache cache;
  EXPECT_EQ(cache.FindNodeAtOrAfter(0), nullptr);
  EXPECT_EQ(cache.FindSegmentStart(0), nullptr);
  Fill(cache);
  struct Case {
    LONGLONG at;
    int atOrAfter;     // event index, -1 for none
    int segmentStart;  // event index, -1 for none
  };
  const Case cases[] = {{100, 1, 1}, {150, 2, 1}, {250, -1, -1}, {-5, 0, -1}, {0, 0, 0}, {199, 2, 1}};
  for (const Case& c : cases) {
    const CShapeCacheItem* found = cache.FindNodeAtOrAfter(c.at);
    EXPECT_EQ(found != nullptr ? found->m_eventIndex : -1, c.atOrAfter) << c.at;
    const CShapeCacheItem* segment = cache.FindSegmentStart(c.at);
    EXPECT_EQ(segment != nullptr ? segment->m_eventIndex : -1, c.segmentStart) << c.at;
  }
}

TEST_F(ShapeCacheTest, NeighboursOfANode) {
  CShapeCache cache;
  Fill(cache);
  CShapeCacheItem out;
  EXPECT_TRUE(cache.FindNext(NodeAt(100, 1), &out));
  EXPECT_EQ(out.m_eventIndex, 2);
  EXPECT_TRUE(cache.FindPrevious(NodeAt(100, 1), &out));
  EXPECT_EQ(out.m_eventIndex, 0);
  EXPECT_FALSE(cache.FindNext(NodeAt(200, 2), &out));
  EXPECT_FALSE(cache.FindPrevious(NodeAt(0, 0), &out));
  EXPECT_FALSE(cache.FindNext(NodeAt(100, 7), &out));  // no such node
  EXPECT_FALSE(cache.IsNextSelected(NodeAt(0, 0)));
  std::next(cache.m_nodes.begin())->m_selected = 1;
  EXPECT_TRUE(cache.IsNextSelected(NodeAt(0, 0)));
  EXPECT_FALSE(cache.IsNextSelected(NodeAt(200, 2)));
  cache.DeselectAll();
  EXPECT_FALSE(cache.IsNextSelected(NodeAt(0, 0)));
}

TEST_F(ShapeCacheTest, ARebuildKeepsTheSelectionOfUnmovedNodes) {
  CShapeCache cache;
  Fill(cache);
  for (auto& item : cache.m_nodes) item.m_selected = item.m_eventIndex != 0 ? 1 : 0;
  cache.Clear();
  EXPECT_EQ(cache.m_filled, 0);
  EXPECT_TRUE(cache.m_nodes.empty());
  Fill(cache);
  cache.Restore();
  EXPECT_EQ(cache.m_filled, 1);
  std::vector<int> selected;
  for (const auto& item : cache.m_nodes) selected.push_back(item.m_selected);
  EXPECT_EQ(selected, (std::vector<int>{0, 1, 1}));
  // The marks went back once: a second Restore gives none again.
  cache.DeselectAll();
  cache.Restore();
  for (const auto& item : cache.m_nodes) EXPECT_EQ(item.m_selected, 0) << item.m_eventIndex;
  for (auto& item : cache.m_nodes) item.m_selected = item.m_eventIndex != 0 ? 1 : 0;

  // The first node is gone: the others moved up one position and keep no selection.
  cache.Clear();
  for (int i = 1; i < 3; ++i) cache.m_nodes.push_back(NodeAt(100 * i, i));
  cache.Restore();
  for (const auto& item : cache.m_nodes) EXPECT_EQ(item.m_selected, 0) << item.m_eventIndex;

  // Cleared twice, the second Clear found no nodes: nothing is remembered.
  for (auto& item : cache.m_nodes) item.m_selected = 1;
  cache.Clear();
  cache.Clear();
  Fill(cache);
  cache.Restore();
  for (const auto& item : cache.m_nodes) EXPECT_EQ(item.m_selected, 0) << item.m_eventIndex;
  // A forgotten selection is not given back.
  for (auto& item : cache.m_nodes) item.m_selected = 1;
  cache.Clear();
  cache.ForgetSavedSelection();
  Fill(cache);
  cache.Restore();
  for (const auto& item : cache.m_nodes) EXPECT_EQ(item.m_selected, 0) << item.m_eventIndex;
}

}  // namespace
