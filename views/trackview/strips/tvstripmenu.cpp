// The control menu of a strip (for its focus control): gangs, disabling, mapping, automation
// record and snapshot, and the remote control bound to the control's group.
#include <vector>

#include "app/dialogs/consoledlgs.h"
#include "app/document/korvantadoc.h"
#include "app/shell/transportflags.h"
#include "app/transport/recordopts.h"
#include "audio/base/auddocument.h"
#include "audio/mix/paramconnection.h"
#include "automation/automation.h"
#include "core/midiecho.h"
#include "core/seq.h"
#include "midi/midiinconnection.h"
#include "midi/remotecontrol.h"
#include "core/seqhost.h"
#include "midi/widgetconnection.h"
#include "platform/com/comobject.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/menu.h"
#include "views/trackview/strips/tvstripbase.h"

namespace {

constexpr UINT kIdsGang = 26763;
constexpr UINT kIdDisable = 18205;
constexpr UINT kIdLeaveGang = 40069;
constexpr UINT kIdGangProperties = 40068;
constexpr UINT kIdMinimumNow = 40073;
constexpr UINT kIdMaximumNow = 40074;
constexpr UINT kIdDefaultNow = 40075;
constexpr UINT kIdRecordEnable = 40081;
constexpr UINT kIdSnapshot = 40082;
constexpr UINT kIdRemote = 40067;
constexpr UINT kIdRemoveRemote = 40080;

CAudDocument* AudOf(CKorvantaDoc* document) {
  CSeq* seq = document != nullptr ? document->GetSeq() : nullptr;
  return seq != nullptr ? seq->m_pAudDoc : nullptr;
}

}  // namespace

BOOL CTVStripBase::BuildGangMenu(CMenu* popup, UINT firstId) {
  CTVControl* focus = GetFocusControl();
  CWidgetParamConnection* connection = focus != nullptr ? focus->GetConnection() : nullptr;
  auto* menu = dynamic_cast<CColorMenu*>(popup);
  CAudDocument* aud = AudOf(m_pDocument);
  if (connection == nullptr || menu == nullptr || aud == nullptr) return FALSE;
  KVComPtr<IAutomationDoc> automation = aud->GetAutomationDocument();
  kv::ComPtr<IParamGangs> gangs;
  if (!automation || FAILED(automation->QueryInterface(IID_IParamGangs, gangs.AsOut())) ||
      !gangs)
    return FALSE;
  CBoundedGangMenu bounded(menu, kLastGangId);
  return SUCCEEDED(connection->AppendGangMenu(&bounded, firstId, gangs.Get())) ? TRUE : FALSE;
}

void CTVStripBase::PrepareControlMenu(CMenu* menu, CMenu* gangPopup) {
  CTVControl* focus = GetFocusControl();
  if (menu == nullptr || focus == nullptr) return;
  CString text;
  if (!text.LoadString(kIdsGang)) return;
  if (gangPopup != nullptr && BuildGangMenu(gangPopup, kFirstGangId))
    menu->InsertMenu(0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(gangPopup->GetSafeHmenu()), text);
  if (focus->GetParenthesizeWhenDisabled()) {
    CString disable;
    disable.LoadString(kIdDisable);
    UINT flags = MF_STRING;
    if (focus->IsDisabled())
      flags |= MF_CHECKED;
    else if (focus->GetConnection() != nullptr && focus->GetConnection()->HasEnvelope())
      flags |= MF_GRAYED;
    menu->AppendMenu(flags, kIdDisable, disable);
  }
  if (!focus->IsGanged()) {
    menu->EnableMenuItem(kIdLeaveGang, MF_BYCOMMAND | MF_GRAYED);
    menu->EnableMenuItem(kIdGangProperties, MF_BYCOMMAND | MF_GRAYED);
  }
  const bool busy = g_bPlaying || g_bRecording || !focus->IsConnected();
  if (busy) {
    menu->EnableMenuItem(kIdRecordEnable, MF_BYCOMMAND | MF_GRAYED);
    menu->EnableMenuItem(kIdSnapshot, MF_BYCOMMAND | MF_GRAYED);
  }
  menu->CheckMenuItem(kIdRecordEnable, MF_BYCOMMAND | (focus->IsRecordEnabled() ? MF_CHECKED : MF_UNCHECKED));
}

void CTVStripBase::OnControlMenuCommand(UINT id) {
  CTVControl* focus = GetFocusControl();
  if (focus == nullptr) return;
  if (id >= kFirstGangId && id <= kLastGangId) {
    focus->JoinGang(static_cast<int>(id - kFirstGangId));
    return;
  }
  switch (id) {
    case kIdDisable:
      focus->DisableGroup(!focus->IsDisabled());
      break;
    case kIdLeaveGang:
      focus->LeaveGang();
      break;
    case kIdGangProperties: {
      CWidgetParamConnection* connection = focus->GetConnection();
      kv::ComPtr<IParamGang> gang;
      if (connection != nullptr && connection->GetGang(&gang) == S_OK && gang) {
        CManageGangDlg dialog(gang.Get());
        dialog.DoModal();
      }
      break;
    }
    case kIdMinimumNow:
      focus->SetMappedMinimumToValue();
      break;
    case kIdMaximumNow:
      focus->SetMappedMaximumToValue();
      break;
    case kIdDefaultNow:
      focus->SetDefaultValue(focus->GetValue());
      break;
    case kIdRecordEnable:
      focus->SetRecordEnabled(!focus->IsRecordEnabled(), 0, TRUE);
      break;
    case kIdSnapshot:
      SnapshotAutomation();
      break;
    case kIdRemote:
      AddRemoteControl();
      break;
    case kIdRemoveRemote:
      RemoveRemoteControl();
      break;
    default:
      break;
  }
}

void CTVStripBase::SnapshotAutomation() {
  CTVControl* focus = GetFocusControl();
  CWidgetParamConnection* connection = focus != nullptr ? focus->GetConnection() : nullptr;
  if (connection != nullptr) SnapshotOneParameter(m_pDocument, connection);
}

HRESULT CTVStripBase::FindRemoteConnection(CTVControl* control, IParamConnection** out) {
  if (out != nullptr) *out = nullptr;
  kv::ComPtr<IParamConnection> connection;
  if (control == nullptr || control->QueryConnection(&connection) != S_OK || !connection) return E_FAIL;
  return kv::remote::FindInGroup(connection.Get(), out);
}

void CTVStripBase::AddRemoteControl() {
  CTVControl* focus = GetFocusControl();
  if (focus == nullptr) return;
  kv::ComPtr<IParamConnection> found;
  const HRESULT hr = FindRemoteConnection(focus, &found);
  if (FAILED(hr)) return;
  CSeq* seq = m_pDocument != nullptr ? m_pDocument->GetSeq() : nullptr;
  CMidiAutomationHost* host = seq != nullptr ? seq->GetMidiAutomationHost() : nullptr;
  if (host == nullptr) return;
  auto* existing = hr == S_OK ? dynamic_cast<CMidiInConnection*>(found.Get()) : nullptr;
  RemoteControlRecord record;
  if (existing != nullptr) {
    ReadRemoteRecord(existing, &record);
  } else if (hr == S_OK) {
    return;
  }
  CConsoleRemoteControlDlg dialog(&record, host->GetDispatcher());
  if (dialog.DoModal() != 1 /* IDOK */) return;
  CMidiInConnection* remote = existing;
  kv::ComPtr<IParamConnection> made;
  if (remote == nullptr) {
    CAudDocument* aud = AudOf(m_pDocument);
    KVComPtr<IAutomationDoc> automation = aud != nullptr ? aud->GetAutomationDocument() : KVComPtr<IAutomationDoc>();
    kv::ComPtr<IParamConnection> source;
    if (!automation || focus->QueryConnection(&source) != S_OK || !source) return;
    CMidiInConnection* created = nullptr;
    if (kv::remote::CreateFor(source.Get(), automation.Get(), host, false, &created) != S_OK) return;
    made.Attach(created);
    remote = created;
  }
  WriteRemoteRecord(record, remote);
  SetDocumentModified();
}

void CTVStripBase::RemoveRemoteControl() {
  CTVControl* focus = GetFocusControl();
  kv::ComPtr<IParamConnection> found;
  if (focus == nullptr || FindRemoteConnection(focus, &found) != S_OK) return;
  auto* remote = dynamic_cast<CMidiInConnection*>(found.Get());
  CSeq* seq = m_pDocument != nullptr ? m_pDocument->GetSeq() : nullptr;
  CMidiAutomationHost* host = seq != nullptr ? seq->GetMidiAutomationHost() : nullptr;
  if (remote == nullptr || host == nullptr) return;
  kv::remote::Remove(host, remote);
}
