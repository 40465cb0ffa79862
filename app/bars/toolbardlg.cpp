#include "app/bars/toolbardlg.h"

#include "app/bars/barres.h"
#include "platform/ui/afxdlg.h"
#include "platform/ui/app.h"

const CToolbarDlg::Box CToolbarDlg::kBoxTable[kBoxes] = {
    {1781, 33023}, {1782, 32973}, {1783, 33150}, {1784, 33025}, {1785, 32974}, {1786, 33024}, {1780, 32946}, {1787, 33011},
    {1788, 32975}, {1789, 32944}, {1790, 32968}, {1791, 32945}, {1040, 33285}, {1989, 33443}, {1815, 0}};

namespace {
UINT RegisteredTemplate() {
  kv::bars::RegisterBarResources();
  return kv::bars::kChooserTemplate;
}
}  // namespace

CToolbarDlg::CToolbarDlg(CWnd* parent) : CGenDialog(RegisteredTemplate(), parent) {}

void CToolbarDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  for (int i = 0; i < kBoxes; ++i) DDX_Check(dx, static_cast<int>(kBoxTable[i].control), m_checks[i]);
}

BOOL CToolbarDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  for (UINT id : {kIdSync, kIdAutomation}) {
    if (CWnd* box = GetDlgItem(id)) box->EnableWindow(FALSE);
  }
  return TRUE;
}

BOOL CToolbarDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (HIWORD(wParam) == BN_CLICKED) {
    if (id == kIdFlat) {
      if (auto* frame = dynamic_cast<IFlatToolBarSwitch*>(AfxGetMainWnd())) frame->ToggleFlatToolBars();
      return TRUE;
    }
    for (const Box& box : kBoxTable) {
      if (box.control != id || box.command == 0) continue;
      if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, box.command, 0);
      return TRUE;
    }
  }
  return CGenDialog::OnCommand(wParam, lParam);
}
