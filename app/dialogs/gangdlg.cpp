#include "app/dialogs/consoledlgs.h"
#include "app/dialogs/smalldlgs.h"
#include "base/strres.h"
#include "platform/com/olestr.h"
#include "platform/com/taskmem.h"
#include "platform/ui/dlgapi.h"
#include "platform/ui/wndapi.h"

namespace {

constexpr UINT kIdsTitle = 26772;

UINT GangTemplate() {
  constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
  std::vector<kv::ui::DialogItemTemplate> items = {
      MakeDialogItem(CManageGangDlg::kAbsolute, "BUTTON", "&Absolut", kRadio | WS_GROUP, 10, 10, 60, 10),
      MakeDialogItem(CManageGangDlg::kRelative, "BUTTON", "&Relativ", kRadio, 10, 24, 60, 10),
      MakeDialogItem(CManageGangDlg::kCustom, "BUTTON", "Ei&gene", kRadio, 10, 38, 60, 10),
      MakeDialogItem(0xFFFF, "STATIC", "Eigene Eigenschaften", SS_LEFT, 80, 10, 140, 9),
      MakeDialogItem(0xFFFF, "STATIC", "Name", SS_LEFT, 80, 22, 60, 9),
      MakeDialogItem(0xFFFF, "STATIC", "Startwert", SS_LEFT, 150, 22, 35, 9),
      MakeDialogItem(0xFFFF, "STATIC", "Endwert", SS_LEFT, 190, 22, 35, 9),
      MakeDialogItem(CManageGangDlg::kList, "LISTBOX", "", LBS_NOTIFY | LBS_USETABSTOPS | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
                     80, 32, 150, 100),
      MakeDialogItem(0xFFFF, "STATIC", "&Startwert:", SS_LEFT, 80, 140, 40, 9),
      MakeDialogItem(CManageGangDlg::kStart, "EDIT", "", kEdit, 122, 138, 30, 12),
      MakeDialogItem(0xFFFF, "STATIC", "&Endwert:", SS_LEFT, 160, 140, 35, 9),
      MakeDialogItem(CManageGangDlg::kEnd, "EDIT", "", kEdit, 198, 138, 30, 12),
      MakeDialogItem(CManageGangDlg::kSwap, "BUTTON", "&Vertauschen", BS_PUSHBUTTON | WS_TABSTOP, 80, 158, 60, 14),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 236, 10, 50, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 236, 28, 50, 14),
      MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 236, 46, 50, 14)};
  RegisterDialogTemplateOnce(CManageGangDlg::kTemplateId, "Gruppeneigenschaften", 293, 194, std::move(items));
  static const StringTableEntry kStrings[] = {{kIdsTitle, "Eigenschaften von Gruppe %s"}};
  static const bool once = (kv::RegisterStringTable(nullptr, kStrings), true);
  (void)once;
  return CManageGangDlg::kTemplateId;
}

CString TakeName(LPWSTR name) {
  CString out;
  if (name != nullptr) {
    out = kv::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(name), kv::OleStrLen(name))).c_str();
    CoTaskMemFree(name);
  }
  return out;
}

}  // namespace

// ---- members ----

CManageGangDlg::CGangMember::CGangMember(IParamConnectionGroup* group) : m_pGroup(group) {
  if (m_pGroup == nullptr) return;
  m_pGroup->AddRef();
  IEnumParamConnections* connections = nullptr;
  if (SUCCEEDED(m_pGroup->EnumParamConnections(&connections)) && connections != nullptr) {
    for (;;) {
      IParamConnection* c = nullptr;
      ULONG fetched = 0;
      if (connections->Next(1, &c, &fetched) != S_OK || fetched == 0 || c == nullptr) break;
      MP_PARAMINFO info{};
      if (SUCCEEDED(c->GetParamInfo(&info)) && info.mpType == MPT_BOOL) m_bSwitch = TRUE;
      c->Release();
    }
    connections->Release();
  }
  double value = 0.0;
  if (SUCCEEDED(m_pGroup->GetMappedMin(&value))) m_min = value * GetScale();
  value = 0.0;
  if (SUCCEEDED(m_pGroup->GetMappedMax(&value))) m_max = value * GetScale();
  LPWSTR name = nullptr;
  if (SUCCEEDED(m_pGroup->GetName(&name))) m_name = TakeName(name);
}

CManageGangDlg::CGangMember::~CGangMember() {
  if (m_pGroup != nullptr) m_pGroup->Release();
}

void CManageGangDlg::CGangMember::Apply() {
  if (m_pGroup == nullptr) return;
  m_pGroup->SetMappedMin(m_min / GetScale());
  m_pGroup->SetMappedMax(m_max / GetScale());
}

CString CManageGangDlg::CGangMember::GetRowText() const {
  CString text;
  text.Format("%s\t%d\t%d", m_name.GetString(), static_cast<int>(m_min), static_cast<int>(m_max));
  return text;
}

// ---- the dialog ----

CManageGangDlg::CManageGangDlg(IParamGang* gang, CWnd* parent) : CGenDialog(GangTemplate(), parent), m_pGang(gang) {
  if (m_pGang == nullptr) return;
  m_pGang->AddRef();
  GANG_MAPPINGMODE mode = GANG_MAPPINGMODE_ABSOLUTE;
  if (SUCCEEDED(m_pGang->GetMappingMode(&mode))) m_mode.Set(mode);
}

CManageGangDlg::~CManageGangDlg() {
  FreeMembers();
  if (m_pGang != nullptr) m_pGang->Release();
}

BOOL CManageGangDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  if (m_pGang == nullptr) return FALSE;
  LPWSTR name = nullptr;
  const CString gangName = SUCCEEDED(m_pGang->GetName(&name)) ? TakeName(name) : CString();
  CString title;
  title.Format(kv::ui::LoadResString(kIdsTitle).GetString(), gangName.GetString());
  SetWindowText(title);
  if (m_list.GetSafeHwnd() == nullptr) m_list.SubclassDlgItem(kList, this);
  // Two tab stops from the dialog's average character width: name, then start and end.
  RECT r{};
  m_list.GetClientRect(&r);
  const int first = (r.right - r.left) * 4 / 6 / 2;
  const int stops[2] = {first, first + first / 2};
  m_list.SetTabStops(2, stops);
  FreeMembers();
  IEnumParamConnectionGroups* groups = nullptr;
  if (SUCCEEDED(m_pGang->EnumParamConnectionGroups(&groups)) && groups != nullptr) {
    for (;;) {
      IParamConnectionGroup* group = nullptr;
      ULONG fetched = 0;
      if (groups->Next(1, &group, &fetched) != S_OK || fetched == 0 || group == nullptr) break;
      m_members.push_back(std::make_unique<CGangMember>(group));
      group->Release();
    }
    groups->Release();
  }
  SetModeButtons(m_mode.Get());
  if (m_mode.Get() == GANG_MAPPINGMODE_CUSTOM) FillList();
  return TRUE;
}

void CManageGangDlg::SetModeButtons(int mode) {
  if (mode < GANG_MAPPINGMODE_ABSOLUTE || mode > GANG_MAPPINGMODE_CUSTOM) return;
  ::CheckDlgButton(m_hWnd, kAbsolute, mode == GANG_MAPPINGMODE_ABSOLUTE ? BST_CHECKED : BST_UNCHECKED);
  ::CheckDlgButton(m_hWnd, kRelative, mode == GANG_MAPPINGMODE_RELATIVE ? BST_CHECKED : BST_UNCHECKED);
  ::CheckDlgButton(m_hWnd, kCustom, mode == GANG_MAPPINGMODE_CUSTOM ? BST_CHECKED : BST_UNCHECKED);
  EnableCustomControls(mode == GANG_MAPPINGMODE_CUSTOM ? TRUE : FALSE);
  if (mode != GANG_MAPPINGMODE_CUSTOM && m_list.m_hWnd != nullptr) m_list.ResetContent();
}

void CManageGangDlg::EnableCustomControls(BOOL enable) {
  for (int id : {kList, kStart, kEnd, kSwap}) ::EnableWindow(::GetDlgItem(m_hWnd, id), enable);
  if (enable) return;
  m_bLoading = TRUE;
  ::SetDlgItemTextA(m_hWnd, kStart, "");
  ::SetDlgItemTextA(m_hWnd, kEnd, "");
  m_bLoading = FALSE;
}

void CManageGangDlg::FillList() {
  m_list.ResetContent();
  for (const auto& member : m_members) {
    const int row = m_list.AddString(member->GetRowText());
    if (row < 0) break;
    m_list.SetItemDataPtr(row, member.get());
  }
  if (m_members.empty()) {
    m_nSelected = -1;
    m_pCurrent = nullptr;
    return;
  }
  m_nSelected = 0;
  m_list.SetCurSel(0);
  LoadSelection();
}

void CManageGangDlg::LoadSelection() {
  if (m_pCurrent != nullptr && m_bEdited) CommitEdits();
  const int selected = m_list.GetCurSel();
  if (selected < 0) return;
  m_nSelected = selected;
  m_pCurrent = static_cast<CGangMember*>(m_list.GetItemDataPtr(selected));
  if (m_pCurrent == nullptr) return;
  const int top = m_pCurrent->m_bSwitch ? 1 : 127;
  m_start.SetRange(0, top);
  m_end.SetRange(0, top);
  ShowMember();
}

void CManageGangDlg::ShowMember() {
  m_start.m_value = static_cast<std::int32_t>(m_pCurrent->m_min);
  m_end.m_value = static_cast<std::int32_t>(m_pCurrent->m_max);
  m_bLoading = TRUE;
  ::SetDlgItemInt(m_hWnd, kStart, static_cast<UINT>(m_start.m_value), TRUE);
  ::SetDlgItemInt(m_hWnd, kEnd, static_cast<UINT>(m_end.m_value), TRUE);
  m_bLoading = FALSE;
  m_bEdited = FALSE;
}

void CManageGangDlg::ReadFields() {
  auto read = [this](int id, CPropInt& property) {
    BOOL ok = FALSE;
    const int value = static_cast<int>(::GetDlgItemInt(m_hWnd, id, &ok, TRUE));
    if (!ok) return;
    std::int32_t low = 0, high = 0;
    property.GetRangeValues(&low, &high);
    property.m_value = value < low ? low : value > high ? high : value;
  };
  read(kStart, m_start);
  read(kEnd, m_end);
}

void CManageGangDlg::ReplaceRow() {
  if (m_pCurrent == nullptr || m_nSelected < 0) return;
  m_list.DeleteString(static_cast<UINT>(m_nSelected));
  const int row = m_list.InsertString(m_nSelected, m_pCurrent->GetRowText());
  if (row >= 0) m_list.SetItemDataPtr(row, m_pCurrent);
}

void CManageGangDlg::CommitEdits() {
  if (m_pCurrent == nullptr) return;
  m_pCurrent->m_min = m_start.m_value;
  m_pCurrent->m_max = m_end.m_value;
  ReplaceRow();
}

void CManageGangDlg::Swap() {
  if (m_pCurrent == nullptr) return;
  if (m_bEdited) CommitEdits();
  std::swap(m_pCurrent->m_min, m_pCurrent->m_max);
  ShowMember();
  ReplaceRow();
  m_list.SetFocus();
  m_list.SetCurSel(m_nSelected);
}

BOOL CManageGangDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (code == BN_CLICKED && (id == kAbsolute || id == kRelative)) {
    m_mode.Set(id == kAbsolute ? GANG_MAPPINGMODE_ABSOLUTE : GANG_MAPPINGMODE_RELATIVE);
    SetModeButtons(m_mode.Get());
    return TRUE;
  }
  if (code == BN_CLICKED && id == kCustom) {
    m_mode.Set(GANG_MAPPINGMODE_CUSTOM);
    m_bEdited = FALSE;
    SetModeButtons(m_mode.Get());
    FillList();
    return TRUE;
  }
  if (code == BN_CLICKED && id == kSwap) {
    Swap();
    return TRUE;
  }
  if (id == kList && code == LBN_SELCHANGE) {
    LoadSelection();
    return TRUE;
  }
  if ((id == kStart || id == kEnd) && code == EN_CHANGE) {
    if (!m_bLoading) {
      m_bEdited = TRUE;
      ReadFields();
    }
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

void CManageGangDlg::OnOK() {
  if (m_pGang != nullptr) m_pGang->SetMappingMode(m_mode.Get());
  if (m_mode.Get() == GANG_MAPPINGMODE_CUSTOM) {
    // The selected member takes what its two fields show, edited or not.
    ReadFields();
    CommitEdits();
    for (const auto& member : m_members) member->Apply();
  }
  FreeMembers();
  CGenDialog::OnOK();
}

void CManageGangDlg::OnCancel() {
  FreeMembers();
  CGenDialog::OnCancel();
}

void CManageGangDlg::FreeMembers() {
  m_pCurrent = nullptr;
  m_nSelected = -1;
  if (m_list.m_hWnd != nullptr) m_list.ResetContent();
  m_members.clear();
}
