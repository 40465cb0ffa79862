#include "platform/vcl/actnlist.h"

#include <algorithm>

#include "platform/vcl/controls.h"
#include "platform/vcl/menus.h"

namespace vcl {

TBasicAction::~TBasicAction() {
  // Clients drop their link; copy first, they unregister while we walk.
  auto clients = fClients;
  fClients.clear();
  for (auto& c : clients)
    if (auto* control = dynamic_cast<TControl*>(c.first)) control->ActionGone();
    else if (auto* item = dynamic_cast<TMenuItem*>(c.first)) item->ActionGone();
}

bool TBasicAction::Execute() {
  if (!OnExecute) return false;
  OnExecute(this);
  return true;
}

bool TBasicAction::Update() {
  if (!OnUpdate) return false;
  OnUpdate(this);
  return true;
}

void TBasicAction::RegisterChanges(TObject* client, std::function<void()> changed) {
  UnRegisterChanges(client);
  fClients.emplace_back(client, std::move(changed));
}

void TBasicAction::UnRegisterChanges(TObject* client) {
  std::erase_if(fClients, [client](const auto& c) { return c.first == client; });
}

void TBasicAction::Changed() {
  auto clients = fClients;
  for (auto& c : clients) c.second();
}

bool TAction::Execute() {
  if (!fEnabled || !fVisible) return false;
  return TBasicAction::Execute();
}

void TAction::SetActionList(TActionList* list) {
  if (fList) std::erase(fList->fActions, this);
  fList = list;
  if (fList) fList->fActions.push_back(this);
}

bool TAction::GetTextProp(std::string_view name, std::string& value) const {
  if (name == "Caption") value = fCaption;
  else if (name == "Hint") value = fHint;
  else return false;
  return true;
}

bool TAction::SetTextProp(std::string_view name, const std::string& value) {
  if (name == "Caption") SetCaption(value);
  else if (name == "Hint") SetHint(value);
  else return false;
  return true;
}

TActionList::~TActionList() {
  for (TAction* a : fActions) a->fList = nullptr;
}

void TActionList::UpdateActions() {
  auto actions = fActions;
  for (TAction* a : actions) {
    bool handled = false;
    if (OnUpdate) OnUpdate(a, handled);
    if (!handled) a->Update();
  }
}

bool TActionList::IsShortCut(unsigned shortCut) {
  for (TAction* a : fActions)
    if (a->ShortCut == shortCut && a->ShortCut != 0) return a->Execute();
  return false;
}

}  // namespace vcl
