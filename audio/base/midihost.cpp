#include "audio/base/midihost.h"

#include "audio/base/audapi.h"
#include "audio/base/audchannels.h"
#include "audio/base/audconfig.h"
#include "audio/engine/wavecore.h"

namespace {

class EngineMidiHost final : public kv::midi::IAudioHost {
 public:
  BOOL AudInitializeKS() override { return ::AudInitializeKS(); }
  int AudOpen(int coreKind, int value6, int value1, int value3, int value4) override {
    return static_cast<int>(::AudOpen(static_cast<DWORD>(coreKind), value6, value1, value3, value4));
  }
  void AudClose() override { ::AudClose(); }
  // The hardware core's advise object, itself an IUnknown, with a reference for the sequencer core.
  IUnknown* AudGetCoreAdvise() override {
    CAudCoreAdvise* advise = nullptr;
    if (!::AudGetCoreAdvise(&advise) || advise == nullptr) return nullptr;
    advise->AddRef();
    return advise;
  }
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
  BOOL AudIsHardwareInstalled() override { return ::AudIsHardwareInstalled(); }
};

EngineMidiHost g_midiHost;

}  // namespace

kv::midi::IAudioHost* AudGetMidiHost() { return &g_midiHost; }
