#include "edit/transforms/quantize.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/metermap.h"
#include "core/seq.h"
#include "edit/transforms/notevalues.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"

namespace {

using kv::ui::MakeDialogItem;
using D = CEditQuantizeDlg;

constexpr LONGLONG kMaxTick = 2147483647;

LONGLONG MeasureStart(const CMeterMap* meters, LONGLONG t) {
  if (meters == nullptr) return 0;
  if (t >= 0) {
    int measure = 1, beat = 1, tick = 0;
    meters->TicksToMBT(static_cast<TIME>(t), &measure, &beat, &tick);
    TIME start = 0;
    meters->MBTToTicks(&start, measure, 1, 0);
    return start;
  }
  TIME first = 0;
  meters->MBTToTicks(&first, 2, 1, 0);
  return first == 0 ? 0 : (t / first - 1) * first;
}

UINT RegisterQuantizeTemplate() {
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(D::kTemplateId)) == nullptr) {
    constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
    kv::ui::DialogTemplate t;
    t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    t.caption = "Quantisieren";
    t.cx = 230, t.cy = 130;
    t.items = {
        MakeDialogItem(0xFFFF, "STATIC", "&Auflösung:", SS_LEFT, 7, 9, 60, 9),
        MakeDialogItem(D::kResolutionId, "COMBOBOX", "", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 70, 7,
                       100, 120),
        MakeDialogItem(D::kStartTimesId, "BUTTON", "&Startzeiten", kCheck, 7, 27, 100, 10),
        MakeDialogItem(D::kDurationsId, "BUTTON", "&Tondauern", kCheck, 7, 41, 100, 10),
        MakeDialogItem(D::kNotesOnlyId, "BUTTON", "&Nur Noten, Gesangstext und Audio", kCheck, 7, 55, 160, 10),
        MakeDialogItem(0xFFFF, "STATIC", "&Genauigkeit:", SS_LEFT, 7, 73, 60, 9),
        MakeDialogItem(D::kStrengthId, "EDIT", "", kEdit, 70, 71, 40, 13),
        MakeDialogItem(0xFFFF, "STATIC", "Sw&ing:", SS_LEFT, 120, 73, 40, 9),
        MakeDialogItem(D::kSwingId, "EDIT", "", kEdit, 165, 71, 40, 13),
        MakeDialogItem(0xFFFF, "STATIC", "&Fenster:", SS_LEFT, 7, 91, 60, 9),
        MakeDialogItem(D::kWindowId, "EDIT", "", kEdit, 70, 89, 40, 13),
        MakeDialogItem(0xFFFF, "STATIC", "&Versatz:", SS_LEFT, 120, 91, 40, 9),
        MakeDialogItem(D::kOffsetId, "EDIT", "", kEdit, 165, 89, 40, 13),
    };
    kv::ui::RegisterDialogTemplate(nullptr, D::kTemplateId, std::move(t));
  }
  return D::kTemplateId;
}

}  // namespace

QuantizeParamBlock& QuantizeParams() {
  static QuantizeParamBlock params;
  return params;
}

bool QuantizeToResolution(CSeq* seq, LONG* time, LONG resolution, LONG strength, LONG* next) {
  const LONGLONG t = *time;
  const LONGLONG r = std::max<LONG>(resolution, 1);
  const LONGLONG base = MeasureStart(seq != nullptr ? seq->GetMeterMap() : nullptr, t);
  LONGLONG steps = (t - base) / r;
  if ((t - base) % r < 0) --steps;
  const LONGLONG lower = base + steps * r;
  const LONGLONG upper = lower + r;
  const LONGLONG target = t - lower < upper - t ? lower : upper;
  if (next != nullptr) *next = static_cast<LONG>(std::clamp<LONGLONG>(target + r, INT32_MIN, INT32_MAX));
  LONGLONG moved = t;
  if (strength >= 100) {
    moved = target;
  } else if (strength != 0) {
    moved = t + (target - t) * strength / 100;
  }
  *time = static_cast<LONG>(std::clamp<LONGLONG>(moved, 0, kMaxTick));
  return true;
}

CEditQuantizeDlg::CEditQuantizeDlg(QuantizeParamBlock* params)
    : CGenPropertyPage(RegisterQuantizeTemplate()), m_pParams(params) {
  AddProperty(-1, &params->resolution);
  AddProperty(kStrengthId, &params->strength);
  AddProperty(kStartTimesId, &params->startTimes);
  AddProperty(kDurationsId, &params->durations);
  AddProperty(kSwingId, &params->swing);
  AddProperty(kWindowId, &params->window);
  AddProperty(kOffsetId, &params->offset);
  AddProperty(kNotesOnlyId, &params->notesOnly);
  AddProperty(-1, &params->spare);
}

BOOL CEditQuantizeDlg::OnInitDialog() {
  CGenPropertyPage::OnInitDialog();
  LoadResolution();
  if (CWnd* swing = GetDlgItem(kSwingId)) swing->EnableWindow(FALSE);
  return TRUE;
}

void ShowResolutionChoice(CWnd* page, int comboId, int resolution) {
  page->SendDlgItemMessage(comboId, CB_RESETCONTENT);
  int chosen = -1;
  for (int i = 0; i < NoteValueCount(); ++i) {
    char name[80];
    LoadNoteValueName(i, name, sizeof name);
    page->SendDlgItemMessage(comboId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    if (chosen < 0 && QuantizeNoteValueTable::kWholeNote / GetNoteValueDivisor(i) == resolution) chosen = i;
  }
  if (chosen >= 0) {
    page->SendDlgItemMessage(comboId, CB_SETCURSEL, static_cast<WPARAM>(chosen));
  } else {
    CString text;
    text.Format("%d", resolution);
    page->SetDlgItemText(comboId, text.GetString());
  }
}

int ReadResolutionChoice(CWnd* page, int comboId) {
  char text[65] = {};
  page->GetDlgItemText(comboId, text, sizeof text);
  if (const int divisor = FindNoteValueDivisor(text); divisor != 0) return QuantizeNoteValueTable::kWholeNote / divisor;
  const long value = std::strtol(text, nullptr, 10);
  if (value < 1) {
    page->SetDlgItemText(comboId, "1");
    AfxMessageBox("Illegal value. Changed to 1", MB_OK);
    return 1;
  }
  return static_cast<int>(std::min<long>(value, INT32_MAX));
}

void CEditQuantizeDlg::LoadResolution() {
  if (m_pParams->resolution.m_value == 0) m_pParams->resolution.m_value = 240;
  ShowResolutionChoice(this, kResolutionId, m_pParams->resolution.m_value);
  UpdateOkButton();
}

void CEditQuantizeDlg::DoDataExchange(CDataExchange* dx) {
  CGenPropertyPage::DoDataExchange(dx);
  if (GetDlgItem(kResolutionId) == nullptr) return;
  if (!dx->m_bSaveAndValidate) {
    LoadResolution();
    return;
  }
  m_pParams->resolution.m_value = ReadResolutionChoice(this, kResolutionId);
}

void CEditQuantizeDlg::UpdateOkButton() {
  CWnd* ok = nullptr;
  for (CWnd* up = GetParent(); up != nullptr && ok == nullptr; up = up->GetParent()) ok = up->GetDlgItem(IDOK);
  if (ok == nullptr) return;
  ok->EnableWindow(IsDlgButtonChecked(kStartTimesId) == BST_CHECKED || IsDlgButtonChecked(kDurationsId) == BST_CHECKED);
}

BOOL CEditQuantizeDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED && (id == kStartTimesId || id == kDurationsId)) {
    const BOOL result = CGenPropertyPage::OnCommand(wParam, lParam);
    UpdateOkButton();
    return result;
  }
  return CGenPropertyPage::OnCommand(wParam, lParam);
}
