// The piano roll in the whole program: the View menu opens it on the tracks of its saved record,
// it draws the notes, and closing the program stores its record again.
#include "note_program_fixture.h"

namespace {

using PianoRollProgramTest = NoteViewProgramTest;

constexpr const char* kPianoRollClass = "{B14B7585-5430-4323-B98B-8E3C60713404}";

std::int32_t Word(const std::vector<BYTE>& record, size_t offset) {
  std::int32_t v = 0;
  if (offset + 4 <= record.size()) std::memcpy(&v, record.data() + offset, 4);
  return v;
}

TEST_F(PianoRollProgramTest, TheViewMenuOpensTheSavedTracksAndClosingStoresThemAgain) {
  const fs::path song = dir_ / "song.mid";
  WriteTwoTrackSong(song);
  StartWithPianoRoll(song, false);
  if (HasFatalFailure()) return;

  const std::string before = Screen("before.png");
  Menu("a", "p");
  // The menu closes and the piano roll comes where its record placed it, drawn into the main window.
  std::string opened;
  for (int i = 0; i < 100 && (opened = Screen("pianoroll.png")) == before; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_NE(opened, before) << "the piano roll did not open";
  std::this_thread::sleep_for(1500ms);
  Screen("pianoroll.png");

  EXPECT_EQ(ExitAnsweringNo(), 0);
  const std::vector<BYTE> stored = ReadViewRecord(kPianoRollClass);
  // The framework restores keeping the tracks the piano roll opened on when it has some (the
  // track view's current track); the rest of the record is the saved one.
  ASSERT_GE(stored.size(), 132u);
  const auto tracks = static_cast<std::int32_t>((stored.size() - 128) / 4);
  ASSERT_EQ(stored.size(), 128u + 4u * static_cast<size_t>(tracks));
  EXPECT_EQ(Word(stored, 0), 44);
  EXPECT_EQ(Word(stored, 124), tracks);
  EXPECT_EQ(Word(stored, 128), 0);
  EXPECT_EQ(Word(stored, 56), 2);
  EXPECT_EQ(Word(stored, 52), 40);
  // Written back by the piano roll, not left as the test wrote it: snapping was off (0 there).
  EXPECT_EQ(Word(stored, 68), 1);
}

}  // namespace
