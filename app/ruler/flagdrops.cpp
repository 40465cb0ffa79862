#include "app/ruler/flagdrops.h"

#include <algorithm>

#include "app/document/korvantadoc.h"
#include "app/ruler/markerdlg.h"
#include "app/ruler/markeredits.h"
#include "app/selection/trkevtsel.h"
#include "app/shell/transportflags.h"
#include "core/markermap.h"
#include "core/seq.h"
#include "core/seqsettings.h"
#include "midi/transportedit.h"
#include "platform/ui/menu.h"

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

bool SpanAroundTick(CSeq* seq, int tick, int* from, int* thru) {
  CMarkerMap* markers = seq != nullptr ? seq->GetMarkerMap() : nullptr;
  if (markers == nullptr) return false;
  const auto ticks = [](LONGLONG uticks) { return UTicksToTicks(uticks); };
  const int end = seq->GetEndTick(0);
  int a = 0;
  int b = end;
  bool found = markers->GetCount() > 0;
  if (found) {
    const int first = ticks(markers->GetMarkerTime(markers->GetAt(0)));
    if (tick < first) {
      b = first;
    } else {
      const int i = markers->FindIndexAt(static_cast<LONGLONG>(tick) * kUTicksPerTick);
      a = ticks(markers->GetMarkerTime(markers->GetAt(i)));
      b = i + 1 < markers->GetCount() ? ticks(markers->GetMarkerTime(markers->GetAt(i + 1))) : end;
    }
    b = std::max(a, b);
  }
  const auto within = [&](int s, int e) { return s < tick && tick < e && a <= s && e <= b; };
  const auto take = [&](int s, int e) {
    if (!within(s, e)) return;
    a = s;
    b = e;
    found = true;
  };
  const CSeqShuttleProps& shuttle = seq->GetShuttleProps();
  if (shuttle.m_bStopAtEnd != 0 || shuttle.m_bEndlessLoop != 0) take(ticks(shuttle.m_llLoopStart), ticks(shuttle.m_llLoopEnd));
  if (seq->m_bAutoPunch != 0) take(ticks(seq->m_punchIn), ticks(seq->m_punchOut));
  *from = a;
  *thru = b;
  return found;
}

void RegisterTimeRulerMenu() {
  using Item = kv::ui::MenuTemplateItem;
  if (kv::ui::FindMenuTemplate(nullptr, MAKEINTRESOURCEA(kTimeRulerMenu)) != nullptr) return;
  const Item separator{};
  Item popup{"Lineal", 0, 0, {}};
  popup.popup = {Item{"Mar&kierung einfügen...", 32895, 0, {}},
                 separator,
                 Item{"S&chleife/Auto-Shuttle...", 32900, 0, {}},
                 Item{"Schlei&fenzeiten setzen", 33022, 0, {}},
                 Item{"Schleifenbereich aus&wählen", 33178, 0, {}},
                 separator,
                 Item{"&Optionen für Automationsaufnahme...", 33547, 0, {}},
                 Item{"&Aufnahmeoptionen...", 32901, 0, {}},
                 Item{"&Punch-Zeiten setzen", 32976, 0, {}},
                 Item{"P&unch-Bereich auswählen", 33179, 0, {}},
                 separator,
                 Item{"&Rastereigenschaften...", 33155, 0, {}}};
  kv::ui::RegisterMenuTemplate(nullptr, kTimeRulerMenu, {popup});
}

CTrkEvtSelection* DocumentSelection(CKorvantaDoc* doc, CDocSelection** holder) {
  CDocSelection* docSelection = doc != nullptr ? doc->GetDocSelection() : nullptr;
  if (holder != nullptr) *holder = docSelection;
  return docSelection != nullptr ? docSelection->GetSelection() : nullptr;
}

}  // namespace kv::ruler
