#include "app/views/quickstartdlg.h"

#include <unistd.h>

#include <string>

#include "app/dialogs/smalldlgs.h"
#include "platform/ui/app.h"
#include "platform/ui/resource.h"

namespace {

void RegisterQuickStartTemplate() {
  RegisterDialogTemplateOnce(
      CQuickStartDlg::kTemplateId, "ZARVO-Schnelleinstieg", 260, 190,
      {MakeDialogItem(CQuickStartDlg::kOpenId, "BUTTON", "QS_OPEN", BS_PUSHBUTTON | BS_BITMAP | WS_TABSTOP, 7, 7, 30, 30),
       MakeDialogItem(0xFFFF, "STATIC", "Ein Projekt öffnen", SS_LEFT, 44, 17, 200, 10),
       MakeDialogItem(CQuickStartDlg::kRecentId, "BUTTON", "QS_RECENT", BS_PUSHBUTTON | BS_BITMAP | WS_TABSTOP, 7, 42,
                      30, 30),
       MakeDialogItem(0xFFFF, "STATIC", "Eines der letzten Projekte öffnen", SS_LEFT, 44, 44, 200, 10),
       MakeDialogItem(CQuickStartDlg::kRecentListId, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 44,
                      56, 209, 80),
       MakeDialogItem(CQuickStartDlg::kNewId, "BUTTON", "QS_NEW", BS_PUSHBUTTON | BS_BITMAP | WS_TABSTOP, 7, 77, 30, 30),
       MakeDialogItem(0xFFFF, "STATIC", "Ein neues Projekt erzeugen", SS_LEFT, 44, 87, 200, 10),
       MakeDialogItem(CQuickStartDlg::kHelpId, "BUTTON", "QS_HELP", BS_PUSHBUTTON | BS_BITMAP | WS_TABSTOP, 7, 112, 30,
                      30),
       MakeDialogItem(0xFFFF, "STATIC", "Mehr über Korvanta erfahren", SS_LEFT, 44, 122, 200, 10),
       MakeDialogItem(CQuickStartDlg::kShowAtStartId, "BUTTON", "&Dies beim Start anzeigen",
                      BS_AUTOCHECKBOX | WS_TABSTOP, 7, 170, 120, 12),
       MakeDialogItem(IDOK, "BUTTON", "Schließen", BS_DEFPUSHBUTTON | WS_TABSTOP, 203, 169, 50, 14)});
}

}  // namespace

CString RecentDisplayName(const CString& path) {
  std::string text = path.GetString();
  char cwd[4096] = {};
  if (::getcwd(cwd, sizeof cwd) != nullptr) {
    std::string folder = cwd;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    if (text.size() > folder.size() && text.compare(0, folder.size(), folder) == 0) text = text.substr(folder.size());
  }
  return CString(text.c_str());
}

CQuickStartDlg::CQuickStartDlg(UINT newProjectCommand, UINT helpContext, CWnd* parent)
    : CGenDialog((RegisterQuickStartTemplate(), kTemplateId), parent),
      m_nNewCommand(newProjectCommand),
      m_nHelpContext(helpContext) {}

BOOL CQuickStartDlg::OnInitDialog() {
  CGenDialog::OnInitDialog();
  for (int id : {kOpenId, kRecentId, kNewId, kHelpId}) {
    CWnd* button = GetDlgItem(id);
    if (button == nullptr) continue;
    CString name;
    button->GetWindowText(name);
    if (auto bitmap = static_cast<HBITMAP>(::LoadImageA(AfxGetResourceHandle(), name, IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS))) {
      button->SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    }
  }
  const bool empty = m_pRecent == nullptr || m_pRecent->empty() || (*m_pRecent)[0].IsEmpty();
  if (empty) {
    if (CWnd* recent = GetDlgItem(kRecentId)) recent->EnableWindow(FALSE);
    m_recent.EnableWindow(FALSE);
    m_recent.SetCurSel(-1);
    return TRUE;
  }
  for (const CString& path : *m_pRecent) {
    if (path.IsEmpty()) break;
    m_recent.AddString(RecentDisplayName(path));
  }
  m_recent.SetCurSel(0);
  return TRUE;
}

void CQuickStartDlg::DoDataExchange(CDataExchange* dx) {
  CGenDialog::DoDataExchange(dx);
  if (m_recent.GetSafeHwnd() == nullptr) m_recent.SubclassDlgItem(kRecentListId, this);
  DDX_Check(dx, kShowAtStartId, m_bShowAtStart);
}

bool CQuickStartDlg::CloseAndPost(UINT message, WPARAM wParam, LPARAM lParam) {
  PostMessage(WM_COMMAND, IDOK, 0);
  CWnd* main = AfxGetMainWnd();
  return main != nullptr && main->PostMessage(message, wParam, lParam);
}

BOOL CQuickStartDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case kNewId:
        CloseAndPost(WM_COMMAND, MAKEWPARAM(m_nNewCommand, 1), 0);
        return TRUE;
      case kOpenId:
        CloseAndPost(WM_COMMAND, MAKEWPARAM(ID_FILE_OPEN, 1), 0);
        return TRUE;
      case kRecentId: {
        const int selected = m_recent.GetSafeHwnd() != nullptr ? m_recent.GetCurSel() : -1;
        if (m_pRecent == nullptr || selected < 0 || selected >= static_cast<int>(m_pRecent->size())) return TRUE;
        const CString& path = (*m_pRecent)[static_cast<size_t>(selected)];
        if (path.IsEmpty()) return TRUE;
        // The list dies with the dialog, before the message is read: the main window gets a
        // copy of its own, which it frees.
        auto* copy = new std::string(path.GetString());
        if (!CloseAndPost(WM_OPEN_RECENT_PROJECT, 0, reinterpret_cast<LPARAM>(copy))) delete copy;
        return TRUE;
      }
      case kHelpId:
        CloseAndPost(WM_COMMANDHELP, 0, static_cast<LPARAM>(m_nHelpContext));
        return TRUE;
      default:
        break;
    }
  }
  return CGenDialog::OnCommand(wParam, lParam);
}
