// Slide.
#include <cstdlib>

#include "app/undo/snapshot.h"
#include "core/event.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "app/selection/trkevtsel.h"
#include "edit/script/kal.h"
#include "edit/transforms/slidedlg.h"
#include "edit/transforms/transformcmds.h"
#include "platform/ui/commdlg.h"
#include "edit/transforms/dlgtemplate.h"
#include "platform/ui/resource.h"

namespace {

using kv::ui::MakeDialogItem;
using D = CEditSlideDlg;

constexpr UINT kIdsMoveProtected = 17006;

UINT RegisterSlideTemplate() {
  constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
  return kv::edit::RegisterModalTemplate(D::kTemplateId, "Verschieben", 180, 100, {
      MakeDialogItem(0xFFFF, "STATIC", "&Um:", SS_LEFT, 8, 9, 20, 8),
      MakeDialogItem(D::kAmountId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 30, 8, 50, 12),
      MakeDialogItem(D::kMeasuresId, "BUTTON", "&Takte", kRadio | WS_GROUP, 8, 26, 60, 10),
      MakeDialogItem(D::kTicksId, "BUTTON", "T&icks", kRadio, 8, 38, 60, 10),
      MakeDialogItem(D::kSecondsId, "BUTTON", "&Sekunden", kRadio, 8, 50, 60, 10),
      MakeDialogItem(D::kFramesId, "BUTTON", "&Frames", kRadio, 8, 62, 60, 10),
      MakeDialogItem(D::kEventsId, "BUTTON", "&Events aus Spuren", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 8, 78, 90, 10),
      MakeDialogItem(D::kMarkersId, "BUTTON", "&Markierungen", BS_AUTOCHECKBOX | WS_TABSTOP, 8, 88, 90, 10),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 124, 8, 48, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 124, 25, 48, 14),
  });
}

CTrkEvtSelection* AsTrkEvt(CSelection* selection) { return dynamic_cast<CTrkEvtSelection*>(selection); }

// Whether a track of the sequence is selected or holds selected events.
BOOL HasTracks(CSelection* selection) {
  CSeq* seq = selection->GetSeq();
  for (int i = 0; seq != nullptr && i < seq->GetChildren()->GetCount(); ++i) {
    if (selection->IsTrackSelected(seq->GetChildren()->GetItem(i)->GetId())) return TRUE;
  }
  return FALSE;
}

bool IsProtected(const Marker& marker) { return marker.format != kMarkerMusical; }

}  // namespace

CCmdSlideProps::CCmdSlideProps() : m_amount(0), m_units(kMeasures, kMeasures, kFrames), m_option1(1), m_option2(0) {}

CCmdSlideProps& SlideParams() {
  static CCmdSlideProps params;
  return params;
}

CEditSlideDlg::CEditSlideDlg(CCmdSlideProps* params, BOOL hasEvents, BOOL hasMarkers, CWnd* parent)
    : CGenDialog(RegisterSlideTemplate(), parent), m_bHasEvents(hasEvents), m_bHasMarkers(hasMarkers) {
  AddProperty(kAmountId, &params->m_amount);
  AddProperty(kMeasuresId, &params->m_units);
  AddProperty(kEventsId, &params->m_option1);
  AddProperty(kMarkersId, &params->m_option2);
}

BOOL CEditSlideDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  if (CWnd* events = GetDlgItem(kEventsId)) events->EnableWindow(m_bHasEvents);
  if (CWnd* markers = GetDlgItem(kMarkersId)) markers->EnableWindow(m_bHasMarkers);
  return TRUE;
}

BOOL CCmdSlide::RunInteractive(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  const BOOL hasEvents = HasTracks(selection);
  const BOOL hasMarkers = selection->HasMarkerInRange();
  CCmdSlideProps& params = SlideParams();
  if (!hasEvents) params.m_option2.m_value = 1;
  if (!hasMarkers) params.m_option1.m_value = 1;
  CEditSlideDlg dialog(&params, hasEvents, hasMarkers, nullptr);
  if (dialog.DoModal() != IDOK) return FALSE;
  m_amount.m_value = params.m_amount.m_value;
  m_units.Set(params.m_units.Get());
  m_option1.m_value = hasEvents ? params.m_option1.m_value : 0;
  m_option2.m_value = hasMarkers ? params.m_option2.m_value : 0;
  m_word = 0;
  if (m_option2.m_value != 0 && !AskMoveProtectedMarkers(selection, &m_word)) return FALSE;
  return Execute(selection);
}

kv::undo::ScriptValue CCmdSlide::ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) {
  CPropInt units(m_units.Get(), kMeasures, kFrames);
  BOOL bound = FALSE;
  if (argc == 3) {
    m_option1.m_value = 1;
    m_option2.m_value = 0;
    bound = KalArgsToProps(argc, argv, context, {&m_amount, &units});
  } else if (argc == 5) {
    bound = KalArgsToProps(argc, argv, context, {&m_amount, &units, &m_option1, &m_option2});
  } else {
    KalErrorWrongArgCount(context);
    return {};
  }
  if (!bound) return {};
  m_units.Set(static_cast<Units>(units.m_value));
  m_word = 0;
  Execute(selection);
  return {};
}

BOOL CCmdSlide::CheckParameters(CSelection*, CDuperSwapper* snapshot) {
  if (m_option2.m_value == 0) return TRUE;
  auto* copy = dynamic_cast<CSnapshot*>(snapshot);
  return copy != nullptr && copy->DupeMarkers() ? TRUE : FALSE;
}

BOOL CCmdSlide::DoIt(CSelection* working) {
  m_writer.Forget();
  if (working == nullptr) return FALSE;
  if (m_option1.m_value == 0 && m_option2.m_value == 0) return TRUE;
  CSeq* seq = working->GetSeq();
  if (seq == nullptr) return FALSE;
  ITimeConvert* converter = seq->GetTimeServer();
  working->GetStartTime(m_time2);
  const LONGLONG from = m_time2.GetUTicks();
  const LONG amount = m_amount.m_value;
  CXTime offset(converter);
  switch (m_units.Get()) {
    case kMeasures: {
      const CMeterMap* meters = seq->GetMeterMap();
      if (meters == nullptr) return FALSE;
      const TIME fromTicks = UTicksToTicks(from);
      int measure = 1, beat = 1, tick = 0;
      meters->TicksToMBT(fromTicks, &measure, &beat, &tick);
      const LONGLONG magnitude = std::llabs(static_cast<LONGLONG>(amount));
      const LONGLONG target = amount > 0 ? measure + static_cast<LONGLONG>(amount) : (magnitude < measure ? measure - magnitude : 1);
      TIME targetTicks = 0;
      meters->MBTToTicks(&targetTicks, static_cast<int>(std::min<LONGLONG>(target, INT32_MAX)), beat, tick);
      offset.SetUTicks((static_cast<LONGLONG>(targetTicks) - fromTicks) * kUTicksPerTick);
      break;
    }
    case kTicks: {
      const int timebase = seq->GetTimeServer() != nullptr ? seq->GetTimeServer()->GetTimebase() : 960;
      const LONGLONG scaled = timebase > 0 ? (static_cast<LONGLONG>(amount) * 960 * 2 + (amount < 0 ? -timebase : timebase)) /
                                                 (2LL * timebase)
                                           : amount;
      offset.SetUTicks(scaled * kUTicksPerTick);
      break;
    }
    case kSeconds: offset.SetSeconds(static_cast<double>(amount)); break;
    case kFrames: {
      // The plain number of frames: the project's SMPTE offset is not added.
      const CTempoMap* tempo = seq->GetTempoMap();
      if (tempo == nullptr) return FALSE;
      const LONGLONG magnitude = std::llabs(static_cast<LONGLONG>(amount));
      const double seconds = tempo->FramesToRefTime(static_cast<std::int32_t>(std::min<LONGLONG>(magnitude, INT32_MAX))) * 1e-7;
      offset.SetSeconds(amount < 0 ? -seconds : seconds);
      break;
    }
    default: return FALSE;
  }
  // Nothing moves before time 0 relative to the selection's start.
  CXTime moved(m_time2);
  moved.Add(offset);
  if (moved.GetUTicks() < 0) offset.SetUTicks(-from);
  m_time1 = offset;
  if (offset.IsZero()) return TRUE;
  if (m_option1.m_value != 0) {
    if (!working->ForEachSelectedEvent(this, FALSE, FALSE, kKindAll)) return FALSE;
    if (!working->ForEachSelectedStream(this, TRUE, kKindAll)) return FALSE;
  }
  if (m_option2.m_value != 0) {
    if (!working->ForEachMarkerInRange(this)) return FALSE;
    if (CMarkerMap* markers = seq->GetMarkerMap()) markers->Sort();
  }
  return TRUE;
}

int CCmdSlide::Visit(CSelection* selection, CStream* stream, int index) {
  CTrkEvtSelection* sel = AsTrkEvt(selection);
  if (sel == nullptr) return kVisitStop;
  if (sel->IsClipSelected(stream, TRUE) || stream->GetAudioEventCount() > 0 || stream->IsNonClipEnvelope()) {
    return kVisitNextStream;
  }
  CEvent event = stream->GetEventCopy(index);
  CXTime time(stream->GetTimeConverter());
  event.GetXTime(&time, stream->GetTimeConverter());
  time.Add(m_time1);
  event.SetXTimeRaw(time);
  m_writer.Write(stream, index, &event);
  return kVisitNext;
}

int CCmdSlide::Visit(CSelection* selection, CStream* stream) {
  CTrkEvtSelection* sel = AsTrkEvt(selection);
  if (sel == nullptr) return kVisitStop;
  if (stream->GetContentType() == CStream::kContentEnvelope && !stream->IsNonClipEnvelope()) return kVisitNext;
  if (sel->IsClipSelected(stream, TRUE) || stream->GetAudioEventCount() > 0) {
    CXTime start(stream->GetStart());
    start.Add(m_time1);
    if (FAILED(stream->SetStart(start))) return kVisitStop;
  }
  stream->Sort();
  return kVisitNext;
}

int CCmdSlide::Visit(CSelection* selection, int markerIndex) {
  MoveMarkerBy(selection, markerIndex, m_time1, m_word != 0);
  return kVisitNext;
}

bool AskMoveProtectedMarkers(CSelection* selection, std::uint32_t* answer, const CXTime* from) {
  *answer = 0;
  CMarkerMap* markers = selection->GetSeq() != nullptr ? selection->GetSeq()->GetMarkerMap() : nullptr;
  bool anyProtected = false;
  for (int i = 0; markers != nullptr && i < markers->GetCount() && !anyProtected; ++i) {
    const bool moves = from != nullptr ? markers->GetMarkerTime(markers->GetAt(i)) >= from->GetUTicks()
                                       : selection->IsMarkerInRange(i) != FALSE;
    anyProtected = moves && IsProtected(markers->GetAt(i));
  }
  if (!anyProtected) return true;
  const CString text = kv::ui::LoadResString(kIdsMoveProtected);
  const int choice = AfxMessageBox(text.IsEmpty() ? "Geschützte Markierungen auch verschieben?" : text.GetString(),
                                   MB_YESNOCANCEL | MB_ICONEXCLAMATION);
  if (choice == IDCANCEL) return false;
  *answer = choice == IDYES ? 1 : 0;
  return true;
}

void MoveMarkerBy(CSelection* selection, int markerIndex, const CXTime& offset, bool moveProtected) {
  CMarkerMap* markers = selection->GetSeq() != nullptr ? selection->GetSeq()->GetMarkerMap() : nullptr;
  if (markers == nullptr || markerIndex < 0 || markerIndex >= markers->GetCount()) return;
  Marker marker = markers->GetAt(markerIndex);
  if (IsProtected(marker) && !moveProtected) return;
  CXTime at(selection->GetSeq()->GetTimeServer());
  at.SetUTicks(markers->GetMarkerTime(marker));
  at.Add(offset);
  markers->SetMarkerTime(marker, at.GetUTicks());
  markers->SetAt(markerIndex, marker, 0);
}
