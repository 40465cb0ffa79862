// The five pages of the audio options sheet over the engine's IAudConfig. Each page holds its own
// reference from construction to destruction, reads the engine once when first shown and writes
// it back in its apply step, which the sheet calls after OK. A page never shown applies nothing.
#pragma once

#include <functional>
#include <vector>

#include "app/properties/gendialog.h"
#include "app/properties/property.h"
#include "app/properties/textprops.h"
#include "audio/base/dxconfig.h"

namespace kv::settings {

// What the audio options take from the engine; unset members use the engine's own functions.
struct AudioOptionsEngine {
  std::function<IAudConfig*()> config;  // a new reference, or null
  std::function<BOOL()> hardwareInstalled;
};
void InstallAudioOptionsEngine(AudioOptionsEngine engine);
// A new reference to the engine's configuration, or null.
IAudConfig* AcquireAudioConfig();
BOOL AudioHardwareInstalled();

// Latency slider 0..200: the first half 1-ms steps above the minimum, the second half the rest.
int LatencySliderPosition(int latency, int minimum, int maximum);
int LatencyFromSlider(int position, int minimum, int maximum);

}  // namespace kv::settings

class CAudCfgPage : public CGenPropertyPage {
 public:
  explicit CAudCfgPage(UINT templateId);
  ~CAudCfgPage() override;
  // The page's settings into the engine; S_OK for a page never shown.
  virtual HRESULT Apply() = 0;
  bool IsInitialised() const { return m_bInitialised != 0; }

 protected:
  IAudConfig* m_pConfig = nullptr;
  std::int32_t m_bInitialised = 0;
};

class CAudCfgGeneralPropPage : public CAudCfgPage {
 public:
  static constexpr UINT kTemplateId = 101;
  CAudCfgGeneralPropPage();
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  HRESULT Apply() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The sheet's device reconciliation: a new record master, or a new playback master whose
  // latency becomes its range's minimum.
  void SetRecordMaster(int port) { m_waveIn = port; }
  void SetPlaybackMaster(int port);
  int GetRecordMaster() const { return m_waveIn; }
  int GetPlaybackMaster() const { return m_driverId; }

  CPropInt m_auxBusses{0, 0, 0}, m_virtualMains{1, 1, 1}, m_bufferCount{2, 2, 16};
  int m_latency = 0, m_latencyMin = 1, m_latencyMax = 350;
  int m_driverBits = 16, m_fileBits = 16;
  LONG m_sampleRate = 44100;
  int m_waveIn = 0, m_driverId = -1;
  std::int32_t m_bRestartNeeded = 0, m_bRunProfiler = 0, m_bHadMaster = 1;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void ReadConfig();
  void FillControls();
  void TakeControls();
  void UpdateLatencyDisplay();
  void PlaceLatencySlider(int minimum, int maximum);
  std::vector<LONG> m_rates;
  // Where the slider was put for m_latency: the slider's steps are coarser than milliseconds in
  // its second half, so the latency is read back from it only once the user has moved it.
  int m_latencyPosition = -1;
  int m_outputPorts = 0;
};

class CAudCfgAdvancedPropPage : public CAudCfgPage {
 public:
  static constexpr UINT kTemplateId = 102;
  enum ESynch : int { kSynchFrames = 0, kSynchFull = 1 };
  CAudCfgAdvancedPropPage();
  BOOL OnInitDialog() override;
  BOOL OnKillActive() override;
  HRESULT Apply() override;

  CPropText m_dataDir{"", 255}, m_pictureDir{"", 255};
  CPropBool m_readCache, m_writeCache, m_copyOnImport, m_alwaysWave, m_dither, m_shareDriver{1}, m_ringOut{1};
  CPropInt m_diskBufSize;
  CPropEnum<ESynch> m_smpteMode{kSynchFull, kSynchFrames, kSynchFull};
  CPropDouble m_timingOffset;
  std::int32_t m_bCoreChanged = 0;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  HRESULT Exchange(bool write);
};

class CAudCfgInputMonitorPropPage : public CAudCfgPage {
 public:
  static constexpr UINT kTemplateId = 711;
  CAudCfgInputMonitorPropPage();
  BOOL OnInitDialog() override;
  HRESULT Apply() override;
  std::vector<std::int32_t> m_monitor;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

class CAudCfgDriversPropPage : public CAudCfgPage {
 public:
  static constexpr UINT kTemplateId = 106;
  CAudCfgDriversPropPage();
  BOOL OnInitDialog() override;
  HRESULT Apply() override;
  int EnabledInputs() const;
  int EnabledOutputs() const;

  std::vector<std::int32_t> m_inputs, m_outputs;
  std::int32_t m_bDevicesChanged = 0;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

class CAudCfgDeviceProfilesPropPage : public CAudCfgPage {
 public:
  static constexpr UINT kTemplateId = 110;
  static constexpr int kRows = 4;
  static constexpr int kColumns = 5;
  CAudCfgDeviceProfilesPropPage();
  BOOL OnInitDialog() override;
  HRESULT Apply() override;

  CPropBool m_mono, m_rivulane;
  int m_packing = 0;
  CPropInt m_dma[kRows][kColumns];
  int m_columns = 0;
  int m_profile = 0;
  std::int32_t m_bInterleaveChanged = 0;

  // The profile shown for the program run.
  static int& RememberedProfile();

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  HRESULT Exchange(bool write);
  // The sizes as shown when the profile was read.
  std::int32_t m_dmaShown[kRows][kColumns] = {};
};
