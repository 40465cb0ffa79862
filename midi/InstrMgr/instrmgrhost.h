// What the instrument code asks of the application: the hardware output ports, the status line,
// a message box and the notice that definitions or assignments changed. The application installs
// its host with SetInstrMgrHostApp (namelist.h); without one these calls have no host to reach.
#pragma once

#include "platform/win/types.h"

class IInstrMgrHostApp {
 public:
  // The number of hardware MIDI output ports (soft synths not counted).
  virtual int GetPortCount() = 0;
  // The name of an output port; the index is taken modulo the port count.
  virtual LPCSTR GetPortName(int port) = 0;
  // Shows the formatted text in the main frame's message line at once; null restores the idle
  // text.
  virtual void SetStatusText(LPCSTR format, ...) = 0;
  // The application's message box with default buttons.
  virtual int MessageBox(LPCSTR text) = 0;
  // Update hint 23 to every open document.
  virtual void InstrumentsChanged() = 0;

 protected:
  ~IInstrMgrHostApp() = default;
};
