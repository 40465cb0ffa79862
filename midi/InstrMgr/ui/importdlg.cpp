#include "midi/InstrMgr/ui/importdlg.h"

#include <string>
#include <vector>

#include "platform/ui/afxctl.h"
#include "platform/ui/resource.h"

namespace {

constexpr UINT kHelpButton = 57670;

constexpr auto Item = kv::ui::MakeDialogItem;

}  // namespace

void kv::midi::RegisterInstrumentDialogs() {
  kv::ui::DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.caption = "Instrumentdefinitionen importieren";
  t.cx = 186, t.cy = 154;
  t.items = {
      Item(IDC_IMPORT_INSTRUMENT_LIST, "LISTBOX", "",
           LBS_SORT | LBS_NOTIFY | LBS_MULTIPLESEL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 7, 116, 140),
      Item(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 129, 7, 50, 14),
      Item(IDCANCEL, "BUTTON", "Abbrechen", BS_PUSHBUTTON | WS_TABSTOP, 129, 24, 50, 14),
      Item(kHelpButton, "BUTTON", "&Hilfe", BS_PUSHBUTTON | WS_TABSTOP, 129, 41, 50, 14),
  };
  kv::ui::RegisterDialogTemplate(nullptr, IDD_IMPORT_INSTRUMENTS, std::move(t));
}

CImportInstrumentsDlg::CImportInstrumentsDlg(CNameFilter& names, CWnd* parent)
    : CDialog(IDD_IMPORT_INSTRUMENTS, parent), m_names(names) {
  kv::midi::RegisterInstrumentDialogs();
}

BEGIN_MESSAGE_MAP(CImportInstrumentsDlg, CDialog)
  ON_CONTROL(LBN_SELCHANGE, IDC_IMPORT_INSTRUMENT_LIST, OnSelChange)
END_MESSAGE_MAP()

BOOL CImportInstrumentsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  for (int i = 0; i < m_names.GetCount(); ++i) {
    SendDlgItemMessage(IDC_IMPORT_INSTRUMENT_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m_names.GetAt(i).GetString()));
  }
  SendDlgItemMessage(IDC_IMPORT_INSTRUMENT_LIST, LB_SETTOPINDEX, 0);
  UpdateOk();
  return TRUE;
}

void CImportInstrumentsDlg::OnSelChange() { UpdateOk(); }

void CImportInstrumentsDlg::UpdateOk() {
  const LRESULT selected = SendDlgItemMessage(IDC_IMPORT_INSTRUMENT_LIST, LB_GETSELCOUNT);
  ::EnableWindow(::GetDlgItem(m_hWnd, IDOK), selected > 0 ? TRUE : FALSE);
}

void CImportInstrumentsDlg::OnOK() {
  HWND list = ::GetDlgItem(m_hWnd, IDC_IMPORT_INSTRUMENT_LIST);
  const int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
  std::vector<std::string> chosen;
  for (int i = 0; i < count; ++i) {
    if (::SendMessageA(list, LB_GETSEL, static_cast<WPARAM>(i), 0) <= 0) continue;
    const int length = static_cast<int>(::SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
    std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    chosen.emplace_back(text.data());
  }
  if (chosen.empty()) return;  // OK is disabled then; Enter does nothing
  m_names.RemoveAll();
  for (const std::string& name : chosen) m_names.Add(name.c_str());
  CDialog::OnOK();
}
