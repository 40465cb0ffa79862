#include "app/shell/hwswitch.h"

#include <utility>

#include "app/shell/transportflags.h"
#include "platform/ui/app.h"
#include "platform/ui/wnd.h"

namespace {

struct State {
  HardwareSwitchHooks hooks;
  CDocument* owner = nullptr;
  CDocument* pending = nullptr;
};

CFrameWnd* MainFrame() { return dynamic_cast<CFrameWnd*>(AfxGetMainWnd()); }

HardwareSwitchHooks WithDefaults(HardwareSwitchHooks h) {
  if (!h.isPlaying) h.isPlaying = [] { return g_bPlaying != FALSE; };
  if (!h.mainWindow) h.mainWindow = []() -> HWND {
      CWnd* main = AfxGetMainWnd();
      return main ? main->GetSafeHwnd() : nullptr;
    };
  if (!h.activeDocument) h.activeDocument = []() -> CDocument* {
      CFrameWnd* frame = MainFrame();
      return frame ? frame->GetActiveDocument() : nullptr;
    };
  if (!h.isTransportSequence) h.isTransportSequence = [](CDocument*) { return false; };
  if (!h.inHardwareRelease) h.inHardwareRelease = [] { return false; };
  if (!h.detachOwner) h.detachOwner = [](CDocument*) {};
  if (!h.attachOwner) h.attachOwner = [](CDocument*) {};
  if (!h.takeHardware) h.takeHardware = [](CDocument*) {};
  if (!h.setMessageText) h.setMessageText = [](const CString& text) {
      if (CFrameWnd* frame = MainFrame()) frame->SetMessageText(text);
    };
  if (!h.acknowledgeDropout) h.acknowledgeDropout = [] {};
  if (!h.releaseSoundFonts) h.releaseSoundFonts = [](CDocument*) { return 0; };
  return h;
}

State& S() {
  static State state{WithDefaults({})};
  return state;
}

void StopSwitchTimer() {
  if (HWND main = S().hooks.mainWindow()) KillTimer(main, kHardwareSwitchTimer);
}

void StartSwitchTimer(UINT ms) {
  if (HWND main = S().hooks.mainWindow()) SetTimer(main, kHardwareSwitchTimer, ms, nullptr);
}

// The moment the user may be busy with the mouse or the keyboard, or the hardware is lent out.
bool UserIsBusy() {
  HWND main = S().hooks.mainWindow();
  return (main && !IsWindowEnabled(main)) || GetCapture() != nullptr || (GetKeyState(VK_CONTROL) & 0x8000) != 0 ||
         S().hooks.inHardwareRelease();
}

}  // namespace

void SetHardwareSwitchHooks(HardwareSwitchHooks hooks) {
  S().hooks = WithDefaults(std::move(hooks));
  S().owner = nullptr;
  S().pending = nullptr;
}

void OnHardwareTimerEvent(UINT_PTR event) {
  State& s = S();
  if (event == kFrameTimer) {
    if (s.hooks.isPlaying()) return;
    CDocument* active = s.hooks.activeDocument();
    if (!active) return;
    if (active == s.owner) {
      StopSwitchTimer();
      s.pending = nullptr;
    } else if (active != s.pending) {
      StopSwitchTimer();
      StartSwitchTimer(kHardwareSwitchDelayMs);
      s.pending = active;
    }
  } else if (event == kHardwareSwitchTimer) {
    if (s.hooks.isPlaying() || !s.pending) {
      // Dropped, not deferred.
      StopSwitchTimer();
      s.pending = nullptr;
    } else if (UserIsBusy()) {
      StartSwitchTimer(kHardwareSwitchRetryMs);
    } else {
      SetActiveHardwareDoc(s.pending);
    }
  }
}

void SetActiveHardwareDoc(CDocument* document) {
  State& s = S();
  if (s.hooks.isPlaying()) return;
  StopSwitchTimer();
  s.pending = nullptr;
  if (!document) return;
  if (document == s.owner && s.hooks.isTransportSequence(document)) return;
  if (s.owner) s.hooks.detachOwner(s.owner);
  s.hooks.attachOwner(document);
  s.owner = document;
  // The devices may take a moment: the wait cursor shows it.
  HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  CString text;
  text.Format("Updating hardware state for %s", document->GetTitle().GetString());
  s.hooks.setMessageText(text);
  s.hooks.takeHardware(document);
  s.hooks.setMessageText(CString());
  SetCursor(previous);
  s.hooks.acknowledgeDropout();
}

int OnHardwareDocClosing(CDocument* document) {
  State& s = S();
  CDocument* former = s.owner;
  if (document == s.owner) s.owner = nullptr;
  if (document == s.pending) {
    if (!s.hooks.isPlaying() && former && former != document && !s.hooks.isTransportSequence(former)) {
      // The former owner takes the hardware back after the usual delay.
      StopSwitchTimer();
      StartSwitchTimer(kHardwareSwitchDelayMs);
      s.pending = former;
      s.owner = nullptr;
    } else {
      s.pending = nullptr;
      StopSwitchTimer();
    }
  }
  return s.hooks.releaseSoundFonts(document);
}

CDocument* GetHardwareOwnerDoc() { return S().owner; }
CDocument* GetPendingHardwareDoc() { return S().pending; }
