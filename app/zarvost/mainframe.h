// The main window: MDI frame with the status bar (meters, dropout and track indicators, free
// disk space), the tool bars, the workspace bar, modal wait mode and hardware release.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "app/bars/toolbardlg.h"
#include "app/document/hints.h"
#include "app/framework/commandids.h"
#include "app/framework/flatbar.h"
#include "platform/ui/bars.h"
#include "platform/ui/cjkit.h"
#include "app/shell/docking.h"

class CMDIHost;
class CKorvantaDoc;
class CSeq;
class CTransportBar;
class CToolBarNow;
class CDockingWindow;
class CExplorerViewFrame;

// The meter and disk readings the status bar shows; the engine's by default.
struct StatusBarSources {
  // CPU and disk load, 1.0 = full; false when the engine has no meters.
  std::function<bool(float* cpu, float* disk)> meters;
  // Free and total bytes of the audio data folder's disk; false when unknown.
  std::function<bool(unsigned long long* free, unsigned long long* total)> diskFree;
  // Milliseconds, for the refresh intervals.
  std::function<DWORD()> ticks;
  // The starve count of the transport's audio document; false without one.
  std::function<bool(unsigned* count)> starved;
  // The dropout notice with its show-again box (in and out); IDOK asks for help.
  std::function<int(BOOL* showAlways)> dropoutDialog;
  // Whether the audio engine runs: pane 2 then says so.
  std::function<bool()> audioRunning;
};

class CMainStatusBar : public CStatusBar {
 public:
  static constexpr UINT kMeterPaneId = 33490;
  static constexpr int kPaneDropout = 2, kPaneMute = 3, kPaneSolo = 4, kPaneArm = 5, kPaneDisk = 6, kPaneMeters = 7;

  CMainStatusBar();
  ~CMainStatusBar() override;

  // The eight panes with their widths and owner-drawn kinds.
  BOOL CreatePanes(CWnd* parent);
  void SetSources(StatusBarSources sources) { sources_ = std::move(sources); }

  // The meter picture for `cpu` and `disk` into `dc` over `rect`.
  static void DrawMeters(CDC* dc, const CRect& rect, float cpu, float disk);
  // The text over the CPU (or disk) bar: the percentage, or the warning at 1.0 and above.
  static CString MeterLabel(bool cpu, float value);
  // At most every 500 ms: reads the meters and redraws pane 7 when they or its size changed.
  // TRUE when it drew.
  BOOL UpdateMeters();
  // Every 5000 ms (1000 ms while recording): pane 6 from the free disk space, set only when the
  // megabytes or the percentage changed. TRUE when it set the pane.
  BOOL UpdateDiskFree(BOOL recording);
  // Track indicators from the active document.
  void UpdateIndicators(CKorvantaDoc* doc);
  // Dropouts: a starve count that moved shows the dropout (stopping the audio transport when
  // nothing plays) and the notice while "Show Dropout Dialog" is on; the acknowledgement takes
  // the count as seen.
  void CheckDropout();
  void AcknowledgeDropout();
  // A click on the dropout pane: acknowledges; with Shift and a dropout shown, switches the
  // notice back on and shows it.
  void OnDropoutPaneClick(BOOL shift);
  int GetShowDropoutDialog() const { return m_nShowDropoutDialog; }
  // A click on the MUTE, SOLO or ARM pane: unmutes, unsolos, or (when stopped) disarms every
  // track and automation recording of the active document.
  void ClearIndicator(int pane, CKorvantaDoc* doc);
  // A dropout not yet acknowledged.
  BOOL IsDropoutShown() const { return m_nDropouts != m_nAckDropouts ? TRUE : FALSE; }
  int GetArmState() const { return m_nArmState; }
  BOOL GetMuteState() const { return m_bMute; }
  BOOL GetSoloState() const { return m_bSolo; }
  HBITMAP GetMeterBitmap() const { return meterBitmap_; }

  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  DWORD Ticks() const;
  BOOL m_bMute = FALSE, m_bSolo = FALSE;
  int m_nAckDropouts = 0, m_nDropouts = 0;
  BOOL m_bDropoutDuringPlay = FALSE;
  CKorvantaDoc* m_pIndicatorDoc = nullptr;
  long m_nIndicatorModCount = 0;
  int m_nShowDropoutDialog = -1;
  float m_fLastCpu = -1.0f, m_fLastDisk = -1.0f;
  CRect lastMeterRect_;
  HBITMAP meterBitmap_ = nullptr;
  int m_nArmState = 0;
  bool meterRead_ = false, diskRead_ = false;
  DWORD lastMeterTick_ = 0, lastDiskTick_ = 0;
  int lastFreeMb_ = -1, lastFreePercent_ = -1;
  StatusBarSources sources_;
};

// What the loop explorer keeps in a project: it reads its state back from the bytes it wrote.
class ILoopExplorerState {
 public:
  virtual ~ILoopExplorerState() = default;
  virtual void ReadState(const BYTE* data, std::uint32_t size) = 0;
  // Its state; empty when it has nothing to keep.
  virtual std::vector<BYTE> WriteState() = 0;
};

class CMainFrame : public CCJMDIFrameWnd, public IFlatToolBarSwitch {
  DECLARE_DYNCREATE(CMainFrame)
 public:
  static constexpr UINT kResourceId = 156;
  static constexpr UINT kFirstBarId = 0xE808;
  static constexpr UINT kTransportBarId = 0xE813;
  static constexpr UINT kWorkspaceBarId = ID_VIEW_LOOPEXPLORER;
  static constexpr UINT kCmdInstruments = 32936;  // "&Instrumente..."
  static constexpr UINT kCmdScreenColors = 32881;  // "&Farben..."
  static constexpr UINT kCmdAudioHardware = 32934;  // "Audio-&Hardware...", reached by a key binding
  static constexpr UINT kCmdGlobalOptions = 33015;   // "&Globale Optionen..."
  static constexpr UINT kCmdAudioOptions = 32935;    // "A&udio-Optionen..."
  static constexpr UINT kCmdMidiDevices = 32933;     // "MIDI-&Geräte..."
  static constexpr UINT kCmdQuickStart = 33016;      // "Schnell&einstieg..."
  static constexpr UINT kCmdIniFile = 32967;         // "Initia&lisierungsdatei..."
  static constexpr UINT kCmdToolBars = 33218;        // "&Symbolleisten..."
  static constexpr int kBarCount = 11;
  static constexpr UINT kMsgOpenPath = 0x8000 + 0x71;  // WM_APP+0x71: lParam an owned std::string*
  // WM_APP+0x70: wParam a project whose file information opens (an open one is reused); a
  // project closed before the message arrives is passed over.
  static constexpr UINT kMsgShowFileInfo = 0x8000 + 0x70;
  // Posted from another thread when the program is asked to end from outside (SIGTERM, SIGINT;
  // wParam the signal): the application ends as its exit command does.
  static UINT EndRequestMessage();
  static constexpr const char* kBarStateName = "ToolBars0.94";
  static constexpr UINT kBarMenuId = 401;
  enum : UINT { kReleaseAudio = 1, kReleaseMidi = 2 };

  CMainFrame();
  ~CMainFrame() override;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  // The envelope menus' items are described by the active document's envelope manager.
  void GetMessageString(UINT id, CString& message) const override;

  // The message line: pane 0; a null format shows "Korvanta".
  void SetStatusText(LPCSTR format, ...);
  CMainStatusBar& GetStatusBar() { return m_wndStatusBar; }

  // Modal wait: a long operation on this thread, cancelled by Escape, Enter or Space.
  void EnterModalWait();
  void LeaveModalWait();
  void ShowModalWaitPrompt(LPCSTR argument);
  // TRUE when the user asked to cancel; pumps the other messages.
  BOOL PollModalWaitCancel();
  static BOOL IsModalWait();

  void EnterHardwareRelease(UINT bits);
  void LeaveHardwareRelease(UINT bits);
  // The audio side (kReleaseAudio) and the MIDI outputs (kReleaseMidi) let go while the audio
  // configuration changes.
  void SuspendEngines(UINT bits) { EnterHardwareRelease(bits); }
  // The global and the audio options sheets of the Options menu.
  void RunOptionsCommand(UINT id);
  void ResumeEngines(UINT bits) { LeaveHardwareRelease(bits); }
  UINT GetHardwareRelease() const { return m_nReleaseBits; }
  // A power event: a suspend asked for or announced while the transport plays or records is
  // refused (BROADCAST_QUERY_DENY); a suspend gives up audio and MIDI, a resume takes them back
  // (MIDI only while another program is active and "ReleaseWaveForOtherApps" is on).
  LRESULT OnPowerBroadcast(WPARAM event);
  // Idle while stopped: builds the active project's disconnected audio graph again (see
  // kv::transportcmd::ReconnectAudioGraph) and repaints the status bar; TRUE when it tried.
  BOOL ReconnectAudioAtIdle();

  void ToggleControlBar(CControlBar* bar);
  // Sets or clears the tool-tip style of every control bar the frame holds or floats, and of
  // those of the windows inside it (the views' bars), as the tool-tip switch says.
  void ApplyToolTipStyle();
  void DockControlBarLeftOf(CControlBar* bar, CControlBar* neighbour);
  CControlBar* GetBar(int row) const { return row >= 0 && row < static_cast<int>(bars_.size()) ? bars_[row].get() : nullptr; }

  // Loads the saved bar state; records of bars that no longer exist are dropped from the
  // stored state first.
  void LoadBarState(LPCSTR name);

  // The workspace bar at the frame's side.
  BOOL CreateWorkspaceBar();
  void ToggleWorkspaceBar();
  void ShowWorkspaceBar(BOOL visible);
  CControlBar* GetWorkspaceBar() { return workspace_.get(); }
  // The loop explorer the workspace bar hosts; null while there is none.
  void SetLoopExplorer(ILoopExplorerState* explorer) { explorer_ = explorer; }
  ILoopExplorerState* GetLoopExplorer() const { return explorer_; }
  // The frame part of the explorer in the workspace bar; null once it is gone.
  CExplorerViewFrame* GetLoopExplorerFrame() const;
  // The loop explorer's state in the project's named data "LEV_TESMAR": read when the project
  // opens, replaced before it is saved. Nothing happens without a loop explorer.
  static constexpr const char* kExplorerData = "LEV_TESMAR";
  void LoadExplorerState(CKorvantaDoc* doc);
  void SaveExplorerState(CKorvantaDoc* doc);
  // A project's update hint as the loop explorer, which belongs to no project, is to hear it: the
  // active project's hint 31 (dropped audio files about to be imported) stops its audition.
  void RelayHint(CKorvantaDoc* doc, int hint, const kv::hint::Payload& payload);

  // The now time into the large transport bar and the position bar, each while it shows.
  void UpdateNowDisplays(long now, CSeq* seq);
  CTransportBar* GetTransportBar() const { return transportBar_.get(); }
  CToolBarNow* GetNowBar() const { return nowBar_; }
  // Inverts the flat look and applies it to every bar of the table.
  void ToggleFlatToolBars() override;
  BOOL IsFlatToolBars() const { return m_bFlatToolbars; }
  // The bar chooser, given every bar's visibility and the flat look.
  void RunToolBarDialog();
  // The bar list, pruned of hidden commands; the caller destroys the menu that holds it.
  HMENU LoadBarMenu(HMENU* popup) const;
  // Whether a right click on `hwnd` shows the bar list: the frame itself, a bar or a dock bar.
  BOOL IsBarMenuTarget(HWND hwnd) const;
  // "Main Window" when it is exactly a window placement, else maximised. TRUE when applied.
  BOOL RestorePlacement();
  // An address the web commands may open: http or https, no spaces or control characters.
  static BOOL IsWebAddress(const std::string& address);
  // Opens an address with the desktop's opener, without a shell; FALSE when refused or failed.
  static BOOL OpenWebAddress(const std::string& address);
  // Tests: what opens an accepted address instead of the desktop's opener (null: back).
  static void SetWebOpenerForTesting(std::function<bool(const std::string&)> opener);
  // Whether a dropped file is one of the project kinds the frame opens.
  static BOOL IsDroppableProject(const char* path);
  // The play timer runs exactly while the transport plays; it carries the idle work of playback.
  void SyncPlayTimer();
  BOOL IsPlayTimerRunning() const { return m_bPlayTimer; }
  static constexpr UINT kPlayTimerId = 3;
  // The registered message the MIDI engine posts when time code comes in (wParam: frame-rate
  // code 0-3); 0 before the window exists.
  UINT GetQuarterFrameMessage() const { return quarterFrameMsg_; }
  // Time code came in: switch the transport's sequence to time-code sync as the settings say and
  // ask for the time-code play, once until it runs.
  void OnQuarterFrameNotify(int rateCode);

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnClose();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnActivateApp(BOOL active, DWORD threadId);
  afx_msg void OnInitMenu(CMenu* menu);
  // The menu bar follows the active window: the project's menu over a project, else the frame's.
  void OnUpdateFrameTitle(BOOL addToTitle) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

 private:
  std::unique_ptr<CMDIHost> host_;
  // The transport commands' view of this window (installed while it exists).
  std::unique_ptr<class CMainFrameTransportHost> transportHost_;
  HMENU projectMenu_ = nullptr;
  UINT quarterFrameMsg_ = 0;
  CMainStatusBar m_wndStatusBar;
  std::vector<std::unique_ptr<CControlBar>> bars_;
  std::unique_ptr<CTransportBar> transportBar_;
  CToolBarNow* nowBar_ = nullptr;
  std::unique_ptr<CDockingWindow> workspace_;
  ILoopExplorerState* explorer_ = nullptr;
  // The explorer frame in the workspace bar, as the project's state and the bar's visibility.
  std::unique_ptr<class CWorkspaceExplorer> workspaceExplorer_;
  BOOL m_bFlatToolbars = TRUE;
  BOOL m_bAppActive = TRUE;
  UINT m_nReleaseBits = 0;
  BOOL m_bTimer = FALSE;
  BOOL m_bPlayTimer = FALSE;
  // The output devices that gave up their ports, opened again when the release ends.
  std::vector<class CMidiOutDev*> releasedOutputs_;
};

CMainFrame* GetMainFrame();
