#include "platform/ui/mdi.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/internal/controls.h"
#include "platform/ui/internal/window_internal.h"
#include "platform/ui/menu.h"
#include "platform/ui/resource.h"

IMPLEMENT_DYNCREATE(CMDIFrameWnd, CFrameWnd)
IMPLEMENT_DYNCREATE(CMDIChildWnd, CFrameWnd)

namespace {

struct MdiState {
  HWND active = nullptr;
  HMENU windowMenu = nullptr;
  UINT idFirstChild = AFX_IDM_FIRST_MDICHILD;
  int created = 0;  // for the cascade of default positions
};

kv::ui::ControlStates<MdiState>& MdiStates() {
  static auto* s = new kv::ui::ControlStates<MdiState>;
  return *s;
}

// The client's children that take part (visible, not being destroyed), top first.
std::vector<HWND> Children(HWND client, HWND except = nullptr) {
  std::vector<HWND> out;
  for (HWND c = ::GetWindow(client, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
    if (c != except && (::GetWindowLongA(c, GWL_STYLE) & WS_VISIBLE)) out.push_back(c);
  return out;
}

// The rectangle (client coordinates of the client window) that makes `child`'s client area
// fill the client window: its frame lies outside.
RECT MaximizedRect(HWND client, HWND child) {
  RECT c, w, cc;
  ::GetClientRect(client, &c);
  ::GetWindowRect(child, &w);
  ::GetClientRect(child, &cc);
  POINT origin{0, 0};
  ::ClientToScreen(child, &origin);
  int left = origin.x - w.left, top = origin.y - w.top;
  int right = (w.right - w.left) - left - cc.right, bottom = (w.bottom - w.top) - top - cc.bottom;
  return RECT{-left, -top, c.right + right, c.bottom + bottom};
}

void Activate(HWND client, MdiState* s, HWND child) {
  HWND old = s->active;
  if (old == child) return;
  bool maximized = old && ::IsWindow(old) && ::IsZoomed(old);
  s->active = child;
  if (old && ::IsWindow(old)) {
    ::SendMessageA(old, WM_NCACTIVATE, FALSE, 0);
    ::SendMessageA(old, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
  }
  if (child && ::IsWindow(child)) {
    ::SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (maximized && !::IsZoomed(child)) ::ShowWindow(child, SW_SHOWMAXIMIZED);
    if (maximized && old && ::IsWindow(old) && ::IsZoomed(old)) ::ShowWindow(old, SW_SHOWNOACTIVATE), ::ShowWindow(old, SW_RESTORE);
    ::SendMessageA(child, WM_NCACTIVATE, TRUE, 0);
    ::SendMessageA(child, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
    HWND top = ::GetAncestor(client, GA_ROOT);
    HWND focus = ::GetFocus();
    if (top == ::GetActiveWindow() && focus != child && !::IsChild(child, focus)) ::SetFocus(child);
  }
  if (HWND frame = ::GetParent(client)) ::DrawMenuBar(frame);
}

LRESULT CALLBACK MdiClientProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  MdiState* s = MdiStates().ForMessage(h, m);
  if (!s) return ::DefWindowProcA(h, m, w, l);
  switch (m) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<LPCREATESTRUCT>(l);
      if (auto* ccs = static_cast<CLIENTCREATESTRUCT*>(cs->lpCreateParams)) {
        s->windowMenu = ccs->hWindowMenu;
        s->idFirstChild = ccs->idFirstChild;
      }
      return 0;
    }
    case WM_MDICREATE: {
      auto* mcs = reinterpret_cast<MDICREATESTRUCTA*>(l);
      if (!mcs) return 0;
      RECT c;
      ::GetClientRect(h, &c);
      int step = ::GetSystemMetrics(SM_CYCAPTION) + ::GetSystemMetrics(SM_CYFRAME);
      int n = s->created++ % 8;
      int x = mcs->x == CW_USEDEFAULT ? n * step : mcs->x;
      int y = mcs->x == CW_USEDEFAULT ? n * step : mcs->y;
      int cx = mcs->cx == CW_USEDEFAULT || mcs->cx == 0 ? std::max(100, static_cast<int>(c.right) * 3 / 4) : mcs->cx;
      int cy = mcs->cy == CW_USEDEFAULT || mcs->cy == 0 ? std::max(80, static_cast<int>(c.bottom) * 3 / 4) : mcs->cy;
      bool maximize = (mcs->style & WS_MAXIMIZE) || (s->active && ::IsZoomed(s->active));
      DWORD style = (mcs->style & ~(WS_MAXIMIZE | WS_POPUP)) | WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE;
      UINT id = s->idFirstChild + static_cast<UINT>(Children(h).size());
      HWND child = ::CreateWindowExA(WS_EX_MDICHILD, mcs->szClass, mcs->szTitle, style, x, y, cx, cy, h,
                                     reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), static_cast<HINSTANCE>(mcs->hOwner), mcs);
      if (!child) return 0;
      if (MdiState* again = MdiStates().Get(h)) {
        if (maximize) ::ShowWindow(child, SW_SHOWMAXIMIZED);
        Activate(h, again, child);
      }
      return reinterpret_cast<LRESULT>(child);
    }
    case WM_MDIDESTROY:
      if (::IsChild(h, reinterpret_cast<HWND>(w))) ::DestroyWindow(reinterpret_cast<HWND>(w));
      return 0;
    case WM_MDIACTIVATE: {
      HWND child = reinterpret_cast<HWND>(w);
      if (child && ::GetParent(child) == h) Activate(h, s, child);
      return 0;
    }
    case WM_MDIGETACTIVE:
      if (l) *reinterpret_cast<BOOL*>(l) = s->active && ::IsZoomed(s->active);
      return reinterpret_cast<LRESULT>(s->active);
    case WM_MDIMAXIMIZE: {
      HWND child = reinterpret_cast<HWND>(w);
      if (!child || ::GetParent(child) != h) return 0;
      ::ShowWindow(child, SW_SHOWMAXIMIZED);
      if (MdiState* again = MdiStates().Get(h)) Activate(h, again, child);
      if (HWND frame = ::GetParent(h)) ::DrawMenuBar(frame);
      return 0;
    }
    case WM_MDIRESTORE: {
      HWND child = reinterpret_cast<HWND>(w);
      if (!child || ::GetParent(child) != h) return 0;
      ::ShowWindow(child, SW_RESTORE);
      if (HWND frame = ::GetParent(h)) ::DrawMenuBar(frame);
      return 0;
    }
    case WM_MDINEXT: {
      auto kids = Children(h);
      if (kids.size() < 2) return 0;
      HWND cur = w ? reinterpret_cast<HWND>(w) : s->active;
      auto it = std::find(kids.begin(), kids.end(), cur);
      size_t i = it == kids.end() ? 0 : static_cast<size_t>(it - kids.begin());
      HWND next = l ? kids[(i + kids.size() - 1) % kids.size()] : kids[(i + 1) % kids.size()];
      Activate(h, s, next);
      // Going forward sends the one left behind to the bottom, so repeating visits them all.
      if (!l && cur && ::IsWindow(cur)) ::SetWindowPos(cur, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      return 0;
    }
    case WM_MDICASCADE:
    case WM_MDITILE: {
      auto kids = Children(h);
      std::reverse(kids.begin(), kids.end());  // the active one ends on top, last in the cascade
      RECT c;
      ::GetClientRect(h, &c);
      int n = static_cast<int>(kids.size());
      int step = ::GetSystemMetrics(SM_CYCAPTION) + ::GetSystemMetrics(SM_CYFRAME);
      for (int i = 0; i < n; ++i) {
        HWND k = kids[i];
        if (::IsZoomed(k) || ::IsIconic(k)) ::ShowWindow(k, SW_RESTORE);
        if (m == WM_MDICASCADE) {
          ::SetWindowPos(k, nullptr, i * step, i * step, std::max(100, static_cast<int>(c.right) * 2 / 3),
                         std::max(80, static_cast<int>(c.bottom) * 2 / 3), SWP_NOZORDER | SWP_NOACTIVATE);
        } else if (w & MDITILE_HORIZONTAL) {
          int hh = c.bottom / std::max(1, n);
          ::SetWindowPos(k, nullptr, 0, i * hh, c.right, hh, SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
          int ww = c.right / std::max(1, n);
          ::SetWindowPos(k, nullptr, i * ww, 0, ww, c.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
        }
      }
      return TRUE;
    }
    case WM_MDIICONARRANGE: return 0;
    case WM_MDISETMENU: {
      HWND frame = ::GetParent(h);
      HMENU old = frame ? ::GetMenu(frame) : nullptr;
      if (w && frame) ::SetMenu(frame, reinterpret_cast<HMENU>(w));
      if (l) s->windowMenu = reinterpret_cast<HMENU>(l);
      if (frame) ::DrawMenuBar(frame);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_SIZE:
      if (s->active && ::IsZoomed(s->active)) {
        RECT r = MaximizedRect(h, s->active);
        ::SetWindowPos(s->active, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      break;
    case WM_PARENTNOTIFY:
      if (LOWORD(w) == WM_DESTROY && reinterpret_cast<HWND>(l) == s->active) {
        HWND gone = s->active;
        bool maximized = ::IsZoomed(gone);
        auto kids = Children(h, gone);
        if (!kids.empty()) {
          s->active = nullptr;
          if (maximized && !::IsZoomed(kids.front())) ::ShowWindow(kids.front(), SW_SHOWMAXIMIZED);
          Activate(h, s, kids.front());
        } else {
          // The last one hears that nothing follows it (the frame takes its own menu back).
          Activate(h, s, nullptr);
        }
      }
      return 0;
    case WM_SETFOCUS:
      if (s->active && ::IsWindow(s->active)) ::SetFocus(s->active);
      return 0;
    case WM_ERASEBKGND: {
      RECT r;
      ::GetClientRect(h, &r);
      ::FillRect(reinterpret_cast<HDC>(w), &r, ::GetSysColorBrush(COLOR_APPWORKSPACE));
      return 1;
    }
    default: break;
  }
  return ::DefWindowProcA(h, m, w, l);
}

HWND ClientOf(HWND child) { return ::GetParent(child); }

}  // namespace

namespace kv::ui {
HWND MdiMaximizedChild(HWND frame) {
  for (HWND c = GetWindow(frame, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!MdiStates().Get(c)) continue;
    BOOL maximized = FALSE;
    HWND active = reinterpret_cast<HWND>(SendMessageA(c, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&maximized)));
    return maximized ? active : nullptr;
  }
  return nullptr;
}

void RegisterMdiClientClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
    wc.lpfnWndProc = MdiClientProc;
    wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "MDICLIENT";
    ::RegisterClassA(&wc);
  });
}
}  // namespace kv::ui

LRESULT DefFrameProcA(HWND frame, HWND client, UINT message, WPARAM wParam, LPARAM lParam) {
  if (client && ::IsWindow(client)) {
    switch (message) {
      case WM_COMMAND: {
        MdiState* s = MdiStates().Get(client);
        UINT id = LOWORD(wParam);
        if (s && lParam == 0 && id >= s->idFirstChild && id < s->idFirstChild + 0x100) {
          auto kids = Children(client);
          for (HWND k : kids)
            if (static_cast<UINT>(::GetDlgCtrlID(k)) == id) ::SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(k), 0);
          return 0;
        }
        break;
      }
      case WM_SETFOCUS:
        if (::IsWindowVisible(client)) ::SetFocus(client);
        return 0;
      case WM_SIZE:
        // A bare frame gives the client all of its area (frame objects lay it out with the bars).
        ::MoveWindow(client, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        break;
      default: break;
    }
  }
  return ::DefWindowProcA(frame, message, wParam, lParam);
}

LRESULT DefMDIChildProcA(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND client = ClientOf(child);
  switch (message) {
    case WM_CHILDACTIVATE:
      ::SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
      return 0;
    case WM_MOUSEACTIVATE: {
      LRESULT r = ::DefWindowProcA(child, message, wParam, lParam);
      if (::SendMessageA(client, WM_MDIGETACTIVE, 0, 0) != reinterpret_cast<LRESULT>(child))
        ::SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
      return r;
    }
    case WM_SETFOCUS:
      if (::SendMessageA(client, WM_MDIGETACTIVE, 0, 0) != reinterpret_cast<LRESULT>(child))
        ::SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
      break;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_MAXIMIZE: ::SendMessageA(client, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(child), 0); return 0;
        case SC_RESTORE: ::SendMessageA(client, WM_MDIRESTORE, reinterpret_cast<WPARAM>(child), 0); return 0;
        case SC_CLOSE: ::SendMessageA(child, WM_CLOSE, 0, 0); return 0;
        case SC_NEXTWINDOW: ::SendMessageA(client, WM_MDINEXT, reinterpret_cast<WPARAM>(child), 0); return 0;
        case SC_PREVWINDOW: ::SendMessageA(client, WM_MDINEXT, reinterpret_cast<WPARAM>(child), 1); return 0;
        default: break;
      }
      break;
    case WM_CLOSE:
      ::SendMessageA(client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(child), 0);
      return 0;
    default: break;
  }
  return ::DefWindowProcA(child, message, wParam, lParam);
}

// ---- CMDIFrameWnd ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMDIFrameWnd, CFrameWnd)
ON_COMMAND_RANGE(ID_WINDOW_ARRANGE, ID_WINDOW_TILE_VERT, OnWindowCommand)
END_MESSAGE_MAP()

BOOL CMDIFrameWnd::OnCreateClient(LPCREATESTRUCT cs, CCreateContext*) {
  return CreateClient(cs, CMenu::FromHandle(GetWindowMenuPopup(::GetMenu(m_hWnd))));
}

HMENU CMDIFrameWnd::GetWindowMenuPopup(HMENU menuBar) const {
  if (!menuBar) return nullptr;
  int n = ::GetMenuItemCount(menuBar);
  for (int i = 0; i < n; ++i) {
    HMENU popup = ::GetSubMenu(menuBar, i);
    if (!popup) continue;
    for (int k = 0, m = ::GetMenuItemCount(popup); k < m; ++k) {
      UINT id = ::GetMenuItemID(popup, k);
      if (id >= ID_WINDOW_NEW && id <= ID_WINDOW_TILE_VERT) return popup;
    }
  }
  return n >= 2 ? ::GetSubMenu(menuBar, n - 2) : nullptr;
}

CMenu* CMDIFrameWnd::MDISetMenu(CMenu* frameMenu, CMenu* windowMenu) {
  auto old = ::SendMessageA(m_hWndMDIClient, WM_MDISETMENU, reinterpret_cast<WPARAM>(frameMenu ? frameMenu->m_hMenu : nullptr),
                            reinterpret_cast<LPARAM>(windowMenu ? windowMenu->m_hMenu : nullptr));
  return CMenu::FromHandle(reinterpret_cast<HMENU>(old));
}

void CMDIFrameWnd::OnUpdateFrameMenu(HMENU menuAlt) {
  if (CMDIChildWnd* child = MDIGetActive()) {
    child->OnUpdateFrameMenu(TRUE, child, menuAlt);
    return;
  }
  InstallMenu(menuAlt ? menuAlt : m_hMenuDefault);
}

void CMDIFrameWnd::InstallMenu(HMENU menu) {
  if (!menu || !m_hWndMDIClient) return;
  ::SendMessageA(m_hWndMDIClient, WM_MDISETMENU, reinterpret_cast<WPARAM>(menu), reinterpret_cast<LPARAM>(GetWindowMenuPopup(menu)));
}

BOOL CMDIFrameWnd::PreTranslateMessage(MSG* msg) {
  if ((msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && (msg->wParam == VK_F6 || msg->wParam == VK_F4) &&
      ::GetKeyState(VK_CONTROL) < 0 && ::GetKeyState(VK_MENU) >= 0 && (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
    CMDIChildWnd* child = MDIGetActive();
    if (child && !(child->GetStyle() & WS_DISABLED)) {
      UINT command = msg->wParam == VK_F4 ? SC_CLOSE : ::GetKeyState(VK_SHIFT) < 0 ? SC_PREVWINDOW : SC_NEXTWINDOW;
      child->SendMessage(WM_SYSCOMMAND, command, 0);
      return TRUE;
    }
  }
  return CFrameWnd::PreTranslateMessage(msg);
}

BOOL CMDIFrameWnd::CreateClient(LPCREATESTRUCT, CMenu* windowMenu) {
  kv::ui::RegisterMdiClientClass();
  // A frame made with a menu handle of its own takes that one back when no child is left.
  if (!m_hMenuDefault) m_hMenuDefault = ::GetMenu(m_hWnd);
  CLIENTCREATESTRUCT ccs{windowMenu ? windowMenu->m_hMenu : nullptr, AFX_IDM_FIRST_MDICHILD};
  m_hWndMDIClient = ::CreateWindowExA(WS_EX_CLIENTEDGE, "MDICLIENT", nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS,
                                      0, 0, 0, 0, m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(AFX_IDW_PANE_FIRST)),
                                      nullptr, &ccs);
  return m_hWndMDIClient != nullptr;
}

void CMDIFrameWnd::MDIActivate(CWnd* child) {
  if (child) ::SendMessageA(m_hWndMDIClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child->m_hWnd), 0);
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive(BOOL* maximized) const {
  if (!m_hWndMDIClient) {
    if (maximized) *maximized = FALSE;
    return nullptr;
  }
  HWND h = reinterpret_cast<HWND>(::SendMessageA(m_hWndMDIClient, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(maximized)));
  return dynamic_cast<CMDIChildWnd*>(CWnd::FromHandlePermanent(h));
}

void CMDIFrameWnd::MDIMaximize(CWnd* child) {
  if (child) ::SendMessageA(m_hWndMDIClient, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(child->m_hWnd), 0);
}

void CMDIFrameWnd::MDIRestore(CWnd* child) {
  if (child) ::SendMessageA(m_hWndMDIClient, WM_MDIRESTORE, reinterpret_cast<WPARAM>(child->m_hWnd), 0);
}

void CMDIFrameWnd::MDINext() { ::SendMessageA(m_hWndMDIClient, WM_MDINEXT, 0, 0); }
void CMDIFrameWnd::MDIPrev() { ::SendMessageA(m_hWndMDIClient, WM_MDINEXT, 0, 1); }
void CMDIFrameWnd::MDICascade() { ::SendMessageA(m_hWndMDIClient, WM_MDICASCADE, 0, 0); }
void CMDIFrameWnd::MDITile(int how) { ::SendMessageA(m_hWndMDIClient, WM_MDITILE, static_cast<WPARAM>(how), 0); }

void CMDIFrameWnd::OnWindowCommand(UINT id) {
  switch (id) {
    case ID_WINDOW_CASCADE: MDICascade(); break;
    case ID_WINDOW_TILE_HORZ: MDITile(MDITILE_HORIZONTAL); break;
    case ID_WINDOW_TILE_VERT: MDITile(MDITILE_VERTICAL); break;
    default: ::SendMessageA(m_hWndMDIClient, WM_MDIICONARRANGE, 0, 0); break;
  }
}

CFrameWnd* CMDIFrameWnd::GetActiveFrame() {
  CMDIChildWnd* child = MDIGetActive();
  return child ? static_cast<CFrameWnd*>(child) : this;
}

CView* CMDIFrameWnd::GetActiveView() const {
  if (m_pViewActive) return m_pViewActive;
  CMDIChildWnd* child = MDIGetActive();
  return child ? child->GetActiveView() : nullptr;
}

CDocument* CMDIFrameWnd::GetActiveDocument() {
  CMDIChildWnd* child = MDIGetActive();
  return child ? child->GetActiveDocument() : CFrameWnd::GetActiveDocument();
}

BOOL CMDIFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CMDIChildWnd* child = MDIGetActive(); child && child->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

LRESULT CMDIFrameWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZE) return CFrameWnd::DefWindowProc(message, wParam, lParam);  // RecalcLayout places the client
  if (message == WM_COMMAND || message == WM_SETFOCUS) return ::DefFrameProcA(m_hWnd, m_hWndMDIClient, message, wParam, lParam);
  return CFrameWnd::DefWindowProc(message, wParam, lParam);
}

void CMDIFrameWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  if (!(GetStyle() & FWS_ADDTOTITLE) || !m_hWnd) return;
  CMDIChildWnd* child = MDIGetActive();
  CString title = m_strTitle;
  if (addToTitle && child) {
    CString childTitle;
    child->GetWindowText(childTitle);
    if (!childTitle.IsEmpty()) title = (GetStyle() & FWS_PREFIXTITLE) ? childTitle + " - " + m_strTitle : m_strTitle + " - " + childTitle;
  }
  CString old;
  GetWindowText(old);
  if (old != title) SetWindowText(title);
}

// ---- CMDIChildWnd ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMDIChildWnd, CFrameWnd)
ON_WM_CREATE()
ON_MESSAGE(WM_MDIACTIVATE, OnMdiActivateMsg)
END_MESSAGE_MAP()

BOOL CMDIChildWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
  cs.style |= WS_CHILD;
  cs.dwExStyle |= WS_EX_MDICHILD;
  return TRUE;
}

BOOL CMDIChildWnd::Create(LPCSTR className, LPCSTR title, DWORD style, const RECT& rect, CMDIFrameWnd* parent, CCreateContext* context) {
  if (!parent) parent = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
  if (!parent || !parent->m_hWndMDIClient) return FALSE;
  m_strTitle = title ? title : "";
  CREATESTRUCT cs{};
  cs.lpszClass = className;
  cs.lpszName = title;
  cs.style = static_cast<LONG>(style);
  cs.x = rect.left;
  cs.y = rect.top;
  cs.cx = rect.left == CW_USEDEFAULT ? CW_USEDEFAULT : rect.right - rect.left;
  cs.cy = rect.left == CW_USEDEFAULT ? CW_USEDEFAULT : rect.bottom - rect.top;
  cs.hwndParent = parent->m_hWndMDIClient;
  if (!PreCreateWindow(cs)) {
    PostNcDestroy();
    return FALSE;
  }
  MDICREATESTRUCTA mcs{cs.lpszClass, cs.lpszName, nullptr, cs.x, cs.y, cs.cx, cs.cy, static_cast<DWORD>(cs.style),
                       reinterpret_cast<LPARAM>(context)};
  kv::ui::SetCreateHookForThread([this](HWND h) {
    Attach(h);
    BindProc(h);
  });
  HWND h = reinterpret_cast<HWND>(::SendMessageA(parent->m_hWndMDIClient, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
  kv::ui::SetCreateHookForThread(nullptr);
  return h != nullptr;
}

BOOL CMDIChildWnd::LoadFrame(UINT id, DWORD style, CWnd* parent, CCreateContext* context) {
  CString title = kv::ui::LoadResString(id);
  int nl = title.Find('\n');
  if (nl >= 0) title = title.Left(nl);
  m_nIDHelp = id;
  if (auto* tpl = context ? dynamic_cast<CMultiDocTemplate*>(context->m_pNewDocTemplate) : nullptr) m_hMenuShared = tpl->m_hMenuShared;
  auto* frame = dynamic_cast<CMDIFrameWnd*>(parent);
  return Create(nullptr, title, style, RECT{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0}, frame, context);
}

int CMDIChildWnd::OnCreate(LPCREATESTRUCT cs) {
  CREATESTRUCT copy = *cs;
  auto* mcs = static_cast<MDICREATESTRUCTA*>(cs->lpCreateParams);
  copy.lpCreateParams = mcs ? reinterpret_cast<void*>(mcs->lParam) : nullptr;
  return CFrameWnd::OnCreate(&copy);
}

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const {
  HWND client = ::GetParent(m_hWnd);
  return dynamic_cast<CMDIFrameWnd*>(CWnd::FromHandlePermanent(::GetParent(client)));
}

void CMDIChildWnd::MDIActivate() { ::SendMessageA(::GetParent(m_hWnd), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(m_hWnd), 0); }
void CMDIChildWnd::MDIDestroy() { ::SendMessageA(::GetParent(m_hWnd), WM_MDIDESTROY, reinterpret_cast<WPARAM>(m_hWnd), 0); }
void CMDIChildWnd::MDIMaximize() { ::SendMessageA(::GetParent(m_hWnd), WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(m_hWnd), 0); }
void CMDIChildWnd::MDIRestore() { ::SendMessageA(::GetParent(m_hWnd), WM_MDIRESTORE, reinterpret_cast<WPARAM>(m_hWnd), 0); }

void CMDIChildWnd::ActivateFrame(int cmdShow) {
  if (cmdShow == -1) cmdShow = IsIconic() ? SW_RESTORE : SW_SHOW;
  if (!(GetStyle() & WS_VISIBLE) || cmdShow != SW_SHOW) ShowWindow(cmdShow);
  MDIActivate();
}

LRESULT CMDIChildWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::DefMDIChildProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CMDIChildWnd::OnMdiActivateMsg(WPARAM wParam, LPARAM lParam) {
  HWND activated = reinterpret_cast<HWND>(lParam);
  OnMDIActivate(activated == m_hWnd, CWnd::FromHandle(activated), CWnd::FromHandle(reinterpret_cast<HWND>(wParam)));
  return 0;
}

void CMDIChildWnd::OnMDIActivate(BOOL activate, CWnd* activated, CWnd*) {
  if (CView* view = GetActiveView()) view->OnActivateView(activate, view, view);
  // A child that follows installs its own menu; only the last one gives the frame's back.
  if (activate || !activated) OnUpdateFrameMenu(activate, activated, nullptr);
  if (CMDIFrameWnd* frame = GetMDIFrame()) frame->OnUpdateFrameTitle(TRUE);
}

void CMDIChildWnd::OnUpdateFrameMenu(BOOL activate, CWnd* activateWnd, HMENU menuAlt) {
  CMDIFrameWnd* frame = GetMDIFrame();
  if (!frame) return;
  if (!menuAlt) menuAlt = m_hMenuShared;
  // A child without a menu of its own shows the frame's.
  if (activate) frame->InstallMenu(menuAlt ? menuAlt : frame->GetDefaultMenu());
  else if (!activateWnd) frame->OnUpdateFrameMenu(nullptr);
}

void CMDIChildWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  if (!(GetStyle() & FWS_ADDTOTITLE) || !m_hWnd) return;
  CDocument* doc = GetActiveDocument();
  CString title = addToTitle && doc ? doc->GetTitle() : m_strTitle;
  CString old;
  GetWindowText(old);
  if (old != title) SetWindowText(title);
  CMDIFrameWnd* frame = GetMDIFrame();
  if (frame && frame->MDIGetActive() == this) frame->OnUpdateFrameTitle(TRUE);
}
