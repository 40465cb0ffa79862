// The loop manager's ruler scale: the beats labelled at a zoom and the sample steps.
#include "views/auxviews/loopconstr/loopruler.h"

#include <gtest/gtest.h>

#include <limits>

#include "views/auxviews/loopconstr/loopzoom.h"

namespace {

using namespace kv::loopconstr;

TEST(LoopRulerTest, BeatsAreLabelledEveryPowerOfTwoThatFitsTheText) {
  struct Case {
    double text, pixelsPerBeat;
    LONGLONG step;
  };
  const Case cases[] = {{30, 40, 1}, {30, 30, 2}, {30, 20, 2}, {30, 10, 4}, {30, 0.5, 64},
                        // No width per beat: nothing is labelled, nothing divides by zero.
                        {30, 0.0, 0}, {30, -1.0, 0}, {30, std::numeric_limits<double>::infinity(), 0}};
  for (const Case& c : cases) EXPECT_EQ(BeatLabelStep(c.text, c.pixelsPerBeat), c.step) << c.pixelsPerBeat;
}

TEST(LoopRulerTest, TheBeatAtTickZeroIsBeatOne) {
  CLoopZoomState zoom;
  // One beat is 960 ticks; at 65536 UTicks per sample a tick is a sample, so 40 px per beat at
  // 24 samples per pixel.
  ASSERT_TRUE(zoom.SetZoom(24.0f));
  const std::vector<RulerMark> marks = BeatMarks(zoom, 65536.0, 200, 30);
  ASSERT_EQ(marks.size(), 6u);
  EXPECT_EQ(marks[0].label, "B1");
  EXPECT_EQ(marks[0].x, 0);
  EXPECT_EQ(marks[1].label, "B2");
  EXPECT_EQ(marks[1].x, 40);
  // A wider text labels every second beat, from the first in view.
  zoom.SetFirstVisible(960 * 3);
  const std::vector<RulerMark> halves = BeatMarks(zoom, 65536.0, 200, 50);
  ASSERT_FALSE(halves.empty());
  EXPECT_EQ(halves[0].label, "B5");
  EXPECT_EQ(halves[0].x, 40);
  EXPECT_TRUE(BeatMarks(zoom, 0.0, 200, 30).empty()) << "a clip without UTicks per sample";
}

TEST(LoopRulerTest, SampleStepsGrowWithTheZoom) {
  struct Case {
    float spp;
    LONGLONG major, minor, label;
  };
  // A major step of 200 pixels or more is labelled at its quarters.
  const Case cases[] = {{400.0f, 100000, 10000, 25000}, {0.125f, 10, 1, 10},      {0.03125f, 10, 1, 2},
                        {1.0f, 100, 10, 100},           {10.0f, 1000, 100, 1000}, {100000.0f, 10000000, 1000000, 10000000}};
  for (const Case& c : cases) {
    const SampleSteps s = SampleStepsAt(c.spp);
    EXPECT_EQ(s.major, c.major) << c.spp;
    EXPECT_EQ(s.minor, c.minor) << c.spp;
    EXPECT_EQ(s.label, c.label) << c.spp;
  }
  CLoopZoomState zoom;
  const std::vector<RulerMark> marks = SampleMarks(zoom, 1000);
  ASSERT_FALSE(marks.empty());
  EXPECT_EQ(marks[0].label, "0");
  EXPECT_TRUE(marks[0].major);
  EXPECT_EQ(marks[1].x, 25);
  EXPECT_FALSE(marks[1].major);
  EXPECT_TRUE(marks[1].label.empty());
  EXPECT_EQ(marks[10].label, "100000");
  EXPECT_EQ(marks[10].x, 250);
}

}  // namespace
