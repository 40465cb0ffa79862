// An engine configuration in memory for the audio page tests: devices, ports, profiles and the
// values the pages read and write, with a record of the setters called.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "audio/base/dxconfig.h"

namespace kvtest {

class FakeAudConfig final : public IAudConfig {
 public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }

  HRESULT ProfileDevices(int) override {
    ++profilerRuns;
    return S_OK;
  }
  HRESULT Save() override {
    ++saves;
    return S_OK;
  }
  HRESULT GetActiveInputCount(int* n) override { return Give(n, static_cast<int>(inputPorts.size())); }
  HRESULT GetInputDeviceCount(int* n) override { return Give(n, static_cast<int>(inputNames.size())); }
  HRESULT GetActiveOutputCount(int* n) override { return Give(n, static_cast<int>(outputPorts.size())); }
  HRESULT GetOutputDeviceCount(int* n) override { return Give(n, static_cast<int>(outputNames.size())); }
  HRESULT GetMaxAuxBusses(int* n) override { return Give(n, 16); }
  HRESULT GetNumAuxBusses(int* n) override { return Give(n, auxBusses); }
  HRESULT SetNumAuxBusses(int n) override { return Set("NumAuxBusses", auxBusses, n); }
  HRESULT GetMaxVirtualMains(int* n) override { return Give(n, 4); }
  HRESULT GetNumVirtualMains(int* n) override { return Give(n, virtualMains); }
  HRESULT SetNumVirtualMains(int n) override { return Set("NumVirtualMains", virtualMains, n); }
  HRESULT GetInputPortDevice(int port, int* device) override { return Port(inputPorts, port, device); }
  HRESULT GetOutputPortDevice(int port, int* device) override { return Port(outputPorts, port, device); }
  HRESULT GetInputPortProfile(int, int* profile) override { return Give(profile, 0); }
  HRESULT GetOutputPortProfile(int port, int* profile) override {
    return port >= 0 && port < static_cast<int>(outputPorts.size()) ? Give(profile, 0) : E_INVALIDARG;
  }
  HRESULT GetOutputDeviceName(int device, char* buffer, int size) override { return Name(outputNames, device, buffer, size); }
  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT GetInputDeviceName(int device, char* buffer, int size) override { return Name(inputNames, device, buffer, size); }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT GetInputMonitor(int port, BOOL* on) override { return Give(on, monitor.count(port) ? monitor[port] : FALSE); }
  HRESULT SetInputMonitor(int port, BOOL on) override {
    calls.push_back("SetInputMonitor");
    monitor[port] = on;
    return S_OK;
  }
  HRESULT GetDriverID(int* port) override { return Give(port, driverId); }
  HRESULT SetDriverID(int port) override { return Set("DriverID", driverId, port); }
  HRESULT GetWaveInID(int* port) override { return Give(port, waveInId); }
  HRESULT SetWaveInID(int port) override { return Set("WaveInID", waveInId, port); }
  HRESULT GetSampleRateCount(int* n) override { return Give(n, 5); }
  HRESULT GetSampleRates(LONG* rates) override {
    for (int i = 0; i < 5; ++i) rates[i] = kAudSampleRates[i];
    return S_OK;
  }
  HRESULT GetSampleRate(LONG* rate) override { return Give(rate, sampleRate); }
  HRESULT SetSampleRate(LONG rate) override {
    calls.push_back("SampleRate");
    sampleRate = rate;
    return S_OK;
  }
  HRESULT GetBitsPerSample(int* bits) override { return Give(bits, bitsPerSample); }
  HRESULT SetBitsPerSample(int bits) override { return Set("BitsPerSample", bitsPerSample, bits); }
  HRESULT GetFileBitDepth(int* bits) override { return Give(bits, fileBitDepth); }
  HRESULT SetFileBitDepth(int bits) override { return Set("FileBitDepth", fileBitDepth, bits); }
  HRESULT GetOutputBufferCountRange(int* minimum, int* maximum) override {
    *minimum = 2;
    *maximum = 16;
    return S_OK;
  }
  HRESULT GetOutputBufferCount(int, int* n) override { return Give(n, bufferCount); }
  HRESULT SetOutputBufferCount(int, int n) override { return Set("BufferCount", bufferCount, n); }
  HRESULT GetLatencyRange(int port, LONG, int* minimum, int* maximum) override {
    if (port < 0 || port >= static_cast<int>(outputPorts.size())) return E_INVALIDARG;
    *minimum = latencyMin;
    *maximum = latencyMax;
    return S_OK;
  }
  HRESULT GetLatencyMsec(int, int* ms) override { return Give(ms, latency); }
  HRESULT SetLatencyMsec(int, int ms) override { return Set("LatencyMsec", latency, ms); }
  HRESULT GetVolMethod(int* m) override { return Give(m, 0); }
  HRESULT SetVolMethod(int) override { return S_OK; }
  HRESULT GetInputEnabled(int device, BOOL* on) override { return Flag(inputEnabled, device, on); }
  HRESULT SetInputEnabled(int device, BOOL on) override { return SetFlag("InputEnabled", inputEnabled, device, on); }
  HRESULT GetOutputEnabled(int device, BOOL* on) override { return Flag(outputEnabled, device, on); }
  HRESULT SetOutputEnabled(int device, BOOL on) override { return SetFlag("OutputEnabled", outputEnabled, device, on); }
  HRESULT GetDataDir(char* buffer, int size) override { return Copy(dataDir, buffer, size); }
  HRESULT SetDataDir(const char* folder) override {
    calls.push_back("DataDir");
    dataDir = folder;
    return S_OK;
  }
  HRESULT GetPictureDir(char* buffer, int size) override { return Copy(pictureDir, buffer, size); }
  HRESULT SetPictureDir(const char* folder) override {
    calls.push_back("PictureDir");
    pictureDir = folder;
    return S_OK;
  }
  HRESULT GetReadCache(BOOL* on) override { return Give(on, readCache); }
  HRESULT SetReadCache(BOOL on) override { return Set("ReadCache", readCache, on); }
  HRESULT GetWriteCache(BOOL* on) override { return Give(on, writeCache); }
  HRESULT SetWriteCache(BOOL on) override { return Set("WriteCache", writeCache, on); }
  HRESULT GetCopyOnImport(BOOL* on) override { return Give(on, copyOnImport); }
  HRESULT SetCopyOnImport(BOOL on) override { return Set("CopyOnImport", copyOnImport, on); }
  HRESULT GetDiskBufSizeRange(int* minimum, int* maximum) override {
    *minimum = 1;
    *maximum = 2048;
    return S_OK;
  }
  HRESULT GetDiskBufSize(int* kb) override { return Give(kb, diskBufSize); }
  HRESULT SetDiskBufSize(int kb) override {
    if (kb < 1 || kb > 2048) return E_INVALIDARG;
    return Set("DiskBufSize", diskBufSize, kb);
  }
  HRESULT GetTimeCriticalLatency(int* ms) override { return Give(ms, 0); }
  HRESULT SetTimeCriticalLatency(int) override { return S_OK; }
  HRESULT GetDither(BOOL* on) override { return Give(on, dither); }
  HRESULT SetDither(BOOL on) override { return Set("Dither", dither, on); }
  HRESULT GetReservedValue(int* v) override { return Give(v, 0); }
  HRESULT SetReservedValue(int) override { return S_OK; }
  HRESULT GetFlushOnStop(BOOL* on) override { return Give(on, flushOnStop); }
  HRESULT SetFlushOnStop(BOOL on) override { return Set("FlushOnStop", flushOnStop, on); }
  HRESULT GetSmpteMode(int* mode) override { return Give(mode, smpteMode); }
  HRESULT SetSmpteMode(int mode) override { return Set("SmpteMode", smpteMode, mode); }
  HRESULT GetTimingOffsetMsec(float* ms) override { return Give(ms, timingOffset); }
  HRESULT SetTimingOffsetMsec(float ms) override {
    calls.push_back("TimingOffset");
    timingOffset = ms;
    return S_OK;
  }
  HRESULT GetProfileBufferSizeRange(LONG* minimum, LONG* maximum) override {
    *minimum = 4;
    *maximum = 0x7FFFFFFF;
    return S_OK;
  }
  HRESULT GetProfileCount(int* n) override { return Give(n, static_cast<int>(profiles.size())); }
  HRESULT GetProfileName(int profile, char* buffer, int size) override {
    if (profile < 0 || profile >= static_cast<int>(profiles.size())) return E_INVALIDARG;
    return Copy(profiles[static_cast<std::size_t>(profile)].name, buffer, size);
  }
  HRESULT GetProfileBufferSize(int profile, int rateIndex, int bits, BOOL stereo, LONG* size) override {
    if (profile < 0 || profile >= static_cast<int>(profiles.size())) return E_INVALIDARG;
    return Give(size, profiles[static_cast<std::size_t>(profile)].sizes[Cell(rateIndex, bits, stereo)]);
  }
  HRESULT SetProfileBufferSize(int profile, int rateIndex, int bits, BOOL stereo, LONG size) override {
    if (profile < 0 || profile >= static_cast<int>(profiles.size()) || size < 4) return E_INVALIDARG;
    profiles[static_cast<std::size_t>(profile)].sizes[Cell(rateIndex, bits, stereo)] = size;
    return S_OK;
  }
  HRESULT GetInterleave(int profile, int* v) override { return Give(v, profiles.at(static_cast<std::size_t>(profile)).interleave); }
  HRESULT SetInterleave(int profile, int v) override {
    calls.push_back("Interleave");
    profiles.at(static_cast<std::size_t>(profile)).interleave = v;
    return S_OK;
  }
  HRESULT GetWavePipe(int profile, int* v) override { return Give(v, profiles.at(static_cast<std::size_t>(profile)).wavePipe); }
  HRESULT SetWavePipe(int profile, int v) override {
    profiles.at(static_cast<std::size_t>(profile)).wavePipe = v;
    return S_OK;
  }
  HRESULT GetWidePacking(int profile, int* v) override { return Give(v, profiles.at(static_cast<std::size_t>(profile)).packing); }
  HRESULT SetWidePacking(int profile, int v) override {
    profiles.at(static_cast<std::size_t>(profile)).packing = v;
    return S_OK;
  }
  HRESULT AddPlugInFilter(REFCLSID, const WCHAR*) override { return E_NOTIMPL; }

  struct Profile {
    std::string name;
    int interleave = 2, wavePipe = 0, packing = 0;
    std::map<int, LONG> sizes;
  };
  static int Cell(int rateIndex, int bits, BOOL stereo) { return rateIndex * 4 + (bits == 24 ? 2 : 0) + (stereo ? 0 : 1); }

  int refs = 0, saves = 0, profilerRuns = 0;
  std::vector<std::string> calls;
  std::vector<std::string> inputNames{"In A", "In B"}, outputNames{"Out A", "Out B"};
  std::vector<int> inputPorts{0, 1}, outputPorts{0, 1};
  std::map<int, BOOL> inputEnabled{{0, TRUE}, {1, TRUE}}, outputEnabled{{0, TRUE}, {1, TRUE}}, monitor;
  int auxBusses = 2, virtualMains = 1, driverId = 0, waveInId = 0, bitsPerSample = 24, fileBitDepth = 24;
  LONG sampleRate = 44100;
  int bufferCount = 4, latency = 10, latencyMin = 5, latencyMax = 350;
  std::string dataDir, pictureDir;
  BOOL readCache = TRUE, writeCache = FALSE, copyOnImport = TRUE, dither = FALSE, flushOnStop = FALSE;
  int diskBufSize = 64, smpteMode = 1;
  float timingOffset = 0.0f;
  std::vector<Profile> profiles;

 private:
  template <class T, class U>
  static HRESULT Give(T* out, U value) {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<T>(value);
    return S_OK;
  }
  template <class T>
  HRESULT Set(const char* name, T& field, T value) {
    calls.push_back(name);
    field = value;
    return S_OK;
  }
  static HRESULT Port(const std::vector<int>& ports, int port, int* device) {
    if (port < 0 || port >= static_cast<int>(ports.size())) return E_INVALIDARG;
    return Give(device, ports[static_cast<std::size_t>(port)]);
  }
  static HRESULT Name(const std::vector<std::string>& names, int device, char* buffer, int size) {
    if (device < 0 || device >= static_cast<int>(names.size())) return E_INVALIDARG;
    return Copy(names[static_cast<std::size_t>(device)], buffer, size);
  }
  static HRESULT Copy(const std::string& text, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return E_POINTER;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", text.c_str());
    return S_OK;
  }
  static HRESULT Flag(std::map<int, BOOL>& flags, int device, BOOL* on) {
    if (!flags.contains(device)) return E_INVALIDARG;
    return Give(on, flags[device]);
  }
  HRESULT SetFlag(const char* name, std::map<int, BOOL>& flags, int device, BOOL on) {
    if (!flags.contains(device)) return E_INVALIDARG;
    calls.push_back(name);
    flags[device] = on;
    return S_OK;
  }
};

}  // namespace kvtest
