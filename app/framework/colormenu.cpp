#include "app/framework/colormenu.h"

#include <algorithm>
#include <string>

#include "app/framework/baseapp.h"
#include "platform/com/olestr.h"
#include "platform/ui/resource.h"

// ---- colour menu ------------------------------------------------------------------------------

CColorMenu::CColorMenu(BOOL fixedWidth) : m_bFixedWidth(fixedWidth) {}

CColorMenu::~CColorMenu() {
  if (HMENU menu = Detach()) ::DestroyMenu(menu);
}

BOOL CColorMenu::AppendData(UINT commandId, COLORREF colour, HBITMAP bitmap, LPCSTR text, BOOL checked,
                            DWORD userValue) {
  if (m_hMenu == nullptr && !CreatePopupMenu()) return FALSE;
  auto data = std::make_unique<MenuItemData>();
  data->colour = colour;
  data->bitmap = bitmap;
  data->text = text != nullptr ? text : "";
  data->userValue = userValue;
  const UINT flags = MF_OWNERDRAW | (checked ? MF_CHECKED : 0);
  if (!::AppendMenuA(m_hMenu, flags, commandId, reinterpret_cast<LPCSTR>(data.get()))) return FALSE;
  m_items.push_back(std::move(data));
  return TRUE;
}

BOOL CColorMenu::AppendColorItem(UINT commandId, COLORREF colour, LPCSTR text, BOOL checked, DWORD userValue) {
  return AppendData(commandId, colour, nullptr, text, checked, userValue);
}

BOOL CColorMenu::AppendBitmapItem(UINT commandId, HBITMAP bitmap, LPCSTR text, BOOL checked, DWORD userValue) {
  return AppendData(commandId, 0, bitmap, text, checked, userValue);
}

CFont* CColorMenu::GetMenuFont() {
  if (m_pMenuFont == nullptr) {
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    CBaseApp* app = GetBaseApp();
    metrics.lfMenuFont.lfCharSet = app != nullptr ? app->GetCharset() : 0;
    m_pMenuFont = std::make_unique<CFont>();
    m_pMenuFont->CreateFontIndirect(&metrics.lfMenuFont);
  }
  return m_pMenuFont.get();
}

void CColorMenu::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  if (!m_bFixedWidth) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CFont* old = dc.SelectObject(GetMenuFont());
    int widest = 0;
    for (const auto& item : m_items) {
      SIZE size{};
      ::GetTextExtentPoint32A(dc.GetSafeHdc(), item->text, static_cast<int>(item->text.GetLength()), &size);
      widest = std::max(widest, static_cast<int>(size.cx));
    }
    dc.SelectObject(old);
    if (widest > m_nTextWidth) m_nTextWidth = widest + 4;
  }
  mis->itemHeight = 16;
  mis->itemWidth = static_cast<UINT>(m_nTextWidth + 32);
}

void CColorMenu::DrawItem(LPDRAWITEMSTRUCT dis) {
  const auto* data = reinterpret_cast<const MenuItemData*>(dis->itemData);
  if (data == nullptr) return;
  CDC dc;
  dc.Attach(dis->hDC);
  CFont* oldFont = dc.SelectObject(GetMenuFont());
  CPalette* oldPalette = g_palette.GetSafeHandle() != nullptr ? dc.SelectPalette(&g_palette, FALSE) : nullptr;
  if (oldPalette != nullptr) dc.RealizePalette();

  const bool selected =
      (dis->itemState & ODS_SELECTED) != 0 && (dis->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) != 0;
  const COLORREF text = ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
  const COLORREF back = ::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU);
  const RECT item = dis->rcItem;
  dc.FillSolidRect(&item, back);

  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(text);
  RECT textRect{item.left + 16, item.top, item.left + m_nTextWidth + 16, item.bottom};
  dc.DrawText(data->text, static_cast<int>(data->text.GetLength()), &textRect, DT_SINGLELINE | DT_VCENTER);

  RECT swatch{item.left + m_nTextWidth + 16, item.top + 1, item.right - 1, item.bottom - 1};
  if (data->bitmap != nullptr) {
    BITMAP info{};
    ::GetObjectA(data->bitmap, sizeof info, &info);
    swatch.right = swatch.left + info.bmWidth;
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    HGDIOBJ old = ::SelectObject(memory.GetSafeHdc(), data->bitmap);
    dc.BitBlt(swatch.left, swatch.top, info.bmWidth, swatch.bottom - swatch.top, &memory, 0, 0, SRCCOPY);
    ::SelectObject(memory.GetSafeHdc(), old);
  } else {
    if (selected) {
      dc.Draw3dRect(&swatch, text, text);
      ::InflateRect(&swatch, -1, -1);
    }
    dc.FillSolidRect(&swatch, data->colour);
  }

  if (dis->itemState & ODS_CHECKED) {
    if (data->bitmap != nullptr) dc.Draw3dRect(&swatch, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
    CPen pen(PS_SOLID, 2, text);
    CPen* oldPen = dc.SelectObject(&pen);
    dc.MoveTo(item.left + 2, item.top + 8);
    dc.LineTo(item.left + 5, item.top + 11);
    dc.LineTo(item.left + 11, item.top + 5);
    dc.SelectObject(oldPen);
  }

  if (oldPalette != nullptr) dc.SelectPalette(oldPalette, TRUE);
  dc.SelectObject(oldFont);
  dc.Detach();
}

BOOL CColorMenu::AppendItem(UINT commandId, DWORD itemData, LPCWSTR text, BOOL checked, int value) {
  const std::string name = text != nullptr ? kv::Utf16ToUtf8(std::u16string_view(text, kv::OleStrLen(text))) : "";
  return AppendColorItem(commandId, itemData, name.c_str(), checked, static_cast<DWORD>(value));
}

BOOL CColorMenu::CheckItemByPosition(UINT position) {
  return CheckMenuItem(position, MF_BYPOSITION | MF_CHECKED) != static_cast<UINT>(-1);
}

UINT CColorMenu::GetItemCount() { return m_hMenu != nullptr ? GetMenuItemCount() : 0; }

// ---- tool tips --------------------------------------------------------------------------------

BOOL g_bToolTips = TRUE;

std::set<COurToolTipCtrl*>& GetToolTips() {
  static auto* tips = new std::set<COurToolTipCtrl*>;
  return *tips;
}

COurToolTipCtrl::COurToolTipCtrl() { GetToolTips().insert(this); }

COurToolTipCtrl::~COurToolTipCtrl() { GetToolTips().erase(this); }

BOOL COurToolTipCtrl::GetToolTipsEnabled() { return g_bToolTips; }

void COurToolTipCtrl::ApplySwitch(bool activate) {
  if (m_hWnd == nullptr) return;
  if (activate) ::SendMessageA(m_hWnd, TTM_ACTIVATE, g_bToolTips, 0);
  ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void COurToolTipCtrl::SetToolTipsEnabled(BOOL enabled) {
  g_bToolTips = enabled;
  for (COurToolTipCtrl* tip : GetToolTips()) tip->ApplySwitch(true);
}

BOOL COurToolTipCtrl::AddToolText(CWnd* window, UINT stringId) {
  char buffer[512] = {};
  ::LoadStringA(AfxGetResourceHandle(), stringId, buffer, sizeof buffer);
  std::string text = buffer;
  if (const auto newline = text.find('\n'); newline != std::string::npos) text.erase(0, newline + 1);
  return AddToolWnd(window, text.c_str());
}

BOOL COurToolTipCtrl::AddToolWnd(CWnd* window, LPCSTR text) {
  if (window == nullptr) return FALSE;
  return AddToolInfo(::GetParent(window->GetSafeHwnd()), window->GetSafeHwnd(), text);
}

BOOL COurToolTipCtrl::AddToolInfo(HWND owner, HWND tool, LPCSTR text) {
  TOOLINFOA info{};
  info.cbSize = sizeof info;
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = owner;
  info.uId = reinterpret_cast<UINT_PTR>(tool);
  info.hinst = AfxGetResourceHandle();
  info.lpszText = const_cast<LPSTR>(text);
  return static_cast<BOOL>(::SendMessageA(m_hWnd, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)));
}

BOOL COurToolTipCtrl::AddTool(CWnd* window, UINT stringId, const RECT* rect, UINT_PTR toolId) {
  TOOLINFOA info{};
  info.cbSize = sizeof info;
  info.uFlags = TTF_SUBCLASS;
  info.hwnd = window != nullptr ? window->GetSafeHwnd() : nullptr;
  info.uId = toolId;
  if (rect != nullptr) info.rect = *rect;
  info.hinst = AfxGetResourceHandle();
  info.lpszText = MAKEINTRESOURCEA(stringId);
  return static_cast<BOOL>(::SendMessageA(m_hWnd, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)));
}

LRESULT COurToolTipCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = CToolTipCtrl::WindowProc(message, wParam, lParam);
  if (message == WM_CREATE && result != -1) ApplySwitch(true);
  if (message == WM_ENABLE) ApplySwitch(true);
  if (message == WM_SIZE) ApplySwitch(false);
  return result;
}
