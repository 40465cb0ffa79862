// An audio effect plug-in applied offline to clips over the real engine and the test gain: in
// place with a mono or a stereo result (a mono clip split at the range first), as a submix on a
// return track made for it or already there, the processed range cut from the sources, undo and
// redo of each, and a selection without audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "edit/plugins/fxcmds.h"
#include "edit/plugins/plugindlg.h"
#include "edit/audio/tests/audcmd_fixture.h"
#include "ui_test_util.h"
#include "platform/com/runtime.h"
#include "testing/plugins/callexport.h"
#include "testing/plugins/gain/gain_ids.h"
#include "testing/plugins/plugparams.h"

namespace {

class AudioFxTest : public kvtest::AudCmdTest {
 protected:
  void SetUp() override {
    AudCmdTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(plugtest::CallExport(KV_MEDIA_SERVER_PATH, "DllRegisterServer"), S_OK);
    ASSERT_EQ(plugtest::CallExport(KV_GAIN_PLUGIN_PATH, "DllRegisterServer"), S_OK);
  }
  void TearDown() override {
    CCmdAudADEdavid::InstallDialogForTesting(nullptr);
    CoFreeUnusedLibraries();
    CoUninitialize();
    AudCmdTest::TearDown();
  }
  // The dialog answers OK with the gain and the mixing choices set; the mode the dialog offered
  // first is kept.
  void Answer(float gain, int mode, int returnTrack = 0, bool keep = true, INT_PTR button = IDOK) {
    CCmdAudADEdavid::InstallDialogForTesting(
        [this, gain, mode, returnTrack, keep, button](CCmdAudADEdavid&, IBaseFilter* plugIn, MixingTabProps& mixing) {
          offered = mixing.mode.Get();
          plugtest::SetPlugInParams(plugIn, {gain});
          if (mode >= 0) mixing.mode.Set(static_cast<EADEdavidMixMode>(mode));
          mixing.returnTrack.m_value = returnTrack;
          mixing.keepOriginal.m_value = keep ? 1 : 0;
          return button;
        });
  }
  // A 24-bit wave file of 16-bit values: the engine hands the float plug-in 24-bit audio, and
  // its result reads back at 16 bits exactly where the source did.
  std::string Wave24(const std::string& name, int channels, const std::vector<short>& frames) {
    std::vector<unsigned char> bytes;
    for (short v : frames) {
      bytes.push_back(0);
      bytes.push_back(static_cast<unsigned char>(v & 0xFF));
      bytes.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    }
    const std::string path = engine.data + "/" + name;
    EXPECT_TRUE(kvtest::MakeWave(path, kvtest::Pcm(channels, 44100, 24), bytes));
    return path;
  }
  // A tone of the frames, different in each channel.
  static std::vector<short> Tone(LONG frames, int channels) {
    std::vector<short> out;
    for (LONG i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) out.push_back(static_cast<short>(std::lround(12000.0 * std::sin(0.01 * (i + 1) * (c + 1)))));
    }
    return out;
  }
  static void ExpectHalf(const std::vector<LONG>& got, const std::vector<short>& source, std::size_t from = 0) {
    ASSERT_GE(source.size(), from + got.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], source[from + i] * 0.5, 1.0) << i;
  }
  std::vector<int> Hints() const {
    std::vector<int> out;
    for (const auto& sent : doc->sent) {
      const LONG* value = std::get_if<LONG>(&sent.payload);
      // The command's own hints; the swap sends others.
      if (sent.hint != 17 && !(sent.hint == 14 && value != nullptr && *value == -1)) continue;
      out.push_back(sent.hint * 10000 + (value != nullptr ? static_cast<int>(*value) : 0));
    }
    return out;
  }
  // Undo gives back the state and bytes before, redo those after.
  void UndoRedo(CCmdAudADEdavid& command, const std::string& before, const std::string& bytesBefore) {
    const std::string after = State();
    const std::string bytesAfter = ProjectBytes();
    ASSERT_TRUE(command.Undo());
    EXPECT_EQ(State(), before);
    EXPECT_TRUE(ProjectBytes() == bytesBefore);
    ASSERT_TRUE(command.Redo());
    EXPECT_EQ(State(), after);
    EXPECT_TRUE(ProjectBytes() == bytesAfter);
  }

  EADEdavidMixMode offered = kADEdavidStereoMix;
};

struct InPlaceCase {
  const char* name;
  int channels;  // of the source
  int mode;
  LONG from, thru;  // the range; the clip lies at [0, 4000)
  int resultChannels;
  std::size_t streams;  // on the track afterwards
};

TEST_F(AudioFxTest, InPlaceTheSelectedAudioIsHalvedAndUndoGivesTheSourceBack) {
  const InPlaceCase cases[] = {
      {"mono, mono result", 1, 0, 0, 4000, 1, 1},
      {"stereo, stereo result", 2, 1, 0, 4000, 2, 1},
      {"mono, stereo result from the range on", 1, 1, 1000, 4000, 2, 2},
  };
  int index = 2;
  for (const InPlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sel().DeselectAll();
    // Each case on a fresh audio track.
    CTrack* audioTrack = CTrack::Create(seq, index++, 0);
    audioTrack->SetPort(-1);
    const std::vector<short> source = Tone(4000, c.channels);
    const std::string path = Wave24(std::string("tone") + std::to_string(c.channels) + ".wav", c.channels, source);
    const auto fileBytes = kvtest::Bytes(path);
    ClipAt(audioTrack, 0, path);
    RangeSamples(c.from, c.thru);
    const std::string before = State();
    const std::string bytesBefore = ProjectBytes();
    Answer(0.5f, c.mode);
    CCmdAudADEdavid command(56832, CLSID_TestGain, "Test Gain");
    ASSERT_TRUE(command.RunInteractive(&Sel()));
    EXPECT_EQ(command.GetState(), CUndoAction::kDone);
    EXPECT_EQ(offered, c.channels == 1 ? kADEdavidMono : kADEdavidStereo) << "the mode offered first";
    ASSERT_EQ(audioTrack->GetStreams()->GetCount(), static_cast<int>(c.streams));
    CStream* processed = nullptr;
    CStream* head = nullptr;
    for (int s = 0; s < audioTrack->GetStreams()->GetCount(); ++s) {
      CStream* stream = audioTrack->GetStreams()->GetItem(s);
      CXTime b, e;
      stream->GetTimeRange(&b, &e, 1);
      (b.GetSamples(nullptr, 0) == c.from ? processed : head) = stream;
    }
    ASSERT_NE(processed, nullptr);
    const CAudEvent* audio = AudioOf(processed);
    EXPECT_EQ(static_cast<int>(audio->GetInterleave()), c.resultChannels);
    const std::vector<LONG> got = Read(audio);
    if (c.resultChannels == c.channels) {
      ExpectHalf(got, source, static_cast<std::size_t>(c.from) * c.channels);
    } else {
      // Mono made stereo: in the clip's window both channels carry the halved source.
      ASSERT_EQ(got.size(), source.size() * 2);
      for (std::size_t i = static_cast<std::size_t>(c.from) * 2; i < got.size(); ++i) {
        ASSERT_NEAR(got[i], source[i / 2] * 0.5, 1.0) << i;
      }
      ASSERT_NE(head, nullptr);
      const std::vector<LONG> before = Read(AudioOf(head));
      EXPECT_EQ(AudioOf(head)->GetInterleave(), 1u);
      for (std::size_t i = 0; i < static_cast<std::size_t>(c.from); ++i) ASSERT_EQ(before[i], source[i]) << "before the range, " << i;
    }
    EXPECT_EQ(kvtest::Bytes(path), fileBytes) << "the clip's own file is never written";
    UndoRedo(command, before, bytesBefore);
  }
}

TEST_F(AudioFxTest, ASubmixGoesOntoANewReturnTrackWhichUndoRemoves) {
  const std::vector<short> source = Tone(4000, 2);
  CStream* clip = ClipAt(audioTrack, 0, Wave24("s.wav", 2, source));
  RangeSamples(0, 4000);
  const std::string sourceState = State();
  // The mix at unity on track 8 is what the halved mix on track 9 is compared with.
  Answer(1.0f, kADEdavidStereoMix, 8);
  CCmdAudADEdavid unity(56832, CLSID_TestGain, "Test Gain");
  ASSERT_TRUE(unity.RunInteractive(&Sel()));
  ASSERT_NE(seq->GetTrack(8), nullptr);
  const std::string before = State();
  const std::string bytesBefore = ProjectBytes();
  doc->sent.clear();
  Answer(0.5f, kADEdavidStereoMix, 9);
  CCmdAudADEdavid command(56832, CLSID_TestGain, "Test Gain");
  ASSERT_TRUE(command.RunInteractive(&Sel()));
  CTrack* made = seq->GetTrack(9);
  ASSERT_NE(made, nullptr);
  EXPECT_LT(made->GetStrip().GetPort(), 0) << "an audio track";
  EXPECT_STREQ(made->GetName(), "");
  EXPECT_EQ(command.GetMadeTracks(), std::vector<int>{9});
  ASSERT_EQ(made->GetStreams()->GetCount(), 1);
  const std::vector<LONG> half = Read(AudioOf(made->GetStreams()->GetItem(0)));
  const std::vector<LONG> whole = Read(AudioOf(seq->GetTrack(8)->GetStreams()->GetItem(0)));
  ASSERT_EQ(half.size(), whole.size());
  ASSERT_EQ(half.size(), 8000u);
  for (std::size_t i = 0; i < half.size(); ++i) ASSERT_NEAR(half[i], whole[i] * 0.5, 1.0) << i;
  EXPECT_EQ(Read(AudioOf(clip)), std::vector<LONG>(source.begin(), source.end())) << "the source untouched";
  EXPECT_EQ(Hints(), std::vector<int>{140000 - 1});
  doc->sent.clear();
  UndoRedo(command, before, bytesBefore);
  // Undo tells the views of the track it took away (the swap tells them too) before the whole
  // refresh.
  const std::vector<int> hints = Hints();
  ASSERT_GE(hints.size(), 3u);
  EXPECT_EQ(hints.front(), 170009);
  EXPECT_EQ(std::count(hints.begin(), hints.end(), 140000 - 1), 2);
  EXPECT_EQ(hints.back(), 140000 - 1);
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(seq->GetTrack(9), nullptr);
  // An existing return track just gets the new clip.
  Answer(0.5f, kADEdavidStereoMix, 8);
  CCmdAudADEdavid again(56832, CLSID_TestGain, "Test Gain");
  ASSERT_TRUE(again.RunInteractive(&Sel()));
  EXPECT_TRUE(again.GetMadeTracks().empty());
  EXPECT_EQ(seq->GetTrack(8)->GetStreams()->GetCount(), 2);
  ASSERT_TRUE(again.Undo());
  EXPECT_EQ(seq->GetTrack(8)->GetStreams()->GetCount(), 1);
  ASSERT_TRUE(unity.Undo());
  EXPECT_EQ(State(), sourceState);
}

TEST_F(AudioFxTest, WithoutKeepingTheOriginalTheProcessedRangeLeavesTheSources) {
  const std::vector<short> source = Tone(4000, 1);
  ClipAt(audioTrack, 0, Wave24("a.wav", 1, source));
  ClipAt(audioTrack, 1500, Wave24("b.wav", 1, Tone(1000, 1)));
  RangeSamples(1000, 3000);
  const std::string before = State();
  const std::string bytesBefore = ProjectBytes();
  Answer(0.5f, kADEdavidStereoMix, 5, false);
  CCmdAudADEdavid command(56832, CLSID_TestGain, "Test Gain");
  ASSERT_TRUE(command.RunInteractive(&Sel()));
  // Head and tail of the first clip stay; the clip wholly inside the range is gone.
  ASSERT_EQ(audioTrack->GetStreams()->GetCount(), 2);
  std::vector<std::pair<LONG, LONG>> windows;
  for (int s = 0; s < 2; ++s) {
    CStream* stream = audioTrack->GetStreams()->GetItem(s);
    CXTime b, e;
    stream->GetTimeRange(&b, &e, 1);
    windows.emplace_back(static_cast<LONG>(b.GetSamples(nullptr, 0)), static_cast<LONG>(e.GetSamples(nullptr, 0)));
  }
  std::sort(windows.begin(), windows.end());
  EXPECT_EQ(windows, (std::vector<std::pair<LONG, LONG>>{{0, 1000}, {3000, 4000}}));
  ASSERT_NE(seq->GetTrack(5), nullptr);
  EXPECT_EQ(seq->GetTrack(5)->GetStreams()->GetCount(), 1);
  UndoRedo(command, before, bytesBefore);
}

TEST_F(AudioFxTest, MidiAloneGivesNothingToProcessAndCancelChangesNothing) {
  NoteClip(track, 0, 960, {0}, 480);
  Sel().SelectEvent(track->GetStreams()->GetItem(0), 0);
  Sel().SelectTrack(0, TRUE);
  const std::string before = State();
  const auto files = kvtest::FilesIn(engine.data);
  Answer(0.5f, kADEdavidMono);
  CCmdAudADEdavid midi(56832, CLSID_TestGain, "Test Gain");
  midi.RunInteractive(&Sel());
  EXPECT_EQ(State(), before);
  EXPECT_EQ(kvtest::FilesIn(engine.data), files) << "no engine pass";

  ClipAt(audioTrack, 0, Wave24("c.wav", 1, Tone(1000, 1)));
  RangeSamples(0, 1000);
  const std::string withClip = State();
  Answer(0.5f, kADEdavidMono, 0, true, IDCANCEL);
  CCmdAudADEdavid cancelled(56832, CLSID_TestGain, "Test Gain");
  EXPECT_FALSE(cancelled.RunInteractive(&Sel()));
  EXPECT_NE(cancelled.GetState(), CUndoAction::kDone);
  EXPECT_EQ(State(), withClip);
}

TEST_F(AudioFxTest, AFormatThePlugInRefusesShowsTheEnginesMessageAndLeavesNoEdit) {
  // The float-only gain takes no 16-bit audio.
  ClipAt(audioTrack, 0, Wave("p.wav", 2, Tone(2000, 2)));
  RangeSamples(0, 2000);
  const std::string before = State();
  kvtest::RecordingService boxes;
  Answer(0.5f, kADEdavidStereo);
  CCmdAudADEdavid command(56832, CLSID_TestGain, "Test Gain");
  EXPECT_FALSE(command.RunInteractive(&Sel()));
  EXPECT_NE(command.GetState(), CUndoAction::kDone);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("Dieses Filter unterst\u00fctzt das aktuelle Audioformat nicht"), std::string::npos)
      << boxes.texts[0];
  EXPECT_EQ(State(), before);
}

TEST_F(AudioFxTest, TheReturnTrackStartsAtTheFirstTrackWithoutClipsElseStaysAsItWas) {
  EXPECT_EQ(CPlugInDlg::FirstFreeReturnTrack(seq, 3), 0) << "track 0 holds no clip";
  for (int t = 0; t < 6; ++t) {
    CTrack* on = seq->GetTrack(t) != nullptr ? seq->GetTrack(t) : CTrack::Create(seq, t, 0);
    NoteClip(on, 0, 960, {0}, 480);
  }
  EXPECT_EQ(CPlugInDlg::FirstFreeReturnTrack(seq, 3), 6);
  for (int t = 6; t < 2047; ++t) NoteClip(CTrack::Create(seq, t, 0), 0, 960, {0}, 480);
  EXPECT_EQ(CPlugInDlg::FirstFreeReturnTrack(seq, 3), 3);
}

}  // namespace
