// The dialog "Hüllkurve neu zuordnen": the plug-in parameter an envelope is to drive from now on,
// picked from the candidates' names under the "from" and "to" texts. Until the dialog itself is
// built an installed answer fills it (tests); without one it is cancelled.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/wnd.h"

class CReassignPluginParamDlg {
 public:
  static constexpr UINT kTemplateId = 856;
  using Answer = std::function<INT_PTR(CReassignPluginParamDlg& dialog)>;

  // The names stay the caller's and must outlive the dialog.
  CReassignPluginParamDlg(std::string from, std::string to, const std::vector<std::string>* names,
                          CWnd* parent = nullptr)
      : m_strFrom(std::move(from)), m_strTo(std::move(to)), m_pNames(names), m_pParent(parent) {}

  INT_PTR DoModal() { return Installed() ? Installed()(*this) : IDCANCEL; }
  static void InstallAnswer(Answer answer) { Installed() = std::move(answer); }

  // The position of the chosen name after OK; -1 when none was chosen.
  int m_nSelection = -1;
  std::string m_strFrom;
  std::string m_strTo;
  const std::vector<std::string>* m_pNames;
  CWnd* m_pParent;

 private:
  static Answer& Installed() {
    static Answer answer;
    return answer;
  }
};
