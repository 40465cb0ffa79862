// One step of the document's history for a setting that a strip control changed: its undo and
// redo run the same setter with the old and the new value. The setter reaches the project through
// the document and the track's index, never through the control, which may be gone by then.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "app/document/korvantadoc.h"
#include "app/undo/undoaction.h"
#include "app/undo/undohistory.h"

template <class T>
class CTVSettingUndo final : public CUndoAction {
 public:
  // False when the setting's owner is gone.
  using Setter = std::function<BOOL(T)>;
  CTVSettingUndo(std::string name, T before, T after, Setter setter)
      : m_name(std::move(name)), m_before(std::move(before)), m_after(std::move(after)), m_setter(std::move(setter)) {
    m_state = kDone;
  }
  std::string GetName() override { return m_name; }
  BOOL Undo() override { return Run(m_before, kUndone); }
  BOOL Redo() override { return Run(m_after, kDone); }

 private:
  BOOL Run(const T& value, State next) {
    if (!m_setter(value)) return FALSE;
    m_state = next;
    return TRUE;
  }
  std::string m_name;
  T m_before;
  T m_after;
  Setter m_setter;
};

// Files a change that has been applied; an unchanged value files nothing.
template <class T>
void RecordSettingChange(CKorvantaDoc* document, std::string name, T before, T after,
                         typename CTVSettingUndo<T>::Setter setter) {
  if (document == nullptr || before == after) return;
  auto* step = new CTVSettingUndo<T>(std::move(name), std::move(before), std::move(after), std::move(setter));
  if (!document->GetUndoHistory().Add(step)) delete step;
}
