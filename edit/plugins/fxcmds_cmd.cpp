#include "edit/plugins/fxcmds.h"

#include "edit/audio/applyfxdlg.h"

namespace {

template <class Dialog>
BOOL Confirm(CCommand* command, BOOL* remove, CSelection* selection) {
  Dialog dialog(nullptr);
  if (dialog.DoModal() != IDOK) return FALSE;
  *remove = dialog.m_remove.m_value != 0 ? TRUE : FALSE;
  return command->Execute(selection);
}

}  // namespace

BOOL CCmdApplyMidiFx::RunInteractive(CSelection* selection) {
  return Confirm<CApplyMidiFxDlg>(this, &m_bRemoveFromInserts, selection);
}

BOOL CCmdApplyAudioFx::RunInteractive(CSelection* selection) {
  return Confirm<CApplyAudioFxDlg>(this, &m_bRemoveFromInserts, selection);
}
