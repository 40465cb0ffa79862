#include "app/bars/barglyphs.h"

#include <cmath>
#include <cstring>
#include <cstdlib>

#include "app/framework/packeddib.h"
#include "platform/ui/gdiapi.h"

namespace kv::bars {
namespace {

using Canvas = std::vector<COLORREF>;

struct Painter {
  Canvas& px;
  int width;
  int origin;
  COLORREF colour;
  void Dot(int x, int y, COLORREF c) {
    if (x < 0 || x >= kGlyphWidth || y < 0 || y >= kGlyphHeight) return;
    px[static_cast<std::size_t>(y) * width + origin + x] = c;
  }
  void Dot(int x, int y) { Dot(x, y, colour); }
  void Fill(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Dot(x, y);
  }
  void Frame(int x0, int y0, int x1, int y1) {
    for (int x = x0; x <= x1; ++x) Dot(x, y0), Dot(x, y1);
    for (int y = y0; y <= y1; ++y) Dot(x0, y), Dot(x1, y);
  }
  void HLine(int x0, int x1, int y) { Fill(x0, y, x1, y); }
  void VLine(int x, int y0, int y1) { Fill(x, y0, x, y1); }
  // A triangle pointing right (dir 1) or left (dir -1) with its base at x0.
  void Triangle(int x0, int yc, int size, int dir) {
    for (int i = 0; i <= size; ++i) {
      const int half = size - i;
      VLine(x0 + dir * i, yc - half, yc + half);
    }
  }
  void Disc(double cx, double cy, double r, bool ring) {
    for (int y = 0; y < kGlyphHeight; ++y)
      for (int x = 0; x < kGlyphWidth; ++x) {
        const double d = std::hypot(x - cx, y - cy);
        if (ring ? (d <= r && d >= r - 1.5) : d <= r) Dot(x, y);
      }
  }
  void Flag(int pole, int dir) {
    VLine(pole, 2, 13);
    for (int i = 0; i < 5; ++i) VLine(pole + dir * (i + 1), 2 + i / 2, 7 - i / 2);
  }
  void Digit(int x, int y, char which) {
    // 3 x 5 figures for the few labels the pictures carry.
    static const char* kFont[] = {"111101101101111", "010110010010111", "111001111100111", "111001111001111",
                                  "101101111001001", "111100111001111", "111100111101111", "111001001001001",
                                  "111101111101111", "111101111001111"};
    if (which < '0' || which > '9') return;
    const char* rows = kFont[which - '0'];
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 3; ++c)
        if (rows[r * 3 + c] == '1') Dot(x + c, y + r);
  }
};

void Draw(Painter& p, Shape shape) {
  const COLORREF dark = RGB(0, 0, 0);
  switch (shape) {
    case Shape::kPlay: p.Triangle(4, 7, 6, 1); break;
    case Shape::kStop: p.Fill(4, 3, 11, 10); break;
    case Shape::kRecord: p.Disc(7.5, 7, 4.5, false); break;
    case Shape::kRing: p.Disc(7.5, 7, 5, true); p.Dot(7, 7); p.Dot(8, 7); break;
    case Shape::kRewind: p.VLine(2, 3, 11); p.Triangle(8, 7, 4, -1); p.Triangle(13, 7, 4, -1); break;
    case Shape::kToEnd: p.Triangle(2, 7, 4, 1); p.Triangle(7, 7, 4, 1); p.VLine(13, 3, 11); break;
    case Shape::kWave:
      for (int x = 1; x < 15; ++x) p.Dot(x, 7 + static_cast<int>(std::lround(4 * std::sin(x * 0.9))));
      break;
    case Shape::kReset: p.Fill(5, 4, 10, 9); p.Frame(2, 1, 13, 12); break;
    case Shape::kLoop:
      p.Frame(3, 4, 12, 10);
      p.Triangle(9, 4, 2, 1);
      break;
    case Shape::kBracket:
      p.VLine(3, 2, 12); p.HLine(3, 5, 2); p.HLine(3, 5, 12);
      p.VLine(12, 2, 12); p.HLine(10, 12, 2); p.HLine(10, 12, 12);
      p.Fill(6, 6, 9, 8);
      break;
    case Shape::kDots: p.Fill(2, 6, 3, 7); p.Fill(7, 6, 8, 7); p.Fill(12, 6, 13, 7); break;
    case Shape::kFlagLeft: p.Flag(10, -1); p.Triangle(1, 11, 2, -1); break;
    case Shape::kFlagRight: p.Flag(5, 1); p.Triangle(13, 11, 2, 1); break;
    case Shape::kFlagPlus: p.Flag(3, 1); p.HLine(9, 14, 11); p.VLine(11, 9, 13); break;
    case Shape::kGrid:
      p.Frame(1, 2, 14, 12);
      p.HLine(1, 14, 7);
      p.VLine(7, 2, 12);
      break;
    case Shape::kNote: p.Disc(5, 11, 2.2, false); p.VLine(7, 2, 11); p.HLine(7, 10, 2); p.Dot(11, 3); break;
    case Shape::kSpeaker: p.Fill(2, 5, 5, 9); p.Triangle(6, 7, 4, -1); p.Triangle(6, 7, 5, 1); p.VLine(13, 3, 11); break;
    case Shape::kMidi:
      p.Disc(7.5, 7, 6, true);
      p.Dot(4, 7, dark); p.Dot(11, 7, dark); p.Dot(5, 4, dark); p.Dot(10, 4, dark); p.Dot(7, 3, dark);
      break;
    case Shape::kMeasure: p.VLine(2, 2, 12); p.VLine(13, 2, 12); p.Digit(6, 5, '4'); break;
    case Shape::kBeat: p.Disc(4.5, 11, 2, false); p.VLine(6, 3, 11); p.Digit(9, 3, '1'); break;
    case Shape::kAccent: p.HLine(2, 13, 12); p.Triangle(3, 5, 3, 1); p.HLine(3, 12, 5); break;
    case Shape::kStepRecord: p.Disc(5, 7, 3.5, false); p.Fill(10, 3, 11, 11); p.Fill(13, 3, 14, 11); break;
    case Shape::kFromNow: p.VLine(3, 1, 13); p.Triangle(5, 7, 4, 1); p.HLine(10, 14, 7); break;
    case Shape::kThruNow: p.VLine(12, 1, 13); p.Triangle(10, 7, 4, -1); p.HLine(1, 5, 7); break;
    case Shape::kTempo:
      p.Triangle(7, 12, 0, 1);
      for (int y = 2; y <= 12; ++y) p.Dot(7 - (12 - y) / 3, y), p.Dot(8 + (12 - y) / 3, y);
      p.HLine(4, 11, 12);
      p.Dot(8, 5); p.Dot(9, 4); p.Dot(10, 3);
      break;
    case Shape::kFactor: p.Frame(2, 2, 13, 12); break;
    case Shape::kLevels: p.Fill(3, 8, 4, 12); p.Fill(7, 5, 8, 12); p.Fill(11, 2, 12, 12); break;
    case Shape::kPeak: p.HLine(2, 13, 3); p.Fill(5, 6, 10, 12); break;
    case Shape::kEnvelope:
      for (int x = 1; x < 15; ++x) p.Dot(x, x < 5 ? 12 - 2 * x : (x < 10 ? 4 : 4 + (x - 9) * 2));
      break;
    case Shape::kResize: p.Frame(2, 2, 13, 12); p.Triangle(9, 7, 3, 1); p.Triangle(6, 7, 3, -1); break;
    case Shape::kRefresh: p.Disc(7.5, 7, 5.5, true); p.Triangle(11, 3, 2, 1); break;
    case Shape::kOutput: p.Fill(1, 5, 8, 9); p.Triangle(9, 7, 5, 1); break;
    case Shape::kClock:
      p.Disc(7.5, 7, 6, true);
      p.VLine(7, 3, 7); p.HLine(7, 10, 7);
      break;
    case Shape::kTrackManager:
      for (int y = 2; y <= 12; y += 3) p.HLine(2, 13, y);
      p.Fill(2, 2, 4, 3);
      break;
  }
}

}  // namespace

Glyph CommandGlyph(UINT command) {
  constexpr COLORREF kBlack = RGB(0, 0, 0);
  constexpr COLORREF kGreen = RGB(0, 128, 0);
  constexpr COLORREF kRed = RGB(192, 0, 0);
  constexpr COLORREF kBlue = RGB(0, 0, 160);
  struct Entry {
    UINT command;
    Glyph glyph;
  };
  static const Entry kTable[] = {
      {32798, {Shape::kRewind, kBlack}},   {32799, {Shape::kStop, kBlack}},      {32797, {Shape::kPlay, kGreen}},
      {32909, {Shape::kToEnd, kBlack}},    {32796, {Shape::kRecord, kRed}},      {33549, {Shape::kRing, kRed}},
      {32822, {Shape::kReset, kBlack}},    {33614, {Shape::kWave, kBlue}},       {32953, {Shape::kLoop, kBlue}},
      {33282, {Shape::kSpeaker, kBlack}},  {33283, {Shape::kLevels, kGreen}},    {33284, {Shape::kRecord, kRed}},
      {32882, {Shape::kTempo, kBlack}},    {32809, {Shape::kLevels, kBlue}},     {32803, {Shape::kNote, kBlue}},
      {32801, {Shape::kTrackManager, kBlack}}, {32885, {Shape::kMidi, kBlack}},  {32826, {Shape::kFlagPlus, kRed}},
      {32904, {Shape::kFactor, kBlack}},   {33432, {Shape::kLoop, kBlack}},      {33434, {Shape::kResize, kBlack}},
  };
  for (const Entry& e : kTable) {
    if (e.command == command) return e.glyph;
  }
  return {Shape::kDots, kBlack};
}

std::vector<std::uint8_t> PackGlyphStrip(const std::vector<Glyph>& glyphs) {
  const int count = static_cast<int>(glyphs.size());
  const int width = kGlyphWidth * (count > 0 ? count : 1);
  Canvas px(static_cast<std::size_t>(width) * kGlyphHeight, kGlyphFace);
  for (int i = 0; i < count; ++i) {
    Painter p{px, width, i * kGlyphWidth, glyphs[i].colour};
    Draw(p, glyphs[i].shape);
  }
  return kv::app::PackDib24(px, width, kGlyphHeight);
}

}  // namespace kv::bars
