#include "panels/library/paneledit.h"

#include "panels/library/panellib.h"

PanelUndoCopyContext* GetUndoCopyContext() { return PanelLib().pasteContext; }

bool SetUndoCopyContext(PanelUndoCopyContext* context) {
  if (context && PanelLib().pasteContext) return false;
  PanelLib().pasteContext = context;
  return true;
}
