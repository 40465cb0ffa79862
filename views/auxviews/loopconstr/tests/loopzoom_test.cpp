// The loop manager's zoom and scroll arithmetic and its stored view data.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/ui/dlgapi.h"
#include "views/auxviews/auxviewframes.h"
#include "views/auxviews/loopconstr/loopviewdata.h"
#include "views/auxviews/loopconstr/loopzoom.h"

namespace {

TEST(LoopZoomTest, UnitsAndPixelsFollowTheZoomAndTheFirstVisibleSample) {
  CLoopZoomState zoom;
  EXPECT_EQ(zoom.UnitAt(10), 4000);
  EXPECT_EQ(zoom.PixelOf(4000), 10);
  zoom.SetFirstVisible(8000);
  EXPECT_EQ(zoom.UnitAt(10), 12000);
  EXPECT_EQ(zoom.PixelOf(12000), 10);
  EXPECT_EQ(zoom.PixelOf(4000), -10) << "left of the first visible sample";
  EXPECT_EQ(zoom.PixelOf(-4000), -30) << "before the content";
  zoom.SetFirstVisible(0);
  EXPECT_EQ(zoom.PixelOf(400LL * 40000), 32767) << "far columns are capped";
}

TEST(LoopZoomTest, ZoomStopsAtItsLimits) {
  CLoopZoomState zoom;
  ASSERT_TRUE(zoom.SetZoom(CLoopZoomState::kMinSamplesPerPixel));
  zoom.ZoomIn(1.2f);
  EXPECT_EQ(zoom.GetSamplesPerPixel(), 0.03125f) << "zoom-in at the minimum changes nothing";
  EXPECT_EQ(zoom.UnitAt(32), 1) << "one sample spans 32 pixels";
  EXPECT_FALSE(zoom.SetZoom(0.01f));
  EXPECT_FALSE(zoom.SetZoom(200000.0f));
  ASSERT_TRUE(zoom.SetZoom(400.0f));
  EXPECT_EQ(zoom.ZoomOutToMaximum(), 8);
  EXPECT_EQ(zoom.GetSamplesPerPixel(), 100000.0f);
  EXPECT_FALSE(zoom.ZoomOut(1.2f));
  EXPECT_EQ(zoom.GetSamplesPerPixel(), 100000.0f);
}

TEST(LoopZoomTest, ContentThatFitsTurnsScrollingOffAndResetsThePosition) {
  CLoopZoomState zoom;
  zoom.SetFirstVisible(5000);
  zoom.Update(500, 400 * 300);
  EXPECT_FALSE(zoom.IsScrollEnabled());
  EXPECT_EQ(zoom.GetFirstVisible(), 0);
  EXPECT_EQ(zoom.GetLargestPosition(), 0);
}

TEST(LoopZoomTest, ScrollMessagesMoveByTheirStepsWithinTheContent) {
  CLoopZoomState zoom;
  // 1000 pixels of content in a 100 pixel pane.
  zoom.Update(100, 400 * 1000);
  ASSERT_TRUE(zoom.IsScrollEnabled());
  EXPECT_EQ(zoom.GetPageStep(), 20000);
  EXPECT_EQ(zoom.GetLineStep(), 2500);
  EXPECT_EQ(zoom.GetLargestPosition(), 360000);
  EXPECT_EQ(zoom.GetScrollRange(), 900);
  struct Case {
    LONGLONG from;
    UINT code;
    int thumb;
    LONGLONG to;
  };
  const Case cases[] = {
      {0, SB_LINELEFT, 0, 0},           {0, SB_LINERIGHT, 0, 2500},         {100000, SB_PAGELEFT, 0, 80000},
      {350000, SB_PAGERIGHT, 0, 360000}, {0, SB_THUMBTRACK, 450, 180000},    {100000, SB_LEFT, 0, 0},
      {0, SB_RIGHT, 0, 360000},          {1234, SB_THUMBPOSITION, 10, 1234}, {1234, SB_ENDSCROLL, 0, 1234},
  };
  for (const Case& c : cases) {
    zoom.SetFirstVisible(c.from);
    EXPECT_EQ(zoom.ScrollTarget(c.code, c.thumb), c.to) << "code " << c.code << " from " << c.from;
  }
  zoom.SetFirstVisible(180000);
  EXPECT_EQ(zoom.ThumbPosition(), 450);
}

TEST(LoopZoomTest, CentringPutsTheSampleAtTheMiddleOrTheStart) {
  CLoopZoomState zoom;
  zoom.Centre(100000, 200);
  EXPECT_EQ(zoom.GetFirstVisible(), 60000);
  zoom.Centre(30000, 200);
  EXPECT_EQ(zoom.GetFirstVisible(), 0);
}

// ---- view data ----

LoopViewData Sample() {
  LoopViewData d;
  for (std::size_t i = 0; i < d.placement.size(); ++i) d.placement[i] = static_cast<BYTE>(i + 1);
  d.rulerMode = 2;
  d.samplesPerPixel = 123.5f;
  d.snapInterval = 1920;
  d.flags = 3;
  d.carried = 77;
  d.previewBus = 3;
  return d;
}

TEST(LoopViewDataTest, TheRecordRoundTripsInNinetyTwoBytes) {
  const LoopViewData d = Sample();
  const std::vector<BYTE> bytes = d.Write();
  ASSERT_EQ(bytes.size(), 92u);
  std::int32_t bus = 0, tpq = 0;
  std::memcpy(&tpq, bytes.data() + 60, 4);
  std::memcpy(&bus, bytes.data() + 88, 4);
  EXPECT_EQ(tpq, 960);
  EXPECT_EQ(bus, 3);
  LoopViewData back;
  ASSERT_EQ(LoopViewData::RecordSize(CLSID_LoopConstrView, CLSID_LoopConstrView, 92), 92u);
  ASSERT_TRUE(back.Read(bytes.data(), bytes.size(), 92));
  EXPECT_EQ(back.placement, d.placement);
  EXPECT_EQ(back.rulerMode, 2);
  EXPECT_EQ(back.samplesPerPixel, 123.5f);
  EXPECT_EQ(back.SnapIntervalAt960(), 1920);
  EXPECT_EQ(back.flags, 3);
  EXPECT_EQ(back.carried, 77);
  EXPECT_EQ(back.previewBus, 3);
  EXPECT_EQ(back.Write(), bytes);
}

TEST(LoopViewDataTest, OlderRecordsAreAcceptedOnlyAtTheirSizesAndFillTheRest) {
  struct Case {
    const GUID* clsid;
    std::size_t stored, size;
  };
  const Case cases[] = {{&CLSID_LoopConstrViewV1, 76, 76}, {&CLSID_LoopConstrViewV1, 92, 0}, {&CLSID_LoopConstrViewV2, 88, 88},
                        {&CLSID_LoopConstrViewV2, 76, 0},  {&CLSID_LoopConstrView, 12, 92},  {&GUID_NULL, 92, 0}};
  for (const Case& c : cases) EXPECT_EQ(LoopViewData::RecordSize(*c.clsid, CLSID_LoopConstrView, c.stored), c.size) << c.stored;
  const std::vector<BYTE> bytes = Sample().Write();
  LoopViewData v1;
  ASSERT_TRUE(v1.Read(bytes.data(), 76, 76));
  EXPECT_EQ(v1.field76, 0);
  EXPECT_EQ(v1.field80, -1);
  EXPECT_EQ(v1.field84, -1);
  EXPECT_EQ(v1.previewBus, -1);
  EXPECT_EQ(v1.carried, 77);
}

TEST(LoopViewDataTest, AShortReadOrAZeroQuarterIsRefusedAndChangesNothing) {
  std::vector<BYTE> bytes = Sample().Write();
  LoopViewData d;
  const std::vector<BYTE> before = d.Write();
  EXPECT_FALSE(d.Read(bytes.data(), 91, 92));
  EXPECT_EQ(d.Write(), before);
  const std::int32_t zero = 0;
  std::memcpy(bytes.data() + 60, &zero, 4);
  EXPECT_FALSE(d.Read(bytes.data(), bytes.size(), 92)) << "ticks per quarter 0";
  EXPECT_EQ(d.Write(), before);
}

TEST(LoopViewDataTest, MutatedRecordsReadSafely) {
  std::mt19937 random(145);
  const std::vector<BYTE> good = Sample().Write();
  for (int round = 0; round < 2000; ++round) {
    std::vector<BYTE> bytes = good;
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<BYTE>(random());
    const std::size_t available = random() % 4 == 0 ? random() % (bytes.size() + 1) : bytes.size();
    LoopViewData d;
    if (d.Read(bytes.data(), available, 92)) {
      EXPECT_GT(d.ticksPerQuarter, 0);
      d.SnapIntervalAt960();
      EXPECT_EQ(d.Write().size(), 92u);
    }
  }
}

}  // namespace
