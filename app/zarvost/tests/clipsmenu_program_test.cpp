// The whole program on a display of its own: a right click on a MIDI clip in the clips pane opens
// its menu; "Clip-&Eigenschaften..." renames the clip, Bearbeiten > "&Rückgängig" gives the name
// back, "Clip-&Beschneidung durchführen" deletes the notes its window hides, and
// "Ansichts&optionen..." opens the track view's options; the saved project shows each step.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/screencolor.h"
#include "app/zarvost/tests/inprocess_engine.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/noteclip.h"
#include "app/zarvost/tests/screen_picture.h"
#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/audext.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/wavecore.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;


class ClipsMenuProgramTest : public ClipMenuProgramTest {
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
  void ClipMenuItem(const ClipBox& box, const std::string& key) { ClipMenuPath(box, {key}); }
};

TEST_F(ClipsMenuProgramTest, TheClipMenuRenamesUndoesTrimsAndOpensTheViewOptions) {
  const fs::path song = dir_ / "menu.kvp";
  MakeEmptyProject(song, "menumaker.log");
  if (HasFatalFailure()) return;
  ReadProject(
      song,
      [&](CSeq* seq) {
        const TIME beat = static_cast<TIME>(seq->m_nTimebase);
        // Four notes; the window hides the first bar, so the first two are hidden.
        CStream* stream = FourNoteClip(seq);
        ASSERT_NE(stream, nullptr);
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
  ClipBox box;
  AwaitScreen(Env(), picture, [&](const Screen& s) {
    box = FindClipBox(s, colour);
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

// The sample bytes of a wave file's data chunk; empty without one.
std::vector<unsigned char> WaveData(const std::string& path) {
  const std::vector<unsigned char> bytes = kvtest::Bytes(path);
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = kvtest::U32At(bytes, at + 4);
    if (kvtest::IdAt(bytes, at) == "data")
      return std::vector<unsigned char>(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), at + 8 + size)));
    at += 8 + size + (size & 1);
  }
  return {};
}

TEST_F(ClipsMenuProgramTest, TrimmingFromTheMenuLeavesAnAudioClipWithJustTheAudioItShowed) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  constexpr COLORREF kClipColour = RGB(220, 60, 60);
  const fs::path song = dir_ / "audio.kvp";
  MakeEmptyProject(song, "audiomaker.log");
  if (HasFatalFailure()) return;
  const std::string wave = (dir_ / "src.wav").string();
  // At the engine's rate, so that its samples are the file's.
  ASSERT_EQ(kvtest::Run("sox -q -n -r 44100 -b 16 -c 1 '" + wave + "' synth 2 sine 440 vol 0.05 2>/dev/null"), 0);
  // The engine open without hardware reads the file in and the saved project back.
  auto engine = std::make_unique<InProcessEngine>(dir_ / "config");
  ASSERT_TRUE(engine->Opened());
  struct ClipDeleter {
    void operator()(CAudEvent* c) const { CAudEvent::Destroy(c); }
  };
  std::unique_ptr<CAudClip, ClipDeleter> audio(CAudClip::CreateClip());
  ReadProject(
      song,
      [&](CSeq* seq) {
        CTrack* track = CTrack::Create(seq, 0, 0);
        ASSERT_NE(track, nullptr);
        track->GetStrip().SetPort(-1);
        ASSERT_TRUE(audio->ImportRiffWave(seq->m_pAudDoc, wave.c_str(), nullptr, 0, 0, 0, nullptr));
        CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
        ASSERT_NE(stream, nullptr);
        CEvent event(CEvent::kAudio);
        event.SetAudEvent(audio.get());
        event.SetTimeUTicks(0);
        ASSERT_GE(stream->InsertEventAt(0, &event), 0);
        // Half a second hidden at each end.
        CXTime offset(seq->GetTimeConverter());
        offset.SetSeconds(0.5);
        CXTime length(seq->GetTimeConverter());
        length.SetSeconds(1.0);
        stream->SetStartOffset(offset);
        stream->SetLength(length);
        stream->SetName("Welle");
        stream->SetColor(static_cast<int>(kClipColour));
      },
      true);
  if (HasFatalFailure()) return;
  audio.reset();

  const pid_t pid = OpenProject(song, "audio.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "audio.log");
  const fs::path picture = dir_ / "audio.ppm";
  int left = -1, right = -1, nameY = -1;
  const auto locate = [&](const Screen& s) {
    const NamedClip clip = FindNamedClip(s, kClipColour);
    left = clip.left, right = clip.right, nameY = clip.nameY;
    return nameY >= 2;
  };
  // The track view maximised, then zoomed in until the clip is wide enough to click into away
  // from its fade handles.
  const Screen opened = AwaitScreen(Env(), picture, [&](const Screen& s) { return locate(s); });
  ASSERT_TRUE(MaximiseTrackView(opened)) << "no track view caption";
  for (int zoom = 0; zoom < 6; ++zoom) {
    int last = -2;
    const Screen shown = AwaitScreen(Env(), picture, [&](const Screen& s) {
      const bool settled = locate(s) && right == last;
      last = right;
      if (!settled) std::this_thread::sleep_for(200ms);
      return settled;
    });
    if (nameY < 0 || right - left >= 40) break;
    std::this_thread::sleep_for(700ms);
    Capture(Env() + " xdotool mousemove " + std::to_string(shown.width - 28) + " " + std::to_string(shown.height - 35) + " click 1");
  }
  ASSERT_GE(right - left, 40) << "the clip is too narrow\n" << ReadFile(dir_ / "audio.log");
  // Away from the fade handles in its corners.
  ClipMenuItem(ClipBox{(left + right) / 2 + 3, nameY, nameY + 2}, "b");
  std::this_thread::sleep_for(300ms);
  SaveProject(song);
  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "audio.log");

  const std::string exported = (dir_ / "exported.wav").string();
  const std::string expected = (dir_ / "expected.wav").string();
  ASSERT_EQ(kvtest::Run("sox '" + wave + "' '" + expected + "' trim 0.5 1 2>/dev/null"), 0);
  ReadProject(song, [&](CSeq* seq) {
    CTrack* track = seq->GetTrack(0);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->GetStreams()->GetCount(), 1);
    CStream* s = track->GetStreams()->GetItem(0);
    ASSERT_EQ(s->GetEventCount(), 1);
    // The audio starts where the clip is heard from.
    int first = 0;
    s->GetEventSampleRange(0, &first, nullptr);
    EXPECT_EQ(first, s->GetOffsetStart().GetSamples(nullptr, 0));
    const CAudEvent* clip = s->GetChildAt(0)->GetAudEvent();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetDuration(), 44100);
    ASSERT_TRUE(clip->ExportRiffWave(44100, exported.c_str(), 1));
  });
  const std::vector<unsigned char> got = WaveData(exported), want = WaveData(expected);
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "the trimmed clip differs from its source's visible second";
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "audio.log"))) << ReadFile(dir_ / "audio.log");
}

}  // namespace
}  // namespace kvprogram
