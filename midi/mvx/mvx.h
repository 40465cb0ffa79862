// Everything a MIDI effect or soft synth plug-in needs of the host's interfaces; a plug-in includes
// this and links only the COM layer.
#pragma once

#include "audio/base/mvxtempomap.h"
#include "core/mvxevents.h"
#include "midi/mvx/filter.h"
#include "midi/mvx/host.h"
#include "core/mvxsoftsynth.h"
