// The audio options sheet "Audio-Optionen": runs the five audio pages, reconciles the timing
// masters with the chosen devices, applies the pages, tells when a restart is needed and saves
// the engine's configuration once.
#pragma once

#include <functional>

#include "platform/win/types.h"

// E_FAIL without the engine's configuration, 1 when cancelled, 0 when applied. -1 opens on (and
// afterwards remembers) the page last left.
HRESULT ShowAudioOptions(int startPage);

namespace kv::settings {
// The main window's audio side, suspended while the sheet runs; unset: nothing to suspend.
struct AudioOptionsHost {
  std::function<void()> suspendAudio;
  std::function<void()> resumeAudio;
};
void InstallAudioOptionsHost(AudioOptionsHost host);
}  // namespace kv::settings

namespace kv::settings {
// Tests: the remembered page back to the first.
void ResetAudioRememberedPageForTesting();
}  // namespace kv::settings
