#include "views/trackview/mousetool.h"

#include "platform/ui/wndapi.h"

void CMouseTool::CaptureModifiers(UINT flags) {
  m_nShift = flags & MK_SHIFT;
  m_nCtrl = flags & MK_CONTROL;
  m_nAlt = static_cast<UINT>(GetKeyState(VK_MENU)) & 0x8000u;
}

BOOL CMouseTool::Press(UINT flags, int x, int y) {
  // The keys held at a gesture's start hold for the whole gesture.
  if (!m_bButtonDown) CaptureModifiers(flags);
  m_lastPoint = CPoint(x, y);
  if (m_pPane != nullptr) {
    m_press = ToolViewHit(CPoint(x, y), m_pPane);
    m_pPane->m_nButtonTool = m_nToolId;
  }
  m_bButtonDown = TRUE;
  return FALSE;
}

void CMouseTool::Release() {
  m_bButtonDown = FALSE;
  m_nShift = m_nCtrl = m_nAlt = 0;
  if (m_pPane != nullptr) m_pPane->m_nButtonTool = 0;
}

BOOL CMouseTool::OnLButtonUp(CWnd*, UINT, int, int) {
  Release();
  return FALSE;
}

BOOL CMouseTool::OnMouseMove(CWnd*, UINT flags, int x, int y) {
  if (!m_bButtonDown) CaptureModifiers(flags);
  m_lastPoint = CPoint(x, y);
  return FALSE;
}

BOOL CMouseTool::SetOwnCursorWhenActive() {
  if (!m_bActive) return FALSE;
  ::SetCursor(m_hCursor);
  return TRUE;
}
