// Everything a MIDI effect or soft synth plug-in needs of the host's interfaces; a plug-in includes
// this and links only the COM layer.
#pragma once

#include "midi/mvx/events.h"
#include "midi/mvx/filter.h"
#include "midi/mvx/host.h"
#include "midi/mvx/softsynth.h"
#include "midi/mvx/tempomap.h"
