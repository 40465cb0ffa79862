// Moving a view between frame kinds, the frame rectangle seen from the MDI client, the float
// request message, and the lock control of views that follow the track selection: the caption
// button, the menu-bar item of a maximised child and the MDI child frame that offers both.
#pragma once

#include <memory>

#include "app/shell/appframes.h"
#include "platform/ui/menu.h"

class CBaseAppView;
class CBaseAppViewFactory;

// Float request to a view frame: lParam is a RECT made with new; the frame takes it over (and
// deletes it) whether or not it floats, so it may be posted.
constexpr UINT WM_FLOAT_FRAME = WM_USER + 300;
// Posts the request with a rectangle of its own; FALSE (nothing left behind) when it cannot.
BOOL PostFloatRequest(HWND frame, const RECT& rect);

// Hit-test code of the lock button.
constexpr int HT_LOCKBUTTON = 20000;
// The menu-bar item of a maximised locking child.
constexpr UINT ID_LOCK_MENUITEM = 33588;
// Lock pictures: small locked, small unlocked, large locked, large unlocked.
constexpr UINT IDB_LOCK_SMALL_LOCKED = 796;
constexpr UINT IDB_LOCK_SMALL_UNLOCKED = 797;
constexpr UINT IDB_LOCK_LARGE_LOCKED = 798;
constexpr UINT IDB_LOCK_LARGE_UNLOCKED = 799;

// The picture of a state at the current caption button size, with the button colours; the
// caller deletes it.
HBITMAP LoadLockPicture(bool locked);

// Moves the frame's view into a new frame of `kind` at `rect` (parent coordinates of the new
// frame). Nothing happens without a frame class, view or document.
void SwitchFrame(CFrameWnd* frame, CBaseAppViewFactory* factory, const RECT& rect, const GUID& kind);
// The same with the new frame's and view's classes given; the new frame, or null.
CFrameWnd* SwitchFrameTo(CFrameWnd* frame, const CRuntimeClass* frameClass, const CRuntimeClass* viewClass, const RECT& rect);
// SwitchFrame for a view that keeps its state: its data go through memory into the new frame's
// view under `classId`, then the new frame takes `rect` (the data hold the old frame's placement).
// The new frame, or null.
CFrameWnd* SwitchFrameKeepingData(CFrameWnd* frame, CBaseAppView* view, const GUID& kind, const RECT& rect, const GUID& classId);
// The same into a frame of the given class.
CFrameWnd* SwitchFrameKeepingData(CFrameWnd* frame, CBaseAppView* view, const CRuntimeClass* frameClass, const RECT& rect,
                                  const GUID& classId);

// A screen rectangle in MDI client coordinates when a corner of it lies well inside the client,
// else the same size at (10, 10).
RECT MapFrameRectToMDIClient(const RECT& screenRect);

class CLockViewButton {
 public:
  explicit CLockViewButton(CWnd* owner, int index = 3) : m_pOwner(owner), m_nIndex(index) {}
  virtual ~CLockViewButton() = default;
  virtual void Draw(bool lockedPicture);
  // Screen coordinates.
  virtual void GetRect(RECT* out);

  static int Width();
  static int Height();

 private:
  CWnd* m_pOwner;
  int m_nIndex;
};

class CLockViewMenu : public CMenu {
 public:
  CLockViewMenu() = default;
  ~CLockViewMenu() override;
  // The menu resource with the lock item appended; FALSE when the resource is missing.
  BOOL Load(UINT menuId);
  void SetLockPicture(bool locked);

 private:
  HBITMAP m_hPicture = nullptr;
};

class CLockingChildFrame : public CChildFrame {
  DECLARE_DYNAMIC(CLockingChildFrame)
 public:
  explicit CLockingChildFrame(BOOL canFloat = FALSE, UINT menuId = 0);

  BOOL IsTracking() const { return m_bTracking; }
  CLockViewMenu& GetLockMenu() { return m_lockMenu; }
  CLockViewButton& GetLockButton() { return m_button; }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The menu-bar item toggles the lock.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

 protected:
  // The frame menu of the maximised child: the lock menu; else the main window's own.
  void UpdateFrameMenuForLock();
  void OnFrameActivated() override;

 private:
  // A mouse message's client point.
  bool PointerInButton(LPARAM clientPoint);
  CLockViewButton m_button;
  BOOL m_bTracking = FALSE;
  CLockViewMenu m_lockMenu;
  UINT m_nMenuId;
  // The main window's menu while the lock menu stands in for it.
  HMENU m_hMenuBefore = nullptr;
};
