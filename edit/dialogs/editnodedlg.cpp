#include "edit/dialogs/editnodedlg.h"

#include "app/dialogs/smalldlgs.h"
#include "platform/ui/resource.h"

namespace {

constexpr double kSevenBitStep = 0.007874015748031496;   // 1/127
constexpr double kFourteenBitStep = 6.103888176768602e-05;  // 1/16383
constexpr int kFormatButtons[] = {CEditNodeDlg::kMbtId, CEditNodeDlg::kSamplesId, CEditNodeDlg::kSmpteId,
                                  CEditNodeDlg::kSecondsId};

void RegisterEditNodeTemplate() {
  using D = CEditNodeDlg;
  constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP;
  constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
  RegisterDialogTemplateOnce(
      D::kTemplateId, "Knoten bearbeiten", 186, 86,
      {MakeDialogItem(0xFFFF, "STATIC", "&Zeit:", SS_LEFT, 7, 9, 30, 9),
       MakeDialogItem(D::kTimeId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, 7, 80, 13),
       MakeDialogItem(D::kMbtId, "BUTTON", "&T:S:T", kRadio | WS_GROUP, 7, 25, 40, 10),
       MakeDialogItem(D::kSamplesId, "BUTTON", "&Samples", kRadio, 50, 25, 44, 10),
       MakeDialogItem(D::kSmpteId, "BUTTON", "S:&M:S:F", kRadio, 7, 37, 44, 10),
       MakeDialogItem(D::kSecondsId, "BUTTON", "Se&kunden", kRadio, 50, 37, 44, 10),
       MakeDialogItem(0xFFFF, "STATIC", "&Pegel:", SS_LEFT | WS_GROUP, 7, 55, 30, 9),
       MakeDialogItem(D::kValueId, "EDIT", "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 40, 53, 80, 13),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 129, 7, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", kButton, 129, 24, 50, 14),
       MakeDialogItem(D::kHelpButtonId, "BUTTON", "Hilfe", kButton, 129, 41, 50, 14)});
}

}  // namespace

CEditNodeDlg::CEditNodeDlg(CSeq* seq, LONGLONG time, double value, LONGLONG earliest, LONGLONG latest, int kind,
                           CWnd* parent)
    : CGenDialog((RegisterEditNodeTemplate(), kTemplateId), parent),
      m_time(seq, time, earliest, latest),
      m_value(value),
      m_kind(kind),
      m_pSeq(seq),
      m_pParent(parent),
      m_gain(0.0, -144.0, 6.0),
      m_pan(value * 200.0 - 100.0, -100.0, 100.0),
      m_percent(value * 100.0, 0.0, 100.0),
      m_sevenBit(static_cast<std::int32_t>(value * 127.0 + 0.5), 0, 127),
      m_fourteenBit(static_cast<std::int32_t>(value * 16383.0 + 0.5), 0, 16383),
      m_wheel(static_cast<std::int32_t>(value * 16383.0 + 0.5) - 8192, -8192, 8191) {
  m_gain.SetFaderPosition(value);
  AddProperty(kTimeId, &m_time);
  CProperty* field = &m_percent;
  switch (FieldKind(kind)) {
    case 0: field = &m_gain; break;
    case 1: field = &m_pan; break;
    case 3: field = &m_sevenBit; break;
    case 4: field = &m_fourteenBit; break;
    case 5: field = &m_wheel; break;
    default: break;
  }
  AddProperty(kValueId, field);
}

int CEditNodeDlg::FieldKind(int kind) { return kind == 0 || kind == 1 || (kind >= 3 && kind <= 5) ? kind : 2; }

double CEditNodeDlg::FieldValue() const {
  switch (FieldKind(m_kind)) {
    case 0: return m_gain.GetFaderPosition();
    case 1: return (m_pan.m_value + 100.0) * 0.005;
    case 3: return m_sevenBit.m_value * kSevenBitStep;
    case 4: return m_fourteenBit.m_value * kFourteenBitStep;
    case 5: return (m_wheel.m_value + 8192) * kFourteenBitStep;
    default: return m_percent.m_value * 0.01;
  }
}

INT_PTR CEditNodeDlg::DoModal() {
  m_nTimeFormat = m_time.m_mode;
  const INT_PTR result = CGenDialog::DoModal();
  if (result == IDOK) m_value = FieldValue();
  return result;
}

BOOL CEditNodeDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  if (m_nTimeFormat < 0) m_nTimeFormat = m_time.m_mode;
  if (m_nTimeFormat >= 0 && m_nTimeFormat < 4) CheckRadioButton(kMbtId, kSecondsId, kFormatButtons[m_nTimeFormat]);
  return TRUE;
}

void CEditNodeDlg::ParseTimeField() {
  CString text;
  GetDlgItemText(kTimeId, text);
  m_time.Parse(text.GetString(), m_pSeq);
}

// The time stays; only its text changes to the new form.
void CEditNodeDlg::SetTimeFormat(int mode) {
  ParseTimeField();
  m_time.m_mode = mode;
  m_nTimeFormat = mode;
  CString text;
  m_time.Format(text, m_pSeq);
  SetDlgItemText(kTimeId, text.GetString());
}

BOOL CEditNodeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  if (id == kTimeId && code == EN_KILLFOCUS) {
    ParseTimeField();
    return TRUE;
  }
  if (code == BN_CLICKED) {
    for (int mode = 0; mode < 4; ++mode) {
      if (id == kFormatButtons[mode]) {
        SetTimeFormat(mode);
        return TRUE;
      }
    }
  }
  return CGenDialog::OnCommand(wParam, lParam);
}
