// The audio engine as the MIDI engine's opening and closing reach it (audio/base/audiohost.h).
// The program installs it at start-up with kv::midi::SetAudioHost(AudGetMidiHost()); the MIDI
// engine's own tests use fakes instead. Called on the main thread.
#pragma once

#include "audio/base/audiohost.h"

// The engine's one host object; it lives as long as the library.
kv::midi::IAudioHost* AudGetMidiHost();
