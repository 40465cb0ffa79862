// Length.
#include <algorithm>
#include <cmath>

#include "app/selection/trkevtsel.h"
#include "audio/base/audevent.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/audio/audadvise.h"
#include "edit/audio/audiocmds.h"
#include "edit/script/kal.h"
#include "edit/transforms/dlgtemplate.h"
#include "edit/transforms/lengthdlg.h"
#include "edit/transforms/stretchbracket.h"
#include "edit/transforms/transformcmds.h"
#include "platform/ui/resource.h"

namespace {

using D = CLengthDlg;
using kv::ui::MakeDialogItem;

UINT RegisterLengthTemplate() {
  constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
  return kv::edit::RegisterModalTemplate(D::kTemplateId, "Länge", 160, 76, {
      MakeDialogItem(D::kStartTimesId, "BUTTON", "&Startzeiten", kCheck, 8, 8, 80, 10),
      MakeDialogItem(D::kDurationsId, "BUTTON", "&Tondauern", kCheck, 8, 20, 80, 10),
      MakeDialogItem(D::kStretchId, "BUTTON", "&Audio dehnen", kCheck, 8, 32, 80, 10),
      MakeDialogItem(0xFFFF, "STATIC", "&Um:", SS_LEFT, 8, 51, 16, 8),
      MakeDialogItem(D::kPercentId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 26, 49, 40, 12),
      MakeDialogItem(0xFFFF, "STATIC", "Prozent", SS_LEFT, 70, 51, 30, 8),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 104, 8, 48, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 104, 25, 48, 14),
  });
}

bool OnAudioTrack(CStream* stream) {
  CTrack* track = stream->GetTrack();
  return track != nullptr && track->IsAudio() != 0;
}

CXTime EventTime(CStream* stream, const CEvent& event) {
  CXTime at(stream->GetTimeConverter());
  event.GetXTime(&at, stream->GetTimeConverter());
  return at;
}

CXTime EventDuration(CStream* stream, const CEvent& event) {
  CXTime duration(stream->GetTimeConverter());
  event.GetDurationXTime(&duration, stream->GetTimeConverter(), 0);
  return duration;
}

}  // namespace

// ---- dialog -------------------------------------------------------------------------------------

CLengthDlg::CLengthDlg() : CGenDialog(RegisterLengthTemplate(), nullptr) {
  AddProperty(kStartTimesId, &m_startTimes);
  AddProperty(kDurationsId, &m_durations);
  AddProperty(kStretchId, &m_stretch);
  AddProperty(kPercentId, &m_percent);
}

CLengthDlg& CLengthDlg::Instance() {
  static CLengthDlg dialog;
  return dialog;
}

BOOL CLengthDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  if (CWnd* stretch = GetDlgItem(kStretchId)) stretch->EnableWindow(m_durations.m_value != 0 ? TRUE : FALSE);
  return TRUE;
}

void CLengthDlg::ApplyStretchRange() {
  CString text;
  GetDlgItemText(kPercentId, text);
  // The value as typed, whatever the range it was typed for.
  CPropInt typed(m_percent.m_value, INT32_MIN, INT32_MAX);
  if (typed.Parse(text.GetString(), nullptr)) m_percent.m_value = typed.m_value;
  const bool stretch = IsDlgButtonChecked(kStretchId) == BST_CHECKED;
  m_percent.SetRange(stretch ? 25 : 1, stretch ? 400 : 5000);
  m_percent.m_value = std::clamp(m_percent.m_value, m_percent.m_min, m_percent.m_max);
  text.Format("%d", m_percent.m_value);
  SetDlgItemText(kPercentId, text.GetString());
}

BOOL CLengthDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const BOOL result = CGenDialog::OnCommand(wParam, lParam);
  if (HIWORD(wParam) != BN_CLICKED) return result;
  if (LOWORD(wParam) == kDurationsId) {
    if (CWnd* stretch = GetDlgItem(kStretchId)) {
      stretch->EnableWindow(IsDlgButtonChecked(kDurationsId) == BST_CHECKED ? TRUE : FALSE);
    }
  } else if (LOWORD(wParam) == kStretchId) {
    ApplyStretchRange();
  }
  return result;
}

// ---- command ------------------------------------------------------------------------------------

BOOL CCmdLength::RunInteractive(CSelection* selection) {
  CLengthDlg& dialog = CLengthDlg::Instance();
  if (dialog.DoModal() != IDOK) return FALSE;
  m_percent.SetRange(dialog.m_percent.m_min, dialog.m_percent.m_max);
  m_percent.m_value = dialog.m_percent.m_value;
  m_option1.m_value = dialog.m_startTimes.m_value;
  m_option2.m_value = dialog.m_durations.m_value;
  m_option3.m_value = dialog.m_stretch.m_value;
  return Execute(selection);
}

kv::undo::ScriptValue CCmdLength::ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) {
  BOOL bound = FALSE;
  // The first item is the word itself.
  if (argc == 4) {
    m_option3.m_value = 0;
    bound = KalArgsToProps(argc, argv, context, {&m_percent, &m_option1, &m_option2});
  } else if (argc == 5) {
    bound = KalArgsToProps(argc, argv, context, {&m_percent, &m_option1, &m_option2, &m_option3});
  } else {
    KalErrorWrongArgCount(context);
    return {};
  }
  if (bound) Execute(selection);
  return {};
}

BOOL CCmdLength::DoIt(CSelection* working) {
  m_writer.Forget();
  m_starts.clear();
  m_ends.clear();
  if (working == nullptr) return FALSE;
  CNestedAudAdviseScope scope(working, m_option3.m_value != 0);
  CSeq* seq = working->GetSeq();
  CAudDocument* document = seq != nullptr ? seq->m_pAudDoc : nullptr;
  CPolyStretchBracket bracket;
  if (!bracket.Open(document, scope.GetCount())) return FALSE;
  working->GetStartTime(m_time1);
  working->GetEndTime(m_time2);
  m_bRecording = true;
  BOOL done = working->ForEachSelectedStream(this, FALSE, kKindNoEnvelopes);
  m_bRecording = false;
  if (done) done = working->ForEachSelectedEvent(this, FALSE, FALSE, kKindAll);
  if (done) done = working->ForEachSelectedStream(this, TRUE, kKindAll);
  m_starts.clear();
  m_ends.clear();
  // Closed after a failed pass too; the engine's answer counts once every pass ran.
  const BOOL closed = bracket.Close();
  return done && closed ? TRUE : FALSE;
}

CXTime CCmdLength::Scaled(const CXTime& time) const {
  if (!(time > m_time1)) return time;
  const double scaled = static_cast<double>(time.GetUTicks() - m_time1.GetUTicks()) * m_percent.m_value * 0.01;
  CXTime out(m_time1);
  out.SetUTicks(m_time1.GetUTicks() + std::llround(scaled));
  return out.InFormOf(time);
}

int CCmdLength::Visit(CSelection*, CStream* stream) {
  if (m_bRecording) {
    CXTime b;
    CXTime e;
    stream->GetTimeRange(&b, &e, 1);
    const CXTime spanStart = b > m_time1 ? b : m_time1;
    const CXTime spanEnd = e < m_time2 ? e : m_time2;
    m_starts.insert_or_assign(stream, stream->GetLength());
    m_ends.insert_or_assign(stream, spanEnd - spanStart);
    return kVisitNext;
  }
  (void)stream->Sort();
  auto length = m_starts.find(stream);
  auto span = m_ends.find(stream);
  if (length == m_starts.end() || span == m_ends.end()) return kVisitNext;
  const int content = stream->GetContentType();
  const bool grows = (content == CStream::kContentMidi && m_option1.m_value != 0) ||
                     (content == CStream::kContentAudio && m_option3.m_value != 0);
  CXTime newLength = length->second;
  if (grows) {
    const double delta = static_cast<double>(span->second.GetUTicks()) * (m_percent.m_value * 0.01 - 1.0);
    newLength.SetUTicks(length->second.GetUTicks() + std::llround(delta));
    newLength = newLength.InFormOf(length->second);
  }
  (void)stream->SetLength(newLength);
  m_starts.erase(length);
  m_ends.erase(span);
  return kVisitNext;
}

int CCmdLength::Visit(CSelection* selection, CStream* stream, int index) {
  CEvent event = stream->GetEventCopy(index);
  const int kind = event.GetKind();
  if (kind == CEvent::kShape) return VisitShape(selection, stream, index);
  const CXTime at = EventTime(stream, event);
  const CXTime moved = Scaled(at);
  const bool stretch = kind == CEvent::kAudio && m_option3.m_value != 0;
  if (m_option1.m_value != 0 && !(stretch && m_option2.m_value != 0)) event.SetXTimeRaw(moved);
  if (m_option2.m_value != 0) {
    if (kind == CEvent::kNote || kind == CEvent::kHairpin) {
      event.SetDuration(static_cast<int>(std::llround(static_cast<double>(event.GetDuration()) * m_percent.m_value / 100.0)));
    } else if (stretch) {
      if (!StretchAudioEvent(stream, index, selection, m_percent.m_value * 0.01, 0.0)) return kVisitStop;
      m_writer.Forget();
      if (m_option1.m_value == 0) return kVisitNext;
      event = stream->GetEventCopy(index);
      event.SetXTimeRaw(moved);
    }
  }
  m_writer.Write(stream, index, &event);
  return kVisitNext;
}

int CCmdLength::VisitShape(CSelection*, CStream* stream, int index) {
  const bool handled = OnAudioTrack(stream) ? m_option3.m_value != 0 : m_option1.m_value != 0;
  if (!handled) return kVisitNext;
  CEvent rest = stream->GetEventCopy(index);
  std::vector<CEvent> pieces;
  // The part before the selection keeps its place; the part after it follows the scaled region.
  for (const CXTime& edge : {m_time1, m_time2}) {
    const CXTime at = EventTime(stream, rest);
    if (at < edge && edge < at + EventDuration(stream, rest)) {
      CEvent before;
      rest.SplitAt(&before, edge);
      if (before.GetKind() == CEvent::kNone || rest.GetKind() == CEvent::kNone) return kVisitNext;
      pieces.push_back(before);
    }
  }
  pieces.push_back(rest);
  for (CEvent& piece : pieces) {
    const CXTime at = EventTime(stream, piece);
    if (!(at < m_time1) && at < m_time2) {
      piece.SetXTimeRaw(Scaled(at));
      if (m_option2.m_value != 0) {
        const CXTime duration = EventDuration(stream, piece);
        CXTime scaled(duration);
        scaled.SetUTicks(std::llround(static_cast<double>(duration.GetUTicks()) * m_percent.m_value * 0.01));
        piece.SetDurationXTime(scaled.InFormOf(duration));
      }
    } else if (!(at < m_time2)) {
      CXTime shifted = Scaled(m_time2);
      shifted.Add(at - m_time2);
      piece.SetXTimeRaw(shifted.InFormOf(at));
    }
  }
  m_writer.Write(stream, index, &pieces.front());
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (stream->AddEvent(&pieces[i]) == 0) return kVisitStop;
  }
  m_writer.Forget();
  return kVisitNext;
}
