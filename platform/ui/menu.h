// CMenu: a menu object over an HMENU (menuapi.h). An attached object owns its menu and destroys
// it with itself (unless detached); FromHandle gives a temporary wrapper freed when the thread's
// loop goes idle. Owner-drawn items reach DrawItem and MeasureItem of the permanent object of
// their menu through the owner window's reflection.
#pragma once

#include "platform/ui/cmdtarget.h"
#include "platform/ui/menuapi.h"

class CWnd;

class CMenu : public CObject {
  DECLARE_DYNAMIC(CMenu)
 public:
  CMenu() = default;
  ~CMenu() override;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  HMENU m_hMenu = nullptr;

  operator HMENU() const { return m_hMenu; }
  HMENU GetSafeHmenu() const { return m_hMenu; }
  static CMenu* FromHandle(HMENU menu);
  static CMenu* FromHandlePermanent(HMENU menu);
  BOOL Attach(HMENU menu);
  HMENU Detach();

  BOOL CreateMenu() { return Attach(::CreateMenu()); }
  BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
  BOOL LoadMenu(UINT id);
  BOOL LoadMenu(LPCSTR name);
  BOOL DestroyMenu();

  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr) { return ::AppendMenuA(m_hMenu, flags, id, text); }
  BOOL AppendMenu(UINT flags, UINT_PTR id, const class CBitmap* bitmap);
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr) {
    return ::InsertMenuA(m_hMenu, position, flags, id, text);
  }
  BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCSTR text = nullptr) {
    return ::ModifyMenuA(m_hMenu, position, flags, id, text);
  }
  BOOL RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }
  BOOL DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
  UINT CheckMenuItem(UINT id, UINT check) { return static_cast<UINT>(::CheckMenuItem(m_hMenu, id, check)); }
  UINT EnableMenuItem(UINT id, UINT enable) { return static_cast<UINT>(::EnableMenuItem(m_hMenu, id, enable)); }
  BOOL CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags) { return ::CheckMenuRadioItem(m_hMenu, first, last, check, flags); }
  BOOL SetDefaultItem(UINT item, BOOL byPosition = FALSE) { return ::SetMenuDefaultItem(m_hMenu, item, byPosition); }
  UINT GetDefaultItem(UINT flags, BOOL byPosition = FALSE) { return ::GetMenuDefaultItem(m_hMenu, byPosition, flags); }
  BOOL SetMenuItemBitmaps(UINT position, UINT flags, const class CBitmap* unchecked, const class CBitmap* checked);
  UINT GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
  UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
  UINT GetMenuState(UINT id, UINT flags) const { return ::GetMenuState(m_hMenu, id, flags); }
  int GetMenuString(UINT id, LPSTR text, int max, UINT flags) const { return ::GetMenuStringA(m_hMenu, id, text, max, flags); }
  int GetMenuString(UINT id, CString& text, UINT flags) const;
  BOOL GetMenuItemInfo(UINT item, LPMENUITEMINFOA info, BOOL byPosition = FALSE) { return ::GetMenuItemInfoA(m_hMenu, item, byPosition, info); }
  BOOL SetMenuItemInfo(UINT item, LPCMENUITEMINFOA info, BOOL byPosition = FALSE) { return ::SetMenuItemInfoA(m_hMenu, item, byPosition, info); }
  CMenu* GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }
  // The chosen id with TPM_RETURNCMD (0: none); otherwise TRUE and the owner gets WM_COMMAND.
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect = nullptr);

  // Owner-drawn items.
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}
};

namespace kv::ui {
// Frees this thread's temporary CMenu wrappers.
void DeleteTempMenus();
// The permanent menu object whose menu (or one of its pop-ups) holds the command `id`.
CMenu* FindMenuObjectForItem(UINT id);
}  // namespace kv::ui
