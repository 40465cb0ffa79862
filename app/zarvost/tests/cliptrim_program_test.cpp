// The whole program on a display of its own: a project of two sox-made audio clips opens in the
// track view; dragging the later clip's end edge left shortens it, as the saved project shows, and
// Bearbeiten > "&Rückgängig" gives the length back; dragging its fade-in handle draws a linear
// fade-in, whose curve the handle's right-click menu changes; E leaves the envelope tool alone.
// Before the program runs, the same files imported one over the other crossfade.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/document/korvantadoc.h"
#include "edit/tools/waveopen.h"
#include "app/shell/screencolor.h"
#include "app/shell/transportflags.h"
#include "app/undo/xfadeclip.h"
#include "app/zarvost/tests/inprocess_engine.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/audext.h"
#include "audio/engine/wavecore.h"
#include "core/clip.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "audio/base/tests/wave_test_util.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "views/clips/clipedits.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

constexpr COLORREF kClipColour = RGB(220, 60, 60);

// The box of the rightmost clip: its name is drawn in the clip's colour on the box's white
// ground; right is the box's last column inside the frame, left its first, top and bottom its
// first and last rows.
struct Box {
  int left = -1, right = -1, top = -1, bottom = -1;
};
Box FindClip(const Screen& s) {
  const COLORREF white = RGB(255, 255, 255);
  int tx = -1, ty = -1;
  for (int x = s.width - 1; x >= 0 && tx < 0; --x) {
    for (int y = 0; y < s.height && tx < 0; ++y) {
      if (s.At(x, y) == kClipColour) tx = x, ty = y;
    }
  }
  if (tx < 0) return {};
  Box box;
  int x = tx;
  while (x + 1 < s.width && (s.At(x + 1, ty) == white || s.At(x + 1, ty) == kClipColour)) ++x;
  box.right = x;
  // (The waveform crosses the box in the clip's colour.)
  const int column = box.right - 1;
  const auto inside = [&](int px, int py) { return s.At(px, py) == white || s.At(px, py) == kClipColour; };
  int y = ty;
  while (y > 0 && inside(column, y - 1)) --y;
  box.top = y;
  y = ty;
  while (y + 1 < s.height && inside(column, y + 1)) ++y;
  box.bottom = y;
  // The left edge along the top row, above the waveform and the marks.
  x = column;
  while (x > 0 && inside(x - 1, box.top)) --x;
  box.left = x;
  return box;
}

class ClipTrimProgramTest : public ProgramTest {
 protected:
  // The later clip of the first track: its length in seconds, its fade-in (samples) and curve.
  struct Later {
    double seconds = -1;
    LONG fadeIn = -1, curveIn = 0;
  };
  Later ReadLater(const fs::path& song) {
    Later later;
    ReadProject(song, [&](CSeq* seq) {
      CTrack* track = seq->GetTrack(0);
      ASSERT_NE(track, nullptr);
      CStream* last = nullptr;
      for (int i = 0; i < track->GetStreams()->GetCount(); ++i) {
        CStream* s = track->GetStreams()->GetItem(i);
        if (s->GetAudioEventCount() > 0 && (last == nullptr || s->GetStart().GetUTicks() > last->GetStart().GetUTicks()))
          last = s;
      }
      ASSERT_NE(last, nullptr);
      later.seconds = last->GetEnd().GetSeconds() - last->GetOffsetStart().GetSeconds();
      LONG out = 0, curveOut = 0;
      if (IClip* clip = last->GetClipPtr()) {
        clip->GetFades(&later.fadeIn, &out);
        clip->GetFadeCurves(&later.curveIn, &curveOut);
      }
    });
    return later;
  }

  // The audio import of the program's own code, in a project of this process on the engine: the
  // second file imported a second into the first one's clip crossfades with it through the action
  // the clips pane installs; undo takes the clip and both fades back.
  void ImportOntoAnOverlappingClip(const std::vector<std::string>& waves) {
    ReadProject(dir_ / "trim.kvp", [&](CSeq*) {
      CKorvantaDoc::InstallSeqMaker([](CSeq*) { return CSeq::Create(nullptr); });
      kv::clips::InstallCrossfadeWork();
      const BOOL crossfade = g_bAutoCrossfade;
      g_bAutoCrossfade = TRUE;
      {
        CKorvantaDoc doc;
        CSeq* seq = doc.GetSeq();
        ASSERT_NE(seq, nullptr);
        CTrack* track = CTrack::Create(seq, 0, 0);
        ASSERT_NE(track, nullptr);
        track->SetPort(-1);
        doc.RebuildTrackMap();
        const auto seconds = [&](double s) {
          CXTime t(seq->GetTimeConverter());
          t.SetSeconds(s);
          return t;
        };
        const auto fades = [](CStream* clip) {
          LONG in = -1, out = -1;
          if (clip->GetClipPtr() != nullptr) clip->GetClipPtr()->GetFades(&in, &out);
          return std::make_pair(in, out);
        };
        ImportAudioIntoTrack(&doc, 0, seconds(0.0), waves[0].c_str(), FALSE);
        ASSERT_EQ(track->GetStreams()->GetCount(), 1);
        CStream* first = track->GetStreams()->GetItem(0);
        ASSERT_EQ(fades(first), std::make_pair(LONG{0}, LONG{0}));
        ImportAudioIntoTrack(&doc, 0, seconds(1.0), waves[1].c_str(), FALSE);
        ASSERT_EQ(track->GetStreams()->GetCount(), 2);
        CStream* second = track->GetStreams()->GetItem(1) == first ? track->GetStreams()->GetItem(0)
                                                                     : track->GetStreams()->GetItem(1);
        EXPECT_GT(fades(first).second, 48000 / 2) << "the earlier clip has no fade-out";
        EXPECT_GT(fades(second).first, 48000 / 2) << "the imported clip has no fade-in";
        ASSERT_TRUE(doc.GetUndoHistory().Undo());
        EXPECT_EQ(track->GetStreams()->GetCount(), 1);
        EXPECT_EQ(fades(first), std::make_pair(LONG{0}, LONG{0}));
      }
      g_bAutoCrossfade = crossfade;
      CCmdXFadeClip::InstallWork(nullptr);
      CKorvantaDoc::InstallSeqMaker(nullptr);
    });
  }
};

TEST_F(ClipTrimProgramTest, DraggingAnAudioClipsEdgeTrimsItUndoGivesItBackAndItsHandleDrawsAFade) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  const fs::path song = dir_ / "trim.kvp";
  MakeEmptyProject(song, "trimmaker.log");
  if (HasFatalFailure()) return;
  std::vector<std::string> waves;
  for (const char* name : {"one.wav", "two.wav"}) {
    waves.push_back((dir_ / name).string());
    ASSERT_EQ(kvtest::Run("sox -q -n -r 48000 -b 16 -c 1 '" + waves.back() + "' synth 2 sine 440 vol 0.05 2>/dev/null"), 0);
  }
  struct ClipDeleter {
    void operator()(CAudEvent* c) const { CAudEvent::Destroy(c); }
  };
  std::vector<std::unique_ptr<CAudClip, ClipDeleter>> audio;
  // The engine open without hardware reads the files in (the program finds them where they are)
  // and the saved project back.
  auto engine = std::make_unique<InProcessEngine>(dir_ / "config");
  ASSERT_TRUE(engine->Opened());
  ReadProject(
      song,
      [&](CSeq* seq) {
        CTrack* track = CTrack::Create(seq, 0, 0);
        ASSERT_NE(track, nullptr);
        track->GetStrip().SetPort(-1);
        for (int i = 0; i < 2; ++i) {
          audio.emplace_back(CAudClip::CreateClip());
          ASSERT_TRUE(audio.back()->ImportRiffWave(seq->m_pAudDoc, waves[static_cast<size_t>(i)].c_str(), nullptr, 0, 0, 0, nullptr)) << std::hex << _theAudHR;
          CStream* stream = CStream::Create(track, 1, CStream::kClipStream);
          ASSERT_NE(stream, nullptr);
          CEvent event(CEvent::kAudio);
          event.SetAudEvent(audio.back().get());
          event.SetTimeUTicks(0);
          // The clips at 0 and 3 seconds (two beats a second).
          stream->SetStart(CXTime(seq->GetTimeConverter(), static_cast<TIME>(i * 6 * seq->m_nTimebase)));
          ASSERT_GE(stream->InsertEventAt(0, &event), 0);
          CXTime length(seq->GetTimeConverter(), static_cast<TIME>(0));
          event.ComputeDuration(&length, 0);
          stream->SetLength(length);
          stream->SetName(i == 0 ? "Eins" : "Zwei");
          // A colour nothing else on the screen has.
          stream->SetColor(static_cast<int>(kClipColour));
        }
      },
      true);
  if (HasFatalFailure()) return;
  audio.clear();
  const double before = ReadLater(song).seconds;
  ASSERT_NEAR(before, 2.0, 0.01);
  ASSERT_NO_FATAL_FAILURE(ImportOntoAnOverlappingClip(waves));

  const pid_t pid = OpenProject(song, "trim.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "trim.log");
  const fs::path picture = dir_ / "trim.ppm";
  const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
  // The track view maximised by a double click on its caption, then zoomed in until the later
  // clip is wide enough to drag in.
  const Screen opened = AwaitScreen(Env(), picture, [&](const Screen& s) { return FindClip(s).right >= 0; });
  int captionY = -1;
  for (int y = 40; y < 200 && captionY < 0; ++y)
    if (opened.width > 300 && opened.At(300, y) == RGB(0, 0, 128)) captionY = y;
  ASSERT_GE(captionY, 0) << "no track view caption";
  Capture(Env() + " xdotool mousemove " + at(300, captionY + 3) + " click --repeat 2 --delay 60 1");
  Box box;
  Screen first;
  // The box where it stays: the same on two screens in a row.
  const auto settle = [&] {
    Box last;
    first = AwaitScreen(Env(), picture, [&](const Screen& s) {
      box = FindClip(s);
      const bool settled = box.right >= 0 && box.right == last.right && box.left == last.left && box.top == last.top;
      last = box;
      if (!settled) std::this_thread::sleep_for(200ms);
      return settled;
    });
  };
  for (int zoom = 0; zoom < 6; ++zoom) {
    settle();
    if (box.right < 0 || box.right - box.left >= 60) break;
    // The horizontal zoom's "+" at the right end of the pane's scroll bar (clicks apart, so that
    // no two make a double click).
    std::this_thread::sleep_for(700ms);
    Capture(Env() + " xdotool mousemove " + at(first.width - 28, first.height - 35) + " click 1");
  }
  ASSERT_GE(box.right, 0) << "no clip on the screen\n" << ReadFile(dir_ / "trim.log");
  const int left = box.left;
  ASSERT_GE(box.right - left, 60) << "the later clip is too narrow to drag in";
  ASSERT_LT(box.right, first.width - 40) << "the later clip's end is out of sight";

  // The end edge, low on the clip (its top corner is the fade tool's handle), 40 pixels left.
  const int y = box.bottom - 2, x = box.right - 1;
  Capture(Env() + " xdotool mousemove " + at(x, y) + " mousedown 1 mousemove " + at(x - 5, y) + " sleep 0.1 mousemove " +
          at(x - 40, y) + " sleep 0.1 mouseup 1");
  const Screen trimmed = AwaitScreen(Env(), picture, [&](const Screen& s) { return FindClip(s).right < x - 20; });
  EXPECT_LT(FindClip(trimmed).right, x - 20) << "the clip is not drawn shorter";
  SaveProject(song);
  const double cut = ReadLater(song).seconds;
  EXPECT_LT(cut, before - 0.05) << "the saved clip is not shorter";
  EXPECT_GT(cut, 0.5);

  MenuPath("b", {"r"});
  AwaitScreen(Env(), picture, [&](const Screen& s) { return FindClip(s).right >= x - 2; });
  SaveProject(song);
  EXPECT_NEAR(ReadLater(song).seconds, before, 1e-3) << "undo did not give the length back";

  // The fade-in handle in the clip's top left corner dragged 40 pixels right: the fade is drawn
  // over the clip's left part, and the saved clip has a linear fade-in.
  const int handleY = box.top + 1;
  const auto changed = [&](const Screen& s) {
    int n = 0;
    for (int py = box.top; py <= box.bottom; ++py)
      for (int px = left; px < left + 40; ++px) n += s.At(px, py) != first.At(px, py) ? 1 : 0;
    return n;
  };
  Capture(Env() + " xdotool mousemove " + at(left + 2, handleY) + " mousedown 1 mousemove " + at(left + 7, handleY) +
          " sleep 0.1 mousemove " + at(left + 42, handleY) + " sleep 0.1 mouseup 1");
  const Screen faded = AwaitScreen(Env(), picture, [&](const Screen& s) { return changed(s) > 20; });
  EXPECT_GT(changed(faded), 20) << "no fade drawn";
  SaveProject(song);
  const Later fade = ReadLater(song);
  EXPECT_GT(fade.fadeIn, 48000 / 10);
  EXPECT_EQ(fade.curveIn, 1);

  // A right click on the handle, now at the fade's end, opens the fade-in curves
  // ("Standard-&Einblende"): its "L&angsamer Verlauf" makes the fade-in slow, the fade-out stays.
  auto menus = [&] { return CountWindows("--onlyvisible --maxdepth 1 --name ''"); };
  const std::string closed = menus();
  // (The fade's end may have snapped: it is found from the saved fade, the 2-s clip's box as scale.)
  const int fadeEnd = left + static_cast<int>(fade.fadeIn / 48000.0 * (box.right - left + 1) / 2.0 + 0.5);
  Capture(Env() + " xdotool mousemove " + at(fadeEnd - 2, handleY) + " click 3");
  for (int i = 0; i < 1500 && menus() == closed; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_NE(menus(), closed) << "no curve menu";
  Capture(Env() + " xdotool key a");
  for (int i = 0; i < 1500 && menus() != closed; ++i) std::this_thread::sleep_for(20ms);
  SaveProject(song);
  EXPECT_EQ(ReadLater(song).curveIn, -2) << "the fade-in curve did not change";

  // E leaves the envelope tool alone: the end edge no longer trims.
  Capture(Env() + " xdotool mousemove 600 400 click 1 key e");
  Capture(Env() + " xdotool mousemove " + at(x, y) + " mousedown 1 mousemove " + at(x - 5, y) + " sleep 0.1 mousemove " +
          at(x - 40, y) + " sleep 0.1 mouseup 1");
  SaveProject(song);
  EXPECT_NEAR(ReadLater(song).seconds, before, 1e-3) << "the edge trimmed with the envelope tool alone";

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "trim.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "trim.log"))) << ReadFile(dir_ / "trim.log");
}

}  // namespace
}  // namespace kvprogram
