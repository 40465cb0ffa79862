// The undo action of an automation recording pass: before the pass, the envelopes it will write
// into are duplicated on a snapshot (and empty ones made for groups without one) and swapped in;
// after it, envelopes that stayed empty are deleted and the action is filed.
#pragma once

#include <string>
#include <vector>

#include "app/undo/undoaction.h"

class CDuperSwapper;
class CKorvantaDoc;
class CSeq;
class CStream;
struct IParamConnection;
struct IParamConnectionGroup;

class CUndoAutomationRecord : public CUndoAction {
 public:
  CUndoAutomationRecord() = default;
  ~CUndoAutomationRecord() override;

  std::string GetName() override;
  BOOL CanUndo() override { return m_state == 2 ? TRUE : FALSE; }
  BOOL CanRedo() override { return m_state == 3 ? TRUE : FALSE; }
  BOOL Undo() override;
  BOOL Redo() override;

  // Prepares the pass on the transport's active sequence (the document's when none is active);
  // snapshot: an automation snapshot rather than a recording pass. S_OK with something prepared,
  // S_FALSE with nothing, E_FAIL without an automation document, else the failing call's result.
  HRESULT Begin(CKorvantaDoc* document, BOOL snapshot);
  // After the pass: empty envelopes go; unless cancelled the action enters the history (S_OK).
  // 1 when cancelled or nothing was begun: the caller deletes the action.
  HRESULT End(BOOL cancel);

 private:
  CSeq* ActiveSeq() const;
  // The project stream whose envelope connection this is; null when none.
  static CStream* StreamOf(CSeq* seq, IParamConnection* connection);
  // The first envelope connection of the group that aims at a track, with a reference; null.
  static IParamConnection* TrackEnvelope(IParamConnectionGroup* group, int* trackIndex);

  CKorvantaDoc* m_pDocument = nullptr;
  CDuperSwapper* m_pSnapshot = nullptr;
  UINT m_nameId = 17095;
  // The project's streams the pass writes into: duplicated envelopes and new ones.
  std::vector<CStream*> m_prepared;
  // A pass that leaves nothing behind leaves the document as unmodified as it found it.
  bool m_wasModified = true;
  unsigned m_modificationsAfterBegin = 0;
  // The prepared streams the pass made itself (the others were the project's before it).
  std::vector<CStream*> m_created;
};
