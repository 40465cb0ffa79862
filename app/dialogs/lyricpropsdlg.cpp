#include "app/dialogs/lyricpropsdlg.h"

#include "app/dialogs/smalldlgs.h"
#include "platform/ui/resource.h"

namespace {

UINT LyricTemplate() {
  constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  std::vector<kv::ui::DialogItemTemplate> items = {
      MakeDialogItem(0xFFFF, "STATIC", "&Zeit:", SS_LEFT, 7, 9, 40, 9),
      MakeDialogItem(CLyricPropsDlg::kTimeId, "EDIT", "", kEdit, 50, 7, 80, 12),
      MakeDialogItem(0xFFFF, "STATIC", "&Text:", SS_LEFT, 7, 26, 40, 9),
      MakeDialogItem(CLyricPropsDlg::kTextId, "EDIT", "", kEdit, 50, 24, 80, 12),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 7, 50, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 140, 24, 50, 14),
      MakeDialogItem(57670, "BUTTON", "&Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 140, 41, 50, 14)};
  RegisterDialogTemplateOnce(CLyricPropsDlg::kTemplateId, "Gesangstexteigenschaften", 197, 62, std::move(items));
  return CLyricPropsDlg::kTemplateId;
}

}  // namespace

CLyricPropsDlg::CLyricPropsDlg(CWnd* parent) : CGenDialog(LyricTemplate(), parent) {
  AddProperty(kTimeId, &m_time);
  AddProperty(kTextId, &m_text);
}
