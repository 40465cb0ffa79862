#include "platform/ui/afxcmn.h"

#include <cstring>

#include "platform/ui/afxctl.h"
#include "platform/ui/resource.h"

IMPLEMENT_DYNAMIC(CImageList, CObject)
IMPLEMENT_DYNAMIC(CListCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTreeCtrl, CWnd)
IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)

// ---- CImageList ------------------------------------------------------------------------------

BOOL CImageList::Create(UINT bitmapId, int cx, int grow, COLORREF mask) {
  HBITMAP bm = ::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(bitmapId));
  if (!bm) return FALSE;
  BITMAP info{};
  ::GetObjectA(bm, sizeof info, &info);
  BOOL ok = Create(cx, info.bmHeight, ILC_COLOR24 | (mask != CLR_NONE ? ILC_MASK : 0), 0, grow) &&
            (mask != CLR_NONE ? ImageList_AddMasked(m_hImageList, bm, mask) : ImageList_Add(m_hImageList, bm, nullptr)) >= 0;
  ::DeleteObject(bm);
  return ok;
}

// ---- CListCtrl ---------------------------------------------------------------------------------

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  kv::ui::RegisterViewClasses();
  return CWnd::Create(WC_LISTVIEWA, nullptr, style, rect, parent, id);
}

int CListCtrl::InsertColumn(int col, LPCSTR heading, int format, int width, int subItem) {
  LVCOLUMNA c{};
  c.mask = LVCF_FMT | LVCF_TEXT | (width >= 0 ? LVCF_WIDTH : 0) | (subItem >= 0 ? LVCF_SUBITEM : 0);
  c.fmt = format;
  c.cx = width;
  c.pszText = const_cast<LPSTR>(heading);
  c.iSubItem = subItem;
  return static_cast<int>(SendMessage(LVM_INSERTCOLUMNA, static_cast<WPARAM>(col), reinterpret_cast<LPARAM>(&c)));
}

int CListCtrl::InsertItem(int item, LPCSTR text, int image) {
  LVITEMA it{};
  it.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0);
  it.iItem = item;
  it.pszText = const_cast<LPSTR>(text);
  it.iImage = image;
  return InsertItem(&it);
}

BOOL CListCtrl::SetItemText(int item, int sub, LPCSTR text) {
  LVITEMA it{};
  it.iSubItem = sub;
  it.pszText = const_cast<LPSTR>(text);
  return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}

CString CListCtrl::GetItemText(int item, int sub) const {
  char buf[1024] = {};
  LVITEMA it{};
  it.iSubItem = sub;
  it.pszText = buf;
  it.cchTextMax = sizeof buf;
  ::SendMessageA(m_hWnd, LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
  return CString(buf);
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data) {
  LVITEMA it{};
  it.mask = LVIF_PARAM;
  it.iItem = item;
  it.lParam = static_cast<LPARAM>(data);
  return SetItem(&it);
}

DWORD_PTR CListCtrl::GetItemData(int item) const {
  LVITEMA it{};
  it.mask = LVIF_PARAM;
  it.iItem = item;
  return GetItem(&it) ? static_cast<DWORD_PTR>(it.lParam) : 0;
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  LVITEMA it{};
  it.state = state;
  it.stateMask = mask;
  return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it)));
}

BOOL CListCtrl::GetItemRect(int item, RECT* rect, UINT code) const {
  if (!rect) return FALSE;
  rect->left = static_cast<LONG>(code);
  return static_cast<BOOL>(::SendMessageA(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(rect)));
}

int CListCtrl::HitTest(CPoint p, UINT* flags) const {
  LVHITTESTINFO hi{};
  hi.pt = p;
  int r = static_cast<int>(::SendMessageA(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hi)));
  if (flags) *flags = hi.flags;
  return r;
}

CImageList* CListCtrl::SetImageList(CImageList* list, int kind) {
  if (kind < 0 || kind > 2) return nullptr;
  SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
  CImageList* old = lists_[kind];
  lists_[kind] = list;
  return old;
}

// ---- CTreeCtrl ---------------------------------------------------------------------------------

BOOL CTreeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  kv::ui::RegisterViewClasses();
  return CWnd::Create(WC_TREEVIEWA, nullptr, style, rect, parent, id);
}

HTREEITEM CTreeCtrl::InsertItem(LPCSTR text, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCTA in{};
  in.hParent = parent;
  in.hInsertAfter = after;
  in.item.mask = TVIF_TEXT;
  in.item.pszText = const_cast<LPSTR>(text);
  return InsertItem(&in);
}

HTREEITEM CTreeCtrl::InsertItem(LPCSTR text, int image, int selectedImage, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCTA in{};
  in.hParent = parent;
  in.hInsertAfter = after;
  in.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  in.item.pszText = const_cast<LPSTR>(text);
  in.item.iImage = image;
  in.item.iSelectedImage = selectedImage;
  return InsertItem(&in);
}

BOOL CTreeCtrl::ItemHasChildren(HTREEITEM item) const {
  TVITEMA t{};
  t.mask = TVIF_CHILDREN | TVIF_HANDLE;
  t.hItem = item;
  return GetItem(&t) && t.cChildren != 0;
}

CString CTreeCtrl::GetItemText(HTREEITEM item) const {
  char buf[1024] = {};
  TVITEMA t{};
  t.mask = TVIF_TEXT | TVIF_HANDLE;
  t.hItem = item;
  t.pszText = buf;
  t.cchTextMax = sizeof buf;
  GetItem(&t);
  return CString(buf);
}

BOOL CTreeCtrl::SetItemText(HTREEITEM item, LPCSTR text) {
  TVITEMA t{};
  t.mask = TVIF_TEXT | TVIF_HANDLE;
  t.hItem = item;
  t.pszText = const_cast<LPSTR>(text);
  return SetItem(&t);
}

DWORD_PTR CTreeCtrl::GetItemData(HTREEITEM item) const {
  TVITEMA t{};
  t.mask = TVIF_PARAM | TVIF_HANDLE;
  t.hItem = item;
  return GetItem(&t) ? static_cast<DWORD_PTR>(t.lParam) : 0;
}

BOOL CTreeCtrl::SetItemData(HTREEITEM item, DWORD_PTR data) {
  TVITEMA t{};
  t.mask = TVIF_PARAM | TVIF_HANDLE;
  t.hItem = item;
  t.lParam = static_cast<LPARAM>(data);
  return SetItem(&t);
}

UINT CTreeCtrl::GetItemState(HTREEITEM item, UINT mask) const {
  TVITEMA t{};
  t.mask = TVIF_STATE | TVIF_HANDLE;
  t.hItem = item;
  t.stateMask = mask;
  return GetItem(&t) ? t.state & mask : 0;
}

BOOL CTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask) {
  TVITEMA t{};
  t.mask = TVIF_STATE | TVIF_HANDLE;
  t.hItem = item;
  t.state = state;
  t.stateMask = mask;
  return SetItem(&t);
}

BOOL CTreeCtrl::GetItemImage(HTREEITEM item, int& image, int& selected) const {
  TVITEMA t{};
  t.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
  t.hItem = item;
  if (!GetItem(&t)) return FALSE;
  image = t.iImage, selected = t.iSelectedImage;
  return TRUE;
}

BOOL CTreeCtrl::SetItemImage(HTREEITEM item, int image, int selected) {
  TVITEMA t{};
  t.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
  t.hItem = item;
  t.iImage = image;
  t.iSelectedImage = selected;
  return SetItem(&t);
}

BOOL CTreeCtrl::GetItemRect(HTREEITEM item, RECT* rect, BOOL textOnly) const {
  if (!rect) return FALSE;
  *reinterpret_cast<HTREEITEM*>(rect) = item;
  return static_cast<BOOL>(::SendMessageA(m_hWnd, TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(rect)));
}

HTREEITEM CTreeCtrl::HitTest(CPoint p, UINT* flags) const {
  TVHITTESTINFO hi{};
  hi.pt = p;
  HTREEITEM r = reinterpret_cast<HTREEITEM>(::SendMessageA(m_hWnd, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hi)));
  if (flags) *flags = hi.flags;
  return r;
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int kind) {
  if (kind != TVSIL_NORMAL && kind != TVSIL_STATE) return nullptr;
  SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(kind), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
  CImageList* old = lists_[kind];
  lists_[kind] = list;
  return old;
}

// The edit control of a label edit, as a CEdit that does not own it (valid until the edit ends).
CEdit* CTreeCtrl::EditWrapper(HWND edit) const {
  if (!edit) return nullptr;
  if (auto* bound = dynamic_cast<CEdit*>(CWnd::FromHandlePermanent(edit))) return bound;
  thread_local CEdit wrapper;
  wrapper.m_hWnd = edit;
  return &wrapper;
}

CEdit* CTreeCtrl::EditLabel(HTREEITEM item) {
  return EditWrapper(reinterpret_cast<HWND>(SendMessage(TVM_EDITLABELA, 0, reinterpret_cast<LPARAM>(item))));
}

CEdit* CTreeCtrl::GetEditControl() const { return EditWrapper(reinterpret_cast<HWND>(::SendMessageA(m_hWnd, TVM_GETEDITCONTROL, 0, 0))); }

CImageList* CTreeCtrl::CreateDragImage(HTREEITEM item) {
  HIMAGELIST l = reinterpret_cast<HIMAGELIST>(SendMessage(TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(item)));
  if (!l) return nullptr;
  auto* list = new CImageList;
  list->Attach(l);
  return list;
}

// ---- CToolTipCtrl --------------------------------------------------------------------------------

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
  kv::ui::RegisterViewClasses();
  return CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, TOOLTIPS_CLASSA, nullptr, WS_POPUP | style, 0, 0, 0, 0,
                  parent ? parent->m_hWnd : nullptr, nullptr);
}

void CToolTipCtrl::FillInfo(TOOLINFOA& ti, CWnd* wnd, const RECT* rect, UINT_PTR id) const {
  ti = TOOLINFOA{};
  ti.cbSize = sizeof ti;
  if (!rect && id == 0 && wnd) {
    // The window itself is the tool; its parent hears TTN_NEEDTEXTA.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = ::GetParent(wnd->m_hWnd) ? ::GetParent(wnd->m_hWnd) : wnd->m_hWnd;
    ti.uId = reinterpret_cast<UINT_PTR>(wnd->m_hWnd);
  } else {
    ti.uFlags = TTF_SUBCLASS;
    ti.hwnd = wnd ? wnd->m_hWnd : nullptr;
    ti.uId = id;
    if (rect) ti.rect = *rect;
  }
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCSTR text, const RECT* rect, UINT_PTR id) {
  TOOLINFOA ti;
  FillInfo(ti, wnd, rect, id);
  ti.lpszText = const_cast<LPSTR>(text);
  return static_cast<BOOL>(SendMessage(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)));
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, UINT textId, const RECT* rect, UINT_PTR id) {
  TOOLINFOA ti;
  FillInfo(ti, wnd, rect, id);
  ti.hinst = AfxGetResourceHandle();
  ti.lpszText = MAKEINTRESOURCEA(textId);
  return static_cast<BOOL>(SendMessage(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)));
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR id) {
  TOOLINFOA ti;
  FillInfo(ti, wnd, nullptr, id);
  SendMessage(TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::SetToolRect(CWnd* wnd, UINT_PTR id, const RECT* rect) {
  TOOLINFOA ti;
  FillInfo(ti, wnd, rect, id);
  SendMessage(TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(LPCSTR text, CWnd* wnd, UINT_PTR id) {
  TOOLINFOA ti;
  FillInfo(ti, wnd, nullptr, id);
  ti.lpszText = const_cast<LPSTR>(text);
  SendMessage(TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&ti));
}
