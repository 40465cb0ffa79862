// The groove library's dialogs: the groove file browser (an open dialog that can also change the
// groove folder) and the define dialog, which saves the groove at hand under a name or deletes one.
#pragma once

#include <string>

#include "edit/transforms/groove.h"
#include "platform/ui/afxdlg.h"

class CWnd;

class CGrooveBrowseDlg {
 public:
  static constexpr UINT kTemplateId = 247;
  static constexpr int kSetDefaultId = 444;
  static constexpr int kGoDefaultId = 448;

  explicit CGrooveBrowseDlg(CWnd* parent = nullptr);
  // IDOK with the chosen file in m_path, or with m_bGoToDefault; IDCANCEL.
  INT_PTR DoModal();

  std::string m_path;
  bool m_bGoToDefault = false;

 private:
  CWnd* m_pParent;
};

class CGrooveDefineDlg : public CDialog {
 public:
  static constexpr UINT kTemplateId = 248;
  static constexpr int kSourceId = 1045;
  static constexpr int kSizeId = 1251;
  static constexpr int kBeatsId = 1187;
  static constexpr int kTimebaseId = 1252;
  static constexpr int kFolderId = 1696;
  static constexpr int kFileId = 1253;
  static constexpr int kTaggedId = 1254;
  static constexpr int kNameId = 1255;
  static constexpr int kHelpId = 57670;
  static constexpr int kDeleteId = 1184;

  // `source` is the page's groove-file entry the groove came from.
  CGrooveDefineDlg(CGroove* groove, const char* source, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;

  // Save in the tagged format.
  bool m_bTagged = true;
  // A save or a delete happened.
  bool m_bChanged = false;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void FillLists();
  void ListNames();
  void UpdateState();
  CGroove* m_pGroove;
  std::string m_source;
  bool m_bExists = false;
};

// Runs the define dialog for the groove and saves it on OK under the remembered file and name;
// whether the library changed.
bool RunGrooveDefine(CGroove* groove, const char* source, CWnd* parent);
