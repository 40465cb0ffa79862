// The envelope picker: the automatable parameters of one effect as a check list, the check saying
// whether the parameter has an envelope (envelope mode) or is armed for automation recording
// (arm mode); the selected rows can be given a colour. It edits the caller's records, the flags
// only on OK.
#pragma once

#include <string>
#include <vector>

#include "app/properties/gendialog.h"
#include "edit/plugins/pluginmanager.h"
#include "platform/ui/afxlist.h"

class CEnvelopePickerDlg : public CGenDialog {
 public:
  using _ParamStateAssoc = kv::plugins::ParamStateAssoc;

  static constexpr UINT kEnvelopeTemplateId = 850;
  static constexpr UINT kArmTemplateId = 851;
  static constexpr int kArmMode = 0;
  static constexpr int kEnvelopeMode = 1;
  static constexpr int kStatusId = 2055;
  static constexpr int kAllArmedId = 2056;
  static constexpr int kNoneArmedId = 2057;
  static constexpr int kListId = 2059;
  static constexpr int kNoteId = 2060;
  static constexpr int kSwatchId = 1189;
  static constexpr int kColorId = 1190;
  static constexpr int kHelpButtonId = 57670;

  // The rows stay the caller's; the caption replaces the template's. Any non-zero mode is the
  // envelope mode; the first form is the arm mode.
  CEnvelopePickerDlg(CWnd* parent, std::vector<_ParamStateAssoc>* rows, const std::string& caption);
  CEnvelopePickerDlg(int mode, std::vector<_ParamStateAssoc>* rows, const std::string& caption, CWnd* parent);

  CCheckListBox& GetList() { return m_list; }
  COLORREF GetCurrentColor() const { return m_color; }

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  _ParamStateAssoc* RowOf(int row) const;
  std::vector<int> SelectedRows() const;
  void SetAllChecks(int check);
  void OnSelectionChanged();
  void ChooseRowColor();
  void ShowColor();

  CCheckListBox m_list;
  int m_nMode;
  std::vector<_ParamStateAssoc>* m_pRows;
  std::string m_strCaption;
  COLORREF m_color = 0;
};

// The program's picker for the effects' record-arm command, over the project's parameter groups.
void RegisterEnvelopePicker();
