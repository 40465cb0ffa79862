#include "edit/dialogs/clonedlg.h"

#include "app/dialogs/smalldlgs.h"
#include "platform/ui/resource.h"

namespace {
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;

void RegisterCloneTemplate() {
  RegisterDialogTemplateOnce(
      CCloneDlg::kTemplateId, "Duplizieren", 200, 92,
      {MakeDialogItem(0xFFFF, "BUTTON", "Duplizieren:", BS_GROUPBOX, 7, 7, 130, 78),
       MakeDialogItem(CCloneDlg::kEventsId, "BUTTON", "&Events", kCheck | WS_GROUP, 13, 19, 120, 10),
       MakeDialogItem(CCloneDlg::kPropertiesId, "BUTTON", "E&igenschaften", kCheck, 13, 33, 120, 10),
       MakeDialogItem(CCloneDlg::kEffectsId, "BUTTON", "E&ffekte (FX)", kCheck, 13, 47, 120, 10),
       MakeDialogItem(CCloneDlg::kLinkId, "BUTTON", "&Mit Original-Clip(s) verknüpfen", kCheck, 13, 61, 120, 18),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 143, 7, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", kButton, 143, 24, 50, 14),
       MakeDialogItem(57670, "BUTTON", "Hilfe", kButton, 143, 41, 50, 14)});
}
}  // namespace

CCloneDlg::CCloneDlg(CProperty* events, CProperty* properties, CProperty* effects, CProperty* link, CWnd* parent)
    : CGenDialog((RegisterCloneTemplate(), kTemplateId), parent) {
  AddProperty(kEventsId, events);
  AddProperty(kPropertiesId, properties);
  AddProperty(kEffectsId, effects);
  AddProperty(kLinkId, link);
}
