// What the printing views share for their print preview: the preview's bar of buttons and the
// preview shown in the main window's MDI area.
#pragma once

#include "platform/win/types.h"

class CView;
struct CPrintPreviewState;

namespace kv::views {

// The bar "&Drucken...", ["Kon&figurieren..." with `configureId` when not 0,] "Seite &vor",
// "Seite &zurück", "S&chließen" as dialog template `barId`, unless one is registered already.
void RegisterPreviewBar(UINT barId, UINT configureId = 0);

// The view's print preview with that bar. Parented to the main window's MDI client meanwhile, the
// view makes the preview that window's; its own parent comes back at once. A preview that cannot
// start says so ("Befehl fehlgeschlagen.") and answers false. The preview owns `state` (a plain
// one when null) from the call on.
bool PreviewInMainWindow(CView* view, UINT barId, CPrintPreviewState* state = nullptr);

}  // namespace kv::views
