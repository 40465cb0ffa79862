// Chord events with a name and a grip of (fret, finger) per string, for the chord tests.
#pragma once

#include <utility>
#include <vector>

#include "core/event.h"

inline CEvent MakeChord(const char* name, const std::vector<std::pair<int, int>>& fretsAndFingers = {}) {
  CEvent chord(CEvent::kChord);
  chord.SetText(name);
  chord.SetChordStringCount(static_cast<int>(fretsAndFingers.size()));
  for (size_t i = 0; i < fretsAndFingers.size(); ++i) {
    chord.SetChordFret(static_cast<int>(i), fretsAndFingers[i].first);
    chord.SetChordFinger(static_cast<int>(i), fretsAndFingers[i].second);
  }
  return chord;
}
