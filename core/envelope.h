// Envelope helpers around a stream: the sequence's now time and sample rate as the envelope code
// reads them, and the send of an envelope's value at the now time to its parameter group.
#pragma once

#include "core/stream.h"
#include "core/xtime.h"

class CSeq;

namespace kv {
// The sequence's now time: its time server's play position rounded to whole ticks, as UTicks on
// the time server; zero ticks without a sequence or time server.
CXTime SeqNowTime(CSeq* seq);
// The sample rate of the sequence's time server (which follows its audio document); 44100 without
// one.
LONG SeqSampleRate(CSeq* seq);
}  // namespace kv

// Evaluates the held stream's envelope at the now time and hands the value to its connection's
// group, unless the group is in offset notify mode. Nothing without a stream or a group.
void SendEnvelopeValueAtNow(CStreamHold& holder);
