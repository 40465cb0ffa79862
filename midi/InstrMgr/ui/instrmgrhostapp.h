// The least application host of the instrument code until the application shell exists: the
// hardware ports of the MIDI engine with their names, and message boxes through the
// window layer (so its answering service reaches them in tests). The status line and the update
// hint have no receiver yet.
#pragma once

#include "midi/InstrMgr/instrmgrhost.h"

class CInstrMgrHostApp : public IInstrMgrHostApp {
 public:
  int GetPortCount() override;
  LPCSTR GetPortName(int port) override;
  void SetStatusText(LPCSTR format, ...) override;
  int MessageBox(LPCSTR text) override;
  void InstrumentsChanged() override {}
};
