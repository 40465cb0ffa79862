// The panel library's process-wide state in one object: the live panels, the one-time
// registration, fonts, palette and text metrics, the settings copied from the host, the widget
// id counter, the tables of a save or load in progress, the paste context, the touch chain and
// the press state. User-interface thread only; tests reset it between cases.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/win/types.h"

class CPanel;
class CWidget;
class CSharedBitmap;
struct PanelUndoCopyContext;
struct WidgetTouchRecord;

struct PanelLibraryState {
  std::vector<CPanel*> panels;
  bool registrationPending = true;
  UINT clipboardFormat = 0;
  // Made by the first panel, freed with the last.
  HPALETTE halftonePalette = nullptr;
  HPALETTE appPalette = nullptr;
  HFONT panelFont = nullptr;
  HFONT smallFont = nullptr;
  int charWidth = 6;
  int lineHeight = 13;
  // Button highlight, face, text and shadow.
  COLORREF colours[4] = {0, 0, 0, 0};
  // Copied from the host by every panel made with one.
  int maxUndoSteps = 128;
  int baseOctave = 0;
  BOOL showWidgetBitmaps = FALSE;
  // The last persistent widget id handed out.
  std::uint32_t lastWidgetId = 0;
  // While a panel is written: the custom pictures to write, by key.
  std::map<std::uint32_t, const CSharedBitmap*> bitmapSaveTable;
  // While a panel is read: the pictures of its bitmap section, by key (owned).
  std::map<std::uint32_t, CSharedBitmap*> bitmapLoadTable;
  // While widget records are read: stored id to the widget made for it.
  std::map<std::uint32_t, CWidget*> loadMap;
  // While widgets are copied: the ids of the copied widgets (not owned) and the next position.
  std::vector<std::uint32_t>* saveSet = nullptr;
  std::size_t saveSetPosition = 0;
  PanelUndoCopyContext* pasteContext = nullptr;
  WidgetTouchRecord* touchChain = nullptr;
  // A touch is open: the head of the chain is its record.
  bool touching = false;
  CWidget* pressedWidget = nullptr;
  // While a design step records cluster growth: called with a cluster's identifier before (0) and
  // after (1) the cluster grows to take its children.
  void (*recordClusterGrowth)(std::uint32_t clusterId, int after) = nullptr;
  // The assignment dialog that a right click on a widget opens in run mode (the panel window as
  // owner); set by the program's panel host, none without one.
  int (*assignWidget)(HWND window, CWidget* widget) = nullptr;
  // What the first panel started and the last must end (fonts, palette, factory hooks); set by
  // the start-up that made them.
  void (*shutdown)(PanelLibraryState& state) = nullptr;
  // Ends a document's widget tree; set by the first document.
  void (*closeDocument)(CPanel* panel) = nullptr;
};

PanelLibraryState& PanelLib();
// Tests: back to a process that never made a panel, except that the one-time registration stays
// done once it was done.
void ResetPanelLibraryForTesting();
