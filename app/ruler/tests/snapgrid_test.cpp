#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/ruler/snapgrid.h"
#include "audio/base/audevent.h"
#include "core/event.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "base/threadmsg.h"

namespace {

constexpr LONGLONG T = kUTicksPerTick;

class SnapGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    ASSERT_NE(doc->GetSeq(), nullptr);
    grid.SetDocument(doc.get());
  }
  CMeterMap* Meters() { return doc->GetSeq()->GetMeterMap(); }
  void SetMeter(int beats) {
    MeterKeyEntry first = Meters()->GetEntry(0);
    first.beatsPerMeasure = beats;
    ASSERT_TRUE(Meters()->SetEntry(0, first, 1));
  }
  ITimeConvert* Converter() { return doc->GetSeq()->GetTimeServer(); }
  void AddMarker(TIME tick) {
    Marker m;
    m.time = tick * T;
    doc->GetSeq()->GetMarkerMap()->Add(m);
  }
  LONGLONG Seconds(double s) {
    CXTime t(Converter());
    t.SetSeconds(s);
    return t.GetUTicks();
  }

  std::unique_ptr<CKorvantaDoc> doc;
  CSnapGrid grid{FALSE, FALSE};
};

TEST_F(SnapGridTest, MusicalGridRestartsAtEveryMeasure) {
  struct Case {
    int beats;
    int resolution;
    int ticks;
    int expected;
  };
  for (const Case c : {Case{4, 960, 1439, 960}, Case{4, 960, 1440, 1920}, Case{4, 960, -5, 0},
                       Case{3, 3840, 1500, 0}, Case{3, 3840, 2000, 2880}, Case{3, 3840, 4000, 2880},
                       Case{4, CSnapGrid::kOneMeasure, 1919, 0}, Case{4, CSnapGrid::kOneMeasure, 1920, 3840},
                       Case{3, CSnapGrid::kOneMeasure, 4320, 5760}, Case{3, 1000, 2500, 2880}}) {
    SetMeter(c.beats);
    grid.m_nResolution = c.resolution;
    EXPECT_EQ(grid.Snap(c.ticks), c.expected) << c.beats << " " << c.resolution << " " << c.ticks;
    EXPECT_EQ(grid.SnapTime(c.ticks * T + 100), c.expected * T) << c.beats << " " << c.resolution << " " << c.ticks;
  }
}

TEST_F(SnapGridTest, BelowTwoOrOffOnlyRoundsToTheSample) {
  AddMarker(960);
  grid.m_rtInterval = 10000000;
  // One sample at 44.1 kHz and 120 bpm is about 1427 UTicks; an odd time between samples.
  const LONGLONG t = 5 * 960 * T + 700;
  for (int mode = 0; mode <= 7; ++mode) {
    grid.SetMode(mode);
    grid.BuildPointList(0);
    for (int resolution : {-1, 0, 1}) {
      grid.m_nResolution = resolution;
      const LONGLONG s = grid.SnapTime(t);
      EXPECT_NE(s, t) << mode;
      EXPECT_LT(std::llabs(s - t), 800) << mode;
      EXPECT_EQ(grid.SnapTime(s), s) << mode;
      EXPECT_EQ(grid.Snap(1439), 1439);
    }
    grid.m_nResolution = 960;
    grid.m_bOn = FALSE;
    EXPECT_EQ(grid.SnapTime(t), grid.SnapTime(grid.SnapTime(t)));
    EXPECT_EQ(grid.Snap(1439), 1439);
    grid.m_bOn = TRUE;
  }
  grid.SetMode(9);
  EXPECT_EQ(grid.SnapTime(t), t);
}

TEST_F(SnapGridTest, AbsoluteGridCountsFromZero) {
  const LONGLONG second = Seconds(1.0);
  ASSERT_GT(second, 0);
  grid.m_nResolution = 960;
  grid.SetMode(CSnapGrid::kSeconds);
  grid.m_rtInterval = 10000000;
  EXPECT_EQ(grid.SnapTime(second * 6 / 10), second);
  EXPECT_EQ(grid.SnapTime(second * 4 / 10), 0);
  EXPECT_EQ(grid.SnapTime(second * 26 / 10), 3 * second);
  EXPECT_EQ(grid.GetGridStep(0), UTicksToTicks(second));
  grid.m_rtInterval = 100000000;  // ten seconds: limited to the measure
  EXPECT_EQ(grid.GetGridStep(0), 3840);
  for (LONGLONG interval : {1LL, -1LL}) {
    grid.m_rtInterval = interval;
    EXPECT_EQ(grid.SnapTime(1000 * T + 3), 1000 * T + 3);
  }
}

TEST_F(SnapGridTest, GridStep) {
  SetMeter(3);
  grid.m_nResolution = 3840;
  EXPECT_EQ(grid.GetGridStep(100), 2880);
  grid.m_nResolution = 960;
  EXPECT_EQ(grid.GetGridStep(100), 960);
  grid.m_nResolution = CSnapGrid::kOneMeasure;
  EXPECT_EQ(grid.GetGridStep(100), 2880);
  grid.m_bOn = FALSE;
  EXPECT_EQ(grid.GetGridStep(100), 0);
}

TEST_F(SnapGridTest, MarkersSnapToTheNearestAndTiesGoLater) {
  grid.m_nResolution = 960;
  grid.SetMode(CSnapGrid::kMarkers);
  grid.RebuildMarkerPoints();
  EXPECT_EQ(grid.SnapTime(777 * T), 777 * T);  // empty list
  AddMarker(1920);
  grid.RebuildMarkerPoints();
  EXPECT_EQ(grid.SnapTime(100 * T), 1920 * T);  // one landmark
  for (TIME tick : {4800, 960, 3840}) AddMarker(tick);  // added out of order
  grid.RebuildMarkerPoints();
  ASSERT_EQ(grid.GetPoints().GetCount(), 4);
  struct Case {
    LONGLONG t;
    LONGLONG expected;
  };
  for (const Case c : {Case{0, 960 * T}, Case{1440 * T, 1920 * T}, Case{1439 * T, 960 * T}, Case{2880 * T, 3840 * T},
                       Case{3840 * T, 3840 * T}, Case{9000 * T, 4800 * T}, Case{4300 * T, 3840 * T}, Case{4400 * T, 4800 * T},
                       Case{-50 * T, 960 * T}}) {
    EXPECT_EQ(grid.SnapTime(c.t), c.expected) << c.t / T;
  }
  grid.SetMode(CSnapGrid::kMarkers);  // changing the mode clears the list
  EXPECT_EQ(grid.GetPoints().GetCount(), 0);
  grid.SetMode(CSnapGrid::kEvents);
  AddMarker(10);
  grid.RebuildMarkerPoints();  // not mode 4: cleared
  EXPECT_EQ(grid.GetPoints().GetCount(), 0);
}

TEST_F(SnapGridTest, NearestLandmarkBinarySearch) {
  // A larger list against a linear scan, with ties to the later landmark.
  CSnapPointList list;
  std::vector<LONGLONG> times;
  for (int i = 0; i < 37; ++i) times.push_back((i * 7919 % 101) * 100);
  for (LONGLONG t : times) list.Add(CXTime(nullptr, XTimeUTicks{t}));
  list.Sort();
  std::sort(times.begin(), times.end());
  for (LONGLONG t = -200; t < 10300; t += 25) {
    LONGLONG best = times[0];
    for (LONGLONG x : times) {
      if (std::llabs(x - t) <= std::llabs(best - t)) best = x;
    }
    EXPECT_EQ(list.Nearest(t), best) << t;
  }
}

TEST_F(SnapGridTest, TrackLandmarksFollowTheTrackUnderThePointer) {
  CSeq* seq = doc->GetSeq();
  for (int i = 0; i < 2; ++i) ASSERT_NE(CTrack::Create(seq, i, 0), nullptr);
  CStream* stream = CStream::Create(seq->GetTrack(0), 0, 0);
  ASSERT_NE(stream, nullptr);
  CEvent note(0x93, 60, 100);
  note.SetXTime(960);
  note.SetDuration(480);
  stream->AddEvent(&note);
  CEvent control(0xB0, 7, 100);
  control.SetXTime(2000);
  stream->AddEvent(&control);
  CStream* other = CStream::Create(seq->GetTrack(1), 0, 0);
  CEvent late(0xB0, 7, 1);
  late.SetXTime(7000);
  other->AddEvent(&late);

  grid.m_nResolution = 960;
  grid.SetMode(CSnapGrid::kEvents);
  grid.BuildPointList(seq->GetTrack(0)->GetId());
  ASSERT_EQ(grid.GetPoints().GetCount(), 3);
  EXPECT_EQ(grid.GetPoints().GetUTicks(0), 960 * T);
  EXPECT_EQ(grid.GetPoints().GetUTicks(1), 1440 * T);  // the note's end
  EXPECT_EQ(grid.GetPoints().GetUTicks(2), 2000 * T);
  EXPECT_EQ(grid.SnapTime(1300 * T), 1440 * T);

  grid.UpdatePointList(seq->GetTrack(1)->GetId());
  ASSERT_EQ(grid.GetPoints().GetCount(), 1);
  EXPECT_EQ(grid.SnapTime(0), 7000 * T);
  grid.InvalidatePointList();
  grid.UpdatePointList(seq->GetTrack(0)->GetId());  // not built: stays
  EXPECT_EQ(grid.GetPoints().GetCount(), 1);

  grid.SetMode(CSnapGrid::kClips);
  grid.BuildPointList(seq->GetTrack(0)->GetId());
  ASSERT_EQ(grid.GetPoints().GetCount(), 2);
  EXPECT_EQ(grid.GetPoints().GetUTicks(0), stream->GetStart().GetUTicks());
  EXPECT_EQ(grid.GetPoints().GetUTicks(1), stream->GetEnd().GetUTicks());

  grid.BuildPointList(12345);  // no such track
  EXPECT_EQ(grid.GetPoints().GetCount(), 0);
  CSnapGrid lonely(FALSE, FALSE);
  lonely.SetMode(CSnapGrid::kMarkers);
  lonely.BuildPointList(0);
  EXPECT_EQ(lonely.GetPoints().GetCount(), 0);
  EXPECT_EQ(lonely.SnapTime(12345), 12345);
}

TEST_F(SnapGridTest, SnapOnlyWhenNear) {
  grid.m_nResolution = 960;
  // 100 ticks from the grid point 960.
  EXPECT_EQ(grid.SnapTicksIfNear(1060, 10, 10), 960);
  EXPECT_EQ(grid.SnapTicksIfNear(1060, 9, 10), 1060);
  EXPECT_EQ(grid.SnapIfNear(1060 * T, 100, T), 960 * T);
  const LONGLONG far = grid.SnapIfNear(1060 * T + 5, 99, T);
  EXPECT_NE(far, 960 * T);
  EXPECT_LT(std::llabs(far - (1060 * T + 5)), 800);
}

// A clip of a sample table, frames interleaved.
class TableClip final : public CAudEvent {
 public:
  TableClip(std::vector<LONG> samples, unsigned channels) : m_samples(std::move(samples)), m_channels(channels) {}
  CAudEvent* CreateClone() const override { return nullptr; }
  LONG GetDuration() const override { return static_cast<LONG>(m_samples.size() / m_channels); }
  void SetAnchorPoint(LONG) override {}
  int GetStretchable() const override { return 0; }
  double GetUTicksPerSample() const override { return 0.0; }
  int Delete(LONG, LONG) override { return 0; }
  unsigned GetInterleave() const override { return m_channels; }
  int GetWaveDataLong(LONG start, LONG end, LONG* buffer) const override {
    reads.push_back({start, end});
    if (fail || start < 0 || end > GetDuration()) return FALSE;
    std::copy(m_samples.begin() + start * m_channels, m_samples.begin() + end * m_channels, buffer);
    return TRUE;
  }
  mutable std::vector<std::pair<LONG, LONG>> reads;
  bool fail = false;

 private:
  std::vector<LONG> m_samples;
  unsigned m_channels;
};

TEST_F(SnapGridTest, ZeroCrossingMono) {
  // Positive everywhere but sign changes after frames 90 and 110: equally far from 100.
  std::vector<LONG> s(5000, 1000);
  for (int i = 91; i <= 110; ++i) s[i] = -1000;
  TableClip clip(s, 1);
  EXPECT_EQ(grid.FindZeroCrossing(&clip, 100), 100);  // option off
  EXPECT_TRUE(clip.reads.empty());
  grid.SetZeroCrossing(TRUE);
  EXPECT_TRUE(grid.HasZeroCrossBuffer());
  // Forward: frame 110 differs from 111 (10 away); backward: frame 91 differs from 90 (9 away).
  EXPECT_EQ(grid.FindZeroCrossing(&clip, 100), 91);
  ASSERT_EQ(clip.reads.size(), 1u);
  EXPECT_EQ(clip.reads[0], (std::pair<LONG, LONG>{0, 2148}));
  EXPECT_EQ(grid.FindZeroCrossing(&clip, 105), 110);  // forward 5, backward 14

  std::vector<LONG> even(5000, 1000);
  for (int i = 96; i <= 104; ++i) even[i] = -1000;  // crossings at 104 (forward) and 96 (backward)
  TableClip evenClip(even, 1);
  EXPECT_EQ(grid.FindZeroCrossing(&evenClip, 100), 96);

  std::vector<LONG> zero(3000, 500);
  zero[2990] = 0;
  TableClip zeroClip(zero, 1);
  EXPECT_EQ(grid.FindZeroCrossing(&zeroClip, 2500), 2989);  // the last sample before the zero
  EXPECT_EQ(zeroClip.reads.back(), (std::pair<LONG, LONG>{452, 3000}));  // the window ends at the clip

  TableClip flat(std::vector<LONG>(3000, 7), 1);
  EXPECT_EQ(grid.FindZeroCrossing(&flat, 1500), 1500);
  for (int p : {3000, 4000, -1}) EXPECT_EQ(grid.FindZeroCrossing(&zeroClip, p), p);  // outside the clip
  clip.fail = true;
  EXPECT_EQ(grid.FindZeroCrossing(&clip, 100), 100);
  grid.SetZeroCrossing(FALSE);
  EXPECT_FALSE(grid.HasZeroCrossBuffer());
}

TEST_F(SnapGridTest, ZeroCrossingStereoPrefersQuietOtherChannel) {
  grid.SetZeroCrossing(TRUE);
  const int frames = 3000;
  auto make = [&](auto left, auto right) {
    std::vector<LONG> s(2 * frames);
    for (int i = 0; i < frames; ++i) {
      s[2 * i] = left(i);
      s[2 * i + 1] = right(i);
    }
    return s;
  };
  // Left crosses after frame 1010 where right is loud; right crosses after frame 980 where left is
  // quiet: the right one wins though it is further away.
  TableClip a(make([](int i) { return i <= 1010 ? 100 : -100; },
                   [](int i) { return i <= 980 ? 5000 : -5000; }),
              2);
  // Right's change found backward at 981 scores -|left(981)| = -100; left's at 1010 scores -5000.
  EXPECT_EQ(grid.FindZeroCrossing(&a, 1000), 981);
  // Equal scores: the nearer wins.
  TableClip b(make([](int i) { return i <= 1003 ? 100 : -100; }, [](int i) { return i <= 990 ? 100 : -100; }), 2);
  EXPECT_EQ(grid.FindZeroCrossing(&b, 1000), 1003);
  // The only crossing is at frame 0 of the window: never taken.
  TableClip c(make([](int i) { return i == 0 ? 0 : -100; }, [](int) { return 100; }), 2);
  EXPECT_EQ(grid.FindZeroCrossing(&c, 1000), 1000);
  std::vector<LONG> mono(3000, -100);
  mono[0] = 0;
  TableClip d(mono, 1);
  EXPECT_EQ(grid.FindZeroCrossing(&d, 1000), 0);  // mono takes it
}

}  // namespace
