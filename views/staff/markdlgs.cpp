#include "views/staff/markdlgs.h"

#include "core/event.h"
#include "platform/ui/resource.h"

namespace {

kv::ui::DialogTemplate Frame(const char* caption, short cx, short cy) {
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.caption = caption;
  t.fontFace = "MS Sans Serif";
  t.pointSize = 8;
  t.cx = cx, t.cy = cy;
  return t;
}

void AddButtons(kv::ui::DialogTemplate& t, short y) {
  t.items.push_back(MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 7, y, 44, 14));
  t.items.push_back(MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 56, y, 44, 14));
  t.items.push_back(MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 105, y, 44, 14));
}

UINT RegisterExpressionTemplate() {
  using D = CExpressionPropsDlg;
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(D::kTemplateId)) == nullptr) {
    kv::ui::DialogTemplate t = Frame("Eigenschaften von Vortragszeichen", 158, 63);
    t.items = {
        MakeDialogItem(0xFFFF, "STATIC", "&Zeit:", SS_LEFT, 7, 9, 30, 8),
        MakeDialogItem(D::kIdTime, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, 7, 111, 12),
        MakeDialogItem(0xFFFF, "STATIC", "&Text:", SS_LEFT, 7, 25, 30, 8),
        MakeDialogItem(D::kIdText, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, 23, 111, 12),
    };
    AddButtons(t, 42);
    kv::ui::RegisterDialogTemplate(nullptr, D::kTemplateId, std::move(t));
  }
  return D::kTemplateId;
}

UINT RegisterHairpinTemplate() {
  using D = CHairpinPropsDlg;
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(D::kTemplateId)) == nullptr) {
    kv::ui::DialogTemplate t = Frame("Gabeleigenschaften", 155, 85);
    t.items = {
        MakeDialogItem(0xFFFF, "STATIC", "&Zeit:", SS_LEFT, 7, 9, 30, 8),
        MakeDialogItem(D::kIdTime, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, 7, 108, 12),
        MakeDialogItem(D::kIdCrescendo, "BUTTON", "< &Crescendo", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 7, 24, 70, 10),
        MakeDialogItem(D::kIdDiminuendo, "BUTTON", "> &Diminuendo", BS_AUTORADIOBUTTON, 78, 24, 70, 10),
        MakeDialogItem(0xFFFF, "STATIC", "D&auer:", SS_LEFT, 7, 42, 30, 8),
        MakeDialogItem(D::kIdDuration, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 40, 40, 108, 12),
    };
    AddButtons(t, 64);
    kv::ui::RegisterDialogTemplate(nullptr, D::kTemplateId, std::move(t));
  }
  return D::kTemplateId;
}

}  // namespace

CExpressionPropsDlg::CExpressionPropsDlg(CWnd* parent, CSeq* seq) : CMarkPropsDlg(RegisterExpressionTemplate(), parent, seq) {
  AddProperty(kIdTime, &m_time);
  AddProperty(kIdText, &m_text);
}

CHairpinPropsDlg::CHairpinPropsDlg(CWnd* parent, CSeq* seq) : CMarkPropsDlg(RegisterHairpinTemplate(), parent, seq) {
  AddProperty(kIdTime, &m_time);
  AddProperty(kIdCrescendo, &m_direction);
  AddProperty(kIdDuration, &m_duration);
}

bool EditExpressionProperties(CEvent& event, CSeq* seq, CWnd* parent) {
  CExpressionPropsDlg dialog(parent, seq);
  dialog.m_time.m_value = event.GetTime();
  dialog.m_text.m_text = event.GetText();
  if (dialog.DoModal() != IDOK) return false;
  event.SetXTime(dialog.m_time.m_value);
  event.SetText(dialog.m_text.m_text.GetString());
  return true;
}

bool EditHairpinProperties(CEvent& event, CSeq* seq, CWnd* parent) {
  CHairpinPropsDlg dialog(parent, seq);
  dialog.m_time.m_value = event.GetTime();
  dialog.m_direction.m_value = event.GetHairpinDirection() != 0 ? 0 : 1;
  dialog.m_duration.m_value = event.GetDuration();
  if (dialog.DoModal() != IDOK) return false;
  event.SetXTime(dialog.m_time.m_value);
  event.SetHairpinDirection(dialog.m_direction.m_value == 0 ? 1 : 0);
  event.SetDuration(dialog.m_duration.m_value);
  return true;
}
