#include "views/console/consoleremote.h"

#include <algorithm>
#include <cstring>

#include "app/document/korvantadoc.h"
#include "core/seq.h"
#include "midi/midiconnection.h"
#include "midi/midiinconnection.h"
#include "midi/remotecontrol.h"
#include "core/seqhost.h"
#include "platform/com/comobject.h"
#include "views/console/consoleview.h"
#include "views/console/controls/consolecontrol.h"

namespace kv::console {

namespace {

// The message kind of each remote type; type 0 has none.
constexpr int kMessageOfType[10] = {-1,
                                    MSG_NOTE_ON,
                                    MSG_NOTE_ON_OFF,
                                    MSG_CONTROLLER,
                                    MSG_WHEEL,
                                    MSG_RPN,
                                    MSG_NRPN,
                                    MSG_SYSX_BYTE,
                                    MSG_SYSX_MSB_FIRST,
                                    MSG_SYSX_LSB_FIRST};

std::int32_t Word(const BYTE* record, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(record[offset + static_cast<std::size_t>(i)]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

void SetInt(CPropInt& property, const BYTE* record, std::size_t offset) {
  property.m_value = Word(record, offset);
  property.SetRange(Word(record, offset + 4), Word(record, offset + 8));
}

}  // namespace

int MessageOfRemoteType(int remoteType) { return remoteType >= 0 && remoteType <= 9 ? kMessageOfType[remoteType] : -1; }

int RemoteTypeOfMessage(DWORD messageKind) {
  for (int type = 1; type <= 9; ++type)
    if (kMessageOfType[type] == static_cast<int>(messageKind)) return type;
  return -1;
}

void CopyFromControl(RemoteControlRecord* record, CBaseConsoleControl& control) {
  const int message = MessageOfRemoteType(control.m_remoteType.Get());
  if (message >= 0) record->messageKind = static_cast<DWORD>(message);
  record->noteNumber = control.m_noteOn.m_value;
  record->noteNumberOther = control.m_noteOnOff.m_value;
  record->number = control.m_controller.m_value;
  record->number14 = control.m_rpn.m_value;
  record->number14Other = control.m_nrpn.m_value;
  record->further = control.m_port.m_value;
  record->channel = control.m_channel.m_value;
  record->first.assign(control.m_sysexStart.m_data, control.m_sysexStart.m_data + control.m_sysexStart.m_length);
  record->last.assign(control.m_sysexEnd.m_data, control.m_sysexEnd.m_data + control.m_sysexEnd.m_length);
}

void CopyToControl(const RemoteControlRecord& record, CBaseConsoleControl& control) {
  const int type = RemoteTypeOfMessage(record.messageKind);
  if (type > 0) control.m_remoteType.Set(static_cast<CBaseConsoleControl::RemoteType>(type));
  control.m_noteOn.m_value = record.noteNumber;
  control.m_noteOnOff.m_value = record.noteNumberOther;
  control.m_controller.m_value = record.number;
  control.m_rpn.m_value = record.number14;
  control.m_nrpn.m_value = record.number14Other;
  control.m_port.m_value = record.further;
  control.m_channel.m_value = record.channel;
  control.m_sysexStart.SetData(record.first.data(), static_cast<int>(record.first.size()));
  control.m_sysexEnd.SetData(record.last.data(), static_cast<int>(record.last.size()));
}

bool IsReservedNrpn(std::int32_t nrpn) {
  for (std::int32_t base : {500, 1500, 2500, 3500})
    if (nrpn >= base && nrpn <= base + 7) return true;
  return nrpn >= 4500 && nrpn <= 4503;
}

CConsoleEventObserver& CConsoleEventObserver::Instance() {
  static CConsoleEventObserver observer;
  return observer;
}

int CConsoleEventObserver::LoadRemoteControlRecords(CKorvConsoleView* view, const BYTE* data, std::size_t size) {
  if (view == nullptr || data == nullptr || size < kLegacyHeaderSize) return 0;
  const std::int32_t count = Word(data, 0);
  // The stored count is not trusted: only whole records inside the data are read.
  const std::size_t whole = (size - kLegacyHeaderSize) / kLegacyRecordSize;
  const std::size_t records = count > 0 ? std::min(static_cast<std::size_t>(count), whole) : 0;
  for (std::size_t i = 0; i < records; ++i) {
    const BYTE* r = data + kLegacyHeaderSize + kLegacyRecordSize * i;
    auto* control = dynamic_cast<CKorvConsoleControl*>(view->FindControl(Word(r, 112), Word(r, 116), Word(r, 108)));
    if (control == nullptr) continue;
    const std::int32_t type = Word(r, 0);
    if (type >= 0 && type <= 9) control->m_remoteType.Set(static_cast<CBaseConsoleControl::RemoteType>(type));
    control->m_noteOn.m_value = Word(r, 8);
    control->m_noteOn.m_keySig = Word(r, 12);
    control->m_noteOnOff.m_value = Word(r, 20);
    control->m_noteOnOff.m_keySig = Word(r, 24);
    SetInt(control->m_controller, r, 32);
    SetInt(control->m_rpn, r, 48);
    SetInt(control->m_nrpn, r, 64);
    SetInt(control->m_port, r, 80);
    SetInt(control->m_channel, r, 96);
    if (IsReservedNrpn(control->m_nrpn.m_value)) continue;
    view->AddLegacyRemote(control);
  }
  return 0;
}

}  // namespace kv::console

using kv::console::CopyFromControl;
using kv::console::CopyToControl;

// ---- the view's remote-control commands ----

CMidiAutomationHost* CKorvConsoleView::GetMidiAutomationHost() {
  auto* doc = dynamic_cast<CKorvantaDoc*>(GetDocument());
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  return seq != nullptr ? seq->GetMidiAutomationHost() : nullptr;
}

HRESULT CKorvConsoleView::FindRemoteConnection(IParamConnection** out) {
  if (out != nullptr) *out = nullptr;
  auto* control = dynamic_cast<CKorvConsoleControl*>(m_pContextControl);
  if (control == nullptr) return E_POINTER;
  CWidgetParamConnection* connection = control->GetWidgetConnection();
  if (connection == nullptr) return E_FAIL;
  return kv::remote::FindInGroup(connection, out);
}

void CKorvConsoleView::AssignRemoteControl() {
  auto* control = dynamic_cast<CKorvConsoleControl*>(m_pContextControl);
  if (control == nullptr) return;
  kv::ComPtr<IParamConnection> found;
  const HRESULT hr = FindRemoteConnection(&found);
  auto* existing = hr == S_OK ? dynamic_cast<CMidiInConnection*>(found.Get()) : nullptr;
  RemoteControlRecord record;
  if (existing != nullptr) {
    ReadRemoteRecord(existing, &record);
    if (kv::console::RemoteTypeOfMessage(record.messageKind) < 0) return;
    CopyToControl(record, *control);
  } else {
    // A control without an assignment starts from a note-on of note 0.
    record.messageKind = MSG_NOTE_ON;
    record.further = 0;
    CopyToControl(record, *control);
  }
  RemoteControlRecord settings;
  CopyFromControl(&settings, *control);
  CMidiAutomationHost* host = GetMidiAutomationHost();
  CConsoleRemoteControlDlg dialog(&settings, host != nullptr ? host->GetDispatcher() : nullptr);
  if (dialog.DoModal() != IDOK) return;
  CopyToControl(settings, *control);
  CMidiInConnection* remote = existing;
  kv::ComPtr<IParamConnection> made;
  if (remote == nullptr) {
    KVComPtr<IAutomationDoc> automation;
    automation.Attach(GetAutomationDocument());
    CMidiInConnection* created = nullptr;
    if (!automation || kv::remote::CreateFor(control->GetWidgetConnection(), automation.Get(), host, false, &created) != S_OK)
      return;
    made.Attach(created);
    remote = created;
  }
  RemoteControlRecord message;
  CopyFromControl(&message, *control);
  WriteRemoteRecord(message, remote);
  SetDocumentModified();
}

void CKorvConsoleView::RemoveRemoteControl() {
  kv::ComPtr<IParamConnection> found;
  if (FindRemoteConnection(&found) != S_OK) return;
  kv::remote::Remove(GetMidiAutomationHost(), dynamic_cast<CMidiInConnection*>(found.Get()));
}

void CKorvConsoleView::AddLegacyRemote(CKorvConsoleControl* control) {
  CMidiAutomationHost* host = GetMidiAutomationHost();
  KVComPtr<IAutomationDoc> automation;
  automation.Attach(GetAutomationDocument());
  if (host == nullptr || !automation || control->GetWidgetConnection() == nullptr) return;
  CMidiInConnection* created = nullptr;
  if (kv::remote::CreateFor(control->GetWidgetConnection(), automation.Get(), host, true, &created) != S_OK) return;
  const int message = kv::console::MessageOfRemoteType(control->m_remoteType.Get());
  // Older records set the kind of the first six types only.
  if (control->m_remoteType.Get() >= 1 && control->m_remoteType.Get() <= 6) {
    created->SetMsgType(static_cast<DWORD>(message));
    if (message == MSG_NOTE_ON) created->SetNoteNumber(static_cast<WORD>(control->m_noteOn.m_value));
    if (message == MSG_NOTE_ON_OFF) created->SetNoteNumber(static_cast<WORD>(control->m_noteOnOff.m_value));
  }
  created->SetControllerNumber(static_cast<WORD>(control->m_controller.m_value));
  created->SetNrpnNumber(static_cast<WORD>(control->m_nrpn.m_value));
  created->SetRpnNumber(static_cast<WORD>(control->m_rpn.m_value));
  if (control->m_port.m_value >= 0) created->SetPort(static_cast<WORD>(control->m_port.m_value));
  created->SetChannel(static_cast<WORD>(control->m_channel.m_value));
  AsParamConnection(created)->Release();
}
