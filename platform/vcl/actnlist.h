// Actions: commands shared by buttons and menu items. A linked control takes the action's state
// whenever it changes; OnUpdate runs at idle time (TApplication::UpdateActions), so a state set
// there shows after the next update.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/vcl/classes.h"

namespace vcl {

class TControl;
class TActionList;

class TBasicAction : public TComponent {
 public:
  using TComponent::TComponent;
  ~TBasicAction() override;
  // Runs OnExecute; false (and nothing done) when the action is disabled or has no handler.
  virtual bool Execute();
  // Runs OnUpdate; false when there is none.
  virtual bool Update();
  TNotifyEvent OnExecute;
  TNotifyEvent OnUpdate;

  // Clients are told of every change of state.
  void RegisterChanges(TObject* client, std::function<void()> changed);
  void UnRegisterChanges(TObject* client);

 protected:
  void Changed();

 private:
  std::vector<std::pair<TObject*, std::function<void()>>> fClients;
};

class TAction : public TBasicAction {
 public:
  using TBasicAction::TBasicAction;
  ~TAction() override { SetActionList(nullptr); }
  bool Execute() override;

  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& v) { Set(fCaption, v); }
  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool v) { Set(fEnabled, v); }
  bool Checked() const { return fChecked; }
  void SetChecked(bool v) { Set(fChecked, v); }
  bool Visible() const { return fVisible; }
  void SetVisible(bool v) { Set(fVisible, v); }
  const std::string& Hint() const { return fHint; }
  void SetHint(const std::string& v) { Set(fHint, v); }
  int ImageIndex = -1;
  // A key with its modifiers, as ShortCut() builds it.
  unsigned ShortCut = 0;
  TActionList* ActionList() const { return fList; }
  void SetActionList(TActionList* list);

  bool GetTextProp(std::string_view name, std::string& value) const override;
  bool SetTextProp(std::string_view name, const std::string& value) override;

 private:
  friend class TActionList;
  template <class T>
  void Set(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Changed();
  }
  std::string fCaption, fHint;
  bool fEnabled = true, fChecked = false, fVisible = true;
  TActionList* fList = nullptr;
};

class TActionList : public TComponent {
 public:
  using TComponent::TComponent;
  ~TActionList() override;
  int ActionCount() const { return static_cast<int>(fActions.size()); }
  TAction* Actions(int index) const { return fActions.at(static_cast<size_t>(index)); }
  // Runs every action's OnUpdate (the list's own OnUpdate first may take it over).
  void UpdateActions();
  // Finds the enabled action of that short cut and runs it; false when none.
  bool IsShortCut(unsigned shortCut);
  std::function<void(TAction* action, bool& handled)> OnUpdate;

 private:
  friend class TAction;
  std::vector<TAction*> fActions;
};

// Modifier bits of a short cut; the low byte is the virtual key.
enum : unsigned { scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000 };
inline unsigned ShortCut(unsigned key, unsigned modifiers) { return key | modifiers; }

}  // namespace vcl
