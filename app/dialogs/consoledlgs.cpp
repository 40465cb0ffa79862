#include "app/dialogs/consoledlgs.h"

#include <cstddef>
#include <cstdio>
#include <optional>

#include "app/dialogs/smalldlgs.h"
#include "app/properties/textprops.h"
#include "midi/midiconnection.h"
#include "midi/midiinconnection.h"
#include "platform/ui/dlgapi.h"

namespace {
INT_PTR g_remoteAnswer = IDCANCEL;
std::optional<RemoteControlRecord> g_entered;
RemoteControlRecord g_lastShown;
int g_remoteShown = 0;
bool g_answerSet = false;

struct KindRow {
  DWORD kind;
  int button;
  int field;
  const char* text;
};
// The kinds in the order of their buttons.
constexpr KindRow kKinds[] = {
    {MSG_NOTE_ON, 1603, 1606, "Note-&Ein"},          {MSG_NOTE_ON_OFF, 1604, 1607, "Note-Ein/&Aus"},
    {MSG_CONTROLLER, 1152, 1608, "&Controller"},     {MSG_WHEEL, 1605, 0, "&Wheel"},
    {MSG_RPN, 1194, 1609, "&RPN"},                   {MSG_NRPN, 1195, 1610, "NR&PN"},
    {MSG_SYSX_BYTE, 1984, 0, "Ein&zelnes Byte"},     {MSG_SYSX_MSB_FIRST, 1985, 0, "&MSB zuerst"},
    {MSG_SYSX_LSB_FIRST, 1986, 0, "LS&B zuerst"},
};
constexpr int kNumberFields[] = {1606, 1607, 1608, 1609, 1610};

bool IsSysx(DWORD kind) { return kind == MSG_SYSX_BYTE || kind == MSG_SYSX_MSB_FIRST || kind == MSG_SYSX_LSB_FIRST; }

UINT RemoteTemplate() {
  constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  std::vector<kv::ui::DialogItemTemplate> items;
  int y = 10;
  for (const KindRow& k : kKinds) {
    const DWORD group = &k == &kKinds[0] ? WS_GROUP : 0;
    items.push_back(MakeDialogItem(k.button, "BUTTON", k.text, BS_AUTORADIOBUTTON | WS_TABSTOP | group, 10, y, 70, 10));
    if (k.field != 0) items.push_back(MakeDialogItem(k.field, "EDIT", "", kEdit, 85, y - 1, 40, 12));
    y += 14;
  }
  items.push_back(MakeDialogItem(0xFFFF, "STATIC", "&Anfang:", SS_LEFT, 135, 94, 40, 9));
  items.push_back(MakeDialogItem(CConsoleRemoteControlDlg::kSysxStart, "EDIT", "", kEdit, 178, 92, 100, 12));
  items.push_back(MakeDialogItem(0xFFFF, "STATIC", "&Ende:", SS_LEFT, 135, 108, 40, 9));
  items.push_back(MakeDialogItem(CConsoleRemoteControlDlg::kSysxEnd, "EDIT", "", kEdit, 178, 106, 100, 12));
  items.push_back(MakeDialogItem(0xFFFF, "STATIC", "&Kanal:", SS_LEFT, 135, 12, 30, 9));
  items.push_back(MakeDialogItem(CConsoleRemoteControlDlg::kChannel, "COMBOBOX", "",
                                 CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 170, 10, 40, 120));
  items.push_back(MakeDialogItem(CConsoleRemoteControlDlg::kLearn, "BUTTON", "&Lernen", BS_PUSHBUTTON | WS_TABSTOP, 135, 40, 50, 14));
  items.push_back(MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 228, 10, 50, 14));
  items.push_back(MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 228, 28, 50, 14));
  RegisterDialogTemplateOnce(CConsoleRemoteControlDlg::kTemplateId, "Fernbedienung", 288, 140, std::move(items));
  return CConsoleRemoteControlDlg::kTemplateId;
}

CString HexOf(const std::vector<std::uint8_t>& bytes) {
  CPropHexText text(static_cast<int>(bytes.size()), bytes.data());
  CString out;
  text.Format(out, nullptr);
  return out;
}

// The typed bytes; the old ones when the text does not parse.
std::vector<std::uint8_t> BytesOf(const CString& text, const std::vector<std::uint8_t>& old) {
  CPropHexText parsed;
  if (!parsed.Parse(text.GetString(), nullptr)) return old;
  return std::vector<std::uint8_t>(parsed.m_data, parsed.m_data + parsed.m_length);
}
}  // namespace

CConsoleRemoteControlDlg::CConsoleRemoteControlDlg(RemoteControlRecord* record, CMidiInConnectionMgr* dispatcher,
                                                   CWnd* parent)
    : CGenDialog(RemoteTemplate(), parent), m_pRecord(record), m_pDispatcher(dispatcher) {
  if (m_pDispatcher == nullptr) return;
  // A project without assignments has a dispatcher that does not listen yet.
  if (!m_pDispatcher->IsObserving()) m_pDispatcher->Start();
  m_pDispatcher->SetLearning(TRUE);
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
  if (!g_answerSet) return CGenDialog::DoModal();
  if (g_remoteAnswer == IDOK && g_entered.has_value() && m_pRecord != nullptr) *m_pRecord = *g_entered;
  return g_remoteAnswer;
}

void CConsoleRemoteControlDlg::UseWindowForTesting() {
  g_answerSet = false;
  g_entered.reset();
}

void CConsoleRemoteControlDlg::SetAnswerForTesting(INT_PTR answer, const RemoteControlRecord* entered) {
  g_answerSet = true;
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

int CConsoleRemoteControlDlg::KindButton(DWORD messageKind) {
  for (const KindRow& k : kKinds)
    if (k.kind == messageKind) return k.button;
  return 0;
}

int CConsoleRemoteControlDlg::NumberField(DWORD messageKind) {
  for (const KindRow& k : kKinds)
    if (k.kind == messageKind) return k.field;
  return 0;
}

BOOL CConsoleRemoteControlDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  HWND channels = ::GetDlgItem(m_hWnd, kChannel);
  for (int i = 1; i <= 16; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", i);
    ::SendMessageA(channels, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  ShowRecord();
  return TRUE;
}

void CConsoleRemoteControlDlg::ShowRecord() {
  if (m_pRecord == nullptr) return;
  const RemoteControlRecord& r = *m_pRecord;
  const int numbers[] = {r.noteNumber, r.noteNumberOther, r.number, r.number14, r.number14Other};
  for (int i = 0; i < 5; ++i) ::SetDlgItemInt(m_hWnd, kNumberFields[i], static_cast<UINT>(numbers[i]), TRUE);
  ::SetDlgItemTextA(m_hWnd, kSysxStart, HexOf(r.first));
  ::SetDlgItemTextA(m_hWnd, kSysxEnd, HexOf(r.last));
  ::SendMessageA(::GetDlgItem(m_hWnd, kChannel), CB_SETCURSEL, static_cast<WPARAM>(r.channel), 0);
  SetKindButtons();
}

void CConsoleRemoteControlDlg::SetKindButtons() {
  for (const KindRow& k : kKinds) ::CheckDlgButton(m_hWnd, k.button, BST_UNCHECKED);
  const DWORD kind = m_pRecord != nullptr ? m_pRecord->messageKind : 0xFFFFFFFF;
  if (KindButton(kind) == 0) {
    for (int id : kNumberFields) ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
    for (int id : {kChannel, kSysxStart, kSysxEnd}) ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
    return;
  }
  SelectKind(kind);
  ::CheckDlgButton(m_hWnd, KindButton(kind), BST_CHECKED);
}

void CConsoleRemoteControlDlg::SelectKind(DWORD kind) {
  if (m_pRecord != nullptr) m_pRecord->messageKind = kind;
  for (int id : kNumberFields) ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
  for (int id : {kChannel, kSysxStart, kSysxEnd}) ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
  if (IsSysx(kind)) {
    ::EnableWindow(::GetDlgItem(m_hWnd, kSysxStart), TRUE);
    ::EnableWindow(::GetDlgItem(m_hWnd, kSysxEnd), TRUE);
    return;
  }
  if (const int field = NumberField(kind)) ::EnableWindow(::GetDlgItem(m_hWnd, field), TRUE);
  ::EnableWindow(::GetDlgItem(m_hWnd, kChannel), TRUE);
}

BOOL CConsoleRemoteControlDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED) {
    if (id == kLearn) {
      if (Learn()) ShowRecord();
      return TRUE;
    }
    for (const KindRow& k : kKinds) {
      if (k.button != id) continue;
      SelectKind(k.kind);
      return TRUE;
    }
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

void CConsoleRemoteControlDlg::OnOK() {
  if (m_pRecord != nullptr) {
    RemoteControlRecord& r = *m_pRecord;
    int* numbers[] = {&r.noteNumber, &r.noteNumberOther, &r.number, &r.number14, &r.number14Other};
    constexpr int kMax[] = {127, 127, 119, 16383, 16383};
    for (int i = 0; i < 5; ++i) {
      BOOL ok = FALSE;
      const int v = static_cast<int>(::GetDlgItemInt(m_hWnd, kNumberFields[i], &ok, TRUE));
      if (ok) *numbers[i] = v < 0 ? 0 : v > kMax[i] ? kMax[i] : v;
    }
    const int channel = static_cast<int>(::SendMessageA(::GetDlgItem(m_hWnd, kChannel), CB_GETCURSEL, 0, 0));
    if (channel >= 0 && channel < 16) r.channel = channel;
    char text[1024] = {};
    ::GetDlgItemTextA(m_hWnd, kSysxStart, text, sizeof text);
    r.first = BytesOf(text, r.first);
    ::GetDlgItemTextA(m_hWnd, kSysxEnd, text, sizeof text);
    r.last = BytesOf(text, r.last);
  }
  CGenDialog::OnOK();
}
