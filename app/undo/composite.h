// Several undo actions taken back as one, and the same with hint 14 for the tracks it touched.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/undo/undoaction.h"

class CSeq;

class CUndoComposite : public CUndoAction {
 public:
  // Created done (state 0); undone is state 1. The name is string `nameId`.
  explicit CUndoComposite(UINT nameId);
  // A name given as text.
  explicit CUndoComposite(std::string name);
  ~CUndoComposite() override;

  // The name's part after its first line break (the whole text without one), by value.
  std::string GetName() override;
  BOOL CanUndo() override { return m_state == 0 ? TRUE : FALSE; }
  BOOL CanRedo() override { return m_state == 1 ? TRUE : FALSE; }
  // The children from the last to the first; success whatever they report.
  BOOL Undo() override;
  // The children from the first to the last.
  BOOL Redo() override;

  // Takes a done action.
  BOOL Add(CUndoAction* child);
  // Rolls back a composite that could not be completed: every child undone, last first, and
  // deleted.
  void UndoAndClear();
  int GetCount() const { return static_cast<int>(m_children.size()); }

 private:
  UINT m_nameId = 0;
  std::string m_name;
  std::vector<CUndoAction*> m_children;
};

class CUndoCompositeNotify : public CUndoComposite {
 public:
  CUndoCompositeNotify(UINT nameId, CSeq* seq, std::set<int> tracks)
      : CUndoComposite(nameId), m_pSeq(seq), m_tracks(std::move(tracks)) {}
  // After undo and redo the sequence's document hears hint 14 for each track.
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  void Notify();
  CSeq* m_pSeq;
  std::set<int> m_tracks;
};
