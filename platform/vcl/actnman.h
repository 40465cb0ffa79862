// The action manager: actions (it is an action list) and action bars that show them. A bar's
// items carry captions the translator changes in place; the main menu bar and the tool bars take
// changed captions at the next idle update. The menu bar refers to its manager, it does not own it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/actnlist.h"
#include "platform/vcl/classes.h"
#include "platform/vcl/controls.h"

namespace vcl {

class TAction;
class TMainMenu;
class TMenuItem;
class TButton;

struct TActionClientItem {
  TActionClientItem() = default;
  TActionClientItem(std::string caption, TAction* action = nullptr, std::vector<TActionClientItem> items = {})
      : Caption(std::move(caption)), Action(action), Items(std::move(items)) {}
  std::string Caption;
  TAction* Action = nullptr;
  // Sub-items (a menu's entries); "-" is a separator.
  std::vector<TActionClientItem> Items;
};

struct TActionBarItem {
  std::vector<TActionClientItem> Items;
  // The bar control that shows these items (null: none).
  TComponent* ActionBar = nullptr;
};

class TActionManager : public TActionList {
 public:
  using TActionList::TActionList;
  std::vector<TActionBarItem> ActionBars;
  // The items of the bar shown by `bar`; the first bar when none names it; null without bars.
  TActionBarItem* FindBar(const TComponent* bar);
};

// The form's menu bar made of an action bar's items: top items open their sub-items.
class TActionMainMenuBar : public TComponent {
 public:
  explicit TActionMainMenuBar(TComponent* owner);
  ~TActionMainMenuBar() override;
  TActionManager* ActionManager = nullptr;
  // Builds the menu anew when the items' texts or actions changed since the last build.
  void Refresh();
  TMainMenu* Menu() const { return fMenu; }

 private:
  std::string fShown;  // what the menu was last built from
  TMainMenu* fMenu = nullptr;
};

// A row of buttons for an action bar's items, each linked to its item's action.
class TActionToolBar : public TWinControl {
 public:
  explicit TActionToolBar(TComponent* owner);
  ~TActionToolBar() override;
  TActionManager* ActionManager = nullptr;
  void Refresh();
  int ButtonCount() const { return static_cast<int>(fButtons.size()); }
  TButton* Buttons(int index) const { return fButtons.at(static_cast<size_t>(index)); }

 private:
  std::string fShown;
  std::vector<TButton*> fButtons;
};

}  // namespace vcl
