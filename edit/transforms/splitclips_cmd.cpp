// Split and unlink clips.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "app/selection/trkevtsel.h"
#include "app/undo/snapshot.h"
#include "app/undo/undoaction.h"
#include "core/clip.h"
#include "core/event.h"
#include "core/markermap.h"
#include "core/metermap.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/timeserver.h"
#include "core/track.h"
#include "edit/clipboard/clipboardcopy.h"
#include "edit/clipboard/clipcmds.h"
#include "edit/transforms/dlgtemplate.h"
#include "edit/transforms/splitdlg.h"
#include "edit/transforms/transformcmds.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"

namespace {

using D = CSplitClipsDlg;
using kv::ui::MakeDialogItem;

CTrkEvtSelection* AsTrkEvt(CSelection* selection) { return dynamic_cast<CTrkEvtSelection*>(selection); }

void NoMemory() { AfxMessageBox("Kein Arbeitsspeicher verfügbar.", MB_OK | MB_ICONEXCLAMATION); }

std::unique_ptr<SplitClipsParamBlock>& OwnParams() {
  static std::unique_ptr<SplitClipsParamBlock> params;
  return params;
}
SplitClipsParamBlock*& ParamsInUse() {
  static SplitClipsParamBlock* inUse = nullptr;
  return inUse;
}

CSet<CStream*>& UnlinkSet() {
  static CSet<CStream*> streams;
  return streams;
}

CXTime Zero(CSeq* seq) { return CXTime(seq != nullptr ? seq->GetTimeServer() : nullptr, TIME{0}); }

TIME MeasureStart(const CMeterMap* meters, int measure) {
  TIME tick = 0;
  meters->MBTToTicks(&tick, measure, 1, 0);
  return tick;
}

CXTime EventEnd(CStream* stream, int index) {
  const CEvent event = stream->GetEventCopy(index);
  CXTime at(stream->GetTimeConverter());
  event.GetXTime(&at, stream->GetTimeConverter());
  CXTime duration(stream->GetTimeConverter());
  event.GetDurationXTime(&duration, stream->GetTimeConverter(), 0);
  return at + duration;
}

// Duplicates the clip with its companions onto its track; the pairs source to copy. The new
// streams are recorded in the command.
bool DuplicateClip(CCommand* command, CStream* stream, CDict<CStream*, CStream*>* pairs) {
  if (stream->GetClipPtr() != nullptr) {
    if (stream->DuplicateViaClip(stream->GetTrack(), 2, pairs) == nullptr) return false;
  } else {
    CStream* copy = stream->Duplicate(stream->GetTrack(), 2, 1, nullptr);
    if (copy == nullptr) return false;
    pairs->SetAt(stream, copy);
  }
  for (int i = 0; i < pairs->GetCount(); ++i) {
    if (command != nullptr) command->AddNewStream(pairs->GetItem(i));
  }
  return true;
}

CStream* CopyOf(CDict<CStream*, CStream*>& pairs, CStream* stream) {
  for (int i = 0; i < pairs.GetCount(); ++i) {
    if (pairs.GetKeyAt(i) == stream) return pairs.GetItem(i);
  }
  return nullptr;
}

// The copy keeps the events from `index` on; it starts at the first of them, absolute times
// unchanged.
void KeepEventsFrom(CStream* copy, int index, const CXTime& end) {
  copy->RemoveEvents(0, index, 1);
  if (copy->GetEventCount() == 0) return;
  CXTime first(copy->GetTimeConverter());
  copy->GetEventAt(0, &first);
  const XTimeValue raw = first.InFormOf(copy->GetStart()).GetValue();
  (void)copy->MoveStartKeepEvents(&raw);
  (void)copy->SetStartOffset(Zero(copy->GetSeq()).InFormOf(copy->GetStartOffset()));
  (void)copy->SetLength((end - first).InFormOf(copy->GetLength()));
}

// The companions of a split clip keep their own parts of the clip's window.
void SplitCompanions(CDict<CStream*, CStream*>& pairs, CStream* stream, const CXTime& at) {
  for (int i = 0; i < pairs.GetCount(); ++i) {
    CStream* source = pairs.GetKeyAt(i);
    if (source == stream) continue;
    CXTime b;
    CXTime e;
    source->GetTimeRange(&b, &e, 1);
    kv::clipboard::KeepRightPart(pairs.GetItem(i), at, e);
    kv::clipboard::KeepLeftPart(source, b, at);
  }
}

// Cuts the clip in two: the clip itself ends at `leftEnd`, its copy is heard from `at`. Without
// trimming the events from `index` on go to the copy. False when no copy can be made.
bool CutClip(CCommand* command, CStream* stream, int index, const CXTime& at, const CXTime& leftEnd, bool trim) {
  CXTime b;
  CXTime e;
  stream->GetTimeRange(&b, &e, 1);
  CDict<CStream*, CStream*> pairs;
  if (!DuplicateClip(command, stream, &pairs)) return false;
  CStream* copy = CopyOf(pairs, stream);
  if (copy == nullptr) return false;
  if (trim) {
    kv::clipboard::KeepRightPart(copy, at, e);
    kv::clipboard::KeepLeftPart(stream, b, leftEnd);
  } else {
    (void)stream->Unlink();
    stream->RemoveEvents(index, stream->GetEventCount() - index, 1);
    (void)stream->SetLength((leftEnd - b).InFormOf(stream->GetLength()));
    KeepEventsFrom(copy, index, e);
  }
  SplitCompanions(pairs, stream, at);
  return true;
}

UINT RegisterSplitTemplate() {
  constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
  constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  return kv::edit::RegisterModalTemplate(D::kTemplateId, "Clips aufteilen", 250, 140, {
      MakeDialogItem(D::kAtTimeId, "BUTTON", "&Aufteilen bei:", kRadio | WS_GROUP, 8, 8, 80, 10),
      MakeDialogItem(D::kRepeatedlyId, "BUTTON", "&Mehrfach aufteilen...", kRadio, 8, 24, 90, 10),
      MakeDialogItem(D::kAtMarkersId, "BUTTON", "An &jeder Markierung aufteilen", kRadio, 8, 56, 130, 10),
      MakeDialogItem(D::kAtPausesId, "BUTTON", "Me&hrfach aufteilen, bei", kRadio, 8, 72, 90, 10),
      MakeDialogItem(D::kTimeId, "EDIT", "", kEdit | WS_GROUP, 100, 7, 70, 12),
      MakeDialogItem(0xFFFF, "STATIC", "&Beginnend bei Takt:", SS_LEFT, 20, 40, 70, 8),
      MakeDialogItem(D::kStartMeasureId, "EDIT", "", kEdit, 92, 39, 30, 12),
      MakeDialogItem(0xFFFF, "STATIC", "&Und dann alle:", SS_LEFT, 128, 40, 50, 8),
      MakeDialogItem(D::kEveryId, "EDIT", "", kEdit, 178, 39, 30, 12),
      MakeDialogItem(0xFFFF, "STATIC", "Takte", SS_LEFT, 212, 40, 30, 8),
      MakeDialogItem(0xFFFF, "STATIC", "min&destens:", SS_LEFT, 100, 73, 45, 8),
      MakeDialogItem(D::kPauseId, "EDIT", "", kEdit, 146, 71, 30, 12),
      MakeDialogItem(0xFFFF, "STATIC", "Takten Stille", SS_LEFT, 180, 73, 60, 8),
      MakeDialogItem(D::kTrimId, "BUTTON", "Be&im Aufteilen von MIDI-Clips nichtdestruktiv beschneiden",
                     BS_AUTOCHECKBOX | WS_TABSTOP, 8, 90, 234, 10),
      MakeDialogItem(0xFFFF, "STATIC", "Zeit-&Format:", SS_LEFT, 8, 108, 50, 8),
      MakeDialogItem(D::kFormatId, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 60, 106, 70, 60),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 140, 120, 48, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 194, 120, 48, 14),
  });
}

UINT RegisterUnlinkTemplate() {
  constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
  return kv::edit::RegisterModalTemplate(CUnlinkClipsDlg::kTemplateId, "Verknüpfung auflösen", 200, 60, {
      MakeDialogItem(CUnlinkClipsDlg::kNewGroupId, "BUTTON", "&Neue Verknüpfungsgruppe", kRadio | WS_GROUP, 8, 8, 130, 10),
      MakeDialogItem(CUnlinkClipsDlg::kIndependentId, "BUTTON", "&Unabhängig, ohne jegliche Verknüpfung", kRadio, 8, 22,
                     150, 10),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 38, 40, 48, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 94, 40, 48, 14),
  });
}

struct TimeFormat {
  UINT id;
  const char* text;
  int value;
};
constexpr TimeFormat kFormats[] = {{18343, "T:S:T", 0}, {18345, "Samples", 1}, {18346, "S:M:S:F", 2}, {18347, "Sekunden", 3}};

}  // namespace

// ---- parameters -------------------------------------------------------------------------------

SplitClipsParamBlock::SplitClipsParamBlock(CSeq* seq) : time(Zero(seq)), secondTime(Zero(seq)) {}

SplitClipsParamBlock* SplitClipsParams(CSeq* seq) {
  if (ParamsInUse() != nullptr) return ParamsInUse();
  if (!OwnParams()) OwnParams().reset(new (std::nothrow) SplitClipsParamBlock(seq));
  return OwnParams().get();
}

SplitClipsParamBlock* ExchangeSplitClipsParams(SplitClipsParamBlock* block) {
  SplitClipsParamBlock* before = ParamsInUse();
  ParamsInUse() = block;
  return before;
}

// ---- the split of one clip ------------------------------------------------------------------

int SplitStreamAt(CCommand* command, CStream* stream, const CXTime& time) {
  SplitClipsParamBlock* params = SplitClipsParams(stream->GetSeq());
  const bool audio = stream->GetContentType() == CStream::kContentAudio;
  const bool trim = audio || params == nullptr || params->trim.m_value != 0;
  if (!trim) {
    bool split = false;
    for (int i = 0; i < stream->GetEventCount() && !split; ++i) {
      const CEvent event = stream->GetEventCopy(i);
      if (!EventHasExtent(event)) continue;
      CXTime at(stream->GetTimeConverter());
      event.GetXTime(&at, stream->GetTimeConverter());
      if (at > time) break;
      split = CCmdSlideOrWipe::SplitEventAt(stream, i, time, nullptr) != 0;
    }
    if (split) (void)stream->Sort();
  }
  CXTime b;
  CXTime e;
  stream->GetTimeRange(&b, &e, 1);
  if (!(b < time) || !(time < e)) return 1;
  int index = 0;
  if (!trim) {
    index = stream->FindEventAtTime(&time, 0);
    if (index <= 0 || index >= stream->GetEventCount()) return 1;
  }
  return CutClip(command, stream, index, time, time, trim) ? 1 : 2;
}

// ---- split -----------------------------------------------------------------------------------

std::string CCmdSplitClips::GetName() { return kv::undo::ResourceName(16869, "Clips aufteilen"); }

BOOL CCmdSplitClips::RunInteractive(CSelection* selection) {
  CSeq* seq = selection != nullptr ? selection->GetSeq() : nullptr;
  if (seq == nullptr) return FALSE;
  SplitClipsParamBlock* params = SplitClipsParams(seq);
  if (params == nullptr) {
    NoMemory();
    return FALSE;
  }
  // The block outlives the projects: its times go onto this one's converter.
  params->time.m_value = seq->GetNowTime();
  params->secondTime.m_value = params->time.m_value;
  CSplitClipsDlg dialog(selection, params);
  if (dialog.DoModal() != IDOK) return FALSE;
  if (params->type.Get() == kRepeatedly && seq->GetMeterMap() != nullptr) {
    params->time.m_value = CXTime(seq->GetTimeServer(), MeasureStart(seq->GetMeterMap(), params->startMeasure.m_value));
  }
  return Execute(selection);
}

BOOL CCmdSplitClips::RunAt(CSelection* selection, const CXTime* time) {
  CSeq* seq = selection != nullptr ? selection->GetSeq() : nullptr;
  if (seq == nullptr) return FALSE;
  std::unique_ptr<SplitClipsParamBlock> fresh(new (std::nothrow) SplitClipsParamBlock(seq));
  if (!fresh) {
    NoMemory();
    return FALSE;
  }
  fresh->time.m_value = seq->GetNowTime();
  if (time != nullptr) {
    fresh->secondTime.m_value = *time;
    fresh->wholeTrack.m_value = 1;
  }
  SplitClipsParamBlock* before = ExchangeSplitClipsParams(fresh.get());
  const BOOL done = Execute(selection);
  ExchangeSplitClipsParams(before);
  return done;
}

BOOL CCmdSplitClips::RunOnRange(CSelection* selection, const CXTime* range) {
  if (range == nullptr) return RunAt(selection, nullptr);
  m_pRange = range;
  const BOOL done = RunAt(selection, nullptr);
  m_pRange = nullptr;
  return done;
}

BOOL CCmdSplitClips::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  auto* copy = dynamic_cast<CSnapshot*>(snapshot);
  if (copy == nullptr || !copy->DupeMarkers()) return FALSE;
  SplitClipsParamBlock* params = SplitClipsParams(selection != nullptr ? selection->GetSeq() : nullptr);
  CTrkEvtSelection* sel = AsTrkEvt(selection);
  if (params == nullptr || params->wholeTrack.m_value == 0 || sel == nullptr) return TRUE;
  // The clips of the tracks that the pointed time splits, selected or not, are undone with the
  // rest.
  const LONGLONG at = params->secondTime.m_value.GetUTicks();
  for (int i = 0; i < sel->GetEvtSelCount(); ++i) {
    CTrack* track = sel->GetSelectedStream(i)->GetTrack();
    KVArray<CStream*> spanning;
    if (track == nullptr || track->GetStreamsAt(&at, &spanning, 1, -1) == 0) continue;
    for (int k = 0; k < spanning.GetCount(); ++k) {
      if (snapshot->DupeStream(spanning.GetItem(k)) == nullptr) return FALSE;
    }
  }
  return TRUE;
}

BOOL CCmdSplitClips::DoIt(CSelection* working) {
  CSeq* seq = working != nullptr ? working->GetSeq() : nullptr;
  SplitClipsParamBlock* params = SplitClipsParams(seq);
  if (seq == nullptr || params == nullptr) return FALSE;
  if (m_pRange != nullptr && params->type.Get() == kAtTime) {
    const CXTime keep = params->time.m_value;
    BOOL done = TRUE;
    for (const CXTime& at : {m_pRange[1], m_pRange[0]}) {
      params->time.m_value = at;
      if (done) done = working->ForEachSelectedStream(this, TRUE, kKindNoEnvelopes);
    }
    params->time.m_value = keep;
    return done;
  }
  switch (params->type.Get()) {
    case kAtTime: return working->ForEachSelectedStream(this, TRUE, kKindNoEnvelopes);
    case kRepeatedly: {
      const CMeterMap* meters = seq->GetMeterMap();
      if (meters == nullptr) return FALSE;
      CXTime thru(seq->GetTimeServer());
      working->GetEndTime(thru);
      const int m0 = meters->TicksToMeasure(params->time.m_value.GetTIME());
      const int mEnd = meters->TicksToMeasure(thru.GetTIME());
      const LONGLONG every = params->every.m_value;
      LONGLONG measure = m0;
      if (m0 < mEnd) measure = m0 + (mEnd - m0 + every - 1) / every * every;
      const CXTime keep = params->time.m_value;
      BOOL done = TRUE;
      for (; measure >= m0 && done; measure -= every) {
        params->time.m_value = CXTime(seq->GetTimeServer(), MeasureStart(meters, static_cast<int>(std::min<LONGLONG>(measure, INT32_MAX))));
        done = working->ForEachSelectedStream(this, TRUE, kKindNoEnvelopes);
      }
      params->time.m_value = keep;
      return done;
    }
    case kAtMarkers: {
      CMarkerMap* markers = seq->GetMarkerMap();
      const CXTime keep = params->time.m_value;
      BOOL done = TRUE;
      for (int i = markers != nullptr ? markers->GetCount() - 1 : -1; i >= 0 && done; --i) {
        CXTime at(seq->GetTimeServer());
        at.SetUTicks(markers->GetMarkerTime(markers->GetAt(i)));
        params->time.m_value = at;
        done = working->ForEachSelectedStream(this, TRUE, kKindAll);
      }
      params->time.m_value = keep;
      return done;
    }
    case kAtPauses: return working->ForEachSelectedStream(this, TRUE, kKindAll);
  }
  return FALSE;
}

int CCmdSplitClips::Visit(CSelection*, CStream* stream) {
  SplitClipsParamBlock* params = SplitClipsParams(stream->GetSeq());
  if (params == nullptr) return kVisitStop;
  if (params->type.Get() == kAtPauses) return SplitAtPauses(stream);
  if (SplitStreamAt(this, stream, params->time.m_value) == 2) return kVisitStop;
  if (params->wholeTrack.m_value == 0) return kVisitNext;
  CTrack* track = stream->GetTrack();
  if (track == nullptr) return kVisitStop;
  const LONGLONG at = params->secondTime.m_value.GetUTicks();
  KVArray<CStream*> spanning;
  (void)track->GetStreamsAt(&at, &spanning, 1, -1);
  for (int i = 0; i < spanning.GetCount(); ++i) {
    CStream* other = spanning.GetItem(i);
    const int content = other->GetContentType();
    if (content != CStream::kContentMidi && content != CStream::kContentAudio) continue;
    if (SplitStreamAt(this, other, params->secondTime.m_value) == 2) return kVisitStop;
  }
  return kVisitNext;
}

int CCmdSplitClips::SplitAtPauses(CStream* stream) {
  SplitClipsParamBlock* params = SplitClipsParams(stream->GetSeq());
  CSeq* seq = stream->GetSeq();
  const CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meters == nullptr || params == nullptr) return kVisitStop;
  const bool trim = params->trim.m_value != 0;
  for (int i = stream->GetEventCount() - 1; i >= 1; --i) {
    CXTime b;
    CXTime e;
    stream->GetTimeRange(&b, &e, 1);
    CXTime t(stream->GetTimeConverter());
    stream->GetEventAt(i, &t);
    if (!(b < t) || !(t < e)) continue;
    bool any = false;
    CXTime latest(stream->GetTimeConverter());
    for (int k = 0; k < i; ++k) {
      const CXTime end = EventEnd(stream, k);
      if (!any || end > latest) latest = end;
      any = true;
    }
    if (!any || !(latest > b)) continue;
    if (!(meters->TicksToMeasure(latest.GetTIME()) + params->minimumPause.m_value < meters->TicksToMeasure(t.GetTIME()))) {
      continue;
    }
    if (!CutClip(this, stream, i, t, latest, trim)) return kVisitStop;
  }
  return kVisitNext;
}

// ---- the split dialog -------------------------------------------------------------------------

CSplitClipsDlg::CSplitClipsDlg(CSelection* selection, SplitClipsParamBlock* params)
    : CGenDialog(RegisterSplitTemplate(), nullptr), m_pSelection(selection), m_pParams(params) {
  AddProperty(kAtTimeId, &params->type);
  AddProperty(kTimeId, &params->time);
  AddProperty(kStartMeasureId, &params->startMeasure);
  AddProperty(kEveryId, &params->every);
  AddProperty(kPauseId, &params->minimumPause);
  AddProperty(kTrimId, &params->trim);
}

BOOL CSplitClipsDlg::OnInitDialog() {
  const bool automation = m_pSelection != nullptr && m_pSelection->HasSelectedClipEnvelopeNodes();
  if (automation) m_pParams->trim.m_value = 1;
  m_pParams->time.m_mode = m_pParams->timeFormat;
  CGenDialog::OnInitDialog();
  if (CWnd* trim = GetDlgItem(kTrimId)) trim->EnableWindow(automation ? FALSE : TRUE);
  int chosen = 0;
  for (const TimeFormat& format : kFormats) {
    const CString text = kv::ui::LoadResString(format.id);
    const LRESULT at = SendDlgItemMessage(kFormatId, CB_ADDSTRING, 0,
                                          reinterpret_cast<LPARAM>(text.IsEmpty() ? format.text : text.GetString()));
    SendDlgItemMessage(kFormatId, CB_SETITEMDATA, static_cast<WPARAM>(at), format.value);
    if (format.value == m_pParams->timeFormat) chosen = static_cast<int>(at);
  }
  SendDlgItemMessage(kFormatId, CB_SETCURSEL, static_cast<WPARAM>(chosen));
  ShowTime();
  BOOL result = TRUE;
  CSeq* seq = m_pSelection != nullptr ? m_pSelection->GetSeq() : nullptr;
  const bool markers = seq != nullptr && seq->GetMarkerMap() != nullptr && seq->GetMarkerMap()->GetCount() > 0;
  int type = static_cast<int>(m_pParams->type.Get());
  if (!markers) {
    if (CWnd* choice = GetDlgItem(kAtMarkersId)) choice->EnableWindow(FALSE);
    if (type == CCmdSplitClips::kAtMarkers) {
      type = CCmdSplitClips::kAtTime;
      CheckRadioButton(kAtTimeId, kAtPausesId, kAtTimeId);
      if (CWnd* first = GetDlgItem(kAtTimeId)) first->SetFocus();
      result = FALSE;
    }
  }
  EnableForType(type);
  return result;
}

void CSplitClipsDlg::EnableForType(int type) {
  const std::pair<int, bool> edits[] = {{kTimeId, type == CCmdSplitClips::kAtTime},
                                        {kStartMeasureId, type == CCmdSplitClips::kRepeatedly},
                                        {kEveryId, type == CCmdSplitClips::kRepeatedly},
                                        {kPauseId, type == CCmdSplitClips::kAtPauses}};
  for (auto [id, on] : edits) {
    if (CWnd* edit = GetDlgItem(id)) edit->EnableWindow(on ? TRUE : FALSE);
  }
}

void CSplitClipsDlg::ShowTime() {
  CString text;
  m_pParams->time.Format(text, m_pSelection != nullptr ? m_pSelection->GetSeq() : nullptr);
  SetDlgItemText(kTimeId, text.GetString());
}

void CSplitClipsDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  if (dx->m_bSaveAndValidate) {
    const LRESULT at = SendDlgItemMessage(kFormatId, CB_GETCURSEL, 0, 0);
    if (at >= 0) m_pParams->timeFormat = static_cast<int>(SendDlgItemMessage(kFormatId, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
  }
}

BOOL CSplitClipsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const BOOL result = CGenDialog::OnCommand(wParam, lParam);
  if (HIWORD(wParam) == BN_CLICKED && id >= kAtTimeId && id <= kAtPausesId) {
    EnableForType(id == kAtTimeId ? CCmdSplitClips::kAtTime
                  : id == kRepeatedlyId ? CCmdSplitClips::kRepeatedly
                  : id == kAtMarkersId ? CCmdSplitClips::kAtMarkers
                                       : CCmdSplitClips::kAtPauses);
  } else if (HIWORD(wParam) == CBN_SELCHANGE && id == kFormatId) {
    // The time as typed so far, shown again in the new format.
    CString text;
    GetDlgItemText(kTimeId, text);
    CSeq* seq = m_pSelection != nullptr ? m_pSelection->GetSeq() : nullptr;
    (void)m_pParams->time.Parse(text.GetString(), seq);
    const LRESULT at = SendDlgItemMessage(kFormatId, CB_GETCURSEL, 0, 0);
    if (at >= 0) m_pParams->time.m_mode = static_cast<int>(SendDlgItemMessage(kFormatId, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
    ShowTime();
  }
  return result;
}

// ---- unlink ----------------------------------------------------------------------------------

CUnlinkClipsDlg::CUnlinkClipsDlg(CProperty* method) : CGenDialog(RegisterUnlinkTemplate(), nullptr) {
  AddProperty(kNewGroupId, method);
}

std::string CCmdUnlinkClips::GetName() { return kv::undo::ResourceName(16577, "Clip-Verknüpfung auflösen"); }

BOOL CCmdUnlinkClips::RunInteractive(CSelection* selection) {
  static CPropEnum<std::int32_t> method{0, 0, 1};
  static std::unique_ptr<CUnlinkClipsDlg> dialog;
  if (!dialog) dialog = std::make_unique<CUnlinkClipsDlg>(&method);
  if (dialog->DoModal() != IDOK) return FALSE;
  m_method.Set(method.Get());
  return Execute(selection);
}

BOOL CCmdUnlinkClips::DoIt(CSelection* working) {
  if (working == nullptr) return FALSE;
  const int method = m_method.Get();
  if (method != 0 && method != 1) return FALSE;
  CSet<CStream*>& streams = UnlinkSet();
  streams.RemoveAll();
  BOOL done = working->ForEachSelectedStream(this, TRUE, kKindAll);
  if (method == 0 && done && streams.GetCount() > 0) done = CStream::SeparateLinks(&streams) != 0 ? TRUE : FALSE;
  streams.RemoveAll();
  return done;
}

int CCmdUnlinkClips::Visit(CSelection*, CStream* stream) {
  if (m_method.Get() == 0) {
    UnlinkSet().Add(stream);
    return kVisitNext;
  }
  if (!stream->IsLinked()) return kVisitNext;
  return stream->Unlink() != 0 ? kVisitNext : kVisitStop;
}
