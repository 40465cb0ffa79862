// Strips on a real X server, driven by real X input (xdotool): a strip's bottom edge dragged down
// grows it, a double click there minimizes it, and a right click opens the control menu on a
// connected control and the strip menu on the header.
#include <string>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/document/tests/server_doc.h"
#include "base/ui/uiservices.h"
#include "core/seq.h"
#include "core/track.h"
#include "midi/deferrednotify.h"
#include "testing/programrun.h"
#include "testing/x11session.h"
#include "ui_test_util.h"
#include "platform/ui/testing.h"
#include "views/trackview/controls/tvvaluecontrols.h"
#include "views/trackview/tests/strip_fixture.h"

namespace {

class StripsX11Test : public kvtest::UiTest {
 protected:
  void SetUp() override {
    const std::string reason = session.Start();
    if (session.Failed()) FAIL() << reason;
    if (!reason.empty()) GTEST_SKIP() << reason;
    UiTest::SetUp();
    kv::app::InstallUiServices();
    SetUserInterfaceThread(TRUE);
    notify = std::make_unique<CDeferredNotify>();
    doc = std::make_unique<CKorvantaDoc>();
    for (int i = 0; i < 3; ++i) CTrack::Create(doc->GetSeq(), i, 0);
    kvtest::AttachServer(doc->GetSeq());
    top.Attach(kvtest::MakeTop("kvtest strips", 100, 100, 320, 220));
    pane = new striptest::TestPane(0);
    ASSERT_TRUE(pane->Create(nullptr, "pane", WS_CHILD | WS_VISIBLE, RECT{0, 0, 300, 200}, &top, 1));
    for (int i = 0; i < 3; ++i) {
      auto* strip = new striptest::TestStrip(pane, doc->GetSeq()->GetTrack(i), doc.get());
      strip->index = i;
      ASSERT_TRUE(strip->CreateStrip("strip", RECT{0, 0, 300, 40}, static_cast<UINT>(100 + i)));
      pane->SetStrip(i, strip);
      StripState state;
      state.height = 40;
      state.sizeMode = 3;
      ASSERT_EQ(pane->states.Insert(0, i, &state), S_OK);
      strips.push_back(strip);
    }
    pane->RebuildShownList();
    pane->SetStripsReady(TRUE);
    pane->LayoutStrips(TRUE, 0, FALSE, 0);
    ASSERT_TRUE(kvtest::PumpUntil(
        [&] { return !kvtest::RunX(session.Server().Name(), "xdotool search --name 'kvtest strips'").empty(); }));
  }
  void TearDown() override {
    if (!session.Running()) return;
    kv::ui::testing::SetModalDriver(nullptr);
    if (pane != nullptr && ::IsWindow(pane->m_hWnd)) pane->DestroyWindow();
    ::DestroyWindow(top.Detach());
    UiTest::TearDown();
    doc.reset();
    notify.reset();
    SetUserInterfaceThread(FALSE);
    session.Stop();
  }
  int Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> all{session.Xdotool()};
    all.insert(all.end(), args.begin(), args.end());
    return kvtest::RunTool(all, session.Server().Name(), "", nullptr);
  }
  void MoveTo(CWnd* wnd, int x, int y) {
    CPoint p(x, y);
    wnd->ClientToScreen(&p);
    ASSERT_EQ(Xdo({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)}), 0);
    Pump();
  }
  int Height(CWnd* wnd) {
    CRect r;
    wnd->GetWindowRect(&r);
    return r.Height();
  }

  kvtest::X11Session session;
  std::unique_ptr<CDeferredNotify> notify;
  std::unique_ptr<CKorvantaDoc> doc;
  CWnd top;
  striptest::TestPane* pane = nullptr;
  std::vector<striptest::TestStrip*> strips;
};

TEST_F(StripsX11Test, ABottomEdgeDragGrowsTheStripAndADoubleClickThereMinimizesIt) {
  striptest::TestStrip* first = strips[0];
  ASSERT_EQ(Height(first), 40);
  MoveTo(first, 150, 38);
  ASSERT_EQ(Xdo({"mousedown", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return pane->IsResizing(); }));
  for (int i = 1; i <= 3; ++i) MoveTo(first, 150, 38 + 10 * i);
  ASSERT_EQ(Xdo({"mouseup", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return !pane->IsResizing(); }));
  EXPECT_EQ(Height(first), 70);
  CRect second;
  strips[1]->GetWindowRect(&second);
  pane->ScreenToClient(&second);
  EXPECT_EQ(second.top, 70);

  // The pointer is on the new bottom edge already (a --sync move to where it is would wait).
  ASSERT_EQ(Xdo({"click", "--repeat", "2", "--delay", "50", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return Height(first) == 18; }));
  EXPECT_EQ(first->GetSizeMode(), kSizeMinimized);
}

TEST_F(StripsX11Test, RightClicksOpenTheControlMenuOnAControlAndTheStripMenuOnTheHeader) {
  striptest::TestStrip* strip = strips[1];
  auto* volume = strip->AddBox(60, 14);
  ASSERT_TRUE(SUCCEEDED(volume->Connect("Vol", 0.5, 0.5, &CONNTYPE_CONTROL, &CONTAINER_TRACK, 1, &GUID_ParamGain,
                                        "Vol", 0)));
  strip->LayoutControls();
  ASSERT_TRUE(volume->IsVisible());
  int menus = 0;
  kv::ui::testing::SetModalDriver([&](HWND) {
    ++menus;
    return false;
  });
  const RECT& r = volume->GetRect();
  MoveTo(strip, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  ASSERT_EQ(Xdo({"click", "3"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return strip->shownMenus.size() == 1 && menus >= 1; }));
  EXPECT_STREQ(strip->shownMenus[0], "&Gruppe");

  MoveTo(strip, 200, 10);
  ASSERT_EQ(Xdo({"click", "3"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return strip->shownMenus.size() == 2; }));
  EXPECT_STREQ(strip->shownMenus[1], "&Audio-Spur einfügen");
}

// A slider being dragged keeps the pointer where it was pressed, hidden, and shows it again at
// the release.
TEST_F(StripsX11Test, DraggingASliderHoldsThePointerHiddenAtThePressPoint) {
  striptest::TestStrip* strip = strips[1];
  auto* pan = new CTVTrackPanControl(strip);
  strip->AddControl(pan);
  strip->body.push_back(pan);
  pan->SetControlSize(120, 14, FALSE);
  strip->LayoutControls();
  pan->SetValue(0.5, 2);
  const RECT& r = pan->GetRect();
  const int shown = kv::ui::testing::CursorShowCount();
  MoveTo(strip, r.left + 60, (r.top + r.bottom) / 2);
  const std::string pressed = kvtest::RunX(session.Server().Name(), "xdotool getmouselocation");
  ASSERT_EQ(Xdo({"mousedown", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return pan->IsTracking(); }));
  EXPECT_EQ(kv::ui::testing::CursorShowCount(), shown - 1);
  ASSERT_EQ(Xdo({"mousemove_relative", "--", "30", "0"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return pan->GetValue() > 0.5; }));
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] { return kvtest::RunX(session.Server().Name(), "xdotool getmouselocation") == pressed; }));
  EXPECT_NEAR(pan->GetValue(), 0.5 + 30 * 0.5 / 255.0, 1e-9);
  ASSERT_EQ(Xdo({"mouseup", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return !pan->IsTracking(); }));
  EXPECT_EQ(kv::ui::testing::CursorShowCount(), shown);
}

}  // namespace
