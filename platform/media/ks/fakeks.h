// A kernel side from a table, for tests and headless use: filters and pins as listed, stream
// buffers completed by a virtual clock the caller steps, played bytes kept, recorded bytes from a
// counting pattern, refusals on request.
#pragma once

#include <mutex>
#include <utility>

#include "platform/media/ks/ks.h"

namespace kv::ks {

using FakePinLayout = PinLayout;

struct FakeFilterLayout {
  std::string path;
  std::string name;
  std::vector<GUID> categories;  // the first is where it is listed from, the rest alias it
  std::vector<FakePinLayout> pins;
};

// Cards from a text such as "Card A:2:2;Card B:0:4:4608": per card its name, its playback and
// its record channels (0: no such pin) and optionally the pins' framing in bytes (4608 when not
// given); 16 to 24 bits at 8000 to 96000 Hz. Entries that do not read so are left out.
std::vector<FakeFilterLayout> FakeCardsFromText(const std::string& text);

class FakeKsBackend : public KsBackend {
 public:
  struct Pin {
    size_t filter = 0;
    ULONG pinId = 0;
    KSPIN_CONNECT connect{};
    WAVEFORMATEX format{};
    ULONG state = KSSTATE_STOP;
    std::vector<ULONG> states;  // every state set, in order
    // Requests waiting for the clock, oldest first: a ring that only grows when a pin takes more
    // than it has room for, so streaming allocates nothing per buffer.
    std::vector<std::pair<KSSTREAM_HEADER*, OVERLAPPED*>> ring;
    size_t head = 0;
    size_t queued = 0;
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
  // A pin's requests waiting for the clock and all it was handed, safe while other threads
  // stream to it.
  size_t QueuedCount(size_t pin);
  int SubmittedCount(size_t pin);

  bool loadable = true;
  bool refusePins = false;
  bool refuseStates = false;
  bool keepPlayed = true;     // off: played bytes are counted, not kept
  bool holdRequests = false;  // property requests on filters pend until ReleaseHeld
  ULONG captureLimit = 0;     // set: a capture fills at most this many bytes of its buffer
  int createPinCalls = 0;
  DWORD pinOpenMs = 0;        // how long each pin takes to make, as a slow card's
  std::vector<Pin> pins;      // every pin ever created, in order

 private:
  // The index in `pins` of an open pin's handle, else -1.
  ptrdiff_t PinIndex(HANDLE handle) const;
  static void Queue(Pin& pin, KSSTREAM_HEADER* header, OVERLAPPED* overlapped);
  // Takes the oldest queued request off and signals it.
  static void Dequeue(Pin& pin);
  // Hands every queued request of a pin back.
  static void HandBack(Pin& pin);
  BOOL OnPin(Pin& pin, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
             OVERLAPPED* overlapped);

  std::vector<FakeFilterLayout> filters_;
  std::mutex lock_;
  // Open handles with their filter's or pin's index; a card has few, so a scan beats a map.
  std::vector<std::pair<HANDLE, size_t>> filterHandles_;
  std::vector<std::pair<HANDLE, size_t>> pinHandles_;
  std::vector<HANDLE> held_;
};

}  // namespace kv::ks
