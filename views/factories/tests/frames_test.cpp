// View frames without a real X server: the frame rectangle seen from the MDI client, float
// requests that own their rectangle, switching a view's frame, and the lock item of a maximised
// locking child in the main menu bar.
#include "app/shell/frames.h"
#include "app/views/appviews.h"
#include "platform/ui/capture.h"
#include "views/auxviews/auxviewframes.h"
#include "views/factories/viewfactories.h"
#include "views/eventlist/eventlistviews.h"
#include "views/pianoroll/pianorollviews.h"
#include "view_fixture.h"

using namespace kvtest;

namespace {

class FramesTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    ASSERT_TRUE(RegisterViewFactories());
  }
  POINT ClientOrigin() {
    POINT origin{0, 0};
    ::ClientToScreen(main_->m_hWndMDIClient, &origin);
    return origin;
  }
  std::vector<CEventViewMDIFrame*> EventFrames() {
    std::vector<CEventViewMDIFrame*> frames;
    for (HWND child = ::GetWindow(main_->m_hWndMDIClient, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      if (auto* frame = dynamic_cast<CEventViewMDIFrame*>(CWnd::FromHandlePermanent(child))) frames.push_back(frame);
    }
    return frames;
  }
  // The pixel of the lock picture's left shackle post: the button text colour when the closed
  // lock is drawn, the button face for the open one.
  COLORREF LockPixel(CLockingChildFrame* frame) {
    RECT button{};
    frame->GetLockButton().GetRect(&button);
    POINT p{button.left + 5, button.top + 5};
    ::ScreenToClient(main_->m_hWndMDIClient, &p);
    return kv::ui::GetWindowPixel(main_->m_hWndMDIClient, p.x, p.y);
  }
  // The last item of the main window's menu bar: its id and type.
  std::pair<UINT, UINT> LastBarItem() {
    HMENU bar = ::GetMenu(main_->GetSafeHwnd());
    const int count = ::GetMenuItemCount(bar);
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID;
    if (count <= 0 || !::GetMenuItemInfoA(bar, static_cast<UINT>(count - 1), TRUE, &info)) return {0, 0};
    return {info.wID, info.fType};
  }
};

TEST_F(FramesTest, AFrameRectangleMapsIntoTheClientOnlyWhenACornerLiesWellInside) {
  const POINT o = ClientOrigin();
  struct Case {
    RECT screen;
    RECT expected;
  };
  const Case cases[] = {
      // Above the client: same size at (10, 10).
      {{o.x + 20, o.y - 50, o.x + 220, o.y + 100}, {10, 10, 210, 160}},
      {{o.x + 30, o.y + 40, o.x + 330, o.y + 240}, {30, 40, 330, 240}},
      // The top-left corner within 3 pixels of the edge: the top-right one decides.
      {{o.x + 1, o.y + 5, o.x + 101, o.y + 55}, {1, 5, 101, 55}},
      {{o.x - 60, o.y + 5, o.x + 40, o.y + 55}, {-60, 5, 40, 55}},
      {{o.x - 60, o.y + 1, o.x + 40, o.y + 51}, {10, 10, 110, 60}},
      {{o.x + 5000, o.y + 5000, o.x + 5100, o.y + 5100}, {10, 10, 110, 110}},
  };
  for (const Case& c : cases) {
    const RECT mapped = MapFrameRectToMDIClient(c.screen);
    EXPECT_EQ(mapped.left, c.expected.left);
    EXPECT_EQ(mapped.top, c.expected.top);
    EXPECT_EQ(mapped.right, c.expected.right);
    EXPECT_EQ(mapped.bottom, c.expected.bottom);
  }
}

TEST_F(FramesTest, AFloatRequestOwnsItsRectangleAndMovesTheViewIntoANewFrame) {
  doc_->m_bAutoDelete = TRUE;  // the moved view is the document's only one
  CAppView* view = CAppView::OpenView(doc_, ID_VIEW_EVENTLIST, TRUE);
  ASSERT_NE(view, nullptr);
  HWND old = view->GetChildFrame()->GetSafeHwnd();
  EXPECT_EQ(::SendMessageA(old, WM_FLOAT_FRAME, 0, 0), 0);  // no rectangle
  ASSERT_TRUE(PostFloatRequest(old, RECT{40, 30, 340, 230}));
  Pump();
  EXPECT_FALSE(::IsWindow(old));
  const auto frames = EventFrames();
  ASSERT_EQ(frames.size(), 1u);
  RECT placed{};
  ::GetWindowRect(frames[0]->GetSafeHwnd(), &placed);
  ::MapWindowPoints(nullptr, main_->m_hWndMDIClient, reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(placed.left, 40);
  EXPECT_EQ(placed.top, 30);
  EXPECT_EQ(placed.right - placed.left, 300);
  EXPECT_EQ(doc_->GetViews().size(), 1u);
  EXPECT_TRUE(doc_->m_bAutoDelete);
  doc_->m_bAutoDelete = FALSE;
  // A request that cannot be delivered leaves nothing behind.
  EXPECT_FALSE(PostFloatRequest(nullptr, RECT{0, 0, 10, 10}));
}

TEST_F(FramesTest, SinksHearWhenTheActiveChildChangesToAnotherDocument) {
  struct Sink : CChildFrame::IAdviseSink {
    std::vector<std::pair<CDocument*, CDocument*>> heard;
    void OnActiveDocumentChanged(CDocument* now, CDocument* before) override { heard.emplace_back(now, before); }
  } sink;
  CChildFrame::AddAdviseSink(&sink);
  CChildFrame::AddAdviseSink(&sink);  // once only
  TestDoc other;
  other.m_bAutoDelete = FALSE;
  other.m_template = template_;
  CAppView* mine = CAppView::OpenView(doc_, ID_VIEW_EVENTLIST, TRUE);
  CAppView* mineToo = CAppView::OpenView(doc_, ID_VIEW_TEMPO, TRUE);
  CAppView* theirs = CAppView::OpenView(&other, ID_VIEW_EVENTLIST, TRUE);
  ASSERT_TRUE(mine != nullptr && mineToo != nullptr && theirs != nullptr);
  sink.heard.clear();
  main_->MDIActivate(mine->GetChildFrame());
  main_->MDIActivate(mineToo->GetChildFrame());  // same document: nothing
  main_->MDIActivate(theirs->GetChildFrame());
  using Pair = std::pair<CDocument*, CDocument*>;
  EXPECT_EQ(sink.heard, (std::vector<Pair>{{doc_, &other}, {&other, doc_}}));
  CChildFrame::RemoveAdviseSink(&sink);
  main_->MDIActivate(mine->GetChildFrame());
  EXPECT_EQ(sink.heard.size(), 2u);
  theirs->GetChildFrame()->DestroyWindow();
  Pump();
}

TEST_F(FramesTest, SwitchingAFrameWithoutViewOrDocumentDoesNothing) {
  auto* frame = new CFrameWnd;
  ASSERT_TRUE(frame->Create(nullptr, "leer", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 100)));
  SwitchFrame(frame, &GetEventViewFactory(), RECT{0, 0, 100, 100}, GUID_FloatingFrame);
  EXPECT_TRUE(::IsWindow(frame->GetSafeHwnd()));
  EXPECT_TRUE(EventFrames().empty());
  frame->DestroyWindow();
}

TEST_F(FramesTest, AMaximisedLockingChildShowsTheLockInTheMenuBarUntilRestored) {
  CMenu bar, file;
  ASSERT_TRUE(bar.CreateMenu() && file.CreatePopupMenu());
  file.AppendMenu(MF_STRING, 57601, "&Öffnen");
  bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(file.Detach()), "&Datei");
  HMENU own = bar.Detach();
  ASSERT_TRUE(::SetMenu(main_->GetSafeHwnd(), own));

  CAppView* events = CAppView::OpenView(doc_, ID_VIEW_EVENTLIST, TRUE);
  CAppView* tempo = CAppView::OpenView(doc_, ID_VIEW_TEMPO, TRUE);
  ASSERT_NE(events, nullptr);
  ASSERT_NE(tempo, nullptr);
  auto* frame = dynamic_cast<CLockingChildFrame*>(events->GetChildFrame());
  ASSERT_NE(frame, nullptr);
  main_->MDIActivate(frame);
  main_->MDIMaximize(frame);
  Pump();
  EXPECT_EQ(::GetMenu(main_->GetSafeHwnd()), frame->GetLockMenu().GetSafeHmenu());
  auto [id, type] = LastBarItem();
  EXPECT_EQ(id, ID_LOCK_MENUITEM);
  EXPECT_TRUE(type & MFT_BITMAP);
  EXPECT_TRUE(type & MFT_RIGHTJUSTIFY);

  // The menu-bar item toggles the lock.
  main_->SendMessage(WM_COMMAND, ID_LOCK_MENUITEM, 0);
  EXPECT_EQ(frame->GetLocked(), 1);
  main_->SendMessage(WM_COMMAND, ID_LOCK_MENUITEM, 0);
  EXPECT_EQ(frame->GetLocked(), 0);

  // A kind that cannot be locked shows no lock item, even maximised.
  main_->MDIActivate(tempo->GetChildFrame());
  Pump();
  EXPECT_TRUE(tempo->GetChildFrame()->IsZoomed());
  EXPECT_EQ(::GetMenu(main_->GetSafeHwnd()), own);

  main_->MDIActivate(frame);
  Pump();
  EXPECT_EQ(::GetMenu(main_->GetSafeHwnd()), frame->GetLockMenu().GetSafeHmenu());
  frame->SetLocked(1);
  main_->MDIRestore(frame);
  Pump();
  EXPECT_EQ(::GetMenu(main_->GetSafeHwnd()), own);
  EXPECT_NE(LastBarItem().first, ID_LOCK_MENUITEM);
  // The picture is back in the caption, showing the state.
  EXPECT_EQ(LockPixel(frame), ::GetSysColor(COLOR_BTNTEXT));
  frame->SetLocked(0);
  Pump();
  EXPECT_EQ(LockPixel(frame), ::GetSysColor(COLOR_BTNFACE));
}

TEST_F(FramesTest, AKindThatCannotLockShowsNoButtonAndIgnoresAPressWhereItWouldBe) {
  CAppView* tempo = CAppView::OpenView(doc_, ID_VIEW_TEMPO, TRUE);
  ASSERT_NE(tempo, nullptr);
  auto* frame = dynamic_cast<CLockingChildFrame*>(tempo->GetChildFrame());
  ASSERT_NE(frame, nullptr);
  Pump();
  RECT button{};
  frame->GetLockButton().GetRect(&button);
  const LPARAM centre = MAKELPARAM((button.left + button.right) / 2, (button.top + button.bottom) / 2);
  EXPECT_EQ(frame->SendMessage(WM_NCHITTEST, 0, centre), HT_LOCKBUTTON);
  frame->SendMessage(WM_NCLBUTTONDOWN, HT_LOCKBUTTON, centre);
  EXPECT_FALSE(frame->IsTracking());
  EXPECT_EQ(::GetCapture(), nullptr);
  EXPECT_NE(LockPixel(frame), ::GetSysColor(COLOR_BTNTEXT));
  EXPECT_NE(LockPixel(frame), ::GetSysColor(COLOR_BTNFACE));
}

TEST_F(FramesTest, OnlyKindsThatFollowTheSelectionOfferFixingTheirContents) {
  CAppView* events = CAppView::OpenView(doc_, ID_VIEW_EVENTLIST, TRUE);
  CAppView* tempo = CAppView::OpenView(doc_, ID_VIEW_TEMPO, TRUE);
  ASSERT_NE(events, nullptr);
  ASSERT_NE(tempo, nullptr);
  HMENU eventsMenu = ::GetSystemMenu(events->GetChildFrame()->GetSafeHwnd(), FALSE);
  HMENU tempoMenu = ::GetSystemMenu(tempo->GetChildFrame()->GetSafeHwnd(), FALSE);
  ASSERT_NE(eventsMenu, nullptr);
  EXPECT_EQ(::GetMenuState(eventsMenu, ID_FRAME_LOCK, MF_BYCOMMAND) & MF_CHECKED, 0u);
  EXPECT_EQ(::GetMenuState(eventsMenu, ID_FRAME_FLOAT, MF_BYCOMMAND), static_cast<UINT>(-1));
  if (tempoMenu != nullptr) EXPECT_EQ(::GetMenuState(tempoMenu, ID_FRAME_LOCK, MF_BYCOMMAND), static_cast<UINT>(-1));
  // The system command toggles the lock and its check mark.
  events->GetChildFrame()->SendMessage(WM_SYSCOMMAND, ID_FRAME_LOCK, 0);
  EXPECT_EQ(events->GetFrame()->GetLocked(), 1);
  EXPECT_NE(::GetMenuState(eventsMenu, ID_FRAME_LOCK, MF_BYCOMMAND) & MF_CHECKED, 0u);
  EXPECT_EQ(events->GetChildFrame()->m_nIDHelp, 509u);
}

TEST_F(FramesTest, AFloatingFrameSavedOnAScreenThatIsGoneComesBackAtTheOrigin) {
  NoteFactory notes({0x5A1E0002, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x42}}, FALSE, 5);
  NoteView::NextNote() = "weit weg";
  CBaseAppView* view = notes.CreateView(doc_, &GUID_FloatingFrame);
  ASSERT_NE(view, nullptr);
  CBaseAppFrame* part = view->GetFrame();
  ASSERT_NE(part, nullptr);
  const RECT far{9000, 7000, 9300, 7200};
  part->Float(&far);
  RECT placed{};
  view->GetParentFrame()->GetWindowRect(&placed);
  EXPECT_EQ(placed.left, 0);
  EXPECT_EQ(placed.top, 0);
  EXPECT_EQ(placed.right, 300);
  EXPECT_EQ(placed.bottom, 200);
  const RECT near{50, 60, 350, 260};
  part->Float(&near);
  view->GetParentFrame()->GetWindowRect(&placed);
  EXPECT_EQ(placed.left, 50);
  EXPECT_EQ(placed.top, 60);
  view->GetParentFrame()->DestroyWindow();
  Pump();
}

}  // namespace
