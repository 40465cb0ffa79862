// The transport window hosted in the test frame: its controls, the slider range and moves, the
// update cycle with and without a sequence, playback's locks, the display colours and the now
// fields' in-place edits.
#include "bars_frame.h"

#include <algorithm>

#include "app/bars/barres.h"
#include "app/bars/transportbar.h"
#include "app/framework/appsettings.h"
#include "app/shell/transportflags.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "midi/transport.h"
#include "platform/ui/testing.h"
#include "app/controls/chkbit.h"
#include "app/controls/fakeedit.h"

namespace {

using namespace kv::bars;
using kv::ui::testing::TypeKey;
using kvtest::ModalScript;
using kvtest::TypeText;

class TransportBarTest : public kvtest::BarsTest {
 protected:
  void SetUp() override {
    BarsTest::SetUp();
    bar = std::make_unique<CTransportBar>();
    ASSERT_TRUE(bar->Create(frame, WS_VISIBLE, 59500));
    bar->SetWindowPos(nullptr, 0, 0, 600, 80, SWP_NOZORDER);
  }
  void TearDown() override {
    bar.reset();
    BarsTest::TearDown();
  }
  // Makes the sequence end at the start of `measure`: its last tick is there.
  void EndAt(int measure) {
    CSeqShuttleProps props = seq->GetShuttleProps();
    seq->SetShuttleProps(props);
    lastTick = Ticks(measure);
  }
  // A full update cycle, the slow part included.
  void Cycle() {
    bar->m_dwLastUpdate = GetTickCount() - 1000;
    Update(*bar);
  }
  void Scroll(UINT code, UINT pos = 0) {
    bar->SendMessage(WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(bar->GetSlider().m_hWnd));
  }
  std::unique_ptr<CTransportBar> bar;
  TIME lastTick = 0;
};

TEST_F(TransportBarTest, ControlsAreReplacedAndTheAutomationButtonHidden) {
  EXPECT_EQ(TextOf(bar.get()), "Transport");
  for (UINT id : {kCmdStop, kCmdPlay, kCmdRecord, kCmdRecordAutomation, kCmdReset, kCmdAudioEngine, kCmdRewind, kCmdGoToEnd}) {
    auto* button = dynamic_cast<CChkBit*>(CWnd::FromHandlePermanent(Item(bar.get(), id)->m_hWnd));
    ASSERT_NE(button, nullptr) << id;
  }
  EXPECT_FALSE(Item(bar.get(), kCmdRecordAutomation)->IsWindowVisible());
  EXPECT_TRUE(Item(bar.get(), kCmdRecord)->IsWindowVisible());
  // Play and record toggle; the others push.
  EXPECT_TRUE(bar->GetButton(kCmdPlay).IsToggle());
  EXPECT_TRUE(bar->GetButton(kCmdRecord).IsToggle());
  EXPECT_FALSE(bar->GetButton(kCmdStop).IsToggle());
  EXPECT_NE(dynamic_cast<CFakeEdit*>(CWnd::FromHandlePermanent(Item(bar.get(), kIdNowMBT)->m_hWnd)), nullptr);
  EXPECT_NE(dynamic_cast<CFakeEdit*>(CWnd::FromHandlePermanent(Item(bar.get(), kIdNowHMSF)->m_hWnd)), nullptr);
  EXPECT_EQ(reinterpret_cast<HFONT>(Item(bar.get(), kIdNowMBT)->SendMessage(WM_GETFONT)), g_fontBold.GetSafeHandle());
}

TEST_F(TransportBarTest, ButtonClicksGoToTheFrame) {
  for (UINT id : {kCmdPlay, kCmdStop}) {
    CWnd* button = Item(bar.get(), id);
    button->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    button->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    Pump();
  }
  EXPECT_EQ(frame->commands, (std::vector<UINT>{kCmdPlay, kCmdStop}));
  EXPECT_EQ(bar->GetButton(kCmdPlay).GetCheck(), 1);
  EXPECT_EQ(bar->GetButton(kCmdStop).GetCheck(), 0);
}

TEST_F(TransportBarTest, SliderRangeAndPositionFollowTheSequence) {
  // An empty sequence: last tick 0 is measure 1, but the limit is at least 2.
  Cycle();
  EXPECT_EQ(bar->GetSliderLimit(), 2);
  EXPECT_EQ(bar->GetSlider().GetRangeMin(), 1);
  EXPECT_EQ(bar->GetSlider().GetRangeMax(), 3);
  EXPECT_EQ(TextOf(Item(bar.get(), kIdNowMBT)), "1:01:000");
  // A now time past the last measure stops at the limit.
  seq->SetNow(Ticks(9));
  Cycle();
  EXPECT_EQ(bar->GetSlider().GetPos(), 2);
  EXPECT_EQ(TextOf(Item(bar.get(), kIdNowMBT)), "9:01:000");
  seq->SetNow(Ticks(1, 3));
  Cycle();
  EXPECT_EQ(bar->GetSlider().GetPos(), 1);
}

TEST_F(TransportBarTest, ScrollCodesMoveTheNowTime) {
  Cycle();
  struct Case {
    TIME from;
    UINT code;
    UINT pos;
    TIME expected;
  };
  const Case cases[] = {
      {Ticks(2, 2), TB_THUMBTRACK, 3, Ticks(3)},
      {Ticks(2, 2), TB_LINEDOWN, 0, Ticks(2, 3)},
      {Ticks(2, 2), TB_LINEUP, 0, Ticks(2, 1)},
      {Ticks(2, 2), TB_PAGEDOWN, 0, Ticks(3)},
      {Ticks(2, 2), TB_PAGEUP, 0, Ticks(2)},
      {Ticks(2, 2), TB_TOP, 0, 0},
      {Ticks(2, 2), TB_BOTTOM, 0, seq->GetLastTick()},
      // Releasing the thumb changes nothing.
      {Ticks(2, 2), TB_THUMBPOSITION, 1, Ticks(2, 2)},
      {Ticks(2, 2), TB_ENDTRACK, 1, Ticks(2, 2)},
  };
  for (const Case& c : cases) {
    seq->SetNow(c.from);
    Scroll(c.code, c.pos);
    EXPECT_EQ(seq->GetNow(), c.expected) << c.code;
  }
  // The fields show the slider's move at once.
  seq->SetNow(0);
  Scroll(TB_THUMBTRACK, 2);
  EXPECT_EQ(TextOf(Item(bar.get(), kIdNowMBT)), "2:01:000");
  EXPECT_EQ(bar->GetLastShownNow(), Ticks(2));
}

TEST_F(TransportBarTest, WithoutASequenceEverythingIsOffAndTheSliderAtZero) {
  Cycle();
  ASSERT_EQ(bar->GetSlider().GetRangeMax(), 3);
  SetActiveSeq(nullptr);
  Cycle();
  for (UINT id : {kIdNowMBT, kIdNowHMSF, kIdNowSlider, kIdMeterKey}) EXPECT_FALSE(Item(bar.get(), id)->IsWindowEnabled()) << id;
  EXPECT_EQ(bar->GetSlider().GetRangeMin(), 0);
  EXPECT_EQ(bar->GetSlider().GetRangeMax(), 0);
  EXPECT_EQ(bar->GetSlider().GetPos(), 0);
  // The handlers do nothing.
  Scroll(TB_THUMBTRACK, 2);
  bar->SendMessage(WM_COMMAND, MAKEWPARAM(kIdNowMBT, 0), 0);
  EXPECT_EQ(seq->GetNow(), 0);
}

TEST_F(TransportBarTest, WhilePlayingSliderAndMeterAreOffButTheFieldsEdit) {
  Cycle();
  // Without the engine the timing source does not start, but the sequence is bound.
  CTransport::SetActiveSeq(seq, TRUE);
  ASSERT_EQ(CTransport::GetTransportSeq(), seq);
  g_bPlaying = TRUE;
  Cycle();
  EXPECT_TRUE(Item(bar.get(), kIdNowMBT)->IsWindowEnabled());
  EXPECT_TRUE(Item(bar.get(), kIdNowHMSF)->IsWindowEnabled());
  EXPECT_FALSE(Item(bar.get(), kIdNowSlider)->IsWindowEnabled());
  EXPECT_FALSE(Item(bar.get(), kIdMeterKey)->IsWindowEnabled());
  Scroll(TB_THUMBTRACK, 2);
  EXPECT_EQ(seq->GetNow(), 0);
  bar->SendMessage(WM_COMMAND, MAKEWPARAM(kIdMeterKey, BN_CLICKED), 0);
  Pump();
  EXPECT_TRUE(frame->commands.empty());
  // The measure field still takes a new time.
  ModalScript script({[](HWND) { TypeText("3:2:0"); }, [](HWND) { TypeKey(VK_RETURN); }});
  bar->SendMessage(WM_COMMAND, MAKEWPARAM(kIdNowMBT, 0), 0);
  EXPECT_EQ(seq->GetNow(), Ticks(3, 2));
  g_bPlaying = FALSE;
  CTransport::SetActiveSeq(nullptr, FALSE);
  bar->SendMessage(WM_COMMAND, MAKEWPARAM(kIdMeterKey, BN_CLICKED), 0);
  Pump();
  EXPECT_EQ(std::count(frame->commands.begin(), frame->commands.end(), kCmdInsertMeterKey), 1);
}

TEST_F(TransportBarTest, UnchangedNowWritesNothing) {
  Cycle();
  Item(bar.get(), kIdNowMBT)->SetWindowText("x");
  Cycle();
  EXPECT_EQ(TextOf(Item(bar.get(), kIdNowMBT)), "x");
  seq->SetNow(Ticks(2));
  Update(*bar);
  EXPECT_EQ(TextOf(Item(bar.get(), kIdNowMBT)), "2:01:000");
}

TEST_F(TransportBarTest, MeterAndRangeWaitForAPauseOfMoreThan100Ms) {
  kv::ManualClock clock(50000);
  kv::ScopedClockForTesting scoped(clock);
  Update(*bar);
  EXPECT_EQ(CTransportBar::CachedMeterKey().beatsPerMeasure, 4);
  MeterKeyEntry entry = seq->GetMeterMap()->GetEntry(0);
  entry.beatsPerMeasure = 3;
  ASSERT_TRUE(seq->GetMeterMap()->SetEntry(0, entry, TRUE));
  // Updates 100 ms apart each: the stamp moves with every call, so the slow part never runs.
  for (int i = 0; i < 3; ++i) {
    clock.Advance(100);
    Update(*bar);
  }
  EXPECT_EQ(CTransportBar::CachedMeterKey().beatsPerMeasure, 4);
  // The now fields follow at once all the same (measure 2 of 3/4).
  seq->SetNow(2880);
  clock.Advance(100);
  Update(*bar);
  EXPECT_EQ(TextOf(Item(bar.get(), kIdNowMBT)), "2:01:000");
  clock.Advance(101);
  Update(*bar);
  EXPECT_EQ(CTransportBar::CachedMeterKey().beatsPerMeasure, 3);
  // Back to the 4/4 the next test expects.
  entry.beatsPerMeasure = 4;
  seq->GetMeterMap()->SetEntry(0, entry, TRUE);
  clock.Advance(200);
  Update(*bar);
}

TEST_F(TransportBarTest, TimeFieldsAreGreenOnBlackUnlessHighContrast) {
  CClientDC dc(bar.get());
  CWnd* field = Item(bar.get(), kIdNowMBT);
  auto ask = [&] {
    return reinterpret_cast<HBRUSH>(bar->SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                                                     reinterpret_cast<LPARAM>(field->m_hWnd)));
  };
  EXPECT_EQ(ask(), static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(dc.GetTextColor(), RGB(0, 255, 0));
  EXPECT_EQ(dc.GetBkColor(), RGB(0, 0, 0));
  g_bHighContrast = TRUE;
  EXPECT_NE(ask(), static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_NE(dc.GetTextColor(), RGB(0, 255, 0));
  g_bHighContrast = FALSE;
}

TEST_F(TransportBarTest, EditingTheFieldsSetsTheNowTime) {
  Cycle();
  {
    ModalScript script({[](HWND) { TypeText("4:3:120"); }, [](HWND) { TypeKey(VK_RETURN); }});
    bar->SendMessage(WM_COMMAND, MAKEWPARAM(kIdNowMBT, 0), 0);
  }
  EXPECT_EQ(seq->GetNow(), Ticks(4, 3, 120));
  EXPECT_TRUE(Item(bar.get(), kIdNowMBT)->IsWindowVisible());
  {
    // Escape leaves the time alone.
    ModalScript script({[](HWND) { TypeText("1:1:0"); }, [](HWND) { TypeKey(VK_ESCAPE); }});
    bar->SendMessage(WM_COMMAND, MAKEWPARAM(kIdNowMBT, 0), 0);
  }
  EXPECT_EQ(seq->GetNow(), Ticks(4, 3, 120));
  {
    // Three seconds at 100 beats a minute are 5 beats; go-to-time opens this field under SMPTE.
    kv::app::Settings().displayTimeMBT = false;
    ModalScript script({[](HWND) { TypeText("00:00:03:00"); }, [](HWND) { TypeKey(VK_RETURN); }});
    bar->SendMessage(WM_COMMAND, kCmdGoToTime, 0);
  }
  EXPECT_EQ(seq->GetNow(), Ticks(2, 2));
}

}  // namespace
