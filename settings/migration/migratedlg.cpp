#include "settings/migration/migratedlg.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/dialogs/percentdone.h"
#include "app/dialogs/smalldlgs.h"
#include "app/framework/packeddib.h"
#include "base/helpfile.h"
#include "base/waitcursor.h"
#include "platform/ui/gdi.h"
#include "platform/ui/resource.h"

namespace {

using kv::ui::MakeDialogItem;

constexpr int kPictureWidth = 92;
constexpr int kPictureHeight = 180;

// The picture beside both questions: an older window handing its settings down an arrow to a
// newer one, over a blue that darkens downwards.
void RegisterMigratePicture() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::vector<COLORREF> px(static_cast<std::size_t>(kPictureWidth) * kPictureHeight);
    auto put = [&](int x, int y, COLORREF c) {
      if (x >= 0 && x < kPictureWidth && y >= 0 && y < kPictureHeight) px[static_cast<std::size_t>(y) * kPictureWidth + x] = c;
    };
    for (int y = 0; y < kPictureHeight; ++y) {
      const int shade = 200 - y * 140 / kPictureHeight;
      for (int x = 0; x < kPictureWidth; ++x) put(x, y, RGB(shade / 3, shade / 2, shade));
    }
    // A window: title bar, frame and a few lines of settings.
    auto window = [&](int left, int top, COLORREF title) {
      for (int y = top; y < top + 44; ++y) {
        for (int x = left; x < left + 56; ++x) {
          const bool edge = x == left || x == left + 55 || y == top || y == top + 43;
          put(x, y, edge ? RGB(0, 0, 0) : y < top + 9 ? title : RGB(255, 255, 255));
        }
      }
      for (int line = 0; line < 4; ++line) {
        for (int x = left + 6; x < left + 22 + (line % 2) * 20; ++x) put(x, top + 15 + line * 7, RGB(96, 96, 96));
      }
    };
    window(8, 16, RGB(128, 128, 128));
    window(28, 120, RGB(0, 0, 160));
    // The arrow from the first window down to the second.
    for (int y = 64; y < 104; ++y) {
      for (int x = 41; x < 51; ++x) put(x, y, RGB(255, 210, 0));
    }
    for (int row = 0; row < 12; ++row) {
      for (int x = 46 - 11 + row; x <= 46 + 11 - row; ++x) put(x, 104 + row, RGB(255, 210, 0));
    }
    kv::ui::RegisterBitmapResource(nullptr, CMigrateDlg::kPictureBitmapId, kv::app::PackDib24(px, kPictureWidth, kPictureHeight));
  });
}

// The picture centred in the frame at the dialog's left (the frame's rectangle in dialog units).
std::vector<kv::ui::DialogItemTemplate> PictureInFrame(int cx, int cy) {
  RegisterMigratePicture();
  return {MakeDialogItem(CMigrateDlg::kPictureId, "STATIC", "", SS_ETCHEDFRAME, 7, 7, cx, cy),
          MakeDialogItem(static_cast<UINT>(-1), "STATIC", "#408", SS_BITMAP | SS_CENTERIMAGE, 9, 9, cx - 4, cy - 4)};
}

std::vector<kv::ui::DialogItemTemplate> Joined(std::vector<kv::ui::DialogItemTemplate> first,
                                               std::vector<kv::ui::DialogItemTemplate> rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

void RegisterMigrateTemplate() {
  RegisterDialogTemplateOnce(
      CMigrateDlg::kTemplateId, "ZARVO Start -Einstellungen übernehmen", 300, 196,
      Joined(PictureInFrame(70, 160), {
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
       MakeDialogItem(CMigrateDlg::kHelpId, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 243, 176, 50, 14)}));
}

void RegisterUpgradeTemplate() {
  RegisterDialogTemplateOnce(
      CUpgradeDlg::kTemplateId, "ZARVO Start-Einstellungen beibehalten", 300, 176,
      Joined(PictureInFrame(70, 140), {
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
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 243, 155, 50, 14)}));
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
