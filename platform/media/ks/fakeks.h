// A kernel side from a table, for tests and headless use: filters and pins as listed, stream
// buffers completed by a virtual clock the caller steps, played bytes kept, recorded bytes from a
// counting pattern, refusals on request.
#pragma once

#include <deque>
#include <map>
#include <mutex>

#include "platform/media/ks/ks.h"

namespace kv::ks {

struct FakePinLayout {
  ULONG dataFlow = KSPIN_DATAFLOW_IN;
  ULONG communication = KSPIN_COMMUNICATION_SINK;
  bool standardInterface = true;
  bool standardMedium = true;
  std::vector<KSDATARANGE_AUDIO> ranges;
  ULONG framing = 0;    // allocator framing frame size; 0: the property is not answered
  ULONG framingEx = 0;  // minimum frame size of the extended framing; 0: not answered
};

struct FakeFilterLayout {
  std::string path;
  std::string name;
  std::vector<GUID> categories;  // the first is where it is listed from, the rest alias it
  std::vector<FakePinLayout> pins;
};

// An audio data range for PCM.
KSDATARANGE_AUDIO PcmRange(ULONG channels, ULONG minBits, ULONG maxBits, ULONG minRate, ULONG maxRate);

class FakeKsBackend : public KsBackend {
 public:
  struct Pin {
    size_t filter = 0;
    ULONG pinId = 0;
    KSPIN_CONNECT connect{};
    WAVEFORMATEX format{};
    ULONG state = KSSTATE_STOP;
    std::vector<ULONG> states;  // every state set, in order
    std::deque<std::pair<KSSTREAM_HEADER*, OVERLAPPED*>> queued;
    std::vector<BYTE> played;
    ULONGLONG bytesDone = 0;
    bool writes = true;
    int submitted = 0;
    bool open = true;
  };

  explicit FakeKsBackend(std::vector<FakeFilterLayout> filters);
  ~FakeKsBackend() override;

  BOOL Load() override;
  void Unload() override {}
  std::vector<DeviceInterface> Interfaces(const GUID& category) override;
  HANDLE OpenFilter(const std::string& path) override;
  DWORD CreatePin(HANDLE filter, const KSPIN_CONNECT* connect, DWORD access, HANDLE* pin) override;
  BOOL Control(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
               OVERLAPPED* overlapped) override;
  BOOL Close(HANDLE handle) override;

  // Completes the oldest queued buffer of every running pin.
  void Step();
  // Signals the requests held while holdRequests was set.
  void ReleaseHeld();
  size_t HeldCount();

  bool loadable = true;
  bool refusePins = false;
  bool refuseStates = false;
  bool keepPlayed = true;     // off: played bytes are counted, not kept
  bool holdRequests = false;  // property requests on filters pend until ReleaseHeld
  int createPinCalls = 0;
  std::vector<Pin> pins;      // every pin ever created, in order

 private:
  BOOL PinProperty(const FakeFilterLayout& filter, const KSP_PIN& request, void* out, DWORD outSize, DWORD* returned);
  BOOL OnPin(Pin& pin, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
             OVERLAPPED* overlapped);

  std::vector<FakeFilterLayout> filters_;
  std::mutex lock_;
  std::map<HANDLE, size_t> filterHandles_;
  std::map<HANDLE, size_t> pinHandles_;
  std::vector<HANDLE> held_;
};

}  // namespace kv::ks
