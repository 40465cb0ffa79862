#include "edit/audio/combineaudiodlg.h"

#include "app/dialogs/smalldlgs.h"

namespace {

UINT RegisterTemplate() {
  using D = CCombineAudioDlg;
  RegisterDialogTemplateOnce(
      D::kTemplateId, "Audio-Events verbinden", 250, 120,
      {MakeDialogItem(0xFFFF, "STATIC",
                      "Einige der ausgewählten Events überlappen sich. Geben Sie an, wie die überlappenden Bereiche "
                      "verbunden werden sollen.",
                      SS_LEFT, 7, 7, 180, 20),
       MakeDialogItem(D::kPolyphonicId, "BUTTON", "&Polyphon", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 32, 60,
                      10),
       MakeDialogItem(0xFFFF, "STATIC",
                      "Überlappende Bereiche werden zusammengemischt. In den resultierenden Audio-Daten werden Sie in "
                      "diesen Bereichen alles gleichzeitig hören.",
                      SS_LEFT, 19, 43, 168, 26),
       MakeDialogItem(D::kMonophonicId, "BUTTON", "&Monophon", BS_AUTORADIOBUTTON, 7, 72, 60, 10),
       MakeDialogItem(0xFFFF, "STATIC",
                      "Überlappende Bereiche schließen sich gegenseitig aus. In den resultierenden Audio-Daten hören "
                      "Sie in diesen Bereichen nur einen Event.",
                      SS_LEFT, 19, 83, 168, 26),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 193, 7, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 193, 24, 50, 14)});
  return D::kTemplateId;
}

}  // namespace

CCombineAudioDlg::CCombineAudioDlg(CWnd* parent) : CGenDialog(RegisterTemplate(), parent) {
  AddProperty(kPolyphonicId, &m_choice);
}
