#include "views/trackview/strips/memdc.h"

CMemDC::CMemDC(CDC* target) : m_pTarget(target) {
  CreateCompatibleDC(target);
  RECT clip{0, 0, 0, 0};
  target->GetClipBox(&clip);
  m_rcArea = clip;
  if (m_rcArea.Width() > 0 && m_rcArea.Height() > 0 &&
      m_bitmap.CreateCompatibleBitmap(target, m_rcArea.Width(), m_rcArea.Height())) {
    m_hOldBitmap = SelectObject(m_bitmap.GetSafeHandle());
  }
  SetWindowOrg(m_rcArea.left, m_rcArea.top);
}

CMemDC::~CMemDC() {
  if (HasBitmap()) {
    m_pTarget->BitBlt(m_rcArea.left, m_rcArea.top, m_rcArea.Width(), m_rcArea.Height(), this, m_rcArea.left,
                      m_rcArea.top, SRCCOPY);
    SelectObject(m_hOldBitmap);
    m_bitmap.DeleteObject();
  }
}
