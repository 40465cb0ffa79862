// Fade, crossfade and join over the real engine: the stock curve against sox, the partners of a
// crossfade, the question of overlapping joins, pasted and mixed joins, and undo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "edit/audio/audadvise.h"
#include "edit/audio/audcmdclasses.h"
#include "edit/audio/combineaudiodlg.h"
#include "edit/audio/tests/audcmd_fixture.h"
#include "edit/plugins/fadeenvelope.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"
#include "ui_test_util.h"

namespace {

struct Shown {
  int done, total;
};

class FadeJoinTest : public kvtest::AudCmdTest {
 protected:
  void TearDown() override {
    kv::ui::testing::SetModalDriver(nullptr);
    FadeCurveType = 2;
    CrossfadeCurveType = 3;
    AudCmdTest::TearDown();
  }
  CStream* StreamAt(CTrack* on, int index) { return on->GetStreams()->GetItem(index); }
  // Answers the next modal dialog: picks the stock curve of that type (when given) and presses
  // the button; records the dialogs seen.
  void Answer(int curve, int button) {
    kv::ui::testing::SetModalDriver([this, curve, button](HWND modal) {
      if (answered.size() > seen.size()) return false;
      char title[128] = {};
      ::GetWindowTextA(modal, title, sizeof title);
      seen.push_back(title);
      if (curve >= 0) {
        HWND combo = ::GetDlgItem(modal, CFadeEnvelopeDlg::kNameComboId);
        int at = -1;
        for (int i = 0; i < ::SendMessageA(combo, CB_GETCOUNT, 0, 0); ++i) {
          if (::SendMessageA(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == curve) at = i;
        }
        EXPECT_GE(at, 0) << curve;
        ::SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        ::SendMessageA(modal, WM_COMMAND, MAKEWPARAM(CFadeEnvelopeDlg::kNameComboId, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(combo));
      }
      answered.push_back(title);
      ::PostMessageA(modal, WM_COMMAND, static_cast<WPARAM>(button), 0);
      return true;
    });
  }
  std::vector<std::string> seen, answered;
};

TEST_F(FadeJoinTest, AnUneditedLinearFadeOutMatchesSoxAndUndoBringsTheClipBack) {
  const std::string in = engine.data + "/tone.wav";
  ASSERT_EQ(Shell("sox -n -r 44100 -b 16 -c 1 '" + in + "' synth 0.5 sine 440 vol 0.5"), "");
  const std::string want = engine.data + "/soxfade.wav";
  ASSERT_EQ(Shell("sox -D '" + in + "' '" + want + "' fade t 0 22050s 22050s"), "");
  ClipAt(audioTrack, 0, in);
  RangeSamples(0, 22050);
  const std::vector<LONG> before = Read(AudioOf(StreamAt(audioTrack, 0)));
  const auto filesBefore = kvtest::Bytes(in);

  Answer(3, IDOK);  // "Lineare Ausblende"
  CCmdAudFade fade;
  ASSERT_TRUE(fade.RunInteractive(&Sel()));
  EXPECT_EQ(FadeCurveType, 3);
  const std::vector<LONG> got = Read(AudioOf(StreamAt(audioTrack, 0)));
  const std::vector<LONG> sox = SoxSamples(want);
  ASSERT_EQ(got.size(), sox.size());
  EXPECT_EQ(got.front(), before.front());
  // The curve's gains come in steps of 1/10000: within one of them (and the rounding).
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_LE(std::abs(got[i] - sox[i]), std::abs(before[i]) / 10000 + 1) << "sample " << i;
  }
  EXPECT_LE(std::abs(got.back()), 1);

  ASSERT_TRUE(fade.Undo());
  EXPECT_EQ(Read(AudioOf(StreamAt(audioTrack, 0))), before);
  ASSERT_TRUE(fade.Redo());
  EXPECT_EQ(Read(AudioOf(StreamAt(audioTrack, 0))), got);
  // The file the clip read is never written.
  EXPECT_EQ(kvtest::Bytes(in), filesBefore);
}

TEST_F(FadeJoinTest, CancelInTheCurveDialogChangesNothing) {
  ClipAt(audioTrack, 0, Wave("a.wav", 1, Constant(1000, 8000)));
  RangeSamples(0, 1000);
  const std::string before = State();
  Answer(-1, IDCANCEL);
  CCmdAudFade fade;
  EXPECT_FALSE(fade.RunInteractive(&Sel()));
  EXPECT_EQ(State(), before);
  EXPECT_EQ(Read(AudioOf(StreamAt(audioTrack, 0))), std::vector<LONG>(1000, 8000));
}

TEST_F(FadeJoinTest, ACrossfadeFadesPartnersAndLeavesAnEventInsideTheFirstAlone) {
  // The second lies strictly inside the first; the third overlaps the first only.
  ClipAt(audioTrack, 0, Wave("a.wav", 1, Constant(3000, 10000)));
  ClipAt(audioTrack, 1000, Wave("b.wav", 1, Constant(500, 10000)));
  ClipAt(audioTrack, 2000, Wave("c.wav", 1, Constant(3000, 10000)));
  RangeSamples(0, 5000);
  std::vector<Shown> shown;
  InstallAppProgressAdvise([&](int done, int total, const char*, UINT) {
    shown.push_back({done, total});
    return TRUE;
  });
  Answer(-1, IDOK);  // linear, the first curve offered at start
  CCmdAudXFade xfade;
  ASSERT_TRUE(xfade.RunInteractive(&Sel()));
  InstallAppProgressAdvise(nullptr);

  const std::vector<LONG> first = Read(AudioOf(StreamAt(audioTrack, 0)));
  const std::vector<LONG> inner = Read(AudioOf(StreamAt(audioTrack, 1)));
  const std::vector<LONG> third = Read(AudioOf(StreamAt(audioTrack, 2)));
  EXPECT_EQ(inner, std::vector<LONG>(500, 10000));
  // The first falls and the third rises over [2000, 3000); both keep full level outside it.
  EXPECT_EQ(first[1999], 10000);
  EXPECT_LT(first[2999], 50);
  EXPECT_LT(third[0], 50);
  EXPECT_NEAR(third[999], 10000, 20);
  EXPECT_EQ(third[1000], 10000);
  for (int i = 0; i < 1000; i += 100) EXPECT_NEAR(first[2000 + i] + third[i], 10000, 2) << i;
  // One bar over both engine reports of the one overlap, closed at the end.
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().total, 0);
}

TEST_F(FadeJoinTest, ACrossfadeWithoutOverlapWarnsAndIsNotKept) {
  ClipAt(audioTrack, 0, Wave("a.wav", 1, Constant(1000, 10000)));
  ClipAt(audioTrack, 2000, Wave("b.wav", 1, Constant(1000, 10000)));
  RangeSamples(0, 3000);
  Answer(-1, IDOK);
  kvtest::RecordingService boxes;
  CCmdAudXFade xfade;
  EXPECT_FALSE(xfade.RunInteractive(&Sel()));
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find("Es gibt keine Überlappung"), std::string::npos);
  EXPECT_EQ(Read(AudioOf(StreamAt(audioTrack, 0))), std::vector<LONG>(1000, 10000));
}

TEST_F(FadeJoinTest, AbuttingClipsArePastedOneAfterTheOtherAndAGapBecomesSilence) {
  std::vector<short> a(1000), b(700);
  for (int i = 0; i < 1000; ++i) a[i] = static_cast<short>(i * 7);
  for (int i = 0; i < 700; ++i) b[i] = static_cast<short>(-i * 5);
  ClipAt(audioTrack, 0, Wave("a.wav", 1, a));
  ClipAt(audioTrack, 1000, Wave("b.wav", 1, b));
  ClipAt(audioTrack, 2000, Wave("c.wav", 1, Constant(300, 1234)));
  RangeSamples(0, 2300);
  CCmdAudJoinEvents join;
  ExecuteUndoRedo(join);

  ASSERT_EQ(audioTrack->GetStreams()->GetCount(), 1);
  CStream* joined = StreamAt(audioTrack, 0);
  ASSERT_EQ(joined->GetEventCount(), 1);
  std::vector<LONG> want;
  for (short v : a) want.push_back(v);
  for (short v : b) want.push_back(v);
  want.insert(want.end(), 300, 0);
  want.insert(want.end(), 300, 1234);
  EXPECT_EQ(Read(AudioOf(joined)), want);
  // The clip's window shows all of it.
  EXPECT_EQ(joined->GetLength().GetSamples(nullptr, 44100), 2300);
}

TEST_F(FadeJoinTest, OverlapsOnTwoTracksAskOnceAndEventsBeyondTheRangeStay) {
  CTrack* second = CTrack::Create(seq, 2, 0);
  second->SetPort(-1);
  for (CTrack* on : {audioTrack, second}) {
    ClipAt(on, 0, Wave("a.wav", 1, Constant(1000, 1000)));
    ClipAt(on, 500, Wave("b.wav", 1, Constant(1000, 2000)));
  }
  ClipAt(audioTrack, 1800, Wave("c.wav", 1, Constant(1000, 3000)));  // reaches beyond the range
  RangeSamples(0, 2000);
  Answer(-1, IDOK);
  CCmdAudJoinEvents join;
  ASSERT_TRUE(join.Execute(&Sel()));
  EXPECT_EQ(seen, (std::vector<std::string>{"Audio-Events verbinden"}));
  EXPECT_TRUE(join.m_bPolyphonic);
  for (CTrack* on : {audioTrack, second}) {
    const std::vector<LONG> mixed = Read(AudioOf(StreamAt(on, 0)));
    ASSERT_EQ(mixed.size(), 1500u);
    EXPECT_EQ(mixed[100], 1000);
    EXPECT_EQ(mixed[700], 3000);  // both, mixed
    EXPECT_EQ(mixed[1200], 2000);
  }
  EXPECT_EQ(audioTrack->GetStreams()->GetCount(), 2);
  EXPECT_EQ(second->GetStreams()->GetCount(), 1);
}

TEST_F(FadeJoinTest, TheJoinQuestionOffersPolyphonicFirstAndCancelStopsTheJoin) {
  ClipAt(audioTrack, 0, Wave("a.wav", 1, Constant(1000, 1000)));
  ClipAt(audioTrack, 500, Wave("b.wav", 1, Constant(1000, 2000)));
  RangeSamples(0, 2000);
  const std::string before = State();
  int checked = -1;
  kv::ui::testing::SetModalDriver([&](HWND modal) {
    if (checked >= 0) return false;
    checked = ::IsDlgButtonChecked(modal, CCombineAudioDlg::kPolyphonicId) == BST_CHECKED ? 1 : 0;
    ::PostMessageA(modal, WM_COMMAND, IDCANCEL, 0);
    return true;
  });
  CCmdAudJoinEvents join;
  EXPECT_FALSE(join.Execute(&Sel()));
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(State(), before);
}

}  // namespace
