// CWinThread and CWinApp: the message loop of a user-interface thread and the application
// object.
//
// Run drains the thread's message queue (platform/win): each message is first offered to
// PreTranslateMessage (thread messages to the thread's ON_THREAD_MESSAGE map, window messages
// to each bound window from the target up to the main window), then translated and dispatched.
// When the queue is empty, OnIdle runs with a rising count until it asks for no more; a message
// that IsIdleMessage accepts starts idle processing again. Run returns ExitInstance's result
// after WM_QUIT. The application is the last stop of command routing.
//
// There is one CWinApp per process; it is created (usually as a static object) on the thread that
// will run its loop.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/ui/cmdtarget.h"

class CWnd;

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)
 public:
  CWinThread();
  ~CWinThread() override;

  CWnd* m_pMainWnd = nullptr;
  DWORD m_nThreadID = 0;
  MSG m_msgCur{};

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance();
  virtual int Run();
  // TRUE when the message was consumed.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // One step of the loop: FALSE after WM_QUIT.
  virtual BOOL PumpMessage();
  // Idle work between messages; TRUE while more idle time is wanted. Count 0 updates the
  // command UI of the main window's children (WM_IDLEUPDATECMDUI), count 1 frees temporary
  // wrapper objects.
  virtual BOOL OnIdle(LONG count);
  // Whether having handled `msg` should start idle processing again.
  virtual BOOL IsIdleMessage(MSG* msg);
  // Hook of modal loops (code, message); FALSE when not handled.
  virtual BOOL ProcessMessageFilter(int code, LPMSG msg);
  virtual CWnd* GetMainWnd() { return m_pMainWnd; }

 protected:
  // Runs an ON_THREAD_MESSAGE / ON_REGISTERED_THREAD_MESSAGE entry; FALSE when there is none.
  BOOL DispatchThreadMessageEx(MSG* msg);

 private:
  POINT lastMousePos_{-1, -1};
  UINT lastMouseMsg_ = 0;
};

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)
 public:
  explicit CWinApp(LPCSTR appName = nullptr);
  ~CWinApp() override;

  LPCSTR m_pszAppName = nullptr;
  // Settings live under HKCU "Software\<registry key>\<profile name>" (the profile name is
  // the application's name unless set).
  LPCSTR m_pszRegistryKey = nullptr;
  LPCSTR m_pszProfileName = nullptr;
  void SetRegistryKey(LPCSTR key);
  // A DC of the default printer into `dc`; FALSE when there is none.
  BOOL CreatePrinterDC(class CDC& dc);
  // The printer set-up command.
  void OnFilePrintSetup();
  HINSTANCE m_hInstance = nullptr;
  LPSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = 5;  // SW_SHOW

  virtual BOOL InitApplication() { return TRUE; }
  // A document's path named with its add-to-recent flag set; the application keeps its list.
  virtual void AddToRecentFileList(LPCSTR /*path*/) {}
  // Asked before the main window closes: FALSE (a document's save question cancelled) keeps
  // the program running. The layer keeps no documents of its own.
  virtual BOOL SaveAllModified() { return TRUE; }
  BOOL InitInstance() override { return TRUE; }
  int ExitInstance() override;
  int Run() override;
  BOOL OnIdle(LONG count) override;

 private:
  CString appName_;
  CString registryKey_;
};

CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
CWnd* AfxGetMainWnd();
// The application's start: InitApplication, InitInstance and Run (ExitInstance when an
// initialisation fails). Returns the exit code.
int AfxWinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int cmdShow);
