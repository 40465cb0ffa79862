#include "views/auxviews/meterkey/meterkeydlg.h"

#include <cstdio>

#include "app/document/korvantadoc.h"
#include "app/properties/pitchstr.h"
#include "app/selection/trkevtsel.h"
#include "app/undo/dupeswapaction.h"
#include "base/strres.h"
#include "core/seq.h"
#include "edit/transforms/dlgtemplate.h"
#include "platform/ui/app.h"
#include "platform/ui/resource.h"

namespace {

using D = CMeterKeyDlg;
using kv::ui::MakeDialogItem;

void RegisterMeterKeyStrings() {
  static const StringTableEntry kName{kv::meterkey::kIdsMeterKeyChange, "Takt-/Tonart ändern"};
  if (!kv::FindStringResource(nullptr, kName.id)) kv::RegisterStringTable(nullptr, &kName, 1);
}

UINT RegisterMeterKeyTemplate() {
  RegisterMeterKeyStrings();
  constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
  constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
  return kv::edit::RegisterModalTemplate(D::kTemplateId, "Takt- und Tonart", 196, 96, {
      MakeDialogItem(D::kMeasureLabelId, "STATIC", "In &Takt:", SS_LEFT, 8, 9, 70, 8),
      MakeDialogItem(D::kMeasureId, "EDIT", "", kEdit, 80, 7, 30, 12),
      MakeDialogItem(0xFFFF, "STATIC", "Takt", SS_LEFT, 114, 9, 20, 8),
      MakeDialogItem(0xFFFF, "STATIC", "&Schläge pro Takt:", SS_LEFT, 8, 27, 70, 8),
      MakeDialogItem(D::kBeatsId, "EDIT", "", kEdit, 80, 25, 30, 12),
      MakeDialogItem(0xFFFF, "STATIC", "&Notenwert pro Schlag:", SS_LEFT, 8, 45, 70, 8),
      MakeDialogItem(D::kBeatValueId, "COMBOBOX", "", kList, 80, 43, 30, 80),
      MakeDialogItem(0xFFFF, "STATIC", "T&onartangabe", SS_LEFT, 8, 63, 70, 8),
      MakeDialogItem(D::kKeyId, "COMBOBOX", "", kList, 80, 61, 60, 120),
      MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 144, 7, 46, 14),
      MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 144, 24, 46, 14),
      MakeDialogItem(57670, "BUTTON", "Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 144, 41, 46, 14),
  });
}

int ComboSelection(HWND dialog, int id) {
  return static_cast<int>(::SendMessageA(::GetDlgItem(dialog, id), CB_GETCURSEL, 0, 0));
}

}  // namespace

CMeterKeyDlg::CMeterKeyDlg(MeterKeyEntry& entry, BOOL measureEditable, bool* meterChanged, bool* keyChanged,
                           CWnd* parent)
    : CGenDialog(RegisterMeterKeyTemplate(), parent),
      m_entry(entry),
      m_bMeasureEditable(measureEditable),
      m_pMeterChanged(meterChanged),
      m_pKeyChanged(keyChanged),
      m_measure(entry.measure, 1, 2147483647),
      m_beats(entry.beatsPerMeasure, 1, 99) {
  AddProperty(kMeasureId, &m_measure);
  AddProperty(kBeatsId, &m_beats);
}

BOOL CMeterKeyDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  HWND values = ::GetDlgItem(m_hWnd, kBeatValueId);
  for (int i = 0; i < 6; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%d", 1 << i);
    ::SendMessageA(values, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  ::SendMessageA(values, CB_SETCURSEL, static_cast<WPARAM>(m_entry.beatValueExponent), 0);
  HWND keys = ::GetDlgItem(m_hWnd, kKeyId);
  for (int key = -7; key <= 7; ++key) {
    char name[64];
    GetPitchStr().GetKeySigName(key, name, sizeof name);
    ::SendMessageA(keys, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  ::SendMessageA(keys, CB_SETCURSEL, static_cast<WPARAM>(m_entry.keySignature + 7), 0);
  if (!m_bMeasureEditable) {
    ::EnableWindow(::GetDlgItem(m_hWnd, kMeasureId), FALSE);
    ::EnableWindow(::GetDlgItem(m_hWnd, kMeasureLabelId), FALSE);
    ::SetFocus(::GetDlgItem(m_hWnd, kBeatsId));
    return FALSE;
  }
  return TRUE;
}

void CMeterKeyDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  if (!dx->m_bSaveAndValidate) return;
  const int exponent = ComboSelection(m_hWnd, kBeatValueId);
  const int key = ComboSelection(m_hWnd, kKeyId) - 7;
  const std::int32_t measure = m_measure.m_value;
  const std::int32_t beats = m_beats.m_value;
  if (m_pMeterChanged != nullptr) {
    *m_pMeterChanged =
        measure != m_entry.measure || beats != m_entry.beatsPerMeasure || exponent != m_entry.beatValueExponent;
  }
  if (exponent >= 0) m_entry.beatValueExponent = exponent;
  m_entry.beatsPerMeasure = beats;
  if (m_pKeyChanged != nullptr) *m_pKeyChanged = measure != m_entry.measure || key != m_entry.keySignature;
  m_entry.measure = measure;
  if (key >= -7) m_entry.keySignature = key;
}

namespace kv::meterkey {

bool EditMeterMap(CKorvantaDoc* doc, const std::function<bool(CMeterMap&)>& edit) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  CDocSelection* holder = doc != nullptr ? doc->GetDocSelection() : nullptr;
  if (seq == nullptr || holder == nullptr) return false;
  RegisterMeterKeyStrings();
  CMeterMap* map = nullptr;
  CUndoDupeAndSwap* step = CUndoDupeAndSwap::CreateForMeterMap(kIdsMeterKeyChange, holder->GetSelection(), seq, &map);
  if (step == nullptr) return false;
  if (map == nullptr || !edit(*map)) {
    delete step;
    return false;
  }
  // A refused commit deletes the step itself.
  return step->Commit() != FALSE;
}

CString LineText(const MeterKeyEntry& entry) {
  char name[64];
  GetPitchStr().GetKeySigName(entry.keySignature, name, sizeof name);
  char text[64];
  std::snprintf(text, sizeof text, "%5u\t%2d/%2d\t%.32s", static_cast<unsigned>(entry.measure), entry.beatsPerMeasure,
                1 << (entry.beatValueExponent & 31), name);
  return CString(text);
}

}  // namespace kv::meterkey

BOOL InsertMeterKeyChange(CKorvantaDoc* doc) {
  CSeq* seq = doc != nullptr ? doc->GetSeq() : nullptr;
  CMeterMap* meters = seq != nullptr ? seq->GetMeterMap() : nullptr;
  if (meters == nullptr || meters->GetCount() < 1) return FALSE;
  MeterKeyEntry entry = meters->GetEntry(meters->FindIndexAtTick(seq->GetNow()));
  bool meterChanged = false, keyChanged = false;
  CMeterKeyDlg dialog(entry, TRUE, &meterChanged, &keyChanged, AfxGetMainWnd());
  if (dialog.DoModal() != IDOK) return FALSE;
  return kv::meterkey::EditMeterMap(doc, [&](CMeterMap& map) { return map.AddMeter(entry) != 0; }) ? TRUE : FALSE;
}
