#include "edit/audio/mixdowndlg.h"

#include <algorithm>
#include <mutex>

#include "app/document/korvantadoc.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/track.h"
#include "edit/transforms/dlgtemplate.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/resource.h"

namespace {

using kv::ui::MakeDialogItem;


constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;

std::vector<kv::ui::DialogItemTemplate> SwitchItems(const char* muteText, int top) {
  return {MakeDialogItem(0xFFFF, "BUTTON", "Mischung verwendet", BS_GROUPBOX, 125, top, 168, 98),
          MakeDialogItem(1908, "BUTTON", muteText, kCheck, 131, top + 12, 78, 10),
          MakeDialogItem(1905, "BUTTON", "Spur-&Automation", kCheck, 131, top + 26, 78, 10),
          MakeDialogItem(1904, "BUTTON", "&Clip-Automation", kCheck, 131, top + 40, 78, 10),
          MakeDialogItem(2027, "BUTTON", "Au&x-Automation", kCheck, 131, top + 54, 78, 10),
          MakeDialogItem(2028, "BUTTON", "Effe&kt-Automation", kCheck, 131, top + 68, 78, 10),
          MakeDialogItem(2030, "BUTTON", "S&ummen-Automation", kCheck, 131, top + 82, 78, 10),
          MakeDialogItem(1903, "BUTTON", "S&pureffekte", kCheck, 212, top + 12, 78, 10),
          MakeDialogItem(1910, "BUTTON", "Aux-&Rückwege", kCheck, 212, top + 26, 78, 10),
          MakeDialogItem(1911, "BUTTON", "&Summeneffekte", kCheck, 212, top + 40, 78, 10)};
}

UINT RegisterMixdownTemplate() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const StringTableEntry kStrings[] = {{CMixdownDlg::kIdsNewTrack, "Neue Spur"}};
    kv::RegisterStringTable(nullptr, kStrings);
  });
  std::vector<kv::ui::DialogItemTemplate> items = {
      MakeDialogItem(0xFFFF, "STATIC", "&Quellbus(se):", SS_LEFT, 7, 7, 80, 9),
      MakeDialogItem(CMixDlgHlpr::kSourceListId, "LISTBOX", "",
                     LBS_EXTENDEDSEL | LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 18, 110, 70),
      MakeDialogItem(CMixDlgHlpr::kEachSourceId, "BUTTON", "&Jede Quelle als eigene Mischung", kCheck, 7, 92, 130, 10),
      MakeDialogItem(0xFFFF, "STATIC", "&Ziel:", SS_LEFT, 7, 130, 40, 9),
      MakeDialogItem(CMixdownDlg::kDestinationId, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 50, 128, 150, 80),
      MakeDialogItem(CMixdownDlg::kChannelFormatId, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 7, 146,
                     193, 60),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 210, 128, 48, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 210, 146, 48, 14)};
  for (auto& item : SwitchItems("Spur- stu&mm/solo", 7)) items.push_back(std::move(item));
  return kv::edit::RegisterModalTemplate(CMixdownDlg::kTemplateId, "In Spur(en) abmischen", 300, 166, std::move(items));
}

UINT RegisterOptionsTemplate() {
  std::vector<kv::ui::DialogItemTemplate> items = {
      MakeDialogItem(0xFFFF, "STATIC", "&Quellbus(se):", SS_LEFT, 7, 7, 80, 9),
      MakeDialogItem(CMixDlgHlpr::kSourceListId, "LISTBOX", "",
                     LBS_EXTENDEDSEL | LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 18, 110, 70),
      MakeDialogItem(CMixdownDlg::kChannelFormatId, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 7, 128,
                     193, 60),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 210, 128, 48, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 210, 146, 48, 14)};
  for (auto& item : SwitchItems("Spur stu&mm/solo", 7)) items.push_back(std::move(item));
  return kv::edit::RegisterModalTemplate(CMixdownOptionsDlg::kTemplateId, "Optionen für Audio-Abmischung", 300, 166,
                                         std::move(items));
}

}  // namespace

CMixdownDlg::CMixdownDlg(CKorvantaDoc* document, CMixdownParams* params, CWnd* parent)
    : CMixdownDlg(RegisterMixdownTemplate(), document, params, parent) {}

CMixdownDlg::CMixdownDlg(UINT templateId, CKorvantaDoc* document, CMixdownParams* params, CWnd* parent)
    : CGenDialog(templateId, parent), CMixDlgHlpr(params, document) {
  m_nIDHelp = templateId;
}

BOOL CMixdownDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  m_pDialog = this;
  m_sourceList.SubclassDlgItem(kSourceListId, this);
  CheckDlgButton(kEachSourceId, m_pParams->eachSourceOwnMix != 0 ? BST_CHECKED : BST_UNCHECKED);
  for (const MixdownSwitch& s : kMixdownSwitches) CheckDlgButton(s.id, m_pParams->*s.option != 0 ? BST_CHECKED : BST_UNCHECKED);
  if (CWnd* format = GetDlgItem(kChannelFormatId)) {
    const bool options = m_nIDHelp == CMixdownOptionsDlg::kTemplateId;
    const char* const k261[] = {"Als Stereo-Event(s) in eine Spur mischen", "In separate linke und rechte Spur mischen",
                                "Stereoinhalt mono abmischen"};
    const char* const k852[] = {"Stereo abmischen", "Mono abmischen"};
    if (options) {
      for (const char* text : k852) format->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    } else {
      for (const char* text : k261) format->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    format->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(EntryOfFormat(m_pParams->channelFormat)));
  }
  if (!InitSources()) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  FillDestinations();
  return TRUE;
}

void CMixdownDlg::FillDestinations() {
  CWnd* combo = GetDlgItem(kDestinationId);
  if (combo == nullptr || m_pDoc == nullptr) return;
  int highest = -1;
  CString entry;
  for (const auto& [index, track] : m_pDoc->GetTrackMap()) {
    if (track == nullptr || track->IsHidden()) continue;
    highest = std::max(highest, index);
    if (track->GetPort() >= 0) continue;
    entry.Format("<%d> %s", index + 1, track->GetName());
    const int at = static_cast<int>(combo->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.GetString())));
    combo->SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(index));
  }
  int chosen = 0;
  if (m_pDoc->CanAddAudioTrack()) {
    entry.Format("<%d> %s", highest + 2, kv::ui::LoadResString(kIdsNewTrack).GetString());
    chosen = static_cast<int>(combo->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.GetString())));
    combo->SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(chosen), static_cast<LPARAM>(highest + 1));
  }
  combo->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(chosen));
}

BOOL CMixdownDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (id == kSourceListId && HIWORD(wParam) == LBN_KILLFOCUS) {
    OnSourceSelChange();
    return TRUE;
  }
  if (id == kEachSourceId && HIWORD(wParam) == BN_CLICKED) {
    const BOOL handled = CGenDialog::OnCommand(wParam, lParam);
    OnEachSourceClicked();
    return handled;
  }
  return CGenDialog::OnCommand(wParam, lParam);
}

void CMixdownDlg::ReadOptions() {
  for (const MixdownSwitch& s : kMixdownSwitches) m_pParams->*s.option = IsDlgButtonChecked(s.id) == BST_CHECKED ? 1 : 0;
  if (GetDlgItem(kEachSourceId) != nullptr) {
    m_pParams->eachSourceOwnMix = IsDlgButtonChecked(kEachSourceId) == BST_CHECKED ? 1 : 0;
  }
  const LRESULT format = SendDlgItemMessage(kChannelFormatId, CB_GETCURSEL);
  if (format >= 0) m_pParams->channelFormat = FormatOfEntry(static_cast<int>(format));
  ReadSources();
}

void CMixdownDlg::OnOK() {
  ReadOptions();
  const LRESULT chosen = SendDlgItemMessage(kDestinationId, CB_GETCURSEL);
  if (chosen >= 0) {
    m_pParams->destinationTrack =
        static_cast<std::int32_t>(SendDlgItemMessage(kDestinationId, CB_GETITEMDATA, static_cast<WPARAM>(chosen)));
  }
  CGenDialog::OnOK();
}

CMixdownOptionsDlg::CMixdownOptionsDlg(CKorvantaDoc* document, CMixdownParams* params, CWnd* parent)
    : CMixdownDlg(RegisterOptionsTemplate(), document, params, parent) {}

void CMixdownOptionsDlg::OnOK() {
  ReadOptions();
  CGenDialog::OnOK();
}
