// The transport's soft-synth pump (audio/engine/softsynthpump.h), which the audio engine's offline
// mixdown and bounce call.
#pragma once

#include "audio/engine/softsynthpump.h"

class CSeq;

namespace kv::midi {
// The transport's pump: one per process, over the sequence given it.
CSoftSynthPump* GetSoftSynthPump();
void SetSoftSynthPumpSeq(CSeq* seq);
}  // namespace kv::midi
