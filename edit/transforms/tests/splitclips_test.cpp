// Split and unlink clips: the split at a time, repeatedly, at markers and at pauses, with and
// without trimming, the dialog, and the two unlink methods.
#include <gtest/gtest.h>

#include "core/markermap.h"
#include "edit/transforms/splitdlg.h"
#include "edit/transforms/tests/transform_fixture.h"
#include "edit/transforms/transformcmds.h"
#include "ui_test_util.h"

namespace {

constexpr TIME kBar = kvtest::kBar;
using C = CCmdSplitClips;
using D = CSplitClipsDlg;

// Records the split times in the order the walks use them.
class RecordingSplit final : public CCmdSplitClips {
 public:
  int Visit(CSelection* selection, CStream* stream) override {
    times.push_back(SplitClipsParams(stream->GetSeq())->time.m_value.GetTIME());
    return CCmdSplitClips::Visit(selection, stream);
  }
  std::vector<TIME> times;
};

class SplitTest : public kvtest::TransformTest {
 protected:
  void SetUp() override {
    TransformTest::SetUp();
    block = std::make_unique<SplitClipsParamBlock>(seq);
    before = ExchangeSplitClipsParams(block.get());
  }
  void TearDown() override {
    ExchangeSplitClipsParams(before);
    block.reset();
    TransformTest::TearDown();
  }
  void Use(C::ESplitType type, TIME at, bool trim) {
    block->type.Set(type);
    block->time.m_value = Ticks(at);
    block->trim.m_value = trim ? 1 : 0;
  }
  // Each clip of the track as start, window start, window end in ticks.
  std::vector<std::array<TIME, 3>> Clips() {
    std::vector<std::array<TIME, 3>> out;
    track->SortStreams();
    KVArray<CStream*>* streams = track->GetStreams();
    for (int i = 0; i < streams->GetCount(); ++i) {
      CXTime b, e;
      streams->GetItem(i)->GetTimeRange(&b, &e, 1);
      out.push_back({streams->GetItem(i)->GetStart().GetTIME(), b.GetTIME(), e.GetTIME()});
    }
    return out;
  }
  std::unique_ptr<SplitClipsParamBlock> block;
  SplitClipsParamBlock* before = nullptr;
};

TEST_F(SplitTest, ATimeInsideTheClipSplitsItATimeAtOrOutsideItsEdgesLeavesItWhole) {
  struct Case {
    TIME at;
    bool trim;
    size_t clips;
    TIME second;  // where the second part is heard from
  } cases[] = {{kBar, true, 1, 0},        {5 * kBar, true, 1, 0},         {6 * kBar, true, 1, 0},
               {0, true, 1, 0},           {3 * kBar, true, 2, 3 * kBar},  {3 * kBar, false, 2, 4 * kBar}};
  for (const Case& c : cases) {
    CStream* clip = NoteClip(track, kBar, 4 * kBar, {0, 3 * kBar});
    SelectAll(clip, kBar, 5 * kBar);
    Use(C::kAtTime, c.at, c.trim);
    C command;
    ExecuteUndoRedo(command);
    EXPECT_EQ(Clips().size(), c.clips) << c.at << " trim " << c.trim;
      if (c.clips == 2) {
      // The first part ends at the time, the second is heard from it.
      EXPECT_EQ(Clips()[0][2], c.at);
      EXPECT_EQ(Clips()[1][1], c.second);
      EXPECT_EQ(Clips()[1][2], 5 * kBar);
    }
    EXPECT_TRUE(command.Undo());
    ASSERT_EQ(Clips().size(), 1u);
    Sel().DeselectAll();
    CStream::Destroy(clip);
  }
}

TEST_F(SplitTest, TheFirstPartKeepsTheFadeInAndTheSecondTheFadeOutEachCutToItsPart) {
  CStream* clip = NoteClip(track, 0, 4 * kBar, {0, 3 * kBar});
  ASSERT_EQ(clip->SetFadeLengths(Ticks(kBar + kBar / 2), Ticks(kBar + kBar / 2)), S_OK);
  SelectAll(clip, 0, 4 * kBar);
  Use(C::kAtTime, kBar, true);
  C command;
  ExecuteUndoRedo(command);
  ASSERT_EQ(Clips().size(), 2u);
  std::vector<std::pair<TIME, TIME>> fades;
  for (int i = 0; i < 2; ++i) {
    CXTime in(seq->GetTimeServer()), out(seq->GetTimeServer());
    ASSERT_EQ(track->GetStreams()->GetItem(i)->GetFadeLengths(&in, &out), S_OK);
    fades.emplace_back(in.GetTIME(), out.GetTIME());
  }
  EXPECT_EQ(fades, (std::vector<std::pair<TIME, TIME>>{{kBar, 0}, {0, kBar + kBar / 2}}));
}

TEST_F(SplitTest, WithoutTrimTheNotesGoWithTheirPartAndAClipWithNothingOnOneSideStaysWhole) {
  CStream* clip = NoteClip(track, kBar, 4 * kBar, {0, 960, 2 * kBar + 10});
  SelectAll(clip, kBar, 5 * kBar);
  Use(C::kAtTime, 3 * kBar, false);
  C command;
  ExecuteUndoRedo(command);
  ASSERT_EQ(Clips().size(), 2u);
  KVArray<CStream*>* streams = track->GetStreams();
  CStream* first = streams->GetItem(0);
  CStream* second = streams->GetItem(1);
  EXPECT_EQ(first->GetEventCount(), 2);
  ASSERT_EQ(second->GetEventCount(), 1);
  // The second part starts at its first note, absolute times unchanged.
  EXPECT_EQ(At(second, 0), 3 * kBar + 10);
  EXPECT_EQ(second->GetStart().GetTIME(), 3 * kBar + 10);
  EXPECT_EQ(Clips()[1][2], 5 * kBar);
  EXPECT_EQ(Clips()[0][2], 3 * kBar);

  // Every note before the time: nothing to split.
  EXPECT_TRUE(command.Undo());
  Use(C::kAtTime, 4 * kBar, false);
  C late;
  ExecuteUndoRedo(late);
  EXPECT_EQ(Clips().size(), 1u);
}

TEST_F(SplitTest, RepeatedSplitsRunFromTheLastMeasureBackToTheStartMeasure) {
  CStream* clip = NoteClip(track, 0, 30 * kBar, {0, 28 * kBar});
  SelectAll(clip, 0, 19 * kBar + 100);  // ends in measure 20
  Use(C::kRepeatedly, 0, true);
  block->every.m_value = 8;
  RecordingSplit command;
  ExecuteUndoRedo(command);
  EXPECT_EQ(command.times, (std::vector<TIME>{24 * kBar, 16 * kBar, 8 * kBar, 0}));
  const auto clips = Clips();
  ASSERT_EQ(clips.size(), 4u);
  const TIME edges[] = {0, 8 * kBar, 16 * kBar, 24 * kBar, 30 * kBar};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(clips[i][1], edges[i]) << i;
    EXPECT_EQ(clips[i][2], edges[i + 1]) << i;
  }
}

TEST_F(SplitTest, APauseOfTheMinimumOrMoreSplitsAtTheNoteAfterIt) {
  struct Case {
    TIME next;
    size_t clips;
  } cases[] = {{4 * kBar, 2}, {3 * kBar, 1}};
  for (bool trim : {true, false}) {
    for (const Case& c : cases) {
      // The notes before end in measures 1, 2 and 3; the next starts in measure 5 or 4.
      CStream* clip = NoteClip(track, 0, 8 * kBar, {0, kBar, 2 * kBar + 960, c.next});
      SelectAll(clip, 0, 8 * kBar);
      Use(C::kAtPauses, 0, trim);
      block->minimumPause.m_value = 1;
      C command;
      ExecuteUndoRedo(command);
      const auto clips = Clips();
      ASSERT_EQ(clips.size(), c.clips) << c.next << " trim " << trim;
      if (c.clips == 2) {
        EXPECT_EQ(clips[0][2], 2 * kBar + 2 * 960);  // the end of the last note before
        EXPECT_EQ(clips[1][1], c.next);
        EXPECT_EQ(clips[1][2], 8 * kBar);
      }
      EXPECT_TRUE(command.Undo());
      Sel().DeselectAll();
      CStream::Destroy(clip);
    }
  }
}

TEST_F(SplitTest, EveryMarkerSplitsAndTheWholeTrackFollowsThePointedTime) {
  for (TIME at : {2 * kBar, 3 * kBar}) {
    Marker marker;
    seq->GetMarkerMap()->SetMarkerTime(marker, static_cast<LONGLONG>(at) * kUTicksPerTick);
    ASSERT_TRUE(seq->GetMarkerMap()->Add(marker));
  }
  CStream* clip = NoteClip(track, 0, 4 * kBar, {0});
  SelectAll(clip, 0, 4 * kBar);
  Use(C::kAtMarkers, 0, true);
  RecordingSplit command;
  ExecuteUndoRedo(command);
  EXPECT_EQ(Clips().size(), 3u);
  ASSERT_GE(command.times.size(), 2u);
  EXPECT_EQ(command.times[0], 3 * kBar);
  EXPECT_EQ(command.times[1], 2 * kBar);
  EXPECT_TRUE(command.Undo());

  // The clips pane: a second clip of the track, not selected, spanning the pointed time.
  NoteClip(track, 4 * kBar, 4 * kBar, {0});
  ExchangeSplitClipsParams(before);
  C pane;
  const CXTime pointed = Ticks(6 * kBar);
  EXPECT_TRUE(pane.RunAt(&Sel(), &pointed));
  ExchangeSplitClipsParams(block.get());
  EXPECT_EQ(Clips().size(), 3u);
  EXPECT_TRUE(pane.Undo());
  EXPECT_EQ(Clips().size(), 2u);
}

TEST_F(SplitTest, TheDialogOffersNoMarkerChoiceWithoutMarkersAndFourTimeFormats) {
  SetActiveSeq(seq);
  CStream* clip = NoteClip(track, 0, 4 * kBar, {0});
  SelectAll(clip, 0, 4 * kBar);
  block->type.Set(C::kAtMarkers);
  bool markerEnabled = true, timeEnabled = false, everyEnabled = true, atTimeChosen = false;
  std::vector<std::string> formats;
  std::string samplesShown;
  seq->SetNowTime(Ticks(2 * kBar));
  kvtest::ModalScript script({[&](HWND d) {
    markerEnabled = ::IsWindowEnabled(::GetDlgItem(d, D::kAtMarkersId)) != FALSE;
    timeEnabled = ::IsWindowEnabled(::GetDlgItem(d, D::kTimeId)) != FALSE;
    everyEnabled = ::IsWindowEnabled(::GetDlgItem(d, D::kEveryId)) != FALSE;
    atTimeChosen = ::IsDlgButtonChecked(d, D::kAtTimeId) == BST_CHECKED;
    HWND combo = ::GetDlgItem(d, D::kFormatId);
    const int n = static_cast<int>(::SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char text[64] = {};
      ::SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      formats.push_back(text + std::string("=") +
                        std::to_string(::SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0)));
    }
    ::SendMessageA(combo, CB_SETCURSEL, 1, 0);
    ::SendMessageA(d, WM_COMMAND, MAKEWPARAM(D::kFormatId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    kv::ui::testing::PumpMessages();
    char text[64] = {};
    ::GetDlgItemTextA(d, D::kTimeId, text, sizeof text);
    samplesShown = text;
    kvtest::ClickControl(d, IDCANCEL);
  }});
  C command;
  EXPECT_FALSE(command.RunInteractive(&Sel()));
  ASSERT_EQ(script.StepsRun(), 1);
  EXPECT_FALSE(markerEnabled);
  EXPECT_TRUE(timeEnabled);
  EXPECT_FALSE(everyEnabled);
  EXPECT_EQ(formats, (std::vector<std::string>{"T:S:T=0", "Samples=1", "S:M:S:F=2", "Sekunden=3"}));
  // Two bars at 100 beats a minute are 4.8 s.
  EXPECT_EQ(samplesShown, std::to_string(static_cast<int>(4.8 * 44100)));
  EXPECT_TRUE(atTimeChosen);
  SetActiveSeq(nullptr);
}

TEST_F(SplitTest, ARepeatedSplitFromTheDialogStartsAtTheStartMeasure) {
  SetActiveSeq(seq);
  CStream* clip = NoteClip(track, 0, 6 * kBar, {0});
  SelectAll(clip, 0, 6 * kBar);
  kvtest::ModalScript script({[&](HWND d) {
    kvtest::ClickControl(d, D::kRepeatedlyId);
    kv::ui::testing::PumpMessages();
    ::SetDlgItemTextA(d, D::kStartMeasureId, "2");
    ::SetDlgItemTextA(d, D::kEveryId, "2");
    kvtest::ClickControl(d, IDOK);
  }});
  C command;
  ASSERT_TRUE(command.RunInteractive(&Sel()));
  // Measures 2, 4 and 6 start at 1, 3 and 5 bars.
  const auto clips = Clips();
  ASSERT_EQ(clips.size(), 4u);
  EXPECT_EQ(clips[1][1], kBar);
  EXPECT_EQ(clips[2][1], 3 * kBar);
  EXPECT_EQ(clips[3][1], 5 * kBar);
  EXPECT_EQ(block->time.m_value.GetTIME(), kBar);
  SetActiveSeq(nullptr);
}

class UnlinkTest : public kvtest::TransformTest {};

TEST_F(UnlinkTest, ANewGroupKeepsTheSelectedTogetherAndIndependentSeparatesEach) {
  CStream* a = NoteClip(track, 0, kBar, {0});
  CStream* b = a->Duplicate(track, 1, 1, nullptr);
  CStream* c = a->Duplicate(track, 1, 1, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(a->GetImp(), c->GetImp());
  SelectAll(a, 0, 10 * kBar);
  for (int i = 0; i < b->GetEventCount(); ++i) ASSERT_TRUE(Sel().SelectEvent(b, i));
  for (int method : {0, 1}) {
    CCmdUnlinkClips command;
    command.m_method.Set(method);
    ExecuteUndoRedo(command);
    EXPECT_NE(a->GetImp(), c->GetImp()) << method;
    EXPECT_EQ(a->GetImp() == b->GetImp(), method == 0) << method;
    EXPECT_TRUE(command.Undo());
    EXPECT_EQ(a->GetImp(), c->GetImp());
    EXPECT_EQ(a->GetImp(), b->GetImp());
  }
  CCmdUnlinkClips wrong;
  wrong.m_method.Set(2);
  EXPECT_FALSE(wrong.Execute(&Sel()));

  // The dialog offers the new group first; the choice is kept for the next run.
  SetActiveSeq(seq);
  std::vector<bool> firstChosen;
  kvtest::ModalScript script({[&](HWND d) {
                                firstChosen.push_back(::IsDlgButtonChecked(d, CUnlinkClipsDlg::kNewGroupId) == BST_CHECKED);
                                kvtest::ClickControl(d, CUnlinkClipsDlg::kIndependentId);
                                kv::ui::testing::PumpMessages();
                                kvtest::ClickControl(d, IDOK);
                              },
                              [&](HWND d) {
                                firstChosen.push_back(::IsDlgButtonChecked(d, CUnlinkClipsDlg::kNewGroupId) == BST_CHECKED);
                                kvtest::ClickControl(d, IDCANCEL);
                              }});
  CCmdUnlinkClips chosen;
  ASSERT_TRUE(chosen.RunInteractive(&Sel()));
  EXPECT_EQ(chosen.m_method.Get(), 1);
  EXPECT_NE(a->GetImp(), b->GetImp());
  CCmdUnlinkClips again;
  EXPECT_FALSE(again.RunInteractive(&Sel()));
  EXPECT_EQ(firstChosen, (std::vector<bool>{true, false}));
  SetActiveSeq(nullptr);
}

}  // namespace
