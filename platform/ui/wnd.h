// CWnd: a C++ object bound to a window. Also the window DCs CPaintDC, CClientDC, CWindowDC.
//
// Create/CreateEx make the window and bind the object before the window's first message, so
// WM_NCCREATE and WM_CREATE already reach the object's message map. Messages go through
// WindowProc -> OnWndMsg (the message map) -> DefWindowProc (the window class's own procedure,
// which a bound window keeps as its "super" procedure). WM_COMMAND and WM_NOTIFY are routed as
// commands (OnCommand, OnNotify, OnCmdMsg). After WM_NCDESTROY the object is unbound and
// PostNcDestroy runs (where frames and views delete themselves).
//
// FromHandle gives the bound object of a window, or a temporary CWnd that the thread frees when
// its message loop goes idle. Objects and their windows belong to the thread that made them.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/ui/cmdtarget.h"
#include "platform/ui/gdi.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"

class CFrameWnd;

class CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)
 public:
  CWnd() = default;
  explicit CWnd(HWND hwnd) : m_hWnd(hwnd) {}
  // Destroys a window still bound to the object.
  ~CWnd() override;

  HWND m_hWnd = nullptr;

  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }
  bool operator==(const CWnd& other) const { return m_hWnd == other.m_hWnd; }

  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromHandlePermanent(HWND hwnd);
  BOOL Attach(HWND hwnd);
  HWND Detach();
  // Binds the object to an existing window by replacing its procedure.
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  // Creation. A null class name uses the framework's default class (double clicks, arrow cursor).
  virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      void* createParam = nullptr);
  virtual BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                        int height, HWND parent, HMENU menuOrId, LPVOID param = nullptr);
  BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                LPVOID param = nullptr);
  virtual BOOL DestroyWindow();

  // Messages.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return ::SendMessageA(m_hWnd, message, wParam, lParam); }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) { return ::PostMessageA(m_hWnd, message, wParam, lParam); }
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL deep = TRUE, BOOL onlyPermanent = FALSE);
  // The message being handled, and its default processing.
  static const MSG* GetCurrentMessage();
  LRESULT Default();

  // Styles and identity.
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  int SetDlgCtrlID(int id) { return static_cast<int>(::SetWindowLongPtrA(m_hWnd, GWLP_ID, id)); }

  // Tree.
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd* SetParent(CWnd* parent) { return FromHandle(::SetParent(m_hWnd, parent ? parent->m_hWnd : nullptr)); }
  CWnd* GetOwner() const;
  void SetOwner(CWnd* owner);
  // The nearest frame window above this one (itself excluded).
  CFrameWnd* GetParentFrame() const;
  CFrameWnd* GetTopLevelFrame() const;
  CWnd* GetTopLevelParent() const;
  CWnd* GetWindow(UINT cmd) const { return FromHandle(::GetWindow(m_hWnd, cmd)); }
  CWnd* GetTopWindow() const { return FromHandle(::GetTopWindow(m_hWnd)); }
  CWnd* GetNextWindow(UINT flag = GW_HWNDNEXT) const { return FromHandle(::GetWindow(m_hWnd, flag)); }
  CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
  CWnd* GetDescendantWindow(int id, BOOL onlyPermanent = FALSE) const;
  BOOL IsChild(const CWnd* wnd) const { return wnd && ::IsChild(m_hWnd, wnd->m_hWnd); }
  static CWnd* GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }
  static CWnd* WindowFromPoint(POINT p) { return FromHandle(::WindowFromPoint(p)); }
  CWnd* ChildWindowFromPoint(POINT p, UINT flags = CWP_ALL) const { return FromHandle(::ChildWindowFromPointEx(m_hWnd, p, flags)); }

  // Geometry.
  void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
  void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
  void ClientToScreen(POINT* p) const { ::ClientToScreen(m_hWnd, p); }
  void ClientToScreen(RECT* r) const;
  void ScreenToClient(POINT* p) const { ::ScreenToClient(m_hWnd, p); }
  void ScreenToClient(RECT* r) const;
  void MapWindowPoints(CWnd* to, POINT* points, UINT count) const { ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, points, count); }
  void MapWindowPoints(CWnd* to, RECT* rect) const { ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, reinterpret_cast<POINT*>(rect), 2); }
  void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
  void MoveWindow(const RECT* r, BOOL repaint = TRUE) { MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint); }
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
  BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
  BOOL GetWindowPlacement(WINDOWPLACEMENT* wp) const { return ::GetWindowPlacement(m_hWnd, wp); }
  BOOL SetWindowPlacement(const WINDOWPLACEMENT* wp) { return ::SetWindowPlacement(m_hWnd, wp); }
  void CenterWindow(CWnd* alternateOwner = nullptr);

  // Text and font.
  void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
  int GetWindowText(LPSTR text, int size) const { return ::GetWindowTextA(m_hWnd, text, size); }
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
  void SetFont(CFont* font, BOOL redraw = TRUE);
  CFont* GetFont() const;

  // State.
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
  CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
  CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
  static CWnd* GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  static CWnd* GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
  CWnd* GetLastActivePopup() const { return FromHandle(::GetLastActivePopup(m_hWnd)); }
  BOOL SetProp(LPCSTR name, HANDLE data) { return ::SetPropA(m_hWnd, name, data); }
  HANDLE GetProp(LPCSTR name) const { return ::GetPropA(m_hWnd, name); }
  HANDLE RemoveProp(LPCSTR name) { return ::RemovePropA(m_hWnd, name); }

  // Painting.
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(const RECT* rect, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, rect, erase); }
  void InvalidateRgn(CRgn* rgn, BOOL erase = TRUE) { ::InvalidateRgn(m_hWnd, rgn ? static_cast<HRGN>(*rgn) : nullptr, erase); }
  void ValidateRect(const RECT* rect) { ::ValidateRect(m_hWnd, rect); }
  void ValidateRgn(CRgn* rgn) { ::ValidateRgn(m_hWnd, rgn ? static_cast<HRGN>(*rgn) : nullptr); }
  BOOL GetUpdateRect(RECT* rect, BOOL erase = FALSE) { return ::GetUpdateRect(m_hWnd, rect, erase); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  BOOL RedrawWindow(const RECT* rect = nullptr, CRgn* rgn = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, rect, rgn ? static_cast<HRGN>(*rgn) : nullptr, flags);
  }
  BOOL LockWindowUpdate() { return ::LockWindowUpdate(m_hWnd); }
  void UnlockWindowUpdate() { ::LockWindowUpdate(nullptr); }
  void SetRedraw(BOOL redraw = TRUE) { SendMessage(WM_SETREDRAW, redraw, 0); }
  void ScrollWindow(int dx, int dy, const RECT* scroll = nullptr, const RECT* clip = nullptr) { ::ScrollWindow(m_hWnd, dx, dy, scroll, clip); }
  CDC* GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
  CDC* GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
  int ReleaseDC(CDC* dc);
  CDC* BeginPaint(PAINTSTRUCT* ps) { return CDC::FromHandle(::BeginPaint(m_hWnd, ps)); }
  void EndPaint(PAINTSTRUCT* ps);

  // Dialog items (any window with child controls).
  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;
  void CheckRadioButton(int first, int last, int check);
  // The id of the checked button among first..last, 0 for none.
  int GetCheckedRadioButton(int first, int last) const;
  void SetDlgItemText(int id, LPCSTR text);
  int GetDlgItemText(int id, LPSTR text, int size) const;
  int GetDlgItemText(int id, CString& text) const;
  void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
  UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
  LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const;
  CWnd* GetNextDlgGroupItem(CWnd* control, BOOL previous = FALSE) const;
  // Moves values between the controls and the members of a dialog (DoDataExchange). FALSE when a
  // check failed (the user has been told and the focus is on the control).
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual void DoDataExchange(class CDataExchange* dx);

  // Menus and scroll bars.
  class CMenu* GetMenu() const;
  BOOL SetMenu(class CMenu* menu);
  void DrawMenuBar();
  class CMenu* GetSystemMenu(BOOL revert) const;
  int SetScrollPos(int bar, int pos, BOOL redraw = TRUE);
  int GetScrollPos(int bar) const;
  void SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw = TRUE);
  void GetScrollRange(int bar, int* minPos, int* maxPos) const;
  BOOL SetScrollInfo(int bar, LPSCROLLINFO info, BOOL redraw = TRUE);
  BOOL GetScrollInfo(int bar, LPSCROLLINFO info, UINT mask = SIF_ALL);
  void ShowScrollBar(UINT bar, BOOL show = TRUE);
  BOOL EnableScrollBar(int bar, UINT arrows = ESB_ENABLE_BOTH);
  int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

  // Lays out the children whose ids lie in first..last (control bars) through WM_SIZEPARENT,
  // in Z order, and gives child `leftOver` what remains. reposQuery only reports that rectangle
  // in `rectParam`; reposExtra narrows it by the borders in `rectParam` first.
  enum RepositionFlags { reposDefault = 0, reposQuery = 1, reposExtra = 2 };
  void RepositionBars(UINT first, UINT last, UINT leftOver, UINT flags = reposDefault, RECT* rectParam = nullptr,
                      const RECT* rectClient = nullptr, BOOL stretch = TRUE);

  // Timers.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, elapse, proc); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

  // Overridables.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  virtual void PreSubclassWindow() {}
  virtual void PostNcDestroy() {}
  virtual BOOL PreTranslateMessage(MSG* msg);
  // A control's own handling of a message it sent its parent (reflection); TRUE when handled.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Offers pMsg to each bound window from its target up to hwndStop.
  static BOOL WalkPreTranslateTree(HWND hwndStop, MSG* msg);

  // The window procedure of every bound window.
  static LRESULT CALLBACK WndProcThunk(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  // Command routing: menu and accelerator commands are ignored while their update handler
  // disables them; control notifications go to the control first (reflection), then OnCmdMsg.
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);

  // Default handlers: each does the window's default processing of its message.
  int OnCreate(LPCREATESTRUCT cs);
  BOOL OnNcCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnNcDestroy();
  void OnClose();
  void OnPaint();
  void OnNcPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnSize(UINT type, int cx, int cy);
  void OnSizing(UINT side, LPRECT rect);
  void OnMove(int x, int y);
  void OnShowWindow(BOOL show, UINT status);
  void OnEnable(BOOL enable);
  void OnSetFocus(CWnd* old);
  void OnKillFocus(CWnd* next);
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  void OnActivateApp(BOOL active, DWORD thread);
  BOOL OnNcActivate(BOOL active);
  int OnMouseActivate(CWnd* top, UINT hitTest, UINT message);
  void OnTimer(UINT_PTR id);
  void OnMouseMove(UINT flags, CPoint p);
  void OnLButtonDown(UINT flags, CPoint p);
  void OnLButtonUp(UINT flags, CPoint p);
  void OnLButtonDblClk(UINT flags, CPoint p);
  void OnRButtonDown(UINT flags, CPoint p);
  void OnRButtonUp(UINT flags, CPoint p);
  void OnRButtonDblClk(UINT flags, CPoint p);
  void OnMButtonDown(UINT flags, CPoint p);
  void OnMButtonUp(UINT flags, CPoint p);
  void OnMButtonDblClk(UINT flags, CPoint p);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint p);
  void OnMouseLeave();
  LRESULT OnNcHitTest(CPoint p);
  void OnNcCalcSize(BOOL validate, NCCALCSIZE_PARAMS* params);
  void OnNcMouseMove(UINT hitTest, CPoint p);
  void OnNcLButtonDown(UINT hitTest, CPoint p);
  void OnNcLButtonUp(UINT hitTest, CPoint p);
  void OnNcLButtonDblClk(UINT hitTest, CPoint p);
  void OnNcRButtonDown(UINT hitTest, CPoint p);
  void OnKeyDown(UINT ch, UINT repeat, UINT flags);
  void OnKeyUp(UINT ch, UINT repeat, UINT flags);
  void OnChar(UINT ch, UINT repeat, UINT flags);
  void OnSysKeyDown(UINT ch, UINT repeat, UINT flags);
  void OnSysKeyUp(UINT ch, UINT repeat, UINT flags);
  void OnSysChar(UINT ch, UINT repeat, UINT flags);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  void OnCaptureChanged(CWnd* wnd);
  void OnCancelMode();
  void OnContextMenu(CWnd* wnd, CPoint p);
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  UINT OnGetDlgCode();
  void OnSysColorChange();
  void OnSettingChange(UINT flags, LPCSTR section);
  void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
  void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
  void OnWindowPosChanging(WINDOWPOS* wp);
  void OnWindowPosChanged(WINDOWPOS* wp);
  void OnGetMinMaxInfo(MINMAXINFO* mmi);
  void OnParentNotify(UINT message, LPARAM lParam);
  void OnSysCommand(UINT id, LPARAM lParam);
  void OnInitMenu(CMenu* menu);
  void OnInitMenuPopup(CMenu* popup, UINT index, BOOL sysMenu);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);

  WNDPROC m_pfnSuper = nullptr;  // the procedure the window had before the object was bound

  // Owner-drawn items: WM_DRAWITEM and friends go to the menu object or the control they are for.
  BOOL ReflectOwnerDraw(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  DECLARE_MESSAGE_MAP()

  // Makes the object's procedure the window's, keeping the old one as its super procedure.
  void BindProc(HWND hwnd);
};

// A DC for the paint cycle: BeginPaint in the constructor, EndPaint in the destructor.
class CPaintDC : public CDC {
  DECLARE_DYNAMIC(CPaintDC)
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

 protected:
  HWND m_hWnd = nullptr;
};

// A DC on a window's client area (GetDC/ReleaseDC).
class CClientDC : public CDC {
  DECLARE_DYNAMIC(CClientDC)
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 protected:
  HWND m_hWnd = nullptr;
};

// A DC on a whole window, frame included (GetWindowDC/ReleaseDC).
class CWindowDC : public CDC {
  DECLARE_DYNAMIC(CWindowDC)
 public:
  explicit CWindowDC(CWnd* wnd);
  ~CWindowDC() override;

 protected:
  HWND m_hWnd = nullptr;
};

// A window class with the given style, cursor, background and icon, registered on first use;
// the name stays valid for the process.
LPCSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr, HICON icon = nullptr);

namespace kv::ui {
// Frees this thread's temporary CWnd, CDC and CGdiObject wrappers.
void DeleteTempMaps();

// Returns once a window manager has framed and placed the shown top-level window and the window
// knows its place and size: what is centred on it next stands where it is seen.
void AwaitPlaced(HWND hwnd);

// Tells whether a window object was deleted while the watch lived: a failed creation may end in
// PostNcDestroy, which deletes self-deleting objects, and the caller must then not touch it.
class WndDeletionWatch {
 public:
  explicit WndDeletionWatch(const CWnd* wnd);
  ~WndDeletionWatch();
  WndDeletionWatch(const WndDeletionWatch&) = delete;
  WndDeletionWatch& operator=(const WndDeletionWatch&) = delete;
  bool Deleted() const { return deleted_; }

 private:
  friend class ::CWnd;
  const CWnd* wnd_;
  bool deleted_ = false;
};
}  // namespace kv::ui
