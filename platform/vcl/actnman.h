// Action bars of an action manager and the menu bar that shows one of them. Only the texts of the
// items live here; the bar's window comes with the forms. The menu bar refers to its manager, it
// does not own it.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/classes.h"

namespace vcl {

struct TActionClientItem {
  std::string Caption;
};

struct TActionBarItem {
  std::vector<TActionClientItem> Items;
};

class TActionManager : public TComponent {
 public:
  using TComponent::TComponent;
  std::vector<TActionBarItem> ActionBars;
};

class TActionMainMenuBar : public TComponent {
 public:
  using TComponent::TComponent;
  TActionManager* ActionManager = nullptr;
};

}  // namespace vcl
