#include "app/shell/appframes.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/framework/appview.h"
#include "app/framework/commandids.h"
#include "app/shell/frames.h"
#include "app/shell/prunemenu.h"
#include "platform/ui/app.h"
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

std::vector<CChildFrame::IAdviseSink*>& AdviseSinks() {
  static auto* sinks = new std::vector<CChildFrame::IAdviseSink*>;
  return *sinks;
}

CString MenuText(UINT id, const char* fallback) {
  CString text = kv::ui::LoadResString(id);
  return text.IsEmpty() ? CString(fallback) : text;
}

// The kind's accelerator id as the help id (the window layer has no window icons).
void ApplyFactoryDetails(CFrameWnd* frame) {
  CBaseAppView* view = CBaseAppView::FromWnd(frame);
  CBaseAppViewFactory* factory = view != nullptr ? view->GetFactory() : nullptr;
  if (factory == nullptr) return;
  if (UINT accelerators = factory->GetAcceleratorID()) frame->m_nIDHelp = accelerators;
}

// Appends the commands to the system menu, a separator before the first, then prunes it.
void ExtendSystemMenu(CWnd* frame, UINT floatCommand, const CString& floatText, bool lockable, int locked) {
  HMENU system = ::GetSystemMenu(frame->GetSafeHwnd(), FALSE);
  if (system == nullptr) return;
  bool separated = false;
  if (floatCommand != 0) {
    ::AppendMenuA(system, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(system, MF_STRING, floatCommand, floatText);
    separated = true;
  }
  if (lockable) {
    if (!separated) ::AppendMenuA(system, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuA(system, MF_STRING | (locked > 0 ? MF_CHECKED : MF_UNCHECKED), ID_FRAME_LOCK,
                  MenuText(18244, "&Inhalt fixieren"));
  }
  PruneMenu(system);
}

// The document's title passed through the view.
void SetViewTitle(CFrameWnd* frame) {
  CBaseAppView* view = CBaseAppView::FromWnd(frame);
  CView* mfcView = view != nullptr ? view->GetView() : nullptr;
  CDocument* document = mfcView != nullptr ? mfcView->GetDocument() : nullptr;
  if (view == nullptr || document == nullptr) return;
  CString title = document->GetTitle();
  view->GetTitle(title);
  if (!title.IsEmpty()) frame->SetWindowText(title);
}

CView* ActiveViewOf(HWND frame) {
  auto* wnd = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(frame));
  return wnd != nullptr ? wnd->GetActiveView() : nullptr;
}

}  // namespace

// ---- CChildFrame ----

void CChildFrame::AddAdviseSink(IAdviseSink* sink) {
  auto& sinks = AdviseSinks();
  if (sink != nullptr && std::find(sinks.begin(), sinks.end(), sink) == sinks.end()) sinks.push_back(sink);
}

void CChildFrame::RemoveAdviseSink(IAdviseSink* sink) { std::erase(AdviseSinks(), sink); }

BOOL CChildFrame::LoadFrame(UINT id, DWORD style, CWnd* parent, CCreateContext* context) {
  if (!CMDIChildWnd::LoadFrame(id, style, parent, context)) return FALSE;
  ApplyFactoryDetails(this);
  ExtendSystemMenu(this, m_bCanFloat ? ID_FRAME_FLOAT : 0, MenuText(18203, "Freie Verschiebbarkeit &aktivieren"),
                   CanLock() != FALSE, m_nLocked);
  return TRUE;
}

void CChildFrame::OnUpdateFrameTitle(BOOL addToTitle) {
  CMDIChildWnd::OnUpdateFrameTitle(addToTitle);
  if ((GetStyle() & FWS_ADDTOTITLE) && addToTitle) SetViewTitle(this);
}

LRESULT CChildFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_FLOAT_FRAME: {
      // The rectangle is ours whatever happens; the frame may be gone after the request.
      std::unique_ptr<RECT> rect(reinterpret_cast<RECT*>(lParam));
      if (rect == nullptr) return 0;
      OnFloatRequest(*rect);
      return 1;
    }
    case WM_SYSCOMMAND:
      if (wParam == ID_FRAME_FLOAT && m_bCanFloat) {
        RECT r{};
        GetWindowRect(&r);
        OnFloatRequest(r);
        return 0;
      }
      if (wParam == ID_FRAME_LOCK) {
        SetLocked(m_nLocked > 0 ? 0 : 1);
        return 0;
      }
      break;
    case WM_INITMENUPOPUP: {
      const LRESULT result = CMDIChildWnd::WindowProc(message, wParam, lParam);
      if (HIWORD(lParam) != 0) ::EnableMenuItem(reinterpret_cast<HMENU>(wParam), ID_FRAME_FLOAT, MF_BYCOMMAND | MF_ENABLED);
      return result;
    }
    default:
      break;
  }
  return CMDIChildWnd::WindowProc(message, wParam, lParam);
}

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
    CView* activated = GetActiveView();
    CView* deactivated = ActiveViewOf(reinterpret_cast<HWND>(wParam));
    if (activated != nullptr && deactivated != nullptr && activated->GetDocument() != deactivated->GetDocument()) {
      const std::vector<IAdviseSink*> sinks = AdviseSinks();
      for (IAdviseSink* sink : sinks) sink->OnActiveDocumentChanged(activated->GetDocument(), deactivated->GetDocument());
    }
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
  RECT placed = *rect;
  // A rectangle saved on a screen that is gone comes back at the origin.
  RECT desktop{}, meet{};
  ::GetWindowRect(::GetDesktopWindow(), &desktop);
  if (!::IsRectEmpty(&desktop) && !::IntersectRect(&meet, &placed, &desktop)) ::OffsetRect(&placed, -placed.left, -placed.top);
  ::SetWindowPos(m_hWnd, nullptr, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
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

BOOL CFloatingFrame::LoadFrame(UINT id, DWORD style, CWnd* parent, CCreateContext* context) {
  if (!CFrameWnd::LoadFrame(id, style, parent, context)) return FALSE;
  ApplyFactoryDetails(this);
  // Only the kinds that follow the track selection can be fixed to their content.
  CBaseAppView* view = CBaseAppView::FromWnd(this);
  const UINT command = view != nullptr ? view->GetCommandID() : 0;
  const bool lockable = command == ID_VIEW_EVENTLIST || command == ID_VIEW_PIANOROLL || command == ID_VIEW_STAFF ||
                        command == ID_VIEW_LYRICS || command == ID_VIEW_LOOPCONSTR;
  ExtendSystemMenu(this, ID_FRAME_DOCK, MenuText(18204, "Freie Verschiebbarkeit &deaktivieren"), lockable, m_nLocked);
  return TRUE;
}

void CFloatingFrame::OnUpdateFrameTitle(BOOL) { SetViewTitle(this); }

BOOL CFloatingFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CView* view = GetActiveView(); view != nullptr && view->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (CWnd* main = AfxGetMainWnd(); main != nullptr && main != this && main->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) {
    return TRUE;
  }
  CWinApp* app = AfxGetApp();
  return app != nullptr && app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CFloatingFrame::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
  static LPCSTR className = AfxRegisterWndClass(CS_DBLCLKS, nullptr, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)), nullptr);
  if (className != nullptr) cs.lpszClass = className;
  cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
  cs.hMenu = nullptr;
  cs.style = static_cast<LONG>(0x80CF0000u | (static_cast<DWORD>(cs.style) & WS_VISIBLE));
  if (CWnd* main = AfxGetMainWnd(); main != nullptr && main != this) cs.hwndParent = main->GetSafeHwnd();
  return TRUE;
}

BOOL CFloatingFrame::PreTranslateMessage(MSG* msg) {
  if ((msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && msg->wParam == VK_F4 &&
      ::GetKeyState(VK_CONTROL) < 0) {
    SendMessage(WM_CLOSE);
    return TRUE;
  }
  return CFrameWnd::PreTranslateMessage(msg);
}

LRESULT CFloatingFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        // The main window's menus follow the floating view: its document's MDI frame comes
        // forward when another document's child is active.
        CView* view = GetActiveView();
        CDocument* mine = view != nullptr ? view->GetDocument() : nullptr;
        auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
        CMDIChildWnd* active = main != nullptr ? main->MDIGetActive() : nullptr;
        CView* activeView = active != nullptr ? active->GetActiveView() : nullptr;
        if (mine != nullptr && activeView != nullptr && activeView->GetDocument() != mine) {
          for (HWND child = ::GetWindow(main->m_hWndMDIClient, GW_CHILD); child != nullptr;
               child = ::GetWindow(child, GW_HWNDNEXT)) {
            CView* childView = ActiveViewOf(child);
            if (childView != nullptr && childView->GetDocument() == mine) {
              ::SendMessageA(main->m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
              break;
            }
          }
        }
      }
      break;
    case WM_SYSCOMMAND:
      if (wParam == ID_FRAME_DOCK) {
        OnDockRequest();
        return 0;
      }
      if (wParam == ID_FRAME_LOCK) {
        SetLocked(m_nLocked > 0 ? 0 : 1);
        return 0;
      }
      break;
    case WM_FLOAT_FRAME: {
      std::unique_ptr<RECT> rect(reinterpret_cast<RECT*>(lParam));
      if (rect == nullptr) return 0;
      Float(rect.get());
      return 1;
    }
    case WM_DESTROY:
      DetachFrameFromHost(m_hostId, this);
      break;
    default:
      break;
  }
  return CFrameWnd::WindowProc(message, wParam, lParam);
}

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
