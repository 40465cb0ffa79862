#include "settings/options/inifilesdlg.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/dialogs/smalldlgs.h"
#include "platform/ui/wndapi.h"
#include "platform/win/profile.h"

namespace {

UINT Template() {
  using T = CIniFilesDlg;
  constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  auto label = [](const char* text, int x, int y, int cx, int cy = 10) {
    return MakeDialogItem(static_cast<UINT>(-1), "STATIC", text, 0, x, y, cx, cy);
  };
  RegisterDialogTemplateOnce(
      T::kTemplateId, "Initialisierungsdatei-Einstellungen", 300, 200,
      {MakeDialogItem(T::kIdList, "LISTBOX", "", LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 7, 220, 100),
       label("&Option:", 7, 114, 40), MakeDialogItem(T::kIdOption, "EDIT", "", kEdit, 50, 112, 177, 12),
       label("&Wert:", 7, 130, 40), MakeDialogItem(T::kIdValue, "EDIT", "", kEdit, 50, 128, 177, 12),
       MakeDialogItem(T::kIdSet, "BUTTON", "&Einstellen", BS_DEFPUSHBUTTON | WS_TABSTOP, 235, 7, 58, 14),
       MakeDialogItem(T::kIdDelete, "BUTTON", "&Löschen", BS_PUSHBUTTON | WS_TABSTOP, 235, 25, 58, 14),
       MakeDialogItem(IDOK, "BUTTON", "Schließen", BS_PUSHBUTTON | WS_TABSTOP, 235, 43, 58, 14),
       MakeDialogItem(IDHELP, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 235, 61, 58, 14),
       label("HINWEIS: Viele dieser Einstellungen treten erst beim nächsten Starten von ZARVO Start in Kraft. Wenn Sie "
             "sie sofort aktivieren wollen, wählen Sie 'Beenden' aus dem Menü 'Datei', und starten Sie ZARVO Start neu.",
             7, 148, 286, 45)});
  return T::kTemplateId;
}

bool HasLineBreak(const CString& text) {
  const char* s = text.GetString();
  return std::strpbrk(s, "\r\n") != nullptr;
}

}  // namespace

CIniFilesDlg::CIniFilesDlg(CWnd* parent) : CGenDialog(Template(), parent) {}

bool CIniFilesDlg::IsStorableKey(const CString& key) {
  const char* s = key.GetString();
  const std::size_t n = std::strlen(s);
  if (n == 0 || s[0] == ' ' || s[0] == '\t' || s[n - 1] == ' ' || s[n - 1] == '\t') return false;
  return std::strpbrk(s, "=[]\r\n") == nullptr;
}

bool CIniFilesDlg::IsStorableValue(const CString& value) { return !HasLineBreak(value); }

BOOL CIniFilesDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  m_list.SubclassDlgItem(kIdList, this);
  Fill();
  m_list.SetCurSel(0);
  ShowEntry(true);
  return TRUE;
}

void CIniFilesDlg::Fill() {
  m_list.SetRedraw(FALSE);
  m_list.ResetContent();
  std::vector<char> keys(8192);
  ::GetPrivateProfileStringA(kSection, nullptr, "", keys.data(), static_cast<DWORD>(keys.size()), kFileName);
  std::vector<char> value(4096);
  for (const char* key = keys.data(); key < keys.data() + keys.size() && *key != '\0'; key += std::strlen(key) + 1) {
    ::GetPrivateProfileStringA(kSection, key, "", value.data(), static_cast<DWORD>(value.size()), kFileName);
    const std::string line = std::string(key) + "=" + value.data();
    const int added = m_list.AddString(line.c_str());
    if (added == LB_ERR || added == LB_ERRSPACE) break;
  }
  m_list.SetRedraw(TRUE);
  m_list.Invalidate();
}

void CIniFilesDlg::ShowEntry(bool withOption) {
  CString line;
  const int selected = m_list.GetCurSel();
  if (selected >= 0) m_list.GetText(selected, line);
  const char* text = line.GetString();
  const char* equals = selected >= 0 ? std::strchr(text, '=') : nullptr;
  if (equals == nullptr) {
    if (withOption) SetDlgItemText(kIdOption, "");
    SetDlgItemText(kIdValue, "");
    return;
  }
  if (withOption) SetDlgItemText(kIdOption, std::string(text, equals).c_str());
  SetDlgItemText(kIdValue, equals + 1);
}

int CIniFilesDlg::SelectOption(const CString& option) {
  const std::string prefix = std::string(option.GetString()) + "=";
  const int found = m_list.FindString(-1, prefix.c_str());
  m_list.SetCurSel(found);
  return found;
}

void CIniFilesDlg::OnSet() {
  CString option, value;
  GetDlgItemText(kIdOption, option);
  GetDlgItemText(kIdValue, value);
  // A key that cannot come back as one line of its own would damage the section: nothing is written.
  if (!IsStorableKey(option) || !IsStorableValue(value)) {
    MessageBeep(MB_OK);
    return;
  }
  ::WritePrivateProfileStringA(kSection, option.GetString(), value.GetString(), kFileName);
  Fill();
  SelectOption(option);
  ShowEntry(true);
  m_list.SetFocus();
}

void CIniFilesDlg::OnDelete() {
  const int selected = m_list.GetCurSel();
  if (selected < 0) {
    MessageBeep(MB_OK);
  } else {
    CString option;
    GetDlgItemText(kIdOption, option);
    if (!option.IsEmpty()) ::WritePrivateProfileStringA(kSection, option.GetString(), nullptr, kFileName);
    Fill();
    m_list.SetCurSel(std::max(0, selected - 1));
    ShowEntry(true);
  }
  m_list.SetFocus();
}

BOOL CIniFilesDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (id == kIdSet && code == BN_CLICKED) {
    OnSet();
    return TRUE;
  }
  if (id == kIdDelete && code == BN_CLICKED) {
    OnDelete();
    return TRUE;
  }
  if (id == kIdList && code == LBN_SELCHANGE) {
    ShowEntry(true);
    return TRUE;
  }
  if (id == kIdOption && code == EN_KILLFOCUS) {
    CString option;
    GetDlgItemText(kIdOption, option);
    SelectOption(option);
    ShowEntry(false);
    return TRUE;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}
