#include "app/undo/shapeundo.h"

#include <optional>

#include "app/document/korvantadoc.h"
#include "app/undo/eventundo.h"
#include "core/envelope.h"
#include "core/seq.h"
#include "core/stream.h"
#include "midi/transportedit.h"
#include "platform/ui/resource.h"

namespace {

std::vector<CEvent> EventsOf(CStream* stream) {
  std::vector<CEvent> events;
  for (int i = 0; i < stream->GetEventCount(); ++i) events.push_back(*stream->GetChildAt(i));
  return events;
}

// Files a done shape action in the document's history; without one the action goes.
BOOL File(CKorvantaDoc* document, CUndoAction* action) {
  if (document != nullptr && document->GetUndoHistory().Add(action)) return TRUE;
  delete action;
  return document != nullptr ? FALSE : TRUE;
}

}  // namespace

BOOL CUndoShapeEdit::Do(CView* sender, BOOL guard) {
  if (m_pStream == nullptr) return FALSE;
  m_saved = EventsOf(m_pStream);
  BOOL applied = FALSE;
  {
    std::optional<CTransportEditGuard> transport;
    if (guard) transport.emplace(m_pStream->GetSeq());
    CStreamHold hold(m_pStream);
    applied = ApplyEdit();
  }
  if (!applied) return FALSE;
  m_shapeState = 1;
  m_state = kDone;
  if (m_bHints) kv::undo::SendLinkedTrackHints(m_pStream, sender);
  m_pStream->ResendEnvelope(FALSE);
  return TRUE;
}

BOOL CUndoShapeEdit::Exchange() {
  std::vector<CEvent> current = EventsOf(m_pStream);
  {
    CHeapCriticalSection* lock = m_pStream->GetLock();
    if (lock != nullptr) EnterCriticalSection(lock->Get());
    m_pStream->RemoveAll();
    for (CEvent& event : m_saved) m_pStream->InsertEventAt(m_pStream->GetEventCount(), &event);
    if (lock != nullptr) LeaveCriticalSection(lock->Get());
  }
  m_saved = std::move(current);
  m_pStream->ResendEnvelope(FALSE);
  if (!kv::transport::Control().IsPlaying() && m_pStream->GetContentType() == CStream::kContentEnvelope) {
    CStreamHold hold(m_pStream);
    SendEnvelopeValueAtNow(hold);
  }
  if (m_bHints) kv::undo::SendLinkedTrackHints(m_pStream, nullptr);
  return TRUE;
}

BOOL CUndoShapeEdit::Undo() {
  if (m_shapeState != 1 || !Exchange()) return FALSE;
  m_shapeState = 2;
  m_state = kUndone;
  return TRUE;
}

BOOL CUndoShapeEdit::Redo() {
  if (m_shapeState != 2 || !Exchange()) return FALSE;
  m_shapeState = 1;
  m_state = kDone;
  return TRUE;
}

CUndoShapeEdit* CUndoShapeEdit::Create(CKorvantaDoc* document, CStream* stream, CView* sender, BOOL hints) {
  auto* action = new CUndoShapeEdit(document, stream, hints);
  if (action->Do(sender, FALSE)) return action;
  delete action;
  return nullptr;
}

std::string CInsertShapeEvent::GetName() { return kv::undo::ResourceName(16541, "Event einfügen"); }

BOOL CInsertShapeEvent::ApplyEdit() {
  CEvent event(m_event);
  return m_pStream->InsertEventAt(m_index, &event) ? TRUE : FALSE;
}

CInsertShapeEvent* CInsertShapeEvent::Create(CKorvantaDoc* document, CStream* stream, int index, const CEvent& event,
                                             CView* sender, BOOL hints) {
  auto* action = new CInsertShapeEvent(document, stream, index, event, hints);
  if (action->Do(sender, FALSE)) return action;
  delete action;
  return nullptr;
}

BOOL CInsertShapeEvent::InsertUndoable(CKorvantaDoc* document, CStream* stream, int index, const CEvent& event,
                                       CView* sender) {
  CInsertShapeEvent* action = Create(document, stream, index, event, sender, TRUE);
  return action != nullptr ? File(document, action) : FALSE;
}

std::string CModifyShapeEvent::GetName() { return kv::undo::ResourceName(16624, "Event modifizieren"); }

BOOL CModifyShapeEvent::ApplyEdit() {
  if (m_index < 0 || m_index >= m_pStream->GetEventCount()) return FALSE;
  m_pStream->RemoveEvents(m_index, 1, 0);
  CEvent event(m_event);
  return m_pStream->InsertEventAt(m_index, &event) ? TRUE : FALSE;
}

CModifyShapeEvent* CModifyShapeEvent::Create(CKorvantaDoc* document, CStream* stream, int index, const CEvent& event,
                                             CView* sender) {
  auto* action = new CModifyShapeEvent(document, stream, index, event);
  if (action->Do(sender, FALSE)) return action;
  delete action;
  return nullptr;
}

BOOL CModifyShapeEvent::ModifyUndoable(CKorvantaDoc* document, CStream* stream, int index, const CEvent& event,
                                       CView* sender) {
  CModifyShapeEvent* action = Create(document, stream, index, event, sender);
  return action != nullptr ? File(document, action) : FALSE;
}
