// CToolbarDlg "Symbolleisten": shows or hides the main frame's tool bars and switches their flat
// look. Every check box acts at once (it posts the bar's show/hide command to the main frame), so
// the dialog has no apply step.
#pragma once

#include "app/properties/gendialog.h"

// What the main frame offers the chooser beside its show/hide commands: the switch of the flat
// look of all its bars.
class IFlatToolBarSwitch {
 public:
  virtual ~IFlatToolBarSwitch() = default;
  virtual void ToggleFlatToolBars() = 0;
};

class CToolbarDlg : public CGenDialog {
 public:
  static constexpr int kBoxes = 15;
  // Control id and posted command of each box, in exchange order; the last (flat look) posts none.
  struct Box {
    UINT control;
    UINT command;
  };
  static const Box kBoxTable[kBoxes];
  static constexpr UINT kIdSync = 1787;
  static constexpr UINT kIdAutomation = 1989;
  static constexpr UINT kIdFlat = 1815;

  explicit CToolbarDlg(CWnd* parent);

  // One per box, in the table's order: 1 checked. The main frame sets them before DoModal.
  int m_checks[kBoxes] = {};

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
};
