// The whole program on a display of its own: a right click on a MIDI clip in the clips pane opens
// its menu; "Clip-&Eigenschaften..." renames the clip, Bearbeiten > "&Rückgängig" gives the name
// back, "Clip-&Beschneidung durchführen" deletes the notes its window hides, and
// "Ansichts&optionen..." opens the track view's options; the saved project shows each step.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/screencolor.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// The clip's box: the rightmost column where its colour runs down at least 6 rows.
struct Box {
  int right = -1, top = -1, bottom = -1;
};
Box FindBox(const Screen& s, COLORREF colour) {
  for (int x = s.width - 1; x >= 4; --x) {
    int first = -1, last = -1;
    for (int y = 0; y < s.height; ++y) {
      if (s.At(x, y) != colour) continue;
      if (first < 0) first = y;
      last = y;
    }
    if (first >= 0 && last - first >= 6 && s.At(x - 4, (first + last) / 2) == colour) return Box{x, first, last};
  }
  return {};
}

class ClipsMenuProgramTest : public ProgramTest {
 protected:
  struct Clip {
    std::string name;
    int events = -1;
    LONGLONG offset = -1;
  };
  Clip ReadClip(const fs::path& song) {
    Clip clip;
    ReadProject(song, [&](CSeq* seq) {
      CTrack* track = seq->GetTrack(0);
      ASSERT_NE(track, nullptr);
      ASSERT_EQ(track->GetStreams()->GetCount(), 1);
      CStream* s = track->GetStreams()->GetItem(0);
      clip.name = s->GetName() != nullptr ? s->GetName() : "";
      clip.events = s->GetEventCount();
      clip.offset = s->GetStartOffset().GetUTicks();
    });
    return clip;
  }
  // Right-clicks the clip and chooses the menu item of the key once the menu is shown.
  void ClipMenuItem(const Box& box, const std::string& key) {
    auto list = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
    const std::string before = list();
    Capture(Env() + " xdotool mousemove " + std::to_string(box.right - 3) + " " + std::to_string((box.top + box.bottom) / 2) +
            " click 3");
    for (int i = 0; i < 1500 && list() == before; ++i) std::this_thread::sleep_for(20ms);
    Capture(Env() + " xdotool key " + key);
  }
};

TEST_F(ClipsMenuProgramTest, TheClipMenuRenamesUndoesTrimsAndOpensTheViewOptions) {
  const fs::path song = dir_ / "menu.kvp";
  MakeEmptyProject(song, "menumaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song,
      [&](CSeq* seq) {
        CTrack* track = CTrack::Create(seq, 0, 0);
        ASSERT_NE(track, nullptr);
        const TIME beat = static_cast<TIME>(seq->m_nTimebase);
        CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
        ASSERT_NE(stream, nullptr);
        // Four notes; the window hides the first bar, so the first two are hidden.
        for (TIME t : {TIME{0}, 2 * beat, 4 * beat, 6 * beat}) {
          CEvent note(CEvent::kNote);
          note.SetXTime(t);
          note.SetDuration(beat);
          note.SetVelocity(100);
          ASSERT_GE(stream->InsertEventAt(stream->GetEventCount(), &note), 0);
        }
        stream->SetStart(CXTime(seq->GetTimeConverter(), TIME{0}));
        stream->SetStartOffset(CXTime(seq->GetTimeConverter(), 4 * beat));
        stream->SetLength(CXTime(seq->GetTimeConverter(), 4 * beat));
        stream->SetName("Eins");
      },
      true);
  if (HasFatalFailure()) return;
  ASSERT_EQ(ReadClip(song).events, 4);

  const pid_t pid = OpenProject(song, "menu.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "menu.log");
  const fs::path picture = dir_ / "menu.ppm";
  ResetScreenColorsToDefaults();
  const COLORREF colour = GetCycleColor(0);
  Box box;
  AwaitScreen(Env(), picture, [&](const Screen& s) {
    box = FindBox(s, colour);
    return box.right >= 0;
  });
  ASSERT_GE(box.right, 0) << "no clip on the screen\n" << ReadFile(dir_ / "menu.log");

  // Properties: the sheet with its page, a name typed over the old one and OK.
  ClipMenuItem(box, "e");
  ASSERT_FALSE(AwaitDialog("Clip-Eigenschaften").empty()) << "no properties sheet";
  Capture(Env() + " xdotool key End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace");
  Capture(Env() + " xdotool type Neu");
  Capture(Env() + " xdotool key Return");
  ASSERT_TRUE(AwaitGone("Clip-Eigenschaften"));
  SaveProject(song);
  EXPECT_EQ(ReadClip(song).name, "Neu");

  MenuPath("b", {"r"});
  std::this_thread::sleep_for(300ms);
  SaveProject(song);
  EXPECT_EQ(ReadClip(song).name, "Eins") << "undo did not give the name back";

  // Trimming: the hidden notes go and the window starts at the clip's start.
  ClipMenuItem(box, "b");
  std::this_thread::sleep_for(300ms);
  SaveProject(song);
  const Clip trimmed = ReadClip(song);
  EXPECT_EQ(trimmed.events, 2);
  EXPECT_EQ(trimmed.offset, 0);

  ClipMenuItem(box, "o");
  EXPECT_FALSE(AwaitDialog("Spuransichtsoptionen").empty()) << "no view options";
  Capture(Env() + " xdotool key Escape");
  EXPECT_TRUE(AwaitGone("Spuransichtsoptionen"));

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "menu.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "menu.log"))) << ReadFile(dir_ / "menu.log");
}

}  // namespace
}  // namespace kvprogram
