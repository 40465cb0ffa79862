// An edit made on a dupe-and-swap snapshot outside the command framework: the caller changes the
// working copy, then commits; undo and redo swap the two versions.
#pragma once

#include <map>

#include <string>

#include "app/undo/undoaction.h"

class CDuperSwapper;
class CKorvantaDoc;
class CMeterMap;
class CSelection;
class CSeq;
class CStream;
class CTempoMap;
class CTrack;

class CUndoDupeAndSwap : public CUndoAction {
 public:
  // State 0 until committed, then 1 done and 2 undone. The name is string `nameId`.
  CUndoDupeAndSwap(UINT nameId, CKorvantaDoc* document);
  ~CUndoDupeAndSwap() override;

  // A step over a snapshot of the sequence's time server whose working tempo (or meter) map is
  // handed back for editing; null when the snapshot cannot be made.
  static CUndoDupeAndSwap* CreateForTempoMap(UINT nameId, CSelection* selection, CSeq* seq, CTempoMap** map);
  static CUndoDupeAndSwap* CreateForMeterMap(UINT nameId, CSelection* selection, CSeq* seq, CMeterMap** map);
  // A step over a snapshot holding working copies of the track and of each of its streams (the
  // map from each stream to its copy); null when the snapshot or a copy cannot be made.
  static CUndoDupeAndSwap* CreateForTrack(UINT nameId, CSelection* selection, CTrack* track, CTrack** working,
                                          std::map<CStream*, CStream*>* streams);

  std::string GetName() override;
  BOOL Undo() override;
  BOOL Redo() override;

  // A snapshot of the selection's sequence; FALSE when none can be made.
  BOOL MakeSnapshot(CSelection* selection);
  CDuperSwapper* GetSnapshot() const { return m_pSnapshot; }
  // Swaps the working copy in and files the action in the document's history (which then owns
  // it); FALSE when nothing could be swapped.
  BOOL Commit();
  // Swaps it in only, for an action that goes into a composite.
  BOOL CommitWithoutHistory();

 protected:
  CKorvantaDoc* m_pDocument;
  CDuperSwapper* m_pSnapshot = nullptr;
  UINT m_nameId;
};
