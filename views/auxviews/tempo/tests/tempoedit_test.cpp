// The tempo dialog with its tap button and the series of tempos, each edit one step of the
// project's undo history.
#include "views/auxviews/tempo/tempoedit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/framework/activeseq.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/undoaction.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "midi/transportedit.h"
#include "platform/ui/testing.h"
#include "platform/win/clock.h"
#include "ui_test_util.h"

namespace {

using D = CTempoDlg;
using Map = std::vector<std::pair<int, int>>;  // (tempo, tick)

class RecordingTransport final : public ITransportControl {
 public:
  BOOL IsRecording() override { return recording; }
  BOOL recording = FALSE;
};

class TempoEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserInterfaceThread(TRUE);
    doc = std::make_unique<CKorvantaDoc>();
    seq = doc->GetSeq();
    SetActiveSeq(seq);
    kv::transport::InstallControl(&transport);
    kv::app::InstallUiServices();
  }
  void TearDown() override {
    kv::transport::InstallControl(nullptr);
    SetActiveSeq(nullptr);
    doc.reset();
  }
  CTempoMap* Tempos() { return seq->GetTempoMap(); }
  Map Entries() {
    Map out;
    for (int i = 0; i < Tempos()->GetCount(); ++i) out.emplace_back(Tempos()->GetEntry(i).tempo, Tempos()->GetEntry(i).tick);
    return out;
  }
  void SetMap(const Map& map) {
    TempoEntry first;
    first.tempo = map.front().first;
    ASSERT_TRUE(Tempos()->ResetToTempo(seq, first));
    for (std::size_t i = 1; i < map.size(); ++i) {
      TempoEntry e;
      e.tempo = map[i].first;
      e.tick = map[i].second;
      ASSERT_TRUE(Tempos()->AddTempo(seq, e, nullptr));
    }
  }
  CUndoHistory& History() { return doc->GetUndoHistory(); }
  // A click on a dialog's control, its messages delivered.
  static void Click(HWND dialog, int id) {
    kvtest::ClickControl(dialog, id);
    kv::ui::testing::PumpMessages();
  }
  static std::string Text(HWND dialog, int id) {
    char text[64] = {};
    ::GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
  }

  RecordingTransport transport;
  std::unique_ptr<CKorvantaDoc> doc;
  CSeq* seq = nullptr;
};

TEST_F(TempoEditTest, TheTapButtonMeasuresFromTheClickBeforeAndClampsToTheTempoRange) {
  struct Case {
    unsigned interval;
    const char* shown;
  };
  const Case cases[] = {{500, "120.00"}, {7, "250.00"}, {8000, "8.00"}, {0, "250.00"}, {1001, "59.00"}};
  kv::ManualClock clock(100000);
  kv::ScopedClockForTesting useClock(clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    std::string afterFirst, afterSecond, afterThird;
    int beepsAfterFirst = 0;
    const int beeps = kv::ui::testing::BeepCount();
    kvtest::ModalScript script({[&](HWND d) {
      Click(d, D::kTapId);
      afterFirst = Text(d, D::kTempoId);
      beepsAfterFirst = kv::ui::testing::BeepCount() - beeps;
      clock.Advance(c.interval);
      Click(d, D::kTapId);
      afterSecond = Text(d, D::kTempoId);
      // The next click measures from the one before it.
      clock.Advance(500);
      Click(d, D::kTapId);
      afterThird = Text(d, D::kTempoId);
      kvtest::ClickControl(d, IDCANCEL);
    }});
    EXPECT_FALSE(InsertOrChangeTempo(doc.get(), D::kChangeCurrent));
    ASSERT_EQ(script.StepsRun(), 1);
    EXPECT_EQ(afterFirst, "100.00");  // the first click only beeps
    EXPECT_EQ(beepsAfterFirst, 1);
    EXPECT_EQ(afterSecond, c.shown);
    EXPECT_EQ(afterThird, "120.00");
    EXPECT_EQ(kv::ui::testing::BeepCount() - beeps, 3);
  }
  EXPECT_EQ(History().GetCount(), 0);  // Cancel changes nothing
  EXPECT_EQ(Entries(), (Map{{10000, 0}}));
}

TEST_F(TempoEditTest, ChangingOrInsertingATempoIsOneStepAndTheChangeInEffectKeepsItsTick) {
  SetMap({{10000, 0}, {9000, 1920}});
  seq->SetNow(3840);
  bool timeEnabled = true;
  // Type 0 at a now time after the last change: only its tempo changes.
  kvtest::ModalScript change({[&](HWND d) {
    EXPECT_EQ(Text(d, D::kTempoId), "90.00");
    timeEnabled = ::IsWindowEnabled(::GetDlgItem(d, D::kTimeId)) != FALSE;
    ::SetDlgItemTextA(d, D::kTempoId, "120");
    kvtest::ClickControl(d, IDOK);
  }});
  ASSERT_TRUE(InsertOrChangeTempo(doc.get(), D::kChangeCurrent));
  EXPECT_FALSE(timeEnabled);
  EXPECT_EQ(Entries(), (Map{{10000, 0}, {12000, 1920}}));

  // Type 1 at a tick that holds a change replaces it; elsewhere it adds one.
  seq->SetNow(1920);
  kvtest::ModalScript replace({[&](HWND d) {
    Click(d, D::kInsertId);
    timeEnabled = ::IsWindowEnabled(::GetDlgItem(d, D::kTimeId)) != FALSE;
    ::SetDlgItemTextA(d, D::kTempoId, "80");
    kvtest::ClickControl(d, IDOK);
  }});
  ASSERT_TRUE(InsertOrChangeTempo(doc.get(), D::kChangeCurrent));
  EXPECT_TRUE(timeEnabled);
  EXPECT_EQ(Entries(), (Map{{10000, 0}, {8000, 1920}}));
  seq->SetNow(960);
  kvtest::ModalScript add({[&](HWND d) {
    ::SetDlgItemTextA(d, D::kTempoId, "150");
    kvtest::ClickControl(d, IDOK);
  }});
  ASSERT_TRUE(InsertOrChangeTempo(doc.get(), D::kInsertNew));
  EXPECT_EQ(Entries(), (Map{{10000, 0}, {15000, 960}, {8000, 1920}}));

  ASSERT_EQ(History().GetCount(), 3);
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Entries(), (Map{{10000, 0}, {8000, 1920}}));
  ASSERT_TRUE(History().Undo());
  ASSERT_TRUE(History().Undo());
  EXPECT_EQ(Entries(), (Map{{10000, 0}, {9000, 1920}}));
  ASSERT_TRUE(History().Redo());
  EXPECT_EQ(Entries(), (Map{{10000, 0}, {12000, 1920}}));

  // While recording the dialog does not open.
  transport.recording = TRUE;
  kvtest::ModalScript none({[&](HWND d) { kvtest::ClickControl(d, IDOK); }});
  EXPECT_FALSE(InsertOrChangeTempo(doc.get(), D::kInsertNew));
  EXPECT_EQ(none.StepsRun(), 0);
  transport.recording = FALSE;
}

TEST_F(TempoEditTest, ASeriesReplacesTheRangeAsOneStep) {
  struct Case {
    const char* what;
    TIME from, to;
    int begin, end, step;
    Map expected;
  };
  const Case cases[] = {
      {"upwards in steps that miss the end", 960, 2880, 10000, 10300, 40,
       {{10000, 0}, {10000, 960}, {10040, 1216}, {10080, 1472}, {10120, 1728}, {10160, 1984}, {10200, 2240}, {10240, 2496},
        {10280, 2752}}},
      {"downwards", 960, 1920, 12000, 11000, 250, {{10000, 0}, {12000, 960}, {11750, 1200}, {11500, 1440}, {11250, 1680}, {11000, 1920}}},
      {"one tempo", 960, 2880, 11000, 11000, 40, {{10000, 0}, {11000, 960}}},
      {"one time", 960, 960, 11000, 12000, 40, {{10000, 0}, {11000, 960}, {9000, 1920}}},
      // Tempos that round to one tick keep the first, except at both ends.
      {"more tempos than ticks", 960, 962, 10000, 10010, 1, {{10000, 0}, {10000, 960}, {10005, 961}, {10010, 962}, {9000, 1920}}},
      {"from the start", 0, 1920, 12000, 12000, 1, {{12000, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetMap({{10000, 0}, {9000, 1920}});
    const int steps = History().GetCount();
    ASSERT_TRUE(InsertTempoSeries(doc.get(), c.from, c.to, c.begin, c.end, c.step));
    EXPECT_EQ(Entries(), c.expected);
    ASSERT_EQ(History().GetCount(), steps + 1);
    EXPECT_EQ(History().GetAt(steps)->GetName(), "Tempi einzeichnen");
    ASSERT_TRUE(History().Undo());
    EXPECT_EQ(Entries(), (Map{{10000, 0}, {9000, 1920}}));
    ASSERT_TRUE(History().Redo());
    EXPECT_EQ(Entries(), c.expected);
  }
  EXPECT_FALSE(InsertTempoSeries(doc.get(), 0, 960, 10000, 12000, 0));
}

TEST_F(TempoEditTest, TheSeriesDialogStartsAtTheSelectionAndThenRemembersItsValues) {
  const CXTime from(seq->GetTimeServer(), TIME{960}), thru(seq->GetTimeServer(), TIME{2880});
  doc->GetDocSelection()->GetSelection()->SetTimeRange(&from, &thru, FALSE);
  std::string shownFrom, shownThru;
  kvtest::ModalScript first({[&](HWND d) {
    shownFrom = Text(d, 1200);
    shownThru = Text(d, 1201);
    ::SetDlgItemTextA(d, 1199, "103.00");
    ::SetDlgItemTextA(d, 1424, "0.40");
    kvtest::ClickControl(d, IDOK);
  }});
  ASSERT_TRUE(InsertSeriesOfTempos(doc.get()));
  EXPECT_EQ(shownFrom, "1:02:000");
  EXPECT_EQ(shownThru, "1:04:000");
  // 100.00 to 103.00 in steps of 0.40: eight tempos, none at the end time.
  EXPECT_EQ(Entries(), (Map{{10000, 0}, {10000, 960}, {10040, 1216}, {10080, 1472}, {10120, 1728}, {10160, 1984},
                            {10200, 2240}, {10240, 2496}, {10280, 2752}}));
  const CXTime later(seq->GetTimeServer(), TIME{7680});
  doc->GetDocSelection()->GetSelection()->SetTimeRange(&later, &later, FALSE);
  std::string shownEnd, shownStep;
  kvtest::ModalScript second({[&](HWND d) {
    shownFrom = Text(d, 1200);
    shownEnd = Text(d, 1199);
    shownStep = Text(d, 1424);
    kvtest::ClickControl(d, IDCANCEL);
  }});
  EXPECT_FALSE(InsertSeriesOfTempos(doc.get()));
  EXPECT_EQ(shownFrom, "1:02:000");
  EXPECT_EQ(shownEnd, "103.00");
  EXPECT_EQ(shownStep, "0.40");
  EXPECT_EQ(History().GetCount(), 1);
}

}  // namespace
