// The base of the mouse tools of the track view's time panes. A tool is a plain object that its
// pane owns and feeds with mouse, key, timer and update messages; each handler answers non-zero
// when it consumed the message, so the pane skips its own handling.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/win/types.h"
#include "views/trackview/toolview.h"

class CKorvantaDoc;
class CObject;
class CWnd;

class CMouseTool {
 public:
  enum ToolId : int { kEnvelope = 1, kCrop = 2, kScrub = 4, kFade = 8, kSplit = 16, kZoom = 32 };

  CMouseTool(int toolId, HCURSOR cursor, CKorvantaDoc* doc, CToolView* pane)
      : m_hCursor(cursor), m_pPane(pane), m_pDoc(doc), m_nToolId(toolId) {}
  virtual ~CMouseTool() = default;
  CMouseTool(const CMouseTool&) = delete;
  CMouseTool& operator=(const CMouseTool&) = delete;

  virtual BOOL OnKeyDown(CWnd*, UINT, UINT, UINT) { return FALSE; }
  virtual BOOL OnLButtonDblClk(CWnd*, UINT flags, int x, int y) { return Press(flags, x, y); }
  virtual BOOL OnLButtonDown(CWnd*, UINT flags, int x, int y) { return Press(flags, x, y); }
  virtual BOOL OnLButtonUp(CWnd* view, UINT flags, int x, int y);
  virtual BOOL OnRButtonDown(CWnd*, UINT flags, int x, int y) { return Press(flags, x, y); }
  virtual BOOL OnMouseMove(CWnd* view, UINT flags, int x, int y);
  virtual BOOL OnContextMenu(CWnd*, int, int) { return FALSE; }
  virtual BOOL OnSetCursor(CWnd*) { return FALSE; }
  virtual void OnCancelMode(CWnd*) { Release(); }
  virtual void OnTimer(CWnd*, UINT_PTR) {}
  virtual void OnUpdate(CWnd*, LPARAM, CObject*) {}

  BOOL IsActive() const { return m_bActive; }
  // Shift and Ctrl from the message flags, Alt from the keyboard.
  void CaptureModifiers(UINT flags);

  HCURSOR m_hCursor;
  BOOL m_bEngaged = FALSE;
  CToolView* m_pPane;
  CKorvantaDoc* m_pDoc;
  ToolViewHit m_press;
  CPoint m_lastPoint{0, 0};
  BOOL m_bButtonDown = FALSE;
  UINT m_nShift = 0;
  UINT m_nCtrl = 0;
  UINT m_nAlt = 0;
  BOOL m_bActive = FALSE;
  int m_nToolId;

 protected:
  // The bookkeeping that derived press handlers run first; returns 0.
  BOOL Press(UINT flags, int x, int y);
  void Release();
  // While the tool is active its own cursor shows: TRUE; otherwise FALSE and nothing changes.
  BOOL SetOwnCursorWhenActive();
};
