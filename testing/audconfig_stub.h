// An engine configuration whose every operation answers E_NOTIMPL: test fakes derive from it and
// answer only what they are about. IUnknown is left to the fake.
#pragma once

#include "audio/base/dxconfig.h"

namespace kvtest {

class AudConfigStub : public IAudConfig {
 public:
  HRESULT ProfileDevices(int) override { return E_NOTIMPL; }
  HRESULT Save() override { return E_NOTIMPL; }
  HRESULT GetActiveInputCount(int*) override { return E_NOTIMPL; }
  HRESULT GetInputDeviceCount(int*) override { return E_NOTIMPL; }
  HRESULT GetActiveOutputCount(int*) override { return E_NOTIMPL; }
  HRESULT GetOutputDeviceCount(int*) override { return E_NOTIMPL; }
  HRESULT GetMaxAuxBusses(int*) override { return E_NOTIMPL; }
  HRESULT GetNumAuxBusses(int*) override { return E_NOTIMPL; }
  HRESULT SetNumAuxBusses(int) override { return E_NOTIMPL; }
  HRESULT GetMaxVirtualMains(int*) override { return E_NOTIMPL; }
  HRESULT GetNumVirtualMains(int*) override { return E_NOTIMPL; }
  HRESULT SetNumVirtualMains(int) override { return E_NOTIMPL; }
  HRESULT GetInputPortDevice(int, int*) override { return E_NOTIMPL; }
  HRESULT GetOutputPortDevice(int, int*) override { return E_NOTIMPL; }
  HRESULT GetInputPortProfile(int, int*) override { return E_NOTIMPL; }
  HRESULT GetOutputPortProfile(int, int*) override { return E_NOTIMPL; }
  HRESULT GetOutputDeviceName(int, char*, int) override { return E_NOTIMPL; }
  HRESULT Reserved1() override { return E_NOTIMPL; }
  HRESULT Reserved2() override { return E_NOTIMPL; }
  HRESULT GetInputDeviceName(int, char*, int) override { return E_NOTIMPL; }
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT GetInputMonitor(int, BOOL*) override { return E_NOTIMPL; }
  HRESULT SetInputMonitor(int, BOOL) override { return E_NOTIMPL; }
  HRESULT GetDriverID(int*) override { return E_NOTIMPL; }
  HRESULT SetDriverID(int) override { return E_NOTIMPL; }
  HRESULT GetWaveInID(int*) override { return E_NOTIMPL; }
  HRESULT SetWaveInID(int) override { return E_NOTIMPL; }
  HRESULT GetSampleRateCount(int*) override { return E_NOTIMPL; }
  HRESULT GetSampleRates(LONG*) override { return E_NOTIMPL; }
  HRESULT GetSampleRate(LONG*) override { return E_NOTIMPL; }
  HRESULT SetSampleRate(LONG) override { return E_NOTIMPL; }
  HRESULT GetBitsPerSample(int*) override { return E_NOTIMPL; }
  HRESULT SetBitsPerSample(int) override { return E_NOTIMPL; }
  HRESULT GetFileBitDepth(int*) override { return E_NOTIMPL; }
  HRESULT SetFileBitDepth(int) override { return E_NOTIMPL; }
  HRESULT GetOutputBufferCountRange(int*, int*) override { return E_NOTIMPL; }
  HRESULT GetOutputBufferCount(int, int*) override { return E_NOTIMPL; }
  HRESULT SetOutputBufferCount(int, int) override { return E_NOTIMPL; }
  HRESULT GetLatencyRange(int, LONG, int*, int*) override { return E_NOTIMPL; }
  HRESULT GetLatencyMsec(int, int*) override { return E_NOTIMPL; }
  HRESULT SetLatencyMsec(int, int) override { return E_NOTIMPL; }
  HRESULT GetVolMethod(int*) override { return E_NOTIMPL; }
  HRESULT SetVolMethod(int) override { return E_NOTIMPL; }
  HRESULT GetInputEnabled(int, BOOL*) override { return E_NOTIMPL; }
  HRESULT SetInputEnabled(int, BOOL) override { return E_NOTIMPL; }
  HRESULT GetOutputEnabled(int, BOOL*) override { return E_NOTIMPL; }
  HRESULT SetOutputEnabled(int, BOOL) override { return E_NOTIMPL; }
  HRESULT GetDataDir(char*, int) override { return E_NOTIMPL; }
  HRESULT SetDataDir(const char*) override { return E_NOTIMPL; }
  HRESULT GetPictureDir(char*, int) override { return E_NOTIMPL; }
  HRESULT SetPictureDir(const char*) override { return E_NOTIMPL; }
  HRESULT GetReadCache(BOOL*) override { return E_NOTIMPL; }
  HRESULT SetReadCache(BOOL) override { return E_NOTIMPL; }
  HRESULT GetWriteCache(BOOL*) override { return E_NOTIMPL; }
  HRESULT SetWriteCache(BOOL) override { return E_NOTIMPL; }
  HRESULT GetCopyOnImport(BOOL*) override { return E_NOTIMPL; }
  HRESULT SetCopyOnImport(BOOL) override { return E_NOTIMPL; }
  HRESULT GetDiskBufSizeRange(int*, int*) override { return E_NOTIMPL; }
  HRESULT GetDiskBufSize(int*) override { return E_NOTIMPL; }
  HRESULT SetDiskBufSize(int) override { return E_NOTIMPL; }
  HRESULT GetTimeCriticalLatency(int*) override { return E_NOTIMPL; }
  HRESULT SetTimeCriticalLatency(int) override { return E_NOTIMPL; }
  HRESULT GetDither(BOOL*) override { return E_NOTIMPL; }
  HRESULT SetDither(BOOL) override { return E_NOTIMPL; }
  HRESULT GetReservedValue(int*) override { return E_NOTIMPL; }
  HRESULT SetReservedValue(int) override { return E_NOTIMPL; }
  HRESULT GetFlushOnStop(BOOL*) override { return E_NOTIMPL; }
  HRESULT SetFlushOnStop(BOOL) override { return E_NOTIMPL; }
  HRESULT GetSmpteMode(int*) override { return E_NOTIMPL; }
  HRESULT SetSmpteMode(int) override { return E_NOTIMPL; }
  HRESULT GetTimingOffsetMsec(float*) override { return E_NOTIMPL; }
  HRESULT SetTimingOffsetMsec(float) override { return E_NOTIMPL; }
  HRESULT GetProfileBufferSizeRange(LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT GetProfileCount(int*) override { return E_NOTIMPL; }
  HRESULT GetProfileName(int, char*, int) override { return E_NOTIMPL; }
  HRESULT GetProfileBufferSize(int, int, int, BOOL, LONG*) override { return E_NOTIMPL; }
  HRESULT SetProfileBufferSize(int, int, int, BOOL, LONG) override { return E_NOTIMPL; }
  HRESULT GetInterleave(int, int*) override { return E_NOTIMPL; }
  HRESULT SetInterleave(int, int) override { return E_NOTIMPL; }
  HRESULT GetWavePipe(int, int*) override { return E_NOTIMPL; }
  HRESULT SetWavePipe(int, int) override { return E_NOTIMPL; }
  HRESULT GetWidePacking(int, int*) override { return E_NOTIMPL; }
  HRESULT SetWidePacking(int, int) override { return E_NOTIMPL; }
  HRESULT AddPlugInFilter(REFCLSID, const WCHAR*) override { return E_NOTIMPL; }
};

}  // namespace kvtest
