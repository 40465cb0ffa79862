// Sending a project's system-exclusive banks: the progress sink that reports a run in the progress
// window and the status line, the single and all-banks sends of the Sysex view, the question
// before a project's auto-send banks go out, and the auto-send step when a project takes the
// hardware. User-interface thread only.
#pragma once

#include <functional>

#include "core/sysxbank.h"
#include "platform/ui/afxdlg.h"

class CKorvantaDoc;
class CSeq;

namespace kv::sysx {

constexpr int kBankCount = 8192;

// What sending asks of the program. Unset members keep their defaults.
struct Services {
  // The shared progress window: a total of 0 closes it; FALSE when the user cancelled. Default:
  // ShowPercentDone over the main window.
  std::function<BOOL(int position, int total, LPCSTR text)> percentDone;
  // The status line; null resets it to its default text. Default: the main frame's message text.
  std::function<void(LPCSTR text)> statusText;
  // Default: AfxMessageBox.
  std::function<int(LPCSTR text, UINT type)> messageBox;
  // The auto-send question with the check box showing `ask`; true for OK. Each click on the check
  // box calls `setAsk`. Default: CAskAutoSendDlg.
  std::function<bool(bool ask, const std::function<void(bool)>& setAsk)> askDialog;
  // The project's MIDI state of every port after the banks went out. Default: RefreshPortState(-1).
  std::function<void(CSeq*)> refreshPorts;
  // "AskSysxAutoSend" was written (the program keeps a copy). Default: nothing.
  std::function<void(bool)> askSettingChanged;
};
void SetServices(Services services);

// "AskSysxAutoSend" of the application's key; asking is the default.
bool GetAskSetting();
void SetAskSetting(bool ask);

}  // namespace kv::sysx

// The progress sink of one send run.
class IOurSysxSend final : public ISysxSend {
 public:
  IOurSysxSend(DWORD totalBytes, bool showProgress);
  ~IOurSysxSend();
  IOurSysxSend(const IOurSysxSend&) = delete;
  IOurSysxSend& operator=(const IOurSysxSend&) = delete;

  void SetProps(int bankNumber, DWORD sentBefore);
  bool OnCheckContinue(DWORD bytesSent) override;

 private:
  DWORD m_total;
  DWORD m_sentBefore = 0;
  int m_bank = 0;
  long long m_lastReported = -1;
  bool m_showProgress;
  bool m_progressShown = false;
};

// The dialog that asks before a project's banks are sent.
class CAskAutoSendDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 404;
  static constexpr int kAskEveryTimeId = 1643;

  CAskAutoSendDlg(bool ask, std::function<void(bool)> setAsk, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  bool m_ask;
  std::function<void(bool)> m_setAsk;
};

namespace kv::sysx {

// Command 33264: sends the bank at the number (nothing without one or for length 0) and shows
// 16407 for results 2 and 4. The send result, or -1 when nothing was sent.
int SendOneBank(CSeq* seq, int number);
// Command 33265: every existing bank in ascending number, one progress window for the run;
// cancel or a refused send stops it. 16407 once at the end when any bank met 2, 3 or 4.
void SendAllBanks(CSeq* seq);
// Whether the project's auto-send banks may go out; asks once per open project.
bool AskAutoSend(CKorvantaDoc* doc);
// The project took the hardware: its auto-send banks go out without a progress window.
void AutoSendBanks(CKorvantaDoc* doc);

}  // namespace kv::sysx
