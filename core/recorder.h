// The recorder's loop-recording pass count, as the sequencer core reads it.
//
// Process-wide, 0 at program start. The recorder sets it to 0 when recording starts and raises it
// by one for each new loop pass; it writes the count into the record takes it creates, and
// GetNextRecordPass (core/stream.h) answers the count plus 1. Changed only by the recorder.
#pragma once

#include <atomic>
#include <cstdint>

inline std::atomic<std::int32_t> LoopRecordPassCount{0};
