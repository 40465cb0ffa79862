#include "app/shell/appframes.h"

#include "app/framework/appview.h"
#include "platform/ui/geometry.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"

namespace {

void CheckLockItem(CWnd* frame, int locked) {
  if (frame->GetSafeHwnd() == nullptr) return;
  if (HMENU menu = ::GetSystemMenu(frame->GetSafeHwnd(), FALSE)) {
    ::CheckMenuItem(menu, ID_FRAME_LOCK, MF_BYCOMMAND | (locked > 0 ? MF_CHECKED : MF_UNCHECKED));
  }
}

void RedrawFrame(CWnd* frame) {
  if (frame->GetSafeHwnd() == nullptr) return;
  ::SetWindowPos(frame->GetSafeHwnd(), nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace

// ---- CChildFrame ----

IMPLEMENT_DYNCREATE(CChildFrame, CMDIChildWnd)
BEGIN_MESSAGE_MAP(CChildFrame, CMDIChildWnd)
ON_MESSAGE(WM_MDIACTIVATE, OnChildActivate)
END_MESSAGE_MAP()

BOOL CChildFrame::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CMDIChildWnd::PreCreateWindow(cs)) return FALSE;
  LPCSTR className = AfxRegisterWndClass(0, ::LoadCursorA(nullptr, IDC_ARROW), nullptr, nullptr);
  if (className == nullptr) return FALSE;
  cs.lpszClass = className;
  cs.style = (cs.style & ~WS_VISIBLE) | WS_BORDER;
  cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
  return TRUE;
}

void CChildFrame::GetCurrentPlacement(WINDOWPLACEMENT* out) {
  out->length = sizeof(WINDOWPLACEMENT);
  GetWindowPlacement(out);
}

void CChildFrame::Close() {
  if (m_hWnd != nullptr) ::SendMessageA(::GetParent(m_hWnd), WM_MDIDESTROY, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

void CChildFrame::Activate() {
  if (m_hWnd != nullptr) ::SendMessageA(::GetParent(m_hWnd), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

void CChildFrame::Float(const RECT* rect) {
  DetachFrameFromHost(m_hostId, this);
  CBaseAppMDIFrame::Float(rect);
  if (rect != nullptr && m_hWnd != nullptr) {
    ::SetWindowPos(m_hWnd, nullptr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

int CChildFrame::SetLocked(int locked) {
  CBaseAppMDIFrame::SetLocked(locked);
  UpdateLockCheck();
  RedrawFrame(this);
  return m_nLocked;
}

BOOL CChildFrame::LoadFrameData(CFile* file) {
  const BOOL loaded = CBaseAppMDIFrame::LoadFrameData(file);
  UpdateLockCheck();
  return loaded;
}

void CChildFrame::UpdateLockCheck() { CheckLockItem(this, m_nLocked); }

LRESULT CChildFrame::OnChildActivate(WPARAM wParam, LPARAM lParam) {
  const LRESULT result = OnMdiActivateMsg(wParam, lParam);
  if (reinterpret_cast<HWND>(lParam) == m_hWnd) {
    // Frames are made hidden; the first activation shows them.
    if (!(GetStyle() & WS_VISIBLE)) ShowWindow(SW_SHOW);
    OnFrameActivated();
  }
  return result;
}

// ---- CFloatingFrame ----

IMPLEMENT_DYNCREATE(CFloatingFrame, CFrameWnd)

CFloatingFrame::CFloatingFrame(CBaseAppViewFactory* factory) : CBaseAppDockingFrame(GUID_FloatingFrame) {
  if (factory == nullptr) return;
  factory->GetCategoryID(&m_hostId);
  if (UINT id = factory->GetNameStringID()) m_strName = kv::ui::LoadResString(id);
}

void CFloatingFrame::GetCurrentPlacement(WINDOWPLACEMENT* out) {
  out->length = sizeof(WINDOWPLACEMENT);
  GetWindowPlacement(out);
}

void CFloatingFrame::Close() {
  if (m_hWnd != nullptr) PostMessage(WM_CLOSE);
}

void CFloatingFrame::Float(const RECT* rect) {
  if (!m_bFloating) DetachFrameFromHost(m_hostId, this);
  CBaseAppDockingFrame::Float(rect);
  if (m_hWnd == nullptr || rect == nullptr) return;
  ::SetWindowPos(m_hWnd, nullptr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CFloatingFrame::DockTo(const GUID* host) {
  CBaseAppDockingFrame::DockTo(host);
  AttachFrameToHost(m_hostId, this, &m_strName);
}

int CFloatingFrame::SetLocked(int locked) {
  CBaseAppDockingFrame::SetLocked(locked);
  UpdateLockCheck();
  RedrawFrame(this);
  return m_nLocked;
}

BOOL CFloatingFrame::LoadFrameData(CFile* file) {
  const BOOL loaded = CBaseAppDockingFrame::LoadFrameData(file);
  UpdateLockCheck();
  return loaded;
}

void CFloatingFrame::UpdateLockCheck() { CheckLockItem(this, m_nLocked); }

// ---- CMDIHost ----

CMDIHost::CMDIHost(CWnd* mainWindow) : m_pMainWnd(mainWindow) {
  m_hostGuid = GUID_MDIHost;
  AddHost(GUID_MDIHost, this);
}

CMDIHost::~CMDIHost() {
  RemoveHost(GUID_MDIHost, this);
}

BOOL CMDIHost::HitTest(const RECT* rect, const GUID* frameKind) {
  if (rect == nullptr || frameKind == nullptr || *frameKind != GUID_MDIChildFrame) return FALSE;
  if (m_pMainWnd == nullptr || m_pMainWnd->GetSafeHwnd() == nullptr) return FALSE;
  RECT main{};
  ::GetWindowRect(m_pMainWnd->GetSafeHwnd(), &main);
  const RECT area{main.left, main.top, main.left + 300, main.top + 100};
  RECT meet;
  return ::IntersectRect(&meet, rect, &area);
}
