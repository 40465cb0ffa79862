// The work file's automation records: the automation document's saved state (0x60), the MIDI
// remote-control connections (0x5F) and every track's MIDI connections (0x67).
#include <cstdint>
#include <tuple>

#include "audio/base/auddocument.h"
#include "core/midiecho.h"
#include "core/seq.h"
#include "core/track.h"
#include "core/seqhost.h"
#include "core/trackconnections.h"
#include "platform/com/stream.h"
#include "projfile/loadflags.h"
#include "projfile/sections.h"
#include "projfile/workfile.h"

namespace kv::projfile {
namespace {

constexpr int kStatusNoAutomation = 1;

// The saved state into the automation document; the status of the attempt.
void LoadAutomationState(CWorkRecord& record, CSeq* seq, int* status) {
  if (seq->m_pAudDoc == nullptr) {
    FailWork(status, kStatusNoAutomation);
    return;
  }
  KVComPtr<IAutomationDoc> automation = seq->m_pAudDoc->GetAutomationDocument();
  IPersistStream* persist = nullptr;
  if (!automation ||
      FAILED(automation->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) || persist == nullptr) {
    FailWork(status, kStatusNoAutomation);
    return;
  }
  const HRESULT hr = LoadWorkState(record, persist, status);
  if (*status == kWorkStatusOk && FAILED(hr) && hr != E_UNEXPECTED) FailWork(status, kWorkStatusCannotRead);
  persist->Release();
}

}  // namespace

void ReadWorkAutomation(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  LoadAutomationState(record, seq, status);
  // Whatever the state gave, buses the engine no longer has leave their gangs.
  UngangMissingBuses(seq);
}

void ReadWorkRemoteControl(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  CMidiAutomationHost* host = seq->GetMidiAutomationHost();
  CRemoteControlMgr* remote = host != nullptr ? host->GetRemoteControlMgr() : nullptr;
  if (remote == nullptr) {
    FailWork(status, kWorkStatusCannotRead);
    return;
  }
  CWorkRecordBody body(record);
  if (!body.Ok()) return;
  KVComPtr<IAutomationDoc> document = host->GetAutomationDocument();
  remote->Load(body.File(), seq, status, document.Get());
}

void ReadWorkTrackConnections(CFile* file, CSeq* seq, int* status) {
  CWorkRecord record(file, status);
  if (!record.Ok()) return;
  // Input connections are stored from version 10.1.160 on.
  const WorkLoadState& work = CurrentLoad().work;
  const bool withInputs =
      std::make_tuple(work.versionMajor, work.versionMinor, work.versionBuild) >= std::make_tuple(10, 1, 160);
  CWorkRecordBody body(record);
  if (!body.Ok()) return;
  for (int t = 0; t < seq->m_tracks.GetCount() && *status == kWorkStatusOk; ++t) {
    CTrack* track = seq->m_tracks.GetItem(t);
    CTrackConnections* connections = track != nullptr ? track->GetConnections() : nullptr;
    if (connections == nullptr) break;  // its record cannot be stepped over
    connections->Load(body.File(), seq, status, withInputs ? 0 : 1);
  }
}

}  // namespace kv::projfile
