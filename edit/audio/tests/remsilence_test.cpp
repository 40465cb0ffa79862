// Remove silence over the real engine's gate: untouched loud clips, closed stretches turned into
// true silence, clips cut into the open stretches with their head and tail, the progress of long
// splits, older levels and undo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/guids.h"
#include "core/loopremix.h"
#include "edit/audio/audadvise.h"
#include "edit/audio/audcmdclasses.h"
#include "edit/audio/removesilence.h"
#include "edit/audio/tests/audcmd_fixture.h"
#include "platform/com/stream.h"
#include "ui_test_util.h"

namespace {

// A clip as the track shows it, in samples.
struct Clip {
  LONG start;   // visible start
  LONG length;  // window
  LONG audio;   // audio samples
  bool operator==(const Clip&) const = default;
};

void PrintTo(const Clip& c, std::ostream* os) { *os << "{" << c.start << " " << c.length << " " << c.audio << "}"; }

class RemSilenceTest : public kvtest::AudCmdTest {
 protected:
  void SetUp() override {
    AudCmdTest::SetUp();
    Gate(TRUE);
  }
  void TearDown() override {
    RemoveSilenceSettings() = RemoveSilenceSettingsRecord();
    InstallAppProgressAdvise(nullptr);
    AudCmdTest::TearDown();
  }
  static void Gate(BOOL split) {
    RemoveSilenceSettingsRecord& s = RemoveSilenceSettings();
    s.openLevel.m_value = -20;
    s.closeLevel.m_value = -20;
    s.attack.m_value = 0;
    s.hold.m_value = 0;
    s.release.m_value = 0;
    s.lookAhead.m_value = 1;
    s.split.m_value = split;
  }
  // Loud and silent stretches in turn, starting loud: the lengths in samples.
  static std::vector<short> Bursts(std::initializer_list<LONG> lengths) {
    std::vector<short> out;
    bool loud = true;
    for (LONG n : lengths) {
      for (LONG i = 0; i < n; ++i) out.push_back(loud ? static_cast<short>(i % 2 != 0 ? 12000 : -12000) : 0);
      loud = !loud;
    }
    return out;
  }
  std::vector<Clip> Clips() {
    std::vector<Clip> out;
    for (int s = 0; s < audioTrack->GetStreams()->GetCount(); ++s) {
      CStream* stream = audioTrack->GetStreams()->GetItem(s);
      out.push_back({static_cast<LONG>(stream->GetOffsetStart().GetSamples(nullptr, 44100)),
                     static_cast<LONG>(stream->GetLength().GetSamples(nullptr, 44100)),
                     stream->GetEventCount() > 0 ? AudioOf(stream)->GetDuration() : -1});
    }
    return out;
  }
};

TEST_F(RemSilenceTest, AClipNeverBelowTheLevelsStaysWithOrWithoutSplitting) {
  ClipAt(audioTrack, 1000, Wave("loud.wav", 1, Bursts({5000})));
  RangeSamples(0, 10000);
  const std::vector<LONG> before = Read(AudioOf(audioTrack->GetStreams()->GetItem(0)));
  for (BOOL split : {FALSE, TRUE}) {
    Gate(split);
    const std::string state = State();
    CCmdAudRemSilence command;
    ASSERT_TRUE(command.Execute(&Sel())) << split;
    EXPECT_EQ(State(), state) << split;
    EXPECT_EQ(Read(AudioOf(audioTrack->GetStreams()->GetItem(0))), before) << split;
  }
}

TEST_F(RemSilenceTest, WithoutSplittingTheClosedStretchesBecomeTrueSilenceOfTheSameLength) {
  std::vector<short> audio = Bursts({3000, 4000, 3000});
  // A quiet hum in the gap, below the levels.
  for (int i = 3000; i < 7000; ++i) audio[static_cast<std::size_t>(i)] = static_cast<short>(i % 2 != 0 ? 200 : -200);
  ClipAt(audioTrack, 0, Wave("a.wav", 1, audio));
  RangeSamples(0, 10000);
  Gate(FALSE);
  CCmdAudRemSilence command;
  ExecuteUndoRedo(command);
  const std::vector<LONG> got = Read(AudioOf(audioTrack->GetStreams()->GetItem(0)));
  ASSERT_EQ(got.size(), audio.size());
  EXPECT_EQ(audioTrack->GetStreams()->GetCount(), 1);
  int zeros = 0;
  for (int i = 3000; i < 7000; ++i) zeros += got[static_cast<std::size_t>(i)] == 0 ? 1 : 0;
  EXPECT_GT(zeros, 3300);
  for (int i = 3600; i < 6900; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], 0) << i;
  for (int i = 100; i < 2900; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], audio[static_cast<std::size_t>(i)]) << i;
}

TEST_F(RemSilenceTest, SplittingCutsTheOpenStretchesAndKeepsHeadAndTailOutsideTheRange) {
  CStream* stream = ClipAt(audioTrack, 10000, Wave("a.wav", 1, Bursts({4000, 4000, 4000, 4000, 4000})));
  // The clip shows its audio from 500 on.
  CXTime offset = SampleTime(500);
  ASSERT_EQ(stream->SetStartOffset(offset), S_OK);
  ASSERT_EQ(stream->SetLength(SampleTime(19500)), S_OK);
  RangeSamples(12000, 26000);
  const std::vector<LONG> before = Read(AudioOf(stream));
  CCmdAudRemSilence command;
  ExecuteUndoRedo(command);
  const std::vector<Clip> clips = Clips();
  ASSERT_GE(clips.size(), 4u);
  // The head: the old start offset, up to the range.
  CStream* head = nullptr;
  for (int s = 0; s < audioTrack->GetStreams()->GetCount(); ++s) {
    CStream* c = audioTrack->GetStreams()->GetItem(s);
    if (c->GetStartOffset().GetSamples(nullptr, 44100) == 500) head = c;
  }
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->GetOffsetStart().GetSamples(nullptr, 44100), 10500);
  EXPECT_EQ(head->GetEnd().GetSamples(nullptr, 44100), 12000);
  EXPECT_EQ(AudioOf(head)->GetDuration(), 2000);
  // The tail from the range's end to the clip's end, at its old time.
  bool tail = false;
  for (const Clip& c : clips) tail = tail || (c.start == 26000 && c.length == 4000 && c.audio == 4000);
  EXPECT_TRUE(tail) << testing::PrintToString(clips);
  // Every piece plays the samples it had at its place.
  for (int s = 0; s < audioTrack->GetStreams()->GetCount(); ++s) {
    CStream* c = audioTrack->GetStreams()->GetItem(s);
    int at = 0;
    c->GetEventSampleRange(0, &at, nullptr);
    const std::vector<LONG> piece = Read(AudioOf(c));
    for (std::size_t i = 0; i < piece.size(); i += 97) {
      ASSERT_EQ(piece[i], before[static_cast<std::size_t>(at - 10000) + i]) << s << " " << i;
    }
  }
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(audioTrack->GetStreams()->GetCount(), 1);
  EXPECT_EQ(Read(AudioOf(audioTrack->GetStreams()->GetItem(0))), before);
}

TEST_F(RemSilenceTest, ALoopingClipIsNeitherGatedNorSplitNorDeleted) {
  CStream* loop = ClipAt(audioTrack, 0, Wave("a.wav", 1, Bursts({3000, 4000, 3000})));
  loop->CreateLoopRemix();
  loop->GetLoopRemix()->SetLoopEnabled(1);
  RangeSamples(0, 10000);
  const std::vector<LONG> before = Read(AudioOf(loop));
  for (BOOL split : {TRUE, FALSE}) {
    Gate(split);
    CCmdAudRemSilence command;
    ASSERT_TRUE(command.Execute(&Sel())) << split;
    ASSERT_EQ(audioTrack->GetStreams()->GetCount(), 1) << split;
    EXPECT_EQ(Read(AudioOf(audioTrack->GetStreams()->GetItem(0))), before) << split;
  }
}

TEST_F(RemSilenceTest, ClipAutomationGoesWithTheSplitClipOnlyWhenTheQuestionIsAnsweredYes) {
  CStream* clip = ClipAt(audioTrack, 0, Wave("a.wav", 1, Bursts({3000, 4000, 3000})));
  CStream* envelope = NewStream(audioTrack);
  ASSERT_EQ(envelope->SetClip(clip->GetClipPtr()), S_OK);
  ASSERT_EQ(envelope->SetEnvelopeTarget(&CONTAINER_CLIP, 0, &GUID_NULL, &GUID_NULL, 0, &GUID_NULL, &GUID_NULL, FALSE), S_OK);
  CEvent node = Segment(0, kvtest::kQuarter, 0.0, 1.0);
  ASSERT_TRUE(envelope->InsertEventAt(0, &node));
  RangeSamples(0, 10000);
  auto envelopes = [&] {
    int n = 0;
    for (int s = 0; s < audioTrack->GetStreams()->GetCount(); ++s) {
      n += audioTrack->GetStreams()->GetItem(s)->IsContentType(CStream::kContentEnvelope) ? 1 : 0;
    }
    return n;
  };
  const std::string before = State();
  {
    kvtest::RecordingService boxes;
    boxes.answers = {IDNO};
    CCmdAudRemSilence command;
    EXPECT_FALSE(command.Execute(&Sel()));
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("Clip-Automation wird verloren gehen"), std::string::npos);
    EXPECT_EQ(State(), before);
    EXPECT_EQ(envelopes(), 1);
  }
  kvtest::RecordingService boxes;
  boxes.answers = {IDYES};
  CCmdAudRemSilence command;
  ASSERT_TRUE(command.Execute(&Sel()));
  EXPECT_EQ(envelopes(), 0);
  EXPECT_EQ(audioTrack->GetStreams()->GetCount(), 2);  // the two loud stretches
  ASSERT_TRUE(command.Undo());
  EXPECT_EQ(envelopes(), 1);
  EXPECT_EQ(State(), before);
}

TEST_F(RemSilenceTest, TheSheetStartsFromTheStockGateAndCancelRunsNothing) {
  ClipAt(audioTrack, 0, Wave("a.wav", 1, Bursts({3000, 4000, 3000})));
  RangeSamples(0, 10000);
  RemoveSilenceSettings() = RemoveSilenceSettingsRecord();
  const std::string before = State();
  for (int button : {IDCANCEL, IDOK}) {
    int level = 0;
    kvtest::ModalScript script({[&](HWND sheet) {
      HWND page = nullptr;
      for (HWND child = ::GetWindow(sheet, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (::GetDlgItem(child, CRemoveSilenceDlg::kOpenLevelId) != nullptr) page = child;
      }
      ASSERT_NE(page, nullptr);
      level = static_cast<int>(::GetDlgItemInt(page, CRemoveSilenceDlg::kOpenLevelId, nullptr, TRUE));
      kvtest::ClickControl(sheet, button);
    }});
    CCmdAudRemSilence command;
    EXPECT_TRUE(command.RunInteractive(&Sel())) << button;
    EXPECT_EQ(level, -48) << button;
    if (button == IDCANCEL) {
      EXPECT_NE(command.GetState(), CUndoAction::kDone);
      EXPECT_EQ(State(), before);
    } else {
      EXPECT_EQ(command.GetState(), CUndoAction::kDone);
      EXPECT_EQ(audioTrack->GetStreams()->GetCount(), 2);
    }
  }
}

TEST_F(RemSilenceTest, ManyStretchesShowTheSplittingWindow) {
  std::vector<LONG> lengths(120, 1000);
  std::vector<short> audio;
  bool loud = true;
  for (LONG n : lengths) {
    for (LONG i = 0; i < n; ++i) audio.push_back(loud ? static_cast<short>(i % 2 != 0 ? 12000 : -12000) : 0);
    loud = !loud;
  }
  ClipAt(audioTrack, 0, Wave("a.wav", 1, audio));
  RangeSamples(0, static_cast<LONG>(audio.size()));
  std::vector<std::string> captions;
  InstallAppProgressAdvise([&](int, int total, const char* caption, UINT) {
    if (total > 0) captions.push_back(caption != nullptr ? caption : "");
    return TRUE;
  });
  CCmdAudRemSilence command;
  ASSERT_TRUE(command.Execute(&Sel()));
  EXPECT_NE(std::find(captions.begin(), captions.end(), "Splitting clips"), captions.end());
  EXPECT_GE(audioTrack->GetStreams()->GetCount(), 50);
}

TEST_F(RemSilenceTest, OlderLevelsInPerCentShowAsDecibels) {
  struct Case {
    std::int32_t level, shown;
  } cases[] = {{50, -6}, {100, 0}, {1, -40}, {0, 0}, {-30, -30}};
  for (const Case& c : cases) EXPECT_EQ(PercentToDecibels(c.level), c.shown) << c.level;

  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  std::int32_t rows[2][5] = {{1368, 1, 50, 0, 100}, {1369, 1, 25, 0, 100}};
  CCmdAudRemSilence command;
  EXPECT_TRUE(command.WriteDefaultPresets(reinterpret_cast<LONG_PTR>(rows), sizeof rows, stream));
  stream->Release();
  EXPECT_EQ(RemoveSilenceSettings().openLevel.m_value, -6);
  EXPECT_EQ(RemoveSilenceSettings().closeLevel.m_value, -12);
  EXPECT_EQ(RemoveSilenceSettings().lookAhead.m_value, 1);  // held in its range
}

}  // namespace
