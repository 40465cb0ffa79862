#include "midi/trackoutput.h"

void NotifyTrackOutput(CTrack*) {}
