// The engine's device object (CDXWave, IWaveDev) with its parts, the audio thread object, and the
// device hooks that the foundation calls: re-applying the device set-up, the wave profiler and
// kernel-streaming availability.
//
// The device is a part of the engine root: its IUnknown calls go to the root. It plays through
// the selected hardware core; with the null core there is no usable hardware, so Open reports
// AUDERR_NOHARDWARE, the port queries give 0 and the device hands out no parts. Main thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/audchannels.h"
#include "audio/engine/audiothread.h"
#include "audio/engine/fxfactory.h"
#include "platform/com/unknown.h"

// The effect factory is asked for under this id; it is not published.
KV_GUID(IID_AudFxFactoryPart, 0x5C8DC9C4, 0x4D21, 0x11D0, 0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49);

class IWaveDev : public IUnknown {
 public:
  // Opens the core's wave devices: S_OK, AUDERR_NOHARDWARE without usable hardware, else a failure.
  virtual HRESULT Open() = 0;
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

class CDXWave final : public IWaveDev {
 public:
  explicit CDXWave(IUnknown* root);
  ~CDXWave();
  CDXWave(const CDXWave&) = delete;
  CDXWave& operator=(const CDXWave&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return m_pRoot->QueryInterface(iid, ppv); }
  ULONG AddRef() override { return m_pRoot->AddRef(); }
  ULONG Release() override { return m_pRoot->Release(); }

  HRESULT Open() override;
  HRESULT GetInterface(REFIID iid, void** part) override;
  // The selected core's advise object (null without a core or when the core has none).
  CAudCoreAdvise* GetCoreAdvise() override;
  BOOL IsSampleRateSupported(LONG rate) override;
  BOOL IsBitDepthSupported(int bits) override { return bits >= 16 && bits <= 32 ? TRUE : FALSE; }
  LONG GetDefaultSampleRate() override;
  // The ports of the device set.
  int GetOutputCount() override;
  int GetOutputInterleave(int port) override;
  int GetInputCount() override;
  int GetInputInterleave(int port) override;
  HRESULT GetOutputDescription(int port, char* buffer, int size) override;
  HRESULT GetInputDescription(int port, char* buffer, int size) override;
  HRESULT GetRecordEvents(int, CAudTrack*) override { return S_OK; }

  // The effect plug-ins the configuration announced, sorted by name without regard to case.
  HRESULT AddPlugInFilter(REFCLSID clsid, const char* name) { return m_plugIns.AddText(clsid, name); }
  const std::vector<CFxFilterList::FilterInfo>& GetPlugInFilters() const { return m_plugIns.Entries(); }
  // The effect factory over that list (part of the device: no reference).
  IFxFactory* GetFxFactory() { return &m_fxFactory; }
  CFxFactory& FxFactory() { return m_fxFactory; }

  // The device of the engine's root; null while there is none.
  static CDXWave* GetDevice() { return s_pDevice; }

 private:
  IUnknown* m_pRoot;
  CFxFilterList m_plugIns;
  CFxFactory m_fxFactory;
  static CDXWave* s_pDevice;
};

// Stops and closes the engine's wave devices (none are open without hardware).
void CloseWaveDevices();
// Re-applies the device configuration; E_UNEXPECTED while the devices are in use.
HRESULT ApplyDeviceSetup();
// The wave profiler; TRUE when it completed (it has no hardware to measure here).
class CWaveProfilerDialog {
 public:
  static BOOL Run(int argument);
};
// Kernel streaming is not available on this system.
BOOL KsCheckAvailable();
HRESULT KsBuildFilterLists();
void KsFreeFilterLists();
