// The widget properties dialog ("WidgetProps") and the quick assignment dialog ("WidgetAssign")
// of the panel window, with the list helpers both use.
#pragma once

#include <string>

#include "platform/win/types.h"

class CPanel;
class CPanelUndoHistory;
class CSeq;
class CTrack;
class CWidget;

namespace kv::panels {

// Runs the properties dialog for the widget; on OK applies the changes as one step of the
// history (none: no step). 1 after OK, 0 after Cancel or when a new style could not be made.
int EditWidgetProperties(HWND panelWindow, CWidget* widget, CPanelUndoHistory* history);

// Runs the assignment dialog; 1 after OK, 0 after Cancel. It makes no undo step.
int AssignWidget(HWND panelWindow, CWidget* widget);

// With a text: shows it (stop icon, caption "Fehler") and focuses the control. Without one: the
// stored formula error, focusing the control and selecting the error's span. 1 when a message
// was shown.
int ShowFieldError(HWND dialog, int id, const char* text);

// Appends the panel's variable names; with a current text, selects it (appended when missing).
// The number of entries appended.
int FillAliasList(CPanel* panel, HWND combo, const char* current);
// Appends "%d: %s" for every track of the sequence and selects the given 1-based number (a
// number above 0 without a track is appended as "%d").
void AddTrackEntries(HWND combo, CSeq* seq, int trackNumber);
// Appends the bus ports (1..n: ports -1..-n), then the MIDI output ports (1..m: ports 0..m-1),
// and selects the given port (appended as "%d" when no entry stands for it; null: none).
void AddPortEntries(HWND combo, CSeq* seq, const int* port);
// The number of bus ports and of MIDI output ports the port list offers.
int BusPortCount();
int MidiPortCount();
// The port that entry k of the port list's ports stands for (k counted after its alias
// entries); false outside the ports.
bool PortOfEntry(int k, int* port);
// The track that entry k of the track list's tracks stands for, or null.
CTrack* TrackOfEntry(CSeq* seq, int k);

// The text of a combo box's entry (empty outside its entries).
std::string ComboEntryText(HWND combo, int position);

// Registers the templates "WidgetProps" and "WidgetAssign" (once).
void RegisterWidgetDialogTemplates();

// Keeps a list from drawing while it is refilled, and redraws it whole afterwards.
class RedrawGuard {
 public:
  explicit RedrawGuard(HWND list);
  ~RedrawGuard();
  RedrawGuard(const RedrawGuard&) = delete;
  RedrawGuard& operator=(const RedrawGuard&) = delete;

 private:
  HWND m_list;
};

}  // namespace kv::panels
