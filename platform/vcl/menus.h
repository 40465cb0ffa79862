// Menus: a menu bar of a form and pop-up menus, made of items that may carry actions. An item
// caption "-" is a separator, "&" marks the accelerator letter; a default item shows bold.
// The menu's window-side form is rebuilt whenever an item changes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/menuapi.h"
#include "platform/vcl/classes.h"

namespace vcl {

class TBasicAction;
class TMenu;
class TWinControl;

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* owner) : TComponent(owner) {}
  ~TMenuItem() override;

  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& v) { fCaption = v; Changed(); }
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool v) { fEnabled = v; Changed(); }
  bool Checked() const { return fChecked; }
  void SetChecked(bool v) { fChecked = v; Changed(); }
  bool Visible() const { return fVisible; }
  void SetVisible(bool v) { fVisible = v; Changed(); }
  bool Default() const { return fDefault; }
  void SetDefault(bool v) { fDefault = v; Changed(); }
  bool IsLine() const { return fCaption == "-"; }
  std::string Hint;
  int Tag = 0;
  int ImageIndex = -1;

  // Sub-items (the item does not own them: their owner does).
  int Count() const { return static_cast<int>(fItems.size()); }
  TMenuItem* Items(int index) const { return fItems.at(static_cast<size_t>(index)); }
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  void Remove(TMenuItem* item);
  TMenuItem* Parent() const { return fParent; }

  TBasicAction* Action() const { return fAction; }
  void SetAction(TBasicAction* action);
  void ActionGone() { fAction = nullptr; }
  // What choosing the item does: the action, else OnClick; nothing while disabled.
  void Click();
  TNotifyEvent OnClick;

  // The command id of the item in its menu's window-side form.
  UINT Command() const { return fCommand; }
  static TMenuItem* FromCommand(UINT command);

  bool GetTextProp(std::string_view name, std::string& value) const override;
  bool SetTextProp(std::string_view name, const std::string& value) override;

 private:
  friend class TMenu;
  void Changed();
  void ActionChanged();
  std::string fCaption;
  bool fEnabled = true, fChecked = false, fVisible = true, fDefault = false;
  std::vector<TMenuItem*> fItems;
  TMenuItem* fParent = nullptr;
  TMenu* fMenu = nullptr;  // set on the root item
  TBasicAction* fAction = nullptr;
  UINT fCommand = 0;
};

class TMenu : public TComponent {
 public:
  explicit TMenu(TComponent* owner);
  ~TMenu() override;
  // The root item: its sub-items are the menu's top items.
  TMenuItem* Items() { return &fItems; }
  HMENU Handle();
  // Makes the window-side menu anew from the items.
  virtual void Rebuild();

 protected:
  virtual bool Popup_() const { return false; }
  void Fill(HMENU menu, TMenuItem* item);
  TMenuItem fItems{nullptr};
  HMENU fHandle = nullptr;
};

// The menu bar of the form it is given to (TCustomForm::SetMenu).
class TMainMenu : public TMenu {
 public:
  using TMenu::TMenu;
  ~TMainMenu() override;
  void Rebuild() override;
  HWND Window = nullptr;  // the form showing it
};

class TPopupMenu : public TMenu {
 public:
  using TMenu::TMenu;
  // Shows the menu at screen (x, y) and runs the chosen item.
  void Popup(int x, int y);
  // The control the menu was last shown for.
  TComponent* PopupComponent = nullptr;
  TNotifyEvent OnPopup;
  bool AutoPopup = true;

 protected:
  bool Popup_() const override { return true; }
};

}  // namespace vcl
