#include "views/pianoroll/pianorollviews.h"

#include "app/views/shellwnds.h"
#include "views/pianoroll/eventview.h"

IMPLEMENT_DYNCREATE(CEventViewMDIFrame, CEmptyViewFrame)
IMPLEMENT_DYNCREATE(CPianoRollViewMDIFrame, CEmptyViewFrame)

CBaseAppViewFactory* CEventViewMDIFrame::GetFactory() { return &GetEventViewFactory(); }
CBaseAppViewFactory* CPianoRollViewMDIFrame::GetFactory() { return &GetPianoRollViewFactory(); }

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

CPianoRollViewFactory::CPianoRollViewFactory()
    : CFixedViewFactory({CLSID_PianoRollView, GUID_ViewCategoryA, 415, 18177, 198, FALSE,
                         RUNTIME_CLASS(CPianoRollViewMDIFrame), RUNTIME_CLASS(CEmptyPaneView)}) {}

CEventViewFactory& GetEventViewFactory() {
  static CEventViewFactory factory;
  return factory;
}

CPianoRollViewFactory& GetPianoRollViewFactory() {
  static CPianoRollViewFactory factory;
  return factory;
}
