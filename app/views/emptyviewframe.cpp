#include "app/views/emptyviewframe.h"

#include "app/framework/basedoc.h"
#include "app/views/shellwnds.h"

IMPLEMENT_DYNAMIC(CEmptyViewFrame, CLockingChildFrame)
BEGIN_MESSAGE_MAP(CEmptyViewFrame, CLockingChildFrame)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CEmptyViewFrame::CEmptyViewFrame(UINT commandId, BOOL lockable, const char* paneName, BOOL canFloat)
    : CLockingChildFrame(canFloat, 0), CAppView(commandId), m_bLockable(lockable), m_pszPaneName(paneName) {
  SetFrame(this);
}

void CEmptyViewFrame::GetTitle(CString& title) {
  CDocument* document = m_pDocument != nullptr ? m_pDocument->GetDocument() : nullptr;
  title = document != nullptr ? document->GetTitle() : CString();
}

void CEmptyViewFrame::OnFloatRequest(const RECT& rect) { SwitchFrame(this, GetFactory(), rect, GUID_FloatingFrame); }

BOOL CEmptyViewFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  if (context == nullptr) return FALSE;
  CWnd* pane = CreateView(context, AFX_IDW_PANE_FIRST);
  if (pane == nullptr) return FALSE;
  pane->SetWindowText(m_pszPaneName);
  if (auto* view = dynamic_cast<CView*>(pane)) SetActiveView(view, FALSE);
  m_pDocument = dynamic_cast<CBaseDocument*>(context->m_pCurrentDoc);
  if (m_pDocument != nullptr) AttachToDocument(m_pDocument);
  return TRUE;
}

void CEmptyViewFrame::OnDestroy() {
  m_bClosing = TRUE;
  if (m_pDocument != nullptr) {
    DetachFromDocument(m_pDocument);
    m_pDocument = nullptr;
  }
  CLockingChildFrame::OnDestroy();
}
