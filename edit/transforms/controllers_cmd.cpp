// Insert series of controllers.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/document/korvantadoc.h"
#include "app/properties/property.h"
#include "app/undo/duperswapper.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/stream.h"
#include "core/track.h"
#include "edit/script/kal.h"
#include "edit/transforms/controllersdlg.h"
#include "edit/transforms/transformcmds.h"
#include "midi/InstrMgr/instrument.h"
#include "midi/InstrMgr/namelist.h"
#include "platform/ui/commdlg.h"
#include "edit/transforms/dlgtemplate.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

namespace {

using C = CCmdInsertControllers;
using D = CSeriesOfControllersDlg;
using kv::ui::MakeDialogItem;

constexpr int kKinds[4] = {CEvent::kWheel, CEvent::kController, CEvent::kRpn, CEvent::kNrpn};

std::vector<CStream*> StreamsOf(CTrack* track) {
  std::vector<CStream*> out;
  KVArray<CStream*>* list = track->GetStreams();
  for (int i = 0; list != nullptr && i < list->GetCount(); ++i) out.push_back(list->GetItem(i));
  return out;
}

// Kinds 0x60..0x7F and 0x90..0xEF compare their high four bits, the others the whole byte.
int Family(int kindByte) { return CEvent::KindOf(kindByte); }

// The track's clips into the snapshot, or the track and a new empty clip; the working track.
CTrack* DupeForSeries(CDuperSwapper* snapshot, CTrack* track) {
  const std::vector<CStream*> streams = StreamsOf(track);
  CTrack* copy = nullptr;
  if (!streams.empty()) {
    for (CStream* stream : streams) {
      CStream* duplicate = snapshot->DupeStream(stream);
      if (duplicate == nullptr) return nullptr;
      copy = duplicate->GetTrack();
    }
    return copy;
  }
  copy = snapshot->DupeTrack(track);
  if (copy == nullptr) return nullptr;
  CStream* fresh = CStream::Create(copy, 1, CStream::kClipStream);
  if (fresh == nullptr) return nullptr;
  snapshot->AddNewStream(fresh);
  return copy;
}

void NoMemory() { AfxMessageBox("Kein Arbeitsspeicher verfügbar.", MB_OK | MB_ICONEXCLAMATION); }

UINT RegisterControllersTemplate() {
  constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
  return kv::edit::RegisterModalTemplate(D::kTemplateId, "Controller-Events einfügen", 240, 150, {
      MakeDialogItem(D::kWheelId, "BUTTON", "Pitch &Wheel", kRadio | WS_GROUP, 8, 8, 60, 10),
      MakeDialogItem(D::kControllerId, "BUTTON", "&Controller", kRadio, 8, 20, 60, 10),
      MakeDialogItem(D::kRpnId, "BUTTON", "&RPN", kRadio, 8, 32, 60, 10),
      MakeDialogItem(D::kNrpnId, "BUTTON", "&NRPN", kRadio, 8, 44, 60, 10),
      MakeDialogItem(0xFFFF, "STATIC", "N&ummer:", SS_LEFT, 80, 9, 40, 8),
      MakeDialogItem(D::kNumberId, "COMBOBOX", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP | WS_GROUP,
                     122, 7, 100, 120),
      MakeDialogItem(0xFFFF, "STATIC", "MIDI-&Kanal:", SS_LEFT, 80, 27, 40, 8),
      MakeDialogItem(D::kChannelId, "EDIT", "", kEdit, 122, 25, 30, 12),
      MakeDialogItem(0xFFFF, "BUTTON", "Wertebereich", BS_GROUPBOX, 8, 60, 108, 46),
      MakeDialogItem(0xFFFF, "STATIC", "Be&ginn:", SS_LEFT, 14, 73, 40, 8),
      MakeDialogItem(D::kBeginId, "EDIT", "", kEdit, 56, 72, 50, 12),
      MakeDialogItem(0xFFFF, "STATIC", "&Ende:", SS_LEFT, 14, 89, 40, 8),
      MakeDialogItem(D::kEndId, "EDIT", "", kEdit, 56, 88, 50, 12),
      MakeDialogItem(0xFFFF, "BUTTON", "Zeitbereich", BS_GROUPBOX, 122, 60, 110, 46),
      MakeDialogItem(0xFFFF, "STATIC", "&Von:", SS_LEFT, 128, 73, 30, 8),
      MakeDialogItem(D::kFromId, "EDIT", "", kEdit, 160, 72, 66, 12),
      MakeDialogItem(0xFFFF, "STATIC", "&Bis:", SS_LEFT, 128, 89, 30, 8),
      MakeDialogItem(D::kThruId, "EDIT", "", kEdit, 160, 88, 66, 12),
      MakeDialogItem(0xFFFF, "STATIC", "Controller-Kurven lassen sich auch in der Pianorolle zeichnen.", SS_LEFT, 8, 112,
                     224, 8),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 130, 128, 48, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 184, 128, 48, 14),
  });
}

}  // namespace

InsertControllersParamBlock& InsertControllersParams() {
  static InsertControllersParamBlock params;
  return params;
}

void C::TypeRange(int type, int* minimum, int* maximum) {
  *minimum = type == kWheel ? -8192 : 0;
  *maximum = type == kWheel ? 8191 : type == kController ? 127 : 16383;
}

BOOL C::RunInteractive(CSelection* selection) {
  if (selection == nullptr) return FALSE;
  InsertControllersParamBlock& p = InsertControllersParams();
  CXTime from, thru;
  selection->GetStartTime(from);
  selection->GetEndTime(thru);
  if ((p.from.m_value == 0 && p.thru.m_value == 0) || from.GetUTicks() != thru.GetUTicks()) {
    p.from.m_value = UTicksToTicks(from.GetUTicks());
    p.thru.m_value = UTicksToTicks(thru.GetUTicks());
  }
  CSeriesOfControllersDlg dialog(selection, &p);
  if (dialog.DoModal() != IDOK) return FALSE;
  return Execute(selection);
}

kv::undo::ScriptValue C::ExecuteScript(CSelection* selection, int argc, const void* argv, void* context) {
  InsertControllersParamBlock& p = InsertControllersParams();
  CPropInt type(kController, kWheel, kNrpn);
  BOOL bound = FALSE;
  if (argc == 7) {
    bound = KalArgsToProps(argc, argv, context, {&p.from, &p.thru, &p.number, &p.channel, &p.begin, &p.end});
  } else if (argc == 8) {
    bound = KalArgsToProps(argc, argv, context, {&p.from, &p.thru, &p.number, &p.channel, &p.begin, &p.end, &type});
  } else {
    KalErrorWrongArgCount(context);
    return {};
  }
  if (!bound) return {};
  p.type.Set(static_cast<EType>(type.m_value));
  Execute(selection);
  return {};
}

BOOL C::CheckParameters(CSelection* selection, CDuperSwapper* snapshot) {
  if (selection == nullptr || snapshot == nullptr || selection->GetSeq() == nullptr) return FALSE;
  CSeq* seq = selection->GetSeq();
  std::vector<CTrack*> tracks;
  for (int i = 0; i < seq->GetChildren()->GetCount(); ++i) tracks.push_back(seq->GetChildren()->GetItem(i));
  bool anySelected = false;
  for (CTrack* track : tracks) {
    if (!selection->IsTrackSelected(track->GetId())) continue;
    anySelected = true;
    if (DupeForSeries(snapshot, track) == nullptr) return FALSE;
  }
  if (anySelected) return TRUE;
  CKorvantaDoc* document = selection->GetDocument();
  const int index = document != nullptr ? document->GetCurrentTrack() : 0;
  CTrack* current = index >= 0 ? seq->GetTrack(index) : nullptr;
  CTrack* target = nullptr;
  if (current != nullptr) {
    target = DupeForSeries(snapshot, current);
  } else {
    target = CTrack::Create(snapshot->GetWorkingSeq(), std::max(index, 0), 0);
    if (target == nullptr) return FALSE;
    snapshot->AddNewTrack(target);
    CStream* fresh = CStream::Create(target, 1, CStream::kClipStream);
    if (fresh == nullptr) return FALSE;
    snapshot->AddNewStream(fresh);
  }
  return target != nullptr && OnTrack(selection, target) == kVisitNext ? TRUE : FALSE;
}

BOOL C::DoIt(CSelection* working) {
  if (working == nullptr) return FALSE;
  return working->ForEachSelectedTrack(this);
}

int C::OnTrack(CSelection*, CTrack* track) {
  const InsertControllersParamBlock& p = InsertControllersParams();
  const int type = p.type.Get();
  if (track == nullptr || type < kWheel || type > kNrpn) return kVisitStop;
  CEvent series(kKinds[type] | ((p.channel.m_value - 1) & 0x0F));
  if (type != kWheel) series.SetCtrlNum(p.number.m_value);
  LONGLONG begin = p.begin.m_value, end = p.end.m_value;
  if (type == kWheel) {
    begin += 8192;
    end += 8192;
  }
  const LONGLONG from = p.from.m_value, thru = p.thru.m_value;

  // The old events of the range, from and thru included.
  for (CStream* stream : StreamsOf(track)) {
    for (int i = 0; i < stream->GetEventCount();) {
      TIME at = 0;
      const CEvent* event = stream->GetEventAtTicks(i, &at);
      if (at > thru) break;
      const bool same = at >= from && Family(event->GetKindByte()) == Family(series.GetKindByte()) &&
                        event->GetChannel() == series.GetChannel() &&
                        (type == kWheel || event->GetCtrlNum() == series.GetCtrlNum());
      if (same) {
        stream->RemoveEvents(i, 1, 1);
      } else {
        ++i;
      }
    }
  }

  const LONGLONG fromUT = from * kUTicksPerTick;
  CStream* target = track->FindStreamAt(&fromUT, CStream::kContentMidi);
  if (target == nullptr) {
    target = CStream::Create(track, 1, CStream::kClipStream);
    if (target == nullptr) {
      NoMemory();
      return kVisitStop;
    }
    AddNewStream(target);
  }
  auto insert = [&](LONGLONG value, LONGLONG tick) {
    if (type == kWheel) {
      series.SetDataByte(0, static_cast<BYTE>(value & 0x7F));
      series.SetDataByte(1, static_cast<BYTE>((value >> 7) & 0x7F));
    } else {
      series.SetCtrlVal(static_cast<int>(value), 0);
    }
    series.SetTimeUTicks(tick * kUTicksPerTick);
    const int at = target->FindEventAfterTIME(static_cast<TIME>(tick));
    if (!target->InsertEvent(std::clamp(at, 0, target->GetEventCount()), &series)) {
      NoMemory();
      return false;
    }
    return true;
  };
  if (begin == end || from == thru) return insert(end, from) ? kVisitNext : kVisitStop;
  const LONGLONG step = begin < end ? 1 : -1;
  LONGLONG previous = -1;
  for (LONGLONG v = begin;; v += step) {
    const LONGLONG t = from + (thru - from) * (v - begin) / (end - begin);
    const bool edge = v == begin || v == end;
    if (edge || t != previous) {
      if (!insert(v, t)) return kVisitStop;
    }
    previous = t;
    if (v == end) break;
  }
  return kVisitNext;
}

// ---- dialog -------------------------------------------------------------------------------------

CSeriesOfControllersDlg::CSeriesOfControllersDlg(CSelection* selection, InsertControllersParamBlock* params)
    : CGenDialog(RegisterControllersTemplate(), nullptr), m_pSelection(selection), m_pParams(params) {
  AddProperty(kWheelId, &params->type);
  AddProperty(kChannelId, &params->channel);
  AddProperty(kBeginId, &params->begin);
  AddProperty(kEndId, &params->end);
  AddProperty(kFromId, &params->from);
  AddProperty(kThruId, &params->thru);
}

CSeriesOfControllersDlg::~CSeriesOfControllersDlg() { SetNames(nullptr); }

void CSeriesOfControllersDlg::SetNames(CNameList* names) {
  if (m_pNames != nullptr) m_pNames->Release();
  m_pNames = names;
}

BOOL CSeriesOfControllersDlg::OnInitDialog() {
  m_pInstrument = CInstrument::GetDefault();
  // The begin and end ranges follow the type before the values are shown.
  int minimum = 0, maximum = 0;
  C::TypeRange(m_pParams->type.Get(), &minimum, &maximum);
  m_pParams->begin.SetRange(minimum, maximum);
  m_pParams->end.SetRange(minimum, maximum);
  m_pParams->rangeType = m_pParams->type.Get();
  CGenDialog::OnInitDialog();
  RefreshForType(m_pParams->type.Get());
  return TRUE;
}

void CSeriesOfControllersDlg::RefreshForType(int type) {
  if (type < C::kWheel || type > C::kNrpn) return;
  SendDlgItemMessage(kNumberId, CB_RESETCONTENT);
  KVComPtr<CNameList> names;
  if (m_pInstrument != nullptr && type == C::kController) m_pInstrument->GetControllerNames(names);
  if (m_pInstrument != nullptr && type == C::kRpn) m_pInstrument->GetRpnNames(names);
  if (m_pInstrument != nullptr && type == C::kNrpn) m_pInstrument->GetNrpnNames(names);
  CNameList* list = names.Get();
  if (list != nullptr) list->AddRef();
  SetNames(list);
  CWnd* combo = GetDlgItem(kNumberId);
  if (combo != nullptr) combo->EnableWindow(type != C::kWheel);
  CString shown;
  if (type != C::kWheel) {
    int position = -1, number = 0, chosen = -1, item = 0;
    CString text;
    while (m_pNames != nullptr && m_pNames->GetNext(position, number, text)) {
      SendDlgItemMessage(kNumberId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
      if (number == m_pParams->number.m_value && chosen < 0) {
        chosen = item;
        shown = text;
      }
      ++item;
    }
    if (chosen >= 0) SendDlgItemMessage(kNumberId, CB_SETCURSEL, static_cast<WPARAM>(chosen));
    if (chosen < 0) shown.Format("%d", m_pParams->number.m_value);
  }
  SetDlgItemText(kNumberId, shown.GetString());
  // Each type keeps its own last begin and end.
  InsertControllersParamBlock& p = *m_pParams;
  if (p.rangeType >= C::kWheel && p.rangeType <= C::kNrpn) {
    p.begins[p.rangeType] = p.begin.m_value;
    p.ends[p.rangeType] = p.end.m_value;
  }
  int minimum = 0, maximum = 0;
  C::TypeRange(type, &minimum, &maximum);
  p.begin.SetRange(minimum, maximum);
  p.end.SetRange(minimum, maximum);
  p.begin.m_value = std::clamp(p.begins[type], minimum, maximum);
  p.end.m_value = std::clamp(p.ends[type], minimum, maximum);
  p.rangeType = type;
  CString value;
  value.Format("%d", p.begin.m_value);
  SetDlgItemText(kBeginId, value.GetString());
  value.Format("%d", p.end.m_value);
  SetDlgItemText(kEndId, value.GetString());
}

BOOL CSeriesOfControllersDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED && (id == kWheelId || id == kControllerId || id == kRpnId || id == kNrpnId)) {
    const BOOL result = CGenDialog::OnCommand(wParam, lParam);
    // The values typed so far, in the range of the type they were typed for.
    for (auto [control, value] : {std::pair{kBeginId, &m_pParams->begin}, std::pair{kEndId, &m_pParams->end}}) {
      char text[32] = {};
      GetDlgItemText(control, text, sizeof text);
      value->m_value = std::clamp(static_cast<int>(std::strtol(text, nullptr, 10)), value->m_min, value->m_max);
    }
    RefreshForType(id == kWheelId ? C::kWheel : id == kControllerId ? C::kController : id == kRpnId ? C::kRpn : C::kNrpn);
    return result;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

void CSeriesOfControllersDlg::OnOK() {
  const int type = IsDlgButtonChecked(kWheelId) == BST_CHECKED        ? C::kWheel
                   : IsDlgButtonChecked(kControllerId) == BST_CHECKED ? C::kController
                   : IsDlgButtonChecked(kRpnId) == BST_CHECKED        ? C::kRpn
                                                                       : C::kNrpn;
  if (type != C::kWheel) {
    char text[128] = {};
    GetDlgItemText(kNumberId, text, sizeof text);
    int number = -1;
    if (m_pNames == nullptr || !m_pNames->FindNumber(text, number)) {
      // The type's range decides, whatever the length of the name list.
      if (type == C::kController) {
        CPropInt parsed(0, 0, 127);
        number = parsed.Parse(text, nullptr) ? parsed.m_value : -1;
      } else {
        CPropRPN parsed(0);
        number = parsed.Parse(text, nullptr) && parsed.m_value >= 0 && parsed.m_value <= CPropRPN::kMax ? parsed.m_value : -1;
      }
    }
    if (number < 0) {
      ::MessageBeep(0);
      return;
    }
    m_pParams->number.m_value = number;
  }
  CGenDialog::OnOK();
}
