#include "app/shell/prunemenu.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/ui/app.h"
#include "platform/ui/bars.h"
#include "platform/ui/wnd.h"

namespace {

// Closed ranges of hidden ids.
constexpr std::pair<UINT, UINT> kHidden[] = {
    {448, 448},     {464, 464},     {32774, 32776}, {32802, 32802}, {32846, 32846},
    {32852, 32852}, {32854, 32864}, {32866, 32867}, {32869, 32869}, {32871, 32874}, {32880, 32880},
    {32886, 32886}, {32888, 32888}, {32897, 32897}, {32912, 32913},
    {32932, 32932}, {32934, 32934}, {32938, 32938}, {32966, 32966}, {33011, 33011},
    {33140, 33140}, {33245, 33245}, {33260, 33261}, {33263, 33263}, {33279, 33279}, {33335, 33335},
    {33356, 33356}, {33436, 33436}, {33443, 33443}, {33494, 33494}, {33512, 33512},
    {33547, 33547}, {33549, 33549}, {33572, 33572}, {33619, 33619}, {33670, 33671}, {33682, 33683},
    {40067, 40067}, {40080, 40082}, {55808, 56063},
};

constexpr UINT kSurfaceFirst = 33416;
constexpr UINT kSurfaceLast = 33423;

std::function<bool()>& SurfaceProbe() {
  static std::function<bool()> probe;
  return probe;
}

bool IsSeparator(HMENU menu, int pos) {
  if (GetSubMenu(menu, pos) != nullptr) return false;  // a pop-up's state carries its item count
  const UINT state = GetMenuState(menu, static_cast<UINT>(pos), MF_BYPOSITION);
  return state != static_cast<UINT>(-1) && (state & MF_SEPARATOR) != 0;
}

bool PruneItems(HMENU menu) {
  bool deleted = false;
  for (int pos = GetMenuItemCount(menu) - 1; pos >= 0; --pos) {
    if (HMENU sub = GetSubMenu(menu, pos)) {
      deleted |= PruneItems(sub);
      if (GetMenuItemCount(sub) == 0) deleted |= DeleteMenu(menu, static_cast<UINT>(pos), MF_BYPOSITION) != FALSE;
    } else if (!IsSeparator(menu, pos) && IsHiddenCommand(GetMenuItemID(menu, pos))) {
      deleted |= DeleteMenu(menu, static_cast<UINT>(pos), MF_BYPOSITION) != FALSE;
    }
  }
  for (int pos = GetMenuItemCount(menu) - 1; pos >= 0; --pos) {
    const int count = GetMenuItemCount(menu);
    if (pos >= count || !IsSeparator(menu, pos)) continue;
    if (pos == 0 || pos == count - 1 || IsSeparator(menu, pos - 1))
      deleted |= DeleteMenu(menu, static_cast<UINT>(pos), MF_BYPOSITION) != FALSE;
  }
  return deleted;
}

}  // namespace

void SetControlSurfaceProbe(std::function<bool()> configured) { SurfaceProbe() = std::move(configured); }

bool IsHiddenCommand(UINT id) {
  if (id >= kSurfaceFirst && id <= kSurfaceLast) return !(SurfaceProbe() && SurfaceProbe()());
  return std::any_of(std::begin(kHidden), std::end(kHidden), [id](const auto& r) { return id >= r.first && id <= r.second; });
}

bool PruneMenu(HMENU menu) {
  if (menu == nullptr || !IsMenu(menu)) return false;
  const bool deleted = PruneItems(menu);
  if (deleted) {
    if (CWnd* main = AfxGetMainWnd(); main != nullptr && main->GetSafeHwnd() != nullptr) {
      main->DrawMenuBar();
      main->Invalidate();
    }
  }
  return deleted;
}

namespace {

bool IsPlainSeparator(CToolBar& bar, int index) {
  TBBUTTON button{};
  if (!bar.GetToolBarCtrl().GetButton(index, &button)) return false;
  return (button.fsStyle & TBSTYLE_SEP) != 0 && (button.fsState & TBSTATE_ENABLED) != 0;
}

}  // namespace

bool PruneToolBar(CToolBar& bar) {
  if (bar.GetSafeHwnd() == nullptr) return false;
  CToolBarCtrl& ctrl = bar.GetToolBarCtrl();
  bool deleted = false;
  for (int i = ctrl.GetButtonCount() - 1; i >= 0; --i) {
    TBBUTTON button{};
    if (!ctrl.GetButton(i, &button) || (button.fsStyle & TBSTYLE_SEP) != 0) continue;
    if (IsHiddenCommand(static_cast<UINT>(button.idCommand))) deleted |= ctrl.DeleteButton(i) != FALSE;
  }
  for (int i = ctrl.GetButtonCount() - 1; i >= 0; --i) {
    const int count = ctrl.GetButtonCount();
    if (i >= count || !IsPlainSeparator(bar, i)) continue;
    if (i == 0 || i == count - 1 || IsPlainSeparator(bar, i - 1)) deleted |= ctrl.DeleteButton(i) != FALSE;
  }
  return deleted;
}
