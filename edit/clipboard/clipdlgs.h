// The option dialogs of copy, cut and delete, the delete-choice question and the time-range
// dialog of select by time.
#pragma once

#include "app/properties/gendialog.h"
#include "app/properties/property.h"

class CCmdCopyProps;
class CCmdCutOrDeleteProps;
class CPropXTime;
class CTrkEvtSelection;

class CEditCopyDlg final : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 180;
  CEditCopyDlg(CCmdCopyProps* options, CWnd* parent);
  void SetSelection(CTrkEvtSelection* selection) { m_pSelection = selection; }
  BOOL OnInitDialog() override;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  CTrkEvtSelection* m_pSelection = nullptr;
};

class CEditCutDlg final : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 178;
  CEditCutDlg(CCmdCutOrDeleteProps* options, CWnd* parent);
  void SetSelection(CTrkEvtSelection* selection, BOOL cut) {
    m_pSelection = selection;
    m_bCut = cut;
  }
  BOOL OnInitDialog() override;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ApplyEnabling();
  void CoupleToEvents();
  void CoupleToClipAutomation();
  bool Checked(int id) const { return IsDlgButtonChecked(id) != 0; }
  void Check(int id, bool on) { CheckDlgButton(id, on ? 1 : 0); }
  void Enable(int id, bool on);

  CTrkEvtSelection* m_pSelection = nullptr;
  BOOL m_bCut = TRUE;
};

class CQuickDeleteDlg final : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 857;
  explicit CQuickDeleteDlg(CWnd* parent);
  BOOL OnInitDialog() override;
  void OnOK() override;

  CPropBool m_selection{1};
  CPropBool m_effect{1};
  // The choices of the last OK, for the rest of the run.
  static CPropBool& LastSelection();
  static CPropBool& LastEffect();
};

class CSelectByTimeDlg final : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 284;
  static constexpr int kFromId = 1200;
  static constexpr int kThruId = 1201;
  CSelectByTimeDlg(CPropXTime* from, CPropXTime* thru, BOOL focusOnFrom, CWnd* parent);
  BOOL OnInitDialog() override;

 private:
  int m_focusId;
};
