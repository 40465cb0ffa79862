// The percussion page in the whole program: the staff view's "Format der Partituransicht" opens
// "Perkussionsnotenzuordnung -- 1" for a drum track; a note mapped there and confirmed is in the
// saved project's track, a change left with Cancel is not, and the factory preset chosen in the
// sheet's preset row gives the layout its 21 mappings.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/zarvost/tests/program_fixture.h"
#include "core/event.h"
#include "core/layouts.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

namespace kvprogram {
namespace {

class ProgramPercussionTest : public ProgramTest {
 protected:
  struct Saved {
    int mappings = -1;
    int position42 = -1, head42 = -1;
    bool has43 = false;
  };
  Saved ReadLayout(const fs::path& song) {
    Saved saved;
    ReadProject(song, [&](CSeq* seq) {
      CTrack* track = seq->GetTrack(0);
      ASSERT_NE(track, nullptr);
      CPercLayout* layout = track->GetPercLayout();
      ASSERT_NE(layout, nullptr);
      saved.mappings = layout->GetMappingCount();
      int mark = 0, circle = 0;
      if (layout->HasMapping(42) != 0) saved.position42 = layout->GetMapping(42, &saved.head42, &mark, &circle);
      saved.has43 = layout->HasMapping(43) != 0;
    });
    return saved;
  }
  void Keys(const std::string& keys) { Capture(Env() + " xdotool key --delay 60 " + keys); }
  // "Format der Partituransicht" by the view's key, then its percussion button.
  void OpenPage(const std::string& log) {
    Keys("l");
    ASSERT_FALSE(AwaitDialog("Format der Partituransicht").empty()) << ReadFile(dir_ / log);
    std::this_thread::sleep_for(300ms);
    Keys("alt+p");
    ASSERT_FALSE(AwaitDialog("Perkussionsnotenzuordnung -- 1").empty()) << ReadFile(dir_ / log);
    std::this_thread::sleep_for(500ms);
  }
  // The note list starts on note 36: the note `36 + down`, then position 79 (the sixteenth entry
  // of "Zeigen als") and "&Zuordnen".
  void MapTo79(int down) {
    std::string steps;
    for (int i = 0; i < down; ++i) steps += " Down";
    Keys(steps.substr(1));
    Keys("alt+a Home");
    std::string positions;
    for (int i = 0; i < 15; ++i) positions += " Down";
    Keys(positions.substr(1));
    Keys("alt+x alt+z");
  }
  // Leaves the sheet (Return: OK, Escape: Cancel) and closes the format dialog, which keeps what
  // the sheet left.
  void Leave(const std::string& key, const std::string& log) {
    std::this_thread::sleep_for(300ms);
    Keys(key);
    ASSERT_TRUE(AwaitGone("Perkussionsnotenzuordnung -- 1")) << ReadFile(dir_ / log);
    ASSERT_FALSE(AwaitDialog("Format der Partituransicht").empty()) << Capture(Env() + " xdotool search --onlyvisible --name '.' getwindowname %@") << ReadFile(dir_ / log);
    // The focus is still on the percussion button, where Return would press it again.
    Keys("Escape");
    ASSERT_TRUE(AwaitGone("Format der Partituransicht"));
  }
};

TEST_F(ProgramPercussionTest, TheStaffViewsFormatDialogMapsANoteThatTheSavedProjectKeeps) {
  const fs::path song = dir_ / "drums.kvp";
  MakeEmptyProject(song, "drumsmaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song,
      [](CSeq* seq) {
        CStream* clip = AddFirstTrackClip(seq);
        ASSERT_NE(clip, nullptr);
        // A five-line percussion staff with an empty layout.
        seq->GetTrack(0)->m_nStaffClef = 127;
        seq->GetTrack(0)->SetPercLayout(CPercLayout::Create());
        CEvent note(CEvent::kNote);
        note.SetDataByte(0, 38);
        note.SetVelocity(100);
        note.SetDuration(480);
        ASSERT_EQ(clip->InsertEventAt(0, &note), 1);
      },
      true);
  ASSERT_EQ(ReadLayout(song).mappings, 0);

  const std::string log = "drums.log";
  const pid_t pid = Start({song.string()}, log);
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / log);
  AwaitName(window, [](const std::string& n) { return n.find("drums.kvp") != std::string::npos; });
  ASSERT_TRUE(ExecuteScript("(do (TrackSelect 1 -1) 0)")) << ReadFile(dir_ / log);
  MenuPath("a", {"r"});
  std::this_thread::sleep_for(2s);
  Capture(Env() + " xdotool mousemove 500 500");

  OpenPage(log);
  if (HasFatalFailure()) return;
  MapTo79(6);
  Leave("Return", log);
  if (HasFatalFailure()) return;
  SaveProject(song);
  Saved saved = ReadLayout(song);
  EXPECT_EQ(saved.mappings, 1) << ReadFile(dir_ / log);
  EXPECT_EQ(saved.position42, 79);
  EXPECT_EQ(saved.head42, 1) << "\"&X und Raute\"";

  // A mapping made and left with Cancel is not kept.
  OpenPage(log);
  if (HasFatalFailure()) return;
  MapTo79(7);
  Leave("Escape", log);
  if (HasFatalFailure()) return;
  SaveProject(song);
  saved = ReadLayout(song);
  EXPECT_FALSE(saved.has43);
  EXPECT_EQ(saved.mappings, 1);
  EXPECT_EQ(saved.position42, 79);

  // The factory preset written at the first start, chosen in the preset row at the sheet's top left.
  OpenPage(log);
  if (HasFatalFailure()) return;
  const std::string sheet = AwaitDialog("Perkussionsnotenzuordnung -- 1");
  Capture(Env() + " xdotool mousemove --window " + sheet + " 100 17 click 1");
  std::this_thread::sleep_for(300ms);
  Keys("Down");
  Leave("Return", log);
  if (HasFatalFailure()) return;
  SaveProject(song);
  saved = ReadLayout(song);
  EXPECT_EQ(saved.mappings, 21) << ReadFile(dir_ / log);
  EXPECT_EQ(saved.position42, 79);

  ExitFromFileMenu();
  for (int i = 0; i < 50 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(100ms);
  if (::kill(pid, 0) == 0) Keys("n");
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / log);
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / log))) << ReadFile(dir_ / log);
}

}  // namespace
}  // namespace kvprogram
