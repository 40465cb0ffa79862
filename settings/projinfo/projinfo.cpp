#include "settings/projinfo/projinfo.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/dialogs/smalldlgs.h"
#include "app/framework/packeddib.h"
#include "platform/ui/resource.h"
#include "app/framework/appregkey.h"

namespace {

using kv::ui::MakeDialogItem;

// The hint's icon: a white "i" on a blue disc, transparent around it.
void RegisterProjInfoIcon() {
  static std::once_flag once;
  std::call_once(once, [] {
    constexpr int kSize = 32;
    std::vector<std::uint32_t> px(kSize * kSize, 0);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const int dx = 2 * x + 1 - kSize, dy = 2 * y + 1 - kSize;
        const int d2 = dx * dx + dy * dy;  // in half pixels, squared
        if (d2 > 30 * 30) continue;
        const bool rim = d2 > 27 * 27;
        const bool dot = (x - 15) * (x - 15) + (y - 8) * (y - 8) <= 6;
        const bool stem = x >= 13 && x <= 17 && y >= 13 && y <= 25;
        const bool foot = x >= 11 && x <= 19 && y >= 24 && y <= 25;
        px[static_cast<std::size_t>(y) * kSize + x] =
            rim ? 0xFF000080u : (dot || stem || foot) ? 0xFFFFFFFFu : 0xFF2050D0u;
      }
    }
    kv::ui::RegisterIconResource(nullptr, "#" + std::to_string(CProjInfoDlg::kIconId), kv::app::PackDib32(px, kSize, kSize));
  });
}

void RegisterProjInfoTemplate() {
  RegisterProjInfoIcon();
  RegisterDialogTemplateOnce(
      CProjInfoDlg::kTemplateId, "ZARVO Start-Projektinformation", 280, 156,
      {MakeDialogItem(static_cast<UINT>(-1), "STATIC", "#158", SS_ICON, 7, 7, 21, 20),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC",
                      "Wußten Sie bereits, daß Sie beim Speichern eines Song-Projekts zwischen verschiedenen Dateitypen "
                      "wählen können?",
                      SS_LEFT, 36, 7, 237, 20),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC",
                      "KVP-Dateien - Eine .kvp-Datei enthält MIDI-Daten, projektspezifische Einstellungen und Verweise auf "
                      "Audiodaten, die an einem anderem Ort gespeichert sind - dem aktuellen Datenverzeichnis, daß unter "
                      "Optionen->Audio-Optionen-> Erweitert eingestellt wird.",
                      SS_LEFT, 36, 32, 237, 42),
       MakeDialogItem(static_cast<UINT>(-1), "STATIC",
                      "KVB-Dateien - Bundle-Dateien enthalten alle Daten einer WRK-Datei und zusätzlich die von diesem "
                      "Projekt verwendeten Audiodaten.",
                      SS_LEFT, 36, 78, 237, 30),
       MakeDialogItem(CProjInfoDlg::kNoShowId, "BUTTON", "&Diesen Hinweis nicht mehr anzeigen", BS_AUTOCHECKBOX | WS_TABSTOP, 36,
                      114, 237, 10),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 115, 134, 50, 14)});
}

}  // namespace

DWORD GetShowProjectInfo() { return CAppRegKey(nullptr, FALSE).GetDword("ShowProjectInfo", 1); }

void SetShowProjectInfo(DWORD value) { CAppRegKey(nullptr, TRUE).SetDword("ShowProjectInfo", value); }

CProjInfoDlg::CProjInfoDlg(CWnd* parent) : CGenDialog((RegisterProjInfoTemplate(), kTemplateId), parent) {
  AddProperty(kNoShowId, &m_noShow);
}

BOOL RunProjInfoPrompt() {
  CProjInfoDlg dialog;
  dialog.DoModal();
  return dialog.GetNoShow();
}
