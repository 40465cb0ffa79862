#include "views/trackview/tracktypedlg.h"

#include "app/dialogs/smalldlgs.h"
#include "platform/ui/afxdlg.h"
#include "platform/ui/resource.h"

namespace {
void RegisterTrackTypeTemplate() {
  constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
  constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
  RegisterDialogTemplateOnce(
      CInsertTrackTypeDlg::kTemplateId, "Spurtyp wählen", 186, 63,
      {MakeDialogItem(CInsertTrackTypeDlg::kAudioId, "BUTTON", "&Audio-Spur", kRadio | WS_GROUP, 14, 14, 90, 10),
       MakeDialogItem(CInsertTrackTypeDlg::kMidiId, "BUTTON", "&MIDI-Spur", kRadio, 14, 30, 90, 10),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 129, 7, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", kButton, 129, 24, 50, 14),
       MakeDialogItem(57670, "BUTTON", "Hilfe", kButton, 129, 41, 50, 14)});
}
}  // namespace

CInsertTrackTypeDlg::CInsertTrackTypeDlg(CWnd* parent)
    : CGenDialog((RegisterTrackTypeTemplate(), kTemplateId), parent) {}

void CInsertTrackTypeDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  DDX_Radio(dx, kAudioId, m_nType);
}
