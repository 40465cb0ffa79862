// The base fret of a grip, the drawn diagram and the drawn chord name.
#include "settings/chords/chorddiagram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/controls/staffdraw.h"
#include "app/shell/screencolor.h"
#include "core/event.h"
#include "platform/ui/recorder.h"
#include "settings/chords/tests/chord_grips.h"
#include "testing/peers.h"

namespace {

CEvent Grip(const std::vector<std::pair<int, int>>& fretsAndFingers, const char* name = " C#m7 [x32010]") {
  return MakeChord(name, fretsAndFingers);
}

TEST(ChordDiagramTest, BaseFretFromTheFingeredStrings) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> grip;
    int base;
  };
  const Case cases[] = {
      {"no strings", {}, 0},
      {"open position", {{0, -1}, {3, 3}, {2, 2}, {0, 0}, {1, 1}, {0, 0}}, 0},
      {"highest fret 4", {{4, 1}, {2, 2}}, 0},
      {"barre at 5", {{5, 1}, {7, 3}, {7, 4}, {6, 2}, {5, 1}, {5, 1}}, 4},
      {"open strings and unplayed ones do not count", {{12, 0}, {9, -1}, {6, 2}, {7, 3}}, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(GetChordBaseFret(Grip(c.grip)), c.base) << c.name;
}

// The diagram at centre 100, bottom line 150, strings 16 and frets 20 apart: for six strings left 60,
// right 140, top 70; dots of radius 6, marks of half-width 5.
constexpr int kX = 100, kY = 150, kDx = 16, kDy = 20, kLeft = 60, kTop = 70;

struct Drawn {
  kv::ui::CRecordingDC dc{240, 200};
  std::vector<std::string> lines;
  explicit Drawn(const CEvent& chord, const int* highlight = nullptr) {
    ::PatBlt(dc, 0, 0, 240, 200, WHITENESS);
    ::SelectObject(dc, ::GetStockObject(BLACK_BRUSH));
    dc.Recorder().Clear();
    DrawChordDiagram(dc, chord, kX, kY, kDx, kDy, true, highlight);
    lines = dc.Recorder().Lines();
  }
  bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  int Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  COLORREF Pixel(int x, int y) { return ::GetPixel(dc, x, y); }
};

std::string Ellipse(int l, int t, int r, int b) {
  return "Ellipse(" + std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b) + ")";
}

TEST(ChordDiagramTest, StringsFretsAndTheMarksOfEachString) {
  // String 0 unplayed without fret, 1 not played (X), 2 open, 3 finger 2 at fret 2, 4 and 5 finger 1 at fret 1.
  Drawn d(Grip({{-1, -1}, {0, -1}, {0, 0}, {2, 2}, {1, 1}, {1, 1}}, "A"));
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(d.Has("MoveTo(" + std::to_string(kLeft + i * kDx) + "," + std::to_string(kTop) + ")")) << i;
    EXPECT_TRUE(d.Has("LineTo(" + std::to_string(kLeft + i * kDx) + "," + std::to_string(kY + 1) + ")")) << i;
  }
  for (int k = 0; k <= 4; ++k) EXPECT_TRUE(d.Has("LineTo(141," + std::to_string(kTop + k * kDy) + ")")) << k;
  // The X of string 1 (xs 77), nothing for string 0 (xs 61).
  EXPECT_TRUE(d.Has("MoveTo(72,60)") && d.Has("LineTo(82,70)") && d.Has("MoveTo(81,60)") && d.Has("LineTo(71,70)"));
  EXPECT_EQ(d.Count("MoveTo(56,") + d.Count("MoveTo(65,"), 0);
  // The open circle of string 2 (xs 93) in the hollow brush, the dots of strings 3 to 5 filled.
  EXPECT_TRUE(d.Has(Ellipse(88, 60, 98, 70)));
  const auto open = std::find(d.lines.begin(), d.lines.end(), Ellipse(88, 60, 98, 70));
  EXPECT_EQ(*(open - 1), "SelectObject(brush null)");
  EXPECT_TRUE(d.Has(Ellipse(103, 95, 115, 107)));  // fret 2: cy 101
  EXPECT_TRUE(d.Has(Ellipse(119, 75, 131, 87)));   // fret 1: cy 81
  EXPECT_TRUE(d.Has(Ellipse(135, 75, 147, 87)));
  EXPECT_EQ(d.Count("Ellipse("), 4);
  EXPECT_EQ(d.Pixel(109, 101), RGB(0, 0, 0)) << "a dot is filled";
  EXPECT_EQ(d.Pixel(93, 65), RGB(255, 255, 255)) << "an open circle is hollow";
  // Finger 1 on strings 4 and 5: one arc over the dots; finger 2 once: none.
  ASSERT_EQ(d.Count("Arc("), 1);
  EXPECT_TRUE(d.Has("Arc(124,60,141,101,141,81,124,80)"));
  // Base 0: no fret label; the name sits a gap above the top.
  EXPECT_EQ(d.Count("TextOut("), 1);
  EXPECT_TRUE(d.Has("TextOut(100,55,\"A\")"));
}

TEST(ChordDiagramTest, AHighGripStartsAboveItsBaseAndIsLabelledWithTheLastFingeredFret) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> grip;
    const char* label;  // null: none
  };
  const Case cases[] = {
      {"highest fingered fret 4", {{4, 1}, {2, 2}, {0, 0}, {-1, -1}, {0, 0}, {0, 0}}, nullptr},
      {"fingered frets 5 and 7", {{5, 1}, {7, 3}, {0, -1}, {7, 4}, {-1, -1}, {0, 0}}, "7 fr."},
      {"the last fingered string decides", {{7, 3}, {5, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, "5 fr."},
  };
  for (const Case& c : cases) {
    Drawn d(Grip(c.grip, "E"));
    const std::vector<std::string> texts = d.dc.Recorder().Lines({"TextOut"});
    std::vector<std::string> labels;
    for (const std::string& t : texts)
      if (t.find("fr.") != std::string::npos) labels.push_back(t);
    if (c.label == nullptr) {
      EXPECT_TRUE(labels.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(labels.size(), 1u) << c.name;
    EXPECT_NE(labels[0].find(std::string("\"") + c.label + "\""), std::string::npos) << c.name;
    EXPECT_EQ(labels[0].rfind("TextOut(156,", 0), 0u) << c.name << ": right of the last string " << labels[0];
  }
  // Base 4: fret 5 is the first row (cy 81), fret 7 the third (cy 121).
  Drawn d(Grip({{5, 1}, {7, 3}}, "E"));
  EXPECT_TRUE(d.Has(Ellipse(87, 75, 99, 87)) && d.Has(Ellipse(103, 115, 115, 127)));
}

TEST(ChordDiagramTest, HighlightedStringsAreDrawnInTheirOwnPen) {
  const int highlight[6] = {0, 0, 1, 0, 0, 0};
  Drawn d(Grip({{0, 0}, {0, 0}, {2, 2}, {0, 0}, {0, 0}, {0, 0}}, "E"), highlight);
  char pen[64];
  const COLORREF c = GetScreenColor(15);
  std::snprintf(pen, sizeof pen, "SelectObject(pen solid 1 #%02X%02X%02X)", GetRValue(c), GetGValue(c), GetBValue(c));
  int lit = 0;
  for (size_t i = 0; i + 1 < d.lines.size(); ++i)
    if (d.lines[i] == pen && d.lines[i + 1] == "MoveTo(92,70)") ++lit;
  EXPECT_EQ(lit, 1) << "only string 2 is drawn in the highlight pen";
  EXPECT_EQ(d.Count(pen), 2) << "the string and its dot";
  EXPECT_EQ(d.Pixel(93, 101), c) << "the dot in the highlight colour";
}

TEST(ChordDiagramTest, ANameWithoutGridIsTextAloneAtThePoint) {
  kv::ui::CRecordingDC dc(200, 100);
  dc.Recorder().Clear();
  DrawChordDiagram(dc, Grip({}, " Dm7 [x00231]"), 50, 60, 8, 10, true, nullptr);
  DrawChordDiagram(dc, Grip({{0, 0}, {1, 1}}, "Am"), 70, 80, 8, 10, false, nullptr);
  DrawChordName(dc, 10, 20, "   ");
  DrawChordName(dc, 10, 20, " [x]");
  DrawChordName(dc, 10, 20, nullptr);
  const std::vector<std::string> texts = dc.Recorder().Lines({"TextOut"});
  EXPECT_EQ(texts, (std::vector<std::string>{"TextOut(50,60,\"Dm7\")", "TextOut(70,80,\"Am\")"}));
  EXPECT_EQ(dc.Recorder().Lines({"LineTo", "Ellipse", "Arc"}).size(), 0u);
}

class ChordNameTest : public testing::Test {
 protected:
  static std::string FontPath() { return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "QVSNOTE.TTR").string(); }
  void AddFont() {
    if (!std::filesystem::exists(FontPath())) KV_MISSING_PEER("QVSNOTE.TTR was not built");
    ASSERT_EQ(::AddFontResourceA(FontPath().c_str()), 1);
    added_ = true;
  }
  void TearDown() override {
    if (added_) ::RemoveFontResourceA(FontPath().c_str());
  }
  // Draws the name in a 20-pixel interface font with bottom-centre alignment.
  std::vector<std::string> Draw(const char* name, UINT* alignAfter = nullptr) {
    HFONT font = ::CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, 0, 0, 0, "DejaVu Sans");
    HGDIOBJ old = ::SelectObject(dc_, font);
    ::SetTextAlign(dc_, TA_BOTTOM | TA_CENTER);
    dc_.Recorder().Clear();
    DrawChordName(dc_, 100, 50, name);
    std::vector<std::string> lines = dc_.Recorder().Lines({"TextOut", "MoveTo", "SelectObject", "SetTextAlign"});
    if (alignAfter != nullptr) *alignAfter = ::GetTextAlign(dc_);
    ::SelectObject(dc_, old);
    ::DeleteObject(font);
    return lines;
  }
  kv::ui::CRecordingDC dc_{200, 100};
  bool added_ = false;
};

TEST_F(ChordNameTest, SignsComeRaisedFromTheMusicFontAndTheBracketIsNotDrawn) {
  AddFont();
  UINT align = 0;
  const std::vector<std::string> lines = Draw("F#m7[1]", &align);
  std::vector<std::string> texts;
  for (const std::string& l : lines)
    if (l.rfind("TextOut", 0) == 0) texts.push_back(l);
  EXPECT_EQ(texts, (std::vector<std::string>{"TextOut(0,0,\"F\")", "TextOut(0,0,\"#\")", "TextOut(0,0,\"m7\")"}));
  // The sign in the music font, raised, and back down again.
  const auto sharp = std::find(lines.begin(), lines.end(), "TextOut(0,0,\"#\")");
  ASSERT_NE(sharp, lines.end());
  auto before = sharp;
  while (before != lines.begin() && before->rfind("SelectObject(font", 0) != 0) --before;
  EXPECT_EQ(before->rfind("SelectObject(font \"QvsNote\" -", 0), 0u) << *before;
  std::vector<int> ys;
  for (const std::string& l : lines)
    if (l.rfind("MoveTo(", 0) == 0) ys.push_back(std::stoi(l.substr(l.find(',') + 1)));
  ASSERT_EQ(ys.size(), 3u);
  EXPECT_EQ(ys[0], 50);
  EXPECT_LT(ys[1], 50) << "raised";
  EXPECT_EQ(ys[2], 50) << "and lowered again";
  EXPECT_EQ(align, static_cast<UINT>(TA_BOTTOM | TA_CENTER)) << "the alignment comes back";
}

TEST_F(ChordNameTest, WithoutTheMusicFontTheSignsAreTheInterfaceFontsCharacters) {
  const std::vector<std::string> lines = Draw(" Bb ");
  std::vector<std::string> texts;
  for (const std::string& l : lines)
    if (l.rfind("TextOut", 0) == 0) texts.push_back(l);
  EXPECT_EQ(texts, (std::vector<std::string>{"TextOut(0,0,\"B\")", "TextOut(0,0,\"\u266D\")"}));
  for (const std::string& l : lines) EXPECT_EQ(l.find("QvsNote"), std::string::npos) << l;
}

}  // namespace
