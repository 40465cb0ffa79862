// The undo history dialog ("Rückgängig-Protokoll"): the history's actions newest first and
// "<start>", the state to go to, the maximum number of steps, and clearing the history.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/undo/undohistory.h"

class CUndoHistoryDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 204;
  static constexpr int kListId = 1065;
  static constexpr int kClearId = 1066;
  static constexpr int kMaximumId = 1675;
  static constexpr int kHelpId = 57670;

  CUndoHistoryDlg(CUndoHistory& history, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  // The list index chosen: 0 the newest state, the count the state before any action.
  int m_nSelected = 0;
  // Set when the user chose to clear the history.
  int m_bClear = 0;
  CPropInt m_maximum{CUndoHistory::kDefaultMaximum, 1, INT32_MAX};

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  CUndoHistory& m_history;
};

// Lets every history show this dialog.
void InstallUndoHistoryDialog();
