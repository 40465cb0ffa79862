#include "panels/library/panellib.h"
#include "panels/library/touchrecord.h"

PanelLibraryState& PanelLib() {
  static PanelLibraryState state;
  return state;
}

void ResetPanelLibraryForTesting() {
  PanelLibraryState& state = PanelLib();
  if (state.shutdown) state.shutdown(state);
  FreeWidgetTouchChain(state.touchChain);
  const bool pending = state.registrationPending;
  const UINT format = state.clipboardFormat;
  state = PanelLibraryState{};
  state.registrationPending = pending;
  state.clipboardFormat = format;
}

void FreeWidgetTouchChain(WidgetTouchRecord* head) {
  while (head != nullptr) {
    WidgetTouchRecord* next = head->next;
    delete head;
    head = next;
  }
}
