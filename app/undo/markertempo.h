// Undo actions for markers and tempo changes. Each factory makes the change, files the action in
// the owning document's history and reports success; the Create factories return the done action
// for a composite instead.
#pragma once

#include <string>

#include "app/undo/dupeswapaction.h"
#include "app/undo/undoaction.h"
#include "core/markermap.h"
#include "core/tempomap.h"

class CSeq;
class CView;

namespace kv::undo {
// Files a done action in the history of the sequence's document; without a document, or when
// the history refuses it, the action is deleted (the change stays). TRUE when it was filed.
BOOL FileAction(CSeq* seq, CUndoAction* action);
}  // namespace kv::undo

class CAddMarker : public CUndoAction {
 public:
  static BOOL AddUndoable(CSeq* seq, const Marker& marker, CView* sender);
  CAddMarker(CSeq* seq, const Marker& marker) : m_pSeq(seq), m_marker(marker) {}
  std::string GetName() override;
  BOOL Do(CView* sender);
  BOOL Undo() override;
  BOOL Redo() override { return Do(nullptr); }

 private:
  CSeq* m_pSeq;
  Marker m_marker;
};

class CRemoveMarker : public CUndoAction {
 public:
  static BOOL RemoveUndoable(CSeq* seq, int index, CView* sender);
  static CRemoveMarker* Create(CSeq* seq, int index, CView* sender);
  CRemoveMarker(CSeq* seq, int index) : m_pSeq(seq), m_index(index) {}
  std::string GetName() override;
  BOOL Do(CView* sender);
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  CSeq* m_pSeq;
  Marker m_marker;
  int m_index;
};

class CModifyMarker : public CUndoAction {
 public:
  static BOOL ModifyUndoable(CSeq* seq, int index, const Marker& marker, CView* sender);
  static CModifyMarker* Create(CSeq* seq, int index, const Marker& marker, CView* sender);
  CModifyMarker(CSeq* seq, int index, const Marker& marker) : m_pSeq(seq), m_new(marker), m_index(index) {}
  std::string GetName() override;
  BOOL Do(CView* sender);
  BOOL Undo() override;
  BOOL Redo() override;

 private:
  // Puts `to` in the place of `from`, found at the index or searched; FALSE when not found.
  BOOL Replace(const Marker& from, const Marker& to);
  CSeq* m_pSeq;
  Marker m_new;
  Marker m_old;
  int m_index;
};

// A tempo change: on a snapshot of the sequence (undone by swapping it back), or, while recording
// or without a snapshot, made directly on the tempo map.
class CTempoAction : public CUndoDupeAndSwap {
 public:
  BOOL Undo() override;
  BOOL Redo() override;
  BOOL UsesSnapshot() const { return m_pSnapshot != nullptr; }

 protected:
  CTempoAction(UINT nameId, CSeq* seq);
  // Runs the change on the document's selection's snapshot, else directly.
  BOOL Do(CView* sender);
  // The change on a tempo map (the project's or the working copy's); FALSE when refused.
  virtual BOOL Apply(CTempoMap* map, CSeq* seq) = 0;
  // Takes the direct change back.
  virtual BOOL Revert(CTempoMap* map, CSeq* seq) = 0;
  // The change (apply) or its reversal on the project's map, under a guard when asked for.
  BOOL Direct(bool apply);
  // Whether a direct change stops the transport around it.
  virtual bool Guarded() const { return false; }
  CSeq* m_pSeq;
};

class CAddTempo : public CTempoAction {
 public:
  static BOOL AddUndoable(CSeq* seq, const TempoEntry& entry, CView* sender);
  CAddTempo(CSeq* seq, const TempoEntry& entry) : CTempoAction(16985, seq), m_entry(entry) {}
  std::string GetName() override;

 protected:
  BOOL Apply(CTempoMap* map, CSeq* seq) override;
  BOOL Revert(CTempoMap* map, CSeq* seq) override;
  bool Guarded() const override { return true; }

 private:
  TempoEntry m_entry;
  int m_index = -1;
};

class CModifyTempo : public CTempoAction {
 public:
  static BOOL ModifyUndoable(CSeq* seq, int index, const TempoEntry& entry, CView* sender);
  CModifyTempo(CSeq* seq, int index, const TempoEntry& entry) : CTempoAction(16986, seq), m_index(index), m_new(entry) {}
  std::string GetName() override;

 protected:
  BOOL Apply(CTempoMap* map, CSeq* seq) override;
  BOOL Revert(CTempoMap* map, CSeq* seq) override;
  bool Guarded() const override;

 private:
  int m_index;
  TempoEntry m_old;
  TempoEntry m_new;
};
