#include "app/shell/splitterex.h"

IMPLEMENT_DYNAMIC(CSplitterWndEx, CSplitterWnd)

BOOL CSplitterWndEx::ScrollViewTo(CView* view, int horizontal, int vertical, int position, BOOL doScroll) {
  int row = 0;
  int col = 0;
  if (view == nullptr || !IsChildPane(view, &row, &col)) return FALSE;
  const UINT h = horizontal < 0 ? 0xFF : static_cast<UINT>(horizontal & 0xFF);
  const UINT v = vertical < 0 ? 0xFF : static_cast<UINT>(vertical & 0xFF);
  const UINT code = h | (v << 8);
  BOOL moved = view->OnScroll(code, static_cast<UINT>(position), doScroll);
  auto others = [&](bool sameColumn) {
    const int count = sameColumn ? GetRowCount() : GetColumnCount();
    for (int i = 0; i < count; ++i) {
      CWnd* pane = sameColumn ? GetPane(i, col) : GetPane(row, i);
      auto* other = dynamic_cast<CView*>(pane);
      if (other == nullptr || other == view) continue;
      if (other->OnScroll(sameColumn ? (h | 0xFF00u) : (0xFFu | (v << 8)), static_cast<UINT>(position), doScroll)) moved = TRUE;
    }
  };
  if (h != 0xFF) others(true);
  if (v != 0xFF) others(false);
  return moved;
}

BOOL CSplitterWndEx::DoScroll(CView* view, UINT scrollCode, BOOL doScroll) {
  const int h = static_cast<int>(scrollCode & 0xFF);
  const int v = static_cast<int>((scrollCode >> 8) & 0xFF);
  return ScrollViewTo(view, h == 0xFF ? -1 : h, v == 0xFF ? -1 : v, 0, doScroll);
}

void CSplitterWndEx::SetColumnScrollPos(CView* view, int bar, int position) {
  int row = 0;
  int col = 0;
  if (bar != SB_HORZ || view == nullptr || !IsChildPane(view, &row, &col)) return;
  for (int i = 0; i < GetRowCount(); ++i) {
    if (CWnd* pane = GetPane(i, col)) pane->SetScrollPos(SB_HORZ, position, TRUE);
  }
}
