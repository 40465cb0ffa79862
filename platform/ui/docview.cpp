#include "platform/ui/docview.h"

#include <algorithm>
#include <cstdio>

#include "platform/ui/app.h"
#include "platform/ui/bars.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)
IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)
IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CMultiDocTemplate, CDocTemplate)

namespace {
LPCSTR FrameOrViewClass() {
  static LPCSTR name = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, LoadCursorA(nullptr, IDC_ARROW),
                                           reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1)));
  return name;
}
}  // namespace

// ---- CFrameWnd ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
ON_WM_CREATE()
ON_WM_SETFOCUS()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_CLOSE()
ON_WM_INITMENUPOPUP()
ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CFrameWnd::~CFrameWnd() {
  // Bars outlive their frame's window only as objects; they no longer point here.
  for (CControlBar* bar : m_listControlBars) {
    if (bar->m_pDockSite == this) bar->m_pDockSite = nullptr;
  }
}

BOOL CFrameWnd::Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, LPCSTR menuName,
                       DWORD exStyle, CCreateContext* context) {
  int w = rect.left == CW_USEDEFAULT ? CW_USEDEFAULT : rect.right - rect.left;
  int h = rect.left == CW_USEDEFAULT ? CW_USEDEFAULT : rect.bottom - rect.top;
  HMENU menu = nullptr;
  if (menuName && !(style & WS_CHILD)) menu = ::LoadMenuA(AfxGetResourceHandle(), menuName);
  m_strTitle = title ? title : "";
  if (!CreateEx(exStyle, className, title, style, rect.left, rect.top, w, h, parent ? parent->m_hWnd : nullptr, menu, context)) {
    if (menu) ::DestroyMenu(menu);
    return FALSE;
  }
  m_hMenuDefault = menu;
  return TRUE;
}

BOOL CFrameWnd::LoadFrame(UINT id, DWORD style, CWnd* parent, CCreateContext* context) {
  CString title = kv::ui::LoadResString(id);
  int nl = title.Find('\n');
  if (nl >= 0) title = title.Left(nl);
  m_nIDHelp = id;
  LPCSTR menu = kv::ui::FindMenuTemplate(AfxGetResourceHandle(), MAKEINTRESOURCEA(id)) ? MAKEINTRESOURCEA(id) : nullptr;
  if (!Create(nullptr, title, style, RECT{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0}, parent, menu, 0, context)) return FALSE;
  return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  auto* context = static_cast<CCreateContext*>(cs->lpCreateParams);
  if (!OnCreateClient(cs, context)) return -1;
  m_bFrameCreated = TRUE;
  RecalcLayout();
  return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* context) {
  if (context && context->m_pNewViewClass) return CreateView(context, AFX_IDW_PANE_FIRST) != nullptr;
  return TRUE;
}

CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  if (!context || !context->m_pNewViewClass) return nullptr;
  CObject* object = context->m_pNewViewClass->CreateObject();
  auto* view = dynamic_cast<CWnd*>(object);
  if (!view) {
    delete object;
    return nullptr;
  }
  if (auto* v = dynamic_cast<CView*>(view); v && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(v);
  kv::ui::WndDeletionWatch watch(view);
  if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, this, id, context)) {
    // A view deletes itself in PostNcDestroy, which a failed creation may or may not have reached.
    if (!watch.Deleted()) delete view;
    return nullptr;
  }
  return view;
}

void CFrameWnd::InitialUpdateFrame(CDocument* doc, BOOL makeVisible) {
  CView* view = GetActiveView();
  if (!view) {
    if (CWnd* pane = GetDescendantWindow(AFX_IDW_PANE_FIRST, TRUE)) view = dynamic_cast<CView*>(pane);
    if (!view && doc && !doc->GetViews().empty()) view = doc->GetViews().front();
    if (view) SetActiveView(view, FALSE);
  }
  SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
  if (makeVisible) {
    ActivateFrame();
    if (view) view->OnActivateView(TRUE, view, view);
  }
  OnUpdateFrameTitle(TRUE);
}

void CFrameWnd::ActivateFrame(int cmdShow) {
  if (cmdShow == -1) cmdShow = IsIconic() ? SW_RESTORE : (GetStyle() & WS_VISIBLE) ? SW_SHOWNA : SW_SHOW;
  ShowWindow(cmdShow);
  if (!(GetStyle() & WS_CHILD)) BringWindowToTop();
}

void CFrameWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  if (!(GetStyle() & FWS_ADDTOTITLE) || !m_hWnd) return;
  CDocument* doc = GetActiveDocument();
  CString title = m_strTitle;
  if (addToTitle && doc && !doc->GetTitle().IsEmpty()) {
    if (GetStyle() & FWS_PREFIXTITLE) title = doc->GetTitle() + (m_strTitle.IsEmpty() ? CString() : CString(" - ") + m_strTitle);
    else title = m_strTitle.IsEmpty() ? doc->GetTitle() : m_strTitle + " - " + doc->GetTitle();
  }
  CString old;
  GetWindowText(old);
  if (old != title) SetWindowText(title);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass) cs.lpszClass = FrameOrViewClass();
  return TRUE;
}

void CFrameWnd::PostNcDestroy() {
  if (m_bAutoDelete) delete this;
}

void CFrameWnd::OnClose() {
  // The main window asks the application for every document; another frame asks its own.
  CWinApp* app = AfxGetApp();
  const bool mainWindow = app != nullptr && app->m_pMainWnd == this;
  if (mainWindow && !app->SaveAllModified()) return;
  CDocument* doc = GetActiveDocument();
  if (!mainWindow && doc && !doc->CanCloseFrame(this)) return;
  // The document goes with its last frame.
  if (doc && doc->GetViews().size() > 0) {
    bool otherFrame = false;
    for (CView* v : doc->GetViews())
      if (v->GetParentFrame() != this) otherFrame = true;
    if (!otherFrame) {
      doc->OnCloseDocument();
      return;
    }
  }
  DestroyWindow();
}

void CFrameWnd::SetActiveView(CView* view, BOOL notify) {
  CView* old = m_pViewActive;
  if (old == view) return;
  m_pViewActive = view;
  if (!notify) return;
  if (old) old->OnActivateView(FALSE, view, old);
  if (view) view->OnActivateView(TRUE, view, old);
}

CDocument* CFrameWnd::GetActiveDocument() {
  CView* v = GetActiveView();
  return v ? v->GetDocument() : nullptr;
}

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CView* v = GetActiveView(); v && v->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (CWinApp* app = AfxGetApp(); app && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return FALSE;
}

void CFrameWnd::OnSetFocus(CWnd* old) {
  if (m_pViewActive && m_pViewActive->m_hWnd) m_pViewActive->SetFocus();
  else CWnd::OnSetFocus(old);
}

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (type != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::RecalcLayout(BOOL) {
  if (m_bInRecalcLayout || !m_hWnd) return;
  m_bInRecalcLayout = TRUE;
  RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST);
  m_bInRecalcLayout = FALSE;
}

void CFrameWnd::GetClientRectLeftOver(RECT* rect) {
  RepositionBars(AFX_IDW_CONTROLBAR_FIRST, AFX_IDW_CONTROLBAR_LAST, AFX_IDW_PANE_FIRST, reposQuery, rect);
}

void CFrameWnd::AddControlBar(CControlBar* bar) {
  if (bar && std::find(m_listControlBars.begin(), m_listControlBars.end(), bar) == m_listControlBars.end())
    m_listControlBars.push_back(bar);
}

void CFrameWnd::RemoveControlBar(CControlBar* bar) {
  m_listControlBars.erase(std::remove(m_listControlBars.begin(), m_listControlBars.end(), bar), m_listControlBars.end());
}

CControlBar* CFrameWnd::GetControlBar(UINT id) const {
  for (CControlBar* bar : m_listControlBars)
    if (bar->m_hWnd && static_cast<UINT>(bar->GetDlgCtrlID()) == id) return bar;
  return nullptr;
}

void CFrameWnd::ShowControlBar(CControlBar* bar, BOOL show, BOOL delay) {
  if (!bar || !bar->m_hWnd) return;
  bar->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
  if (CFrameWnd* floating = bar->GetParentFrame(); floating && floating != this && bar->IsFloating())
    floating->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
  if (CDockBar* dock = bar->m_pDockBar) dock->OnBarVisibilityChanged();
  if (!delay) RecalcLayout();
  else m_bDelayedLayout = TRUE;
}

void CFrameWnd::BeginModalState() {
  if (m_cModalStack++ > 0) return;
  // The frame and its floating frames (top-level windows owned by it) stop taking input.
  m_modalDisabled.clear();
  for (HWND h = ::GetWindow(::GetDesktopWindow(), GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
    if ((h == m_hWnd || ::GetWindow(h, GW_OWNER) == m_hWnd) && ::IsWindowEnabled(h)) m_modalDisabled.push_back(h);
  }
  for (HWND h : m_modalDisabled) ::EnableWindow(h, FALSE);
}

void CFrameWnd::EndModalState() {
  if (m_cModalStack == 0 || --m_cModalStack > 0) return;
  for (HWND h : m_modalDisabled)
    if (::IsWindow(h)) ::EnableWindow(h, TRUE);
  m_modalDisabled.clear();
}

void CFrameWnd::SetMessageText(LPCSTR text) { SendMessage(WM_SETMESSAGESTRING, 0, reinterpret_cast<LPARAM>(text)); }
void CFrameWnd::SetMessageText(UINT id) { SendMessage(WM_SETMESSAGESTRING, id, 0); }

void CFrameWnd::GetMessageString(UINT id, CString& message) const {
  message = kv::ui::LoadResString(id);
  int nl = message.Find('\n');
  if (nl >= 0) message = message.Left(nl);
}

BOOL CFrameWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (CWnd::OnNotify(wParam, lParam, result)) return TRUE;
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr || hdr->code != TTN_NEEDTEXTA) return FALSE;
  auto* di = reinterpret_cast<NMTTDISPINFOA*>(lParam);
  CString text = kv::ui::LoadResString(static_cast<UINT>(hdr->idFrom));
  int nl = text.Find('\n');
  text = nl >= 0 ? text.Mid(nl + 1) : CString();
  std::snprintf(di->szText, sizeof di->szText, "%s", text.GetString());
  di->lpszText = di->szText;
  if (result) *result = 0;
  return TRUE;
}

LRESULT CFrameWnd::OnSetMessageString(WPARAM wParam, LPARAM lParam) {
  CControlBar* bar = GetControlBar(AFX_IDW_STATUS_BAR);
  auto* status = dynamic_cast<CStatusBar*>(bar);
  if (!status || !status->m_hWnd) return 0;
  CString text;
  if (lParam) text = reinterpret_cast<LPCSTR>(lParam);
  else if (wParam == AFX_IDS_IDLEMESSAGE) text = kv::ui::LoadResString(AFX_IDS_IDLEMESSAGE);
  else if (wParam) GetMessageString(static_cast<UINT>(wParam), text);
  status->SetPaneText(0, text);
  return 0;
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
  if (m_bDelayedLayout) {
    m_bDelayedLayout = FALSE;
    RecalcLayout();
  }
  OnUpdateFrameTitle(TRUE);
  return 0;
}

void CFrameWnd::OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu) {
  CWnd::OnInitMenuPopup(popup, index, sysMenu);
  if (sysMenu || !popup || !popup->m_hMenu) return;
  CCmdUI state;
  state.m_pMenu = popup;
  state.m_nIndexMax = popup->GetMenuItemCount();
  for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
    state.m_nID = popup->GetMenuItemID(static_cast<int>(state.m_nIndex));
    // Separators have no command; pop-up items keep their state (their items are asked when
    // they open).
    if (state.m_nID == 0 || state.m_nID == static_cast<UINT>(-1)) continue;
    // System commands are never greyed for want of a handler.
    state.DoUpdate(this, m_bAutoMenuEnable && state.m_nID < 0xF000);
    // A handler that removed items: go on after the item just updated.
    UINT count = popup->GetMenuItemCount();
    if (count < state.m_nIndexMax) {
      state.m_nIndex -= std::min(state.m_nIndex, state.m_nIndexMax - count);
      while (state.m_nIndex < count && popup->GetMenuItemID(static_cast<int>(state.m_nIndex)) == state.m_nID) ++state.m_nIndex;
    }
    state.m_nIndexMax = count;
  }
}

void CFrameWnd::OnDestroy() {
  m_pViewActive = nullptr;
  while (m_cModalStack > 0) EndModalState();
  if (m_hMenuDefault && ::GetMenu(m_hWnd) != m_hMenuDefault) ::DestroyMenu(m_hMenuDefault);
  m_hMenuDefault = nullptr;
  CWnd::OnDestroy();
}

// ---- CView ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CView, CWnd)
ON_WM_PAINT()
ON_WM_MOUSEACTIVATE()
ON_WM_DESTROY()
ON_MESSAGE(WM_INITIALUPDATE, OnInitialUpdateMessage)
END_MESSAGE_MAP()

CView::~CView() {
  if (m_pDocument) m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!cs.lpszClass) cs.lpszClass = FrameOrViewClass();
  return TRUE;
}

void CView::PostNcDestroy() { delete this; }

void CView::OnPaint() {
  CPaintDC dc(this);
  OnPrepareDC(&dc);
  OnDraw(&dc);
}

int CView::OnMouseActivate(CWnd* top, UINT hitTest, UINT message) {
  int r = CWnd::OnMouseActivate(top, hitTest, message);
  if (r == MA_NOACTIVATE || r == MA_NOACTIVATEANDEAT) return r;
  if (CFrameWnd* f = GetParentFrame()) f->SetActiveView(this);
  return r;
}

void CView::OnDestroy() {
  if (CFrameWnd* f = GetParentFrame(); f && f->GetActiveView() == this) f->SetActiveView(nullptr, FALSE);
  CWnd::OnDestroy();
}

LRESULT CView::OnInitialUpdateMessage(WPARAM, LPARAM) {
  OnInitialUpdate();
  return 0;
}

void CView::OnUpdate(CView*, LPARAM, CObject*) { Invalidate(TRUE); }

void CView::OnActivateView(BOOL activate, CView* activateView, CView*) {
  if (activate && activateView == this && m_hWnd) {
    HWND top = ::GetAncestor(m_hWnd, GA_ROOT);
    HWND focus = ::GetFocus();
    if (top == ::GetActiveWindow() && focus != m_hWnd && !::IsChild(m_hWnd, focus)) SetFocus();
  }
}

BOOL CView::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (m_pDocument && m_pDocument->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return FALSE;
}

// ---- CDocument -------------------------------------------------------------------------------

CDocument::~CDocument() {
  for (CView* v : m_viewList) v->m_pDocument = nullptr;
  if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(LPCSTR title) {
  m_strTitle = title ? title : "";
  for (CView* v : m_viewList)
    if (CFrameWnd* f = v->GetParentFrame()) f->OnUpdateFrameTitle(TRUE);
}

void CDocument::SetPathName(LPCSTR path, BOOL addToMRU) {
  m_strPathName = path ? path : "";
  std::string p = m_strPathName.GetString();
  size_t slash = p.find_last_of("/\\");
  SetTitle(slash == std::string::npos ? p.c_str() : p.substr(slash + 1).c_str());
  if (addToMRU && !p.empty()) {
    if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(p.c_str());
  }
}

CFrameWnd* CDocument::GetFirstFrame() const {
  for (CView* v : m_viewList)
    if (CFrameWnd* f = v->GetParentFrame()) return f;
  return nullptr;
}

void CDocument::OnCloseDocument() {
  // Destroying a frame takes its views out of the list, so ask again each time.
  BOOL autoDelete = m_bAutoDelete;
  m_bAutoDelete = FALSE;
  while (CFrameWnd* f = GetFirstFrame()) {
    size_t before = m_viewList.size();
    f->DestroyWindow();
    if (m_viewList.size() >= before) break;  // a frame that kept its views
  }
  m_bAutoDelete = autoDelete;
  if (m_bAutoDelete) delete this;
}

// ---- document templates ------------------------------------------------------------------------

CDocTemplate::CDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                           const CRuntimeClass* viewClass)
    : m_nIDResource(resourceId), m_pDocClass(docClass), m_pFrameClass(frameClass), m_pViewClass(viewClass) {}

CDocTemplate::~CDocTemplate() {
  // The template's documents go with it.
  CloseDocuments();
  for (CDocument* d : m_docList) d->m_pDocTemplate = nullptr;
}

void CDocTemplate::CloseDocuments() {
  std::vector<CDocument*> docs = m_docList;
  for (CDocument* d : docs) {
    if (std::find(m_docList.begin(), m_docList.end(), d) == m_docList.end()) continue;
    d->OnCloseDocument();
  }
}

void CDocTemplate::AddDocument(CDocument* doc) {
  if (!doc || std::find(m_docList.begin(), m_docList.end(), doc) != m_docList.end()) return;
  m_docList.push_back(doc);
  doc->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* doc) {
  m_docList.erase(std::remove(m_docList.begin(), m_docList.end(), doc), m_docList.end());
  if (doc && doc->m_pDocTemplate == this) doc->m_pDocTemplate = nullptr;
}

CDocument* CDocTemplate::CreateNewDocument() {
  if (!m_pDocClass) return nullptr;
  CObject* o = m_pDocClass->CreateObject();
  auto* doc = dynamic_cast<CDocument*>(o);
  if (!doc) {
    delete o;
    return nullptr;
  }
  AddDocument(doc);
  return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd* other) {
  if (!m_pFrameClass) return nullptr;
  CCreateContext context;
  context.m_pCurrentFrame = other;
  context.m_pCurrentDoc = doc;
  context.m_pNewViewClass = m_pViewClass;
  context.m_pNewDocTemplate = this;
  CObject* o = m_pFrameClass->CreateObject();
  auto* frame = dynamic_cast<CFrameWnd*>(o);
  if (!frame) {
    delete o;
    return nullptr;
  }
  kv::ui::WndDeletionWatch watch(frame);
  if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) {
    // A self-deleting frame may already be gone (PostNcDestroy); any other is still ours.
    if (!watch.Deleted()) delete frame;
    return nullptr;
  }
  return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible) {
  if (frame) frame->InitialUpdateFrame(doc, makeVisible);
}

CMultiDocTemplate::CMultiDocTemplate(UINT resourceId, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
                                     const CRuntimeClass* viewClass)
    : CDocTemplate(resourceId, docClass, frameClass, viewClass) {
  LoadTemplate();
}

CMultiDocTemplate::~CMultiDocTemplate() {
  // Its frames show the shared menu until they close.
  CloseDocuments();
  if (m_hMenuShared) ::DestroyMenu(m_hMenuShared);
  m_hMenuShared = nullptr;
}

void CMultiDocTemplate::LoadTemplate() {
  if (m_hMenuShared || !kv::ui::FindMenuTemplate(AfxGetResourceHandle(), MAKEINTRESOURCEA(m_nIDResource))) return;
  m_hMenuShared = ::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(m_nIDResource));
}

CFrameWnd* CMultiDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd* other) {
  LoadTemplate();
  return CDocTemplate::CreateNewFrame(doc, other);
}

CDocument* CMultiDocTemplate::OpenDocumentFile(LPCSTR path, BOOL makeVisible) {
  CDocument* doc = CreateNewDocument();
  if (!doc) return nullptr;
  BOOL autoDelete = doc->m_bAutoDelete;
  doc->m_bAutoDelete = FALSE;  // a failed frame must not take the document with it
  CFrameWnd* frame = CreateNewFrame(doc, nullptr);
  doc->m_bAutoDelete = autoDelete;
  if (!frame) {
    delete doc;
    return nullptr;
  }
  if (!path) {
    CString title = kv::ui::LoadResString(m_nIDResource);
    // The document part of the resource string: its second line, else "Unbenannt".
    int nl = title.Find('\n');
    CString base = nl >= 0 ? title.Mid(nl + 1) : CString();
    if (int nl2 = base.Find('\n'); nl2 >= 0) base = base.Left(nl2);
    if (base.IsEmpty()) base = "Unbenannt";
    CString numbered;
    numbered.Format("%s%u", base.GetString(), ++m_nUntitledCount);
    doc->SetTitle(numbered);
    if (!doc->OnNewDocument()) {
      frame->DestroyWindow();
      return nullptr;
    }
  } else {
    if (!doc->OnOpenDocument(path)) {
      frame->DestroyWindow();
      return nullptr;
    }
    doc->SetPathName(path);
  }
  InitialUpdateFrame(frame, doc, makeVisible);
  return doc;
}

void CDocument::AddView(CView* view) {
  if (!view || std::find(m_viewList.begin(), m_viewList.end(), view) != m_viewList.end()) return;
  if (view->m_pDocument) view->m_pDocument->RemoveView(view);
  m_viewList.push_back(view);
  view->m_pDocument = this;
  OnChangedViewList();
}

void CDocument::RemoveView(CView* view) {
  auto it = std::find(m_viewList.begin(), m_viewList.end(), view);
  if (it == m_viewList.end()) return;
  m_viewList.erase(it);
  view->m_pDocument = nullptr;
  OnChangedViewList();
  // A template's document goes with its last view.
  if (m_viewList.empty() && m_bAutoDelete && m_pDocTemplate) OnCloseDocument();
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
  std::vector<CView*> views = m_viewList;  // a view may leave while it updates
  for (CView* v : views)
    if (v != sender && std::find(m_viewList.begin(), m_viewList.end(), v) != m_viewList.end()) v->OnUpdate(sender, hint, hintObject);
}
