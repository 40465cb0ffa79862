#include "app/dialogs/consoledlgs.h"

#include <cstddef>
#include <optional>

#include "midi/midiconnection.h"
#include "midi/midiinconnection.h"
#include "platform/ui/dlgapi.h"

namespace {
INT_PTR g_remoteAnswer = IDCANCEL;
std::optional<RemoteControlRecord> g_entered;
RemoteControlRecord g_lastShown;
int g_remoteShown = 0;
}  // namespace

CConsoleRemoteControlDlg::CConsoleRemoteControlDlg(RemoteControlRecord* record, CMidiInConnectionMgr* dispatcher)
    : m_pRecord(record), m_pDispatcher(dispatcher) {
  if (m_pDispatcher != nullptr) m_pDispatcher->SetLearning(TRUE);
}

CConsoleRemoteControlDlg::~CConsoleRemoteControlDlg() {
  if (m_pDispatcher != nullptr) m_pDispatcher->SetLearning(FALSE);
}

BOOL CConsoleRemoteControlDlg::Learn() {
  if (m_pDispatcher == nullptr || m_pRecord == nullptr) return FALSE;
  const DWORD kind = m_pDispatcher->GetLearnedType();
  if (kind > MSG_NOTE_ON_OFF) return FALSE;
  RemoteControlRecord& r = *m_pRecord;
  // The record's byte fields hold 256 bytes with a count; 255 keep room for it.
  constexpr std::size_t kMaxBytes = 255;
  auto bounded = [](std::vector<std::uint8_t> bytes) {
    if (bytes.size() > kMaxBytes) bytes.resize(kMaxBytes);
    return bytes;
  };
  r.messageKind = kind;
  switch (kind) {
    case MSG_CONTROLLER: r.number = m_pDispatcher->GetLearnedController(); break;
    case MSG_NRPN: r.number14Other = m_pDispatcher->GetLearnedNrpn(); break;
    case MSG_RPN: r.number14 = m_pDispatcher->GetLearnedRpn(); break;
    case MSG_NOTE_ON:
    case MSG_NOTE_ON_OFF:
      r.noteNumber = m_pDispatcher->GetLearnedNote();
      r.messageKind = MSG_NOTE_ON;
      break;
    case MSG_SYSX_BYTE:
    case MSG_SYSX_MSB_FIRST:
    case MSG_SYSX_LSB_FIRST:
      r.first = bounded(m_pDispatcher->GetLearnedPrefix());
      r.last = bounded(m_pDispatcher->GetLearnedSuffix());
      break;
    default: break;
  }
  if (kind != MSG_SYSX_BYTE && kind != MSG_SYSX_MSB_FIRST && kind != MSG_SYSX_LSB_FIRST)
    r.channel = m_pDispatcher->GetLearnedChannel();
  // The next message is a new capture.
  m_pDispatcher->SetLearning(FALSE);
  m_pDispatcher->SetLearning(TRUE);
  return TRUE;
}

RemoteControlRecord CConsoleRemoteControlDlg::LastShownForTesting() { return g_lastShown; }
int CConsoleRemoteControlDlg::ShownForTesting() { return g_remoteShown; }

INT_PTR CConsoleRemoteControlDlg::DoModal() {
  ++g_remoteShown;
  if (m_pRecord != nullptr) g_lastShown = *m_pRecord;
  if (g_remoteAnswer == IDOK && g_entered.has_value() && m_pRecord != nullptr) *m_pRecord = *g_entered;
  return g_remoteAnswer;
}

void CConsoleRemoteControlDlg::SetAnswerForTesting(INT_PTR answer, const RemoteControlRecord* entered) {
  g_remoteAnswer = answer;
  if (entered != nullptr)
    g_entered = *entered;
  else
    g_entered.reset();
}



void ReadRemoteRecord(CMidiInConnection* connection, RemoteControlRecord* record) {
  if (connection == nullptr || record == nullptr) return;
  record->messageKind = connection->GetMsgType();
  record->noteNumber = record->noteNumberOther = connection->GetNoteNumber();
  record->number = connection->GetControllerNumber();
  record->number14 = connection->GetRpnNumber();
  record->number14Other = connection->GetNrpnNumber();
  record->further = connection->GetPort();
  record->channel = connection->GetChannel();
  const BYTE* bytes = nullptr;
  DWORD length = 0;
  if (connection->GetSysxPrefix(&bytes, &length) == S_OK && bytes != nullptr) record->first.assign(bytes, bytes + length);
  if (connection->GetSysxSuffix(&bytes, &length) == S_OK && bytes != nullptr) record->last.assign(bytes, bytes + length);
}

void WriteRemoteRecord(const RemoteControlRecord& record, CMidiInConnection* connection) {
  if (connection == nullptr) return;
  connection->SetMsgType(record.messageKind);
  if (record.messageKind == MSG_NOTE_ON) connection->SetNoteNumber(static_cast<WORD>(record.noteNumber));
  if (record.messageKind == MSG_NOTE_ON_OFF) connection->SetNoteNumber(static_cast<WORD>(record.noteNumberOther));
  connection->SetControllerNumber(static_cast<WORD>(record.number));
  connection->SetNrpnNumber(static_cast<WORD>(record.number14Other));
  connection->SetRpnNumber(static_cast<WORD>(record.number14));
  if (record.further >= 0) connection->SetPort(static_cast<WORD>(record.further));
  connection->SetChannel(static_cast<WORD>(record.channel));
  connection->SetSysxPrefix(record.first.empty() ? nullptr : record.first.data(), static_cast<DWORD>(record.first.size()));
  connection->SetSysxSuffix(record.last.empty() ? nullptr : record.last.data(), static_cast<DWORD>(record.last.size()));
}
