// The whole program on a display of its own: a project of a 2-second stereo sine made by sox on an
// audio track and a MIDI clip with an envelope on a MIDI track opens in the track view; once the
// engine has rendered the overview, the audio clip shows its waveform in both channel halves, the
// MIDI clip its notes, the envelope its line across the row; the horizontal scroll bar moves them.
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

#include "app/shell/screencolor.h"
#include "app/shell/valuehelpers.h"
#include "app/zarvost/tests/clips_socket.h"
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

struct AudioClipDeleter {
  void operator()(CAudEvent* c) const { CAudEvent::Destroy(c); }
};
using AudioClip = std::unique_ptr<CAudClip, AudioClipDeleter>;

// A clip stream on `track` from `start` holding the WAVE file as one audio event; the imported
// clip is kept in `keep` until the project is saved. Null on failure.
CStream* AddAudioClip(CSeq* seq, CTrack* track, const std::string& wave, TIME start, const char* name, std::vector<AudioClip>* keep) {
  track->GetStrip().SetPort(-1);
  keep->emplace_back(CAudClip::CreateClip());
  CAudClip* audio = keep->back().get();
  if (!audio->ImportRiffWave(seq->m_pAudDoc, wave.c_str(), nullptr, 0, 0, 0, nullptr)) {
    ADD_FAILURE() << "import of " << wave << " failed: " << std::hex << _theAudHR;
    return nullptr;
  }
  CStream* clip = CStream::Create(track, 1, CStream::kClipStream);
  if (clip == nullptr) return nullptr;
  CEvent event(CEvent::kAudio);
  event.SetAudEvent(audio);
  event.SetTimeUTicks(0);
  clip->SetStart(CXTime(seq->GetTimeConverter(), start));
  if (clip->InsertEventAt(0, &event) < 0) return nullptr;
  CXTime length(seq->GetTimeConverter(), static_cast<TIME>(0));
  event.ComputeDuration(&length, 0);
  clip->SetLength(length);
  clip->SetName(name);
  return clip;
}

class ClipContentsProgramTest : public ProgramTest {
 protected:
  // A fresh project saved as `song` with what `build(seq, keep)` adds to it, the audio clips it
  // imports kept in `keep` until the project is written.
  template <class Build>
  void WriteProject(const fs::path& song, Build build) {
    MakeEmptyProject(song, song.stem().string() + "maker.log");
    if (HasFatalFailure()) return;
    // The clips go before the engine they were imported into.
    auto engine = std::make_unique<InProcessEngine>(dir_ / "config");
    ASSERT_TRUE(engine->Opened());
    std::vector<AudioClip> audio;
    ReadProject(song, [&](CSeq* seq) { build(seq, &audio); }, true);
  }
};

TEST_F(ClipContentsProgramTest, WaveformsMiniaturesAndEnvelopeLinesShowAndScrollWithThePane) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  const fs::path song = dir_ / "contents.kvp";
  const std::string wave = (dir_ / "sine.wav").string();
  ASSERT_EQ(kvtest::Run("sox -q -n -r 48000 -b 16 -c 2 '" + wave + "' synth 2 sine 440 vol 0.5 2>/dev/null"), 0);
  WriteProject(
      song,
      [&](CSeq* seq, std::vector<AudioClip>* audio) {
        const TIME beat = static_cast<TIME>(seq->m_nTimebase);
        // Track 2 (the current one, which the vertical zoom makes taller): the sine from 1 to 3
        // seconds (two beats a second).
        CTrack* audioTrack = CTrack::Create(seq, 1, 0);
        ASSERT_NE(audioTrack, nullptr);
        CStream* clip = AddAudioClip(seq, audioTrack, wave, 2 * beat, "Sinus", audio);
        ASSERT_NE(clip, nullptr);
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
      });
  if (HasFatalFailure()) return;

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


// The pane of a project the test wrote: MIDI clip "A" with a linked copy on track 1 and a clip of
// a sox-made WAVE on each of tracks 2 and 3. Each clip shows in its track's cycle colour with its
// name; a click selects "A", which shows inverted, automation selects and unselects it, and the
// automation dump lists it.
TEST_F(ClipContentsProgramTest, MidiAudioAndLinkedClipsShowNamedInTheirColoursAndSelectByClickAndAutomation) {
  if (!kvtest::HaveSox()) KV_MISSING_PEER("sox is not installed");
  const fs::path song = dir_ / "clips.kvp";
  const std::string one = (dir_ / "eins.wav").string(), two = (dir_ / "zwei.wav").string();
  ASSERT_EQ(kvtest::Run("sox -q -n -r 48000 -b 16 -c 2 '" + one + "' synth 2 sine 440 vol 0.5 2>/dev/null"), 0);
  ASSERT_EQ(kvtest::Run("sox -q -n -r 48000 -b 16 -c 1 '" + two + "' synth 3 sine 660 vol 0.5 2>/dev/null"), 0);
  WriteProject(
      song,
      [&](CSeq* seq, std::vector<AudioClip>* audio) {
        const TIME beat = static_cast<TIME>(seq->m_nTimebase);
        ASSERT_EQ(beat, 960);
        CTrack* midiTrack = CTrack::Create(seq, 0, 0);
        ASSERT_NE(midiTrack, nullptr);
        CStream* a = CStream::Create(midiTrack, 1, CStream::kClipStream);
        ASSERT_NE(a, nullptr);
        a->SetStart(CXTime(seq->GetTimeConverter(), 0));
        a->SetLength(CXTime(seq->GetTimeConverter(), beat));
        CEvent note(CEvent::kNote);
        note.SetXTime(0);
        note.SetDataByte(0, 60);
        note.SetDataByte(1, 100);
        note.SetDuration(beat / 2);
        ASSERT_GE(a->InsertEventAt(0, &note), 0);
        a->SetName("A");
        // The linked copy, from the third bar.
        CStream* copy = CStream::Create(midiTrack, 1, CStream::kClipStream);
        ASSERT_NE(copy, nullptr);
        copy->SetStart(CXTime(seq->GetTimeConverter(), 8 * beat));
        copy->SetLength(CXTime(seq->GetTimeConverter(), beat));
        ASSERT_TRUE(copy->LinkToStoreOf(a));
        copy->SetName("A");
        CTrack* first = CTrack::Create(seq, 1, 0);
        CTrack* second = CTrack::Create(seq, 2, 0);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_NE(AddAudioClip(seq, first, one, 0, "Eins", audio), nullptr);
        ASSERT_NE(AddAudioClip(seq, second, two, 4 * beat, "Zwei", audio), nullptr);
      });
  if (HasFatalFailure()) return;

  const pid_t pid = OpenProject(song, "clips.log");
  ASSERT_NE(pid, 0) << ReadFile(dir_ / "clips.log");
  ResetScreenColorsToDefaults();
  const COLORREF colours[3] = {GetCycleColor(0), GetCycleColor(1), GetCycleColor(2)};
  const COLORREF selected = GetScreenColor(1);
  const fs::path picture = dir_ / "clips.ppm";
  // The MIDI clips are filled with their colour. The audio clips' boxes are white until their
  // pictures come, with their names smoothed in their colours: those are matched loosely, right
  // of the pane's left edge.
  const auto near = [](COLORREF a, COLORREF b) {
    const int r = GetRValue(a), g = GetGValue(a), bl = GetBValue(a);
    const bool tinted = std::max({r, g, bl}) - std::min({r, g, bl}) >= 24;
    return tinted && std::abs(r - GetRValue(b)) < 40 && std::abs(g - GetGValue(b)) < 40 && std::abs(bl - GetBValue(b)) < 40;
  };
  const auto audioName = [&](const Screen& s, int track, const Extent& midi) {
    Extent e;
    int n = 0;
    const int paneLeft = midi.left;
    for (int y = midi.bottom + 1; y < s.height; ++y)
      for (int x = paneLeft; x < s.width; ++x) {
        if (!near(s.At(x, y), colours[track])) continue;
        ++n;
        if (!e.Found()) e = {x, x, y, y};
        e.left = std::min(e.left, x), e.right = std::max(e.right, x);
        e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
      }
    return n >= 8 ? e : Extent{};
  };
  const Screen opened = AwaitScreen(Env(), picture, [&](const Screen& s) {
    const Extent midi = ExtentOf(s, colours[0]);
    return midi.Found() && audioName(s, 1, midi).Found() && audioName(s, 2, midi).Found();
  });
  Extent boxes[3];
  boxes[0] = ExtentOf(opened, colours[0]);
  ASSERT_TRUE(boxes[0].Found()) << "no clip in track 1's colour\n" << ReadFile(dir_ / "clips.log");
  for (int i = 1; i < 3; ++i) {
    boxes[i] = audioName(opened, i, boxes[0]);
    ASSERT_TRUE(boxes[i].Found()) << "no name in track " << i + 1 << "'s colour\n" << ReadFile(dir_ / "clips.log");
    int white = 0;
    for (int y = boxes[i].top; y <= boxes[i].bottom; ++y)
      for (int x = boxes[i].left; x <= boxes[i].right; ++x) white += opened.At(x, y) == RGB(255, 255, 255);
    EXPECT_GE(white, 6) << "track " << i + 1 << "'s name is not on its clip's box";
  }
  EXPECT_LT(boxes[0].bottom, boxes[1].top);
  EXPECT_LT(boxes[1].bottom, boxes[2].top);
  // "Zwei" starts a bar later than "Eins".
  EXPECT_GT(boxes[2].left, boxes[1].left + 20);
  int black = 0;
  for (int y = boxes[0].top; y <= boxes[0].bottom; ++y)
    for (int x = boxes[0].left; x <= boxes[0].right; ++x) black += opened.At(x, y) == RGB(0, 0, 0);
  EXPECT_GE(black, 6) << "no name in clip A";

  // "A" is the first of the boxes in track 1's colour: a click in it selects it, and it shows
  // inverted; "Eins" stays as it was.
  int ax = boxes[0].left + 2, ay = boxes[0].bottom - 2;
  while (ax < boxes[0].right && opened.At(ax, ay) != colours[0]) ++ax;
  ASSERT_EQ(opened.At(ax, ay), colours[0]);
  const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
  Capture(Env() + " xdotool mousemove " + at(ax, ay) + " click 1");
  const auto pixelIs = [&](int x, int y, COLORREF c) {
    return AwaitScreen(Env(), picture, [&](const Screen& s) { return s.At(x, y) == c; }).At(x, y) == c;
  };
  EXPECT_TRUE(pixelIs(ax, ay, selected)) << "the clicked clip is not drawn selected";

  // Automation sees the selection: "Eins" is not selected (-4); unselecting "A" answers 1, then
  // -4, and it shows in its colour again; selected by automation it shows inverted.
  using kvtest::IntArg;
  EXPECT_EQ(kvtest::InvokeMember(dir_ / "run", "UnselectClip", {IntArg(VT_I2, 1), IntArg(VT_I4, 0)}), -4);
  EXPECT_EQ(kvtest::InvokeMember(dir_ / "run", "UnselectClip", {IntArg(VT_I2, 0), IntArg(VT_I4, 0)}), 1);
  EXPECT_EQ(kvtest::InvokeMember(dir_ / "run", "UnselectClip", {IntArg(VT_I2, 0), IntArg(VT_I4, 0)}), -4);
  EXPECT_TRUE(pixelIs(ax, ay, colours[0]));
  EXPECT_EQ(kvtest::InvokeMember(dir_ / "run", "SelectClip", {IntArg(VT_I2, 0), IntArg(VT_I4, 0), IntArg(VT_BOOL, 0)}), 1);
  EXPECT_TRUE(pixelIs(ax, ay, selected));

  // The dump lists "A" and its copy on track 1 and one clip on each audio track.
  const std::string dump = kvtest::DumpTrackClips(dir_ / "run", dir_ / "data");
  EXPECT_EQ(dump.rfind("Clips View Dump:\r\nTrack 1: A, 0, 960; A, 7680, 8640; \r\nTrack 2: ", 0), 0u) << dump.substr(0, 200);
  EXPECT_EQ(kvtest::ClipsOnTrack(dump, 2), 1) << dump.substr(0, 200);
  EXPECT_EQ(kvtest::ClipsOnTrack(dump, 3), 1) << dump.substr(0, 200);

  ExitFromFileMenu();
  EXPECT_EQ(WaitExit(pid, 30s), 0) << ReadFile(dir_ / "clips.log");
  EXPECT_FALSE(SanitizerSpoke(ReadFile(dir_ / "clips.log"))) << ReadFile(dir_ / "clips.log");
}

}  // namespace
}  // namespace kvprogram
