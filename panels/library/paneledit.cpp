#include "panels/library/paneledit.h"

namespace {
PanelUndoCopyContext*& Active() {
  static PanelUndoCopyContext* active = nullptr;
  return active;
}
}  // namespace

PanelUndoCopyContext* GetUndoCopyContext() { return Active(); }

bool SetUndoCopyContext(PanelUndoCopyContext* context) {
  if (context && Active()) return false;
  Active() = context;
  return true;
}
