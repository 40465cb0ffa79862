// The console strip of one audio track: name, effects bin, one send cluster per aux bus (level,
// pre/post switch, on switch), phase and interleave, mute, solo and arm, pan, the volume fader
// with its level meter, the output and the record input. Every control is bound to the track's
// parameter of the same kind; a move of a fader, knob or button is a parameter write, while a
// chosen output or input is one step of the project's history.
//
// The meters are the engine's: a playback meter while the track is not armed, the input's meter
// while it is armed with an input. The view's meter tick calls UpdateMeters and
// UpdateRecordMeter on the scheduler thread under its strip lock; they only read the meters and
// invalidate.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/framework/commandids.h"
#include "edit/commands/docautomation.h"
#include "app/controls/meterctrl.h"
#include "views/console/controls/consolecontrol.h"
#include "views/console/controls/paintedcontrols.h"
#include "views/console/controls/patchpoint.h"
#include "views/console/strips/sections.h"
#include "views/console/strips/trackstrips.h"

class CAudDocument;
class CKorvantaDoc;
class IVUMeter;

class CAudioTrackStrip : public CTrackStrip, public CMeterCtrlHost {
 public:
  // The id blocks of the send controls are 16 wide and follow each other.
  static constexpr int kMaxSends = 16;
  static constexpr int kSendLevel = 503;
  static constexpr int kSendEnable = 519;
  static constexpr int kSendPostFader = 575;
  static constexpr int kStripWidth = 60;
  static constexpr int kSendWidth = 55;
  static constexpr int kSendHeight = 23;
  // Menu command ids.
  enum : UINT {
    kInputNone = kAudioInputMenuIds.first,
    kInputFirst = kInputNone + 1,
    kInputLast = kAudioInputMenuIds.last,
    kOutputBase = kAudioOutputMenuIds.first,
    kOutputLast = kAudioOutputMenuIds.last
  };
  // The frame of a locked send fader without a gang.
  static constexpr COLORREF kLockedFrameColour = 0x0099CC33;

  // One aux send: its three controls and its section.
  class CAuxSendCluster {
   public:
    CAuxSendCluster(CAudioTrackStrip* strip, int index);
    ~CAuxSendCluster();
    CAuxSendCluster(const CAuxSendCluster&) = delete;
    CAuxSendCluster& operator=(const CAuxSendCluster&) = delete;
    HRESULT Connect();
    void Disconnect();
    // The control whose own id is `id`, or null.
    CBaseConsoleControl* GetControl(EStripControlIds id);

    CConsolePaintedHorizontalFader m_level;
    CConsolePaintedButton m_postFader;
    CConsolePaintedButton m_enable;
    BOOL m_bVisible = TRUE;
    std::unique_ptr<CTrackAuxSection> m_pSection;
    CAudioTrackStrip* m_pStrip;
    int m_nIndex;
  };

  // What the strip reads of the audio engine (tests install their own).
  struct Engine {
    // (audio document, meter location, track id, out meter)
    std::function<LONG(CAudDocument*, int, int, IVUMeter**)> meter;
    // The aux bus's capability flags (0x40: it has no send switch); -1 when there is no loop.
    std::function<int(int)> loopFlags;
    // How the engine plays the track: 1 mono, 2 stereo.
    std::function<int(int)> playbackInterleave;
    // Whether the engine track plays with inverted phase.
    std::function<BOOL(int)> phaseInverted;
  };
  static void SetEngineForTesting(Engine engine);

  CAudioTrackStrip(CBaseConsoleView* view, int trackIndex);
  ~CAudioTrackStrip() override;

  // ---- building and placing ----
  BOOL CreateControls(BOOL withTitle) override;
  void SetIndex(int index) override;
  void MoveStrip(int x, int y, BOOL resize) override;
  void UpdateTitleWidth() override;
  int GetHeight();
  void SetFaderMarkings(CKorvConsoleFader& fader);
  void SetBackgroundColor(COLORREF colour) override;
  BOOL ShowSection(DWORD which, DWORD how) override;

  // ---- the bound controls ----
  HRESULT ConnectControls();
  void DisconnectControls();
  CString GetModuleName() const;
  HRESULT UpdateControlsFromParameters();
  // Flag 1 writes the parameter (and changes the track where the track keeps the value), flag 2
  // shows the value.
  void SetVolume(float value, DWORD flags);
  void SetPan(float value, DWORD flags);
  void SetMute(float value, DWORD flags);
  void SetSolo(float value, DWORD flags);
  void SetSendLevel(float value, int send, DWORD flags);
  void SetSendPostFader(int value, int send, DWORD flags);
  void SetSendEnable(int value, int send, DWORD flags);
  void SetPhase(int value, DWORD flags);
  void SetInterleave(int value, DWORD flags);
  // Flag 1 sets the track's port and sends hint 7; flag 2 shows the port.
  void SetOutput(int port, DWORD flags);
  // Mode 0 clears the input, mode 1 sets it.
  void SetInput(int mode, int input);
  void UpdateInputDisplay(int ignored = 0);
  // The chosen port or input as the user chooses it: the setter, then one history step.
  void ChooseOutput(int port);
  void ChooseInput(int input);
  // What the choices and their undo steps run. FALSE when the track is gone.
  static BOOL StorePort(CKorvantaDoc* doc, int trackIndex, int port);
  static BOOL StoreInput(CKorvantaDoc* doc, int trackIndex, int input);

  void ApplyButtonState(EStripControlIds id, DWORD code) override;
  void OnControlValueChanged(EStripControlIds id, DWORD flags);
  void OnUpdate(CWnd* sender, DWORD hint, DWORD parameter) override;

  int GetInterleave();
  int GetPlaybackInterleave();
  int GetInput() override;
  int GetOutputBus() const { return m_nOutputBus; }
  int GetAuxCount() const { return static_cast<int>(m_sends.size()); }
  CAuxSendCluster* GetSend(int s) { return s >= 0 && s < GetAuxCount() ? m_sends[static_cast<size_t>(s)].get() : nullptr; }
  CBaseConsoleControl* GetControl(EStripControlIds id) override;
  // The input ("keine" first, then the device's inputs) and the output (the audio main buses)
  // as automation chooses them: each choice as the menus make it.
  kv::docauto::IConsoleSelector* GetSelector(EStripControlIds id) override;
  void CollectContinuousControls(std::vector<CBaseConsoleControl*>& list) override;
  void CollectAllControls(std::vector<CBaseConsoleControl*>& list) override;
  // Every bound control leaves its group: volume, pan, the buttons and each send's parts.
  void OnDestroyStrip() override;
  BOOL GetMainSectionRect(RECT* rect) override;
  CPatchPointCtrl* GetPatchPoint() override { return m_bin.GetSafeHwnd() != nullptr ? &m_bin : nullptr; }
  BOOL GetToolText(EStripControlIds id, CString& text) override;
  CString GetRegionText(EStripControlIds id) const;
  // The button picture a paint draws for a region; -1 for none.
  int GetButtonPicture(EStripControlIds id);
  // Draws a send cluster off screen and copies it to the region's place.
  void DrawSendCluster(CDC* dc, const RECT& region, int send);
  // The frame colour of a locked send fader (its gang's colour), or CLR_INVALID when unlocked.
  COLORREF GetSendFrameColour(int send);

  // ---- meters ----
  HRESULT ConnectPlaybackMeter();
  void ReleasePlaybackMeter();
  HRESULT ConnectRecordMeter();
  void DisconnectRecordMeter();
  void RefreshRecordMeter();
  void UpdateMeters() override;
  void UpdateRecordMeter() override { RefreshRecordMeter(); }
  void SetPlaybackMeterRange(int db) override;
  void SetPlaybackMeterStyle(DWORD style);
  void ReconnectPlaybackMeter(int = 0);
  HRESULT EnableRecordMeter(DWORD value);
  void SetRecordMeterRange(int db) override;
  void SetRecordMeterStyle(DWORD style);
  void SetShowRecordMeters(DWORD show) override;
  void SetShowPlaybackMeters(DWORD show) override;
  void SetMeterKind(int kind);
  int GetMeterKind() const { return m_nMeterKind; }
  void OnMeterRangeChanged() override;
  IVUMeter* GetVUMeter() override;
  BOOL HasPlaybackMeter() const { return m_pPlayMeter != nullptr; }
  BOOL HasRecordMeter() const { return m_pRecordMeter != nullptr; }
  // The level the meter display was last started at, and its style.
  float GetShownStartLevel() const { return m_fShownStartLevel; }
  DWORD GetShownMeterStyle() const { return m_dwShownStyle; }
  int GetPlaybackMeterRange() const { return m_nPlayRange; }
  CVerticalMeterCtrl& GetMeterCtrl() { return m_meter; }

  // ---- interaction ----
  BOOL FocusNext(EStripControlIds current) override;
  BOOL FocusPrevious(EStripControlIds current) override;
  void FocusStrip(BOOL first) override;
  void SetFocusRegion(EStripControlIds id, BOOL set);
  void ClearFocusRegion();
  EStripControlIds GetSelectedRecord() const;
  // The region a point hits, refined inside a send.
  EStripControlIds HitTestSend(int send, POINT point);
  HMENU BuildInputMenu();
  HMENU BuildOutputMenu();
  void ShowInputMenu();
  void ShowOutputMenu();
  void StepSelectionUp(EStripControlIds region);
  void StepSelectionDown(EStripControlIds region);
  void SendFaderKey(int send, UINT key);
  // Ctrl with a press or a key begins a touch on the control, every release ends it.
  void OnControlGesture(EStripControlIds id, UINT message, UINT key);
  BOOL IsFineMode() const { return m_bFineMode; }
  BOOL IsThumbGrabbed() const { return m_bThumbGrabbed; }

  CKorvConsoleFader& Volume() { return m_volume; }
  CKorvConsolePanFader& Pan() { return m_pan; }
  CConsolePaintedButton& Mute() { return m_mute; }
  CConsolePaintedButton& Solo() { return m_solo; }
  CConsoleArmButton& Arm() { return m_arm; }
  CConsolePaintedButton& Phase() { return m_phase; }
  CConsolePaintedButton& Interleave() { return m_interleave; }

  // The class-wide send layout settings.
  static BOOL IsTilingOn();
  static int GetColumnSize();
  static void ResetSendSettingsForTesting();

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnRButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
  afx_msg void OnKeyUp(UINT key, UINT repeat, UINT flags);
  afx_msg void OnChar(UINT c, UINT repeat, UINT flags);
  afx_msg void OnKillFocus(CWnd* next);
  afx_msg void OnCaptureChanged(CWnd* other);
  afx_msg void OnCancelMode();
  DECLARE_MESSAGE_MAP()

 private:
  CKorvantaDoc* GetProject() const;
  CAudDocument* GetAudioDocument() const;
  // The bin over the track's insert chain, when the track has one; force lists its rows anew.
  void ShowInsert(BOOL force);
  ControlInfo* HitTest(POINT point) const;
  int SendOfRegion(int id) const;
  void Repaint(int id, BOOL erase = TRUE);
  void SetRegionText(EStripControlIds id, const CString& text, const CString& tip);
  void Notify(int hint);
  void SendFaderMouseDown(int send, POINT point, UINT flags);
  void ToggleSendPostFader(int send);
  void ToggleSendEnable(int send);
  // Ends a send drag: the cursor freed, the capture released, fine mode off.
  void EndSendDrag();
  void ShowValue(CBaseConsoleControl* control);
  // The keyboard walk: the ids in order, and one step of it; FALSE when it left the strip.
  std::vector<int> WalkOrder() const;
  BOOL Walk(EStripControlIds current, bool forward);
  void CreateMeterDisplay();
  void DestroyMeterDisplay();
  BOOL IsPlaybackCase();
  BOOL IsRecordCase();
  void StartMeterDisplay(float level, DWORD style, int range);
  // Puts a meter into a slot (null: empties it), releasing the one that was there.
  void SwapMeter(IVUMeter*& slot, IVUMeter* meter);

  class Selector final : public kv::docauto::IConsoleSelector {
   public:
    Selector(CAudioTrackStrip* strip, EStripControlIds id) : m_pStrip(strip), m_nId(id) {}
    int GetCount() const override;
    int GetCurSel() const override;
    std::string GetItemText(int index) const override;
    BOOL SetCurSel(int index) override;

   private:
    CAudioTrackStrip* m_pStrip;
    EStripControlIds m_nId;
  };
  int GetBusCount() const;

  std::vector<std::unique_ptr<CAuxSendCluster>> m_sends;
  Selector m_inputSelector{this, kInput};
  Selector m_outputSelector{this, kOutput};
  CConsolePaintedButton m_phase;
  CConsolePaintedButton m_interleave;
  CKorvConsoleFader m_volume;
  CKorvConsolePanFader m_pan;
  CConsolePaintedButton m_mute;
  CConsolePaintedButton m_solo;
  CConsoleArmButton m_arm;
  CPatchPointCtrl m_bin;
  CVerticalMeterCtrl m_meter;
  CPeakIndicator m_peakLeft;
  CPeakIndicator m_peakRight;
  std::unique_ptr<CPatchSection> m_pPatchSection;
  std::unique_ptr<CTrackMainSection> m_pMainSection;
  int m_nOutputBus = -1;
  BOOL m_bThumbGrabbed = FALSE;
  int m_nDragRegion = 0;
  int m_nGrabOffset = 0;
  BOOL m_bFineMode = FALSE;
  POINT m_ptFineAnchor{0, 0};
  IVUMeter* m_pPlayMeter = nullptr;
  IVUMeter* m_pRecordMeter = nullptr;
  DWORD m_dwRecordMeterEnable = 1;
  int m_nRecordRange = 60;
  DWORD m_dwRecordStyle = 1;
  int m_nPlayRange = 60;
  int m_nMeterKind = 0;
  float m_fShownStartLevel = 0.0f;
  DWORD m_dwShownStyle = 0;
  DWORD m_dwTimeStamp = 0;
  int m_nLineHeight = 15;
};
