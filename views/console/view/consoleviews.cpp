#include "views/console/view/consoleviews.h"

#include "app/views/shellwnds.h"
#include "platform/mfc/memfile.h"
#include "app/document/korvantadoc.h"
#include "app/transport/neighbours.h"
#include "base/schedule.h"
#include "views/console/consoleview.h"
#include "views/console/metermenus.h"
#include "views/console/quadex/quadexview.h"

CConsoleViewFactory*& CConsoleViewMDIFrame::NextFactory() {
  static CConsoleViewFactory* next = nullptr;
  return next;
}

namespace {
CConsoleViewFactory* FactoryForNewFrame() {
  CConsoleViewFactory* factory = CConsoleViewMDIFrame::NextFactory();
  return factory != nullptr ? factory : &GetKorvConsoleViewFactory();
}
}  // namespace

CBaseConsoleView* FindConsoleViewInFrame(CWnd* frame) {
  if (frame == nullptr || frame->GetSafeHwnd() == nullptr) return nullptr;
  for (HWND child = ::GetWindow(frame->m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (auto* console = dynamic_cast<CBaseConsoleView*>(CWnd::FromHandlePermanent(child))) return console;
  }
  return nullptr;
}

// ---- what both frames share ----

CConsoleViewFrame::CConsoleViewFrame(CFrameWnd* frame) : m_pFrameWnd(frame), m_pFactory(FactoryForNewFrame()) {}

int CConsoleViewFrame::CreateToolBar() {
  m_toolBar.m_nKind = m_pFactory == &GetKorvConsoleViewFactory() ? 0 : 1;
  if (!m_toolBar.Create(m_pFrameWnd, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM | CBRS_TOOLTIPS,
                        CToolBarConsole::kBarId)) {
    return -1;
  }
  m_toolBar.SetWindowText("Console");
  m_toolBar.SetBarStyle(m_toolBar.GetBarStyle() | CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM);
  return 0;
}

BOOL CConsoleViewFrame::ShowMeterMenuFor(LPARAM lParam, LRESULT* result) {
  const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
  if (hdr == nullptr || hdr->code != TBN_DROPDOWN) return FALSE;
  const auto* nm = reinterpret_cast<const NMTOOLBAR*>(hdr);
  int group = -1;
  if (nm->iItem == static_cast<int>(kv::console::kRecordLevelsButton)) group = kv::console::kRecordMeters;
  if (nm->iItem == static_cast<int>(kv::console::kPlaybackLevelsButton)) group = kv::console::kPlaybackMeters;
  if (nm->iItem == static_cast<int>(kv::console::kMainLevelsButton)) group = kv::console::kMainMeters;
  if (group < 0) return FALSE;
  if (CBaseConsoleView* view = FindConsoleViewInFrame(m_pFrameWnd)) {
    RECT button = nm->rcButton;
    ::MapWindowPoints(hdr->hwndFrom, nullptr, reinterpret_cast<POINT*>(&button), 2);
    view->ShowMeterMenu(group, button.left, button.bottom, m_pFrameWnd);
  }
  if (result != nullptr) *result = TBDDRET_DEFAULT;
  return TRUE;
}

BOOL CConsoleViewFrame::GetConsoleTitle(CString& title) {
  auto* quadex = dynamic_cast<CQuadexConsoleView*>(FindConsoleViewInFrame(m_pFrameWnd));
  if (quadex == nullptr) return FALSE;
  quadex->GetTitle(title);
  return TRUE;
}

CFrameWnd* CConsoleViewFrame::MoveConsole(const CRuntimeClass* frameClass, const RECT& rect) {
  CBaseConsoleView* view = FindConsoleViewInFrame(m_pFrameWnd);
  if (view == nullptr) return nullptr;
  CMemFile data(1024);
  view->SaveViewData(&data, FALSE);
  const auto size = static_cast<DWORD>(data.GetLength());
  // The frame and the view are gone once the new frame is made: what the move needs is kept here.
  // The hidden strips travel in the project's chunks, which the closing view writes and the new
  // one reads; the scroll position is no part of the view data.
  const CRuntimeClass* viewClass = view->GetRuntimeClass();
  const int horz = view->m_nHorzPos;
  const int vert = view->m_nVertPos;
  CConsoleViewFactory* factory = m_pFactory;
  GUID classId{};
  factory->GetClassID(&classId);
  CConsoleViewMDIFrame::NextFactory() = factory;
  CFrameWnd* created = SwitchFrameTo(m_pFrameWnd, frameClass, viewClass, rect);
  CBaseConsoleView* next = FindConsoleViewInFrame(created);
  if (next == nullptr) return created;
  data.SeekToBegin();
  next->RestoreViewData(&data, &classId, size, FALSE);
  created->SetWindowPos(nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, SWP_NOZORDER);
  next->HandleHScroll(SB_THUMBPOSITION, horz);
  next->HandleVScroll(SB_THUMBPOSITION, vert);
  return created;
}

// ---- the MDI frame ----

IMPLEMENT_DYNCREATE(CConsoleViewMDIFrame, CEmptyViewFrame)
BEGIN_MESSAGE_MAP(CConsoleViewMDIFrame, CEmptyViewFrame)
ON_WM_CREATE()
END_MESSAGE_MAP()

// The system menu offers floating.
CConsoleViewMDIFrame::CConsoleViewMDIFrame()
    : CEmptyViewFrame(FactoryForNewFrame()->GetCommandId(), FALSE, "Konsole", TRUE), CConsoleViewFrame(this) {}

int CConsoleViewMDIFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CEmptyViewFrame::OnCreate(cs) == -1) return -1;
  return CreateToolBar();
}

void CConsoleViewMDIFrame::GetTitle(CString& title) {
  if (!GetConsoleTitle(title)) CEmptyViewFrame::GetTitle(title);
}

BOOL CConsoleViewMDIFrame::SaveViewData(CFile* file, BOOL toRegistry) {
  if (CBaseConsoleView* console = FindConsoleViewInFrame(this)) return console->SaveViewData(file, toRegistry);
  return CEmptyViewFrame::SaveViewData(file, toRegistry);
}

BOOL CConsoleViewMDIFrame::RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) {
  if (CBaseConsoleView* console = FindConsoleViewInFrame(this)) return console->RestoreViewData(file, classId, size, fromRegistryOrLayout);
  return CEmptyViewFrame::RestoreViewData(file, classId, size, fromRegistryOrLayout);
}

BOOL CConsoleViewMDIFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return ShowMeterMenuFor(lParam, result) || CEmptyViewFrame::OnNotify(wParam, lParam, result);
}

CFrameWnd* CConsoleViewMDIFrame::FloatFrame(const RECT& rect) { return MoveConsole(RUNTIME_CLASS(CConsoleViewFloatingFrame), rect); }

// ---- the floating frame ----

IMPLEMENT_DYNCREATE(CConsoleViewFloatingFrame, CFloatingFrame)
BEGIN_MESSAGE_MAP(CConsoleViewFloatingFrame, CFloatingFrame)
ON_WM_CREATE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CConsoleViewFloatingFrame::CConsoleViewFloatingFrame()
    : CFloatingFrame(FactoryForNewFrame()), CAppView(FactoryForNewFrame()->GetCommandId()), CConsoleViewFrame(this) {
  SetFrame(this);
}

int CConsoleViewFloatingFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CFloatingFrame::OnCreate(cs) == -1) return -1;
  return CreateToolBar();
}

BOOL CConsoleViewFloatingFrame::OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) {
  if (!CFloatingFrame::OnCreateClient(cs, context) || context == nullptr) return FALSE;
  if (auto* view = dynamic_cast<CView*>(FindConsoleViewInFrame(this))) SetActiveView(view, FALSE);
  m_pDocument = dynamic_cast<CBaseDocument*>(context->m_pCurrentDoc);
  if (m_pDocument != nullptr) AttachToDocument(m_pDocument);
  return TRUE;
}

void CConsoleViewFloatingFrame::OnDestroy() {
  m_bClosing = TRUE;
  if (m_pDocument != nullptr) DetachFromDocument(m_pDocument);
  m_pDocument = nullptr;
  CFloatingFrame::OnDestroy();
}

void CConsoleViewFloatingFrame::GetTitle(CString& title) {
  if (GetConsoleTitle(title)) return;
  CDocument* document = m_pDocument != nullptr ? m_pDocument->GetDocument() : nullptr;
  title = document != nullptr ? document->GetTitle() : CString();
}

BOOL CConsoleViewFloatingFrame::SaveViewData(CFile* file, BOOL toRegistry) {
  CBaseConsoleView* console = FindConsoleViewInFrame(this);
  return console != nullptr ? console->SaveViewData(file, toRegistry) : CAppView::SaveViewData(file, toRegistry);
}

BOOL CConsoleViewFloatingFrame::RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) {
  CBaseConsoleView* console = FindConsoleViewInFrame(this);
  return console != nullptr ? console->RestoreViewData(file, classId, size, fromRegistryOrLayout)
                            : CAppView::RestoreViewData(file, classId, size, fromRegistryOrLayout);
}

BOOL CConsoleViewFloatingFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return ShowMeterMenuFor(lParam, result) || CFloatingFrame::OnNotify(wParam, lParam, result);
}

CFrameWnd* CConsoleViewFloatingFrame::DockFrame(const RECT*) {
  RECT rect{};
  GetWindowRect(&rect);
  return MoveConsole(RUNTIME_CLASS(CConsoleViewMDIFrame), MapFrameRectToMDIClient(rect));
}

BOOL CConsoleViewFloatingFrame::CanDockAt(const RECT& rect) {
  return FindHostAt(&rect, &GUID_FloatingFrame, nullptr) || FindHostAt(&rect, &GUID_MDIChildFrame, nullptr);
}

void CConsoleViewFloatingFrame::MoveFloatingFrame(const RECT& rect) {
  // Docking places the new frame where this one stands, whichever host took it.
  if (CanDockAt(rect)) {
    DockFrame(&rect);
    return;
  }
  MoveWindow(&rect, TRUE);
}

const CRuntimeClass* CConsoleViewFactory::GetFrameClass(const GUID* kind) {
  // The meter refresh runs on the process's scheduler thread (a second start changes nothing).
  GetScheduleThread().Start(0);
  CConsoleViewMDIFrame::NextFactory() = this;
  return CFixedViewFactory::GetFrameClass(kind);
}

CKorvConsoleViewFactory::CKorvConsoleViewFactory()
    : CConsoleViewFactory({CLSID_KorvConsoleView, GUID_MDIHost, 420, 0, 508, TRUE, RUNTIME_CLASS(CConsoleViewMDIFrame),
                           RUNTIME_CLASS(CKorvConsoleView)},
                          ID_VIEW_CONSOLE) {
  CKorvConsoleView::SetFactory(this);
  kv::transportcmd::SetConsoleViewTransportHandler([](CKorvantaDoc* doc, BOOL playing) {
    if (playing) {
      CBaseConsoleView::NotifyPlayStart(doc);
    } else {
      CBaseConsoleView::NotifyPlayStop(doc);
    }
  });
}

BOOL CKorvConsoleViewFactory::MatchesClassID(const GUID* classId, DWORD size) {
  if (classId != nullptr && (*classId == GUID_ConsoleLayoutOlder || *classId == GUID_ConsoleLayoutOldest)) return TRUE;
  return CConsoleViewFactory::MatchesClassID(classId, size);
}

CQuadexConsoleViewFactory::CQuadexConsoleViewFactory()
    : CConsoleViewFactory({CLSID_QuadexConsoleView, GUID_MDIHost, 598, 0, 615, TRUE, RUNTIME_CLASS(CConsoleViewMDIFrame),
                           RUNTIME_CLASS(CQuadexConsoleView)},
                          ID_VIEW_QUADEXCONSOLE) {
  CQuadexConsoleView::SetQuadexFactory(this);
}

CKorvConsoleViewFactory& GetKorvConsoleViewFactory() {
  static CKorvConsoleViewFactory factory;
  return factory;
}

CQuadexConsoleViewFactory& GetQuadexConsoleViewFactory() {
  static CQuadexConsoleViewFactory factory;
  return factory;
}
