#include "base/ui/filedlghook.h"

#include "base/pathutil.h"

LRESULT CFileDlgEditHook::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT r = CEdit::WindowProc(message, wParam, lParam);
  if ((message == WM_KEYDOWN || message == WM_CHAR) && m_pDlg && m_pDlg->m_hWnd) m_pDlg->OnFileNameChange();
  return r;
}

CFileDlgWithEditHook::CFileDlgWithEditHook(int typeCount, BOOL openFileDialog, LPCSTR defExt, LPCSTR fileName, DWORD flags, LPCSTR filter,
                                           CWnd* parent)
    : CFileDialog(openFileDialog, defExt, fileName, flags, filter, parent), m_types(typeCount) {}

CFileDlgWithEditHook::~CFileDlgWithEditHook() {
  if (m_edit.m_hWnd) m_edit.UnsubclassWindow();
}

BOOL CFileDlgWithEditHook::SetDefExt(LPCSTR ext, int typeIndex) { return m_types.SetDefExt(ext, typeIndex); }

void CFileDlgWithEditHook::OnInitDone() {
  m_edit.m_pDlg = this;
  if (!m_edit.m_hWnd) m_edit.SubclassDlgItem(KV_FD_FILENAME, this);
  CenterWindow();
}

void CFileDlgWithEditHook::OnTypeChange() {
  if (m_bUpdating) return;
  int sel = static_cast<int>(SendDlgItemMessage(KV_FD_TYPECOMBO, CB_GETCURSEL));
  if (sel < 0) return;
  m_ofn.nFilterIndex = static_cast<DWORD>(sel + 1);
  CString name;
  GetDlgItemText(KV_FD_FILENAME, name);
  if (name.IsEmpty()) name = "*";
  CString ext = m_types.GetDefExt(sel);
  ReplaceExtension(name, ext.IsEmpty() ? nullptr : ext.GetString(), nullptr);
  SetDlgItemText(KV_FD_FILENAME, name);
}

void CFileDlgWithEditHook::OnFileNameChange() {
  CString name;
  GetDlgItemText(KV_FD_FILENAME, name);
  HWND combo = ::GetDlgItem(m_hWnd, KV_FD_TYPECOMBO);
  int current = static_cast<int>(::SendMessageA(combo, CB_GETCURSEL, 0, 0));
  int match = m_types.FindType(GetExtensionWithDot(name));
  int type = match >= 0 ? match : current;
  if (type >= 0) m_ofn.nFilterIndex = static_cast<DWORD>(type + 1);
  if (type != current && type >= 0) {
    ::SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(type), 0);
    m_bUpdating = TRUE;
    SendMessage(WM_COMMAND, MAKEWPARAM(KV_FD_TYPECOMBO, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    m_bUpdating = FALSE;
  }
}

BOOL CFileDlgWithEditHook::OnFileNameOK() {
  if (CFileDialog::OnFileNameOK()) return TRUE;
  CString path = GetPathName();
  if (GetExtension(path).IsEmpty()) {
    int type = static_cast<int>(m_ofn.nFilterIndex) - 1;
    CString ext = m_types.GetDefExt(type);
    if (!ext.IsEmpty() && ReplaceExtension(path, ext, nullptr)) {
      kv::ui::FillFileResult(m_ofn, path.GetString());
      SetDlgItemText(KV_FD_FILENAME, GetFileName());
    }
  }
  return FALSE;
}
