// What the strips of the hardware console share: the value and button regions they paint and
// hit-test themselves, their tool tips, the level meter (a meter control or peak lights beside
// the faders) over the hardware's meter object, and the parameter write of a changed control.
#pragma once

#include <map>
#include <memory>

#include "app/controls/meterctrl.h"
#include "views/console/controls/consolecontrol.h"
#include "views/console/quadex/quadexview.h"
#include "views/console/strips/consolestrip.h"

class CQuaxStripBase : public CKorvConsoleStrip, public CMeterCtrlHost {
 public:
  CQuaxStripBase(CBaseConsoleView* view, int kind) : CKorvConsoleStrip(view, kind) {}
  ~CQuaxStripBase() override;

  int GetMeterRange() override { return m_nMeterRange; }
  int GetMeterScaleStep() override { return m_nMeterScaleStep; }
  void SetPlaybackMeterRange(int db) override;
  // Rebuilds the meters in the new mode and shows them.
  void SetPeakOnly(DWORD peakOnly) override;
  // The tip of a record or a child window.
  BOOL GetToolText(EStripControlIds id, CString& text) override;
  void OnMeterRangeChanged() override;
  IVUMeter* GetVUMeter() override;

  BOOL IsStereo() const { return m_nChannelCount == 2 ? TRUE : FALSE; }
  // Nothing while the meters are off; else the meter control (peak lights in peak-only mode) at
  // the meter rectangles.
  BOOL CreateMeters();
  void DestroyMeters();
  void PlaceMeters();

  BOOL IsRecordAvailable(EStripControlIds id) const;
  CString GetRecordText(EStripControlIds id) const;
  EStripControlIds GetSelectedRecord() const;
  CVerticalMeterCtrl* GetLevelMeter() const { return m_pMeter.get(); }
  CPeakIndicator* GetLeftPeak() const { return m_pLeftPeak.get(); }
  CPeakIndicator* GetRightPeak() const { return m_pRightPeak.get(); }
  RECT GetMeterRect() const { return m_rcMeter; }

 protected:
  ControlInfo* HitTest(POINT point) const;
  void SelectRecord(EStripControlIds id);
  void SetRecordText(EStripControlIds id, const CString& text, BOOL erase = TRUE);
  void SetAvailable(EStripControlIds id, BOOL available);
  void InvalidateRecord(EStripControlIds id, BOOL erase);
  void AddTip(EStripControlIds id, const CString& text);
  // Writes the control's value to its parameter unless it came through it.
  void WriteParameter(CKorvConsoleControl& control, int source, float value);
  void MarkModified();

  int m_nChannelCount = 1;
  IVUMeter* m_pMeterObject = nullptr;
  std::unique_ptr<CVerticalMeterCtrl> m_pMeter;
  std::unique_ptr<CPeakIndicator> m_pLeftPeak;
  std::unique_ptr<CPeakIndicator> m_pRightPeak;
  int m_nMeterRange = 60;
  int m_nMeterScaleStep = 6;
  RECT m_rcMeter{};
  RECT m_rcLeftPeak{};
  RECT m_rcRightPeak{};
  std::map<int, CString> m_tips;
};
