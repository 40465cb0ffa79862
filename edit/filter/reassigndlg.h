// "Hüllkurve neu zuordnen": the user picks the plug-in parameter an envelope is to control from
// now on. The envelope manager prepares the candidates' display names and the two header texts;
// the dialog shows them and reports the position chosen.
#pragma once

#include <string>
#include <vector>

#include "app/properties/gendialog.h"
#include "platform/mfc/cstring.h"

class CReassignPluginParamDlg : public CGenDialog {
 public:
  static constexpr UINT kTemplateId = 856;
  static constexpr int kFromId = 1200;
  static constexpr int kToId = 2074;
  static constexpr int kListId = 1268;
  static constexpr UINT kFromFormatId = 111;  // "Neu zuordnen: %s"
  static constexpr UINT kToFormatId = 112;    // "An: %s Parameter..."

  // The display names of the candidates in list order; the list is the caller's and must
  // outlive the dialog.
  CReassignPluginParamDlg(LPCSTR fromText, LPCSTR toText, const std::vector<std::string>* candidates, CWnd* parent);

  BOOL OnInitDialog() override;

  // After OK: the position of the chosen entry, -1 when none was chosen (no change).
  int GetSelectedIndex() const { return m_nSelected; }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  int m_nSelected = -1;
  const std::vector<std::string>* m_pCandidates;
  CString m_strFrom;
  CString m_strTo;
};
