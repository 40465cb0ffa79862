// The now-time display of the transport window and of the position tool bar: a measure:beat:tick
// field, an hours:minutes:seconds:frames field and a slider that moves in measures.
#pragma once

#include "core/xtime.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/afxctl.h"
#include "app/controls/fakeedit.h"

class CSeq;

namespace kv::bars {

class CNowControls {
 public:
  CNowControls(UINT mbtId, UINT hmsfId) : m_mbtId(mbtId), m_hmsfId(hmsfId) {}

  // Writes both fields and moves the slider; nothing when the now time is the one last shown
  // (unless `always`).
  void ShowNow(TIME now, CSeq* seq, bool always);
  // The field texts of a now time.
  void FormatMBT(TIME now, CSeq* seq);
  void FormatHMSF(TIME now, CSeq* seq);
  // Range 1 .. limit + 1 for the sequence; `onlyWhenDiffers` leaves an equal range alone.
  void SetSliderRange(CSeq* seq, bool onlyWhenDiffers);
  void MoveSlider(CSeq* seq, TIME now);
  // Position and range 0 when not so already (no sequence).
  void ResetSlider();

  // The click on a field: an in-place edit of the now time, set inside a transport edit guard.
  static void EditNowMBT(CWnd* bar, UINT fieldId);
  static void EditNowHMSF(CWnd* bar, UINT fieldId);
  // A scroll of the slider while stopped; TRUE when the now time was set (or rewound).
  static BOOL Scroll(UINT code, UINT pos, TIME* newNow);

  CFakeEdit m_mbt;
  CFakeEdit m_hmsf;
  CSliderCtrl m_slider;
  int m_nLimit = 2;
  CString m_text;
  TIME m_lastNow = -1;

 private:
  UINT m_mbtId;
  UINT m_hmsfId;
};

}  // namespace kv::bars
