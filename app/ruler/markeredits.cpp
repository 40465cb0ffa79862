#include "app/ruler/markeredits.h"

#include <memory>
#include <optional>

#include "app/document/korvantadoc.h"
#include "app/undo/undoaction.h"
#include "app/undo/undohistory.h"
#include "core/seq.h"

namespace {

int FindMarker(CMarkerMap* map, const Marker& marker) {
  for (int i = 0; i < map->GetCount(); ++i) {
    if (map->GetAt(i) == marker) return i;
  }
  return -1;
}

// One marker edit: the marker that is taken out (if any) and the one put in (if any).
class CMarkerEdit final : public CUndoAction {
 public:
  CMarkerEdit(CSeq* seq, const char* name, std::optional<Marker> out, std::optional<Marker> in)
      : m_pSeq(seq), m_name(name), m_out(std::move(out)), m_in(std::move(in)) {}
  std::string GetName() override { return m_name; }
  BOOL Do() {
    if (!Swap(m_out, m_in)) return FALSE;
    m_state = kDone;
    return TRUE;
  }
  BOOL Undo() override {
    if (m_state != kDone || !Swap(m_in, m_out)) return FALSE;
    m_state = kUndone;
    return TRUE;
  }
  BOOL Redo() override {
    if (m_state != kUndone) return FALSE;
    return Do();
  }

 private:
  BOOL Swap(const std::optional<Marker>& remove, const std::optional<Marker>& add) {
    CMarkerMap* map = m_pSeq != nullptr ? m_pSeq->GetMarkerMap() : nullptr;
    if (map == nullptr) return FALSE;
    if (remove) {
      const int index = FindMarker(map, *remove);
      if (index < 0 || !map->RemoveAt(index)) return FALSE;
    }
    if (add && !map->Add(*add)) {
      if (remove) map->Add(*remove);
      return FALSE;
    }
    if (CKorvantaDoc* doc = CKorvantaDoc::FromSeq(m_pSeq)) doc->NotifyViews(nullptr, 1, static_cast<LONG>(-1));
    return TRUE;
  }

  CSeq* m_pSeq;
  std::string m_name;
  std::optional<Marker> m_out;
  std::optional<Marker> m_in;
};

std::unique_ptr<CMarkerEdit> Done(CSeq* seq, const char* name, std::optional<Marker> out, std::optional<Marker> in) {
  auto action = std::make_unique<CMarkerEdit>(seq, name, std::move(out), std::move(in));
  if (!action->Do()) return nullptr;
  return action;
}

int Run(CSeq* seq, const char* name, std::optional<Marker> out, std::optional<Marker> in) {
  std::unique_ptr<CMarkerEdit> action = Done(seq, name, std::move(out), std::move(in));
  if (!action) return 0;
  CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq);
  if (doc == nullptr) return 1;  // no history to keep it: the edit stands
  if (!doc->GetUndoHistory().Add(action.get())) {
    action->Undo();
    return 0;
  }
  action.release();
  return 1;
}

}  // namespace

int CAddMarker::AddUndoable(CSeq* seq, const Marker& marker, int) { return Run(seq, "Markierung einfügen", std::nullopt, marker); }

int CModifyMarker::ModifyUndoable(CSeq* seq, int index, const Marker& marker, int) {
  CMarkerMap* map = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (map == nullptr || index < 0 || index >= map->GetCount()) return 0;
  return Run(seq, "Markierung ändern", map->GetAt(index), marker);
}

int CRemoveMarker::RemoveUndoable(CSeq* seq, int index) {
  CMarkerMap* map = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (map == nullptr || index < 0 || index >= map->GetCount()) return 0;
  return Run(seq, "Markierung löschen", map->GetAt(index), std::nullopt);
}

CUndoAction* CModifyMarker::ModifyForComposite(CSeq* seq, int index, const Marker& marker) {
  CMarkerMap* map = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (map == nullptr || index < 0 || index >= map->GetCount()) return nullptr;
  return Done(seq, "Markierung ändern", map->GetAt(index), marker).release();
}

CUndoAction* CRemoveMarker::RemoveForComposite(CSeq* seq, int index) {
  CMarkerMap* map = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (map == nullptr || index < 0 || index >= map->GetCount()) return nullptr;
  return Done(seq, "Markierung löschen", map->GetAt(index), std::nullopt).release();
}
