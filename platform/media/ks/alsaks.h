// The kernel side on ALSA hardware PCMs. libasound is loaded by name when the layer starts, so the
// engine also loads where it is missing. Each PCM device of a card is one filter per direction,
// named after its card, with one pin whose data ranges come from the PCM's hardware parameters.
// A pin streams through the PCM's mmap area in exactly as many periods as it has buffers, each
// period one buffer; a helper thread per pin polls the PCM and signals each buffer whose period
// has been played or captured.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/ks/ks.h"

namespace kv::ks {

// A PCM listed in place of the cards' hw devices (`pcm` as snd_pcm_open takes it).
struct NamedPcm {
  std::string pcm;
  std::string name;
};

class AlsaKsBackend : public KsBackend {
 public:
  // With no PCMs named, the filters are the cards' hw devices that no other program holds.
  explicit AlsaKsBackend(std::string library = "libasound.so.2", std::vector<NamedPcm> pcms = {});
  ~AlsaKsBackend() override;

  BOOL Load() override;
  void Unload() override;
  std::vector<DeviceInterface> Interfaces(const GUID& category) override;
  HANDLE OpenFilter(const std::string& path) override;
  DWORD CreatePin(HANDLE filter, const KSPIN_CONNECT* connect, DWORD access, HANDLE* pin) override;
  BOOL Control(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
               OVERLAPPED* overlapped) override;
  BOOL Close(HANDLE handle) override;
  BOOL SetBuffers(HANDLE pin, ULONG count, ULONG bytes) override;

  // How a pin's PCM runs: its periods and period size as installed, and the PCM's state
  // (snd_pcm_state_t); all 0 for an unknown pin.
  struct StreamLayout {
    ULONG periods = 0;
    ULONG periodFrames = 0;
    int pcmState = 0;
  };
  StreamLayout LayoutOf(HANDLE pin);

  struct Api;
  struct Pin;

 private:
  struct Endpoint {
    std::string pcm;
    bool playback = true;
    std::string name;
  };
  struct Filter {
    Endpoint endpoint;
    std::vector<PinLayout> pins;
  };

  std::vector<Endpoint> Endpoints();
  bool Free(const Endpoint& endpoint);

  std::string library_;
  std::vector<NamedPcm> named_;
  std::unique_ptr<Api> api_;
  std::mutex lock_;
  std::map<HANDLE, Filter> filters_;
  std::map<HANDLE, std::shared_ptr<Pin>> pins_;
};

}  // namespace kv::ks
