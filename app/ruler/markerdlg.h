// The marker dialog "Markierung": name, lock to SMPTE time, time and the pitch for groove clips of
// one marker, edited before the caller adds or changes it.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/properties/textprops.h"
#include "app/properties/timeprops.h"
#include "core/markermap.h"

class CSeq;

class CMarkerDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 258;
  enum : int { kNameId = 1044, kLockId = 1277, kTimeId = 1019, kPitchId = 2016 };
  // The pitch list: "<Keine Tonhöhe>" and the twelve names from A.
  static constexpr int kPitchEntries = 13;

  CMarkerDlg(CSeq* seq, const Marker& marker, CWnd* parent);
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  // The fields read and show their times through the marker's own sequence.
  CSeq* GetBoundSeq() override { return m_pSeq != nullptr ? m_pSeq : CGenDialog::GetBoundSeq(); }

  CPropText m_name;
  CPropBool m_lock;
  CPropXTime m_time;
  int m_nPitchIndex;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  CSeq* m_pSeq;
};

// The dialog for the marker; on OK the record takes the name, the lock (time format 1 or 0), the
// pitch and the time in its new format. The marker map is not changed: the caller applies it.
BOOL EditMarkerWithDialog(CSeq* seq, Marker& marker);

constexpr unsigned kMarkerDlgTemplateId = CMarkerDlg::kTemplateId;
constexpr int kMarkerDlgNameId = CMarkerDlg::kNameId;

// A marker at the now time of the active sequence (musical, no pitch): while stopped through the
// dialog (Cancel adds nothing), while playing with the map's next automatic name. FALSE when
// nothing was added.
BOOL InsertMarkerAtNow();
// The same for a copy of `base` at a time of the sequence.
BOOL InsertMarkerAt(CSeq* seq, const Marker& base, LONGLONG uticks);
