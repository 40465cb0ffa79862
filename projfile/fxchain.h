// Effect chain records: the effects of one chain (a track insert, an aux bus or a master bus),
// each with its description and the plug-in's own saved state.
//
// Record (little-endian): count n (4), then n entries: a description in one of three forms
//   short  152: class id (16), name (128), value 1, value 2
//   kind 1 160: kind 1 (4), class id, name, values 1 to 3
//   kind 2 176: kind 2 (4), class id, name, values 1 to 3, second GUID (16)
// followed by the state: size s (4) and s bytes the plug-in wrote through IPersistStream (s = 0
// without IPersistStream or when it wrote nothing).
//
// Reading creates only audio effects that are registered on this computer (the key
// "KorvantaPlugIns\{class id}" under HKEY_CLASSES_ROOT, unless another registry is installed);
// any other entry is skipped with warning 14. Called on the user-interface thread.
#pragma once

#include "audio/mix/fxinsert.h"
#include "platform/mfc/file.h"
#include "platform/win/types.h"

// The form of a description when writing.
constexpr int kFxFullForm = 0;
constexpr int kFxShortForm = 1;
// Replacement modes when reading: none, aux-bus chains, every other chain.
constexpr int kFxReplaceNone = 0;
constexpr int kFxReplaceLoop = 1;
constexpr int kFxReplaceOther = 2;

// 1 on success, 0 when an effect's state could not be saved or the file failed.
int WriteEffectChain(CFile* file, IFxChain* chain, int shortForm);
// The load status: 21, or the last of 14 (an effect not created), 16 (an older effect replaced by
// its successor), 18 (a state not restored) and 19 (the engine's effect limit); 4 when the record
// is cut short or claims more than the file holds (no effect of the damaged entry is inserted).
// Effects are appended to the chain.
int ReadEffectChain(CFile* file, IFxChain* chain, int mode, int kindWords);

// One replacement: an older plug-in class and its successor (GUID_NULL: withdrawn).
struct FxReplacement {
  GUID oldClass;
  GUID successor;
};
// Older mono effects and their stereo successors (aux-bus chains only).
extern const FxReplacement kMonoFxReplacements[];
extern const int kMonoFxReplacementCount;
// Effects with successors or withdrawn.
extern const FxReplacement kRenamedFxReplacements[];
extern const int kRenamedFxReplacementCount;
// Applied first in mode 2.
extern const FxReplacement kExtraFxReplacement;

namespace kv::projfile {

class IAudioEffectRegistry {
 public:
  virtual ~IAudioEffectRegistry() = default;
  virtual bool IsRegisteredAudioEffect(const GUID& clsid) = 0;
};

// Null: back to the registry key. The object must outlive its installation.
void SetAudioEffectRegistry(IAudioEffectRegistry* registry);
bool IsRegisteredAudioEffect(const GUID& clsid);
// Whether the class is installed as a MIDI effect (listed under the MIDI effect key).
bool IsRegisteredMidiEffect(const GUID& clsid);

}  // namespace kv::projfile
