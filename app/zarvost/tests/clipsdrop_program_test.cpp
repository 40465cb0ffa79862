// The whole program on a display of its own: two sox-made wave files dragged from another X
// program (an XDND source of the test's own) and dropped on the first audio track's row of the
// clips pane are imported onto that track and the next, each clip as long as its file, and
// are in the project saved once the import has ended.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/zarvost/tests/clips_socket.h"
#include "app/zarvost/tests/inprocess_engine.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/audext.h"
#include "audio/base/tests/wave_test_util.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "testing/xdndsource.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// The colour of the clip that marks track 1's row; nothing else on the screen has it.
constexpr COLORREF kMarkColour = RGB(40, 170, 90);

class ClipsDropProgramTest : public ProgramTest {
 protected:
  // The sample frames of the audio clips on a track of the saved project.
  std::vector<LONGLONG> ClipLengths(const fs::path& song, int track) {
    std::vector<LONGLONG> lengths;
    ReadProject(song, [&](CSeq* seq) {
      CTrack* t = seq->GetTrack(track);
      if (t == nullptr) return;
      for (int i = 0; i < t->GetStreams()->GetCount(); ++i) {
        CStream* s = t->GetStreams()->GetItem(i);
        CXTime at(seq->GetTimeConverter());
        CEvent* event = s->GetAudioEventCount() > 0 ? s->GetEventAt(0, &at) : nullptr;
        if (event != nullptr && event->GetAudEvent() != nullptr) lengths.push_back(event->GetAudEvent()->GetDuration());
      }
    });
    return lengths;
  }
};

TEST_F(ClipsDropProgramTest, TwoWaveFilesDroppedFromAnotherProgramLandOnTheRowsUnderThePointer) {
  if (!kvtest::HaveSox() || kvtest::XvfbServer::FindProgram("soxi").empty()) KV_MISSING_PEER("sox is not installed");
  const fs::path song = dir_ / "drop.kvp";
  MakeEmptyProject(song, "dropmaker.log");
  if (HasFatalFailure()) return;
  const std::string mark = (dir_ / "mark.wav").string();
  ASSERT_EQ(kvtest::Run("sox -q -n -r 48000 -b 16 -c 1 '" + mark + "' synth 2 sine 440 vol 0.05 2>/dev/null"), 0);
  std::vector<std::string> waves;
  std::vector<LONGLONG> samples;
  for (const char* seconds : {"1", "1.5"}) {
    waves.push_back((dir_ / ("w" + std::string(seconds) + ".wav")).string());
    // At the project's rate, so that the import keeps every frame.
    ASSERT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 1 '" + waves.back() + "' synth " + seconds + " sine 330 vol 0.05 2>/dev/null"), 0);
    samples.push_back(std::atoll(Capture("soxi -s '" + waves.back() + "'").c_str()));
    ASSERT_GT(samples.back(), 0);
  }
  // Two audio tracks; track 1 holds a clip from 6 seconds that shows where its row lies.
  AudClipPtr audio;
  auto engine = std::make_unique<InProcessEngine>(dir_ / "config");
  ASSERT_TRUE(engine->Opened());
  ReadProject(
      song,
      [&](CSeq* seq) {
        for (int key : {0, 1}) {
          CTrack* track = CTrack::Create(seq, key, 0);
          ASSERT_NE(track, nullptr);
          track->GetStrip().SetPort(-1);
        }
        audio.reset(CAudClip::CreateClip());
        ASSERT_TRUE(audio->ImportRiffWave(seq->m_pAudDoc, mark.c_str(), nullptr, 0, 0, 0, nullptr)) << std::hex << _theAudHR;
        CStream* stream = CStream::Create(seq->GetTrack(0), 1, CStream::kClipStream);
        ASSERT_NE(stream, nullptr);
        CEvent event(CEvent::kAudio);
        event.SetAudEvent(audio.get());
        event.SetTimeUTicks(0);
        stream->SetStart(CXTime(seq->GetTimeConverter(), static_cast<TIME>(12 * seq->m_nTimebase)));
        ASSERT_GE(stream->InsertEventAt(0, &event), 0);
        CXTime length(seq->GetTimeConverter(), static_cast<TIME>(0));
        event.ComputeDuration(&length, 0);
        stream->SetLength(length);
        stream->SetColor(static_cast<int>(kMarkColour));
      },
      true);
  if (HasFatalFailure()) return;
  audio.reset();
  // Drops go ahead without the options page.
  SetAppValue("DragDrop", "AskEveryTime", 0);

  const pid_t pid = OpenProject(song, "drop.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "drop.log");
  const std::string window = FindWindow();
  ASSERT_FALSE(window.empty());
  // The mark's leftmost pixel and the middle of its rows: a point on track 1's row.
  int markLeft = -1, markTop = -1, markBottom = -1;
  AwaitScreen(Env(), dir_ / "drop.ppm", [&](const Screen& s) {
    markLeft = markTop = markBottom = -1;
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        if (s.At(x, y) != kMarkColour) continue;
        if (markLeft < 0 || x < markLeft) markLeft = x;
        if (markTop < 0) markTop = y;
        markBottom = y;
      }
    }
    return markLeft >= 0;
  });
  ASSERT_GE(markLeft, 40) << "no marked clip on the screen\n" << ReadFile(dir_ / "drop.log");
  const int x = markLeft - 30, y = (markTop + markBottom) / 2;

  std::string uris;
  for (const std::string& wave : waves) uris += "file://" + wave + "\r\n";
  EXPECT_TRUE(kvtest::DropUri(xvfb_.Name(), static_cast<Window>(std::stoul(window)), x, y, uris)) << "the drop was not taken";
  // The import runs after the drop has been answered, behind a progress window that disables the
  // frame: keys sent before both clips are in are lost, and the save would never happen.
  std::string dump;
  for (int i = 0; i < 1200; ++i) {
    dump = kvtest::DumpTrackClips(dir_ / "run", dir_ / "data");
    if (kvtest::ClipsOnTrack(dump, 1) == 2 && kvtest::ClipsOnTrack(dump, 2) == 1) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(kvtest::ClipsOnTrack(dump, 2), 1) << dump.substr(0, 300);
  std::error_code ec;
  const auto before = fs::last_write_time(song, ec);
  SaveProject(song);
  ASSERT_NE(fs::last_write_time(song, ec), before) << "the project was not saved";
  // Each file on its own track, from the pointer's row down, as long as the file.
  std::vector<LONGLONG> first = ClipLengths(song, 0), second = ClipLengths(song, 1);
  EXPECT_EQ(first.size(), 2u) << "track 1: the mark and the first file";
  EXPECT_NE(std::find(first.begin(), first.end(), samples[0]), first.end()) << samples[0];
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0], samples[1]);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "drop.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "drop.log"))) << ReadFile(dir_ / "drop.log");
}

}  // namespace
}  // namespace kvprogram
