#include "app/framework/subclass.h"

IMPLEMENT_DYNAMIC(CSubclassWnd, CObject)

namespace {
// The message the hooks of this thread are processing, for Default.
thread_local MSG t_current{};
}  // namespace

CSubclassWnd::~CSubclassWnd() {
  if (m_hWndHooked != nullptr) GetSubclassWndMap().Remove(this);
}

BOOL CSubclassWnd::HookWindow(CWnd* window) {
  HookWindow(window != nullptr ? window->GetSafeHwnd() : static_cast<HWND>(nullptr));
  m_pWndHooked = window;
  return TRUE;
}

BOOL CSubclassWnd::HookWindow(HWND window) {
  if (window != nullptr) {
    if (m_hWndHooked != nullptr) GetSubclassWndMap().Remove(this);
    GetSubclassWndMap().Add(window, this);
  } else if (m_hWndHooked != nullptr) {
    GetSubclassWndMap().Remove(this);
    m_pOldWndProc = nullptr;
  }
  m_hWndHooked = window;
  m_pWndHooked = window != nullptr ? CWnd::FromHandlePermanent(window) : nullptr;
  return TRUE;
}

LRESULT CSubclassWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pNext != nullptr) return m_pNext->WindowProc(message, wParam, lParam);
  if (m_pOldWndProc == nullptr) return ::DefWindowProcA(m_hWndHooked, message, wParam, lParam);
  return ::CallWindowProcA(m_pOldWndProc, m_hWndHooked, message, wParam, lParam);
}

LRESULT CSubclassWnd::Default() {
  return CSubclassWnd::WindowProc(t_current.message, t_current.wParam, t_current.lParam);
}

void CSubclassWndMap::Add(HWND window, CSubclassWnd* hook) {
  const auto it = m_heads.find(window);
  hook->m_pNext = it != m_heads.end() ? it->second : nullptr;
  m_heads[window] = hook;
  if (hook->m_pNext != nullptr) {
    hook->m_pOldWndProc = hook->m_pNext->m_pOldWndProc;
  } else {
    hook->m_pOldWndProc =
        reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookWndProc)));
  }
}

void CSubclassWndMap::Remove(CSubclassWnd* hook) {
  const HWND window = hook->m_hWndHooked;
  const auto it = m_heads.find(window);
  if (it == m_heads.end()) return;
  if (it->second != hook) {
    for (CSubclassWnd* h = it->second; h != nullptr; h = h->m_pNext) {
      if (h->m_pNext == hook) {
        h->m_pNext = hook->m_pNext;
        break;
      }
    }
  } else if (hook->m_pNext != nullptr) {
    it->second = hook->m_pNext;
  } else {
    m_heads.erase(it);
    if (::IsWindow(window)) ::SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hook->m_pOldWndProc));
  }
  hook->m_pNext = nullptr;
  hook->m_hWndHooked = nullptr;
  hook->m_pWndHooked = nullptr;
}

void CSubclassWndMap::RemoveAll(HWND window) {
  while (CSubclassWnd* head = Lookup(window)) Remove(head);
}

CSubclassWnd* CSubclassWndMap::Lookup(HWND window) const {
  const auto it = m_heads.find(window);
  return it != m_heads.end() ? it->second : nullptr;
}

CSubclassWndMap& GetSubclassWndMap() {
  static auto* map = new CSubclassWndMap;
  return *map;
}

LRESULT CALLBACK HookWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const MSG saved = t_current;
  t_current = MSG{};
  t_current.hwnd = hwnd;
  t_current.message = message;
  t_current.wParam = wParam;
  t_current.lParam = lParam;
  LRESULT result = 0;
  CSubclassWnd* head = GetSubclassWndMap().Lookup(hwnd);
  if (head == nullptr) {
    result = ::DefWindowProcA(hwnd, message, wParam, lParam);
  } else if (message == WM_NCDESTROY) {
    const WNDPROC previous = head->m_pOldWndProc;
    GetSubclassWndMap().RemoveAll(hwnd);
    result = previous != nullptr ? ::CallWindowProcA(previous, hwnd, message, wParam, lParam)
                                 : ::DefWindowProcA(hwnd, message, wParam, lParam);
  } else {
    result = head->WindowProc(message, wParam, lParam);
  }
  t_current = saved;
  return result;
}
