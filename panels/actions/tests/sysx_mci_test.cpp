// System-exclusive actions (slots, checksums, several messages per text, input) and MCI actions
// (lines formatted with the value, the commands that may be sent), and a seeded mutation of
// action texts.
#include <random>

#include "actions_fixture.h"

namespace {

using kvtest::ActionsTest;
using kvtest::OutputRecorder;

constexpr const char* kRolandText = "$F0 $41 $10 $42 $12 $40 $00 $7F vol Checksum_5 $F7";

std::vector<BYTE> Bytes(std::initializer_list<int> list) {
  std::vector<BYTE> bytes;
  for (int b : list) bytes.push_back(static_cast<BYTE>(b));
  return bytes;
}

class SysxTest : public ActionsTest {
 protected:
  // The events the action builds in turn, as text.
  std::vector<std::string> Build(CAction* action) {
    std::vector<std::string> events;
    std::int32_t cursor = 0;
    do {
      CEvent e;
      if (!action->BuildEvent(&e, &cursor)) break;
      events.push_back(OutputRecorder::Bytes(e));
    } while (cursor > 0 && events.size() < 100);
    return events;
  }
};

TEST_F(SysxTest, TheChecksumCoversTheBytesFromItsStartToItself) {
  CWidget* w = Widget("vol", 8, nullptr, kRolandText, nullptr, 0, 0);
  CAction* action = w->GetPrimaryAction();
  ASSERT_EQ(action->GetSlotCount(), 11);
  EXPECT_EQ(Build(action), (std::vector<std::string>{"F0 41 10 42 12 40 00 7F 00 41 F7"}));
  // 0x40 + 0x00 + 0x7F + 0x55 = 0x114; 0x80 - 0x14 = 0x6C. Moving the widget sends it.
  w->SetValue(0x55, 1, nullptr, 0);
  EXPECT_EQ(out.sent, (std::vector<std::string>{"port 0: F0 41 10 42 12 40 00 7F 55 6C F7"}));

  int start = -1;
  EXPECT_EQ(CAction::ParseChecksumName("checksum_12x", &start), 1);
  EXPECT_EQ(start, 12);
  EXPECT_EQ(CAction::ParseChecksumName("Checksum_", &start), 0);
  EXPECT_EQ(CAction::ParseChecksumName("Checksumx5", &start), 0);
  EXPECT_EQ(CAction::ParseChecksumName("Check", &start), 0);
  // A start at or beyond the checksum adds nothing.
  CWidget* late = Widget(nullptr, 8, nullptr, "$F0 1 2 Checksum_9 $F7", nullptr, 0, 0);
  EXPECT_EQ(Build(late->GetPrimaryAction()), (std::vector<std::string>{"F0 01 02 00 F7"}));
}

TEST_F(SysxTest, TextsCompileIntoOneEventPerMessageAndExpressionsPerItem) {
  struct Case {
    const char* text;
    int x;
    int defined;
    std::vector<std::string> events;
  } cases[] = {
      {"$F0 1 2 $F7 $F0 3 4 $F7", 0, 0, {"F0 01 02 F7", "F0 03 04 F7"}},
      {"$F0 (x+1) $F7", 5, 0, {"F0 06 F7"}},
      {"$F0 (x+1) $F7", 255, 0, {"F0 00 F7"}},
      {"$F0 (x * (2 + 1)) x $F7", 3, 0, {"F0 09 03 F7"}},
      {"#F0 0x10 0b101 16 $F7", 0, 0, {"F0 10 05 10 F7"}},
      {"$F0 300 $F7", 0, 0, {"F0 2C F7"}},
      {"$F7 $F7", 0, 0, {"F7", "F7"}},
      {"$F0 x + 1 $F7", 0, 4, {""}},
      {"$F0 1 ? $F7", 0, 4, {""}},
      {"", 0, 0, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int defined = -1;
    // No alias: the widget's range would clamp x.
    CWidget* w = Widget(nullptr, 8, nullptr, c.text, nullptr, 0, 0, &defined);
    EXPECT_EQ(defined, c.defined);
    if (CVariable* x = panel->FindVariable("x")) x->SetValue(c.x, 1, nullptr, 0);
    EXPECT_EQ(Build(w->GetPrimaryAction()), c.events);
    widgets.clear();
  }
  // A text whose slots would make a message longer than 255 bytes sends nothing.
  std::string longText = "$F0";
  for (int i = 0; i < 300; ++i) longText += " 1";
  CWidget* w = Widget("y", 8, nullptr, (longText + " $F7").c_str(), nullptr, 0, 0);
  EXPECT_EQ(w->GetPrimaryAction()->GetSlotCount(), 302);
  out.sent.clear();
  w->SetValue(3, 1, nullptr, 0);
  EXPECT_TRUE(out.sent.empty());
  EXPECT_TRUE(Build(w->GetPrimaryAction()).empty());
}

TEST_F(SysxTest, AnIncomingMessageOfTheSameShapeSetsTheVariablesAndSendsNothing) {
  CWidget* w = Widget("vol", 8, nullptr, kRolandText, nullptr, 0, 0);
  for (int checksum : {0x00, 0x6C, 0x7F}) {
    const auto in = Bytes({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x55, checksum, 0xF7});
    panel->RouteSysx(in.data(), static_cast<int>(in.size()));
    EXPECT_EQ(Var("vol")->GetValue(), 0x55);
    EXPECT_EQ(w->GetValue(), 0x55);
    EXPECT_EQ(Var("Checksum_5")->GetValue(), checksum);
  }
  EXPECT_TRUE(out.sent.empty());
  struct Case {
    std::vector<BYTE> bytes;
  } misses[] = {
      {Bytes({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x55, 0x00})},
      {Bytes({0xF0, 0x41, 0x11, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x33, 0x00, 0xF7})},
      {Bytes({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x33, 0x00, 0xF7, 0xF7})},
  };
  for (const Case& c : misses) panel->RouteSysx(c.bytes.data(), static_cast<int>(c.bytes.size()));
  EXPECT_EQ(Var("vol")->GetValue(), 0x55);

  // Numbers and expressions compare as whole values: 300 never matches, (y+1) follows y.
  CWidget* big = Widget("y", 8, nullptr, "$F0 300 (y+1) $F7", nullptr, 0, 0);
  CAction* action = big->GetPrimaryAction();
  EXPECT_FALSE(action->MatchesSysx(Bytes({0xF0, 0x2C, 0x01, 0xF7}).data(), 4));
  CWidget* expr = Widget("z", 8, nullptr, "$F0 (z+1) $F7", nullptr, 0, 0);
  EXPECT_TRUE(expr->GetPrimaryAction()->MatchesSysx(Bytes({0xF0, 0x01, 0xF7}).data(), 3));
  EXPECT_FALSE(expr->GetPrimaryAction()->MatchesSysx(Bytes({0xF0, 0x02, 0xF7}).data(), 3));
  // As MIDI events of kind 8 too.
  const auto in = Bytes({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x12, 0x00, 0xF7});
  panel->RouteMidiEvent(CEvent(CEvent::kSysxData, in.data(), static_cast<int>(in.size())));
  EXPECT_EQ(Var("vol")->GetValue(), 0x12);
  // A text that did not compile has no slots and matches only an empty message.
  CWidget* bad = Widget(nullptr, 8, nullptr, "$F0 x + $F7", nullptr, 0, 0);
  EXPECT_TRUE(bad->GetPrimaryAction()->MatchesSysx(nullptr, 0));
  EXPECT_FALSE(bad->GetPrimaryAction()->MatchesSysx(in.data(), 11));
  EXPECT_TRUE(out.sent.empty());
}

TEST(MciText, IntegerConversionsAreFormattedAndEveryOtherPercentStays) {
  struct Case {
    const char* line;
    std::int32_t value;
    const char* expected;
  } cases[] = {
      {"play cd from %d", 3, "play cd from 3"},
      {"seek cd to %i", -12, "seek cd to -12"},
      {"%5d|%-4d|%+d|%05i", 7, "    7|7   |+7|00007"},
      {"100%% %d", 1, "100% 1"},
      {"%s %x %n %p %.3d %", 5, "%s %x %n %p %.3d %"},
      {"%ld", 2, "%ld"},
      {"%#d", 2, "%#d"},
  };
  for (const Case& c : cases) {
    char out[256];
    kv::panels::FormatMciLine(c.line, c.value, out, sizeof out);
    EXPECT_STREQ(out, c.expected) << c.line;
  }
  // A huge width is cut to what the line can hold.
  char out[256];
  kv::panels::FormatMciLine("%99999999d", 1, out, sizeof out);
  EXPECT_EQ(std::strlen(out), 255u);
  char small[4];
  kv::panels::FormatMciLine("play %d", 123, small, sizeof small);
  EXPECT_STREQ(small, "pla");
}

TEST(MciText, OnlyOpenPlayStopCloseAndSeekOfADeviceAliasMaySend) {
  struct Case {
    const char* line;
    bool allowed;
  } cases[] = {
      {"play cd from 3", true},     {"PLAY CD", true},
      {"open cdaudio alias cd", true}, {"stop cd", true},
      {"close cd", true},           {"  seek cd to start", true},
      {"play cd from 1:30 to 2.5", true}, {"set cd door open", false},
      {"open waveaudio!/tmp/x.wav alias w", false}, {"open c:\\x.wav", false},
      {"play", false},              {"delete cd", false},
      {"play c!d", false},          {"play cd %s", false},
      {"capability cd", false},     {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(kv::panels::IsAllowedMciLine(c.line), c.allowed) << c.line;
}

TEST_F(ActionsTest, MciActionsSendOneCommandPerLineWhenTheHostAllowsIt) {
  ASSERT_NE(Track(0, 0), nullptr);
  CWidget* w = Widget("n", 3, nullptr, "play cd from %d\r\n\r\nset cd door open\nstop cd", nullptr, 1);
  w->SetValue(3, 1, nullptr, 0);
  EXPECT_EQ(out.sent, (std::vector<std::string>{"mci play cd from 3", "mci stop cd"}));
  EXPECT_EQ(host.asked, (std::vector<int>{3}));
  out.sent.clear();
  host.allow = FALSE;
  w->SetValue(4, 1, nullptr, 0);
  EXPECT_TRUE(out.sent.empty());
  // A line of more than 255 characters ends there; the rest of the text is not used.
  host.allow = TRUE;
  std::string text = "play cd from 1 " + std::string(300, ' ') + "x\nstop cd";
  CWidget* longLine = Widget(nullptr, 3, nullptr, text.c_str(), nullptr, 0, 0);
  longLine->SetValue(1, 1, nullptr, 0);
  EXPECT_EQ(out.sent, (std::vector<std::string>{"mci play cd from 1 " + std::string(240, ' ')}));
  // No text, or only empty lines: nothing.
  out.sent.clear();
  Widget(nullptr, 3, nullptr, "\r\n\n", nullptr, 0, 0)->SetValue(2, 1, nullptr, 0);
  Widget(nullptr, 3, nullptr, nullptr, nullptr, 0, 0)->SetValue(2, 1, nullptr, 0);
  EXPECT_TRUE(out.sent.empty());
}

TEST_F(ActionsTest, MutatedActionTextsNeverCrashAndDefineOrAnswerAnError) {
  static const char* const kPieces[] = {"$F0", "$F7", "x", "vol", "Checksum_", "Checksum_3", "(", ")", "+", "-",
                                        "*", "/", "%", "=", "==", "?", ":", "0x", "#", "$", "0b", "12", "300",
                                        "-8192", " ", "\n", "{", "}", "!", "&&", "||", "<<", ">>", "a = b", ",",
                                        "\xC3\xA4", "9999999999", "%d", "%s"};
  static const int kKinds[] = {3, 8, 0x60, 0x70, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x102, 0x104, 0x105, 0x106};
  std::mt19937 random(1492);
  auto text = [&] {
    std::string s;
    const int n = static_cast<int>(random() % 12);
    for (int i = 0; i < n; ++i) s += kPieces[random() % std::size(kPieces)];
    return s;
  };
  host.allow = TRUE;
  ASSERT_NE(Track(0, 0), nullptr);
  for (int round = 0; round < 1500; ++round) {
    const int kind = kKinds[random() % std::size(kKinds)];
    const std::string channel = text(), data1 = text(), data2 = text();
    SCOPED_TRACE(channel + " | " + data1 + " | " + data2);
    int defined = -1;
    CWidget* w = Widget("x", kind, channel.c_str(), data1.c_str(), data2.c_str(), 1, -1, &defined);
    EXPECT_TRUE(defined == 0 || defined == 2 || defined == 3 || defined == 4) << defined;
    w->SetValue(static_cast<std::int32_t>(random() % 256), 1, nullptr, 0);
    CEvent e;
    std::int32_t cursor = 0;
    for (int i = 0; i < 10 && w->BuildEvent(&e, &cursor) && cursor > 0; ++i) {
    }
    const BYTE bytes[] = {0xF0, 0x01, 0x02, 0xF7};
    panel->RouteSysx(bytes, static_cast<int>(random() % 5));
    panel->RouteMidiEvent(CEvent(0xB0, static_cast<int>(random() % 128), static_cast<int>(random() % 128)));
    panel->RouteTrackChanged(0);
    widgets.clear();
    ResetExprError();
  }
}

}  // namespace
