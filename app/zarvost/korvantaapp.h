// The sequencer's application object: start-up, the hooks of the main loop and shut-down, the
// command line with its extra switch, and the small pieces of start-up that tests drive alone.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/framework/baseapp.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/menuapi.h"
#include "platform/ui/wndapi.h"

class CMainFrame;
class CKorvantaDoc;
class CDocument;
class CSeq;
class CKeyBindings;
class CDeferredNotify;

// The framework's switches and file argument, and "DefaultToolBars" (with a slash or a dash).
class CCommandLineInfoExt {
 public:
  enum Command { FileNew, FileOpen, FileNothing };
  Command m_nShellCommand = FileNew;
  CString m_strFileName;
  BOOL m_bShowSplash = TRUE;
  BOOL m_bRunEmbedded = FALSE;
  BOOL m_bRunAutomated = FALSE;
  BOOL m_bRestoreDefaultToolBars = FALSE;

  // One parameter: `flag` when it began with a slash or a dash (taken off).
  void ParseParam(const char* param, BOOL flag, BOOL last);
  void Parse(int argc, const char* const* argv);
};

namespace kv::zarvost {

// The name that the main window's class, the single-instance lock and the window's WM_CLASS
// share: "ZARVO Start 1.0".
std::string MainWindowClassName();

// "Core" under the machine's application key: a value other than 16, 32, 2000 or 0 becomes 32;
// the value is written back (a missing one as 0) and returned.
int SelectCoreSetting();

// What an engine open result means for start-up: the warning to show (0: none) and whether
// start-up ends.
struct EngineOpenOutcome {
  UINT warningId;
  bool fatal;
};
EngineOpenOutcome ClassifyEngineOpen(int result);

// The filter of idle-starting messages: mouse moves never start idle work, a timer only 500 ms or
// more after the last timer that did.
class IdleMessageGate {
 public:
  bool Accept(UINT message, DWORD tickNow);

 private:
  DWORD lastTimer_ = 0;
};

// Ctrl+K (not with Shift) posts the on-screen keyboard command to `mainWnd`; Ctrl+U posts the
// patch-cache command when `patchCacheDue` says so. TRUE when the key was consumed.
BOOL HandleAppHotKey(const MSG& msg, HWND mainWnd, bool ctrlDown, bool shiftDown, const std::function<bool()>& patchCacheDue);

// Compiled-in strings, menus and accelerators of the program; idempotent.
void RegisterProgramResources();
// The script language's settings, its dialogs and boxes, the documents its words open, the menu
// it sends, the script files bound to keys and the project command that runs a chosen file.
// After the project commands' services: it wraps their requests.
void InstallScriptServices();

// The folder of the running program (data files live beside it).
std::string ProgramFolder();

// With no output device named in QVSSEQ.INI [MIDI Output Devices] (until the devices dialog
// names some), the core's output devices are opened in its order, as many as "MaxOutPort" lets
// be used, so that a fresh configuration plays. The names of those opened; none when any device
// is named or a port is open already.
std::vector<std::string> OpenCoreOutputsWhenNoneNamed();


}  // namespace kv::zarvost

class CKorvantaApp : public CBaseApp {
 public:
  CKorvantaApp();
  ~CKorvantaApp() override;

  // Command ids the application posts.
  static constexpr UINT kCmdOnScreenKeyboard = 32972;
  static constexpr UINT kCmdRefreshPatchCache = 32903;
  static constexpr UINT kCmdTipOfTheDay = 32939;  // "Tip &des Tages..."
  // The help the quick start's "learn more" button asks for.
  static constexpr UINT kQuickStartHelpContext = 98870;

  // Arguments as the program got them (without its name).
  void SetArguments(int argc, const char* const* argv);

  BOOL InitApplication() override;
  BOOL InitInstance() override;
  int Run() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnIdle(LONG count) override;
  BOOL SaveAllModified() override;
  BOOL IsIdleMessage(MSG* msg) override;
  int ExitInstance() override;
  BOOL ProcessMessageFilter(int code, LPMSG msg) override;
  CKorvantaDoc* OpenDocumentFile(LPCSTR path);
  // A script file in the script editor, any other file as a project.
  CDocument* OpenAnyDocumentFile(LPCSTR path);
  // The file commands (new, new from the dialog, open, the recent files) with their update rule.
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  // What the shell's file commands, socket server, hardware switch and activity monitor ask of
  // the program: its documents, dialogs, engines and transport.
  void InstallShellHooks();
  // A closing project hides the workspace bar, hands the hardware on and leaves the transport.
  void InstallProjectCloseHook();

  // The recent files, newest first, at most kRecentFileCount; kept under "Recent File List".
  static constexpr int kRecentFileCount = 8;
  static constexpr UINT kCmdRecentFirst = 57616;
  void AddToRecentFileList(LPCSTR path) override;
  const std::vector<std::string>& GetRecentFiles() const { return recentFiles_; }
  void LoadRecentFileList();
  // Puts the recent files into the file menu of `menuBar` (before "Beenden").
  void UpdateRecentFileMenu(HMENU menuBar) const;
  // The quick start, its show-at-start-up box from "ShowQuickStart" of the user's application
  // key and written back there; `always` shows it also when that value is 0.
  void ShowQuickStart(bool always);
  // The tip of the day; `atStartUp` shows it only when its show-at-start-up setting is on.
  void ShowTipOfTheDay(bool atStartUp);

  void ShowWarning(LPCSTR text, UINT helpId) override;
  void ShowWarningId(UINT stringId, UINT helpId) override;
  BOOL IsLanguageMode1() override { return m_nLanguage == 1; }
  BOOL IsLanguageMode2() override { return m_nLanguage == 2; }
  BOOL IsLanguageMode6() override { return m_nLanguage == 6; }
  BOOL IsDoubleByteCharset() override { return m_nCharset == 128; }
  BYTE GetCharset() override { return static_cast<BYTE>(m_nCharset); }

  // Tests: the millisecond tick the idle gate reads.
  void SetTickSource(std::function<DWORD()> ticks) { ticks_ = std::move(ticks); }
  // Tests: the warnings shown, newest last, instead of boxes.
  void SetWarningSink(std::function<void(const CString&)> sink) { warningSink_ = std::move(sink); }
  // Whether a sequence's patch cache on its MIDI outputs is out of date (Ctrl+U refreshes it).
  // No MIDI output of this build keeps a patch cache: by default never.
  void SetPatchCacheTest(std::function<bool(CSeq*)> test) { patchCacheTest_ = std::move(test); }

  // Transport flags (also in app/shell/transportflags.h for the views).
  BOOL m_bAllowUnarmedRecord = FALSE;
  BOOL m_bPatchCachingOff = FALSE;
  int m_nNewTimeUpdateDeltaMs = 50;
  int m_nLanguage = 0;
  int m_nCharset = 0;
  BOOL m_bRestoreDefaultToolBars = FALSE;
  // Application settings of the key.
  int m_nAutoSaveMinutes = 0, m_nAutoSaveChanges = 0, m_nAuditionDuration = 3, m_nNonZarvoOffsetMode = 0;
  BOOL m_bAutoCrossfade = FALSE, m_bReleaseWaveForOtherApps = FALSE, m_bAskSysxAutoSend = FALSE, m_bWinEat1stClick = TRUE;
  int m_nSmpteSwitchMode = 0, m_nSmpteOnPlaySwitchMode = 0;
  int m_nFadeIn = 1, m_nFadeOut = 1, m_nXFadeIn = 1, m_nXFadeOut = 1;
  HWND m_hMainWnd = nullptr;
  CString m_strInstallDir;
  CCommandLineInfoExt m_cmdInfo;

  CMainFrame* GetMainFrame() const;
  // The settings the options sheets change, by their registry names (names compare without
  // regard to case); false for a name the application keeps no copy of.
  bool GetOptionValue(const char* name, int* value) const;
  void SetOptionValue(const char* name, int value);
  // The now time of the playing document (while playing at most every "NewTimeUpdateDeltaMs")
  // and of the active one, to the time displays and the views; TRUE when the playing
  // document's time was read.
  BOOL RefreshNowTime();
  // Asked from outside to end (SIGTERM, SIGINT): the transport stops, an open menu closes, and the
  // main window closes as the exit command closes it but without the save questions: each modified
  // project writes its autosave copy instead. Every modal dialog and box ends as by Cancel first
  // (those of the start-up too, which then ends).
  void EndOnRequest();
  // From before the start-up's first box until after the end, SIGTERM and SIGINT ask the program
  // to end (false when that cannot be set up: the signals then end it at once).
  bool ListenForEndRequests();
  void StopListeningForEndRequests();
  // Whether the program was asked to end from outside.
  static bool EndRequested();
  // The bound keys stored under "Key Bindings" (value name: the slot; an absent slot stays empty).
  void LoadKeyBindings();
  // A key that the user's bindings hold runs its binding; TRUE when it did (the key is used up).
  BOOL ApplyKeyBinding(const MSG& msg);
  // TRUE while Run's message loop runs.
  BOOL IsRunning() const { return running_ ? TRUE : FALSE; }

 private:
  BOOL OpenEngines();
  void ReadAppSettings();
  // The outputs opened without a setting, told in the status bar once the frame is there.
  std::vector<std::string> unnamedOutputs_;
  bool engineOpen_ = false;
  bool ddeStarted_ = false;
  bool running_ = false;
  // Asked to end from outside; the main window's close is posted once it can close.
  bool endRequested_ = false;
  bool endClosePosted_ = false;
  bool listening_ = false;
  // The main window, for the thread that hears the signals; null until it exists.
  std::atomic<HWND> endWindow_{nullptr};
  void CloseOnRequest();
  HACCEL m_hAccel = nullptr;
  bool noteFontAdded_ = false;
  std::function<bool(CSeq*)> patchCacheTest_;
  kv::zarvost::IdleMessageGate idleGate_;
  std::function<DWORD()> ticks_;
  std::function<void(const CString&)> warningSink_;
  std::vector<std::string> args_;
  std::vector<std::string> recentFiles_;
  std::vector<DWORD> automationClasses_;
  bool comInitialised_ = false;
  CKeyBindings* keyBindings_ = nullptr;
  // Hands values that controls get on other threads to this thread.
  std::unique_ptr<CDeferredNotify> deferredNotify_;
  long lastNow_ = -1, lastActiveNow_ = -1;
  DWORD lastRefresh_ = 0;
};

CKorvantaApp* GetKorvantaApp();
// Formats into the main frame's message line.
void ShowStatusText(LPCSTR format, ...);

// Message boxes with the buttons added to the caller's type bits.
int AppMessageBox(LPCSTR text, UINT type, UINT helpId = 0);
int AppMessageBoxOkCancel(LPCSTR text, UINT type, UINT helpId = 0);
int AppMessageBoxYesNo(LPCSTR text, UINT type, UINT helpId = 0);
int AppMessageBoxYesNoCancel(LPCSTR text, UINT type, UINT helpId = 0);
