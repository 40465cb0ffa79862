// A strip of the console as the strip manager sees it: its name, its kind, and whether it is
// shown. The console's strips implement it; the console hands its strip list to the manager.
#pragma once

#include <list>

#include "platform/mfc/cstring.h"
#include "platform/win/types.h"

class CKorvConsoleStrip {
 public:
  enum Type { kMidi = 0, kAudio = 1, kAuxBus = 3, kMains = 4 };
  virtual ~CKorvConsoleStrip() = default;
  virtual CString GetName() const = 0;
  virtual int GetType() const = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
};

struct CConsoleStripEntry {
  CKorvConsoleStrip* strip = nullptr;
  BOOL shown = TRUE;
};
using CConsoleStripList = std::list<CConsoleStripEntry>;
