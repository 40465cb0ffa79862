#include <algorithm>

#include "core/seqoptions.h"
#include "core/sysx_services.h"
#include "projfile/midifile.h"

namespace {

struct OptionState {
  MidiFileOptions values;
  bool loaded = false;
  bool cableLoaded = false;
};

OptionState& State() {
  static OptionState state;
  return state;
}

int Flag(const char* key, int defaultValue) { return GetSeqOptionInt(key, defaultValue) != 0 ? 1 : 0; }

}  // namespace

void LoadMidiFileOptions() {
  OptionState& state = State();
  if (state.loaded) return;
  MidiFileOptions& o = state.values;
  o.rolandStyleLyrics = Flag("RolandStyleLyrics", 1);
  o.generalMidiSmfs = Flag("GeneralMidiSMFs", 1);
  o.useSysxBanksInSetup = Flag("UseSysxBanksInSetup", 1);
  o.bankSysxInSameBeat = Flag("BankSysxInSameBeat", 0);
  o.forceGmSystem = Flag("ForceGMSystem", 0);
  if (!state.cableLoaded) o.useCableMetaEvents = Flag("UseCableMetaEvents", 0);
  const long long lyric = static_cast<long long>(GetSeqOptionInt("LyricTrack", 4)) - 1;
  o.lyricTrack = static_cast<int>(std::clamp<long long>(lyric, 0, 255));
  state.loaded = true;
  state.cableLoaded = true;
}

const MidiFileOptions& GetMidiFileOptions() {
  LoadMidiFileOptions();
  return State().values;
}

int GetUseCableMetaEvents() {
  OptionState& state = State();
  if (!state.cableLoaded) {
    state.values.useCableMetaEvents = Flag("UseCableMetaEvents", 0);
    state.cableLoaded = true;
  }
  return state.values.useCableMetaEvents;
}

void SetUseCableMetaEvents(int on) {
  OptionState& state = State();
  state.values.useCableMetaEvents = on != 0 ? 1 : 0;
  state.cableLoaded = true;
  kv::midi::SysxMidiServices().SetSeqOptionInt("UseCableMetaEvents", state.values.useCableMetaEvents);
}

namespace kv::projfile {
void ResetMidiFileOptionsForTesting() { State() = OptionState{}; }
}  // namespace kv::projfile
