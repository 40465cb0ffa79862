// The commands this edition hides from every menu, and the pruning of menus before they show.
#pragma once

#include <functional>

#include "platform/ui/bars.h"
#include "platform/ui/menuapi.h"

// True for a command this edition does not offer; such commands never appear in a menu or tool
// bar. The control-surface commands 33416-33423 count as hidden only while the surface is absent
// or not configured.
bool IsHiddenCommand(UINT id);

// Tells whether the control surface is present with all its configuration values set (default:
// absent).
void SetControlSurfaceProbe(std::function<bool()> configured);

// Recursively removes hidden commands and the pop-ups left empty, then deletes repeated
// separators and those at the first or last position. When anything went, the main window's
// menu bar is redrawn and the window repainted. Returns whether anything was deleted.
bool PruneMenu(HMENU menu);

// The same for a tool bar's buttons: hidden commands go, then separators at either end and
// repeated ones. Only separators in the enabled state count as such, so widened separators that
// carry controls (state 0) stay. Returns whether anything was deleted.
bool PruneToolBar(CToolBar& bar);
