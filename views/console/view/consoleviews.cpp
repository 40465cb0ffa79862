#include "views/console/view/consoleviews.h"

#include "app/views/shellwnds.h"
#include "app/document/korvantadoc.h"
#include "app/transport/neighbours.h"
#include "base/schedule.h"
#include "views/console/consoleview.h"
#include "views/console/metermenus.h"
#include "views/console/quadex/quadexview.h"

IMPLEMENT_DYNCREATE(CConsoleViewMDIFrame, CEmptyViewFrame)
BEGIN_MESSAGE_MAP(CConsoleViewMDIFrame, CEmptyViewFrame)
ON_WM_CREATE()
END_MESSAGE_MAP()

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

CConsoleViewMDIFrame::CConsoleViewMDIFrame()
    : CEmptyViewFrame(FactoryForNewFrame()->GetCommandId(), FALSE, "Konsole"), m_pFactory(FactoryForNewFrame()) {}

int CConsoleViewMDIFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CEmptyViewFrame::OnCreate(cs) == -1) return -1;
  m_toolBar.m_nKind = m_pFactory == &GetKorvConsoleViewFactory() ? 0 : 1;
  if (!m_toolBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM | CBRS_TOOLTIPS,
                        CToolBarConsole::kBarId)) {
    return -1;
  }
  m_toolBar.SetWindowText("Console");
  m_toolBar.SetBarStyle(m_toolBar.GetBarStyle() | CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM);
  return 0;
}

CKorvConsoleView* CConsoleViewMDIFrame::ConsoleView() const {
  if (m_hWnd == nullptr) return nullptr;
  for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (auto* console = dynamic_cast<CKorvConsoleView*>(CWnd::FromHandlePermanent(child))) return console;
  }
  return nullptr;
}

void CConsoleViewMDIFrame::GetTitle(CString& title) {
  if (auto* quadex = dynamic_cast<CQuadexConsoleView*>(ConsoleView())) quadex->GetTitle(title);
  else CEmptyViewFrame::GetTitle(title);
}

BOOL CConsoleViewMDIFrame::SaveViewData(CFile* file, BOOL toRegistry) {
  if (CKorvConsoleView* console = ConsoleView()) return console->SaveViewData(file, toRegistry);
  return CEmptyViewFrame::SaveViewData(file, toRegistry);
}

BOOL CConsoleViewMDIFrame::RestoreViewData(CFile* file, const GUID* classId, DWORD size, BOOL fromRegistryOrLayout) {
  if (CKorvConsoleView* console = ConsoleView()) return console->RestoreViewData(file, classId, size, fromRegistryOrLayout);
  return CEmptyViewFrame::RestoreViewData(file, classId, size, fromRegistryOrLayout);
}

BOOL CConsoleViewMDIFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
  if (hdr != nullptr && hdr->code == TBN_DROPDOWN) {
    const auto* nm = reinterpret_cast<const NMTOOLBAR*>(hdr);
    int group = -1;
    if (nm->iItem == static_cast<int>(kv::console::kRecordLevelsButton)) group = kv::console::kRecordMeters;
    if (nm->iItem == static_cast<int>(kv::console::kPlaybackLevelsButton)) group = kv::console::kPlaybackMeters;
    if (nm->iItem == static_cast<int>(kv::console::kMainLevelsButton)) group = kv::console::kMainMeters;
    if (group >= 0) {
      auto* view = dynamic_cast<CBaseConsoleView*>(GetActiveView());
      if (view != nullptr) {
        RECT button = nm->rcButton;
        ::MapWindowPoints(hdr->hwndFrom, nullptr, reinterpret_cast<POINT*>(&button), 2);
        view->ShowMeterMenu(group, button.left, button.bottom, this);
      }
      if (result != nullptr) *result = TBDDRET_DEFAULT;
      return TRUE;
    }
  }
  return CEmptyViewFrame::OnNotify(wParam, lParam, result);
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
