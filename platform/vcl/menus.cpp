#include "platform/vcl/menus.h"

#include <algorithm>
#include <unordered_map>

#include "platform/ui/wndapi.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/forms.h"

namespace vcl {

namespace {
std::unordered_map<UINT, TMenuItem*>& Commands() {
  static auto* map = new std::unordered_map<UINT, TMenuItem*>();
  return *map;
}
UINT NextCommand() {
  // Ids above those of dialog buttons and below the system commands.
  static UINT next = 0x2000;
  if (++next >= 0xEFFF) next = 0x2001;
  return next;
}
}  // namespace

TMenuItem::~TMenuItem() {
  if (fAction) fAction->UnRegisterChanges(this);
  if (fCommand) Commands().erase(fCommand);
  for (TMenuItem* i : fItems) i->fParent = nullptr;
  if (fParent) fParent->Remove(this);
}

TMenuItem* TMenuItem::FromCommand(UINT command) {
  auto it = Commands().find(command);
  return it == Commands().end() ? nullptr : it->second;
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (item->fParent) item->fParent->Remove(item);
  index = std::clamp(index, 0, Count());
  fItems.insert(fItems.begin() + index, item);
  item->fParent = this;
  Changed();
}

void TMenuItem::Remove(TMenuItem* item) {
  auto it = std::find(fItems.begin(), fItems.end(), item);
  if (it == fItems.end()) return;
  fItems.erase(it);
  item->fParent = nullptr;
  Changed();
}

void TMenuItem::SetAction(TBasicAction* action) {
  if (fAction) fAction->UnRegisterChanges(this);
  fAction = action;
  if (fAction) {
    fAction->RegisterChanges(this, [this] { ActionChanged(); });
    ActionChanged();
  }
}

void TMenuItem::ActionChanged() {
  auto* a = dynamic_cast<TAction*>(fAction);
  if (!a) return;
  if (!a->Caption().empty()) fCaption = a->Caption();
  fEnabled = a->Enabled();
  fChecked = a->Checked();
  fVisible = a->Visible();
  Hint = a->Hint();
  Changed();
}

void TMenuItem::Click() {
  if (!fEnabled) return;
  if (fAction && (!OnClick || fAction->OnExecute)) {
    fAction->Execute();
    return;
  }
  if (OnClick) OnClick(this);
}

void TMenuItem::Changed() {
  TMenuItem* root = this;
  while (root->fParent) root = root->fParent;
  if (root->fMenu) root->fMenu->Rebuild();
}

bool TMenuItem::GetTextProp(std::string_view name, std::string& value) const {
  if (name == "Caption") value = fCaption;
  else if (name == "Hint") value = Hint;
  else return false;
  return true;
}

bool TMenuItem::SetTextProp(std::string_view name, const std::string& value) {
  if (name == "Caption") SetCaption(value);
  else if (name == "Hint") Hint = value;
  else return false;
  return true;
}

TMenu::TMenu(TComponent* owner) : TComponent(owner) { fItems.fMenu = this; }

TMenu::~TMenu() {
  fItems.fMenu = nullptr;
  if (fHandle) DestroyMenu(fHandle);
}

HMENU TMenu::Handle() {
  if (!fHandle) Rebuild();
  return fHandle;
}

void TMenu::Fill(HMENU menu, TMenuItem* parent) {
  for (TMenuItem* item : parent->fItems) {
    if (!item->fVisible) continue;
    if (item->IsLine()) {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING | (item->fEnabled ? MF_ENABLED : MF_GRAYED) | (item->fChecked ? MF_CHECKED : 0u);
    if (!item->fItems.empty()) {
      HMENU sub = CreatePopupMenu();
      Fill(sub, item);
      AppendMenuA(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), item->fCaption.c_str());
      continue;
    }
    if (!item->fCommand) {
      item->fCommand = NextCommand();
      Commands()[item->fCommand] = item;
    }
    AppendMenuA(menu, flags, item->fCommand, item->fCaption.c_str());
    if (item->fDefault) SetMenuDefaultItem(menu, item->fCommand, FALSE);
  }
}

void TMenu::Rebuild() {
  if (fHandle) DestroyMenu(fHandle);
  fHandle = Popup_() ? CreatePopupMenu() : CreateMenu();
  Fill(fHandle, &fItems);
}

TMainMenu::~TMainMenu() {
  // The form must not keep a menu that is gone.
  if (Window && IsWindow(Window) && GetMenu(Window) == fHandle) SetMenu(Window, nullptr);
}

void TMainMenu::Rebuild() {
  HMENU old = fHandle;
  fHandle = CreateMenu();
  Fill(fHandle, &fItems);
  if (Window && IsWindow(Window)) {
    SetMenu(Window, fHandle);
    DrawMenuBar(Window);
  }
  if (old) DestroyMenu(old);
}

void TPopupMenu::Popup(int x, int y) {
  if (OnPopup) OnPopup(this);
  Rebuild();
  HWND owner = nullptr;
  if (auto* control = dynamic_cast<TWinControl*>(PopupComponent)) owner = control->Handle();
  if (!owner && Application()->MainForm()) owner = Application()->MainForm()->Handle();
  UINT id = static_cast<UINT>(TrackPopupMenu(fHandle, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, owner, nullptr));
  if (id)
    if (TMenuItem* item = TMenuItem::FromCommand(id)) item->Click();
}

}  // namespace vcl
