// The engine device object's interfaces: IWaveDev (devices, ports, formats), the meter manager
// and the offline mixdown. The object itself is CDXWave (wavedev.h).
#pragma once

#include "audio/base/audapi.h"
#include "audio/base/audchannels.h"
#include "platform/com/unknown.h"

class CAudTrack;
class CAudDocument;
class CAudEvent;
class CAudCoreAdvise;
class CSoftSynthPump;
class IVUMeter;
struct tWAVEFORMATEX;

// The effect factory is asked for under this id; it is not published.
KV_GUID(IID_AudFxFactoryPart, 0x5C8DC9C4, 0x4D21, 0x11D0, 0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49);

class IWaveDev : public IUnknown {
 public:
  // Opens the core's wave devices: S_OK, AUDERR_NOHARDWARE without usable hardware, else a failure.
  virtual HRESULT Open() = 0;
  // The device class; `out` filled and returned.
  virtual const GUID* GetClassID(GUID* out) = 0;
  // Hands out a device part (no reference added): IID_IMidiController, IID_IScrub,
  // IID_IVUMeterManager, IID_AudFxFactoryPart or IID_IOfflineMixdown; E_NOINTERFACE otherwise.
  virtual HRESULT GetInterface(REFIID iid, void** part) = 0;
  virtual CAudCoreAdvise* GetCoreAdvise() = 0;
  virtual BOOL IsSampleRateSupported(LONG rate) = 0;
  virtual BOOL IsBitDepthSupported(int bits) = 0;
  virtual LONG GetDefaultSampleRate() = 0;
  virtual int GetOutputCount() = 0;
  virtual int GetOutputInterleave(int port) = 0;
  virtual int GetInputCount() = 0;
  virtual int GetInputInterleave(int port) = 0;
  virtual HRESULT GetOutputDescription(int port, char* buffer, int size) = 0;
  virtual HRESULT GetInputDescription(int port, char* buffer, int size) = 0;
  virtual HRESULT GetRecordEvents(int port, CAudTrack* track) = 0;

 protected:
  ~IWaveDev() = default;
};
KV_DEFINE_IID(IWaveDev, IID_IWaveDev)

// The device's meters.
class IVUMeterManager {
 public:
  virtual HRESULT GetVUMeter(CAudDocument* document, VUMeterLocation location, int index, IVUMeter** meter) = 0;

 protected:
  ~IVUMeterManager() = default;
};

// Offline mixdown through the device's graph.
class IOfflineMixdown {
 public:
  virtual HRESULT EnableOfflineMixdown(int a, int b, int c) = 0;
  // S_OK while enabled.
  virtual HRESULT IsOfflineMixdownEnabled() = 0;
  virtual HRESULT SetOfflineMixdownFormat(tWAVEFORMATEX* format, int flags) = 0;
  virtual HRESULT DoOfflineMixdown(LONG count, CSoftSynthPump* pump, LONGLONG time, int flags) = 0;
  virtual HRESULT AbortOfflineMixdown() = 0;
  virtual HRESULT SetOfflineMixdownFiles(int output, const char* left, const char* right) = 0;
  virtual HRESULT GetOfflineMixdownFiles(int output, char** left, char** right) = 0;
  virtual HRESULT GetOfflineMixdownEvents(int output, CAudEvent** left, CAudEvent** right) = 0;

 protected:
  ~IOfflineMixdown() = default;
};

// The device's MIDI controllers: it has none.
class IMidiController {
 public:
  virtual int GetControllerCount() { return 0; }
  virtual int GetControllerInfo(int, int*, char*, int) { return 0; }
  virtual int GetControllerValue(int, int*) { return 0; }
  virtual int SetControllerValue(int, int) { return 0; }

 protected:
  ~IMidiController() = default;
};

// The metering points of GetVUMeter.
enum VUMeterLocation : int {
  kVUTrackSource = 0,     // the level meter of the track's source stream
  kVUTrackInput = 1,      // the track's pin on the main mixer of its output bus
  kVUTrackPostFader = 2,  // the same pin after its fader
  kVUTrackSource2 = 3,    // the source stream's second (input) meter
  kVUBusOutput = 4,       // the output of virtual bus index's main mixer
  kVUBusInput = 5,        // the virtual bus's pin on the mixer of its hardware bus
  kVUBusPostFader = 6,    // the same pin after its fader
  kVURendererInput = 7,   // input pin index of the hardware output renderer
  kVUAuxOutput = 8,       // the output of aux mixer index
  kVUAuxReturn = 9,       // aux bus index's return pin, after its fader
};
