#include "edit/audio/pitchdetect.h"

#include <cstdlib>
#include <cstring>

#include "app/dialogs/smalldlgs.h"
#include "edit/audio/presetrows.h"
#include "edit/transforms/notevalues.h"
#include "platform/com/stream.h"
#include "platform/ui/resource.h"

namespace {

using kv::ui::MakeDialogItem;

UINT RegisterTemplate() {
  using D = CDetectPitchDlg;
  if (kv::ui::FindDialogTemplate(nullptr, MAKEINTRESOURCEA(D::kTemplateId)) == nullptr) {
    kv::ui::DialogTemplate t;
    t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    t.caption = "Tonhöhenerkennung";
    t.cx = 220, t.cy = 110;
    constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    t.items = {MakeDialogItem(0xFFFF, "STATIC", "&Tonhöhenbereich:", SS_LEFT, 7, 9, 80, 9),
               MakeDialogItem(D::kLowestId, "EDIT", "", kEdit, 90, 7, 40, 12),
               MakeDialogItem(0xFFFF, "STATIC", "&bis", SS_LEFT, 135, 9, 15, 9),
               MakeDialogItem(D::kHighestId, "EDIT", "", kEdit, 152, 7, 40, 12),
               MakeDialogItem(0xFFFF, "STATIC", "&Schwellwert (%):", SS_LEFT, 7, 25, 80, 9),
               MakeDialogItem(D::kThresholdId, "EDIT", "", kEdit, 90, 23, 40, 12),
               MakeDialogItem(0xFFFF, "STATIC", "&Minimale Dauer:", SS_LEFT, 7, 41, 80, 9),
               MakeDialogItem(D::kDurationComboId, "COMBOBOX", "", CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP, 90, 39, 80, 120),
               MakeDialogItem(0xFFFF, "STATIC", "B&eugungsbereich:", SS_LEFT, 7, 57, 80, 9),
               MakeDialogItem(D::kBendRangeId, "EDIT", "", kEdit, 90, 55, 40, 12),
               MakeDialogItem(0xFFFF, "STATIC", "&Wheel-Event-Abstand:", SS_LEFT, 7, 73, 80, 9),
               MakeDialogItem(D::kWheelSpacingId, "EDIT", "", kEdit, 90, 71, 40, 12),
               MakeDialogItem(0xFFFF, "STATIC", "&Zielspur:", SS_LEFT, 7, 89, 80, 9),
               MakeDialogItem(D::kDestinationId, "EDIT", "", kEdit, 90, 87, 40, 12)};
    kv::ui::RegisterDialogTemplate(nullptr, D::kTemplateId, std::move(t));
  }
  return D::kTemplateId;
}

}  // namespace

PitchDetectSettings& PitchDetectProps() {
  static PitchDetectSettings settings;
  return settings;
}

CDetectPitchDlg::CDetectPitchDlg(PitchDetectSettings* s) : CGenPropertyPage(RegisterTemplate()), m_pSettings(s) {
  AddProperty(kLowestId, &s->lowestPitch);
  AddProperty(kHighestId, &s->highestPitch);
  AddProperty(kThresholdId, &s->threshold);
  // Listed for the presets; the page itself exchanges the combo.
  AddProperty(-1, &s->minimumDuration);
  AddProperty(kBendRangeId, &s->bendRange);
  AddProperty(kWheelSpacingId, &s->wheelSpacing);
  AddProperty(kDestinationId, &s->destinationTrack);
}

int CDetectPitchDlg::DurationFromText(const char* text) {
  if (text == nullptr) return 1;
  if (const int divisor = FindNoteValueDivisor(text)) return QuantizeNoteValueTable::kWholeNote / divisor;
  const long value = std::strtol(text, nullptr, 10);
  return value < 2 ? 1 : static_cast<int>(std::min<long>(value, 32767));
}

CString CDetectPitchDlg::DurationText(int ticks) {
  for (int i = 0; i < NoteValueCount(); ++i) {
    if (QuantizeNoteValueTable::kWholeNote / GetNoteValueDivisor(i) == ticks) {
      char name[80];
      LoadNoteValueName(i, name, sizeof name);
      return CString(name);
    }
  }
  CString text;
  text.Format("%d", ticks);
  return text;
}

BOOL CDetectPitchDlg::OnInitDialog() {
  const BOOL result = CGenPropertyPage::OnInitDialog();
  m_duration.ResetContent();
  for (int i = 0; i < NoteValueCount(); ++i) {
    char name[80];
    LoadNoteValueName(i, name, sizeof name);
    m_duration.AddString(name);
  }
  m_duration.SetWindowText(DurationText(m_pSettings->minimumDuration.m_value).GetString());
  return result;
}

void CDetectPitchDlg::DoDataExchange(CDataExchange* dx) {
  CGenPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, kDurationComboId, m_duration);
  if (m_duration.m_hWnd == nullptr) return;
  if (dx->m_bSaveAndValidate) {
    CString text;
    m_duration.GetWindowText(text);
    m_pSettings->minimumDuration.m_value = DurationFromText(text.GetString());
  } else {
    m_duration.SetWindowText(DurationText(m_pSettings->minimumDuration.m_value).GetString());
  }
}

BOOL ConvertPitchDetectPreset(const void* block, LONG_PTR bytes, IStream* stream) {
  std::int32_t rows[7][5] = {{1325, 5, 45, 0, 127}, {1326, 5, 93, 0, 127}, {1211, 1, 85, 0, 100},
                             {1327, 21, 15, 0, 0},   {1328, 1, 2, 1, 24},   {1329, 1, 1, 1, 32767},
                             {1021, 1, -1, 1, 2048}};
  kv::edit::CopyPresetRows(rows, block, bytes);
  PitchDetectSettings& s = PitchDetectProps();
  s.lowestPitch.m_value = std::clamp(rows[0][2], 0, 127);
  s.highestPitch.m_value = std::clamp(rows[1][2], 0, 127);
  kv::edit::StoreInRange(s.threshold, rows[2][2]);
  kv::edit::StoreInRange(s.minimumDuration, rows[3][2]);
  kv::edit::StoreInRange(s.bendRange, rows[4][2]);
  kv::edit::StoreInRange(s.wheelSpacing, rows[5][2]);
  kv::edit::StoreInRange(s.destinationTrack, rows[6][2]);
  CDetectPitchDlg page(&s);
  return stream != nullptr && SUCCEEDED(page.Save(stream, FALSE)) ? TRUE : FALSE;
}
