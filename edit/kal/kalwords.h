// The word files' rows of the table and their seams.
#pragma once

#include <functional>
#include <vector>

#include "edit/kal/kalrun.h"

class CMidiOutDev;

namespace kv::kal {
// Files, transport, track state and settings.
void AppendDocumentWords(std::vector<KalWord>& table);
// Edit commands, the per-event words, the selection and the filters.
void AppendEditWords(std::vector<KalWord>& table);
// The devices `sendMIDI` reaches (tests); null: the open output ports.
void InstallMidiOutputs(std::function<std::vector<CMidiOutDev*>()> devices);
}  // namespace kv::kal
