#include "views/auxviews/video/videolayout.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace kv::video;

struct PlacementCase {
  int mode;
  long width, height, vw, vh;
  long wantWidth, wantHeight;
};

TEST(VideoLayoutTest, EachSizeModeSizesThePicture) {
  const PlacementCase cases[] = {
      {kOriginal, 700, 500, 320, 240, 320, 240},
      {kFit, 700, 500, 320, 240, 700, 500},
      {kKeepProportions, 400, 200, 320, 240, 266, 200},  // the height limits
      {kKeepProportions, 400, 600, 320, 240, 400, 300},  // the width limits
      {kWholeMultiple, 700, 500, 320, 240, 640, 480},
      {kWholeMultiple, 200, 200, 320, 240, 160, 120},  // d = 2
      {kWholeMultiple, 100, 50, 320, 240, 64, 48},     // d = 5
      {kWholeMultiple, 0, 200, 320, 240, 0, 0},
      {kWholeMultiple, -5, 200, 320, 240, 0, 0},       // a negative area counts as 0
      {kWholeMultiple, 700, 500, 0, 0, 0, 0},          // no picture yet: no division by zero
      {kKeepProportions, 700, 500, 320, 0, 0, 0},
      {9, 700, 500, 320, 240, 320, 240},               // an unknown mode is the native size
  };
  for (const PlacementCase& c : cases) {
    const auto size = PictureSize(c.mode, c.width, c.height, c.vw, c.vh);
    ASSERT_TRUE(size.has_value()) << c.mode;
    EXPECT_EQ(*size, (Size{c.wantWidth, c.wantHeight}))
        << "mode " << c.mode << " in " << c.width << " x " << c.height;
  }
  EXPECT_FALSE(PictureSize(kFullScreen, 700, 500, 320, 240).has_value());
}

TEST(VideoLayoutTest, ThePictureIsCentredTowardsZero) {
  const POINT p = CentrePicture(0, 0, 700, 500, 640, 480);
  EXPECT_EQ(p.x, 30);
  EXPECT_EQ(p.y, 10);
  // Below a time band of 40, with a picture larger than the area.
  const POINT q = CentrePicture(0, 40, 100, 100, 103, 101);
  EXPECT_EQ(q.x, -1);
  EXPECT_EQ(q.y, 40);
}

TEST(VideoLayoutTest, TheTitleNamesTheClips) {
  struct Case {
    int clips;
    const char* active;
    const char* title;
  };
  const Case cases[] = {
      {0, nullptr, "Doc - Video [Kein Video]"},
      {1, "/v/clip.avi", "Doc - Video [clip.avi]"},
      {1, "clip", "Doc - Video [clip]"},
      {1, "/v.d/Take 1.mov", "Doc - Video [Take 1.mov]"},
      {3, "/v/clip.avi", "Doc - Video [Mehrere Clips]"},
  };
  for (const Case& c : cases) {
    const auto clip = TitleClipOf(c.clips, c.active);
    ASSERT_TRUE(clip.has_value()) << c.title;
    EXPECT_EQ(VideoTitle("Doc", *clip), c.title);
  }
  EXPECT_FALSE(TitleClipOf(1, nullptr).has_value());  // one clip but none active: title stays
}

TEST(VideoLayoutTest, AFrameStepStartsAtTheGraphOrBeyondTheVideoAtTheNowTime) {
  constexpr std::int64_t kLength = 20'000'000;  // 2 s of 50 frames: 400,000 each
  // Five frames on from the graph's position.
  EXPECT_EQ(StepTarget(0, kLength, 50, 4'000'000, 5), 6'000'000);
  // Beyond the video's end the step starts at the now time.
  EXPECT_EQ(StepTarget(30'000'000, kLength, 50, 19'600'000, 5), 32'000'000);
  // Backwards, not before 0.
  EXPECT_EQ(StepTarget(0, kLength, 50, 800'000, -5), 0);
  EXPECT_FALSE(StepTarget(0, 0, 50, 0, 5).has_value());
  EXPECT_FALSE(StepTarget(0, kLength, 0, 0, 5).has_value());
}

ViewData Sample() {
  ViewData d;
  d.placement.length = 44;
  d.placement.showCmd = 1;
  d.placement.rcNormalPosition = {10, 20, 410, 340};
  d.timeFormat = kSmpte;
  d.sizeMode = kWholeMultiple;
  d.background = 1;
  d.lastPage = 1;
  d.videoWidth = 320;
  d.videoHeight = 240;
  d.fontSize = 30;
  d.textColour = 0x0000FF;
  d.face = "Arial";
  return d;
}

TEST(VideoViewDataTest, TheRecordRoundTrips) {
  const std::vector<std::uint8_t> bytes = WriteViewData(Sample());
  ASSERT_EQ(bytes.size(), 86u);
  EXPECT_EQ(bytes[0], 44);          // the placement's length field
  EXPECT_EQ(bytes[76], 6);          // "Arial" with its NUL
  EXPECT_EQ(bytes[85], 0);
  ViewData read;
  ASSERT_TRUE(ReadViewData(bytes.data(), bytes.size(), &read));
  EXPECT_EQ(read.face, "Arial");
  EXPECT_EQ(read.sizeMode, kWholeMultiple);
  EXPECT_EQ(read.timeFormat, kSmpte);
  EXPECT_EQ(read.textColour, 0x0000FFu);
  EXPECT_EQ(read.placement.rcNormalPosition.right, 410);
  EXPECT_EQ(WriteViewData(read), bytes);
}

TEST(VideoViewDataTest, ShortOrInconsistentRecordsAreRefusedAndChangeNothing) {
  const std::vector<std::uint8_t> good = WriteViewData(Sample());
  ViewData kept;
  kept.face = "kept";
  EXPECT_FALSE(ReadViewData(good.data(), 79, &kept));
  // 80 + n beyond the size.
  EXPECT_FALSE(ReadViewData(good.data(), 85, &kept));
  std::vector<std::uint8_t> huge = good;
  huge[76] = huge[77] = huge[78] = huge[79] = 0xFF;
  EXPECT_FALSE(ReadViewData(huge.data(), huge.size(), &kept));
  EXPECT_EQ(kept.face, "kept");
  EXPECT_EQ(kept.timeFormat, kMeasureBeatTick);
  // A record without a face keeps an empty one.
  std::vector<std::uint8_t> bare(good.begin(), good.begin() + 80);
  bare[76] = 0;
  ASSERT_TRUE(ReadViewData(bare.data(), bare.size(), &kept));
  EXPECT_EQ(kept.face, "");
}

TEST(VideoViewDataTest, MutatedRecordsReadSafely) {
  std::mt19937 random(147);
  const std::vector<std::uint8_t> good = WriteViewData(Sample());
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> bytes = good;
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
    const std::size_t available = random() % 4 == 0 ? random() % (bytes.size() + 1) : bytes.size();
    // Only the bytes the framework gives are there: a copy of exactly that many.
    std::vector<std::uint8_t> given(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(available));
    ViewData d;
    if (ReadViewData(given.data(), given.size(), &d)) {
      EXPECT_LE(kViewDataFixed + d.face.size(), given.size());
      EXPECT_LE(WriteViewData(d).size(), given.size() + 1);
    }
  }
}

}  // namespace
