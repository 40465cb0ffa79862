#include "audio/base/midihost.h"

#include "audio/base/audapi.h"
#include "audio/base/audchannels.h"
#include "audio/base/audconfig.h"

namespace {

class EngineMidiHost final : public kv::midi::IAudioHost {
 public:
  BOOL AudInitializeKS() override { return ::AudInitializeKS(); }
  int AudOpen(int coreKind, int value6, int value1, int value3, int value4) override {
    return static_cast<int>(::AudOpen(static_cast<DWORD>(coreKind), value6, value1, value3, value4));
  }
  void AudClose() override { ::AudClose(); }
  // No core of this engine hands out an advise object for the sequencer core yet.
  IUnknown* AudGetCoreAdvise() override { return nullptr; }
  int GetNumVirtualMains() override {
    IAudConfig* config = kv::audio::InstalledAudConfig();
    if (config == nullptr) return 0;
    int count = 0;
    if (FAILED(config->GetNumVirtualMains(&count))) count = 0;
    config->Release();
    return count;
  }
  void OnBusController(int bus, int channel, int controller, int value) override {
    CAudChannels::OnController(bus, channel, controller, value);
  }
};

EngineMidiHost g_midiHost;

}  // namespace

kv::midi::IAudioHost* AudGetMidiHost() { return &g_midiHost; }
