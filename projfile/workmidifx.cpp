// The work file's MIDI effects of a track (0x3F, 0x65): each a description and the plug-in's
// saved state, inserted into the track's MIDI effect chain.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/mix/fxinsert.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "platform/com/stream.h"
#include "projfile/fxchain.h"
#include "projfile/workfile.h"

namespace kv::projfile {
namespace {

constexpr int kStatusFxMissing = 14;
constexpr std::uint32_t kShortDescription = 152;
constexpr std::uint32_t kKindDescription = 160;

std::atomic<const FxReplacement*> g_legacyPairs{nullptr};
std::atomic<int> g_legacyCount{0};

// Reads the state size and steps over the state; false (status 4) when the record is too short.
bool SkipState(CWorkRecord& record) {
  const std::uint32_t size = record.U32();
  return record.Ok() && *record.Status() == kWorkStatusOk && record.Skip(size);
}

}  // namespace

void SetLegacyEffectClsids(const FxReplacement* pairs, int count) {
  g_legacyCount.store(0);
  g_legacyPairs.store(pairs);
  g_legacyCount.store(pairs != nullptr ? count : 0);
}

GUID MapLegacyEffectClsid(const GUID& clsid) {
  const FxReplacement* pairs = g_legacyPairs.load();
  const int count = g_legacyCount.load();
  for (int i = 0; pairs != nullptr && i < count; ++i) {
    if (pairs[i].oldClass == clsid) return pairs[i].successor;
  }
  return clsid;
}

void LoadLegacyEffect(CWorkRecord& record, CSeq* seq, IFxChain* chain, int* position, FxInsertInfo* info,
                      int* status) {
  // Only registered MIDI effects are made; any other, or one the chain refuses, leaves a warning.
  if (!IsRegisteredMidiEffect(info->clsid) || FAILED(chain->Insert(*position, info))) {
    if (SkipState(record)) seq->RecordLoadWarning(kStatusFxMissing);
    return;
  }
  IUnknown* effect = nullptr;
  const BOOL got = chain->GetEffect(*position, &effect);
  ++*position;
  IPersistStream* persist = nullptr;
  if (got && effect != nullptr) {
    effect->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    effect->Release();
  }
  if (persist == nullptr) {
    SkipState(record);
    return;
  }
  if (FAILED(LoadWorkState(record, persist, status))) FailWork(status, kWorkStatusCannotRead);
  persist->Release();
}

namespace {

void ReadMidiEffects(CFile* file, CSeq* seq, int* status, bool kindWords) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const std::int32_t index = record.I32();
  if (*status != kWorkStatusOk) return;
  CTrack* track = nullptr;
  if (!GetWorkTrack(seq, index, &track, true) || track == nullptr) {
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  if (track->GetStrip().GetPort() < 0) return;  // an audio track has no MIDI effects
  IFxInsert* insert = nullptr;
  IFxChain* chain = nullptr;
  if (!track->GetStrip().GetFxInsert(&insert, &chain, 1, nullptr) || chain == nullptr) {
    if (insert != nullptr) insert->Release();
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  const std::int32_t count = record.I32();
  const std::uint32_t entry = (kindWords ? kKindDescription : kShortDescription) + 4;
  if (*status == kWorkStatusOk && count > 0 && static_cast<std::uint64_t>(count) * entry > record.Remaining()) {
    FailWork(status, kWorkStatusCannotRead);
  }
  int position = 0;
  for (std::int32_t n = 0; n < count && *status == kWorkStatusOk; ++n) {
    FxInsertInfo info;
    info.version = 2;
    if (kindWords) record.U32();  // the kind is not used
    BYTE guid[16] = {};
    char name[128] = {};
    if (!record.Read(guid, sizeof guid) || !record.Read(name, sizeof name)) break;
    std::memcpy(&info.clsid, guid, sizeof guid);
    info.clsid = MapLegacyEffectClsid(info.clsid);
    std::memcpy(info.name, name, sizeof name);
    info.name[sizeof info.name - 1] = '\0';
    info.flagA = record.I32();
    info.flagB = record.I32();
    info.bypass = kindWords ? record.I32() : 0;
    info.instance = GUID_NULL;
    if (*status != kWorkStatusOk) break;
    LoadLegacyEffect(record, seq, chain, &position, &info, status);
  }
  if (insert != nullptr) insert->Release();
}

}  // namespace

void ReadWorkMidiEffects1(CFile* file, CSeq* seq, int* status) { ReadMidiEffects(file, seq, status, false); }
void ReadWorkMidiEffects2(CFile* file, CSeq* seq, int* status) { ReadMidiEffects(file, seq, status, true); }

}  // namespace kv::projfile
