#include "app/dialogs/consoledlgs.h"

#include <optional>

#include "platform/ui/dlgapi.h"

namespace {
INT_PTR g_remoteAnswer = IDCANCEL;
std::optional<RemoteControlRecord> g_entered;
INT_PTR g_gangAnswer = IDCANCEL;
int g_gangShown = 0;
}  // namespace

INT_PTR CConsoleRemoteControlDlg::DoModal() {
  if (g_remoteAnswer == IDOK && g_entered.has_value() && m_pRecord != nullptr) *m_pRecord = *g_entered;
  return g_remoteAnswer;
}

void CConsoleRemoteControlDlg::SetAnswerForTesting(INT_PTR answer, const RemoteControlRecord* entered) {
  g_remoteAnswer = answer;
  if (entered != nullptr)
    g_entered = *entered;
  else
    g_entered.reset();
}

INT_PTR CManageGangDlg::DoModal() {
  ++g_gangShown;
  return g_gangAnswer;
}

void CManageGangDlg::SetAnswerForTesting(INT_PTR answer) { g_gangAnswer = answer; }
int CManageGangDlg::ShownForTesting() { return g_gangShown; }
