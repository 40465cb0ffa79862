// Frames with bars, MDI frames and children, document templates, docking and the bar state.
#include <filesystem>

#include "platform/ui/app.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/bars.h"
#include "platform/ui/mdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"
#include "platform/win/clock.h"
#include "platform/win/config.h"
#include "platform/win/registry.h"
#include "ui_test_util.h"

using namespace kvtest;
using Strings = std::vector<std::string>;
namespace t = kv::ui::testing;

namespace {

constexpr UINT kCmdPlay = 33001;
constexpr UINT kCmdStop = 33002;
constexpr UINT kCmdMenu = 33003;
constexpr UINT kCmdNobody = 33004;
constexpr UINT kDocResource = 700;
constexpr UINT kToolRes = 701;
constexpr UINT kIndicatorCpu = 33490;
constexpr UINT kIndicatorMute = 33491;

Strings& Seen() {
  static Strings s;
  return s;
}

class TestDoc : public CDocument {
  DECLARE_DYNCREATE(TestDoc)
};
IMPLEMENT_DYNCREATE(TestDoc, CDocument)

class TestView : public CView {
  DECLARE_DYNCREATE(TestView)
 public:
  void OnDraw(CDC* dc) override {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, RGB(255, 255, 255));
  }
  void OnActivateView(BOOL activate, CView* a, CView* d) override {
    Seen().push_back(std::string(activate ? "activate " : "deactivate ") + GetDocument()->GetTitle().GetString());
    CView::OnActivateView(activate, a, d);
  }

 protected:
  afx_msg void OnPlay() { Seen().push_back(std::string("view play ") + GetDocument()->GetTitle().GetString()); }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(TestView, CView)
BEGIN_MESSAGE_MAP(TestView, CView)
ON_COMMAND(kCmdPlay, OnPlay)
END_MESSAGE_MAP()

// Frames and views whose creation fails at each step, counting their deletions.
int& Deletions() {
  static int n = 0;
  return n;
}

class RefusingChild : public CMDIChildWnd {
  DECLARE_DYNCREATE(RefusingChild)
 public:
  ~RefusingChild() override { ++Deletions(); }
  BOOL PreCreateWindow(CREATESTRUCT&) override { return FALSE; }
};
IMPLEMENT_DYNCREATE(RefusingChild, CMDIChildWnd)

class ClientlessChild : public CMDIChildWnd {
  DECLARE_DYNCREATE(ClientlessChild)
 public:
  ~ClientlessChild() override { ++Deletions(); }
  BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext*) override { return FALSE; }
};
IMPLEMENT_DYNCREATE(ClientlessChild, CMDIChildWnd)

class KeptClientlessChild : public ClientlessChild {
  DECLARE_DYNCREATE(KeptClientlessChild)
 public:
  KeptClientlessChild() { m_bAutoDelete = FALSE; }
};
IMPLEMENT_DYNCREATE(KeptClientlessChild, ClientlessChild)

class CountedChild : public CMDIChildWnd {
  DECLARE_DYNCREATE(CountedChild)
 public:
  ~CountedChild() override { ++Deletions(); }
};
IMPLEMENT_DYNCREATE(CountedChild, CMDIChildWnd)

class RefusingView : public CView {
  DECLARE_DYNCREATE(RefusingView)
 public:
  ~RefusingView() override { ++Deletions(); }
  void OnDraw(CDC*) override {}
  BOOL PreCreateWindow(CREATESTRUCT&) override { return FALSE; }
};
IMPLEMENT_DYNCREATE(RefusingView, CView)

class MainFrame : public CMDIFrameWnd {
  DECLARE_DYNCREATE(MainFrame)
 public:
  CToolBar tools;
  CStatusBar status;

 protected:
  afx_msg void OnStop() { Seen().push_back("frame stop"); }
  afx_msg void OnDropDown(NMHDR* nm, LRESULT* result) {
    Seen().push_back("dropdown " + std::to_string(reinterpret_cast<NMTOOLBARA*>(nm)->iItem));
    *result = TBDDRET_DEFAULT;
  }
  DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(MainFrame, CMDIFrameWnd)
BEGIN_MESSAGE_MAP(MainFrame, CMDIFrameWnd)
ON_COMMAND(kCmdStop, OnStop)
ON_NOTIFY(TBN_DROPDOWN, AFX_IDW_TOOLBAR, OnDropDown)
END_MESSAGE_MAP()

// A 24-bit packed DIB of `count` 16 x 15 images, image i filled with colour `colours[i]`.
std::vector<std::uint8_t> ImageStrip(const std::vector<COLORREF>& colours) {
  int w = 16 * static_cast<int>(colours.size()), h = 15;
  int stride = (w * 3 + 3) & ~3;
  std::vector<std::uint8_t> d(40 + static_cast<size_t>(stride) * h);
  auto put32 = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(0, 40), put32(4, static_cast<std::uint32_t>(w)), put32(8, static_cast<std::uint32_t>(h));
  d[12] = 1, d[14] = 24;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      COLORREF c = colours[x / 16];
      size_t at = 40 + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
      d[at] = GetBValue(c), d[at + 1] = GetGValue(c), d[at + 2] = GetRValue(c);
    }
  return d;
}

std::vector<std::uint8_t> ToolData(const std::vector<UINT>& ids) {
  std::vector<std::uint8_t> d;
  auto word = [&](UINT v) { d.push_back(static_cast<std::uint8_t>(v)), d.push_back(static_cast<std::uint8_t>(v >> 8)); };
  word(1), word(16), word(15), word(static_cast<UINT>(ids.size()));
  for (UINT id : ids) word(id);
  return d;
}

class FramesTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Seen().clear();
    root_ = std::filesystem::temp_directory_path() / ("kvui_frames_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    kv::SetConfigRootForTesting(root_.string());
    kv::ui::ResetResourcesForTesting();
    kv::ui::SetStringSource([](HMODULE, UINT id) -> std::optional<std::string> {
      switch (id) {
        case kDocResource: return std::string("\nSpur\n");
        case kIndicatorCpu: return std::string("CPU:00%");
        case kIndicatorMute: return std::string("MUTE");
        case kCmdPlay: return std::string("Startet die Wiedergabe\nWiedergabe");
        case AFX_IDS_IDLEMESSAGE: return std::string("Bereit");
        default: return std::nullopt;
      }
    });
    kv::ui::RegisterToolBarResource(nullptr, kToolRes, ToolData({kCmdPlay, ID_SEPARATOR, kCmdStop, kCmdMenu}));
    kv::ui::RegisterBitmapResource(nullptr, kToolRes, ImageStrip({RGB(255, 0, 0), RGB(0, 128, 0), RGB(0, 0, 255)}));
  }
  void TearDown() override {
    UiTest::TearDown();
    kv::ui::ResetResourcesForTesting();
    kv::SetConfigRootForTesting("");
    std::filesystem::remove_all(root_);
  }

  // A main frame 600 x 400 with a loaded tool bar and a three-pane status bar.
  MainFrame* MakeMain() {
    auto* f = new MainFrame;
    EXPECT_TRUE(f->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE | FWS_ADDTOTITLE, CRect(0, 0, 600, 400)));
    EXPECT_TRUE(f->tools.CreateEx(f, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP));
    EXPECT_TRUE(f->tools.LoadToolBar(kToolRes));
    f->tools.GetToolBarCtrl().SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
    f->tools.SetButtonStyle(f->tools.CommandToIndex(kCmdMenu), TBBS_DROPDOWN);
    EXPECT_TRUE(f->status.Create(f));
    const UINT ids[] = {ID_SEPARATOR, kIndicatorCpu, kIndicatorMute};
    EXPECT_TRUE(f->status.SetIndicators(ids, 3));
    f->RecalcLayout();
    app_.m_pMainWnd = f;
    return f;
  }

  std::filesystem::path root_;
  CWinApp app_{"Korvanta"};
};

CRect ClientRectIn(HWND h, HWND parent) {
  CRect r;
  GetWindowRect(h, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace

TEST_F(FramesTest, BarsTakeTheirStripsAndTheMainPaneGetsTheRest) {
  MainFrame* f = MakeMain();
  CRect client;
  f->GetClientRect(&client);
  CRect tools = ClientRectIn(f->tools, *f), status = ClientRectIn(f->status, *f), pane = ClientRectIn(f->m_hWndMDIClient, *f);
  // The status bar was made after the tool bar, so the tool bar keeps the whole top row.
  EXPECT_EQ(tools, CRect(0, 0, client.right, tools.bottom));
  EXPECT_EQ(tools.Height(), 21 + 1);  // button and bottom border
  EXPECT_EQ(status, CRect(0, client.bottom - status.Height(), client.right, client.bottom));
  EXPECT_GT(status.Height(), 10);
  EXPECT_EQ(pane, CRect(0, tools.bottom, client.right, status.top));

  // A hidden bar gives its strip back.
  f->ShowControlBar(&f->tools, FALSE, FALSE);
  EXPECT_EQ(ClientRectIn(f->m_hWndMDIClient, *f).top, 0);
  f->ShowControlBar(&f->tools, TRUE, TRUE);  // delayed: the next idle update lays out
  EXPECT_EQ(ClientRectIn(f->m_hWndMDIClient, *f).top, 0);
  f->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
  EXPECT_EQ(ClientRectIn(f->m_hWndMDIClient, *f).top, tools.bottom);
  EXPECT_EQ(f->GetControlBar(AFX_IDW_STATUS_BAR), &f->status);
}

TEST_F(FramesTest, StatusPanesStretchTakeTextsAndDrawOwnerDrawnPanes) {
  struct DrawnBar : CStatusBar {
    std::vector<std::pair<UINT, CRect>> drawn;
    void DrawItem(LPDRAWITEMSTRUCT dis) override { drawn.emplace_back(dis->itemID, CRect(dis->rcItem)); }
  };
  auto* f = new CFrameWnd;
  ASSERT_TRUE(f->Create(nullptr, "F", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 500, 300)));
  DrawnBar bar;
  ASSERT_TRUE(bar.Create(f));
  const UINT ids[] = {ID_SEPARATOR, kIndicatorCpu, kIndicatorMute};
  ASSERT_TRUE(bar.SetIndicators(ids, 3));
  EXPECT_EQ(bar.GetPaneText(1), "CPU:00%");
  EXPECT_EQ(bar.CommandToIndex(kIndicatorMute), 2);
  bar.SetPaneInfo(1, kIndicatorCpu, SBPS_NORMAL, 40);
  bar.SetPaneInfo(2, kIndicatorMute, SBT_OWNERDRAW, 30);
  f->RecalcLayout();
  CRect client, p0, p1, p2;
  bar.GetClientRect(&client);
  bar.GetItemRect(0, &p0), bar.GetItemRect(1, &p1), bar.GetItemRect(2, &p2);
  // Fixed panes keep their widths at the right; the first stretches over the rest.
  EXPECT_EQ(p2.right, client.right);
  EXPECT_EQ(p1.Width(), p2.Width() + 10);
  EXPECT_EQ(p0.left, 0);
  EXPECT_GT(p0.Width(), 300);
  EXPECT_LT(p0.right, p1.left);
  bar.UpdateWindow();
  ASSERT_FALSE(bar.drawn.empty());
  EXPECT_EQ(bar.drawn.back().first, 2u);
  EXPECT_TRUE(p2.PtInRect(bar.drawn.back().second.CenterPoint()));
  // The message line: a frame's text goes to pane 0.
  f->SetMessageText("Bereit");
  EXPECT_EQ(bar.GetPaneText(0), "Bereit");
  // No update handler for the indicators: they are disabled, their text stays but is not shown.
  bar.SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
  EXPECT_TRUE(bar.GetPaneStyle(1) & SBPS_DISABLED);
  f->DestroyWindow();
}

TEST_F(FramesTest, ToolBarButtonsRouteToTheActiveViewAndTheDropDownArrowNotifies) {
  MainFrame* f = MakeMain();
  CMultiDocTemplate tpl(kDocResource, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(TestView));
  ASSERT_TRUE(tpl.OpenDocumentFile(nullptr));
  EXPECT_EQ(f->tools.GetCount(), 4);
  EXPECT_EQ(f->tools.GetItemID(1), ID_SEPARATOR);
  CRect play, menu;
  f->tools.GetItemRect(0, &play);
  f->tools.GetItemRect(3, &menu);
  EXPECT_EQ(play.Width(), 23);
  EXPECT_EQ(menu.Width(), 23 + 14);  // with its arrow
  Seen().clear();
  t::Click(f->tools, play.CenterPoint().x, play.CenterPoint().y);
  t::Click(f->tools, play.right + 4, play.CenterPoint().y);  // the separator does nothing
  CRect stop;
  f->tools.GetItemRect(2, &stop);
  t::Click(f->tools, stop.CenterPoint().x, stop.CenterPoint().y);
  t::Click(f->tools, menu.right - 4, menu.CenterPoint().y);
  Pump();
  EXPECT_EQ(Seen(), (Strings{"view play Spur1", "frame stop", "dropdown 33003"}));

  // Idle update: a command nobody handles is disabled; one with a handler stays enabled.
  f->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
  EXPECT_TRUE(f->tools.GetToolBarCtrl().IsButtonEnabled(kCmdPlay));
  EXPECT_FALSE(f->tools.GetToolBarCtrl().IsButtonEnabled(kCmdMenu));
  // A disabled button ignores clicks.
  Seen().clear();
  t::Click(f->tools, menu.CenterPoint().x - 7, menu.CenterPoint().y);
  Pump();
  EXPECT_TRUE(Seen().empty());
}

TEST_F(FramesTest, ToolBarButtonsShowTheirTipAndTheirPromptInTheMessageLine) {
  kv::ManualClock clock(10000);
  kv::ScopedClockForTesting use(clock);
  MainFrame* f = MakeMain();
  f->tools.SetBarStyle(f->tools.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY);
  CRect play;
  f->tools.GetItemRect(0, &play);
  t::MoveMouse(f->tools, play.CenterPoint().x, play.CenterPoint().y);
  Pump();
  EXPECT_EQ(f->status.GetPaneText(0), "Startet die Wiedergabe");
  clock.Advance(600);
  Pump();
  HWND tip = FindWindowA(TOOLTIPS_CLASSA, nullptr);
  ASSERT_TRUE(tip);
  EXPECT_TRUE(IsWindowVisible(tip));
  char text[80] = {};
  GetWindowTextA(tip, text, sizeof text);
  EXPECT_STREQ(text, "Wiedergabe");
  // Leaving the bar: the tip goes and the message line is at rest again.
  t::MoveMouse(f->m_hWndMDIClient, 100, 100);
  Pump();
  f->tools.SendMessage(WM_MOUSELEAVE);
  Pump();
  EXPECT_FALSE(IsWindowVisible(tip));
  EXPECT_EQ(f->status.GetPaneText(0), "Bereit");
}

// A docked bar sits in a dock bar and a floating one in a small frame of its own: both still tell
// the frame's message line and show their tips; a bar whose tips are switched off shows none.
TEST_F(FramesTest, DockedAndFloatingBarsTellTheFramesMessageLineAndTipsFollowTheStyle) {
  kv::ManualClock clock(10000);
  kv::ScopedClockForTesting use(clock);
  MainFrame* f = MakeMain();
  f->tools.SetBarStyle(f->tools.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY);
  f->tools.EnableDocking(CBRS_ALIGN_ANY);
  f->EnableDocking(CBRS_ALIGN_ANY);
  HWND tip = nullptr;
  const auto hoverPlay = [&] {
    CRect play;
    f->tools.GetItemRect(0, &play);
    f->status.SetPaneText(0, "");
    t::MoveMouse(f->tools, play.CenterPoint().x, play.CenterPoint().y);
    Pump();
    clock.Advance(600);
    Pump();
    tip = FindWindowA(TOOLTIPS_CLASSA, nullptr);
  };
  const auto leave = [&] {
    f->tools.SendMessage(WM_MOUSELEAVE);
    Pump();
  };
  for (const bool floating : {false, true}) {
    SCOPED_TRACE(floating ? "floating" : "docked");
    if (floating) f->FloatControlBar(&f->tools, CPoint(100, 100));
    else f->DockControlBar(&f->tools, AFX_IDW_DOCKBAR_TOP);
    f->RecalcLayout();
    Pump();
    ASSERT_NE(::GetParent(f->tools), f->m_hWnd);
    hoverPlay();
    EXPECT_EQ(f->status.GetPaneText(0), "Startet die Wiedergabe");
    ASSERT_TRUE(tip);
    EXPECT_TRUE(IsWindowVisible(tip));
    char text[80] = {};
    GetWindowTextA(tip, text, sizeof text);
    EXPECT_STREQ(text, "Wiedergabe");
    leave();
  }
  f->tools.SetBarStyle(f->tools.GetBarStyle() & ~CBRS_TOOLTIPS);
  hoverPlay();
  EXPECT_EQ(f->status.GetPaneText(0), "Startet die Wiedergabe") << "the prompt stays";
  EXPECT_TRUE(tip == nullptr || !IsWindowVisible(tip));
  leave();
}

TEST_F(FramesTest, ButtonInfoInsertAndSeparatorsHostingControls) {
  MainFrame* f = MakeMain();
  CToolBarCtrl& ctrl = f->tools.GetToolBarCtrl();
  TBBUTTON b{};
  b.iBitmap = 2, b.idCommand = kCmdNobody, b.fsState = TBSTATE_ENABLED, b.fsStyle = TBSTYLE_CHECK;
  ASSERT_TRUE(ctrl.InsertButton(1, &b));
  EXPECT_EQ(ctrl.GetButtonCount(), 5);
  EXPECT_EQ(ctrl.CommandToIndex(kCmdNobody), 1);

  char text[80] = "Wert";
  TBBUTTONINFOA info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_IMAGE | TBIF_STYLE | TBIF_TEXT | TBIF_LPARAM;
  info.iImage = 0, info.fsStyle = TBSTYLE_CHECK, info.pszText = text, info.lParam = 77;
  ASSERT_TRUE(ctrl.SetButtonInfo(kCmdNobody, &info));
  TBBUTTONINFOA back{};
  char got[8] = {};
  back.cbSize = sizeof back;
  back.dwMask = TBIF_IMAGE | TBIF_TEXT | TBIF_LPARAM | TBIF_STATE | TBIF_SIZE;
  back.pszText = got, back.cchText = 3;
  EXPECT_EQ(ctrl.GetButtonInfo(kCmdNobody, &back), 1);
  EXPECT_EQ(back.iImage, 0);
  EXPECT_EQ(back.lParam, 77u);
  EXPECT_STREQ(got, "We");  // cut to the buffer
  EXPECT_EQ(back.cx, 23);
  back.cbSize = 4;  // an older, shorter record is refused
  EXPECT_EQ(ctrl.GetButtonInfo(kCmdNobody, &back), -1);

  // A check button toggles on each click.
  CRect r;
  f->tools.GetItemRect(1, &r);
  t::Click(f->tools, r.CenterPoint().x, r.CenterPoint().y);
  Pump();
  EXPECT_TRUE(ctrl.IsButtonChecked(kCmdNobody));
  t::Click(f->tools, r.CenterPoint().x, r.CenterPoint().y);
  Pump();
  EXPECT_FALSE(ctrl.IsButtonChecked(kCmdNobody));

  // A separator widened to host a control: the bar grows by the difference.
  CSize before = f->tools.CalcFixedLayout(FALSE, TRUE);
  f->tools.SetButtonInfo(2, 1234, TBBS_SEPARATOR, 100);
  CRect sep;
  f->tools.GetItemRect(2, &sep);
  EXPECT_EQ(sep.Width(), 100);
  EXPECT_EQ(f->tools.CalcFixedLayout(FALSE, TRUE).cx, before.cx + 100 - 8);
}

// The mouse moves and sizes a child frame by its caption and borders, Escape puts it back, and a
// double click on the caption maximises and restores it.
TEST_F(FramesTest, AFrameOrViewWhoseCreationFailsIsDeletedExactlyOnce) {
  MakeMain();
  struct Case {
    const char* what;
    const CRuntimeClass* frame;
    const CRuntimeClass* view;
    int deletions;
  };
  const Case cases[] = {
      {"frame refusing its window", RUNTIME_CLASS(RefusingChild), RUNTIME_CLASS(TestView), 1},
      {"frame whose client fails", RUNTIME_CLASS(ClientlessChild), RUNTIME_CLASS(TestView), 1},
      {"frame that does not delete itself", RUNTIME_CLASS(KeptClientlessChild), RUNTIME_CLASS(TestView), 1},
      {"view refusing its window", RUNTIME_CLASS(CountedChild), RUNTIME_CLASS(RefusingView), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Deletions() = 0;
    CMultiDocTemplate tpl(kDocResource, RUNTIME_CLASS(TestDoc), c.frame, c.view);
    EXPECT_EQ(tpl.OpenDocumentFile(nullptr), nullptr);
    EXPECT_EQ(Deletions(), c.deletions);
    EXPECT_TRUE(tpl.GetDocuments().empty());
  }
}

TEST_F(FramesTest, TheMouseMovesSizesAndMaximisesAChildFrame) {
  MainFrame* f = MakeMain();
  CMultiDocTemplate tpl(kDocResource, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(TestView));
  ASSERT_TRUE(tpl.OpenDocumentFile(nullptr));
  CMDIChildWnd* child = f->MDIGetActive();
  ASSERT_TRUE(child);
  child->SetWindowPos(nullptr, 10, 10, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  HWND client = f->m_hWndMDIClient;
  auto placed = [&] {
    CRect r;
    child->GetWindowRect(&r);
    POINT corner{r.left, r.top};
    ::ScreenToClient(client, &corner);
    return CRect(corner.x, corner.y, corner.x + r.Width(), corner.y + r.Height());
  };
  // Presses at `from` (the MDI client's coordinates); once the drag's loop waits, the pointer goes
  // to each of `path` and the button is released there (or Escape is pressed).
  auto drag = [&](POINT from, std::vector<POINT> path, bool escape) {
    std::size_t step = 0;
    kv::ui::testing::SetModalDriver([&](HWND) {
      if (step < path.size()) {
        t::MoveMouse(client, path[step].x, path[step].y);
      } else if (step == path.size()) {
        if (escape) {
          t::TypeKey(VK_ESCAPE);
        } else {
          t::ReleaseMouse(client, path.back().x, path.back().y);
        }
      } else {
        return false;
      }
      ++step;
      return true;
    });
    t::PressMouse(client, from.x, from.y);
    Pump();
    kv::ui::testing::SetModalDriver(nullptr);
    if (!escape) {
      t::ReleaseMouse(client, path.back().x, path.back().y);
      Pump();
    }
  };
  const int frame = ::GetSystemMetrics(SM_CXFRAME), caption = ::GetSystemMetrics(SM_CYCAPTION);
  // The bottom-right corner, 100 to the right and 50 down.
  drag({10 + 300 - 1, 10 + 200 - 1}, {{350, 230}, {409, 259}}, false);
  EXPECT_EQ(placed(), CRect(10, 10, 410, 260));
  // The caption: the whole frame follows, its size kept.
  const POINT grip{60, 10 + frame + caption / 2};
  drag(grip, {{grip.x + 30, grip.y + 20}}, false);
  EXPECT_EQ(placed(), CRect(40, 30, 440, 280));
  // The left border cannot make the frame narrower than its least width.
  drag({40, 150}, {{1000, 150}}, false);
  EXPECT_EQ(placed().right, 440);
  EXPECT_EQ(placed().Width(), ::GetSystemMetrics(SM_CXMIN));
  child->SetWindowPos(nullptr, 40, 30, 400, 250, SWP_NOZORDER | SWP_NOACTIVATE);
  // Escape puts it back where it was.
  const POINT grip2{90, 30 + frame + caption / 2};
  drag(grip2, {{grip2.x + 70, grip2.y + 40}}, true);
  EXPECT_EQ(placed(), CRect(40, 30, 440, 280));

  // A double click on the caption maximises the child, also again once it is restored.
  t::Click(client, grip2.x, grip2.y);
  t::Click(client, grip2.x, grip2.y);
  Pump();
  EXPECT_TRUE(child->IsZoomed());
  CRect whole;
  ::GetClientRect(client, &whole);
  EXPECT_LE(placed().left, 0);
  EXPECT_GE(placed().right, whole.right);
  f->MDIRestore(child);
  Pump();
  EXPECT_FALSE(child->IsZoomed());
  EXPECT_EQ(placed(), CRect(40, 30, 440, 280));
  t::Click(client, grip2.x, grip2.y);
  t::Click(client, grip2.x, grip2.y);
  Pump();
  EXPECT_TRUE(child->IsZoomed());
}

TEST_F(FramesTest, MdiChildrenActivateMaximizeAndPassActivationOn) {
  MainFrame* f = MakeMain();
  CMultiDocTemplate tpl(kDocResource, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(TestView));
  CDocument* d1 = tpl.OpenDocumentFile(nullptr);
  CDocument* d2 = tpl.OpenDocumentFile(nullptr);
  ASSERT_TRUE(d1 && d2);
  EXPECT_EQ(d1->GetTitle(), "Spur1");
  EXPECT_EQ(d2->GetTitle(), "Spur2");
  CMDIChildWnd* c2 = f->MDIGetActive();
  ASSERT_TRUE(c2);
  EXPECT_EQ(c2->GetActiveDocument(), d2);
  EXPECT_EQ(f->GetActiveDocument(), d2);
  CString title;
  f->GetWindowText(title);
  EXPECT_EQ(title, "Haupt - Spur2");

  // Commands reach the active child's view.
  Seen().clear();
  f->SendMessage(WM_COMMAND, kCmdPlay, 0);
  EXPECT_EQ(Seen(), (Strings{"view play Spur2"}));

  Seen().clear();
  f->MDINext();
  CMDIChildWnd* c1 = f->MDIGetActive();
  ASSERT_NE(c1, c2);
  EXPECT_EQ(c1->GetActiveDocument(), d1);
  EXPECT_EQ(Seen(), (Strings{"deactivate Spur2", "activate Spur1"}));

  // Maximized: the child's client area is the whole client window, and the next child to be
  // activated (or made) is maximized in its place.
  f->MDIMaximize(c1);
  BOOL maximized = FALSE;
  EXPECT_EQ(f->MDIGetActive(&maximized), c1);
  EXPECT_TRUE(maximized);
  CRect clientArea, childClient;
  ::GetClientRect(f->m_hWndMDIClient, &clientArea);
  c1->GetClientRect(&childClient);
  EXPECT_EQ(childClient.Size(), clientArea.Size());
  CPoint origin(0, 0);
  c1->ClientToScreen(&origin);
  ::ScreenToClient(f->m_hWndMDIClient, &origin);
  EXPECT_EQ(origin, CPoint(0, 0));
  f->MDIActivate(c2);
  EXPECT_TRUE(c2->IsZoomed());
  EXPECT_FALSE(c1->IsZoomed());

  // The frame grows: the maximized child follows.
  f->SetWindowPos(nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
  ::GetClientRect(f->m_hWndMDIClient, &clientArea);
  c2->GetClientRect(&childClient);
  EXPECT_EQ(childClient.Size(), clientArea.Size());

  // Closing the active child's document activates the other, still maximized.
  d2->OnCloseDocument();
  EXPECT_EQ(f->MDIGetActive(&maximized), c1);
  EXPECT_TRUE(maximized);
  f->MDIRestore(c1);
  EXPECT_FALSE(c1->IsZoomed());
  EXPECT_EQ(tpl.GetDocuments().size(), 1u);
}

namespace {

constexpr UINT kMainMenu = 720, kTrackMenu = 721, kEventMenu = 722;

std::string FirstPopup(HWND frame) {
  char text[64] = "";
  ::GetMenuStringA(::GetMenu(frame), 0, text, sizeof text, MF_BYPOSITION);
  return text;
}

// A main frame with its own menu "&Datei" / "&Fenster" / "&Hilfe" and two templates whose
// frames share menus of their own.
void RegisterMdiMenus() {
  using Item = kv::ui::MenuTemplateItem;
  auto bar = [](const char* first) {
    return std::vector<Item>{{first, 0, 0, {{"&Neu", kCmdPlay, 0, {}}}},
                             {"&Fenster", 0, 0, {{"&Überlappend", ID_WINDOW_CASCADE, 0, {}}}},
                             {"&Hilfe", 0, 0, {{"&Info", kCmdStop, 0, {}}}}};
  };
  kv::ui::RegisterMenuTemplate(nullptr, kMainMenu, bar("&Datei"));
  kv::ui::RegisterMenuTemplate(nullptr, kTrackMenu, bar("&Spur…"));
  kv::ui::RegisterMenuTemplate(nullptr, kEventMenu, bar("&Ereignis…"));
}

// Runs the queue through the application, as its message loop does (pre-translation first).
void PumpApp(CWinThread& app) {
  MSG m;
  while (::PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE)) app.PumpMessage();
}

}  // namespace

TEST_F(FramesTest, ActiveChildShowsItsTemplatesMenuAndTheLastClosedGivesTheFramesBack) {
  RegisterMdiMenus();
  auto* f = new MainFrame;
  ASSERT_TRUE(f->Create(nullptr, "Haupt", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 600, 400), nullptr, MAKEINTRESOURCEA(kMainMenu)));
  app_.m_pMainWnd = f;
  HMENU own = ::GetMenu(f->m_hWnd);
  EXPECT_EQ(FirstPopup(*f), "&Datei");
  CMultiDocTemplate tracks(kTrackMenu, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(TestView));
  CMultiDocTemplate events(kEventMenu, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(TestView));
  ASSERT_TRUE(tracks.m_hMenuShared && events.m_hMenuShared);
  CDocument* track = tracks.OpenDocumentFile(nullptr);
  ASSERT_TRUE(track);
  EXPECT_EQ(FirstPopup(*f), "&Spur…");
  EXPECT_EQ(::GetMenu(f->m_hWnd), tracks.m_hMenuShared);
  CDocument* event = events.OpenDocumentFile(nullptr);
  ASSERT_TRUE(event);
  EXPECT_EQ(FirstPopup(*f), "&Ereignis…");
  f->MDINext();
  EXPECT_EQ(FirstPopup(*f), "&Spur…");
  // The window menu follows the frame menu: the client lists children in the template's pop-up.
  EXPECT_EQ(f->GetWindowMenuPopup(tracks.m_hMenuShared), ::GetSubMenu(tracks.m_hMenuShared, 1));

  // Closing the active one shows the next one's menu; closing the last, the frame's own.
  track->OnCloseDocument();
  EXPECT_EQ(FirstPopup(*f), "&Ereignis…");
  event->OnCloseDocument();
  EXPECT_EQ(f->MDIGetActive(), nullptr);
  EXPECT_EQ(::GetMenu(f->m_hWnd), own);
  EXPECT_EQ(FirstPopup(*f), "&Datei");

  // WM_MDISETMENU: wParam replaces the frame menu and the old one comes back; null keeps it.
  HMENU other = ::CreateMenu();
  ::AppendMenuA(other, MF_STRING, kCmdPlay, "&Sperren");
  EXPECT_EQ(reinterpret_cast<HMENU>(::SendMessageA(f->m_hWndMDIClient, WM_MDISETMENU, reinterpret_cast<WPARAM>(other), 0)), own);
  EXPECT_EQ(::GetMenu(f->m_hWnd), other);
  EXPECT_EQ(reinterpret_cast<HMENU>(::SendMessageA(f->m_hWndMDIClient, WM_MDISETMENU, 0, 0)), other);
  EXPECT_EQ(::GetMenu(f->m_hWnd), other);
  CMenu* back = f->MDISetMenu(CMenu::FromHandle(own), nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->m_hMenu, other);
  EXPECT_EQ(::GetMenu(f->m_hWnd), own);
  ::DestroyMenu(other);
  f->DestroyWindow();
}

TEST_F(FramesTest, CtrlF6CyclesTheChildrenAndCtrlF4ClosesTheActiveOne) {
  MainFrame* f = MakeMain();
  CMultiDocTemplate tpl(kDocResource, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(TestView));
  std::vector<CMDIChildWnd*> kids;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(tpl.OpenDocumentFile(nullptr));
    kids.push_back(f->MDIGetActive());
  }
  auto keys = [&](std::vector<UINT> held, UINT key) {
    // The keys go to the focus, the active child's view.
    if (CView* v = f->MDIGetActive()->GetActiveView()) v->SetFocus();
    for (UINT h : held) t::PressKey(h);
    t::TypeKey(key);
    for (UINT h : held) t::ReleaseKey(h);
    PumpApp(app_);
  };
  keys({VK_CONTROL}, VK_F6);
  EXPECT_EQ(f->MDIGetActive(), kids[1]);
  keys({VK_CONTROL}, VK_F6);
  EXPECT_EQ(f->MDIGetActive(), kids[0]);
  keys({VK_CONTROL, VK_SHIFT}, VK_F6);
  EXPECT_EQ(f->MDIGetActive(), kids[1]);
  // F6 and F4 alone pass.
  keys({}, VK_F6);
  keys({}, VK_F4);
  EXPECT_EQ(f->MDIGetActive(), kids[1]);
  EXPECT_EQ(tpl.GetDocuments().size(), 3u);
  keys({VK_CONTROL}, VK_F4);
  EXPECT_EQ(tpl.GetDocuments().size(), 2u);
  EXPECT_NE(f->MDIGetActive(), nullptr);
  EXPECT_NE(f->MDIGetActive(), kids[1]);
}

TEST_F(FramesTest, ClickingAnInactiveChildActivatesIt) {
  MainFrame* f = MakeMain();
  CMultiDocTemplate tpl(kDocResource, RUNTIME_CLASS(TestDoc), RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(TestView));
  tpl.OpenDocumentFile(nullptr);
  CMDIChildWnd* c1 = f->MDIGetActive();
  tpl.OpenDocumentFile(nullptr);
  CMDIChildWnd* c2 = f->MDIGetActive();
  f->MDITile(MDITILE_VERTICAL);
  CRect r1 = ClientRectIn(*c1, f->m_hWndMDIClient), r2 = ClientRectIn(*c2, f->m_hWndMDIClient);
  EXPECT_FALSE(CRect().IntersectRect(&r1, &r2));
  CView* v1 = c1->GetActiveView();
  ASSERT_TRUE(v1);
  t::Click(*v1, 5, 5);
  Pump();
  EXPECT_EQ(f->MDIGetActive(), c1);
  EXPECT_EQ(GetFocus(), v1->m_hWnd);
}

TEST_F(FramesTest, WindowPlacementRoundTripsAsItsStoredBytes) {
  auto* f = new CFrameWnd;
  ASSERT_TRUE(f->Create(nullptr, "P", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(30, 40, 330, 240)));
  WINDOWPLACEMENT wp{};
  ASSERT_TRUE(f->GetWindowPlacement(&wp));
  EXPECT_EQ(wp.length, 44u);
  std::uint8_t stored[44];
  std::memcpy(stored, &wp, sizeof stored);
  WINDOWPLACEMENT back{};
  std::memcpy(&back, stored, sizeof back);
  back.rcNormalPosition = RECT{50, 60, 450, 360};
  back.showCmd = SW_SHOWMAXIMIZED;
  ASSERT_TRUE(f->SetWindowPlacement(&back));
  EXPECT_TRUE(f->IsZoomed());
  WINDOWPLACEMENT now{};
  f->GetWindowPlacement(&now);
  EXPECT_EQ(CRect(now.rcNormalPosition), CRect(50, 60, 450, 360));
  EXPECT_EQ(now.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  f->ShowWindow(SW_RESTORE);
  CRect r;
  f->GetWindowRect(&r);
  EXPECT_EQ(r, CRect(50, 60, 450, 360));
  f->DestroyWindow();
}

TEST_F(FramesTest, ModalStateDisablesTheFrameAndItsFloatingBarsUntilTheLastEnd) {
  MainFrame* f = MakeMain();
  f->tools.EnableDocking(CBRS_ALIGN_ANY);
  f->EnableDocking(CBRS_ALIGN_ANY);
  f->FloatControlBar(&f->tools, CPoint(100, 100));
  ASSERT_TRUE(f->tools.IsFloating());
  HWND mini = ::GetAncestor(f->tools, GA_ROOT);
  ASSERT_NE(mini, f->m_hWnd);
  EXPECT_EQ(::GetWindow(mini, GW_OWNER), f->m_hWnd);
  f->BeginModalState();
  f->BeginModalState();
  EXPECT_FALSE(f->IsWindowEnabled());
  EXPECT_FALSE(::IsWindowEnabled(mini));
  f->EndModalState();
  EXPECT_TRUE(f->InModalState());
  EXPECT_FALSE(f->IsWindowEnabled());
  f->EndModalState();
  EXPECT_TRUE(f->IsWindowEnabled());
  EXPECT_TRUE(::IsWindowEnabled(mini));
  EXPECT_EQ(f->GetModalStackCount(), 0);
}

namespace {
class DockFixture : public FramesTest {
 protected:
  // Three docked tool bars, ids 0xE808.., all on the top dock bar in one row.
  void SetUp() override {
    FramesTest::SetUp();
    frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, "Dock", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 640, 400)));
    frame->EnableDocking(CBRS_ALIGN_ANY);
    for (int i = 0; i < 3; ++i) {
      bars[i] = new CToolBar;
      bars[i]->m_bAutoDelete = TRUE;
      ASSERT_TRUE(bars[i]->CreateEx(frame, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), 0xE808 + i));
      ASSERT_TRUE(bars[i]->LoadToolBar(kToolRes));
      bars[i]->EnableDocking(CBRS_ALIGN_ANY);
    }
    frame->DockControlBar(bars[0]);
    DockLeftOf(bars[1], bars[0]);
    DockLeftOf(bars[2], bars[1]);
  }

  // The docking of a bar to the right of its neighbour, as the main frame does it.
  void DockLeftOf(CControlBar* bar, CControlBar* left) {
    frame->RecalcLayout();
    CRect r;
    left->GetWindowRect(&r);
    CSize size = bar->CalcFixedLayout(FALSE, TRUE);
    CRect frameRect;
    frame->GetWindowRect(&frameRect);
    if (r.right + size.cx >= frameRect.right) r.OffsetRect(-r.left, r.Height() + 1);
    else r.OffsetRect(1, 0);
    frame->DockControlBar(bar, static_cast<UINT>(left->m_pDockBar->GetDlgCtrlID()), &r);
  }

  CDockBar* Top() { return dynamic_cast<CDockBar*>(frame->GetControlBar(AFX_IDW_DOCKBAR_TOP)); }

  CFrameWnd* frame = nullptr;
  CToolBar* bars[3] = {};
};
}  // namespace

TEST_F(DockFixture, DockingRightOfABarKeepsOneRowAndANarrowFrameStartsANewOne) {
  CDockBar* top = Top();
  ASSERT_TRUE(top);
  EXPECT_EQ(top->m_rows.size(), 1u);
  EXPECT_EQ(top->FindRow(bars[2]), 0);
  CRect r0, r1;
  bars[0]->GetWindowRect(&r0);
  bars[1]->GetWindowRect(&r1);
  EXPECT_EQ(r1.top, r0.top);
  EXPECT_GE(r1.left, r0.right);
  // The frame's pane starts below the row.
  CRect left;
  frame->GetClientRectLeftOver(&left);
  EXPECT_EQ(left.top, r0.Height());

  // A bar that would pass the frame's right edge goes to a new row.
  frame->SetWindowPos(nullptr, 0, 0, 200, 400, SWP_NOMOVE | SWP_NOZORDER);
  DockLeftOf(bars[2], bars[1]);
  EXPECT_EQ(top->m_rows.size(), 2u);
  EXPECT_EQ(top->FindRow(bars[2]), 1);
  frame->GetClientRectLeftOver(&left);
  EXPECT_EQ(left.top, 2 * r0.Height());
  // Docked on the left side, a bar stands upright.
  frame->DockControlBar(bars[0], AFX_IDW_DOCKBAR_LEFT);
  CRect upright;
  bars[0]->GetWindowRect(&upright);
  EXPECT_GT(upright.Height(), upright.Width());
}

TEST_F(DockFixture, BarStateRestoresPlacesAndDropsBarsThatAreGone) {
  frame->ShowControlBar(bars[1], FALSE, FALSE);
  CRect r2;
  bars[2]->GetWindowRect(&r2);
  frame->SaveBarState("ToolBars0.94");

  // Shuffle: all bars on the bottom, all visible.
  for (auto* b : bars) frame->DockControlBar(b, AFX_IDW_DOCKBAR_BOTTOM);
  frame->ShowControlBar(bars[1], TRUE, FALSE);
  EXPECT_EQ(Top()->m_rows.size(), 0u);

  frame->LoadBarState("ToolBars0.94");
  EXPECT_EQ(Top()->FindRow(bars[0]), 0);
  EXPECT_EQ(Top()->FindRow(bars[2]), 0);
  EXPECT_FALSE(bars[1]->IsWindowVisible());
  CRect again;
  bars[2]->GetWindowRect(&again);
  EXPECT_EQ(again.left, r2.left);

  // A saved bar that no longer exists is dropped; the others still load.
  frame->SaveBarState("ToolBars0.94");
  bars[0]->DestroyWindow();
  frame->DockControlBar(bars[2], AFX_IDW_DOCKBAR_BOTTOM);
  frame->LoadBarState("ToolBars0.94");
  EXPECT_EQ(Top()->FindRow(bars[2]), 0);
  EXPECT_EQ(frame->GetControlBar(0xE808), nullptr);
}

TEST_F(DockFixture, FloatingBarsKeepTheirPlaceThroughTheBarState) {
  bars[1]->SetWindowText("Transport");
  frame->FloatControlBar(bars[1], CPoint(200, 150));
  ASSERT_TRUE(bars[1]->IsFloating());
  CRect mini;
  ::GetWindowRect(::GetAncestor(*bars[1], GA_ROOT), &mini);
  EXPECT_EQ(mini.TopLeft(), CPoint(200, 150));
  // The floating frame carries its bar's name.
  char title[64] = {};
  ::GetWindowTextA(::GetAncestor(*bars[1], GA_ROOT), title, sizeof title);
  EXPECT_STREQ(title, "Transport");
  frame->SaveBarState("Float");
  frame->DockControlBar(bars[1], AFX_IDW_DOCKBAR_TOP);
  EXPECT_FALSE(bars[1]->IsFloating());
  frame->LoadBarState("Float");
  ASSERT_TRUE(bars[1]->IsFloating());
  ::GetWindowRect(::GetAncestor(*bars[1], GA_ROOT), &mini);
  EXPECT_EQ(mini.TopLeft(), CPoint(200, 150));
  // Damaged state (a summary that counts far too many entries) loads what is there.
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvanta\\Float-Summary", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD many = 0x7FFFFFFF;
  RegSetValueExA(key, "Bars", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&many), sizeof many);
  RegCloseKey(key);
  frame->LoadBarState("Float");
  EXPECT_TRUE(bars[1]->IsFloating());
}
