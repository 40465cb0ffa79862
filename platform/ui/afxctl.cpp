#include "platform/ui/afxctl.h"

#include "platform/ui/menu.h"

IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)

BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("STATIC", text, style, rect, parent, id);
}
BOOL CButton::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create("BUTTON", text, style, rect, parent, id);
}
BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create("EDIT", nullptr, style, rect, parent, id); }
BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create("LISTBOX", nullptr, style, rect, parent, id); }
BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create("COMBOBOX", nullptr, style, rect, parent, id); }
BOOL CScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create("SCROLLBAR", nullptr, style, rect, parent, id); }
BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(UPDOWN_CLASS, nullptr, style, rect, parent, id); }
BOOL CSliderCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(TRACKBAR_CLASS, nullptr, style, rect, parent, id); }
BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(PROGRESS_CLASS, nullptr, style, rect, parent, id); }
BOOL CTabCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(WC_TABCONTROL, nullptr, style, rect, parent, id); }

LONG CTabCtrl::InsertItem(int index, LPCSTR text) {
  TCITEMA item{};
  item.mask = TCIF_TEXT;
  item.pszText = const_cast<LPSTR>(text);
  return static_cast<LONG>(SendMessage(TCM_INSERTITEMA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

void CListBox::GetText(int index, CString& text) const {
  int n = GetTextLen(index);
  if (n < 0) {
    text.Empty();
    return;
  }
  LPSTR buf = text.GetBufferSetLength(n);
  GetText(index, buf);
  text.ReleaseBuffer(n);
}

UINT CListBox::ItemFromPoint(CPoint p, BOOL& outside) const {
  LRESULT r = ::SendMessageA(m_hWnd, LB_ITEMFROMPOINT, 0, MAKELPARAM(p.x, p.y));
  outside = HIWORD(r) ? TRUE : FALSE;
  return LOWORD(r);
}

void CComboBox::GetLBText(int index, CString& text) const {
  int n = GetLBTextLen(index);
  if (n < 0) {
    text.Empty();
    return;
  }
  LPSTR buf = text.GetBufferSetLength(n);
  GetLBText(index, buf);
  text.ReleaseBuffer(n);
}

BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, result);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  if (result) *result = TRUE;
  return TRUE;
}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != WM_DRAWITEM) return CWnd::OnChildNotify(message, wParam, lParam, result);
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
  if (result) *result = TRUE;
  return TRUE;
}

namespace {
template <class T>
BOOL ListNotify(T* self, UINT message, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_DRAWITEM: self->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); break;
    case WM_MEASUREITEM: self->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)); break;
    case WM_COMPAREITEM: if (result) *result = self->CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam)); return TRUE;
    case WM_DELETEITEM: self->DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lParam)); break;
    default: return FALSE;
  }
  if (result) *result = TRUE;
  return TRUE;
}
}  // namespace

BOOL CListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (ListNotify(this, message, lParam, result)) return TRUE;
  return CWnd::OnChildNotify(message, wParam, lParam, result);
}

BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (ListNotify(this, message, lParam, result)) return TRUE;
  return CWnd::OnChildNotify(message, wParam, lParam, result);
}

// ---- owner-draw reflection --------------------------------------------------------------------------

BOOL CWnd::ReflectOwnerDraw(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  HWND item = nullptr;
  switch (message) {
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      if (!dis) return FALSE;
      if (dis->CtlType == ODT_MENU) {
        CMenu* menu = CMenu::FromHandlePermanent(reinterpret_cast<HMENU>(dis->hwndItem));
        if (!menu) return FALSE;
        menu->DrawItem(dis);
        if (result) *result = TRUE;
        return TRUE;
      }
      item = dis->hwndItem;
      break;
    }
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      if (!mis) return FALSE;
      if (mis->CtlType == ODT_MENU) {
        CMenu* menu = kv::ui::FindMenuObjectForItem(mis->itemID);
        if (!menu) return FALSE;
        menu->MeasureItem(mis);
        if (result) *result = TRUE;
        return TRUE;
      }
      item = ::GetDlgItem(m_hWnd, static_cast<int>(mis->CtlID));
      break;
    }
    case WM_COMPAREITEM: item = reinterpret_cast<COMPAREITEMSTRUCT*>(lParam)->hwndItem; break;
    case WM_DELETEITEM: item = reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->hwndItem; break;
    default: return FALSE;
  }
  CWnd* child = FromHandlePermanent(item);
  if (!child || child == this) return FALSE;
  return child->OnChildNotify(message, wParam, lParam, result);
}

namespace kv::ui {
CScrollBar* ScrollBarFromHandle(HWND hwnd) { return DYNAMIC_DOWNCAST(CScrollBar, CWnd::FromHandlePermanent(hwnd)); }
}  // namespace kv::ui
