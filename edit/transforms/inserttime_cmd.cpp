// Insert time.
#include <cmath>

#include "app/selection/trkevtsel.h"
#include "app/undo/snapshot.h"
#include "base/growbuf.h"
#include "core/event.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/transforms/dlgtemplate.h"
#include "edit/transforms/inserttimedlg.h"
#include "edit/transforms/transformcmds.h"
#include "platform/ui/resource.h"

namespace {

using D = CInsertTimeDlg;
using kv::ui::MakeDialogItem;

CTrkEvtSelection* AsTrkEvt(CSelection* selection) { return dynamic_cast<CTrkEvtSelection*>(selection); }

CXTime OnServer(CSeq* seq) { return CXTime(seq != nullptr ? seq->GetTimeServer() : nullptr, TIME{0}); }

std::vector<CStream*> StreamsOf(CTrack* track) {
  std::vector<CStream*> out;
  KVArray<CStream*>* list = track != nullptr ? track->GetStreams() : nullptr;
  for (int i = 0; list != nullptr && i < list->GetCount(); ++i) out.push_back(list->GetItem(i));
  return out;
}

// How many of the sequence's tracks the selection holds.
int SelectedTrackCount(CSelection* selection) {
  CSeq* seq = selection->GetSeq();
  int count = 0;
  for (int i = 0; seq != nullptr && i < seq->GetChildren()->GetCount(); ++i) {
    if (selection->IsTrackSelected(seq->GetChildren()->GetItem(i)->GetId())) ++count;
  }
  return count;
}

UINT RegisterInsertTemplate() {
  constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
  constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
  return kv::edit::RegisterModalTemplate(D::kTemplateId, "Zeit/Takte einfügen", 200, 130, {
      MakeDialogItem(0xFFFF, "STATIC", "Bei &Zeit:", SS_LEFT, 8, 9, 40, 8),
      MakeDialogItem(D::kAtId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 50, 7, 70, 12),
      MakeDialogItem(0xFFFF, "STATIC", "&Einfügen:", SS_LEFT, 8, 25, 40, 8),
      MakeDialogItem(D::kAmountId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 50, 23, 50, 12),
      MakeDialogItem(D::kMeasuresId, "BUTTON", "&Takte", kRadio | WS_GROUP, 8, 42, 60, 10),
      MakeDialogItem(D::kTicksId, "BUTTON", "T&icks", kRadio, 8, 54, 60, 10),
      MakeDialogItem(D::kSecondsId, "BUTTON", "&Sekunden", kRadio, 8, 66, 60, 10),
      MakeDialogItem(D::kFramesId, "BUTTON", "&Frames", kRadio, 8, 78, 60, 10),
      MakeDialogItem(0xFFFF, "STATIC", "Verschieben:", SS_LEFT, 80, 42, 60, 8),
      MakeDialogItem(D::kEventsId, "BUTTON", "E&vents in Spuren", kCheck | WS_GROUP, 80, 54, 100, 10),
      MakeDialogItem(D::kMarkersId, "BUTTON", "Mar&kierungen", kCheck, 80, 66, 100, 10),
      MakeDialogItem(D::kMetersId, "BUTTON", "T&akt/Tonartwechsel", kCheck, 80, 78, 100, 10),
      MakeDialogItem(D::kTemposId, "BUTTON", "Temp&owechsel", kCheck, 80, 90, 100, 10),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 88, 110, 48, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 144, 110, 48, 14),
  });
}

}  // namespace

CInsertTimeDlg::CInsertTimeDlg(CCmdInsertTimeProps* params, CWnd* parent) : CGenDialog(RegisterInsertTemplate(), parent) {
  AddProperty(kAtId, &params->m_position);
  AddProperty(kAmountId, &params->m_amount);
  AddProperty(kMeasuresId, &params->m_units);
  AddProperty(kEventsId, &params->m_option1);
  AddProperty(kMarkersId, &params->m_option2);
  AddProperty(kMetersId, &params->m_option3);
  AddProperty(kTemposId, &params->m_option4);
}

BOOL CCmdInsertTime::RunInteractive(CSelection* selection) {
  CSeq* seq = selection != nullptr ? selection->GetSeq() : nullptr;
  if (seq == nullptr) return FALSE;
  const int tracks = SelectedTrackCount(selection);
  if (tracks == 0 || tracks == seq->GetChildren()->GetCount()) {
    m_option2.m_value = 1;
    m_option3.m_value = 1;
    m_option4.m_value = 1;
  }
  m_position.m_value = seq->GetNowTime();
  m_amount.m_value = 1;
  m_units.Set(kMeasures);
  CInsertTimeDlg dialog(this, nullptr);
  if (dialog.DoModal() != IDOK) return FALSE;
  m_word = 0;
  // With the events every marker from the insertion time on moves.
  const CXTime at = m_position.m_value;
  if (m_option2.m_value != 0 && !AskMoveProtectedMarkers(selection, &m_word, m_option1.m_value != 0 ? &at : nullptr)) {
    return FALSE;
  }
  return Execute(selection);
}

BOOL CCmdInsertTime::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  CSeq* seq = selection != nullptr ? selection->GetSeq() : nullptr;
  if (seq == nullptr || snapshot == nullptr) return FALSE;
  const CXTime at = m_position.m_value;
  if (m_option1.m_value != 0) {
    const bool anyTrack = SelectedTrackCount(selection) > 0;
    for (int t = 0; t < seq->GetChildren()->GetCount(); ++t) {
      CTrack* track = seq->GetChildren()->GetItem(t);
      if (anyTrack && !selection->IsTrackSelected(track->GetId())) continue;
      for (CStream* stream : StreamsOf(track)) {
        // A looping clip repeats its events to its window's end.
        const bool reaches = stream->GetEventsEndTime(0, FALSE) > at || (stream->IsLoopEnabled() && stream->GetEnd() > at);
        if (reaches && snapshot->DupeStream(stream) == nullptr) return FALSE;
      }
    }
  }
  auto* copy = dynamic_cast<CSnapshot*>(snapshot);
  if ((m_option3.m_value != 0 || m_option4.m_value != 0) && (copy == nullptr || !copy->DupeTimeServer())) return FALSE;
  if (m_option2.m_value != 0) return copy != nullptr && copy->DupeMarkers() ? TRUE : FALSE;
  return TRUE;
}

BOOL CCmdInsertTime::DoIt(CSelection* working) {
  CSeq* seq = working != nullptr ? working->GetSeq() : nullptr;
  if (seq == nullptr || seq->GetTimeServer() == nullptr) return FALSE;
  const CXTime at = m_position.m_value;
  const LONG amount = m_amount.m_value;
  m_time = OnServer(seq);
  switch (m_units.Get()) {
    case kMeasures: {
      const CMeterMap* meters = seq->GetMeterMap();
      if (meters == nullptr) return FALSE;
      // The measure before one that starts at the insertion time decides.
      TIME tick = static_cast<TIME>(std::llround(static_cast<double>(at.GetUTicks()) / kUTicksPerTick));
      if (tick > 0) --tick;
      m_time.SetUTicks(static_cast<LONGLONG>(amount) * meters->GetTicksPerMeasureAt(tick) * kUTicksPerTick);
      break;
    }
    case kTicks: {
      const int timebase = seq->GetTimeServer()->GetTimebase();
      if (timebase <= 0) return FALSE;
      m_time.SetUTicks(static_cast<LONGLONG>(amount) * 960 / timebase * kUTicksPerTick);
      break;
    }
    case kSeconds: m_time.SetSeconds(static_cast<double>(amount)); break;
    case kFrames: {
      const CTempoMap* tempo = seq->GetTempoMap();
      if (tempo == nullptr) return FALSE;
      m_time.SetSeconds(static_cast<double>(tempo->FramesToRefTime(amount)) * 1e-7);
      break;
    }
    default: return FALSE;
  }
  // The length as ticks from the insertion time on: a length in seconds follows the tempo there.
  CXTime after = at;
  after.Add(m_time.InFormOf(at));
  const LONGLONG lengthU = after.GetUTicks() - at.GetUTicks();
  if (m_option1.m_value != 0) {
    CTrkEvtSelection* sel = AsTrkEvt(working);
    if (sel == nullptr) return FALSE;
    if (SelectedTrackCount(working) == 0) {
      for (int t = 0; t < seq->GetChildren()->GetCount(); ++t) sel->SelectTrack(seq->GetChildren()->GetItem(t)->GetId(), TRUE);
    }
    const CXTime end = seq->GetEndTime(0);
    sel->SetTimeRange(&at, &end, FALSE);
    if (!sel->ForEachSelectedStream(this, TRUE, kKindAll)) return FALSE;
  }
  const TIME atTick = static_cast<TIME>(std::llround(static_cast<double>(at.GetUTicks()) / kUTicksPerTick));
  if (m_option4.m_value != 0 && seq->GetTempoMap() != nullptr) {
    const TIME shift = static_cast<TIME>((lengthU + kUTicksPerTick / 2) / kUTicksPerTick);
    (void)seq->GetTempoMap()->InsertTime(seq, atTick, 1, shift);
  }
  if (m_option3.m_value != 0 && seq->GetMeterMap() != nullptr) {
    int m1 = 1;
    int m2 = 1;
    GetMeasureAtTime(seq, at, &m1);
    GetMeasureAtTime(seq, after, &m2);
    (void)seq->GetMeterMap()->InsertMeasures(m1, 1, std::max(m2 - m1, 1));
  }
  if (m_option2.m_value == 0) return TRUE;
  if (m_option1.m_value == 0) return working->ForEachMarkerInRange(this);
  // The range ends with the last event: markers after it move as well.
  CMarkerMap* markers = seq->GetMarkerMap();
  for (int i = 0; markers != nullptr && i < markers->GetCount(); ++i) {
    if (markers->GetMarkerTime(markers->GetAt(i)) >= at.GetUTicks()) (void)Visit(working, i);
  }
  return TRUE;
}

int CCmdInsertTime::Visit(CSelection* selection, int markerIndex) {
  MoveMarkerBy(selection, markerIndex, m_time, m_word != 0);
  return kVisitNext;
}

int CCmdInsertTime::Visit(CSelection* selection, CStream* stream) {
  CTrkEvtSelection* sel = AsTrkEvt(selection);
  if (sel == nullptr) return kVisitStop;
  const CXTime at = m_position.m_value;
  if (sel->IsClipSelected(stream, TRUE)) {
    CXTime start = stream->GetStart();
    start.Add(m_time.InFormOf(start));
    return SUCCEEDED(stream->SetStart(start)) ? kVisitNext : kVisitStop;
  }
  if (stream->IsLoopEnabled()) {
    CXTime b;
    CXTime e;
    stream->GetTimeRange(&b, &e, 1);
    if (!(b < at) || !(at < e)) return kVisitNext;
    CStream* left = stream->Duplicate(stream->GetTrack(), 2, 1, nullptr);
    if (left == nullptr) return kVisitStop;
    AddNewStream(left);
    const CXTime start = stream->GetStart();
    (void)left->SetLength((at - start).InFormOf(left->GetLength()));
    (void)stream->SetLength((e - at).InFormOf(stream->GetLength()));
    (void)stream->SetStartOffset((at - start).InFormOf(stream->GetStartOffset()));
    CXTime moved = start;
    moved.Add(m_time.InFormOf(moved));
    (void)stream->SetStart(moved);
    return kVisitNext;
  }
  // First pass: what straddles the insertion time is split there.
  bool split = false;
  for (int i = 0; i < stream->GetEventCount(); ++i) {
    CXTime t(stream->GetTimeConverter());
    stream->GetEventAt(i, &t);
    if (t > at) break;
    CStream* fresh = nullptr;
    if (!CCmdSlideOrWipe::SplitEventAt(stream, i, at, &fresh)) continue;
    split = true;
    if (fresh != nullptr) {
      AddNewStream(fresh);
      CXTime start = fresh->GetStart();
      start.Add(m_time.InFormOf(start));
      (void)fresh->SetStart(start);
    }
  }
  if (split) (void)stream->Sort();
  // The other events from the insertion time on move too.
  return CutAndMove(stream);
}

int CCmdInsertTime::CutAndMove(CStream* stream) {
  const CXTime at = m_position.m_value;
  const int n = stream->GetEventCount();
  const int i = stream->FindEventAtTime(&at, 0);
  if (n == 0 || i >= n) return kVisitNext;
  if (stream->IsNonClipEnvelope()) {
    (void)stream->ShiftEventsAfter(at.GetUTicks() - 1, (at + m_time.InFormOf(at)).GetUTicks() - at.GetUTicks());
    return kVisitNext;
  }
  if (i > 0) {
    CStream* left = stream->Duplicate(stream->GetTrack(), 2, 1, nullptr);
    if (left == nullptr) return kVisitStop;
    AddNewStream(left);
    (void)stream->Unlink();
    left->RemoveEvents(i, left->GetEventCount() - i, 1);
    (void)left->SetLength((left->GetEventsEndTime(0, FALSE) - left->GetOffsetStart()).InFormOf(left->GetLength()));
    stream->RemoveEvents(0, i, 1);
    // The moved part begins at the insertion time, keeping the distance to its first event.
    const XTimeValue raw = at.InFormOf(stream->GetStart()).GetValue();
    (void)stream->MoveStartKeepEvents(&raw);
    (void)stream->SetStartOffset(OnServer(stream->GetSeq()).InFormOf(stream->GetStartOffset()));
    (void)stream->SetLength((stream->GetEventsEndTime(0, FALSE) - at).InFormOf(stream->GetLength()));
  }
  // A clip whose events all lie from the insertion time on moves whole.
  CXTime start = stream->GetStart();
  start.Add(m_time.InFormOf(start));
  return SUCCEEDED(stream->SetStart(start)) ? kVisitNext : kVisitStop;
}
