#include "platform/vcl/actnman.h"

#include "platform/vcl/forms.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"

namespace vcl {

namespace {
// A fingerprint of the items: captions, actions and nesting.
void Describe(const std::vector<TActionClientItem>& items, std::string& out) {
  for (const auto& i : items) {
    out += i.Caption;
    out += '\x1f';
    out += std::to_string(reinterpret_cast<std::uintptr_t>(i.Action));
    out += '[';
    Describe(i.Items, out);
    out += ']';
  }
}

void FillMenu(TComponent* owner, TMenuItem* parent, const std::vector<TActionClientItem>& items) {
  for (const auto& i : items) {
    auto* item = new TMenuItem(owner);
    if (i.Action) item->SetAction(i.Action);
    if (!i.Caption.empty()) item->SetCaption(i.Caption);
    FillMenu(owner, item, i.Items);
    parent->Add(item);
  }
}
}  // namespace

TActionBarItem* TActionManager::FindBar(const TComponent* bar) {
  for (auto& b : ActionBars)
    if (b.ActionBar == bar) return &b;
  return ActionBars.empty() ? nullptr : &ActionBars.front();
}

TActionMainMenuBar::TActionMainMenuBar(TComponent* owner) : TComponent(owner) {}

TActionMainMenuBar::~TActionMainMenuBar() { delete fMenu; }

void TActionMainMenuBar::Refresh() {
  TActionBarItem* bar = ActionManager ? ActionManager->FindBar(this) : nullptr;
  std::string now;
  if (bar) Describe(bar->Items, now);
  if (fMenu && now == fShown) return;
  fShown = now;
  auto* form = dynamic_cast<TCustomForm*>(Owner());
  if (form && fMenu) form->SetMenu(nullptr);
  delete fMenu;  // its items are its own components
  fMenu = new TMainMenu(nullptr);
  if (bar) FillMenu(fMenu, fMenu->Items(), bar->Items);
  if (form) form->SetMenu(fMenu);
}

TActionToolBar::TActionToolBar(TComponent* owner) : TWinControl(owner) {
  Align = TAlign::alTop;
  fHeight = 29;
  TabStop = false;
}

TActionToolBar::~TActionToolBar() {
  for (TButton* b : fButtons) delete b;
}

void TActionToolBar::Refresh() {
  if (!fHandle) return;
  TActionBarItem* bar = ActionManager ? ActionManager->FindBar(this) : nullptr;
  std::string now;
  if (bar) Describe(bar->Items, now);
  if (now == fShown && !fButtons.empty()) return;
  fShown = now;
  for (TButton* b : fButtons) delete b;
  fButtons.clear();
  if (!bar) return;
  int x = 2;
  for (const auto& i : bar->Items) {
    if (i.Caption == "-") {
      x += 8;
      continue;
    }
    auto* b = new TButton(nullptr);
    b->TabStop = false;
    b->SetBounds(x, 2, 75, fHeight - 4);
    if (i.Action) b->SetAction(i.Action);
    if (!i.Caption.empty()) b->SetCaption(i.Caption);
    b->SetParent(this);
    fButtons.push_back(b);
    x += 77;
  }
}

}  // namespace vcl
