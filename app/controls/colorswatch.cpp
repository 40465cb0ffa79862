#include "app/controls/colorswatch.h"

CColorSwatch* CColorSwatch::Attach(CWnd* dialog, int id) {
  auto* swatch = new CColorSwatch;
  if (swatch->SubclassDlgItem(id, dialog)) return swatch;
  delete swatch;
  return nullptr;
}

CColorSwatch* CColorSwatch::Of(const CWnd* dialog, int id) {
  return dynamic_cast<CColorSwatch*>(CWnd::FromHandlePermanent(::GetDlgItem(dialog->m_hWnd, id)));
}

LRESULT CColorSwatch::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    CPaintDC dc(this);
    CRect r;
    GetClientRect(&r);
    dc.FillSolidRect(&r, m_colour);
    return 0;
  }
  if (message == WM_NCDESTROY) {
    LRESULT result = CWnd::WindowProc(message, wParam, lParam);
    delete this;
    return result;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}
