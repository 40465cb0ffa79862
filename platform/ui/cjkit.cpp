#include "platform/ui/cjkit.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

IMPLEMENT_DYNCREATE(CCJMDIFrameWnd, CMDIFrameWnd)
IMPLEMENT_DYNAMIC(CCJControlBar, CControlBar)
IMPLEMENT_DYNAMIC(CCJFlatTabCtrl, CTabCtrl)
IMPLEMENT_DYNAMIC(CCJFlatSplitterWnd, CSplitterWnd)
IMPLEMENT_DYNAMIC(CCJShellList, CListCtrl)
IMPLEMENT_DYNAMIC(CCJShellTree, CTreeCtrl)

// ---- CCJControlBar ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCJControlBar, CControlBar)
ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CCJControlBar::Create(CWnd* parent, UINT id, LPCSTR title, CSize size, DWORD style) {
  m_sizeHorz = m_sizeVert = m_sizeFloat = size;
  m_dwStyle = style & CBRS_ALL;
  SetBorders(4, 4, 4, 4);
  DWORD ws = (style & ~CBRS_ALL) | WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  LPCSTR cls = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW), ::GetSysColorBrush(COLOR_BTNFACE));
  if (!CWnd::CreateEx(0, cls, title ? title : "", ws, CRect(CPoint(0, 0), size), parent, id)) return FALSE;
  AttachToFrame(parent);
  return TRUE;
}

CSize CCJControlBar::CalcFixedLayout(BOOL stretch, BOOL horz) {
  if (IsFloating()) return m_sizeFloat;
  if (horz) return CSize(stretch ? 32767 : m_sizeHorz.cx, m_sizeHorz.cy);
  return CSize(m_sizeVert.cx, stretch ? 32767 : m_sizeVert.cy);
}

CSize CCJControlBar::CalcDynamicLayout(int, DWORD mode) { return CalcFixedLayout((mode & 0x10) != 0, (mode & 0x04) != 0); }

void CCJControlBar::GetInsideRect(CRect& rect) {
  GetClientRect(&rect);
  CalcInsideRect(rect, (m_dwStyle & CBRS_ORIENT_HORZ) != 0);
}

void CCJControlBar::OnSize(UINT type, int cx, int cy) {
  CControlBar::OnSize(type, cx, cy);
  // A single child fills the bar.
  HWND child = ::GetWindow(m_hWnd, GW_CHILD);
  if (child && !::GetWindow(child, GW_HWNDNEXT)) {
    CRect r;
    GetInsideRect(r);
    ::SetWindowPos(child, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

CCJFlatSplitterWnd::CCJFlatSplitterWnd() { m_cxSplitter = m_cySplitter = 4; }

namespace {
// Hidden panes keep ids past every cell's.
int HiddenPaneId(int row) { return static_cast<int>(AFX_IDW_PANE_FIRST) + 0xFF - row; }
}  // namespace

BOOL CCJFlatSplitterWnd::HideColumn(int col) {
  if (m_hWnd == nullptr || hiddenCol_ >= 0 || col < 0 || col >= cols_ || cols_ < 2) return FALSE;
  for (int r = 0; r < rows_; ++r) {
    if (CWnd* pane = GetPane(r, col)) {
      pane->ShowWindow(SW_HIDE);
      pane->SetDlgCtrlID(HiddenPaneId(r));
    }
    for (int c = col + 1; c < cols_; ++c) {
      if (CWnd* pane = GetPane(r, c)) pane->SetDlgCtrlID(IdFromRowCol(r, c - 1));
    }
  }
  hiddenInfo_ = colInfo_[static_cast<size_t>(col)];
  colInfo_.erase(colInfo_.begin() + col);
  --cols_;
  hiddenCol_ = col;
  RecalcLayout();
  return TRUE;
}

BOOL CCJFlatSplitterWnd::ShowColumn() {
  if (m_hWnd == nullptr || hiddenCol_ < 0) return FALSE;
  const int col = hiddenCol_;
  ++cols_;
  colInfo_.insert(colInfo_.begin() + col, hiddenInfo_);
  for (int r = 0; r < rows_; ++r) {
    for (int c = cols_ - 1; c > col; --c) {
      if (HWND pane = ::GetDlgItem(m_hWnd, IdFromRowCol(r, c - 1))) ::SetWindowLongPtrA(pane, GWLP_ID, IdFromRowCol(r, c));
    }
    if (HWND pane = ::GetDlgItem(m_hWnd, HiddenPaneId(r))) {
      ::SetWindowLongPtrA(pane, GWLP_ID, IdFromRowCol(r, col));
      ::ShowWindow(pane, SW_SHOWNA);
    }
  }
  hiddenCol_ = -1;
  RecalcLayout();
  return TRUE;
}

// ---- CCJShellList --------------------------------------------------------------------------------

BOOL CCJShellList::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (!CListCtrl::Create(style | LVS_REPORT, rect, parent, id)) return FALSE;
  InsertColumn(0, "Name", LVCFMT_LEFT, 200);
  InsertColumn(1, "Größe", LVCFMT_RIGHT, 80);
  return TRUE;
}

BOOL CCJShellList::IncludeItem(const fs::directory_entry&) { return TRUE; }

BOOL CCJShellList::Populate(const std::string& folder) {
  // One repaint for the whole folder, not one per item.
  const bool visible = (GetStyle() & WS_VISIBLE) != 0;
  if (visible) SetRedraw(FALSE);
  DeleteAllItems();
  entries_.clear();
  names_.clear();
  folder_ = folder;
  std::error_code ec;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& e = *it;
    std::error_code ec2;
    bool dir = e.is_directory(ec2);
    if (!dir && !e.is_regular_file(ec2)) continue;
    if (!IncludeItem(e)) continue;
    const std::string& path = e.path().native();
    entries_.emplace_back(path, dir);
    names_.push_back(path.substr(path.find_last_of('/') + 1));
  }
  const BOOL ok = entries_.empty() && ec ? FALSE : TRUE;
  // Sorted before the items go in, so the list takes them in order.
  m_bSorting = TRUE;
  const std::vector<size_t> order = SortedOrder();
  m_bSorting = FALSE;
  LVITEMA item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  for (size_t i : order) {
    item.iItem = GetItemCount();
    item.pszText = const_cast<LPSTR>(names_[i].c_str());
    item.lParam = static_cast<LPARAM>(i);
    const int row = InsertItem(&item);
    // The size is looked up when the row is shown.
    if (!entries_[i].second) SetItemText(row, 1, LPSTR_TEXTCALLBACKA);
  }
  if (visible) SetRedraw(TRUE), Invalidate();
  return ok;
}

BOOL CCJShellList::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Emptying the list needs no word per item.
  if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == LVN_DELETEALLITEMS) {
    if (result) *result = TRUE;
    return TRUE;
  }
  if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == LVN_GETDISPINFOA) {
    auto* di = reinterpret_cast<NMLVDISPINFOA*>(lParam);
    const auto i = static_cast<size_t>(di->item.lParam);
    if (di->item.iSubItem == 1 && (di->item.mask & LVIF_TEXT) && di->item.pszText && di->item.cchTextMax > 0 && i < entries_.size()) {
      std::error_code ec;
      const auto size = fs::file_size(entries_[i].first, ec);
      const std::string text = ec ? "" : std::to_string((size + 1023) / 1024) + " KB";
      std::snprintf(di->item.pszText, static_cast<size_t>(di->item.cchTextMax), "%s", text.c_str());
      if (result) *result = 0;
      return TRUE;
    }
  }
  return CListCtrl::OnChildNotify(message, wParam, lParam, result);
}

std::vector<size_t> CCJShellList::SortedOrder() const {
  std::vector<std::string> keys(names_);
  for (std::string& k : keys)
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<size_t> order(entries_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (entries_[a].second != entries_[b].second) return entries_[a].second;
    const int c = keys[a].compare(keys[b]);
    return c != 0 ? c < 0 : names_[a] < names_[b];
  });
  return order;
}

namespace {
int CALLBACK CompareRanks(LPARAM a, LPARAM b, LPARAM ranks) {
  const auto* rank = reinterpret_cast<const std::vector<size_t>*>(ranks);
  const size_t x = (*rank)[static_cast<size_t>(a)], y = (*rank)[static_cast<size_t>(b)];
  return x < y ? -1 : x > y ? 1 : 0;
}
}  // namespace

void CCJShellList::SortList() {
  m_bSorting = TRUE;
  if (names_.size() != entries_.size()) {
    names_.clear();
    for (const auto& e : entries_) names_.push_back(fs::path(e.first).filename().string());
  }
  const std::vector<size_t> order = SortedOrder();
  std::vector<size_t> rank(order.size());
  for (size_t i = 0; i < order.size(); ++i) rank[order[i]] = i;
  SortItems(CompareRanks, reinterpret_cast<DWORD_PTR>(&rank));
  m_bSorting = FALSE;
}

std::string CCJShellList::GetItemPath(int item) const {
  if (m_bSorting || item < 0 || item >= GetItemCount()) return {};
  size_t i = GetItemData(item);
  return i < entries_.size() ? entries_[i].first : std::string();
}

BOOL CCJShellList::IsFolder(int item) const {
  if (item < 0 || item >= GetItemCount()) return FALSE;
  size_t i = GetItemData(item);
  return i < entries_.size() && entries_[i].second;
}

// ---- CCJShellTree -----------------------------------------------------------------------------

BOOL CCJShellTree::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CTreeCtrl::Create(style | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_HASLINES, rect, parent, id);
}

HTREEITEM CCJShellTree::AddFolder(HTREEITEM parent, const std::string& path, const std::string& label) {
  paths_.push_back(path);
  TVINSERTSTRUCTA in{};
  in.hParent = parent;
  in.hInsertAfter = TVI_LAST;
  in.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  in.item.pszText = const_cast<LPSTR>(label.c_str());
  in.item.lParam = static_cast<LPARAM>(paths_.size() - 1);
  // Whether it has sub-folders is found out when it opens.
  in.item.cChildren = 1;
  return InsertItem(&in);
}

void CCJShellTree::PopulateTree() {
  DeleteAllItems();
  paths_.clear();
  AddFolder(TVI_ROOT, "/", "/");
  if (const char* home = std::getenv("HOME"); home && *home && fs::is_directory(home)) AddFolder(TVI_ROOT, home, fs::path(home).filename().string());
}

std::string CCJShellTree::GetItemPath(HTREEITEM item) const {
  if (!item) return {};
  size_t i = GetItemData(item);
  return i < paths_.size() ? paths_[i] : std::string();
}

void CCJShellTree::FillChildren(HTREEITEM item) {
  if (GetChildItem(item)) return;
  std::vector<std::string> dirs;
  std::error_code ec;
  fs::directory_iterator it(GetItemPath(item), fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code ec2;
    if (it->is_directory(ec2) && it->path().filename().string()[0] != '.') dirs.push_back(it->path().string());
  }
  std::sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(fs::path(a).filename().c_str(), fs::path(b).filename().c_str()) < 0;
  });
  for (const std::string& d : dirs) AddFolder(item, d, fs::path(d).filename().string());
  if (dirs.empty()) {
    TVITEMA t{};
    t.mask = TVIF_CHILDREN | TVIF_HANDLE;
    t.hItem = item;
    t.cChildren = 0;
    SetItem(&t);
  }
}

BOOL CCJShellTree::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_NOTIFY) {
    auto* nm = reinterpret_cast<NMTREEVIEWA*>(lParam);
    if (nm->hdr.code == TVN_ITEMEXPANDINGA && nm->action == TVE_EXPAND) FillChildren(nm->itemNew.hItem);
  }
  return CTreeCtrl::OnChildNotify(message, wParam, lParam, result);
}

BOOL CCJShellTree::SelectPath(const std::string& path) {
  fs::path target = fs::path(path).lexically_normal();
  HTREEITEM node = GetRootItem();  // "/"
  if (!node || target.empty() || !target.is_absolute()) return FALSE;
  fs::path walked = "/";
  for (const fs::path& part : target.relative_path()) {
    if (part.empty()) continue;
    walked /= part;
    FillChildren(node);
    Expand(node, TVE_EXPAND);
    HTREEITEM found = nullptr;
    for (HTREEITEM c = GetChildItem(node); c && !found; c = GetNextSiblingItem(c))
      if (GetItemPath(c) == walked.string()) found = c;
    if (!found) return FALSE;
    node = found;
  }
  SelectItem(node);
  EnsureVisible(node);
  return TRUE;
}

// ---- CCJFlatButton ----

BEGIN_MESSAGE_MAP(CCJFlatButton, CButton)
ON_MESSAGE(BM_SETCHECK, OnSetCheckMsg)
ON_MESSAGE(BM_GETCHECK, OnGetCheckMsg)
ON_MESSAGE(BM_GETSTATE, OnGetStateMsg)
END_MESSAGE_MAP()

LRESULT CCJFlatButton::OnSetCheckMsg(WPARAM wParam, LPARAM) {
  const int check = wParam != 0 ? 1 : 0;
  if (check != m_nCheck) {
    m_nCheck = check;
    if (m_hWnd != nullptr) Invalidate(FALSE);
  }
  return 0;
}

LRESULT CCJFlatButton::OnGetCheckMsg(WPARAM, LPARAM) { return m_nCheck; }

LRESULT CCJFlatButton::OnGetStateMsg(WPARAM, LPARAM) {
  return static_cast<LRESULT>(Default()) | (m_nCheck != 0 ? BST_CHECKED : 0);
}

void CCJFlatButton::DrawItem(LPDRAWITEMSTRUCT dis) {
  if (dis == nullptr || dis->hDC == nullptr) return;
  HDC dc = dis->hDC;
  RECT r = dis->rcItem;
  const bool down = (dis->itemState & ODS_SELECTED) != 0 || m_nCheck != 0;
  HBRUSH face = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
  ::FillRect(dc, &r, face);
  ::DeleteObject(face);
  if (down) {
    // Sunken: shadow above and left, highlight below and right.
    HPEN shadow = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNSHADOW));
    HPEN light = ::CreatePen(PS_SOLID, 1, ::GetSysColor(COLOR_BTNHIGHLIGHT));
    HGDIOBJ old = ::SelectObject(dc, shadow);
    ::MoveToEx(dc, r.left, r.bottom - 1, nullptr);
    ::LineTo(dc, r.left, r.top);
    ::LineTo(dc, r.right - 1, r.top);
    ::SelectObject(dc, light);
    ::LineTo(dc, r.right - 1, r.bottom - 1);
    ::LineTo(dc, r.left, r.bottom - 1);
    ::SelectObject(dc, old);
    ::DeleteObject(shadow);
    ::DeleteObject(light);
  }
  HBITMAP picture = GetBitmap();
  if (picture == nullptr) return;
  BITMAP bm{};
  ::GetObjectA(picture, sizeof bm, &bm);
  HDC mem = ::CreateCompatibleDC(dc);
  HGDIOBJ old = ::SelectObject(mem, picture);
  const int shift = down ? 1 : 0;
  ::BitBlt(dc, r.left + (r.right - r.left - bm.bmWidth) / 2 + shift, r.top + (r.bottom - r.top - bm.bmHeight) / 2 + shift,
           bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
}
