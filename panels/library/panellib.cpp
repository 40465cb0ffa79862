#include "panels/library/panellib.h"

PanelLibraryState& PanelLib() {
  static PanelLibraryState state;
  return state;
}

void ResetPanelLibraryForTesting() {
  PanelLibraryState& state = PanelLib();
  if (state.shutdown) state.shutdown(state);
  const bool pending = state.registrationPending;
  const UINT format = state.clipboardFormat;
  state = PanelLibraryState{};
  state.registrationPending = pending;
  state.clipboardFormat = format;
}
