#include "settings/migration/migratedlg.h"

#include <algorithm>
#include <vector>

#include "app/dialogs/percentdone.h"
#include "app/dialogs/smalldlgs.h"
#include "base/helpfile.h"
#include "base/waitcursor.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resource.h"

namespace {

using kv::ui::MakeDialogItem;

void RegisterMigrateTemplate() {
  RegisterDialogTemplateOnce(
      CMigrateDlg::kTemplateId, "ZARVO Start -Einstellungen übernehmen", 300, 196,
      {MakeDialogItem(CMigrateDlg::kPictureId, "STATIC", "", SS_ETCHEDFRAME, 7, 7, 70, 160),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC", "Sie starten ZARVO Start zum ersten Mal!", SS_LEFT, 85, 7, 208, 10),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC",
                      "ZARVO Start's Assistent kann Ihre alten Korvanta- Einstellungen finden und in Ihre neue Version von "
                      "ZARVO Start übernehmen. Wir empfehlen, OK zu klicken, um den Assistenten mit folgenden Aufgaben zu "
                      "betrauen:",
                      SS_LEFT, 85, 21, 208, 40),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC",
                      "1. Den WaveData-Ordner Ihrer vorherigen Korvanta-Installation zu finden und in ZARVO Start "
                      "einzurichten.",
                      SS_LEFT, 85, 64, 208, 24),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC",
                      "2. Automatisch eigene Instrumentendefinitionen aus Ihrer vorherigen Korvanta-Version zu übernehmen.",
                      SS_LEFT, 85, 90, 208, 24),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC",
                      "3. Automatisch andere Einstellungen aus den Korvanta-Menüs und INI-Dateien zu übernehmen.", SS_LEFT, 85,
                      116, 208, 24),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC", "Klicken Sie Hilfe für weitere Informationen.", SS_LEFT, 85, 145, 208,
                      10),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC", "", SS_ETCHEDHORZ, 7, 171, 286, 1),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 133, 176, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 188, 176, 50, 14),
       MakeDialogItem(CMigrateDlg::kHelpId, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 243, 176, 50, 14)});
}

void RegisterUpgradeTemplate() {
  RegisterDialogTemplateOnce(
      CUpgradeDlg::kTemplateId, "ZARVO Start-Einstellungen beibehalten", 300, 176,
      {MakeDialogItem(CMigrateDlg::kPictureId, "STATIC", "", SS_ETCHEDFRAME, 7, 7, 70, 140),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC",
                      "Unten sehen Sie eine Liste aller Korvanta-INI-Dateien, die auf Ihrem Computer gefunden wurden. "
                      "Wählen Sie diejenige aus, aus der Sie Ihre alten Korvanta- Einstellungen übernehmen möchten.",
                      SS_LEFT, 85, 7, 208, 40),
       MakeDialogItem(CUpgradeDlg::kListId, "LISTBOX", "",
                      LBS_SORT | LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP, 85, 50, 208,
                      70),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC", "Drücken Sie Abbrechen, um die Standardeinstellungen zu verwenden.",
                      SS_LEFT, 85, 126, 208, 20),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 188, 155, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 243, 155, 50, 14)});
}

}  // namespace

CMigrateDlg::CMigrateDlg(kv::settings::MigrationState& state, CWnd* parent)
    : CDialog((RegisterMigrateTemplate(), kTemplateId), parent), m_state(state) {}

BOOL CMigrateDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CenterWindow();
  return TRUE;
}

void CMigrateDlg::OnOK() {
  m_bMigrate = TRUE;
  if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
  if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->EnableWindow(FALSE);
  bool stopped = false;
  {
    kv::CWaitCursorScope wait;
    if (m_progress) {
      ScanDrivesForSettingsFiles(m_state, m_progress, &stopped);
    } else {
      CPercentDoneDlg window("Suche nach Einstellungsdateien...", TRUE, this, FALSE);
      ScanDrivesForSettingsFiles(
          m_state, [&window](int done, int total) { return window.SetProgress(done, total > 0 ? total : 1) == FALSE; },
          &stopped);
    }
  }
  if (stopped) {
    OnCancel();
    return;
  }
  EndDialog(IDOK);
}

void CMigrateDlg::OnCancel() {
  m_bMigrate = FALSE;
  EndDialog(IDCANCEL);
}

BOOL CMigrateDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kHelpId && HIWORD(wParam) == BN_CLICKED) {
    kv::CallHelpService(m_hWnd, "", HH_HELP_CONTEXT, kHelpContext);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

CUpgradeDlg::CUpgradeDlg(kv::settings::MigrationState& state, CWnd* parent)
    : CDialog((RegisterUpgradeTemplate(), kTemplateId), parent), m_state(state) {}

BOOL CUpgradeDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_list.SubclassDlgItem(kListId, this);
  m_list.ResetContent();
  std::string longest;
  for (const auto& path : m_state.scan.found) {
    m_list.AddString(path.c_str());
    if (path.size() > longest.size()) longest = path;
  }
  const int newest = m_list.FindStringExact(-1, m_state.scan.newestPath.c_str());
  if (newest >= 0) m_list.SetCurSel(newest);
  RECT client{};
  m_list.GetClientRect(&client);
  int extent = client.right - client.left;
  if (CDC* dc = m_list.GetDC()) {
    CFont* old = dc->SelectObject(m_list.GetFont());
    extent = std::max(extent, static_cast<int>(dc->GetTextExtent(longest).cx));
    dc->SelectObject(old);
    m_list.ReleaseDC(dc);
  }
  m_list.SendMessage(LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(extent));
  m_list.SetFocus();
  return FALSE;
}

void CUpgradeDlg::OnOK() {
  const int selected = m_list.GetCurSel();
  CString text;
  if (selected >= 0) m_list.GetText(selected, text);
  m_state.chosen = text.GetString();
  EndDialog(IDOK);
}

void CUpgradeDlg::OnCancel() {
  m_state.chosen.clear();
  EndDialog(IDCANCEL);
}

BOOL CUpgradeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kListId && HIWORD(wParam) == LBN_DBLCLK) {
    OnOK();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}
