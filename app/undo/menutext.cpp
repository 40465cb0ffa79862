#include "app/undo/menutext.h"

#include <vector>

#include "platform/ui/app.h"
#include "platform/ui/menu.h"
#include "platform/ui/wnd.h"
#include "platform/ui/wndapi.h"

namespace kv::undo {

std::string CleanMenuText(std::string_view text, bool japanese) {
  std::string s(text);
  if (auto dots = s.find("..."); dots != std::string::npos) {
    s.resize(dots);
  } else if (auto tab = s.find('\t'); tab != std::string::npos) {
    s.resize(tab);
  } else if (auto bs = s.find('\b'); bs != std::string::npos) {
    s.resize(bs);
  }
  if (japanese) {
    auto open = s.find("(&");
    if (open != std::string::npos && open + 3 < s.size() && s[open + 3] == ')') s.erase(open, 4);
  }
  std::erase(s, '&');
  return s;
}

namespace {
// Depth-first through the sub-menus, so a command in a nested menu is found.
bool FindInMenu(HMENU menu, UINT id, std::string& out) {
  if (menu == nullptr) return false;
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    if (HMENU sub = ::GetSubMenu(menu, i); sub != nullptr) {
      if (FindInMenu(sub, id, out)) return true;
      continue;
    }
    if (::GetMenuItemID(menu, i) != id) continue;
    const int length = ::GetMenuStringA(menu, static_cast<UINT>(i), nullptr, 0, MF_BYPOSITION);
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    ::GetMenuStringA(menu, static_cast<UINT>(i), text.data(), length + 1, MF_BYPOSITION);
    out.assign(text.data());
    return true;
  }
  return false;
}
}  // namespace

std::string MainMenuText(UINT commandId) {
  CWnd* main = AfxGetMainWnd();
  if (main == nullptr) return {};
  CMenu* menu = main->GetMenu();
  std::string text;
  if (menu == nullptr || !FindInMenu(menu->GetSafeHmenu(), commandId, text)) return {};
  return text;
}

}  // namespace kv::undo
