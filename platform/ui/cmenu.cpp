#include <map>
#include <memory>

#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/wnd.h"

IMPLEMENT_DYNAMIC(CMenu, CObject)

namespace {
struct MenuMaps {
  std::map<HMENU, CMenu*> permanent;
  std::map<HMENU, std::unique_ptr<CMenu>> temporary;
  ~MenuMaps() {
    for (auto& t : temporary) t.second->m_hMenu = nullptr;
  }
};
MenuMaps& Maps() {
  thread_local MenuMaps m;
  return m;
}
}  // namespace

namespace kv::ui {
void DeleteTempMenus() {
  for (auto& t : Maps().temporary) t.second->m_hMenu = nullptr;
  Maps().temporary.clear();
}

CMenu* MenuFromHandle(HMENU menu) { return CMenu::FromHandle(menu); }

CMenu* FindMenuObjectForItem(UINT id) {
  CMenu* best = nullptr;
  for (auto& [h, menu] : Maps().permanent) {
    // The menu that holds the item itself comes before one that only holds it in a pop-up.
    int n = ::GetMenuItemCount(h);
    for (int i = 0; i < n; ++i)
      if (::GetMenuItemID(h, i) == id) return menu;
    if (!best && ::GetMenuState(h, id, MF_BYCOMMAND) != static_cast<UINT>(-1)) best = menu;
  }
  return best;
}
}  // namespace kv::ui

CMenu::~CMenu() {
  if (m_hMenu && FromHandlePermanent(m_hMenu) == this) DestroyMenu();
}

CMenu* CMenu::FromHandlePermanent(HMENU menu) {
  auto it = Maps().permanent.find(menu);
  return it == Maps().permanent.end() ? nullptr : it->second;
}

CMenu* CMenu::FromHandle(HMENU menu) {
  if (!menu) return nullptr;
  if (CMenu* m = FromHandlePermanent(menu)) return m;
  auto& t = Maps().temporary[menu];
  if (!t) {
    t = std::make_unique<CMenu>();
    t->m_hMenu = menu;
  }
  return t.get();
}

BOOL CMenu::Attach(HMENU menu) {
  if (!menu || m_hMenu) return FALSE;
  m_hMenu = menu;
  Maps().permanent[menu] = this;
  return TRUE;
}

HMENU CMenu::Detach() {
  HMENU h = m_hMenu;
  if (h) {
    auto it = Maps().permanent.find(h);
    if (it != Maps().permanent.end() && it->second == this) Maps().permanent.erase(it);
  }
  m_hMenu = nullptr;
  return h;
}

BOOL CMenu::LoadMenu(UINT id) { return Attach(::LoadMenuA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id))); }
BOOL CMenu::LoadMenu(LPCSTR name) { return Attach(::LoadMenuA(AfxGetResourceHandle(), name)); }

BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  return ::DestroyMenu(Detach());
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const CBitmap* bitmap) {
  return ::AppendMenuA(m_hMenu, flags | MF_BITMAP, id, reinterpret_cast<LPCSTR>(bitmap ? bitmap->m_hObject : nullptr));
}

BOOL CMenu::SetMenuItemBitmaps(UINT position, UINT flags, const CBitmap* unchecked, const CBitmap* checked) {
  return ::SetMenuItemBitmaps(m_hMenu, position, flags, unchecked ? static_cast<HBITMAP>(unchecked->m_hObject) : nullptr,
                              checked ? static_cast<HBITMAP>(checked->m_hObject) : nullptr);
}

int CMenu::GetMenuString(UINT id, CString& text, UINT flags) const {
  int n = ::GetMenuStringA(m_hMenu, id, nullptr, 0, flags);
  LPSTR buf = text.GetBufferSetLength(n);
  ::GetMenuStringA(m_hMenu, id, buf, n + 1, flags);
  text.ReleaseBuffer(n);
  return n;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect) {
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
}

// ---- CWnd's menus ---------------------------------------------------------------------------------

CMenu* CWnd::GetMenu() const { return CMenu::FromHandle(::GetMenu(m_hWnd)); }
BOOL CWnd::SetMenu(CMenu* menu) { return ::SetMenu(m_hWnd, menu ? menu->m_hMenu : nullptr); }
void CWnd::DrawMenuBar() { ::DrawMenuBar(m_hWnd); }
CMenu* CWnd::GetSystemMenu(BOOL revert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert)); }
