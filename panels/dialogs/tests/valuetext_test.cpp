#include "panels/dialogs/valuetext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/metermap.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "platform/ui/commdlg.h"

using namespace kv::panels;

namespace {

// Records the message boxes shown and answers them.
struct Boxes final : kv::ui::DialogService {
  Boxes() { kv::ui::SetDialogService(this); }
  ~Boxes() override { kv::ui::SetDialogService(nullptr); }
  std::optional<int> MessageBox(HWND, const std::string& t, const std::string&, UINT ty) override {
    texts.push_back(t);
    types.push_back(ty);
    return IDOK;
  }
  std::vector<std::string> texts;
  std::vector<UINT> types;
};

std::string Format(std::int32_t value, int kind, int arg1 = 0) {
  char out[64] = "?";
  EXPECT_EQ(FormatValue(&value, kind, out, sizeof out, arg1), 1) << kind;
  return out;
}

std::string FormatWord(std::uint16_t value, int kind) {
  char out[64] = "?";
  EXPECT_EQ(FormatValue(&value, kind, out, sizeof out, 0), 1) << kind;
  return out;
}

std::optional<std::int32_t> Parse(const char* text, int kind, int arg1, int arg2) {
  std::int32_t value = 0x5A5A5A5A;
  if (!ParseValue(text, kind, &value, arg1, arg2)) {
    EXPECT_EQ(value, 0x5A5A5A5A) << "a refused text changed the value: " << text;
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint16_t> ParseWord(const char* text, int kind, int arg1, int arg2) {
  std::uint16_t value = 0x5A5A;
  if (!ParseValue(text, kind, &value, arg1, arg2)) return std::nullopt;
  return value;
}

std::vector<int> Sysx(const unsigned char* counted) {
  return std::vector<int>(counted + 1, counted + 1 + counted[0]);
}

TEST(ValueText, NumbersParseWithTheirRangesAndReadBackAsTheyWereShown) {
  struct Case {
    const char* text;
    int kind, arg1, arg2;
    std::optional<std::int32_t> value;
  };
  const Case cases[] = {
      {"32768", kValInt, 0, 32767, std::nullopt},
      {"-5", kValInt, 0, 32767, std::nullopt},
      {"12ab", kValInt, 0, 32767, 12},
      {"32767", kValInt2, 0, 32767, 32767},
      // Past 32 bits a number fails the range instead of wrapping into it.
      {"4294967297", kValInt, 0, 32767, std::nullopt},
      {"-12", kValOctaves, -24, 24, -12},
      {"0", kValLong, 0, 0, 0},
      {"x", kValLong, 0, 0, std::nullopt},
      {"-70000", kValLong, 0, 0, -70000},
      {"1.5", kValHundredths, 0, 100000, 150},
      {"1.567", kValHundredths, 0, 100000, 156},
      {"2", kValHundredths, 0, 100000, 200},
      {"20", kValHundredths, 0, 1000, std::nullopt},
      {"3.5", kValFixed26, 0, 255, 224},
      {".25", kValFixed26, 0, 255, 16},
      {"x.5", kValFixed26, 0, 255, std::nullopt},
      {"1:5", kValPair14, 0, 16383, 133},
      {"1 5", kValPair14, 0, 16383, 133},
      {"100", kValPair14, 0, 16383, 100},
      {"128", kValPair14, 0, 16383, std::nullopt},
      {"1:128", kValPair14, 0, 16383, std::nullopt},
      {"-1", kValPair14, -1, 16383, -1},
      {"-1:0", kValPair14, -1, 16383, -1},
      {"-1", kValPair14, 0, 16383, std::nullopt},
      {"abc", kValPair14, -1, 16383, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text, c.kind, c.arg1, c.arg2), c.value) << c.text << " kind " << c.kind;

  EXPECT_EQ(ParseWord("17", kValWord, 1, 16), std::nullopt);
  EXPECT_EQ(ParseWord("16", kValWord, 1, 16), 16);
  EXPECT_EQ(ParseWord("2:480", kValDuration, 0, 0), 2400);
  EXPECT_EQ(ParseWord("1|10", kValDuration, 0, 0), 970);
  EXPECT_EQ(ParseWord("500", kValDuration, 0, 0), 500);
  EXPECT_EQ(ParseWord("ff", kValHex, 0, 0), 255);

  EXPECT_EQ(Format(12345, kValHundredths), "123.45");
  EXPECT_EQ(Format(224, kValFixed26), "3.50");
  EXPECT_EQ(Format(133, kValPair14), "1:5");
  EXPECT_EQ(Format(-1, kValPair14), "-1");
  EXPECT_EQ(Format(-7, kValInt), "-7");
  EXPECT_EQ(FormatWord(2400, kValDuration), "2:480");
  EXPECT_EQ(FormatWord(500, kValDuration), "500");
  EXPECT_EQ(FormatWord(255, kValHex), "ff");
  EXPECT_EQ(FormatWord(65535, kValWord), "65535");
  EXPECT_EQ(Parse(Format(133, kValPair14).c_str(), kValPair14, 0, 16383), 133);
  EXPECT_EQ(Parse(Format(-1, kValPair14).c_str(), kValPair14, -1, 16383), -1);

  std::int32_t any = 0;
  char out[8] = "?";
  for (int kind : {int{kValCheck}, int{kValRadio}, int{kValUntouched}, 15, 16}) EXPECT_EQ(FormatValue(&any, kind, out, sizeof out, 0), 0);
}

TEST(ValueText, TextKindsCopyWithinTheirBufferAndMarkLineFeeds) {
  char buffer[6];
  ASSERT_EQ(ParseValue("abcdefgh", kValText, buffer, 0, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "abcde");
  char lines[16];
  ASSERT_EQ(ParseValue("a\xB6" "b", kValMultiLine, lines, 0, sizeof lines), 1);
  EXPECT_STREQ(lines, "a\nb");
  char shown[16];
  ASSERT_EQ(FormatValue(lines, kValMultiLine, shown, sizeof shown, 0), 1);
  EXPECT_STREQ(shown, "a\xB6" "b");
}

TEST(ValueText, SysexBytesAreFramedAndBadOnesExplained) {
  Boxes boxes;
  unsigned char bytes[32] = {};
  ASSERT_EQ(ParseValue("7f 10", kValSysx, bytes, 0, 30), 1);
  EXPECT_EQ(Sysx(bytes), (std::vector<int>{0xF0, 0x7F, 0x10, 0xF7}));
  ASSERT_EQ(ParseValue("F0 7F", kValSysx, bytes, 0, 30), 1);
  EXPECT_EQ(Sysx(bytes), (std::vector<int>{0xF0, 0x7F, 0xF7}));
  char shown[64];
  ASSERT_EQ(FormatValue(bytes, kValSysx, shown, sizeof shown, 0), 1);
  EXPECT_STREQ(shown, "F0 7F F7");
  EXPECT_TRUE(boxes.texts.empty());

  struct Bad {
    const char* text;
    const char* message;
  };
  const Bad bad[] = {
      {"F0 90 F7", "Systemexklusive Befehle können keine Datenbytes größer als 127 (7Fh) enthalten"},
      {"F0 zz", "Sie müssen eine hexadezimale Zahl oder Buchstaben ('A' bis 'F') eingeben"},
      {"F0 01 F7 F0 02 F7", "Jedes SysexData-Event kann nur eine systemexklusive Nachricht enthalen (F0 <Datenbytes> F7)"},
  };
  for (const Bad& b : bad) {
    unsigned char before[32];
    std::memcpy(before, bytes, sizeof before);
    boxes.texts.clear();
    EXPECT_EQ(ParseValue(b.text, kValSysx, bytes, 0, 30), 0) << b.text;
    ASSERT_EQ(boxes.texts.size(), 1u) << b.text;
    EXPECT_EQ(boxes.texts[0], b.message);
    EXPECT_EQ(boxes.types[0], static_cast<UINT>(MB_ICONEXCLAMATION));
    EXPECT_EQ(std::memcmp(before, bytes, sizeof before), 0) << b.text;
  }
  // Without room for the end byte the message is left open, which is refused.
  boxes.texts.clear();
  EXPECT_EQ(ParseValue("F0 01 02", kValSysx, bytes, 0, 3), 0);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Systemexklusive Befehle müssen mit F7 enden");
}

TEST(ValueText, SteppingStopsAtTheLimits) {
  struct Case {
    char step;
    int kind, arg1, arg2;
    std::int32_t from, to;
  };
  const Case cases[] = {
      {'+', kValInt, 0, 32767, 32767, 32767},   {'+', kValInt, 0, 32767, 5, 6},
      {']', kValInt, 0, 32767, 32760, 32767},   {'-', kValInt, 1, 1000, 1, 1},
      {'[', kValInt, 1, 1000, 8, 1},            {'[', kValInt, 1, 1000, 50, 40},
      {'+', kValLong, 0, 0, 2147483647, 2147483647},
      {']', kValLong, 0, 0, 2147483637, 2147483637},
      {'-', kValLong, 0, 0, -2147483647 - 1, -2147483647 - 1},
      {']', kValNote, 0, 0, 0x0273, 0x7F},      {']', kValNote, 0, 0, 116, 116},
      {'[', kValNote, 0, 0, 0x0130, 0x24},      {'+', kValNote, 0, 0, 127, 127},
      {']', kValOctaves, -24, 24, 13, 13},      {']', kValOctaves, -24, 24, 12, 24},
      {']', kValHundreds, 0, 1000, 950, 1000},  {'+', kValHundredths, 0, 1000, 950, 1000},
      {']', kValHundredths, 0, 10000, 100, 1100},
      {']', kValPair14, 0, 16383, 16300, 16383}, {'[', kValPair14, 0, 16383, 130, 2},
      {'+', kValTimeOffset, 0, 0, 16777215, 16777215}, {'-', kValTimeOffset, 0, 0, -16777215, -16777215},
  };
  for (const Case& c : cases) {
    std::int32_t value = c.from;
    EXPECT_EQ(StepValue(c.step, c.kind, c.arg1, c.arg2, &value), 1);
    EXPECT_EQ(value, c.to) << c.step << " kind " << c.kind << " from " << c.from;
  }
  std::uint16_t word = 65530;
  EXPECT_EQ(StepValue(']', kValDuration, 0, 65535, &word), 1);
  EXPECT_EQ(word, 65535);
  word = 100;
  EXPECT_EQ(StepValue('[', kValDuration, 0, 65535, &word), 1);
  EXPECT_EQ(word, 0);
  word = 0xFFF8;
  EXPECT_EQ(StepValue(']', kValHex, 0, 0xFFFF, &word), 1);
  EXPECT_EQ(word, 0xFFFF);

  char text[8] = "abc";
  EXPECT_EQ(StepValue('+', kValText, 0, 8, text), 0);
  EXPECT_EQ(StepValue('+', kValMultiLine, 0, 8, text), 0);
  std::int32_t value = 3;
  EXPECT_EQ(StepValue('x', kValInt, 0, 10, &value), 0);
  EXPECT_EQ(value, 3);
}

TEST(ValueText, TimeKindsGoThroughTheCurrentSequencesMaps) {
  CTimeServer* server = CreateTimeServer();
  SetValueTimeMaps(server->GetMeterMap(), server->GetTempoMap());
  const CMeterMap* meter = server->GetMeterMap();
  TIME bar2 = 0;
  meter->MBTToTicks(&bar2, 2, 1, 0);
  char expected[32];
  meter->FormatMBT(bar2, expected, sizeof expected, 0);

  EXPECT_EQ(Format(bar2, kValTime), expected);
  EXPECT_EQ(Parse(expected, kValTime, 0, 0), bar2);
  EXPECT_EQ(Parse(expected, kValTimeCurrent, 0, 0), bar2);
  EXPECT_EQ(Format(bar2, kValTimeOffset), expected);
  EXPECT_EQ(Format(5, kValTimeOffset), "+5");
  EXPECT_EQ(Format(0, kValTimeOffset), "0");
  EXPECT_EQ(Parse("+5", kValTimeOffset, 0, 0), 5);
  EXPECT_EQ(Parse("-5", kValTimeOffset, 0, 0), -5);
  EXPECT_EQ(Parse(expected, kValTimeOffset, 0, 0), bar2);

  std::int32_t t = bar2 + 5;
  EXPECT_EQ(StepValue(']', kValTime, 0, 0, &t), 1);
  TIME next = 0;
  meter->GetNextBeatTick(bar2 + 5, &next);
  EXPECT_EQ(t, next);
  t = 10;
  EXPECT_EQ(StepValue('-', kValTime, 20, 0, &t), 1);
  EXPECT_EQ(t, 10);
  EXPECT_EQ(StepValue('+', kValTime, 20, 0, &t), 1);
  EXPECT_EQ(t, 30);
  t = -3;  // 4294967293 as ticks
  EXPECT_EQ(StepValue('+', kValTime, 2, 0, &t), 1);
  EXPECT_EQ(t, -3);

  // SMPTE: one frame on and back, a second on, and a second back from 0 stays.
  const CTempoMap* tempo = server->GetTempoMap();
  std::int32_t s = 0;
  EXPECT_EQ(StepValue('+', kValSmpte, 0, 0, &s), 1);
  EXPECT_EQ(tempo->TicksToFrames(s), tempo->TicksToFrames(0) + 1);
  EXPECT_EQ(StepValue('-', kValSmpte, 0, 0, &s), 1);
  EXPECT_EQ(tempo->TicksToFrames(s), tempo->TicksToFrames(0));
  EXPECT_EQ(StepValue('-', kValSmpte, 0, 0, &s), 1);
  EXPECT_EQ(tempo->TicksToFrames(s), tempo->TicksToFrames(0));
  EXPECT_EQ(StepValue(']', kValSmpte, 0, 0, &s), 1);
  int h = 0, m = 0, sec = 0, f = 0;
  tempo->FramesToHMSF(tempo->TicksToFrames(s), &h, &m, &sec, &f);
  EXPECT_EQ(sec, 1);
  EXPECT_EQ(f, 0);
  char smpte[32];
  tempo->FormatSmpte(s, smpte, sizeof smpte);
  EXPECT_EQ(Format(s, kValSmpte), smpte);

  SetValueTimeMaps(nullptr, nullptr);
  server->Release();
  std::int32_t any = 0;
  char out[16];
  EXPECT_EQ(FormatValue(&any, kValTime, out, sizeof out, 0), 0);
}

TEST(ValueText, NotesReadAndShowTheirSpelling) {
  EXPECT_EQ(Parse("zz", kValNote, 0, 0), std::nullopt);
  const std::optional<std::int32_t> note = Parse("C#5", kValNote, 0, 0);
  ASSERT_TRUE(note.has_value());
  EXPECT_EQ(Format(*note, kValNote, 0), "C#5");
  const std::optional<std::int32_t> flat = Parse("Db5", kValNote, 0, 0);
  ASSERT_TRUE(flat.has_value());
  EXPECT_EQ(*flat & 0xFF, *note & 0xFF);
  EXPECT_EQ(Format(*flat, kValNote, 0), "Db5");
}

TEST(ValueText, FieldsTakeOnlyTheirCharacters) {
  struct Case {
    int kind;
    const char* allowed;
    const char* refused;
  };
  const Case cases[] = {
      {kValInt, "09-+", ".a:"},      {kValInt2, "-", "."},        {kValLong, "-+", "."},
      {kValTime, ": |.", "-+a"},     {kValSmpte, ":", "-"},      {kValTimeOffset, ": |.-+", "a"},
      {kValHex, "aFb9", "g-"},       {kValHundredths, "-+.", ":a"}, {kValNote, "\"b #xAg?", "hz-"},
      {kValSysx, "0aF \t", "g-:"},   {kValText, "%&z", ""},      {kValMultiLine, "\xB6z", ""},
      {kValWord, "z-", ""},          {kValPair14, ":-", ""},     {kValCheck, "1", "a-"},
  };
  for (const Case& c : cases) {
    for (const char* p = c.allowed; *p; ++p) EXPECT_EQ(IsValueChar(*p, c.kind), 1) << c.kind << " '" << *p << "'";
    for (const char* p = c.refused; *p; ++p) EXPECT_EQ(IsValueChar(*p, c.kind), 0) << c.kind << " '" << *p << "'";
  }
}

}  // namespace
