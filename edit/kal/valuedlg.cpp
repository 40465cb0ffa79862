// The value words' dialog: the one-property dialog with the caption "KAL" and the script's
// prompt as it stands.
#include <string>

#include "app/dialogs/singlepropdlg.h"
#include "edit/kal/kalrun.h"
#include "platform/ui/app.h"

namespace kv::kal {

bool AskValueInDialog(CProperty& field, const std::string& prompt, UINT helpId) {
  CSinglePropDlg dialog(&field, CString("KAL"), CString(prompt.c_str()), helpId, AfxGetMainWnd());
  return dialog.DoModal() == IDOK;
}

}  // namespace kv::kal
