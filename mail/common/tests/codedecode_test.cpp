#include "mail/common/codedecode.h"

#include <gtest/gtest.h>

using namespace mail;

TEST(ScramblerTest, UnscrambleUndoesScrambleForAnyBytes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (const std::string& text : {std::string(), std::string("bob"), all, std::string(300, '\0'), all + all}) {
    const std::string scrambled = ScrambleStored(text);
    EXPECT_EQ(scrambled.size(), text.size());
    EXPECT_EQ(UnscrambleStored(scrambled), text);
  }
  EXPECT_NE(ScrambleStored(all), all);
  EXPECT_EQ(UnscrambleString(ScrambleString("x1", 1, 2, 3), 1, 2, 3), "x1");
  EXPECT_NE(ScrambleString("same text", 1, 2, 3), ScrambleString("same text", 4, 2, 3));
}

TEST(ScramblerTest, StoredFormIsFixedAcrossPrograms) {
  // Every program that reads .mfd files must produce exactly these bytes; changing the constants
  // would make every stored file unreadable.
  EXPECT_EQ(ScrambleStored("bob"), std::string("\x38\xbf\x4a", 3));
}

TEST(PasswordCodecTest, MarkersDecideTheDirection) {
  const std::string key = "alice";
  unsigned sum = 0;
  for (char c : key) sum += static_cast<unsigned char>(c);
  const char k = static_cast<char>(sum & 0xFF);

  const std::string plain = std::string("\x03") + "se" + k + "cret";
  const std::string coded = CodeStoredPassword(plain, key, true);
  ASSERT_EQ(coded[0], kPasswordCodedMarker);
  EXPECT_EQ(coded[3], k) << "a byte equal to the key passes unchanged";
  EXPECT_EQ(coded[1], static_cast<char>('s' ^ k));
  EXPECT_EQ(CodeStoredPassword(coded, key, false), std::string("se") + k + "cret");

  const struct {
    std::string text;
    bool encode;
  } unchanged[] = {
      {"plain", true},       {"plain", false},      {"", true},           {" \x03 ", true},
      {"\x04coded", true},   {"\x03plain", false},  {"\x04", false},      {"\t", false},
  };
  for (const auto& c : unchanged) EXPECT_EQ(CodeStoredPassword(c.text, key, c.encode), c.text);
}
