// A device object's transport for the transport tests: it logs its calls, fails the ones a test
// names and keeps the position a test sets.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "audio/engine/wavetransport.h"

namespace kvtest {

// A device that logs its transport calls and fails the ones the test names.
class FakeDevice final : public IWaveTransport, public IScrub {
 public:
  std::vector<std::string> calls;
  std::vector<std::string> failing;
  std::atomic<LONG> position{0};  // also read by the clock's threads
  BOOL playing = FALSE;
  BOOL recording = FALSE;

  HRESULT ApplySampleRate(LONG rate, int bits) override {
    return Log("ApplySampleRate " + std::to_string(rate) + " " + std::to_string(bits));
  }
  HRESULT SetTimingCallbacks(CAudTimeAdvise*, DWORD advise, CAudTimeMaster*, DWORD master, BOOL sync) override {
    return Log("SetTimingCallbacks " + std::to_string(advise) + " " + std::to_string(master) + " " +
               std::to_string(sync));
  }
  HRESULT SetPosition(LONG at, int) override {
    HRESULT hr = Log("SetPosition " + std::to_string(at));
    if (SUCCEEDED(hr)) position = at;
    return hr;
  }
  HRESULT GetPosition(LONG* out) override {
    *out = position;
    return Fails("GetPosition") ? E_FAIL : S_OK;
  }
  BOOL IsPlaying() override { return playing; }
  BOOL IsRecording() override { return recording; }
  HRESULT PreRoll(LONG at, BOOL) override { return Log("PreRoll " + std::to_string(at)); }
  HRESULT Start() override { return Log("Start"); }
  HRESULT Stop(BOOL) override { return Log("Stop"); }
  HRESULT StartRecord() override { return Log("StartRecord"); }
  HRESULT StopRecord() override { return Log("StopRecord"); }
  HRESULT MakeRecordedClips() override { return Log("MakeRecordedClips"); }
  HRESULT EnableLoopPlay(LONG from, LONG thru) override {
    return Log("EnableLoopPlay " + std::to_string(from) + " " + std::to_string(thru));
  }
  HRESULT DisableLoopPlay() override { return Log("DisableLoopPlay"); }
  LONG GetLoopCount() override { return 0; }
  HRESULT EnableAutoPunch(LONG, LONG) override { return Log("EnableAutoPunch"); }
  HRESULT DisableAutoPunch() override { return Log("DisableAutoPunch"); }
  HRESULT EnableScrubbing(BOOL on, LONG) override { return Log(on ? "ScrubOn" : "ScrubOff"); }
  HRESULT ScrubTo(LONG at) override { return Log("ScrubTo " + std::to_string(at)); }

 private:
  bool Fails(const std::string& call) const {
    for (const std::string& name : failing)
      if (call.rfind(name, 0) == 0) return true;
    return false;
  }
  HRESULT Log(const std::string& call) {
    calls.push_back(call);
    return Fails(call) ? E_FAIL : S_OK;
  }
};

}  // namespace kvtest
