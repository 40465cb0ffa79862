#include "views/eventlist/eventlistviews.h"

#include "app/bars/barres.h"
#include "app/shell/frames.h"
#include "platform/mfc/memfile.h"
#include "views/eventlist/eventview.h"

IMPLEMENT_DYNCREATE(CEventViewMDIFrame, CEmptyViewFrame)
BEGIN_MESSAGE_MAP(CEventViewMDIFrame, CEmptyViewFrame)
ON_WM_DESTROY()
ON_COMMAND(33314, OnPreviousTracks)
ON_COMMAND(33315, OnNextTracks)
ON_NOTIFY(TBN_DROPDOWN, AFX_IDW_TOOLBAR, OnToolDropDown)
END_MESSAGE_MAP()

CBaseAppViewFactory* CEventViewMDIFrame::GetFactory() { return &GetEventViewFactory(); }

CEventView* CEventViewMDIFrame::GetEventView() {
  return m_hWnd != nullptr ? dynamic_cast<CEventView*>(GetDlgItem(AFX_IDW_PANE_FIRST)) : nullptr;
}

void CEventViewMDIFrame::GetTitle(CString& title) {
  if (CEventView* view = GetEventView()) {
    view->GetTitle(title);
  } else {
    CEmptyViewFrame::GetTitle(title);
  }
}

BOOL CEventViewMDIFrame::OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) {
  if (!CEmptyViewFrame::OnCreateClient(cs, context)) return FALSE;
  CEventView* view = GetEventView();
  return view != nullptr && CreateContent(view);
}

BOOL CEventViewMDIFrame::CreateContent(CEventView* view) {
  RegisterEventListResources();
  if (!m_toolBar.CreateEx(this, TBSTYLE_FLAT, WS_CHILD | WS_VISIBLE | CBRS_TOP, CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR) ||
      !m_toolBar.LoadToolBar(kEventListToolBar) || !m_toolBar.LoadBitmap(kEventListBitmap)) {
    return FALSE;
  }
  m_toolBar.SetBarStyle((m_toolBar.GetBarStyle() | CBRS_TOOLTIPS | CBRS_FLYBY) & ~CBRS_BORDER_BOTTOM);
  m_hAccel = ::LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(kEventListAccelerators));
  m_toolBar.GetToolBarCtrl().SetExtendedStyle(TBSTYLE_EX_DRAWDDARROWS);
  const int dropDown = m_toolBar.CommandToIndex(33217);
  if (dropDown >= 0) m_toolBar.SetButtonStyle(dropDown, m_toolBar.GetButtonStyle(dropDown) | TBSTYLE_DROPDOWN);
  m_pHeader = std::make_unique<CEventViewHeader>();
  if (!m_pHeader->Create(this, kEventListHeaderId, WS_CHILD | WS_VISIBLE, view)) return FALSE;
  RecalcLayout();
  return TRUE;
}

void CEventViewMDIFrame::RecalcLayout(BOOL notify) {
  if (m_pHeader == nullptr || m_pHeader->GetSafeHwnd() == nullptr) {
    CEmptyViewFrame::RecalcLayout(notify);
    return;
  }
  RepositionBars(0, 0xFFFF, AFX_IDW_PANE_FIRST);
}

BOOL CEventViewMDIFrame::PreTranslateMessage(MSG* msg) {
  if (m_hAccel != nullptr && ::TranslateAcceleratorA(m_hWnd, m_hAccel, msg) != 0) return TRUE;
  return CEmptyViewFrame::PreTranslateMessage(msg);
}

void CEventViewMDIFrame::OnDestroy() {
  if (GetEventView() != nullptr) SaveViewDataToRegistry();
  CEmptyViewFrame::OnDestroy();
}

void CEventViewMDIFrame::OnPreviousTracks() {
  if (CEventView* view = GetEventView()) view->ShiftTracks(-1);
}

void CEventViewMDIFrame::OnNextTracks() {
  if (CEventView* view = GetEventView()) view->ShiftTracks(+1);
}

void CEventViewMDIFrame::OnToolDropDown(NMHDR* header, LRESULT* result) {
  auto* bar = reinterpret_cast<NMTOOLBAR*>(header);
  *result = 0;
  if (bar->iItem == 33217) kv::bars::ShowTrackStepMenu(&m_toolBar, bar->rcButton, this);
}

void CEventViewMDIFrame::OnFloatRequest(const RECT& rect) {
  CEventView* view = GetEventView();
  // A list of no tracks has nothing to carry over: the new frame's list starts as it would.
  if (view == nullptr || view->GetShownTracks().GetCount() == 0) {
    CEmptyViewFrame::OnFloatRequest(rect);
    return;
  }
  CMemFile data(1024);
  if (!view->SaveViewData(&data)) return;
  const auto size = static_cast<DWORD>(data.GetLength());
  CBaseAppViewFactory* factory = GetFactory();
  CFrameWnd* created =
      SwitchFrameTo(this, factory->GetFrameClass(&GUID_FloatingFrame), factory->GetViewClass(), rect);
  auto* next = dynamic_cast<CEventViewMDIFrame*>(created);
  if (next == nullptr || next->GetEventView() == nullptr) return;
  data.SeekToBegin();
  next->GetEventView()->RestoreViewData(&data, size, FALSE);
  // The restored placement gives way to the rectangle asked for.
  next->SetWindowPos(nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, SWP_NOZORDER);
}

BOOL CEventViewMDIFrame::GetTracks(int kind, CSet<CTrack*>& tracks) {
  CEventView* view = GetEventView();
  return view != nullptr ? view->GetTracks(kind, tracks) : FALSE;
}

BOOL CEventViewMDIFrame::SaveViewData(CFile* file, BOOL) {
  CEventView* view = GetEventView();
  return view != nullptr ? view->SaveViewData(file) : FALSE;
}

BOOL CEventViewMDIFrame::RestoreViewData(CFile* file, const GUID*, DWORD size, BOOL) {
  CEventView* view = GetEventView();
  return view != nullptr ? view->RestoreViewData(file, size, FALSE) : FALSE;
}

CEventViewFactory::CEventViewFactory()
    : CFixedViewFactory({CLSID_EventView, GUID_ViewCategoryA, 410, 18178, 509, FALSE, RUNTIME_CLASS(CEventViewMDIFrame),
                         RUNTIME_CLASS(CEventView)}) {
  CEventView::ComputeColumns(false);
}

CEventViewFactory& GetEventViewFactory() {
  static CEventViewFactory factory;
  return factory;
}
