// A whole MDI frame on a real X server, driven by real X input (xdotool): a tool bar of three
// buttons (one with a drop-down arrow), a three-pane status bar and an MDI child whose view is a
// 1 x 2 static splitter. Checked through the handlers reached and the screen's pixels.
#if defined(KV_UI_WITH_X11)

// gtest before Xlib: Xlib's macros (None, Bool...) would break gtest's templates.
#include "ui_test_util.h"

#include "platform/ui/app.h"
#include "platform/ui/bars.h"
#include "platform/ui/menuapi.h"
#include "platform/ui/internal/controls.h"
#include "platform/ui/mdi.h"
#include "platform/ui/resource.h"
#include "platform/ui/splitter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>

#include "testing/peers.h"
#include "x11_util.h"

using namespace kvtest;
using Strings = std::vector<std::string>;

namespace {

constexpr UINT kPlay = 33101, kLoop = 33102, kMore = 33103;
constexpr UINT kDoc = 710, kTools = 711, kCpu = 33490, kMute = 33491;

Strings& Seen() {
  static Strings s;
  return s;
}

class XDoc : public CDocument {
  DECLARE_DYNCREATE(XDoc)
};
IMPLEMENT_DYNCREATE(XDoc, CDocument)

class XView : public CView {
  DECLARE_DYNCREATE(XView)
 public:
  void OnDraw(CDC* dc) override {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, RGB(255, 255, 255));
  }

 protected:
  afx_msg void OnPlay() { Seen().push_back("view play"); }
  afx_msg void OnLoop() { Seen().push_back("view loop"); }
  afx_msg void OnUpdateLoop(CCmdUI* ui) { ui->SetCheck(1); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(XView, CView)
BEGIN_MESSAGE_MAP(XView, CView)
ON_COMMAND(kPlay, OnPlay)
ON_COMMAND(kLoop, OnLoop)
ON_UPDATE_COMMAND_UI(kLoop, OnUpdateLoop)
END_MESSAGE_MAP()

class SplitChild : public CMDIChildWnd {
  DECLARE_DYNCREATE(SplitChild)
 public:
  CSplitterWnd split;
  BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* context) override {
    return split.CreateStatic(this, 1, 2) && split.CreateView(0, 0, RUNTIME_CLASS(XView), CSize(150, 100), context) &&
           split.CreateView(0, 1, RUNTIME_CLASS(XView), CSize(100, 100), context);
  }
};
IMPLEMENT_DYNCREATE(SplitChild, CMDIChildWnd)

class XMain : public CMDIFrameWnd {
  DECLARE_DYNCREATE(XMain)
 public:
  CToolBar tools;
  CStatusBar status;

 protected:
  afx_msg void OnMore(NMHDR* nm, LRESULT* result) {
    Seen().push_back("dropdown " + std::to_string(reinterpret_cast<NMTOOLBARA*>(nm)->iItem));
    *result = TBDDRET_DEFAULT;
  }
  afx_msg void OnUpdateMore(CCmdUI* ui) { ui->Enable(TRUE); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(XMain, CMDIFrameWnd)
BEGIN_MESSAGE_MAP(XMain, CMDIFrameWnd)
ON_NOTIFY(TBN_DROPDOWN, AFX_IDW_TOOLBAR, OnMore)
ON_UPDATE_COMMAND_UI(kMore, OnUpdateMore)
END_MESSAGE_MAP()

std::vector<std::uint8_t> Strip(int count) {
  int w = 16 * count, h = 15, stride = (w * 3 + 3) & ~3;
  std::vector<std::uint8_t> d(40 + static_cast<size_t>(stride) * h, 0x80);
  std::fill(d.begin(), d.begin() + 40, 0);
  auto put32 = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(0, 40), put32(4, static_cast<std::uint32_t>(w)), put32(8, static_cast<std::uint32_t>(h));
  d[12] = 1, d[14] = 24;
  return d;
}

class X11Frames : public UiTest {
 protected:
  void SetUp() override {
    if (XvfbServer::FindProgram("Xvfb").empty() || XvfbServer::FindProgram("xdotool").empty())
      KV_MISSING_PEER("Xvfb or xdotool is not installed");
    ASSERT_TRUE(server.Start()) << "Xvfb did not start";
    setenv("DISPLAY", server.Name().c_str(), 1);
    ASSERT_TRUE(kv::ui::SelectBackendForTesting("x11"));
    UiTest::SetUp();
    Seen().clear();
    kv::ui::ResetResourcesForTesting();
    kv::ui::SetStringSource([](HMODULE, UINT id) -> std::optional<std::string> {
      if (id == kDoc) return std::string("\nSpur\n");
      if (id == kCpu) return std::string("CPU:00%");
      if (id == kMute) return std::string("MUTE");
      return std::nullopt;
    });
    std::vector<std::uint8_t> data;
    for (UINT v : {1u, 16u, 15u, 3u, kPlay, kLoop, kMore}) data.push_back(static_cast<std::uint8_t>(v)), data.push_back(static_cast<std::uint8_t>(v >> 8));
    kv::ui::RegisterToolBarResource(nullptr, kTools, data);
    kv::ui::RegisterBitmapResource(nullptr, kTools, Strip(3));
    probe = XOpenDisplay(server.Name().c_str());
    ASSERT_TRUE(probe);
  }
  void TearDown() override {
    if (server.Name().empty()) return;
    UiTest::TearDown();
    if (probe) XCloseDisplay(probe);
    kv::ui::ResetResourcesForTesting();
    kv::ui::SelectBackendForTesting("headless");
  }

  // A pixel of the screen as the X server shows it.
  COLORREF Screen(int x, int y) { return static_cast<COLORREF>(ScreenPixel(probe, x, y)); }
  bool ScreenShows(int x, int y, COLORREF c) {
    return PumpUntil([&] { return Screen(x, y) == c; }, 1000);
  }
  int Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> all{"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(all, server.Name(), "", nullptr);
  }
  static CPoint OnScreen(CWnd* w, CPoint p) {
    w->ClientToScreen(&p);
    return p;
  }

  XvfbServer server;
  Display* probe = nullptr;
};

}  // namespace

TEST_F(X11Frames, MdiFrameWithBarsAndASplitViewAnswersRealInput) {
  auto* frame = new XMain;
  HMENU menu = CreateMenu(), file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, kPlay, "&Wiedergabe");
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&Datei");
  ASSERT_TRUE(frame->CreateEx(0, nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE | FWS_ADDTOTITLE, 0, 0, 600, 400, nullptr, menu));
  ASSERT_TRUE(frame->tools.CreateEx(frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_TOOLTIPS));
  ASSERT_TRUE(frame->tools.LoadToolBar(kTools));
  frame->tools.GetToolBarCtrl().SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
  frame->tools.SetButtonStyle(1, TBBS_CHECKBOX);
  frame->tools.SetButtonStyle(2, TBBS_DROPDOWN);
  ASSERT_TRUE(frame->status.Create(frame));
  const UINT panes[] = {ID_SEPARATOR, kCpu, kMute};
  ASSERT_TRUE(frame->status.SetIndicators(panes, 3));
  frame->RecalcLayout();
  CWinApp app("X11");
  app.m_pMainWnd = frame;
  CMultiDocTemplate tpl(kDoc, RUNTIME_CLASS(XDoc), RUNTIME_CLASS(SplitChild), RUNTIME_CLASS(XView));
  ASSERT_TRUE(tpl.OpenDocumentFile(nullptr));
  auto* child = dynamic_cast<SplitChild*>(frame->MDIGetActive());
  ASSERT_TRUE(child);
  child->SetWindowPos(nullptr, 0, 0, 400, 250, SWP_NOMOVE | SWP_NOZORDER);
  CView* left = dynamic_cast<CView*>(child->split.GetPane(0, 0));
  ASSERT_TRUE(left);
  child->SetActiveView(left);
  frame->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
  Pump();

  // A click on the first button reaches the view through the command routing.
  CRect play, loop, more;
  frame->tools.GetItemRect(0, &play);
  frame->tools.GetItemRect(1, &loop);
  frame->tools.GetItemRect(2, &more);
  CPoint p = OnScreen(&frame->tools, play.CenterPoint());
  // The frame is on the screen before the mouse goes there.
  ASSERT_TRUE(ScreenShows(p.x - 8, p.y - 8, GetSysColor(COLOR_BTNFACE))) << std::hex << Screen(p.x - 8, p.y - 8) << " at " << std::dec << p.x << "," << p.y;
  ASSERT_EQ(Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"}), 0);
  ASSERT_TRUE(PumpUntil([] { return !Seen().empty(); }));
  EXPECT_EQ(Seen(), (Strings{"view play"}));

  // The arrow of the drop-down button notifies the frame.
  Seen().clear();
  p = OnScreen(&frame->tools, CPoint(more.right - 4, more.CenterPoint().y));
  ASSERT_EQ(Xdotool({"mousemove", std::to_string(p.x), std::to_string(p.y), "click", "1"}), 0);
  ASSERT_TRUE(PumpUntil([] { return !Seen().empty(); }));
  EXPECT_EQ(Seen(), (Strings{"dropdown " + std::to_string(kMore)}));

  // Dragging the splitter bar 50 pixels moves the edge of the right pane 50 pixels.
  CWnd* right = child->split.GetPane(0, 1);
  CRect before;
  right->GetWindowRect(&before);
  CPoint bar = OnScreen(&child->split, CPoint(before.left - 3 - OnScreen(&child->split, CPoint(0, 0)).x, 40));
  ASSERT_EQ(Xdotool({"mousemove", std::to_string(bar.x), std::to_string(bar.y), "mousedown", "1", "mousemove", std::to_string(bar.x + 25),
                     std::to_string(bar.y), "mousemove", std::to_string(bar.x + 50), std::to_string(bar.y), "mouseup", "1"}),
            0);
  ASSERT_TRUE(PumpUntil([&] {
    CRect now;
    right->GetWindowRect(&now);
    return now.left == before.left + 50;
  })) << "the pane edge did not follow the bar";

  // The picture on the screen: the checked button sunken, the status panes sunken, the
  // splitter bar at its new place.
  COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), face = GetSysColor(COLOR_BTNFACE);
  CPoint loopEdge = OnScreen(&frame->tools, loop.TopLeft());
  CPoint playEdge = OnScreen(&frame->tools, play.TopLeft());
  EXPECT_TRUE(frame->tools.GetToolBarCtrl().IsButtonChecked(kLoop));
  EXPECT_TRUE(ScreenShows(loopEdge.x + 3, loopEdge.y, shadow)) << std::hex << Screen(loopEdge.x + 3, loopEdge.y) << " at " << std::dec << loopEdge.x << "," << loopEdge.y;
  EXPECT_TRUE(ScreenShows(playEdge.x + 3, playEdge.y, face)) << std::hex << Screen(playEdge.x + 3, playEdge.y);
  CRect cpu;
  frame->status.GetItemRect(1, &cpu);
  CPoint paneEdge = OnScreen(&frame->status, cpu.TopLeft());
  EXPECT_TRUE(ScreenShows(paneEdge.x + 5, paneEdge.y, shadow)) << std::hex << Screen(paneEdge.x + 5, paneEdge.y);
  EXPECT_TRUE(ScreenShows(bar.x + 50, bar.y + 20, face)) << std::hex << Screen(bar.x + 50, bar.y + 20);
  EXPECT_TRUE(ScreenShows(bar.x, bar.y + 20, RGB(255, 255, 255))) << std::hex << Screen(bar.x, bar.y + 20);

  // Maximized, the child's buttons go into the frame's menu bar; its close button closes it.
  frame->MDIMaximize(child);
  Pump();
  std::vector<RECT> buttons = kv::ui::MdiBarButtonRects(*frame);
  ASSERT_EQ(buttons.size(), 3u);
  CRect wr;
  frame->GetWindowRect(&wr);
  CPoint close(wr.left + (buttons[2].left + buttons[2].right) / 2, wr.top + (buttons[2].top + buttons[2].bottom) / 2);
  EXPECT_TRUE(PumpUntil([&] { return Screen(close.x, close.y) != GetSysColor(COLOR_MENU); }, 1000));
  HWND childHwnd = child->m_hWnd;
  ASSERT_EQ(Xdotool({"mousemove", std::to_string(close.x), std::to_string(close.y), "click", "1"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(childHwnd); }));
  EXPECT_TRUE(kv::ui::MdiBarButtonRects(*frame).empty());
  frame->DestroyWindow();
  Pump();
}

TEST_F(X11Frames, CtrlF6CyclesTheChildrenAndCtrlF4ClosesTheActiveOne) {
  auto* frame = new XMain;
  ASSERT_TRUE(frame->CreateEx(0, nullptr, "kvtest mdi keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400, nullptr, nullptr));
  CWinApp app("X11");
  app.m_pMainWnd = frame;
  CMultiDocTemplate tpl(kDoc, RUNTIME_CLASS(XDoc), RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(XView));
  std::vector<CMDIChildWnd*> kids;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(tpl.OpenDocumentFile(nullptr));
    kids.push_back(frame->MDIGetActive());
  }
  Window xw = 0;
  ASSERT_TRUE(PumpUntil([&] {
    xw = FindTopByName(probe, "kvtest mdi keys");
    XWindowAttributes a{};
    return xw && XGetWindowAttributes(probe, xw, &a) && a.map_state == IsViewable;
  }));
  // No window manager: the keyboard goes to our window because the test says so.
  XSetInputFocus(probe, xw, RevertToParent, CurrentTime);
  XSync(probe, False);
  // The keys go through the application's loop (pre-translation first), so xdotool runs to its
  // end before anything is taken from the queue.
  auto press = [&](const char* keys, auto done) {
    pid_t pid = StartTool({"xdotool", "key", keys}, server.Name());
    if (pid <= 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) != pid) SleepBriefly();
    for (int i = 0; i < 2000; ++i) {
      MSG m;
      while (::PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) app.PumpMessage();
      if (done()) return true;
      SleepBriefly();
    }
    return false;
  };
  EXPECT_TRUE(press("ctrl+F6", [&] { return frame->MDIGetActive() == kids[1]; }));
  EXPECT_TRUE(press("ctrl+F6", [&] { return frame->MDIGetActive() == kids[0]; }));
  EXPECT_TRUE(press("ctrl+shift+F6", [&] { return frame->MDIGetActive() == kids[1]; }));
  EXPECT_TRUE(press("ctrl+F4", [&] { return tpl.GetDocuments().size() == 2u; }));
  EXPECT_TRUE(frame->MDIGetActive() != nullptr && frame->MDIGetActive() != kids[1]);
  frame->DestroyWindow();
  Pump();
}

#endif
