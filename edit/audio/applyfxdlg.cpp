#include "edit/audio/applyfxdlg.h"

#include "app/dialogs/smalldlgs.h"

namespace {

UINT RegisterTemplate(UINT id, const char* caption, const char* what) {
  RegisterDialogTemplateOnce(
      id, caption, 220, 96,
      {MakeDialogItem(0xFFFF, "STATIC", what, SS_LEFT, 7, 7, 150, 26),
       MakeDialogItem(0xFFFF, "STATIC",
                      "Das Rückgängigmachen des Befehls führt nicht dazu, daß die Effekte wieder in die Spur-Inserts "
                      "eingefügt werden.",
                      SS_LEFT, 7, 38, 150, 34),
       MakeDialogItem(CApplyFxDlg::kRemoveId, "BUTTON", "&Effekte aus den Spur-Inserts entfernen",
                      BS_AUTOCHECKBOX | WS_TABSTOP, 7, 78, 150, 10),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 163, 7, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 163, 24, 50, 14)});
  return id;
}

}  // namespace

CApplyFxDlg::CApplyFxDlg(UINT templateId, CWnd* parent) : CGenDialog(templateId, parent) {
  AddProperty(kRemoveId, &m_remove);
}

CApplyAudioFxDlg::CApplyAudioFxDlg(CWnd* parent)
    : CApplyFxDlg(RegisterTemplate(kTemplateId, "Audio-Effekte anwenden",
                                   "Hiermit werden die Audio-Effekte aus den Spur-Inserts in die ausgewählte Spur "
                                   "übertragen."),
                  parent) {}

CApplyMidiFxDlg::CApplyMidiFxDlg(CWnd* parent)
    : CApplyFxDlg(RegisterTemplate(kTemplateId, "MIDI-Effekte anwenden",
                                   "Hiermit werden die MIDI-Effekte aus den Spur-Inserts in die ausgewählte Spur "
                                   "übertragen."),
                  parent) {}
