#include "base/drawhelpers.h"

#include <gtest/gtest.h>

namespace {

TEST(ColorMath, ScaleAndBlendRoundAndClampEachChannel) {
  struct Row {
    const char* what;
    COLORREF got, want;
  };
  const Row rows[] = {
      {"grey by 3/2", ScaleColor(0x00808080, 3, 2), 0x00C0C0C0},
      {"light grey doubled clamps", ScaleColor(0x00C0C0C0, 2, 1), 0x00FFFFFF},
      {"channels stay apart", ScaleColor(0x00102030, 1, 2), 0x00081018},
      {"halves round up", ScaleColor(0x00010101, 1, 2), 0x00010101},
      {"zero denominator gives black", ScaleColor(0x00FFFFFF, 1, 0), 0x00000000},
      {"blend start", BlendColor(0x000000FF, 0x00FF0000, 0, 10), 0x000000FF},
      {"blend middle rounds halves away from zero", BlendColor(0x000000FF, 0x00FF0000, 5, 10), 0x0080007F},
      {"blend end", BlendColor(0x000000FF, 0x00FF0000, 10, 10), 0x00FF0000},
      {"blend past the end clamps", BlendColor(0x00000080, 0x000000FF, 3, 1), 0x000000FF},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST(PatternDots, FineDotsAreACheckerboardAndSparseDotsWalkRight) {
  // Rows of the first period: '#' a dot.
  auto row = [](int kind, int y, int width) {
    std::string s;
    for (int x = 0; x < width; ++x) s += kv::PatternDotAt(kind, x, y) ? '#' : '.';
    return s;
  };
  EXPECT_EQ(row(0, 0, 6), "#.#.#.");
  EXPECT_EQ(row(0, 1, 6), ".#.#.#");
  EXPECT_EQ(row(1, 0, 7), "#..#..#");
  EXPECT_EQ(row(1, 1, 7), ".......");
  EXPECT_EQ(row(1, 2, 7), ".#..#..");
  EXPECT_EQ(row(1, 4, 7), "..#..#.");
  EXPECT_EQ(row(1, 6, 7), "#..#..#");
  EXPECT_EQ(row(0, -1, 2), ".#");  // the pattern repeats to negative coordinates too
  EXPECT_EQ(kv::PatternPeriodsOf(0).x, 2);
  EXPECT_EQ(kv::PatternPeriodsOf(1).x, 3);
  EXPECT_EQ(kv::PatternPeriodsOf(1).y, 2);
  EXPECT_TRUE(kv::PatternDotAt(2, 5, 7));
}

TEST(PlaceTextBox, AlignsInsideTheRectangle) {
  RECT r{10, 20, 110, 60};
  SIZE text{40, 10};
  struct Row {
    UINT flags;
    RECT want;
  } rows[] = {
      {0, {10, 20, 50, 30}},
      {kv::kTextCenter, {40, 20, 80, 30}},
      {kv::kTextRight, {68, 20, 108, 30}},  // ends 2 pixels left of the edge
      {kv::kTextVCenter | kv::kTextCenter, {40, 35, 80, 45}},
  };
  for (const auto& row : rows) {
    RECT got = kv::PlaceTextBox(r, text, row.flags);
    EXPECT_EQ(got.left, row.want.left) << row.flags;
    EXPECT_EQ(got.top, row.want.top) << row.flags;
    EXPECT_EQ(got.right, row.want.right) << row.flags;
    EXPECT_EQ(got.bottom, row.want.bottom) << row.flags;
  }
  RECT clipped = kv::PlaceTextBox(r, SIZE{300, 100}, kv::kTextRight);
  EXPECT_EQ(clipped.left, r.left);  // a text wider than the rectangle is clipped at its left
  EXPECT_EQ(clipped.right, r.right - 2);
  EXPECT_EQ(clipped.bottom, r.bottom);
}

TEST(FileTypeExtensions, StoresWithDotAndMatchesWithoutCase) {
  CFileTypeExtensions types(3);
  EXPECT_TRUE(types.SetDefExt("mid", 0));
  EXPECT_TRUE(types.SetDefExt(".kvw", 1));
  EXPECT_TRUE(types.SetDefExt("", 2));
  EXPECT_FALSE(types.SetDefExt("x", 3));
  EXPECT_STREQ(types.GetDefExt(0), ".mid");
  EXPECT_STREQ(types.GetDefExt(1), ".kvw");
  EXPECT_STREQ(types.GetDefExt(2), "");
  EXPECT_EQ(types.FindType(".KVW"), 1);
  EXPECT_EQ(types.FindType(".mid"), 0);
  EXPECT_EQ(types.FindType(""), -1);
  EXPECT_EQ(types.FindType(".wav"), -1);
}

TEST(GradientSwitch, DefaultsOnAndFollowsTheSetting) {
  EXPECT_TRUE(kv::GradientBackgrounds());
  kv::SetGradientBackgrounds(false);
  EXPECT_FALSE(kv::GradientBackgrounds());
  kv::SetGradientBackgrounds(true);
}

}  // namespace
