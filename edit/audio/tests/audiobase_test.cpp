// The audio command base and helpers: the engine error box, the count of audio events in the
// selection's range, the nested progress over several engine reports, the base's walk into a
// temporary engine track on the working copy, and the stretch of one audio event.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/base/audprogress.h"
#include "audio/base/audseqdoc.h"
#include "audio/base/audtrack.h"
#include "edit/audio/audadvise.h"
#include "edit/audio/audcmdclasses.h"
#include "edit/audio/audiocmds.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "edit/transforms/transformcmds.h"
#include "platform/ui/commdlg.h"
#include "ui_test_util.h"

extern HRESULT _theAudHR;

namespace {

// A clip of `duration` samples that records its edits; its stretch keeps the length times the
// factor.
class EditClip final : public CAudEvent {
 public:
  struct Log {
    std::vector<std::string> calls;
  };
  EditClip(LONG duration, std::shared_ptr<Log> log) : duration(duration), log(std::move(log)) {}
  EditClip(const EditClip& other) = default;
  CAudEvent* CreateClone() const override { return new EditClip(*this); }
  LONG GetDuration() const override { return duration; }
  void SetAnchorPoint(LONG) override {}
  int GetStretchable() const override { return stretchable; }
  double GetUTicksPerSample() const override { return 0.0; }
  int Delete(LONG start, LONG end) override {
    if (start < 0 || start > end || end > duration) return 0;
    log->calls.push_back("delete " + std::to_string(start) + " " + std::to_string(end) + " of " + std::to_string(duration));
    duration -= end - start;
    return 1;
  }
  int Stretch(CAudDocument*, LONG start, LONG end, double factor, double semitones, int, IVariTimeStretch*) override {
    log->calls.push_back("stretch " + std::to_string(start) + " " + std::to_string(end) + " x" + std::to_string(factor) +
                         " " + std::to_string(semitones));
    if (!stretchWorks) return 0;
    duration += static_cast<LONG>((end - start) * factor) - (end - start);
    return 1;
  }
  int Paste(LONG position, const CAudEvent* source) override {
    log->calls.push_back("paste " + std::to_string(position) + " " + std::to_string(source->GetDuration()));
    duration += source->GetDuration();
    return 1;
  }
  LONG duration;
  std::shared_ptr<Log> log;
  int stretchable = 0;
  bool stretchWorks = true;
};

// An effect that shortens every placed clip by ten samples, one engine report per clip.
class ShortenFx : public CCmdAud {
 public:
  UINT GetCommandId() override { return 32861; }
  BOOL ApplyToTrack(CSelection*) override {
    ++applied;
    CAudTrack* track = GetCurrentTrack();
    for (int i = 0; i < track->GetLength(); ++i) {
      LONG sample = 0;
      CAudEvent* clip = nullptr;
      track->GetAt(i, &sample, &clip);
      CAudProgress progress("Test", 0);
      if (!progress.Update(0, 100) || !progress.Update(100, 100)) return FALSE;
      clip->Delete(0, 10);
    }
    return TRUE;
  }
  int applied = 0;
};

struct Shown {
  int done, total;
  bool operator==(const Shown&) const = default;
};

class AudioBaseTest : public kvtest::TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    log = std::make_shared<EditClip::Log>();
    audioTrack = CTrack::Create(seq, 1, 0);
    audioTrack->SetPort(-1);
  }
  void TearDown() override {
    InstallAppProgressAdvise(nullptr);
    TransformTest::TearDown();
  }

  // A clip of `samples` samples at the tick, selected.
  CStream* Audio(TIME at, LONG samples) {
    CStream* stream = NewStream(audioTrack);
    EditClip clip(samples, log);
    CEvent event(clip);
    event.SetTimeUTicks(0);
    EXPECT_TRUE(stream->InsertEventAt(0, &event));
    EXPECT_EQ(stream->SetStart(Ticks(at)), S_OK);
    EXPECT_EQ(stream->SetLength(Seconds(samples / 44100.0)), S_OK);
    EXPECT_TRUE(Sel().SelectEvent(stream, 0));
    return stream;
  }
  static LONG Samples(CStream* stream) { return stream->GetChildAt(0)->GetAudEvent()->GetDuration(); }
  void ShowInto(std::vector<Shown>* shown, int cancelAt = -1) {
    InstallAppProgressAdvise([shown, cancelAt](int done, int total, const char*, UINT) {
      shown->push_back({done, total});
      return static_cast<int>(shown->size()) != cancelAt ? TRUE : FALSE;
    });
  }

  std::shared_ptr<EditClip::Log> log;
  CTrack* audioTrack = nullptr;
};

TEST_F(AudioBaseTest, TheErrorBoxFollowsTheStatusAndTheCode) {
  struct Case {
    HRESULT hr;
    std::vector<std::string> parts;  // empty: no box
  } cases[] = {
      {E_ABORT, {}},
      {static_cast<HRESULT>(0x8CA00020), {"Das Audioformat der Datei ist mit dem aktuellen Projekt nicht kompatibel."}},
      {static_cast<HRESULT>(0x8CA00106), {"Kann Ausgabedatei nicht schrieben."}},
      {static_cast<HRESULT>(0x8CA00105), {"Kein Arbeitsspeicher verfügbar."}},
      {E_INVALIDARG, {"Diesem Befehl wurde ein ungültiger Parameter übergeben."}},
      {static_cast<HRESULT>(0x8004022A), {"DirectShow Fehler [0x8004022A]", "Dieses Filter unterstützt das aktuelle Audioformat nicht."}},
      {static_cast<HRESULT>(0x80070005), {"Win32 Fehler [0x80070005]", "Anzahl der möglichen Audioeffekte wurde überschritten"}},
      {E_NOTIMPL, {"Dieses Filter unterstützt das aktuelle Audioformat nicht."}},
      {E_FAIL, {"Bei der Ausführung ist ein unbekannter Fehler aufgetreten"}},
  };
  for (const Case& c : cases) {
    kvtest::RecordingService boxes;
    _theAudHR = c.hr;
    EXPECT_EQ(ReportAudError(), 0);
    if (c.parts.empty()) {
      EXPECT_TRUE(boxes.texts.empty()) << std::hex << c.hr;
      continue;
    }
    ASSERT_EQ(boxes.texts.size(), 1u) << std::hex << c.hr;
    for (const std::string& part : c.parts) EXPECT_NE(boxes.texts[0].find(part), std::string::npos) << boxes.texts[0];
  }
  kvtest::RecordingService boxes;
  ReportAudError(kAudFormatUnsupported);  // no error of the engine's own: the caller's
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("nicht kompatibel"), std::string::npos);
}

TEST_F(AudioBaseTest, OnlyAudioEventsReachingIntoTheRangeAreCounted) {
  Audio(0, 44100);
  Audio(8 * kvtest::kBar, 44100);
  CStream* notes = NoteClip(track, 0, kvtest::kBar, {0});
  ASSERT_TRUE(Sel().SelectEvent(notes, 0));
  SetRangeTicks(Sel(), 0, 2 * kvtest::kBar);
  int count = -1;
  EXPECT_TRUE(CountSelectedAudioEvents(&Sel(), &count));
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(CountSelectedAudioEvents(&Sel(), nullptr));
}

TEST_F(AudioBaseTest, MidiAloneSucceedsWithoutProcessing) {
  CStream* notes = NoteClip(track, 0, kvtest::kBar, {0, 960});
  SetRangeTicks(Sel(), 0, kvtest::kBar);
  ASSERT_TRUE(Sel().SelectEvent(notes, 0));
  ShortenFx fx;
  EXPECT_TRUE(fx.Execute(&Sel()));
  EXPECT_EQ(fx.applied, 0);
}

TEST_F(AudioBaseTest, TheEffectWorksOnTheWorkingCopyAndUndoBringsTheAudioBack) {
  CStream* first = Audio(0, 44100);
  CStream* second = Audio(kvtest::kBar, 44100);
  SetRangeTicks(Sel(), 0, 4 * kvtest::kBar);
  ShortenFx fx;
  ASSERT_TRUE(fx.Execute(&Sel()));
  EXPECT_EQ(fx.applied, 1);
  EXPECT_EQ(engine.created, 1);
  // Bound to the working copy's audio document for the walk, unbound after it.
  ASSERT_EQ(engine.bindings.size(), 2u);
  EXPECT_EQ(engine.bindings[1], nullptr);
  CStream* firstNow = audioTrack->GetStreams()->GetItem(0);
  CStream* secondNow = audioTrack->GetStreams()->GetItem(1);
  EXPECT_EQ(Samples(firstNow), 44090);
  EXPECT_EQ(Samples(secondNow), 44090);
  ASSERT_TRUE(fx.Undo());
  EXPECT_EQ(Samples(audioTrack->GetStreams()->GetItem(0)), 44100);
  (void)first;
  (void)second;
}

TEST_F(AudioBaseTest, AClipSharedWithTheClipboardKeepsItsAudioThere) {
  CStream* clip = Audio(0, 44100);
  SetRangeTicks(Sel(), 0, 4 * kvtest::kBar);
  // The clipboard's sequence, made without an engine (it holds no audio document of its own).
  kv::audio::SetAudDocumentServices(nullptr);
  CSeq* clipboard = CSeq::Create(nullptr);
  kv::audio::SetAudDocumentServices(&engine);
  ASSERT_NE(clipboard, nullptr);
  CTrack* held = CTrack::Create(clipboard, 0, -1);
  CStream* copy = CStream::Create(held, 1, CStream::kClipStream);
  ASSERT_TRUE(copy->LinkToStoreOf(clip));
  ShortenFx fx;
  ASSERT_TRUE(fx.Execute(&Sel()));
  EXPECT_EQ(Samples(audioTrack->GetStreams()->GetItem(0)), 44090);
  EXPECT_EQ(Samples(copy), 44100);
  CSeq::Destroy(clipboard);
}

TEST_F(AudioBaseTest, ANestedScopeJoinsThreeReportsIntoOneBarAndACancelFailsTheCommand) {
  for (TIME at : {TIME{0}, kvtest::kBar, 2 * kvtest::kBar}) Audio(at, 44100);
  SetRangeTicks(Sel(), 0, 4 * kvtest::kBar);
  std::vector<Shown> shown;
  ShowInto(&shown);
  {
    CNestedAudAdviseScope scope(&Sel(), TRUE);
    EXPECT_EQ(scope.GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
      CAudProgress progress("Test", 0);
      progress.Update(0, 100);
      progress.Update(100, 100);
    }
  }
  EXPECT_EQ(shown, (std::vector<Shown>{{0, 300}, {100, 300}, {100, 300}, {200, 300}, {200, 300}, {300, 300}, {0, 0}}));

  // A cancel during the second report: the command fails and the project keeps its audio.
  std::vector<Shown> cancelled;
  ShowInto(&cancelled, 3);
  const std::string before = std::to_string(Samples(audioTrack->GetStreams()->GetItem(1)));
  struct ScopedFx final : public ShortenFx {
    BOOL ApplyToTrack(CSelection* working) override {
      CNestedAudAdviseScope scope(working, TRUE);
      return ShortenFx::ApplyToTrack(working);
    }
  } fx;
  EXPECT_FALSE(fx.Execute(&Sel()));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Samples(audioTrack->GetStreams()->GetItem(i)), 44100);
  ASSERT_FALSE(cancelled.empty());
  EXPECT_EQ(cancelled.back(), (Shown{0, 0}));
}

TEST_F(AudioBaseTest, AStretchKeepsTheClipOutsideTheRangeAndLimitsItsValues) {
  // 4 s of audio from tick 0 (120 bpm: 2 s to a bar); the range is the middle third.
  CStream* clip = Audio(0, 3 * 44100);
  const LONG third = 44100;
  CXTime from(Converter()), thru(Converter());
  from.SetSamples(third, 44100);
  thru.SetSamples(2 * third, 44100);
  Sel().SetTimeRange(&from, &thru, FALSE);
  kvtest::RecordingService boxes;
  EXPECT_TRUE(StretchAudioEvent(clip, 0, &Sel(), 5.0, -15.0));
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("400%"), std::string::npos);
  EXPECT_EQ(log->calls, (std::vector<std::string>{"delete 0 88200 of 132300", "delete 88200 132300 of 132300",
                                                   "stretch 44100 88200 x4.000000 -3.000000", "paste 220500 44100"}));
  EXPECT_EQ(Samples(clip), 44100 + 4 * 44100 + 44100);

  // A failed stretch leaves the event as it was; a tempo-following clip is not stretched.
  log->calls.clear();
  static_cast<EditClip*>(clip->GetChildAt(0)->GetAudEvent())->stretchWorks = false;
  EXPECT_FALSE(StretchAudioEvent(clip, 0, &Sel(), 0.5, 0.0));
  EXPECT_EQ(Samples(clip), 6 * 44100);
  static_cast<EditClip*>(clip->GetChildAt(0)->GetAudEvent())->stretchable = 1;
  log->calls.clear();
  EXPECT_TRUE(StretchAudioEvent(clip, 0, &Sel(), 0.5, 0.0));
  EXPECT_TRUE(log->calls.empty());
}

// Length with stretching: the audio event is stretched by the percent, the clip grows with it,
// undo brings the audio back.
TEST_F(AudioBaseTest, LengthStretchesTheSelectedAudioAndTheClipGrowsWithIt) {
  // The engine's bracket around the stretches of one command.
  struct Bracket final : kv::audio::IAudStretchServices {
    int BeginPolyStretch(CAudDocument*) override { return ++begun; }
    int EndPolyStretch() override { return ++ended; }
    int begun = 0, ended = 0;
  } bracket;
  // The engine's own bracket comes back afterwards, for the tests that stretch on the engine.
  kv::audio::IAudStretchServices& installed = kv::audio::AudStretchServices();
  kv::audio::SetAudStretchServices(&bracket);
  CStream* clip = Audio(0, 44100);
  const CXTime from = Seconds(0.0), thru = Seconds(1.0);
  Sel().SetTimeRange(&from, &thru, FALSE);
  const LONGLONG length = clip->GetLength().GetUTicks(&clip->GetOffsetStart());
  CCmdLength command(seq);
  command.m_percent.m_value = 200;
  command.m_option3.m_value = 1;
  const BOOL done = command.Execute(&Sel());
  kv::audio::SetAudStretchServices(&installed);
  ASSERT_TRUE(done);
  EXPECT_EQ(bracket.begun, 1);
  EXPECT_EQ(bracket.ended, 1);
  EXPECT_EQ(log->calls, (std::vector<std::string>{"stretch 0 44100 x2.000000 0.000000"}));
  EXPECT_EQ(Samples(clip), 2 * 44100);
  EXPECT_EQ(clip->GetLength().GetUTicks(&clip->GetOffsetStart()), 2 * length);
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(Samples(clip), 44100);
  EXPECT_EQ(clip->GetLength().GetUTicks(&clip->GetOffsetStart()), length);
}

}  // namespace
