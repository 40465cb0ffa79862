// The value words' dialog: the one-property dialog with the caption "KAL" and the script's
// prompt as it stands.
#include <string>

#include "edit/dialogs/singlepropdlg.h"
#include "edit/kal/kalrun.h"
#include "platform/ui/app.h"

namespace kv::kal {
namespace {

class CKalValueDlg : public CSinglePropDlg {
 public:
  CKalValueDlg(CProperty* property, std::string prompt, UINT helpId)
      : CSinglePropDlg(property, 0, 0, helpId, AfxGetMainWnd()), m_prompt(std::move(prompt)) {}
  BOOL OnInitDialog() override {
    const BOOL result = CSinglePropDlg::OnInitDialog();
    SetWindowText("KAL");
    SetDlgItemText(kPromptId, m_prompt.c_str());
    return result;
  }

 private:
  std::string m_prompt;
};

}  // namespace

bool AskValueInDialog(CProperty& field, const std::string& prompt, UINT helpId) {
  CKalValueDlg dialog(&field, prompt, helpId);
  return dialog.DoModal() == IDOK;
}

}  // namespace kv::kal
