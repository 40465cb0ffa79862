// Shared helpers of the window-layer tests: a logging window class and a fixture that leaves no
// window, capture or focus behind.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <cstring>

#include "platform/ui/capture.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/testing.h"
#include "platform/ui/wndapi.h"
#include "testing/xvfb.h"

namespace kvtest {

// Messages seen by windows of the logging class, as "name:WM_X" strings.
std::vector<std::string>& Log();
// Only the entries whose message is in `names`.
std::vector<std::string> LogOf(const std::vector<std::string>& names);
std::string MsgName(UINT message);
// The class "KvTestLog": logs every message (named windows only), then DefWindowProc.
// Behaviour switches per window name: "failcreate" returns -1 from WM_CREATE, "failnc" FALSE
// from WM_NCCREATE.
LPCSTR LogClass();
// A few milliseconds, for loops that wait on another process.
void SleepBriefly();
HWND MakeTop(const char* name, int x = 10, int y = 10, int w = 200, int h = 150, DWORD style = WS_OVERLAPPED | WS_VISIBLE);
HWND MakeChild(HWND parent, const char* name, int x, int y, int w, int h, DWORD style = WS_CHILD | WS_VISIBLE, UINT id = 0);
// The first window below `parent` with the control id, searched depth first (a dialog's panel is
// a child dialog of its own).
HWND FindDescendant(HWND parent, int id);

// Pumps this thread's messages until `done` holds, with a generous limit: `rounds` rounds, and
// a minute at most where `done` itself is slow (it runs a command on a loaded machine).
template <class F>
bool PumpUntil(F done, int rounds = 2000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (int i = 0; i < rounds && std::chrono::steady_clock::now() < deadline; ++i) {
    kv::ui::testing::PumpMessages();
    if (done()) return true;
    SleepBriefly();
  }
  return false;
}

// Drives modal loops: each time one waits for input, the next step runs with the modal window
// (it posts input); when no step is left the modal window is given up as cancelled.
class ModalScript {
 public:
  explicit ModalScript(std::vector<std::function<void(HWND)>> steps);
  ~ModalScript();
  int StepsRun() const { return run_; }

 private:
  std::deque<std::function<void(HWND)>> steps_;
  int run_ = 0;
};

// Runs a program against `display` (its arguments as given), feeding it `input` and collecting
// what it writes; this thread's messages are pumped meanwhile, so the program may talk to our
// windows through the X server. Ends it (by its process id) after `timeoutMs`. Its exit status,
// -1 when it did not end normally, -2 when it could not start.
int RunTool(const std::vector<std::string>& args, const std::string& display, const std::string& input, std::string* output,
            int timeoutMs = 20000);
// Starts a program in the background against `display`; its process id (0 on failure).
pid_t StartTool(const std::vector<std::string>& args, const std::string& display, const std::string& input = "");
// Waits for a started program, pumping messages; its exit status as RunTool's.
int WaitTool(pid_t pid, int timeoutMs = 20000);

// Types UTF-8 text into the focus window, one key per character.
void TypeText(const char* text);
// Clicks a control of a window at its centre.
void ClickControl(HWND parent, int id);
void ClickCentre(HWND hwnd);

// Answers message boxes from a queue and records what they said; pickers are left to the real
// dialogs unless an answer is queued.
class RecordingService : public kv::ui::DialogService {
 public:
  RecordingService();
  ~RecordingService() override;
  std::vector<std::string> texts;
  std::vector<UINT> types;  // the style of each box, as texts
  std::deque<int> answers;  // empty: IDOK
  std::deque<std::string> files;  // answers of file dialogs ("" cancels)
  std::optional<int> MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;
  std::optional<BOOL> FileDialog(bool open, OPENFILENAMEA& ofn) override;
};

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  static int Pump() { return kv::ui::testing::PumpMessages(); }
};

}  // namespace kvtest
