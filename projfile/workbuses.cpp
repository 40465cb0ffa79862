// The work file's records of the audio mixer: effect loops, inserts and masters (through the
// audio bridge), the virtual main buses, the aux buses and their names, and stored controller
// values. The bus records check the project's needs against the running engine's configuration.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/base/audconfig.h"
#include "audio/base/auddocument.h"
#include "audio/base/dxconfig.h"
#include "audio/mix/fxbus.h"
#include "base/strres.h"
#include "core/seq.h"
#include "core/seqaudbridge.h"
#include "core/track.h"
#include "core/trackstrip.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/memfile.h"
#include "projfile/loadflags.h"
#include "projfile/messages.h"
#include "projfile/projstream.h"
#include "projfile/workfile.h"

namespace kv::projfile {
namespace {

constexpr int kStatusNoAudioDoc = 1;
constexpr int kStatusMainsOverConfigured = 7;
constexpr int kStatusAuxOverConfigured = 8;
constexpr int kStatusMainsOverMaximum = 9;
constexpr int kStatusAuxOverMaximum = 10;
constexpr std::uint32_t kLongestBusName = 128;

bool IsGated() { return static_cast<std::uint32_t>(CurrentLoad().workFileRevision) >= kWorkRevisionNewRecords; }

void SetMessage(CSeq* seq, UINT id, int a, int b) {
  CString text;
  text.Format(LoadStringRing(nullptr, id).GetString(), a, b);
  seq->m_loadMessage = text;
}

// The engine's configuration as the bus records ask for it; zeros without one.
struct BusConfig {
  int mainsConfigured = 0;
  int mainsMaximum = 0;
  int auxConfigured = 0;
  int auxMaximum = 0;
  int outputs = 0;

  BusConfig() {
    IAudConfig* config = kv::audio::InstalledAudConfig();
    if (config == nullptr) return;
    Ask(config, &IAudConfig::GetNumVirtualMains, &mainsConfigured);
    Ask(config, &IAudConfig::GetMaxVirtualMains, &mainsMaximum);
    Ask(config, &IAudConfig::GetNumAuxBusses, &auxConfigured);
    Ask(config, &IAudConfig::GetMaxAuxBusses, &auxMaximum);
    Ask(config, &IAudConfig::GetActiveOutputCount, &outputs);
    config->Release();
  }

 private:
  static void Ask(IAudConfig* config, HRESULT (IAudConfig::*get)(int*), int* out) {
    int value = 0;
    if (SUCCEEDED((config->*get)(&value))) *out = value;
  }
};

// Without an audio document the bus records fail the load with status 1.
bool HasAudioDocument(CSeq* seq, int* status) {
  if (seq->m_pAudDoc != nullptr) return true;
  FailWork(status, kStatusNoAudioDoc);
  return false;
}

void ReadEffectBusRecord(CFile* file, CSeq* seq, int* status, bool gated, int kindWords, bool masters) {
  CWorkRecord record(file, status);
  if (!record.Ok() || (gated && IsGated())) return;
  CSeqAudBridge* bridge = seq->m_pAudBridge;
  if (bridge == nullptr) {
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  CWorkRecordBody body(record);
  if (!body.Ok()) return;
  const int result = masters ? bridge->LoadFxMasters(body.File(), kindWords)
                             : bridge->LoadFxLoopsAndInserts(body.File(), kindWords);
  if (result != kWorkStatusOk) FailWork(status, result);
}

}  // namespace

void ReadWorkFxLoops1(CFile* file, CSeq* seq, int* status) { ReadEffectBusRecord(file, seq, status, true, 0, false); }
void ReadWorkFxLoops2(CFile* file, CSeq* seq, int* status) { ReadEffectBusRecord(file, seq, status, false, 1, false); }
void ReadWorkFxMasters1(CFile* file, CSeq* seq, int* status) { ReadEffectBusRecord(file, seq, status, true, 0, true); }
void ReadWorkFxMasters2(CFile* file, CSeq* seq, int* status) { ReadEffectBusRecord(file, seq, status, false, 1, true); }

HRESULT ReadWorkCString(CWorkRecord& record, std::string* text) {
  text->clear();
  if (record.Remaining() < 1) return E_FAIL;
  const std::uint32_t length = record.U8();
  if (record.Remaining() < length) return E_FAIL;
  std::string bytes(length, '\0');
  if (length > 0 && !record.Read(bytes.data(), length)) return E_FAIL;
  *text = WorkTextToUtf8(bytes);
  return S_OK;
}

int ReadVirtualBusList(CWorkRecord& record, CSeq* seq, int* status) {
  if (!HasAudioDocument(seq, status)) return 0;
  CAudDocument* doc = seq->m_pAudDoc;
  const BusConfig config;
  const std::int32_t count = record.I32();
  if (*status != kWorkStatusOk) return 0;
  const int read = std::min<std::int64_t>(count, config.mainsConfigured) > 0
                       ? static_cast<int>(std::min<std::int64_t>(count, config.mainsConfigured))
                       : 0;
  for (int bus = 0; bus < read && *status == kWorkStatusOk; ++bus) {
    const std::int32_t output = record.I32();
    if (*status != kWorkStatusOk) break;
    doc->SetVirtualBusHardwareDest(bus, config.outputs == 0 ? -1 : output % config.outputs);
    const std::int32_t interleave = record.I32();
    if (*status != kWorkStatusOk) break;
    doc->SetVirtualBusInterleave(bus, interleave);
    std::string text;
    ReadWorkCString(record, &text);
    doc->SetVirtualBusDescription(bus, text.c_str());
  }
  return count;
}

// 0x68: the stored list, then the checks against the engine.
void ReadWorkVirtualBuses1(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  if (!HasAudioDocument(seq, status)) return;
  const BusConfig config;
  g_ProjMetrics.Set(CProjMetrics::kMainsMaximum, config.mainsMaximum);
  const int count = ReadVirtualBusList(record, seq, status);
  if (*status != kWorkStatusOk) return;
  g_ProjMetrics.Set(CProjMetrics::kMainsRequired, count);
  if (count > config.mainsMaximum) {
    SetMessage(seq, kMsgMainsOverMaximum, count, config.mainsMaximum);
    FailWork(status, kStatusMainsOverMaximum);
  } else if (count > config.mainsConfigured) {
    SetMessage(seq, kMsgMainsOverConfigured, count, config.mainsConfigured);
    FailWork(status, kStatusMainsOverConfigured);
  }
}

// 0x6E: the needed count first, so nothing is set when the engine has too few.
void ReadWorkVirtualBuses2(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  if (!HasAudioDocument(seq, status)) return;
  record.U16();
  const std::int32_t needed = record.I32();
  if (*status != kWorkStatusOk) return;
  g_ProjMetrics.Set(CProjMetrics::kMainsRequired, needed);
  const BusConfig config;
  if (config.mainsConfigured < needed) {
    SetMessage(seq, kMsgMainsOverConfigured, needed, config.mainsConfigured);
    FailWork(status, kStatusMainsOverConfigured);
    return;
  }
  const int count = ReadVirtualBusList(record, seq, status);
  if (*status == kWorkStatusOk) g_ProjMetrics.Set(CProjMetrics::kMainsConfigured, count);
}

// 0x6D: the aux buses the project needs, then the names of those the engine has.
void ReadWorkAuxBuses(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  if (!HasAudioDocument(seq, status)) return;
  const BusConfig config;
  g_ProjMetrics.Set(CProjMetrics::kAuxMaximum, config.auxMaximum);
  record.U16();
  const std::int32_t needed = record.I32();
  if (*status != kWorkStatusOk) return;
  g_ProjMetrics.Set(CProjMetrics::kAuxRequired, needed);
  if (needed > config.auxMaximum) {
    SetMessage(seq, kMsgAuxOverMaximum, needed, config.auxMaximum);
    FailWork(status, kStatusAuxOverMaximum);
    return;
  }
  if (needed > config.auxConfigured) {
    SetMessage(seq, kMsgAuxOverConfigured, needed, config.auxConfigured);
    FailWork(status, kStatusAuxOverConfigured);
    return;
  }
  CSeqAudBridge* bridge = seq->m_pAudBridge;
  if (bridge == nullptr) {
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  const std::int32_t stored = record.I32();
  if (*status != kWorkStatusOk) return;
  g_ProjMetrics.Set(CProjMetrics::kAuxConfigured, stored);
  const int names = std::max(0, std::min<int>(stored, config.auxConfigured));
  for (int bus = 0; bus < names && *status == kWorkStatusOk; ++bus) {
    std::string name;
    const bool read = ReadWorkCString(record, &name) == S_OK;
    IFxLoop* loop = nullptr;
    if (bridge->GetFxLoop(bus, &loop, nullptr) == 0 || loop == nullptr) {
      FailWork(status, kStatusNoAudioDoc);
      continue;
    }
    if (read) loop->SetName(name.c_str());
    loop->Release();
  }
}

// 0x6B: a length and that many name bytes per aux bus.
void ReadWorkAuxBusNames(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  CSeqAudBridge* bridge = seq->m_pAudBridge;
  if (bridge == nullptr) {
    FailWork(status, kWorkStatusNoMemory);
    return;
  }
  const BusConfig config;
  const int names = std::max(0, std::min(g_ProjMetrics.Get(CProjMetrics::kAuxConfigured), config.auxConfigured));
  for (int bus = 0; bus < names && *status == kWorkStatusOk; ++bus) {
    IFxLoop* loop = nullptr;
    if (bridge->GetFxLoop(bus, &loop, nullptr) == 0 || loop == nullptr) {
      FailWork(status, kStatusNoAudioDoc);
      return;
    }
    const std::uint32_t length = record.U32();
    if (*status == kWorkStatusOk) {
      if (length < kLongestBusName) {
        std::string bytes;
        if (ReadWorkChars(record, length, &bytes)) {
          bytes = bytes.substr(0, bytes.find('\0'));
          loop->SetName(WorkTextToUtf8(bytes.substr(0, 32)).c_str());
        }
      } else {
        // A name too long to be one is stepped over, so the next one is read in step.
        record.Skip(length);
      }
    }
    loop->Release();
  }
}

// 0x3B: the document's controller values, then the tracks' aux send levels and pans.
void ReadWorkControllerValues(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  const std::int32_t count = record.I32();
  if (*status != kWorkStatusOk) return;
  if (count > 0 && static_cast<std::uint64_t>(count) * 8 > record.Remaining()) {
    FailWork(status, kWorkStatusCannotRead);
    return;
  }
  for (std::int32_t i = 0; i < count && *status == kWorkStatusOk; ++i) {
    const std::uint32_t key = record.U32();
    const std::int32_t value = record.I32();
    if (*status != kWorkStatusOk) break;
    if (seq->m_pAudDoc != nullptr) {
      seq->m_pAudDoc->SetCurrentCtrlValue(static_cast<std::int16_t>(key & 0xFFFF), static_cast<std::int16_t>(key >> 16),
                                          value);
    }
  }
  for (int t = 0; t < seq->m_tracks.GetCount() && *status == kWorkStatusOk; ++t) {
    CTrack* track = seq->m_tracks.GetItem(t);
    const std::int32_t entries = record.I32();
    if (*status != kWorkStatusOk) break;
    if (entries > 0 && static_cast<std::uint64_t>(entries) * 8 > record.Remaining()) {
      FailWork(status, kWorkStatusCannotRead);
      break;
    }
    for (std::int32_t i = 0; i < entries && *status == kWorkStatusOk; ++i) {
      const std::uint32_t key = record.U32();
      const std::uint32_t value = record.U32();
      if (*status != kWorkStatusOk || track == nullptr) break;
      const int controller = static_cast<std::int16_t>(key >> 16);
      const int bus = static_cast<std::int16_t>(key & 0xFFFF);
      if (bus < 0 || bus > 15) continue;
      if (controller == 91) track->GetStrip().m_aAuxSendLevel[bus] = static_cast<std::int16_t>(value & 0xFFFF);
      if (controller == 94) track->GetStrip().m_aAuxSendPan[bus] = static_cast<std::int16_t>(value & 0xFFFF);
    }
  }
}

}  // namespace kv::projfile
