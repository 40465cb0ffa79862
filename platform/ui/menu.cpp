// Menus: the menu table, pop-up tracking in its own loop, menu bars, system menus and
// accelerator tables.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/dlgapi.h"
#include "platform/ui/internal/controls.h"
#include "platform/ui/internal/window_internal.h"
#include "platform/ui/menuapi.h"

namespace kv::ui {
// window.cpp: the menu bar a window's frame makes room for.
void SetWindowMenuImpl(HWND hwnd, HMENU menu);
HMENU GetWindowMenuImpl(HWND hwnd);
}  // namespace kv::ui

namespace {

// The character after an item's "&" (a UTF-8 sequence: German items mark umlauts too).
UINT CodePointAt(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const UINT lead = byte(at);
  if (lead < 0x80) return lead;
  const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  UINT cp = lead & (0x3Fu >> more);
  for (int i = 1; i <= more; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return lead;
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  return cp;
}

// Mnemonics match without regard to case (ASCII and Latin-1 letters).
UINT MnemonicFold(UINT ch) {
  if ((ch >= 'A' && ch <= 'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7)) return ch + 32;
  return ch;
}

// An item's mnemonic, folded; 0 when it has none.
UINT ItemMnemonic(const std::string& text) {
  size_t amp = text.find('&');
  while (amp != std::string::npos && amp + 1 < text.size() && text[amp + 1] == '&') amp = text.find('&', amp + 2);
  if (amp == std::string::npos || amp + 1 >= text.size()) return 0;
  return MnemonicFold(CodePointAt(text, amp + 1));
}

constexpr UINT kTypeBits = MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR | MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY | MFT_RADIOCHECK;
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;

struct MenuItem {
  UINT type = MF_STRING;
  UINT state = 0;
  UINT id = 0;
  HMENU sub = nullptr;
  std::string text;
  ULONG_PTR data = 0;
  HBITMAP bitmap = nullptr;
  HBITMAP checked = nullptr, unchecked = nullptr;
};

struct Menu {
  bool popup = false;
  std::vector<MenuItem> items;
};

struct Table {
  std::recursive_mutex mu;
  std::unordered_map<std::uintptr_t, std::unique_ptr<Menu>> menus;
  std::uintptr_t next = 0x30000;
  std::unordered_map<std::uintptr_t, std::vector<ACCEL>> accels;
  std::uintptr_t nextAccel = 0x40000;
  std::map<HWND, HMENU> systemMenus;
};

Table& T() {
  static auto* t = new Table;
  return *t;
}
using Lock = std::lock_guard<std::recursive_mutex>;

Menu* Find(HMENU h) {
  auto it = T().menus.find(reinterpret_cast<std::uintptr_t>(h));
  return it == T().menus.end() ? nullptr : it->second.get();
}

HMENU NewMenu(bool popup) {
  Lock lock(T().mu);
  auto m = std::make_unique<Menu>();
  m->popup = popup;
  auto h = T().next++;
  T().menus[h] = std::move(m);
  return reinterpret_cast<HMENU>(h);
}

// The menu and index of an item by command (searching pop-ups) or by position.
bool Locate(HMENU menu, UINT item, UINT flags, Menu*& owner, int& index, HMENU* ownerHandle = nullptr) {
  Menu* m = Find(menu);
  if (!m) return false;
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return false;
    owner = m, index = static_cast<int>(item);
    if (ownerHandle) *ownerHandle = menu;
    return true;
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& it = m->items[i];
    if (it.sub) {
      if (Locate(it.sub, item, flags, owner, index, ownerHandle)) return true;
      if (it.id == item && item != 0) {
        owner = m, index = static_cast<int>(i);
        if (ownerHandle) *ownerHandle = menu;
        return true;
      }
    } else if (it.id == item && !(it.type & MF_SEPARATOR)) {
      owner = m, index = static_cast<int>(i);
      if (ownerHandle) *ownerHandle = menu;
      return true;
    }
  }
  return false;
}

MenuItem MakeItem(UINT flags, UINT_PTR id, LPCSTR newItem) {
  MenuItem it;
  it.type = flags & kTypeBits;
  it.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT);
  if (flags & MF_POPUP) it.sub = reinterpret_cast<HMENU>(id);
  else it.id = static_cast<UINT>(id);
  if (it.type & MF_BITMAP) it.bitmap = reinterpret_cast<HBITMAP>(const_cast<char*>(newItem));
  else if (it.type & MF_OWNERDRAW) it.data = reinterpret_cast<ULONG_PTR>(newItem);
  else if (!(it.type & MF_SEPARATOR) && newItem) it.text = newItem;
  if (!(it.type & (MF_BITMAP | MF_OWNERDRAW)) && !newItem && !(flags & MF_POPUP)) it.type |= MF_SEPARATOR;
  return it;
}

bool Disabled(const MenuItem& it) { return it.state & (MF_GRAYED | MF_DISABLED); }
bool Selectable(const MenuItem& it) { return !(it.type & MF_SEPARATOR); }

void DestroyTree(HMENU h) {
  Menu* m = Find(h);
  if (!m) return;
  std::vector<HMENU> subs;
  for (auto& it : m->items)
    if (it.sub) subs.push_back(it.sub);
  T().menus.erase(reinterpret_cast<std::uintptr_t>(h));
  for (HMENU s : subs) DestroyTree(s);
}

HMENU Build(const std::vector<kv::ui::MenuTemplateItem>& items, bool popup) {
  HMENU h = popup ? CreatePopupMenu() : CreateMenu();
  for (const auto& t : items) {
    if (!t.popup.empty()) {
      AppendMenuA(h, MF_POPUP | (t.flags & ~MF_POPUP), reinterpret_cast<UINT_PTR>(Build(t.popup, true)), t.text.c_str());
    } else if (t.text.empty() && t.id == 0) {
      AppendMenuA(h, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuA(h, MF_STRING | t.flags, t.id, t.text.c_str());
    }
  }
  return h;
}

}  // namespace

// ---- menus --------------------------------------------------------------------------------------

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

BOOL DestroyMenu(HMENU menu) {
  Lock lock(T().mu);
  if (!Find(menu)) return FALSE;
  DestroyTree(menu);
  return TRUE;
}

BOOL IsMenu(HMENU menu) {
  Lock lock(T().mu);
  return Find(menu) ? TRUE : FALSE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR newItem) {
  Lock lock(T().mu);
  Menu* m = Find(menu);
  if (!m) return FALSE;
  if ((flags & MF_POPUP) && !Find(reinterpret_cast<HMENU>(id))) return FALSE;
  m->items.push_back(MakeItem(flags, id, newItem));
  return TRUE;
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR newItem) {
  Lock lock(T().mu);
  Menu* owner = nullptr;
  int index = 0;
  if ((flags & MF_POPUP) && !Find(reinterpret_cast<HMENU>(id))) return FALSE;
  if ((flags & MF_BYPOSITION) && position >= static_cast<UINT>(GetMenuItemCount(menu))) return AppendMenuA(menu, flags & ~MF_BYPOSITION, id, newItem);
  if (!Locate(menu, position, flags, owner, index)) return FALSE;
  owner->items.insert(owner->items.begin() + index, MakeItem(flags, id, newItem));
  return TRUE;
}

BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR newItem) {
  Lock lock(T().mu);
  Menu* owner = nullptr;
  int index = 0;
  if (!Locate(menu, position, flags, owner, index)) return FALSE;
  MenuItem& it = owner->items[static_cast<size_t>(index)];
  HMENU oldSub = it.sub;
  MenuItem next = MakeItem(flags, id, newItem);
  next.checked = it.checked, next.unchecked = it.unchecked;
  it = next;
  if (oldSub && oldSub != it.sub) DestroyTree(oldSub);
  return TRUE;
}

namespace {

// RemoveMenu keeps the item's pop-up for the caller; DeleteMenu destroys it with the item.
BOOL TakeMenuItem(HMENU menu, UINT position, UINT flags, bool destroySub) {
  Lock lock(T().mu);
  Menu* owner = nullptr;
  int index = 0;
  if (!Locate(menu, position, flags, owner, index)) return FALSE;
  HMENU sub = owner->items[static_cast<size_t>(index)].sub;
  owner->items.erase(owner->items.begin() + index);
  if (destroySub && sub) DestroyTree(sub);
  return TRUE;
}

}  // namespace

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return TakeMenuItem(menu, position, flags, false); }

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return TakeMenuItem(menu, position, flags, true); }

int GetMenuItemCount(HMENU menu) {
  Lock lock(T().mu);
  Menu* m = Find(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  Lock lock(T().mu);
  Menu* m = Find(menu);
  if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return static_cast<UINT>(-1);
  const MenuItem& it = m->items[static_cast<size_t>(position)];
  return it.sub ? static_cast<UINT>(-1) : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  Lock lock(T().mu);
  Menu* m = Find(menu);
  if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return nullptr;
  return m->items[static_cast<size_t>(position)].sub;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
  Lock lock(T().mu);
  Menu* owner = nullptr;
  int index = 0;
  if (!Locate(menu, id, flags, owner, index)) return static_cast<UINT>(-1);
  const MenuItem& it = owner->items[static_cast<size_t>(index)];
  UINT r = it.type | it.state;
  if (it.sub) {
    Menu* s = Find(it.sub);
    r |= MF_POPUP | (static_cast<UINT>(s ? s->items.size() : 0) << 8);
  }
  return r;
}

int GetMenuStringA(HMENU menu, UINT id, LPSTR text, int size, UINT flags) {
  Lock lock(T().mu);
  Menu* owner = nullptr;
  int index = 0;
  if (!Locate(menu, id, flags, owner, index)) return 0;
  const std::string& s = owner->items[static_cast<size_t>(index)].text;
  if (!text || size <= 0) return static_cast<int>(s.size());
  int n = std::min(static_cast<int>(s.size()), size - 1);
  std::memcpy(text, s.data(), static_cast<size_t>(n));
  text[n] = 0;
  return n;
}

DWORD CheckMenuItem(HMENU menu, UINT id, UINT check) {
  Lock lock(T().mu);
  Menu* owner = nullptr;
  int index = 0;
  if (!Locate(menu, id, check, owner, index)) return static_cast<DWORD>(-1);
  MenuItem& it = owner->items[static_cast<size_t>(index)];
  DWORD old = it.state & MF_CHECKED;
  it.state = (it.state & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable) {
  Lock lock(T().mu);
  Menu* owner = nullptr;
  int index = 0;
  if (!Locate(menu, id, enable, owner, index)) return -1;
  MenuItem& it = owner->items[static_cast<size_t>(index)];
  UINT old = it.state & (MF_GRAYED | MF_DISABLED);
  it.state = (it.state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(old);
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  Lock lock(T().mu);
  bool found = false;
  if (flags & MF_BYPOSITION) {
    Menu* m = Find(menu);
    if (!m) return FALSE;
    for (UINT i = first; i <= last && i < m->items.size(); ++i) {
      MenuItem& it = m->items[i];
      bool on = i == check;
      it.state = (it.state & ~MF_CHECKED) | (on ? MF_CHECKED : 0);
      if (on) it.type |= MFT_RADIOCHECK, found = true;
    }
    return found ? TRUE : FALSE;
  }
  for (UINT id = first; id <= last; ++id) {
    Menu* owner = nullptr;
    int index = 0;
    if (!Locate(menu, id, MF_BYCOMMAND, owner, index)) continue;
    MenuItem& it = owner->items[static_cast<size_t>(index)];
    bool on = id == check;
    it.state = (it.state & ~MF_CHECKED) | (on ? MF_CHECKED : 0);
    if (on) it.type |= MFT_RADIOCHECK, found = true;
    if (id == 0xFFFFFFFFu) break;
  }
  return found ? TRUE : FALSE;
}

BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT id, UINT hilite) {
  {
    Lock lock(T().mu);
    Menu* owner = nullptr;
    int index = 0;
    if (!Locate(menu, id, hilite, owner, index)) return FALSE;
    MenuItem& it = owner->items[static_cast<size_t>(index)];
    it.state = (it.state & ~MF_HILITE) | (hilite & MF_HILITE);
  }
  if (hwnd) DrawMenuBar(hwnd);
  return TRUE;
}

BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOA info) {
  if (!info) return FALSE;
  Lock lock(T().mu);
  Menu* owner = nullptr;
  int index = 0;
  if (!Locate(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, owner, index)) return FALSE;
  const MenuItem& it = owner->items[static_cast<size_t>(index)];
  if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = it.type;
  if (info->fMask & MIIM_STATE) info->fState = it.state;
  if (info->fMask & MIIM_ID) info->wID = it.id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it.sub;
  if (info->fMask & MIIM_CHECKMARKS) info->hbmpChecked = it.checked, info->hbmpUnchecked = it.unchecked;
  if (info->fMask & MIIM_DATA) info->dwItemData = it.data;
  if (info->fMask & MIIM_BITMAP) info->hbmpItem = it.bitmap;
  if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
    if (info->dwTypeData && info->cch > 0) {
      size_t n = std::min<size_t>(it.text.size(), info->cch - 1);
      std::memcpy(info->dwTypeData, it.text.data(), n);
      info->dwTypeData[n] = 0;
      info->cch = static_cast<UINT>(n);
    } else {
      info->cch = static_cast<UINT>(it.text.size());
    }
  }
  return TRUE;
}

namespace {
void ApplyInfo(MenuItem& it, LPCMENUITEMINFOA info) {
  if (info->fMask & MIIM_TYPE) {
    it.type = info->fType & kTypeBits;
    if (!(it.type & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR))) it.text = info->dwTypeData ? info->dwTypeData : "";
    if (it.type & MF_BITMAP) it.bitmap = reinterpret_cast<HBITMAP>(info->dwTypeData);
  }
  if (info->fMask & MIIM_FTYPE) it.type = info->fType & kTypeBits;
  if (info->fMask & MIIM_STRING) it.text = info->dwTypeData ? info->dwTypeData : "";
  if (info->fMask & MIIM_STATE) it.state = info->fState & kStateBits;
  if (info->fMask & MIIM_ID) it.id = info->wID;
  if (info->fMask & MIIM_SUBMENU) it.sub = info->hSubMenu;
  if (info->fMask & MIIM_CHECKMARKS) it.checked = info->hbmpChecked, it.unchecked = info->hbmpUnchecked;
  if (info->fMask & MIIM_DATA) it.data = info->dwItemData;
  if (info->fMask & MIIM_BITMAP) it.bitmap = info->hbmpItem;
}
}  // namespace

BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
  if (!info) return FALSE;
  Lock lock(T().mu);
  Menu* owner = nullptr;
  int index = 0;
  if (!Locate(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, owner, index)) return FALSE;
  ApplyInfo(owner->items[static_cast<size_t>(index)], info);
  return TRUE;
}

BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
  if (!info) return FALSE;
  Lock lock(T().mu);
  Menu* m = Find(menu);
  if (!m) return FALSE;
  MenuItem it;
  ApplyInfo(it, info);
  if (byPosition) {
    size_t at = std::min<size_t>(item, m->items.size());
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), it);
    return TRUE;
  }
  Menu* owner = nullptr;
  int index = 0;
  if (!Locate(menu, item, MF_BYCOMMAND, owner, index)) {
    m->items.push_back(it);
    return TRUE;
  }
  owner->items.insert(owner->items.begin() + index, it);
  return TRUE;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
  Lock lock(T().mu);
  Menu* m = Find(menu);
  if (!m) return FALSE;
  for (auto& it : m->items) it.state &= ~MF_DEFAULT;
  if (item == static_cast<UINT>(-1)) return TRUE;
  Menu* owner = nullptr;
  int index = 0;
  if (!Locate(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, owner, index)) return FALSE;
  owner->items[static_cast<size_t>(index)].state |= MF_DEFAULT;
  return TRUE;
}

UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT) {
  Lock lock(T().mu);
  Menu* m = Find(menu);
  if (!m) return static_cast<UINT>(-1);
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].state & MF_DEFAULT) return byPosition ? static_cast<UINT>(i) : m->items[i].id;
  return static_cast<UINT>(-1);
}

BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked) {
  Lock lock(T().mu);
  Menu* owner = nullptr;
  int index = 0;
  if (!Locate(menu, position, flags, owner, index)) return FALSE;
  owner->items[static_cast<size_t>(index)].checked = checked;
  owner->items[static_cast<size_t>(index)].unchecked = unchecked;
  return TRUE;
}

HMENU LoadMenuA(HINSTANCE instance, LPCSTR name) {
  const auto* tpl = kv::ui::FindMenuTemplate(instance, name);
  return tpl ? Build(*tpl, false) : nullptr;
}

// ---- tracking ------------------------------------------------------------------------------------

namespace {

struct ItemBox {
  RECT r;
  int index;
};

struct Level {
  HMENU menu = nullptr;
  HWND window = nullptr;
  std::vector<ItemBox> boxes;
  int hot = -1;
  SIZE size{0, 0};
};

struct Tracker {
  HWND owner = nullptr;
  UINT flags = 0;
  std::vector<Level> levels;
  bool done = false;
  UINT chosen = 0;
  int barMove = 0;  // -1/+1: the user moved to the neighbouring menu-bar item
  bool fromBar = false;
  RECT barItem{};  // screen
  std::function<int(POINT)> barHit;  // the bar item under a screen point, -1 none
  int barTarget = -1;
  // Where the pointer was when the menu opened: the release of the click that opened a menu
  // under the pointer chooses nothing until the pointer moves or a button goes down in it.
  POINT openedAt{};
  bool armed = false;
};

thread_local Tracker* t_tracker = nullptr;

HFONT MenuFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

std::string Label(const std::string& text) { return text.substr(0, text.find('\t')); }
std::string Shortcut(const std::string& text) {
  size_t t = text.find('\t');
  return t == std::string::npos ? "" : text.substr(t + 1);
}

MenuItem ItemCopy(HMENU menu, int i) {
  Lock lock(T().mu);
  Menu* m = Find(menu);
  if (!m || i < 0 || i >= static_cast<int>(m->items.size())) return {};
  return m->items[static_cast<size_t>(i)];
}

int ItemCount(HMENU menu) { return std::max(0, GetMenuItemCount(menu)); }

// A pop-up's raised frame, and the columns left and right of an item's text (check mark, arrow).
constexpr int kFrame = 3;
constexpr int kColumn = 20;

void LayoutLevel(Level& L, HWND owner) {
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HGDIOBJ o = SelectObject(dc, MenuFont());
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  int textH = std::max<int>(18, tm.tmHeight + 4);
  int n = ItemCount(L.menu);
  std::vector<int> heights(static_cast<size_t>(n));
  int labelW = 0, keyW = 0;
  std::vector<int> odWidth(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    MenuItem it = ItemCopy(L.menu, i);
    if (it.type & MF_SEPARATOR) {
      heights[static_cast<size_t>(i)] = 8;
      continue;
    }
    if (it.type & MF_OWNERDRAW) {
      MEASUREITEMSTRUCT mis{ODT_MENU, 0, it.id, 0, static_cast<UINT>(textH), it.data};
      SendMessageA(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
      heights[static_cast<size_t>(i)] = static_cast<int>(mis.itemHeight);
      odWidth[static_cast<size_t>(i)] = static_cast<int>(mis.itemWidth);
      continue;
    }
    if (it.type & MF_BITMAP) {
      BITMAP bm{};
      if (it.bitmap) GetObjectA(it.bitmap, sizeof bm, &bm);
      heights[static_cast<size_t>(i)] = std::max<int>(textH, bm.bmHeight + 2);
      labelW = std::max<int>(labelW, bm.bmWidth);
      continue;
    }
    heights[static_cast<size_t>(i)] = textH;
    RECT calc{0, 0, 0, 0};
    std::string lab = Label(it.text), key = Shortcut(it.text);
    DrawTextA(dc, lab.c_str(), -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    labelW = std::max<int>(labelW, calc.right);
    if (!key.empty()) {
      RECT kc{0, 0, 0, 0};
      DrawTextA(dc, key.c_str(), -1, &kc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
      keyW = std::max<int>(keyW, kc.right);
    }
  }
  SelectObject(dc, o);
  DeleteDC(dc);
  // The frame (3 px each side) and the check and arrow columns (20 px each) come around the
  // text, as PaintLevel lays them out.
  int width = 2 * kFrame + kColumn + labelW + (keyW ? 24 + keyW : 0) + kColumn;
  for (int w : odWidth) width = std::max(width, w + 2 * kFrame + 16);
  int y = kFrame;
  L.boxes.clear();
  for (int i = 0; i < n; ++i) {
    L.boxes.push_back(ItemBox{RECT{kFrame, y, width - kFrame, y + heights[static_cast<size_t>(i)]}, i});
    y += heights[static_cast<size_t>(i)];
  }
  L.size = SIZE{width, y + kFrame};
}

void PaintLevel(HWND h, HDC dc) {
  Tracker* t = t_tracker;
  if (!t) return;
  Level* L = nullptr;
  for (auto& l : t->levels)
    if (l.window == h) L = &l;
  if (!L) return;
  RECT r;
  GetClientRect(h, &r);
  FillRect(dc, &r, GetSysColorBrush(COLOR_MENU));
  RECT edge = r;
  DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
  HGDIOBJ o = SelectObject(dc, MenuFont());
  SetBkMode(dc, TRANSPARENT);
  for (const ItemBox& b : L->boxes) {
    MenuItem it = ItemCopy(L->menu, b.index);
    bool hot = b.index == L->hot && Selectable(it);
    bool disabled = Disabled(it);
    if (it.type & MF_SEPARATOR) {
      RECT s{b.r.left + 2, (b.r.top + b.r.bottom) / 2 - 1, b.r.right - 2, (b.r.top + b.r.bottom) / 2 + 1};
      DrawEdge(dc, &s, EDGE_ETCHED, BF_TOP);
      continue;
    }
    if (it.type & MF_OWNERDRAW) {
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_MENU;
      dis.itemID = it.id;
      dis.itemAction = ODA_DRAWENTIRE;
      dis.itemState = (hot ? ODS_SELECTED : 0) | ((it.state & MF_GRAYED) ? ODS_GRAYED : 0) |
                      ((it.state & MF_DISABLED) ? ODS_DISABLED : 0) | ((it.state & MF_CHECKED) ? ODS_CHECKED : 0);
      dis.hwndItem = reinterpret_cast<HWND>(L->menu);
      dis.hDC = dc;
      dis.rcItem = b.r;
      dis.itemData = it.data;
      SendMessageA(t->owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
      continue;
    }
    if (hot) FillRect(dc, &b.r, GetSysColorBrush(COLOR_HIGHLIGHT));
    COLORREF fg = disabled ? GetSysColor(COLOR_GRAYTEXT) : hot ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_MENUTEXT);
    SetTextColor(dc, fg);
    if (it.state & MF_CHECKED) {
      HBITMAP mark = it.checked;
      int cy = (b.r.top + b.r.bottom) / 2;
      if (mark) {
        BITMAP bm{};
        GetObjectA(mark, sizeof bm, &bm);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ mo = SelectObject(mem, mark);
        BitBlt(dc, b.r.left + 2, cy - bm.bmHeight / 2, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
        SelectObject(mem, mo);
        DeleteDC(mem);
      } else {
        HBRUSH br = CreateSolidBrush(fg);
        HPEN pen = CreatePen(PS_SOLID, 1, fg);
        HGDIOBJ ob = SelectObject(dc, br), op = SelectObject(dc, pen);
        if (it.type & MFT_RADIOCHECK) {
          Ellipse(dc, b.r.left + 5, cy - 3, b.r.left + 12, cy + 4);
        } else {
          POINT tick[] = {{b.r.left + 5, cy}, {b.r.left + 7, cy + 3}, {b.r.left + 12, cy - 3}};
          Polyline(dc, tick, 3);
          for (auto& p : tick) p.y += 1;
          Polyline(dc, tick, 3);
        }
        SelectObject(dc, ob);
        SelectObject(dc, op);
        DeleteObject(br);
        DeleteObject(pen);
      }
    }
    RECT tr = b.r;
    tr.left += kColumn;
    tr.right -= kColumn;
    if (it.type & MF_BITMAP) {
      if (it.bitmap) {
        BITMAP bm{};
        GetObjectA(it.bitmap, sizeof bm, &bm);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ mo = SelectObject(mem, it.bitmap);
        BitBlt(dc, tr.left, b.r.top + 1, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
        SelectObject(mem, mo);
        DeleteDC(mem);
      }
    } else {
      std::string lab = Label(it.text), key = Shortcut(it.text);
      DrawTextA(dc, lab.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
      if (!key.empty()) DrawTextA(dc, key.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
    }
    if (it.sub) {
      int cy = (b.r.top + b.r.bottom) / 2, x = b.r.right - 10;
      POINT tri[] = {{x, cy - 4}, {x + 4, cy}, {x, cy + 4}};
      HBRUSH br = CreateSolidBrush(fg);
      HPEN pen = CreatePen(PS_SOLID, 1, fg);
      HGDIOBJ ob = SelectObject(dc, br), op = SelectObject(dc, pen);
      Polygon(dc, tri, 3);
      SelectObject(dc, ob);
      SelectObject(dc, op);
      DeleteObject(br);
      DeleteObject(pen);
    }
  }
  SelectObject(dc, o);
}

LRESULT CALLBACK MenuWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      PaintLevel(h, dc);
      EndPaint(h, &ps);
      return 0;
    }
    default: return DefWindowProcA(h, m, w, l);
  }
}

void SelectNotify(Tracker& t, Level& L) {
  if (t.flags & TPM_NONOTIFY) return;
  MenuItem it = ItemCopy(L.menu, L.hot);
  UINT flags = it.type | it.state | (it.sub ? MF_POPUP : 0);
  UINT id = it.sub ? static_cast<UINT>(L.hot) : it.id;
  SendMessageA(t.owner, WM_MENUSELECT, MAKEWPARAM(id, flags), reinterpret_cast<LPARAM>(L.menu));
}

void CloseFrom(Tracker& t, size_t level) {
  while (t.levels.size() > level) {
    Level& L = t.levels.back();
    if (GetCapture() == L.window) ReleaseCapture();
    if (L.window) DestroyWindow(L.window);
    if (L.hot >= 0) HiliteMenuItem(nullptr, L.menu, static_cast<UINT>(L.hot), MF_BYPOSITION | MF_UNHILITE);
    if (!(t.flags & TPM_NONOTIFY)) SendMessageA(t.owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(L.menu), 0);
    t.levels.pop_back();
  }
  if (!t.levels.empty()) SetCapture(t.levels.front().window);
}

void OpenLevel(Tracker& t, HMENU menu, POINT at, int index, const RECT* besideItem) {
  if (!(t.flags & TPM_NONOTIFY)) SendMessageA(t.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(index, FALSE));
  Level L;
  L.menu = menu;
  LayoutLevel(L, t.owner);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  int x = at.x, y = at.y;
  if (!besideItem && !t.levels.empty()) {
  } else if (besideItem) {
    x = besideItem->right;
    y = besideItem->top - 3;
    if (x + L.size.cx > sw) x = std::max(0, static_cast<int>(besideItem->left) - L.size.cx);
  }
  if (t.levels.empty() && !besideItem) {
    if (t.flags & TPM_RIGHTALIGN) x -= L.size.cx;
    else if (t.flags & TPM_CENTERALIGN) x -= L.size.cx / 2;
    if (t.flags & TPM_BOTTOMALIGN) y -= L.size.cy;
    else if (t.flags & TPM_VCENTERALIGN) y -= L.size.cy / 2;
  }
  x = std::clamp(x, 0, std::max(0, sw - L.size.cx));
  y = std::clamp(y, 0, std::max(0, sh - L.size.cy));
  L.window = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "#32768", "", WS_POPUP, x, y, L.size.cx, L.size.cy, t.owner, nullptr,
                             nullptr, nullptr);
  t.levels.push_back(L);
  ShowWindow(t.levels.back().window, SW_SHOWNA);
  UpdateWindow(t.levels.back().window);
  SetCapture(t.levels.front().window);
}

void Redraw(Level& L) {
  InvalidateRect(L.window, nullptr, TRUE);
  UpdateWindow(L.window);
}

void SetHot(Tracker& t, size_t level, int hot) {
  Level& L = t.levels[level];
  if (L.hot == hot) return;
  // The item's state tells the owner which item is highlighted (WM_MENUCHAR answers need it).
  if (L.hot >= 0) HiliteMenuItem(nullptr, L.menu, static_cast<UINT>(L.hot), MF_BYPOSITION | MF_UNHILITE);
  if (hot >= 0) HiliteMenuItem(nullptr, L.menu, static_cast<UINT>(hot), MF_BYPOSITION | MF_HILITE);
  L.hot = hot;
  Redraw(L);
  if (hot >= 0) SelectNotify(t, t.levels[level]);
}

RECT ScreenBox(const Level& L, const ItemBox& b) {
  RECT r = b.r;
  MapWindowPoints(L.window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void OpenSub(Tracker& t, size_t level) {
  Level& L = t.levels[level];
  MenuItem it = ItemCopy(L.menu, L.hot);
  if (!it.sub || Disabled(it)) return;
  if (t.levels.size() > level + 1 && t.levels[level + 1].menu == it.sub) return;
  CloseFrom(t, level + 1);
  RECT r = ScreenBox(t.levels[level], t.levels[level].boxes[static_cast<size_t>(t.levels[level].hot)]);
  OpenLevel(t, it.sub, POINT{r.right, r.top}, t.levels[level].hot, &r);
}

void Choose(Tracker& t, size_t level) {
  Level& L = t.levels[level];
  MenuItem it = ItemCopy(L.menu, L.hot);
  if (L.hot < 0 || !Selectable(it)) return;
  if (it.sub) {
    OpenSub(t, level);
    if (t.levels.size() > level + 1) {
      Level& S = t.levels[level + 1];
      for (const auto& b : S.boxes)
        if (Selectable(ItemCopy(S.menu, b.index))) {
          SetHot(t, level + 1, b.index);
          break;
        }
    }
    return;
  }
  if (Disabled(it)) return;
  t.chosen = it.id;
  t.done = true;
}

// The deepest level holding the screen point, -1 for none.
int LevelAt(Tracker& t, POINT p, int* item) {
  for (int k = static_cast<int>(t.levels.size()) - 1; k >= 0; --k) {
    RECT wr;
    GetWindowRect(t.levels[static_cast<size_t>(k)].window, &wr);
    if (!PtInRect(&wr, p)) continue;
    *item = -1;
    for (const auto& b : t.levels[static_cast<size_t>(k)].boxes) {
      RECT r = ScreenBox(t.levels[static_cast<size_t>(k)], b);
      if (PtInRect(&r, p)) *item = b.index;
    }
    return k;
  }
  return -1;
}

void MoveHot(Tracker& t, int dir) {
  size_t level = t.levels.size() - 1;
  Level& L = t.levels[level];
  int n = static_cast<int>(L.boxes.size());
  if (!n) return;
  int i = L.hot;
  for (int k = 0; k < n; ++k) {
    i = i < 0 ? (dir > 0 ? 0 : n - 1) : ((i + dir) % n + n) % n;
    if (Selectable(ItemCopy(L.menu, i))) break;
  }
  SetHot(t, level, i);
}

BOOL MenuInput(Tracker& t, MSG& msg) {
  UINT m = msg.message;
  bool mouse = m >= WM_MOUSEFIRST && m <= WM_MOUSELAST;
  bool ncMouse = m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK;
  if (mouse || ncMouse) {
    POINT p = msg.pt;
    int item = -1;
    int level = LevelAt(t, p, &item);
    bool down = m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_NCLBUTTONDOWN || m == WM_NCRBUTTONDOWN ||
                m == WM_LBUTTONDBLCLK;
    bool up = m == WM_LBUTTONUP || (m == WM_RBUTTONUP && (t.flags & TPM_RIGHTBUTTON)) || m == WM_NCLBUTTONUP;
    if (down || (m == WM_MOUSEMOVE && (p.x != t.openedAt.x || p.y != t.openedAt.y))) t.armed = true;
    if (level < 0) {
      int bar = t.barHit ? t.barHit(p) : -1;
      if (m == WM_MOUSEMOVE && bar >= 0 && t.fromBar) {
        RECT cur = t.barItem;
        if (!PtInRect(&cur, p)) {
          t.barTarget = bar;
          t.done = true;
        }
        return TRUE;
      }
      if (down) {
        if (bar >= 0 && t.fromBar && PtInRect(&t.barItem, p)) {
          t.done = true;  // a second click on the open item closes it
          return TRUE;
        }
        t.done = true;
        t.chosen = 0;
      }
      return TRUE;
    }
    if (m == WM_MOUSEMOVE) {
      CloseFrom(t, static_cast<size_t>(level) + 1 + (item >= 0 && ItemCopy(t.levels[static_cast<size_t>(level)].menu, item).sub &&
                                                               t.levels.size() > static_cast<size_t>(level) + 1 &&
                                                               t.levels[static_cast<size_t>(level) + 1].menu ==
                                                                   ItemCopy(t.levels[static_cast<size_t>(level)].menu, item).sub
                                                           ? 1
                                                           : 0));
      SetHot(t, static_cast<size_t>(level), item);
      if (item >= 0) OpenSub(t, static_cast<size_t>(level));
      return TRUE;
    }
    if (down && item >= 0) {
      SetHot(t, static_cast<size_t>(level), item);
      OpenSub(t, static_cast<size_t>(level));
      return TRUE;
    }
    if (up && item >= 0 && t.armed) {
      SetHot(t, static_cast<size_t>(level), item);
      Choose(t, static_cast<size_t>(level));
      return TRUE;
    }
    return TRUE;
  }
  if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
    size_t level = t.levels.size() - 1;
    switch (msg.wParam) {
      case VK_UP: MoveHot(t, -1); break;
      case VK_DOWN: MoveHot(t, 1); break;
      case VK_RIGHT: {
        MenuItem it = ItemCopy(t.levels[level].menu, t.levels[level].hot);
        if (it.sub && !Disabled(it)) Choose(t, level);
        else if (t.fromBar) t.barMove = 1, t.done = true;
        break;
      }
      case VK_LEFT:
        if (level > 0) CloseFrom(t, level);
        else if (t.fromBar) t.barMove = -1, t.done = true;
        break;
      case VK_RETURN: Choose(t, level); break;
      case VK_ESCAPE:
        if (level > 0) CloseFrom(t, level);
        else t.done = true;
        break;
      case VK_MENU: case VK_F10: t.done = true; break;
      default: TranslateMessage(&msg); break;  // mnemonics arrive as characters
    }
    return TRUE;
  }
  if (m == WM_CHAR || m == WM_SYSCHAR) {
    size_t level = t.levels.size() - 1;
    Level& L = t.levels[level];
    const UINT typed = static_cast<UINT>(msg.wParam);
    const UINT ch = MnemonicFold(typed);
    std::vector<int> hits;
    for (const auto& b : L.boxes) {
      MenuItem it = ItemCopy(L.menu, b.index);
      // Owner-drawn items have no mnemonic of their own: their owner answers WM_MENUCHAR.
      if (it.type & MF_OWNERDRAW) continue;
      if (ItemMnemonic(it.text) == ch) hits.push_back(b.index);
    }
    if (hits.size() == 1) {
      SetHot(t, level, hits.front());
      Choose(t, level);
    } else if (!hits.empty()) {
      // A letter several items share only moves the highlight on to the next of them (round to
      // the first again); Enter chooses.
      const auto next = std::find_if(hits.begin(), hits.end(), [&](int i) { return i > L.hot; });
      SetHot(t, level, next != hits.end() ? *next : hits.front());
    } else {
      // 0 beep, 1 close, 2 execute the item at the low word, 3 select it.
      const LRESULT answer = SendMessageA(t.owner, WM_MENUCHAR, MAKEWPARAM(typed, MF_POPUP), reinterpret_cast<LPARAM>(L.menu));
      const int item = LOWORD(answer);
      const bool known = std::any_of(L.boxes.begin(), L.boxes.end(), [&](const auto& b) { return b.index == item; });
      switch (HIWORD(answer)) {
        case 1: t.done = true; break;
        case 2:
          if (known) SetHot(t, level, item), Choose(t, level);
          break;
        case 3:
          if (known) SetHot(t, level, item);
          break;
        default: break;
      }
    }
    return TRUE;
  }
  if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
  return FALSE;
}

// Runs a pop-up; returns the chosen id (0 for none).
UINT Track(Tracker& t, HMENU menu, POINT at, const RECT* exclude) {
  Tracker* outer = t_tracker;
  t_tracker = &t;
  GetCursorPos(&t.openedAt);
  OpenLevel(t, menu, at, 0, nullptr);
  (void)exclude;
  HWND first = t.levels.empty() ? nullptr : t.levels.front().window;
  kv::ui::RunModalLoop(
      first, t.owner, MSGF_MENU, [&] { return t.done || t.levels.empty() || !IsWindow(t.owner); }, [&](MSG& msg) { return MenuInput(t, msg); },
      [&] {
        t.done = true;
        t.chosen = 0;
      });
  CloseFrom(t, 0);
  t_tracker = outer;
  return t.chosen;
}

}  // namespace

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (!IsMenu(menu) || !IsWindow(owner) || t_tracker) return FALSE;
  Tracker t;
  t.owner = owner;
  t.flags = flags;
  if (!(flags & TPM_NONOTIFY)) SendMessageA(owner, WM_ENTERMENULOOP, TRUE, 0);
  UINT chosen = Track(t, menu, POINT{x, y}, nullptr);
  if (IsWindow(owner) && !(flags & TPM_NONOTIFY)) {
    SendMessageA(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessageA(owner, WM_EXITMENULOOP, TRUE, 0);
  }
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen && IsWindow(owner)) kv::ui::PostAheadOfInput(owner, WM_COMMAND, chosen, 0);
  return TRUE;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const void*) {
  return TrackPopupMenu(menu, flags, x, y, 0, owner, nullptr);
}

BOOL EndMenu() {
  if (!t_tracker) return FALSE;
  t_tracker->done = true;
  t_tracker->chosen = 0;
  PostMessageA(nullptr, WM_NULL, 0, 0);
  return TRUE;
}

// ---- menu bars -----------------------------------------------------------------------------------

namespace {

// The bar's items in window coordinates of the bar rectangle.
std::vector<RECT> BarLayout(HMENU menu, const RECT& bar) {
  std::vector<RECT> out;
  int n = ItemCount(menu);
  HDC dc = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  HGDIOBJ o = SelectObject(dc, MenuFont());
  std::vector<int> widths;
  int rightFrom = n;
  for (int i = 0; i < n; ++i) {
    MenuItem it = ItemCopy(menu, i);
    int w = 0;
    if (it.type & MF_BITMAP) {
      BITMAP bm{};
      if (it.bitmap) GetObjectA(it.bitmap, sizeof bm, &bm);
      w = bm.bmWidth + 4;
    } else {
      RECT calc{0, 0, 0, 0};
      DrawTextA(dc, Label(it.text).c_str(), -1, &calc, DT_CALCRECT | DT_SINGLELINE);
      w = calc.right + 16;
    }
    widths.push_back(w);
    if ((it.type & MF_RIGHTJUSTIFY) && rightFrom == n) rightFrom = i;
  }
  SelectObject(dc, o);
  DeleteDC(dc);
  int x = bar.left;
  for (int i = 0; i < rightFrom; ++i) {
    out.push_back(RECT{x, bar.top, x + widths[static_cast<size_t>(i)], bar.bottom});
    x += widths[static_cast<size_t>(i)];
  }
  int rx = bar.right;
  std::vector<RECT> right;
  for (int i = n - 1; i >= rightFrom; --i) {
    right.insert(right.begin(), RECT{rx - widths[static_cast<size_t>(i)], bar.top, rx, bar.bottom});
    rx -= widths[static_cast<size_t>(i)];
  }
  out.insert(out.end(), right.begin(), right.end());
  return out;
}

// The menu bar's rectangle in window coordinates.
RECT BarRect(HWND hwnd) {
  RECT wr;
  GetWindowRect(hwnd, &wr);
  POINT o{0, 0};
  ClientToScreen(hwnd, &o);
  int bottom = o.y - wr.top;
  DWORD ex = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE));
  if (ex & WS_EX_CLIENTEDGE) bottom -= 2;
  if (ex & WS_EX_STATICEDGE) bottom -= 1;
  RECT cr;
  GetClientRect(hwnd, &cr);
  int left = o.x - wr.left;
  return RECT{left - ((ex & WS_EX_CLIENTEDGE) ? 2 : 0), bottom - GetSystemMetrics(SM_CYMENU), left + cr.right + ((ex & WS_EX_CLIENTEDGE) ? 2 : 0), bottom};
}

int g_barHot = -1;
HWND g_barWindow = nullptr;

// While an MDI child is maximized its minimize, restore and close buttons sit at the bar's right
// end (window coordinates), close last.
std::vector<std::pair<RECT, UINT>> ChildButtons(HWND hwnd, const RECT& bar) {
  std::vector<std::pair<RECT, UINT>> out;
  if (!kv::ui::MdiMaximizedChild(hwnd)) return out;
  int size = std::max(8, static_cast<int>(bar.bottom - bar.top) - 4);
  int x = bar.right - 2;
  for (UINT cmd : {SC_CLOSE, SC_RESTORE, SC_MINIMIZE}) {
    RECT r{x - size, bar.top + 2, x, bar.top + 2 + size};
    out.insert(out.begin(), {r, cmd});
    x -= size + (cmd == SC_CLOSE ? 2 : 0);
  }
  return out;
}

}  // namespace

namespace kv::ui {

void DrawMenuBarInto(HWND hwnd, HDC dc, const RECT&) {
  HMENU menu = GetWindowMenuImpl(hwnd);
  if (!menu) return;
  RECT bar = BarRect(hwnd);
  FillRect(dc, &bar, GetSysColorBrush(COLOR_MENU));
  HGDIOBJ o = SelectObject(dc, MenuFont());
  SetBkMode(dc, TRANSPARENT);
  auto boxes = BarLayout(menu, bar);
  for (size_t i = 0; i < boxes.size(); ++i) {
    MenuItem it = ItemCopy(menu, static_cast<int>(i));
    bool hot = g_barWindow == hwnd && g_barHot == static_cast<int>(i);
    if (hot || (it.state & MF_HILITE)) {
      RECT e = boxes[i];
      DrawEdge(dc, &e, BDR_SUNKENOUTER, BF_RECT);
    }
    if (it.type & MF_BITMAP) {
      if (it.bitmap) {
        BITMAP bm{};
        GetObjectA(it.bitmap, sizeof bm, &bm);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ mo = SelectObject(mem, it.bitmap);
        BitBlt(dc, boxes[i].left + 2, boxes[i].top + ((boxes[i].bottom - boxes[i].top) - bm.bmHeight) / 2, bm.bmWidth, bm.bmHeight, mem, 0,
               0, SRCCOPY);
        SelectObject(mem, mo);
        DeleteDC(mem);
      }
      continue;
    }
    SetTextColor(dc, GetSysColor(Disabled(it) ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
    RECT tr = boxes[i];
    DrawTextA(dc, Label(it.text).c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  }
  for (auto& [r, cmd] : ChildButtons(hwnd, bar)) {
    RECT b = r;
    DrawFrameControl(dc, &b, DFC_CAPTION, cmd == SC_CLOSE ? DFCS_CAPTIONCLOSE : cmd == SC_RESTORE ? DFCS_CAPTIONRESTORE : DFCS_CAPTIONMIN);
  }
  SelectObject(dc, o);
}

std::vector<RECT> MdiBarButtonRects(HWND hwnd) {
  std::vector<RECT> out;
  if (!GetWindowMenuImpl(hwnd)) return out;
  for (auto& b : ChildButtons(hwnd, BarRect(hwnd))) out.push_back(b.first);
  return out;
}

int MenuBarMnemonicItem(HWND hwnd, UINT ch) {
  HMENU menu = GetWindowMenuImpl(hwnd);
  if (!menu) return -1;
  ch = MnemonicFold(ch);
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (ItemMnemonic(ItemCopy(menu, i).text) == ch) return i;
  }
  return -1;
}

void TrackMenuBar(HWND hwnd, POINT screen, int keyItem) {
  HMENU menu = GetWindowMenuImpl(hwnd);
  if (!menu || t_tracker) return;
  RECT wr;
  GetWindowRect(hwnd, &wr);
  RECT bar = BarRect(hwnd);
  auto boxes = BarLayout(menu, bar);
  auto hitBar = [&](POINT p) {
    for (size_t i = 0; i < boxes.size(); ++i) {
      RECT r = boxes[i];
      OffsetRect(&r, wr.left, wr.top);
      if (PtInRect(&r, p)) return static_cast<int>(i);
    }
    return -1;
  };
  // The buttons of a maximized MDI child act on the child.
  if (keyItem < 0) {
    for (auto& [r, cmd] : ChildButtons(hwnd, bar)) {
      RECT sr = r;
      OffsetRect(&sr, wr.left, wr.top);
      if (PtInRect(&sr, screen)) {
        if (HWND child = MdiMaximizedChild(hwnd)) SendMessageA(child, WM_SYSCOMMAND, cmd, 0);
        return;
      }
    }
  }
  int item = keyItem >= 0 ? keyItem : hitBar(screen);
  if (item < 0) return;
  SendMessageA(hwnd, WM_ENTERMENULOOP, FALSE, 0);
  SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  g_barWindow = hwnd;
  UINT chosen = 0;
  while (item >= 0 && item < static_cast<int>(boxes.size()) && IsWindow(hwnd)) {
    g_barHot = item;
    RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW | RDW_NOCHILDREN);
    MenuItem it = ItemCopy(menu, item);
    if (!it.sub) {
      if (!Disabled(it)) chosen = it.id;
      break;
    }
    Tracker t;
    t.owner = hwnd;
    t.fromBar = true;
    t.barItem = boxes[static_cast<size_t>(item)];
    OffsetRect(&t.barItem, wr.left, wr.top);
    t.barHit = hitBar;
    UINT c = Disabled(it) ? 0 : Track(t, it.sub, POINT{t.barItem.left, t.barItem.bottom}, nullptr);
    if (c) {
      chosen = c;
      break;
    }
    if (t.barMove) item = (item + t.barMove + static_cast<int>(boxes.size())) % static_cast<int>(boxes.size());
    else if (t.barTarget >= 0) item = t.barTarget;
    else break;
  }
  g_barHot = -1;
  g_barWindow = nullptr;
  if (IsWindow(hwnd)) {
    RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
    SendMessageA(hwnd, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessageA(hwnd, WM_EXITMENULOOP, FALSE, 0);
    if (chosen) kv::ui::PostAheadOfInput(hwnd, WM_COMMAND, chosen, 0);
  }
}

void RegisterMenuClass() {
  WNDCLASSA wc{};
  wc.style = CS_SAVEBITS | CS_DBLCLKS;
  wc.lpfnWndProc = MenuWindowProc;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "#32768";
  RegisterClassA(&wc);
}

bool SystemCloseAllowed(HWND hwnd) {
  HMENU sys;
  {
    Lock lock(T().mu);
    auto it = T().systemMenus.find(hwnd);
    if (it == T().systemMenus.end()) return true;
    sys = it->second;
  }
  UINT state = GetMenuState(sys, SC_CLOSE, MF_BYCOMMAND);
  return state == static_cast<UINT>(-1) || !(state & (MF_GRAYED | MF_DISABLED));
}

void ForgetWindowMenus(HWND hwnd) {
  HMENU sys = nullptr;
  {
    Lock lock(T().mu);
    auto it = T().systemMenus.find(hwnd);
    if (it != T().systemMenus.end()) sys = it->second, T().systemMenus.erase(it);
  }
  if (sys) DestroyMenu(sys);
}

}  // namespace kv::ui

HMENU GetMenu(HWND hwnd) { return kv::ui::GetWindowMenuImpl(hwnd); }

BOOL SetMenu(HWND hwnd, HMENU menu) {
  if (!IsWindow(hwnd) || (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) return FALSE;
  if (menu && !IsMenu(menu)) return FALSE;
  kv::ui::SetWindowMenuImpl(hwnd, menu);
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  DrawMenuBar(hwnd);
  return TRUE;
}

BOOL DrawMenuBar(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
  return TRUE;
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  if (!IsWindow(hwnd)) return nullptr;
  if (revert) {
    kv::ui::ForgetWindowMenus(hwnd);
    return nullptr;
  }
  {
    Lock lock(T().mu);
    auto it = T().systemMenus.find(hwnd);
    if (it != T().systemMenus.end()) return it->second;
  }
  HMENU m = CreatePopupMenu();
  AppendMenuA(m, MF_STRING, SC_RESTORE, "&Wiederherstellen");
  AppendMenuA(m, MF_STRING, SC_MOVE, "&Verschieben");
  AppendMenuA(m, MF_STRING, SC_SIZE, "&Größe ändern");
  AppendMenuA(m, MF_STRING, SC_MINIMIZE, "Mi&nimieren");
  AppendMenuA(m, MF_STRING, SC_MAXIMIZE, "Ma&ximieren");
  AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(m, MF_STRING, SC_CLOSE, "&Schließen\tAlt+F4");
  Lock lock(T().mu);
  T().systemMenus[hwnd] = m;
  return m;
}

// ---- accelerators ---------------------------------------------------------------------------------

HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count) {
  if (!entries || count <= 0) return nullptr;
  Lock lock(T().mu);
  auto h = T().nextAccel++;
  T().accels[h] = std::vector<ACCEL>(entries, entries + count);
  return reinterpret_cast<HACCEL>(h);
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  Lock lock(T().mu);
  return T().accels.erase(reinterpret_cast<std::uintptr_t>(table)) ? TRUE : FALSE;
}

int CopyAcceleratorTableA(HACCEL table, ACCEL* entries, int count) {
  Lock lock(T().mu);
  auto it = T().accels.find(reinterpret_cast<std::uintptr_t>(table));
  if (it == T().accels.end()) return 0;
  if (!entries) return static_cast<int>(it->second.size());
  int n = std::min(count, static_cast<int>(it->second.size()));
  for (int i = 0; i < n; ++i) entries[i] = it->second[static_cast<size_t>(i)];
  return n;
}

HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name) {
  const auto* tpl = kv::ui::FindAcceleratorTable(instance, name);
  return tpl ? CreateAcceleratorTableA(tpl->data(), static_cast<int>(tpl->size())) : nullptr;
}

namespace {
// The pop-up of `menu` (at any depth) that holds the command, with its position in its parent.
HMENU FindPopupOf(HMENU menu, UINT cmd, int* position) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    HMENU sub = GetSubMenu(menu, i);
    if (sub == nullptr) continue;
    const int subCount = GetMenuItemCount(sub);
    for (int k = 0; k < subCount; ++k) {
      if (GetSubMenu(sub, k) == nullptr && GetMenuItemID(sub, k) == cmd) {
        *position = i;
        return sub;
      }
    }
    if (HMENU deeper = FindPopupOf(sub, cmd, position)) return deeper;
  }
  return nullptr;
}
}  // namespace

int TranslateAcceleratorA(HWND hwnd, HACCEL table, MSG* msg) {
  if (!msg || !hwnd) return 0;
  std::vector<ACCEL> entries;
  {
    Lock lock(T().mu);
    auto it = T().accels.find(reinterpret_cast<std::uintptr_t>(table));
    if (it == T().accels.end()) return 0;
    entries = it->second;
  }
  bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  bool character = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
  if (!keyDown && !character) return 0;
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  bool alt = GetKeyState(VK_MENU) < 0 || (msg->lParam & KF_ALTDOWN_BIT);
  for (const ACCEL& a : entries) {
    bool virt = a.fVirt & FVIRTKEY;
    if (virt != keyDown) continue;
    if (virt) {
      if (a.key != msg->wParam) continue;
      if (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl || ((a.fVirt & FALT) != 0) != alt) continue;
    } else {
      if (a.key != msg->wParam) continue;
      if (((a.fVirt & FALT) != 0) != (msg->message == WM_SYSCHAR)) continue;
    }
    if (HMENU menu = GetMenu(hwnd)) {
      // As if the user opened the menu: the owner brings the item's state up to date first.
      int position = -1;
      if (HMENU popup = FindPopupOf(menu, a.cmd, &position)) {
        SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
        SendMessageA(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(position, FALSE));
      }
      UINT state = GetMenuState(menu, a.cmd, MF_BYCOMMAND);
      if (state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED))) return 1;
    }
    SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}
