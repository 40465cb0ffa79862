// The whole program on a display of its own, driven in the track pane as a user works there:
// Delete with a time range selected removes that range's events; a wave file dropped on an
// audio track's strip by another program becomes a clip on that track; a right click below the
// last strip opens the pane's menu, whose "&MIDI-Spur einfügen" adds a track; Shift+H hides the
// selected and current tracks after a click in the clips pane; Shift+Down and Shift+Up give the
// keys to the bus strips and back to the track strips; a project whose stored strip blocks are
// damaged opens with every strip at its header.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/zarvost/tests/clips_socket.h"
#include "app/zarvost/tests/inprocess_engine.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "app/zarvost/tests/trackpane_screen.h"
#include "audio/base/tests/wave_test_util.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "midi/tests/playseq_fixture.h"
#include "testing/xdndsource.h"
#include "views/trackview/trackview.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// MIDI tracks without clips: a click in the clips pane meets no clip.
std::function<void(CSeq*)> EmptyTracks(int count) {
  return [count](CSeq* seq) {
    for (int t = 0; t < count; ++t) ASSERT_NE(CTrack::Create(seq, t, 0), nullptr);
  };
}

class TrackPaneKeysProgramTest : public ProgramTest {
 protected:
  // A project made by the program, given its tracks by `prepare`, opened with its `tracks`
  // strips settled on the screen.
  void OpenWith(const std::string& name, int tracks, const std::function<void(CSeq*)>& prepare) {
    song = dir_ / (name + ".kvp");
    log = dir_ / (name + ".log");
    picture = dir_ / (name + ".ppm");
    count = tracks;
    MakeEmptyProject(song, name + "maker.log");
    if (HasFatalFailure()) return;
    ReadProject(song, prepare, true);
    if (HasFatalFailure()) return;
    pid = OpenProject(song, name + ".log");
    ASSERT_NE(pid, 0) << ReadFile(log);
    first = AwaitSettledStrips(Env(), picture, tracks);
    std::tie(x, bottom) = NumberColumn(first, tracks);
    ASSERT_GE(x, 0) << "no column of track strips on the screen\n" << ReadFile(log);
    top = bottom + 1 - tracks * kStrip;
    background = first.Rgb(x + 2, bottom + 4);
    ASSERT_NE(background, kNumberArea);
  }
  void Close() {
    ExitFromFileMenu();
    EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(log);
    EXPECT_FALSE(SanitizerSpoke(ReadFile(log))) << ReadFile(log);
  }
  // The middle of the n-th strip place from the pane's top, in the number column.
  std::string At(int row, int dx = 2) const {
    return std::to_string(x + dx) + " " + std::to_string(top + row * kStrip + kStrip / 2);
  }
  // The strips one under the other from the pane's top: the places that are not the pane's
  // background.
  int Stacked(const Screen& s) const {
    int n = 0;
    while (top + n * kStrip + kStrip / 2 < s.height && s.Rgb(x + 2, top + n * kStrip + kStrip / 2) != background) ++n;
    return n;
  }
  Screen Await(const std::function<bool(const Screen&)>& done) { return AwaitScreen(Env(), picture, done); }
  // The ticks of the notes a track's clips sound: those inside their clip's window, in order.
  std::vector<TIME> SoundingNotes(int trackIndex) {
    std::vector<TIME> out;
    ReadProject(song, [&](CSeq* seq) {
      CTrack* track = seq->GetTrack(trackIndex);
      ASSERT_NE(track, nullptr);
      for (int c = 0; c < track->GetStreams()->GetCount(); ++c) {
        CStream* clip = track->GetStreams()->GetItem(c);
        const LONGLONG from = clip->GetOffsetStart().GetUTicks(), to = clip->GetEnd().GetUTicks();
        for (int i = 0; i < clip->GetEventCount(); ++i) {
          LONGLONG at = 0;
          CEvent* event = clip->GetEventAtUTicks(i, &at);
          if (event != nullptr && event->GetKind() == CEvent::kNote && at >= from && at < to) out.push_back(at / 65536);
        }
      }
    });
    std::sort(out.begin(), out.end());
    return out;
  }
  // A click on the pane's own area below the strips: the pane takes the keys.
  void ClickBelowTheStrips() { Capture(Env() + " xdotool mousemove " + At(count + 2) + " click 1"); }

  fs::path song, log, picture;
  pid_t pid = 0;
  int count = 0;
  Screen first;
  int x = -1, bottom = -1, top = -1;
  unsigned background = 0;
};

TEST_F(TrackPaneKeysProgramTest, DeleteRemovesTheEventsOfTheSelectedTimeRange) {
  // The second track's note lies in the range too, but its track is not selected.
  ASSERT_NO_FATAL_FAILURE(OpenWith("delete", 2, [](CSeq* seq) {
    ASSERT_NE(kvtest::AddNoteTrack(seq, 0, 0, {{0, 60, 240}, {960, 62, 240}, {1920, 64, 240}, {2880, 65, 240}}), nullptr);
    ASSERT_NE(kvtest::AddNoteTrack(seq, 1, 1, {{960, 70, 240}}), nullptr);
  }));
  ClickBelowTheStrips();
  // The track and the second and third beat selected, as a drag over the ruler would.
  ASSERT_TRUE(ExecuteScript("(do (TrackSelect 1 0) 0)")) << ReadFile(log);
  ASSERT_TRUE(ExecuteScript("(= From 960)")) << ReadFile(log);
  ASSERT_TRUE(ExecuteScript("(= Thru 2400)")) << ReadFile(log);
  Capture(Env() + " xdotool key Delete");
  SaveProject(song);
  EXPECT_EQ(SoundingNotes(0), (std::vector<TIME>{0, 2880})) << ReadFile(log);
  EXPECT_EQ(SoundingNotes(1), (std::vector<TIME>{960}));
  // Strg+Z gives them back: the deletion is one step of the history.
  Capture(Env() + " xdotool key ctrl+z");
  SaveProject(song);
  EXPECT_EQ(SoundingNotes(0), (std::vector<TIME>{0, 960, 1920, 2880}));
  Close();
}

TEST_F(TrackPaneKeysProgramTest, AWaveFileDroppedOnAnAudioStripBecomesAClipOfItsTrack) {
  if (!kvtest::HaveSox() || kvtest::XvfbServer::FindProgram("soxi").empty()) KV_MISSING_PEER("sox is not installed");
  const std::string wave = (dir_ / "dropped.wav").string();
  // At the rate a project without audio takes from the server, so that the import keeps every
  // frame.
  ASSERT_EQ(kvtest::Run("sox -q -n -r " + std::to_string(Rate()) + " -b 16 -c 1 '" + wave +
                        "' synth 1.25 sine 330 vol 0.05 2>/dev/null"),
            0);
  const LONGLONG samples = std::atoll(Capture("soxi -s '" + wave + "'").c_str());
  ASSERT_GT(samples, 0);
  SetAppValue("DragDrop", "AskEveryTime", 0);
  // The reader of the saved project's audio.
  auto engine = std::make_unique<InProcessEngine>(dir_ / "config");
  ASSERT_TRUE(engine->Opened());
  ASSERT_NO_FATAL_FAILURE(OpenWith("drop", 2, [](CSeq* seq) {
    for (int key : {0, 1}) {
      CTrack* track = CTrack::Create(seq, key, 0);
      ASSERT_NE(track, nullptr);
      track->GetStrip().SetPort(-1);
    }
  }));
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty());
  // On the second strip's header, right of its number.
  const int dropX = x + 40, dropY = top + kStrip + kStrip / 2;
  EXPECT_TRUE(kvtest::DropUri(xvfb_.Name(), static_cast<Window>(std::stoul(window)), dropX, dropY, "file://" + wave + "\r\n"));
  std::string dump;
  for (int i = 0; i < 1200; ++i) {
    dump = kvtest::DumpTrackClips(dir_ / "run", dir_ / "data");
    if (kvtest::ClipsOnTrack(dump, 2) == 1) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(kvtest::ClipsOnTrack(dump, 2), 1) << dump.substr(0, 300) << "\n" << ReadFile(log);
  EXPECT_EQ(kvtest::ClipsOnTrack(dump, 1), 0);
  SaveProject(song);
  ReadProject(song, [&](CSeq* seq) {
    CTrack* track = seq->GetTrack(1);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->GetStreams()->GetCount(), 1);
    CStream* clip = track->GetStreams()->GetItem(0);
    CXTime at(seq->GetTimeConverter());
    CEvent* event = clip->GetAudioEventCount() > 0 ? clip->GetEventAt(0, &at) : nullptr;
    ASSERT_TRUE(event != nullptr && event->GetAudEvent() != nullptr);
    EXPECT_EQ(event->GetAudEvent()->GetDuration(), samples);
  });
  Close();
}

TEST_F(TrackPaneKeysProgramTest, ARightClickBelowTheStripsOpensThePanesMenu) {
  ASSERT_NO_FATAL_FAILURE(OpenWith("menu", 3, EmptyTracks(3)));
  auto menus = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  const std::string before = menus();
  Capture(Env() + " xdotool mousemove " + At(4) + " click 3");
  for (int i = 0; i < 1500 && menus() == before; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_NE(menus(), before) << "no menu came\n" << ReadFile(log);
  // "&MIDI-Spur einfügen": a fourth strip under the three.
  Capture(Env() + " xdotool key m");
  const Screen added = Await([&](const Screen& s) { return Stacked(s) == 4; });
  EXPECT_EQ(Stacked(added), 4) << ReadFile(log);
  SaveProject(song);
  ReadProject(song, [](CSeq* seq) { EXPECT_NE(seq->GetTrack(3), nullptr); });
  Close();
}

TEST_F(TrackPaneKeysProgramTest, ShiftHAfterAClickInTheClipsPaneHidesTheSelectedAndCurrentTracks) {
  ASSERT_NO_FATAL_FAILURE(OpenWith("hide", 6, EmptyTracks(6)));
  ASSERT_EQ(Stacked(first), 6);
  // An empty place of the fifth track's row in the clips pane: its track is the current one.
  Capture(Env() + " xdotool mousemove 600 " + std::to_string(top + 4 * kStrip + kStrip / 2) + " click 1");
  ASSERT_TRUE(ExecuteScript("(do (TrackSelect 1 1) 0)")) << ReadFile(log);
  ASSERT_TRUE(ExecuteScript("(do (TrackSelect 1 2) 0)")) << ReadFile(log);
  Capture(Env() + " xdotool key shift+h");
  const Screen hidden = Await([&](const Screen& s) { return Stacked(s) == 3; });
  EXPECT_EQ(Stacked(hidden), 3) << ReadFile(log);
  Close();
}

TEST_F(TrackPaneKeysProgramTest, ShiftDownGivesTheKeysToTheBusStripsAndShiftUpBackToTheTracks) {
  ASSERT_NO_FATAL_FAILURE(OpenWith("panes", 3, EmptyTracks(3)));
  ClickBelowTheStrips();
  // Page Down in the bus strips leaves the track strips where they are; Insert in the track
  // strips adds a fourth under them. Had Page Down reached the track strips, the last of them
  // would be at the top now.
  Capture(Env() + " xdotool key shift+Down Next shift+Up Insert");
  const Screen inserted = Await([&](const Screen& s) { return Stacked(s) >= 4; });
  EXPECT_EQ(Stacked(inserted), 4) << ReadFile(log);
  EXPECT_NE(inserted.Rgb(x + 2, top + kStrip + kStrip / 2), background);
  SaveProject(song);
  Close();
}

// The project saved by the program, its track pane's record then damaged: the second strip's
// block asks for a height no window can have, the third's for a size mode no strip knows. The
// program opens it with the three strips one under the other at their headers.
TEST_F(TrackPaneKeysProgramTest, DamagedStripBlocksOpenWithEveryStripAtItsHeader) {
  ASSERT_NO_FATAL_FAILURE(OpenWith("records", 3, EmptyTracks(3)));
  SaveProject(song);
  Close();
  std::string bytes;
  {
    std::ifstream in(song, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // After the tag, its length and version, the meter settings, the options and the strip count,
  // each strip's row and its block, whose height and size mode lie 36 and 40 bytes in.
  constexpr std::size_t kCountAt = 16 + 4 + 4 + 40 + 8, kStripsAt = kCountAt + 4, kStripRecord = 68;
  const auto put = [&](std::size_t at, std::int32_t value) { std::memcpy(bytes.data() + at, &value, 4); };
  const auto get = [&](std::size_t at) {
    std::int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
  };
  const std::string tag(reinterpret_cast<const char*>(&GUID_TrackViewState), sizeof(GUID));
  int records = 0;
  for (std::size_t at = bytes.find(tag); at != std::string::npos; at = bytes.find(tag, at + 1)) {
    ASSERT_LE(at + kStripsAt + 3 * kStripRecord, bytes.size());
    ASSERT_EQ(get(at + kCountAt), 3);
    ASSERT_EQ(get(at + kStripsAt + kStripRecord), 1);
    put(at + kStripsAt + kStripRecord + 36, 40000);
    put(at + kStripsAt + 2 * kStripRecord + 40, INT_MAX);
    ++records;
  }
  ASSERT_GT(records, 0) << "the project holds no record of the track pane";
  std::ofstream out(song, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();

  log = dir_ / "reopened.log";
  pid = OpenProject(song, "reopened.log");
  ASSERT_NE(pid, 0) << ReadFile(log);
  const Screen reopened = AwaitSettledStrips(Env(), picture, 3);
  const auto [column, last] = NumberColumn(reopened, 3);
  ASSERT_GE(column, 0) << "no column of track strips on the screen\n" << ReadFile(log);
  EXPECT_EQ(column, x);
  EXPECT_EQ(last, bottom) << "the strips are not at their headers";
  EXPECT_EQ(Stacked(reopened), 3);
  Close();
}

}  // namespace
}  // namespace kvprogram
