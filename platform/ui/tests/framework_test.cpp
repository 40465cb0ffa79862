// The framework core: message maps, command routing with update handlers, object lifetime and
// the application's message loop.
#include "platform/ui/app.h"
#include "platform/ui/docview.h"
#include "platform/ui/menu.h"
#include "platform/win/thread.h"
#include "ui_test_util.h"

using namespace kvtest;
using Strings = std::vector<std::string>;
namespace t = kv::ui::testing;

namespace {

Strings& Calls() {
  static Strings c;
  return c;
}

UINT RegMsg() {
  static UINT id = RegisterWindowMessageA("KvTest.Registered");
  return id;
}
const UINT g_regMsg = RegMsg();

class BaseWnd : public CWnd {
 protected:
  afx_msg void OnSize(UINT type, int cx, int cy) {
    Calls().push_back("base:size " + std::to_string(cx) + "x" + std::to_string(cy));
    CWnd::OnSize(type, cx, cy);
  }
  afx_msg void OnLButtonDown(UINT, CPoint) { Calls().push_back("base:down"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(BaseWnd, CWnd)
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class MyWnd : public BaseWnd {
 public:
  bool* deleted = nullptr;
  ~MyWnd() override {
    if (deleted) *deleted = true;
  }

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs) {
    Calls().push_back(std::string("create ") + (cs->lpszName ? cs->lpszName : ""));
    return CWnd::OnCreate(cs);
  }
  afx_msg void OnLButtonDown(UINT flags, CPoint p) {
    Calls().push_back("down " + std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(flags));
  }
  afx_msg LRESULT OnUser(WPARAM w, LPARAM l) {
    Calls().push_back("user " + std::to_string(w + l));
    return 42;
  }
  afx_msg LRESULT OnRegistered(WPARAM, LPARAM) {
    Calls().push_back("registered");
    return 7;
  }
  afx_msg void OnDestroy() {
    Calls().push_back("destroy");
    CWnd::OnDestroy();
  }
  void PostNcDestroy() override {
    Calls().push_back("postncdestroy");
    delete this;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MyWnd, BaseWnd)
ON_WM_CREATE()
ON_WM_LBUTTONDOWN()
ON_MESSAGE(WM_USER + 1, OnUser)
ON_REGISTERED_MESSAGE(g_regMsg, OnRegistered)
ON_WM_DESTROY()
END_MESSAGE_MAP()

// ---- routing through view, document, frame and application ----

enum : UINT { ID_VIEW = 100, ID_DOC, ID_FRAME, ID_APP, ID_BOTH, ID_DISABLED, ID_NOHANDLER, ID_RANGE_FIRST = 200, ID_RANGE_LAST = 210 };

class TestApp : public CWinApp {
 public:
  TestApp() : CWinApp("KvTest") {}
  int idles = 0;
  UINT threadMsg = 0;
  BOOL OnIdle(LONG count) override {
    // The first idle time ends the loop through a last thread message.
    if (++idles == 1 && threadMsg) PostThreadMessageA(GetCurrentThreadId(), threadMsg, 2, 0);
    return CWinApp::OnIdle(count);
  }
  // Where the application hands registered thread messages to their dispatcher.
  BOOL PreTranslateMessage(MSG* msg) override {
    if (!msg->hwnd && msg->message == threadMsg && threadMsg) {
      Calls().push_back("thread message " + std::to_string(msg->wParam));
      if (msg->wParam == 2) PostQuitMessage(5);
      return TRUE;
    }
    return CWinApp::PreTranslateMessage(msg);
  }

 protected:
  afx_msg void OnApp() { Calls().push_back("app"); }
  afx_msg void OnUpdateApp(CCmdUI* ui) { ui->SetCheck(1); }
  afx_msg void OnThreadMessage(WPARAM w, LPARAM) { Calls().push_back("thread map " + std::to_string(w)); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestApp, CWinApp)
ON_COMMAND(ID_APP, OnApp)
ON_UPDATE_COMMAND_UI(ID_APP, OnUpdateApp)
ON_THREAD_MESSAGE(WM_USER + 50, OnThreadMessage)
END_MESSAGE_MAP()

class TestDoc : public CDocument {
 protected:
  afx_msg void OnDoc() { Calls().push_back("doc"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestDoc, CDocument)
ON_COMMAND(ID_DOC, OnDoc)
END_MESSAGE_MAP()

class TestView : public CView {
 public:
  void OnDraw(CDC* dc) override {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, RGB(0, 128, 0));
  }

 protected:
  afx_msg void OnView() { Calls().push_back("view"); }
  afx_msg void OnBoth() { Calls().push_back("view both"); }
  afx_msg void OnDisabled() { Calls().push_back("disabled ran"); }
  afx_msg void OnUpdateDisabled(CCmdUI* ui) { ui->Enable(FALSE); }
  afx_msg void OnRange(UINT id) { Calls().push_back("range " + std::to_string(id)); }
  afx_msg void OnNotifyThing(NMHDR* hdr, LRESULT* result) {
    Calls().push_back("notify " + std::to_string(hdr->code));
    *result = 9;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestView, CView)
ON_COMMAND(ID_VIEW, OnView)
ON_COMMAND(ID_BOTH, OnBoth)
ON_COMMAND(ID_DISABLED, OnDisabled)
ON_UPDATE_COMMAND_UI(ID_DISABLED, OnUpdateDisabled)
ON_COMMAND_RANGE(ID_RANGE_FIRST, ID_RANGE_LAST, OnRange)
ON_NOTIFY(static_cast<UINT>(-2), 300, OnNotifyThing)
END_MESSAGE_MAP()

class TestFrame : public CFrameWnd {
 public:
  bool* deleted = nullptr;
  ~TestFrame() override {
    if (deleted) *deleted = true;
  }

 protected:
  afx_msg void OnFrame() { Calls().push_back("frame"); }
  afx_msg void OnBoth() { Calls().push_back("frame both"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestFrame, CFrameWnd)
ON_COMMAND(ID_FRAME, OnFrame)
ON_COMMAND(ID_BOTH, OnBoth)
END_MESSAGE_MAP()

// A shown frame with one view as its pane; `deleted` is set when the frame deletes itself.
TestView* MakeFrameWithView(TestFrame*& frame, bool* deleted) {
  frame = new TestFrame;
  frame->deleted = deleted;
  EXPECT_TRUE(frame->Create(nullptr, "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200)));
  auto* view = new TestView;
  EXPECT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), frame, AFX_IDW_PANE_FIRST));
  return view;
}

}  // namespace

class FrameworkTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Calls().clear();
  }
};

TEST_F(FrameworkTest, MessageMapsReachTheObjectFromItsFirstMessage) {
  auto* w = new MyWnd;
  bool deleted = false;
  w->deleted = &deleted;
  ASSERT_TRUE(w->CreateEx(0, nullptr, "mine", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 120, 80, nullptr, nullptr));
  // WM_CREATE went to the object; WM_SIZE fell through to the base class's map.
  EXPECT_EQ(Calls(), (Strings{"create mine", "base:size 120x80"}));
  Calls().clear();
  EXPECT_EQ(w->SendMessage(WM_USER + 1, 2, 3), 42);
  EXPECT_EQ(w->SendMessage(g_regMsg), 7);
  t::Click(w->m_hWnd, 4, 5);
  Pump();
  // The derived handler replaces the base's.
  EXPECT_EQ(Calls(), (Strings{"user 5", "registered", "down 4,5 1"}));
  EXPECT_EQ(CWnd::FromHandlePermanent(w->m_hWnd), w);
  Calls().clear();
  HWND h = w->m_hWnd;
  DestroyWindow(h);
  EXPECT_EQ(Calls(), (Strings{"destroy", "postncdestroy"}));
  EXPECT_TRUE(deleted);
  EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
}

TEST_F(FrameworkTest, UnboundHandlesGetTemporaryObjects) {
  HWND raw = MakeTop("raw", 0, 0, 10, 10, WS_OVERLAPPED);
  CWnd* a = CWnd::FromHandle(raw);
  EXPECT_EQ(a, CWnd::FromHandle(raw));
  EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
  EXPECT_EQ(a->m_hWnd, raw);
  kv::ui::DeleteTempMaps();
  // Subclassing binds an existing window to an object.
  MyWnd* w = new MyWnd;
  ASSERT_TRUE(w->SubclassWindow(raw));
  EXPECT_EQ(w->SendMessage(WM_USER + 1, 1, 1), 42);
  EXPECT_EQ(w->UnsubclassWindow(), raw);
  EXPECT_EQ(SendMessageA(raw, WM_USER + 1, 1, 1), 0);  // back to the class's own procedure
  delete w;
}

TEST_F(FrameworkTest, ModifyStyleChangesOnlyTheNamedBitsAndTellsWhetherAnyChanged) {
  HWND raw = MakeTop("styled", 0, 0, 10, 10, WS_OVERLAPPED);
  CWnd* w = CWnd::FromHandle(raw);
  const DWORD style = w->GetStyle();
  EXPECT_TRUE(w->ModifyStyle(0, WS_BORDER));
  EXPECT_EQ(w->GetStyle(), style | WS_BORDER);
  EXPECT_FALSE(w->ModifyStyle(0, WS_BORDER)) << "nothing left to change";
  EXPECT_TRUE(w->ModifyStyle(WS_BORDER, 0, SWP_FRAMECHANGED));
  EXPECT_EQ(w->GetStyle(), style);
  const DWORD exStyle = w->GetExStyle();
  EXPECT_TRUE(w->ModifyStyleEx(0, WS_EX_TOOLWINDOW));
  EXPECT_EQ(w->GetExStyle(), exStyle | WS_EX_TOOLWINDOW);
  EXPECT_EQ(w->GetStyle(), style) << "the extended bits stay apart from the style";
  EXPECT_TRUE(w->ModifyStyleEx(WS_EX_TOOLWINDOW, 0));
  EXPECT_FALSE(w->ModifyStyleEx(WS_EX_TOOLWINDOW, 0));
  EXPECT_EQ(w->GetExStyle(), exStyle);
  kv::ui::DeleteTempMaps();
}

TEST_F(FrameworkTest, CommandsRouteThroughViewDocumentFrameAndApplication) {
  TestApp app;
  TestFrame* frame = nullptr;
  bool frameDeleted = false;
  TestView* view = MakeFrameWithView(frame, &frameDeleted);
  TestDoc doc;
  doc.AddView(view);
  frame->SetActiveView(view);
  frame->RecalcLayout();
  app.m_pMainWnd = frame;
  Pump();
  // The frame keeps its pane as large as its client area.
  CRect client, pane;
  frame->GetClientRect(&client);
  view->GetClientRect(&pane);
  EXPECT_EQ(pane, client);

  struct Case {
    UINT id;
    Strings expected;
  } cases[] = {
      {ID_VIEW, {"view"}},          {ID_DOC, {"doc"}},           {ID_FRAME, {"frame"}},
      {ID_APP, {"app"}},            {ID_BOTH, {"view both"}},    {ID_DISABLED, {}},
      {ID_NOHANDLER, {}},           {ID_RANGE_FIRST + 3, {"range 203"}},
  };
  for (const auto& c : cases) {
    Calls().clear();
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(c.id, 0), 0);
    EXPECT_EQ(Calls(), c.expected) << c.id;
  }
  // Update handlers travel the same way.
  CTestCmdUI ui;
  ui.m_nID = ID_APP;
  EXPECT_TRUE(ui.DoUpdate(frame, TRUE));
  EXPECT_EQ(ui.m_nCheck, 1);
  CTestCmdUI none;
  none.m_nID = ID_NOHANDLER;
  EXPECT_FALSE(none.DoUpdate(frame, TRUE));
  EXPECT_FALSE(none.m_bEnabled);  // no handler at all: disabled
  CTestCmdUI plain;
  plain.m_nID = ID_FRAME;
  plain.DoUpdate(frame, TRUE);
  EXPECT_TRUE(plain.m_bEnabled);  // a command handler without an update handler stays enabled
  // Without an active view the frame and application still answer.
  frame->SetActiveView(nullptr);
  Calls().clear();
  frame->SendMessage(WM_COMMAND, ID_BOTH, 0);
  frame->SendMessage(WM_COMMAND, ID_VIEW, 0);
  EXPECT_EQ(Calls(), (Strings{"frame both"}));
  frame->SetActiveView(view);
  // Notifications carry their code and result.
  NMHDR hdr{view->m_hWnd, 300, static_cast<UINT>(-2)};
  Calls().clear();
  EXPECT_EQ(frame->SendMessage(WM_NOTIFY, 300, reinterpret_cast<LPARAM>(&hdr)), 9);
  EXPECT_EQ(Calls(), (Strings{"notify 4294967294"}));
  // The view paints through OnDraw.
  EXPECT_EQ(kv::ui::GetWindowPixel(view->m_hWnd, 3, 3), RGB(0, 128, 0));
  doc.RemoveView(view);
  app.m_pMainWnd = nullptr;
  frame->DestroyWindow();  // the view goes with it; the frame deletes itself
  EXPECT_TRUE(frameDeleted);
}

TEST_F(FrameworkTest, RunDispatchesThreadMessagesIdlesAndEndsWithTheQuitCode) {
  TestApp app;
  app.threadMsg = RegisterWindowMessageA("KvTest.ThreadMsg");
  PostThreadMessageA(GetCurrentThreadId(), WM_USER + 50, 8, 0);
  PostThreadMessageA(GetCurrentThreadId(), app.threadMsg, 1, 0);
  EXPECT_EQ(app.Run(), 5);
  EXPECT_EQ(Calls(), (Strings{"thread map 8", "thread message 1", "thread message 2"}));
  EXPECT_GE(app.idles, 1);
}

// ---- menus updated when their pop-up opens ----

namespace {

enum : UINT { IDM_GREYED = 400, IDM_CHECKED, IDM_RADIO, IDM_RENAMED, IDM_COMMAND_ONLY, IDM_NOTHING, IDM_IN_VIEW, IDM_BAR = 420 };
constexpr UINT kSysClose = 0xF060;

class MenuView : public TestView {
 protected:
  afx_msg void OnInView() {}
  afx_msg void OnUpdateInView(CCmdUI* ui) { ui->SetCheck(1); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MenuView, TestView)
ON_COMMAND(IDM_IN_VIEW, OnInView)
ON_UPDATE_COMMAND_UI(IDM_IN_VIEW, OnUpdateInView)
END_MESSAGE_MAP()

class MenuFrame : public CFrameWnd {
 public:
  using CFrameWnd::m_bAutoMenuEnable;

 protected:
  afx_msg void OnCommandOnly() {}
  afx_msg void OnGreyed() { Calls().push_back("greyed ran"); }
  afx_msg void OnUpdateGreyed(CCmdUI* ui) { ui->Enable(FALSE); }
  afx_msg void OnUpdateChecked(CCmdUI* ui) { ui->SetCheck(1); }
  afx_msg void OnUpdateRadio(CCmdUI* ui) { ui->SetRadio(TRUE); }
  afx_msg void OnUpdateRenamed(CCmdUI* ui) { ui->SetText("Umbenannt"); }
  afx_msg void OnInitMenu(CMenu* menu) {
    Calls().push_back(std::string("initmenu ") + (menu && menu->m_hMenu ? "menu" : "none"));
    CFrameWnd::OnInitMenu(menu);
  }
  afx_msg void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) {
    Calls().push_back("initpopup " + std::to_string(index) + (sysMenu ? " sys" : ""));
    CFrameWnd::OnInitMenuPopup(popup, index, sysMenu);
  }
  // Extended handlers: the id arrives, and FALSE lets the routing go on.
  afx_msg BOOL OnBar(UINT id) {
    Calls().push_back("bar " + std::to_string(id));
    return TRUE;
  }
  afx_msg BOOL OnNotifyEx(UINT id, NMHDR* hdr, LRESULT* result) {
    Calls().push_back("notify ex " + std::to_string(id) + " " + std::to_string(hdr->code));
    *result = 11;
    return hdr->code == static_cast<UINT>(-5);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(MenuFrame, CFrameWnd)
ON_WM_INITMENU()
ON_WM_INITMENUPOPUP()
ON_COMMAND(IDM_COMMAND_ONLY, OnCommandOnly)
ON_COMMAND(IDM_GREYED, OnGreyed)
ON_UPDATE_COMMAND_UI(IDM_GREYED, OnUpdateGreyed)
ON_UPDATE_COMMAND_UI(IDM_CHECKED, OnUpdateChecked)
ON_UPDATE_COMMAND_UI(IDM_RADIO, OnUpdateRadio)
ON_UPDATE_COMMAND_UI(IDM_RENAMED, OnUpdateRenamed)
ON_COMMAND_EX(IDM_BAR, OnBar)
ON_NOTIFY_EX(static_cast<UINT>(-5), 0, OnNotifyEx)
ON_NOTIFY_EX(static_cast<UINT>(-6), 0, OnNotifyEx)
END_MESSAGE_MAP()

}  // namespace

TEST_F(FrameworkTest, OpeningPopupRunsUpdateHandlersAndGreysItemsNothingHandles) {
  for (BOOL autoEnable : {TRUE, FALSE}) {
    SCOPED_TRACE(autoEnable ? "auto-disable on" : "auto-disable off");
    auto* frame = new MenuFrame;
    frame->m_bAutoMenuEnable = autoEnable;
    ASSERT_TRUE(frame->Create(nullptr, "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200)));
    auto* view = new MenuView;
    ASSERT_TRUE(view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), frame, AFX_IDW_PANE_FIRST));
    frame->SetActiveView(view);

    CMenu popup;
    ASSERT_TRUE(popup.CreatePopupMenu());
    // The command-only item starts greyed: with auto-disable on, a handler that exists enables
    // it again.
    popup.AppendMenu(MF_STRING | MF_GRAYED, IDM_COMMAND_ONLY, "Befehl");
    popup.AppendMenu(MF_STRING, IDM_GREYED, "Grau");
    popup.AppendMenu(MF_SEPARATOR);
    popup.AppendMenu(MF_STRING, IDM_CHECKED, "Haken");
    popup.AppendMenu(MF_STRING, IDM_RADIO, "Punkt");
    popup.AppendMenu(MF_STRING, IDM_RENAMED, "Alt");
    popup.AppendMenu(MF_STRING, IDM_NOTHING, "Nichts");
    popup.AppendMenu(MF_STRING, IDM_IN_VIEW, "Ansicht");
    popup.AppendMenu(MF_STRING, kSysClose, "Schließen");
    HMENU sub = CreatePopupMenu();
    AppendMenuA(sub, MF_STRING, IDM_NOTHING, "Darunter");
    popup.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "Mehr");

    Calls().clear();
    std::map<UINT, UINT> state;
    std::string renamed;
    ModalScript script({[&](HWND) {
      for (UINT id : std::initializer_list<UINT>{IDM_COMMAND_ONLY, IDM_GREYED, IDM_CHECKED, IDM_RADIO, IDM_RENAMED, IDM_NOTHING, IDM_IN_VIEW, kSysClose})
        state[id] = popup.GetMenuState(id, MF_BYCOMMAND);
      CString text;
      popup.GetMenuString(IDM_RENAMED, text, MF_BYCOMMAND);
      renamed = text.GetString();
    }});
    EXPECT_EQ(popup.TrackPopupMenu(TPM_RETURNCMD, 20, 20, frame), 0);
    EXPECT_EQ(script.StepsRun(), 1);
    EXPECT_EQ(Calls(), (Strings{"initpopup 0"}));

    auto greyed = [&](UINT id) { return (state[id] & MF_GRAYED) != 0; };
    auto checked = [&](UINT id) { return (state[id] & MF_CHECKED) != 0; };
    EXPECT_EQ(greyed(IDM_COMMAND_ONLY), autoEnable == FALSE);
    EXPECT_TRUE(greyed(IDM_GREYED));
    EXPECT_TRUE(checked(IDM_CHECKED));
    EXPECT_FALSE(state[IDM_CHECKED] & MFT_RADIOCHECK);
    EXPECT_TRUE(checked(IDM_RADIO));
    EXPECT_TRUE(state[IDM_RADIO] & MFT_RADIOCHECK);
    EXPECT_EQ(renamed, "Umbenannt");
    EXPECT_EQ(greyed(IDM_NOTHING), autoEnable != FALSE);
    EXPECT_TRUE(checked(IDM_IN_VIEW)) << "the view's handler is reached through the routing";
    EXPECT_FALSE(greyed(IDM_IN_VIEW));
    EXPECT_FALSE(greyed(kSysClose)) << "system commands are not greyed for want of a handler";
    EXPECT_FALSE(GetMenuState(sub, IDM_NOTHING, MF_BYCOMMAND) & MF_GRAYED) << "only the opening pop-up is updated";

    // The menu loop's first message reaches the frame's map too.
    CMenu bar;
    bar.CreateMenu();
    Calls().clear();
    frame->SendMessage(WM_INITMENU, reinterpret_cast<WPARAM>(bar.m_hMenu));
    EXPECT_EQ(Calls(), (Strings{"initmenu menu"}));
    frame->DestroyWindow();
  }
}

TEST_F(FrameworkTest, ExtendedCommandAndNotifyEntriesGetTheIdAndMayPassTheMessageOn) {
  auto* frame = new MenuFrame;
  ASSERT_TRUE(frame->Create(nullptr, "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200)));
  Calls().clear();
  frame->SendMessage(WM_COMMAND, IDM_BAR, 0);
  EXPECT_EQ(Calls(), (Strings{"bar 420"}));

  struct Case {
    UINT code;
    LRESULT result;
  } cases[] = {{static_cast<UINT>(-5), 11}, {static_cast<UINT>(-6), 0}};
  for (const auto& c : cases) {
    NMHDR hdr{frame->m_hWnd, 0, c.code};
    Calls().clear();
    EXPECT_EQ(frame->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr)), c.result) << static_cast<int>(c.code);
    EXPECT_EQ(Calls(), (Strings{"notify ex 0 " + std::to_string(c.code)}));
  }
  frame->DestroyWindow();
}

namespace {

// A document whose save question answers from `answer`, counting the questions.
class AskingDoc : public CDocument {
 public:
  BOOL SaveModified() override {
    ++asked;
    return answer;
  }
  int asked = 0;
  BOOL answer = FALSE;
};

class AskingApp : public CWinApp {
 public:
  BOOL SaveAllModified() override {
    ++asked;
    return answer;
  }
  int asked = 0;
  BOOL answer = FALSE;
};

}  // namespace

TEST_F(FrameworkTest, ClosingAsksBeforeADocumentOrTheProgramGoes) {
  AskingApp app;
  // The last frame of a document asks it; a refusal keeps frame and document.
  TestFrame* frame = nullptr;
  bool frameDeleted = false;
  TestView* view = MakeFrameWithView(frame, &frameDeleted);
  auto* doc = new AskingDoc;
  doc->m_bAutoDelete = FALSE;
  doc->AddView(view);
  frame->SetActiveView(view);
  frame->SendMessage(WM_CLOSE);
  EXPECT_EQ(doc->asked, 1);
  EXPECT_FALSE(frameDeleted);
  EXPECT_EQ(doc->GetViews().size(), 1u);
  doc->answer = TRUE;
  frame->SendMessage(WM_CLOSE);
  EXPECT_EQ(doc->asked, 2);
  EXPECT_TRUE(frameDeleted);
  EXPECT_TRUE(doc->GetViews().empty());
  delete doc;

  // The main window asks the application for all documents, not only the active one.
  auto* main = new TestFrame;
  bool mainDeleted = false;
  main->deleted = &mainDeleted;
  ASSERT_TRUE(main->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 300, 200)));
  app.m_pMainWnd = main;
  main->SendMessage(WM_CLOSE);
  EXPECT_EQ(app.asked, 1);
  EXPECT_FALSE(mainDeleted);
  app.answer = TRUE;
  main->SendMessage(WM_CLOSE);
  EXPECT_EQ(app.asked, 2);
  EXPECT_TRUE(mainDeleted);
  app.m_pMainWnd = nullptr;
}
