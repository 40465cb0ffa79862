#include "edit/dialogs/eventpropsdlg.h"

#include "app/dialogs/smalldlgs.h"
#include "core/event.h"
#include "core/seq.h"
#include "core/track.h"
#include "edit/dialogs/bankpatchdlg.h"
#include "midi/InstrMgr/ui/assigndlg.h"

namespace {

constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

std::vector<kv::ui::DialogItemTemplate> Buttons(int x) {
  return {MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, x, 7, 50, 14),
          MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, x, 24, 50, 14),
          MakeDialogItem(57670, "BUTTON", "&Hilfe", BS_PUSHBUTTON | WS_TABSTOP, x, 41, 50, 14)};
}

// Labelled edit rows, then the buttons at the right.
UINT RegisterRows(UINT id, const char* caption, std::initializer_list<std::pair<int, const char*>> rows, const char* hint = nullptr) {
  std::vector<kv::ui::DialogItemTemplate> items;
  int y = 7;
  for (const auto& [control, label] : rows) {
    items.push_back(MakeDialogItem(0xFFFF, "STATIC", label, SS_LEFT, 7, y + 2, 50, 9));
    items.push_back(MakeDialogItem(static_cast<UINT>(control), "EDIT", "", kEdit, 60, y, 70, 12));
    y += 17;
  }
  if (hint != nullptr) items.push_back(MakeDialogItem(0xFFFF, "STATIC", hint, SS_LEFT, 7, y + 2, 130, 9)), y += 14;
  for (auto& b : Buttons(140)) items.push_back(std::move(b));
  RegisterDialogTemplateOnce(id, caption, 197, std::max(y + 4, 62), std::move(items));
  return id;
}

UINT NoteTemplate() {
  return RegisterRows(CNotePropsDlg::kTemplateId, "Noteneigenschften",
                      {{CNotePropsDlg::kTimeId, "&Zeit:"},
                       {CNotePropsDlg::kPitchId, "&Tonhöhe:"},
                       {CNotePropsDlg::kVelocityId, "Ton&stärke:"},
                       {CNotePropsDlg::kDurationId, "Ton&dauer:"},
                       {CNotePropsDlg::kChannelId, "&Kanal:"}});
}

UINT PedalTemplate() {
  return RegisterRows(CPedalPropsDlg::kTemplateId, "Pedaleigenschaften",
                      {{CNotePropsDlg::kTimeId, "&Zeit:"}, {CNotePropsDlg::kChannelId, "&Kanal:"}, {CPedalPropsDlg::kValueId, "&Wert:"}},
                      "(0 für Aus, 127 für Ein)");
}

UINT NameListTemplate() {
  std::vector<kv::ui::DialogItemTemplate> items = {
      MakeDialogItem(CNoteNameListDlg::kInstrumentId, "BUTTON", "&Zugeordnete Instrumenteinstellungen verwenden",
                     BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 7, 170, 10),
      MakeDialogItem(CNoteNameListDlg::kConfigureId, "BUTTON", "&Konfigurieren...", BS_PUSHBUTTON | WS_TABSTOP, 19, 20, 70, 14),
      MakeDialogItem(CNoteNameListDlg::kListModeId, "BUTTON", "Diese &Notennamen verwenden:", BS_AUTORADIOBUTTON, 7, 40, 170, 10),
      MakeDialogItem(CNoteNameListDlg::kListId, "COMBOBOX", "", CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP | WS_GROUP, 19, 53,
                     158, 100)};
  for (auto& b : Buttons(185)) items.push_back(std::move(b));
  RegisterDialogTemplateOnce(CNoteNameListDlg::kTemplateId, "Notennamen", 242, 74, std::move(items));
  return CNoteNameListDlg::kTemplateId;
}

}  // namespace

// ---- note ----

CNotePropsDlg::CNotePropsDlg(DWORD owner, CEvent* event, int keySig, CWnd* parent)
    : CGenDialog(NoteTemplate(), parent), m_keySig(static_cast<signed char>(keySig)), m_owner(owner), m_pEvent(event) {
  AddProperty(kTimeId, &m_time);
  AddProperty(kPitchId, &m_pitch);
  AddProperty(kVelocityId, &m_velocity);
  AddProperty(kChannelId, &m_channel);
  AddProperty(kDurationId, &m_duration);
}

BOOL CNotePropsDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  if (m_pEvent != nullptr) {
    m_time.m_value = m_pEvent->GetTime();
    m_pitch.m_value = m_pEvent->GetEnharmonicSpelling() * 256 + (m_pEvent->GetDataByte(0) & 0x7F);
    m_pitch.m_keySig = m_keySig;
    // A velocity of 0 is shown as it is; OK refuses it until it lies in 1..127.
    m_velocity.m_value = m_pEvent->GetNoteVel();
    m_duration.m_value = m_pEvent->GetDuration();
    m_channel.m_value = (m_pEvent->GetKindByte() & 0x0F) + 1;
  }
  UpdateData(FALSE);
  return TRUE;
}

// ---- pedal ----

CPedalPropsDlg::CPedalPropsDlg(CWnd* parent) : CGenDialog(PedalTemplate(), parent) {
  AddProperty(CNotePropsDlg::kTimeId, &m_time);
  AddProperty(CNotePropsDlg::kChannelId, &m_channel);
  AddProperty(kValueId, &m_value);
}

// ---- note-name list ----

CNoteNameListDlg::CNoteNameListDlg(DWORD value1, DWORD value2, CWnd* parent)
    : CGenDialog(NameListTemplate(), parent), m_value1(value1), m_value2(value2) {
  AddProperty(kInstrumentId, &m_mode);
}

void CNoteNameListDlg::EnableFor(int mode) {
  if (CWnd* configure = GetDlgItem(kConfigureId)) configure->EnableWindow(mode == kInstrument ? TRUE : FALSE);
  m_combo.EnableWindow(mode == kList ? TRUE : FALSE);
}

BOOL CNoteNameListDlg::OnInitDialog() {
  m_combo.SubclassDlgItem(kListId, this);
  CNameListSet& lists = CNameList::GetNoteLists();
  for (int i = 0; i < lists.GetSize(); ++i) {
    if (lists[i]) m_combo.AddString(lists[i]->GetTitle().GetString());
  }
  EnableFor(m_mode.m_value);
  CGenDialog::OnInitDialog();
  return TRUE;
}

void CNoteNameListDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) {
    if (m_list) m_combo.SelectString(-1, m_list->GetTitle().GetString());
    return;
  }
  const int selected = m_combo.GetCurSel();
  if (selected < 0) return;
  CString name;
  m_combo.GetLBText(selected, name);
  CNameListSet& lists = CNameList::GetNoteLists();
  for (int i = 0; i < lists.GetSize(); ++i) {
    if (lists[i] && lists[i]->GetTitle().CompareNoCase(name.GetString()) == 0) {
      m_list = lists[i];
      return;
    }
  }
}

BOOL CNoteNameListDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED) {
    if (id == kInstrumentId) {
      EnableFor(kInstrument);
    } else if (id == kListModeId) {
      EnableFor(kList);
      if (m_combo.GetCurSel() < 0 && m_combo.GetCount() > 0) m_combo.SetCurSel(0);
    } else if (id == kConfigureId) {
      GotoDlgCtrl(GetDlgItem(kInstrumentId));
      CAssignInstrumentsDlg::Show(m_nPort, m_nChannel, this);
      return TRUE;
    }
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

// ---- patch events ----

BOOL EditPatchEvent(CSeq* seq, int trackIndex, CEvent* event, CWnd* parent, int focus) {
  if (seq == nullptr || event == nullptr) return FALSE;
  CTrack* track = nullptr;
  if (!seq->m_tracks.Lookup(trackIndex, &track) || track == nullptr) return FALSE;
  CBankPatchDlg dialog(seq, parent, focus);
  dialog.m_nPort = track->GetStrip().GetPort();
  const int channel = track->GetStrip().GetChannel();
  dialog.m_nChannel = channel >= 0 ? channel : (event->GetKindByte() & 0x0F);
  dialog.m_method.SetMethod(event->GetDataByte(1));
  dialog.m_bank.SetBank(static_cast<std::int16_t>(event->GetDataWord2()));
  dialog.m_patch.SetPatch(static_cast<signed char>(event->GetDataByte(0)));
  if (dialog.DoModal() != IDOK) return FALSE;
  event->SetDataByte(1, static_cast<BYTE>(dialog.m_method.GetMethod()));
  event->SetDataWord2(static_cast<WORD>(static_cast<std::int16_t>(dialog.m_bank.GetBank())));
  event->SetDataByte(0, static_cast<BYTE>(dialog.m_patch.GetPatch()));
  return TRUE;
}
