// The console controls on a real X server, driven by real X input (xdotool): the pointer stays at
// the press point during a pan fader's fine drag and a knob's vertical drag, and a press on a zoom
// fader maps its zoomed popup, which the drag moves and the release unmaps, freeing the pointer.
#include "ui_test_util.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/controls/knob.h"
#include "app/controls/panfaders.h"
#include "app/controls/zoomedfader.h"
#include "app/controls/zoomfader.h"
#include "testing/peers.h"
#include "testing/programrun.h"
#include "testing/x11session.h"

namespace {

class ControlsX11Test : public kvtest::UiTest {
 protected:
  void SetUp() override {
    const std::string reason = session.Start();
    if (session.Failed()) FAIL() << reason;
    if (!reason.empty()) GTEST_SKIP() << reason;
    UiTest::SetUp();
    top.Attach(kvtest::MakeTop("kvtest controls", 100, 100, 300, 200));
    ASSERT_TRUE(kvtest::PumpUntil([&] { return !kvtest::RunX(session.Server().Name(), "xdotool search --name 'kvtest controls'").empty(); }));
  }
  void TearDown() override {
    if (!session.Running()) return;
    ::ClipCursor(nullptr);
    ::DestroyWindow(top.Detach());
    UiTest::TearDown();
    session.Stop();
  }
  int Xdo(const std::vector<std::string>& args) {
    std::vector<std::string> all{session.Xdotool()};
    all.insert(all.end(), args.begin(), args.end());
    return kvtest::RunTool(all, session.Server().Name(), "", nullptr);
  }
  CPoint Pointer() {
    std::string out;
    std::vector<std::string> args{session.Xdotool(), "getmouselocation", "--shell"};
    kvtest::RunTool(args, session.Server().Name(), "", &out);
    CPoint p(-1, -1);
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("X=", 0) == 0) p.x = std::stoi(line.substr(2));
      if (line.rfind("Y=", 0) == 0) p.y = std::stoi(line.substr(2));
    }
    return p;
  }
  static CPoint OnScreen(CWnd* wnd, int x, int y) {
    CPoint p(x, y);
    wnd->ClientToScreen(&p);
    return p;
  }
  // The frame as the X server shows it, against the golden `name`.png (KV_UPDATE_GOLDENS=1
  // writes it anew).
  void Screenshot(const std::string& name) {
    if (kvtest::XvfbServer::FindProgram("import").empty() || kvtest::XvfbServer::FindProgram("compare").empty())
      KV_MISSING_PEER("ImageMagick is not installed");
    const std::string display = session.Server().Name();
    const std::string id = kvtest::RunX(display, "xdotool search --name 'kvtest controls'");
    ASSERT_FALSE(id.empty());
    const std::string window = id.substr(0, id.find('\n'));
    const std::filesystem::path out = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".png");
    kvtest::RunX(display, "import -window " + window + " '" + out.string() + "'");
    ASSERT_TRUE(std::filesystem::exists(out));
    const std::filesystem::path golden = std::filesystem::path(KV_CONTROLS_DATA) / "goldens" / (name + ".png");
    if (const char* update = std::getenv("KV_UPDATE_GOLDENS"); update != nullptr && std::string(update) == "1") {
      std::filesystem::copy_file(out, golden, std::filesystem::copy_options::overwrite_existing);
    } else {
      EXPECT_EQ(kvtest::RunX(display, "compare -metric AE '" + golden.string() + "' '" + out.string() + "' null: 2>&1; true"), "0");
    }
    std::filesystem::remove(out);
  }
  void MoveTo(CPoint p) { ASSERT_EQ(Xdo({"mousemove", "--sync", std::to_string(p.x), std::to_string(p.y)}), 0); }
  kvtest::X11Session session;
  CWnd top;
};

TEST_F(ControlsX11Test, PanFineDragAndKnobVerticalDragHoldThePointer) {
  CMFC_PanFader2 pan;
  ASSERT_TRUE(pan.Create(nullptr, "", WS_CHILD | WS_VISIBLE, RECT{20, 20, 76, 32}, &top, 1));
  pan.SetRange(0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0, 0xFF000000, "Pan");
  CMFC_Knob2 knob;
  ASSERT_TRUE(knob.Create(RECT{120, 20, 150, 50}, &top, 2));
  knob.Setup(0.0f, 127.0f, 0.0f, 0, 0.0f, 127.0f, 15, 0, 0, 0, 1, 0, 0xFFFFFF);
  Pump();
  pan.UpdateWindow();
  Screenshot("x11_pan_knob");
  const CPoint press = OnScreen(&pan, pan.m_nPos, 6);
  MoveTo(press);
  ASSERT_EQ(Xdo({"mousedown", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return CWnd::GetCapture() == &pan; }));
  ASSERT_EQ(Xdo({"mousedown", "3"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return CMFC_PanFader::IsFineDragging() != FALSE; }));
  const float before = pan.GetValue();
  ASSERT_EQ(Xdo({"mousemove_relative", "--", "3", "0"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return pan.GetValue() != before; }));
  EXPECT_NEAR(pan.GetValue(), before + 0.01f, 1e-5);
  EXPECT_EQ(Pointer(), press);
  ASSERT_EQ(Xdo({"mousemove_relative", "--", "0", "30"}), 0);  // off the band: held on it
  Pump();
  EXPECT_EQ(Pointer().y, press.y);
  ASSERT_EQ(Xdo({"mouseup", "3"}), 0);
  ASSERT_EQ(Xdo({"mouseup", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return CWnd::GetCapture() == nullptr; }));
  EXPECT_FALSE(CMFC_PanFader::IsFineDragging());

  const CPoint centre = OnScreen(&knob, 15, 15);
  MoveTo(centre);
  ASSERT_EQ(Xdo({"mousedown", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return knob.IsVerticalDrag() != FALSE; }));
  ASSERT_EQ(Xdo({"mousemove_relative", "--", "0", "-20"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return knob.GetValue() > 0.0f; }));
  Pump();
  EXPECT_EQ(Pointer(), centre);
  ASSERT_EQ(Xdo({"mouseup", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return CWnd::GetCapture() == nullptr; }));
  // Freed: the pointer goes where it is sent.
  MoveTo(CPoint(600, 500));
  EXPECT_EQ(Pointer(), CPoint(600, 500));
}

TEST_F(ControlsX11Test, ZoomFaderPopupIsMappedDraggedAndUnmapped) {
  CZoomFader fader(1.0f, 100.0f, 1.0f, 100.0f, 10.0f, 1.0f, TRUE, 1, "Zoom", "", TRUE, 128, 0x000040, FALSE, FALSE, FALSE, FALSE, 0.0f, 7,
                   FALSE, 0, 18);
  ASSERT_TRUE(fader.Create(RECT{20, 80, 120, 96}, &top, 3));
  Pump();
  MoveTo(OnScreen(&fader, 50, 8));
  ASSERT_EQ(Xdo({"mousedown", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return fader.GetPopup() != nullptr && !dynamic_cast<CZoomPopup*>(fader.GetPopup())->m_bFirstPaint; }));
  const std::string display = session.Server().Name();
  std::string mapped;
  ASSERT_TRUE(kvtest::PumpUntil([&] {
    mapped = kvtest::RunX(display, "xdotool search --onlyvisible --classname 'CC:ZoomedFader'");
    return !mapped.empty();
  }));
  CRect shown;
  fader.GetPopup()->GetWindowRect(&shown);
  const float before = fader.m_fValue;
  ASSERT_EQ(Xdo({"mousemove", "--sync", std::to_string(shown.left + 150), std::to_string(shown.top + 20)}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return fader.m_fValue != before; }));
  EXPECT_GT(fader.m_fValue, before);
  // Confined: a move far outside stays on the popup.
  ASSERT_EQ(Xdo({"mousemove", "--sync", "1000", "700"}), 0);
  Pump();
  const CPoint held = Pointer();
  EXPECT_LT(held.x, shown.right);
  EXPECT_LT(held.y, shown.bottom);
  ASSERT_EQ(Xdo({"mouseup", "1"}), 0);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return fader.GetPopup() == nullptr; }));
  EXPECT_TRUE(kvtest::PumpUntil([&] { return kvtest::RunX(display, "xdotool search --onlyvisible --classname 'CC:ZoomedFader'").empty(); }));
  MoveTo(CPoint(900, 700));
  EXPECT_EQ(Pointer(), CPoint(900, 700));
  fader.DestroyWindow();
}

}  // namespace
