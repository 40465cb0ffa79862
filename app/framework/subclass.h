// Hooks on the window procedure of any window without deriving from its class. Several hooks
// may sit on one window: the newest sees each message first and hands what it does not handle
// to the one hooked before it, the last to the window's own procedure.
#pragma once

#include <map>

#include "platform/ui/object.h"
#include "platform/ui/wnd.h"

LRESULT CALLBACK HookWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

class CSubclassWnd : public CObject {
  DECLARE_DYNAMIC(CSubclassWnd)
 public:
  CSubclassWnd() = default;
  // A hook that is still on its window leaves the chain; the window's other hooks stay.
  ~CSubclassWnd() override;
  CSubclassWnd(const CSubclassWnd&) = delete;
  CSubclassWnd& operator=(const CSubclassWnd&) = delete;

  // Hooks the window; null unhooks. Returns TRUE.
  BOOL HookWindow(CWnd* window);
  BOOL HookWindow(HWND window);
  BOOL IsHooked() const { return m_hWndHooked != nullptr; }
  HWND GetHookedHandle() const { return m_hWndHooked; }

  // Passes the message on: to the hook below, else to the window's own procedure.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // Passes the message being processed on (the hooks below this one and the window).
  LRESULT Default();

 protected:
  CWnd* m_pWndHooked = nullptr;

 private:
  friend class CSubclassWndMap;
  friend LRESULT CALLBACK HookWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HWND m_hWndHooked = nullptr;
  WNDPROC m_pOldWndProc = nullptr;
  CSubclassWnd* m_pNext = nullptr;
};

// Window handle -> newest hook. One per process (GetSubclassWndMap).
class CSubclassWndMap {
 public:
  void Add(HWND window, CSubclassWnd* hook);
  void Remove(CSubclassWnd* hook);
  void RemoveAll(HWND window);
  CSubclassWnd* Lookup(HWND window) const;

 private:
  std::map<HWND, CSubclassWnd*> m_heads;
};

CSubclassWndMap& GetSubclassWndMap();

// The procedure that hooked windows run.
LRESULT CALLBACK HookWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
