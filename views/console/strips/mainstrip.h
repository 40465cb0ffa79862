// The strip of one virtual main bus: title, effects bin (when the engine has effect masters),
// level meter or peak lamps, the interleave button, balance, volume and the output record.
// Volume, balance and the interleave button are bound to the bus's parameters; the output and
// the name are written to the audio document, the output as one undo step.
#pragma once

#include <functional>
#include <memory>

#include "app/controls/meterctrl.h"
#include "app/framework/commandids.h"
#include "views/console/controls/consolecontrol.h"
#include "views/console/controls/paintedcontrols.h"
#include "views/console/controls/patchpoint.h"
#include "views/console/strips/sections.h"
#include "views/console/strips/trackstrips.h"

class CAudDocument;
class CKorvantaDoc;
class IFxMaster;
class IVUMeter;

class CMainStrip : public CBusStrip, public CMeterCtrlHost {
 public:
  static constexpr UINT kFirstOutputCommand = kBusOutputMenuIds.first;
  static constexpr UINT kLastOutputCommand = kBusOutputMenuIds.last;

  CMainStrip(CBaseConsoleView* view, int busIndex);
  ~CMainStrip() override;

  BOOL CreateControls(BOOL withTitle) override;
  void OnUpdate(CWnd* sender, DWORD hint, DWORD parameter) override;
  void ApplyButtonState(EStripControlIds id, DWORD code) override;
  void ClearMeterPeakHold() override;
  void ResetMeters() override;
  void UpdateMeters() override;
  int GetMeterRange() override { return m_nMeterRange; }
  int GetMeterScaleStep() override { return m_meter.GetScaleStep(); }
  void SetPlaybackMeterRange(int db) override;
  void SetPlaybackMeterFlags(DWORD flags) override;
  void SetMeterEnable(DWORD flags) override;
  void RestartMeters(DWORD tap) override;
  int GetInterleaveSetting() override { return GetAutoInterleave(); }
  int GetAutoInterleave() override;
  void MoveStrip(int x, int y, BOOL resize) override;
  void UpdateTitleWidth() override;
  void SetBackgroundColor(COLORREF colour) override;
  void SetShowPlaybackMeters(DWORD show) override;
  void SetPeakOnly(DWORD peakOnly) override;
  BOOL ShowSection(DWORD which, DWORD how) override;
  BOOL FocusNext(EStripControlIds current) override;
  BOOL FocusPrevious(EStripControlIds current) override;
  void CollectContinuousControls(std::vector<CBaseConsoleControl*>& list) override;
  void CollectAllControls(std::vector<CBaseConsoleControl*>& list) override { CollectContinuousControls(list); }
  void SetIndex(int index) override;
  int GetIndex() override { return m_nStripIndex; }
  CBaseConsoleControl* GetControl(EStripControlIds id) override;
  int GetTitleHeight() override;
  BOOL RefreshControls() override;

  void OnMeterRangeChanged() override { m_nMeterRange = m_meter.GetRangeDb(); }
  IVUMeter* GetVUMeter() override;

  void SetBus(int busIndex);
  HRESULT OpenMeter();
  void CloseMeter();
  BOOL HasMeterObject() const { return m_pMeterObject != nullptr; }
  // flags bit 0: the audio document and hint 7; bit 1: the output record.
  void SetOutput(int output, DWORD flags);
  int GetOutput();
  // Chooses an output as the user does: one undo step (old and new through SetOutput).
  void ChooseOutput(int output);
  void ShowInterleave(int interleave, DWORD flags);
  void ApplyVolume(float value, DWORD flags);
  void ApplyBalance(float value, DWORD flags);
  // The output menu as it opens: "keine" and one item per output, the current one checked.
  HMENU BuildOutputMenu();
  void ShowOutputMenu();
  // The bin's request (code 0x203): the properties of its selected effect, as a main bus's.
  void OpenEffectProps();
  HRESULT BindControls();
  void AddFaderMarks();
  // "Konsole-Summenmodul %d" with the bus index.
  CString GetModuleName() const;
  CPatchPointCtrl* GetPatchPoint() override { return m_patchPoint.GetSafeHwnd() != nullptr ? &m_patchPoint : nullptr; }
  CKorvConsoleFader& GetVolumeFader() { return m_volume; }
  CKorvConsolePanFader& GetBalanceFader() { return m_balance; }
  CConsolePaintedButton& GetInterleaveButton() { return m_interleave; }
  CWnd* GetFirstFocus() const { return m_pFirstFocus; }
  CBaseSection* GetSection() const { return m_pSection.get(); }

  // The project's audio document (tests install their own finder); null without one.
  using AudioFinder = std::function<CAudDocument*(CKorvantaDoc*)>;
  static CAudDocument* AudioOf(CKorvantaDoc* doc);
  static void SetAudioFinderForTesting(AudioFinder finder);
  // The device's outputs and bus meters as the strips read them (tests install their own).
  struct Device {
    std::function<int()> outputCount;
    std::function<CString(int)> outputName;
    std::function<LONG(CAudDocument*, int, int, IVUMeter**)> meter;
  };
  static void SetDeviceForTesting(Device device);
  // The setter an output choice and its undo run: the bus's output, modified, hint 7.
  static BOOL SetBusOutput(CKorvantaDoc* doc, int bus, int output);

 protected:
  CAudDocument* GetAudioDocument();
  CKorvantaDoc* GetProject();
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKillFocus(CWnd* next);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  static BOOL HasEffectMasters(CKorvantaDoc* doc);
  void RefreshOutputText(int output);
  void SelectRecord(EStripControlIds id);

  std::unique_ptr<CBaseSection> m_pSection;
  CPatchPointCtrl m_patchPoint;
  CKorvConsoleFader m_volume;
  CKorvConsolePanFader m_balance;
  CVerticalMeterCtrl m_meter;
  CPeakIndicator m_peakLeft;
  CPeakIndicator m_peakRight;
  CConsolePaintedButton m_interleave;
  int m_nMeterRange = 60;
  int m_nMeterHeight = 108;
  IFxMaster* m_pFxMaster = nullptr;
  IVUMeter* m_pMeterObject = nullptr;
  int m_nStripIndex = -1;
};
