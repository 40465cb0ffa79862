// The whole program on a display of its own: a right click on a MIDI clip, "&Hüllkurven",
// "&Clip" and its one item make the clip's "Tonstärke" envelope; Bearbeiten > "&Rückgängig"
// takes it away again; the saved project shows each step.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/shell/screencolor.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/noteclip.h"
#include "app/zarvost/tests/screen_picture.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;


class EnvelopeMenuProgramTest : public ClipMenuProgramTest {
 protected:
  // The streams of track 0 in the saved project and how many of them are envelopes with events.
  std::pair<int, int> Streams(const fs::path& song) {
    std::pair<int, int> counts{-1, -1};
    ReadProject(song, [&](CSeq* seq) {
      CTrack* track = seq->GetTrack(0);
      ASSERT_NE(track, nullptr);
      counts = {track->GetStreams()->GetCount(), 0};
      for (int i = 0; i < track->GetStreams()->GetCount(); ++i) {
        CStream* s = track->GetStreams()->GetItem(i);
        if (s->GetEnvelopeConnection() != nullptr && s->GetEventCount() > 0) ++counts.second;
      }
    });
    return counts;
  }
};

TEST_F(EnvelopeMenuProgramTest, TheClipsEnvelopeMenuCreatesAnEnvelopeThatUndoTakesBack) {
  const fs::path song = dir_ / "envelope.kvp";
  MakeEmptyProject(song, "envmaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song,
      [&](CSeq* seq) {
        const TIME beat = static_cast<TIME>(seq->m_nTimebase);
        CStream* stream = FourNoteClip(seq);
        ASSERT_NE(stream, nullptr);
        stream->SetLength(CXTime(seq->GetTimeConverter(), 8 * beat));
        ASSERT_EQ(stream->DetachToNewClip(), S_OK);
      },
      true);
  if (HasFatalFailure()) return;
  ASSERT_EQ(Streams(song), (std::pair<int, int>{1, 0}));

  const pid_t pid = OpenProject(song, "envelope.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "envelope.log");
  const fs::path picture = dir_ / "envelope.ppm";
  ResetScreenColorsToDefaults();
  const COLORREF colour = GetCycleColor(0);
  ClipBox box;
  AwaitScreen(Env(), picture, [&](const Screen& s) {
    box = FindClipBox(s, colour);
    return box.right >= 0;
  });
  ASSERT_GE(box.right, 0) << "no clip on the screen\n" << ReadFile(dir_ / "envelope.log");

  ClipMenuPath(box, {"h", "c", "Down Return"});
  std::this_thread::sleep_for(300ms);
  SaveProject(song);
  EXPECT_EQ(Streams(song), (std::pair<int, int>{2, 1})) << "no clip envelope";

  MenuPath("b", {"r"});
  std::this_thread::sleep_for(300ms);
  SaveProject(song);
  EXPECT_EQ(Streams(song).second, 0) << "undo left the envelope";

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "envelope.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "envelope.log"))) << ReadFile(dir_ / "envelope.log");
}

}  // namespace
}  // namespace kvprogram
