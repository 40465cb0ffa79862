// The strip of one input channel of the outside hardware mixer. Nothing it shows belongs to the
// project: every value (input, effects, the send of the chosen bus, mute, phase, pan, trim,
// volume) is read from the hardware channel and written back to it, and to the control's
// parameter so that it can be automated; a change marks the project modified and is no undo
// step. Solo is carried out as mute of the other channels together with the console view.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/controls/meterctrl.h"
#include "app/framework/commandids.h"
#include "views/console/controls/consolecontrol.h"
#include "views/console/controls/paintedcontrols.h"
#include "views/console/quadex/quadexview.h"
#include "views/console/strips/quaxstrip.h"
#include "views/console/strips/sections.h"

class CConsoleChannelStrip : public CQuaxStripBase {
 public:
  // The ids of the two popup menus' items.
  static constexpr UINT kFirstInputCommand = kChannelInputMenuIds.first;
  static constexpr UINT kLastInputCommand = kChannelInputMenuIds.last;
  static constexpr UINT kFirstSendCommand = kChannelSendMenuIds.first;
  static constexpr UINT kLastSendCommand = kChannelSendMenuIds.last;
  // The apply flags: bit 0 to the hardware, the parameter and the modified flag; bit 1 shown.
  static constexpr DWORD kToHardware = 1;
  static constexpr DWORD kShow = 2;

  // The shared channel pictures, in loading order.
  enum ChannelBitmap : int {
    kQSoloOn,
    kQSoloOff,
    kQPhaseOn,
    kQPhaseOff,
    kQMuteOn,
    kQMuteOff,
    kQSendMuteOff,
    kQSendMuteOn,
    kQSendPre,
    kQSendPost,
    kChannelBitmapCount
  };

  CConsoleChannelStrip(CQuadexConsoleView* view, IUnknown* system, IQuaxChannel* channel, int channelIndex);
  ~CConsoleChannelStrip() override;

  BOOL CreateControls(BOOL withTitle) override;
  void OnUpdate(CWnd* sender, DWORD hint, DWORD parameter) override;
  void ApplyButtonState(EStripControlIds id, DWORD flags) override;
  void UpdateMeters() override;
  void MoveStrip(int x, int y, BOOL resize) override;
  void UpdateTitleWidth() override;
  BOOL ShowSection(DWORD, DWORD) override { return TRUE; }
  void FocusStrip(BOOL first) override;
  BOOL FocusNext(EStripControlIds current) override;
  BOOL FocusPrevious(EStripControlIds current) override;
  // Moves the focus to the window, else selects the record; FALSE when it leaves the strip.
  BOOL TakeFocusStep(CWnd* window, EStripControlIds record, bool leave);
  void CollectContinuousControls(std::vector<CBaseConsoleControl*>& list) override;
  void CollectAllControls(std::vector<CBaseConsoleControl*>&) override {}
  BOOL RefreshControls() override;
  void SetIndex(int index) override { m_nStripIndex = index; }
  int GetIndex() override { return m_nStripIndex; }
  int GetModelIndex() override { return m_nChannelIndex; }
  CBaseConsoleControl* GetControl(EStripControlIds id) override;
  DWORD GetControlFlags(EStripControlIds) override { return 0; }
  int GetTitleHeight() override { return 200; }
  HRESULT RefreshBoundControls() { return E_NOTIMPL; }



  // ---- values ----
  BOOL ApplyVolume(EStripControlIds record, int source, CKorvConsoleControl* fader, float position, DWORD flags);
  BOOL ApplyPan(int source, const float* position, DWORD flags);
  BOOL ApplyTrim(int source, float position, DWORD flags);
  BOOL ApplyMute(int source, int state, DWORD flags);
  BOOL ApplyPhase(int source, int state, DWORD flags);
  void ApplySolo(int source, int state, DWORD flags);
  BOOL ApplySendPrePost(int source, int state, DWORD flags);
  BOOL ApplySendMute(int source, int state, DWORD flags);
  BOOL ApplySendPan(int source, const float* position, DWORD flags);
  BOOL ApplySendLevel(int source, float position, DWORD flags);
  BOOL ApplyInput(IUnknown* input, DWORD flags);
  BOOL OnVolumeNotify(UINT code);
  BOOL OnPanNotify(UINT code);
  BOOL OnTrimNotify(UINT code);
  BOOL OnSendPanNotify(UINT code);
  BOOL OnSendLevelNotify(UINT code);
  void ShowCurrentSend();
  void SelectPreviousSend();
  void SelectNextSend();
  void OnSendMenuCommand(UINT id);
  void OnInputMenuCommand(UINT id);
  void SelectPreviousInput();
  void SelectNextInput();
  // The solo button was clicked (source 2) or its parameter changed it (source 3).
  void ToggleSolo(int source);
  void OnSoloStateChanged(BOOL anySolo, CConsoleChannelStrip* source);
  HRESULT BindControls();

  // ---- menus ----
  // Built as they open; the items of the input menu in byte order of their names.
  HMENU BuildInputMenu();
  HMENU BuildSendMenu();
  void ShowInputMenu();
  void ShowSendMenu();

  // ---- for the view and tests ----
  BOOL GetSolo() const { return m_bSolo; }
  BOOL GetSavedMute() const { return m_bSavedMute; }
  int GetCurrentSend() const { return m_nCurrentSend; }
  int GetSendBusCount() const { return static_cast<int>(m_sendBuses.size()); }
  CKorvConsoleFader& GetVolumeFader() { return m_volume; }
  CKorvConsoleZoomFader& GetPanFader() { return m_pan; }
  CKorvConsoleZoomFader& GetTrimFader() { return m_trim; }
  CKorvConsoleZoomFader& GetSendPanFader() { return m_sendPan; }
  CKorvConsoleZoomFader& GetSendLevelFader() { return m_sendLevel; }
  CConsolePaintedButton& GetMuteButton() { return m_mute; }
  CConsolePaintedButton& GetSoloButton() { return m_solo; }
  CConsolePaintedButton& GetPhaseButton() { return m_phase; }
  CConsolePaintedButton& GetSendPrePostButton() { return m_sendPrePost; }
  CConsolePaintedButton& GetSendMuteButton() { return m_sendMute; }
  CPatchPointCtrlEx& GetEffectsList() { return m_patchPoint; }
  // The picture a drawn button shows now (null without one).
  HBITMAP GetRecordBitmap(EStripControlIds id);

  // Process-wide: the ten pictures, loaded with the first channel strip, freed with the last.
  static void LoadChannelButtonBitmaps(BOOL lowColour);
  static void FreeChannelButtonBitmaps();
  static HBITMAP GetChannelBitmap(ChannelBitmap which);
  static int LivingChannelStripsForTesting();
  static int BitmapLoadsForTesting();
  // The display's colour count that the next first strip reads (0: the display's own).
  static void SetColourCountForTesting(DWORD colours);
  // The popup menus are shown through this (tests choose from them); the answer is the chosen id
  // or 0.
  using TrackFn = UINT (*)(HMENU menu, int x, int y, CWnd* owner);
  static void SetMenuTrackerForTesting(TrackFn track);

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnPaint();
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 public:
  virtual void OnRightButton(UINT flags, int x, int y);
  virtual void OnLButtonDown(UINT flags, CPoint point);
  virtual void OnLButtonUp(UINT flags, CPoint point);
  virtual void OnKeyDown(UINT key, UINT repeat, UINT flags);
  virtual void OnKeyUp(UINT key, UINT repeat, UINT flags);
  virtual void OnKillFocus(CWnd* next);

 private:
  CQuadexConsoleView* QuadexView() const { return m_pQuadexView; }
  IQuaxBus* CurrentBus() const;
  BOOL ToggleButton(EStripControlIds id);
  // The zoom fader's setting as the strip makes them.
  void SetupZoomFader(CKorvConsoleZoomFader& fader, EStripControlIds id, const CString& name, const char* caption, float minimum,
                      float maximum, float defaultValue, BOOL bipolar);
  void SetEndMarks(CKorvConsoleZoomFader& fader, float minimum, float maximum);
  BOOL HandleFaderNotify(CKorvConsoleControl& control, CWnd& window, UINT code, bool volume);
  void ApplyFader(CKorvConsoleControl& control, int source);
  // The named inputs in the hardware's order, each with a reference.
  std::vector<IUnknown*> NamedInputs(IQuaxInputSelect* select);
  void ReleaseInputs();
  // To the named input before (-1) or after (+1) the current one, in the hardware's order.
  void StepInput(int step);
  // The button section's cells into the mute, phase and solo records.
  void TakeButtonCells();
  // The value records under the send and the pan sections' faders.
  void TakeLabels();
  void TrackMenu(HMENU menu, EStripControlIds record);
  void ShowTouch(EStripControlIds id);

  IQuaxChannel* m_pChannel = nullptr;
  IUnknown* m_pSystem = nullptr;
  // Whether the constructor took the channel, the system and the shared pictures.
  BOOL m_bHolds = FALSE;
  std::vector<IQuaxBus*> m_sendBuses;
  int m_nCurrentSend = -1;
  CBitmap* m_pFaderBacking = nullptr;
  CPatchPointCtrlEx m_patchPoint;
  std::unique_ptr<CBaseSection> m_pPatchSection;
  CConsolePaintedButton m_sendPrePost;
  CConsolePaintedButton m_sendMute;
  CKorvConsoleZoomFader m_sendPan;
  CKorvConsoleZoomFader m_sendLevel;
  std::unique_ptr<CZoomFaderLabelPairSection> m_pSendSection;
  CKorvConsoleFader m_volume;
  CKorvConsoleZoomFader m_pan;
  CKorvConsoleZoomFader m_trim;
  std::unique_ptr<CZoomFaderLabelPairSection> m_pPanSection;
  CConsolePaintedButton m_mute;
  CConsolePaintedButton m_phase;
  CConsolePaintedButton m_solo;
  std::unique_ptr<CMutePhaseSoloSection> m_pButtonSection;
  CQuadexConsoleView* m_pQuadexView;
  std::vector<IUnknown*> m_inputs;
  std::vector<IQuaxBus*> m_menuBuses;
  int m_nChannelIndex;
  int m_nStripIndex = -1;
  BOOL m_bSavedMute = FALSE;
  BOOL m_bSolo = FALSE;
  BOOL m_bSendMenuOpen = FALSE;
  BOOL m_bInputMenuOpen = FALSE;
  // The position each fader last gave to or read from the hardware.
  std::map<const CKorvConsoleControl*, float> m_hardwarePositions;
};
