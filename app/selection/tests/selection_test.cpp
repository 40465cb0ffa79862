// The selection base: observers told on destruction, and the walks over tempo changes, meter
// changes and markers inside the half-open range.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/selection/tests/selection_fixture.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/tempomap.h"

namespace {

using kvtest::kQuarter;
using kvtest::SelectionTest;

// Records the indices it is given and answers through a function.
template <class Interface>
class Recorder final : public Interface {
 public:
  explicit Recorder(std::function<int(int)> answer = [](int) { return kVisitNext; }) : m_answer(std::move(answer)) {}
  int Visit(CSelection*, int index) override {
    seen.push_back(index);
    return m_answer(index);
  }
  std::vector<int> seen;

 private:
  std::function<int(int)> m_answer;
};

class TimeLineTest : public SelectionTest {
 protected:
  // Tempo changes at the given ticks, in order (equal ticks allowed).
  void SetTempoTicks(std::vector<TIME> ticks) {
    CTempoMap* map = seq->GetTempoMap();
    ASSERT_TRUE(map->SetSize(static_cast<int>(ticks.size())));
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      TempoEntry entry;
      entry.tempo = 12000;
      entry.tick = ticks[i];
      ASSERT_TRUE(map->SetEntry(static_cast<int>(i), entry, nullptr));
    }
  }
  // One-beat measures, so that measure n starts at tick (n - 1) * 960.
  void SetMeterMeasures(std::initializer_list<int> measures) {
    CMeterMap* map = seq->GetMeterMap();
    for (int measure : measures) {
      MeterKeyEntry entry;
      entry.measure = measure;
      entry.beatsPerMeasure = 1;
      ASSERT_TRUE(map->AddMeter(entry));
    }
  }
  void AddMarkerAt(TIME tick) {
    Marker marker;
    marker.time = static_cast<LONGLONG>(tick) * kUTicksPerTick;
    ASSERT_GE(seq->GetMarkerMap()->Add(marker), 0);
  }
};

TEST_F(TimeLineTest, TheRangeHoldsItsStartButNotItsEnd) {
  SetTempoTicks({0, 960, 1920});
  CTrkEvtSelection selection(seq, doc.get());
  struct Case {
    TIME from, to;
    bool has;
    std::vector<int> visited;
  };
  const Case cases[] = {
      {960, 1920, true, {1}},    // the change at the start is in, the one at the end not
      {961, 1920, false, {}},    // between two changes
      {0, 1921, true, {0, 1, 2}},
      {960, 960, false, {}},     // an empty range holds nothing
      {2000, 5000, false, {}},   // after the last change
  };
  for (const Case& c : cases) {
    SetRangeTicks(selection, c.from, c.to);
    EXPECT_EQ(selection.HasTempoChangeInRange() != FALSE, c.has) << c.from << ".." << c.to;
    Recorder<IForEachTempo> visitor;
    EXPECT_TRUE(selection.ForEachTempoChangeInRange(&visitor));
    EXPECT_EQ(visitor.seen, c.visited) << c.from << ".." << c.to;
  }
  SetRangeTicks(selection, 960, 1920);
  EXPECT_TRUE(selection.IsTempoChangeInRange(1));
  EXPECT_FALSE(selection.IsTempoChangeInRange(2));
  EXPECT_FALSE(selection.IsTempoChangeInRange(0));
}

TEST_F(TimeLineTest, ChangesSharingTheStartTickAreAllVisitedLowestFirst) {
  SetTempoTicks({0, 960, 960, 960, 1920});
  CTrkEvtSelection selection(seq, doc.get());
  SetRangeTicks(selection, 960, 1920);
  Recorder<IForEachTempo> visitor;
  EXPECT_TRUE(selection.ForEachTempoChangeInRange(&visitor));
  EXPECT_EQ(visitor.seen, (std::vector<int>{1, 2, 3}));
}

TEST_F(TimeLineTest, AVisitorRemovingEachChangeEmptiesTheRange) {
  SetTempoTicks({0, 960, 1200, 1500, 1920});
  CTrkEvtSelection selection(seq, doc.get());
  SetRangeTicks(selection, 960, 1920);
  Recorder<IForEachTempo> visitor([&](int index) {
    EXPECT_TRUE(seq->GetTempoMap()->RemoveAt(seq, index));
    return kVisitRemoved;
  });
  EXPECT_TRUE(selection.ForEachTempoChangeInRange(&visitor));
  EXPECT_EQ(visitor.seen, (std::vector<int>{1, 1, 1}));
  EXPECT_FALSE(selection.HasTempoChangeInRange());
  EXPECT_EQ(seq->GetTempoMap()->GetCount(), 2);
}

TEST_F(TimeLineTest, StoppingAWalkReturnsFalse) {
  SetTempoTicks({0, 960, 1200});
  CTrkEvtSelection selection(seq, doc.get());
  SetRangeTicks(selection, 0, 1920);
  Recorder<IForEachTempo> visitor([](int index) { return index == 1 ? kVisitStop : kVisitNext; });
  EXPECT_FALSE(selection.ForEachTempoChangeInRange(&visitor));
  EXPECT_EQ(visitor.seen, (std::vector<int>{0, 1}));
}

TEST_F(TimeLineTest, MeterWalksForwardAndBackward) {
  SetMeterMeasures({1, 2, 3});
  ASSERT_EQ(seq->GetMeterMap()->GetCount(), 3);
  ASSERT_EQ(seq->GetMeterMap()->GetEntry(2).tick, 1920);
  CTrkEvtSelection selection(seq, doc.get());
  SetRangeTicks(selection, 960, 1920);
  Recorder<IForEachMeter> backwards;
  EXPECT_TRUE(selection.ForEachMeterChangeInRange(&backwards, TRUE));
  EXPECT_EQ(backwards.seen, (std::vector<int>{1}));

  SetRangeTicks(selection, 0, 1921);
  Recorder<IForEachMeter> down;
  EXPECT_TRUE(selection.ForEachMeterChangeInRange(&down, TRUE));
  EXPECT_EQ(down.seen, (std::vector<int>{2, 1, 0}));
  Recorder<IForEachMeter> up;
  EXPECT_TRUE(selection.ForEachMeterChangeInRange(&up, FALSE));
  EXPECT_EQ(up.seen, (std::vector<int>{0, 1, 2}));
  Recorder<IForEachMeter> stopping([](int) { return kVisitStop; });
  EXPECT_FALSE(selection.ForEachMeterChangeInRange(&stopping, TRUE));
  EXPECT_EQ(stopping.seen, (std::vector<int>{2}));

  SetRangeTicks(selection, 961, 1919);
  EXPECT_FALSE(selection.HasMeterChangeInRange());
  EXPECT_TRUE(selection.IsMeterChangeInRange(1) == FALSE);
}

TEST_F(TimeLineTest, MarkersFollowTheSameRange) {
  for (TIME t : {480, 960, 1920}) AddMarkerAt(t);
  CTrkEvtSelection selection(seq, doc.get());
  SetRangeTicks(selection, 960, 1920);
  EXPECT_TRUE(selection.HasMarkerInRange());
  Recorder<IForEachMarker> visitor;
  EXPECT_TRUE(selection.ForEachMarkerInRange(&visitor));
  EXPECT_EQ(visitor.seen, (std::vector<int>{1}));
  EXPECT_TRUE(selection.IsMarkerInRange(1));
  EXPECT_FALSE(selection.IsMarkerInRange(2));
  SetRangeTicks(selection, 0, 480);
  EXPECT_FALSE(selection.HasMarkerInRange());
}

TEST_F(TimeLineTest, AnEmptyMarkerListIsWalkedWithoutAVisit) {
  CTrkEvtSelection selection(seq, doc.get());
  SetRangeTicks(selection, 0, 100000);
  EXPECT_FALSE(selection.HasMarkerInRange());
  Recorder<IForEachMarker> visitor;
  EXPECT_TRUE(selection.ForEachMarkerInRange(&visitor));
  EXPECT_TRUE(visitor.seen.empty());
}

class Sink final : public ISelectionAdviseSink {
 public:
  void OnSelectionDestroyed(CSelection* selection) override {
    ++calls;
    if (unadviseInside) unadviseResult = selection->Unadvise(this);
    if (adviseInside) adviseResult = selection->Advise(this);
  }
  int calls = 0;
  bool unadviseInside = false;
  bool adviseInside = false;
  BOOL unadviseResult = TRUE;
  BOOL adviseResult = TRUE;
};

TEST_F(SelectionTest, SinksAreToldOnceAndCannotChangeTheSetMeanwhile) {
  Sink a;
  Sink b;
  b.unadviseInside = true;
  Sink c;
  c.adviseInside = true;
  Sink gone;
  {
    CTrkEvtSelection selection(seq, doc.get());
    EXPECT_TRUE(selection.Advise(&a));
    EXPECT_FALSE(selection.Advise(&a));
    EXPECT_TRUE(selection.Advise(&b));
    EXPECT_TRUE(selection.Advise(&c));
    EXPECT_TRUE(selection.Advise(&gone));
    EXPECT_TRUE(selection.Unadvise(&gone));
    EXPECT_FALSE(selection.Unadvise(&gone));
  }
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 1);
  EXPECT_EQ(c.calls, 1);
  EXPECT_EQ(gone.calls, 0);
  EXPECT_FALSE(b.unadviseResult);
  EXPECT_FALSE(c.adviseResult);
}

}  // namespace
