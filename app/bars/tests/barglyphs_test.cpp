#include "app/bars/barglyphs.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using kv::bars::Glyph;
using kv::bars::Shape;

std::vector<std::uint8_t> Picture(const Glyph& glyph) { return kv::bars::PackGlyphStrip({glyph}); }

// Every shape draws something, and no two shapes draw the same: a button's look never falls back
// to another's.
TEST(BarGlyphsTest, EveryShapeDrawsAPictureOfItsOwn) {
  const std::vector<std::uint8_t> blank = kv::bars::PackGlyphStrip({});
  std::vector<std::vector<std::uint8_t>> pictures;
  for (int s = 0; s <= static_cast<int>(Shape::kFilm); ++s) {
    const std::vector<std::uint8_t> p = Picture(Glyph{static_cast<Shape>(s), RGB(0, 0, 0), "AB"});
    EXPECT_NE(p, blank) << "shape " << s;
    for (std::size_t other = 0; other < pictures.size(); ++other) EXPECT_NE(p, pictures[other]) << "shapes " << other << " and " << s;
    pictures.push_back(p);
  }
}

// The lettered shapes show their letters: the event kinds "N", "NR" and "R" stay apart, and an
// unknown letter draws nothing rather than another's picture.
TEST(BarGlyphsTest, LabelsDifferByTheirLetters) {
  const char* texts[] = {"N", "NR", "R", "KA", "CA", "C", "SXB", "SXD", "MCI", "0F"};
  std::vector<std::vector<std::uint8_t>> pictures;
  for (const char* t : texts) {
    const std::vector<std::uint8_t> p = Picture(Glyph{Shape::kLabel, RGB(0, 0, 160), t});
    for (const auto& other : pictures) EXPECT_NE(p, other) << t;
    pictures.push_back(p);
  }
  EXPECT_EQ(Picture(Glyph{Shape::kLabel, RGB(0, 0, 160), "?"}), Picture(Glyph{Shape::kLabel, RGB(0, 0, 160), nullptr}));
}

}  // namespace
