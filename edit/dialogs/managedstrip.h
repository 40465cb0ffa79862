// A strip of the console as the strip manager sees it: its name, its kind, and whether it is
// shown. The manager's own interface, which the console's strip classes implement.
#pragma once

#include <list>

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

class CManagedConsoleStrip {
 public:
  enum Type { kMidi = 0, kAudio = 1, kAuxBus = 3, kMains = 4 };
  virtual ~CManagedConsoleStrip() = default;
  virtual CString GetName() const = 0;
  virtual int GetType() const = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
};

struct CConsoleStripEntry {
  CManagedConsoleStrip* strip = nullptr;
  BOOL shown = TRUE;
};
using CConsoleStripList = std::list<CConsoleStripEntry>;
