#include "settings/projinfo/projinfo.h"

#include "app/dialogs/smalldlgs.h"
#include "platform/ui/resource.h"
#include "settings/appregkey.h"

namespace {

using kv::ui::MakeDialogItem;

void RegisterProjInfoTemplate() {
  RegisterDialogTemplateOnce(
      CProjInfoDlg::kTemplateId, "ZARVO Start-Projektinformation", 280, 156,
      {MakeDialogItem(static_cast<UINT>(-1), "STATIC", "", SS_ICON, 7, 7, 21, 20),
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
