// IAudConfig and CDXConfig: the audio device settings that the sequencer's audio option pages
// read and change. CDXConfig is one part of the engine root (its IUnknown calls go to the root)
// and mirrors [Wave], [Debug], the [DriverMap] section of the selected hardware core and one
// section per device profile of AUD.INI.
//
// Setters change memory only; Save writes the file and re-applies the device set-up. The
// interface is used on the main thread; the real-time engine reads the fields from its own
// threads without a lock (each is one aligned 32-bit value).
#pragma once

#include <string>
#include <vector>

#include "audio/base/audapi.h"
#include "audio/base/inifile.h"
#include "platform/com/unknown.h"

class IAudConfig : public IUnknown {
 public:
  // Runs the wave profiler, then re-reads the device profiles; S_FALSE when it did not complete.
  virtual HRESULT ProfileDevices(int argument) = 0;
  virtual HRESULT Save() = 0;
  virtual HRESULT GetActiveInputCount(int* count) = 0;
  virtual HRESULT GetInputDeviceCount(int* count) = 0;
  virtual HRESULT GetActiveOutputCount(int* count) = 0;
  virtual HRESULT GetOutputDeviceCount(int* count) = 0;
  virtual HRESULT GetMaxAuxBusses(int* count) = 0;
  virtual HRESULT GetNumAuxBusses(int* count) = 0;
  virtual HRESULT SetNumAuxBusses(int count) = 0;
  virtual HRESULT GetMaxVirtualMains(int* count) = 0;
  virtual HRESULT GetNumVirtualMains(int* count) = 0;
  virtual HRESULT SetNumVirtualMains(int count) = 0;
  virtual HRESULT GetInputPortDevice(int port, int* device) = 0;
  virtual HRESULT GetOutputPortDevice(int port, int* device) = 0;
  virtual HRESULT GetInputPortProfile(int port, int* profile) = 0;
  virtual HRESULT GetOutputPortProfile(int port, int* profile) = 0;
  virtual HRESULT GetOutputDeviceName(int device, char* buffer, int size) = 0;
  virtual HRESULT Reserved1() = 0;
  virtual HRESULT Reserved2() = 0;
  virtual HRESULT GetInputDeviceName(int device, char* buffer, int size) = 0;
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT GetInputMonitor(int port, BOOL* monitor) = 0;
  virtual HRESULT SetInputMonitor(int port, BOOL monitor) = 0;
  virtual HRESULT GetDriverID(int* port) = 0;
  virtual HRESULT SetDriverID(int port) = 0;
  virtual HRESULT GetWaveInID(int* port) = 0;
  virtual HRESULT SetWaveInID(int port) = 0;
  virtual HRESULT GetSampleRateCount(int* count) = 0;
  // The five rates of the table.
  virtual HRESULT GetSampleRates(LONG* rates) = 0;
  virtual HRESULT GetSampleRate(LONG* rate) = 0;
  virtual HRESULT SetSampleRate(LONG rate) = 0;
  virtual HRESULT GetBitsPerSample(int* bits) = 0;
  virtual HRESULT SetBitsPerSample(int bits) = 0;
  virtual HRESULT GetFileBitDepth(int* bits) = 0;
  virtual HRESULT SetFileBitDepth(int bits) = 0;
  virtual HRESULT GetOutputBufferCountRange(int* minimum, int* maximum) = 0;
  virtual HRESULT GetOutputBufferCount(int port, int* count) = 0;
  virtual HRESULT SetOutputBufferCount(int port, int count) = 0;
  virtual HRESULT GetLatencyRange(int port, LONG rate, int* minimum, int* maximum) = 0;
  virtual HRESULT GetLatencyMsec(int port, int* msec) = 0;
  virtual HRESULT SetLatencyMsec(int port, int msec) = 0;
  virtual HRESULT GetVolMethod(int* method) = 0;
  virtual HRESULT SetVolMethod(int method) = 0;
  virtual HRESULT GetInputEnabled(int device, BOOL* enabled) = 0;
  virtual HRESULT SetInputEnabled(int device, BOOL enabled) = 0;
  virtual HRESULT GetOutputEnabled(int device, BOOL* enabled) = 0;
  virtual HRESULT SetOutputEnabled(int device, BOOL enabled) = 0;
  virtual HRESULT GetDataDir(char* buffer, int size) = 0;
  virtual HRESULT SetDataDir(const char* folder) = 0;
  virtual HRESULT GetPictureDir(char* buffer, int size) = 0;
  virtual HRESULT SetPictureDir(const char* folder) = 0;
  virtual HRESULT GetReadCache(BOOL* on) = 0;
  virtual HRESULT SetReadCache(BOOL on) = 0;
  virtual HRESULT GetWriteCache(BOOL* on) = 0;
  virtual HRESULT SetWriteCache(BOOL on) = 0;
  virtual HRESULT GetCopyOnImport(BOOL* on) = 0;
  virtual HRESULT SetCopyOnImport(BOOL on) = 0;
  virtual HRESULT GetDiskBufSizeRange(int* minimum, int* maximum) = 0;
  virtual HRESULT GetDiskBufSize(int* kb) = 0;
  virtual HRESULT SetDiskBufSize(int kb) = 0;
  virtual HRESULT GetTimeCriticalLatency(int* msec) = 0;
  virtual HRESULT SetTimeCriticalLatency(int msec) = 0;
  virtual HRESULT GetDither(BOOL* on) = 0;
  virtual HRESULT SetDither(BOOL on) = 0;
  virtual HRESULT GetReservedValue(int* value) = 0;
  virtual HRESULT SetReservedValue(int value) = 0;
  virtual HRESULT GetFlushOnStop(BOOL* on) = 0;
  virtual HRESULT SetFlushOnStop(BOOL on) = 0;
  virtual HRESULT GetSmpteMode(int* mode) = 0;
  virtual HRESULT SetSmpteMode(int mode) = 0;
  virtual HRESULT GetTimingOffsetMsec(float* msec) = 0;
  virtual HRESULT SetTimingOffsetMsec(float msec) = 0;
  virtual HRESULT GetProfileBufferSizeRange(LONG* minimum, LONG* maximum) = 0;
  virtual HRESULT GetProfileCount(int* count) = 0;
  virtual HRESULT GetProfileName(int profile, char* buffer, int size) = 0;
  // rateIndex 0..9 (plus 5 for stereo), bits 16 or 24.
  virtual HRESULT GetProfileBufferSize(int profile, int rateIndex, int bits, BOOL stereo, LONG* size) = 0;
  virtual HRESULT SetProfileBufferSize(int profile, int rateIndex, int bits, BOOL stereo, LONG size) = 0;
  virtual HRESULT GetInterleave(int profile, int* interleave) = 0;
  virtual HRESULT SetInterleave(int profile, int interleave) = 0;
  virtual HRESULT GetWavePipe(int profile, int* pipe) = 0;
  virtual HRESULT SetWavePipe(int profile, int pipe) = 0;
  virtual HRESULT GetWidePacking(int profile, int* packing) = 0;
  virtual HRESULT SetWidePacking(int profile, int packing) = 0;
  virtual HRESULT AddPlugInFilter(REFCLSID clsid, const WCHAR* name) = 0;

 protected:
  ~IAudConfig() = default;
};
KV_DEFINE_IID(IAudConfig, IID_IAudConfig)

// A device profile: how the wave profiler found a device to behave.
struct CDeviceProfile {
  std::string section;  // its AUD.INI section
  std::string name;     // shown to the user
  int widePacking = 0;  // 0..4
  int wavePipe = 1;     // stored as "Rivulane"
  int channels = 2;
  int interleave = 2;
  // Buffer sizes by (rate index + 5 for stereo) x 2 + (1 for 24 bits).
  LONG bufferSizes[20] = {};
  CDeviceProfile();
};

// The sample rates of the rate indices (an index of 5..9 means index - 5).
constexpr LONG kAudSampleRates[5] = {11025, 22050, 44100, 48000, 96000};
// The rate index of a sample rate; 0 for a rate not in the table.
int AudRateIndex(LONG rate);

class CDXConfig final : public IAudConfig, public CIniFile {
 public:
  // `outer` receives every IUnknown call (the engine root).
  CDXConfig(HMODULE module, IUnknown* outer);

  HRESULT QueryInterface(REFIID iid, void** ppv) override { return m_pOuter->QueryInterface(iid, ppv); }
  ULONG AddRef() override { return m_pOuter->AddRef(); }
  ULONG Release() override { return m_pOuter->Release(); }

  // Reads (FALSE) or writes (TRUE) [Debug], [DriverMap...] and [Wave], then the profiles.
  BOOL UpdateData(BOOL bSave) override;

  HRESULT ProfileDevices(int argument) override;
  HRESULT Save() override;
  HRESULT GetActiveInputCount(int* count) override;
  HRESULT GetInputDeviceCount(int* count) override;
  HRESULT GetActiveOutputCount(int* count) override;
  HRESULT GetOutputDeviceCount(int* count) override;
  HRESULT GetMaxAuxBusses(int* count) override;
  HRESULT GetNumAuxBusses(int* count) override;
  HRESULT SetNumAuxBusses(int count) override;
  HRESULT GetMaxVirtualMains(int* count) override;
  HRESULT GetNumVirtualMains(int* count) override;
  HRESULT SetNumVirtualMains(int count) override;
  HRESULT GetInputPortDevice(int port, int* device) override;
  HRESULT GetOutputPortDevice(int port, int* device) override;
  HRESULT GetInputPortProfile(int port, int* profile) override;
  HRESULT GetOutputPortProfile(int port, int* profile) override;
  HRESULT GetOutputDeviceName(int device, char* buffer, int size) override;
  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT GetInputDeviceName(int device, char* buffer, int size) override;
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT GetInputMonitor(int port, BOOL* monitor) override;
  HRESULT SetInputMonitor(int port, BOOL monitor) override;
  HRESULT GetDriverID(int* port) override;
  HRESULT SetDriverID(int port) override;
  HRESULT GetWaveInID(int* port) override;
  HRESULT SetWaveInID(int port) override;
  HRESULT GetSampleRateCount(int* count) override;
  HRESULT GetSampleRates(LONG* rates) override;
  HRESULT GetSampleRate(LONG* rate) override;
  HRESULT SetSampleRate(LONG rate) override;
  HRESULT GetBitsPerSample(int* bits) override;
  HRESULT SetBitsPerSample(int bits) override;
  HRESULT GetFileBitDepth(int* bits) override;
  HRESULT SetFileBitDepth(int bits) override;
  HRESULT GetOutputBufferCountRange(int* minimum, int* maximum) override;
  HRESULT GetOutputBufferCount(int port, int* count) override;
  HRESULT SetOutputBufferCount(int port, int count) override;
  HRESULT GetLatencyRange(int port, LONG rate, int* minimum, int* maximum) override;
  HRESULT GetLatencyMsec(int port, int* msec) override;
  HRESULT SetLatencyMsec(int port, int msec) override;
  HRESULT GetVolMethod(int* method) override;
  HRESULT SetVolMethod(int method) override;
  HRESULT GetInputEnabled(int device, BOOL* enabled) override;
  HRESULT SetInputEnabled(int device, BOOL enabled) override;
  HRESULT GetOutputEnabled(int device, BOOL* enabled) override;
  HRESULT SetOutputEnabled(int device, BOOL enabled) override;
  HRESULT GetDataDir(char* buffer, int size) override;
  HRESULT SetDataDir(const char* folder) override;
  HRESULT GetPictureDir(char* buffer, int size) override;
  HRESULT SetPictureDir(const char* folder) override;
  HRESULT GetReadCache(BOOL* on) override;
  HRESULT SetReadCache(BOOL on) override;
  HRESULT GetWriteCache(BOOL* on) override;
  HRESULT SetWriteCache(BOOL on) override;
  HRESULT GetCopyOnImport(BOOL* on) override;
  HRESULT SetCopyOnImport(BOOL on) override;
  HRESULT GetDiskBufSizeRange(int* minimum, int* maximum) override;
  HRESULT GetDiskBufSize(int* kb) override;
  HRESULT SetDiskBufSize(int kb) override;
  HRESULT GetTimeCriticalLatency(int* msec) override;
  HRESULT SetTimeCriticalLatency(int msec) override;
  HRESULT GetDither(BOOL* on) override;
  HRESULT SetDither(BOOL on) override;
  HRESULT GetReservedValue(int* value) override;
  HRESULT SetReservedValue(int value) override;
  HRESULT GetFlushOnStop(BOOL* on) override;
  HRESULT SetFlushOnStop(BOOL on) override;
  HRESULT GetSmpteMode(int* mode) override;
  HRESULT SetSmpteMode(int mode) override;
  HRESULT GetTimingOffsetMsec(float* msec) override;
  HRESULT SetTimingOffsetMsec(float msec) override;
  HRESULT GetProfileBufferSizeRange(LONG* minimum, LONG* maximum) override;
  HRESULT GetProfileCount(int* count) override;
  HRESULT GetProfileName(int profile, char* buffer, int size) override;
  HRESULT GetProfileBufferSize(int profile, int rateIndex, int bits, BOOL stereo, LONG* size) override;
  HRESULT SetProfileBufferSize(int profile, int rateIndex, int bits, BOOL stereo, LONG size) override;
  HRESULT GetInterleave(int profile, int* interleave) override;
  HRESULT SetInterleave(int profile, int interleave) override;
  HRESULT GetWavePipe(int profile, int* pipe) override;
  HRESULT SetWavePipe(int profile, int pipe) override;
  HRESULT GetWidePacking(int profile, int* packing) override;
  HRESULT SetWidePacking(int profile, int packing) override;
  HRESULT AddPlugInFilter(REFCLSID clsid, const WCHAR* name) override;

  // The device enumeration's profiles: each added record is read from its section at once.
  void AddProfile(const CDeviceProfile& profile);
  void ReadProfiles();
  void WriteProfiles();
  // The profile record of a 1-based profile number; the default record when there is none.
  const CDeviceProfile& GetProfile(int number) const;
  int GetProfileCount() const { return static_cast<int>(m_profiles.size()); }

  // The hardware core's device counts and the enabled-port tables (built by the root's core
  // selection: each entry the device index and its 1-based profile number).
  struct Port {
    int device;
    int profile;
  };
  int m_nOutputDevices = 0;
  int m_nInputDevices = 0;
  std::vector<Port> m_outputPorts;
  std::vector<Port> m_inputPorts;
  // 0 16-bit wave path, 1 wave API, 2 kernel streaming (names the [DriverMap] section and the
  // profile keys).
  int m_nCoreKind = 1;

  // Stored values, in the file's order of the table.
  int m_nDriverID = 0;
  int m_nWaveInID = 0;
  int m_nFs = 2;
  int m_nSyncMaxDriftMsec = 2;
  int m_nSyncDivisor = 8;
  int m_bProfiledMME = 0;
  int m_bProfiledKS = 0;
  int m_bOpenInputFirst = 0;
  int m_nSmpteMode = 1;
  float m_fTimingOffsetMsec = 0.0f;
  int m_nWaveInBuffers = 8;
  int m_nWaveOutBuffersMME = 4;
  int m_nWaveOutBuffersKS = 2;
  int m_nLatencyMsec = 100;
  int m_bLinkSendPan = 0;
  int m_nBitsPerSample = 16;
  int m_nFileBitDepth = 16;
  int m_nNumAuxBusses = 2;
  int m_nNumVirtualMains = 1;
  int m_nExtraStreamBufs = 0;
  int m_nDezipperUsec = 1000;
  int m_nMeterFrameSizeMS = 40;
  int m_nReservedValue = 0;
  int m_bFlushOnStop = 1;
  int m_nTimeCriticalLatency = 0;
  int m_bUse24BitExtensible = 1;
  int m_bInputEnabled[128];
  int m_bInputMonitor[128];
  int m_bOutputEnabled[128];
  int m_bTraceISR = 0;
  int m_nRecBufFill = 0;

 private:
  bool OutputPortOk(int port) const { return port >= -1 && port < static_cast<int>(m_outputPorts.size()); }
  const char* DriverMapSection() const;
  const char* ProfileKeyPrefix() const;
  HRESULT DeviceName(bool output, int device, char* buffer, int size);
  // Profile arguments: an index of the profiles; with none, every index means the default record.
  CDeviceProfile* Profile(int profile);
  HRESULT GetProfileField(int profile, int CDeviceProfile::*field, int* value);
  HRESULT SetProfileField(int profile, int CDeviceProfile::*field, int value);

  IUnknown* m_pOuter;
  std::vector<CDeviceProfile> m_profiles;
  CDeviceProfile m_defaultProfile;
};
