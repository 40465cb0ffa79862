#include "views/auxviews/sysx/sysxsend.h"

#include <cstdio>
#include <utility>

#include "app/document/korvantadoc.h"
#include "app/dialogs/smalldlgs.h"
#include "app/framework/userpath.h"
#include "app/views/shellwnds.h"
#include "base/regkey.h"
#include "base/waitcursor.h"
#include "core/seq.h"
#include "platform/ui/app.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/resource.h"

namespace kv::sysx {
namespace {

Services WithDefaults(Services s) {
  if (!s.percentDone) {
    s.percentDone = [](int position, int total, LPCSTR text) {
      return ShowPercentDone(AfxGetMainWnd(), position, total, text, kPercentDoneCancel);
    };
  }
  if (!s.statusText) {
    s.statusText = [](LPCSTR text) {
      auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
      if (frame == nullptr) return;
      if (text != nullptr) frame->SetMessageText(text);
      else frame->SetMessageText(AFX_IDS_IDLEMESSAGE);
    };
  }
  if (!s.messageBox) s.messageBox = [](LPCSTR text, UINT type) { return AfxMessageBox(text, type); };
  if (!s.askDialog) {
    s.askDialog = [](bool ask, const std::function<void(bool)>& setAsk) {
      CAskAutoSendDlg dialog(ask, setAsk, AfxGetMainWnd());
      return dialog.DoModal() == IDOK;
    };
  }
  if (!s.refreshPorts) s.refreshPorts = [](CSeq* seq) { seq->RefreshPortState(-1); };
  if (!s.askSettingChanged) s.askSettingChanged = [](bool) {};
  return s;
}

Services& S() {
  static Services services = WithDefaults({});
  return services;
}

constexpr char kAskValue[] = "AskSysxAutoSend";

void ShowSendProblem() { S().messageBox("Problem beim Senden der systemexklusiven Bank.", MB_OK | MB_ICONEXCLAMATION); }

}  // namespace

void SetServices(Services services) { S() = WithDefaults(std::move(services)); }

bool GetAskSetting() {
  CRegKeyBase key(AppRegistryKeyPath().c_str(), TRUE, HKEY_CURRENT_USER);
  return key.GetDword(kAskValue, 1) != 0;
}

void SetAskSetting(bool ask) {
  CRegKeyBase key(AppRegistryKeyPath().c_str(), TRUE, HKEY_CURRENT_USER);
  key.SetDword(kAskValue, ask ? 1 : 0);
  S().askSettingChanged(ask);
}

}  // namespace kv::sysx

// ---- the progress sink ----

IOurSysxSend::IOurSysxSend(DWORD totalBytes, bool showProgress)
    : m_total(totalBytes == 0 ? 1 : totalBytes), m_showProgress(showProgress) {}

IOurSysxSend::~IOurSysxSend() {
  if (m_showProgress && m_progressShown) kv::sysx::S().percentDone(0, 0, nullptr);
  kv::sysx::S().statusText(nullptr);
  m_lastReported = -1;
}

void IOurSysxSend::SetProps(int bankNumber, DWORD sentBefore) {
  m_bank = bankNumber;
  m_sentBefore = sentBefore;
}

bool IOurSysxSend::OnCheckContinue(DWORD bytesSent) {
  const DWORD done = bytesSent + m_sentBefore;
  DWORD scaledDone = done;
  DWORD scaledTotal = m_total;
  while (scaledTotal > 65535) {
    scaledTotal >>= 1;
    scaledDone >>= 1;
  }
  if (m_showProgress) {
    m_progressShown = true;
    if (!kv::sysx::S().percentDone(static_cast<int>(scaledDone), static_cast<int>(scaledTotal), "Sysex senden")) return false;
  }
  if (static_cast<long long>(done) == m_lastReported) return true;
  char text[160];
  std::snprintf(text, sizeof text, "Bank %d wird gesendet, %lu Bytes wurden bereits gesendet (Gesamt: %lu).", m_bank,
                static_cast<unsigned long>(done), static_cast<unsigned long>(m_total));
  kv::sysx::S().statusText(text);
  m_lastReported = done;
  return true;
}

// ---- the question ----

namespace {
void RegisterAskTemplate() {
  RegisterDialogTemplateOnce(
      CAskAutoSendDlg::kTemplateId, "Sysex-Daten automatisch senden", 240, 96,
      {MakeDialogItem(0xFFFF, "STATIC",
                      "Diese Datei enthält System-Exklusiv-Daten, die automatisch an Ihre MIDI-Geräte gesendet werden "
                      "sollen. Möchten Sie sie nun senden?",
                      SS_LEFT, 7, 7, 226, 26),
       MakeDialogItem(0xFFFF, "STATIC", "Klicken Sie Abbrechen, wenn Sie sich nicht sicher sind.", SS_LEFT, 7, 37, 226, 10),
       MakeDialogItem(CAskAutoSendDlg::kAskEveryTimeId, "BUTTON", "Diese Frage &jedes Mal stellen.",
                      BS_AUTOCHECKBOX | WS_TABSTOP, 7, 54, 226, 10),
       MakeDialogItem(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 65, 74, 50, 14),
       MakeDialogItem(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 125, 74, 50, 14)});
}
}  // namespace

CAskAutoSendDlg::CAskAutoSendDlg(bool ask, std::function<void(bool)> setAsk, CWnd* parent)
    : CDialog((RegisterAskTemplate(), kTemplateId), parent), m_ask(ask), m_setAsk(std::move(setAsk)) {}

BOOL CAskAutoSendDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CheckDlgButton(kAskEveryTimeId, m_ask ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

BOOL CAskAutoSendDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == kAskEveryTimeId && HIWORD(wParam) == BN_CLICKED) {
    m_ask = IsDlgButtonChecked(kAskEveryTimeId) == BST_CHECKED;
    if (m_setAsk) m_setAsk(m_ask);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

// ---- sending ----

namespace kv::sysx {

int SendOneBank(CSeq* seq, int number) {
  CSysxBank* bank = seq != nullptr ? seq->GetSysxBank(number) : nullptr;
  if (bank == nullptr || bank->GetSize() == 0) return -1;
  kv::CWaitCursorScope wait;
  int result;
  {
    IOurSysxSend sink(bank->GetSize(), true);
    sink.SetProps(number, 0);
    result = bank->SendBank(&sink);
  }
  // Result 3 (no port) stays silent for a single bank, as it always did.
  if (result == CSysxBank::kSendRefused || result == 4) ShowSendProblem();
  return result;
}

namespace {
// Sends the banks that pass the filter in ascending number with one sink; false when the run was
// ended early (cancel or a refused send). Any bank that met 2, 3 or 4 shows 16407 once at the end.
bool SendBanks(CSeq* seq, bool showProgress, bool autoSendOnly) {
  DWORD total = 0;
  for (int n = 0; n < kBankCount; ++n) {
    CSysxBank* bank = seq->GetSysxBank(n);
    if (bank != nullptr && (!autoSendOnly || bank->GetAutoSend() != 0)) total += bank->GetSize();
  }
  if (total == 0) return false;
  bool problem = false;
  bool ended = false;
  {
    IOurSysxSend sink(total, showProgress);
    DWORD sent = 0;
    for (int n = 0; n < kBankCount; ++n) {
      CSysxBank* bank = seq->GetSysxBank(n);
      if (bank == nullptr || (autoSendOnly && bank->GetAutoSend() == 0)) continue;
      sink.SetProps(n, sent);
      const int result = bank->SendBank(&sink);
      if (result == CSysxBank::kSendRefused || result == CSysxBank::kSendNoPort || result == 4) problem = true;
      if (result == CSysxBank::kSendCancelled || result == CSysxBank::kSendRefused) {
        ended = true;
        break;
      }
      sent += bank->GetSize();
    }
  }
  if (problem) ShowSendProblem();
  return !ended;
}
}  // namespace

void SendAllBanks(CSeq* seq) {
  if (seq == nullptr) return;
  SendBanks(seq, true, false);
}

bool AskAutoSend(CKorvantaDoc* doc) {
  using Answer = CKorvantaDoc::AutoSendAnswer;
  if (doc == nullptr) return false;
  if (doc->GetAutoSendAnswer() != Answer::kNotAsked) return doc->GetAutoSendAnswer() == Answer::kYes;
  CSeq* seq = doc->GetSeq();
  bool any = false;
  for (int n = 0; seq != nullptr && n < kBankCount && !any; ++n) {
    CSysxBank* bank = seq->GetSysxBank(n);
    any = bank != nullptr && bank->GetAutoSend() != 0;
  }
  if (!any) {
    doc->SetAutoSendAnswer(Answer::kNo);
    return false;
  }
  if (GetAskSetting() && !S().askDialog(true, [](bool ask) { SetAskSetting(ask); })) {
    doc->SetAutoSendAnswer(Answer::kNo);
    return false;
  }
  doc->SetAutoSendAnswer(Answer::kYes);
  return true;
}

void AutoSendBanks(CKorvantaDoc* doc) {
  if (!AskAutoSend(doc)) return;
  CSeq* seq = doc->GetSeq();
  if (seq != nullptr && SendBanks(seq, false, true)) S().refreshPorts(seq);
}

}  // namespace kv::sysx
