#include "views/trackview/trackviewfactory.h"

#include "app/document/doctemplate.h"
#include "app/document/korvantadoc.h"
#include "app/selection/trkevtsel.h"
#include "settings/appregkey.h"
#include "views/trackview/tvstate.h"

#include "app/framework/baseapp.h"
#include "app/framework/basedoc.h"
#include "platform/ui/gdi.h"

namespace {
CTrackViewFactory g_trackViewFactory;
}

CTrackViewFactory& GetTrackViewFactory() { return g_trackViewFactory; }

const CRuntimeClass* CTrackViewFactory::GetFrameClass(const GUID*) { return RUNTIME_CLASS(CTrackViewFrame); }
const CRuntimeClass* CTrackViewFactory::GetViewClass() { return RUNTIME_CLASS(CTrackView); }

BOOL CTrackViewFactory::OnRegister() {
  CKorvantaDocTemplate::SetProjectViewClasses(RUNTIME_CLASS(CTrackViewFrame), RUNTIME_CLASS(CTrackView));
  return TRUE;
}

BOOL CTrackViewFactory::MatchesClassID(const GUID* classId, DWORD) {
  if (classId == nullptr) return FALSE;
  return *classId == CLSID_TrackView || *classId == CLSID_TrackViewOlder1 || *classId == CLSID_TrackViewOlder2 ||
                 *classId == CLSID_TrackViewOlder3
             ? TRUE
             : FALSE;
}

CBaseAppView* CTrackViewFactory::FindView(CBaseDocument* document) { return CAppView::FindTrackView(document); }

// ---- the track pane ----

IMPLEMENT_DYNCREATE(CTrackView, CView)

void CTrackView::OnDraw(CDC* dc) {
  CRect rect;
  GetClientRect(&rect);
  dc->FillSolidRect(&rect, ::GetSysColor(COLOR_WINDOW));
}

// ---- the frame ----

IMPLEMENT_DYNCREATE(CTrackViewFrame, CChildFrame)
BEGIN_MESSAGE_MAP(CTrackViewFrame, CChildFrame)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CTrackViewFrame::CTrackViewFrame()
    : CAppView(ID_VIEW_TRACKVIEW), m_ownStateManager(std::make_unique<CTVStateManager>()) {
  m_pStateManager = m_ownStateManager.get();
  SetFrame(this);
  CAppRegKey key("Track View", FALSE);
  m_bSetNowOnLeftClick = key.GetDword("SetNowOnLeftClick", 1) != 0 ? TRUE : FALSE;
  m_bSetNowOnRightClick = key.GetDword("SetNowOnRightClick", 1) != 0 ? TRUE : FALSE;
}

CTrackViewFrame::~CTrackViewFrame() = default;

void CTrackViewFrame::GetSelectedTracks(std::vector<int>* tracks) {
  tracks->clear();
  auto* doc = dynamic_cast<CKorvantaDoc*>(m_pDocument);
  if (doc == nullptr) return;
  const int current = doc->GetCurrentTrack();
  CDocSelection* holder = doc->GetDocSelection();
  CTrkEvtSelection* selection = holder != nullptr ? holder->GetSelection() : nullptr;
  for (const auto& [index, track] : doc->GetTrackMap()) {
    if (index == current || (selection != nullptr && selection->IsTrackSelected(index))) tracks->push_back(index);
  }
}

void CTrackViewFrame::PushUndo() {
  if (m_pStateManager != nullptr) m_pStateManager->PushUndo();
}

void CTrackViewFrame::SetViewState(float zoom, LONGLONG left) {
  if (m_pStateManager != nullptr) m_pStateManager->SetHorizontalZoom(zoom, left);
}

float CTrackViewFrame::GetViewStateZoom() {
  return m_pStateManager != nullptr ? m_pStateManager->GetHorizontalZoom() : 0.0f;
}

void CTrackViewFrame::GetTitle(CString& title) {
  CDocument* document = m_pDocument != nullptr ? m_pDocument->GetDocument() : nullptr;
  title = document != nullptr ? document->GetTitle() : CString();
}

BOOL CTrackViewFrame::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CChildFrame::PreCreateWindow(cs)) return FALSE;
  try {
    cs.lpszClass = RegisterNamedWndClass("CTrackViewFrame", 0, ::LoadCursorA(nullptr, IDC_ARROW),
                                         reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)), nullptr);
  } catch (const CException&) {
    return FALSE;
  }
  cs.style |= WS_CLIPCHILDREN;
  return TRUE;
}

BOOL CTrackViewFrame::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  if (context == nullptr) return FALSE;
  m_pTrackView = dynamic_cast<CTrackView*>(CreateView(context, AFX_IDW_PANE_FIRST));
  if (m_pTrackView == nullptr) return FALSE;
  m_pDocument = dynamic_cast<CBaseDocument*>(context->m_pCurrentDoc);
  if (m_pDocument != nullptr) {
    AttachToDocument(m_pDocument);
    SetTrackView(m_pDocument, this);
  }
  return TRUE;
}

void CTrackViewFrame::OnFrameActivated() {
  if (m_bViewDataLoaded) return;
  m_bViewDataLoaded = TRUE;
  LoadViewDataFromRegistry();
}

void CTrackViewFrame::OnDestroy() {
  m_bClosing = TRUE;
  if (m_pDocument != nullptr) {
    DetachFromDocument(m_pDocument);
    if (::FindTrackView(m_pDocument) == this) SetTrackView(m_pDocument, nullptr);
    m_pDocument = nullptr;
  }
  CChildFrame::OnDestroy();
}

void CTrackViewFrame::RefreshAutomationDisplay() {
  if (GetSafeHwnd() != nullptr) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}
