// The bars on a real X server, driven by real X input (xdotool): a tempo typed into the tempo
// field and the transport window's slider thumb dragged.
#include "bars_frame.h"

#include <string>
#include <vector>

#include "app/bars/barres.h"
#include "app/bars/toolbars.h"
#include "app/bars/transportbar.h"
#include "core/seq.h"
#include "core/tempomap.h"
#include "testing/x11session.h"

namespace {

class BarsX11Test : public kvtest::BarsTest {
 protected:
  void SetUp() override {
    const std::string reason = session.Start();
    if (session.Failed()) FAIL() << reason;
    if (!reason.empty()) GTEST_SKIP() << reason;
    BarsTest::SetUp();
  }
  void TearDown() override {
    if (!session.Running()) return;
    BarsTest::TearDown();
    session.Stop();
  }
  std::vector<std::string> Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> all{session.Xdotool()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  int Run(const std::vector<std::string>& args) { return kvtest::RunTool(Xdo(args), session.Server().Name(), "", nullptr); }
  // The screen point at client coordinates of a window.
  static CPoint OnScreen(CWnd* wnd, int x, int y) {
    CPoint p(x, y);
    wnd->ClientToScreen(&p);
    return p;
  }
  void MoveTo(CPoint p) { ASSERT_EQ(Run({"mousemove", std::to_string(p.x), std::to_string(p.y)}), 0); }

  kvtest::X11Session session;
};

TEST_F(BarsX11Test, TypingATempoIntoTheTempoField) {
  CToolBarTempo bar;
  ASSERT_TRUE(bar.Create(frame, WS_CHILD | WS_VISIBLE | CBRS_TOP, 59401));
  frame->RecalcLayout();
  TempoEntry entry = seq->GetTempoMap()->GetEntry(0);
  entry.tempo = 12000;
  seq->GetTempoMap()->SetEntry(0, entry, seq);
  Update(bar);
  Pump();
  CWnd* field = bar.GetDlgItem(CToolBarTempo::kIdTempo);
  ASSERT_NE(field, nullptr);
  ASSERT_EQ(TextOf(field), "120.00");
  CRect r;
  field->GetClientRect(&r);
  // Once the editor waits for keys, they come from the X server.
  pid_t typist = 0;
  const std::string display = session.Server().Name();
  kv::ui::testing::SetModalDriver([&](HWND) {
    typist = kvtest::StartTool(Xdo({"type", "--delay", "20", "99.5"}), display);
    kv::ui::testing::SetModalDriver([&](HWND) {
      // The digits are in: Return ends the edit.
      if (bar.GetRunningEditor() != nullptr && TextOf(bar.GetRunningEditor()) == "99.5") {
        kv::ui::testing::SetModalDriver(nullptr);
        kvtest::StartTool(Xdo({"key", "Return"}), display);
      } else {
        kvtest::SleepBriefly();
      }
      return true;
    });
    return true;
  });
  MoveTo(OnScreen(field, r.Width() / 2, r.Height() / 2));
  ASSERT_EQ(Run({"click", "1"}), 0);
  const bool done = kvtest::PumpUntil([&] { return seq->GetTempoMap()->GetEntry(0).tempo == 9950; });
  kv::ui::testing::SetModalDriver(nullptr);
  EXPECT_TRUE(done) << seq->GetTempoMap()->GetEntry(0).tempo;
  EXPECT_NE(typist, 0);
  if (typist != 0) kvtest::WaitTool(typist);
  EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
  Update(bar);
  EXPECT_EQ(TextOf(field), "99.50");
}

TEST_F(BarsX11Test, DraggingTheTransportThumbToMeasureThree) {
  CTransportBar bar;
  ASSERT_TRUE(bar.Create(frame, WS_VISIBLE | CBRS_TOP, 59500));
  frame->RecalcLayout();
  bar.m_dwLastUpdate = GetTickCount() - 1000;
  Update(bar);
  Pump();
  CSliderCtrl& slider = bar.GetSlider();
  ASSERT_EQ(slider.GetRangeMin(), 1);
  ASSERT_EQ(slider.GetRangeMax(), 3);
  ASSERT_EQ(slider.GetPos(), 1);
  CRect thumb;
  slider.GetThumbRect(&thumb);
  CRect channel;
  slider.GetChannelRect(&channel);
  const int y = thumb.CenterPoint().y;
  MoveTo(OnScreen(&slider, thumb.CenterPoint().x, y));
  ASSERT_EQ(Run({"mousedown", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return GetCapture() == slider.m_hWnd; }));
  // Through measure 2 to the end of the channel: measure 3.
  MoveTo(OnScreen(&slider, (channel.left + channel.right) / 2, y));
  MoveTo(OnScreen(&slider, channel.right, y));
  ASSERT_TRUE(kvtest::PumpUntil([&] { return seq->GetNow() == Ticks(3); })) << seq->GetNow();
  ASSERT_EQ(Run({"mouseup", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return GetCapture() == nullptr; }));
  // Releasing the thumb leaves the time where the drag put it.
  EXPECT_EQ(seq->GetNow(), Ticks(3));
  EXPECT_EQ(TextOf(bar.GetDlgItem(kv::bars::kIdNowMBT)), "3:01:000");
}

}  // namespace
