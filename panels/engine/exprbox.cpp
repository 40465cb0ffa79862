// The one piece of window code of the engine: the formula error box.
#include "base/strres.h"
#include "panels/engine/expr.h"
#include "panels/library/panelstrings.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/wndapi.h"

void ShowExprError() {
  RegisterPanelStrings();
  const CString text = LoadStringRing(nullptr, GetExprErrorId());
  const CString caption = LoadStringRing(nullptr, kIdsPanelError);
  MessageBoxA(::GetActiveWindow(), text, caption, MB_ICONHAND);
}
