#include "app/ruler/flagdrops.h"

#include "app/document/korvantadoc.h"
#include "app/ruler/markerdlg.h"
#include "app/ruler/markeredits.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "midi/transportedit.h"

namespace kv::ruler {

void DropLoopFlag(CSeq* seq, int end, LONGLONG t, LONGLONG unit) {
  if (seq == nullptr) return;
  CSeqShuttleProps shuttle = seq->GetShuttleProps();
  LONGLONG& s = shuttle.m_llLoopStart;
  LONGLONG& e = shuttle.m_llLoopEnd;
  if (s == e) end = t < s ? 1 : 2;
  if (end == 1) {
    s = t;
    if (t > e) e = t;
  } else if (t > s) {
    e = t - unit;
  } else {
    e = t;
    if (t < s) s = t;
  }
  if (seq->HasAudio()) {
    CTransportEditGuard guard(seq);
    seq->SetShuttleProps(shuttle);
  } else {
    seq->SetShuttleProps(shuttle);
  }
  if (CKorvantaDoc* doc = CKorvantaDoc::FromSeq(seq)) doc->NotifyViews(nullptr, 1, static_cast<LONG>(-1));
}

void DropPunchFlag(CSeq* seq, int end, LONGLONG t) {
  if (seq == nullptr) return;
  const LONGLONG in = seq->m_punchIn;
  const LONGLONG out = seq->m_punchOut;
  if (in == out) end = t < in ? 1 : 2;
  if (end == 1) {
    seq->SetPunchIn(t);
    if (t > out) seq->SetPunchOut(t);
  } else {
    seq->SetPunchOut(t);
    if (t < in) seq->SetPunchIn(t);
  }
  CKorvantaDoc::NotifyAllDocuments(1, static_cast<LONG>(-1));
}

void MoveMarker(CSeq* seq, int index, LONGLONG t) {
  CMarkerMap* markers = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (markers == nullptr || index < 0 || index >= markers->GetCount()) return;
  Marker moved(markers->GetAt(index));
  markers->SetMarkerTime(moved, t);
  CModifyMarker::ModifyUndoable(seq, index, moved, 0);
}

void CopyMarker(CSeq* seq, int index, LONGLONG t) {
  CMarkerMap* markers = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (markers == nullptr) return;
  Marker marker;
  if (index >= 0 && index < markers->GetCount()) marker = markers->GetAt(index);
  markers->SetMarkerTime(marker, t);
  if (g_bPlaying) {
    CString name;
    markers->MakeAutoName(&name);
    marker.SetName(name.GetString());
  } else if (!EditMarkerWithDialog(seq, marker)) {
    return;
  }
  CAddMarker::AddUndoable(seq, marker, 0);
}

CTrkEvtSelection* DocumentSelection(CKorvantaDoc* doc, CDocSelection** holder) {
  CDocSelection* docSelection = doc != nullptr ? doc->GetDocSelection() : nullptr;
  if (holder != nullptr) *holder = docSelection;
  return docSelection != nullptr ? docSelection->GetSelection() : nullptr;
}

}  // namespace kv::ruler
