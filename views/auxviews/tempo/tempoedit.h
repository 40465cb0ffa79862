// Tempo edits outside the drawing tools: the tempo dialog with its tap button, and a linear series
// of tempos over a time range. Tempos are hundredths of a beat per minute, 800 to 25000.
#pragma once

#include <cstdint>
#include <vector>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "core/tempomap.h"
#include "core/xtime.h"

class CKorvantaDoc;

class CTempoDlg : public CGenDialog {
 public:
  enum ETempoType { kChangeCurrent = 0, kInsertNew = 1 };
  static constexpr UINT kTemplateId = 293;
  static constexpr int kTempoId = 1420;
  static constexpr int kTapId = 1421;
  static constexpr int kChangeId = 1422;
  static constexpr int kInsertId = 1423;
  static constexpr int kTimeId = 1019;

  CTempoDlg(CProperty* tempo, CProperty* time, CPropEnum<ETempoType>* type, std::int32_t lowest, std::int32_t highest,
            CWnd* parent);
  void DoDataExchange(CDataExchange* dx) override;
  // Two clicks measure a tempo in whole beats per minute from their interval.
  void OnTapTempo();

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  DWORD m_lastTap = static_cast<DWORD>(-1);
  CProperty* m_pTempo;
  CPropEnum<ETempoType>* m_pType;
  std::int32_t m_lowest;
  std::int32_t m_highest;
};

// The tempo dialog at the now time; on OK one undoable change (type 0 changes the tempo in
// effect, 1 inserts a change at the chosen time). FALSE on Cancel, while recording, or refused.
BOOL InsertOrChangeTempo(CKorvantaDoc* doc, CTempoDlg::ETempoType type);
// The series dialog with the values of its last use; on OK `InsertTempoSeries`.
BOOL InsertSeriesOfTempos(CKorvantaDoc* doc);
// Replaces the changes from `from` to `to` (inclusive) by tempos from `begin` to `end` in steps of
// `step`, linear over the ticks, as one step "Tempi einzeichnen".
BOOL InsertTempoSeries(CKorvantaDoc* doc, TIME from, TIME to, std::int32_t begin, std::int32_t end, std::int32_t step);
// Replaces the changes from `from` to `to` (inclusive, never the first) by `adds` as one step
// "Tempi einzeichnen"; FALSE and nothing changed when it cannot be made.
BOOL ReplaceTempoRange(CKorvantaDoc* doc, TIME from, TIME to, const std::vector<TempoEntry>& adds);
