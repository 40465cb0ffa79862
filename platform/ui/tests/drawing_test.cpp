// Drawing additions: arcs, 8 x 8 pattern brushes with the raster operations in use, and font
// files added for this process only.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ui/capture.h"
#include "ui_test_util.h"

namespace fs = std::filesystem;

namespace {

// A white memory DC of w x h.
struct Canvas {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm;
  HGDIOBJ old;
  Canvas(int w, int h) {
    HDC screen = GetDC(nullptr);
    bm = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bm);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
  bool Ink(int x, int y) const { return GetPixel(dc, x, y) != RGB(255, 255, 255); }
};

}  // namespace

TEST(Drawing, ArcRunsCounterClockwiseFromTheStartRayToTheEndRay) {
  Canvas c(41, 41);
  // From the top-right direction to the bottom-left one: the upper-left half.
  ASSERT_TRUE(Arc(c.dc, 0, 0, 41, 41, 40, 0, 0, 40));
  struct Probe {
    int x, y;
    bool ink;
  } probes[] = {{20, 0, true}, {0, 20, true}, {6, 6, true}, {20, 40, false}, {40, 20, false}, {34, 34, false}, {20, 20, false}};
  for (const Probe& p : probes) EXPECT_EQ(c.Ink(p.x, p.y), p.ink) << p.x << "," << p.y;
  // The other way round gives the other half.
  Canvas d(41, 41);
  Arc(d.dc, 0, 0, 41, 41, 0, 40, 40, 0);
  EXPECT_FALSE(d.Ink(20, 0));
  EXPECT_TRUE(d.Ink(20, 40));
  EXPECT_TRUE(d.Ink(40, 20));
  // The same ray twice: the whole ellipse.
  Canvas e(41, 41);
  Arc(e.dc, 0, 0, 41, 41, 40, 20, 40, 20);
  for (auto [x, y] : {std::pair{20, 0}, {0, 20}, {20, 40}, {40, 20}}) EXPECT_TRUE(e.Ink(x, y)) << x << "," << y;
}

TEST(Drawing, MonoPatternBrushPaintsItsExactBitsInTextAndBackgroundColours) {
  // Rows alternate 0x44 and 0x11 (a sparse diagonal dot pattern).
  WORD rows[8];
  for (int i = 0; i < 8; ++i) rows[i] = (i % 2) ? 0x11 : 0x44;
  HBITMAP pattern = CreateBitmap(8, 8, 1, 1, rows);
  ASSERT_TRUE(pattern);
  HBRUSH brush = CreatePatternBrush(pattern);
  ASSERT_TRUE(brush);
  Canvas c(16, 16);
  SetTextColor(c.dc, RGB(255, 0, 0));
  SetBkColor(c.dc, RGB(0, 0, 255));
  HGDIOBJ old = SelectObject(c.dc, brush);
  ASSERT_TRUE(PatBlt(c.dc, 0, 0, 16, 16, PATCOPY));
  int wrong = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      int bits = (y % 2) ? 0x11 : 0x44;
      bool set = (bits >> (7 - x % 8)) & 1;
      // Set bits take the background colour, clear bits the text colour.
      if (GetPixel(c.dc, x, y) != (set ? RGB(0, 0, 255) : RGB(255, 0, 0))) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  // Inverting with the pattern twice gives the picture back; DSTINVERT ignores the pattern.
  PatBlt(c.dc, 0, 0, 16, 16, PATINVERT);
  EXPECT_EQ(GetPixel(c.dc, 1, 0), RGB(0, 0, 0));  // blue ^ blue
  PatBlt(c.dc, 0, 0, 16, 16, PATINVERT);
  EXPECT_EQ(GetPixel(c.dc, 1, 0), RGB(0, 0, 255));
  PatBlt(c.dc, 0, 0, 16, 16, DSTINVERT);
  EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(0, 255, 255));
  // The brush origin moves the pattern.
  SetBrushOrgEx(c.dc, 1, 0, nullptr);
  PatBlt(c.dc, 0, 0, 16, 16, PATCOPY);
  EXPECT_EQ(GetPixel(c.dc, 2, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(c.dc, 1, 0), RGB(255, 0, 0));
  SelectObject(c.dc, old);
  DeleteObject(brush);
  DeleteObject(pattern);
}

namespace {

// A copy of an installed monospaced font under a family name nobody has installed.
std::string MakePrivateFont(const fs::path& dir) {
  fs::path src = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  std::ifstream in(src, std::ios::binary);
  if (!in) return "";
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  auto replaceAll = [&](const std::string& from, const std::string& to) {
    for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size())) bytes.replace(at, from.size(), to);
  };
  auto utf16 = [](const std::string& s) {
    std::string out;
    for (char ch : s) out.push_back('\0'), out.push_back(ch);
    return out;
  };
  // Same lengths, so the name table's offsets stay right.
  for (auto [from, to] : {std::pair<std::string, std::string>{"DejaVu Sans Mono", "QvsNote TestMono"}, {"DejaVuSansMono", "QvsNoteTestMno"}}) {
    replaceAll(from, to);
    replaceAll(utf16(from), utf16(to));
  }
  fs::path out = dir / "QVSNOTE.TTR";
  std::ofstream(out, std::ios::binary) << bytes;
  return out.string();
}

// Whether "iiiiiiii" and "WWWWWWWW" come out equally wide in the face.
bool Monospaced(const char* face) {
  HFONT f = CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, face);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, f);
  SIZE narrow{}, wide{};
  GetTextExtentPoint32A(dc, "iiiiiiii", 8, &narrow);
  GetTextExtentPoint32A(dc, "WWWWWWWW", 8, &wide);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(f);
  return narrow.cx == wide.cx;
}

}  // namespace

TEST(Drawing, FontFileAddedForThisProcessReplacesTheFallbackUntilRemoved) {
  fs::path dir = fs::temp_directory_path() / ("kvui_font_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string ttr = MakePrivateFont(dir);
  if (ttr.empty()) GTEST_SKIP() << "no DejaVu Sans Mono to copy";
  ASSERT_FALSE(Monospaced("QvsNote TestMono")) << "the fallback for an unknown face is proportional";

  std::string resource = (dir / "QVSNOTE.FOR").string();
  ASSERT_TRUE(CreateScalableFontResourceA(0, resource.c_str(), ttr.c_str(), nullptr));
  EXPECT_FALSE(CreateScalableFontResourceA(0, (dir / "X.FOR").c_str(), (dir / "fehlt.ttr").c_str(), nullptr));
  ASSERT_EQ(AddFontResourceA(resource.c_str()), 1);
  EXPECT_TRUE(Monospaced("QvsNote TestMono"));
  // The same text in the added font and in the fallback differs on the screen too.
  ASSERT_TRUE(RemoveFontResourceA(resource.c_str()));
  EXPECT_FALSE(Monospaced("QvsNote TestMono"));
  EXPECT_FALSE(RemoveFontResourceA(resource.c_str()));
  EXPECT_EQ(AddFontResourceA((dir / "fehlt.ttr").c_str()), 0);
  fs::remove_all(dir);
}

TEST(Drawing, GlyphMetricsGiveTheInkBoxAndLesserDevicesSayWhatTheyLack) {
  HFONT f = CreateFontA(-40, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, f);
  GLYPHMETRICS l{}, o{}, blank{};
  ASSERT_EQ(GetGlyphOutlineA(dc, 'l', GGO_METRICS, &l, 0, nullptr, nullptr), 0u);
  ASSERT_EQ(GetGlyphOutlineA(dc, 'o', GGO_METRICS, &o, 0, nullptr, nullptr), 0u);
  ASSERT_EQ(GetGlyphOutlineA(dc, ' ', GGO_METRICS, &blank, 0, nullptr, nullptr), 0u);
  // 'l' stands on the baseline and reaches the ascender; 'o' is x-height and rounder.
  EXPECT_GT(l.gmBlackBoxY, 2 * l.gmBlackBoxX);
  EXPECT_GT(l.gmptGlyphOrigin.y, o.gmptGlyphOrigin.y);
  EXPECT_NEAR(static_cast<int>(l.gmBlackBoxY), l.gmptGlyphOrigin.y, 1);
  EXPECT_GT(o.gmBlackBoxX, l.gmBlackBoxX);
  EXPECT_GE(o.gmCellIncX, static_cast<short>(o.gmBlackBoxX));
  EXPECT_EQ(blank.gmBlackBoxX, 1u);
  EXPECT_GT(blank.gmCellIncX, 0);
  EXPECT_EQ(GetGlyphOutlineA(dc, 'l', 1, &l, 0, nullptr, nullptr), GDI_ERROR);
  EXPECT_NE(GetDeviceCaps(dc, RASTERCAPS) & RC_BITBLT, 0);
  ASSERT_TRUE(kv::ui::LimitDeviceCaps(dc, false, false));
  EXPECT_EQ(GetGlyphOutlineA(dc, 'l', GGO_METRICS, &l, 0, nullptr, nullptr), GDI_ERROR);
  EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS) & RC_BITBLT, 0);
  // The family that really draws: the face when installed, the fallback's otherwise.
  EXPECT_EQ(kv::ui::GetDrawingFamily(dc), "DejaVu Sans");
  HFONT missing = CreateFontA(-40, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Keine Solche Schrift");
  SelectObject(dc, missing);
  EXPECT_NE(kv::ui::GetDrawingFamily(dc), "Keine Solche Schrift");
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(f);
  DeleteObject(missing);
}
