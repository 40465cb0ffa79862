// The tree view: items with images, children that may be announced and filled in only when the
// item expands, selection, label editing in an edit control over the label, drag notifications
// and drag images.
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/commctrl.h"
#include "platform/ui/internal/controls.h"
#include "platform/ui/wndapi.h"

struct TREEITEM {
  std::string text;
  bool textCallback = false;
  int image = 0, selImage = 0;  // I_IMAGECALLBACK: asked of the parent when drawn
  LPARAM param = 0;
  UINT state = 0;
  int cChildren = 0;        // I_CHILDRENCALLBACK, or 1 to show a button before children exist
  bool childrenSet = false; // cChildren was given
  TREEITEM* parent = nullptr;
  std::vector<TREEITEM*> kids;
};

namespace {

using kv::ui::ControlStates;

struct TreeState {
  std::vector<std::unique_ptr<TREEITEM>> all;  // owns every item
  std::vector<TREEITEM*> roots;
  TREEITEM* caret = nullptr;
  TREEITEM* drop = nullptr;
  HIMAGELIST images = nullptr, stateImages = nullptr;
  int indent = 19;
  int top = 0;  // first visible row
  HFONT font = nullptr;
  HWND edit = nullptr;
  WNDPROC editProc = nullptr;
  TREEITEM* editing = nullptr;
  TREEITEM* press = nullptr;
  POINT pressAt{0, 0};
  bool pressRight = false;
  bool editArmed = false;
};

ControlStates<TreeState>& Trees() {
  static auto* s = new ControlStates<TreeState>;
  return *s;
}

constexpr UINT_PTR kEditTimer = 0x7E01;

LRESULT Notify(HWND h, NMHDR& hdr, UINT code) { return kv::ui::SendNotify(h, hdr, code); }

bool Valid(const TreeState& s, const TREEITEM* item) {
  if (!item) return false;
  return std::any_of(s.all.begin(), s.all.end(), [&](const auto& p) { return p.get() == item; });
}

std::vector<TREEITEM*>& Siblings(TreeState& s, TREEITEM* item) { return item->parent ? item->parent->kids : s.roots; }

TVITEMA Describe(const TREEITEM* item) {
  TVITEMA t{};
  if (!item) return t;
  t.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  t.hItem = const_cast<TREEITEM*>(item);
  t.state = item->state;
  t.lParam = item->param;
  t.iImage = item->image;
  t.iSelectedImage = item->selImage;
  return t;
}

std::string TextOf(HWND h, TREEITEM* item) {
  if (!item->textCallback) return item->text;
  NMTVDISPINFOA di{};
  char buf[260] = {};
  di.item = Describe(item);
  di.item.mask = TVIF_TEXT | TVIF_HANDLE | TVIF_PARAM;
  di.item.pszText = buf;
  di.item.cchTextMax = sizeof buf;
  Notify(h, di.hdr, TVN_GETDISPINFOA);
  return di.item.pszText ? std::string(di.item.pszText, strnlen(di.item.pszText, 4096)) : std::string();
}

// The picture of the item in its state; a callback image is asked of the parent each time.
int ImageOf(HWND h, TREEITEM* item, bool selected) {
  int image = selected ? item->selImage : item->image;
  if (image != I_IMAGECALLBACK) return image;
  NMTVDISPINFOA di{};
  di.item = Describe(item);
  di.item.mask = (selected ? TVIF_SELECTEDIMAGE : TVIF_IMAGE) | TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
  Notify(h, di.hdr, TVN_GETDISPINFOA);
  return selected ? di.item.iSelectedImage : di.item.iImage;
}

bool HasChildren(HWND h, TREEITEM* item) {
  if (!item->kids.empty()) return true;
  if (item->cChildren == I_CHILDRENCALLBACK) {
    NMTVDISPINFOA di{};
    di.item = Describe(item);
    di.item.mask = TVIF_CHILDREN | TVIF_HANDLE | TVIF_PARAM;
    Notify(h, di.hdr, TVN_GETDISPINFOA);
    return di.item.cChildren != 0;
  }
  return item->childrenSet && item->cChildren > 0;
}

// Items shown (their parents expanded), in order, with their depth.
void Visible(TreeState& s, std::vector<std::pair<TREEITEM*, int>>& out) {
  std::vector<std::pair<TREEITEM*, int>> stack;
  for (auto it = s.roots.rbegin(); it != s.roots.rend(); ++it) stack.push_back({*it, 0});
  while (!stack.empty()) {
    auto [item, depth] = stack.back();
    stack.pop_back();
    out.push_back({item, depth});
    if (item->state & TVIS_EXPANDED)
      for (auto k = item->kids.rbegin(); k != item->kids.rend(); ++k) stack.push_back({*k, depth + 1});
  }
}

HFONT FontOf(const TreeState& s) { return s.font ? s.font : kv::ui::DefaultControlFont(); }

int RowHeight(HWND h, const TreeState& s) {
  int rh = kv::ui::FontHeight(h, FontOf(s)) + 3;
  int cx = 0, cy = 0;
  if (s.images && ImageList_GetIconSize(s.images, &cx, &cy)) rh = std::max(rh, cy + 1);
  return rh;
}

struct RowGeometry {
  RECT row, button, icon, label;
};

RowGeometry Geometry(HWND h, TreeState& s, TREEITEM* item, int row, int depth) {
  RowGeometry g{};
  RECT c;
  GetClientRect(h, &c);
  int rh = RowHeight(h, s);
  int y = (row - s.top) * rh;
  bool atRoot = GetWindowLongA(h, GWL_STYLE) & TVS_LINESATROOT;
  int x = s.indent * (depth + (atRoot ? 1 : 0));
  g.row = RECT{0, y, c.right, y + rh};
  g.button = RECT{x - s.indent + 4, y, x - 4, y + rh};
  int icx = 0, icy = 0;
  if (s.images) ImageList_GetIconSize(s.images, &icx, &icy);
  g.icon = RECT{x, y, x + icx, y + rh};
  int lx = x + (s.images ? icx + 3 : 0);
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, FontOf(s));
  std::string t = TextOf(h, item);
  SIZE sz{};
  GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &sz);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  g.label = RECT{lx, y, lx + sz.cx + 4, y + rh};
  return g;
}

int RowOf(TreeState& s, TREEITEM* item, int* depth) {
  std::vector<std::pair<TREEITEM*, int>> vis;
  Visible(s, vis);
  for (size_t i = 0; i < vis.size(); ++i)
    if (vis[i].first == item) {
      if (depth) *depth = vis[i].second;
      return static_cast<int>(i);
    }
  return -1;
}

TREEITEM* Hit(HWND h, TreeState& s, POINT p, UINT* flags) {
  std::vector<std::pair<TREEITEM*, int>> vis;
  Visible(s, vis);
  int rh = RowHeight(h, s);
  int row = s.top + (p.y >= 0 ? p.y / std::max(1, rh) : -1);
  if (p.y < 0 || row < 0 || row >= static_cast<int>(vis.size())) {
    if (flags) *flags = TVHT_NOWHERE;
    return nullptr;
  }
  RowGeometry g = Geometry(h, s, vis[row].first, row, vis[row].second);
  UINT f = TVHT_ONITEMRIGHT;
  if (PtInRect(&g.button, p)) f = TVHT_ONITEMBUTTON;
  else if (PtInRect(&g.icon, p) && s.images) f = TVHT_ONITEMICON;
  else if (PtInRect(&g.label, p)) f = TVHT_ONITEMLABEL;
  else if (p.x < g.icon.left) f = TVHT_ONITEMINDENT;
  if (flags) *flags = f;
  return vis[row].first;
}

bool Expand(HWND h, TreeState& s, TREEITEM* item, UINT code, UINT action) {
  if (!Valid(s, item)) return false;
  bool open = item->state & TVIS_EXPANDED;
  bool want = code == TVE_TOGGLE ? !open : code == TVE_EXPAND;
  if (want == open) return false;
  NMTREEVIEWA nm{};
  nm.action = want ? TVE_EXPAND : TVE_COLLAPSE;
  nm.itemNew = Describe(item);
  (void)action;
  // The parent may fill in the children now; TRUE keeps the item as it is.
  if (Notify(h, nm.hdr, TVN_ITEMEXPANDINGA)) return false;
  TreeState* again = Trees().Get(h);
  if (!again || !Valid(*again, item)) return false;
  if (want) item->state |= TVIS_EXPANDED;
  else item->state &= ~TVIS_EXPANDED;
  // A collapsed caret's descendant moves the caret to the item.
  if (!want)
    for (TREEITEM* p = again->caret ? again->caret->parent : nullptr; p; p = p->parent)
      if (p == item) again->caret = item;
  NMTREEVIEWA done{};
  done.action = nm.action;
  done.itemNew = Describe(item);
  Notify(h, done.hdr, TVN_ITEMEXPANDEDA);
  InvalidateRect(h, nullptr, TRUE);
  return true;
}

bool Select(HWND h, TreeState& s, TREEITEM* item, UINT action) {
  if (item && !Valid(s, item)) return false;
  TREEITEM* old = s.caret;
  if (old == item) return true;
  NMTREEVIEWA nm{};
  nm.action = action;
  nm.itemOld = Describe(old);
  nm.itemNew = Describe(item);
  if (Notify(h, nm.hdr, TVN_SELCHANGINGA)) return false;
  TreeState* again = Trees().Get(h);
  if (!again) return false;
  if (old && Valid(*again, old)) old->state &= ~TVIS_SELECTED;
  again->caret = item && Valid(*again, item) ? item : nullptr;
  if (again->caret) {
    again->caret->state |= TVIS_SELECTED;
    // Its parents open so that it shows.
    for (TREEITEM* p = again->caret->parent; p; p = p->parent)
      if (!(p->state & TVIS_EXPANDED)) Expand(h, *again, p, TVE_EXPAND, TVC_UNKNOWN);
  }
  NMTREEVIEWA done{};
  done.action = action;
  done.itemOld = Describe(old && Valid(*again, old) ? old : nullptr);
  done.itemNew = Describe(again->caret);
  Notify(h, done.hdr, TVN_SELCHANGEDA);
  InvalidateRect(h, nullptr, TRUE);
  return true;
}

void DeleteItem(HWND h, TreeState& s, TREEITEM* item) {
  while (!item->kids.empty()) DeleteItem(h, s, item->kids.back());
  NMTREEVIEWA nm{};
  nm.itemOld = Describe(item);
  Notify(h, nm.hdr, TVN_DELETEITEMA);
  auto& sib = Siblings(s, item);
  sib.erase(std::remove(sib.begin(), sib.end(), item), sib.end());
  if (s.caret == item) s.caret = nullptr;
  if (s.drop == item) s.drop = nullptr;
  if (s.editing == item) s.editing = nullptr;
  if (s.press == item) s.press = nullptr;
  s.all.erase(std::remove_if(s.all.begin(), s.all.end(), [&](const auto& p) { return p.get() == item; }), s.all.end());
}

// ---- label editing -------------------------------------------------------------------------

void EndEdit(HWND h, bool cancel);

LRESULT CALLBACK EditSubclass(HWND e, UINT m, WPARAM w, LPARAM l) {
  HWND tree = GetParent(e);
  TreeState* s = Trees().Get(tree);
  WNDPROC proc = s ? s->editProc : DefWindowProcA;
  if (s && s->edit == e) {
    if (m == WM_GETDLGCODE) return DLGC_WANTALLKEYS | CallWindowProcA(proc, e, m, w, l);
    if (m == WM_KEYDOWN && (w == VK_RETURN || w == VK_ESCAPE)) {
      EndEdit(tree, w == VK_ESCAPE);
      return 0;
    }
    if (m == WM_CHAR && (w == '\r' || w == 27)) return 0;
    if (m == WM_KILLFOCUS) {
      LRESULT r = CallWindowProcA(proc, e, m, w, l);
      EndEdit(tree, false);
      return r;
    }
  }
  return CallWindowProcA(proc, e, m, w, l);
}

HWND BeginEdit(HWND h, TreeState& s, TREEITEM* item) {
  if (!Valid(s, item)) return nullptr;
  if (s.edit) EndEdit(h, false);
  TreeState* st = Trees().Get(h);
  if (!st) return nullptr;
  int depth = 0;
  int row = RowOf(*st, item, &depth);
  if (row < 0) return nullptr;
  NMTVDISPINFOA di{};
  di.item = Describe(item);
  di.item.mask |= TVIF_TEXT;
  std::string text = TextOf(h, item);
  di.item.pszText = text.data();
  if (Notify(h, di.hdr, TVN_BEGINLABELEDITA)) return nullptr;
  st = Trees().Get(h);
  if (!st || !Valid(*st, item)) return nullptr;
  RowGeometry g = Geometry(h, *st, item, row, depth);
  RECT c;
  GetClientRect(h, &c);
  HWND e = CreateWindowExA(0, "EDIT", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, g.label.left - 2, g.label.top,
                           std::max<int>(60, c.right - g.label.left), g.label.bottom - g.label.top, h, nullptr, nullptr, nullptr);
  if (!e) return nullptr;
  SendMessageA(e, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(*st)), FALSE);
  st->edit = e;
  st->editing = item;
  st->editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(e, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(EditSubclass)));
  SendMessageA(e, EM_SETSEL, 0, -1);
  SetFocus(e);
  return e;
}

void EndEdit(HWND h, bool cancel) {
  TreeState* s = Trees().Get(h);
  if (!s || !s->edit) return;
  HWND e = s->edit;
  TREEITEM* item = s->editing;
  s->edit = nullptr;  // ends only once, also when destroying the edit takes the focus away
  s->editing = nullptr;
  int len = GetWindowTextLengthA(e);
  std::string text(static_cast<size_t>(len) + 1, '\0');
  GetWindowTextA(e, text.data(), len + 1);
  text.resize(static_cast<size_t>(len));
  if (item && Valid(*s, item)) {
    NMTVDISPINFOA di{};
    di.item = Describe(item);
    di.item.mask |= TVIF_TEXT;
    di.item.pszText = cancel ? nullptr : text.data();
    di.item.cchTextMax = len + 1;
    LRESULT keep = Notify(h, di.hdr, TVN_ENDLABELEDITA);
    s = Trees().Get(h);
    if (s && !cancel && keep && Valid(*s, item) && !item->textCallback) item->text = text;
  }
  bool hadFocus = GetFocus() == e;
  DestroyWindow(e);
  if (hadFocus) SetFocus(h);
  InvalidateRect(h, nullptr, TRUE);
}

// ---- drag images ----------------------------------------------------------------------------

HIMAGELIST DragImage(HWND h, TreeState& s, TREEITEM* item) {
  if (!Valid(s, item)) return nullptr;
  int depth = 0;
  int row = RowOf(s, item, &depth);
  if (row < 0) return nullptr;
  RowGeometry g = Geometry(h, s, item, row, depth);
  int w = g.label.right - g.icon.left, hgt = g.row.bottom - g.row.top;
  if (w <= 0 || hgt <= 0) return nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, w, hgt);
  ReleaseDC(nullptr, screen);
  HGDIOBJ oldBm = SelectObject(dc, bm);
  RECT all{0, 0, w, hgt};
  COLORREF key = RGB(255, 0, 255);
  HBRUSH keyBrush = CreateSolidBrush(key);
  FillRect(dc, &all, keyBrush);
  DeleteObject(keyBrush);
  if (s.images) ImageList_Draw(s.images, ImageOf(h, item, false), dc, 0, 0, ILD_TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, FontOf(s));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  std::string t = TextOf(h, item);
  RECT label{g.label.left - g.icon.left + 2, 0, w, hgt};
  DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBm);
  DeleteDC(dc);
  HIMAGELIST list = ImageList_Create(w, hgt, ILC_MASK | ILC_COLOR24, 1, 0);
  ImageList_AddMasked(list, bm, key);
  DeleteObject(bm);
  return list;
}

// ---- painting -------------------------------------------------------------------------------

void Paint(HWND h, TreeState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT c;
  GetClientRect(h, &c);
  FillRect(dc, &c, GetSysColorBrush(COLOR_WINDOW));
  HGDIOBJ oldFont = SelectObject(dc, FontOf(s));
  SetBkMode(dc, TRANSPARENT);
  DWORD style = GetWindowLongA(h, GWL_STYLE);
  bool focused = GetFocus() == h;
  std::vector<std::pair<TREEITEM*, int>> vis;
  Visible(s, vis);
  for (int row = s.top; row < static_cast<int>(vis.size()); ++row) {
    TREEITEM* item = vis[row].first;
    RowGeometry g = Geometry(h, s, item, row, vis[row].second);
    if (g.row.top >= c.bottom) break;
    if ((style & TVS_HASBUTTONS) && HasChildren(h, item) && (vis[row].second > 0 || (style & TVS_LINESATROOT))) {
      int cx = (g.button.left + g.button.right) / 2, cy = (g.row.top + g.row.bottom) / 2;
      RECT box{cx - 4, cy - 4, cx + 5, cy + 5};
      FrameRect(dc, &box, GetSysColorBrush(COLOR_BTNSHADOW));
      RECT minus{cx - 2, cy, cx + 3, cy + 1};
      FillRect(dc, &minus, GetSysColorBrush(COLOR_WINDOWTEXT));
      if (!(item->state & TVIS_EXPANDED)) {
        RECT plus{cx, cy - 2, cx + 1, cy + 3};
        FillRect(dc, &plus, GetSysColorBrush(COLOR_WINDOWTEXT));
      }
    }
    bool selected = (item->state & TVIS_SELECTED) && (focused || (style & TVS_SHOWSELALWAYS));
    bool drop = item == s.drop;
    if (s.images) {
      int img = ImageOf(h, item, (item->state & TVIS_SELECTED) != 0);
      int cx = 0, cy = 0;
      ImageList_GetIconSize(s.images, &cx, &cy);
      ImageList_Draw(s.images, img, dc, g.icon.left, g.row.top + (g.row.bottom - g.row.top - cy) / 2, ILD_TRANSPARENT);
    }
    if (selected || drop) FillRect(dc, &g.label, GetSysColorBrush(focused || drop ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor((selected && focused) || drop ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    std::string t = TextOf(h, item);
    RECT label = g.label;
    label.left += 2;
    DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (item == s.caret && focused) DrawFocusRect(dc, &g.label);
  }
  SelectObject(dc, oldFont);
  EndPaint(h, &ps);
}

// ---- messages ---------------------------------------------------------------------------------

TREEITEM* Insert(HWND h, TreeState& s, const TVINSERTSTRUCTA& in) {
  TREEITEM* parent = in.hParent == TVI_ROOT || !in.hParent ? nullptr : in.hParent;
  if (parent && !Valid(s, parent)) return nullptr;
  auto owned = std::make_unique<TREEITEM>();
  TREEITEM* item = owned.get();
  item->parent = parent;
  const TVITEMA& t = in.item;
  if (t.mask & TVIF_TEXT) {
    if (t.pszText == LPSTR_TEXTCALLBACKA) item->textCallback = true;
    else if (t.pszText) item->text = t.pszText;
  }
  if (t.mask & TVIF_IMAGE) item->image = t.iImage;
  if (t.mask & TVIF_SELECTEDIMAGE) item->selImage = t.iSelectedImage;
  if (t.mask & TVIF_PARAM) item->param = t.lParam;
  if (t.mask & TVIF_STATE) item->state = t.state & t.stateMask & ~TVIS_SELECTED;
  if (t.mask & TVIF_CHILDREN) item->cChildren = t.cChildren, item->childrenSet = true;
  std::vector<TREEITEM*>& sib = parent ? parent->kids : s.roots;
  auto at = sib.end();
  if (in.hInsertAfter == TVI_FIRST) {
    at = sib.begin();
  } else if (in.hInsertAfter == TVI_SORT) {
    std::string key = item->text;
    at = std::find_if(sib.begin(), sib.end(), [&](TREEITEM* o) { return !o->textCallback && strcasecmp(o->text.c_str(), key.c_str()) > 0; });
  } else if (in.hInsertAfter != TVI_LAST && in.hInsertAfter) {
    auto after = std::find(sib.begin(), sib.end(), in.hInsertAfter);
    if (after != sib.end()) at = after + 1;
  }
  sib.insert(at, item);
  s.all.push_back(std::move(owned));
  InvalidateRect(h, nullptr, TRUE);
  return item;
}

TREEITEM* Next(HWND h, TreeState& s, TREEITEM* item, UINT code) {
  if (code == TVGN_ROOT) return s.roots.empty() ? nullptr : s.roots.front();
  if (code == TVGN_CARET) return s.caret;
  if (code == TVGN_DROPHILITE) return s.drop;
  std::vector<std::pair<TREEITEM*, int>> vis;
  if (code == TVGN_FIRSTVISIBLE) {
    Visible(s, vis);
    return s.top < static_cast<int>(vis.size()) ? vis[s.top].first : nullptr;
  }
  if (!Valid(s, item)) return nullptr;
  (void)h;
  switch (code) {
    case TVGN_PARENT: return item->parent;
    case TVGN_CHILD: return item->kids.empty() ? nullptr : item->kids.front();
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
      auto& sib = Siblings(s, item);
      auto it = std::find(sib.begin(), sib.end(), item);
      if (code == TVGN_NEXT) return it + 1 == sib.end() ? nullptr : *(it + 1);
      return it == sib.begin() ? nullptr : *(it - 1);
    }
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
      Visible(s, vis);
      for (size_t i = 0; i < vis.size(); ++i)
        if (vis[i].first == item) {
          if (code == TVGN_NEXTVISIBLE) return i + 1 < vis.size() ? vis[i + 1].first : nullptr;
          return i > 0 ? vis[i - 1].first : nullptr;
        }
      return nullptr;
    }
    default: return nullptr;
  }
}

LRESULT CALLBACK TreeProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  TreeState* s = Trees().ForMessage(h, m);
  if (!s) return DefWindowProcA(h, m, w, l);
  auto item = [&](LPARAM v) { return reinterpret_cast<TREEITEM*>(v); };
  switch (m) {
    case WM_PAINT: Paint(h, *s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(w);
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_DESTROY:
      s->all.clear(), s->roots.clear(), s->caret = s->drop = s->editing = s->press = nullptr;
      break;
    case TVM_INSERTITEMA: {
      auto* in = reinterpret_cast<const TVINSERTSTRUCTA*>(l);
      return in ? reinterpret_cast<LRESULT>(Insert(h, *s, *in)) : 0;
    }
    case TVM_DELETEITEM: {
      TREEITEM* it = item(l);
      if (it == TVI_ROOT || !it) {
        while (!s->roots.empty()) {
          DeleteItem(h, *s, s->roots.back());
          s = Trees().Get(h);
          if (!s) return FALSE;
        }
      } else if (Valid(*s, it)) {
        DeleteItem(h, *s, it);
      } else {
        return FALSE;
      }
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TVM_EXPAND: return Expand(h, *s, item(l), static_cast<UINT>(w) & 3, TVC_UNKNOWN);
    case TVM_GETNEXTITEM: return reinterpret_cast<LRESULT>(Next(h, *s, item(l), static_cast<UINT>(w)));
    case TVM_SELECTITEM:
      if (w == TVGN_DROPHILITE) {
        s->drop = Valid(*s, item(l)) ? item(l) : nullptr;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
      }
      if (w == TVGN_FIRSTVISIBLE) {
        int row = RowOf(*s, item(l), nullptr);
        if (row < 0) return FALSE;
        s->top = row;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
      }
      return Select(h, *s, item(l), TVC_UNKNOWN);
    case TVM_GETITEMA:
    case TVM_SETITEMA: {
      auto* t = reinterpret_cast<TVITEMA*>(l);
      if (!t || !Valid(*s, t->hItem)) return FALSE;
      TREEITEM* it = t->hItem;
      if (m == TVM_SETITEMA) {
        if (t->mask & TVIF_TEXT) {
          it->textCallback = t->pszText == LPSTR_TEXTCALLBACKA;
          it->text = it->textCallback || !t->pszText ? "" : t->pszText;
        }
        if (t->mask & TVIF_IMAGE) it->image = t->iImage;
        if (t->mask & TVIF_SELECTEDIMAGE) it->selImage = t->iSelectedImage;
        if (t->mask & TVIF_PARAM) it->param = t->lParam;
        if (t->mask & TVIF_CHILDREN) it->cChildren = t->cChildren, it->childrenSet = true;
        if (t->mask & TVIF_STATE) {
          UINT keep = TVIS_SELECTED | TVIS_EXPANDED;  // these change through their own calls
          it->state = (it->state & (~t->stateMask | keep)) | (t->state & t->stateMask & ~keep);
        }
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
      }
      if ((t->mask & TVIF_TEXT) && t->pszText && t->cchTextMax > 0) {
        std::string txt = TextOf(h, it);
        size_t n = std::min<size_t>(txt.size(), static_cast<size_t>(t->cchTextMax - 1));
        std::memcpy(t->pszText, txt.data(), n);
        t->pszText[n] = 0;
      }
      if (t->mask & TVIF_IMAGE) t->iImage = it->image;
      if (t->mask & TVIF_SELECTEDIMAGE) t->iSelectedImage = it->selImage;
      if (t->mask & TVIF_PARAM) t->lParam = it->param;
      if (t->mask & TVIF_STATE) t->state = it->state & t->stateMask;
      if (t->mask & TVIF_CHILDREN) t->cChildren = it->kids.empty() ? (it->childrenSet ? it->cChildren : 0) : 1;
      return TRUE;
    }
    case TVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(l);
      if (!r) return FALSE;
      TREEITEM* it = *reinterpret_cast<TREEITEM**>(r);
      int depth = 0;
      int row = Valid(*s, it) ? RowOf(*s, it, &depth) : -1;
      if (row < 0) return FALSE;
      RowGeometry g = Geometry(h, *s, it, row, depth);
      *r = w ? g.label : g.row;
      return TRUE;
    }
    case TVM_GETCOUNT: return static_cast<LRESULT>(s->all.size());
    case TVM_GETINDENT: return s->indent;
    case TVM_SETINDENT:
      s->indent = std::max(8, static_cast<int>(w));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TVM_GETIMAGELIST: return reinterpret_cast<LRESULT>(w == TVSIL_STATE ? s->stateImages : s->images);
    case TVM_SETIMAGELIST: {
      HIMAGELIST& slot = w == TVSIL_STATE ? s->stateImages : s->images;
      HIMAGELIST old = slot;
      slot = reinterpret_cast<HIMAGELIST>(l);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case TVM_HITTEST: {
      auto* hi = reinterpret_cast<TVHITTESTINFO*>(l);
      if (!hi) return 0;
      hi->hItem = Hit(h, *s, hi->pt, &hi->flags);
      return reinterpret_cast<LRESULT>(hi->hItem);
    }
    case TVM_EDITLABELA: return reinterpret_cast<LRESULT>(BeginEdit(h, *s, item(l)));
    case TVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(s->edit);
    case TVM_ENDEDITLABELNOW: EndEdit(h, w != 0); return TRUE;
    case TVM_CREATEDRAGIMAGE: return reinterpret_cast<LRESULT>(DragImage(h, *s, item(l)));
    case TVM_ENSUREVISIBLE: {
      TREEITEM* it = item(l);
      if (!Valid(*s, it)) return FALSE;
      for (TREEITEM* p = it->parent; p; p = p->parent)
        if (!(p->state & TVIS_EXPANDED)) Expand(h, *s, p, TVE_EXPAND, TVC_UNKNOWN);
      s = Trees().Get(h);
      if (!s) return FALSE;
      int row = RowOf(*s, it, nullptr);
      RECT c;
      GetClientRect(h, &c);
      int per = std::max(1, static_cast<int>(c.bottom / RowHeight(h, *s)));
      if (row < s->top) s->top = row;
      else if (row >= s->top + per) s->top = row - per + 1;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TVM_SORTCHILDREN:
    case TVM_SORTCHILDRENCB: {
      TREEITEM* parent = nullptr;
      PFNTVCOMPARE fn = nullptr;
      LPARAM data = 0;
      if (m == TVM_SORTCHILDREN) parent = item(l);
      else if (auto* cb = reinterpret_cast<const TVSORTCB*>(l)) parent = cb->hParent, fn = cb->lpfnCompare, data = cb->lParam;
      if (parent == TVI_ROOT) parent = nullptr;
      if (parent && !Valid(*s, parent)) return FALSE;
      auto& kids = parent ? parent->kids : s->roots;
      if (fn) std::stable_sort(kids.begin(), kids.end(), [&](TREEITEM* a, TREEITEM* b) { return fn(a->param, b->param, data) < 0; });
      else std::stable_sort(kids.begin(), kids.end(), [&](TREEITEM* a, TREEITEM* b) { return strcasecmp(TextOf(h, a).c_str(), TextOf(h, b).c_str()) < 0; });
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      if (s->edit) EndEdit(h, false);
      s = Trees().Get(h);
      if (!s) return 0;
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      UINT flags = 0;
      TREEITEM* it = Hit(h, *s, p, &flags);
      if (m == WM_LBUTTONDOWN && it && flags == TVHT_ONITEMBUTTON) {
        Expand(h, *s, it, TVE_TOGGLE, TVC_BYMOUSE);
        return 0;
      }
      SetFocus(h);
      s = Trees().Get(h);
      if (!s) return 0;
      s->editArmed = m == WM_LBUTTONDOWN && it && it == s->caret && (flags & TVHT_ONITEMLABEL) && (GetWindowLongA(h, GWL_STYLE) & TVS_EDITLABELS);
      if (it && (flags & (TVHT_ONITEM | TVHT_ONITEMRIGHT | TVHT_ONITEMINDENT)) && m == WM_LBUTTONDOWN) Select(h, *s, it, TVC_BYMOUSE);
      s = Trees().Get(h);
      if (!s) return 0;
      s->press = it;
      s->pressAt = p;
      s->pressRight = m == WM_RBUTTONDOWN;
      SetCapture(h);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->press && GetCapture() == h && !(GetWindowLongA(h, GWL_STYLE) & TVS_DISABLEDRAGDROP)) {
        POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        if (std::abs(p.x - s->pressAt.x) > GetSystemMetrics(SM_CXDRAG) || std::abs(p.y - s->pressAt.y) > GetSystemMetrics(SM_CYDRAG)) {
          NMTREEVIEWA nm{};
          nm.itemNew = Describe(s->press);
          nm.ptDrag = s->pressAt;
          bool right = s->pressRight;
          s->press = nullptr;
          s->editArmed = false;
          ReleaseCapture();
          Notify(h, nm.hdr, right ? TVN_BEGINRDRAGA : TVN_BEGINDRAGA);
        }
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      bool pressed = GetCapture() == h;
      if (pressed) ReleaseCapture();
      s = Trees().Get(h);
      if (!s || !pressed) return 0;
      s->press = nullptr;
      NMHDR hdr{};
      LRESULT handled = Notify(h, hdr, m == WM_LBUTTONUP ? NM_CLICK : NM_RCLICK);
      s = Trees().Get(h);
      // A second click on the selected label starts editing once a double click can no longer come.
      if (s && m == WM_LBUTTONUP && s->editArmed && !handled) SetTimer(h, kEditTimer, GetDoubleClickTime(), nullptr);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(l) != h) s->press = nullptr;
      return 0;
    case WM_TIMER:
      if (w == kEditTimer) {
        KillTimer(h, kEditTimer);
        if (s->editArmed && s->caret) {
          s->editArmed = false;
          BeginEdit(h, *s, s->caret);
        }
        return 0;
      }
      break;
    case WM_LBUTTONDBLCLK: {
      KillTimer(h, kEditTimer);
      s->editArmed = false;
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      UINT flags = 0;
      TREEITEM* it = Hit(h, *s, p, &flags);
      if (it && flags == TVHT_ONITEMBUTTON) {
        Expand(h, *s, it, TVE_TOGGLE, TVC_BYMOUSE);
        return 0;
      }
      NMHDR hdr{};
      if (!Notify(h, hdr, NM_DBLCLK) && it && (flags & TVHT_ONITEM)) {
        if (TreeState* again = Trees().Get(h)) Expand(h, *again, it, TVE_TOGGLE, TVC_BYMOUSE);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      struct {
        NMHDR hdr;
        WORD wVKey;
        UINT flags;
      } kd{};
      kd.wVKey = static_cast<WORD>(w);
      Notify(h, kd.hdr, TVN_KEYDOWN);
      s = Trees().Get(h);
      if (!s) return 0;
      TREEITEM* c = s->caret;
      if (w == VK_F2 && c && (GetWindowLongA(h, GWL_STYLE) & TVS_EDITLABELS)) BeginEdit(h, *s, c);
      else if (w == VK_DOWN) Select(h, *s, c ? Next(h, *s, c, TVGN_NEXTVISIBLE) : Next(h, *s, nullptr, TVGN_ROOT), TVC_BYKEYBOARD);
      else if (w == VK_UP && c) Select(h, *s, Next(h, *s, c, TVGN_PREVIOUSVISIBLE), TVC_BYKEYBOARD);
      else if (w == VK_RIGHT && c) Expand(h, *s, c, TVE_EXPAND, TVC_BYKEYBOARD);
      else if (w == VK_LEFT && c) {
        if (c->state & TVIS_EXPANDED) Expand(h, *s, c, TVE_COLLAPSE, TVC_BYKEYBOARD);
        else if (c->parent) Select(h, *s, c->parent, TVC_BYKEYBOARD);
      }
      return 0;
    }
    case WM_MOUSEWHEEL: {
      std::vector<std::pair<TREEITEM*, int>> vis;
      Visible(*s, vis);
      s->top = kv::ui::WheelRows(s->top, w, static_cast<int>(vis.size()));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    default: break;
  }
  return DefWindowProcA(h, m, w, l);
}

}  // namespace

namespace kv::ui {
void RegisterTreeViewClass() { RegisterControlClass(WC_TREEVIEWA, TreeProc, CS_DBLCLKS); }
}  // namespace kv::ui
