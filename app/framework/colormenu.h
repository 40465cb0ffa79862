// A pop-up menu whose items show a colour swatch or a small bitmap beside their text, and the
// tool-tip control every window of the application uses, all obeying the "ToolTips" switch.
#pragma once

#include <list>
#include <memory>
#include <set>

#include "midi/widgetadvise.h"
#include "platform/ui/afxcmn.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"

struct MenuItemData {
  COLORREF colour = 0;
  CString text;
  HBITMAP bitmap = nullptr;
  DWORD userValue = 0;
};

class CColorMenu : public CMenu, public IGangMenu {
 public:
  explicit CColorMenu(BOOL fixedWidth = FALSE);
  ~CColorMenu() override;
  CColorMenu(const CColorMenu&) = delete;
  CColorMenu& operator=(const CColorMenu&) = delete;

  // The menu handle is made on first use when the caller has not made one.
  BOOL AppendColorItem(UINT commandId, COLORREF colour, LPCSTR text, BOOL checked, DWORD userValue);
  BOOL AppendBitmapItem(UINT commandId, HBITMAP bitmap, LPCSTR text, BOOL checked, DWORD userValue);

  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;
  void DrawItem(LPDRAWITEMSTRUCT dis) override;

  // The menu font of the system with the application's character set; owned.
  CFont* GetMenuFont();
  int GetTextWidth() const { return m_nTextWidth; }

  // The gang menu of a control's connection: gang colour swatch and name.
  BOOL AppendItem(UINT commandId, DWORD itemData, LPCWSTR text, BOOL checked, int value) override;
  BOOL CheckItemByPosition(UINT position) override;
  UINT GetItemCount() override;

 private:
  BOOL AppendData(UINT commandId, COLORREF colour, HBITMAP bitmap, LPCSTR text, BOOL checked, DWORD userValue);

  std::list<std::unique_ptr<MenuItemData>> m_items;
  std::unique_ptr<CFont> m_pMenuFont;
  BOOL m_bFixedWidth;
  int m_nTextWidth = 10;
};

// Passes gang items on to a menu, but none past the last gang command: a later gang would take
// the id of another command of the menu.
class CBoundedGangMenu final : public IGangMenu {
 public:
  CBoundedGangMenu(IGangMenu* target, UINT lastId) : m_pTarget(target), m_nLast(lastId) {}
  BOOL AppendItem(UINT commandId, DWORD itemData, LPCWSTR text, BOOL checked, int value) override {
    if (commandId > m_nLast) return TRUE;
    return m_pTarget->AppendItem(commandId, itemData, text, checked, value);
  }
  BOOL CheckItemByPosition(UINT position) override {
    return position < m_pTarget->GetItemCount() ? m_pTarget->CheckItemByPosition(position) : TRUE;
  }
  UINT GetItemCount() override { return m_pTarget->GetItemCount(); }

 private:
  IGangMenu* m_pTarget;
  UINT m_nLast;
};

class COurToolTipCtrl : public CToolTipCtrl {
 public:
  COurToolTipCtrl();
  ~COurToolTipCtrl() override;
  COurToolTipCtrl(const COurToolTipCtrl&) = delete;
  COurToolTipCtrl& operator=(const COurToolTipCtrl&) = delete;

  static BOOL GetToolTipsEnabled();
  // Every live tip is (de)activated at once and put on top.
  static void SetToolTipsEnabled(BOOL enabled);

  // The tool-tip half of a command's prompt string (after its first newline; the whole string
  // without one) as the tip of the window.
  BOOL AddToolText(CWnd* window, UINT stringId);
  BOOL AddToolWnd(CWnd* window, LPCSTR text);
  BOOL AddToolInfo(HWND owner, HWND tool, LPCSTR text);
  // An area of `window` (or of none) with a string-table text.
  BOOL AddTool(CWnd* window, UINT stringId, const RECT* rect, UINT_PTR toolId);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void ApplySwitch(bool activate);
};

extern BOOL g_bToolTips;
// Every live COurToolTipCtrl.
std::set<COurToolTipCtrl*>& GetToolTips();
