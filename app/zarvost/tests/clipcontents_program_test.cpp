// The whole program on a display of its own: a project of a 2-second stereo sine made by sox on an
// audio track and a MIDI clip with an envelope on a MIDI track opens in the track view; once the
// engine has rendered the overview, the audio clip shows its waveform in both channel halves, the
// MIDI clip its notes, the envelope its line across the row; the horizontal scroll bar moves them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/valuehelpers.h"
#include "app/zarvost/tests/inprocess_engine.h"
#include "app/zarvost/tests/program_fixture.h"
#include "app/zarvost/tests/screen_picture.h"
#include "audio/base/audapi.h"
#include "audio/base/audclip.h"
#include "audio/base/audext.h"
#include "audio/base/tests/wave_test_util.h"
#include "audio/engine/wavecore.h"
#include "automation/guids.h"
#include "core/seq.h"
#include "core/shape.h"
#include "core/stream.h"
#include "core/track.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"

namespace kvprogram {
namespace {

using Screen = kvtest::ScreenPicture;

// Colours nothing else on the screen has.
constexpr COLORREF kAudioColour = RGB(220, 60, 60);
constexpr COLORREF kMidiColour = RGB(60, 200, 220);
constexpr COLORREF kEnvelopeColour = RGB(0, 150, 0);

struct Extent {
  int left = -1, right = -1, top = -1, bottom = -1;
  bool Found() const { return left >= 0; }
};

Extent ExtentOf(const Screen& s, COLORREF colour) {
  Extent e;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      if (s.At(x, y) != colour) continue;
      if (!e.Found()) e = {x, x, y, y};
      e.left = std::min(e.left, x), e.right = std::max(e.right, x);
      e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
    }
  return e;
}

// The audio clip's waveform: columns right of its name with pixels of the clip's colour both
// above and below the middle of the box they fill, more than its guide lines give.
bool WaveformInBothHalves(const Screen& s) {
  const Extent clip = ExtentOf(s, kAudioColour);
  if (!clip.Found() || clip.right - clip.left < 20 || clip.bottom - clip.top < 8) return false;
  const int middle = (clip.top + clip.bottom) / 2;
  int columns = 0;
  for (int x = (clip.left + clip.right) / 2; x < clip.right; ++x) {
    int upper = 0, lower = 0;
    for (int y = clip.top; y <= clip.bottom; ++y) {
      if (s.At(x, y) != kAudioColour) continue;
      if (y < middle - 1) ++upper;
      if (y > middle + 1) ++lower;
    }
    // A picture still being rendered is a checker over the middle half only.
    bool top = false, bottom = false;
    for (int y = clip.top; y <= clip.top + (clip.bottom - clip.top) / 4; ++y) top |= s.At(x, y) == kAudioColour;
    for (int y = clip.bottom - (clip.bottom - clip.top) / 4; y <= clip.bottom; ++y) bottom |= s.At(x, y) == kAudioColour;
    columns += upper >= 2 && lower >= 2 && top && bottom ? 1 : 0;
  }
  return columns >= 5;
}

// The MIDI clip's miniature: a black run of at least 10 pixels strictly inside its box.
bool NotesInMidiClip(const Screen& s) {
  const Extent box = ExtentOf(s, kMidiColour);
  if (!box.Found()) return false;
  for (int y = box.top + 3; y < box.bottom - 3; ++y) {
    int run = 0;
    for (int x = box.left + 3; x < box.right - 3; ++x) {
      run = s.At(x, y) == RGB(0, 0, 0) ? run + 1 : 0;
      if (run >= 10) return true;
    }
  }
  return false;
}

// The envelope's line: one screen row with 200 pixels of its colour.
bool EnvelopeLine(const Screen& s) {
  for (int y = 0; y < s.height; ++y) {
    int n = 0;
    for (int x = 0; x < s.width; ++x) n += s.At(x, y) == kEnvelopeColour ? 1 : 0;
    if (n >= 200) return true;
  }
  return false;
}

class ClipContentsProgramTest : public ProgramTest {};

TEST_F(ClipContentsProgramTest, WaveformsMiniaturesAndEnvelopeLinesShowAndScrollWithThePane) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  const fs::path song = dir_ / "contents.kvp";
  MakeEmptyProject(song, "contentsmaker.log");
  if (HasFatalFailure()) return;
  const std::string wave = (dir_ / "sine.wav").string();
  ASSERT_EQ(kvtest::Run("sox -q -n -r 48000 -b 16 -c 2 '" + wave + "' synth 2 sine 440 vol 0.5 2>/dev/null"), 0);
  struct ClipDeleter {
    void operator()(CAudEvent* c) const { CAudEvent::Destroy(c); }
  };
  std::unique_ptr<CAudClip, ClipDeleter> audio;
  auto engine = std::make_unique<InProcessEngine>(dir_ / "config");
  ASSERT_TRUE(engine->Opened());
  ReadProject(
      song,
      [&](CSeq* seq) {
        const TIME beat = static_cast<TIME>(seq->m_nTimebase);
        // Track 2 (the current one, which the vertical zoom makes taller): the sine from 1 to 3
        // seconds (two beats a second).
        CTrack* audioTrack = CTrack::Create(seq, 1, 0);
        ASSERT_NE(audioTrack, nullptr);
        audioTrack->GetStrip().SetPort(-1);
        audio.reset(CAudClip::CreateClip());
        ASSERT_TRUE(audio->ImportRiffWave(seq->m_pAudDoc, wave.c_str(), nullptr, 0, 0, 0, nullptr)) << std::hex << _theAudHR;
        CStream* clip = CStream::Create(audioTrack, 1, CStream::kClipStream);
        ASSERT_NE(clip, nullptr);
        CEvent event(CEvent::kAudio);
        event.SetAudEvent(audio.get());
        event.SetTimeUTicks(0);
        clip->SetStart(CXTime(seq->GetTimeConverter(), 2 * beat));
        ASSERT_GE(clip->InsertEventAt(0, &event), 0);
        CXTime length(seq->GetTimeConverter(), static_cast<TIME>(0));
        event.ComputeDuration(&length, 0);
        clip->SetLength(length);
        clip->SetName("Sinus");
        clip->SetColor(static_cast<int>(kAudioColour));

        // Track 1: four bars of notes, nameless so that only notes are black in it, and a gain
        // envelope held at three quarters.
        CTrack* midiTrack = CTrack::Create(seq, 0, 0);
        ASSERT_NE(midiTrack, nullptr);
        CStream* notes = CStream::Create(midiTrack, 1, CStream::kClipStream);
        ASSERT_NE(notes, nullptr);
        notes->SetStart(CXTime(seq->GetTimeConverter(), 0));
        notes->SetLength(CXTime(seq->GetTimeConverter(), 16 * beat));
        for (int i = 0; i < 4; ++i) {
          CEvent note(CEvent::kNote);
          note.SetXTime(static_cast<TIME>(i * 4 * beat));
          note.SetDataByte(0, 60);
          note.SetDataByte(1, 100);
          note.SetDuration(static_cast<TIME>(3 * beat));
          ASSERT_GE(notes->InsertEventAt(notes->GetEventCount(), &note), 0);
        }
        notes->SetName("");
        notes->SetColor(static_cast<int>(kMidiColour));
        CStream* envelope = CStream::Create(midiTrack, 1, CStream::kClipStream);
        ASSERT_NE(envelope, nullptr);
        const GUID none{};
        ASSERT_EQ(envelope->SetEnvelopeTarget(&CONTAINER_TRACK, 0, &none, &kv::param::kGainA, 0xFFFFFFFF, &CATEGORY_MIXER,
                                              &none, FALSE),
                  S_OK);
        CShapeEvent* shape = CShapeEvent::Create(seq->GetTimeConverter());
        shape->SetStart(CXTime(seq->GetTimeConverter(), 0));
        shape->SetDuration(CXTime(seq->GetTimeConverter(), 64 * beat));
        shape->SetStartValue(0.75);
        shape->SetEndValue(0.75);
        shape->SetCurve(kCurveLinear);
        CEvent segment(*shape);
        CShapeEvent::Destroy(shape);
        ASSERT_GE(envelope->InsertEventAt(0, &segment), 0);
        envelope->SetShown(1);
        envelope->SetColor(static_cast<int>(kEnvelopeColour));
      },
      true);
  if (HasFatalFailure()) return;
  audio.reset();
  engine.reset();

  const pid_t pid = OpenProject(song, "contents.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "contents.log");
  const fs::path picture = dir_ / "contents.ppm";
  const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
  const Screen opened = AwaitScreen(Env(), picture, [](const Screen& s) { return ExtentOf(s, kMidiColour).Found(); });
  int captionY = -1;
  for (int y = 40; y < 200 && captionY < 0; ++y)
    if (opened.width > 300 && opened.At(300, y) == RGB(0, 0, 128)) captionY = y;
  ASSERT_GE(captionY, 0) << "no track view caption";
  Capture(Env() + " xdotool mousemove " + at(300, captionY + 3) + " click --repeat 2 --delay 60 1");
  // Zoomed in (the "+" buttons at the ends of the pane's scroll bars) until the rows are tall
  // and the clips wide; clicks apart, so that no two make a double click.
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(700ms);
    Capture(Env() + " xdotool mousemove " + at(opened.width - 28, opened.height - 35) + " click 1");
    std::this_thread::sleep_for(700ms);
    Capture(Env() + " xdotool mousemove " + at(opened.width - 12, opened.height - 56) + " click 1");
  }

  // The overview renders on the engine's thread; the pane shows the waveform when it is ready.
  const Screen shown = AwaitScreen(Env(), picture, [](const Screen& s) {
    return WaveformInBothHalves(s) && NotesInMidiClip(s) && EnvelopeLine(s);
  });
  EXPECT_TRUE(WaveformInBothHalves(shown)) << "no waveform in both channel halves\n" << ReadFile(dir_ / "contents.log");
  EXPECT_TRUE(NotesInMidiClip(shown)) << "no notes in the MIDI clip";
  EXPECT_TRUE(EnvelopeLine(shown)) << "no envelope line";
  const Extent before = ExtentOf(shown, kAudioColour);
  ASSERT_TRUE(before.Found());

  // Clicks on the horizontal scroll bar's right arrow scroll the pane on: the audio clip's right
  // end moves left or out of view.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(700ms);
    Capture(Env() + " xdotool mousemove " + at(shown.width - 68, shown.height - 35) + " click 1");
  }
  const Screen scrolled = AwaitScreen(Env(), picture, [&](const Screen& s) {
    const Extent now = ExtentOf(s, kAudioColour);
    return !now.Found() || now.right < before.right - 5;
  });
  const Extent after = ExtentOf(scrolled, kAudioColour);
  EXPECT_TRUE(!after.Found() || after.right < before.right - 5) << "the pane did not scroll";

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "contents.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "contents.log"))) << ReadFile(dir_ / "contents.log");
}

}  // namespace
}  // namespace kvprogram
