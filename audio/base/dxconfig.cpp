#include "audio/base/dxconfig.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/base/audext.h"
#include "audio/engine/wavecore.h"
#include "audio/engine/wavedev.h"
#include "audio/engine/waveprof.h"
#include "base/pathutil.h"
#include "platform/com/olestr.h"
#include "platform/win/files.h"
#include "platform/win/profile.h"

namespace {

constexpr LONG kDefaultBufferSize = 4096;


template <class T>
HRESULT Store(T& member, T value) {
  member = value;
  return S_OK;
}

template <class T>
HRESULT Give(T* target, T value) {
  if (target == nullptr) return E_POINTER;
  *target = value;
  return S_OK;
}

// The four sizes of a profile key: blanks, tabs or commas between them; missing ones as the
// device enumeration fills them.
void ParseSizes(const char* text, LONG& mono16, LONG& stereo16, LONG& mono24, LONG& stereo24) {
  LONG values[4];
  int count = 0;
  const char* p = text;
  while (count < 4) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    if (*p == 0) break;
    char* end = nullptr;
    const long value = std::strtol(p, &end, 10);
    if (end == p) break;
    values[count++] = static_cast<LONG>(value);
    p = end;
  }
  mono16 = count > 0 ? values[0] : kDefaultBufferSize;
  stereo16 = count > 1 ? values[1] : mono16;
  mono24 = count > 2 ? values[2] : kDefaultBufferSize;
  stereo24 = count > 3 ? values[3] : mono16;
}

}  // namespace

CDeviceProfile::CDeviceProfile() { std::fill(std::begin(bufferSizes), std::end(bufferSizes), kDefaultBufferSize); }

int AudRateIndex(LONG rate) {
  for (int i = 0; i < 5; ++i) {
    if (kAudSampleRates[i] == rate) return i;
  }
  return 0;
}

CDXConfig::CDXConfig(HMODULE /*module*/, IUnknown* outer) : CIniFile(kAudIniName), m_pOuter(outer) {
  std::fill(std::begin(m_bInputEnabled), std::end(m_bInputEnabled), 1);
  std::fill(std::begin(m_bInputMonitor), std::end(m_bInputMonitor), 0);
  std::fill(std::begin(m_bOutputEnabled), std::end(m_bOutputEnabled), 1);
  m_defaultProfile.name = "Standard";
}

const char* CDXConfig::DriverMapSection() const {
  switch (m_nCoreKind) {
    case 0: return "DriverMap";
    case 2: return "DriverMap.WDM";
    default: return "DriverMap.NT";
  }
}

const char* CDXConfig::ProfileKeyPrefix() const {
  switch (m_nCoreKind) {
    case 0: return "MME";
    case 2: return "WDM";
    default: return "NT";
  }
}

BOOL CDXConfig::UpdateData(BOOL bSave) {
  static const int k0 = 0, k1 = 1, k2 = 2, k4 = 4, k8 = 8, k16 = 16, k40 = 40, k100 = 100, k1000 = 1000;
  static const float kZero = 0.0f;
  Transfer(bSave, "Debug", "TraceISR", INI_INT, &m_bTraceISR, &k0);
  Transfer(bSave, "Debug", "RecBufFill", INI_INT, &m_nRecBufFill, &k0);

  const char* map = DriverMapSection();
  char key[40];
  for (int i = 0; i < std::min(m_nOutputDevices, 128); ++i) {
    std::snprintf(key, sizeof(key), "UseWaveOut%d", i + 1);
    Transfer(bSave, map, key, INI_INT, &m_bOutputEnabled[i], &k1);
  }
  for (int i = 0; i < std::min(m_nInputDevices, 128); ++i) {
    std::snprintf(key, sizeof(key), "UseWaveIn%d", i + 1);
    Transfer(bSave, map, key, INI_INT, &m_bInputEnabled[i], &k1);
    std::snprintf(key, sizeof(key), "MonitorWaveIn%d", i + 1);
    Transfer(bSave, map, key, INI_INT, &m_bInputMonitor[i], &k0);
  }

  const char* w = "Wave";
  const int outputs = static_cast<int>(m_outputPorts.size());
  const int inputs = static_cast<int>(m_inputPorts.size());
  Transfer(bSave, w, "DriverID", INI_INT, &m_nDriverID, &k0);
  // Without ports of a direction there is nothing to limit the choice to; it is kept for a core
  // that has them.
  if (!bSave && outputs > 0) m_nDriverID = std::clamp(m_nDriverID, -1, outputs - 1);
  const int driverId = m_nDriverID;
  Transfer(bSave, w, "WaveInID", INI_INT, &m_nWaveInID, &driverId);
  if (!bSave && inputs > 0) m_nWaveInID = std::clamp(m_nWaveInID, -1, inputs - 1);
  Transfer(bSave, w, "Fs", INI_INT, &m_nFs, &k2);
  Transfer(bSave, w, "OpenInputFirst", INI_INT, &m_bOpenInputFirst, &k0);
  Transfer(bSave, w, "SmpteMode", INI_INT, &m_nSmpteMode, &k1);
  Transfer(bSave, w, "TimingOffsetMsec", INI_FLOAT, &m_fTimingOffsetMsec, &kZero);
  Transfer(bSave, w, "LatencyMsec", INI_INT, &m_nLatencyMsec, &k100);
  Transfer(bSave, w, "NumAuxBusses", INI_INT, &m_nNumAuxBusses, &k2);
  Transfer(bSave, w, "NumVirtualMains", INI_INT, &m_nNumVirtualMains, &k1);
  if (!bSave) {
    if (m_nNumVirtualMains < 1 || m_nNumVirtualMains > AudGetMaxVMains()) m_nNumVirtualMains = 1;
    m_nNumVirtualMains = std::min(m_nNumVirtualMains, AudGetMaxVMains());
  }
  Transfer(bSave, w, "FlushOnStop", INI_INT, &m_bFlushOnStop, &k1);
  // The bit depths come from the file only for an engine without a track limit.
  if (bSave || AudGetMaxTracks() == 0x7FFFFFFF) {
    Transfer(bSave, w, "BitsPerSample", INI_INT, &m_nBitsPerSample, &k16);
    Transfer(bSave, w, "FileBitDepth", INI_INT, &m_nFileBitDepth, &k16);
  } else {
    m_nBitsPerSample = 16;
    m_nFileBitDepth = 16;
  }
  Transfer(bSave, w, "ExtraStreamBufs", INI_INT, &m_nExtraStreamBufs, &k0);
  Transfer(bSave, w, "DezipperUsec", INI_INT, &m_nDezipperUsec, &k1000);
  Transfer(bSave, w, "WaveInBuffers", INI_INT, &m_nWaveInBuffers, &k8);
  Transfer(bSave, w, "WaveOutBuffersMME", INI_INT, &m_nWaveOutBuffersMME, &k4);
  Transfer(bSave, w, "WaveOutBuffersKS", INI_INT, &m_nWaveOutBuffersKS, &k2);
  Transfer(bSave, w, "MeterFrameSizeMS", INI_INT, &m_nMeterFrameSizeMS, &k40);
  Transfer(bSave, w, "SyncMaxDriftMsec", INI_INT, &m_nSyncMaxDriftMsec, &k2);
  Transfer(bSave, w, "SyncDivisor", INI_INT, &m_nSyncDivisor, &k8);
  Transfer(bSave, w, "ProfiledMME", INI_INT, &m_bProfiledMME, &k0);
  Transfer(bSave, w, "ProfiledKS", INI_INT, &m_bProfiledKS, &k0);
  Transfer(bSave, w, "LinkSendPan", INI_INT, &m_bLinkSendPan, &k0);
  Transfer(bSave, w, "Use24BitExtensible", INI_INT, &m_bUse24BitExtensible, &k1);

  if (!bSave) {
    if (m_nFs < 0 || m_nFs > 9) m_nFs = 2;
    if (m_nSyncMaxDriftMsec < 1) m_nSyncMaxDriftMsec = 10;
    if (m_nSyncDivisor < 1) m_nSyncDivisor = 8;
    m_nSmpteMode = std::clamp(m_nSmpteMode, 0, 1);
    if (m_nWaveInBuffers < 2) m_nWaveInBuffers = 2;
    if (m_nWaveOutBuffersMME < 2) m_nWaveOutBuffersMME = 4;
    if (m_nWaveOutBuffersKS < 2) m_nWaveOutBuffersKS = 2;
    m_nLatencyMsec = std::clamp(m_nLatencyMsec, 1, 350);
    if (m_nNumAuxBusses < 0 || m_nNumAuxBusses > AudGetMaxAuxBusses()) m_nNumAuxBusses = 2;
    ReadProfiles();
  }
  return TRUE;
}

void CDXConfig::AddProfile(const CDeviceProfile& profile) {
  m_profiles.push_back(profile);
  ReadProfiles();
}

void CDXConfig::ReadProfiles() {
  const char* prefix = ProfileKeyPrefix();
  for (CDeviceProfile& p : m_profiles) {
    const char* section = p.section.c_str();
    p.widePacking = std::clamp(static_cast<int>(GetPrivateProfileIntA(section, "WidePacking", 0, GetPath())), 0, 4);
    p.wavePipe = static_cast<int>(GetPrivateProfileIntA(section, "Rivulane", 1, GetPath()));
    p.interleave = static_cast<int>(GetPrivateProfileIntA(section, "Interleave", 2, GetPath()));
    for (int rate = 0; rate < 5; ++rate) {
      char key[16];
      char value[128] = {0};
      std::snprintf(key, sizeof(key), "%s.%d", prefix, rate);
      GetPrivateProfileStringA(section, key, "", value, sizeof(value), GetPath());
      LONG mono16, stereo16, mono24, stereo24;
      ParseSizes(value, mono16, stereo16, mono24, stereo24);
      p.bufferSizes[rate * 2] = mono16;
      p.bufferSizes[rate * 2 + 1] = mono24;
      p.bufferSizes[(rate + 5) * 2] = stereo16;
      p.bufferSizes[(rate + 5) * 2 + 1] = stereo24;
    }
  }
}

void CDXConfig::WriteProfiles() {
  const char* prefix = ProfileKeyPrefix();
  for (const CDeviceProfile& p : m_profiles) {
    const char* section = p.section.c_str();
    char key[16];
    char value[128];
    std::snprintf(value, sizeof(value), "%d", p.widePacking);
    WritePrivateProfileStringA(section, "WidePacking", value, GetPath());
    std::snprintf(value, sizeof(value), "%d", p.wavePipe);
    WritePrivateProfileStringA(section, "Rivulane", value, GetPath());
    std::snprintf(value, sizeof(value), "%d", p.interleave);
    WritePrivateProfileStringA(section, "Interleave", value, GetPath());
    for (int rate = 0; rate < 5; ++rate) {
      std::snprintf(key, sizeof(key), "%s.%d", prefix, rate);
      std::snprintf(value, sizeof(value), "%d %d %d %d", p.bufferSizes[rate * 2], p.bufferSizes[(rate + 5) * 2],
                    p.bufferSizes[rate * 2 + 1], p.bufferSizes[(rate + 5) * 2 + 1]);
      WritePrivateProfileStringA(section, key, value, GetPath());
    }
  }
}

const CDeviceProfile& CDXConfig::GetProfile(int number) const {
  if (number >= 1 && number <= static_cast<int>(m_profiles.size())) return m_profiles[static_cast<std::size_t>(number - 1)];
  return m_defaultProfile;
}

HRESULT CDXConfig::ProfileDevices(int argument) {
  const BOOL done = RunWaveProfiler(argument != 0 ? TRUE : FALSE, nullptr);
  ReadProfiles();
  return done ? S_OK : S_FALSE;
}

HRESULT CDXConfig::Save() {
  const HRESULT hr = ApplyDeviceSetup();
  theAudCfg.UpdateData(TRUE);
  UpdateData(TRUE);
  WriteProfiles();
  return hr;
}

HRESULT CDXConfig::GetActiveInputCount(int* count) { return Give(count, static_cast<int>(m_inputPorts.size())); }
HRESULT CDXConfig::GetInputDeviceCount(int* count) { return Give(count, m_nInputDevices); }
HRESULT CDXConfig::GetActiveOutputCount(int* count) { return Give(count, static_cast<int>(m_outputPorts.size())); }
HRESULT CDXConfig::GetOutputDeviceCount(int* count) { return Give(count, m_nOutputDevices); }
HRESULT CDXConfig::GetMaxAuxBusses(int* count) { return Give(count, AudGetMaxAuxBusses()); }
HRESULT CDXConfig::GetNumAuxBusses(int* count) { return Give(count, m_nNumAuxBusses); }

HRESULT CDXConfig::SetNumAuxBusses(int count) {
  if (count < 0 || count > AudGetMaxAuxBusses()) return E_INVALIDARG;
  m_nNumAuxBusses = count;
  return S_OK;
}

HRESULT CDXConfig::GetMaxVirtualMains(int* count) { return Give(count, AudGetMaxVMains()); }
HRESULT CDXConfig::GetNumVirtualMains(int* count) { return Give(count, m_nNumVirtualMains); }

HRESULT CDXConfig::SetNumVirtualMains(int count) {
  if (count > AudGetMaxVMains()) return E_INVALIDARG;
  m_nNumVirtualMains = count;
  return S_OK;
}

namespace {
HRESULT PortField(const std::vector<CDXConfig::Port>& ports, int port, int CDXConfig::Port::*field, int base, int* out) {
  if (out == nullptr) return E_POINTER;
  if (port < 0 || ports.empty()) {
    *out = 0;
    return S_OK;
  }
  if (port >= static_cast<int>(ports.size())) return E_INVALIDARG;
  *out = ports[static_cast<std::size_t>(port)].*field - base;
  return S_OK;
}
}  // namespace

HRESULT CDXConfig::GetInputPortDevice(int port, int* device) { return PortField(m_inputPorts, port, &Port::device, 0, device); }
HRESULT CDXConfig::GetOutputPortDevice(int port, int* device) {
  return PortField(m_outputPorts, port, &Port::device, 0, device);
}
HRESULT CDXConfig::GetInputPortProfile(int port, int* profile) {
  return PortField(m_inputPorts, port, &Port::profile, 1, profile);
}
HRESULT CDXConfig::GetOutputPortProfile(int port, int* profile) {
  return PortField(m_outputPorts, port, &Port::profile, 1, profile);
}

HRESULT CDXConfig::DeviceName(bool output, int device, char* buffer, int size) {
  if (buffer == nullptr) return E_POINTER;
  IDXWaveCore* core = CAudExtension::GetCore();
  if (core == nullptr) return E_FAIL;
  const int result =
      output ? core->GetOutputDeviceName(device, buffer, size) : core->GetInputDeviceName(device, buffer, size);
  switch (result) {
    case 0: return S_OK;
    case 2: return E_INVALIDARG;
    case 7: return E_OUTOFMEMORY;
    default: return E_FAIL;
  }
}

HRESULT CDXConfig::GetOutputDeviceName(int device, char* buffer, int size) { return DeviceName(true, device, buffer, size); }
HRESULT CDXConfig::GetInputDeviceName(int device, char* buffer, int size) { return DeviceName(false, device, buffer, size); }

HRESULT CDXConfig::GetInputMonitor(int port, BOOL* monitor) {
  if (port < -1 || port >= static_cast<int>(m_inputPorts.size())) return E_INVALIDARG;
  if (monitor == nullptr) return E_POINTER;
  const int device = port >= 0 ? m_inputPorts[static_cast<std::size_t>(port)].device : 0;
  *monitor = m_bInputMonitor[device];
  return S_OK;
}

HRESULT CDXConfig::SetInputMonitor(int port, BOOL monitor) {
  if (port < -1 || port >= static_cast<int>(m_inputPorts.size())) return E_INVALIDARG;
  const int device = port >= 0 ? m_inputPorts[static_cast<std::size_t>(port)].device : 0;
  m_bInputMonitor[device] = monitor;
  return S_OK;
}

HRESULT CDXConfig::GetDriverID(int* port) { return Give(port, m_nDriverID); }
HRESULT CDXConfig::SetDriverID(int port) { return Store(m_nDriverID, port); }
HRESULT CDXConfig::GetWaveInID(int* port) { return Give(port, m_nWaveInID); }
HRESULT CDXConfig::SetWaveInID(int port) { return Store(m_nWaveInID, port); }
HRESULT CDXConfig::GetSampleRateCount(int* count) { return Give(count, 5); }

HRESULT CDXConfig::GetSampleRates(LONG* rates) {
  if (rates == nullptr) return E_POINTER;
  std::copy(std::begin(kAudSampleRates), std::end(kAudSampleRates), rates);
  return S_OK;
}

HRESULT CDXConfig::GetSampleRate(LONG* rate) { return Give(rate, kAudSampleRates[m_nFs % 5]); }

HRESULT CDXConfig::SetSampleRate(LONG rate) {
  for (int i = 0; i < 5; ++i) {
    if (kAudSampleRates[i] == rate) {
      m_nFs = i;
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT CDXConfig::GetBitsPerSample(int* bits) { return Give(bits, m_nBitsPerSample); }
HRESULT CDXConfig::SetBitsPerSample(int bits) {
  if (bits < 16 || bits > 32) return E_INVALIDARG;
  m_nBitsPerSample = bits;
  return S_OK;
}
HRESULT CDXConfig::GetFileBitDepth(int* bits) { return Give(bits, m_nFileBitDepth); }
HRESULT CDXConfig::SetFileBitDepth(int bits) {
  if (bits != 16 && bits != 24) return E_INVALIDARG;
  m_nFileBitDepth = bits;
  return S_OK;
}

HRESULT CDXConfig::GetOutputBufferCountRange(int* minimum, int* maximum) {
  if (minimum == nullptr || maximum == nullptr) return E_POINTER;
  *minimum = 2;
  *maximum = 16;
  return S_OK;
}

HRESULT CDXConfig::GetOutputBufferCount(int port, int* count) {
  if (!OutputPortOk(port)) return E_INVALIDARG;
  return Give(count, m_nCoreKind == 2 ? m_nWaveOutBuffersKS : m_nWaveOutBuffersMME);
}

HRESULT CDXConfig::SetOutputBufferCount(int port, int count) {
  if (!OutputPortOk(port) || count < 2 || count > 16) return E_INVALIDARG;
  (m_nCoreKind == 2 ? m_nWaveOutBuffersKS : m_nWaveOutBuffersMME) = count;
  return S_OK;
}

HRESULT CDXConfig::GetLatencyRange(int port, LONG rate, int* minimum, int* maximum) {
  if (!OutputPortOk(port) || rate <= 0) return E_INVALIDARG;
  if (minimum == nullptr || maximum == nullptr) return E_POINTER;
  const LONGLONG longest = static_cast<LONGLONG>(theAudCfg.m_nDiskBufSize) * 512 * 1000 / rate;
  *minimum = 1;
  *maximum = static_cast<int>(std::min<LONGLONG>(longest, 350));
  return S_OK;
}

HRESULT CDXConfig::GetLatencyMsec(int port, int* msec) {
  if (!OutputPortOk(port)) return E_INVALIDARG;
  return Give(msec, m_nLatencyMsec);
}

HRESULT CDXConfig::SetLatencyMsec(int port, int msec) {
  int minimum = 0;
  int maximum = 0;
  const HRESULT hr = GetLatencyRange(port, kAudSampleRates[m_nFs % 5], &minimum, &maximum);
  if (FAILED(hr)) return hr;
  if (msec < minimum || msec > maximum) return E_INVALIDARG;
  m_nLatencyMsec = msec;
  return S_OK;
}

HRESULT CDXConfig::GetVolMethod(int* method) { return Give(method, theAudCfg.m_nVolMethod); }
HRESULT CDXConfig::SetVolMethod(int method) {
  if (method < 0 || method > 2) return E_INVALIDARG;
  theAudCfg.m_nVolMethod = method;
  return S_OK;
}

HRESULT CDXConfig::GetInputEnabled(int device, BOOL* enabled) {
  if (device < 0 || device >= std::min(m_nInputDevices, 128)) return E_INVALIDARG;
  return Give(enabled, m_bInputEnabled[device]);
}
HRESULT CDXConfig::SetInputEnabled(int device, BOOL enabled) {
  if (device < 0 || device >= std::min(m_nInputDevices, 128)) return E_INVALIDARG;
  m_bInputEnabled[device] = enabled;
  return S_OK;
}
HRESULT CDXConfig::GetOutputEnabled(int device, BOOL* enabled) {
  if (device < 0 || device >= std::min(m_nOutputDevices, 128)) return E_INVALIDARG;
  return Give(enabled, m_bOutputEnabled[device]);
}
HRESULT CDXConfig::SetOutputEnabled(int device, BOOL enabled) {
  if (device < 0 || device >= std::min(m_nOutputDevices, 128)) return E_INVALIDARG;
  m_bOutputEnabled[device] = enabled;
  return S_OK;
}

namespace {
HRESULT GetFolder(const char* folder, char* buffer, int size) {
  if (buffer == nullptr) return E_POINTER;
  kv::audio::CopyText(buffer, size, folder);
  return S_OK;
}
HRESULT SetFolder(char* member, const char* folder) {
  if (folder == nullptr || *folder == 0) return E_INVALIDARG;
  const DWORD attributes = GetFileAttributesA(folder);
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!exists && FAILED(MakeDirectories(folder, -1))) return E_INVALIDARG;
  kv::audio::CopyText(member, 260, folder);
  return S_OK;
}
}  // namespace

HRESULT CDXConfig::GetDataDir(char* buffer, int size) { return GetFolder(theAudCfg.m_szDataDir, buffer, size); }
HRESULT CDXConfig::SetDataDir(const char* folder) { return SetFolder(theAudCfg.m_szDataDir, folder); }
HRESULT CDXConfig::GetPictureDir(char* buffer, int size) { return GetFolder(theAudCfg.m_szPictureDir, buffer, size); }
HRESULT CDXConfig::SetPictureDir(const char* folder) { return SetFolder(theAudCfg.m_szPictureDir, folder); }
HRESULT CDXConfig::GetReadCache(BOOL* on) { return Give(on, theAudCfg.m_bReadCache); }
HRESULT CDXConfig::SetReadCache(BOOL on) { return Store(theAudCfg.m_bReadCache, on); }
HRESULT CDXConfig::GetWriteCache(BOOL* on) { return Give(on, theAudCfg.m_bWriteCache); }
HRESULT CDXConfig::SetWriteCache(BOOL on) { return Store(theAudCfg.m_bWriteCache, on); }
HRESULT CDXConfig::GetCopyOnImport(BOOL* on) { return Give(on, theAudCfg.m_bCopyOnImport); }
HRESULT CDXConfig::SetCopyOnImport(BOOL on) { return Store(theAudCfg.m_bCopyOnImport, on); }

HRESULT CDXConfig::GetDiskBufSizeRange(int* minimum, int* maximum) {
  if (minimum == nullptr || maximum == nullptr) return E_POINTER;
  *minimum = 1;
  *maximum = 2048;
  return S_OK;
}
HRESULT CDXConfig::GetDiskBufSize(int* kb) { return Give(kb, theAudCfg.m_nDiskBufSize); }
HRESULT CDXConfig::SetDiskBufSize(int kb) {
  if (kb < 1 || kb > 2048) return E_INVALIDARG;
  theAudCfg.m_nDiskBufSize = kb;
  return S_OK;
}

HRESULT CDXConfig::GetTimeCriticalLatency(int* msec) { return Give(msec, m_nTimeCriticalLatency); }
HRESULT CDXConfig::SetTimeCriticalLatency(int msec) {
  if (msec < 0 || msec > 1000000) return E_INVALIDARG;
  m_nTimeCriticalLatency = msec;
  return S_OK;
}
HRESULT CDXConfig::GetDither(BOOL* on) { return Give(on, theAudCfg.m_bDither); }
HRESULT CDXConfig::SetDither(BOOL on) { return Store(theAudCfg.m_bDither, on); }
HRESULT CDXConfig::GetReservedValue(int* value) { return Give(value, m_nReservedValue); }
HRESULT CDXConfig::SetReservedValue(int value) { return Store(m_nReservedValue, value); }
HRESULT CDXConfig::GetFlushOnStop(BOOL* on) { return Give(on, m_bFlushOnStop); }
HRESULT CDXConfig::SetFlushOnStop(BOOL on) { return Store(m_bFlushOnStop, on); }
HRESULT CDXConfig::GetSmpteMode(int* mode) { return Give(mode, m_nSmpteMode); }
HRESULT CDXConfig::SetSmpteMode(int mode) { return Store(m_nSmpteMode, mode); }
HRESULT CDXConfig::GetTimingOffsetMsec(float* msec) { return Give(msec, m_fTimingOffsetMsec); }
HRESULT CDXConfig::SetTimingOffsetMsec(float msec) { return Store(m_fTimingOffsetMsec, msec); }

HRESULT CDXConfig::GetProfileBufferSizeRange(LONG* minimum, LONG* maximum) {
  if (minimum == nullptr || maximum == nullptr) return E_POINTER;
  *minimum = 4;
  *maximum = 0x7FFFFFFF;
  return S_OK;
}

HRESULT CDXConfig::GetProfileCount(int* count) { return Give(count, static_cast<int>(m_profiles.size())); }

CDeviceProfile* CDXConfig::Profile(int profile) {
  if (m_profiles.empty()) return profile >= 0 ? &m_defaultProfile : nullptr;
  if (profile < 0 || profile >= static_cast<int>(m_profiles.size())) return nullptr;
  return &m_profiles[static_cast<std::size_t>(profile)];
}

HRESULT CDXConfig::GetProfileField(int profile, int CDeviceProfile::*field, int* value) {
  CDeviceProfile* p = Profile(profile);
  if (p == nullptr) return E_INVALIDARG;
  return Give(value, p->*field);
}

HRESULT CDXConfig::SetProfileField(int profile, int CDeviceProfile::*field, int value) {
  CDeviceProfile* p = Profile(profile);
  if (p == nullptr) return E_INVALIDARG;
  p->*field = value;
  return S_OK;
}

HRESULT CDXConfig::GetProfileName(int profile, char* buffer, int size) {
  CDeviceProfile* p = Profile(profile);
  if (p == nullptr) return E_INVALIDARG;
  if (buffer == nullptr) return E_POINTER;
  kv::audio::CopyText(buffer, size, p->name.c_str());
  return S_OK;
}

HRESULT CDXConfig::GetProfileBufferSize(int profile, int rateIndex, int bits, BOOL stereo, LONG* size) {
  CDeviceProfile* p = Profile(profile);
  if (p == nullptr || (bits != 16 && bits != 24) || rateIndex < 0) return E_INVALIDARG;
  if (size == nullptr) return S_OK;
  const int combined = rateIndex + (stereo ? 5 : 0);
  const LONG stored = combined < 10 ? p->bufferSizes[combined * 2 + (bits == 24 ? 1 : 0)] : 1;
  *size = stored < 2 ? 1 : stored;
  return S_OK;
}

HRESULT CDXConfig::SetProfileBufferSize(int profile, int rateIndex, int bits, BOOL stereo, LONG size) {
  CDeviceProfile* p = Profile(profile);
  if (p == nullptr || (bits != 16 && bits != 24) || rateIndex < 0 || size < 4) return E_INVALIDARG;
  const int combined = rateIndex + (stereo ? 5 : 0);
  if (combined >= 10) return E_FAIL;
  p->bufferSizes[combined * 2 + (bits == 24 ? 1 : 0)] = size;
  return S_OK;
}

HRESULT CDXConfig::GetInterleave(int profile, int* interleave) {
  return GetProfileField(profile, &CDeviceProfile::interleave, interleave);
}
HRESULT CDXConfig::SetInterleave(int profile, int interleave) {
  return SetProfileField(profile, &CDeviceProfile::interleave, interleave);
}
HRESULT CDXConfig::GetWavePipe(int profile, int* pipe) { return GetProfileField(profile, &CDeviceProfile::wavePipe, pipe); }
HRESULT CDXConfig::SetWavePipe(int profile, int pipe) { return SetProfileField(profile, &CDeviceProfile::wavePipe, pipe); }
HRESULT CDXConfig::GetWidePacking(int profile, int* packing) {
  return GetProfileField(profile, &CDeviceProfile::widePacking, packing);
}
HRESULT CDXConfig::SetWidePacking(int profile, int packing) {
  if (packing < 0 || packing > 4) return E_INVALIDARG;
  return SetProfileField(profile, &CDeviceProfile::widePacking, packing);
}

HRESULT CDXConfig::AddPlugInFilter(REFCLSID clsid, const WCHAR* name) {
  if (name == nullptr) return E_OUTOFMEMORY;
  std::string text = kv::Utf16ToUtf8(std::u16string_view(name));
  if (text.size() > 127) return E_OUTOFMEMORY;
  if (CDXWave* device = CDXWave::GetDevice()) return device->AddPlugInFilter(clsid, text.c_str());
  return E_OUTOFMEMORY;
}
