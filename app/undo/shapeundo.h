// Undo actions for envelope node edits: the stream's events are saved before the edit, and undo
// and redo exchange the saved events with the stream's.
#pragma once

#include <string>
#include <vector>

#include "app/undo/undoaction.h"
#include "core/event.h"

class CKorvantaDoc;
class CStream;
class CView;

class CUndoShapeEdit : public CUndoAction {
 public:
  // The stream's events saved with no change of its own, for a caller that edits them itself.
  static CUndoShapeEdit* Create(CKorvantaDoc* document, CStream* stream, CView* sender, BOOL hints);
  CUndoShapeEdit(CKorvantaDoc* document, CStream* stream, BOOL hints = TRUE)
      : m_pDocument(document), m_pStream(stream), m_bHints(hints) {}

  std::string GetName() override { return {}; }
  BOOL CanUndo() override { return m_shapeState == 1 ? TRUE : FALSE; }
  BOOL CanRedo() override { return m_shapeState == 2 ? TRUE : FALSE; }
  BOOL Undo() override;
  BOOL Redo() override;
  virtual CStream* GetStream() { return m_pStream; }
  // The edit itself; the base changes nothing.
  virtual BOOL ApplyEdit() { return TRUE; }
  // Saves the events, applies the edit (under a transport edit guard with `guard`).
  BOOL Do(CView* sender, BOOL guard);

 protected:
  BOOL Exchange();
  CKorvantaDoc* m_pDocument;
  CStream* m_pStream;
  std::vector<CEvent> m_saved;
  int m_shapeState = 0;
  BOOL m_bHints;
};

class CInsertShapeEvent : public CUndoShapeEdit {
 public:
  static BOOL InsertUndoable(CKorvantaDoc* document, CStream* stream, int index, const CEvent& event, CView* sender);
  static CInsertShapeEvent* Create(CKorvantaDoc* document, CStream* stream, int index, const CEvent& event,
                                   CView* sender, BOOL hints);
  CInsertShapeEvent(CKorvantaDoc* document, CStream* stream, int index, const CEvent& event, BOOL hints = TRUE)
      : CUndoShapeEdit(document, stream, hints), m_index(index), m_event(event) {}
  std::string GetName() override;
  BOOL ApplyEdit() override;

 private:
  int m_index;
  CEvent m_event;
};

class CModifyShapeEvent : public CUndoShapeEdit {
 public:
  static BOOL ModifyUndoable(CKorvantaDoc* document, CStream* stream, int index, const CEvent& event, CView* sender);
  static CModifyShapeEvent* Create(CKorvantaDoc* document, CStream* stream, int index, const CEvent& event, CView* sender);
  CModifyShapeEvent(CKorvantaDoc* document, CStream* stream, int index, const CEvent& event)
      : CUndoShapeEdit(document, stream), m_index(index), m_event(event) {}
  std::string GetName() override;
  BOOL ApplyEdit() override;

 private:
  int m_index;
  CEvent m_event;
};
