#include "settings/chords/chorddiagram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/controls/staffdraw.h"
#include "app/shell/screencolor.h"
#include "core/event.h"

int GetChordBaseFret(const CEvent& chord) {
  int low = 0x7FFFFFFF, high = -1;
  for (int i = 0; i < chord.GetChordStringCount(); ++i) {
    if (chord.GetChordFinger(i) <= 0) continue;
    low = std::min(low, chord.GetChordFret(i));
    high = std::max(high, chord.GetChordFret(i));
  }
  return high < 5 ? 0 : low - 1;
}

namespace {

int TextWidth(HDC dc, const std::string& text) {
  SIZE size{};
  ::GetTextExtentPoint32A(dc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

}  // namespace

void DrawChordName(HDC dc, int x, int y, const char* name) {
  if (name == nullptr) return;
  std::string text(name);
  text = text.substr(0, text.find('['));
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  if (text.find_first_of("b#") == std::string::npos) {
    ::TextOutA(dc, x, y, text.data(), static_cast<int>(text.size()));
    return;
  }

  const UINT oldAlign = ::SetTextAlign(dc, TA_UPDATECP | TA_BOTTOM);
  SIZE m{};
  ::GetTextExtentPoint32A(dc, "M", 1, &m);
  // Without the music font (not added) the signs come from the current font as their own characters.
  HFONT music = CreateNoteFont(nullptr, -::MulDiv(m.cy, 44, 29));
  const std::string flat = music != nullptr ? "b" : "\u266D";
  const std::string sharp = music != nullptr ? "#" : "\u266F";
  HGDIOBJ plainFont = ::GetCurrentObject(dc, OBJ_FONT);
  if (music != nullptr) ::SelectObject(dc, music);
  const int wb = TextWidth(dc, flat), ws = TextWidth(dc, sharp);
  if (music != nullptr) ::SelectObject(dc, plainFont);
  const int gap = ws / 4;

  // Runs of plain text and single signs, in order.
  std::vector<std::string> runs;
  for (size_t i = 0; i < text.size();) {
    const size_t sign = text.find_first_of("b#", i);
    if (sign != i) {
      runs.push_back(text.substr(i, sign == std::string::npos ? std::string::npos : sign - i));
      i = sign == std::string::npos ? text.size() : sign;
    } else {
      runs.push_back(text.substr(i, 1));
      ++i;
    }
  }
  int total = 0;
  for (const std::string& run : runs) {
    if (run == "b") total += wb + 2 * gap;
    else if (run == "#") total += ws + 2 * gap;
    else total += TextWidth(dc, run);
  }
  ::MoveToEx(dc, x - total / 2, y, nullptr);
  for (const std::string& run : runs) {
    if (run != "b" && run != "#") {
      ::TextOutA(dc, 0, 0, run.data(), static_cast<int>(run.size()));
      continue;
    }
    const bool isFlat = run == "b";
    const int raise = isFlat ? wb * 14 / 10 : ws * 16 / 10;
    const std::string& glyph = isFlat ? flat : sharp;
    if (music != nullptr) ::SelectObject(dc, music);
    ::SetTextAlign(dc, TA_UPDATECP | TA_BASELINE);
    POINT at{};
    ::GetCurrentPositionEx(dc, &at);
    ::MoveToEx(dc, at.x + gap, at.y - raise, nullptr);
    ::TextOutA(dc, 0, 0, glyph.data(), static_cast<int>(glyph.size()));
    ::GetCurrentPositionEx(dc, &at);
    ::MoveToEx(dc, at.x + gap, at.y + raise, nullptr);
    if (music != nullptr) ::SelectObject(dc, plainFont);
    ::SetTextAlign(dc, TA_UPDATECP | TA_BOTTOM);
  }
  ::SelectObject(dc, plainFont);
  if (music != nullptr) ::DeleteObject(music);
  ::SetTextAlign(dc, oldAlign);
}

void DrawChordDiagram(HDC dc, const CEvent& chord, int x, int y, int dx, int dy, bool grid, const int* highlight) {
  const int n = chord.GetChordStringCount();
  if (n <= 0 || !grid) {
    DrawChordName(dc, x, y, chord.GetText());
    return;
  }
  const int r = ::MulDiv(dx, 3, 8), w = ::MulDiv(dx, 5, 16), g = ::MulDiv(dy, 3, 4);
  const int width = (n - 1) * dx;
  const int left = x - (width >> 1), right = left + width, top = y - 4 * dy;

  HPEN hiPen = nullptr;
  HBRUSH hiBrush = nullptr;
  if (highlight != nullptr) {
    hiPen = ::CreatePen(PS_SOLID, 0, GetScreenColor(15));
    hiBrush = ::CreateSolidBrush(GetScreenColor(15));
  }
  auto lit = [&](int i) { return highlight != nullptr && highlight[i] != 0 && hiPen != nullptr && hiBrush != nullptr; };

  for (int i = 0; i < n; ++i) {
    HGDIOBJ oldPen = lit(i) ? ::SelectObject(dc, hiPen) : nullptr;
    ::MoveToEx(dc, left + i * dx, top, nullptr);
    ::LineTo(dc, left + i * dx, y + 1);
    if (oldPen != nullptr) ::SelectObject(dc, oldPen);
  }
  for (int k = 0; k <= 4; ++k) {
    ::MoveToEx(dc, left, top + k * dy, nullptr);
    ::LineTo(dc, right + 1, top + k * dy);
  }

  const int base = GetChordBaseFret(chord);
  bool circled = false;
  int labelFret = 0, labelY = 0;
  for (int i = 0; i < n; ++i) {
    const int xs = left + 1 + i * dx, f = chord.GetChordFret(i), finger = chord.GetChordFinger(i);
    HGDIOBJ oldPen = lit(i) ? ::SelectObject(dc, hiPen) : nullptr;
    HGDIOBJ oldBrush = lit(i) ? ::SelectObject(dc, hiBrush) : nullptr;
    if (finger > 0) {
      const int cy = top + (f - base - 1) * dy + dy / 2 + 1;
      ::Ellipse(dc, xs - r, cy - r, xs + r, cy + r);
      circled = true, labelFret = f, labelY = cy;
    } else if (finger == 0 && f >= 0) {
      HGDIOBJ filled = ::SelectObject(dc, ::GetStockObject(HOLLOW_BRUSH));
      ::Ellipse(dc, xs - w, top - 2 * w, xs + w, top);
      ::SelectObject(dc, filled);
    } else if (finger == -1 && f >= 0) {
      ::MoveToEx(dc, xs - w, top - 2 * w, nullptr);
      ::LineTo(dc, xs + w, top);
      ::MoveToEx(dc, xs + w - 1, top - 2 * w, nullptr);
      ::LineTo(dc, xs - w - 1, top);
    }
    if (oldBrush != nullptr) ::SelectObject(dc, oldBrush);
    if (oldPen != nullptr) ::SelectObject(dc, oldPen);
  }

  if (base != 0 && circled) {
    char label[32];
    std::snprintf(label, sizeof label, "%d fr.", labelFret);
    SIZE size{};
    ::GetTextExtentPoint32A(dc, label, static_cast<int>(std::strlen(label)), &size);
    const UINT oldAlign = ::SetTextAlign(dc, TA_BOTTOM | TA_LEFT);
    ::TextOutA(dc, right + dx, labelY + size.cy / 2, label, static_cast<int>(std::strlen(label)));
    ::SetTextAlign(dc, oldAlign);
  }

  for (int k = 1; k <= 5; ++k) {
    int a = -1, b = -1;
    for (int i = 0; i < n; ++i)
      if (chord.GetChordFinger(i) == k) {
        if (a < 0) a = i;
        b = i;
      }
    if (a < 0 || a == b) continue;
    const int cyA = top + (chord.GetChordFret(a) - base - 1) * dy + dy / 2;
    const int cyB = top + (chord.GetChordFret(b) - base - 1) * dy + dy / 2 + 1;
    ::Arc(dc, left + a * dx, cyA - dy, left + b * dx + 1, cyB + dy, left + b * dx + 1, cyB, left + a * dx, cyA);
  }

  DrawChordName(dc, x, top - g, chord.GetText());
  if (hiPen != nullptr) ::DeleteObject(hiPen);
  if (hiBrush != nullptr) ::DeleteObject(hiBrush);
}
