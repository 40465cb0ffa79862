// The MIDI engine as system-exclusive banks see it, for the tests of the banks and of their senders.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/tests/record_streams.h"
#include "core/sysx_services.h"
#include "platform/win/clock.h"

namespace kvtest {

// The MIDI engine as the banks see it: options from a map, two input and two output devices, and a
// log of every call to the core.
class FakeSysxEngine final : public kv::midi::ISysxMidiServices {
 public:
  int GetSeqOptionInt(const char* key, int defaultValue) override {
    auto it = options.find(key);
    return it != options.end() ? it->second : defaultValue;
  }
  void SetSeqOptionInt(const char* key, int value) override {
    options[key] = value;
    Log("set " + std::string(key) + "=" + std::to_string(value));
  }
  int GetMidiOutDeviceCount() override { return outputs; }
  BOOL GetMidiOutDeviceId(int index, int* id) override {
    if (outputs == 0) return FALSE;
    *id = 100 + index % outputs;
    return TRUE;
  }
  BOOL SendLongMessage(int id, const BYTE* bytes, DWORD count) override {
    if (refuseSends) return FALSE;
    packets.emplace_back(bytes, bytes + count);
    sendTicks.push_back(GetTickCount());
    sendDevices.push_back(id);
    return TRUE;
  }
  int GetMidiInDeviceCount() override { return inputs; }
  BOOL GetMidiInDeviceId(int index, int* id) override {
    if (inputs == 0) return FALSE;
    *id = 200 + index % inputs;
    return TRUE;
  }
  BOOL PrepareSysxInput(int total) override {
    Log("prepare-in " + std::to_string(total));
    return TRUE;
  }
  void AddSysxInputDevice(int buffers, int id, int flags) override {
    Log("add-in " + std::to_string(buffers) + " " + std::to_string(id) + " " + std::to_string(flags));
  }
  void RemoveSysxInputDevice(int id) override { Log("remove-in " + std::to_string(id)); }
  BOOL TakeSysxInput(BYTE* buffer, DWORD capacity, WORD* length, int) override {
    if (pendingInput.empty()) return FALSE;
    const std::size_t n = std::min<std::size_t>(pendingInput.size(), capacity);
    std::copy(pendingInput.begin(), pendingInput.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    *length = claimedLength != 0 ? claimedLength : static_cast<WORD>(pendingInput.size());
    pendingInput.clear();
    return TRUE;
  }
  void ReleaseSysxInput() override { Log("release-in"); }
  BOOL PrepareSysxEcho(int outputCount, int buffers) override {
    Log("prepare-echo " + std::to_string(outputCount) + " " + std::to_string(buffers));
    return TRUE;
  }
  int AddSysxEchoDevice(int buffers, int id, int) override {
    Log("add-echo " + std::to_string(buffers) + " " + std::to_string(id));
    return id == refusedEchoDevice ? 0 : 1;
  }
  void EndSysxEcho() override { Log("end-echo"); }
  void RecordSysxData(std::int32_t tick, const BYTE* bytes, int count) override {
    recorded.emplace_back(bytes, bytes + count);
    Log("record " + std::to_string(tick));
  }
  void NotifySysxObservers(const BYTE* bytes, int count) override { observed.emplace_back(bytes, bytes + count); }

  void Log(const std::string& line) { log.push_back(line); }

  std::map<std::string, int> options;
  int outputs = 2;
  int inputs = 2;
  bool refuseSends = false;
  int refusedEchoDevice = -1;
  Bytes pendingInput;
  WORD claimedLength = 0;
  std::vector<Bytes> packets;
  std::vector<DWORD> sendTicks;
  std::vector<int> sendDevices;
  std::vector<Bytes> recorded;
  std::vector<Bytes> observed;
  std::vector<std::string> log;
};

}  // namespace kvtest
