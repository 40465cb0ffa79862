// One step of the project's history for a value chosen in a strip: undo and redo run the one
// setter with the old or the new value, reaching the project through the document, never through
// the strip, which may be gone by then.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "app/document/korvantadoc.h"
#include "app/undo/undoaction.h"
#include "app/undo/undohistory.h"

class CStripAction : public CUndoAction {
 public:
  // Stores the new value (after) or the old one; FALSE when the owner of the value is gone.
  using Setter = std::function<BOOL(bool after)>;
  CStripAction(std::string name, Setter set) : m_name(std::move(name)), m_set(std::move(set)) { m_state = kDone; }
  std::string GetName() override { return m_name; }
  BOOL Undo() override { return Run(false, kUndone); }
  BOOL Redo() override { return Run(true, kDone); }

 private:
  BOOL Run(bool after, State state) {
    if (!m_set(after)) return FALSE;
    m_state = state;
    return TRUE;
  }
  std::string m_name;
  Setter m_set;
};

// Files a change that has been made.
inline void AddStripAction(CKorvantaDoc* doc, std::string name, CStripAction::Setter set) {
  if (doc == nullptr) return;
  auto* step = new CStripAction(std::move(name), std::move(set));
  if (!doc->GetUndoHistory().Add(step)) delete step;
}
