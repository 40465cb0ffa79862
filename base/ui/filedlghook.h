// CFileDlgWithEditHook: a file dialog that keeps the extension of the typed name and the chosen
// file type in step. Typing a name whose extension is one of the types' defaults selects that
// type; choosing a type gives the name that type's extension; a name accepted without extension
// gets the current type's. CFileDlgEditHook is the file-name field, subclassed so that each key
// reaches the dialog's OnFileNameChange.
#pragma once

#include "base/drawhelpers.h"
#include "platform/ui/afxctl.h"
#include "platform/ui/commdlg.h"

class CFileDlgWithEditHook;

class CFileDlgEditHook : public CEdit {
 public:
  CFileDlgWithEditHook* m_pDlg = nullptr;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CFileDlgWithEditHook : public CFileDialog {
 public:
  CFileDlgWithEditHook(int typeCount, BOOL openFileDialog, LPCSTR defExt = nullptr, LPCSTR fileName = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR filter = nullptr, CWnd* parent = nullptr);
  ~CFileDlgWithEditHook() override;

  // 0 for an index beyond the types; stores the extension (a '.' put in front) and returns 1.
  BOOL SetDefExt(LPCSTR ext, int typeIndex);
  // Follows the typed name's extension (the edit hook calls it after every key).
  void OnFileNameChange() override;

 protected:
  void OnInitDone() override;
  void OnTypeChange() override;
  BOOL OnFileNameOK() override;

 private:
  CFileDlgEditHook m_edit;
  BOOL m_bUpdating = FALSE;
  CFileTypeExtensions m_types;
};
