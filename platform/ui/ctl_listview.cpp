// The list view in report style (a header row of columns, rows of items with sub-item texts and
// small images) or in icon style (large images with their labels below, in rows that wrap at the
// window's width); check boxes in front of the items; single or multiple selection, sorting
// through the caller's comparison, and the notifications of clicks, selection changes and drags.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/commctrl.h"
#include "platform/ui/internal/controls.h"
#include "platform/ui/wndapi.h"

namespace {

using kv::ui::ControlStates;

struct LvColumn {
  std::string text;
  int width = 100;
  int fmt = LVCFMT_LEFT;
};

// An item's texts ([0] the item, then sub-items). The first columns live in the item itself: a
// list of many rows is filled and emptied without a heap block per row (short texts stay inside
// their strings too).
class ItemTexts {
 public:
  std::size_t size() const { return m_count; }
  std::string& operator[](std::size_t i) { return i < kInline ? m_inline[i] : m_more[i - kInline]; }
  const std::string& operator[](std::size_t i) const { return i < kInline ? m_inline[i] : m_more[i - kInline]; }
  void resize(std::size_t n) {
    for (std::size_t i = n; i < std::min(m_count, kInline); ++i) m_inline[i].clear();
    m_more.resize(n > kInline ? n - kInline : 0);
    m_count = n;
  }
  void erase(std::size_t at) {
    for (std::size_t i = at; i + 1 < m_count; ++i) (*this)[i] = std::move((*this)[i + 1]);
    resize(m_count - 1);
  }

 private:
  static constexpr std::size_t kInline = 3;
  std::string m_inline[kInline];
  std::vector<std::string> m_more;
  std::size_t m_count = 0;
};

struct LvItem {
  ItemTexts texts;
  std::uint32_t callbacks = 0;     // bit n: the text of column n comes from LVN_GETDISPINFO
  int image = -1;
  LPARAM param = 0;
  UINT state = 0;
};

struct ListState {
  std::vector<LvColumn> columns;
  std::vector<LvItem> items;
  HIMAGELIST small = nullptr, normal = nullptr, stateList = nullptr;
  DWORD exStyle = 0;
  int top = 0;  // first row shown
  int anchor = -1;
  int pressItem = -1;
  POINT pressAt{0, 0};
  bool pressHeader = false;
  HFONT font = nullptr;
  // Off between WM_SETREDRAW FALSE and TRUE: a refill of many items repaints once, at the end.
  bool redraw = true;
};

ControlStates<ListState>& Lists() {
  static auto* s = new ControlStates<ListState>;
  return *s;
}

LRESULT Notify(HWND h, NMHDR& hdr, UINT code) { return kv::ui::SendNotify(h, hdr, code); }

HFONT FontOf(const ListState& s) { return s.font ? s.font : kv::ui::DefaultControlFont(); }

int TextHeight(HWND h, const ListState& s) { return kv::ui::FontHeight(h, FontOf(s)); }

bool IconView(HWND h) { return (GetWindowLongA(h, GWL_STYLE) & LVS_TYPEMASK) == LVS_ICON; }

int HeaderHeight(HWND h, const ListState& s) {
  if ((GetWindowLongA(h, GWL_STYLE) & LVS_NOCOLUMNHEADER) || IconView(h)) return 0;
  return TextHeight(h, s) + 6;
}

int RowHeight(HWND h, const ListState& s) {
  int rh = TextHeight(h, s) + 4;
  int cx = 0, cy = 0;
  if (s.small && ImageList_GetIconSize(s.small, &cx, &cy)) rh = std::max(rh, cy + 2);
  return rh;
}

constexpr int kCheckSize = 13;

bool HasChecks(const ListState& s) { return (s.exStyle & LVS_EX_CHECKBOXES) != 0; }
bool Checked(const LvItem& it) { return ((it.state & LVIS_STATEIMAGEMASK) >> 12) == 2; }

// Icon view: every item has a cell of one size, side by side in rows as wide as the window.
struct IconGrid {
  int cellWidth, cellHeight, perRow, iconWidth, iconHeight, textHeight;
};

IconGrid IconLayout(HWND h, const ListState& s) {
  IconGrid g{};
  g.iconWidth = g.iconHeight = 32;
  if (s.normal) ImageList_GetIconSize(s.normal, &g.iconWidth, &g.iconHeight);
  g.textHeight = TextHeight(h, s);
  g.cellWidth = std::max(75, g.iconWidth + 16);
  g.cellHeight = 4 + g.iconHeight + 4 + 2 * g.textHeight + 4;
  RECT c;
  GetClientRect(h, &c);
  g.perRow = std::max(1, static_cast<int>(c.right) / g.cellWidth);
  return g;
}

RECT IconCell(HWND h, const ListState& s, int item) {
  IconGrid g = IconLayout(h, s);
  int row = item / g.perRow - s.top, col = item % g.perRow;
  return RECT{col * g.cellWidth, row * g.cellHeight, (col + 1) * g.cellWidth, (row + 1) * g.cellHeight};
}

RECT IconImageRect(HWND h, const ListState& s, int item) {
  IconGrid g = IconLayout(h, s);
  RECT cell = IconCell(h, s, item);
  int left = cell.left + (g.cellWidth - g.iconWidth) / 2;
  return RECT{left, cell.top + 4, left + g.iconWidth, cell.top + 4 + g.iconHeight};
}

RECT IconLabelRect(HWND h, const ListState& s, int item) {
  IconGrid g = IconLayout(h, s);
  RECT cell = IconCell(h, s, item);
  int top = cell.top + 4 + g.iconHeight + 4;
  return RECT{cell.left + 2, top, cell.right - 2, top + 2 * g.textHeight};
}

int ColumnLeft(const ListState& s, int col) {
  int x = 0;
  for (int i = 0; i < col && i < static_cast<int>(s.columns.size()); ++i) x += s.columns[i].width;
  return x;
}

RECT RowRect(HWND h, const ListState& s, int item) {
  RECT c;
  GetClientRect(h, &c);
  int rh = RowHeight(h, s);
  int y = HeaderHeight(h, s) + (item - s.top) * rh;
  int width = std::max<int>(ColumnLeft(s, static_cast<int>(s.columns.size())), c.right);
  return RECT{0, y, width, y + rh};
}

RECT CheckRect(HWND h, const ListState& s, int item) {
  if (IconView(h)) {
    RECT icon = IconImageRect(h, s, item);
    return RECT{icon.left - kCheckSize - 2, icon.bottom - kCheckSize, icon.left - 2, icon.bottom};
  }
  RECT row = RowRect(h, s, item);
  int top = row.top + (row.bottom - row.top - kCheckSize) / 2;
  return RECT{row.left + 3, top, row.left + 3 + kCheckSize, top + kCheckSize};
}

std::string ItemText(HWND h, ListState& s, int item, int sub) {
  LvItem& it = s.items[static_cast<size_t>(item)];
  if (sub >= 0 && sub < 32 && (it.callbacks >> sub) & 1u) {
    NMLVDISPINFOA di{};
    char buf[260] = {};
    di.item.mask = LVIF_TEXT;
    di.item.iItem = item;
    di.item.iSubItem = sub;
    di.item.pszText = buf;
    di.item.cchTextMax = sizeof buf;
    di.item.lParam = it.param;
    Notify(h, di.hdr, LVN_GETDISPINFOA);
    return di.item.pszText ? std::string(di.item.pszText, strnlen(di.item.pszText, 4096)) : std::string();
  }
  return sub < static_cast<int>(it.texts.size()) ? it.texts[static_cast<size_t>(sub)] : std::string();
}

// Changes an item's state with LVN_ITEMCHANGING / LVN_ITEMCHANGED; false when refused.
bool SetState(HWND h, ListState& s, int item, UINT state, UINT mask) {
  if (item < 0 || item >= static_cast<int>(s.items.size())) return false;
  UINT old = s.items[static_cast<size_t>(item)].state;
  UINT now = (old & ~mask) | (state & mask);
  if (now == old) return true;
  NMLISTVIEW nm{};
  nm.iItem = item;
  nm.uChanged = LVIF_STATE;
  nm.uOldState = old;
  nm.uNewState = now;
  nm.lParam = s.items[static_cast<size_t>(item)].param;
  if (Notify(h, nm.hdr, LVN_ITEMCHANGING)) return false;
  ListState* again = Lists().Get(h);
  if (!again || item >= static_cast<int>(again->items.size())) return false;
  // One item has the focus: the one that had it loses it first (and says so).
  if ((now & LVIS_FOCUSED) && !(old & LVIS_FOCUSED))
    for (size_t i = 0; i < again->items.size(); ++i)
      if (static_cast<int>(i) != item && (again->items[i].state & LVIS_FOCUSED)) {
        SetState(h, *again, static_cast<int>(i), 0, LVIS_FOCUSED);
        again = Lists().Get(h);
        if (!again || item >= static_cast<int>(again->items.size())) return false;
      }
  again->items[static_cast<size_t>(item)].state = now;
  NMLISTVIEW done = nm;
  Notify(h, done.hdr, LVN_ITEMCHANGED);
  InvalidateRect(h, nullptr, TRUE);
  return true;
}

void SetStateAll(HWND h, ListState& s, UINT state, UINT mask) {
  for (size_t i = 0; i < s.items.size(); ++i) {
    ListState* again = Lists().Get(h);
    if (!again || i >= again->items.size()) return;
    SetState(h, *again, static_cast<int>(i), state, mask);
  }
}

int HitIcon(HWND h, const ListState& s, POINT p, UINT* flags) {
  if (flags) *flags = LVHT_NOWHERE;
  IconGrid g = IconLayout(h, s);
  if (p.x < 0 || p.y < 0 || p.x >= g.perRow * g.cellWidth) return -1;
  int item = (s.top + p.y / g.cellHeight) * g.perRow + p.x / g.cellWidth;
  if (item < 0 || item >= static_cast<int>(s.items.size())) return -1;
  RECT icon = IconImageRect(h, s, item), label = IconLabelRect(h, s, item), box = CheckRect(h, s, item);
  if (HasChecks(s) && PtInRect(&box, p)) {
    if (flags) *flags = LVHT_ONITEMSTATEICON;
    return item;
  }
  if (PtInRect(&icon, p)) {
    if (flags) *flags = LVHT_ONITEMICON;
    return item;
  }
  if (PtInRect(&label, p)) {
    if (flags) *flags = LVHT_ONITEMLABEL;
    return item;
  }
  return -1;
}

int HitItem(HWND h, const ListState& s, POINT p, UINT* flags) {
  if (IconView(h)) return HitIcon(h, s, p, flags);
  int hh = HeaderHeight(h, s), rh = RowHeight(h, s);
  if (p.y < hh) {
    if (flags) *flags = LVHT_NOWHERE;
    return -1;
  }
  int item = s.top + (p.y - hh) / std::max(1, rh);
  int width = ColumnLeft(s, static_cast<int>(s.columns.size()));
  if (item < 0 || item >= static_cast<int>(s.items.size()) || p.x >= width || p.x < 0) {
    if (flags) *flags = LVHT_NOWHERE;
    return -1;
  }
  if (flags) {
    RECT box = CheckRect(h, s, item);
    *flags = HasChecks(s) && PtInRect(&box, p) ? LVHT_ONITEMSTATEICON : LVHT_ONITEMLABEL;
  }
  return item;
}

void DrawCheck(HDC dc, RECT box, bool checked) {
  DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (checked ? DFCS_CHECKED : 0u));
}

void PaintIcons(HWND h, ListState& s, HDC dc, const RECT& c, bool focused, bool showSel) {
  IconGrid g = IconLayout(h, s);
  for (int i = s.top * g.perRow; i < static_cast<int>(s.items.size()); ++i) {
    RECT cell = IconCell(h, s, i);
    if (cell.top >= c.bottom) break;
    const LvItem& it = s.items[static_cast<size_t>(i)];
    bool selected = (it.state & LVIS_SELECTED) && showSel;
    RECT icon = IconImageRect(h, s, i);
    if (s.normal && it.image >= 0) ImageList_Draw(s.normal, it.image, dc, icon.left, icon.top, selected && focused ? ILD_SELECTED : ILD_TRANSPARENT);
    if (HasChecks(s)) DrawCheck(dc, CheckRect(h, s, i), Checked(it));
    std::string t = ItemText(h, s, i, 0);
    RECT label = IconLabelRect(h, s, i);
    // The label's own width, centred under the icon; two lines at most.
    RECT measure{0, 0, label.right - label.left, 0};
    DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &measure, DT_CALCRECT | DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    int w = std::min<int>(measure.right, label.right - label.left);
    int hgt = std::min<int>(measure.bottom, label.bottom - label.top);
    RECT text{label.left + (label.right - label.left - w) / 2, label.top, 0, label.top + hgt};
    text.right = text.left + w;
    RECT band = text;
    InflateRect(&band, 2, 1);
    if (selected) FillRect(dc, &band, GetSysColorBrush(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(selected && focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &text, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
    if ((it.state & LVIS_FOCUSED) && focused) DrawFocusRect(dc, &band);
  }
}

void Paint(HWND h, ListState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT c;
  GetClientRect(h, &c);
  FillRect(dc, &c, GetSysColorBrush(COLOR_WINDOW));
  HGDIOBJ oldFont = SelectObject(dc, FontOf(s));
  SetBkMode(dc, TRANSPARENT);
  int hh = HeaderHeight(h, s);
  bool focused = GetFocus() == h;
  bool showSel = focused || (GetWindowLongA(h, GWL_STYLE) & LVS_SHOWSELALWAYS);
  int icx = 0, icy = 0;
  if (s.small) ImageList_GetIconSize(s.small, &icx, &icy);
  if (IconView(h)) {
    PaintIcons(h, s, dc, c, focused, showSel);
    SelectObject(dc, oldFont);
    EndPaint(h, &ps);
    return;
  }
  for (int i = s.top; i < static_cast<int>(s.items.size()); ++i) {
    RECT row = RowRect(h, s, i);
    if (row.top >= c.bottom) break;
    bool selected = (s.items[static_cast<size_t>(i)].state & LVIS_SELECTED) && showSel;
    if (selected) {
      RECT band = row;
      if (!(s.exStyle & LVS_EX_FULLROWSELECT) && !s.columns.empty()) band.right = s.columns[0].width;
      FillRect(dc, &band, GetSysColorBrush(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    }
    for (size_t col = 0; col < std::max<size_t>(1, s.columns.size()); ++col) {
      int left = ColumnLeft(s, static_cast<int>(col));
      int width = col < s.columns.size() ? s.columns[col].width : c.right;
      RECT cell{left + 4, row.top, left + width - 4, row.bottom};
      if (col == 0 && HasChecks(s)) {
        DrawCheck(dc, CheckRect(h, s, i), Checked(s.items[static_cast<size_t>(i)]));
        cell.left += kCheckSize + 4;
        left += kCheckSize + 4;
      }
      if (col == 0 && s.small && s.items[static_cast<size_t>(i)].image >= 0) {
        ImageList_Draw(s.small, s.items[static_cast<size_t>(i)].image, dc, left + 2, row.top + (row.bottom - row.top - icy) / 2, ILD_TRANSPARENT);
        cell.left += icx + 2;
      }
      bool inBand = selected && (col == 0 || (s.exStyle & LVS_EX_FULLROWSELECT));
      SetTextColor(dc, GetSysColor(inBand && focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      std::string t = ItemText(h, s, i, static_cast<int>(col));
      UINT align = col < s.columns.size() && (s.columns[col].fmt & LVCFMT_RIGHT) ? DT_RIGHT : col < s.columns.size() && (s.columns[col].fmt & LVCFMT_CENTER) ? DT_CENTER : DT_LEFT;
      DrawTextA(dc, t.c_str(), static_cast<int>(t.size()), &cell, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if (s.exStyle & LVS_EX_GRIDLINES) {
      RECT line{0, row.bottom - 1, row.right, row.bottom};
      FillRect(dc, &line, GetSysColorBrush(COLOR_BTNFACE));
    }
    if ((s.items[static_cast<size_t>(i)].state & LVIS_FOCUSED) && focused) {
      RECT f = row;
      DrawFocusRect(dc, &f);
    }
  }
  if (hh > 0) {
    RECT header{0, 0, c.right, hh};
    FillRect(dc, &header, GetSysColorBrush(COLOR_BTNFACE));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (size_t col = 0; col < s.columns.size(); ++col) {
      int left = ColumnLeft(s, static_cast<int>(col));
      RECT cell{left, 0, left + s.columns[col].width, hh};
      DrawEdge(dc, &cell, EDGE_RAISED, BF_RECT);
      RECT text{cell.left + 5, 0, cell.right - 5, hh};
      DrawTextA(dc, s.columns[col].text.c_str(), static_cast<int>(s.columns[col].text.size()), &text,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
  }
  SelectObject(dc, oldFont);
  EndPaint(h, &ps);
}

void FillItem(HWND h, ListState& s, LVITEMA& out) {
  if (out.iItem < 0 || out.iItem >= static_cast<int>(s.items.size())) return;
  LvItem& it = s.items[static_cast<size_t>(out.iItem)];
  if ((out.mask & LVIF_TEXT) && out.pszText && out.cchTextMax > 0) {
    std::string t = ItemText(h, s, out.iItem, out.iSubItem);
    size_t n = std::min<size_t>(t.size(), static_cast<size_t>(out.cchTextMax - 1));
    std::memcpy(out.pszText, t.data(), n);
    out.pszText[n] = 0;
  }
  if (out.mask & LVIF_IMAGE) out.iImage = it.image;
  if (out.mask & LVIF_PARAM) out.lParam = it.param;
  if (out.mask & LVIF_STATE) out.state = it.state & out.stateMask;
}

// Sets what the record names; text of sub-items too.
bool ApplyItem(HWND h, ListState& s, const LVITEMA& in) {
  if (in.iItem < 0 || in.iItem >= static_cast<int>(s.items.size())) return false;
  LvItem& it = s.items[static_cast<size_t>(in.iItem)];
  if (in.mask & LVIF_TEXT) {
    const std::uint32_t bit = in.iSubItem >= 0 && in.iSubItem < 32 ? 1u << in.iSubItem : 0u;
    if (in.pszText == LPSTR_TEXTCALLBACKA && bit != 0) {
      it.callbacks |= bit;
    } else {
      if (static_cast<int>(it.texts.size()) <= in.iSubItem) it.texts.resize(static_cast<size_t>(in.iSubItem) + 1);
      it.texts[static_cast<size_t>(in.iSubItem)] = in.pszText && in.pszText != LPSTR_TEXTCALLBACKA ? in.pszText : "";
      it.callbacks &= ~bit;
    }
  }
  if (in.iSubItem != 0) {
    if (s.redraw) InvalidateRect(h, nullptr, TRUE);
    return true;
  }
  if (in.mask & LVIF_IMAGE) it.image = in.iImage;
  if (in.mask & LVIF_PARAM) it.param = in.lParam;
  if (s.redraw) InvalidateRect(h, nullptr, TRUE);
  if (in.mask & LVIF_STATE) return SetState(h, s, in.iItem, in.state, in.stateMask);
  return true;
}

void ToggleCheck(HWND h, ListState& s, int item) {
  if (item < 0 || item >= static_cast<int>(s.items.size())) return;
  bool now = Checked(s.items[static_cast<size_t>(item)]);
  SetState(h, s, item, INDEXTOSTATEIMAGEMASK(now ? 1 : 2), LVIS_STATEIMAGEMASK);
}

void ClickItem(HWND h, ListState& s, int item, UINT keys) {
  bool single = GetWindowLongA(h, GWL_STYLE) & LVS_SINGLESEL;
  if (item < 0) {
    if (!(keys & MK_CONTROL)) SetStateAll(h, s, 0, LVIS_SELECTED);
    return;
  }
  if (!single && (keys & MK_CONTROL)) {
    UINT now = s.items[static_cast<size_t>(item)].state & LVIS_SELECTED;
    SetState(h, s, item, (now ? 0 : LVIS_SELECTED) | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    s.anchor = item;
    return;
  }
  if (!single && (keys & MK_SHIFT) && s.anchor >= 0) {
    int lo = std::min(s.anchor, item), hi = std::max(s.anchor, item);
    for (int i = 0; i < static_cast<int>(s.items.size()); ++i) {
      ListState* again = Lists().Get(h);
      if (!again || i >= static_cast<int>(again->items.size())) return;
      SetState(h, *again, i, (i >= lo && i <= hi) ? LVIS_SELECTED : 0, LVIS_SELECTED);
    }
    if (ListState* again = Lists().Get(h)) SetState(h, *again, item, LVIS_FOCUSED, LVIS_FOCUSED);
    return;
  }
  // A plain click: the others lose the selection first, then the item takes it.
  for (int i = 0; i < static_cast<int>(s.items.size()); ++i) {
    ListState* again = Lists().Get(h);
    if (!again || i >= static_cast<int>(again->items.size())) return;
    if (i != item) SetState(h, *again, i, 0, LVIS_SELECTED);
  }
  if (ListState* again = Lists().Get(h)) {
    SetState(h, *again, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    again->anchor = item;
  }
}

void Activate(HWND h, UINT code, int item, POINT p, UINT keys) {
  NMITEMACTIVATE nm{};
  nm.iItem = item;
  nm.ptAction = p;
  nm.uKeyFlags = keys;
  Notify(h, nm.hdr, code);
}

LRESULT CALLBACK ListViewProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  ListState* s = Lists().ForMessage(h, m);
  if (!s) return DefWindowProcA(h, m, w, l);
  switch (m) {
    case WM_PAINT: Paint(h, *s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETREDRAW: {
      s->redraw = w != 0;
      const LRESULT done = DefWindowProcA(h, m, w, l);
      if (w != 0) InvalidateRect(h, nullptr, TRUE);
      return done;
    }
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(w);
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      InvalidateRect(h, nullptr, TRUE);
      NMHDR hdr{};
      Notify(h, hdr, m == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
      return 0;
    }
    case LVM_SETIMAGELIST: {
      HIMAGELIST* slot = w == LVSIL_SMALL ? &s->small : w == LVSIL_STATE ? &s->stateList : &s->normal;
      HIMAGELIST old = *slot;
      *slot = reinterpret_cast<HIMAGELIST>(l);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETITEMCOUNT: return static_cast<LRESULT>(s->items.size());
    case LVM_INSERTCOLUMNA: {
      auto* col = reinterpret_cast<const LVCOLUMNA*>(l);
      if (!col) return -1;
      LvColumn c;
      if ((col->mask & LVCF_TEXT) && col->pszText) c.text = col->pszText;
      if (col->mask & LVCF_WIDTH) c.width = std::max(0, col->cx);
      if (col->mask & LVCF_FMT) c.fmt = col->fmt;
      size_t at = std::min<size_t>(static_cast<size_t>(std::max<WPARAM>(0, w)), s->columns.size());
      s->columns.insert(s->columns.begin() + static_cast<std::ptrdiff_t>(at), c);
      InvalidateRect(h, nullptr, TRUE);
      return static_cast<LRESULT>(at);
    }
    case LVM_GETCOLUMNA:
    case LVM_SETCOLUMNA: {
      auto* col = reinterpret_cast<LVCOLUMNA*>(l);
      if (!col || w >= s->columns.size()) return FALSE;
      LvColumn& c = s->columns[w];
      if (m == LVM_SETCOLUMNA) {
        if ((col->mask & LVCF_TEXT) && col->pszText) c.text = col->pszText;
        if (col->mask & LVCF_WIDTH) c.width = std::max(0, col->cx);
        if (col->mask & LVCF_FMT) c.fmt = col->fmt;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
      }
      if (col->mask & LVCF_WIDTH) col->cx = c.width;
      if (col->mask & LVCF_FMT) col->fmt = c.fmt;
      if ((col->mask & LVCF_TEXT) && col->pszText && col->cchTextMax > 0) {
        size_t n = std::min<size_t>(c.text.size(), static_cast<size_t>(col->cchTextMax - 1));
        std::memcpy(col->pszText, c.text.data(), n);
        col->pszText[n] = 0;
      }
      return TRUE;
    }
    case LVM_DELETECOLUMN:
      if (w >= s->columns.size()) return FALSE;
      s->columns.erase(s->columns.begin() + static_cast<std::ptrdiff_t>(w));
      for (LvItem& it : s->items)
        if (w < it.texts.size() && w > 0) it.texts.erase(w);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_GETCOLUMNWIDTH: return w < s->columns.size() ? s->columns[w].width : 0;
    case LVM_SETCOLUMNWIDTH:
      if (w >= s->columns.size()) return FALSE;
      s->columns[w].width = std::max(0, static_cast<int>(static_cast<short>(LOWORD(l))));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_INSERTITEMA: {
      auto* in = reinterpret_cast<const LVITEMA*>(l);
      if (!in || in->iSubItem != 0) return -1;
      size_t at = std::min<size_t>(static_cast<size_t>(std::max(0, in->iItem)), s->items.size());
      s->items.insert(s->items.begin() + static_cast<std::ptrdiff_t>(at), LvItem{});
      LVITEMA copy = *in;
      copy.iItem = static_cast<int>(at);
      UINT stateBits = copy.mask & LVIF_STATE ? copy.state & copy.stateMask : 0;
      copy.mask &= ~LVIF_STATE;
      ApplyItem(h, *s, copy);
      if (HasChecks(*s) && !(stateBits & LVIS_STATEIMAGEMASK)) stateBits |= INDEXTOSTATEIMAGEMASK(1);
      s->items[at].state = stateBits;
      if (s->anchor >= static_cast<int>(at)) ++s->anchor;
      NMLISTVIEW nm{};
      nm.iItem = static_cast<int>(at);
      // A refill with the redraw off announces no item: the parent asked for one update at the end.
      if (s->redraw) Notify(h, nm.hdr, LVN_INSERTITEM);
      return static_cast<LRESULT>(at);
    }
    case LVM_SETITEMA: {
      auto* in = reinterpret_cast<const LVITEMA*>(l);
      return in && ApplyItem(h, *s, *in);
    }
    case LVM_GETITEMA: {
      auto* out = reinterpret_cast<LVITEMA*>(l);
      if (!out || out->iItem < 0 || out->iItem >= static_cast<int>(s->items.size())) return FALSE;
      FillItem(h, *s, *out);
      return TRUE;
    }
    case LVM_SETITEMTEXTA: {
      auto* in = reinterpret_cast<const LVITEMA*>(l);
      if (!in) return FALSE;
      LVITEMA copy = *in;
      copy.iItem = static_cast<int>(w);
      copy.mask = LVIF_TEXT;
      return ApplyItem(h, *s, copy);
    }
    case LVM_GETITEMTEXTA: {
      auto* out = reinterpret_cast<LVITEMA*>(l);
      if (!out || static_cast<size_t>(w) >= s->items.size() || !out->pszText || out->cchTextMax <= 0) return 0;
      out->iItem = static_cast<int>(w);
      out->mask = LVIF_TEXT;
      FillItem(h, *s, *out);
      return static_cast<LRESULT>(std::strlen(out->pszText));
    }
    case LVM_DELETEITEM: {
      if (w >= s->items.size()) return FALSE;
      NMLISTVIEW nm{};
      nm.iItem = static_cast<int>(w);
      nm.lParam = s->items[w].param;
      Notify(h, nm.hdr, LVN_DELETEITEM);
      ListState* again = Lists().Get(h);
      if (!again || w >= again->items.size()) return FALSE;
      again->items.erase(again->items.begin() + static_cast<std::ptrdiff_t>(w));
      if (again->anchor >= static_cast<int>(again->items.size())) again->anchor = -1;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_DELETEALLITEMS: {
      NMLISTVIEW nm{};
      nm.iItem = -1;
      // Unless the parent declines the per-item notifications, each item is announced.
      bool each = !Notify(h, nm.hdr, LVN_DELETEALLITEMS);
      for (size_t i = 0; each && i < s->items.size(); ++i) {
        NMLISTVIEW one{};
        one.iItem = static_cast<int>(i);
        one.lParam = s->items[i].param;
        Notify(h, one.hdr, LVN_DELETEITEM);
      }
      if (ListState* again = Lists().Get(h)) again->items.clear(), again->top = 0, again->anchor = -1;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_GETNEXTITEM: {
      int start = static_cast<int>(w);
      UINT flags = LOWORD(l);
      for (int i = start + 1; i < static_cast<int>(s->items.size()); ++i) {
        UINT st = s->items[static_cast<size_t>(i)].state;
        if ((flags & LVNI_SELECTED) && !(st & LVIS_SELECTED)) continue;
        if ((flags & LVNI_FOCUSED) && !(st & LVIS_FOCUSED)) continue;
        return i;
      }
      return -1;
    }
    case LVM_SETITEMSTATE: {
      auto* in = reinterpret_cast<const LVITEMA*>(l);
      if (!in) return FALSE;
      if (static_cast<int>(w) == -1) {
        SetStateAll(h, *s, in->state, in->stateMask);
        return TRUE;
      }
      return SetState(h, *s, static_cast<int>(w), in->state, in->stateMask);
    }
    case LVM_GETITEMSTATE: return w < s->items.size() ? s->items[w].state & static_cast<UINT>(l) : 0;
    case LVM_GETSELECTEDCOUNT: return std::count_if(s->items.begin(), s->items.end(), [](const LvItem& i) { return (i.state & LVIS_SELECTED) != 0; });
    case LVM_SORTITEMS: {
      auto fn = reinterpret_cast<PFNLVCOMPARE>(l);
      if (!fn) return FALSE;
      LPARAM sortParam = static_cast<LPARAM>(w);
      std::stable_sort(s->items.begin(), s->items.end(), [&](const LvItem& a, const LvItem& b) { return fn(a.param, b.param, sortParam) < 0; });
      s->anchor = -1;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(l);
      if (!r || w >= s->items.size()) return FALSE;
      int code = r->left;
      if (IconView(h)) {
        RECT icon = IconImageRect(h, *s, static_cast<int>(w)), label = IconLabelRect(h, *s, static_cast<int>(w));
        if (code == LVIR_ICON) *r = icon;
        else if (code == LVIR_LABEL) *r = label;
        else UnionRect(r, &icon, &label);
        return TRUE;
      }
      *r = RowRect(h, *s, static_cast<int>(w));
      int first = s->columns.empty() ? r->right : s->columns[0].width;
      int icx = 0, icy = 0;
      if (s->small) ImageList_GetIconSize(s->small, &icx, &icy);
      if (code == LVIR_ICON) r->left += 2, r->right = r->left + icx;
      else if (code == LVIR_LABEL) r->left += s->small ? icx + 2 : 0, r->right = first;
      return TRUE;
    }
    case LVM_HITTEST: {
      auto* hi = reinterpret_cast<LVHITTESTINFO*>(l);
      if (!hi) return -1;
      hi->iItem = HitItem(h, *s, hi->pt, &hi->flags);
      hi->iSubItem = 0;
      for (size_t c = 0; c < s->columns.size(); ++c)
        if (hi->pt.x >= ColumnLeft(*s, static_cast<int>(c))) hi->iSubItem = static_cast<int>(c);
      return hi->iItem;
    }
    case LVM_ENSUREVISIBLE: {
      int item = static_cast<int>(w);
      if (item < 0 || item >= static_cast<int>(s->items.size())) return FALSE;
      RECT c;
      GetClientRect(h, &c);
      if (IconView(h)) {
        IconGrid g = IconLayout(h, *s);
        int row = item / g.perRow, rows = std::max(1, static_cast<int>(c.bottom) / g.cellHeight);
        if (row < s->top) s->top = row;
        else if (row >= s->top + rows) s->top = row - rows + 1;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
      }
      int perPage = std::max(1, static_cast<int>((c.bottom - HeaderHeight(h, *s)) / RowHeight(h, *s)));
      if (item < s->top) s->top = item;
      else if (item >= s->top + perPage) s->top = item - perPage + 1;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case LVM_GETTOPINDEX: return s->top;
    case LVM_GETCOUNTPERPAGE: {
      RECT c;
      GetClientRect(h, &c);
      if (IconView(h)) {
        IconGrid g = IconLayout(h, *s);
        return std::max(1, static_cast<int>(c.bottom) / g.cellHeight) * g.perRow;
      }
      return std::max(0, static_cast<int>((c.bottom - HeaderHeight(h, *s)) / RowHeight(h, *s)));
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = s->exStyle;
      DWORD mask = w ? static_cast<DWORD>(w) : 0xFFFFFFFF;
      s->exStyle = (old & ~mask) | (static_cast<DWORD>(l) & mask);
      // Check boxes come unchecked.
      if (HasChecks(*s) && !(old & LVS_EX_CHECKBOXES))
        for (LvItem& it : s->items)
          if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->exStyle;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      SetFocus(h);
      s = Lists().Get(h);
      if (!s) return 0;
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      if (p.y < HeaderHeight(h, *s)) {
        if (m == WM_LBUTTONDOWN && !(GetWindowLongA(h, GWL_STYLE) & LVS_NOSORTHEADER)) {
          int col = -1;
          for (size_t c = 0; c < s->columns.size(); ++c)
            if (p.x >= ColumnLeft(*s, static_cast<int>(c)) && p.x < ColumnLeft(*s, static_cast<int>(c) + 1)) col = static_cast<int>(c);
          if (col >= 0) {
            NMLISTVIEW nm{};
            nm.iItem = -1;
            nm.iSubItem = col;
            nm.ptAction = p;
            Notify(h, nm.hdr, LVN_COLUMNCLICK);
          }
        }
        return 0;
      }
      UINT hit = 0;
      int item = HitItem(h, *s, p, &hit);
      UINT keys = static_cast<UINT>(w);
      // A click on a check box turns it over and leaves the selection as it is.
      if (m == WM_LBUTTONDOWN && hit == LVHT_ONITEMSTATEICON) {
        ToggleCheck(h, *s, item);
        return 0;
      }
      // A right click on a selected item keeps the selection.
      if (!(m == WM_RBUTTONDOWN && item >= 0 && (s->items[static_cast<size_t>(item)].state & LVIS_SELECTED))) ClickItem(h, *s, item, keys);
      if (m == WM_RBUTTONDOWN) {
        Activate(h, NM_RCLICK, item, p, keys);
        return 0;
      }
      if (ListState* again = Lists().Get(h)) {
        again->pressItem = item;
        again->pressAt = p;
        SetCapture(h);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->pressItem >= 0 && GetCapture() == h) {
        POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        if (std::abs(p.x - s->pressAt.x) > GetSystemMetrics(SM_CXDRAG) || std::abs(p.y - s->pressAt.y) > GetSystemMetrics(SM_CYDRAG)) {
          NMLISTVIEW nm{};
          nm.iItem = s->pressItem;
          nm.ptAction = s->pressAt;
          nm.lParam = s->items[static_cast<size_t>(s->pressItem)].param;
          s->pressItem = -1;
          ReleaseCapture();
          Notify(h, nm.hdr, LVN_BEGINDRAG);
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      bool pressed = GetCapture() == h;
      int item = s->pressItem;
      s->pressItem = -1;
      if (pressed) {
        ReleaseCapture();
        Activate(h, NM_CLICK, item, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}, static_cast<UINT>(w));
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(l) != h) s->pressItem = -1;
      return 0;
    case WM_LBUTTONDBLCLK: {
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      if (p.y < HeaderHeight(h, *s)) return 0;
      UINT hit = 0;
      int item = HitItem(h, *s, p, &hit);
      if (hit == LVHT_ONITEMSTATEICON) {
        ToggleCheck(h, *s, item);
        return 0;
      }
      if (item >= 0) ClickItem(h, *s, item, 0);
      Activate(h, NM_DBLCLK, item, p, static_cast<UINT>(w));
      return 0;
    }
    case WM_KEYDOWN: {
      NMLVKEYDOWN kd{};
      kd.wVKey = static_cast<WORD>(w);
      Notify(h, kd.hdr, LVN_KEYDOWN);
      s = Lists().Get(h);
      if (!s || s->items.empty()) return 0;
      int focus = -1;
      for (size_t i = 0; i < s->items.size(); ++i)
        if (s->items[i].state & LVIS_FOCUSED) focus = static_cast<int>(i);
      int next = focus;
      // In icon view up and down go a row of icons, left and right one icon.
      int rowStep = IconView(h) ? IconLayout(h, *s).perRow : 1;
      if (w == VK_SPACE && HasChecks(*s) && focus >= 0) {
        ToggleCheck(h, *s, focus);
        return 0;
      }
      if (w == VK_DOWN) next = std::min<int>(focus + rowStep, static_cast<int>(s->items.size()) - 1);
      else if (w == VK_UP) next = std::max(focus - rowStep, 0);
      else if (IconView(h) && w == VK_RIGHT) next = std::min<int>(focus + 1, static_cast<int>(s->items.size()) - 1);
      else if (IconView(h) && w == VK_LEFT) next = std::max(focus - 1, 0);
      else if (w == VK_HOME) next = 0;
      else if (w == VK_END) next = static_cast<int>(s->items.size()) - 1;
      else if (w == VK_RETURN) {
        NMHDR hdr{};
        Notify(h, hdr, NM_RETURN);
        return 0;
      } else return 0;
      if (focus < 0 && w != VK_END) next = 0;  // no item had the focus: the first takes it
      if (next >= 0 && next != focus) {
        ClickItem(h, *s, next, (GetKeyState(VK_SHIFT) & 0x8000) ? MK_SHIFT : 0);
        SendMessageA(h, LVM_ENSUREVISIBLE, static_cast<WPARAM>(next), FALSE);
      }
      return 0;
    }
    case WM_SIZE:
      // Icons flow again at the new width: no rows are left hidden above a list that now fits.
      if (IconView(h)) {
        IconGrid g = IconLayout(h, *s);
        int rows = (static_cast<int>(s->items.size()) + g.perRow - 1) / g.perRow;
        int shown = std::max(1, static_cast<int>(HIWORD(l)) / g.cellHeight);
        s->top = std::clamp(s->top, 0, std::max(0, rows - shown));
      }
      break;
    case WM_MOUSEWHEEL:
      if (IconView(h)) {
        int perRow = IconLayout(h, *s).perRow;
        s->top = kv::ui::WheelRows(s->top, w, (static_cast<int>(s->items.size()) + perRow - 1) / perRow);
      } else {
        s->top = kv::ui::WheelRows(s->top, w, static_cast<int>(s->items.size()));
      }
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    default: break;
  }
  return DefWindowProcA(h, m, w, l);
}

}  // namespace

namespace kv::ui {
void RegisterListViewClass() { RegisterControlClass(WC_LISTVIEWA, ListViewProc, CS_DBLCLKS); }
}  // namespace kv::ui
