// IDXWaveCore: a hardware core of the engine (kernel streaming, the 16-bit wave path or the wave
// API). The root selects one when it is built (CAudExtension::SelectCore) and publishes it in a
// process-wide slot; the device configuration asks it for its devices.
//
// This system has no core of the kinds above: every selector gets the null core, which
// initialises and has no devices, so the device reports no hardware. Main thread only.
#pragma once

#include "platform/win/types.h"

class IDXWaveCore {
 public:
  virtual ~IDXWaveCore() = default;
  // TRUE when the core can be used.
  virtual BOOL Initialize() = 0;
  virtual int GetOutputDeviceCount() = 0;
  virtual int GetInputDeviceCount() = 0;
  // The name of a device into the buffer: 0 done, 2 no such device, 6 failed, 7 out of memory.
  virtual int GetOutputDeviceName(int device, char* buffer, int size) = 0;
  virtual int GetInputDeviceName(int device, char* buffer, int size) = 0;
};

// The core without devices.
class CNullWaveCore final : public IDXWaveCore {
 public:
  BOOL Initialize() override { return TRUE; }
  int GetOutputDeviceCount() override { return 0; }
  int GetInputDeviceCount() override { return 0; }
  int GetOutputDeviceName(int, char*, int) override { return 2; }
  int GetInputDeviceName(int, char*, int) override { return 2; }
};
