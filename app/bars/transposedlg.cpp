#include "app/bars/transposedlg.h"

#include "platform/ui/resource.h"

namespace {

void RegisterTransposeTemplate() {
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(CTransposeDlg::kTemplateId)) != nullptr) return;
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.caption = "Transponieren";
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  t.cx = 154, t.cy = 63;
  t.items = {
      MakeDialogItem(0xFFFF, "STATIC", "&Stufen:", SS_LEFT, 8, 9, 32, 8),
      MakeDialogItem(CTransposeDlg::kStepsId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 41, 8, 29, 12),
      MakeDialogItem(CTransposeDlg::kDiatonicId, "BUTTON", "&Diatonisch", BS_AUTOCHECKBOX | WS_TABSTOP, 8, 28, 80, 10),
      MakeDialogItem(CTransposeDlg::kAudioId, "BUTTON", "&Audio transponieren", BS_AUTOCHECKBOX | WS_TABSTOP, 8, 43,
                     86, 10),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 98, 8, 48, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 98, 25, 48, 14),
      MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 98, 42, 48, 14),
  };
  kv::ui::RegisterDialogTemplate(nullptr, CTransposeDlg::kTemplateId, std::move(t));
}

}  // namespace

CTransposeDlg::CTransposeDlg(int selectionHasAudio)
    : CGenDialog((RegisterTransposeTemplate(), kTemplateId), nullptr), m_nSelHasAudio(selectionHasAudio) {
  AddProperty(kStepsId, &m_steps);
  AddProperty(kDiatonicId, &m_diatonic);
  AddProperty(kAudioId, &m_transposeAudio);
}

BOOL CTransposeDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  // Audio has no scale to follow; MIDI alone has no audio to move.
  if (CWnd* diatonic = GetDlgItem(kDiatonicId)) diatonic->EnableWindow(m_nSelHasAudio == 0);
  if (CWnd* audio = GetDlgItem(kAudioId)) audio->EnableWindow(m_nSelHasAudio != 0);
  return TRUE;
}

CTransposeDlg& CTransposeDlg::Instance() {
  static CTransposeDlg dialog(1);
  return dialog;
}
