#include "app/controls/autodc.h"

CAutoDCRestorer::CAutoDCRestorer(CDC* dc, UINT flags) : m_flags(dc != nullptr ? flags : 0), m_pDC(dc) {
  if (m_pDC == nullptr) return;
  const HDC hdc = m_pDC->m_hAttribDC != nullptr ? m_pDC->m_hAttribDC : m_pDC->GetSafeHdc();
  if (m_flags & kBkColor) m_bkColor = ::GetBkColor(hdc);
  if (m_flags & kTextColor) m_textColor = ::GetTextColor(hdc);
  if (m_flags & kBkMode) m_bkMode = ::GetBkMode(hdc);
  if (m_flags & kRop2) m_rop2 = ::GetROP2(hdc);
  if (m_flags & kStretchMode) m_stretchMode = ::GetStretchBltMode(hdc);
  if (m_flags & kMapMode) m_mapMode = ::GetMapMode(hdc);
  if (m_flags & kPen) m_pen = ::GetCurrentObject(hdc, OBJ_PEN);
  if (m_flags & kBrush) m_brush = ::GetCurrentObject(hdc, OBJ_BRUSH);
  if (m_flags & kBitmap) m_bitmap = ::GetCurrentObject(hdc, OBJ_BITMAP);
  if (m_flags & kFont) m_font = ::GetCurrentObject(hdc, OBJ_FONT);
}

CAutoDCRestorer::~CAutoDCRestorer() {
  if (m_pDC == nullptr) return;
  if (m_flags & kBkColor) m_pDC->SetBkColor(m_bkColor);
  if (m_flags & kTextColor) m_pDC->SetTextColor(m_textColor);
  if (m_flags & kBkMode) m_pDC->SetBkMode(m_bkMode);
  const HDC out = m_pDC->GetSafeHdc();
  if (m_flags & kRop2) ::SetROP2(out, m_rop2);
  if (m_flags & kStretchMode) ::SetStretchBltMode(out, m_stretchMode);
  if (m_flags & kMapMode) ::SetMapMode(out, m_mapMode);
  if ((m_flags & kPen) && m_pen != nullptr) m_pDC->SelectObject(m_pen);
  if ((m_flags & kBrush) && m_brush != nullptr) m_pDC->SelectObject(m_brush);
  if ((m_flags & kBitmap) && m_bitmap != nullptr) ::SelectObject(out, m_bitmap);
  if ((m_flags & kFont) && m_font != nullptr) m_pDC->SelectObject(m_font);
}
