// List boxes (plain, multiple and extended selection, owner-drawn, sorted) and combo boxes
// (simple, drop-down, drop-down list, owner-drawn). A combo box keeps its items in a list of the
// class "ComboLBox": a pop-up window shown under the combo box while it is dropped down (a child
// below the field for the simple style).
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

#include "platform/ui/internal/controls.h"

namespace kv::ui {

namespace {

struct Item {
  std::string text;
  ULONG_PTR data = 0;
  bool sel = false;
  int height = 0;
};

struct List {
  std::vector<Item> items;
  int cur = -1;     // the caret item (the selection of a single-selection list)
  int anchor = -1;  // extended selection
  int top = 0;
  int itemHeight = 0;
  HFONT font = nullptr;
  bool focus = false;
  bool tracking = false;
  HWND combo = nullptr;  // the combo box this list belongs to
  int hot = -1;          // a dropped combo list: the item under the mouse
  bool pressOpened = false;
  std::vector<int> tabStops;
  int horizontalExtent = 0;
  // Off between WM_SETREDRAW FALSE and TRUE: a list filled item by item updates its scroll bar once.
  bool redraw = true;
};

struct Combo {
  HWND list = nullptr;
  HWND edit = nullptr;
  bool dropped = false;
  HFONT font = nullptr;
  bool focus = false;
  int fieldHeight = 0;
  int dropHeight = 100;
  int droppedWidth = 0;
  int selAtDrop = -1;
  bool extendedUI = false;
  WNDPROC editProc = nullptr;
};

ControlStates<List>& Lists() {
  static auto* s = new ControlStates<List>;
  return *s;
}
ControlStates<Combo>& Combos() {
  static auto* s = new ControlStates<Combo>;
  return *s;
}

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongA(h, GWL_STYLE)); }

// The window whose style and notifications stand for the list (its combo box when it has one).
HWND Owner(HWND h, const List& L) { return L.combo ? L.combo : h; }

bool OwnerDraw(HWND h, const List& L) {
  DWORD s = StyleOf(Owner(h, L));
  return L.combo ? (s & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0 : (s & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0;
}
bool Variable(HWND h, const List& L) {
  DWORD s = StyleOf(Owner(h, L));
  return L.combo ? (s & CBS_OWNERDRAWVARIABLE) != 0 : (s & LBS_OWNERDRAWVARIABLE) != 0;
}
bool HasStrings(HWND h, const List& L) {
  DWORD s = StyleOf(Owner(h, L));
  return !OwnerDraw(h, L) || (L.combo ? (s & CBS_HASSTRINGS) : (s & LBS_HASSTRINGS));
}
// An owner-drawn fixed list without strings whose rows carry nothing: its rows are only counted.
bool NoData(HWND h, const List& L) {
  const DWORD s = StyleOf(Owner(h, L));
  return !L.combo && (s & LBS_NODATA) != 0 && (s & LBS_OWNERDRAWFIXED) != 0 && (s & LBS_HASSTRINGS) == 0;
}
bool Sorted(HWND h, const List& L) {
  DWORD s = StyleOf(Owner(h, L));
  return L.combo ? (s & CBS_SORT) != 0 : (s & LBS_SORT) != 0;
}
bool MultiSel(HWND h, const List& L) { return !L.combo && (StyleOf(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)); }
bool Notifies(HWND h, const List& L) { return L.combo || (StyleOf(h) & LBS_NOTIFY); }
int Count(const List& L) { return static_cast<int>(L.items.size()); }

int FontHeight(HFONT font) {
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HGDIOBJ o = SelectObject(dc, font ? font : DefaultControlFont());
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, o);
  DeleteDC(dc);
  return std::max<int>(1, tm.tmHeight);
}

UINT OdType(const List& L) { return L.combo ? ODT_COMBOBOX : ODT_LISTBOX; }

int Measure(HWND h, List& L, int index, ULONG_PTR data) {
  if (!OwnerDraw(h, L)) return FontHeight(L.font);
  HWND owner = Owner(h, L);
  MEASUREITEMSTRUCT mis{};
  mis.CtlType = OdType(L);
  mis.CtlID = static_cast<UINT>(GetDlgCtrlID(owner));
  mis.itemID = static_cast<UINT>(index);
  mis.itemHeight = static_cast<UINT>(FontHeight(L.font));
  mis.itemData = data;
  RECT r;
  GetClientRect(h, &r);
  mis.itemWidth = static_cast<UINT>(r.right);
  SendMessageA(GetParent(owner), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
  return std::max(1, static_cast<int>(mis.itemHeight));
}

int HeightOf(bool variable, const List& L, int i) {
  return variable ? L.items[static_cast<size_t>(i)].height : std::max(1, L.itemHeight);
}
int HeightOf(HWND h, const List& L, int i) { return HeightOf(Variable(h, L), L, i); }

RECT ItemRect(HWND h, const List& L, int i) {
  RECT c;
  GetClientRect(h, &c);
  int y = 0;
  if (i >= L.top)
    for (int k = L.top; k < i; ++k) y += HeightOf(h, L, k);
  else
    for (int k = i; k < L.top; ++k) y -= HeightOf(h, L, k);
  return RECT{0, y, c.right, y + (i < Count(L) || Count(L) == 0 ? HeightOf(h, L, std::min(i, std::max(0, Count(L) - 1))) : L.itemHeight)};
}

int VisibleCount(HWND h, const List& L) {
  RECT c;
  GetClientRect(h, &c);
  int y = 0, n = 0;
  for (int k = L.top; k < Count(L); ++k) {
    y += HeightOf(h, L, k);
    if (y > c.bottom && n > 0) break;
    ++n;
  }
  if (Count(L) == 0) n = std::max(1, static_cast<int>(c.bottom / std::max(1, L.itemHeight)));
  return std::max(1, n);
}

int ItemAt(HWND h, const List& L, POINT p) {
  RECT c;
  GetClientRect(h, &c);
  if (p.y < 0) return L.top > 0 ? L.top - 1 : 0;
  int y = 0;
  for (int k = L.top; k < Count(L); ++k) {
    y += HeightOf(h, L, k);
    if (p.y < y) return k;
  }
  return Count(L) - 1;
}

void UpdateScroll(HWND h, List& L) {
  if (!(StyleOf(h) & WS_VSCROLL)) return;
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, Count(L) - 1), static_cast<UINT>(VisibleCount(h, L)), L.top, 0};
  SetScrollInfo(h, SB_VERT, &si, TRUE);
}

void EnsureVisible(HWND h, List& L, int i) {
  if (i < 0 || i >= Count(L)) return;
  if (i < L.top) L.top = i;
  else {
    while (i >= L.top + VisibleCount(h, L) && L.top < i) ++L.top;
  }
  UpdateScroll(h, L);
}

void Redraw(HWND h, List& L) {
  if (!L.redraw) return;
  UpdateScroll(h, L);
  InvalidateRect(h, nullptr, TRUE);
}

void NotifyList(HWND h, List& L, UINT code) {
  if (!Notifies(h, L)) return;
  if (L.combo) SendMessageA(L.combo, WM_COMMAND, MAKEWPARAM(0, code), reinterpret_cast<LPARAM>(h));
  else NotifyParent(h, code);
}

void DeleteNotify(HWND h, List& L, int i) {
  if (!OwnerDraw(h, L) || NoData(h, L)) return;
  HWND owner = Owner(h, L);
  DELETEITEMSTRUCT dis{OdType(L), static_cast<UINT>(GetDlgCtrlID(owner)), static_cast<UINT>(i), owner, L.items[static_cast<size_t>(i)].data};
  SendMessageA(GetParent(owner), WM_DELETEITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

// Each row's deletion told, the style looked at once for all (rows of a no-data list hold nothing).
void DeleteNotifyAll(HWND h, List& L) {
  if (!OwnerDraw(h, L) || NoData(h, L)) return;
  for (int i = 0; i < Count(L); ++i) DeleteNotify(h, L, i);
}

int Compare(HWND h, List& L, const Item& a, int indexB) {
  const Item& b = L.items[static_cast<size_t>(indexB)];
  if (HasStrings(h, L)) return strcasecmp(a.text.c_str(), b.text.c_str());
  HWND owner = Owner(h, L);
  COMPAREITEMSTRUCT cis{OdType(L), static_cast<UINT>(GetDlgCtrlID(owner)), owner, static_cast<UINT>(-1), a.data,
                        static_cast<UINT>(indexB), b.data, 0};
  return static_cast<int>(SendMessageA(GetParent(owner), WM_COMPAREITEM, cis.CtlID, reinterpret_cast<LPARAM>(&cis)));
}

int Insert(HWND h, List& L, int at, LPARAM l, bool sort) {
  Item it;
  if (HasStrings(h, L)) it.text = l ? reinterpret_cast<const char*>(l) : "";
  else it.data = static_cast<ULONG_PTR>(l);
  if (sort) {
    at = 0;
    while (at < Count(L) && Compare(h, L, it, at) >= 0) ++at;
  } else if (at < 0 || at > Count(L)) {
    at = Count(L);
  }
  it.height = Variable(h, L) ? Measure(h, L, at, it.data) : L.itemHeight;
  L.items.insert(L.items.begin() + at, it);
  if (L.cur >= at) ++L.cur;
  if (L.anchor >= at) ++L.anchor;
  Redraw(h, L);
  return at;
}

void SelectOnly(List& L, int i) {
  for (auto& it : L.items) it.sel = false;
  if (i >= 0 && i < Count(L)) L.items[static_cast<size_t>(i)].sel = true;
}

// A combo box shows its current item in its field.
void SyncCombo(HWND h, List& L);

void SetCur(HWND h, List& L, int i, bool notify) {
  int before = L.cur;
  L.cur = i;
  SelectOnly(L, i);
  EnsureVisible(h, L, i);
  InvalidateRect(h, nullptr, TRUE);
  if (L.combo) SyncCombo(h, L);
  if (notify && before != i) NotifyList(h, L, LBN_SELCHANGE);
}

void PaintList(HWND h, List& L, HDC dc) {
  HWND owner = Owner(h, L);
  HBRUSH bg = ControlColours(owner, dc, WM_CTLCOLORLISTBOX);
  RECT c;
  GetClientRect(h, &c);
  FillRect(dc, &c, bg);
  HGDIOBJ oldFont = SelectObject(dc, L.font ? L.font : DefaultControlFont());
  COLORREF text = GetTextColor(dc), back = GetBkColor(dc);
  bool enabled = IsWindowEnabled(owner);
  // The rows' rectangles one after the other (as ItemRect gives them), the style read once.
  const bool ownerDraw = OwnerDraw(h, L), variable = Variable(h, L);
  int y = 0;
  for (int i = L.top; i < Count(L); ++i) {
    const int height = HeightOf(variable, L, i);
    const RECT r{0, y, c.right, y + height};
    y += height;
    if (r.top >= c.bottom) break;
    const Item& it = L.items[static_cast<size_t>(i)];
    bool sel = L.combo ? i == (L.hot >= 0 ? L.hot : L.cur) : it.sel;
    bool focusItem = !L.combo && L.focus && i == L.cur;
    if (ownerDraw) {
      DRAWITEMSTRUCT dis{};
      dis.CtlType = OdType(L);
      dis.CtlID = static_cast<UINT>(GetDlgCtrlID(owner));
      dis.itemID = static_cast<UINT>(i);
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = (sel ? ODS_SELECTED : 0) | (focusItem ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
      dis.hwndItem = owner;
      dis.hDC = dc;
      dis.rcItem = r;
      dis.itemData = it.data;
      SendMessageA(GetParent(owner), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      continue;
    }
    if (sel) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, !enabled ? GetSysColor(COLOR_GRAYTEXT) : sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
    SetBkMode(dc, TRANSPARENT);
    if (!L.combo && (StyleOf(h) & LBS_USETABSTOPS)) {
      std::vector<INT> stops(L.tabStops.begin(), L.tabStops.end());
      TabbedTextOutA(dc, r.left + 2, r.top, it.text.c_str(), static_cast<int>(it.text.size()), static_cast<int>(stops.size()),
                     stops.empty() ? nullptr : stops.data(), r.left + 2);
    } else {
      TextOutA(dc, r.left + 2, r.top, it.text.c_str(), static_cast<int>(it.text.size()));
    }
    if (focusItem) DrawFocusRect(dc, &r);
  }
  SetTextColor(dc, text);
  SetBkColor(dc, back);
  SelectObject(dc, oldFont);
}

void CloseUp(HWND combo, bool accept);

void ClickItem(HWND h, List& L, int i, UINT keys) {
  if (i < 0 || i >= Count(L)) return;
  DWORD style = StyleOf(h);
  if (!L.combo && (style & LBS_NOSEL)) return;
  if (!MultiSel(h, L)) {
    SetCur(h, L, i, true);
    return;
  }
  if (style & LBS_MULTIPLESEL) {
    L.items[static_cast<size_t>(i)].sel = !L.items[static_cast<size_t>(i)].sel;
    L.cur = i;
  } else {
    bool ctrl = keys & MK_CONTROL, shift = keys & MK_SHIFT;
    if (shift && L.anchor >= 0) {
      if (!ctrl) for (auto& it : L.items) it.sel = false;
      for (int k = std::min(L.anchor, i); k <= std::max(L.anchor, i); ++k) L.items[static_cast<size_t>(k)].sel = true;
    } else if (ctrl) {
      L.items[static_cast<size_t>(i)].sel = !L.items[static_cast<size_t>(i)].sel;
      L.anchor = i;
    } else {
      SelectOnly(L, i);
      L.anchor = i;
    }
    L.cur = i;
  }
  EnsureVisible(h, L, i);
  InvalidateRect(h, nullptr, TRUE);
  NotifyList(h, L, LBN_SELCHANGE);
}

int FindString(HWND h, List& L, int after, const char* s, bool exact) {
  if (!s) return LB_ERR;
  int n = Count(L);
  size_t len = std::strlen(s);
  for (int k = 1; k <= n; ++k) {
    int i = ((after < 0 ? -1 : after) + k) % n;
    if (i < 0) i += n;
    const Item& it = L.items[static_cast<size_t>(i)];
    if (!HasStrings(h, L)) {
      if (it.data == reinterpret_cast<ULONG_PTR>(s)) return i;
      continue;
    }
    if (exact ? strcasecmp(it.text.c_str(), s) == 0 : strncasecmp(it.text.c_str(), s, len) == 0) return i;
  }
  return LB_ERR;
}

void KeyMove(HWND h, List& L, UINT vk) {
  int n = Count(L);
  if (n == 0) return;
  int page = VisibleCount(h, L);
  int cur = L.cur < 0 ? 0 : L.cur;
  int next = cur;
  switch (vk) {
    case VK_UP: case VK_LEFT: next = L.cur < 0 ? 0 : cur - 1; break;
    case VK_DOWN: case VK_RIGHT: next = L.cur < 0 ? 0 : cur + 1; break;
    case VK_PRIOR: next = cur - page + 1; break;
    case VK_NEXT: next = cur + page - 1; break;
    case VK_HOME: next = 0; break;
    case VK_END: next = n - 1; break;
    default: return;
  }
  next = std::clamp(next, 0, n - 1);
  if (MultiSel(h, L) && (StyleOf(h) & LBS_MULTIPLESEL)) {
    L.cur = next;
    EnsureVisible(h, L, next);
    InvalidateRect(h, nullptr, TRUE);
    return;
  }
  if (MultiSel(h, L)) {
    ClickItem(h, L, next, GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0);
    return;
  }
  if (next != L.cur) SetCur(h, L, next, true);
}

LRESULT CALLBACK ListProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  List* L = Lists().Get(h);
  switch (m) {
    case WM_NCCREATE: {
      List* n = Lists().Make(h);
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
      char cls[32] = {0};
      GetClassNameA(h, cls, sizeof cls);
      if (cs && strcasecmp(cls, "ComboLBox") == 0) n->combo = reinterpret_cast<HWND>(cs->lpCreateParams);
      n->itemHeight = FontHeight(nullptr);
      return DefWindowProcA(h, m, w, l);
    }
    case WM_NCDESTROY:
      if (L) {
        DeleteNotifyAll(h, *L);
      }
      Lists().Drop(h);
      return DefWindowProcA(h, m, w, l);
    default: break;
  }
  if (!L) return DefWindowProcA(h, m, w, l);
  switch (m) {
    case WM_CREATE:
      if (OwnerDraw(h, *L) && !Variable(h, *L)) L->itemHeight = Measure(h, *L, 0, 0);
      UpdateScroll(h, *L);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETREDRAW: {
      L->redraw = w != 0;
      const LRESULT done = DefWindowProcA(h, m, w, l);
      if (w != 0) Redraw(h, *L);
      return done;
    }
    case WM_SETFONT:
      L->font = reinterpret_cast<HFONT>(w);
      if (!OwnerDraw(h, *L)) L->itemHeight = FontHeight(L->font);
      if (l) Redraw(h, *L);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(L->font);
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: UpdateScroll(h, *L); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      PaintList(h, *L, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_SETFOCUS:
      L->focus = true;
      // A list of several selections takes the focus with a caret, so that Space acts at once: on
      // the first selected item, else on the first.
      if (MultiSel(h, *L) && (L->cur < 0 || L->cur >= Count(*L)) && Count(*L) > 0) {
        const auto sel = std::find_if(L->items.begin(), L->items.end(), [](const Item& it) { return it.sel; });
        L->cur = sel != L->items.end() ? static_cast<int>(sel - L->items.begin()) : 0;
      }
      InvalidateRect(h, nullptr, TRUE);
      NotifyList(h, *L, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      L->focus = false;
      InvalidateRect(h, nullptr, TRUE);
      NotifyList(h, *L, LBN_KILLFOCUS);
      return 0;
    case WM_MOUSEACTIVATE: return L->combo ? MA_NOACTIVATE : DefWindowProcA(h, m, w, l);
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: {
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      RECT c;
      GetClientRect(h, &c);
      if (L->combo) {
        if (!PtInRect(&c, p)) {
          CloseUp(L->combo, false);
          return 0;
        }
        L->tracking = true;
        L->hot = ItemAt(h, *L, p);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
      }
      SetFocus(h);
      if (!IsWindow(h)) return 0;
      int i = ItemAt(h, *L, p);
      if (m == WM_LBUTTONDBLCLK) {
        if (Notifies(h, *L) && i >= 0) NotifyParent(h, LBN_DBLCLK);
        return 0;
      }
      ClickItem(h, *L, i, static_cast<UINT>(w));
      L->tracking = !MultiSel(h, *L);
      if (L->tracking) SetCapture(h);
      return 0;
    }
    case WM_MOUSEMOVE: {
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      RECT c;
      GetClientRect(h, &c);
      if (L->combo) {
        if (PtInRect(&c, p)) {
          int i = ItemAt(h, *L, p);
          if (i != L->hot) {
            L->hot = i;
            InvalidateRect(h, nullptr, TRUE);
          }
        }
        return 0;
      }
      if (L->tracking && GetCapture() == h) {
        int i = std::clamp(ItemAt(h, *L, p), 0, std::max(0, Count(*L) - 1));
        if (Count(*L) && i != L->cur) SetCur(h, *L, i, true);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      RECT c;
      GetClientRect(h, &c);
      if (L->combo) {
        bool inside = PtInRect(&c, p);
        if (inside && Count(*L)) {
          int i = ItemAt(h, *L, p);
          L->hot = -1;
          SetCur(h, *L, i, false);
          CloseUp(L->combo, true);
        } else if (L->pressOpened) {
          L->pressOpened = false;  // the press that opened the list: it stays open
        }
        L->tracking = false;
        return 0;
      }
      if (L->tracking) {
        L->tracking = false;
        if (GetCapture() == h) ReleaseCapture();
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (L->combo && reinterpret_cast<HWND>(l) != h && Combos().Get(L->combo) && Combos().Get(L->combo)->dropped)
        CloseUp(L->combo, false);
      return 0;
    case WM_VSCROLL: {
      int n = Count(*L), page = VisibleCount(h, *L), top = L->top;
      switch (LOWORD(w)) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= page; break;
        case SB_PAGEDOWN: top += page; break;
        case SB_THUMBTRACK: case SB_THUMBPOSITION: top = HIWORD(w); break;
        case SB_TOP: top = 0; break;
        case SB_BOTTOM: top = n; break;
        default: return 0;
      }
      L->top = std::clamp(top, 0, std::max(0, n - page));
      Redraw(h, *L);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      int lines = -GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA * 3;
      L->top = std::clamp(L->top + lines, 0, std::max(0, Count(*L) - VisibleCount(h, *L)));
      Redraw(h, *L);
      return 0;
    }
    case WM_KEYDOWN: {
      if (!L->combo && (StyleOf(h) & LBS_WANTKEYBOARDINPUT)) {
        LRESULT r = SendMessageA(GetParent(h), WM_VKEYTOITEM, MAKEWPARAM(w, std::max(0, L->cur)), reinterpret_cast<LPARAM>(h));
        if (r == -2) return 0;
        if (r >= 0) {
          SetCur(h, *L, static_cast<int>(r), true);
          return 0;
        }
      }
      if (w == VK_SPACE && MultiSel(h, *L) && L->cur >= 0) {
        ClickItem(h, *L, L->cur, MK_CONTROL);
        return 0;
      }
      KeyMove(h, *L, static_cast<UINT>(w));
      return 0;
    }
    case WM_CHAR: {
      if (w < ' ' || w > 0x10FFFF || !HasStrings(h, *L)) return 0;
      std::string s = Utf8FromCodePoint(static_cast<std::uint32_t>(w));
      int i = FindString(h, *L, L->cur, s.c_str(), false);
      if (i >= 0) {
        if (MultiSel(h, *L)) ClickItem(h, *L, i, 0);
        else SetCur(h, *L, i, true);
      }
      return 0;
    }
    case LB_ADDSTRING: return Insert(h, *L, -1, l, Sorted(h, *L));
    case LB_INSERTSTRING: return Insert(h, *L, static_cast<int>(static_cast<INT_PTR>(w)), l, false);
    case LB_DELETESTRING: {
      int i = static_cast<int>(w);
      if (i < 0 || i >= Count(*L)) return LB_ERR;
      DeleteNotify(h, *L, i);
      L->items.erase(L->items.begin() + i);
      if (L->cur == i) L->cur = -1;
      else if (L->cur > i) --L->cur;
      if (L->anchor >= Count(*L)) L->anchor = -1;
      L->top = std::clamp(L->top, 0, std::max(0, Count(*L) - 1));
      Redraw(h, *L);
      return Count(*L);
    }
    case LB_RESETCONTENT:
      DeleteNotifyAll(h, *L);
      L->items.clear();
      L->cur = L->anchor = -1;
      L->top = 0;
      Redraw(h, *L);
      if (L->combo) SyncCombo(h, *L);
      return 0;
    case LB_GETCOUNT: return Count(*L);
    case LB_GETCURSEL:
      if (MultiSel(h, *L)) return L->cur;
      return L->cur >= 0 && L->cur < Count(*L) && L->items[static_cast<size_t>(L->cur)].sel ? L->cur : LB_ERR;
    case LB_SETCURSEL: {
      int i = static_cast<int>(static_cast<INT_PTR>(w));
      if (MultiSel(h, *L)) return LB_ERR;
      if (i < 0 || i >= Count(*L)) {
        SetCur(h, *L, -1, false);
        return i == -1 ? LB_ERR : LB_ERR;
      }
      SetCur(h, *L, i, false);
      return i;
    }
    case LB_GETSEL: {
      int i = static_cast<int>(w);
      if (i < 0 || i >= Count(*L)) return LB_ERR;
      return L->items[static_cast<size_t>(i)].sel ? 1 : 0;
    }
    case LB_SETSEL: {
      if (!MultiSel(h, *L)) return LB_ERR;
      int i = static_cast<int>(static_cast<INT_PTR>(l));
      if (i == -1) {
        for (auto& it : L->items) it.sel = w != 0;
      } else {
        if (i < 0 || i >= Count(*L)) return LB_ERR;
        L->items[static_cast<size_t>(i)].sel = w != 0;
        L->cur = i;
      }
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case LB_SELITEMRANGE: case LB_SELITEMRANGEEX: {
      if (!MultiSel(h, *L)) return LB_ERR;
      int a = m == LB_SELITEMRANGE ? LOWORD(l) : static_cast<int>(w);
      int b = m == LB_SELITEMRANGE ? HIWORD(l) : static_cast<int>(l);
      bool on = m == LB_SELITEMRANGE ? w != 0 : a <= b;
      for (int k = std::max(0, std::min(a, b)); k <= std::min(Count(*L) - 1, std::max(a, b)); ++k) L->items[static_cast<size_t>(k)].sel = on;
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case LB_GETSELCOUNT: {
      if (!MultiSel(h, *L)) return LB_ERR;
      return std::count_if(L->items.begin(), L->items.end(), [](const Item& it) { return it.sel; });
    }
    case LB_GETSELITEMS: {
      if (!MultiSel(h, *L)) return LB_ERR;
      int* out = reinterpret_cast<int*>(l);
      int n = 0;
      for (int i = 0; i < Count(*L) && n < static_cast<int>(w); ++i)
        if (L->items[static_cast<size_t>(i)].sel) out[n++] = i;
      return n;
    }
    case LB_GETTEXT: {
      int i = static_cast<int>(w);
      if (i < 0 || i >= Count(*L) || !l) return LB_ERR;
      const Item& it = L->items[static_cast<size_t>(i)];
      if (!HasStrings(h, *L)) {
        std::memcpy(reinterpret_cast<void*>(l), &it.data, sizeof it.data);
        return sizeof it.data;
      }
      std::memcpy(reinterpret_cast<char*>(l), it.text.c_str(), it.text.size() + 1);
      return static_cast<LRESULT>(it.text.size());
    }
    case LB_GETTEXTLEN: {
      int i = static_cast<int>(w);
      if (i < 0 || i >= Count(*L)) return LB_ERR;
      return HasStrings(h, *L) ? static_cast<LRESULT>(L->items[static_cast<size_t>(i)].text.size()) : sizeof(ULONG_PTR);
    }
    case LB_GETITEMDATA: {
      int i = static_cast<int>(w);
      if (i < 0 || i >= Count(*L)) return LB_ERR;
      return static_cast<LRESULT>(L->items[static_cast<size_t>(i)].data);
    }
    case LB_SETITEMDATA: {
      int i = static_cast<int>(w);
      if (i < 0 || i >= Count(*L)) return LB_ERR;
      L->items[static_cast<size_t>(i)].data = static_cast<ULONG_PTR>(l);
      return 0;
    }
    case LB_FINDSTRING: return FindString(h, *L, static_cast<int>(static_cast<INT_PTR>(w)), reinterpret_cast<const char*>(l), false);
    case LB_FINDSTRINGEXACT: return FindString(h, *L, static_cast<int>(static_cast<INT_PTR>(w)), reinterpret_cast<const char*>(l), true);
    case LB_SELECTSTRING: {
      int i = FindString(h, *L, static_cast<int>(static_cast<INT_PTR>(w)), reinterpret_cast<const char*>(l), false);
      if (i >= 0 && !MultiSel(h, *L)) SetCur(h, *L, i, false);
      return i;
    }
    case LB_GETTOPINDEX: return L->top;
    case LB_SETTOPINDEX: {
      int i = static_cast<int>(w);
      if (i < 0 || (i >= Count(*L) && Count(*L))) return LB_ERR;
      L->top = i;
      Redraw(h, *L);
      return 0;
    }
    case LB_GETITEMRECT: {
      int i = static_cast<int>(w);
      if (!l || i < 0 || (i >= Count(*L) && i != 0)) return LB_ERR;
      *reinterpret_cast<RECT*>(l) = ItemRect(h, *L, i);
      return 0;
    }
    case LB_GETITEMHEIGHT: {
      int i = static_cast<int>(w);
      if (Variable(h, *L)) return i >= 0 && i < Count(*L) ? L->items[static_cast<size_t>(i)].height : LB_ERR;
      return L->itemHeight;
    }
    case LB_SETITEMHEIGHT: {
      int v = std::clamp(static_cast<int>(LOWORD(l)), 1, 255);
      if (Variable(h, *L)) {
        int i = static_cast<int>(w);
        if (i < 0 || i >= Count(*L)) return LB_ERR;
        L->items[static_cast<size_t>(i)].height = v;
      } else {
        L->itemHeight = v;
      }
      Redraw(h, *L);
      return 0;
    }
    case LB_GETCARETINDEX: return L->cur;
    case LB_SETCARETINDEX: {
      int i = static_cast<int>(w);
      if (i < 0 || i >= Count(*L)) return LB_ERR;
      L->cur = i;
      EnsureVisible(h, *L, i);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case LB_GETANCHORINDEX: return L->anchor;
    case LB_SETANCHORINDEX: L->anchor = static_cast<int>(w); return 0;
    case LB_SETTABSTOPS: {
      L->tabStops.clear();
      const int* stops = reinterpret_cast<const int*>(l);
      LONG base = LOWORD(GetDialogBaseUnits());
      for (WPARAM k = 0; stops && k < w; ++k) L->tabStops.push_back(MulDiv(stops[k], base, 4));
      return TRUE;
    }
    case LB_GETHORIZONTALEXTENT: return L->horizontalExtent;
    case LB_SETHORIZONTALEXTENT: L->horizontalExtent = static_cast<int>(w); return 0;
    case LB_SETCOUNT: {
      // All rows at once: a list of thousands of rows is filled by one message.
      if (!NoData(h, *L)) return LB_ERR;
      const int count = static_cast<int>(std::min<WPARAM>(w, INT_MAX));
      try {
        Item row;
        row.height = L->itemHeight;
        L->items.resize(static_cast<size_t>(count), row);
      } catch (const std::bad_alloc&) {
        return LB_ERRSPACE;
      }
      if (L->cur >= count) L->cur = -1;
      if (L->anchor >= count) L->anchor = -1;
      L->top = std::clamp(L->top, 0, std::max(0, count - 1));
      Redraw(h, *L);
      return 0;
    }
    case LB_INITSTORAGE: {
      // Only a hint: the reservation is bounded, so a wild count neither throws nor takes memory;
      // items beyond it are still added one by one.
      constexpr size_t kMostReserved = 65536;
      size_t extra = std::min<size_t>(static_cast<size_t>(w), kMostReserved);
      L->items.reserve(L->items.size() + extra);
      return static_cast<LRESULT>(std::min<size_t>(L->items.capacity(), INT_MAX));
    }
    case LB_ITEMFROMPOINT: {
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      RECT c;
      GetClientRect(h, &c);
      int i = Count(*L) ? ItemAt(h, *L, p) : 0;
      return MAKELONG(std::max(0, i), PtInRect(&c, p) ? 0 : 1);
    }
    default: return DefWindowProcA(h, m, w, l);
  }
}

// ---- combo boxes --------------------------------------------------------------------------------

DWORD ComboType(HWND h) { return StyleOf(h) & 3; }

RECT ButtonRect(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  int bw = GetSystemMetrics(SM_CXVSCROLL);
  return RECT{r.right - 2 - bw, 2, r.right - 2, std::max<LONG>(2, r.bottom - 2)};
}

void LayoutCombo(HWND h, Combo& c) {
  int ih = FontHeight(c.font);
  c.fieldHeight = ih + 8;
  RECT wr;
  GetWindowRect(h, &wr);
  int width = wr.right - wr.left;
  if (ComboType(h) == CBS_SIMPLE) {
    if (c.edit) MoveWindow(c.edit, 0, 0, width, c.fieldHeight, TRUE);
    if (c.list) MoveWindow(c.list, 0, c.fieldHeight, width, std::max(ih, (wr.bottom - wr.top) - c.fieldHeight), TRUE);
    return;
  }
  SetWindowPos(h, nullptr, 0, 0, width, c.fieldHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (c.edit) {
    RECT b = ButtonRect(h);
    MoveWindow(c.edit, 3, 3, std::max<LONG>(1, b.left - 4), c.fieldHeight - 6, TRUE);
  }
}

void SyncCombo(HWND list, List& L) {
  HWND h = L.combo;
  Combo* c = Combos().Get(h);
  if (!c) return;
  if (c->edit && L.cur >= 0 && L.cur < Count(L)) SetWindowTextA(c->edit, L.items[static_cast<size_t>(L.cur)].text.c_str());
  (void)list;
  InvalidateRect(h, nullptr, TRUE);
}

void DropDown(HWND h, Combo& c) {
  if (c.dropped || ComboType(h) == CBS_SIMPLE || !c.list) return;
  NotifyParent(h, CBN_DROPDOWN);
  if (!IsWindow(h)) return;
  List* L = Lists().Get(c.list);
  if (!L) return;
  c.selAtDrop = L->cur;
  L->hot = L->cur;
  RECT wr;
  GetWindowRect(h, &wr);
  int n = std::max(1, Count(*L));
  int want = 2;
  for (int i = 0; i < std::min(n, Count(*L)); ++i) want += HeightOf(c.list, *L, i);
  if (Count(*L) == 0) want += L->itemHeight;
  int height = std::min(want, std::max(L->itemHeight + 2, c.dropHeight));
  int width = std::max<int>(wr.right - wr.left, c.droppedWidth);
  int y = wr.bottom;
  if (y + height > GetSystemMetrics(SM_CYSCREEN) && wr.top - height >= 0) y = wr.top - height;
  SetWindowPos(c.list, HWND_TOP, wr.left, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  EnsureVisible(c.list, *L, std::max(0, L->cur));
  c.dropped = true;
  InvalidateRect(h, nullptr, TRUE);
  SetCapture(c.list);
}

void CloseUp(HWND h, bool accept) {
  Combo* c = Combos().Get(h);
  if (!c || !c->dropped) return;
  c->dropped = false;
  List* L = Lists().Get(c->list);
  if (L) {
    if (!accept && L->cur != c->selAtDrop) {
      L->cur = c->selAtDrop;
      SelectOnly(*L, L->cur);
    }
    L->hot = -1;
    L->tracking = false;
    L->pressOpened = false;
  }
  if (GetCapture() == c->list) ReleaseCapture();
  ShowWindow(c->list, SW_HIDE);
  InvalidateRect(h, nullptr, TRUE);
  int now = L ? L->cur : -1;
  if (L) SyncCombo(c->list, *L);
  NotifyParent(h, accept ? CBN_SELENDOK : CBN_SELENDCANCEL);
  if (!IsWindow(h)) return;
  NotifyParent(h, CBN_CLOSEUP);
  if (accept && IsWindow(h) && now != c->selAtDrop) NotifyParent(h, CBN_SELCHANGE);
}

void PaintCombo(HWND h, Combo& c, HDC dc) {
  RECT r;
  GetClientRect(h, &r);
  if (ComboType(h) == CBS_SIMPLE) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_3DFACE));
    return;
  }
  HBRUSH bg = ControlColours(h, dc, ComboType(h) == CBS_DROPDOWNLIST ? WM_CTLCOLORLISTBOX : WM_CTLCOLOREDIT);
  FillRect(dc, &r, bg);
  RECT edge = r;
  DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  RECT b = ButtonRect(h);
  DrawFrameControl(dc, &b, DFC_SCROLL, DFCS_SCROLLDOWN | (c.dropped ? DFCS_PUSHED : 0) | (IsWindowEnabled(h) ? 0 : DFCS_INACTIVE));
  if (ComboType(h) != CBS_DROPDOWNLIST) return;
  List* L = Lists().Get(c.list);
  RECT field{3, 3, b.left - 1, r.bottom - 3};
  bool focus = c.focus && !c.dropped;
  if (L && OwnerDraw(c.list, *L)) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_COMBOBOX;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
    dis.itemID = static_cast<UINT>(L->cur);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = ODS_COMBOBOXEDIT | (focus ? ODS_SELECTED | ODS_FOCUS : 0) | (IsWindowEnabled(h) ? 0 : ODS_DISABLED);
    dis.hwndItem = h;
    dis.hDC = dc;
    dis.rcItem = field;
    dis.itemData = L->cur >= 0 && L->cur < Count(*L) ? L->items[static_cast<size_t>(L->cur)].data : 0;
    SendMessageA(GetParent(h), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  if (focus) FillRect(dc, &field, GetSysColorBrush(COLOR_HIGHLIGHT));
  HGDIOBJ old = SelectObject(dc, c.font ? c.font : DefaultControlFont());
  SetBkMode(dc, TRANSPARENT);
  if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  else if (focus) SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  if (L && L->cur >= 0 && L->cur < Count(*L)) {
    RECT t = field;
    t.left += 2;
    DrawTextA(dc, L->items[static_cast<size_t>(L->cur)].text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  if (focus) DrawFocusRect(dc, &field);
  SelectObject(dc, old);
}

// Keys of a combo box (also those its edit field passes on). TRUE when used.
bool ComboKey(HWND h, Combo& c, UINT vk) {
  List* L = Lists().Get(c.list);
  if (!L) return false;
  bool alt = GetKeyState(VK_MENU) < 0;
  if (vk == VK_F4 || (alt && (vk == VK_DOWN || vk == VK_UP))) {
    if (c.dropped) CloseUp(h, true);
    else DropDown(h, c);
    return true;
  }
  if (c.dropped) {
    switch (vk) {
      case VK_RETURN: CloseUp(h, true); return true;
      case VK_ESCAPE: CloseUp(h, false); return true;
      case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT: case VK_HOME: case VK_END: {
        int n = Count(*L);
        if (!n) return true;
        int cur = L->hot >= 0 ? L->hot : L->cur;
        int page = VisibleCount(c.list, *L);
        int next = vk == VK_UP ? cur - 1 : vk == VK_DOWN ? cur + 1 : vk == VK_PRIOR ? cur - page : vk == VK_NEXT ? cur + page : vk == VK_HOME ? 0 : n - 1;
        if (cur < 0) next = 0;
        next = std::clamp(next, 0, n - 1);
        L->hot = -1;
        SetCur(c.list, *L, next, false);
        NotifyParent(h, CBN_SELCHANGE);
        return true;
      }
      default: return false;
    }
  }
  switch (vk) {
    case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT: case VK_HOME: case VK_END: {
      if (c.extendedUI && vk == VK_DOWN) {
        DropDown(h, c);
        return true;
      }
      int n = Count(*L);
      if (!n) return true;
      int page = VisibleCount(c.list, *L);
      int cur = L->cur;
      int next = vk == VK_UP ? cur - 1 : vk == VK_DOWN ? cur + 1 : vk == VK_PRIOR ? cur - page : vk == VK_NEXT ? cur + page : vk == VK_HOME ? 0 : n - 1;
      if (cur < 0) next = 0;
      next = std::clamp(next, 0, n - 1);
      if (next != cur) {
        SetCur(c.list, *L, next, false);
        NotifyParent(h, CBN_SELCHANGE);
        if (IsWindow(h)) NotifyParent(h, CBN_SELENDOK);
      }
      return true;
    }
    default: return false;
  }
}

LRESULT CALLBACK ComboEditProc(HWND e, UINT m, WPARAM w, LPARAM l) {
  HWND h = GetParent(e);
  Combo* c = Combos().Get(h);
  WNDPROC base = c ? c->editProc : nullptr;
  if (!base) return DefWindowProcA(e, m, w, l);
  switch (m) {
    case WM_GETDLGCODE: {
      LRESULT code = CallWindowProcA(base, e, m, w, l);
      return c->dropped ? code | DLGC_WANTALLKEYS : code;
    }
    case WM_KEYDOWN: case WM_SYSKEYDOWN:
      if (w == VK_UP || w == VK_DOWN || w == VK_F4 || w == VK_PRIOR || w == VK_NEXT || (c->dropped && (w == VK_RETURN || w == VK_ESCAPE))) {
        if (ComboKey(h, *c, static_cast<UINT>(w))) return 0;
      }
      break;
    case WM_CHAR:
      if (c->dropped && (w == '\r' || w == 0x1B)) return 0;
      break;
    case WM_SETFOCUS: {
      LRESULT r = CallWindowProcA(base, e, m, w, l);
      if (!c->focus) {
        c->focus = true;
        NotifyParent(h, CBN_SETFOCUS);
      }
      return r;
    }
    case WM_KILLFOCUS: {
      LRESULT r = CallWindowProcA(base, e, m, w, l);
      HWND to = reinterpret_cast<HWND>(w);
      if (to != h && !IsChild(h, to) && c->focus) {
        c->focus = false;
        if (c->dropped) CloseUp(h, false);
        if (IsWindow(h)) NotifyParent(h, CBN_KILLFOCUS);
      }
      return r;
    }
    default: break;
  }
  return CallWindowProcA(base, e, m, w, l);
}

LRESULT CALLBACK ComboProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Combo* c = Combos().Get(h);
  switch (m) {
    case WM_NCCREATE:
      // Scroll-bar styles are meant for the list: the field itself never shows one.
      SetWindowLongA(h, GWL_STYLE, GetWindowLongA(h, GWL_STYLE) & ~static_cast<LONG>(WS_VSCROLL | WS_HSCROLL));
      Combos().Make(h);
      return DefWindowProcA(h, m, w, l);
    case WM_NCDESTROY:
      if (c && c->list && IsWindow(c->list) && ComboType(h) != CBS_SIMPLE) DestroyWindow(c->list);
      Combos().Drop(h);
      return DefWindowProcA(h, m, w, l);
    default: break;
  }
  if (!c) return DefWindowProcA(h, m, w, l);
  auto forward = [&](UINT msg, WPARAM wp, LPARAM lp) { return c->list ? SendMessageA(c->list, msg, wp, lp) : CB_ERR; };
  switch (m) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
      DWORD type = static_cast<DWORD>(cs->style) & 3;
      bool simple = type == CBS_SIMPLE;
      c->dropHeight = std::max(0, cs->cy - (FontHeight(nullptr) + 8));
      if (c->dropHeight < 40) c->dropHeight = 100;
      DWORD lstyle = WS_VSCROLL | (simple ? (WS_CHILD | WS_VISIBLE | WS_BORDER) : (WS_POPUP | WS_BORDER));
      c->list = CreateWindowExA(simple ? 0 : WS_EX_TOOLWINDOW, "ComboLBox", "", lstyle, 0, 0, std::max(1, cs->cx), std::max(20, c->dropHeight),
                                simple ? h : GetAncestor(h, GA_ROOT), simple ? reinterpret_cast<HMENU>(1000) : nullptr, cs->hInstance, h);
      if (!c->list) return -1;
      if (type != CBS_DROPDOWNLIST) {
        DWORD es = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
        if (cs->style & CBS_UPPERCASE) es |= ES_UPPERCASE;
        if (cs->style & CBS_LOWERCASE) es |= ES_LOWERCASE;
        c->edit = CreateWindowExA(0, "EDIT", cs->lpszName ? cs->lpszName : "", es, 0, 0, 10, 10, h,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(KV_COMBO_EDIT_ID)), cs->hInstance, nullptr);
        c->editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(c->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ComboEditProc)));
      }
      LayoutCombo(h, *c);
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      // A drop-down combo keeps its field's height; a taller size asked of it is its list's.
      auto* wp = reinterpret_cast<WINDOWPOS*>(l);
      if (ComboType(h) != CBS_SIMPLE && c->fieldHeight > 0 && !(wp->flags & SWP_NOSIZE) && wp->cy != c->fieldHeight) {
        if (wp->cy - c->fieldHeight >= 40) c->dropHeight = wp->cy - c->fieldHeight;
        wp->cy = c->fieldHeight;
      }
      return DefWindowProcA(h, m, w, l);
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (c->dropped ? DLGC_WANTALLKEYS : 0);
    case WM_SETFONT:
      c->font = reinterpret_cast<HFONT>(w);
      if (c->list) SendMessageA(c->list, WM_SETFONT, w, l);
      if (c->edit) SendMessageA(c->edit, WM_SETFONT, w, l);
      LayoutCombo(h, *c);
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(c->font);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      PaintCombo(h, *c, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ENABLE:
      if (c->edit) EnableWindow(c->edit, static_cast<BOOL>(w));
      if (c->list && ComboType(h) == CBS_SIMPLE) EnableWindow(c->list, static_cast<BOOL>(w));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS:
      if (c->edit) {
        SetFocus(c->edit);
        SendMessageA(c->edit, EM_SETSEL, 0, -1);
        return 0;
      }
      if (!c->focus) {
        c->focus = true;
        InvalidateRect(h, nullptr, TRUE);
        NotifyParent(h, CBN_SETFOCUS);
      }
      return 0;
    case WM_KILLFOCUS: {
      HWND to = reinterpret_cast<HWND>(w);
      if (to == c->edit) return 0;
      if (c->focus) {
        c->focus = false;
        if (c->dropped) CloseUp(h, false);
        InvalidateRect(h, nullptr, TRUE);
        if (IsWindow(h)) NotifyParent(h, CBN_KILLFOCUS);
      }
      return 0;
    }
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: {
      if (!IsWindowEnabled(h)) return 0;
      if (c->edit) SetFocus(c->edit);
      else SetFocus(h);
      if (!IsWindow(h)) return 0;
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      RECT b = ButtonRect(h);
      if (ComboType(h) == CBS_DROPDOWNLIST || PtInRect(&b, p)) {
        if (c->dropped) {
          CloseUp(h, false);
        } else {
          DropDown(h, *c);
          if (List* L = Lists().Get(c->list)) L->pressOpened = true;
        }
      }
      return 0;
    }
    case WM_KEYDOWN: case WM_SYSKEYDOWN:
      if (ComboKey(h, *c, static_cast<UINT>(w))) return 0;
      return DefWindowProcA(h, m, w, l);
    case WM_CHAR:
      if (ComboType(h) == CBS_DROPDOWNLIST && w >= ' ') {
        List* L = Lists().Get(c->list);
        char s[2] = {static_cast<char>(w), 0};
        int i = L ? FindString(c->list, *L, L->cur, s, false) : -1;
        if (i >= 0 && i != L->cur) {
          SetCur(c->list, *L, i, false);
          NotifyParent(h, CBN_SELCHANGE);
        }
      }
      return 0;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(l) == c->edit && c->edit) {
        if (HIWORD(w) == EN_CHANGE) NotifyParent(h, CBN_EDITCHANGE);
        else if (HIWORD(w) == EN_UPDATE) NotifyParent(h, CBN_EDITUPDATE);
        return 0;
      }
      if (reinterpret_cast<HWND>(l) == c->list) {
        if (HIWORD(w) == LBN_SELCHANGE && ComboType(h) == CBS_SIMPLE) NotifyParent(h, CBN_SELCHANGE);
        if (HIWORD(w) == LBN_DBLCLK) NotifyParent(h, CBN_DBLCLK);
        return 0;
      }
      return 0;
    case WM_SETTEXT: {
      if (c->edit) return SetWindowTextA(c->edit, reinterpret_cast<LPCSTR>(l));
      List* L = Lists().Get(c->list);
      if (!L) return CB_ERR;
      int i = FindString(c->list, *L, -1, reinterpret_cast<const char*>(l), true);
      if (i < 0) return CB_ERR;
      SetCur(c->list, *L, i, false);
      return TRUE;
    }
    case WM_GETTEXT: {
      if (c->edit) return SendMessageA(c->edit, m, w, l);
      char* buf = reinterpret_cast<char*>(l);
      if (!buf || !w) return 0;
      List* L = Lists().Get(c->list);
      std::string t = L && L->cur >= 0 && L->cur < Count(*L) && HasStrings(c->list, *L) ? L->items[static_cast<size_t>(L->cur)].text : "";
      size_t n = std::min(t.size(), static_cast<size_t>(w - 1));
      std::memcpy(buf, t.data(), n);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      if (c->edit) return SendMessageA(c->edit, m, w, l);
      List* L = Lists().Get(c->list);
      return L && L->cur >= 0 && L->cur < Count(*L) ? static_cast<LRESULT>(L->items[static_cast<size_t>(L->cur)].text.size()) : 0;
    }
    case CB_ADDSTRING: return forward(LB_ADDSTRING, w, l);
    case CB_INSERTSTRING: return forward(LB_INSERTSTRING, w, l);
    case CB_DELETESTRING: {
      LRESULT r = forward(LB_DELETESTRING, w, l);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case CB_RESETCONTENT:
      forward(LB_RESETCONTENT, 0, 0);
      if (c->edit) SetWindowTextA(c->edit, "");
      InvalidateRect(h, nullptr, TRUE);
      return CB_OKAY;
    case CB_GETCOUNT: return forward(LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL: return forward(LB_GETCURSEL, 0, 0);
    case CB_SETCURSEL: {
      LRESULT r = forward(LB_SETCURSEL, w, 0);
      if (r < 0 && c->edit) SetWindowTextA(c->edit, "");
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case CB_GETLBTEXT: return forward(LB_GETTEXT, w, l);
    case CB_GETLBTEXTLEN: return forward(LB_GETTEXTLEN, w, 0);
    case CB_GETITEMDATA: return forward(LB_GETITEMDATA, w, 0);
    case CB_SETITEMDATA: return forward(LB_SETITEMDATA, w, l);
    case CB_FINDSTRING: return forward(LB_FINDSTRING, w, l);
    case CB_FINDSTRINGEXACT: return forward(LB_FINDSTRINGEXACT, w, l);
    case CB_SELECTSTRING: {
      LRESULT r = forward(LB_SELECTSTRING, w, l);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case CB_SETITEMHEIGHT:
      if (static_cast<int>(static_cast<INT_PTR>(w)) == -1) {
        c->fieldHeight = std::max(1, static_cast<int>(l)) + 8;
        RECT wr;
        GetWindowRect(h, &wr);
        if (ComboType(h) != CBS_SIMPLE) SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left, c->fieldHeight, SWP_NOMOVE | SWP_NOZORDER);
        return 0;
      }
      return forward(LB_SETITEMHEIGHT, w, l);
    case CB_GETITEMHEIGHT:
      if (static_cast<int>(static_cast<INT_PTR>(w)) == -1) return c->fieldHeight - 8;
      return forward(LB_GETITEMHEIGHT, w, 0);
    case CB_SHOWDROPDOWN:
      if (w) DropDown(h, *c);
      else CloseUp(h, false);
      return TRUE;
    case CB_GETDROPPEDSTATE: return c->dropped;
    case CB_GETDROPPEDCONTROLRECT: {
      if (RECT* r = reinterpret_cast<RECT*>(l)) {
        GetWindowRect(h, r);
        r->bottom += c->dropHeight;
      }
      return TRUE;
    }
    case CB_SETEXTENDEDUI: c->extendedUI = w != 0; return CB_OKAY;
    case CB_GETEXTENDEDUI: return c->extendedUI;
    case CB_SETDROPPEDWIDTH: c->droppedWidth = static_cast<int>(w); return c->droppedWidth;
    case CB_GETDROPPEDWIDTH: {
      RECT wr;
      GetWindowRect(h, &wr);
      return std::max<LONG>(wr.right - wr.left, c->droppedWidth);
    }
    case CB_LIMITTEXT: return c->edit ? (SendMessageA(c->edit, EM_LIMITTEXT, w, 0), TRUE) : CB_ERR;
    case CB_GETEDITSEL: return c->edit ? SendMessageA(c->edit, EM_GETSEL, w, l) : CB_ERR;
    case CB_SETEDITSEL: return c->edit ? (SendMessageA(c->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<SHORT>(LOWORD(l))), static_cast<SHORT>(HIWORD(l))), TRUE) : CB_ERR;
    case WM_SIZE:
      if (ComboType(h) == CBS_SIMPLE) LayoutCombo(h, *c);
      else if (c->edit) {
        RECT b = ButtonRect(h);
        MoveWindow(c->edit, 3, 3, std::max<LONG>(1, b.left - 4), std::max(1, static_cast<int>(HIWORD(l)) - 6), TRUE);
      }
      return 0;
    default: return DefWindowProcA(h, m, w, l);
  }
}

}  // namespace

void RegisterListClasses() {
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS | CS_PARENTDC;
  wc.lpfnWndProc = ListProc;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "LISTBOX";
  RegisterClassA(&wc);
  wc.style = CS_DBLCLKS | CS_SAVEBITS;
  wc.lpszClassName = "ComboLBox";
  RegisterClassA(&wc);
  wc.style = CS_DBLCLKS | CS_PARENTDC;
  wc.lpfnWndProc = ComboProc;
  wc.lpszClassName = "COMBOBOX";
  RegisterClassA(&wc);
}

}  // namespace kv::ui
