#include "app/selection/envelopemanager.h"

#include "app/framework/appsettings.h"

std::vector<CStream*> CEnvelopeManager::GetTrackEnvelopes(CTrack*) { return {}; }

bool GetMidiPanEnvelopeLeftOnTop() { return kv::app::Settings().midiPanEnvelopeLeftOnTop; }
