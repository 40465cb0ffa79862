// The commands this edition hides from every menu, and the pruning of menus before they show.
#pragma once

#include "platform/ui/menuapi.h"

class CToolBar;

// True for a command this edition does not offer; such commands never appear in a menu.
bool IsHiddenCommand(UINT id);

// Recursively removes hidden commands and the pop-ups left empty, then deletes repeated
// separators and those at the first or last position. When anything went, the main window's
// menu bar is redrawn and the window repainted. Returns whether anything was deleted.
bool PruneMenu(HMENU menu);

// The same for a tool bar's buttons: hidden commands go, then separators at either end and
// repeated ones. Only separators in the enabled state count as such, so widened separators that
// carry controls (state 0) stay. Returns whether anything was deleted.
bool PruneToolBar(CToolBar& bar);
