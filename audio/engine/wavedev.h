// The engine's device object (CDXWave, IWaveDev) with its parts, the audio thread object, and the
// device hooks that the foundation calls: re-applying the device set-up, the wave profiler and
// kernel-streaming availability.
//
// The device is a part of the engine root: its IUnknown calls go to the root. It plays through
// the selected hardware core; with the null core there is no usable hardware, so Open reports
// AUDERR_NOHARDWARE and the port queries give 0. Called from the sequencer's user-interface and
// transport threads, never from the audio thread.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/engine/wavedevapi.h"
#include "audio/base/audchannels.h"
#include "audio/engine/audfiltergraph.h"
#include "base/kvcomptr.h"
#include "audio/engine/audiothread.h"
#include "audio/engine/fxfactory.h"
#include "audio/engine/offlinemixdown.h"
#include "audio/engine/wavetransport.h"
#include "platform/com/unknown.h"

class CAudFilterGraph;

// Everything the device does goes to the play document's graph and to the device set; the object
// keeps only the plug-in list, the effect factory and the offline mixdown's part. Failures are
// left in the engine's last error.
class CDXWave final : public IWaveDev,
                      public IMidiController,
                      public IScrub,
                      public IVUMeterManager,
                      public IWaveTransport,
                      private COfflineMixdown::IHost {
 public:
  explicit CDXWave(IUnknown* root);
  ~CDXWave();
  CDXWave(const CDXWave&) = delete;
  CDXWave& operator=(const CDXWave&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return m_pRoot->QueryInterface(iid, ppv); }
  ULONG AddRef() override { return m_pRoot->AddRef(); }
  ULONG Release() override { return m_pRoot->Release(); }

  HRESULT Open() override;
  const GUID* GetClassID(GUID* out) override {
    if (out != nullptr) *out = CLSID_WaveDX;
    return out;
  }
  HRESULT GetInterface(REFIID iid, void** part) override;
  // The selected core's advise object (null without a core or when the core has none).
  CAudCoreAdvise* GetCoreAdvise() override;
  BOOL IsSampleRateSupported(LONG rate) override;
  BOOL IsBitDepthSupported(int bits) override { return bits >= 16 && bits <= 32 ? TRUE : FALSE; }
  LONG GetDefaultSampleRate() override;
  int GetFileBitDepth();
  // The ports of the device set.
  int GetOutputCount() override;
  int GetOutputInterleave(int port) override;
  int GetInputCount() override;
  int GetInputInterleave(int port) override;
  HRESULT GetOutputDescription(int port, char* buffer, int size) override;
  HRESULT GetInputDescription(int port, char* buffer, int size) override;
  // The takes of an input port become placements of the track.
  HRESULT GetRecordEvents(int port, CAudTrack* track) override;

  // ---- the transport (IWaveTransport) ----
  HRESULT ApplySampleRate(LONG rate, int bits) override;
  HRESULT SetTimingCallbacks(CAudTimeAdvise* advise, DWORD adviseCompanion, CAudTimeMaster* master,
                             DWORD masterCompanion, BOOL sync) override;
  HRESULT SetPosition(LONG position, int flag) override;
  // E_INVALIDARG for null; the device set's position.
  HRESULT GetPosition(LONG* position) override;
  BOOL IsPlaying() override;
  BOOL IsRecording() override;
  HRESULT PreRoll(LONG position, BOOL flag) override;
  HRESULT Start() override;
  // TRUE stops at once; FALSE pauses, or with FlushOnStop keeps the devices running on silence.
  HRESULT Stop(BOOL flag) override;
  HRESULT StartRecord() override;
  HRESULT StopRecord() override;
  HRESULT MakeRecordedClips() override;
  // E_INVALIDARG unless from < thru when neither is -1.
  HRESULT EnableLoopPlay(LONG from, LONG thru) override;
  HRESULT DisableLoopPlay() override;
  // What the outside sequencer core last stored in the core's sync record (0 without one).
  LONG GetLoopCount() override;
  HRESULT GetLoopCount(LONG* count);
  // E_FAIL unless the graph is stopped.
  HRESULT EnableAutoPunch(LONG from, LONG thru) override;
  HRESULT DisableAutoPunch() override;

  // ---- scrubbing (IScrub) ----
  HRESULT EnableScrubbing(BOOL on, LONG position) override;
  // E_FAIL unless scrubbing is on.
  HRESULT ScrubTo(LONG position) override;

  // ---- meters (IVUMeterManager) ----
  HRESULT GetVUMeter(CAudDocument* document, VUMeterLocation location, int index, IVUMeter** meter) override;

  // The effect plug-ins the configuration announced, sorted by name without regard to case.
  HRESULT AddPlugInFilter(REFCLSID clsid, const char* name) { return m_plugIns.AddText(clsid, name); }
  const std::vector<CFxFilterList::FilterInfo>& GetPlugInFilters() const { return m_plugIns.Entries(); }
  // The effect factory over that list (part of the device: no reference).
  IFxFactory* GetFxFactory() { return &m_fxFactory; }
  CFxFactory& FxFactory() { return m_fxFactory; }
  IOfflineMixdown* GetOfflineMixdown() { return &m_mixdown; }

  // The device of the engine's root; null while there is none.
  static CDXWave* GetDevice() { return s_pDevice; }

 private:
  // COfflineMixdown::IHost: the mixdown drives this transport over the play document's graph.
  CAudDocument* GetPlayDocument() override;
  LONG GetTransportPosition() override;
  LONG GetBufferLength() override;
  CTrackSource* GetTrackSource() override;

  // The play document's graph (held by `hold`); null without a play document.
  CAudFilterGraph* PlayGraph(KVComPtr<IAudFilterGraph>* hold);
  void SwitchScrubbing(CAudFilterGraph* graph, BOOL on, LONG position, BOOL rebuild);

  IUnknown* m_pRoot;
  CFxFilterList m_plugIns;
  CFxFactory m_fxFactory;
  COfflineMixdown m_mixdown{this};
  std::mutex m_scrubLock;
  static CDXWave* s_pDevice;
};

// Stops and closes the engine's wave devices (none are open without hardware).
void CloseWaveDevices();
// Re-applies the device configuration; E_UNEXPECTED while the devices are in use.
HRESULT ApplyDeviceSetup();
// Kernel streaming is not available on this system.
BOOL KsCheckAvailable();
HRESULT KsBuildFilterLists();
void KsFreeFilterLists();
