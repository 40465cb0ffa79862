#include "settings/chords/chorddiagram.h"

#include <algorithm>
#include <cstring>
#include <string>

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

void DrawChordName(HDC dc, int x, int y, const char* name) {
  if (name == nullptr) return;
  std::string text(name);
  text = text.substr(0, text.find('['));
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  ::TextOutA(dc, x, y, text.data(), static_cast<int>(text.size()));
}

void DrawChordDiagram(HDC dc, const CEvent& chord, int x, int y, int dx, int dy, bool grid, const int* highlight) {
  (void)dx, (void)grid, (void)highlight;
  // The name sits a gap of three quarters of a fret above the grid's top.
  const int top = grid && chord.GetChordStringCount() > 0 ? y - 4 * dy - dy * 3 / 4 : y;
  DrawChordName(dc, x, top, chord.GetText());
}
