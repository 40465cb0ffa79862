// The dialog of one meter and key change, and the edits of the meter map that it serves: each
// works on a snapshot of the time server and is swapped in as one undoable step.
#pragma once

#include <functional>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "core/metermap.h"

class CKorvantaDoc;

class CMeterKeyDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 431;
  static constexpr int kMeasureLabelId = 1698;
  static constexpr int kMeasureId = 1278;
  static constexpr int kBeatsId = 1279;
  static constexpr int kBeatValueId = 1280;
  static constexpr int kKeyId = 1281;

  CMeterKeyDlg(MeterKeyEntry& entry, BOOL measureEditable, bool* meterChanged, bool* keyChanged, CWnd* parent);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  MeterKeyEntry& m_entry;
  BOOL m_bMeasureEditable;
  bool* m_pMeterChanged;
  bool* m_pKeyChanged;
  CPropInt m_measure;
  CPropInt m_beats;
};

namespace kv::meterkey {
// The undo step's name.
constexpr UINT kIdsMeterKeyChange = 16881;
// One step "Takt-/Tonart ändern": `edit` changes the snapshot's meter map; false when the step
// cannot be made, the edit refuses or the commit fails (the project then stays as it was).
bool EditMeterMap(CKorvantaDoc* doc, const std::function<bool(CMeterMap&)>& edit);
// The line of change `index`: "%5u\t%2d/%2d\t%s" (measure, beats, denominator, key name).
CString LineText(const MeterKeyEntry& entry);
}  // namespace kv::meterkey

// The document command "Ta&kt/Tonartwechsel...": the change in effect at the now time in the
// dialog with the measure editable; on OK it is added (replacing a change at the same measure).
// Failures are silent.
BOOL InsertMeterKeyChange(CKorvantaDoc* doc);
