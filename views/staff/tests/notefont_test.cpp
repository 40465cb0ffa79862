// The music font beside the program, glyph boxes, black rectangles, the font set of the view and
// the transport bar's meter and key staff.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/ui/recorder.h"
#include "testing/outsideprogram.h"
#include "testing/peers.h"
#include "app/controls/staffdraw.h"
#include "views/staff/staffview.h"

namespace fs = std::filesystem;

namespace {

std::string FontPath() { return (fs::read_symlink("/proc/self/exe").parent_path() / "QVSNOTE.TTR").string(); }

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = kvtest::Popen(command)) {
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    ::pclose(p);
  }
  return out;
}

class NoteFontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(FontPath())) KV_MISSING_PEER("QVSNOTE.TTR was not built (python3-fontforge, lilypond-fonts)");
    ASSERT_EQ(::AddFontResourceA(FontPath().c_str()), 1);
    added_ = true;
  }
  void TearDown() override {
    if (added_) ::RemoveFontResourceA(FontPath().c_str());
  }
  bool added_ = false;
};

// A 96-dpi colour memory DC with the note font of a height selected.
struct FontDc {
  explicit FontDc(int height, int w = 200, int h = 200) : dc(w, h) {
    font = CreateNoteFont(dc, height);
    if (font) old = ::SelectObject(dc, font);
  }
  ~FontDc() {
    if (font) ::SelectObject(dc, old), ::DeleteObject(font);
  }
  kv::ui::CRecordingDC dc;
  HFONT font = nullptr;
  HGDIOBJ old = nullptr;
};

TEST_F(NoteFontTest, BuiltFontHasItsFamilyEveryCodeAndTheHeadWidth) {
  EXPECT_NE(Capture("fc-query -f '%{family}' '" + FontPath() + "'").find("QvsNote"), std::string::npos);
  const std::string check =
      "/usr/bin/python3 -c \"\n"
      "import sys\n"
      "from fontTools.ttLib import TTFont\n"
      "from fontTools.pens.boundsPen import BoundsPen\n"
      "f = TTFont(sys.argv[1]); cmap = f.getBestCmap(); gs = f.getGlyphSet()\n"
      "missing = [c for c in \\\"qhw&?BO@rstucejdfl#bna!0123456789P*\\\" if ord(c) not in cmap]\n"
      "p = BoundsPen(gs); gs[cmap[ord('q')]].draw(p)\n"
      "print('missing=' + ''.join(missing), 'q=%d' % round((p.bounds[2] - p.bounds[0]) * 32000 / f['head'].unitsPerEm))\n"
      "\" '" + FontPath() + "' 2>&1";
  const std::string out = Capture(check);
  if (out.find("No module named") != std::string::npos) KV_MISSING_PEER("python3-fonttools");
  ASSERT_NE(out.find("missing= "), std::string::npos) << out;
  const int q = std::stoi(out.substr(out.find("q=") + 2));
  EXPECT_NEAR(q, 8219, 82);
  EXPECT_TRUE(fs::exists(fs::path(FontPath()).parent_path() / "QVSNOTE-OFL.txt"));
}

TEST_F(NoteFontTest, GlyphBoxFromOutlinesMatchesTheBitmapFallback) {
  FontDc f(-::MulDiv(26, 96, 72));
  ASSERT_NE(f.font, nullptr);
  for (char ch : {'q', 'h', 'w', '#', '&', '?', 'P', '4'}) {
    RECT outline{}, bitmap{};
    ASSERT_TRUE(GetGlyphBox(f.dc, ch, &outline)) << ch;
    ASSERT_TRUE(GetGlyphBoxFromBitmap(f.dc, ch, &bitmap)) << ch;
    EXPECT_NEAR(outline.left, bitmap.left, 1) << ch;
    EXPECT_NEAR(outline.top, bitmap.top, 1) << ch;
    EXPECT_NEAR(outline.right, bitmap.right, 1) << ch;
    EXPECT_NEAR(outline.bottom, bitmap.bottom, 1) << ch;
  }
  RECT q{};
  GetGlyphBox(f.dc, 'q', &q);
  // 35 px at 8219 units of 32000; the head sits on the baseline.
  EXPECT_NEAR(q.right - q.left, 9, 1);
  EXPECT_LT(q.top, 0);
  EXPECT_GT(q.bottom, 0);
  // A device without outlines measures through the bitmap.
  ASSERT_TRUE(kv::ui::LimitDeviceCaps(f.dc, false, true));
  GLYPHMETRICS gm{};
  EXPECT_EQ(::GetGlyphOutlineA(f.dc, 'q', GGO_METRICS, &gm, 0, nullptr, nullptr), GDI_ERROR);
  RECT fallback{};
  ASSERT_TRUE(GetGlyphBox(f.dc, 'q', &fallback));
  EXPECT_NEAR(fallback.right - fallback.left, q.right - q.left, 1);
  EXPECT_NEAR(fallback.bottom - fallback.top, q.bottom - q.top, 1);
}

TEST_F(NoteFontTest, ViewFontSetAndItsFailures) {
  kv::ui::CRecordingDC dc(10, 10);
  std::vector<int> warnings;
  {
    CStaffView view;
    view.showWarning = [&](int id, int) { warnings.push_back(id); };
    ASSERT_TRUE(view.CreateStaffFonts(dc, false));
    for (int i = 0; i < CStaffView::kStaffFontCount; ++i) EXPECT_NE(view.GetStaffFont(i), nullptr) << i;
    EXPECT_NEAR(view.noteUnit, 9, 1);
    EXPECT_GT(view.lineGap, 4);
    EXPECT_GT(view.wholeHeadWidth, view.noteUnit);
    EXPECT_GT(view.clefWidth, view.noteUnit);
    // The printer's size: 26 pt at 300 dpi.
    kv::ui::CRecordingDC printerLike(10, 10);
    ASSERT_TRUE(view.CreateStaffFonts(printerLike, true, 13));
    EXPECT_NEAR(view.noteUnit, 4, 1);
    // A device that cannot copy bitmaps: the view's own warning text, no font at all.
    ASSERT_TRUE(kv::ui::LimitDeviceCaps(dc, true, false));
    EXPECT_FALSE(view.CreateStaffFonts(dc, false));
    for (int i = 0; i < CStaffView::kStaffFontCount; ++i) EXPECT_EQ(view.GetStaffFont(i), nullptr) << i;
    EXPECT_EQ(warnings, std::vector<int>{kIdsNotGraphicPrinter});
  }
  // The proportions stored in the staff settings, measured at a 32000-unit font.
  CStaffDoc doc;
  ASSERT_TRUE(CStaffView::ComputeGlyphProportions(&doc));
  EXPECT_NEAR(doc.glyphProportions[4][0], 128 * 387 / 257, 2);  // the whole head
  EXPECT_NEAR(doc.glyphProportions[1][1], 128, 2);              // the half head: as high as the black one
}

TEST_F(NoteFontTest, MissingFontMakesNothingAndDrawsNothing) {
  ::RemoveFontResourceA(FontPath().c_str());
  added_ = false;
  kv::ui::CRecordingDC dc(90, 36);
  CStaffView view;
  EXPECT_FALSE(view.CreateStaffFonts(dc, false));
  EXPECT_EQ(view.GetStaffFont(CStaffView::kNoteFont), nullptr);
  MeterKeyEntry meter;
  EXPECT_EQ(DrawMeterKeyPreview(&dc, RECT{0, 0, 90, 36}, meter), 0);
  for (const std::string& line : dc.Lines()) EXPECT_EQ(line.find("TextOut"), std::string::npos) << line;
  // A resource file naming no font adds none.
  const fs::path bad = fs::temp_directory_path() / ("kv_qvsnote_" + std::to_string(::getpid()) + ".TTR");
  { std::FILE* f = std::fopen(bad.c_str(), "wb"); std::fputs("KVFONTRES1\n/nowhere/x.ttf\n", f); std::fclose(f); }
  EXPECT_EQ(::AddFontResourceA(bad.c_str()), 0);
  // A damaged font file: whatever the font layer makes of it, no note font comes of it.
  { std::FILE* f = std::fopen(bad.c_str(), "wb"); std::fputs("\x00\x01\x00\x00 not really a font", f); std::fclose(f); }
  const int added = ::AddFontResourceA(bad.c_str());
  EXPECT_FALSE(view.CreateStaffFonts(dc, false));
  EXPECT_EQ(DrawMeterKeyPreview(&dc, RECT{0, 0, 90, 36}, meter), 0);
  if (added) ::RemoveFontResourceA(bad.c_str());
  fs::remove(bad);
}

// Whether the row has dark pixels over most of the width.
bool DarkRow(HDC dc, int y, int width) {
  int dark = 0;
  for (int x = 0; x < width; ++x) dark += (::GetPixel(dc, x, y) & 0xFF) < 96;
  return dark > width * 3 / 4;
}

int InkIn(HDC dc, const RECT& r, const std::vector<int>& skipRows) {
  int ink = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    if (std::find(skipRows.begin(), skipRows.end(), y) != skipRows.end()) continue;
    for (int x = r.left; x < r.right; ++x) ink += (::GetPixel(dc, x, y) & 0xFF) < 128;
  }
  return ink;
}

TEST_F(NoteFontTest, MeterKeyStaffShowsLinesSharpsAndTheMeter) {
  kv::ui::CRecordingDC dc(90, 36);
  ::PatBlt(dc, 0, 0, 90, 36, WHITENESS);
  MeterKeyEntry meter;
  meter.beatsPerMeasure = 3;
  meter.beatValueExponent = 2;
  meter.keySignature = 2;
  ASSERT_EQ(DrawMeterKeyPreview(&dc, RECT{0, 0, 90, 36}, meter), 1);
  std::vector<int> rows;
  for (int y = 0; y < 36; ++y)
    if (DarkRow(dc, y, 90)) rows.push_back(y);
  ASSERT_EQ(rows.size(), 5u);
  const int g = rows[1] - rows[0];
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i] - rows[i - 1], g);
  EXPECT_LE(g, (36 - 1) / 6);
  // Two sharps, then the meter: the text calls say which glyphs, the pixels that they show.
  std::vector<std::string> texts;
  for (const std::string& line : dc.Recorder().Lines({"TextOut"})) texts.push_back(line.substr(line.rfind(',') + 1));
  EXPECT_EQ(texts, (std::vector<std::string>{"\"#\")", "\"#\")", "\"3\")", "\"4\")"}));
  EXPECT_GT(InkIn(dc, RECT{0, rows[0] - g, 30, rows[4]}, rows), 10);
  EXPECT_GT(InkIn(dc, RECT{20, rows[0], 60, rows[2]}, rows), 10);   // 3
  EXPECT_GT(InkIn(dc, RECT{20, rows[2], 60, rows[4]}, rows), 10);   // 4
  // Too small for any size.
  EXPECT_EQ(DrawMeterKeyPreview(&dc, RECT{0, 0, 6, 6}, meter), 0);
}

TEST(StaffDraw, BlackRectanglesTakeCornersInAnyOrder) {
  struct Case {
    RECT corners;
    RECT filled;
  };
  const Case cases[] = {
      {{2, 3, 6, 5}, {2, 3, 6, 5}},
      {{6, 5, 2, 3}, {2, 3, 6, 5}},
      {{4, 1, 4, 7}, {4, 1, 5, 7}},  // a one-unit column
      {{1, 6, 8, 6}, {1, 6, 8, 7}},
  };
  for (const Case& c : cases) {
    kv::ui::CRecordingDC dc(10, 10);
    ::PatBlt(dc, 0, 0, 10, 10, WHITENESS);
    ASSERT_TRUE(FillBlackRect(dc, c.corners.left, c.corners.top, c.corners.right, c.corners.bottom));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool inside = x >= c.filled.left && x < c.filled.right && y >= c.filled.top && y < c.filled.bottom;
        EXPECT_EQ((::GetPixel(dc, x, y) & 0xFFFFFF) == 0, inside) << c.corners.left << "," << c.corners.top << " at " << x << "," << y;
      }
  }
}

TEST(StaffDraw, StemDirectionAndHeadRectangles) {
  CStaffView view;
  view.staves[0].topLineStep = 45;  // treble: middle line 41
  view.staves[0].clefCode = kClefTreble;
  view.staves[1].topLineStep = 40;
  view.staves[1].clefCode = kClefPercOneLine;  // the line takes step 41's place
  struct Stem {
    int staff, low, high;
    BOOL up;
  };
  for (const Stem& s : {Stem{0, 35, 35, TRUE}, Stem{0, 47, 47, FALSE}, Stem{0, 41, 41, FALSE}, Stem{0, 36, 44, TRUE},
                        Stem{0, 38, 44, FALSE}, Stem{1, 40, 40, TRUE}, Stem{1, 41, 41, FALSE}})
    EXPECT_EQ(view.ChooseStemDirection(s.low, s.high, s.staff), s.up) << s.staff << " " << s.low << "-" << s.high;

  view.noteUnit = 10, view.lineGap = 8, view.halfHeadWidth = 11, view.wholeHeadWidth = 15;
  view.staves[0].y = 100;
  struct Head {
    int side, value32;
    int shift;
    RECT rect;
  };
  // Step 43 lies one line gap below the top line: y 108, the rectangle from 104.
  for (const Head& h : {Head{0, 8, 0, {50, 104, 60, 112}}, Head{3, 8, -9, {41, 104, 51, 112}}, Head{4, 8, 9, {59, 104, 69, 112}},
                        Head{5, 16, 10, {50, 104, 61, 112}}, Head{6, 32, -14, {50, 104, 65, 112}}, Head{1, 4, 9, {50, 104, 60, 112}}}) {
    StaffNote note{};
    note.step = 43;
    note.flags = static_cast<BYTE>(h.side);
    RECT r{};
    EXPECT_EQ(view.GetNoteHeadRect(50, &note, h.value32, 0, &r), h.shift) << h.side;
    EXPECT_EQ(r.left, h.rect.left) << h.side;
    EXPECT_EQ(r.top, h.rect.top) << h.side;
    EXPECT_EQ(r.right, h.rect.right) << h.side;
    EXPECT_EQ(r.bottom, h.rect.bottom) << h.side;
  }
}

}  // namespace
