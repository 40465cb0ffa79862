#include "base/ui/pairline.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <strings.h>
#include <vector>

namespace {

LPCSTR PropName() {
  static ATOM atom = ::GlobalAddAtomA("CListBoxPairLine_this_ptr");
  return MAKEINTATOM(atom);
}

std::map<HWND, WNDPROC>& OldProcs() {
  static std::map<HWND, WNDPROC> m;
  return m;
}

LRESULT CALLBACK ListHookProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto it = OldProcs().find(h);
  WNDPROC old = it == OldProcs().end() ? nullptr : it->second;
  HWND dialog = ::GetParent(h);
  if (m == WM_VSCROLL || m == WM_MOUSEWHEEL) {
    if (auto* self = static_cast<CListBoxPairLine*>(::GetPropA(dialog, PropName()))) ::InvalidateRect(dialog, &self->Area(), TRUE);
  } else if (m == WM_DESTROY) {
    ::RemovePropA(dialog, PropName());
  } else if (m == WM_NCDESTROY) {
    OldProcs().erase(h);
  }
  return old ? ::CallWindowProcA(old, h, m, w, l) : ::DefWindowProcA(h, m, w, l);
}

bool IsClass(HWND h, const char* name) {
  char cls[64] = {0};
  ::GetClassNameA(h, cls, sizeof cls);
  return strcasecmp(cls, name) == 0;
}

// The vertical middle of the list's anchor item in the dialog's coordinates, clamped to the list;
// false when the list has no anchor.
bool Anchor(HWND dialog, HWND list, int& y, bool& visible) {
  if (!list || !IsClass(list, "LISTBOX")) return false;
  DWORD style = static_cast<DWORD>(::GetWindowLongA(list, GWL_STYLE));
  int top = static_cast<int>(::SendMessageA(list, LB_GETTOPINDEX, 0, 0));
  int item = -1;
  if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
    int n = static_cast<int>(::SendMessageA(list, LB_GETSELCOUNT, 0, 0));
    std::vector<int> sel(static_cast<size_t>(std::max(0, n)));
    if (n > 0) ::SendMessageA(list, LB_GETSELITEMS, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(sel.data()));
    for (int i : sel)
      if (i >= top) {
        item = i;
        break;
      }
  } else {
    item = static_cast<int>(::SendMessageA(list, LB_GETCURSEL, 0, 0));
  }
  if (item < 0) return false;
  RECT ir;
  ::SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&ir));
  ::MapWindowPoints(list, dialog, reinterpret_cast<POINT*>(&ir), 2);
  RECT lr;
  ::GetClientRect(list, &lr);
  ::MapWindowPoints(list, dialog, reinterpret_cast<POINT*>(&lr), 2);
  y = (ir.top + ir.bottom) / 2;
  visible = y >= lr.top && y < lr.bottom;
  y = std::clamp(y, static_cast<int>(lr.top), static_cast<int>(lr.bottom));
  return true;
}

}  // namespace

CListBoxPairLine::CListBoxPairLine(int penStyle, int penWidth, COLORREF colour, COLORREF background)
    : m_colour(colour), m_background(background), m_penStyle(penStyle), m_penWidth(penWidth) {}

CListBoxPairLine::~CListBoxPairLine() {
  if (m_dialog && ::IsWindow(m_dialog) && ::GetPropA(m_dialog, PropName()) == this) ::RemovePropA(m_dialog, PropName());
}

void CListBoxPairLine::Attach(CWnd* dialog, CWnd* left, CWnd* right) {
  if (!dialog || !left || !right) return;
  m_dialog = dialog->m_hWnd;
  RECT l, r;
  left->GetWindowRect(&l);
  right->GetWindowRect(&r);
  dialog->ScreenToClient(&l);
  dialog->ScreenToClient(&r);
  m_area = RECT{l.right, std::min(l.top, r.top), r.left, std::max(l.bottom, r.bottom)};
  for (CWnd* list : {left, right}) {
    HWND h = list->m_hWnd;
    if (OldProcs().count(h)) continue;
    OldProcs()[h] = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListHookProc)));
  }
  ::SetPropA(m_dialog, PropName(), this);
}

BOOL CListBoxPairLine::Draw(CDC* dc, CWnd* left, CWnd* right) {
  if (!dc || !left || !right) return FALSE;
  HWND dialog = m_dialog ? m_dialog : ::GetParent(left->m_hWnd);
  int yl = 0, yr = 0;
  bool vl = false, vr = false;
  if (!Anchor(dialog, left->m_hWnd, yl, vl) || !Anchor(dialog, right->m_hWnd, yr, vr)) return FALSE;
  if (!vl && !vr) return TRUE;
  COLORREF oldBk = dc->SetBkColor(m_background);
  HPEN pen = ::CreatePen(m_penStyle, m_penWidth, m_colour);
  ::SelectObject(dc->m_hDC, pen);
  int mid = (m_area.left + m_area.right) / 2;
  if (vl) {
    dc->MoveTo(m_area.left, yl);
    dc->LineTo(mid, yl);
  } else {
    dc->MoveTo(mid, yl);
  }
  dc->LineTo(mid, yr);
  if (vr) dc->LineTo(m_area.right, yr);
  ::SelectObject(dc->m_hDC, ::GetStockObject(BLACK_PEN));
  ::DeleteObject(pen);
  dc->SetBkColor(oldBk);
  return TRUE;
}
