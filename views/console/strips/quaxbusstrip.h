// The strip of one bus of the outside hardware mixer: the bus's effects patch point, mute and
// phase, an attenuation fader, one volume fader (mono) or a left and a right one (stereo, whose
// difference is the bus's pan) and a level meter. Every change goes to the hardware at once and
// to the control's parameter; the strip keeps no copy of the mixer's state.
#pragma once

#include <memory>

#include "views/console/controls/consolecontrol.h"
#include "views/console/controls/paintedcontrols.h"
#include "views/console/quadex/quadexview.h"
#include "views/console/strips/quaxstrip.h"
#include "views/console/strips/sections.h"

class CConsoleQuaxBusBase : public CQuaxStripBase {
 public:
  // The apply flags: bit 0 to the hardware, bit 1 shown.
  static constexpr DWORD kToHardware = 1;
  static constexpr DWORD kShow = 2;

  CConsoleQuaxBusBase(CBaseConsoleView* view, IQuaxSystem* system, int stripIndex);
  ~CConsoleQuaxBusBase() override;

  // The base's creation, then the controls under the bus's name.
  BOOL CreateControls(BOOL withTitle) override;
  void UpdateMeters() override;
  void MoveStrip(int x, int y, BOOL resize) override;
  BOOL ShowSection(DWORD, DWORD) override { return TRUE; }
  BOOL FocusNext(EStripControlIds current) override;
  BOOL FocusPrevious(EStripControlIds current) override;
  void CollectContinuousControls(std::vector<CBaseConsoleControl*>& list) override;
  void CollectAllControls(std::vector<CBaseConsoleControl*>&) override {}
  // Every control reads the hardware again.
  BOOL RefreshControls() override;
  // The strip number is also the first field of the three faders' control identity.
  void SetIndex(int index) override;
  int GetIndex() override { return m_nStrip; }
  int GetModelIndex() override { return m_nStripIndex; }
  CBaseConsoleControl* GetControl(EStripControlIds id) override;
  int GetTitleHeight() override { return 200; }

  // The bus's name and id; with a reference, null without.
  virtual IQuaxNamed* GetNamedObject() = 0;
  BOOL BuildControls(const CString& name);
  HRESULT ConnectControls();
  // Source 2: the user through the strip; 3: from outside (automation, remote control), which
  // leaves the control where it is.
  BOOL SetVolumes(int source, float positionLeft, float positionRight, DWORD flags);
  BOOL SetAttenuation(int source, float position, DWORD flags);
  BOOL SetMute(int source, int value, DWORD flags);
  BOOL SetPhase(int source, int value, DWORD flags);
  void LayoutWidth();

  // ---- for the view and tests ----
  CKorvConsoleFader& GetLeftFader() { return m_volumeLeft; }
  CKorvConsoleFader& GetRightFader() { return m_volumeRight; }
  CKorvConsoleZoomFader& GetAttenuationFader() { return m_attenuation; }
  CConsolePaintedButton& GetMuteButton() { return m_mute; }
  CConsolePaintedButton& GetPhaseButton() { return m_phase; }
  CPatchPointCtrlEx& GetBusPatchPoint() { return m_patchPoint; }
  IQuaxBus* GetBus() const { return m_pBus; }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnPaint();
  DECLARE_MESSAGE_MAP()

 public:
  virtual void OnRButtonDown(UINT flags, CPoint point);
  virtual void OnLButtonDown(UINT flags, CPoint point);
  virtual void OnLButtonUp(UINT flags, CPoint point);
  virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);
  virtual void OnKeyUp(UINT key, UINT repeat, UINT flags);
  virtual void OnKillFocus(CWnd* next);

 protected:
  IQuaxSystem* m_pSystem = nullptr;
  IQuaxBus* m_pBus = nullptr;
  CPatchPointCtrlEx m_patchPoint;
  CQuadexConsoleView* m_pQuadexView;

 private:
  void ApplyFaders(int source);
  void ToggleButton(EStripControlIds id);
  BOOL HandleFader(CKorvConsoleControl& control, CWnd& window, UINT code, bool volume);
  // The fader positions of volume and pan by the balance rule.
  void BalancePositions(float volume, float pan, float minimum, float maximum, float* left, float* right) const;

  IQuaxEnum* m_pOutputs = nullptr;
  CBitmap* m_pFaderBacking = nullptr;
  CKorvConsoleFader m_volumeLeft;
  CKorvConsoleFader m_volumeRight;
  CKorvConsoleZoomFader m_attenuation;
  CConsolePaintedButton m_mute;
  CConsolePaintedButton m_phase;
  std::unique_ptr<CMutePhaseSection> m_pButtonSection;
  std::unique_ptr<CBaseSection> m_pPatchSection;
  CString m_strBus;
  int m_nStripIndex;
  int m_nStrip = -1;
};

class CConsoleQuaxBusStrip final : public CConsoleQuaxBusBase {
 public:
  // The bus object as the system's enumerator gave it; the strip asks it for the bus interface.
  CConsoleQuaxBusStrip(CBaseConsoleView* view, IUnknown* busObject, IQuaxSystem* system, int stripIndex);
  ~CConsoleQuaxBusStrip() override;
  IQuaxNamed* GetNamedObject() override;
  // 2 for a stereo bus; 0 when the bus does not say.
  int GetChannelCount();
  int GetMuteState();
  int GetPhaseState();

 private:
  IUnknown* m_pBusObject = nullptr;
};
