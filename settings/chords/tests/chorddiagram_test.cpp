// The base fret of a grip and the drawn chord name.
#include "settings/chords/chorddiagram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/event.h"
#include "platform/ui/recorder.h"

namespace {

CEvent Grip(std::vector<std::pair<int, int>> fretsAndFingers) {
  CEvent chord(CEvent::kChord);
  chord.SetText(" C#m7 [x32010]");
  chord.SetChordStringCount(static_cast<int>(fretsAndFingers.size()));
  for (size_t i = 0; i < fretsAndFingers.size(); ++i) {
    chord.SetChordFret(static_cast<int>(i), fretsAndFingers[i].first);
    chord.SetChordFinger(static_cast<int>(i), fretsAndFingers[i].second);
  }
  return chord;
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

TEST(ChordDiagramTest, TheNameEndsBeforeItsBracketWithoutBlanks) {
  kv::ui::CRecordingDC dc(200, 100);
  dc.Recorder().Clear();
  DrawChordDiagram(dc, Grip({}), 50, 60, 8, 10, true, nullptr);
  DrawChordName(dc, 10, 20, "   ");
  DrawChordName(dc, 10, 20, nullptr);
  const std::vector<std::string> lines = dc.Recorder().Lines({"TextOut"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "TextOut(50,60,\"C#m7\")");
}

}  // namespace
