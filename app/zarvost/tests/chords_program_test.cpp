// The chord editor in the whole program: a project with a chord event on track 1 opens in the
// event list, Enter on the chord's data opens "Akkordeigenschaften", a new grid takes clicks that
// draw dots where they were, playing strums six note-ons to the JACK output, saving writes
// CHORDS.LIW, and OK puts the grip into the event as one step of the history.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

namespace kvprogram {
namespace {

// The grid control's client area in a picture of the dialog: the lowest white area, whose first
// column stays white from its bottom row to its top.
struct GridBox {
  int left = -1, top = -1, width = 0, height = 0;
};
GridBox FindGrid(const kvtest::ScreenPicture& s) {
  GridBox box;
  for (int y = s.height - 1; y >= 0 && box.left < 0; --y) {
    int run = 0;
    for (int x = 0; x < s.width; ++x) {
      run = s.Rgb(x, y) == 0xFFFFFF ? run + 1 : 0;
      if (run >= 100 && (x + 1 == s.width || s.Rgb(x + 1, y) != 0xFFFFFF)) {
        box.left = x - run + 1;
        box.width = run;
        int top = y;
        while (top > 0 && s.Rgb(box.left, top - 1) == 0xFFFFFF) --top;
        box.top = top;
        box.height = y - top + 1;
        if (box.height < 100) box = GridBox{};
        break;
      }
    }
  }
  return box;
}

// The grid's geometry as the control computes it.
struct Geometry {
  int dx, dy, x0, y0;
  explicit Geometry(const GridBox& b)
      : dx(b.width / 10), dy(b.width / 10 * 7 / 5), x0(b.width / 2 - b.width / 10 * 7 / 5), y0(3 * (b.width / 10 * 7 / 5) + b.height / 2) {}
  int Left() const { return x0 - ((5 * dx) >> 1); }
  int Top() const { return y0 - 4 * dy; }
};

class ProgramChordsTest : public ProgramTest {
 protected:
  // The chord of track 1 in the saved project: its name and (fret, finger) per string.
  std::vector<std::pair<int, int>> SavedGrip(const fs::path& song, std::string* name = nullptr) {
    std::vector<std::pair<int, int>> grip;
    ReadProject(song, [&](CSeq* seq) {
      CTrack* track = seq->GetTrack(0);
      ASSERT_NE(track, nullptr);
      for (int s = 0; s < track->GetStreams()->GetCount(); ++s) {
        CStream* stream = track->GetStreams()->GetItem(s);
        for (int i = 0; i < stream->GetEventCount(); ++i) {
          const CEvent* e = stream->GetChildAt(i);
          if (e->GetKind() != CEvent::kChord) continue;
          if (name != nullptr) *name = e->GetText();
          for (int k = 0; k < e->GetChordStringCount(); ++k) grip.push_back({e->GetChordFret(k), e->GetChordFinger(k)});
        }
      }
    });
    return grip;
  }
  kvtest::ScreenPicture Picture(const std::string& window, const char* name) {
    const fs::path file = dir_ / name;
    Capture(Env() + " import -window " + window + " -depth 8 " + Quote(file.string()));
    return kvtest::ReadPpm(file).value_or(kvtest::ScreenPicture{});
  }
};

TEST_F(ProgramChordsTest, TheEventListEditsAChordsGripThroughTheChordEditorWithUndo) {
  if (kvtest::XvfbServer::FindProgram("import").empty()) KV_MISSING_PEER("imagemagick is not installed");
  const fs::path song = dir_ / "chords.kvp";
  MakeEmptyProject(song, "chordsmaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song,
      [](CSeq* seq) {
        CStream* clip = AddFirstTrackClip(seq);
        ASSERT_NE(clip, nullptr);
        CEvent chord(CEvent::kChord);
        chord.SetText("Em");
        ASSERT_EQ(clip->InsertEventAt(0, &chord), 1);
      },
      true);
  ASSERT_TRUE(SavedGrip(song).empty());

  const pid_t pid = Start({song.string()}, "chords.log");
  ASSERT_NE(pid, 0);
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty()) << ReadFile(dir_ / "chords.log");
  AwaitName(window, [](const std::string& n) { return n.find("chords.kvp") != std::string::npos; });
  ASSERT_TRUE(ExecuteScript("(do (TrackSelect 1 -1) 0)")) << ReadFile(dir_ / "chords.log");
  const std::string screen = Env() + " import -window root " + Quote((dir_ / "screen.png").string());
  Capture(Env() + " xdotool mousemove --window " + window + " 600 300");
  Capture(screen);
  const std::string before = ReadFile(dir_ / "screen.png");
  MenuPath("a", {"e"});
  for (int i = 0; i < 100; ++i) {
    Capture(screen);
    if (ReadFile(dir_ / "screen.png") != before) break;
    std::this_thread::sleep_for(100ms);
  }
  std::this_thread::sleep_for(500ms);
  // A double click on the data of the first row, where the event list shows it in the new frame.
  Capture(Env() + " xdotool mousemove 670 136 click --repeat 2 --delay 80 1");
  const std::string dialog = AwaitDialog("Akkordeigenschaften");
  ASSERT_FALSE(dialog.empty()) << ReadFile(dir_ / "chords.log");

  Capture(Env() + " xdotool key alt+n");
  GridBox box;
  kvtest::ScreenPicture empty;
  for (int i = 0; i < 100 && box.left < 0; ++i) {
    std::this_thread::sleep_for(100ms);
    empty = Picture(dialog, "empty.ppm");
    box = FindGrid(empty);
  }
  ASSERT_GE(box.left, 0) << "no grid in the dialog's picture";
  const Geometry g(box);
  // Finger 1 on string 2, fret 2 (row 2); the tool moves on to finger 2: string 3, fret 2; then
  // finger 3 on string 1, fret 2... the E minor grip: strings 1 and 2 on fret 2.
  auto click = [&](int string, int row) {
    const int x = box.left + g.Left() + string * g.dx, y = box.top + g.Top() + (row - 1) * g.dy + g.dy / 2;
    Capture(Env() + " xdotool mousemove --window " + dialog + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    std::this_thread::sleep_for(300ms);
  };
  auto dot = [&](const kvtest::ScreenPicture& s, int string, int row) {
    return s.Rgb(box.left + g.Left() + 1 + string * g.dx, box.top + g.Top() + (row - 1) * g.dy + g.dy / 2 + 1);
  };
  EXPECT_EQ(dot(empty, 1, 2), 0xFFFFFFu);
  EXPECT_EQ(dot(empty, 2, 2), 0xFFFFFFu);
  click(1, 2);
  click(2, 2);
  // The other strings open (tool O).
  Capture(Env() + " xdotool key alt+o");
  for (int s : {0, 3, 4, 5}) click(s, 0);
  kvtest::ScreenPicture drawn;
  for (int i = 0; i < 50; ++i) {
    drawn = Picture(dialog, "drawn.ppm");
    if (dot(drawn, 2, 2) == 0) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(dot(drawn, 1, 2), 0u) << "a dot where the click was";
  EXPECT_EQ(dot(drawn, 2, 2), 0u);
  EXPECT_EQ(dot(drawn, 3, 2), 0xFFFFFFu) << "no dot on an open string";

  // The strum: six note-ons on the first output.
  const JackChild listener = ForkJackClient("kvseq:midi_out_1", "in", [](kvtest::JackMidiClient& client, int fd) {
    if (::write(fd, "ready\n", 6) != 6) return 3;
    std::string out;
    std::size_t seen = 0;
    int ons = 0, idle = 0;
    for (int i = 0; i < 1500 && (ons < 6 || idle < 75); ++i) {
      for (; seen < client.Count(); ++seen, idle = 0) {
        const kvtest::JackMidiClient::Arrival& a = client.At(seen);
        if (a.size == 3 && (a.bytes[0] & 0xF0) == 0x90 && a.bytes[2] != 0) {
          out += HexLine(a);
          ++ons;
        }
      }
      ++idle;
      std::this_thread::sleep_for(20ms);
    }
    return ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size()) ? 0 : 4;
  });
  ASSERT_NE(listener.pid, 0);
  std::string got;
  ASSERT_TRUE(AwaitReady(listener.fd, got)) << "the listener found no JACK server or port";
  Capture(Env() + " xdotool mousemove --window " + dialog + " 10 10 key alt+w");
  ReadRest(listener.fd, got);
  ::close(listener.fd);
  int status = -1;
  ::waitpid(listener.pid, &status, 0);
  // E, B, E, G, B, E on channel 1 with velocity 100.
  EXPECT_EQ(got, "ready\n902864\n902f64\n903464\n903764\n903b64\n904064\n") << ReadFile(dir_ / "chords.log");

  const fs::path library = dir_ / "config" / "CHORDS.LIW";
  EXPECT_FALSE(fs::exists(library));
  Capture(Env() + " xdotool key alt+s");
  for (int i = 0; i < 100 && !fs::exists(library); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(fs::exists(library));

  // The name field has the focus, Return presses OK.
  Capture(Env() + " xdotool key alt+a Return");
  ASSERT_TRUE(AwaitGone("Akkordeigenschaften")) << ReadFile(dir_ / "chords.log");
  const std::vector<std::pair<int, int>> em = {{0, 0}, {2, 1}, {2, 2}, {0, 0}, {0, 0}, {0, 0}};
  std::string name;
  SaveProject(song);
  EXPECT_EQ(SavedGrip(song, &name), em) << ReadFile(dir_ / "chords.log");
  EXPECT_EQ(name, "Em");

  Capture(Env() + " xdotool key ctrl+z");
  std::this_thread::sleep_for(500ms);
  SaveProject(song);
  EXPECT_TRUE(SavedGrip(song).empty()) << "undone";
  // Redo: Bearbeiten > "&Erneut ausführen ...", the first of the two E items ("&Einfügen" the
  // other). The menu's focus click comes late enough not to make a double click with the save's.
  std::this_thread::sleep_for(1s);
  MenuPath("b", {"e Return"});
  std::this_thread::sleep_for(500ms);
  SaveProject(song);
  EXPECT_EQ(SavedGrip(song), em) << "redone";
  // Ctrl+A redoes as well, as the item's text says.
  Capture(Env() + " xdotool key ctrl+z");
  std::this_thread::sleep_for(500ms);
  SaveProject(song);
  EXPECT_TRUE(SavedGrip(song).empty()) << "undone again";
  std::this_thread::sleep_for(1s);
  Capture(Env() + " xdotool key ctrl+a");
  std::this_thread::sleep_for(500ms);
  SaveProject(song);
  EXPECT_EQ(SavedGrip(song), em) << "redone by Ctrl+A";

  std::this_thread::sleep_for(1s);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "chords.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "chords.log"))) << ReadFile(dir_ / "chords.log");
}

}  // namespace
}  // namespace kvprogram
