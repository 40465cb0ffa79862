// Running MIDI effects offline over events, shared by the commands that apply one plug-in or a
// track's insert chain.
#pragma once

#include <vector>

#include "platform/win/types.h"

class CEvent;
class CMidiEventQueue;
class CStream;
class CTrack;
class IMvxEventFilter;

namespace kv::plugins {
// The kinds a MIDI effect is handed (channel kinds without their channel).
bool IsHandedIn(const CEvent& event);
// Runs the effects in order over [from, thru]: each gets the previous one's output; *queue is
// replaced by the last output.
void RunMidiEffects(const std::vector<IMvxEventFilter*>& effects, LONG from, LONG thru, CMidiEventQueue** queue);
// Puts the queue's events into the stream at their absolute ticks; an event before the stream's
// start moves the start there, the other events keeping their times.
void PlaceMidiOutput(CMidiEventQueue& output, CStream* stream);
// Hands the stream's events that `take` picks (handed-in kinds only) to a new queue at their
// absolute ticks and removes them from the stream; the queue has one reference.
CMidiEventQueue* TakeMidiEvents(CStream* stream, CTrack* track, bool (*take)(void*, CStream*, int, TIME), void* context);
}  // namespace kv::plugins
