// The undo history of one project: owned actions, oldest first, and the position that divides the
// done actions from the undone ones. Its size is limited by the "MaxUndoSteps" setting.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win/types.h"

class CUndoAction;

class CUndoHistory {
 public:
  static constexpr int kDefaultMaximum = 128;

  // Reads the maximum from the settings.
  CUndoHistory();
  ~CUndoHistory();
  CUndoHistory(const CUndoHistory&) = delete;
  CUndoHistory& operator=(const CUndoHistory&) = delete;

  // Takes an action that has just been done; the undone part is lost. Never refuses.
  BOOL Add(CUndoAction* action);
  BOOL DropOldest();
  void Clear();
  BOOL GetUndoIndex(int& index) const;
  BOOL GetRedoIndex(int& index) const;
  BOOL CanUndo() const;
  BOOL CanRedo() const;
  BOOL Undo();
  BOOL Redo();
  std::string GetUndoMenuText() const;
  std::string GetRedoMenuText() const;

  int GetCount() const { return static_cast<int>(m_actions.size()); }
  int GetPosition() const { return m_position; }
  int GetMaximum() const { return m_maximum; }
  void SetMaximum(int maximum) { m_maximum = maximum; }
  CUndoAction* GetAt(int index) const { return m_actions[static_cast<size_t>(index)]; }

  // What the history dialog answers: the list index chosen (0 the newest state, the count the
  // state before any action), the maximum in its field and whether the user chose to clear.
  struct DialogChoice {
    int listIndex = 0;
    int maximum = kDefaultMaximum;
    bool clear = false;
  };
  // Runs the dialog with the choice preset; false on Cancel. The window layer installs it.
  using DialogRunner = std::function<bool(CUndoHistory& history, DialogChoice& choice)>;
  static void InstallDialogRunner(DialogRunner runner);
  // The names the dialog lists, newest first, then "<start>".
  std::vector<std::string> GetDialogEntries() const;
  void ShowHistoryDialog();
  // Applies a confirmed dialog: the new maximum (stored when changed), then trimming and moving to
  // the chosen state, or clearing.
  void ApplyDialogChoice(const DialogChoice& choice);

 private:
  void DropNewest();

  std::vector<CUndoAction*> m_actions;
  int m_position = 0;
  int m_maximum = kDefaultMaximum;
};

namespace kv::undo {
// "MaxUndoSteps" under the application's "Undo" key; the default when missing or not a DWORD.
int ReadMaxUndoSteps();
void WriteMaxUndoSteps(int maximum);
}  // namespace kv::undo
