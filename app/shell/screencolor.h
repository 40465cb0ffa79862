// The program's colour table: the colours of the views by entry.
#pragma once

#include "platform/ui/gdiapi.h"

// The colour of an entry; an entry without its own colour is grey.
COLORREF GetScreenColor(int entry);
