#include "app/bars/barglyphs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>

#include "app/framework/commandids.h"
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
  void Fill(int x0, int y0, int x1, int y1, COLORREF c) {
    const COLORREF keep = colour;
    colour = c;
    Fill(x0, y0, x1, y1);
    colour = keep;
  }
  void HLine(int x0, int x1, int y) { Fill(x0, y, x1, y); }
  void HLine(int x0, int x1, int y, COLORREF c) { Fill(x0, y, x1, y, c); }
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
  void Line(int x0, int y0, int x1, int y1) {
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
      const double t = steps == 0 ? 0.0 : static_cast<double>(i) / steps;
      Dot(static_cast<int>(std::lround(x0 + t * (x1 - x0))), static_cast<int>(std::lround(y0 + t * (y1 - y0))));
    }
  }
  // 3 x 5 capitals and figures for the labels the pictures carry, `scale` times as large.
  void Letter(int x, int y, char which, int scale = 1) {
    static const char* kFigures[] = {"111101101101111", "010110010010111", "111001111100111", "111001111001111",
                                     "101101111001001", "111100111001111", "111100111101111", "111001001001001",
                                     "111101111101111", "111101111001111"};
    static const char* kCapitals[] = {
        "010101111101101", "110101110101110", "011100100100011", "110101101101110", "111100110100111",
        "111100110100100", "011100101101011", "101101111101101", "111010010010111", "001001001101010",
        "101101110101101", "100100100100111", "101111111101101", "110101101101101", "010101101101010",
        "110101110100100", "010101101110011", "110101110101101", "011100010001110", "111010010010010",
        "101101101101111", "101101101101010", "101101111111101", "101101010101101", "101101010010010",
        "111001010100111"};
    const char* rows = nullptr;
    if (which >= '0' && which <= '9') rows = kFigures[which - '0'];
    if (which >= 'A' && which <= 'Z') rows = kCapitals[which - 'A'];
    if (rows == nullptr) return;
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 3; ++c)
        if (rows[r * 3 + c] == '1') Fill(x + c * scale, y + r * scale, x + c * scale + scale - 1, y + r * scale + scale - 1);
  }
  void Digit(int x, int y, char which) { Letter(x, y, which); }
  // The letters centred across the picture, top row y.
  void Text(const char* text, int y, int scale = 1) {
    if (text == nullptr) return;
    const int count = static_cast<int>(std::strlen(text));
    int x = (kGlyphWidth - (4 * count - 1) * scale) / 2;
    for (int i = 0; i < count; ++i, x += 4 * scale) Letter(x, y, text[i], scale);
  }
  // A note head (filled or open) with its stem up and `flags` flags.
  void NoteValue(bool filled, int flags) {
    if (filled) {
      Disc(5, 11, 2.3, false);
    } else {
      Disc(5, 11, 2.6, true);
    }
    VLine(7, 1, 11);
    for (int i = 0; i < flags; ++i) {
      Line(8, 1 + 3 * i, 11, 4 + 3 * i);
      Line(8, 2 + 3 * i, 11, 5 + 3 * i);
    }
  }
  // A small metronome on the left, for the tempo list's commands.
  void Metronome() {
    for (int y = 2; y <= 12; ++y) Dot(4 - (12 - y) / 3, y), Dot(5 + (12 - y) / 3, y);
    HLine(1, 8, 12);
    Line(5, 7, 8, 3);
  }
  // Rows of a list with a box before each: filled per `marks` (bit 0 the top row).
  void CheckRows(int marks) {
    for (int row = 0; row < 3; ++row) {
      const int y = 2 + 4 * row;
      Frame(1, y, 4, y + 3);
      if (marks & (1 << row)) Fill(2, y + 1, 3, y + 2);
      HLine(7, 14, y + 1);
      HLine(7, 14, y + 2);
    }
  }
  void Folder() {
    Frame(1, 4, 14, 12);
    HLine(2, 5, 3);
    Fill(2, 5, 13, 6);
  }
};

void Draw(Painter& p, const Glyph& glyph) {
  const Shape shape = glyph.shape;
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
    case Shape::kArrow:
      for (int i = 0; i <= 6; ++i) p.HLine(3, 3 + i, 1 + i);
      p.HLine(3, 6, 8); p.Dot(3, 9); p.HLine(5, 6, 9);
      p.HLine(6, 7, 10); p.HLine(6, 7, 11); p.HLine(7, 8, 12);
      break;
    case Shape::kPencil:
      for (int d = -1; d <= 1; ++d) p.Line(4 + d, 10, 12 + d, 2);
      p.Line(3, 11, 4, 12); p.Dot(2, 13, dark); p.Dot(3, 12, dark);
      p.Dot(12, 1, dark); p.Dot(13, 2, dark); p.Dot(11, 1, dark); p.Dot(13, 3, dark);
      break;
    case Shape::kLine:
      p.Line(3, 11, 12, 3);
      p.Fill(1, 11, 3, 13); p.Fill(12, 1, 14, 3);
      break;
    case Shape::kEraser:
      for (int y = 4; y <= 9; ++y) p.HLine(2 + (9 - y), 9 + (9 - y), y);
      p.Line(2, 10, 9, 10);
      p.Line(10, 9, 15, 4);
      p.HLine(1, 14, 13);
      break;
    case Shape::kScrub:
      for (int x = 2; x < 14; ++x) p.Dot(x, 4 + static_cast<int>(std::lround(2.5 * std::sin(x * 1.3))));
      p.HLine(2, 13, 11); p.Triangle(3, 11, 2, -1); p.Triangle(12, 11, 2, 1);
      break;
    case Shape::kSnap:
      p.Fill(2, 5, 4, 10); p.Fill(11, 5, 13, 10);
      p.Fill(3, 11, 12, 12); p.HLine(4, 11, 13);
      p.Fill(2, 2, 4, 4, dark); p.Fill(11, 2, 13, 4, dark);
      break;
    case Shape::kZoomIn:
    case Shape::kZoomOut:
      p.Disc(6, 6, 4.6, true);
      p.Line(9, 9, 13, 13); p.Line(10, 9, 14, 13); p.Line(9, 10, 13, 14);
      p.HLine(4, 8, 6);
      if (shape == Shape::kZoomIn) p.VLine(6, 4, 8);
      break;
    case Shape::kPickTracks:
      for (int row = 0; row < 3; ++row) p.HLine(6, 14, 3 + 4 * row), p.HLine(6, 14, 4 + 4 * row);
      p.Triangle(1, 7, 2, 1);
      break;
    case Shape::kTrackList:
      p.Frame(1, 1, 14, 13); p.VLine(6, 1, 13);
      for (int y = 4; y <= 10; y += 3) p.HLine(3, 4, y);
      break;
    case Shape::kAllTracks: p.CheckRows(7); break;
    case Shape::kNoTracks: p.CheckRows(0); break;
    case Shape::kInvertTracks: p.CheckRows(5); p.Line(5, 6, 6, 5); p.Line(5, 9, 6, 10); break;
    case Shape::kControllerPane:
      p.Frame(1, 1, 14, 13); p.HLine(1, 14, 6);
      p.VLine(3, 10, 12); p.VLine(5, 8, 12); p.VLine(7, 11, 12); p.VLine(9, 9, 12); p.VLine(11, 7, 12);
      break;
    case Shape::kFill: p.Disc(3, 10, 2, false); p.VLine(13, 2, 12); p.HLine(6, 11, 7); p.Triangle(12, 7, 3, 1); break;
    case Shape::kTrim: p.Disc(3, 10, 2, false); p.VLine(13, 2, 12); p.HLine(8, 12, 7); p.Triangle(6, 7, 3, -1); break;
    case Shape::kPage:
      p.Frame(3, 1, 12, 13);
      for (int y = 3; y <= 11; y += 2) p.HLine(5, 10, y);
      break;
    case Shape::kWholeNote:
      for (int y = 0; y < kGlyphHeight; ++y)
        for (int x = 0; x < kGlyphWidth; ++x) {
          const double outer = std::pow((x - 7.5) / 5.0, 2) + std::pow((y - 7.0) / 3.5, 2);
          const double inner = std::pow((x - 7.5) / 2.2, 2) + std::pow((y - 7.0) / 2.0, 2);
          if (outer <= 1.0 && inner > 1.0) p.Dot(x, y);
        }
      break;
    case Shape::kHalfNote: p.NoteValue(false, 0); break;
    case Shape::kQuarterNote: p.NoteValue(true, 0); break;
    case Shape::kEighthNote: p.NoteValue(true, 1); break;
    case Shape::kSixteenthNote: p.NoteValue(true, 2); break;
    case Shape::kThirtySecondNote: p.NoteValue(true, 3); break;
    case Shape::kDotted: p.Disc(5, 9, 3, false); p.Fill(11, 8, 12, 9); break;
    case Shape::kTriplet:
      p.Letter(6, 1, '3');
      p.HLine(1, 4, 3); p.HLine(11, 14, 3); p.VLine(1, 3, 5); p.VLine(14, 3, 5);
      p.Disc(2.5, 11, 1.6, false); p.Disc(7.5, 11, 1.6, false); p.Disc(12.5, 11, 1.6, false);
      break;
    case Shape::kHairpin: p.Line(2, 7, 13, 2); p.Line(2, 7, 13, 12); break;
    case Shape::kLabel: p.Frame(0, 3, 15, 11); p.Text(glyph.text, 5); break;
    case Shape::kLetters: p.Text(glyph.text, 5); p.HLine(1, 14, 12); break;
    case Shape::kLargeLetter: p.Text(glyph.text, 2, 2); break;
    case Shape::kPlus: p.Fill(3, 6, 12, 8); p.Fill(6, 2, 8, 12); break;
    case Shape::kCross:
      for (int d = 0; d < 2; ++d) p.Line(3 + d, 2, 12 + d, 11), p.Line(12 + d, 2, 3 + d, 11);
      break;
    case Shape::kFunnel:
      for (int y = 2; y <= 7; ++y) p.HLine(1 + (y - 2), 14 - (y - 2), y);
      p.Fill(6, 8, 9, 13);
      break;
    case Shape::kOutside:
      p.VLine(5, 2, 12); p.VLine(10, 2, 12); p.HLine(5, 10, 2); p.HLine(5, 10, 12);
      p.Fill(1, 6, 2, 8); p.Fill(13, 6, 14, 8);
      break;
    case Shape::kTempoInsert: p.Metronome(); p.HLine(10, 14, 10); p.VLine(12, 8, 12); break;
    case Shape::kTempoDelete: p.Metronome(); p.Line(10, 8, 14, 12); p.Line(14, 8, 10, 12); break;
    case Shape::kTempoProperties: p.Metronome(); p.Letter(11, 8, 'P'); break;
    case Shape::kSendOne: p.Frame(1, 4, 6, 10); p.HLine(7, 11, 7); p.Triangle(12, 7, 3, 1); break;
    case Shape::kSendAll:
      p.Frame(1, 2, 6, 6); p.Frame(1, 8, 6, 12);
      p.HLine(7, 11, 4); p.Triangle(12, 4, 2, 1); p.HLine(7, 11, 10); p.Triangle(12, 10, 2, 1);
      break;
    case Shape::kReceive: p.Frame(9, 4, 14, 10); p.HLine(1, 5, 7); p.Triangle(6, 7, 3, 1); break;
    case Shape::kFolder: p.Folder(); break;
    case Shape::kFolderUp: p.Folder(); p.VLine(7, 8, 11); p.VLine(8, 8, 11); p.Fill(6, 8, 9, 8); p.HLine(5, 10, 9); break;
    case Shape::kDisk:
      p.Frame(1, 1, 14, 13); p.Fill(4, 1, 11, 5); p.Dot(9, 2, kGlyphFace); p.Dot(9, 3, kGlyphFace);
      p.Frame(4, 8, 11, 13);
      break;
    case Shape::kOnTop: p.Frame(1, 1, 9, 8); p.Fill(5, 5, 14, 13); p.HLine(6, 13, 7, kGlyphFace); break;
    case Shape::kPath:
      p.VLine(2, 1, 12);
      for (int y = 4; y <= 12; y += 4) p.HLine(3, 5, y), p.Fill(7, y - 1, 13, y + 1);
      p.Fill(1, 0, 3, 1);
      break;
    case Shape::kCamera:
      p.Fill(1, 5, 14, 12); p.Fill(4, 3, 8, 4);
      p.Disc(7.5, 8.5, 2.6, false);
      for (int y = 7; y <= 10; ++y) p.HLine(7, 8, y, kGlyphFace);
      break;
    case Shape::kOptions:
      for (int row = 0; row < 3; ++row) p.HLine(1, 14, 3 + 4 * row);
      p.Fill(3, 2, 5, 4); p.Fill(9, 6, 11, 8); p.Fill(5, 10, 7, 12);
      break;
    case Shape::kNewPage:
      p.VLine(3, 1, 13); p.HLine(3, 9, 1); p.HLine(3, 12, 13); p.VLine(12, 4, 13);
      p.Line(9, 1, 12, 4); p.VLine(9, 1, 4); p.HLine(9, 12, 4);
      break;
    case Shape::kOpen:
      p.VLine(1, 2, 12); p.HLine(1, 4, 2); p.Line(4, 2, 5, 3); p.HLine(5, 10, 3); p.VLine(10, 3, 6);
      p.HLine(4, 14, 7); p.Line(4, 7, 1, 12); p.Line(14, 7, 11, 12); p.HLine(1, 11, 12);
      break;
    case Shape::kScissors:
      p.Disc(4, 11, 2.4, true); p.Disc(11, 11, 2.4, true);
      p.Line(5, 9, 10, 1); p.Line(10, 9, 5, 1);
      break;
    case Shape::kCopy:
      p.Frame(1, 1, 8, 9); p.HLine(3, 6, 4); p.HLine(3, 6, 6);
      p.Fill(7, 6, 12, 12, kGlyphFace); p.Frame(6, 5, 13, 13); p.HLine(8, 11, 8); p.HLine(8, 11, 10);
      break;
    case Shape::kPaste:
      p.Frame(1, 2, 10, 13); p.Fill(4, 1, 7, 3);
      p.Fill(7, 7, 13, 13, kGlyphFace); p.Frame(6, 6, 14, 14); p.HLine(8, 12, 9); p.HLine(8, 12, 11);
      break;
    case Shape::kUndo:
    case Shape::kRedo: {
      // A bow over the top, its arrow pointing down at the start: to the left for undo.
      const int dir = shape == Shape::kUndo ? 1 : -1;
      const auto x = [&](double at) { return static_cast<int>(std::lround(7.5 - dir * at)); };
      for (int i = 0; i <= 24; ++i) {
        const double a = 3.14159265 * i / 24;
        for (double r : {4.5, 5.3}) p.Dot(x(r * std::cos(a)), static_cast<int>(std::lround(9 - r * std::sin(a))));
      }
      const int tip = x(5.0);
      p.HLine(tip - 2, tip + 2, 9);
      p.HLine(tip - 1, tip + 1, 10); p.Dot(tip, 11);
      break;
    }
    case Shape::kPrinter:
      p.Frame(4, 1, 11, 5); p.Fill(1, 6, 14, 10); p.Dot(12, 7, kGlyphFace);
      p.Fill(5, 10, 10, 13, kGlyphFace); p.Frame(4, 10, 11, 13);
      break;
    case Shape::kEventList:
      p.Frame(0, 1, 15, 13); p.Fill(1, 2, 14, 3);
      for (int y = 5; y <= 11; y += 3) p.HLine(2, 4, y), p.HLine(6, 9, y), p.HLine(11, 13, y);
      break;
    case Shape::kPianoRoll:
      p.Frame(0, 1, 4, 13);
      p.Fill(0, 3, 2, 4); p.Fill(0, 7, 2, 8); p.Fill(0, 10, 2, 11);
      p.Fill(6, 3, 9, 4); p.Fill(9, 7, 14, 8); p.Fill(7, 10, 11, 11);
      break;
    case Shape::kStaff:
      for (int y = 3; y <= 11; y += 2) p.HLine(0, 15, y);
      p.Disc(6.5, 9, 1.6, false); p.VLine(8, 1, 9);
      break;
    case Shape::kLyrics:
      p.Disc(2.5, 5, 1.6, false); p.VLine(4, 1, 5);
      p.HLine(7, 14, 3); p.HLine(7, 12, 6); p.HLine(1, 14, 9); p.HLine(1, 10, 12);
      break;
    case Shape::kMarkerList:
      p.Flag(2, 1);
      for (int y = 3; y <= 12; y += 3) p.HLine(9, 14, y);
      break;
    case Shape::kMeterKey:
      p.Letter(1, 1, '4'); p.Letter(1, 8, '4');
      p.VLine(9, 2, 12); p.VLine(12, 1, 11); p.HLine(7, 14, 5); p.HLine(7, 14, 9);
      break;
    case Shape::kFaders:
      p.VLine(3, 1, 13); p.VLine(8, 1, 13); p.VLine(13, 1, 13);
      p.Fill(1, 8, 5, 9); p.Fill(6, 4, 10, 5); p.Fill(11, 10, 15, 11);
      break;
    case Shape::kPlayList:
      p.Triangle(1, 7, 4, 1);
      for (int y = 3; y <= 11; y += 4) p.HLine(8, 14, y);
      break;
    case Shape::kPanel:
      p.Frame(0, 1, 15, 13);
      p.Disc(4.5, 5, 2.3, true); p.Disc(10.5, 5, 2.3, true); p.Dot(4, 4); p.Dot(11, 4);
      p.HLine(2, 13, 10); p.Fill(6, 9, 7, 11);
      break;
    case Shape::kSlices:
      for (int x = 0; x < kGlyphWidth; ++x) p.Dot(x, 7 + static_cast<int>(std::lround(3 * std::sin(x * 1.2))));
      p.VLine(5, 1, 13); p.VLine(10, 1, 13);
      break;
    case Shape::kLoopFolder:
      p.Folder();
      for (int x = 3; x <= 12; ++x) p.Dot(x, 9 + static_cast<int>(std::lround(1.5 * std::sin(x * 1.3))));
      break;
    case Shape::kFilm:
      p.Fill(1, 2, 14, 12);
      for (int x = 2; x <= 12; x += 3) p.HLine(x, x + 1, 3, kGlyphFace), p.HLine(x, x + 1, 11, kGlyphFace);
      p.Fill(3, 5, 12, 9, kGlyphFace);
      break;
  }
}

}  // namespace

Glyph CommandGlyph(UINT command) {
  constexpr COLORREF kBlack = RGB(0, 0, 0);
  constexpr COLORREF kGreen = RGB(0, 128, 0);
  constexpr COLORREF kRed = RGB(192, 0, 0);
  constexpr COLORREF kBlue = RGB(0, 0, 160);
  constexpr COLORREF kPurple = RGB(128, 0, 128);
  constexpr COLORREF kYellow = RGB(160, 128, 0);
  struct Entry {
    UINT command;
    Glyph glyph;
  };
  static const Entry kTable[] = {
      {32798, {Shape::kRewind, kBlack}},   {32799, {Shape::kStop, kBlack}},      {32797, {Shape::kPlay, kGreen}},
      {32909, {Shape::kToEnd, kBlack}},    {32796, {Shape::kRecord, kRed}},      {33549, {Shape::kRing, kRed}},
      {32822, {Shape::kReset, kBlack}},    {33614, {Shape::kWave, kBlue}},       {32953, {Shape::kLoop, kBlue}},
      {33282, {Shape::kSpeaker, kBlack}},  {33283, {Shape::kLevels, kGreen}},    {33284, {Shape::kRecord, kRed}},
      // The views of the View menu.
      {ID_VIEW_EVENTLIST, {Shape::kEventList, kBlack}}, {ID_VIEW_PIANOROLL, {Shape::kPianoRoll, kBlue}},
      {ID_VIEW_STAFF, {Shape::kStaff, kBlack}}, {ID_VIEW_LYRICS, {Shape::kLyrics, kPurple}},
      {ID_VIEW_MARKERS, {Shape::kMarkerList, kRed}}, {ID_VIEW_METERKEY, {Shape::kMeterKey, kBlack}},
      {ID_VIEW_CONSOLE, {Shape::kFaders, kBlue}}, {ID_VIEW_PLAYLIST, {Shape::kPlayList, kGreen}},
      {ID_VIEW_PANEL, {Shape::kPanel, kBlack}}, {ID_VIEW_TEMPO, {Shape::kTempo, kBlack}},
      {ID_VIEW_SYSX, {Shape::kLabel, kBlack, "SYX"}}, {ID_VIEW_LOOPCONSTR, {Shape::kSlices, kBlue}},
      {ID_VIEW_LOOPEXPLORER, {Shape::kLoopFolder, kBlack}}, {ID_VIEW_VIDEO, {Shape::kFilm, kBlack}},
      // Files, the clipboard, undo and printing.
      {57600, {Shape::kNewPage, kBlack}},  {57601, {Shape::kOpen, kYellow}},    {57603, {Shape::kDisk, kBlue}},
      {57635, {Shape::kScissors, kBlack}}, {57634, {Shape::kCopy, kBlack}},     {57637, {Shape::kPaste, kBlack}},
      {57643, {Shape::kUndo, kBlue}},      {57644, {Shape::kRedo, kBlue}},      {57607, {Shape::kPrinter, kBlack}},
      // The main window's bars: loop, markers, metronome, now, record, selection and tempo.
      {33022, {Shape::kBracket, kBlue}},   {32900, {Shape::kOptions, kBlack}},
      {32823, {Shape::kFlagLeft, kRed}},   {32824, {Shape::kFlagRight, kRed}},  {32895, {Shape::kFlagPlus, kRed}},
      {33151, {Shape::kMeasure, kBlack}},  {33152, {Shape::kBeat, kBlack}},     {33137, {Shape::kPlay, kGreen}},
      {33138, {Shape::kRecord, kRed}},     {33139, {Shape::kAccent, kBlack}},   {33147, {Shape::kSpeaker, kBlack}},
      {33148, {Shape::kMidi, kBlack}},     {33149, {Shape::kOptions, kBlack}},
      {32906, {Shape::kFromNow, kBlue}},   {32907, {Shape::kThruNow, kBlue}},
      {32976, {Shape::kBracket, kRed}},    {32899, {Shape::kStepRecord, kRed}}, {32901, {Shape::kOptions, kBlack}},
      {32848, {Shape::kFromNow, kBlack}},  {32849, {Shape::kThruNow, kBlack}},
      {32893, {Shape::kTempoInsert, kBlack}}, {32774, {Shape::kFactor, kYellow}},  {32775, {Shape::kFactor, kGreen}},
      {32776, {Shape::kFactor, kBlue}},
      // The consoles' bars.
      {32981, {Shape::kTrackManager, kBlack}}, {33050, {Shape::kRecord, kRed}}, {32990, {Shape::kLevels, kGreen}},
      {33513, {Shape::kLevels, kBlue}},    {32989, {Shape::kPeak, kBlack}},     {33657, {Shape::kEnvelope, kBlue}},
      {33277, {Shape::kResize, kBlack}},   {33317, {Shape::kReset, kRed}},      {33413, {Shape::kRefresh, kBlue}},
      {33346, {Shape::kOutput, kBlack}},   {33347, {Shape::kClock, kBlack}},
      // The views' tools, the same on every view that has them.
      {32810, {Shape::kArrow, kBlack}},    {32814, {Shape::kPencil, kBlack}},    {32815, {Shape::kLine, kBlack}},
      {32813, {Shape::kEraser, kRed}},     {32812, {Shape::kScrub, kBlue}},      {32816, {Shape::kSnap, kRed}},
      {32818, {Shape::kPickTracks, kBlack}}, {33217, {Shape::kPickTracks, kBlack}}, {33330, {Shape::kPickTracks, kBlack}},
      {33018, {Shape::kZoomOut, kBlack}},  {33019, {Shape::kZoomIn, kBlack}},    {33448, {Shape::kControllerPane, kBlack}},
      {33349, {Shape::kTrackList, kBlack}}, {33350, {Shape::kAllTracks, kBlack}}, {33351, {Shape::kNoTracks, kBlack}},
      {33354, {Shape::kInvertTracks, kBlack}}, {33009, {Shape::kFill, kBlack}},  {33010, {Shape::kTrim, kBlack}},
      {33020, {Shape::kPage, kBlack}},
      // Note values, dotted and triplet.
      {32995, {Shape::kWholeNote, kBlack}}, {32996, {Shape::kHalfNote, kBlack}}, {32997, {Shape::kQuarterNote, kBlack}},
      {32998, {Shape::kEighthNote, kBlack}}, {32999, {Shape::kSixteenthNote, kBlack}},
      {33000, {Shape::kThirtySecondNote, kBlack}}, {33001, {Shape::kDotted, kBlack}}, {33002, {Shape::kTriplet, kBlack}},
      // The notation's items: the staff's palette and the event list's filter show them alike.
      {33003, {Shape::kLetters, kPurple, "LA"}}, {33194, {Shape::kLetters, kPurple, "LA"}},
      {33004, {Shape::kLetters, kPurple, "C7"}}, {33199, {Shape::kLetters, kPurple, "C7"}},
      {33005, {Shape::kLetters, kPurple, "MF"}}, {33197, {Shape::kLetters, kPurple, "MF"}},
      {33007, {Shape::kHairpin, kPurple}},       {33198, {Shape::kHairpin, kPurple}},
      {33008, {Shape::kLetters, kPurple, "PED"}},
      // The event kinds of the event list's filter.
      {33183, {Shape::kLabel, kBlue, "N"}},    {33184, {Shape::kLabel, kBlue, "KA"}},  {33185, {Shape::kLabel, kBlue, "C"}},
      {33186, {Shape::kLabel, kBlue, "P"}},    {33187, {Shape::kLabel, kBlue, "CA"}},  {33188, {Shape::kLabel, kBlue, "W"}},
      {33189, {Shape::kLabel, kBlue, "R"}},    {33190, {Shape::kLabel, kBlue, "NR"}},
      {33191, {Shape::kLabel, kGreen, "SXB"}}, {33192, {Shape::kLabel, kGreen, "SXD"}}, {33193, {Shape::kLabel, kGreen, "T"}},
      {33195, {Shape::kLabel, kGreen, "MCI"}}, {33196, {Shape::kWave, kGreen}},          {33427, {Shape::kEnvelope, kGreen}},
      {33200, {Shape::kFunnel, kBlack}},       {33545, {Shape::kOutside, kBlack}},
      {33201, {Shape::kPlus, kGreen}},         {33202, {Shape::kCross, kRed}},
      // The tempo list.
      {33168, {Shape::kTrackManager, kBlack}}, {33165, {Shape::kTempoInsert, kBlack}}, {33166, {Shape::kTempoDelete, kBlack}},
      {33167, {Shape::kTempoProperties, kBlack}},
      // The lyrics' two fonts.
      {33333, {Shape::kLargeLetter, kBlack, "A"}}, {33331, {Shape::kLargeLetter, kBlue, "B"}},
  };
  for (const Entry& e : kTable) {
    if (e.command == command) return e.glyph;
  }
  return {Shape::kDots, kBlack};
}

std::vector<Glyph> CommandGlyphs(const std::vector<UINT>& commands) {
  std::vector<Glyph> glyphs;
  for (UINT c : commands) {
    if (c != 0) glyphs.push_back(CommandGlyph(c));
  }
  return glyphs;
}

std::vector<std::uint8_t> PackGlyphStrip(const std::vector<Glyph>& glyphs) {
  const int count = static_cast<int>(glyphs.size());
  const int width = kGlyphWidth * (count > 0 ? count : 1);
  Canvas px(static_cast<std::size_t>(width) * kGlyphHeight, kGlyphFace);
  for (int i = 0; i < count; ++i) {
    Painter p{px, width, i * kGlyphWidth, glyphs[i].colour};
    Draw(p, glyphs[i]);
  }
  return kv::app::PackDib24(px, width, kGlyphHeight);
}

}  // namespace kv::bars
