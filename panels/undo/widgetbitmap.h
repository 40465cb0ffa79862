// The choice of a picture for the selected widgets of a panel: a file, the control's default
// picture ("&Standard") or none ("&Keins"), as one undo step.
#pragma once

class CPanel;
class CPanelUndoHistory;

// For the foreground pictures when `foreground` is nonzero, else the background ones. The panel
// window's history receives the step.
void ChooseWidgetBitmap(CPanel* panel, CPanelUndoHistory* history, int foreground);

namespace kv::panels {
// Tests: forgets the last folder.
void ResetWidgetBitmapFolder();
}  // namespace kv::panels
