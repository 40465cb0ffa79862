// Fit to time and fit improvisation.
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/selection/trkevtsel.h"
#include "app/undo/snapshot.h"
#include "audio/base/audevent.h"
#include "base/growbuf.h"
#include "core/event.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/tempomap.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "edit/audio/audadvise.h"
#include "edit/audio/audiocmds.h"
#include "edit/script/kal.h"
#include "edit/transforms/dlgtemplate.h"
#include "edit/transforms/fittotimedlg.h"
#include "edit/transforms/stretchbracket.h"
#include "edit/transforms/transformcmds.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"
#include "edit/transforms/tempostretch.h"

namespace {

using D = CFitToTimeDlg;
using kv::ui::MakeDialogItem;

constexpr int kLowestTempo = 800;
constexpr int kHighestTempo = 25000;

void Warn(UINT id, const char* text) {
  const CString loaded = kv::ui::LoadResString(id);
  AfxMessageBox(loaded.IsEmpty() ? text : loaded.GetString(), MB_OK | MB_ICONEXCLAMATION);
}
void InvalidValue() { Warn(16394, "Ungültiger Wert."); }
void TempoOutOfRange() { Warn(16395, "Das benötigte Tempo ist höher als der verfügbare Bereich."); }
void NoMemory() { Warn(17146, "Kein Arbeitsspeicher verfügbar."); }

TIME NearestTick(const CXTime& time) { return static_cast<TIME>(std::llround(static_cast<double>(time.GetUTicks()) / kUTicksPerTick)); }

UINT RegisterFitTemplate() {
  return kv::edit::RegisterModalTemplate(D::kTemplateId, "An Zeit anpassen", 200, 104, {
      MakeDialogItem(0xFFFF, "BUTTON", "Ursprüngliche Länge", BS_GROUPBOX, 8, 4, 130, 34),
      MakeDialogItem(0xFFFF, "STATIC", "Von:", SS_LEFT, 14, 15, 20, 8),
      MakeDialogItem(D::kFromId, "STATIC", "", SS_LEFT, 36, 15, 90, 8),
      MakeDialogItem(0xFFFF, "STATIC", "Bis:", SS_LEFT, 14, 26, 20, 8),
      MakeDialogItem(D::kThruId, "STATIC", "", SS_LEFT, 36, 26, 90, 8),
      MakeDialogItem(0xFFFF, "STATIC", "&Neues Ende:", SS_LEFT, 8, 46, 46, 8),
      MakeDialogItem(D::kNewEndId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 56, 44, 82, 12),
      MakeDialogItem(D::kTempoMapId, "BUTTON", "&Tempotabelle", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 8, 62, 70,
                     10),
      MakeDialogItem(D::kEventTimesId, "BUTTON", "&Event-Zeiten", BS_AUTORADIOBUTTON | WS_TABSTOP, 8, 74, 70, 10),
      MakeDialogItem(D::kStretchId, "BUTTON", "&Audio dehnen", BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 8, 88, 70, 10),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 146, 6, 48, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 146, 23, 48, 14),
      MakeDialogItem(D::kFormatId, "BUTTON", "&Format", BS_PUSHBUTTON | WS_TABSTOP, 146, 44, 48, 14),
  });
}

}  // namespace

CXTime ScaleTimeAbout(const CXTime& time, const CXTime& origin, double factor) {
  CXTime out(origin);
  out.SetUTicks(origin.GetUTicks() +
                static_cast<LONGLONG>(static_cast<double>(time.GetUTicks() - origin.GetUTicks()) * factor));
  return out;
}

// ---- dialog -------------------------------------------------------------------------------------

bool& CFitToTimeDlg::Smpte() {
  static bool smpte = false;
  return smpte;
}

CFitToTimeDlg::CFitToTimeDlg(CSelection* selection, CCmdFitToTime* command)
    : CGenDialog(RegisterFitTemplate(), nullptr), m_pSelection(selection), m_pCommand(command) {
  AddProperty(kNewEndId, &command->m_target);
  AddProperty(kTempoMapId, &m_fit);
  AddProperty(kStretchId, &command->m_option2);
}

BOOL CFitToTimeDlg::OnInitDialog() {
  m_bSmpte = Smpte();
  m_pCommand->m_target.m_mode = m_bSmpte ? CPropXTime::kSmpte : CPropXTime::kMBT;
  // Groove and looping clips keep their musical times: only the tempo map can change.
  const bool loops = m_pSelection != nullptr && m_pSelection->HasSelectedLoopClip();
  if (loops) m_fit.Set(kTempoMap);
  CGenDialog::OnInitDialog();
  if (loops) {
    if (CWnd* events = GetDlgItem(kEventTimesId)) events->EnableWindow(FALSE);
  }
  ShowTimes();
  return TRUE;
}

void CFitToTimeDlg::ShowTimes() {
  CSeq* seq = m_pSelection != nullptr ? m_pSelection->GetSeq() : nullptr;
  const std::int32_t mode = m_bSmpte ? CPropXTime::kSmpte : CPropXTime::kMBT;
  CXTime from;
  CXTime thru;
  if (m_pSelection != nullptr) {
    m_pSelection->GetStartTime(from);
    m_pSelection->GetEndTime(thru);
  }
  for (auto [id, time] : {std::pair{kFromId, from}, std::pair{kThruId, thru}}) {
    CPropXTime shown(time);
    shown.m_mode = mode;
    CString text;
    shown.Format(text, seq);
    SetDlgItemText(id, text.GetString());
  }
  m_pCommand->m_target.m_mode = mode;
  CString text;
  m_pCommand->m_target.Format(text, seq);
  SetDlgItemText(kNewEndId, text.GetString());
}

void CFitToTimeDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  if (dx->m_bSaveAndValidate) Smpte() = m_bSmpte;
}

BOOL CFitToTimeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kFormatId && HIWORD(wParam) == BN_CLICKED) {
    // The new end as typed so far, shown in the other format.
    CString text;
    GetDlgItemText(kNewEndId, text);
    (void)m_pCommand->m_target.Parse(text.GetString(), m_pSelection != nullptr ? m_pSelection->GetSeq() : nullptr);
    m_bSmpte = !m_bSmpte;
    ShowTimes();
    if (CWnd* edit = GetDlgItem(kNewEndId)) GotoDlgCtrl(edit);
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

// ---- fit to time --------------------------------------------------------------------------------

BOOL CCmdFitToTime::RunInteractive(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  CXTime end;
  selection->GetEndTime(end);
  m_target.m_value = end;
  CFitToTimeDlg dialog(selection, this);
  if (dialog.DoModal() != IDOK) return FALSE;
  m_option1.m_value = dialog.m_fit.Get() == CFitToTimeDlg::kEventTimes ? 1 : 0;
  return Execute(selection);
}

kv::undo::ScriptValue CCmdFitToTime::ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) {
  CPropInt end(0, 0, INT32_MAX);
  CPropInt fit(0, 0, 1);
  BOOL bound = FALSE;
  // The first item is the word itself.
  if (argc == 3) {
    m_option2.m_value = 0;
    bound = KalArgsToProps(argc, argv, context, {&end, &fit});
  } else if (argc == 4) {
    bound = KalArgsToProps(argc, argv, context, {&end, &fit, &m_option2});
  } else {
    KalErrorWrongArgCount(context);
    return {};
  }
  if (!bound) return {};
  CSeq* seq = selection != nullptr ? selection->GetSeq() : nullptr;
  m_target.m_value = CXTime(seq != nullptr ? seq->GetTimeServer() : nullptr, static_cast<TIME>(end.m_value));
  m_option1.m_value = fit.m_value;
  Execute(selection);
  return {};
}

BOOL CCmdFitToTime::CheckParameters(CSelection*, CDuperSwapper* snapshot) {
  if (m_option1.m_value != 0) return TRUE;
  auto* copy = dynamic_cast<CSnapshot*>(snapshot);
  if (copy == nullptr) return FALSE;
  if (m_option2.m_value != 0 && !copy->DupeAllAudioStreams()) return FALSE;
  return copy->DupeTimeServer() ? TRUE : FALSE;
}

BOOL CCmdFitToTime::DoIt(CSelection* working) {
  m_writer.Forget();
  m_clips.clear();
  CSeq* seq = working != nullptr ? working->GetSeq() : nullptr;
  if (seq == nullptr) return FALSE;
  CNestedAudAdviseScope scope(working, m_option2.m_value != 0);
  CXTime& start = m_times[0];
  CXTime& end = m_times[1];
  working->GetStartTime(start);
  working->GetEndTime(end);
  const CXTime newEnd = m_target.m_value;
  const double oldSeconds = end.GetSeconds() - start.GetSeconds();
  const double newSeconds = newEnd.GetSeconds() - start.GetSeconds();
  m_times[2] = end - start;
  m_times[3] = newEnd - start;
  if (!(oldSeconds > 0.0) || !(newSeconds > 0.0)) {
    InvalidValue();
    return FALSE;
  }
  if (newEnd.GetUTicks() == end.GetUTicks()) return TRUE;
  if (m_option1.m_value == 0) {
    m_factor = oldSeconds / newSeconds;
    return FitTempoMap(seq);
  }
  m_factor = newSeconds / oldSeconds;
  CAudDocument* document = seq->m_pAudDoc;
  CPolyStretchBracket bracket;
  if (!bracket.Open(document, scope.GetCount())) return FALSE;
  BOOL done = TRUE;
  m_pass = 0;
  done = working->ForEachSelectedStream(this, FALSE, kKindAll);
  if (done) done = working->ForEachSelectedEvent(this, FALSE, FALSE, kKindAll);
  for (m_pass = 1; done && m_pass <= 2; ++m_pass) done = working->ForEachSelectedStream(this, TRUE, kKindAll);
  m_clips.clear();
  // Closed after a failed pass too; the engine's answer counts once every pass ran.
  const BOOL closed = bracket.Close();
  return done && closed ? TRUE : FALSE;
}

BOOL CCmdFitToTime::FitTempoMap(CSeq* seq) {
  CTempoMap* map = seq->GetTempoMap();
  if (map == nullptr) return FALSE;
  const TIME startTick = NearestTick(m_times[0]);
  const TIME endTick = NearestTick(m_times[1]);
  const double ratio = m_factor;
  auto scaled = [ratio](std::int32_t tempo) { return static_cast<LONGLONG>(static_cast<double>(tempo) * ratio); };
  for (int i = map->FindIndexAtTick(startTick); i < map->GetCount() && map->GetEntry(i).tick < endTick; ++i) {
    const LONGLONG tempo = scaled(map->GetEntry(i).tempo);
    if (tempo < kLowestTempo || tempo > kHighestTempo) {
      TempoOutOfRange();
      return FALSE;
    }
  }
  std::unique_ptr<CTempoMap, void (*)(CTempoMap*)> before(nullptr, CTempoMap::Destroy);
  if (m_option2.m_value != 0) {
    before.reset(map->Clone(map->GetOwner()));
    if (!before) {
      NoMemory();
      return FALSE;
    }
  }
  if (startTick > 0) {
    TempoEntry copy = map->EntryAtTick(startTick);
    copy.tick = startTick;
    if (map->AddTempo(seq, copy, nullptr) == 0) {
      NoMemory();
      return FALSE;
    }
  }
  // The tempo after the region stays as it was.
  if (map->FindIndexAtTick(endTick) == map->FindIndexAtTick(endTick + 1)) {
    TempoEntry copy = map->EntryAtTick(endTick);
    copy.tick = endTick;
    if (map->AddTempo(seq, copy, nullptr) == 0) {
      NoMemory();
      return FALSE;
    }
  }
  for (int i = map->FindIndexAtTick(startTick); i < map->GetCount() && map->GetEntry(i).tick < endTick; ++i) {
    TempoEntry entry = map->GetEntry(i);
    entry.tempo = static_cast<std::int32_t>(scaled(entry.tempo));
    (void)map->SetEntry(i, entry, nullptr);
  }
  map->RecalcTimes(seq, 0);
  if (m_option2.m_value != 0 && !StretchAudioForTempoMaps(before.get(), map, seq)) return FALSE;
  return TRUE;
}

int CCmdFitToTime::Visit(CSelection* selection, CStream* stream, int index) {
  CEvent event = stream->GetEventCopy(index);
  ITimeConvert* converter = stream->GetTimeConverter();
  CXTime at(converter);
  event.GetXTime(&at, converter);
  const CXTime moved = ScaleTimeAbout(at, m_times[0], m_factor).InFormOf(at);
  const int kind = event.GetKind();
  if (kind == CEvent::kAudio && m_option2.m_value != 0 && stream->IsLoopEnabled() == 0) {
    if (!StretchAudioEvent(stream, index, selection, m_factor, 0.0)) return kVisitStop;
    m_writer.Forget();
    event = stream->GetEventCopy(index);
    event.SetXTimeRaw(moved);
    m_writer.Write(stream, index, &event);
    return kVisitNext;
  }
  event.SetXTimeRaw(moved);
  if (kind == CEvent::kNote || kind == CEvent::kHairpin || kind == CEvent::kShape) {
    // The duration in real time at the new place, scaled, back into ticks there.
    CXTime duration(converter);
    event.GetDurationXTime(&duration, converter, 0);
    CXTime endAt(moved);
    endAt.Add(duration);
    const double seconds = (endAt.GetSeconds() - moved.GetSeconds()) * m_factor;
    CXTime scaledEnd(converter);
    scaledEnd.SetSeconds(moved.GetSeconds() + seconds);
    const LONGLONG ticks = std::llround(static_cast<double>(scaledEnd.GetUTicks() - moved.GetUTicks()) / kUTicksPerTick);
    if (kind == CEvent::kShape) {
      CXTime length(duration);
      length.SetUTicks(scaledEnd.GetUTicks() - moved.GetUTicks());
      event.SetDurationXTime(length.InFormOf(duration));
    } else {
      event.SetDuration(static_cast<int>(ticks));
    }
  }
  m_writer.Write(stream, index, &event);
  return kVisitNext;
}

int CCmdFitToTime::Visit(CSelection* selection, CStream* stream) {
  CTrkEvtSelection* sel = dynamic_cast<CTrkEvtSelection*>(selection);
  switch (m_pass) {
    case 0:
      if (sel != nullptr && sel->IsClipSelected(stream, TRUE)) {
        CXTime b;
        CXTime e;
        stream->GetTimeRange(&b, &e, 1);
        m_clips.insert_or_assign(stream, ClipRecord{stream->GetStart(), b, e});
      }
      return kVisitNext;
    case 1: (void)stream->Sort(); return kVisitNext;
    default: break;
  }
  auto found = m_clips.find(stream);
  if (found == m_clips.end()) return kVisitNext;
  const ClipRecord record = found->second;
  m_clips.erase(found);
  const CXTime& origin = m_times[0];
  const CXTime start = ScaleTimeAbout(record.start, origin, m_factor);
  const CXTime from = ScaleTimeAbout(record.from, origin, m_factor);
  const CXTime to = ScaleTimeAbout(record.to, origin, m_factor);
  // The events are in place already: the window follows them.
  const XTimeValue raw = start.InFormOf(stream->GetStart()).GetValue();
  (void)stream->MoveStartKeepEvents(&raw);
  (void)stream->SetStartOffset((from - start).InFormOf(stream->GetStartOffset()));
  (void)stream->SetLength((to - from).InFormOf(stream->GetLength()));
  m_writer.Forget();
  return kVisitNext;
}

// ---- fit improvisation --------------------------------------------------------------------------

BOOL CCmdFitImprovisation::Execute(CSelection* selection) {
  CSeq* seq = selection != nullptr ? selection->GetSeq() : nullptr;
  CTrkEvtSelection* sel = dynamic_cast<CTrkEvtSelection*>(selection);
  if (seq == nullptr || sel == nullptr) return FALSE;
  HCURSOR previous = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
  m_pReference = nullptr;
  for (int t = 0; t < seq->GetChildren()->GetCount() && m_pReference == nullptr; ++t) {
    KVArray<CStream*>* streams = seq->GetChildren()->GetItem(t)->GetStreams();
    for (int s = 0; streams != nullptr && s < streams->GetCount() && m_pReference == nullptr; ++s) {
      CStream* stream = streams->GetItem(s);
      for (int i = 0; i < stream->GetEventCount() && m_pReference == nullptr; ++i) {
        if (sel->IsEventSelected(stream, i)) m_pReference = stream;
      }
    }
  }
  if (m_pReference == nullptr) {
    ::SetCursor(previous);
    return FALSE;
  }
  m_beats.clear();
  for (int i = 0; i < m_pReference->GetEventCount(); ++i) {
    m_beats.push_back(UTicksToTicks(m_pReference->GetEventCopy(i).GetTimeUTicks()));
  }
  CTrkEvtSelection everything(seq, selection->GetDocument());
  everything.SelectAllTracks();
  everything.DeselectAllEvents(m_pReference);
  const BOOL done = CCommand::Execute(&everything);
  ::SetCursor(previous);
  return done;
}

BOOL CCmdFitImprovisation::CheckParameters(CSelection*, CDuperSwapper* snapshot) {
  auto* copy = dynamic_cast<CSnapshot*>(snapshot);
  return copy != nullptr && copy->DupeTimeServer() ? TRUE : FALSE;
}

BOOL CCmdFitImprovisation::DoIt(CSelection* working) {
  m_writer.Forget();
  CSeq* seq = working != nullptr ? working->GetSeq() : nullptr;
  CTempoMap* map = seq != nullptr ? seq->GetTempoMap() : nullptr;
  if (map == nullptr || map->GetCount() < 1 || m_beats.size() < 2) return FALSE;
  const TempoEntry first = map->GetEntry(0);
  const std::int32_t t0 = first.tempo;
  auto reset = [&]() { (void)map->ResetToTempo(seq, first); };
  if (map->ResetToTempo(seq, first) == 0) return FALSE;
  const CMeterMap* meters = seq->GetMeterMap();
  const int exponent = meters != nullptr && meters->GetCount() > 0 ? meters->GetEntry(0).beatValueExponent : 2;
  m_beat = 3840 >> std::clamp(exponent, 0, 8);
  std::int32_t last = t0;
  for (size_t i = 1; i < m_beats.size(); ++i) {
    const TIME interval = m_beats[i] - m_beats[i - 1];
    if (interval == 0) {
      reset();
      return FALSE;
    }
    const LONGLONG tempo = std::llround(static_cast<double>(t0) * m_beat / interval);
    if (tempo < kLowestTempo || tempo > kHighestTempo) {
      reset();
      TempoOutOfRange();
      return FALSE;
    }
    if (tempo == last) continue;
    TempoEntry entry;
    entry.tempo = static_cast<std::int32_t>(tempo);
    entry.tick = static_cast<std::int32_t>((i - 1) * static_cast<size_t>(m_beat));
    if (map->AddTempo(seq, entry, nullptr) == 0) {
      reset();
      NoMemory();
      return FALSE;
    }
    last = entry.tempo;
  }
  map->RecalcTimes(seq, 0);
  return working->ForEachSelectedStream(this, TRUE, kKindAll);
}

int CCmdFitImprovisation::Visit(CSelection*, CStream* stream) {
  if (stream->GetContentType() == CStream::kContentAudio) return kVisitNext;
  const size_t n = m_beats.size();
  int index = 0;
  const int count = stream->GetEventCount();
  // Events before the first reference beat stay.
  while (index < count && UTicksToTicks(stream->GetEventCopy(index).GetTimeUTicks()) < m_beats[0]) ++index;
  for (size_t i = 1; i < n && index < count; ++i) {
    const TIME base = static_cast<TIME>((i - 1) * static_cast<size_t>(m_beat));
    const TIME interval = m_beats[i] - m_beats[i - 1];
    for (; index < count; ++index) {
      CEvent event = stream->GetEventCopy(index);
      const TIME t = UTicksToTicks(event.GetTimeUTicks());
      if (i + 1 < n && !(t < m_beats[i])) break;
      event.SetTimeUTicks(static_cast<LONGLONG>(base + MulDivTrunc(t - m_beats[i - 1], m_beat, interval)) * kUTicksPerTick);
      if (event.GetKind() == CEvent::kNote) event.SetDuration(MulDivTrunc(event.GetDuration(), m_beat, interval));
      m_writer.Write(stream, index, &event);
    }
  }
  (void)stream->Sort();
  m_writer.Forget();
  return kVisitNext;
}
