#include "settings/export/msaudiooptionsdlg.h"

#include <cstdio>

#include "app/dialogs/smalldlgs.h"
#include "platform/ui/resource.h"
#include "platform/ui/wndapi.h"

namespace {

kv::ui::DialogItemTemplate Label(const char* text, int x, int y, int cx) {
  return MakeDialogItem(static_cast<UINT>(-1), "STATIC", text, 0, x, y, cx, 10);
}
kv::ui::DialogItemTemplate Edit(int id, int x, int y, int cx, int cy = 12, DWORD extra = ES_AUTOHSCROLL) {
  return MakeDialogItem(id, "EDIT", "", extra | WS_BORDER | WS_TABSTOP, x, y, cx, cy);
}

void RegisterTemplate() {
  using D = CMSAudioOptionsDlg;
  constexpr DWORD kDrop = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
  RegisterDialogTemplateOnce(
      D::kTemplateId, "Kodierungseinstellungen für Microsoft Audio", 250, 190,
      {Label("Abtast&rate:", 7, 9, 60), MakeDialogItem(D::kRateId, "COMBOBOX", "", kDrop, 70, 7, 70, 100),
       Label("B&itrate:", 7, 27, 60), MakeDialogItem(D::kBitrateId, "COMBOBOX", "", kDrop, 70, 25, 70, 100),
       MakeDialogItem(D::kStereoId, "BUTTON", "&Stereo", BS_AUTOCHECKBOX | WS_TABSTOP, 150, 9, 60, 10),
       Label("&Titel:", 7, 47, 60), Edit(D::kTitleId, 70, 45, 173), Label("&Autor:", 7, 63, 60), Edit(D::kAuthorId, 70, 61, 173),
       Label("&Beschreibung:", 7, 79, 60), Edit(D::kDescriptionId, 70, 77, 173, 36, ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN),
       Label("&Freigabe:", 7, 119, 60), Edit(D::kRatingId, 70, 117, 173), Label("&Copyright:", 7, 135, 60),
       Edit(D::kCopyrightId, 70, 133, 173),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 132, 169, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 193, 169, 50, 14)});
}

}  // namespace

bool IsValidWmaBitrate(int b, int code, bool stereo) {
  switch (code) {
    case 8: return stereo ? (b == 12 || b == 16) : (b >= 5 && b <= 8);
    case 11: return stereo ? (b == 16 || b == 20) : (b == 8 || b == 10);
    case 16: return stereo ? (b == 16 || b == 20) : (b >= 8 && b <= 16);
    case 22: return stereo ? (b >= 20 && b <= 44) : (b >= 10 && b <= 20);
    case 32: return b == 32;
    case 44: return stereo ? (b >= 22 && b <= 128) : (b >= 16 && b <= 64);
    case 48: return stereo && b == 128;
    default: return false;
  }
}

int WmaRateOfCode(int code) {
  if (code == 11) return 11025;
  if (code == 22) return 22050;
  if (code == 44) return 44100;
  return code * 1000;
}

CMSAudioOptionsDlg::CMSAudioOptionsDlg(CWnd* parent) : CDialog((RegisterTemplate(), kTemplateId), parent) {}

void CMSAudioOptionsDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, kTitleId, m_title);
  DDX_Text(dx, kAuthorId, m_author);
  DDX_Text(dx, kDescriptionId, m_description);
  DDX_Text(dx, kRatingId, m_rating);
  DDX_Text(dx, kCopyrightId, m_copyright);
  DDX_Check(dx, kStereoId, m_stereo);
}

BOOL CMSAudioOptionsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_rates.SubclassDlgItem(kRateId, this);
  m_bitrates.SubclassDlgItem(kBitrateId, this);
  for (int code : kRateCodes) {
    char text[16];
    std::snprintf(text, sizeof text, "%d kHz", code);
    const int item = m_rates.AddString(text);
    m_rates.SetItemData(item, static_cast<DWORD_PTR>(code));
    if (code == m_rateCode) m_rates.SetCurSel(item);
  }
  FillBitrates();
  return TRUE;
}

void CMSAudioOptionsDlg::FillBitrates() {
  const bool stereo = ::SendDlgItemMessageA(m_hWnd, kStereoId, BM_GETCHECK, 0, 0) == BST_CHECKED;
  const int selected = m_rates.GetCurSel();
  if (selected >= 0) m_rateCode = static_cast<int>(m_rates.GetItemData(selected));
  m_bitrates.ResetContent();
  int keep = -1;
  for (int rate : kBitrates) {
    if (!IsValidWmaBitrate(rate, m_rateCode, stereo)) continue;
    char text[16];
    std::snprintf(text, sizeof text, "%d Kbps", rate);
    const int item = m_bitrates.AddString(text);
    m_bitrates.SetItemData(item, static_cast<DWORD_PTR>(rate));
    if (rate == m_bitRate) keep = item;
  }
  if (keep >= 0) {
    m_bitrates.SetCurSel(keep);
  } else {
    m_bitrates.SetCurSel(0);
    // An empty list answers its error value.
    m_bitRate = m_bitrates.GetCount() > 0 ? static_cast<int>(m_bitrates.GetItemData(0)) : -1;
  }
}

void CMSAudioOptionsDlg::OnBitrateChange() {
  const int selected = m_bitrates.GetCurSel();
  m_bitRate = selected >= 0 ? static_cast<int>(m_bitrates.GetItemData(selected)) : -1;
}

BOOL CMSAudioOptionsDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if ((id == kRateId && code == CBN_SELCHANGE) || (id == kStereoId && code == BN_CLICKED)) {
    FillBitrates();
    return TRUE;
  }
  if (id == kBitrateId && code == CBN_SELCHANGE) {
    OnBitrateChange();
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}
