// A hardware-mode console over a system in memory of three channels, in a test frame on a real X
// server and driven by real X input (xdotool): a solo click mutes the other channels and their
// mute pictures light, a volume drag reaches the hardware on every move, and the input record's
// popup offers the named inputs in byte order.
#include "ui_test_util.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/document/korvantadoc.h"
#include "base/ui/uiservices.h"
#include "platform/ui/testing.h"
#include "testing/peers.h"
#include "testing/programrun.h"
#include "testing/quadex/quadex_fake.h"
#include "testing/tempdir.h"
#include "testing/x11session.h"
#include "testing/x11shot.h"
#include "views/console/controls/consoleformat.h"
#include "views/console/quadex/quadexview.h"
#include "views/console/strips/channelstrip.h"

namespace {

using K = CBaseConsoleStrip;
using kvtest::quadex::Channel;

class TestConsole : public CQuadexConsoleView {
 public:
  using CQuadexConsoleView::CQuadexConsoleView;
  BOOL IsTransportPlaying() override { return FALSE; }
  void PostNcDestroy() override {}
};

class QuadexX11Test : public kvtest::UiTest {
 protected:
  void SetUp() override {
    const std::string reason = session.Start();
    if (session.Failed()) FAIL() << reason;
    if (!reason.empty()) KV_MISSING_PEER(reason);
    if (kvtest::XvfbServer::FindProgram("import").empty() || kvtest::XvfbServer::FindProgram("convert").empty()) {
      KV_MISSING_PEER("ImageMagick is not installed");
    }
    UiTest::SetUp();
    kv::app::InstallUiServices();
    SetUserInterfaceThread(TRUE);
    CBaseConsoleView::SetSchedulerForTesting(&scheduler);
    for (const char* name : {"Kanal 1", "Kanal 2", "Kanal 3"}) channels.push_back(system.AddChannel(name));
    Channel* third = channels[2];
    for (const char* name : {"mic", "Line", "", "Bass"}) third->inputs.push_back(system.NewItem(name));
    third->input = third->inputs[0];
    top.Attach(kvtest::MakeTop("kvtest quadex", 60, 60, 420, 520));
    view = std::make_unique<TestConsole>(&system);
    doc.AddView(view.get());
    ASSERT_TRUE(view->Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{0, 0, 400, 500}, &top, 1));
    view->OnInitialUpdate();
    strips = view->GetChannelStrips();
    ASSERT_EQ(strips.size(), 3u);
    ASSERT_TRUE(kvtest::PumpUntil(
        [&] { return !kvtest::RunX(session.Server().Name(), "xdotool search --name 'kvtest quadex'").empty(); }));
    Pump();
  }
  void TearDown() override {
    if (!session.Running()) return;
    kv::ui::testing::SetModalDriver(nullptr);
    doc.RemoveView(view.get());
    if (view && ::IsWindow(view->m_hWnd)) view->DestroyWindow();
    view.reset();
    ::DestroyWindow(top.Detach());
    CBaseConsoleView::SetSchedulerForTesting(nullptr);
    UiTest::TearDown();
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
  static POINT Centre(CConsoleChannelStrip* strip, K::EStripControlIds id) {
    const K::ControlInfo* r = strip->FindRecord(id);
    return POINT{(r->rect.left + r->rect.right) / 2, (r->rect.top + r->rect.bottom) / 2};
  }
  void Shoot() {
    shot = dir.File("screen.png");
    ASSERT_TRUE(kvtest::ShootScreen(session.Server().Name(), shot));
  }
  // A pixel of the last screenshot at a client point of `wnd`.
  COLORREF ShotPixel(CWnd* wnd, int x, int y) {
    CPoint p(x, y);
    wnd->ClientToScreen(&p);
    return kvtest::ShotPixelAt(session.Server().Name(), shot, p.x, p.y);
  }
  // Opens strip 3's input menu with a real click and answers it with keys typed by xdotool
  // (each from a tool of its own: a tool run here would pump the menu's input past it); the
  // popup window that showed.
  template <class Done>
  HWND ChooseInputByKeys(std::vector<std::string> keys, int dx, Done done) {
    HWND popup = nullptr;
    std::vector<pid_t> tools;
    int rounds = 0;
    kv::ui::testing::SetModalDriver([&](HWND window) {
      if (popup == nullptr) {
        popup = window;
        ::GetClassNameA(window, popupClass, sizeof popupClass);
        popupShown = ::IsWindowVisible(window) != FALSE;
        std::vector<std::string> args{session.Xdotool(), "key", "--delay", "40"};
        args.insert(args.end(), keys.begin(), keys.end());
        tools.push_back(kvtest::StartTool(args, session.Server().Name()));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return ++rounds < 2000;
    });
    // Each click somewhere else on the record: two at one spot would make a double click.
    const POINT p = Centre(strips[2], K::kInput);
    MoveTo(strips[2], p.x + dx, p.y);
    tools.push_back(kvtest::StartTool({session.Xdotool(), "click", "1"}, session.Server().Name()));
    kvtest::PumpUntil(done);
    kv::ui::testing::SetModalDriver(nullptr);
    for (pid_t tool : tools)
      if (tool > 0) kvtest::WaitTool(tool);

    return popup;
  }

  char popupClass[32] = {};
  bool popupShown = false;
  kvtest::X11Session session;
  kvtest::TempDir dir;
  std::string shot;
  CScheduleThread scheduler;
  kvtest::quadex::System system;
  std::vector<Channel*> channels;
  CKorvantaDoc doc;
  CWnd top;
  std::unique_ptr<TestConsole> view;
  std::vector<CConsoleChannelStrip*> strips;
};

TEST_F(QuadexX11Test, ASoloClickMutesTheOtherChannelsAndLightsTheirMutes) {
  const POINT solo = Centre(strips[0], K::kSolo);
  MoveTo(strips[0], solo.x, solo.y);
  ASSERT_EQ(Xdo({"click", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return channels[1]->mute && channels[2]->mute; }));
  EXPECT_FALSE(channels[0]->mute);
  for (CConsoleChannelStrip* strip : strips) strip->UpdateWindow();
  Pump();
  Shoot();
  // The pictures' faces: the lit mute is green, the unlit one grey-green; the lit solo yellow.
  for (int i : {1, 2}) {
    const POINT mute = Centre(strips[static_cast<size_t>(i)], K::kMute);
    EXPECT_EQ(ShotPixel(strips[static_cast<size_t>(i)], mute.x, mute.y), RGB(0x40, 0xC8, 0x40)) << i;
  }
  const POINT mute = Centre(strips[0], K::kMute);
  EXPECT_EQ(ShotPixel(strips[0], mute.x, mute.y), RGB(0x50, 0x70, 0x50));
  EXPECT_EQ(ShotPixel(strips[0], solo.x, solo.y), RGB(0xF0, 0xD0, 0x20));
}

TEST_F(QuadexX11Test, AVolumeDragReachesTheHardwareOnEveryMove) {
  CConsoleChannelStrip* strip = strips[1];
  CKorvConsoleFader& fader = strip->GetVolumeFader();
  // Low on the travel, so that the moves up have room.
  channels[1]->volume = 0.01f;
  strip->RefreshControls();
  Pump();
  CRect client;
  fader.GetClientRect(&client);
  const int x = client.Width() / 2 - 8;
  const int y = fader.m_nPos;
  MoveTo(&fader, x, y);
  ASSERT_EQ(Xdo({"mousedown", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return channels[1]->Calls("SetVolume") >= 1; }));
  float last = channels[1]->volume;
  for (int i = 1; i <= 4; ++i) {
    const int before = channels[1]->Calls("SetVolume");
    MoveTo(&fader, x, y - 12 * i);
    ASSERT_TRUE(kvtest::PumpUntil([&] { return channels[1]->Calls("SetVolume") > before; })) << i;
    EXPECT_GT(channels[1]->volume, last) << "up is louder, move " << i;
    last = channels[1]->volume;
  }
  ASSERT_EQ(Xdo({"mouseup", "1"}), 0);
  Pump();
  EXPECT_NEAR(channels[1]->volume, DbToGain(TaperPosToDb(fader.GetValue())), 1e-4);
  EXPECT_EQ(channels[0]->Calls("SetVolume"), 0);
}

TEST_F(QuadexX11Test, TheInputPopupOffersTheNamedInputsInByteOrder) {
  // Byte order puts "Bass" and "Line" before "mic"; the unnamed input is left out.
  const struct {
    std::vector<std::string> keys;
    size_t input;  // in the hardware's order: mic, Line, -, Bass
  } cases[] = {{{"Down", "Return"}, 3}, {{"Down", "Down", "Return"}, 1}, {{"Down", "Down", "Down", "Return"}, 0}};
  int dx = -20;
  for (const auto& c : cases) {
    dx += 15;
    channels[2]->input = c.input == 0 ? channels[2]->inputs[1] : channels[2]->inputs[0];
    const auto chosen = [&] { return channels[2]->input == channels[2]->inputs[c.input]; };
    HWND popup = ChooseInputByKeys(c.keys, dx, chosen);
    ASSERT_NE(popup, nullptr) << "no popup showed";
    EXPECT_STREQ(popupClass, "#32768") << "a menu window in the window tree";
    EXPECT_TRUE(popupShown);
    ASSERT_TRUE(chosen()) << c.input;
    EXPECT_STREQ(strips[2]->GetRecordText(K::kInput).GetString(), channels[2]->inputs[c.input]->name.c_str());
  }
}

}  // namespace
