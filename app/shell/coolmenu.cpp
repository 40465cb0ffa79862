#include "app/shell/coolmenu.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>

#include "base/ui/drawhelpers.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/app.h"
#include "platform/ui/bars.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/docview.h"
#include "platform/ui/gdiapi.h"
#include "platform/ui/messages.h"
#include "platform/ui/resource.h"

IMPLEMENT_DYNAMIC(CCoolMenuManager, CSubclassWnd)

namespace {

constexpr DWORD kRopBrushWhereBlack = 0xB8074A;

// The records of all managers; an item's data counts as ours only when it is one of them.
std::set<const CCoolMenuManager::MenuItemData*>& LiveRecords() {
  static std::set<const CCoolMenuManager::MenuItemData*> records;
  return records;
}

std::vector<UINT> ParseToolbar(UINT id, CSize* size) {
  const auto* data = kv::ui::FindToolBarResource(AfxGetResourceHandle(), id);
  if (data == nullptr || data->size() < 8) return {};
  auto word = [&](size_t i) { return static_cast<UINT>((*data)[2 * i] | ((*data)[2 * i + 1] << 8)); };
  const UINT count = word(3);
  if (word(1) == 0 || word(2) == 0 || data->size() < 8 + 2 * static_cast<size_t>(count)) return {};
  *size = CSize(static_cast<int>(word(1)), static_cast<int>(word(2)));
  std::vector<UINT> ids(count);
  for (UINT i = 0; i < count; ++i) ids[i] = word(4 + i);
  if (ids.empty()) ids.push_back(0);  // a tool bar of separators only still counts as loaded
  return ids;
}

bool Contains(const CString& text, char mnemonic) {
  const std::string s(text);
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != '&') continue;
    if (s[i + 1] == '&') {
      ++i;
      continue;
    }
    return std::toupper(static_cast<unsigned char>(s[i + 1])) == std::toupper(static_cast<unsigned char>(mnemonic));
  }
  return false;
}

}  // namespace

CCoolMenuManager::CCoolMenuManager() = default;

CCoolMenuManager::~CCoolMenuManager() {
  RestoreMenus();
  // Records of menus destroyed while open.
  for (MenuItemData* record : m_records) {
    LiveRecords().erase(record);
    delete record;
  }
  m_records.clear();
  Destroy();
  if (IsHooked()) HookWindow(static_cast<HWND>(nullptr));
}

CCoolMenuManager::MenuItemData* CCoolMenuManager::RecordOf(ULONG_PTR data) {
  auto* record = reinterpret_cast<MenuItemData*>(data);
  if (record == nullptr || LiveRecords().count(record) == 0 || record->signature != kSignature) return nullptr;
  return record;
}

void CCoolMenuManager::Install(CFrameWnd* frame) {
  m_pFrame = frame;
  HookWindow(frame);
}

BOOL CCoolMenuManager::AddImages(HBITMAP bitmap, CSize size, const std::vector<UINT>& commands, bool eightBit) {
  if (m_images == nullptr) {
    m_imageSize = size;
    m_buttonSize = CSize(size.cx + 4, size.cy + 4);
    m_images = ImageList_Create(size.cx, size.cy, ILC_MASK | (eightBit ? ILC_COLOR8 : ILC_COLOR), 0, 10);
    if (m_images == nullptr) return FALSE;
  }
  int next = ImageList_AddMasked(m_images, bitmap, ::GetSysColor(COLOR_BTNFACE));
  if (next < 0) return FALSE;
  for (UINT command : commands) {
    if (command == 0) continue;
    m_commandImages[command] = next++;
  }
  return TRUE;
}

BOOL CCoolMenuManager::LoadToolbar(UINT id) { return LoadToolbarImages(id, id, false); }

BOOL CCoolMenuManager::LoadToolbar(UINT id, UINT bitmapId) { return LoadToolbarImages(id, bitmapId, true); }

BOOL CCoolMenuManager::LoadToolbarImages(UINT id, UINT bitmapId, bool separateBitmap) {
  CSize size;
  const std::vector<UINT> commands = ParseToolbar(id, &size);
  if (commands.empty()) return FALSE;
  if (m_images != nullptr && size != m_imageSize) return FALSE;
  HBITMAP bitmap = LoadSysColorBitmap(AfxGetResourceHandle(), bitmapId);
  if (bitmap == nullptr) return FALSE;
  const BOOL ok = AddImages(bitmap, size, commands, separateBitmap);
  ::DeleteObject(bitmap);
  if (ok) m_loaded.push_back({separateBitmap ? LoadStep::kToolbarBitmap : LoadStep::kToolbar, id, bitmapId});
  return ok;
}

BOOL CCoolMenuManager::LoadHardwareMixerImage() {
  if (m_images == nullptr) return FALSE;
  HBITMAP bitmap = LoadSysColorBitmap(AfxGetResourceHandle(), kHardwareMixerBitmap);
  if (bitmap == nullptr) return FALSE;
  const int index = ImageList_AddMasked(m_images, bitmap, ::GetSysColor(COLOR_BTNFACE));
  ::DeleteObject(bitmap);
  if (index < 0) return FALSE;
  for (UINT c = kHardwareMixerFirst; c <= kHardwareMixerLast; ++c) m_commandImages[c] = index;
  m_loaded.push_back({LoadStep::kHardwareMixer, kHardwareMixerBitmap, kHardwareMixerBitmap});
  return TRUE;
}

void CCoolMenuManager::Refresh() {
  const std::vector<LoadStep> steps = m_loaded;
  Destroy();
  for (const LoadStep& s : steps) {
    switch (s.kind) {
      case LoadStep::kToolbar: LoadToolbar(s.id); break;
      case LoadStep::kToolbarBitmap: LoadToolbar(s.id, s.bitmapId); break;
      case LoadStep::kHardwareMixer: LoadHardwareMixerImage(); break;
    }
  }
}

void CCoolMenuManager::Destroy() {
  if (m_images != nullptr) ImageList_Destroy(m_images);
  m_images = nullptr;
  m_commandImages.clear();
  m_imageSize = m_buttonSize = CSize(0, 0);
  m_loaded.clear();
  if (m_menuFont != nullptr) ::DeleteObject(m_menuFont);
  m_menuFont = nullptr;
  m_commandAccels.clear();
  m_accelBuffer.clear();
  m_merged[0] = m_merged[1] = m_merged[2] = nullptr;
  m_bMerged = false;
}

int CCoolMenuManager::GetImageIndex(UINT command) const {
  auto it = m_commandImages.find(command);
  return it == m_commandImages.end() ? -1 : it->second;
}

// ---- shortcuts ----

void CCoolMenuManager::MergeAccelerators(HACCEL tables[3]) {
  if (m_bMerged && std::equal(tables, tables + 3, m_merged)) return;
  std::copy(tables, tables + 3, m_merged);
  m_bMerged = true;
  m_accelBuffer.clear();
  m_commandAccels.clear();
  for (int t = 0; t < 3; ++t) {
    if (tables[t] == nullptr) continue;
    const int n = ::CopyAcceleratorTableA(tables[t], nullptr, 0);
    if (n <= 0) continue;
    std::vector<ACCEL> entries(static_cast<size_t>(n));
    ::CopyAcceleratorTableA(tables[t], entries.data(), n);
    m_accelBuffer.insert(m_accelBuffer.end(), entries.begin(), entries.end());
  }
  // Each command's entries form a chain from its last entry back to its first.
  for (size_t i = 0; i < m_accelBuffer.size(); ++i) {
    const UINT command = m_accelBuffer[i].cmd;
    auto it = m_commandAccels.find(command);
    if (it != m_commandAccels.end()) {
      m_accelBuffer[i].cmd = static_cast<WORD>(i - static_cast<size_t>(it->second));
      it->second = static_cast<int>(i);
    } else {
      m_commandAccels[command] = static_cast<int>(i);
      m_accelBuffer[i].cmd = 0;
    }
  }
}

CString CCoolMenuManager::KeyText(const ACCEL& key) {
  std::string text;
  if (key.fVirt & FCONTROL) text += "Strg+";
  if (key.fVirt & FALT) text += "Alt+";
  if (key.fVirt & FSHIFT) text += "Umsch+";
  if (!(key.fVirt & FVIRTKEY)) {
    text += static_cast<char>(key.key);
    return CString(text.c_str());
  }
  const UINT vk = key.key;
  const char* name = nullptr;
  switch (vk) {
    case VK_PRIOR: name = "BildAuf"; break;
    case VK_NEXT: name = "BildAb"; break;
    case VK_END: name = "Ende"; break;
    case VK_HOME: name = "Pos1"; break;
    case VK_LEFT: name = "Links"; break;
    case VK_UP: name = "Auf"; break;
    case VK_RIGHT: name = "Rechts"; break;
    case VK_DOWN: name = "Ab"; break;
    case VK_INSERT: name = "Einfügen"; break;
    // The keyboard's own key names.
    case VK_DELETE: name = "Entf"; break;
    case VK_ESCAPE: name = "Esc"; break;
    case VK_BACK: name = "Rücktaste"; break;
    case VK_TAB: name = "Tab"; break;
    case VK_RETURN: name = "Eingabe"; break;
    case VK_SPACE: name = "Leertaste"; break;
    case VK_PAUSE: name = "Pause"; break;
    case VK_MULTIPLY: name = "Num *"; break;
    case VK_ADD: name = "Num +"; break;
    case VK_SUBTRACT: name = "Num -"; break;
    case VK_DECIMAL: name = "Num ,"; break;
    case VK_DIVIDE: name = "Num /"; break;
    default: break;
  }
  char buffer[64] = {};
  if (name != nullptr) {
    text += name;
  } else if (vk >= VK_F1 && vk < VK_F1 + 24) {
    std::snprintf(buffer, sizeof buffer, "F%u", vk - VK_F1 + 1);
    text += buffer;
  } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
    std::snprintf(buffer, sizeof buffer, "Num %u", vk - VK_NUMPAD0);
    text += buffer;
  } else if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
    text += static_cast<char>(vk);
  }
  return CString(text.c_str());
}

void CCoolMenuManager::AppendShortcutText(CString& text, UINT command) const {
  std::string s(text);
  if (const size_t tab = s.find('\t'); tab != std::string::npos) s.resize(tab);
  bool first = true;
  ACCEL bound{};
  if (m_keyBindings.getKeyForCommand && m_keyBindings.getKeyForCommand(command, &bound)) {
    s += "\t";
    s += KeyText(bound);
    first = false;
  }
  if (auto it = m_commandAccels.find(command); it != m_commandAccels.end()) {
    size_t at = static_cast<size_t>(it->second);
    for (;;) {
      ACCEL entry = m_accelBuffer[at];
      const WORD link = entry.cmd;
      entry.cmd = static_cast<WORD>(command);
      UINT boundTo = 0;
      // A key that is itself a binding key shows through the binding, or not at all.
      const bool isBindingKey = m_keyBindings.lookupKey && m_keyBindings.lookupKey(entry, &boundTo);
      if (!isBindingKey) {
        s += first ? "\t" : ", ";
        s += KeyText(entry);
        first = false;
      }
      if (link == 0 || link > at) break;
      at -= link;
    }
  }
  text = s.c_str();
}

// ---- converting ----

void CCoolMenuManager::OnInitMenuPopup(HMENU menu, UINT index, BOOL sysMenu) {
  if (m_bAutoAccel) {
    HACCEL tables[3] = {nullptr, nullptr, nullptr};
    if (m_getAcceleratorTables) m_getAcceleratorTables(tables);
    MergeAccelerators(tables);
  }
  ConvertMenu(menu, index, sysMenu, m_bShowButtons);
}

void CCoolMenuManager::ConvertMenu(HMENU menu, UINT, BOOL, BOOL showButtons) {
  if (menu == nullptr) return;
  const int count = ::GetMenuItemCount(menu);
  for (int pos = 0; pos < count; ++pos) {
    char buffer[257] = {};
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_SUBMENU | MIIM_DATA | MIIM_STRING;
    info.dwTypeData = buffer;
    info.cch = sizeof buffer;
    if (!::GetMenuItemInfoA(menu, static_cast<UINT>(pos), TRUE, &info)) continue;
    MenuItemData* record = RecordOf(info.dwItemData);
    if (info.dwItemData != 0 && record == nullptr) continue;  // somebody else's item
    if (info.wID >= 0xF000 || info.hSubMenu != nullptr) continue;
    MENUITEMINFOA change{};
    change.cbSize = sizeof change;
    CString text;
    if (showButtons) {
      if (!(info.fType & MFT_OWNERDRAW)) {
        change.fMask |= MIIM_FTYPE;
        change.fType = info.fType | MFT_OWNERDRAW;
      }
      if (record == nullptr) {
        record = new MenuItemData;
        record->type = info.fType;
        record->image = GetImageIndex(info.wID);
        LiveRecords().insert(record);
        m_records.push_back(record);
        change.fMask |= MIIM_DATA;
        change.dwItemData = reinterpret_cast<ULONG_PTR>(record);
      }
      record->text = buffer;
      if (std::find(m_convertedMenus.begin(), m_convertedMenus.end(), menu) == m_convertedMenus.end()) m_convertedMenus.push_back(menu);
      if (m_bAutoAccel && m_bMerged && !(info.fType & MFT_SEPARATOR)) AppendShortcutText(record->text, info.wID);
    } else {
      if (info.fType & MFT_OWNERDRAW) {
        change.fMask |= MIIM_FTYPE;
        change.fType = info.fType & ~MFT_OWNERDRAW;
      }
      if (record != nullptr) {
        text = record->text;
        LiveRecords().erase(record);
        m_records.erase(std::remove(m_records.begin(), m_records.end(), record), m_records.end());
        delete record;
        change.fMask |= MIIM_DATA;
        change.dwItemData = 0;
      } else {
        text = buffer;
      }
      if (m_bAutoAccel && m_bMerged && !(info.fType & MFT_SEPARATOR)) {
        CString shortcuts = text;
        AppendShortcutText(shortcuts, info.wID);
        if (shortcuts != text || text != CString(buffer)) text = shortcuts;
      }
      if (text != CString(buffer)) {
        change.fMask |= MIIM_STRING;
        change.dwTypeData = const_cast<LPSTR>(static_cast<LPCSTR>(text));
      }
    }
    if (change.fMask != 0) ::SetMenuItemInfoA(menu, static_cast<UINT>(pos), TRUE, &change);
  }
}

void CCoolMenuManager::RestoreMenus() {
  const std::vector<HMENU> menus = std::move(m_convertedMenus);
  m_convertedMenus.clear();
  for (HMENU menu : menus)
    if (::IsMenu(menu)) ConvertMenu(menu, 0, FALSE, FALSE);
}

BOOL CCoolMenuManager::GetMenuItemText(HMENU menu, UINT item, BOOL byPosition, CString& text) {
  char buffer[257] = {};
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_STRING;
  info.dwTypeData = buffer;
  info.cch = sizeof buffer;
  if (!::GetMenuItemInfoA(menu, item, byPosition, &info)) return FALSE;
  MenuItemData* record = RecordOf(info.dwItemData);
  if (info.dwItemData != 0 && record == nullptr) return FALSE;
  text = (info.fType & MFT_OWNERDRAW) && record != nullptr ? record->text : CString(buffer);
  return TRUE;
}

// ---- measuring and drawing ----

HFONT CCoolMenuManager::MenuFont() {
  if (m_menuFont == nullptr) {
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    m_menuFont = ::CreateFontIndirectA(&metrics.lfMenuFont);
  }
  return m_menuFont;
}

BOOL CCoolMenuManager::OnMeasureItem(MEASUREITEMSTRUCT* mis) {
  if (mis == nullptr || mis->CtlType != ODT_MENU) return FALSE;
  MenuItemData* record = RecordOf(mis->itemData);
  if (record == nullptr) return FALSE;
  if (record->type & MFT_SEPARATOR) {
    mis->itemHeight = static_cast<UINT>(::GetSystemMetrics(SM_CYMENU) / 2);
    mis->itemWidth = 0;
    return TRUE;
  }
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, MenuFont());
  RECT r{0, 0, 0, 0};
  ::DrawTextA(dc, record->text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CALCRECT | DT_EXPANDTABS);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  mis->itemHeight = static_cast<UINT>(std::max<int>(r.bottom - r.top, ::GetSystemMetrics(SM_CYMENU)));
  const int width = 2 * m_buttonSize.cx + (r.right - r.left) + 5 + 1 - ::GetSystemMetrics(SM_CXMENUCHECK);
  mis->itemWidth = static_cast<UINT>(std::max(0, width));
  return TRUE;
}

void CCoolMenuManager::DrawEmbossed(HDC dc, int image, int x, int y) const {
  const int cx = m_imageSize.cx, cy = m_imageSize.cy;
  HDC work = ::CreateCompatibleDC(dc);
  HBITMAP bitmap = m_bDrawDisabledButtonsInColor ? ::CreateCompatibleBitmap(dc, cx, cy) : ::CreateBitmap(cx, cy, 1, 1, nullptr);
  HGDIOBJ oldBitmap = ::SelectObject(work, bitmap);
  // The image on white: where it has colour the work bitmap is black.
  ::PatBlt(work, 0, 0, cx, cy, WHITENESS);
  ImageList_Draw(m_images, image, work, 0, 0, ILD_TRANSPARENT);
  const COLORREF oldBk = ::SetBkColor(dc, RGB(255, 255, 255));
  const COLORREF oldText = ::SetTextColor(dc, RGB(0, 0, 0));
  HBRUSH light = ::CreateSolidBrush(::GetSysColor(COLOR_3DHILIGHT));
  HBRUSH shadow = ::CreateSolidBrush(::GetSysColor(COLOR_3DSHADOW));
  HGDIOBJ oldBrush = ::SelectObject(dc, light);
  ::BitBlt(dc, x + 1, y + 1, cx, cy, work, 0, 0, kRopBrushWhereBlack);
  ::SelectObject(dc, shadow);
  ::BitBlt(dc, x, y, cx, cy, work, 0, 0, kRopBrushWhereBlack);
  ::SelectObject(dc, oldBrush);
  ::DeleteObject(light);
  ::DeleteObject(shadow);
  ::SetBkColor(dc, oldBk);
  ::SetTextColor(dc, oldText);
  ::SelectObject(work, oldBitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(work);
}

BOOL CCoolMenuManager::OnDrawItem(const DRAWITEMSTRUCT* dis) {
  if (dis == nullptr || dis->CtlType != ODT_MENU) return FALSE;
  MenuItemData* record = RecordOf(dis->itemData);
  if (record == nullptr) return FALSE;
  HDC dc = dis->hDC;
  const CRect item(dis->rcItem);
  if (record->type & MFT_SEPARATOR) {
    CRect line = item;
    line.top += line.Height() / 2;
    ::DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
    return TRUE;
  }
  const bool selected = (dis->itemState & ODS_SELECTED) != 0;
  const bool checked = (dis->itemState & ODS_CHECKED) != 0;
  const bool grayed = (dis->itemState & ODS_GRAYED) != 0;
  const CSize button = m_images != nullptr ? m_buttonSize : CSize(::GetSystemMetrics(SM_CXMENUCHECK) + 4, ::GetSystemMetrics(SM_CYMENUCHECK) + 4);
  CRect box(item.left, item.top + (item.Height() - button.cy) / 2, item.left + button.cx, item.top + (item.Height() - button.cy) / 2 + button.cy);
  bool haveButton = false;

  if (record->image >= 0 && m_images != nullptr) {
    haveButton = true;
    const int x = box.left + (box.Width() - m_imageSize.cx) / 2;
    const int y = box.top + (box.Height() - m_imageSize.cy) / 2;
    if (!grayed) {
      ::FillRect(dc, &box, ::GetSysColorBrush(checked && !selected ? COLOR_3DLIGHT : COLOR_MENU));
      if (selected || checked) {
        CRect edge = box;
        ::DrawEdge(dc, &edge, checked ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
      }
      ImageList_Draw(m_images, record->image, dc, x, y, ILD_TRANSPARENT);
    } else if (m_bUseDrawState) {
      ImageList_Draw(m_images, record->image, dc, x, y, ILD_TRANSPARENT | ILD_BLEND50);
    } else {
      DrawEmbossed(dc, record->image, x, y);
    }
  } else {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_CHECKMARKS | MIIM_FTYPE;
    ::GetMenuItemInfoA(reinterpret_cast<HMENU>(dis->hwndItem), dis->itemID, FALSE, &info);
    HBITMAP mark = checked ? info.hbmpChecked : info.hbmpUnchecked;
    HBITMAP made = nullptr;
    if (checked && mark == nullptr) {
      // The standard mark: a check, or a dot for a radio item.
      const int size = ::GetSystemMetrics(SM_CXMENUCHECK);
      HDC screen = ::GetDC(nullptr);
      made = ::CreateCompatibleBitmap(screen, size, size);
      ::ReleaseDC(nullptr, screen);
      HDC mem = ::CreateCompatibleDC(dc);
      HGDIOBJ old = ::SelectObject(mem, made);
      RECT all{0, 0, size, size};
      ::FillRect(mem, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
      if (info.fType & MFT_RADIOCHECK) {
        HGDIOBJ oldBrush = ::SelectObject(mem, ::GetStockObject(BLACK_BRUSH));
        HGDIOBJ oldPen = ::SelectObject(mem, ::GetStockObject(BLACK_PEN));
        const int inset = size / 2 - 2;
        ::Ellipse(mem, inset, inset, size - inset, size - inset);
        ::SelectObject(mem, oldBrush);
        ::SelectObject(mem, oldPen);
      } else {
        ::DrawFrameControl(mem, &all, DFC_MENU, DFCS_MENUCHECK);
      }
      ::SelectObject(mem, old);
      ::DeleteDC(mem);
      mark = made;
    }
    if (mark != nullptr) {
      haveButton = true;
      BITMAP bm{};
      ::GetObjectA(mark, sizeof bm, &bm);
      HDC mem = ::CreateCompatibleDC(dc);
      HGDIOBJ old = ::SelectObject(mem, mark);
      const COLORREF oldBk = ::SetBkColor(dc, ::GetSysColor(selected ? COLOR_MENU : COLOR_3DHILIGHT));
      CRect edge;
      if (box.Width() > bm.bmWidth) {
        const int x = box.left + (box.Width() - bm.bmWidth) / 2, y = box.top + (box.Height() - bm.bmHeight) / 2;
        ::BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
        edge = CRect(x - 1, y - 1, x + bm.bmWidth + 1, y + bm.bmHeight + 1);
      } else {
        ::BitBlt(dc, box.left, box.top, box.Width(), box.Height(), mem, (bm.bmWidth - box.Width()) / 2, (bm.bmHeight - box.Height()) / 2, SRCCOPY);
        edge = box;
      }
      ::DrawEdge(dc, &edge, BDR_SUNKENOUTER, BF_RECT);
      ::SetBkColor(dc, oldBk);
      ::SelectObject(mem, old);
      ::DeleteDC(mem);
    }
    if (made != nullptr) ::DeleteObject(made);
  }

  if (selected || (dis->itemAction & ODA_SELECT)) {
    CRect fill = item;
    if (haveButton) fill.left = box.right + 1;
    ::FillRect(dc, &fill, ::GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_MENU));
  }

  CRect textRect(item.left + button.cx + 3, item.top, item.right - button.cx, item.bottom);
  const int oldMode = ::SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = ::SelectObject(dc, MenuFont());
  const std::string text(record->text);
  const size_t tab = text.find('\t');
  const std::string left = text.substr(0, tab);
  const std::string right = tab == std::string::npos || tab == 0 ? std::string() : text.substr(tab + 1);
  auto draw = [&](CRect r, COLORREF colour) {
    ::SetTextColor(dc, colour);
    ::DrawTextA(dc, left.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    if (!right.empty()) ::DrawTextA(dc, right.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
  };
  const COLORREF background = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU);
  if (grayed && (!selected || ::GetSysColor(COLOR_GRAYTEXT) == background)) {
    CRect shifted = textRect;
    shifted.OffsetRect(1, 1);
    draw(shifted, ::GetSysColor(COLOR_3DHILIGHT));
  }
  draw(textRect, ::GetSysColor(grayed ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
  ::SelectObject(dc, oldFont);
  ::SetBkMode(dc, oldMode);
  return TRUE;
}

LRESULT CCoolMenuManager::OnMenuChar(UINT ch, UINT, HMENU menu) {
  if (menu == nullptr) return 0;
  std::vector<int> hits;
  int highlighted = -1;
  const int count = ::GetMenuItemCount(menu);
  for (int pos = 0; pos < count; ++pos) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_STATE;
    if (!::GetMenuItemInfoA(menu, static_cast<UINT>(pos), TRUE, &info)) continue;
    if (info.fState & MFS_HILITE) highlighted = pos;
    if (!(info.fType & MFT_OWNERDRAW)) continue;
    if (MenuItemData* record = RecordOf(info.dwItemData); record != nullptr && Contains(record->text, static_cast<char>(ch))) hits.push_back(pos);
  }
  if (hits.empty()) return 0;
  if (hits.size() == 1) return MAKELRESULT(hits[0], 2);
  for (int pos : hits)
    if (pos > highlighted) return MAKELRESULT(pos, 3);
  return MAKELRESULT(hits[0], 3);
}

LRESULT CCoolMenuManager::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITMENUPOPUP: {
      const LRESULT result = Default();
      OnInitMenuPopup(reinterpret_cast<HMENU>(wParam), LOWORD(lParam), HIWORD(lParam));
      return result;
    }
    case WM_MEASUREITEM:
      if (OnMeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam))) return TRUE;
      break;
    case WM_DRAWITEM:
      if (OnDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return TRUE;
      break;
    case WM_MENUCHAR:
      if (const LRESULT r = OnMenuChar(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HMENU>(lParam))) return r;
      break;
    case WM_MENUSELECT: {
      const LRESULT result = Default();
      if (lParam == 0 && HIWORD(wParam) == 0xFFFF) RestoreMenus();
      return result;
    }
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE: {
      const LRESULT result = Default();
      Refresh();
      return result;
    }
    default:
      break;
  }
  return CSubclassWnd::WindowProc(message, wParam, lParam);
}
